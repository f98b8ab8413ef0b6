// qz-master-params.h: account keys and the master encryption parameters.
//
// The master encryption parameters are what the password string encryption
// derives from a password (`QzGetEncryptStringParams`): the cipher
// "aes256-cbc", a 32-byte key and a 16-byte IV. An owner hands them to
// another account sealed for that account's RSA public key:
//   packed  = "a" (aes256-cbc) + key + IV                 (49 bytes)
//   sealed  = tag "," payload
//     tag "r": payload = `TavRSAEncryptLongStr` of the packed bytes with the
//              public key (what sealing writes);
//     tag "o": payload = RSA-OAEP with SHA-256 (OAEP and MGF1 digests), as
//              `openssl pkeyutl -pkeyopt rsa_padding_mode:oaep
//              -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256`
//              writes it (accepted when opening);
//   the payload is Base64 (sealing writes the URL-safe alphabet without
//   "=" and without line breaks; opening reads either alphabet).
//
// Account operations at the mediator (as those of qz-mediator-account.h):
// the key pair check, which makes and stores a pair when the mediator
// holds none, and the sharing of the owner's parameters with another
// account ("get_pubkey", then "share_jga_set").
//
// Every failure sets kind 6 (unless a called operation's kind is kept, as
// said) and a text; the outputs are emptied first.
//
// Thread-safety: no state; the mediator operations block for their
// transactions.
#pragma once

#include "filesys/qz-account-info.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "qztp/qztp-product.h"

using QzByteArray = TAV::CTavArray<unsigned char>;

// The packed form. Only "aes256-cbc" (any case) packs; otherwise false with
// "Unsupported Master Encryption algorithm <name>" (no error kind set).
bool QzPackMasterEncryptionParameters(const TAV::CStringT<char>& sCipher, const QzByteArray& key,
                                      const QzByteArray& iv, TAV::CStringT<char>& sPacked,
                                      TAV::CStringT<char>& sErr);
// Seals the parameters for `sPublicKey` ("r," + URL-safe Base64). Needs a
// signed-in account. Failures: "empty encryption Key", "empty encryption
// IV", "Quorvane Account not configured", the packing's text, "failed to
// encrypt: " + cause.
bool QzEncryptMasterEncryptionParams(const TAV::CStringT<char>& sCipher, const QzByteArray& key,
                                     const QzByteArray& iv, const TAV::CStringT<char>& sPublicKey,
                                     TAV::CStringT<char>& sSealed, TavTermErr& err,
                                     TAV::CStringT<char>& sErr);
// Opens a sealed text with the private key in its stored form
// (`PrivateKeyEnc`) under `sPassword`. Failures: "bad tag-payload syntax",
// "unsupported asymmetric encryption tag <tag>", "decrypting private key:
// ", "bad base64 payload in <payload>", "failed to decrypt params (TavRSA,
// bad key?): ", "failed to decrypt params (OAEP, bad key?): ", "empty
// encryption params (payload)", "bad symmetric encryption params length
// (expected 49 bytes, got <n> bytes)", "unknown symmetric encryption tag
// <signed byte> (bad key?)".
bool QzDecryptMasterEncryptionParams(const TAV::CStringT<char>& sSealed,
                                     const TAV::CStringT<char>& sPrivateKeyEnc,
                                     const TAV::CStringT<char>& sPassword, QzByteArray& key,
                                     QzByteArray& iv, TavTermErr& err, TAV::CStringT<char>& sErr);
// The same with the signed-in account's key and password ("Quorvane Account
// not configured" without one).
bool QzDecryptMasterEncryptionParams(const TAV::CStringT<char>& sSealed, QzByteArray& key,
                                     QzByteArray& iv, TavTermErr& err, TAV::CStringT<char>& sErr);

// Makes sure the account has a key pair at the mediator: takes the
// mediator's private key when it holds one (it must open with the account
// password: "cannot decrypt private key stored on Mediator: "), else makes
// a 2048-bit pair, checks that the stored form gives back the same public
// key and sends both to "set_keypair" (POST, "x-tav-acct-privatekey", the
// public key as body). Only `PrivateKeyEnc` of the account changes, and
// only on success. Failures: "account not configured", the retrieval's,
// "failed to generate key pair: ", "failed to encrypt private key: ",
// "failed to extract public key: ", "failed to verify public key: ",
// "public key check failed (generated and derived keys are not equal)",
// the mediator's.
bool TavQzAccountCheckOrGenerateKeyPair(const QztpProduct& product, QzAccountInfo& acct,
                                        TavTermErr& err, TAV::CStringT<char>& sErr);
// Seals the owner's master encryption parameters for the recipient (a user
// id, or an e-mail address translated at the mediator) and stores them at
// the mediator ("get_pubkey" with "x-tav-pubkey-userid", then
// "share_jga_set" with "x-tav-target-user" and "x-tav-acct-encr").
// Failures: "owner account not configured", "bad recipient: " + the
// translation's text, "Recepient (<user>) doesn't have a public key",
// "failed to get owner encryption params: ", "failed to encrypt Master
// Encryption parameters: ", the mediator's.
bool TavQzAccountShareJobsGroupsAccounts(const QztpProduct& product, const QzAccountInfo& owner,
                                         const TAV::CStringT<char>& sRecipient, TavTermErr& err,
                                         TAV::CStringT<char>& sErr);

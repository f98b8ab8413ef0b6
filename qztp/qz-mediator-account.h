// qz-mediator-account.h: the account operations at the mediator: signing in
// (with a one-time password when the account asks for one), reading,
// creating, changing and deleting an account, translating an e-mail address
// into a user id, reporting a device event, checking a computer id, and
// taking a server computer offline or off a relay; and obtaining a new
// certificate for a computer of the account.
//
// Every operation is one HTTPS transaction on the pattern of
// qz-mediator-conn.h: the target is the product's mediator with the
// operation's path and the caller's credentials (proxy allowed), the
// request carries the operation's verb as its method and in "verb" and the
// identity headers, and a failure takes the mediator's "reason" and
// "x-tav-err" into the error text and kind (`QzAddTavErrCodeReason`).
// A reply is a success only with a status of 200 to 299; the replies that
// hand out an account (retrieval, sign-in, creation) must also carry the
// product's mediator tag in "med-tag", or the operation fails with "Not
// Mediator Response: " and the printable start of the body, taking
// nothing from the reply.
//
// Signing in:
//
//   QzAccountInfo acct;                  // UserId (or e-mail), password, CompId
//   CStr sDetails, sPrompt;
//   if (!TavQzAccountGetOTP(product, acct, "", true, sDetails, sPrompt, err, sErr)) {
//     // the mediator asked for a code when sDetails was filled ("otp-resp-code"
//     // 4xx); ask the user (sPrompt) and call again with the typed code
//   }
//
// Account creation authenticates with the bootstrap credentials of
// `QzGetBootstrapCredentials` (a setting), not with the new account's own.
//
// Secrets: the account's password travels only inside the HTTP target (the
// HTTP client's authentication); the password hash ("pass-hash"), the typed
// one-time password ("otp-value") and the encrypted private key are header
// values that the header log texts redact. No log line of this unit holds a
// password, its hash, a one-time password, a private key or a session
// signature. Log lines go to the process log `g_lf`.
//
// Retries: one transaction per call on a new connection (the HTTP client's
// bounded attempt loop, `kTavHttpMaxAttempts`), default time-outs; going
// offline and leaving a relay use 9-second time-outs and one attempt.
//
// Every operation returns true on success and otherwise false with an
// error kind in `err` and a text in `sErr`. The account record is changed
// only where an operation says so; nothing is saved to disk here (callers
// store the record with `QzAccountInfo::SaveTicFile`).
//
// Thread-safety: synchronous, no locks, no state; the calling thread blocks
// for the whole transaction. One account record must not be handed to two
// operations at once.
#pragma once

#include "filesys/qz-account-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "qztp/qztp-product.h"

// The event path the callers of `TavQzAccountReportDeviceEvent` pass.
inline constexpr char kQzDeviceEventInstall[] = "device-install";
// Time-out (seconds) and attempts of going offline and leaving a relay.
inline constexpr int kQzGoOfflineTimeoutSec = 9;
inline constexpr int kQzGoOfflineRetries = 1;
// The port of a relay's HTTPS interface.
inline constexpr int kQzRelayPort = 443;
// Limits of account creation (bytes; a value this long is refused) and the
// shortest password of creation (bytes) and update (UTF-16 units).
inline constexpr int kQzMaxEmailLen = 40;
inline constexpr int kQzMaxNameLen = 60;
inline constexpr int kQzMaxUserIdLen = 40;
inline constexpr int kQzMinPasswordLen = 6;
// The key pair of a certificate request: bits and public exponent.
inline constexpr int kQzCertKeyBits = 2048;
inline constexpr unsigned kQzCertKeyExponent = 65537;

// The password hash of creation and update: the lower-case hex MD5 of the
// UTF-8 text "<user id>:<mediator display name>:<password>" (the first
// hash of HTTP Digest authentication with the mediator's name as realm).
TAV::CStringT<char> QzMediatorPassHash(const QztpProduct& product,
                                       const TAV::CStringT<char>& sUserId,
                                       const TAV::CStringT<char>& sPassword);

// Takes a server user off the mediator ("godown", method and verb "POST",
// header "computer"), sent on the caller's connection `conn` with
// `pCallbacks` (may be null). `sUserId`, `sPassword` (clear) and
// `sComputerId` are the server user's. A stop of the callbacks before the
// request or after its success fails with their kind and text.
bool TavQzAccountGoOffline(const TAV::CStringT<char>& sUserId, const TAV::CStringT<char>& sPassword,
                           const TAV::CStringT<char>& sComputerId, TavHttpConnection& conn,
                           ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// Takes a server computer off the relay `sRelayHost` at `nRelayPort`
// ("https://<relay>:<port>/unregister-server", method and verb
// "unregister-server", user name `sUserId` without password, header
// "computer"), on the caller's connection. The port is the one the
// server registered at (an official relay's is `kQzRelayPort`). The
// transaction's result unchanged; no reason is added.
bool TavUnregisterServerFrForw(const TAV::CStringT<char>& sUserId,
                               const TAV::CStringT<char>& sCompId,
                               const TAV::CStringT<char>& sRelayHost, int32_t nRelayPort,
                               TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// Asks whether `sCompIdToCheck` may be used in the account ("check-comp-dup",
// "GET", header "computer"). True when the mediator accepts it.
bool TavQzAccountCheckCompDup(const QztpProduct& product, const QzAccountInfo& acct,
                              const TAV::CStringT<char>& sCompIdToCheck, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// Reports a device event (`sEventPath`, as a rule `kQzDeviceEventInstall`;
// "POST") with "appkey", "affid", "otp-cando" = "1" and "otp-value" = `sOtp`
// (not sent when empty). Refused without a request for an account in
// offline mode (kind 6, "No Mediator mode"). On a failure the reply's
// "otp-prompt" goes into `sPrompt`; on success `sPrompt` is left alone.
bool TavQzAccountReportDeviceEvent(const QztpProduct& product, const QzAccountInfo& acct,
                                   const TAV::CStringT<char>& sEventPath,
                                   const TAV::CStringT<char>& sOtp, TAV::CStringT<char>& sPrompt,
                                   TavTermErr& err, TAV::CStringT<char>& sErr);

// Signs in: when `acct.UserId` is an e-mail address it is first translated
// (`TavQzAccountTranslateEmail` of its normal form) and `acct.UserId`
// becomes the user id, which stays even when the retrieval then fails.
// Then "retrieve-acct" ("RETRIEVE"); with `bMayAskOtp` also "otp-cando" =
// "1" and "otp-value" = `sOtp`. Success (mediator tag checked): `UserEmail`,
// `DisplayName`, `PrivateKeyEnc` from "email", "name" and
// "x-tav-acct-privatekey" (absent: emptied), `AcctCreated` from the
// required "acctcreated", and `sOtpPrompt` from "otp-prompt". Failure: when
// the reply's "otp-resp-code" is 400 to 499, `sOtpDetails` takes
// "otp-resp-details" (the mediator wants a code, or another one); otherwise
// it is left alone; `sOtpPrompt` takes "otp-prompt" either way. A missing
// "acctcreated" fails with kind 9 after the three fields were copied.
bool TavQzAccountGetOTP(const QztpProduct& product, QzAccountInfo& acct,
                        const TAV::CStringT<char>& sOtp, bool bMayAskOtp,
                        TAV::CStringT<char>& sOtpDetails, TAV::CStringT<char>& sOtpPrompt,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// Translates an e-mail address into its account's user id ("translate",
// method "POST", verb "TRANSLATE", header "email"; anonymous, no identity
// headers). Success: `sUserId` = the reply's "userid". A reply with status
// 404 fails with kind 17 (not found).
bool TavQzAccountTranslateEmail(const QztpProduct& product, const TAV::CStringT<char>& sEmail,
                                TAV::CStringT<char>& sUserId, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// Reads the account ("retrieve-acct", "RETRIEVE", header "appkey"; no
// one-time password). Success and failure fill the record as
// `TavQzAccountGetOTP` does (without the prompt and details).
bool TavQzAccountGet(const QztpProduct& product, QzAccountInfo& acct, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

// Creates the account described by `acct` (e-mail, display name, password,
// computer id) at "new-acct" ("CREATE") with the bootstrap credentials; the
// requested user id is the normal form of the e-mail. Checks before any
// request: a password of fewer than 6 bytes ("Password cannot be shorter
// than 6 characters", kind unchanged); an e-mail of 40 bytes or more
// ("Email is too long: "), a name of 60 or more ("Name is too long: "), a
// user id of 40 or more ("UserId is too long: "), an empty computer id
// ("QzCompId of creating Device cannot be empty"), each kind 6. Success
// (mediator tag checked): `UserId` from "userid", `AcctCreated` from the
// required "acctcreated".
bool TavQzAccountCreate(const QztpProduct& product, QzAccountInfo& acct,
                        const TAV::CStringT<char>& sLang, const TAV::CStringT<char>& sAffId,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// Changes the account's password, name and e-mail at "update-acct"
// ("UPDATE"), authenticated with the current password; an empty name or
// e-mail is not sent. A new password of fewer than 6 UTF-16 units is
// refused before any request (kind unchanged). The record is not changed.
bool TavQzAccountUpdate(const QztpProduct& product, const QzAccountInfo& acct,
                        const TAV::CStringT<char16_t>& sNewPassword,
                        const TAV::CStringT<char16_t>& sNewName,
                        const TAV::CStringT<char16_t>& sNewEmail, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// A new certificate for the account's computer (`acct.CompId`) from the
// mediator ("certs", method and verb "NEWCERT", header
// "subject-computer-name" = the computer id, the PKCS#1 public key PEM as
// the body). With a PEM private key in `sPrivateKey` its public half is
// sent; with an empty one a new RSA pair (`kQzCertKeyBits`,
// `kQzCertKeyExponent`) is made and its private half left there. The reply
// is parsed by `QzParseNewCertificateReply`. Refused before any request
// (kind 6): a user id that is an e-mail address ("translate E-mail into
// User ID first"), an empty computer id ("empty subject computer name").
// Key failures: "extracting public key from private key: ", "generating
// key pair: " before the cause. The certificate is not checked here: the
// caller checks it against the key before using it.
bool TavQzAccountGetNewCertificate(const QztpProduct& product, const QzAccountInfo& acct,
                                   TAV::CStringT<char>& sPrivateKey, TAV::CStringT<char>& sCert,
                                   TAV::CStringT<char>& sChain, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);
// The certificate reply: lines before the first "-----BEGIN CERTIFICATE-----"
// (compared whole, ignoring case) are skipped; from it on every line and
// a line feed goes to `sChain`, and up to the first end line also to `sCert`.
// Only a read error fails ("parsing response: "); a reply without a
// certificate gives two empty texts.
bool QzParseNewCertificateReply(const TAV::CStringT<char>& sBody, TAV::CStringT<char>& sCert,
                                TAV::CStringT<char>& sChain, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// Deletes the account at "delete-acct" ("DELETE").
bool TavQzAccountDelete(const QztpProduct& product, const QzAccountInfo& acct, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

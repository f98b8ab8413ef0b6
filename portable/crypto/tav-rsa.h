// tav-rsa.h: RSA key forms: the public half of a private key, and private
// keys between PEM and DER.
//
// Keys are texts: PEM texts as OpenSSL reads and writes them, DER as raw
// bytes in an 8-bit string. PEM reading never prompts; an encrypted PEM key
// is refused. Every failure sets kind 6 and OpenSSL's error text (or the
// text given below) and empties the output.
//
// Thread-safety: plain functions over the caller's texts.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The public half of the PEM private key (PKCS#1 or PKCS#8) as a PKCS#1 RSA
// public key PEM text ("-----BEGIN RSA PUBLIC KEY-----"). A key that is not
// RSA fails with "not an RSA key".
bool TavRSAGetPublicKeyFromPrivateKey(const TAV::CStringT<char>& sPrivatePem,
                                      TAV::CStringT<char>& sPublicPem, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);

// With `bFromDer`: a DER private key (PKCS#8 or the traditional RSA form)
// becomes an unencrypted PKCS#1 RSA private key PEM text. Without: an RSA
// private key PEM text (PKCS#1 or PKCS#8, unencrypted) becomes an
// unencrypted PKCS#8 DER key. A key that is not RSA fails with "not an RSA
// key".
bool TavRSAConvertPrivateKeyBetweenPEMandDER(const TAV::CStringT<char>& sIn, bool bFromDer,
                                             TAV::CStringT<char>& sOut, TavTermErr& err,
                                             TAV::CStringT<char>& sErr);

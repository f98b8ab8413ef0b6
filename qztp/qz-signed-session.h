// qz-signed-session.h: signed session ids, self-contained tokens that name a
// session, may bind it to a client's IP address, carry its expiry and are
// signed with a key derived from a secret shared by issuer and verifier.
//
// Token text (FORMAT.md in this folder has examples):
//
//   base64url(nonce) [ "." base64url(IP address text) ] "." expiry "." base64url(signature)
//
//  - nonce: 8 random bytes;
//  - IP address: present only when the token is bound to one;
//  - expiry: seconds since 1970 in decimal (the generator writes the low 32
//    bits unsigned; the verifier reads a signed 64-bit number);
//  - signature: HMAC-SHA-256, keyed with the session key, over the text of
//    the fields before it exactly as written (dots included).
// base64url is RFC 4648 section 5 without padding; the verifier accepts the
// standard alphabet too. Session key: 64 bytes of PBKDF2-HMAC-SHA-256 with
// the shared secret's bytes as password, the decoded nonce as salt and 16
// iterations.
//
// Holding the secret, anyone can issue and check tokens without state; the
// library holds no secret for this. Neither the secret, nor the key, nor a
// token is ever written to a log or an error text here; callers keep it so.
//
// Usage:
//   TAV::CStringT<char> sToken;
//   if (!QzGenerateSignedSessionId("10.0.0.7", tExpiry, sSecret, sToken, err, sErr)) ...
//   TAV::CStringT<char> sIp; CTime tExp;
//   if (!QzVerifySignedSessionId(sToken, sSecret, sIp, tExp, err, sErr)) ... // refuse
//   if (tExp < CTime::GetCurrentTime()) ...                                 // expired
//
// Thread-safety: plain functions; any number may run at once.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// The 64-byte session key of `sSecret` and `arrSalt` into `arrKey` (sized to
// 64 first). Failures (kind 6): "empty shared secret"; "PBKDF2 failed: "
// and the derivation's text.
bool QzGetSessionIdKey(const TAV::CStringT<char>& sSecret,
                       const TAV::CTavArray<unsigned char>& arrSalt,
                       TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

// Issues a token bound to `sIpAddr` (none when empty) that expires at
// `tExpiry`. `sToken` is emptied first and holds the token on success.
// Failures (kind 6): "generating salt: ..."; "computing session key: ..."
// (an empty secret among them); "failed to compute signature".
bool QzGenerateSignedSessionId(const TAV::CStringT<char>& sIpAddr, CTime tExpiry,
                               const TAV::CStringT<char>& sSecret, TAV::CStringT<char>& sToken,
                               TavTermErr& err, TAV::CStringT<char>& sErr);

// Checks `sToken` against `sSecret`: true with the bound address (empty when
// none) and the expiry. The expiry is returned, not compared with the
// clock. The signature is checked (in constant time) before the address
// and the expiry are decoded, so a token with a bad signature reports that
// whatever else is wrong with it. On failure (kind 6) `sIpAddr` is empty,
// `tExpiry` 0 unless the failure is at the expiry itself, and `sErr` one of:
// "no dots", "empty signature", "bad signature base64", "bad signature
// size", "no dots in nonce and content", "empty nonce", "bad nonce base64",
// "computing session key: ...", "bad signature (no match)", "bad IP address
// base64", "empty expiration time", the number parser's text for an expiry
// that is no decimal number, "negative expiration time", "bad expiration
// time" (one that does not break down in local time or falls in 2076 or
// later).
bool QzVerifySignedSessionId(const TAV::CStringT<char>& sToken, const TAV::CStringT<char>& sSecret,
                             TAV::CStringT<char>& sIpAddr, CTime& tExpiry, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// tav-data-uri.h: two URI forms that carry data rather than point to a
// place: "data:" URLs (media type, parameters, content plain or Base64)
// and "otpauth://" URIs (the settings of a one-time password, as
// authenticator apps exchange them).
//
//   OTPAuthInfo info;
//   if (TavParseOTPAuthUri("otpauth://totp/Acme:bob?secret=JBSWY3DP", info, err, sErr))
//     TavGenerateOTPForAuthInfo(info, CTime::GetCurrentTime(), sCode, err, sErr);
//
// Failures set kind 6 and the texts named below; the outputs then hold
// what was stored before the error and are to be discarded.
//
// Thread-safety: functions of their arguments.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-otp.h"

using TavDataUrlParams = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

// "data:" <media type> *(";" <parameter>) "," <content>. The media type is
// kept as written (maybe empty). A parameter exactly "base64" marks Base64
// content; others go to `pParams` when given (name=value, a later one
// replacing an earlier; the map is not emptied). Plain content is taken
// byte for byte, escapes and all. Failures: "Not a 'data:' URL", "Bad
// 'data:' URL" (no ';' or ',' after the prefix, or no ','), "Bad base64
// encoding in 'data:' URL".
bool TavParseDataUrl(const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sMediaType,
                     TavDataUrlParams* pParams, TAV::CStringT<char>& sData, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

// "otpauth://" ("totp" | "hotp") "/" [issuer ":"] account "?" parameters
// (secret, issuer, algorithm, digits, counter, period). `info` starts from
// the defaults. Failures: "Not an 'otpauth:' URI", the URL parser's text,
// "Bad 'otpauth:' URI: " and the form reader's text, "Bad 'otpauth:' URL"
// (another kind, no secret, a counter-based URI without counter), "Bad
// 'otpauth:' URL: unsupported hash algorithm", "Bad 'otpauth:' URL: bad
// period value" (a period that reads as 0).
bool TavParseOTPAuthUri(const TAV::CStringT<char>& sUri, OTPAuthInfo& info, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

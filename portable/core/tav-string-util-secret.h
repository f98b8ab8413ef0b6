// tav-string-util-secret.h: small text services around secrets and
// quoting: a random token, quotes around a text, the test for field names
// that hold secrets, and the removal of password and payment-card values
// from texts such as query strings and JSON bodies before they are logged.
// (`GfUnquote` is declared in tav-string-util.h.) Included by
// tav-string-util.h; built in tav-string-util-secret.cpp.
//
// Thread-safety: no shared state.
#pragma once

#include "portable/core/tav-string.h"

// 32 upper-case hex characters of 16 strong random bytes (unique names:
// MIME boundaries, temporary files). A failing random source is the fatal
// assertion "FALSE".
TAV::CStringT<char> QzGenerateRandomString();
// The quote, the text and the quote; nothing inside is escaped.
TAV::CStringT<char> QzQuoteString(const TAV::CStringT<char>& str, char chQuote);
// True when the name holds, ignoring ASCII case, "password", "cardn",
// "cardexp", "ccexp", "cvv" or "cardval".
bool TavIsFieldNameSensitive(const TAV::CStringT<char>& sFieldName);
// Replaces, in place, the value after every `sKey` (found ignoring ASCII
// case; the key is rewritten in the letter case of `sKey`) up to the first
// byte of `sTerminators` (or the end) by `sReplacement`; searching goes on
// after the replacement. Always true.
bool StrReplaceFromToNoCase(TAV::CStringT<char>& str, const TAV::CStringT<char>& sKey,
                            const TAV::CStringT<char>& sTerminators,
                            const TAV::CStringT<char>& sReplacement);
// Replaces by "(rmd)" the values of password and card fields: the query
// forms "password=", "CardN=", "CVVcode=", "CCExpMonth=", "CCExpYear=",
// "CardNumber=", "cardExpMonth=", "cardExpYear=", "cardValidationCode="
// (values end at "&" or "|") and the JSON members "cardNumber",
// "cardExpMonth", "cardExpYear" and "cardValidationCode", in that order;
// then the value of every other JSON member and query field whose name
// `TavIsFieldNameSensitive` (a JSON string keeps its quotes).
void TavSanitizePasswords(TAV::CStringT<char>& str);

// tav-string-util-hex.h: bytes to hexadecimal text and back, and the tests
// that tell whether a text is made only of certain ASCII characters (or
// holds some). Every byte or unit outside ASCII fails a class test.
//
// Encoding writes two digits per byte, high nibble first, from
// "0123456789abcdef" or "0123456789ABCDEF". Decoding takes digits of either
// case in pairs; a last single digit of an odd-length text is ignored.
// Included by tav-string-util.h; built in tav-string-util-hex.cpp.
//
// Thread-safety: no shared state.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"

// 2 x `nCount` digits; a null pointer or a count of 0 or below gives the
// empty string.
TAV::CStringT<char16_t> TavByteArrayToHexStr(const unsigned char* pBytes, int nCount,
                                             bool bLowerCase);
TAV::CStringT<char> TavByteArrayToHexStrA(const unsigned char* pBytes, int nCount, bool bLowerCase);
TAV::CStringT<char> TavByteArrayToHexStrUpperA(const unsigned char* pBytes, int nCount);
// Decodes `sHex` into `arr` (resized to half the length): true, or false
// at the first pair that holds another unit (the elements from that pair
// on are then unspecified).
bool GfHexToByteArray(const TAV::CStringT<char16_t>& sHex, TAV::CTavArray<unsigned char>& arr);
// The raw bytes of `sHex`, cut before the first pair that holds another
// byte.
TAV::CStringT<char> StrHexToBytes(const TAV::CStringT<char>& sHex);
// A non-empty text of even length made of hex digits only.
bool IsHexStr(const TAV::CStringT<char>& str);

// `nCount` > 0 and every character A to Z or a to z / 0 to 9 / a digit,
// " " or ",".
bool IsLatinAlpha(const char* psz, int nCount);
bool IsLatinAlpha(const char16_t* psz, int nCount);
bool IsDecNumber(const char* psz, int nCount);
bool IsDecNumber(const char16_t* psz, int nCount);
bool IsDecNumberList(const char* psz, int nCount);
// Every character an ASCII letter or digit (and "-", "_" for the dash
// form; "-", ".", "[", "]", "_" for HTML field names); true when empty.
bool IsAlphaNumeric(const TAV::CStringT<char>& str);
bool IsAlphaNumericDash(const TAV::CStringT<char>& str);
bool IsGoodHtmlFieldName(const TAV::CStringT<char>& str);
// False, leaving `str` as it is, when it holds a byte below 0x20, a double
// quote, "%", "<" or ">"; otherwise every "'" becomes U+00B4 and true.
bool IsGoodName(TAV::CStringT<char>& str);
// A non-empty text whose every unit is `ch`.
bool StrOfChar(const TAV::CStringT<char16_t>& str, char16_t ch);
bool StrOfCharA(const TAV::CStringT<char>& str, char ch);
// `StrRightEq` when `bCaseSensitive`, `StrRightEqNoCase` otherwise.
bool StrEndsWith(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strEnding,
                 bool bCaseSensitive);
// Some byte is A to Z / a to z.
bool StrContainsUpperCaseAsciiChars(const TAV::CStringT<char>& str);
bool StrContainsLowerCaseAsciiChars(const TAV::CStringT<char>& str);

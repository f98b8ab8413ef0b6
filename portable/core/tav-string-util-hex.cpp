// tav-string-util-hex.cpp: hexadecimal text of bytes and the ASCII
// character-class tests.
#include <cstdint>

#include "portable/core/tav-string-util.h"

namespace {

// Indexed by a nibble, so positions 0 to 15 must stay in digit order; ToHex does no range check
// because a shifted or masked byte can't exceed 15.
const char s_hex_table_lower[] = "0123456789abcdef";
const char s_hex_table_upper[] = "0123456789ABCDEF";

// Sizes the result once and fills it by index, so no append can reallocate midway. Byte 0x3A at
// index 1 puts "3" at position 2 and "a" at position 3 when the lower-case table is chosen.
template <typename T>
TAV::CStringT<T> ToHex(const unsigned char* pBytes, int nCount, bool bLowerCase) {
  TAV::CStringT<T> s;
  // The upper bound keeps 2 * nCount within int: 1073741823 bytes still give 2147483646 digits,
  // one more would overflow. Too large a count therefore returns the empty string too.
  if (pBytes == nullptr || nCount <= 0 || nCount > INT32_MAX / 2) return s;
  const char* pTable = bLowerCase ? s_hex_table_lower : s_hex_table_upper;
  T* pOut = s.GetBufferSetLength(2 * nCount);
  if (pOut == nullptr) return s;
  for (int i = 0; i < nCount; ++i) {
    pOut[2 * i] = static_cast<T>(pTable[pBytes[i] >> 4]);
    pOut[2 * i + 1] = static_cast<T>(pTable[pBytes[i] & 0x0F]);
  }
  return s;
}

// Lower case folds to upper by subtracting 32, so one range test serves both: "c" (99) becomes 67,
// then 67 - 65 + 10 = 12. Letters past "f" fold as well but fall through to -1, which callers must
// test before combining nibbles.
int HexDigit(unsigned int ch) {
  if (ch >= 'a' && ch <= 'z') ch -= 32;
  if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
  if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
  return -1;
}

bool IsAsciiLetter(unsigned int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool IsAsciiDigit(unsigned int ch) { return ch >= '0' && ch <= '9'; }

template <typename T, typename F>
bool AllOf(const T* p, int nCount, F f) {
  if (p == nullptr || nCount <= 0) return false;
  for (int i = 0; i < nCount; ++i) {
    // Going through the unsigned type of the same width stops a negative char from sign-extending:
    // byte 0xC2 reaches the predicate as 194, not as a huge number.
    if (!f(static_cast<unsigned int>(static_cast<std::make_unsigned_t<T>>(p[i])))) return false;
  }
  return true;
}

// Every byte passes `f`; true for the empty text.
template <typename F>
bool AllBytes(const TAV::CStringT<char>& str, F f) {
  // The empty case has to be settled here because AllOf answers false for a count of 0.
  return str.IsEmpty() || AllOf(str.GetRawString(), str.GetLength(), f);
}

template <typename T>
bool OfChar(const TAV::CStringT<T>& str, T ch) {
  // Without this test the loop would run zero times and report true for an empty text.
  if (str.IsEmpty()) return false;
  for (int i = 0; i < str.GetLength(); ++i) {
    if (str[i] != ch) return false;
  }
  return true;
}

}  // namespace

TAV::CStringT<char16_t> TavByteArrayToHexStr(const unsigned char* pBytes, int nCount,
                                             bool bLowerCase) {
  return ToHex<char16_t>(pBytes, nCount, bLowerCase);
}

TAV::CStringT<char> TavByteArrayToHexStrA(const unsigned char* pBytes, int nCount,
                                          bool bLowerCase) {
  return ToHex<char>(pBytes, nCount, bLowerCase);
}

TAV::CStringT<char> TavByteArrayToHexStrUpperA(const unsigned char* pBytes, int nCount) {
  return ToHex<char>(pBytes, nCount, false);
}

bool GfHexToByteArray(const TAV::CStringT<char16_t>& sHex, TAV::CTavArray<unsigned char>& arr) {
  const int nBytes = sHex.GetLength() / 2;
  if (!arr.SetCount(static_cast<size_t>(nBytes))) return false;
  for (int i = 0; i < nBytes; ++i) {
    const int nHigh = HexDigit(sHex[2 * i]);
    const int nLow = HexDigit(sHex[2 * i + 1]);
    // Tested before the shift and OR, since a -1 would otherwise be stored as a plausible byte.
    // For "4a" the nibbles 4 and 10 give 64 | 10 = 74.
    if (nHigh < 0 || nLow < 0) return false;
    arr[static_cast<size_t>(i)] = static_cast<unsigned char>((nHigh << 4) | nLow);
  }
  return true;
}

// Gives no error signal: a result shorter than half the input's length is the only trace of a bad
// pair. The output may contain zero bytes, so use its length rather than a terminator.
TAV::CStringT<char> StrHexToBytes(const TAV::CStringT<char>& sHex) {
  const int nBytes = sHex.GetLength() / 2;
  TAV::CStringT<char> s;
  char* pOut = s.GetBufferSetLength(nBytes);
  if (pOut == nullptr) return TAV::CStringT<char>();
  for (int i = 0; i < nBytes; ++i) {
    const int nHigh = HexDigit(static_cast<unsigned char>(sHex[2 * i]));
    const int nLow = HexDigit(static_cast<unsigned char>(sHex[2 * i + 1]));
    if (nHigh < 0 || nLow < 0) {
      // Shrinks the buffer to the bytes already written; "41zz42" fails at i = 1 and returns just
      // "A".
      s.ReleaseBufferSetLength(i);
      return s;
    }
    pOut[i] = static_cast<char>((nHigh << 4) | nLow);
  }
  return s;
}

bool IsHexStr(const TAV::CStringT<char>& str) {
  // Emptiness is refused here because AllBytes would accept it.
  if (str.IsEmpty() || str.GetLength() % 2 != 0) return false;
  return AllBytes(str, [](unsigned int ch) { return HexDigit(ch) >= 0; });
}

bool IsLatinAlpha(const char* psz, int nCount) { return AllOf(psz, nCount, IsAsciiLetter); }
bool IsLatinAlpha(const char16_t* psz, int nCount) { return AllOf(psz, nCount, IsAsciiLetter); }
// Signs and decimal points fail, so "-5" is no number here, and an empty range gives false, unlike
// the string-object tests below.
bool IsDecNumber(const char* psz, int nCount) { return AllOf(psz, nCount, IsAsciiDigit); }
bool IsDecNumber(const char16_t* psz, int nCount) { return AllOf(psz, nCount, IsAsciiDigit); }

// Checks characters only, not their arrangement: ", ," passes just as "1, 2" does.
bool IsDecNumberList(const char* psz, int nCount) {
  return AllOf(psz, nCount,
               [](unsigned int ch) { return IsAsciiDigit(ch) || ch == ' ' || ch == ','; });
}

bool IsAlphaNumeric(const TAV::CStringT<char>& str) {
  return AllBytes(str, [](unsigned int ch) { return IsAsciiLetter(ch) || IsAsciiDigit(ch); });
}

bool IsAlphaNumericDash(const TAV::CStringT<char>& str) {
  return AllBytes(str, [](unsigned int ch) {
    return IsAsciiLetter(ch) || IsAsciiDigit(ch) || ch == '-' || ch == '_';
  });
}

bool IsGoodHtmlFieldName(const TAV::CStringT<char>& str) {
  return AllBytes(str, [](unsigned int ch) {
    return IsAsciiLetter(ch) || IsAsciiDigit(ch) || ch == '-' || ch == '.' || ch == '[' ||
           ch == ']' || ch == '_';
  });
}

bool IsGoodName(TAV::CStringT<char>& str) {
  const bool bGood = AllBytes(str, [](unsigned int ch) {
    // Bytes from 0x80 up pass, so UTF-8 text is accepted, including the two bytes written by the
    // replacement below.
    return ch >= 0x20 && ch != '"' && ch != '%' && ch != '<' && ch != '>';
  });
  if (!bGood) return false;
  // Runs only after the whole text has passed, so a refused name is never half changed. Each
  // replacement adds one byte: "O'Neil" grows from 6 to 7.
  str.Replace("'", "\xC2\xB4");
  return true;
}

bool StrOfChar(const TAV::CStringT<char16_t>& str, char16_t ch) { return OfChar(str, ch); }
bool StrOfCharA(const TAV::CStringT<char>& str, char ch) { return OfChar(str, ch); }

bool StrEndsWith(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strEnding,
                 bool bCaseSensitive) {
  return bCaseSensitive ? StrRightEq(str, strEnding) : StrRightEqNoCase(str, strEnding);
}

bool StrContainsUpperCaseAsciiChars(const TAV::CStringT<char>& str) {
  for (int i = 0; i < str.GetLength(); ++i) {
    // Bytes of multi-byte characters lie outside this range whether char is signed or not, so
    // accented capitals don't count.
    if (str[i] >= 'A' && str[i] <= 'Z') return true;
  }
  return false;
}

bool StrContainsLowerCaseAsciiChars(const TAV::CStringT<char>& str) {
  for (int i = 0; i < str.GetLength(); ++i) {
    if (str[i] >= 'a' && str[i] <= 'z') return true;
  }
  return false;
}

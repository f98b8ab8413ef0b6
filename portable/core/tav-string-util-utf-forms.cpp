// tav-string-util-utf-forms.cpp: the trivial string conversions: widening
// bytes to units and narrowing units to bytes, UTF-16 in either byte order,
// UTF-32 `wchar_t` text, text behind a byte-order mark, and command-line
// arguments. Each allocates once at the size it needs.
#include <cstring>

#include "portable/core/tav-conv-string.h"
#include "portable/core/tav-string-util.h"
#include "portable/core/tav-utf.h"

namespace {

// A negative count is measured up to the first NUL. A count that was given is kept as it is, so
// NULs inside it survive, except that a null pointer turns it into 0.
int CountOf(const char* p, int nCount) {
  return nCount < 0 ? static_cast<int>(tav_strlen(p)) : (p == nullptr ? 0 : nCount);
}
int CountOf(const char16_t* p, int nCount) {
  return nCount < 0 ? static_cast<int>(tav_strlen(p)) : (p == nullptr ? 0 : nCount);
}

}  // namespace

TAV::CStringT<char16_t> GfExpandCharToUnicode(const char* p, int nCount) {
  TAV::CStringT<char16_t> s;
  StrAppendAsciiToUnicode(s, p, CountOf(p, nCount));
  return s;
}

TAV::CStringT<char16_t> GfExpandCharToUnicode(const TAV::CStringT<char>& str) {
  // `GetLength` is not negative, so `CountOf` does no NUL scan and embedded NULs are widened too.
  return GfExpandCharToUnicode(str.GetRawString(), str.GetLength());
}

TAV::CStringT<char> GfTruncateUnicodeToChar(const char16_t* p, int nCount) {
  TAV::CStringT<char> s;
  StrAppendUnicodeTruncatedToAscii(s, p, CountOf(p, nCount));
  return s;
}

TAV::CStringT<char> GfTruncateUnicodeToChar(const TAV::CStringT<char16_t>& str) {
  return GfTruncateUnicodeToChar(str.GetRawString(), str.GetLength());
}

// Unlike in the `GfExpand...` forms, a negative count appends nothing here; callers resolve it
// first.
void StrAppendAsciiToUnicode(TAV::CStringT<char16_t>& str, const char* p, int nCount) {
  if (p == nullptr || nCount <= 0) return;
  // The old length must be read before the resize changes it: appending 3 bytes to "ab" makes the
  // length 5 and writes units 2 to 4.
  const int nOld = str.GetLength();
  char16_t* pBuf = str.GetBufferSetLength(nOld + nCount);
  if (pBuf == nullptr) return;
  TavCharToWChar(p, nCount, pBuf + nOld, nCount);
}

// The narrowing loses data: U+0141 becomes the byte 0x41, "A".
void StrAppendUnicodeTruncatedToAscii(TAV::CStringT<char>& str, const char16_t* p, int nCount) {
  if (p == nullptr || nCount <= 0) return;
  const int nOld = str.GetLength();
  char* pBuf = str.GetBufferSetLength(nOld + nCount);
  if (pBuf == nullptr) return;
  TavWCharToChar(p, nCount, pBuf + nOld, nCount);
}

TAV::CStringT<char16_t> TavUtf16ToUnicode(const char16_t* p, int nCount) {
  // The count is only an upper bound: 5 units holding "ab", NUL, "cd" give 2.
  const int n = nCount < 0 ? static_cast<int>(tav_strlen(p))
                           : static_cast<int>(tav_strnlen(p, static_cast<unsigned long>(nCount)));
  return n == 0 ? TAV::CStringT<char16_t>() : TAV::CStringT<char16_t>(p, n);
}

TAV::CStringT<char16_t> TavUtf16ToUnicode(const TAV::CStringT<char16_t>& str) { return str; }

TAV::CStringT<char16_t> TavUtf16LEToUnicode(const char16_t* p, int nCount) {
  return TavUtf16ToUnicode(p, nCount);
}

TAV::CStringT<char16_t> TavUtf16LEToUnicode(const TAV::CStringT<char16_t>& str) { return str; }

TAV::CStringT<char16_t> TavUtf16BEToUnicode(const char16_t* p, int nCount) {
  // This form needs a real converter because the bytes must be swapped. Unlike the little-endian
  // form, it goes on past NULs within the count.
  return _ConvToStringObj<char16_t, TAV::CStringT<char16_t>, 0>(p, nCount, TavUtf16BEToWChar);
}

TAV::CStringT<char16_t> TavUnicodeToUtf16(const TAV::CStringT<char16_t>& str) { return str; }

TAV::CStringT<char16_t> TavUnicodeToUtf16LE(const TAV::CStringT<char16_t>& str) { return str; }

TAV::CStringT<char16_t> TavUnicodeToUtf16LE(const char16_t* p, int nCount) {
  return TavUtf16LEToUnicode(p, nCount);
}

int TavUnicodeToUtf16LE(const TAV::CStringT<char16_t>& str, char16_t* pBuf, int nCapacity) {
  // A null buffer is how the strict `GfUtf8ToUnicode` asks `_TavConvertRuns` to measure, so it is
  // turned away here and reported as 0 units written.
  if (pBuf == nullptr || nCapacity <= 0) return 0;
  // The two null pointers ask for no result code or error position, which selects the lenient
  // conversion.
  return _TavConvertRuns(str.GetRawString(), str.GetLength(), pBuf, nCapacity, TavWCharToUtf16LE,
                         nullptr, nullptr, 0);
}

TAV::CStringT<char16_t> TavUtfWcharToUnicode(const wchar_t* p, int nCount) {
  // The cast to `const int*` below relies on this; a 16-bit `wchar_t` stops the build.
  static_assert(sizeof(wchar_t) == sizeof(int), "wchar_t holds UTF-32");
  if (p == nullptr) return TAV::CStringT<char16_t>();
  if (nCount < 0) nCount = static_cast<int>(tav_strlen(p));
  // The result can be longer than `nCount`, since a code point above U+FFFF takes two units:
  // U+1F600 becomes D83D DE00.
  return _ConvToStringObj<int, TAV::CStringT<char16_t>, 0>(reinterpret_cast<const int*>(p), nCount,
                                                           TavUtf32ToUtf16);
}

namespace {

// The bytes from offset 2 as 16-bit units: (length - 1) / 2 of them, so that
// a trailing odd byte pairs with the string's terminating zero; the units
// end at the first NUL unit.
TAV::CStringT<char16_t> UnitsAfterMark(const TAV::CStringT<char>& sBytes) {
  // FF FE 41 has length 3 and gives one unit, 41 plus the terminating zero; FF FE alone gives
  // none.
  const int nUnits = (sBytes.GetLength() - 1) / 2;
  TAV::CStringT<char16_t> sUnits;
  if (nUnits <= 0) return sUnits;
  char16_t* pBuf = sUnits.GetBufferSetLength(nUnits);
  if (pBuf == nullptr) return sUnits;
  std::memcpy(pBuf, sBytes.GetRawString() + 2, static_cast<size_t>(nUnits) * 2);
  // This works before any byte swap, because a NUL unit is zero in either byte order.
  sUnits.Truncate(static_cast<int>(tav_strnlen(pBuf, static_cast<unsigned long>(nUnits))));
  return sUnits;
}

// The length test comes first so that `memcmp` stays within the string.
bool StartsWith(const TAV::CStringT<char>& s, const char* pszMark, int nMark) {
  return s.GetLength() >= nMark && std::memcmp(s.GetRawString(), pszMark, nMark) == 0;
}

}  // namespace

TAV::CStringT<char> TavConvertByteArrayWithBOMtoUtf8(const TAV::CStringT<char>& sBytes) {
  if (StartsWith(sBytes, "\xEF\xBB\xBF", 3)) return sBytes.Mid(3);
  if (StartsWith(sBytes, "\xFF\xFE", 2)) return GfUnicodeToUtf8(UnitsAfterMark(sBytes));
  if (StartsWith(sBytes, "\xFE\xFF", 2)) {
    // On a little-endian machine these units still have their bytes reversed: FE FF 00 41 yields
    // 0x4100, which the next call swaps to 0x0041, "A".
    const TAV::CStringT<char16_t> sUnits = UnitsAfterMark(sBytes);
    return GfUnicodeToUtf8(TavUtf16BEToUnicode(sUnits.GetRawString(), sUnits.GetLength()));
  }
  return sBytes;
}

TAV::CStringT<char16_t> TavCmdLineArgToUnicode(const char16_t* psz) {
  return TAV::CStringT<char16_t>(psz);
}

// Lenient, so a badly encoded argument arrives with U+FFFD in place of its bad bytes instead of
// failing.
TAV::CStringT<char16_t> TavCmdLineArgToUnicode(const char* psz) { return GfUtf8ToUnicode(psz); }

TAV::CStringT<char> TavCmdLineArgToUtf8(const char16_t* psz) { return GfUnicodeToUtf8(psz, -1); }

TAV::CStringT<char> TavCmdLineArgToUtf8(const char* psz) { return TAV::CStringT<char>(psz); }

// tav-string-util-scan.cpp: number and identifier scanners, UTF-8 size of
// UTF-16 text, capitals, display names, line breaks, C-style unescaping,
// the sorted table search and the list joined for messages.
#include <climits>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"
#include "portable/core/tav-utf.h"

namespace {

// Takes an unsigned value, so callers widen a byte through unsigned char or a mask first. The
// result -1 is what the callers test for to end a scan or reject a text.
int HexValue(unsigned int ch) {
  if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
  if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
  return -1;
}

// One loop serves both character widths and both radixes. With a negative `nCount` only a
// non-digit stops it, so the text must then end in one; a zero terminator does.
template <typename T>
bool ScanNumber(const T* psz, int nCount, unsigned int nRadix, unsigned int& nValue,
                const T** ppEnd) {
  nValue = 0;
  int i = 0;
  for (; nCount < 0 || i < nCount; ++i) {
    // Plain char may be signed: without the mask, byte 0xE9 would widen to 0xFFFFFFE9 instead of
    // 0xE9.
    const unsigned int ch = static_cast<unsigned int>(psz[i]) & (sizeof(T) == 1 ? 0xFF : 0xFFFF);
    const int d = nRadix == 16 ? HexValue(ch) : (ch >= '0' && ch <= '9' ? int(ch - '0') : -1);
    if (d < 0) break;
    // Hex "1F" goes 0, then 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
    nValue = nValue * nRadix + static_cast<unsigned int>(d);
  }
  // Set on failure too: with no digit read it equals `psz`, so the caller sees that nothing was
  // consumed.
  if (ppEnd != nullptr) *ppEnd = psz + i;
  return i > 0;
}

// Works in two passes: the first counts the LFs that lack a CR, the second copies the text in runs
// between them. Both passes must use the same test, or the reserved size would not match what is
// written.
template <typename T>
void LineBreaksToWin(TAV::CStringT<T>& str) {
  const int nLen = str.GetLength();
  const T* p = str.GetRawString();
  int nAdd = 0;
  for (int i = 0; i < nLen; ++i) {
    if (p[i] == T('\n') && (i == 0 || p[i - 1] != T('\r'))) ++nAdd;
  }
  // Text that needs no change is left without any allocation or copy.
  if (nAdd == 0) return;
  TAV::CStringT<T> sOut;
  // One extra unit per bare LF: "a\nb\r\nc" has 6 units and one bare LF, so 7 are reserved.
  sOut.Preallocate(nLen + nAdd);
  int nDone = 0;
  for (int i = 0; i < nLen; ++i) {
    if (p[i] != T('\n') || (i > 0 && p[i - 1] == T('\r'))) continue;
    // Copies the run gathered since the last bare LF, without that LF. CR LF pairs were skipped
    // above and travel inside a run unchanged.
    sOut.Append(p + nDone, i - nDone);
    sOut.AppendChar(T('\r'));
    sOut.AppendChar(T('\n'));
    nDone = i + 1;
  }
  sOut.Append(p + nDone, nLen - nDone);
  // `p` points into the buffer of `str`, so `str` may be assigned only after the last run has been
  // copied.
  str = sOut;
}

}  // namespace

bool GetDecNumber(const char16_t* psz, int nCount, unsigned int& nValue, const char16_t** ppEnd) {
  return ScanNumber(psz, nCount, 10, nValue, ppEnd);
}

bool GetDecNumberA(const char* psz, int nCount, unsigned int& nValue, const char** ppEnd) {
  return ScanNumber(psz, nCount, 10, nValue, ppEnd);
}

bool GetHexNumber(const char* psz, int nCount, unsigned int& nValue, const char** ppEnd) {
  return ScanNumber(psz, nCount, 16, nValue, ppEnd);
}

bool GetHexNumber(const TAV::CStringT<char>& str, int iStart, int nCount, unsigned int& nValue,
                  int* piEnd) {
  // A negative start also goes to the end, not to 0. The scan then meets the terminator at once:
  // the result is false, the value 0 and `*piEnd` the length.
  if (iStart < 0 || iStart > str.GetLength()) iStart = str.GetLength();
  const char* pEnd = nullptr;
  const char* p = str.GetRawString() + iStart;
  const bool bOk = ScanNumber(p, nCount, 16, nValue, &pEnd);
  if (piEnd != nullptr) *piEnd = static_cast<int>(pEnd - str.GetRawString());
  return bOk;
}

bool IsHexNumber(const char* psz, int n) {
  for (int i = 0; i < n; ++i) {
    if (HexValue(static_cast<unsigned char>(psz[i])) < 0) return false;
  }
  return true;
}

bool StrIsUUID(const TAV::CStringT<char>& str) {
  if (str.GetLength() != 36) return false;
  const char* p = str.GetRawString();
  for (int i = 0; i < 36; ++i) {
    // The dashes follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18 and 23; the last
    // 12 digits fill 24 to 35.
    const bool bDash = i == 8 || i == 13 || i == 18 || i == 23;
    if (bDash ? p[i] != '-' : HexValue(static_cast<unsigned char>(p[i])) < 0) return false;
  }
  return true;
}

bool IsCharForDomain(char16_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '.';
}

bool IsGoodServerName(const TAV::CStringT<char>& str) {
  const char* p = str.GetRawString();
  for (int i = 0; i < str.GetLength(); ++i) {
    if (!IsCharForDomain(static_cast<unsigned char>(p[i]))) return false;
  }
  return true;
}

int TavCountChars(const TAV::CStringT<char>& str, char ch) {
  int n = 0;
  for (int i = 0; i < str.GetLength(); ++i) n += str.GetRawString()[i] == ch;
  return n;
}

int TavCountAlphaChars(const TAV::CStringT<char>& str) {
  int n = 0;
  for (int i = 0; i < str.GetLength(); ++i) {
    const char ch = str.GetRawString()[i];
    n += (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  }
  return n;
}

int StrGetLengthForUtf8(const TAV::CStringT<char16_t>& str, unsigned int nMaxBytes) {
  // The limit is clamped before 1 is added, since INT_MAX + 1 would overflow the int.
  const int nCapacity = nMaxBytes >= INT_MAX ? INT_MAX : static_cast<int>(nMaxBytes) + 1;
  EnTavUtfConversionResult eResult = TavUtfConv_Ok;
  int nErrPos = -1;
  // No output buffer is given: the call is made only for its result code and the position where
  // conversion stopped, which is taken as the count of units that fit.
  TavWCharToUtf8(str.GetRawString(), str.GetLength(), nullptr, nCapacity, &eResult, &nErrPos, 0);
  if (eResult != TavUtfConv_Ok && nErrPos >= 0) return nErrPos;
  return str.GetLength();
}

bool StrTruncateByUtf8Length(TAV::CStringT<char16_t>& str, unsigned int nMaxBytes) {
  const int n = StrGetLengthForUtf8(str, nMaxBytes);
  if (n >= str.GetLength()) return false;
  str.Delete(n, str.GetLength() - n);
  return true;
}

bool StrTrimLeftBOMUtf8(TAV::CStringT<char>& str) {
  bool bRemoved = false;
  TAV::CStringT<char> sRest;
  while (StrLeftEqRem(str, "\xEF\xBB\xBF", sRest)) {
    str = sRest;
    bRemoved = true;
  }
  return bRemoved;
}

bool StrCapitalizeFirstChar(TAV::CStringT<char16_t>& str) {
  if (str.IsEmpty()) return false;
  const char16_t w = str[0];
  const char16_t wUpper = WCharToUpper(w);
  // A letter that is already upper-case ends here too, so true means that the text was changed.
  if (wUpper == w) return false;
  str.SetAt(0, wUpper);
  return true;
}

void StrCapitalizeFirstCharUtf8(TAV::CStringT<char>& str) {
  if (str.IsEmpty()) return;
  const unsigned char ch = static_cast<unsigned char>(str[0]);
  if (ch >= 'a' && ch <= 'z') {
    str.SetAt(0, static_cast<char>(ch - 32));
    return;
  }
  // 0xC2 to 0xF4 are the bytes that can begin a multi-byte UTF-8 sequence. ASCII, continuation
  // bytes and a lead byte with nothing after it leave the text alone.
  if (ch < 0xC2 || ch > 0xF4 || str.GetLength() < 2) return;
  int nEnd = 0;
  const int c = TavGetWChar32FromUtf8Str(str.GetRawString(), str.GetLength(), ch, 1, &nEnd);
  // The case mapping works on one 16-bit unit, so a larger code point would be cut by the cast
  // below.
  if (c > 0xFFFF) return;
  const char16_t wUpper = WCharToUpper(static_cast<char16_t>(c));
  if (wUpper == c) return;
  // One zeroed byte more than the 4 offered to the encoder keeps the text terminated for
  // `Replace`.
  char buf[5] = {};
  TavGetUtf8BytesFromWChar32(wUpper, buf, 4, 0);
  str.Replace(0, nEnd, buf);
}

TAV::CStringT<char16_t> GfShorterDisplayName(const TAV::CStringT<char16_t>& sName,
                                             signed char bDoubleAmpersand, int nMax) {
  if (nMax < 3) nMax = 5;
  TAV::CStringT<char16_t> s(sName);
  // The shortened name has `nMax` + 1 units: with `nMax` 5, "Document" becomes "Doc...", 6 units.
  if (s.GetLength() > nMax) s = s.Left(nMax - 2) + u"...";
  // Doubling comes after the cut, so the cut cannot split a "&&" pair; the result may therefore
  // exceed the limit further.
  if (bDoubleAmpersand != 0) s.Replace(u"&", u"&&");
  return s;
}

void TavUnescapeCppStyle(TAV::CStringT<char>& str) {
  // The source is read from this copy because `str` is overwritten while the loop runs.
  const TAV::CStringT<char> sCopy(str);
  const char* p = sCopy.GetRawString();
  const int nLen = sCopy.GetLength();
  bool bRebuilding = false;
  for (int i = 0; i < nLen; ++i) {
    if (p[i] != '\\') {
      if (bRebuilding) str.AppendChar(p[i]);
      continue;
    }
    if (i + 1 >= nLen) break;
    // The first escape starts the rebuild with the text before it. Until then `str` is untouched,
    // so text without escapes stays as it is.
    if (!bRebuilding) {
      str = sCopy.Left(i);
      // Each escape turns two bytes into one, so the result never outgrows the input length.
      str.Preallocate(nLen);
      bRebuilding = true;
    }
    // Advancing `i` consumes the escaped byte, so a doubled backslash followed by n gives one
    // backslash and an n, not a line feed.
    const char chNext = p[++i];
    switch (chNext) {
      case 'b':
        str.AppendChar('\x08');
        break;
      case 'n':
        str.AppendChar('\n');
        break;
      case 'r':
        str.AppendChar('\r');
        break;
      case 't':
        str.AppendChar('\t');
        break;
      // Covers the quote and the backslash itself. Numeric escapes are not interpreted: \x41 gives
      // "x41".
      default:
        str.AppendChar(chNext);
        break;
    }
  }
}

void TavConvertLineBreaksToWin(TAV::CStringT<char16_t>& str) { LineBreaksToWin(str); }
void TavConvertLineBreaksToWinA(TAV::CStringT<char>& str) { LineBreaksToWin(str); }
void TavConvertLineBreaksToUnix(TAV::CStringT<char16_t>& str) { str.Replace(u"\r\n", u"\n"); }
void TavConvertLineBreaksToUnixA(TAV::CStringT<char>& str) { str.Replace("\r\n", "\n"); }

int FindInSortedArray(const char* const* apsz, unsigned long nCount, TAV::CStringT<char> sKey,
                      bool bNotFoundAsMinusOne) {
  int nInsert = 0;
  // The empty table must be tested first, since `apsz[0]` is read next. The two outer tests leave
  // a key that lies between the first and last text, inclusive, which the bisection relies on.
  if (nCount == 0 || sKey < apsz[0]) {
    nInsert = 0;
  } else if (sKey > apsz[nCount - 1]) {
    nInsert = static_cast<int>(nCount);
  } else {
    int nLow = 0;
    int nHigh = static_cast<int>(nCount) - 1;
    // Stops when the bounds are adjacent or equal, so `nMid` is strictly between them and each
    // pass narrows the range. For "e" in {"b", "d", "f"}: bounds 0 and 2, middle "d" is smaller,
    // bounds 1 and 2, insertion index 2.
    while (nLow < nHigh - 1) {
      const int nMid = (nLow + nHigh) / 2;
      if (sKey == apsz[nMid]) return nMid;
      if (sKey >= apsz[nMid]) nLow = nMid;
      if (sKey <= apsz[nMid]) nHigh = nMid;
    }
    // The loop compares only middles, so the two remaining bounds still need a test for equality;
    // a table of one text is settled here.
    if (sKey == apsz[nLow]) return nLow;
    if (sKey == apsz[nHigh]) return nHigh;
    nInsert = nLow + 1;
  }
  return bNotFoundAsMinusOne ? -1 : nInsert;
}

TAV::CStringT<char> TavStringListToString(const TAV::CTavList<TAV::CStringT<char>>& list,
                                          const TAV::CStringT<char>& sSep, unsigned long nMax,
                                          const TAV::CStringT<char>& sEllipsis) {
  TAV::CStringT<char> sOut;
  unsigned long nCount = 0;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    // `GetNext` also advances `pos`, which is why the loop header has no step.
    sOut += list.GetNext(pos);
    sOut += sSep;
    // The check follows the append: with `nMax` 2, separator "," and ellipsis "...", the list a,
    // b, c, d gives "a,b,c,...". A list of exactly `nMax` + 1 elements gets the ellipsis too.
    if (++nCount > nMax) {
      sOut += sEllipsis;
      break;
    }
  }
  return sOut;
}

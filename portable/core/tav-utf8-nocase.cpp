// tav-utf8-nocase.cpp: equality, ordering and hash of UTF-8 texts ignoring
// case.
//
// Approach. Most names differ, or match, in ASCII, so a first pass walks
// both texts byte by byte and folds A to Z only. At the first difference
// that involves a byte from 0x80 up it backs up to the start of the
// character holding that byte (in the first text; everything before the
// difference is equal in both) and switches to a character pass: bytes are
// still compared one by one, but the pass tracks the start of the multi-byte
// character it is in, and when two bytes inside characters differ, it
// decodes both characters and compares their code points through the case
// tables. Both texts must then continue at the same index, which holds
// because every case pair of the tables has the same UTF-8 length.
//
// Speed. Before the byte pass, whole 16-byte chunks that are plain ASCII
// and equal ignoring case in both texts are skipped with SSE2 (part of
// every x86-64 processor); the byte pass starts at the first other chunk.
//
// Safety. Decoding never reads past a text's terminator: the zero-
// terminated decoder stops at a zero byte, and the bounded comparison
// limits each decode to the bytes before that text's first zero byte as
// well as to the count, so a count larger than a text is harmless.
#include "portable/core/tav-utf8-nocase.h"

#include <climits>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-utf.h"

namespace {

constexpr int kReplacement = 0xFFFD;

// The bytes from `p` to the end of its 4 KiB page: loads that stay inside
// them cannot touch an unmapped page even when the text ends before.
int BytesLeftInPage(const char* p) {
  return 4096 - static_cast<int>(reinterpret_cast<uintptr_t>(p) & 4095);
}

// The index of the first byte of both texts that is zero, from 0x80 up, or
// different after folding A to Z, found 16 bytes at a time (and only in
// whole chunks below `nCount` when it is not negative); where the chunks
// end first, the index where they ended. Every byte before the result is
// ASCII, non-zero and equal ignoring case in both texts. The
// loads may read bytes after a text's terminator within the same page
// (never across a page), which the address sanitizer must not count: they
// never influence the result.
#if defined(__SSE2__)
__attribute__((no_sanitize_address)) int SkipFoldedAsciiPrefix(const char* psz1, const char* psz2,
                                                               int nCount) {
  const __m128i kShift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
  const __m128i kUpperEnd = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i kCaseBit = _mm_set1_epi8(32);
  const __m128i kZero = _mm_setzero_si128();
  const int nEnd = nCount < 0 ? INT_MAX : nCount;
  int i = 0;
  int nSafe = 0;  // chunks below this index stay inside their pages
  for (;;) {
    if (i + 16 > nSafe) {
      const int nLeft = BytesLeftInPage(psz1 + i) < BytesLeftInPage(psz2 + i)
                            ? BytesLeftInPage(psz1 + i)
                            : BytesLeftInPage(psz2 + i);
      nSafe = i + nLeft;
      if (i + 16 > nSafe) break;
    }
    if (i > nEnd - 16) break;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(psz1 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(psz2 + i));
    const __m128i fa = _mm_add_epi8(
        a, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(a, kShift), kUpperEnd), kCaseBit));
    const __m128i fb = _mm_add_epi8(
        b, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(b, kShift), kUpperEnd), kCaseBit));
    const int nEqual = _mm_movemask_epi8(_mm_cmpeq_epi8(fa, fb));
    const int nNotable =
        _mm_movemask_epi8(_mm_or_si128(a, b)) | _mm_movemask_epi8(_mm_cmpeq_epi8(a, kZero));
    const int nStop = (~nEqual & 0xFFFF) | nNotable;
    if (nStop != 0) return i + __builtin_ctz(static_cast<unsigned int>(nStop));
    i += 16;
  }
  return i;
}
#else
int SkipFoldedAsciiPrefix(const char*, const char*, int) { return 0; }
#endif

bool IsLeadByte(unsigned char ch) { return ch >= 0xC2 && ch <= 0xF4; }
bool IsContinuationByte(unsigned char ch) { return ch >= 0x80 && ch <= 0xBF; }
unsigned char FoldAscii(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch; }

// The number of continuation bytes after a lead byte, and the lead byte's
// share of the code point; 0 continuation bytes for a byte that leads
// nothing.
int ContinuationCount(unsigned char chLead, int* pnBits) {
  if (chLead <= 0xDF) {
    *pnBits = chLead & 0x1F;
    return 1;
  }
  if (chLead <= 0xEF) {
    *pnBits = chLead & 0x0F;
    return 2;
  }
  *pnBits = chLead & 0x07;
  return 3;
}

void SetEnd(int* pnEnd, int nEnd) {
  if (pnEnd != nullptr) *pnEnd = nEnd;
}

// Two code points match when equal, or, both in the 16-bit range, when the
// second is the first's lower-case form (when that differs from the first)
// or else its upper-case form.
bool CodePointsMatch(int c1, int c2) {
  if (c1 == c2) return true;
  if (c1 > 0xFFFF || c2 > 0xFFFF) return false;
  const char16_t w1 = static_cast<char16_t>(c1);
  const char16_t wLower = WCharToLower(w1);
  const char16_t wOther = wLower != w1 ? wLower : WCharToUpper(w1);
  return static_cast<int>(wOther) == c2;
}

// Decodes the character that starts at `iSeq`. `nCount` < 0: the
// zero-terminated decoder; otherwise the bounded one, limited to the count
// and to the bytes before the text's first zero byte.
int DecodeAt(const char* psz, int iSeq, int nCount, int* pnEnd) {
  const unsigned char chLead = static_cast<unsigned char>(psz[iSeq]);
  if (nCount < 0) return TavGetWChar32FromUtf8StrZ(psz, chLead, iSeq + 1, pnEnd);
  const int nRoom = nCount - iSeq < 4 ? nCount - iSeq : 4;
  const int nLimit = iSeq + static_cast<int>(tav_strnlen(psz + iSeq, nRoom));
  return TavGetWChar32FromUtf8Str(psz, nLimit, chLead, iSeq + 1, pnEnd);
}

// The character pass from index `i`, where a character starts. `nCount` < 0
// means no count.
bool CharPassEqual(const char* psz1, const char* psz2, int i, int nCount) {
  int iSeq = -1;
  while (nCount < 0 || i < nCount) {
    unsigned char x = static_cast<unsigned char>(psz1[i]);
    unsigned char y = static_cast<unsigned char>(psz2[i]);
    if (IsLeadByte(x) && IsLeadByte(y)) {
      iSeq = i;
    } else if (!(IsContinuationByte(x) && IsContinuationByte(y))) {
      iSeq = -1;
      x = FoldAscii(x);
      y = FoldAscii(y);
    }
    ++i;
    if (x == y) {
      if (x == 0) return true;
      continue;
    }
    if (y == 0 || iSeq < 0) return false;
    int nEnd1 = 0;
    int nEnd2 = 0;
    const int c1 = DecodeAt(psz1, iSeq, nCount, &nEnd1);
    const int c2 = DecodeAt(psz2, iSeq, nCount, &nEnd2);
    if (!CodePointsMatch(c1, c2) || nEnd1 != nEnd2) return false;
    i = nEnd1;
    iSeq = -1;
  }
  return true;
}

bool EqualNoCaseUtf8(const char* psz1, const char* psz2, int nCount) {
  const unsigned char* p1 = reinterpret_cast<const unsigned char*>(psz1);
  const unsigned char* p2 = reinterpret_cast<const unsigned char*>(psz2);
  for (int i = SkipFoldedAsciiPrefix(psz1, psz2, nCount); nCount < 0 || i < nCount; ++i) {
    if (p1[i] == p2[i]) {
      if (p1[i] == 0) return true;
      continue;
    }
    if (p2[i] == 0) return false;
    if (p1[i] >= 0x80 || p2[i] >= 0x80) {
      const char* pStart = TavUtf8FindCharStartBefore(psz1, psz1 + i);
      if (pStart == nullptr) return false;
      return CharPassEqual(psz1, psz2, static_cast<int>(pStart - psz1), nCount);
    }
    if (FoldAscii(p1[i]) != FoldAscii(p2[i])) return false;
  }
  return true;
}

// Orders two decoded code points: by their lower-case 16-bit units when
// both lie in the 16-bit range, else by their plain difference.
int CodePointOrder(int c1, int c2) {
  if (c1 == c2) return 0;
  if (c1 > 0xFFFF || c2 > 0xFFFF) return c1 - c2;
  return tav_cmpchr(WCharToLower(static_cast<char16_t>(c1)),
                    WCharToLower(static_cast<char16_t>(c2)));
}

// The character pass of the ordering from index `i`, where a character
// starts. `nCount` < 0 means no count.
int CharPassCompare(const char* psz1, const char* psz2, int i, int nCount) {
  int iSeq = -1;
  while (nCount < 0 || i < nCount) {
    unsigned char x = static_cast<unsigned char>(psz1[i]);
    unsigned char y = static_cast<unsigned char>(psz2[i]);
    if (IsLeadByte(x) && IsLeadByte(y)) {
      iSeq = i;
    } else if (!(IsContinuationByte(x) && IsContinuationByte(y))) {
      iSeq = -1;
      x = FoldAscii(x);
      y = FoldAscii(y);
    }
    ++i;
    if (x == y) {
      if (x == 0) return 0;
      continue;
    }
    if (y == 0) return 1;
    if (iSeq < 0) return static_cast<int>(x) - static_cast<int>(y);
    int nEnd1 = 0;
    int nEnd2 = 0;
    const int c1 = DecodeAt(psz1, iSeq, nCount, &nEnd1);
    const int c2 = DecodeAt(psz2, iSeq, nCount, &nEnd2);
    const int nOrder = CodePointOrder(c1, c2);
    if (nOrder != 0) return nOrder;
    if (nEnd1 != nEnd2) return static_cast<int>(x) - static_cast<int>(y);
    i = nEnd1;
    iSeq = -1;
  }
  return 0;
}

int CompareNoCaseUtf8(const char* psz1, const char* psz2, int nCount) {
  const unsigned char* p1 = reinterpret_cast<const unsigned char*>(psz1);
  const unsigned char* p2 = reinterpret_cast<const unsigned char*>(psz2);
  for (int i = SkipFoldedAsciiPrefix(psz1, psz2, nCount); nCount < 0 || i < nCount; ++i) {
    if (p1[i] == p2[i]) {
      if (p1[i] == 0) return 0;
      continue;
    }
    if (p2[i] == 0) return 1;
    if (p1[i] >= 0x80 || p2[i] >= 0x80) {
      const int nRaw = static_cast<int>(p1[i]) - static_cast<int>(p2[i]);
      const char* pStart = TavUtf8FindCharStartBefore(psz1, psz1 + i);
      if (pStart == nullptr) return nRaw;
      return CharPassCompare(psz1, psz2, static_cast<int>(pStart - psz1), nCount);
    }
    const unsigned char x = FoldAscii(p1[i]);
    const unsigned char y = FoldAscii(p2[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

int TavGetWChar32FromUtf8StrZ(const char* psz, unsigned char chLead, int nAfterLead, int* pnEnd) {
  if (chLead < 0x80) {
    SetEnd(pnEnd, nAfterLead);
    return chLead;
  }
  if (!IsLeadByte(chLead)) {
    SetEnd(pnEnd, nAfterLead);
    return kReplacement;
  }
  int nCodePoint = 0;
  const int nCont = ContinuationCount(chLead, &nCodePoint);
  for (int k = 0; k < nCont; ++k) {
    const unsigned char ch = static_cast<unsigned char>(psz[nAfterLead + k]);
    if (ch == 0) {
      SetEnd(pnEnd, nAfterLead + k);
      return kReplacement;
    }
    nCodePoint = (nCodePoint << 6) | (ch & 0x3F);
  }
  SetEnd(pnEnd, nAfterLead + nCont);
  return nCodePoint;
}

int TavGetWChar32FromUtf8Str(const char* p, int nLen, unsigned char chLead, int nAfterLead,
                             int* pnEnd) {
  if (chLead < 0x80) {
    SetEnd(pnEnd, nAfterLead);
    return chLead;
  }
  if (!IsLeadByte(chLead)) {
    SetEnd(pnEnd, nAfterLead);
    return kReplacement;
  }
  int nCodePoint = 0;
  const int nCont = ContinuationCount(chLead, &nCodePoint);
  if (nAfterLead + nCont > nLen) {
    SetEnd(pnEnd, nLen);
    return kReplacement;
  }
  for (int k = 0; k < nCont; ++k) {
    nCodePoint = (nCodePoint << 6) | (static_cast<unsigned char>(p[nAfterLead + k]) & 0x3F);
  }
  SetEnd(pnEnd, nAfterLead + nCont);
  return nCodePoint;
}

int TavGetUtf8BytesFromWChar32(int nChar, char* pBuf, int nBufSize, int nPos) {
  if (pBuf == nullptr || nPos < 0 || nPos > nBufSize - 4) return nPos;
  unsigned char* p = reinterpret_cast<unsigned char*>(pBuf) + nPos;
  const unsigned int c = static_cast<unsigned int>(nChar);
  if (c <= 0x7F) {
    p[0] = static_cast<unsigned char>(c);
    return nPos + 1;
  }
  if (c <= 0x7FF) {
    p[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    p[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return nPos + 2;
  }
  if (c <= 0xFFFF || c > 0x10FFFF) {
    const unsigned int w = c <= 0xFFFF ? c : kReplacement;
    p[0] = static_cast<unsigned char>(0xE0 | (w >> 12));
    p[1] = static_cast<unsigned char>(0x80 | ((w >> 6) & 0x3F));
    p[2] = static_cast<unsigned char>(0x80 | (w & 0x3F));
    return nPos + 3;
  }
  p[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  p[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  p[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  p[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return nPos + 4;
}

bool tav_str_eq_nocase_utf8(const char* psz1, const char* psz2) {
  return EqualNoCaseUtf8(psz1, psz2, -1);
}

bool tav_strn_eq_nocase_utf8(const char* psz1, const char* psz2, int nCount) {
  if (nCount <= 0) return true;
  return EqualNoCaseUtf8(psz1, psz2, nCount);
}

bool StrEqNoCaseUtf8(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2) {
  return tav_str_eq_nocase_utf8(str1.GetRawString(), str2.GetRawString());
}

bool StrLeftEqNoCaseUtf8(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix) {
  if (str.GetLength() < strPrefix.GetLength()) return false;
  return tav_strn_eq_nocase_utf8(str.GetRawString(), strPrefix.GetRawString(),
                                 strPrefix.GetLength());
}

int tav_str_cmp_nocase_utf8(const char* psz1, const char* psz2) {
  return CompareNoCaseUtf8(psz1, psz2, -1);
}

int tav_strn_cmp_nocase_utf8(const char* psz1, const char* psz2, int nCount) {
  if (nCount <= 0) return 0;
  return CompareNoCaseUtf8(psz1, psz2, nCount);
}

unsigned int tav_strn_hash_nocase_utf8(const char* p, int nCount) {
  unsigned int h = 0;
  if (p == nullptr) return h;
  int i = 0;
  while (i < nCount) {
    const unsigned char ch = static_cast<unsigned char>(p[i]);
    if (ch >= 'a' && ch <= 'z') {
      h = h * 33 + (ch - 32);
      ++i;
      continue;
    }
    if (!IsLeadByte(ch)) {
      h = h * 33 + ch;
      ++i;
      continue;
    }
    int nEnd = 0;
    const int c = TavGetWChar32FromUtf8Str(p, nCount, ch, i + 1, &nEnd);
    const char16_t wUpper = c <= 0xFFFF ? WCharToUpper(static_cast<char16_t>(c)) : 0;
    if (c <= 0xFFFF && static_cast<int>(wUpper) != c) {
      char buf[4];
      const int n = TavGetUtf8BytesFromWChar32(wUpper, buf, 4, 0);
      for (int k = 0; k < n; ++k) h = h * 33 + static_cast<unsigned char>(buf[k]);
    } else {
      for (int k = i; k < nEnd; ++k) h = h * 33 + static_cast<unsigned char>(p[k]);
    }
    i = nEnd;
  }
  return h;
}

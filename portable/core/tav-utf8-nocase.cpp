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
// Equality and ordering share both passes; they part only where two
// decoded characters differ and in the value they give.
//
// Speed. The byte pass takes 32 or 16 bytes of each text at a time with
// SSE2 (part of every x86-64 processor): one mask marks the bytes that
// differ after folding A to Z or end the first text, and one bit scan finds
// the first. Only where a chunk would reach into the next page of either
// text does the pass go byte by byte, up to that page's start. The pass is
// a small leaf without calls; the character pass is rare and stays out of
// line.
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

// Orders two decoded code points: by their lower-case 16-bit units when
// both lie in the 16-bit range, else by their plain difference.
int CodePointOrder(int c1, int c2) {
  if (c1 == c2) return 0;
  if (c1 > 0xFFFF || c2 > 0xFFFF) return c1 - c2;
  return tav_cmpchr(WCharToLower(static_cast<char16_t>(c1)),
                    WCharToLower(static_cast<char16_t>(c2)));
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
// means no count. With `bOrder` the result is the ordering's; without it,
// 0 for equal texts and anything else for unequal ones.
int CharPass(const char* psz1, const char* psz2, int i, int nCount, bool bOrder) {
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
    const int nOrder = bOrder ? CodePointOrder(c1, c2) : (CodePointsMatch(c1, c2) ? 0 : 1);
    if (nOrder != 0) return nOrder;
    if (nEnd1 != nEnd2) return static_cast<int>(x) - static_cast<int>(y);
    i = nEnd1;
    iSeq = -1;
  }
  return 0;
}

// Where the byte pass stops at index `i` on two different bytes of which
// one is from 0x80 up: the character pass from the start of the first
// text's character that holds the byte, or, when there is none, the raw
// byte difference.
__attribute__((noinline)) int HighByteOrder(const char* psz1, const char* psz2, int i, int nCount,
                                            bool bOrder) {
  const int nRaw = static_cast<int>(static_cast<unsigned char>(psz1[i])) -
                   static_cast<int>(static_cast<unsigned char>(psz2[i]));
  const char* pStart = TavUtf8FindCharStartBefore(psz1, psz1 + i);
  if (pStart == nullptr) return nRaw;
  return CharPass(psz1, psz2, static_cast<int>(pStart - psz1), nCount, bOrder);
}

// The byte pass's result at index `i`, the first index where the bytes
// differ after folding A to Z or the first text's byte is zero.
inline int StopOrder(const char* psz1, const char* psz2, int i, int nCount, bool bOrder) {
  const unsigned char x = static_cast<unsigned char>(psz1[i]);
  const unsigned char y = static_cast<unsigned char>(psz2[i]);
  if (x == y) return 0;  // both texts end here
  if (y == 0) return 1;
  if ((x | y) >= 0x80) return HighByteOrder(psz1, psz2, i, nCount, bOrder);
  return FoldAscii(x) < FoldAscii(y) ? -1 : 1;
}

// Whether the `n` bytes from `p` lie in p's 4 KiB page: loads that stay
// inside it cannot touch an unmapped page even where the text ends before.
inline bool FitsInPage(const char* p, int n) {
  return (reinterpret_cast<uintptr_t>(p) & 4095) <= static_cast<uintptr_t>(4096 - n);
}

#if defined(__SSE2__)
constexpr bool kChunks = true;

// Bit k set where byte k of the 16 at `p1` and `p2` differs after folding A
// to Z or is zero at `p1`: bytes match when equal, or when they differ in
// the case bit alone and are a letter with it set. The loads may read
// bytes after a text's terminator within the same page (never across
// one), which the address sanitizer must not count: such bytes never reach
// the result, since the bit of the terminator comes first.
__attribute__((no_sanitize_address)) inline unsigned int StopMask(const char* p1, const char* p2) {
  const __m128i kCaseBit = _mm_set1_epi8(32);
  const __m128i kShift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
  const __m128i kLetterEnd = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2));
  const __m128i la = _mm_or_si128(a, kCaseBit);
  const __m128i lb = _mm_or_si128(b, kCaseBit);
  const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(la, kShift), kLetterEnd);
  const __m128i eq =
      _mm_or_si128(_mm_cmpeq_epi8(a, b), _mm_and_si128(_mm_cmpeq_epi8(la, lb), letter));
  // min(a, 0xFF) is a where the bytes match, min(a, 0) is 0 where not.
  const __m128i stop = _mm_cmpeq_epi8(_mm_min_epu8(a, eq), _mm_setzero_si128());
  return static_cast<unsigned int>(_mm_movemask_epi8(stop));
}
#else
constexpr bool kChunks = false;
inline unsigned int StopMask(const char*, const char*) { return 0; }
#endif

// Keeps the bits of `nStop` for the bytes below `nEnd` of a chunk at `i`.
inline unsigned int BelowEnd(unsigned int nStop, int i, int nEnd, int nChunk) {
  return i > nEnd - nChunk ? nStop & ((1u << (nEnd - i)) - 1) : nStop;
}

// The byte pass: the first index where the bytes differ after folding A
// to Z or the first text's byte is zero, or -1 when the count `nEnd` runs
// out first. It takes 32 bytes at a time where both texts have that many
// left in their pages, 16 where they have 16, and single bytes elsewhere.
// Kept small and free of calls, so that it needs few registers.
inline int ByteStop(const char* psz1, const char* psz2, int nEnd) {
  int i = 0;
  for (;;) {
    const char* p1 = psz1 + i;
    const char* p2 = psz2 + i;
    if (kChunks && FitsInPage(p1, 32) && FitsInPage(p2, 32)) {
      const unsigned int nStop =
          BelowEnd(StopMask(p1, p2) | (StopMask(p1 + 16, p2 + 16) << 16), i, nEnd, 32);
      if (nStop != 0) return i + __builtin_ctz(nStop);
      i += 32;
    } else if (kChunks && FitsInPage(p1, 16) && FitsInPage(p2, 16)) {
      const unsigned int nStop = BelowEnd(StopMask(p1, p2), i, nEnd, 16);
      if (nStop != 0) return i + __builtin_ctz(nStop);
      i += 16;
    } else {
      const unsigned char x = static_cast<unsigned char>(*p1);
      if (x == 0 || FoldAscii(x) != FoldAscii(static_cast<unsigned char>(*p2))) return i;
      ++i;
    }
    if (i >= nEnd) return -1;
  }
}

// Both comparisons: the byte pass, then its result where it stopped; 0
// where the count runs out. `nCount` < 0 means no count; otherwise it is
// above 0. `bOrder` as for `CharPass`.
inline int NoCaseOrder(const char* psz1, const char* psz2, int nCount, bool bOrder) {
  const int i = ByteStop(psz1, psz2, nCount < 0 ? INT_MAX : nCount);
  if (i < 0) return 0;
  return StopOrder(psz1, psz2, i, nCount, bOrder);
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
  return NoCaseOrder(psz1, psz2, -1, false) == 0;
}

bool tav_strn_eq_nocase_utf8(const char* psz1, const char* psz2, int nCount) {
  if (nCount <= 0) return true;
  return NoCaseOrder(psz1, psz2, nCount, false) == 0;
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
  return NoCaseOrder(psz1, psz2, -1, true);
}

int tav_strn_cmp_nocase_utf8(const char* psz1, const char* psz2, int nCount) {
  if (nCount <= 0) return 0;
  return NoCaseOrder(psz1, psz2, nCount, true);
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

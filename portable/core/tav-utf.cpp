// tav-utf.cpp: the three generic UTF converters and their named forms.
//
// Each converter is one loop over the source: read one unit in the source's
// byte order, decode one character (combining surrogate pairs or a UTF-8
// sequence), decide strict or lenient on bad input, then hand the code point
// to a sink that applies the room rule, writes the target units in the
// target's byte order and counts them. The sink also writes the terminating
// NUL and the result on every exit, so no path can leave the output
// unterminated. Reads never go past the source count: a UTF-8 sequence is
// checked against the count before its continuation bytes are looked at.
#include "portable/core/tav-utf.h"

#include <bit>
#include <climits>
#include <cstring>
#include <type_traits>

#include "portable/core/tav-cstr.h"

// Byte order 1 (little-endian) is read and written as native units.
static_assert(std::endian::native == std::endian::little,
              "the UTF converters take little-endian for the native byte order");

namespace {

constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr int kFlagEncodedSurrogates = 1;  // accept ED A0..BF xx from UTF-8
constexpr int kOrderBigEndian = 2;

constexpr bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
constexpr uint32_t CombinePair(uint32_t hi, uint32_t lo) {
  return ((hi - 0xD800) << 10) + (lo - 0xDC00) + 0x10000;
}

// One unit of `p[i]` as an unsigned value. Big-endian units are assembled
// from their bytes, so the buffer needs no alignment beyond its type's.
template <typename T, int nOrder>
uint32_t ReadUnit(const T* p, int i) {
  if constexpr (nOrder == kOrderBigEndian && sizeof(T) > 1) {
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(p + i);
    uint32_t u = 0;
    for (size_t k = 0; k < sizeof(T); ++k) u = (u << 8) | pb[k];
    return u;
  } else {
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(p[i]));
  }
}

template <typename T, int nOrder>
void WriteUnit(T* p, int i, uint32_t u) {
  if constexpr (nOrder == kOrderBigEndian && sizeof(T) > 1) {
    unsigned char* pb = reinterpret_cast<unsigned char*>(p + i);
    for (size_t k = sizeof(T); k-- > 0; u >>= 8) pb[k] = static_cast<unsigned char>(u & 0xFF);
  } else {
    p[i] = static_cast<T>(u);
  }
}

// The number of source units to convert; a null source is empty.
template <typename T>
int SourceCount(const T* pSrc, int nSrcCount) {
  if (pSrc == nullptr) return 0;
  if (nSrcCount >= 0) return nSrcCount;
  const unsigned long nLen = tav_strlen(pSrc);
  return nLen > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(nLen);
}

// The output side of one conversion: room rule, unit writes, count, and the
// final NUL, result code and error position.
template <typename TDst, int nOrder>
class CUtfSink {
 public:
  CUtfSink(TDst* pDst, int nCapacity, EnTavUtfConversionResult* peResult, int* pnErrPos)
      : m_pDst(nCapacity > 0 ? pDst : nullptr),
        m_nCapacity(nCapacity),
        m_peResult(peResult),
        m_pnErrPos(pnErrPos) {
    if (m_pnErrPos != nullptr) *m_pnErrPos = -1;
  }

  // Strict mode: the caller wants the error position.
  bool IsStrict() const { return m_pnErrPos != nullptr; }

  // Whether a character of `nUnits` units may be written. With a capacity
  // the terminating NUL must fit behind it; in measure mode the count must
  // stay within an int.
  bool HasRoom(int nUnits) const {
    if (m_nCapacity <= 0) return m_nCount <= INT_MAX - nUnits;
    return m_nCapacity - m_nCount >= nUnits + 1;
  }

  void Put(uint32_t u) {
    if (m_pDst != nullptr) WriteUnit<TDst, nOrder>(m_pDst, m_nCount, u);
    ++m_nCount;
  }

  // Ends the conversion: terminates the target, stores the result and, when
  // it is not Ok, the error position; returns the units written or needed.
  int Finish(EnTavUtfConversionResult eResult, int nErrPos) {
    if (m_pDst != nullptr) WriteUnit<TDst, nOrder>(m_pDst, m_nCount, 0);
    if (m_peResult != nullptr) *m_peResult = eResult;
    if (eResult != TavUtfConv_Ok && m_pnErrPos != nullptr) *m_pnErrPos = nErrPos;
    return m_nCount;
  }

  int Done() { return Finish(TavUtfConv_Ok, -1); }

 private:
  TDst* m_pDst;      // null in measure mode or when the caller gave none
  int m_nCapacity;   // target units including the NUL; 0 or less: measure
  int m_nCount = 0;  // units written (or counted) so far
  EnTavUtfConversionResult* m_peResult;
  int* m_pnErrPos;
};

// One decoded character: on success the code point and the units it took;
// on failure the result code and the units to skip before decoding resumes.
struct CUtfChar {
  EnTavUtfConversionResult eResult;
  uint32_t nCodePoint;
  int nUnits;
};

constexpr CUtfChar Bad(EnTavUtfConversionResult eResult, int nSkip) { return {eResult, 0, nSkip}; }

// Decodes the UTF-16 or UTF-32 character at `i`. In lenient mode only the
// offending unit is skipped, so the unit after a broken pair is converted on
// its own.
template <typename TSrc, int nOrder>
CUtfChar DecodeWide(const TSrc* pSrc, int i, int nCount, bool bPairs) {
  const uint32_t u = ReadUnit<TSrc, nOrder>(pSrc, i);
  if (bPairs && IsHighSurrogate(u)) {
    if (i + 1 >= nCount) return Bad(TavUtfConv_Incomplete, 1);
    const uint32_t v = ReadUnit<TSrc, nOrder>(pSrc, i + 1);
    if (!IsLowSurrogate(v)) return Bad(TavUtfConv_Invalid, 1);
    return {TavUtfConv_Ok, CombinePair(u, v), 2};
  }
  if (IsSurrogate(u) || u > kMaxCodePoint) return Bad(TavUtfConv_Invalid, 1);
  return {TavUtfConv_Ok, u, 1};
}

// Decodes the UTF-8 sequence at `i`. The ranges of the second byte exclude
// overlong forms (E0, F0), encoded surrogates (ED, unless the flag allows
// them) and values above U+10FFFF (F4). A bad continuation byte is where
// lenient decoding resumes, so it is decoded again as a lead byte.
template <typename TSrc>
CUtfChar DecodeUtf8(const TSrc* pSrc, int i, int nCount, int nFlags) {
  const uint32_t b0 = ReadUnit<TSrc, 0>(pSrc, i);
  if (b0 < 0x80) return {TavUtfConv_Ok, b0, 1};
  if (b0 < 0xC2 || b0 > 0xF4) return Bad(TavUtfConv_Invalid, 1);
  int nLen = 2;
  uint32_t cp = b0 & 0x1F;
  uint32_t nLow = 0x80, nHigh = 0xBF;
  if (b0 >= 0xF0) {
    nLen = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) nLow = 0x90;
    if (b0 == 0xF4) nHigh = 0x8F;
  } else if (b0 >= 0xE0) {
    nLen = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) nLow = 0xA0;
    if (b0 == 0xED && (nFlags & kFlagEncodedSurrogates) == 0) nHigh = 0x9F;
  }
  if (nLen > nCount - i) return Bad(TavUtfConv_Incomplete, 1);
  for (int k = 1; k < nLen; ++k) {
    const uint32_t b = ReadUnit<TSrc, 0>(pSrc, i + k);
    if (b < nLow || b > nHigh) return Bad(TavUtfConv_Invalid, k);
    cp = (cp << 6) | (b & 0x3F);
    nLow = 0x80;
    nHigh = 0xBF;
  }
  return {TavUtfConv_Ok, cp, nLen};
}

// For a UTF-32 target, an encoded high surrogate at `i` (already decoded
// into `hi`) must be followed by an encoded low surrogate; the six bytes
// then make one code point. The next three bytes go through the decoder
// itself, so that exactly the sequences it accepts as an encoded low
// surrogate complete the pair; anything else leaves the high half bad.
template <typename TSrc>
CUtfChar JoinEncodedPair(const TSrc* pSrc, int i, int nCount, uint32_t hi) {
  if (nCount - i - 3 < 3) return Bad(TavUtfConv_Incomplete, 3);
  int aUnits[2] = {0, 0};
  EnTavUtfConversionResult eResult = TavUtfConv_Ok;
  int nErrPos = -1;
  const int nUnits = _TavConvertFromUtf8<TSrc, int, 0>(pSrc + i + 3, 3, false, aUnits, 2, &eResult,
                                                       &nErrPos, kFlagEncodedSurrogates);
  const uint32_t lo = static_cast<uint32_t>(aUnits[0]);
  if (eResult != TavUtfConv_Ok || nUnits != 1 || !IsLowSurrogate(lo)) {
    return Bad(TavUtfConv_Invalid, 3);
  }
  return {TavUtfConv_Ok, CombinePair(hi, lo), 6};
}

// Writes `cp` as UTF-8 (1 to 4 units); false when it does not fit.
template <typename TDst, int nOrder>
bool PutUtf8(CUtfSink<TDst, nOrder>& sink, uint32_t cp) {
  if (cp < 0x80) {
    if (!sink.HasRoom(1)) return false;
    sink.Put(cp);
  } else if (cp < 0x800) {
    if (!sink.HasRoom(2)) return false;
    sink.Put(0xC0 | (cp >> 6));
    sink.Put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    if (!sink.HasRoom(3)) return false;
    sink.Put(0xE0 | (cp >> 12));
    sink.Put(0x80 | ((cp >> 6) & 0x3F));
    sink.Put(0x80 | (cp & 0x3F));
  } else {
    if (!sink.HasRoom(4)) return false;
    sink.Put(0xF0 | (cp >> 18));
    sink.Put(0x80 | ((cp >> 12) & 0x3F));
    sink.Put(0x80 | ((cp >> 6) & 0x3F));
    sink.Put(0x80 | (cp & 0x3F));
  }
  return true;
}

// Writes `cp` as one unit, or as a surrogate pair when `bPairs` and it lies
// above U+FFFF; false when it does not fit.
template <typename TDst, int nOrder>
bool PutWide(CUtfSink<TDst, nOrder>& sink, uint32_t cp, bool bPairs) {
  if (bPairs && cp > 0xFFFF) {
    if (!sink.HasRoom(2)) return false;
    sink.Put(0xD800 + ((cp - 0x10000) >> 10));
    sink.Put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return true;
  }
  if (!sink.HasRoom(1)) return false;
  sink.Put(cp);
  return true;
}

// Native UTF-16 to native UTF-16: the units are copied as they are, NUL
// units included, without validation.
int CopyUtf16(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
              EnTavUtfConversionResult* peResult, int* pnErrPos) {
  const int nCount = SourceCount(pSrc, nSrcCount);
  if (pnErrPos != nullptr) *pnErrPos = -1;
  EnTavUtfConversionResult eResult = TavUtfConv_Ok;
  int nCopied = nCount;
  if (nDstCapacity > 0) {
    if (nCount > nDstCapacity - 1) {
      nCopied = nDstCapacity - 1;
      eResult = TavUtfConv_OutputFull;
    }
    if (pDst != nullptr) {
      if (nCopied > 0) memmove(pDst, pSrc, size_t(nCopied) * sizeof(char16_t));
      pDst[nCopied] = 0;
    }
  }
  if (peResult != nullptr) *peResult = eResult;
  return nCopied;
}

}  // namespace

template <typename TSrc, int nSrcOrder, typename TDst>
int _TavConvertToUtf8(const TSrc* pSrc, int nSrcCount, bool bCombinePairs, TDst* pDst,
                      int nDstCapacity, EnTavUtfConversionResult* peResult, int* pnErrPos,
                      int /*nFlags*/) {
  const int nCount = SourceCount(pSrc, nSrcCount);
  CUtfSink<TDst, 0> sink(pDst, nDstCapacity, peResult, pnErrPos);
  for (int i = 0; i < nCount;) {
    if (ReadUnit<TSrc, nSrcOrder>(pSrc, i) == 0) break;
    CUtfChar ch = DecodeWide<TSrc, nSrcOrder>(pSrc, i, nCount, bCombinePairs);
    if (ch.eResult != TavUtfConv_Ok) {
      if (sink.IsStrict()) return sink.Finish(ch.eResult, i);
      ch.nCodePoint = kReplacementChar;
    }
    if (!PutUtf8(sink, ch.nCodePoint)) return sink.Finish(TavUtfConv_OutputFull, i);
    i += ch.nUnits;
  }
  return sink.Done();
}

template <typename TSrc, typename TDst, int nDstOrder>
int _TavConvertFromUtf8(const TSrc* pSrc, int nSrcCount, bool bWritePairs, TDst* pDst,
                        int nDstCapacity, EnTavUtfConversionResult* peResult, int* pnErrPos,
                        int nFlags) {
  const int nCount = SourceCount(pSrc, nSrcCount);
  CUtfSink<TDst, nDstOrder> sink(pDst, nDstCapacity, peResult, pnErrPos);
  for (int i = 0; i < nCount;) {
    if (ReadUnit<TSrc, 0>(pSrc, i) == 0) break;
    CUtfChar ch = DecodeUtf8(pSrc, i, nCount, nFlags);
    // Only a UTF-32 target joins encoded halves; a UTF-16 target receives
    // each half as one unit, which re-forms a pair by itself.
    if (ch.eResult == TavUtfConv_Ok && !bWritePairs && IsHighSurrogate(ch.nCodePoint)) {
      ch = JoinEncodedPair(pSrc, i, nCount, ch.nCodePoint);
    }
    if (ch.eResult != TavUtfConv_Ok) {
      if (sink.IsStrict()) return sink.Finish(ch.eResult, i);
      ch.nCodePoint = kReplacementChar;
    }
    if (!PutWide(sink, ch.nCodePoint, bWritePairs)) return sink.Finish(TavUtfConv_OutputFull, i);
    i += ch.nUnits;
  }
  return sink.Done();
}

template <typename TSrc, int nSrcOrder, bool bSrcUtf16, typename TDst, int nDstOrder,
          bool bDstUtf16>
int _TavConvertWideUtf(const TSrc* pSrc, int nSrcCount, TDst* pDst, int nDstCapacity,
                       EnTavUtfConversionResult* peResult, int* pnErrPos, int /*nFlags*/) {
  if constexpr (bSrcUtf16 && bDstUtf16 && nSrcOrder == 0 && nDstOrder == 0) {
    return CopyUtf16(pSrc, nSrcCount, pDst, nDstCapacity, peResult, pnErrPos);
  } else {
    const int nCount = SourceCount(pSrc, nSrcCount);
    CUtfSink<TDst, nDstOrder> sink(pDst, nDstCapacity, peResult, pnErrPos);
    for (int i = 0; i < nCount;) {
      if (ReadUnit<TSrc, nSrcOrder>(pSrc, i) == 0) break;
      CUtfChar ch = DecodeWide<TSrc, nSrcOrder>(pSrc, i, nCount, bSrcUtf16);
      if (ch.eResult != TavUtfConv_Ok) {
        if (sink.IsStrict()) return sink.Finish(ch.eResult, i);
        ch.nCodePoint = kReplacementChar;
      }
      if (!PutWide(sink, ch.nCodePoint, bDstUtf16)) return sink.Finish(TavUtfConv_OutputFull, i);
      i += ch.nUnits;
    }
    return sink.Done();
  }
}

// The instances behind the named forms.
template int _TavConvertToUtf8<char16_t, 0, char>(const char16_t*, int, bool, char*, int,
                                                  EnTavUtfConversionResult*, int*, int);
template int _TavConvertToUtf8<char16_t, 0, char16_t>(const char16_t*, int, bool, char16_t*, int,
                                                      EnTavUtfConversionResult*, int*, int);
template int _TavConvertToUtf8<int, 0, char>(const int*, int, bool, char*, int,
                                             EnTavUtfConversionResult*, int*, int);
template int _TavConvertFromUtf8<char, char16_t, 0>(const char*, int, bool, char16_t*, int,
                                                    EnTavUtfConversionResult*, int*, int);
template int _TavConvertFromUtf8<char16_t, char16_t, 0>(const char16_t*, int, bool, char16_t*, int,
                                                        EnTavUtfConversionResult*, int*, int);
template int _TavConvertFromUtf8<char, int, 0>(const char*, int, bool, int*, int,
                                               EnTavUtfConversionResult*, int*, int);

#define TAV_UTF_WIDE_INSTANCE(TSrc, nSrcOrder, bSrc16, TDst, nDstOrder, bDst16)      \
  template int _TavConvertWideUtf<TSrc, nSrcOrder, bSrc16, TDst, nDstOrder, bDst16>( \
      const TSrc*, int, TDst*, int, EnTavUtfConversionResult*, int*, int)
TAV_UTF_WIDE_INSTANCE(char16_t, 0, true, char16_t, 0, true);
TAV_UTF_WIDE_INSTANCE(char16_t, 1, true, char16_t, 0, true);
TAV_UTF_WIDE_INSTANCE(char16_t, 2, true, char16_t, 0, true);
TAV_UTF_WIDE_INSTANCE(char16_t, 0, true, char16_t, 1, true);
TAV_UTF_WIDE_INSTANCE(char16_t, 0, true, char16_t, 2, true);
TAV_UTF_WIDE_INSTANCE(int, 0, false, char16_t, 0, true);
TAV_UTF_WIDE_INSTANCE(int, 1, false, char16_t, 0, true);
TAV_UTF_WIDE_INSTANCE(int, 2, false, char16_t, 0, true);
TAV_UTF_WIDE_INSTANCE(char16_t, 0, true, int, 0, false);
TAV_UTF_WIDE_INSTANCE(char16_t, 0, true, int, 1, false);
TAV_UTF_WIDE_INSTANCE(char16_t, 0, true, int, 2, false);
#undef TAV_UTF_WIDE_INSTANCE

// ---------------------------------------------------------------------------
// Named forms

int TavWCharToUtf8(const char16_t* pSrc, int nSrcCount, char* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertToUtf8<char16_t, 0, char>(pSrc, nSrcCount, true, pDst, nDstCapacity, peResult,
                                              pnErrPos, nFlags);
}

int TavUtf16ToUtf8(const char16_t* pSrc, int nSrcCount, char* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertToUtf8<char16_t, 0, char>(pSrc, nSrcCount, true, pDst, nDstCapacity, peResult,
                                              pnErrPos, nFlags);
}

int TavWCharToUtf8W(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertToUtf8<char16_t, 0, char16_t>(pSrc, nSrcCount, true, pDst, nDstCapacity,
                                                  peResult, pnErrPos, nFlags);
}

int TavUtf32ToUtf8(const int* pSrc, int nSrcCount, char* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertToUtf8<int, 0, char>(pSrc, nSrcCount, false, pDst, nDstCapacity, peResult,
                                         pnErrPos, nFlags);
}

int TavUtf8ToWChar(const char* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertFromUtf8<char, char16_t, 0>(pSrc, nSrcCount, true, pDst, nDstCapacity, peResult,
                                                pnErrPos, nFlags);
}

int TavUtf8ToUtf16(const char* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertFromUtf8<char, char16_t, 0>(pSrc, nSrcCount, true, pDst, nDstCapacity, peResult,
                                                pnErrPos, nFlags);
}

int TavUtf8WToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertFromUtf8<char16_t, char16_t, 0>(pSrc, nSrcCount, true, pDst, nDstCapacity,
                                                    peResult, pnErrPos, nFlags);
}

int TavUtf8ToUtf32(const char* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                   EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertFromUtf8<char, int, 0>(pSrc, nSrcCount, false, pDst, nDstCapacity, peResult,
                                           pnErrPos, nFlags);
}

int TavUtf16ToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, char16_t, 0, true>(
      pSrc, nSrcCount, pDst, nDstCapacity, peResult, pnErrPos, nFlags);
}

int TavWCharToUtf16(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, char16_t, 0, true>(
      pSrc, nSrcCount, pDst, nDstCapacity, peResult, pnErrPos, nFlags);
}

int TavUtf16LEToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 1, true, char16_t, 0, true>(
      pSrc, nSrcCount, pDst, nDstCapacity, peResult, pnErrPos, nFlags);
}

int TavUtf16BEToWChar(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 2, true, char16_t, 0, true>(
      pSrc, nSrcCount, pDst, nDstCapacity, peResult, pnErrPos, nFlags);
}

int TavWCharToUtf16LE(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, char16_t, 1, true>(
      pSrc, nSrcCount, pDst, nDstCapacity, peResult, pnErrPos, nFlags);
}

int TavWCharToUtf16BE(const char16_t* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, char16_t, 2, true>(
      pSrc, nSrcCount, pDst, nDstCapacity, peResult, pnErrPos, nFlags);
}

int TavUtf32ToWChar(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<int, 0, false, char16_t, 0, true>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

int TavUtf32ToUtf16(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<int, 0, false, char16_t, 0, true>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

int TavUtf32LEToWChar(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<int, 1, false, char16_t, 0, true>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

int TavUtf32BEToWChar(const int* pSrc, int nSrcCount, char16_t* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<int, 2, false, char16_t, 0, true>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

int TavWCharToUtf32(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, int, 0, false>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

int TavUtf16ToUtf32(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                    EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, int, 0, false>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

int TavWCharToUtf32LE(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, int, 1, false>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

int TavWCharToUtf32BE(const char16_t* pSrc, int nSrcCount, int* pDst, int nDstCapacity,
                      EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  return _TavConvertWideUtf<char16_t, 0, true, int, 2, false>(pSrc, nSrcCount, pDst, nDstCapacity,
                                                              peResult, pnErrPos, nFlags);
}

// ---------------------------------------------------------------------------
// Navigation

int TavUtf8GetCharStart(const char* psz, int nLen) {
  const int nCount = SourceCount(psz, nLen);
  int i = 0;
  while (i < nCount && (static_cast<unsigned char>(psz[i]) & 0xC0) == 0x80) ++i;
  return i;
}

const char* TavUtf8FindCharStartBefore(const char* pStart, const char* pPos) {
  if (pStart == nullptr || pPos == nullptr || pPos < pStart) return nullptr;
  // A UTF-8 character has at most three continuation bytes.
  ptrdiff_t nStepsLeft = pPos - pStart < 3 ? pPos - pStart : 3;
  for (const char* p = pPos;; --p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b >= 0xC2 && b <= 0xF4) return p;
    if (b < 0x80 || b > 0xBF || nStepsLeft-- == 0) return nullptr;
  }
}

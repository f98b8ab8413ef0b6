// tav-format.cpp: the printf-style engine and its front ends.
//
// The engine is one template over the format's unit type (`char` for UTF-8,
// `char16_t` for UTF-16). It walks the format once, keeping the count of
// units produced; with a destination the room is the units that still fit
// before the terminator's place (size - 1 - count). Literal text,
// characters and strings are rendered here; each numeric conversion is
// rebuilt as a specification text that glibc understands and handed to
// snprintf with its one argument (`format_arg`).
//
// Invariants: the count never exceeds size - 1 while writing, so the
// terminator written at the end always lands inside the destination. Every
// cut of the output stops formatting and makes the result equal to the
// size, so "result below size" always means "the whole text is there".
// Measuring gives the exact length of literal text, characters and strings
// (cross-width ones converted), and an upper bound for numbers.
#include "portable/core/tav-format.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-format-parts.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-utf.h"

namespace {

using namespace tav_format;

// "j", "z" and "t" values are taken as `long long` and handed on as such.
static_assert(sizeof(intmax_t) == sizeof(long long) && sizeof(size_t) == sizeof(long long) &&
              sizeof(ptrdiff_t) == sizeof(long long));

template <typename TChar>
class CFormatter {
 public:
  // `pPlan`, when given, is filled when measuring (null `pDest`) and read
  // when writing.
  CFormatter(TChar* pDest, int nSize, va_list* pArgs, CTavFormatPlan* pPlan)
      : m_pDest(pDest), m_nSize(nSize), m_pArgs(pArgs), m_pPlan(pPlan) {}

  // Formats `pszFormat`; `*ppStop` receives null or the unit where
  // formatting stopped early.
  int Run(const TChar* pszFormat, const TChar** ppStop);

 private:
  enum EnStep { kGo, kFull, kError };

  long long Room() const { return m_nSize - 1 - m_nCount; }
  EnStep Grow(long long n);
  EnStep PutUnit(TChar c);
  EnStep PutLiteral(const TChar* p, long long n);
  const CPlannedConv<TChar>* TakePlanned(const TChar* pPercent);
  const TChar* NextPercent(const TChar* p);
  CConvSpec<TChar>& StartRecord(CConvSpec<TChar>& local);
  EnStep PutFill(TChar c, long long n);
  EnStep PutText(const CTextArg<TChar>& text, long long n);
  EnStep Conversion(const TChar*& p);
  EnStep ParseSpec(const TChar*& p, CConvSpec<TChar>& spec);
  void ParsePrefixes(const TChar*& p, CConvSpec<TChar>& spec);
  EnStep RenderText(const CConvSpec<TChar>& spec, const CTextArg<TChar>& text);
  EnStep RenderChar(const CConvSpec<TChar>& spec, bool bArg16);
  EnStep RenderString(const CConvSpec<TChar>& spec, bool bArg16,
                      const CPlannedConv<TChar>* pPlanned);
  EnStep RenderNumber(const CConvSpec<TChar>& spec);
  template <typename TArg>
  EnStep RenderArg(const CConvSpec<TChar>& spec, TArg arg);
  template <typename TArg>
  bool RenderPlainInteger(const CConvSpec<TChar>& spec, TArg arg, EnStep& step);
  template <typename TArg>
  bool RenderPlainFixed(const CConvSpec<TChar>& spec, TArg arg, EnStep& step);
  EnStep PutAscii(const char* psz, long long n);

  TChar* m_pDest;
  long long m_nSize;
  long long m_nCount = 0;
  va_list* m_pArgs;
  const TChar* m_pAt = nullptr;  // the unit being processed, for the stop position
  CTavFormatPlan* m_pPlan;
  int m_nPlanned = 0;   // entries to record (measuring) or recorded (writing)
  int m_nPlanNext = 0;  // the next entry to record or to use
  CPlannedConv<TChar>* m_pRecording = nullptr;  // the entry of the conversion being measured
  const TChar* m_pRunStart = nullptr;           // where the last literal run started
  CCLocaleScope m_locale;                       // entered before the first snprintf
};

template <typename TChar>
int CFormatter<TChar>::Run(const TChar* pszFormat, const TChar** ppStop) {
  EnStep step = kGo;
  const TChar* p = pszFormat;
  if (m_pPlan) {
    // Measuring records up to the plan's capacity; writing reads what was
    // recorded.
    m_nPlanned = m_pDest ? m_pPlan->m_nRecorded : CTavFormatPlan::kMaxConversions;
    m_pPlan->m_nRecorded = m_pDest ? m_nPlanned : 0;
  }
  while (step == kGo) {
    const TChar* pPercent = NextPercent(p);
    if (pPercent != p) {
      step = PutLiteral(p, pPercent - p);
      if (step != kGo) break;
      p = pPercent;
    }
    m_pAt = p;
    if (*p == 0 || p[1] == 0) break;  // a "%" that ends the format is dropped
    if (p[1] == '%') {
      m_pAt = ++p;
      step = PutUnit(*p++);
    } else {
      step = Conversion(p);
    }
  }
  if (m_pDest) m_pDest[m_nCount] = 0;
  if (m_pPlan) {
    m_pPlan->m_nUsed = m_nPlanNext;
    // A failed measurement leaves nothing for a writing walk to rely on.
    if (!m_pDest) m_pPlan->m_nRecorded = step == kError ? 0 : m_nPlanNext;
  }
  if (ppStop) *ppStop = step == kGo ? nullptr : m_pAt;
  if (step == kError) return -1;
  return step == kFull ? int(m_nSize) : int(m_nCount);
}

// Measuring only: the count must stay representable as the int result.
template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::Grow(long long n) {
  m_nCount += n;
  return m_nCount > INT_MAX ? kError : kGo;
}

template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::PutUnit(TChar c) {
  if (!m_pDest) return Grow(1);
  if (Room() < 1) return kFull;
  m_pDest[m_nCount++] = c;
  return kGo;
}

// A run of literal units. A cut stops at the first unit that does not fit;
// measuring, the first unit that takes the count beyond INT_MAX is where
// the error lies.
template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::PutLiteral(const TChar* p, long long n) {
  if (!m_pDest) {
    if (m_nCount + n > INT_MAX) m_pAt = p + (INT_MAX - m_nCount);
    return Grow(n);
  }
  const long long nTake = n < Room() ? n : Room();
  memcpy(m_pDest + m_nCount, p, size_t(nTake) * sizeof(TChar));
  m_nCount += nTake;
  if (nTake == n) return kGo;
  m_pAt = p + nTake;
  return kFull;
}

// The recorded conversion that starts at `pPercent`, when the plan holds it
// as the next one; null otherwise (the caller parses it itself).
template <typename TChar>
const CPlannedConv<TChar>* CFormatter<TChar>::TakePlanned(const TChar* pPercent) {
  if (!m_pDest || m_nPlanNext >= m_nPlanned) return nullptr;
  const CPlannedConv<TChar>* pPlanned = PlanSlot<TChar>(*m_pPlan, m_nPlanNext);
  if (pPlanned->spec.pPercent != pPercent) return nullptr;
  ++m_nPlanNext;
  return pPlanned;
}

// The end of the literal run that starts at `p`: known from the plan when
// the measuring walk found the next conversion there.
template <typename TChar>
const TChar* CFormatter<TChar>::NextPercent(const TChar* p) {
  m_pRunStart = p;
  if (m_pDest && m_nPlanNext < m_nPlanned) {
    const CPlannedConv<TChar>* pNext = PlanSlot<TChar>(*m_pPlan, m_nPlanNext);
    if (pNext->pRunStart == p) return pNext->spec.pPercent;
  }
  return FindPercent(p);
}

// Measuring: the plan entry that the next conversion is parsed into, or
// `local` when there is no room (or no plan) to record it.
template <typename TChar>
CConvSpec<TChar>& CFormatter<TChar>::StartRecord(CConvSpec<TChar>& local) {
  m_pRecording = nullptr;
  if (m_pDest || m_nPlanNext >= m_nPlanned) return local;
  m_pRecording = ::new (m_pPlan->m_abConversions[m_nPlanNext++]) CPlannedConv<TChar>;
  m_pRecording->pRunStart = m_pRunStart;
  m_pRecording->pText = nullptr;
  return m_pRecording->spec;
}

template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::PutFill(TChar c, long long n) {
  const long long nTake = n < Room() ? n : Room();
  for (long long i = 0; i < nTake; ++i) m_pDest[m_nCount++] = c;
  return nTake < n ? kFull : kGo;
}

template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::PutAscii(const char* psz, long long n) {
  const long long nTake = n < Room() ? n : Room();
  for (long long i = 0; i < nTake; ++i) m_pDest[m_nCount++] = TChar(psz[i]);
  return nTake < n ? kFull : kGo;
}

template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::PutText(const CTextArg<TChar>& text,
                                                              long long n) {
  const long long nTake = n <= Room() ? n : text.Fit(Room());
  text.Write(m_pDest + m_nCount, nTake);
  m_nCount += nTake;
  return nTake < n ? kFull : kGo;
}

// `p` is at the "%"; on kGo it is left after the conversion letter.
template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::Conversion(const TChar*& p) {
  CConvSpec<TChar> local;
  const CPlannedConv<TChar>* pPlanned = TakePlanned(p);
  const CConvSpec<TChar>* pSpec;
  if (pPlanned) {
    // The measuring walk parsed it; only the "*" arguments are taken again.
    pSpec = &pPlanned->spec;
    for (int i = 0; i < pSpec->nStars; ++i) (void)va_arg(*m_pArgs, int);
    p = pSpec->pLetter;
  } else {
    CConvSpec<TChar>& parsed = StartRecord(local);
    const EnStep step = ParseSpec(p, parsed);
    if (step != kGo) return step;
    pSpec = &parsed;
  }
  const CConvSpec<TChar>& spec = *pSpec;
  m_pAt = spec.pLetter;
  ++p;
  const bool bOwn16 = CWidth<TChar>::k16;
  // "l"/"w" and "h" override the width that the letter implies.
  auto argIs16 = [&spec](bool bDefault) { return spec.bLong || (!spec.bShort && bDefault); };
  switch (*spec.pLetter) {
    case 'c':
      return RenderChar(spec, argIs16(bOwn16));
    case 'C':
      return RenderChar(spec, argIs16(!bOwn16));
    case 's':
      return RenderString(spec, argIs16(bOwn16), pPlanned);
    case 'S':
      return RenderString(spec, argIs16(!bOwn16), pPlanned);
    default:
      return RenderNumber(spec);
  }
}

// Flags, width, precision and prefixes; leaves `p` at the letter.
template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::ParseSpec(const TChar*& p,
                                                                CConvSpec<TChar>& spec) {
  spec.pPercent = p++;
  spec.pPrec = spec.pPrecEnd = nullptr;
  spec.nPrecision = 0;
  spec.nStars = 0;
  spec.bLeft = spec.bZero = spec.bStar = spec.bPrecision = false;
  spec.b64 = spec.bLong = spec.bShort = spec.bChar = false;
  spec.cWord = 0;
  for (;; ++p) {
    if (*p == '-') {
      spec.bLeft = true;
    } else if (*p == '0') {
      spec.bZero = true;
    } else if (*p == '*') {
      const int n = va_arg(*m_pArgs, int);
      spec.bStar = true;
      ++spec.nStars;
      spec.bLeft = spec.bLeft || n < 0;
      spec.nWidth = n < 0 ? -static_cast<long long>(n) : n;
    } else if (*p != '#' && *p != '+' && *p != ' ') {
      break;
    }
  }
  spec.pFlagsEnd = spec.pWidth = p;
  if (!spec.bStar) {
    spec.nWidth = ReadDecimal(p);
    while (IsDigit(*p)) ++p;
  }
  spec.pWidthEnd = p;
  if (*p == '.') {
    spec.bPrecision = true;
    spec.pPrec = ++p;
    if (*p == '*') {
      m_pAt = p++;
      spec.bStar = true;
      ++spec.nStars;
      spec.nPrecision = va_arg(*m_pArgs, int);
      if (spec.nPrecision < 0) return kError;
    } else {
      spec.nPrecision = ReadDecimal(p);
      while (IsDigit(*p)) ++p;
    }
    spec.pPrecEnd = p;
  }
  ParsePrefixes(p, spec);
  spec.pLetter = m_pAt = p;
  return *p ? kGo : kError;
}

template <typename TChar>
void CFormatter<TChar>::ParsePrefixes(const TChar*& p, CConvSpec<TChar>& spec) {
  for (;;) {
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      spec.b64 = true;
      spec.cWord = 0;
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'l' && p[1] == 'l') {
      spec.b64 = true;
      spec.cWord = 0;
      p += 2;
    } else if (*p == 'j' || *p == 'z' || *p == 't') {
      // intmax_t, size_t and ptrdiff_t: 64-bit values on every supported
      // processor, handed to the C library under their own letter.
      spec.b64 = true;
      spec.cWord = char(*p++);
    } else if (*p == 'l' || *p == 'w') {
      spec.bLong = true;
      spec.bShort = false;
      ++p;
    } else if (*p == 'h') {
      spec.bShort = true;
      spec.bLong = false;
      spec.bChar = p[1] == 'h';
      p += spec.bChar ? 2 : 1;
    } else if (*p == 'F' || *p == 'L' || *p == 'N') {
      ++p;
    } else {
      return;
    }
  }
}

// The field is the larger of width and length; a precision caps the whole
// field. Lengths count output units, so a converted text pads correctly.
template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::RenderText(const CConvSpec<TChar>& spec,
                                                                 const CTextArg<TChar>& text) {
  long long nLen = text.Fit(-1);
  long long nField = spec.nWidth > nLen ? spec.nWidth : nLen;
  if (spec.bPrecision && nField > spec.nPrecision) {
    // The text is cut to the precision without splitting a character; the
    // field then shrinks to the precision, or to the width when that is
    // smaller.
    if (nLen > spec.nPrecision) nLen = text.Fit(spec.nPrecision);
    nField = spec.nWidth > nLen ? spec.nWidth : nLen;
    if (nField > spec.nPrecision) nField = spec.nPrecision;
  }
  const long long nPad = nField - nLen;
  if (!m_pDest) return Grow(nField);
  if (!spec.bLeft && PutFill(spec.bZero ? '0' : ' ', nPad) != kGo) return kFull;
  if (PutText(text, nLen) != kGo) return kFull;
  return spec.bLeft ? PutFill(' ', nPad) : kGo;
}

// A character argument is reduced to its width. A 16-bit character beyond
// ASCII in 8-bit output is rendered as a one-character UTF-16 text, so it
// becomes its UTF-8 sequence and is never cut inside it.
template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::RenderChar(const CConvSpec<TChar>& spec,
                                                                 bool bArg16) {
  const int nArg = va_arg(*m_pArgs, int);
  const char16_t aWide[2] = {char16_t(bArg16 ? nArg & 0xFFFF : nArg & 0xFF), 0};
  const TChar chOwn = TChar(aWide[0]);
  CTextArg<TChar> text;
  if constexpr (!CWidth<TChar>::k16) {
    if (bArg16 && aWide[0] >= 0x80) text.pOther = aWide;
  }
  if (!text.pOther) {
    text.pOwn = &chOwn;
    text.nOwn = 1;
  }
  return RenderText(spec, text);
}

// A string of the output's width is measured once: the writing walk takes
// the length that the measuring walk recorded for the same argument.
template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::RenderString(
    const CConvSpec<TChar>& spec, bool bArg16, const CPlannedConv<TChar>* pPlanned) {
  using TOther = typename CWidth<TChar>::Other;
  CTextArg<TChar> text;
  if (bArg16 == CWidth<TChar>::k16) {
    text.pOwn = va_arg(*m_pArgs, const TChar*);
    if (!text.pOwn) text.pOwn = NullText<TChar>();
    if (pPlanned && pPlanned->pText == text.pOwn) {
      text.nOwn = pPlanned->nTextLength;
    } else {
      text.nOwn = static_cast<long long>(tav_strlen(text.pOwn));
      if (m_pRecording) {
        m_pRecording->pText = text.pOwn;
        m_pRecording->nTextLength = text.nOwn;
      }
    }
  } else {
    text.pOther = va_arg(*m_pArgs, const TOther*);
    if (!text.pOther) text.pOther = NullText<TOther>();
  }
  return RenderText(spec, text);
}

template <typename TChar>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::RenderNumber(const CConvSpec<TChar>& spec) {
  const TChar c = *spec.pLetter;
  if (spec.bStar || !IsNumericLetter(c)) return kError;
  if (spec.pLetter - spec.pPercent + 1 > kMaxNumericSpecLen) {
    m_pAt = spec.pPercent;
    return kError;
  }
  // The argument is taken when measuring too, so later ones line up.
  if (c == 'e' || c == 'f' || c == 'g' || c == 'E' || c == 'G') {
    return RenderArg(spec, va_arg(*m_pArgs, double));
  } else if (c == 'p') {
    return RenderArg(spec, va_arg(*m_pArgs, const void*));
  } else if (spec.b64) {
    return RenderArg(spec, va_arg(*m_pArgs, long long));
  } else if (spec.bLong) {
    return RenderArg(spec, va_arg(*m_pArgs, long));
  }
  return RenderArg(spec, va_arg(*m_pArgs, int));
}

template <typename TChar>
template <typename TArg>
typename CFormatter<TChar>::EnStep CFormatter<TChar>::RenderArg(const CConvSpec<TChar>& spec,
                                                                TArg arg) {
  if (!m_pDest) return Grow(NumberEstimate(spec, *spec.pLetter));
  EnStep step;
  if (RenderPlainInteger(spec, arg, step)) return step;
  if (RenderPlainFixed(spec, arg, step)) return step;
  // The rebuilt text is never longer than the text as written.
  char szSpec[kMaxNumericSpecLen + 2];
  BuildNumericSpec(spec, szSpec);
  const int nRoom = int(Room());
  m_locale.Enter();
  const int nFull = format_arg(szSpec, arg, m_pDest + m_nCount, nRoom);
  if (nFull < 0) {
    m_pAt = spec.pPercent;
    return kError;
  }
  m_nCount += nFull < nRoom ? nFull : nRoom;
  return nFull > nRoom ? kFull : kGo;
}

// The common integer conversions ("%d", "%5u", "%-8x", "%08lld": no
// precision and no "#", "+" or " " flag) are written here rather than by
// snprintf; the text is the same, at a fraction of the cost, which matters
// for log lines. Returns false, writing nothing, for every other case.
template <typename TChar>
template <typename TArg>
bool CFormatter<TChar>::RenderPlainInteger(const CConvSpec<TChar>& spec, TArg arg, EnStep& step) {
  if constexpr (!std::is_integral_v<TArg>) {
    return false;
  } else {
    const TChar c = *spec.pLetter;
    const bool bSigned = c == 'd' || c == 'i';
    const unsigned nRadix = c == 'x' || c == 'X' ? 16 : 10;
    if (spec.bPrecision || spec.bShort || !(bSigned || c == 'u' || nRadix == 16)) return false;
    for (const TChar* f = spec.pPercent + 1; f < spec.pFlagsEnd; ++f) {
      if (*f == '#' || *f == '+' || *f == ' ') return false;
    }
    using TUnsigned = std::make_unsigned_t<TArg>;
    const bool bNegative = bSigned && arg < 0;
    TUnsigned u = bNegative ? TUnsigned(0) - TUnsigned(arg) : TUnsigned(arg);
    const char* pszDigits = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char szDigits[24];
    char* pEnd = szDigits + sizeof szDigits;
    char* q = pEnd;
    // Constant divisors: the compiler turns them into multiplications and
    // shifts, where a divisor held in a variable costs a full division per
    // digit.
    if (nRadix == 10) {
      do {
        *--q = char('0' + u % 10);
        u /= 10;
      } while (u != 0);
    } else {
      do {
        *--q = pszDigits[u % 16];
        u /= 16;
      } while (u != 0);
    }
    if (bNegative) *--q = '-';
    const long long nLen = pEnd - q;
    const long long nPad = spec.nWidth > nLen ? spec.nWidth - nLen : 0;
    step = kGo;
    if (spec.bLeft) {
      step = PutAscii(q, nLen);
      if (step == kGo) step = PutFill(' ', nPad);
    } else if (spec.bZero) {
      if (bNegative) step = PutAscii(q++, 1);
      if (step == kGo) step = PutFill('0', nPad);
      if (step == kGo) step = PutAscii(q, pEnd - q);
    } else {
      step = PutFill(' ', nPad);
      if (step == kGo) step = PutAscii(q, nLen);
    }
    return true;
  }
}

// The plain fixed-point conversions ("%f", "%.2f": no flags, no width) of
// finite values are written with the C++ library's exact conversion, which
// gives the text snprintf gives in the "C" locale (correctly rounded, ties
// to even) without a pass through the C library's stream machinery and
// without depending on any locale. Returns false, writing nothing, for
// every other case.
template <typename TChar>
template <typename TArg>
bool CFormatter<TChar>::RenderPlainFixed(const CConvSpec<TChar>& spec, TArg arg, EnStep& step) {
  if constexpr (!std::is_same_v<TArg, double>) {
    return false;
  } else {
    const long long nPrecision = spec.bPrecision ? spec.nPrecision : 6;
    if (*spec.pLetter != 'f' || spec.pFlagsEnd != spec.pPercent + 1 ||
        spec.pWidth != spec.pWidthEnd || nPrecision > 100 || !std::isfinite(arg)) {
      return false;
    }
    // 309 integer digits at most, a sign, a point and 100 decimals.
    char szNum[420];
    const std::to_chars_result res = std::to_chars(szNum, szNum + sizeof szNum, arg,
                                                   std::chars_format::fixed, int(nPrecision));
    if (res.ec != std::errc()) return false;
    step = PutAscii(szNum, res.ptr - szNum);
    return true;
  }
}

template <typename TChar>
int RunEngine(void* pDest, int nSize, const void* pszFormat, const void** ppStop, va_list* pArgs,
              CTavFormatPlan* pPlan) {
  if (ppStop) *ppStop = nullptr;
  // Without room even for the terminator nothing may be written.
  if (pDest && nSize < 1) return -1;
  if (!pszFormat) {
    if (pDest) static_cast<TChar*>(pDest)[0] = 0;
    return -1;
  }
  CFormatter<TChar> formatter(static_cast<TChar*>(pDest), nSize, pArgs, pPlan);
  const TChar* pStop = nullptr;
  const int nResult = formatter.Run(static_cast<const TChar*>(pszFormat), &pStop);
  if (ppStop) *ppStop = pStop;
  return nResult;
}

int FormatWithPlan(void* pDest, int nSize, bool bUtf16, const void* pszFormat, const void** ppStop,
                   va_list args, CTavFormatPlan* pPlan) {
  // A va_list parameter may be an array that decayed to a pointer; a local
  // copy is a true va_list whose address the engine can pass around.
  va_list ap;
  va_copy(ap, args);
  const int nResult = bUtf16 ? RunEngine<char16_t>(pDest, nSize, pszFormat, ppStop, &ap, pPlan)
                             : RunEngine<char>(pDest, nSize, pszFormat, ppStop, &ap, pPlan);
  va_end(ap);
  return nResult;
}

}  // namespace

int _TavFormatStringV(void* pDest, int nSize, bool bUtf16, const void* pszFormat,
                      const void** ppStop, va_list args) {
  return FormatWithPlan(pDest, nSize, bUtf16, pszFormat, ppStop, args, nullptr);
}

int TavFormatStringAV(char* pszDest, int nSize, const char* pszFormat, va_list args,
                      const char** ppStop) {
  if (ppStop) *ppStop = nullptr;
  if (nSize < 0) return -1;
  const void* pStop = nullptr;
  const int nResult = _TavFormatStringV(pszDest, nSize, false, pszFormat, &pStop, args);
  if (ppStop) *ppStop = static_cast<const char*>(pStop);
  return nResult;
}

int TavFormatStringWV(char16_t* pszDest, int nSize, const char16_t* pszFormat, va_list args,
                      const char16_t** ppStop) {
  if (ppStop) *ppStop = nullptr;
  if (nSize < 0) return -1;
  const void* pStop = nullptr;
  const int nResult = _TavFormatStringV(pszDest, nSize, true, pszFormat, &pStop, args);
  if (ppStop) *ppStop = static_cast<const char16_t*>(pStop);
  return nResult;
}

int TavFormatStringPlannedAV(char* pszDest, int nSize, const char* pszFormat, va_list args,
                             CTavFormatPlan* pPlan) {
  if (nSize < 0) return -1;
  return FormatWithPlan(pszDest, nSize, false, pszFormat, nullptr, args, pPlan);
}

int TavFormatStringPlannedWV(char16_t* pszDest, int nSize, const char16_t* pszFormat,
                             va_list args, CTavFormatPlan* pPlan) {
  if (nSize < 0) return -1;
  return FormatWithPlan(pszDest, nSize, true, pszFormat, nullptr, args, pPlan);
}

int TavGetFormattedLengthAV(const char* pszFormat, va_list args, CTavFormatPlan* pPlan) {
  return FormatWithPlan(nullptr, 0, false, pszFormat, nullptr, args, pPlan);
}

int TavGetFormattedLengthWV(const char16_t* pszFormat, va_list args, CTavFormatPlan* pPlan) {
  return FormatWithPlan(nullptr, 0, true, pszFormat, nullptr, args, pPlan);
}

int tav_vsprintf(char* pszDest, int nSize, const char* pszFormat, va_list args) {
  return _TavFormatStringV(pszDest, nSize, false, pszFormat, nullptr, args);
}

int tav_vswprintf(char16_t* pszDest, int nSize, const char16_t* pszFormat, va_list args) {
  return _TavFormatStringV(pszDest, nSize, true, pszFormat, nullptr, args);
}

int tav_sprintf(char* pszDest, int nSize, const char* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  const int nResult = _TavFormatStringV(pszDest, nSize, false, pszFormat, nullptr, ap);
  va_end(ap);
  return nResult;
}

int tav_swprintf(char16_t* pszDest, int nSize, const char16_t* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  const int nResult = _TavFormatStringV(pszDest, nSize, true, pszFormat, nullptr, ap);
  va_end(ap);
  return nResult;
}

// tav-format.cpp: the printf-style engine, its front ends, and the UTF-16
// scanf and strftime.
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

#include <locale.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-utf.h"

namespace {

// Longest numeric conversion text (from "%" to the letter) accepted.
constexpr int kMaxNumericSpecLen = 1022;

// Puts the calling thread into the "C" locale for calls of the C library,
// so that numbers are written and read with "." as the decimal point even
// when the program has set a locale for its users. Only this thread's
// locale is switched, from `Enter` (the first call; later ones do nothing)
// to the end of the scope; the process locale is never touched, so other
// threads are not disturbed. A formatting call enters once, before its
// first numeric conversion, and keeps the locale to its end.
class CCLocaleScope {
 public:
  CCLocaleScope() = default;
  explicit CCLocaleScope(bool bEnter) {
    if (bEnter) Enter();
  }
  ~CCLocaleScope() {
    if (m_locPrev) uselocale(m_locPrev);
  }
  CCLocaleScope(const CCLocaleScope&) = delete;
  CCLocaleScope& operator=(const CCLocaleScope&) = delete;

  void Enter() {
    if (m_bEntered) return;
    m_bEntered = true;
    static const locale_t s_locC = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (s_locC) m_locPrev = uselocale(s_locC);
  }

 private:
  locale_t m_locPrev = locale_t(0);
  bool m_bEntered = false;
};

// ---------------------------------------------------------------------------
// format_arg: one numeric conversion. `pszSpec` is the rebuilt 8-bit
// specification text; `pOut` has room for `nRoom` units and a terminator.
// Both widths return the full length of the conversion, which may exceed
// the room (only the first `nRoom` units and a terminator are stored then),
// or -1 when the C library refuses it. The caller has entered the "C"
// locale.

template <typename TArg>
int format_arg(const char* pszSpec, TArg arg, char* pOut, int nRoom) {
  return std::snprintf(pOut, size_t(nRoom) + 1, pszSpec, arg);
}

template <typename TArg>
int format_arg(const char* pszSpec, TArg arg, char16_t* pOut, int nRoom) {
  char szNum[1024];
  const int nFull = std::snprintf(szNum, sizeof szNum, pszSpec, arg);
  if (nFull < 0) return -1;
  const int nTake = nFull < nRoom ? nFull : nRoom;
  const char* pText = szNum;
  // A wide field can exceed the local buffer; render it again in a buffer
  // of the size the destination can take rather than cut it.
  std::unique_ptr<char[]> pWide;
  if (nTake >= int(sizeof szNum)) {
    pWide.reset(new (std::nothrow) char[size_t(nTake) + 1]);
    if (!pWide || std::snprintf(pWide.get(), size_t(nTake) + 1, pszSpec, arg) < 0) return -1;
    pText = pWide.get();
  }
  // In the "C" locale every numeric conversion is ASCII, so nTake bytes
  // become exactly nTake units.
  TavUtf8ToWChar(pText, nTake, pOut, nTake + 1, nullptr, nullptr, 0);
  return nFull;
}

// ---------------------------------------------------------------------------
// Widths

template <typename TChar>
struct CWidth;
template <>
struct CWidth<char> {
  using Other = char16_t;
  static constexpr bool k16 = false;
};
template <>
struct CWidth<char16_t> {
  using Other = char;
  static constexpr bool k16 = true;
};

template <typename TChar>
const TChar* NullText();
template <>
const char* NullText<char>() {
  return "(null)";
}
template <>
const char16_t* NullText<char16_t>() {
  return u"(null)";
}

// Converts a NUL-terminated text of the other width into `pDst` (capacity
// in units, counting the terminator; 0 measures; a null `pDst` with a
// positive capacity counts what would fit). Bad sequences become U+FFFD.
int ConvertOther(const char16_t* pszSrc, char* pDst, int nCapacity) {
  return TavWCharToUtf8(pszSrc, -1, pDst, nCapacity, nullptr, nullptr, 0);
}
int ConvertOther(const char* pszSrc, char16_t* pDst, int nCapacity) {
  return TavUtf8ToWChar(pszSrc, -1, pDst, nCapacity, nullptr, nullptr, 0);
}

int CapacityFor(long long nUnits) { return nUnits >= INT_MAX ? INT_MAX : int(nUnits + 1); }

// The text of one character or string conversion: either counted units of
// the output's width (which may hold NUL, as "%c" of 0 does) or a
// NUL-terminated text of the other width, converted on the way.
template <typename TChar>
struct CTextArg {
  using TOther = typename CWidth<TChar>::Other;

  const TChar* pOwn = nullptr;
  long long nOwn = 0;
  const TOther* pOther = nullptr;

  // The output units of the longest leading part that fits into `nLimit`
  // units without splitting a character; the whole length for -1.
  long long Fit(long long nLimit) const {
    if (!pOther) return nLimit < 0 || nLimit > nOwn ? nOwn : nLimit;
    if (nLimit < 0) return ConvertOther(pOther, nullptr, 0);
    return ConvertOther(pOther, nullptr, CapacityFor(nLimit));
  }
  // Stores the first `n` units, a length that `Fit` gave. A converted text
  // is followed by a terminator, which the caller has room for.
  void Write(TChar* pOut, long long n) const {
    if (!pOther) {
      memcpy(pOut, pOwn, size_t(n) * sizeof(TChar));
      return;
    }
    ConvertOther(pOther, pOut, CapacityFor(n));
  }
};

// ---------------------------------------------------------------------------
// The engine

template <typename TChar>
// Filled by `ParseSpec`, field by field: it sits on the path of every
// conversion, where clearing the whole record first would cost more than
// parsing it.
struct CConvSpec {
  const TChar* pPercent;
  const TChar* pFlagsEnd;  // flags are pPercent + 1 .. pFlagsEnd
  const TChar* pWidth;     // width digits as written
  const TChar* pWidthEnd;
  const TChar* pPrec;  // precision digits as written
  const TChar* pPrecEnd;
  const TChar* pLetter;
  long long nWidth;
  long long nPrecision;
  int nStars;  // int arguments that "*" took
  bool bLeft;
  bool bZero;
  bool bStar;  // "*" gave the width or the precision
  bool bPrecision;
  bool b64;
  bool bLong;   // also: a 16-bit character or string argument
  bool bShort;  // also: an 8-bit character or string argument
};

// One conversion as the measuring walk recorded it in a plan: where the
// run of literal text before it starts (it ends at the "%"), its parsed
// specification and, for a string of the output's width, the argument and
// its length.
template <typename TChar>
struct CPlannedConv {
  const TChar* pRunStart;
  CConvSpec<TChar> spec;
  const TChar* pText;
  long long nTextLength;
};
static_assert(sizeof(CPlannedConv<char16_t>) <= CTavFormatPlan::kConversionBytes &&
              alignof(CPlannedConv<char16_t>) <= 8 &&
              std::is_trivially_copyable_v<CPlannedConv<char16_t>> &&
              std::is_trivially_destructible_v<CPlannedConv<char16_t>>);

template <typename TChar>
CPlannedConv<TChar>* PlanSlot(CTavFormatPlan& plan, int i) {
  return std::launder(reinterpret_cast<CPlannedConv<TChar>*>(plan.m_abConversions[i]));
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The first "%" or the terminator at or after `p`. The short runs between
// conversions are scanned here; longer ones by the C library.
const char* FindPercent(const char* p) {
  for (int i = 0; i < 8; ++i, ++p) {
    if (*p == 0 || *p == '%') return p;
  }
  return strchrnul(p, '%');
}
const char16_t* FindPercent(const char16_t* p) {
  while (*p && *p != '%') ++p;
  return p;
}

// A width or precision as written: decimal digits, saturating at INT_MAX
// (flags and signs have been consumed before it).
template <typename TChar>
int ReadDecimal(const TChar* p) {
  long long n = 0;
  for (; IsDigit(*p); ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) n = INT_MAX;
  }
  return static_cast<int>(n);
}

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
  spec.b64 = spec.bLong = spec.bShort = false;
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
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'l' && p[1] == 'l') {
      spec.b64 = true;
      p += 2;
    } else if (*p == 'l' || *p == 'w') {
      spec.bLong = true;
      spec.bShort = false;
      ++p;
    } else if (*p == 'h') {
      spec.bShort = true;
      spec.bLong = false;
      ++p;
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

// The upper estimate of a numeric conversion when measuring. The fixed
// amounts cover any value of the type; the width and the precision are
// added where they can make the text longer than that.
template <typename TChar>
long long NumberEstimate(const CConvSpec<TChar>& spec, TChar cLetter) {
  const long long w = spec.nWidth;
  const long long p = spec.nPrecision;
  auto max3 = [](long long a, long long b, long long c) {
    const long long m = a > b ? a : b;
    return m > c ? m : c;
  };
  switch (cLetter) {
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
      return w > p + 318 ? w : p + 318;
    case 'p':
      return max3(32, w, p + 24);
    default:
      return spec.b64 || spec.bLong ? max3(129, w, p + 24) : max3(w + p, 65, p + 24);
  }
}

bool IsNumericLetter(int c) {
  switch (c) {
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X':
    case 'u':
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
    case 'p':
      return true;
    default:
      return false;
  }
}

// Rebuilds the conversion as glibc knows it: flags, width and precision as
// written, then the one length modifier matching the argument that is
// taken ("I64" becomes "ll", "w" becomes "l"; "I32", "F", "L" and "N" go).
template <typename TChar>
void BuildNumericSpec(const CConvSpec<TChar>& spec, char* pszOut) {
  char* q = pszOut;
  *q++ = '%';
  for (const TChar* s = spec.pPercent + 1; s < spec.pFlagsEnd; ++s) *q++ = char(*s);
  for (const TChar* s = spec.pWidth; s < spec.pWidthEnd; ++s) *q++ = char(*s);
  if (spec.bPrecision) {
    *q++ = '.';
    for (const TChar* s = spec.pPrec; s < spec.pPrecEnd; ++s) *q++ = char(*s);
  }
  const TChar c = *spec.pLetter;
  if (c != 'p' && c != 'e' && c != 'f' && c != 'g' && c != 'E' && c != 'G') {
    if (spec.b64) *q++ = 'l';
    if (spec.b64 || spec.bLong)
      *q++ = 'l';
    else if (spec.bShort)
      *q++ = 'h';
  }
  *q++ = char(c);
  *q = 0;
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

// ---------------------------------------------------------------------------
// scanf and strftime for UTF-16 text

int tav_swscanf(const char16_t* pszInput, const char16_t* pszFormat, ...) {
  char szInput[32768];
  char szFormat[2048];
  TavWCharToUtf8(pszInput, -1, szInput, int(sizeof szInput), nullptr, nullptr, 0);
  TavWCharToUtf8(pszFormat, -1, szFormat, int(sizeof szFormat), nullptr, nullptr, 0);
  CCLocaleScope scope(true);
  va_list ap;
  va_start(ap, pszFormat);
  const int nResult = std::vsscanf(szInput, szFormat, ap);
  va_end(ap);
  return nResult;
}

unsigned long tav_wcsftime(char16_t* pszDest, unsigned long nSize, const char16_t* pszFormat,
                           const struct tm* ptm) {
  if (!pszDest || nSize == 0) return 0;
  pszDest[0] = 0;
  if (!ptm) return 0;
  char szFormat[2048];
  TavWCharToUtf8(pszFormat, -1, szFormat, int(sizeof szFormat), nullptr, nullptr, 0);
  // Four UTF-8 bytes per destination unit cover any text that can fit.
  const unsigned long nUnits = nSize < (INT_MAX - 1) / 4 ? nSize : (INT_MAX - 1) / 4;
  const size_t nTemp = size_t(nUnits) * 4 + 1;
  std::unique_ptr<char[]> pTemp(new (std::nothrow) char[nTemp]);
  if (!pTemp) return 0;
  size_t nBytes;
  {
    CCLocaleScope scope(true);
    nBytes = std::strftime(pTemp.get(), nTemp, szFormat, ptm);
  }
  if (nBytes == 0) return 0;
  const int nWritten =
      TavUtf8ToWChar(pTemp.get(), int(nBytes), pszDest, int(nUnits), nullptr, nullptr, 0);
  return static_cast<unsigned long>(nWritten);
}

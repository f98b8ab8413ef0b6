// tav-format-parts.h: the pieces of the printf-style engine around its
// walk over the format: the thread's "C" locale scope, the rendering of one
// numeric conversion by the C library (`format_arg`), the text arguments
// of both widths, the parsed conversion and its plan entry, and the
// helpers that scan, measure and rebuild conversions.
//
// Internal to tav-format.cpp and tav-format-scan.cpp; nothing else includes
// it.
#pragma once

#include <locale.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-format.h"
#include "portable/core/tav-utf.h"

namespace tav_format {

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
inline const char* NullText<char>() {
  return "(null)";
}
template <>
inline const char16_t* NullText<char16_t>() {
  return u"(null)";
}

// Converts a NUL-terminated text of the other width into `pDst` (capacity
// in units, counting the terminator; 0 measures; a null `pDst` with a
// positive capacity counts what would fit). Bad sequences become U+FFFD.
inline int ConvertOther(const char16_t* pszSrc, char* pDst, int nCapacity) {
  return TavWCharToUtf8(pszSrc, -1, pDst, nCapacity, nullptr, nullptr, 0);
}
inline int ConvertOther(const char* pszSrc, char16_t* pDst, int nCapacity) {
  return TavUtf8ToWChar(pszSrc, -1, pDst, nCapacity, nullptr, nullptr, 0);
}

inline int CapacityFor(long long nUnits) { return nUnits >= INT_MAX ? INT_MAX : int(nUnits + 1); }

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
  bool bChar;   // with bShort: "hh", a char-sized integer
  char cWord;   // with b64: "j", "z" or "t" as written, 0 for "ll" and "I64"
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

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The first "%" or the terminator at or after `p`. The short runs between
// conversions are scanned here; longer ones by the C library.
inline const char* FindPercent(const char* p) {
  for (int i = 0; i < 8; ++i, ++p) {
    if (*p == 0 || *p == '%') return p;
  }
  return strchrnul(p, '%');
}
inline const char16_t* FindPercent(const char16_t* p) {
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

inline bool IsNumericLetter(int c) {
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
// taken, as written where glibc knows it ("hh", "h", "l", "ll", "j", "z",
// "t"), so that the C library narrows or widens the value as it would for
// the same text; "I64" becomes "ll", "w" becomes "l"; "I32", "F", "L" and
// "N" go.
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
    if (spec.b64 && spec.cWord) {
      *q++ = spec.cWord;
    } else if (spec.b64) {
      *q++ = 'l';
      *q++ = 'l';
    } else if (spec.bLong) {
      *q++ = 'l';
    } else if (spec.bShort) {
      *q++ = 'h';
      if (spec.bChar) *q++ = 'h';
    }
  }
  *q++ = char(c);
  *q = 0;
}

}  // namespace tav_format

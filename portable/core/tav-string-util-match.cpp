// tav-string-util-match.cpp: the natural order, the platform's logical
// order through ICU, and the wildcard matcher with its path rules.
#include <unicode/ucol.h>

#include <memory>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"

namespace {

// False at the terminator, so the digit-run loops below stop at the end of a text without needing
// its length.
bool IsDigitAt(const char16_t* p) { return *p != 0 && IsWCharNumeric(*p); }

// Folds only the 26 ASCII capitals, 'A' (65) to 'a' (97). Bytes from 0x80 up come back unchanged
// whether or not char is signed, so UTF-8 sequences are not altered.
char AsciiLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; }

// This thread's collator: root rules, numeric ordering, case ignored.
UCollator* LogicalCollator() {
  struct Closer {
    void operator()(UCollator* p) const { ucol_close(p); }
  };
  // Built on a thread's first call and closed when that thread ends. The caller borrows the
  // pointer and must not close it or hand it to another thread.
  thread_local std::unique_ptr<UCollator, Closer> s_pCollator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* p = ucol_open("", &status);
    // The initialiser runs once per thread, so a failed open is remembered as null and not
    // retried; StrCmpLogicalW then takes its fallback.
    if (U_FAILURE(status)) return std::unique_ptr<UCollator, Closer>();
    ucol_setAttribute(p, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Secondary strength compares base letters and accents but leaves out the case level.
    ucol_setStrength(p, UCOL_SECONDARY);
    return std::unique_ptr<UCollator, Closer>(p);
  }();
  return s_pCollator.get();
}

// pszStart is the beginning of the whole text, not of the current recursion. The test against it
// comes first, so pszText[-1] is read only when a byte precedes pszText.
bool IsLeadingPeriod(const char* pszText, const char* pszStart, int nFlags) {
  return *pszText == '.' && (nFlags & TAV_FNM_PERIOD) != 0 &&
         (pszText == pszStart || ((nFlags & TAV_FNM_PATHNAME) != 0 && pszText[-1] == '/'));
}

int MatchFrom(const char* pszPattern, const char* pszText, const char* pszStart, int nFlags);

// The "*" case: `pszPattern` points after the first "*".
int MatchStar(const char* pszPattern, const char* pszText, const char* pszStart, int nFlags) {
  while (*pszPattern == '*') ++pszPattern;
  // Tested before the trailing-star shortcut, so with TAV_FNM_PERIOD even a lone "*" refuses
  // ".profile".
  if (IsLeadingPeriod(pszText, pszStart, nFlags)) return 1;
  const bool bPath = (nFlags & TAV_FNM_PATHNAME) != 0;
  if (*pszPattern == 0) {
    if (!bPath) return 0;
    // A final "*" takes the rest of one path component. In path mode "a*" refuses "ab/c" unless
    // TAV_FNM_LEADING_DIR lets the match end at the slash.
    return ((nFlags & TAV_FNM_LEADING_DIR) != 0 || tav_strchr(pszText, '/') == nullptr) ? 0 : 1;
  }
  // In path mode the star cannot cross a slash, so the only place where a following "/" can match
  // is the next slash; jumping there avoids trying each position.
  if (*pszPattern == '/' && bPath) {
    const char* pSlash = tav_strchr(pszText, '/');
    return pSlash == nullptr ? 1 : MatchFrom(pszPattern, pSlash, pszStart, nFlags);
  }
  for (; *pszText != 0; ++pszText) {
    // Tries the rest of the pattern at each position, the shortest stretch for the star first. The
    // leading period was checked above, so the flag is cleared for the whole recursive match.
    if (MatchFrom(pszPattern, pszText, pszStart, nFlags & ~TAV_FNM_PERIOD) == 0) return 0;
    // Comes after the attempt at this position: the rest of the pattern may start at the slash,
    // but the star may not swallow it.
    if (*pszText == '/' && bPath) break;
  }
  return 1;
}

int MatchFrom(const char* pszPattern, const char* pszText, const char* pszStart, int nFlags) {
  for (;;) {
    char c = *pszPattern++;
    switch (c) {
      case 0:
        if ((nFlags & TAV_FNM_LEADING_DIR) != 0 && *pszText == '/') return 0;
        return *pszText == 0 ? 0 : 1;
      case '?':
        if (*pszText == 0 || (*pszText == '/' && (nFlags & TAV_FNM_PATHNAME) != 0)) return 1;
        if (IsLeadingPeriod(pszText, pszStart, nFlags)) return 1;
        ++pszText;
        continue;
      case '*':
        return MatchStar(pszPattern, pszText, pszStart, nFlags);
      case '[':
        if (*pszText == 0 || (*pszText == '/' && (nFlags & TAV_FNM_PATHNAME) != 0)) return 1;
        // rangematch returns the position after "]", so the loop resumes behind the set; null
        // covers both a refused byte and a set without its end.
        pszPattern = rangematch(pszPattern, *pszText, nFlags);
        if (pszPattern == nullptr) return 1;
        ++pszText;
        continue;
      case '\\':
        if ((nFlags & TAV_FNM_NOESCAPE) == 0) {
          c = *pszPattern++;
          if (c == 0) {
            // A backslash at the very end stands for itself. Stepping back lets the next round
            // read the terminator instead of running past it.
            c = '\\';
            --pszPattern;
          }
        }
        break;
      default:
        break;
    }
    // c is never 0 here, so the end of the text cannot compare equal and pszText does not move
    // beyond its terminator.
    if (c == *pszText ||
        ((nFlags & TAV_FNM_CASEFOLD) != 0 && AsciiLower(c) == AsciiLower(*pszText))) {
      ++pszText;
      continue;
    }
    // The text ran out first. Pattern "/a/b" accepts "/a", because the pattern stands at a slash;
    // the second condition covers the text "/", where the slash is already consumed and the
    // pattern stands at "a".
    if ((nFlags & TAV_FNM_PREFIX_DIRS) != 0 && *pszText == 0 &&
        ((c == '/' && pszText != pszStart) || (pszText == pszStart + 1 && *pszStart == '/'))) {
      return 0;
    }
    return 1;
  }
}

bool HasWildcards(const TAV::CStringT<char>& s) { return s.FindOneOf("*?[]") >= 0; }

}  // namespace

int TavStrCompareNaturalRightW(const char16_t* p1, const char16_t* p2) {
  // The first differing digit decides only if both runs end together. 123 and 124 give -1 from the
  // bias; for 99 and 100 the bias is 1, but the shorter run ends first and the result is -1.
  int nBias = 0;
  for (;; ++p1, ++p2) {
    const bool b1 = IsDigitAt(p1);
    const bool b2 = IsDigitAt(p2);
    if (!b1 && !b2) return nBias;
    if (!b1) return -1;
    if (!b2) return 1;
    if (nBias == 0 && *p1 != *p2) nBias = *p1 < *p2 ? -1 : 1;
  }
}

int TavStrCompareNaturalLeftW(const char16_t* p1, const char16_t* p2) {
  // The first difference decides at once, whatever the lengths: "05" comes before "1" because 0 is
  // less than 1. If one run is the beginning of the other, the shorter comes first.
  for (;; ++p1, ++p2) {
    const bool b1 = IsDigitAt(p1);
    const bool b2 = IsDigitAt(p2);
    if (!b1 && !b2) return 0;
    if (!b1) return -1;
    if (!b2) return 1;
    if (*p1 != *p2) return *p1 < *p2 ? -1 : 1;
  }
}

int TavStrCompareNaturalW(const char16_t* psz1, const char16_t* psz2) {
  int i1 = 0;
  int i2 = 0;
  for (;;) {
    while (psz1[i1] != 0 && IsWCharSpace(psz1[i1])) ++i1;
    while (psz2[i2] != 0 && IsWCharSpace(psz2[i2])) ++i2;
    const char16_t a = psz1[i1];
    const char16_t b = psz2[i2];
    if (IsDigitAt(psz1 + i1) && IsDigitAt(psz2 + i2)) {
      const int n = (a == u'0' || b == u'0') ? TavStrCompareNaturalLeftW(psz1 + i1, psz2 + i2)
                                             : TavStrCompareNaturalRightW(psz1 + i1, psz2 + i2);
      // A result of 0 means identical runs. They are then stepped over one unit at a time, and
      // comparing their remaining tails again gives 0 too.
      if (n != 0) return n;
    }
    if (a == 0 && b == 0) return 0;
    bool bDone = false;
    // The order of this list puts "_" before "~", since "~" lies above "0" and loses to "_" in the
    // first round. Characters below "0" are left to the ordinary comparison.
    for (const char16_t chLow : {u'_', u'~'}) {
      if (a == chLow && b == chLow) {
        bDone = true;
      } else if (a == chLow && b >= u'0') {
        return -1;
      } else if (b == chLow && a >= u'0') {
        return 1;
      }
    }
    if (!bDone) {
      const char16_t la = WCharToLower(a);
      const char16_t lb = WCharToLower(b);
      const int nDiff = tav_cmpchr(la, lb);
      if (nDiff != 0) return nDiff < 0 ? -1 : 1;
      // Same letter in different case: la differs from a when a is the upper-case form, so "File"
      // sorts before "file". This decides at once, before later characters are looked at.
      if (a != b) return la != a ? -1 : 1;
    }
    ++i1;
    ++i2;
  }
}

int StrCmpLogicalW(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2) {
  UCollator* pCollator = LogicalCollator();
  if (pCollator == nullptr) return str1.CompareNoCase(str2.GetRawString());
  // Lengths are passed explicitly, so the collator does not depend on a terminator.
  const UCollationResult r = ucol_strcoll(pCollator, str1.GetRawString(), str1.GetLength(),
                                          str2.GetRawString(), str2.GetLength());
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

const char* rangematch(const char* pszPattern, char ch, int nFlags) {
  const bool bNegate = *pszPattern == '!' || *pszPattern == '^';
  if (bNegate) ++pszPattern;
  const bool bFold = (nFlags & TAV_FNM_CASEFOLD) != 0;
  const bool bEscapes = (nFlags & TAV_FNM_NOESCAPE) == 0;
  const unsigned char test = static_cast<unsigned char>(bFold ? AsciiLower(ch) : ch);
  bool bOk = false;
  // Reading goes on after a hit, because the caller needs the position behind "]". A "]" meant as
  // a member has to be written "\]".
  for (char c = *pszPattern++; c != ']'; c = *pszPattern++) {
    if (c == '\\' && bEscapes) c = *pszPattern++;
    if (c == 0) return nullptr;
    if (bFold) c = AsciiLower(c);
    // A "-" right before "]" is no range: "[a-]" holds the two members "a" and "-".
    if (*pszPattern == '-' && pszPattern[1] != 0 && pszPattern[1] != ']') {
      char c2 = pszPattern[1];
      pszPattern += 2;
      if (c2 == '\\' && bEscapes) c2 = *pszPattern++;
      if (c2 == 0) return nullptr;
      if (bFold) c2 = AsciiLower(c2);
      // Compared as unsigned bytes, so ranges reaching above 0x7F keep their order where char is
      // signed. A range written backwards, such as "z-a", accepts nothing.
      if (static_cast<unsigned char>(c) <= test && test <= static_cast<unsigned char>(c2)) {
        bOk = true;
      }
    } else if (static_cast<unsigned char>(c) == test) {
      bOk = true;
    }
  }
  // Accepts when exactly one of the two is set: "[!a]" against "b" has bOk false and bNegate true,
  // so the position is returned.
  return bOk == bNegate ? nullptr : pszPattern;
}

int tav_fnmatch(const char* pszPattern, const char* pszText, int nFlags) {
  // A null argument counts as no match rather than as an error.
  if (pszPattern == nullptr || pszText == nullptr) return 1;
  return MatchFrom(pszPattern, pszText, pszText, nFlags);
}

bool QzPathMatchPattern(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sPattern) {
  // The arguments change places here: the path comes first in this function, the pattern first in
  // tav_fnmatch.
  return tav_fnmatch(sPattern.GetRawString(), sPath.GetRawString(), TAV_FNM_CASEFOLD) == 0;
}

bool QzPathMatchPatt(const char* pszPath, const char* pszPattern) {
  return tav_fnmatch(pszPattern, pszPath, TAV_FNM_CASEFOLD) == 0;
}

bool QzMatchPathToPattern(const TAV::CStringT<char>& sPath, TAV::CStringT<char> sPattern) {
  if (!HasWildcards(sPattern)) {
    if (sPattern.IsEmpty()) return true;
    // The added slash keeps the match on a folder border: "/data" becomes "/data/", which
    // "/database" does not begin with.
    if (sPattern[sPattern.GetLength() - 1] != '/') sPattern += "/";
    const int n = sPattern.GetLength();
    const char* pPath = sPath.GetRawString();
    const char* pPattern = sPattern.GetRawString();
    // The folder itself, compared without the added slash: for "/data/" n is 6, and the path
    // "/data" has 5 bytes.
    if (sPath.GetLength() == n - 1 && tav_strnicmp(pPath, pPattern, n - 1) == 0) return true;
    return sPath.GetLength() >= n && tav_strnicmp(pPath, pPattern, n) == 0;
  }
  if (StrRightEq(sPattern, TAV::CStringT<char>("/*"))) sPattern.Delete(sPattern.GetLength() - 2, 2);
  if (StrRightEq(sPattern, TAV::CStringT<char>("/"))) sPattern.Delete(sPattern.GetLength() - 1, 1);
  return QzPathMatchPattern(sPath, sPattern) || QzPathMatchPattern(sPath, sPattern + "/*");
}

// tav-string-util-cut.cpp: the helpers that test containment and cut a
// string at a character, a set of characters or a substring.
//
// Positions come from the string class's `Find`, `FindOneOf` and
// `ReverseFind`; parts are made with `Left` and `Mid`. Outputs are computed
// in full before any is assigned, so a caller may pass the source string as
// an output.
#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

// All the pair splitters end here. On a miss the whole source goes to the left part, and the left
// is assigned before the right is emptied, so a caller that passes the source as the right output
// still gets its text. On a hit `nSepLen` characters at `iPos` are dropped: "k::v" with position 1
// and length 2 gives "k" and "v".
template <typename T>
bool SplitAt(const TAV::CStringT<T>& strSource, TAV::CStringT<T>& strLeft,
             TAV::CStringT<T>& strRight, int iPos, int nSepLen) {
  if (iPos < 0) {
    strLeft = strSource;
    strRight.Empty();
    return false;
  }
  const TAV::CStringT<T> sLeft = strSource.Left(iPos);
  const TAV::CStringT<T> sRight = strSource.Mid(iPos + nSepLen);
  strLeft = sLeft;
  strRight = sRight;
  return true;
}

// Explicit ranges keep the answer independent of the locale; bytes from 0x80 up fall outside both
// ranges.
bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

}  // namespace

// The lengths are compared first, so `memcmp` never reads past the shorter text. Case counts, and
// so do NUL bytes inside the text.
bool StrEqBytes(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2) {
  return str1.GetLength() == str2.GetLength() &&
         memcmp(str1.GetRawString(), str2.GetRawString(), size_t(str1.GetLength())) == 0;
}

bool StrContains(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strNeedle) {
  return str.Find(strNeedle.GetRawString(), 0) != -1;
}

bool StrContainsNoCase(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strNeedle) {
  TAV::CStringT<char> sText(str);
  TAV::CStringT<char> sNeedle(strNeedle);
  sText.MakeLower();
  sNeedle.MakeLower();
  return sText.Find(sNeedle.GetRawString(), 0) != -1;
}

// The empty string passes, because the loop finds nothing to reject. A digit, a space or a byte
// from 0x80 up fails it.
bool StrContainsOnlyLetters(const TAV::CStringT<char>& str) {
  const char* p = str.GetRawString();
  for (int i = 0; i < str.GetLength(); ++i) {
    if (!IsAsciiLetter(p[i])) return false;
  }
  return true;
}

bool StrTrimRightTail(TAV::CStringT<char>& str, const TAV::CStringT<char>& strTail) {
  if (!StrRightEqNoCase(str, strTail)) return false;
  // The cut goes by the length of the tail, so it relies on the test above having matched. "a.TXT"
  // with ".txt" keeps 5 - 4 = 1 character, "a".
  str = str.Left(str.GetLength() - strTail.GetLength());
  return true;
}

TAV::CStringT<char> StrBeforeSuffixA(const TAV::CStringT<char>& str,
                                     const TAV::CStringT<char>& strSuffix) {
  TAV::CStringT<char> sRest;
  // The condition runs first and fills `sRest`; without a match the text comes back whole.
  return StrRightEqNoCaseRem(str, strSuffix, sRest) ? sRest : str;
}

// For "a=b=c" and '=' this gives "a", `StrCharToTailA` "b=c" and `StrRightToChar` "c". Each
// returns the whole text when the character is absent, so the result alone does not tell a caller
// whether it was found.
TAV::CStringT<char> StrLeftToCharA(const TAV::CStringT<char>& str, char ch) {
  const int iPos = str.Find(ch, 0);
  return iPos < 0 ? str : str.Left(iPos);
}

TAV::CStringT<char> StrCharToTailA(const TAV::CStringT<char>& str, char ch) {
  const int iPos = str.Find(ch, 0);
  return iPos < 0 ? str : str.Mid(iPos + 1);
}

TAV::CStringT<char> StrRightToChar(const TAV::CStringT<char>& str, char ch) {
  const int iPos = str.ReverseFind(ch);
  return iPos < 0 ? str : str.Mid(iPos + 1);
}

// Returns what stands before the last `ch`, not after it: "a/b/c" with '/' gives "a/b".
TAV::CStringT<char16_t> StrSepToRightW(const TAV::CStringT<char16_t>& str, char16_t ch) {
  const int iPos = str.ReverseFind(ch);
  return iPos < 0 ? str : str.Left(iPos);
}

TAV::CStringT<char> StrLeftToOneOfA(const TAV::CStringT<char>& str, const char* pszSet) {
  const int iPos = str.FindOneOf(pszSet, 0);
  return iPos < 0 ? str : str.Left(iPos);
}

TAV::CStringT<char> StrLeftToStrA(const TAV::CStringT<char>& str,
                                  const TAV::CStringT<char>& strSub) {
  const int iPos = str.Find(strSub.GetRawString(), 0);
  return iPos < 0 ? str : str.Left(iPos);
}

// Counts below 1 are taken as 1, and a text with fewer than `n` matches is returned whole. "a.b.c"
// with n = 2 and '.' finds positions 1 and 3 and gives "a.b".
TAV::CStringT<char> StrLeftToNthCharA(const TAV::CStringT<char>& str, int n, char ch) {
  int iPos = -1;
  for (int i = 0; i < (n < 1 ? 1 : n); ++i) {
    // Starting from -1 makes the first search begin at 0; later ones begin just after the previous
    // match, so no match is counted twice.
    iPos = str.Find(ch, iPos + 1);
    if (iPos < 0) return str;
  }
  return str.Left(iPos);
}

bool StrSplitByOneOf(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                     TAV::CStringT<char>& strRight, const char* pszSet) {
  // The length is 1 because one character of the set matched, however many the set holds; that
  // character lands in neither part.
  return SplitAt(strSource, strLeft, strRight, strSource.FindOneOf(pszSet, 0), 1);
}

bool StrSplitByOneOf(const TAV::CStringT<char16_t>& strSource, TAV::CStringT<char16_t>& strLeft,
                     TAV::CStringT<char16_t>& strRight, const char16_t* pszSet) {
  return SplitAt(strSource, strLeft, strRight, strSource.FindOneOf(pszSet, 0), 1);
}

bool StrSplitByStr(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                   TAV::CStringT<char>& strRight, const TAV::CStringT<char>& strSep) {
  return SplitAt(strSource, strLeft, strRight, strSource.Find(strSep.GetRawString(), 0),
                 strSep.GetLength());
}

bool StrSplitByStr(const TAV::CStringT<char16_t>& strSource, TAV::CStringT<char16_t>& strLeft,
                   TAV::CStringT<char16_t>& strRight, const TAV::CStringT<char16_t>& strSep) {
  return SplitAt(strSource, strLeft, strRight, strSource.Find(strSep.GetRawString(), 0),
                 strSep.GetLength());
}

// Splits at the first comma outside parentheses: "f(a,b),c" skips the comma at depth 1 and splits
// at index 6 into "f(a,b)" and "c".
bool StrSplitByComma(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                     TAV::CStringT<char>& strRight) {
  const char* p = strSource.GetRawString();
  int nDepth = 0;
  for (int i = 0; i < strSource.GetLength(); ++i) {
    if (p[i] == '(') {
      ++nDepth;
    } else if (p[i] == ')') {
      --nDepth;
    } else if (p[i] == ',' && nDepth == 0) {
      return SplitAt(strSource, strLeft, strRight, i, 1);
    }
  }
  // Unlike the other splitters, a miss here leaves both outputs untouched.
  return false;
}

// Removes one pair per call, the first opening mark and the first closing mark after it: "a[[b]]c"
// has them at 1 and 4 and becomes "ac".
void StrRemoveDelimitedSubstring(TAV::CStringT<char>& str, const TAV::CStringT<char>& strOpen,
                                 const TAV::CStringT<char>& strClose) {
  const int iOpen = str.Find(strOpen.GetRawString(), 0);
  if (iOpen < 0) return;
  // Searching from behind the opening mark lets both marks be the same text without the opening
  // one being taken as its own end.
  const int iClose = str.Find(strClose.GetRawString(), iOpen + strOpen.GetLength());
  // An unclosed remark is left in place: cutting to the end could drop the
  // rest of a reply that merely holds a stray delimiter.
  if (iClose < 0) return;
  str = str.Left(iOpen) + str.Mid(iClose + strClose.GetLength());
}

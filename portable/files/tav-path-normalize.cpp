// tav-path-normalize.cpp: cleaning and checking paths and file names
// (tav-path-normalize.h). The component walk of `TavNormalizePath` is one
// template over 8-bit and 16-bit text.
#include "portable/files/tav-path-normalize.h"

#include "portable/core/tav-string-util.h"
#include "portable/core/tav-utf.h"
#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

namespace {

const char kStandardSet[] = "?:\\<>|*\"\r\n";
const char kBadPathSet[] = "?\\<>|*\"\r\n";
const char kFileNameSet[] = "\\/:*?\"<>|\r\n\t";

bool HasAnyOf(const CStr& s, const char* pszSet) { return s.FindOneOf(pszSet) >= 0; }

// `p` is the start of the component under test and `c` its end. After a removal `p` is placed on
// the component that moved up, so that one is tested next.
template <typename T>
TAV::CStringT<T> NormalizePathT(const TAV::CStringT<T>& sIn, T chSep, int nStart) {
  TAV::CStringT<T> s = sIn;
  int p = nStart < 0 ? 0 : nStart;
  for (;;) {
    int n = s.GetLength();
    if (p >= n) break;
    int c = s.Find(chSep, p);
    if (c < 0) c = n;
    // An empty component ends the walk, so doubled separators have to be collapsed beforehand, and
    // an absolute path needs a start of 1 to get past its leading separator.
    if (c == p) break;
    int nLen = c - p;
    if (nLen == 1 && s[p] == '.') {
      if (p > 0) {
        // In "/a/./b" with p = 3 this deletes positions 2 and 3, which leaves "/a/b" with `p` on
        // the "b".
        s.Delete(p - 1, 2);  // the separator before it and the dot
      } else {
        s.Delete(0, c < n ? 2 : 1);
      }
      continue;
    }
    if (nLen == 2 && s[p] == '.' && s[p + 1] == '.') {
      // Looks for the separator in front of the previous component. In "/a/b/../c", p = 5 and c =
      // 7, so `i` stops at 2; deleting 5 characters from there leaves "/a/c", and p = 3 is the
      // "c".
      int i = p - 2;
      while (i >= 0 && s[i] != chSep) --i;
      if (i >= 0) {
        s.Delete(i, c - i);
        p = i + 1;
        continue;
      }
      // Nothing before it to take away: the ".." stays.
    }
    p = c + 1;
  }
  int n = s.GetLength();
  if (n > 0 && s[n - 1] == chSep) s.Delete(n - 1, 1);
  return s;
}

template <typename T>
void CollapseSeps(TAV::CStringT<T>& s, const T* pszDouble, const T* pszSingle) {
  if (s.GetLength() < 3) return;
  // A single pass can leave doubles behind: a run of four becomes two, then one. The loop ends
  // when a pass replaces nothing.
  while (s.Replace(pszDouble, pszSingle) > 0) {
  }
}

}  // namespace

CStr QzNormalizePath(const CStr& sText, bool bSlashForbidden, bool bSkipStandardSet,
                     bool& bChanged) {
  bChanged = false;
  CStr sSet = bSkipStandardSet ? CStr() : CStr(kStandardSet);
  if (bSlashForbidden) sSet += '/';
  CStr s = sText;
  // With the standard set skipped and "/" allowed the set is empty, and the text comes back as it
  // is with `bChanged` false.
  if (sSet.IsEmpty() || !HasAnyOf(s, sSet.GetRawString())) return s;
  for (int i = 0; i < sSet.GetLength(); ++i) s.Replace(sSet[i], '_');
  bChanged = true;
  return s;
}

// Both texts get the same replacements, so different forbidden characters compare equal: "x/a:b"
// ends with "a?b", as both endings become "a_b".
bool QzRightEqNormalized(const CStr& sText, const CStr& sEnd) {
  bool bChanged = false;
  return StrRightEqNoCase(QzNormalizePath(sText, true, false, bChanged),
                          QzNormalizePath(sEnd, true, false, bChanged));
}

void TavNormalizeDirSepsA(CStr& sPath) {
  TAV_SOFTASSERT(sPath.Find('\\') < 0);
  CollapseSeps<char>(sPath, "//", "/");
}

void TavNormalizeDirSeps(CWStr& sPath) {
  TAV_SOFTASSERT(sPath.Find(u'\\') < 0);
  CollapseSeps<char16_t>(sPath, u"//", u"/");
}

CStr TavNormalizePathA(const CStr& sPath, char chSep, int nStart) {
  return NormalizePathT<char>(sPath, chSep, nStart);
}

CWStr TavNormalizePath(const CWStr& sPath, char16_t chSep, int nStart) {
  return NormalizePathT<char16_t>(sPath, chSep, nStart);
}

// Collapsing must come first, because the walk stops at an empty component and would leave any "."
// or ".." after a "//" in place.
CWStr TavGetNormalizedPath(const CWStr& sPath) {
  CWStr s = sPath;
  CollapseSeps<char16_t>(s, u"//", u"/");
  return TavNormalizePath(s, u'/', 1);
}

CStr TavGetNormalizedPathA(const CStr& sPath) {
  return QzPathUnicodeToUtf8(TavGetNormalizedPath(QzPathUtf8ToUnicode(sPath)));
}

bool TavIsGoodFilePath(const CStr& sPath, CStr& sErr) {
  if (sPath.IsEmpty()) {
    sErr = "File Path cannot be empty";
    return false;
  }
  if (sPath[0] != '/') {
    sErr = "File Path must start with '/'";
    return false;
  }
  CWStr sWide = QzPathUtf8ToUnicode(sPath);
  for (int i = 0; i < sWide.GetLength(); ++i) {
    char16_t ch = sWide[i];
    // The limit of 128 protects the cast to `char`: U+013F, cut to its low byte 0x3F, would
    // otherwise be taken for "?".
    if (ch < 128 && ch != 0 && CStr(kBadPathSet).Find(static_cast<char>(ch)) >= 0) {
      sErr.Format("Bad char at position %d: %c", i, static_cast<char>(ch));
      return false;
    }
  }
  return true;
}

void TavReplaceInvalidFileNameChars(CStr& sName, bool bCollapse) {
  for (const char* p = kFileNameSet; *p != 0; ++p) sName.Replace(*p, '_');
  // Embedded NUL bytes: the string keeps its length past them.
  char* pBuf = sName.GetBuffer(sName.GetLength());
  int nLen = sName.GetLength();
  for (int i = 0; i < nLen; ++i) {
    if (pBuf[i] == 0) pBuf[i] = '_';
  }
  sName.ReleaseBuffer(nLen);
  if (!bCollapse) return;
  // Each pass halves a run, rounding up: eight goes to 4, 2, 1, while nine goes to 5, 3, 2 and
  // keeps a double.
  for (int n = 0; n < 3; ++n) sName.Replace("__", "_");
}

bool TavShorterFileNameByUtf8Length(CStr& sName, int nMaxUtf8, int nReserved, bool bKeepExt,
                                    bool bAddDigest) {
  TAV_SOFTASSERT(nMaxUtf8 > 0);
  if (sName.GetLength() <= nMaxUtf8) return false;
  int nBudget = nMaxUtf8 - nReserved;
  CStr sBase = sName, sExt;
  if (bKeepExt) {
    TavSplitFilePathExt(sName, sBase, sExt);
    nBudget -= sExt.GetLength();
  }
  CStr sDigest;
  if (bAddDigest) {
    // The digest is taken from the whole name before the cut, so long names that share their
    // beginning still get different results.
    sDigest = QzMd5HashAsHexStr(sName);
    nBudget -= 32;
  }
  TAV_SOFTASSERT(nBudget > 0);
  int nCut = 0;
  const char* p = sBase.GetRawString();
  for (int i = 1; i <= sBase.GetLength() && i <= nBudget; ++i) {
    // `b` is the first byte that a cut at `i` would drop. A continuation byte (0x80 to 0xBF) there
    // means the cut would split a character, so `nCut` stays at the last boundary. With bytes 61
    // C3 A9 and a budget of 2, i = 1 is accepted and i = 2 is not, leaving one byte.
    unsigned char b = i < sBase.GetLength() ? static_cast<unsigned char>(p[i]) : 0;
    if (i == sBase.GetLength() || b < 0x80 || b >= 0xC0) nCut = i;
  }
  if (nCut == sBase.GetLength()) return false;
  sName = sBase.Left(nCut) + sDigest + (bKeepExt ? sExt : CStr());
  return true;
}

// The trimming is done in place and remains even when the answer is false.
bool TavNormalizeFileName(CStr& sName, int nMaxUtf8, bool bKeepExt) {
  sName.TrimLeft();
  sName.TrimRight(". ");
  if (sName.IsEmpty() || sName[0] == '.' || HasAnyOf(sName, kFileNameSet)) return false;
  if (nMaxUtf8 > 0) TavShorterFileNameByUtf8Length(sName, nMaxUtf8, 0, bKeepExt, false);
  return true;
}

// Replacing first means that the character test of `TavNormalizeFileName` finds nothing to reject;
// a name that is empty or begins with "." after trimming still gives false.
bool TavMakeValidFileName(CStr& sName, int nMaxUtf8) {
  TavReplaceInvalidFileNameChars(sName, true);
  return TavNormalizeFileName(sName, nMaxUtf8, false);
}

bool TavIsValidFileName(const CStr& sName) {
  int n = sName.GetLength();
  // The empty name has to leave here, since the tests below read the first and the last character.
  if (n == 0) return false;
  if (sName[0] == ' ' || sName[0] == '.') return false;
  if (sName[n - 1] == '.' || sName[n - 1] == ' ') return false;
  return !HasAnyOf(sName, kFileNameSet);
}

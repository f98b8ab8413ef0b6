// tav-path-relation.cpp: relations between two paths: inside, relative
// path, matching elements and the common part.
//
// The inside tests ignore case; the element counts and the common part
// compare exactly.
#include "portable/files/tav-path.h"

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-string-util.h"

bool QzIsAbsPath(const TAV::CStringT<char>& sPath) { return !sPath.IsEmpty() && sPath[0] == '/'; }

bool TavIsSubPathA(const TAV::CStringT<char>& sParent, const TAV::CStringT<char>& sChild) {
  const int nParent = sParent.GetLength();
  if (nParent == 0) return true;
  if (nParent == sChild.GetLength()) return StrEqNoCaseUtf8(sParent, sChild);
  return nParent < sChild.GetLength() && sChild[nParent] == '/' &&
         StrLeftEqNoCaseUtf8(sChild, sParent);
}

bool TavIsSubPath(const TAV::CStringT<char16_t>& sParent, const TAV::CStringT<char16_t>& sChild) {
  const int nParent = sParent.GetLength();
  if (nParent == 0) return true;
  if (nParent == sChild.GetLength()) return sParent.CompareNoCase(sChild) == 0;
  return nParent < sChild.GetLength() && sChild[nParent] == u'/' &&
         StrLeftEqNoCase(sChild, sParent);
}

namespace {

// The relative part of a child already known to be inside the parent.
template <typename T>
TAV::CStringT<T> RelativePart(const TAV::CStringT<T>& sParent, const TAV::CStringT<T>& sChild) {
  const int nParent = sParent.GetLength();
  if (nParent == 0) return sChild;
  if (nParent == sChild.GetLength()) return TAV::CStringT<T>();
  return sChild.Mid(nParent + 1);
}

// The walk over both paths' shared leading units; the rules are in the
// header. `c` counts the slashes met so far.
template <typename T>
int CountMatching(const TAV::CStringT<T>& s1, const TAV::CStringT<T>& s2, int nLimit) {
  const int n1 = s1.GetLength();
  const int n2 = s2.GetLength();
  const int n = n1 < n2 ? n1 : n2;
  if (n == 0) return 0;
  int c = 0;
  for (int i = 0; i < n; i++) {
    if (s1[i] != s2[i]) return c - 1;
    if (s1[i] != static_cast<T>('/')) continue;
    if (c > 0 && nLimit >= 0 && c >= nLimit) return c;
    c++;
  }
  if (n1 == n2) return c;
  const TAV::CStringT<T>& sLonger = n1 > n2 ? s1 : s2;
  return sLonger[n] == static_cast<T>('/') ? c : c - 1;
}

// Where a path is cut for the common part: its whole length when the shared
// prefix covers it, else the last "/" at or before `iShared`, or -1.
int CommonCut(const TAV::CStringT<char>& sPath, int iShared) {
  if (iShared == sPath.GetLength()) return iShared;
  for (int i = iShared; i >= 0; i--) {
    if (sPath[i] == '/') return i;
  }
  return -1;
}

}  // namespace

bool TavGetRelativePathA(const TAV::CStringT<char>& sParent, const TAV::CStringT<char>& sChild,
                         TAV::CStringT<char>& sRelative) {
  if (!TavIsSubPathA(sParent, sChild)) return false;
  sRelative = RelativePart(sParent, sChild);
  return true;
}

bool TavGetRelativePath(const TAV::CStringT<char16_t>& sParent,
                        const TAV::CStringT<char16_t>& sChild, TAV::CStringT<char16_t>& sRelative) {
  if (!TavIsSubPath(sParent, sChild)) return false;
  sRelative = RelativePart(sParent, sChild);
  return true;
}

TAV::CStringT<char> TavTryGetRelativePathA(const TAV::CStringT<char>& sParent,
                                           const TAV::CStringT<char>& sChild) {
  return TavIsSubPathA(sParent, sChild) ? RelativePart(sParent, sChild) : sChild;
}

TAV::CStringT<char16_t> TavTryGetRelativePath(const TAV::CStringT<char16_t>& sParent,
                                              const TAV::CStringT<char16_t>& sChild) {
  return TavIsSubPath(sParent, sChild) ? RelativePart(sParent, sChild) : sChild;
}

int TavCountMatchingPathElementsA(const TAV::CStringT<char>& sPath1,
                                  const TAV::CStringT<char>& sPath2, int nLimit) {
  return CountMatching(sPath1, sPath2, nLimit);
}

int TavCountMatchingPathElements(const TAV::CStringT<char16_t>& sPath1,
                                 const TAV::CStringT<char16_t>& sPath2, int nLimit) {
  return CountMatching(sPath1, sPath2, nLimit);
}

TAV::CStringT<char> TavGetCommonPath(const TAV::CStringT<char>& sPath1,
                                     const TAV::CStringT<char>& sPath2) {
  const char* psz2 = sPath2.GetRawString();
  const int iShared = static_cast<int>(tav_str_left_cmp(sPath1.GetRawString(), psz2) - psz2);
  const int nCut1 = CommonCut(sPath1, iShared);
  const int nCut2 = CommonCut(sPath2, iShared);
  const int nCut = nCut1 < nCut2 ? nCut1 : nCut2;
  return nCut < 0 ? TAV::CStringT<char>() : sPath1.Left(nCut);
}

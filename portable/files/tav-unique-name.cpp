// tav-unique-name.cpp: unique copy names and product-file detection
// (tav-unique-name.h).
#include "portable/files/tav-unique-name.h"

#include <cctype>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-gf.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

// True when the pattern holds exactly one conversion and it takes an int
// ("%d", "%03i", "%u"; "%%" is a literal percent sign).
bool IsIntFormat(const char* p) {
  int nConversions = 0;
  for (; *p != 0; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    ++p;
    while (*p != 0 && strchr("-+ #0123456789", *p) != nullptr) ++p;
    // Rejects what does not take one plain int, such as "%s" or "%ld", and a lone percent sign at
    // the end, where the loop would otherwise step past the terminator.
    if (*p == 0 || strchr("diuxX", *p) == nullptr) return false;
    ++nConversions;
  }
  return nConversions == 1;
}

// The index of the last occurrence of `sPart` in `s`, ignoring ASCII case.
int FindLastNoCase(const CStr& s, const CStr& sPart) {
  CStr sLow = s, sPartLow = sPart;
  sLow.MakeLower();
  sPartLow.MakeLower();
  int iLast = -1;
  for (int i = sLow.Find(sPartLow.GetRawString(), 0); i >= 0;
       i = sLow.Find(sPartLow.GetRawString(), i + 1)) {
    iLast = i;
  }
  return iLast;
}

bool IsEmptyOrNumber(const CStr& s) {
  int i = 0;
  while (i < s.GetLength() && isspace(static_cast<unsigned char>(s[i]))) ++i;
  // White space alone is no number: "" and " 3" pass, " " and "3b" do not.
  if (i == s.GetLength()) return s.IsEmpty();
  for (; i < s.GetLength(); ++i) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

bool IsTaken(const CStr& sPath, const char* const* ppszExts) {
  if (TavDoesItemExist(sPath)) return true;
  for (; ppszExts != nullptr && *ppszExts != nullptr; ++ppszExts) {
    if (TavDoesItemExist(sPath + *ppszExts)) return true;
  }
  return false;
}

}  // namespace

// Fixes base, extension and pattern once, then counts up until IsTaken finds no item. With null
// for the last three arguments, "report - Copy3.txt" first tries "report.txt", then "report -
// Copy1.txt" and so on; the name is not reserved, only found free.
CStr GfGetUniqueFileName(const CStr& sFolder, const CStr& sName, bool bNameOnly,
                         const char* pszPattern, int32_t* pnCounter,
                         const char* const* ppszCompanionExts) {
  CStr sBase = sName, sExt;
  int iDot = sName.ReverseFind('.');
  // A dot in front starts no extension: ".profile" stays whole, and "a.tar.gz" splits into "a.tar"
  // and ".gz".
  if (ppszCompanionExts == nullptr && iDot > 0) {
    sBase = sName.Left(iDot);
    sExt = sName.Mid(iDot);
  }
  CStr sPattern = pszPattern != nullptr ? pszPattern : " - Copy";
  bool bFormat = sPattern.Find('%') >= 0 && IsIntFormat(sPattern.GetRawString());
  if (!sPattern.IsEmpty() && sPattern.Find('%') < 0) {
    int iAt = FindLastNoCase(sBase, sPattern);
    // iAt > 0 keeps the base from becoming empty: " - Copy2" is left as it is.
    if (iAt > 0 && IsEmptyOrNumber(sBase.Mid(iAt + sPattern.GetLength()))) sBase = sBase.Left(iAt);
  }
  CStr sDir = sFolder;
  TavAddTailDirSeparator(sDir);
  // Starting at 0 tries the unnumbered name; a caller passing 1 goes straight to numbers.
  int32_t n = pnCounter != nullptr ? *pnCounter : 0;
  CStr sCandidate;
  for (;; ++n) {
    if (n == 0) {
      sCandidate = sBase;
    } else if (bFormat) {
      // The number is formatted apart from sBase, whose own percent signs would otherwise be taken
      // as conversions.
      CStr sNumber;
      sNumber.Format(sPattern.GetRawString(), n);
      sCandidate = sBase + sNumber;
    } else {
      sCandidate.Format("%s%s%d", sBase.GetRawString(), sPattern.GetRawString(), n);
    }
    if (!IsTaken(sDir + sCandidate + sExt, ppszCompanionExts)) break;
  }
  if (pnCounter != nullptr) *pnCounter = n;
  return bNameOnly ? sCandidate : sDir + sCandidate + sExt;
}

bool GfIsGlimforaFile(const CStr& sFileName, bool bStrict) {
  if (sFileName.GetLength() <= 4) return false;
  CStr sExt = sFileName.Right(4);
  sExt.MakeLower();
  for (const char* p : {".gft", ".gfc", ".gfp", ".gfq", ".gfb", ".gfx", ".gfn"}) {
    if (sExt == p) return true;
  }
  if (bStrict) return false;
  return sExt == ".gfo" || sExt == ".psw" || StrEqNoCase(sFileName, "glimforadatahere.txt");
}

bool DoesFolderContainGlimforaFiles(const CStr& sFolder, bool bStrict) {
  CTavFileFind find;
  for (bool bMore = find.AllInFolder(sFolder); bMore;) {
    // FindNextFile loads an entry and tells whether more follow, so the last one is still checked
    // after bMore turns false.
    bMore = find.FindNextFile();
    if (find.IsDots() || find.IsDirectory()) continue;
    if (GfIsGlimforaFile(find.GetFileName(), bStrict)) return true;
  }
  return false;
}

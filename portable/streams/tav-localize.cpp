// tav-localize.cpp: the string table, its string objects and the language
// file reader.
#include "portable/streams/tav-localize.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"

using CStrA = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

struct CLocalizationStringData {
  CStrA sIdName;
  CStrA sDefault;
  CStrA sCurrent;
  bool bLoaded = false;
  const char* pszCompiled = nullptr;
};

TAV::CTavMap<int, CLocalizationStringData>& Strings() {
  static auto* p = new TAV::CTavMap<int, CLocalizationStringData>();
  return *p;
}

TAV::CTavMap<CStrA, int, TAV::CStringElementTraits<CStrA>>& IdToIndex() {
  static auto* p = new TAV::CTavMap<CStrA, int, TAV::CStringElementTraits<CStrA>>();
  return *p;
}

// The argument rules of the file comment, for either string width.
template <typename T>
void FillArgs(TAV::CStringT<T>& s, const TAV::CStringT<T>* pArgs, int nArgs) {
  const T szPct1[] = {'%', '1', 0}, szPctPct[] = {'%', '%', 0}, szPct[] = {'%', 0}, szNone[] = {0};
  if (nArgs == 0) {
    s.Replace(szPct1, szNone);
    s.Replace(szPctPct, szPct);
    return;
  }
  s.Replace(szPctPct, szPct);
  for (int i = 0; i < nArgs; ++i) {
    const T szArg[] = {'%', static_cast<T>('1' + i), 0};
    s.Replace(szArg, pArgs[i].GetRawString());
  }
}

// Backslash escapes of a language file's text.
CStrA Unescape(const CStrA& s) {
  CStrA r;
  for (int i = 0; i < s.GetLength(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.GetLength()) {
      c = s[++i];
      if (c == 'b')
        c = '\b';
      else if (c == 'n')
        c = '\n';
      else if (c == 'r')
        c = '\r';
      else if (c == 't')
        c = '\t';
    }
    r += c;
  }
  return r;
}

bool FailLine(TavTermErr& err, CStrA& sErr, const CStrA& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// One line of a language file. `bSkip`: a comment or an empty line.
bool ParseGfsLine(CStrA sLine, const CStrA& sPath, int nLine, bool& bSkip, CStrA& sName,
                  bool& bHasText, CStrA& sText, TavTermErr& err, CStrA& sErr) {
  bSkip = bHasText = false;
  if (sLine.GetLength() >= 3 && sLine.Left(3) == "\xEF\xBB\xBF") sLine = sLine.Mid(3);
  sLine.Replace("\r", "");
  // Trailing white space is no part of the line, even where it is a control
  // byte (a form feed, a vertical tab): trimmed before the bytes are tested.
  sLine.TrimRight();
  for (int i = 0; i < sLine.GetLength(); ++i) {
    unsigned char c = static_cast<unsigned char>(sLine[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return FailLine(err, sErr,
                      CStrA().Format("Invalid character 0x%02X in file '%s' at line %d", c,
                                     sPath.GetRawString(), nLine));
  }
  if (sLine.IsEmpty() || sLine[0] == '*' || sLine[0] == '#') return (bSkip = true);
  int n = 0;
  while (n < sLine.GetLength() && sLine[n] != ' ' && sLine[n] != '\t' && sLine[n] != '"' &&
         sLine[n] != '=')
    ++n;
  sName = sLine.Left(n);
  CStrA sRest = sLine.Mid(n);
  sRest.TrimLeft();
  if (!sName.IsEmpty() && !sRest.IsEmpty() && sRest[0] == '=') return true;
  // The text runs from the first double quote to the last one of the line.
  const int nFirst = sLine.GetLength() - sRest.GetLength();
  const int nLast = sLine.ReverseFind('"');
  if (sName.IsEmpty() || sRest.IsEmpty() || sRest[0] != '"' || nLast <= nFirst)
    return FailLine(
        err, sErr, CStrA().Format("Bad line in file '%s' at line %d", sPath.GetRawString(), nLine));
  sText = sLine.Mid(nFirst + 1, nLast - nFirst - 1);
  bHasText = true;
  return true;
}

void TakeText(const CStrA& sPath, int nLine, const CStrA& sName, const CStrA& sRaw) {
  int nId = 0;
  if (!IdToIndex().Lookup(sName, nId)) {
    g_lf.WriteDateLogFmtA("String identifier '%s' not found: file '%s' at line %d\n",
                          sName.GetRawString(), sPath.GetRawString(), nLine);
    return;
  }
  CStrA sText = Unescape(sRaw);
  TavRemoveWindowsAcceleratorChars(sText);
  CStrW sTest;
  CStrA sWhy;
  auto* pPair = Strings().Lookup(nId);
  if (pPair == nullptr || !GfUtf8ToUnicode(sText, sTest, sWhy)) {
    g_lf.WriteDateLogFmtA("Invalid chars in file '%s' at line %d: '%s' %s\n", sPath.GetRawString(),
                          nLine, sName.GetRawString(), GfPrintableA(sText).GetRawString());
    return;
  }
  pPair->m_value.sCurrent = sText;
  pPair->m_value.bLoaded = true;
}

}  // namespace

void TavRemoveWindowsAcceleratorChars(CStrA& s) {
  if (s.Find('&') < 0) return;
  CStrA r;
  bool bRemoved = false;
  for (int i = 0; i < s.GetLength(); ++i) {
    if (s[i] != '&') {
      r += s[i];
      continue;
    }
    if (i + 1 == s.GetLength()) {
      if (!bRemoved) r += '&';
      break;
    }
    bRemoved = true;
    r += s[++i];
  }
  s = r;
}

void CLocalizedString::InitLocalization(const char* const* ppTable, int nCount) {
  int nId = 0;
  for (int i = 0; i + 1 < nCount; i += 2) {
    const char* pszName = ppTable[i];
    const char* pszText = ppTable[i + 1] ? ppTable[i + 1] : "";
    if (pszName == nullptr || *pszName == 0) {
      nId = atoi(pszText);
      if (nId < 0) {
        TAV_ASSERT_EX(false, 0, "nIDS>=0", 1);
        return;
      }
      continue;
    }
    CLocalizationStringData d;
    d.sIdName = pszName;
    d.sDefault = pszText;
    TavRemoveWindowsAcceleratorChars(d.sDefault);
    d.sCurrent = d.sDefault;
    d.pszCompiled = pszText;
    Strings().SetAt(nId, d);
    IdToIndex().SetAt(d.sIdName, nId);
    ++nId;
  }
}

void CLocalizedString::SetDefaultLanguage() {
  TAV_ASSERT_EX(!Strings().IsEmpty(), 0, "!g_mStrings.IsEmpty()", 1);
  for (__POSITION* pos = Strings().GetStartPosition(); pos != nullptr;) {
    CLocalizationStringData& d = Strings().GetNext(pos)->m_value;
    d.sCurrent = d.sDefault;
    d.bLoaded = false;
  }
}

CStrA CLocalizedString::LookupStringA(int nId) {
  const auto* pPair = Strings().Lookup(nId);
  if (pPair == nullptr) {
    TAV_ASSERT_EX(false, nId, "CLocalizedString::LookupString: string not loaded", 1);
    return CStrA();
  }
  return pPair->m_value.sCurrent;
}

CStrW CLocalizedString::LookupString(int nId) { return GfUtf8ToUnicode(LookupStringA(nId)); }

CStrA CLocalizedString::LookupStringA(const CStrA& sName) {
  int nId = 0;
  if (!IdToIndex().Lookup(sName, nId)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return CStrA();
  }
  return LookupStringA(nId);
}

CStrW CLocalizedString::LookupString(const CStrA& sName) {
  return GfUtf8ToUnicode(LookupStringA(sName));
}

bool CLocalizedString::IsLoadedString(unsigned nId) {
  return Strings().Lookup(static_cast<int>(nId)) != nullptr;
}

bool CLocalizedString::LoadLocalizedStrings(const CStrA& sPath, TavTermErr& err, CStrA& sErr) {
  SetDefaultLanguage();
  CStrA sName = sPath.Mid(sPath.ReverseFind('/') + 1);
  if (sName.ReverseFind('.') >= 0) sName = sName.Left(sName.ReverseFind('.'));
  if (sPath.IsEmpty() || sName.CompareNoCase("en-english") == 0 ||
      sName.CompareNoCase("default") == 0)
    return true;
  return AddLocalizedStringsFromFile(sPath, err, sErr);
}

bool CLocalizedString::AddLocalizedStringsFromFile(const CStrA& sPath, TavTermErr& err,
                                                   CStrA& sErr) {
  FILE* f = fopen(sPath.GetRawString(), "re");
  if (f == nullptr) {
    sErr = CStrA("cannot open language file ") + sPath + ": " + GetSysErr(errno, err);
    return false;
  }
  char* pszLine = nullptr;
  size_t nCap = 0;
  bool bOk = true;
  for (int nLine = 1; bOk; ++nLine) {
    ssize_t n = getline(&pszLine, &nCap, f);
    if (n < 0) break;
    if (n > 0 && pszLine[n - 1] == '\n') --n;
    bool bSkip = false, bHasText = false;
    CStrA sName, sText;
    bOk = ParseGfsLine(CStrA(pszLine, static_cast<int>(n)), sPath, nLine, bSkip, sName, bHasText,
                       sText, err, sErr);
    if (!bOk || bSkip || sName.Left(10).CompareNoCase("INSTALLER_") == 0) continue;
    if (!bHasText) {
      g_lf.WriteDateLogFmtA("Missing translated text in file '%s' at line %d: '%s' %s\n",
                            sPath.GetRawString(), nLine, sName.GetRawString(), "");
      continue;
    }
    if (sName == "GFS_CODEPAGE" || sName == "GFI_VERSION") continue;
    if (sName == "GFI_INDEX") {
      g_lf.WriteDateLogFmtA("Ignoring GFI_INDEX found in file '%s' at line %d\n",
                            sPath.GetRawString(), nLine);
      continue;
    }
    TakeText(sPath, nLine, sName, sText);
  }
  free(pszLine);
  fclose(f);
  return bOk;
}

CLocalizedString::CLocalizedString(unsigned nId) : CStrW(LookupString(static_cast<int>(nId))) {
  FillArgs<char16_t>(*this, nullptr, 0);
}
CLocalizedString::CLocalizedString(unsigned nId, const CStrW& a1)
    : CStrW(LookupString(static_cast<int>(nId))) {
  const CStrW args[] = {a1};
  FillArgs<char16_t>(*this, args, 1);
}
CLocalizedString::CLocalizedString(unsigned nId, const CStrW& a1, const CStrW& a2)
    : CStrW(LookupString(static_cast<int>(nId))) {
  const CStrW args[] = {a1, a2};
  FillArgs<char16_t>(*this, args, 2);
}
CLocalizedString::CLocalizedString(unsigned nId, const CStrW& a1, const CStrW& a2, const CStrW& a3)
    : CStrW(LookupString(static_cast<int>(nId))) {
  const CStrW args[] = {a1, a2, a3};
  FillArgs<char16_t>(*this, args, 3);
}

CLocalizedStringA::CLocalizedStringA(unsigned nId)
    : CStrA(CLocalizedString::LookupStringA(static_cast<int>(nId))) {
  FillArgs<char>(*this, nullptr, 0);
}
CLocalizedStringA::CLocalizedStringA(unsigned nId, const CStrA& a1)
    : CStrA(CLocalizedString::LookupStringA(static_cast<int>(nId))) {
  const CStrA args[] = {a1};
  FillArgs<char>(*this, args, 1);
}
CLocalizedStringA::CLocalizedStringA(unsigned nId, const CStrA& a1, const CStrA& a2)
    : CStrA(CLocalizedString::LookupStringA(static_cast<int>(nId))) {
  const CStrA args[] = {a1, a2};
  FillArgs<char>(*this, args, 2);
}
CLocalizedStringA::CLocalizedStringA(unsigned nId, const CStrA& a1, const CStrA& a2,
                                     const CStrA& a3)
    : CStrA(CLocalizedString::LookupStringA(static_cast<int>(nId))) {
  const CStrA args[] = {a1, a2, a3};
  FillArgs<char>(*this, args, 3);
}

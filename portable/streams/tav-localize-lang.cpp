// tav-localize-lang.cpp: what describes the chosen language (its names in
// a language file, its two-letter code, the user's locale, the Windows
// locale ids of the language files) and the substitution of words in every
// loaded text.
#include <cstdlib>
#include <utility>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize-internal.h"
#include "portable/streams/tav-localize.h"

using CStrA = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using namespace tav_localize_internal;

// Never freed: read by whoever asks, up to the end of the process.
CStrA& g_sLanguage = *new CStrA();
CStrA& g_sLang = *new CStrA();
CStrW& g_sStringSubstitutions = *new CStrW();
CStrW& g_sStringSubstitutionExclusions = *new CStrW();

const char16_t* const g_Zemo_SubstTable[4] = {u"Quorvane", u"Zemo", u"Quor-vane-no-substitute",
                                              u"Quorvane"};

namespace {

// The languages for which the web site has a section of its own.
const char* const asAvailableForeignSites[] = {"cn", "da", "es", "fr", "jp", "nl", "ru", "tr"};

struct CLcidRow {
  int nLcid;
  const char16_t* pszName;
};

// Searched in this order. Icelandic and Valencian carry 15 and 33280 as
// the language list has always had them.
const CLcidRow g_lcid_table[] = {
    {5121, u"ar-arabic"},
    {1059, u"be-belarusian"},
    {1026, u"bg-bulgarian"},
    {1046, u"br-portuguese-brazilian"},
    {1027, u"ca-catalan"},
    {2052, u"cn-chinese-simplified"},
    {1029, u"cz-czech"},
    {1030, u"da-danish"},
    {1031, u"de-german"},
    {1032, u"el-greek"},
    {1033, u"en-english"},
    {1034, u"es-spanish"},
    {1065, u"fa-persian"},
    {1036, u"fr-french"},
    {1110, u"ga-galego"},
    {1037, u"he-hebrew"},
    {1081, u"hi-hindi"},
    {1038, u"hu-hungarian"},
    {1067, u"hy-armenian"},
    {1057, u"id-indonesian"},
    {15, u"is-icelandic"},
    {1040, u"it-italian"},
    {1041, u"jp-japanese"},
    {1042, u"ko-korean"},
    {1043, u"nl-dutch"},
    {2068, u"nn-norwegian-nynorsk"},
    {1044, u"no-norwegian"},
    {1045, u"pl-polish"},
    {2070, u"pt-portuguese"},
    {1048, u"ro-romanian"},
    {1049, u"ru-russian"},
    {2074, u"sb-serbian-latin"},
    {1051, u"sk-slovak"},
    {3098, u"sr-serbian-cyrillic"},
    {1053, u"sv-swedish"},
    {1055, u"tr-turkish"},
    {1058, u"uk-ukrainian"},
    {33280, u"va-valencian"},
    {1028, u"zh-chinese-traditional"},
};

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The words between the first and second double quote, the third and
// fourth, and so on; an unclosed last word is dropped.
std::vector<CStrW> QuotedWords(const CStrW& s) {
  std::vector<CStrW> words;
  for (int nOpen = s.Find(u'"'); nOpen >= 0;) {
    const int nClose = s.Find(u'"', nOpen + 1);
    if (nClose < 0) break;
    words.push_back(s.Mid(nOpen + 1, nClose - nOpen - 1));
    nOpen = s.Find(u'"', nClose + 1);
  }
  return words;
}

// One search word of the second substitution form with the exception
// words that contain it and where it first stands in each.
struct CSubstitution {
  CStrW sSearch;
  CStrW sReplace;
  std::vector<std::pair<CStrW, int>> exceptions;
};

// Where the search goes on after an occurrence at `p` that an exception
// word protects; -1 when none does.
int ProtectedUpTo(const CStrW& sText, int p, const CSubstitution& sub) {
  for (const auto& [sException, nOffset] : sub.exceptions) {
    const int nStart = p - nOffset;
    if (nStart < 0 || nStart + sException.GetLength() > sText.GetLength()) continue;
    if (sText.Mid(nStart, sException.GetLength()).IsEqualNoCase(sException))
      return nStart + sException.GetLength();
  }
  return -1;
}

void Substitute(CStrW& sText, const CSubstitution& sub) {
  for (int p = GfFindNoCase(sText, sub.sSearch.GetRawString(), 0, false); p >= 0;) {
    int nNext = ProtectedUpTo(sText, p, sub);
    if (nNext < 0) {
      sText = sText.Left(p) + sub.sReplace + sText.Mid(p + sub.sSearch.GetLength());
      nNext = p + sub.sReplace.GetLength();
    }
    p = GfFindNoCase(sText, sub.sSearch.GetRawString(), nNext, false);
  }
}

// Applies `fn` to the UTF-16 form of every current text.
template <typename F>
void ForEachCurrentText(F fn) {
  CLocalizationStringMap& table = *CLocalizedString::GetAllLocalizedStrings();
  for (__POSITION* pos = table.GetStartPosition(); pos != nullptr;) {
    CLocalizationStringData& d = table.GetNext(pos)->m_value;
    CStrW sText = GfUtf8ToUnicode(d.sCurrent);
    fn(sText);
    d.sCurrent = GfUnicodeToUtf8(sText);
  }
}

// The "GFS_LANGUAGE" or "GFS_LANGUAGE_ENGLISH" text of a parsed line, which
// must be UTF-8.
bool TakeName(const CStrA& sText, CStrA& sName, CStrA& sWhy) {
  CStrW sWide;
  if (!GfUtf8ToUnicode(sText, sWide, sWhy)) return false;
  sName = GfUnicodeToUtf8(sWide);
  return true;
}

}  // namespace

bool CLocalizedString::ReadLanguageInfo(const CStrA& sPath, CStrA& sNative, CStrA& sEnglish,
                                        CStrA& sErr) {
  sNative.Empty();
  sEnglish.Empty();
  CGfsLineReader reader(16384);
  TavTermErr errOwn;
  CStrA sWhy;
  if (!reader.Open(sPath, errOwn, sWhy)) {
    sErr = "Can not open localization file: " + sPath + ": " + sWhy;
    return false;
  }
  for (int nLine = 1;; ++nLine) {
    CStrA sLine, sId, sText;
    bool bEof = false, bSkip = false, bEquals = false, bHasText = false;
    if (!reader.ReadLine(sLine, bEof, errOwn, sWhy)) {
      sErr = "Can not read localization file: " + sPath + ": " + sWhy;
      return false;
    }
    if (bEof) break;
    RemoveByteOrderMark(sLine);
    bool bOk = TavParseGfsLine(sLine, sPath, nLine, bSkip, bEquals, sId, bHasText, sText, sWhy);
    // A line without a quoted text names nothing (its text holds the
    // parser's mark, not a name).
    if (bOk && !bSkip && (sId == "GFS_LANGUAGE" || sId == "GFS_LANGUAGE_ENGLISH"))
      bOk = TakeName(bHasText ? sText : CStrA(), sId == "GFS_LANGUAGE" ? sNative : sEnglish, sWhy);
    if (!bOk) {
      sErr = "Can not parse localization file '" + sPath + "': " + sWhy;
      return false;
    }
    if (!bSkip && !sNative.IsEmpty()) return true;
  }
  sErr = "Can not find information in file '" + sPath + "': " + sWhy;
  return false;
}

CStrA CLocalizedString::GetLanguage(bool bCodeOnly) {
  return bCodeOnly ? GetLangCode(false) : g_sLanguage;
}

CStrA GetLangCode(signed char bSiteSectionsOnly) {
  if (g_sLanguage.GetLength() < 4 || g_sLanguage[2] != '-') return CStrA();
  const CStrA sCode = g_sLanguage.Left(2).ToLower();
  if (!bSiteSectionsOnly) return sCode;
  for (const char* pszSite : asAvailableForeignSites)
    if (sCode == pszSite) return sCode;
  return CStrA();
}

CStrW GetLocaleShortName(unsigned long) {
  const char* pszLocale = nullptr;
  for (const char* pszVar : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    pszLocale = getenv(pszVar);
    if (pszLocale != nullptr && *pszLocale != 0) break;
  }
  // "C" and "POSIX" start with fewer than two letters before a separator.
  CStrA s = pszLocale != nullptr ? CStrA(pszLocale) : CStrA();
  if (s.GetLength() < 2 || !IsAsciiLetter(s[0]) || !IsAsciiLetter(s[1]) ||
      (s.GetLength() > 2 && IsAsciiLetter(s[2])))
    return CStrW(u"en");
  return GfUtf8ToUnicode(s.Left(2).ToLower());
}

int GetLCIDFromName(const CStrW&) { return 1033; }

CStrW GetLCnameFromID(int nLcid) {
  for (const CLcidRow& row : g_lcid_table)
    if (row.nLcid == nLcid) return CStrW(row.pszName);
  return CStrW();
}

int GfReplaceNoCase(CStrW& sText, const char16_t* pszSearch, const char16_t* pszReplace, int nStart,
                    bool bBackward) {
  return GfReplaceStr(sText, pszSearch, pszReplace, nStart, false, bBackward);
}

void CLocalizedString::SubstituteStrings(const char16_t* const* ppPairs, int nCount) {
  TAV_ASSERT_EX(nCount % 2 == 0, nCount, "nSubstitutionCount%2==0", 1);
  ForEachCurrentText([&](CStrW& sText) {
    for (int i = 0; i + 1 < nCount; i += 2)
      GfReplaceNoCase(sText, ppPairs[i], ppPairs[i + 1], 0, false);
  });
}

void CLocalizedString::SubstituteStrings(const CStrW& sPairs, const CStrW& sExceptions) {
  const std::vector<CStrW> pairWords = QuotedWords(sPairs);
  std::vector<CSubstitution> subs;
  for (size_t i = 0; i + 1 < pairWords.size(); i += 2) {
    // An empty search word would match everywhere, without end.
    if (!pairWords[i].IsEmpty()) subs.push_back({pairWords[i], pairWords[i + 1], {}});
  }
  for (const CStrW& sException : QuotedWords(sExceptions)) {
    for (CSubstitution& sub : subs) {
      const int nAt = GfFindNoCase(sException, sub.sSearch.GetRawString(), 0, false);
      if (nAt >= 0) sub.exceptions.emplace_back(sException, nAt);
    }
  }
  if (subs.empty()) return;
  ForEachCurrentText([&](CStrW& sText) {
    for (const CSubstitution& sub : subs) Substitute(sText, sub);
  });
}

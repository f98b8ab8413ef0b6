// zm-localize.cpp: the client's interface language (zm-localize.h).
#include "platform/zm-localize.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/zm-sys-text.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/streams/tav-localize-tables.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

TavLangDescrArray& g_aLanguages = *new TavLangDescrArray();
int g_nCurrLangIndex = 0;
CStr& g_sLanguageDir = *new CStr();
CStr& g_sGfsDirPath = *new CStr();
CStr& g_sCurrLang = *new CStr();

namespace {

QzProfileFolderFunc g_pfnProfileFolder = nullptr;
void (*g_pfnInstallUiTextHooks)() = nullptr;

constexpr const char* kEnglishFile = "en-English.gfs";

bool ProfileFolder(CStr& sFolder, TavTermErr& err, CStr& sErr) {
  if (g_pfnProfileFolder == nullptr) {
    err = TavTErr_Failure;
    sErr = "no profile folder";
    return false;
  }
  return g_pfnProfileFolder(sFolder, err, sErr);
}

void SetChosen(const CStr& sLanguage) {
  g_sLanguage = sLanguage;
  g_sLang = sLanguage.Left(2);
}

// Up to 256 bytes of the file; false when it cannot be read.
bool ReadSmallFile(const CStr& sPath, CStr& sText) {
  const int fd = open(sPath.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  size_t nGot = 0;
  bool bOk = true;
  while (nGot < sizeof buf) {
    const ssize_t n = read(fd, buf + nGot, sizeof buf - nGot);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) bOk = false;
    if (n <= 0) break;
    nGot += static_cast<size_t>(n);
  }
  close(fd);
  if (bOk) sText = CStr(buf, static_cast<int>(nGot));
  return bOk;
}

}  // namespace

void QzSetProfileFolderFunc(QzProfileFolderFunc pfn) { g_pfnProfileFolder = pfn; }

void QzSetInstallUiTextHooksFunc(void (*pfn)()) { g_pfnInstallUiTextHooks = pfn; }

bool IsGfsInvisibleToUser(const CStr& sName) {
  return sName.GetLength() >= 7 && sName[2] == '-' && sName[3] == 'z' && sName[4] == 'm';
}

CStr MakeVisibleGfsName(const CStr& sName) {
  if (!IsGfsInvisibleToUser(sName)) return sName;
  return sName.Left(3) + sName.Mid(5);
}

void ZemoFixGuiLanguage(CStr& sLanguage) {
  if (!IsGfsInvisibleToUser(sLanguage)) return;
  g_lf.WriteDateLogFmtA("QzGetGuiLanguage: this localization not supported anymore: sLanguage=%s\n",
                        sLanguage.GetRawString());
  sLanguage = MakeVisibleGfsName(sLanguage);
  g_lf.WriteDateLogFmtA("QzGetGuiLanguage: MakeVisibleGfsName: sLanguage=%s\n",
                        sLanguage.GetRawString());
  TavTermErr err;
  CStr sErr;
  QzSetGuiLanguage(sLanguage, err, sErr);  // the next start moves it again
}

bool QzGetGuiLanguage(CStr& sLanguage, TavTermErr& err, CStr& sErr) {
  CStr sProfile;
  if (!ProfileFolder(sProfile, err, sErr)) return false;
  const CStr sPath = sProfile + "/lang.opt";
  CStr sText;
  if (ReadSmallFile(sPath, sText)) {
    sLanguage = sText;
    ZemoFixGuiLanguage(sLanguage);
    g_lf.WriteDateLogFmtA("QzGetGuiLanguage: sLangFilePath=%s sLanguage=%s\n", sPath.GetRawString(),
                          sLanguage.GetRawString());
  }
  SetChosen(sLanguage);
  return true;
}

bool QzSetGuiLanguage(const CStr& sLanguage, TavTermErr& err, CStr& sErr) {
  TAV_ASSERT_EX(!sLanguage.IsEmpty(), 0, "!sLanguage.IsEmpty()", 1);
  SetChosen(sLanguage);
  CStr sProfile;
  if (!ProfileFolder(sProfile, err, sErr)) return false;
  const CStr sPath = sProfile + "/lang.opt";
  g_lf.WriteDateLogFmtA("QzSetGuiLanguage: sLangFilePath=%s sLanguage=%s\n", sPath.GetRawString(),
                        sLanguage.GetRawString());
  return QzWriteFileFromString(sPath, sLanguage, err, sErr);
}

CStr GfGetLanguageName(const CStr& sBaseName) {
  CStr sName = sBaseName;
  if (sName.GetLength() > 3 && sName[2] == '-') sName = sName.Mid(3);
  if (!sName.IsEmpty()) sName = sName.Left(1).ToUpper() + sName.Mid(1);
  return sName;
}

int LangCompare(const TavLangDescr& a, const TavLangDescr& b) {
  const CStr sA = a.sDisplayName.ToLower(), sB = b.sDisplayName.ToLower();
  return sA.Compare(sB.GetRawString());
}

bool QzInitLanguageList(const CStr& sFolder, const CStr& sCurrLang, bool bReadLangInfo,
                        TavLangDescrArray& aLangs, int& nCurrIndex, TavTermErr& err, CStr& sErr) {
  g_sLanguageDir = sFolder;
  nCurrIndex = 0;
  aLangs.RemoveAll();
  TAV::CTavList<CStr> names;
  if (!QzListDirFiles(sFolder, "*.gfs", true, false, false, names, err, sErr)) return false;
  std::vector<TavLangDescr> found;
  for (auto pos = names.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = names.GetNext(pos);
    // English is compiled in; "default.gfs" is the English of the server's
    // pages, which shares the resources' language folder.
    if (sName.CompareNoCase("en-english.gfs") == 0 || sName.CompareNoCase("default.gfs") == 0)
      continue;
    const int nDot = sName.ReverseFind('.');
    const CStr sBase = nDot >= 0 ? sName.Left(nDot) : sName;
    CStr sDisplay = GfGetLanguageName(sBase);
    if (bReadLangInfo) {
      CStr sNative, sEnglish, sWhy;
      if (!CLocalizedString::ReadLanguageInfo(sFolder + "/" + sName, sNative, sEnglish, sWhy))
        continue;
      if (!sEnglish.IsEmpty()) sDisplay = sEnglish;
      sDisplay = sDisplay + " - " + sNative;
    }
    found.push_back(TavLangDescr{sName, sDisplay});
  }
  std::stable_sort(found.begin(), found.end(), [](const TavLangDescr& a, const TavLangDescr& b) {
    return LangCompare(a, b) < 0;
  });
  aLangs.Add(TavLangDescr{kEnglishFile, "English"});
  for (const TavLangDescr& d : found) aLangs.Add(d);
  for (int i = 0; i < aLangs.GetSize(); i++) {
    if (aLangs[i].sFileName == sCurrLang) nCurrIndex = i;
  }
  return true;
}

CStr GetLangFromLocale(const CStr& sLocale) {
  const CStr sCode = sLocale.Left(2);
  for (int i = 0; i < g_aLanguages.GetSize(); i++) {
    if (g_aLanguages[i].sFileName.Left(2).CompareNoCase(sCode.GetRawString()) == 0) {
      g_nCurrLangIndex = i;
      g_lf.WriteDateLogFmtA("GetLangFromLocale: sUserLocale=%s -> sLanguage=%s\n",
                            sLocale.GetRawString(), g_aLanguages[i].sFileName.GetRawString());
      return g_aLanguages[i].sFileName;
    }
  }
  const CStr sLanguage = "en-english.gfs";
  g_lf.WriteDateLogFmtA("GetLangFromLocale: No Lang sUserLocale=%s -> sLanguage=%s\n",
                        sLocale.GetRawString(), sLanguage.GetRawString());
  return sLanguage;
}

bool QzInitLocalization(const CStr& sLanguageIn, CStr sFolder, bool bReadLangInfo, bool bValidate,
                        TavTermErr& err, CStr& sErr) {
  if (sFolder.IsEmpty()) {
    CStr sProfile, sWhy;
    TavTermErr e;
    if (g_bPortableApp && ProfileFolder(sProfile, e, sWhy)) {
      sFolder = sProfile + "/localization/gfs";
    } else {
      const CStr sResources = ZmResourceFolder();
      if (!sResources.IsEmpty()) sFolder = sResources + "/lang";
    }
  }
  g_sGfsDirPath = sFolder;
  if (!sFolder.IsEmpty() && TavIsFolder(sFolder + "/../localization/gfs"))
    sFolder = sFolder + "/../localization/gfs";

  CStr sLanguage = sLanguageIn;
  if (sLanguage.IsEmpty()) {
    TavTermErr e;
    CStr sWhy;
    QzGetGuiLanguage(sLanguage, e, sWhy);
  }
  {
    TavTermErr e;
    CStr sWhy;
    QzInitLanguageList(sFolder, sLanguage, bReadLangInfo, g_aLanguages, g_nCurrLangIndex, e, sWhy);
  }
  if (sLanguage.IsEmpty()) {
    sLanguage = GetLangFromLocale(GfUnicodeToUtf8(GetLocaleShortName(0)));
    if (!QzSetGuiLanguage(sLanguage, err, sErr)) return false;
  }
  g_sCurrLang = sLanguage;

  TAV::CTavArray<CLocalizedString::StrStaticTable> tables;
  tables.Add({g_FSGUI_IDs_Strings, g_FSGUI_IDs_count});
  tables.Add({g_Zemo_IDs_Strings, g_Zemo_IDs_count});
  CLocalizedString::InitLocalizationFromMultipleTables(tables);

  bool bLoaded = false;
  // The name comes from the user's file: it names a file of the folder,
  // never a path elsewhere.
  if (!ZmCheckLanguageName(sLanguage, err, sErr)) {
    CLocalizedString::SetDefaultLanguage();
  } else {
    bLoaded = CLocalizedString::LoadLocalizedStrings(sLanguage, sFolder, bValidate, err, sErr);
  }
  CLocalizedString::SubstituteStrings(g_Zemo_SubstTable, g_Zemo_SubstTable_count);
  if (bLoaded && g_pfnInstallUiTextHooks != nullptr) g_pfnInstallUiTextHooks();
  return bLoaded;
}

void QzInitMessageBoxLocalization() {}

CStr GetLocalizedSiteUrl(const CStr& sPage) {
  TAV_ASSERT_EX(sPage.Left(1) != "/", 0, "sPage[0] != '/'", 1);
  const CStr sCode = GetLangCode(true);
  const CStr sSection = sCode.IsEmpty() || sCode == "en" ? CStr() : sCode + "/";
  return CStr(kZmSiteUrl) + sSection + sPage;
}

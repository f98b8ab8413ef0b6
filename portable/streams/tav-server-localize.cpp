// tav-server-localize.cpp: the server's per-language tables (see the
// header): loading them from a folder of language files and looking texts
// up by language code and id name.
#include "portable/streams/tav-server-localize.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize-internal.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"

using CStrA = TAV::CStringT<char>;
using namespace tav_localize_internal;

QzAutoCriticalSection& g_lang_map_lock = *new QzAutoCriticalSection("g_lang_map_lock");
TavLangMap& g_lang_map = *new TavLangMap();
CStrA& g_sLocalizeGfsFolderPath = *new CStrA();

namespace {

// The texts of one language, by id name as "default.gfs" spells it.
struct TavOneLangLocalization {
  CStrA sUnused1;
  CStrA sUnused2;
  CLocalizedTextMap texts;
};

using CLangTables = TAV::CTavMap<CStrA, TavOneLangLocalization, TAV::CStringElementTraits<CStrA>>;

// Guarded by g_lang_map_lock, like the two globals above.
CLocalizedTextMap& g_English_Strs = *new CLocalizedTextMap();
CLangTables& g_Localized_Langs = *new CLangTables();

bool Fail(TavTermErr& err, CStrA& sErr, const CStrA& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The English spelling of an id name, compared ignoring case; false when
// English has none.
bool FindEnglishId(const CStrA& sId, CStrA& sEnglishId) {
  for (__POSITION* pos = g_English_Strs.GetStartPosition(); pos != nullptr;) {
    const CStrA& sKey = g_English_Strs.GetNext(pos)->m_key;
    if (sKey.CompareNoCase(sId.GetRawString()) == 0) {
      sEnglishId = sKey;
      return true;
    }
  }
  return false;
}

// Steps 4 and 5 of one file: the line's text into its table.
bool StoreLine(const CStrA& sCode, bool bEnglish, int nLine, const CStrA& sId, bool bHasText,
               const CStrA& sText, TavTermErr& err, CStrA& sErr) {
  CStrA sEnglishId;
  const bool bKnown = FindEnglishId(sId, sEnglishId);
  if (bEnglish) {
    if (bKnown) return Fail(err, sErr, "Already defined: " + sId + " = " + sText);
    g_English_Strs.SetAt(sId, sText);
    return true;
  }
  if (!bKnown)
    return Fail(err, sErr, CStrA().Format("Not Found: %s: Line %d", sId.GetRawString(), nLine));
  if (bHasText) g_Localized_Langs[sCode].texts.SetAt(sEnglishId, sText);
  return true;
}

// The names of the folder's "*.gfs" files and links (any case), in the
// order the file system gives them.
bool ListGfsFiles(const CStrA& sFolder, std::vector<CStrA>& names, TavTermErr& err, CStrA& sErr) {
  DIR* pDir = opendir(sFolder.GetRawString());
  if (pDir == nullptr) {
    sErr = "cannot read folder " + sFolder + ": " + GetSysErr(static_cast<unsigned>(errno), err);
    return false;
  }
  for (dirent* pEnt = readdir(pDir); pEnt != nullptr; pEnt = readdir(pDir)) {
    const CStrA sName = pEnt->d_name;
    if (!StrRightEqNoCase(sName, ".gfs")) continue;
    struct stat st;
    const CStrA sPath = sFolder + "/" + sName;
    if (lstat(sPath.GetRawString(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
      names.push_back(sName);
  }
  closedir(pDir);
  return true;
}

}  // namespace

bool TavServer_StartLocalization(const CStrA& sFolder, TavLangMap& langMap, TavTermErr& err,
                                 CStrA& sErr) {
  QzCritSecLock hold(g_lang_map_lock, "TavServer_StartLocalization");
  langMap.RemoveAll();
  g_English_Strs.RemoveAll();
  if (!TavServer_Read_ENstrings(sFolder, err, sErr)) {
    sErr = "Read_EN_strings: " + sErr;
    return false;
  }
  if (!QzReadLangFiles(sFolder, langMap, err, sErr)) {
    sErr = "QzReadLangFiles: " + sErr;
    return false;
  }
  return true;
}

bool TavServer_Read_ENstrings(const CStrA& sFolder, TavTermErr& err, CStrA& sErr) {
  return TavServer_AddLocalizedStringsFromFile(sFolder + "/default.gfs", "en", true, err, sErr);
}

bool QzReadLangFiles(const CStrA& sFolder, TavLangMap& langMap, TavTermErr& err, CStrA& sErr) {
  g_lf.WriteDateLogFmtA("QzReadLangFiles: sGfsDirPath=%s\n", sFolder.GetRawString());
  std::vector<CStrA> names;
  if (!ListGfsFiles(sFolder, names, err, sErr)) return false;
  QzCritSecLock hold(g_lang_map_lock, "QzReadLangFiles");
  for (const CStrA& sName : names) {
    if (sName.CompareNoCase("en-english.gfs") == 0 || sName.CompareNoCase("default.gfs") == 0)
      continue;
    if (sName.GetLength() <= 4 || sName[2] != '-') {
      g_lf.WriteDateLogFmtA("Bad Lang Name: %s\n", sName.GetRawString());
      continue;
    }
    const CStrA sCode = sName.Left(2);
    CStrA sLanguage = sName.Mid(3);
    StrTrimRightTail(sLanguage, ".gfs");
    g_lf.WriteDateLogFmtA("QzReadLangFiles: sLang=%s sLanguage=%s\n", sCode.GetRawString(),
                          sLanguage.GetRawString());
    if (sCode.IsEmpty() || sLanguage.IsEmpty()) continue;
    langMap.SetAt(sCode, sLanguage);
    const CStrA sPath = sFolder + "/" + sName;
    if (!TavServer_AddLocalizedStringsFromFile(sPath, sCode, false, err, sErr)) {
      sErr = "Cannot Read GFS file: " + sPath + ": " + sErr;
      return false;
    }
  }
  return true;
}

bool TavServer_AddLocalizedStringsFromFile(const CStrA& sPath, const CStrA& sCode, bool bEnglish,
                                           TavTermErr& err, CStrA& sErr) {
  QzCritSecLock hold(g_lang_map_lock, "TavServer_AddLocalizedStringsFromFile");
  return ReadGfsEntries(
      sPath, 8192,
      [&](const CGfsEntry& e, TavTermErr& errEntry, CStrA& sErrEntry) {
        // A line without a quoted text carries only the parser's mark:
        // never stored as a text that users would see.
        const CStrA sClean = e.bHasText ? CleanGfsText(e.sText) : CStrA();
        return StoreLine(sCode, bEnglish, e.nLine, e.sId, e.bHasText, sClean, errEntry, sErrEntry);
      },
      err, sErr);
}

CStrA TavLocalStr(const CStrA& sCode, const CStrA& sId) {
  QzCritSecLock hold(g_lang_map_lock, "TavLocalStr");
  CStrA sText;
  if (sCode.IsEmpty()) {
    if (g_English_Strs.Lookup(sId, sText)) return sText;
    return "Bad EN id=" + sId;
  }
  if (const auto* pLang = g_Localized_Langs.Lookup(sCode)) {
    if (pLang->m_value.texts.Lookup(sId, sText) || g_English_Strs.Lookup(sId, sText)) return sText;
    return "Bad Lang=" + sCode + " id=" + sId;
  }
  if (g_English_Strs.Lookup(sId, sText)) return sText;
  return "Bad LL=" + sCode + " ID=" + sId;
}

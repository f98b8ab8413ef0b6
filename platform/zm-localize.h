// zm-localize.h: the client's interface language, chosen once at start-up.
//
// The user's choice is the file "lang.opt" of the profile folder: the
// language file's name ("fr-french.gfs") in UTF-8, nothing else. Without
// one the language comes from the user's locale (LC_ALL, LC_MESSAGES,
// LANG: `GetLocaleShortName`) and is stored there. Start-up
// (`QzInitLocalization`) lists the language files of the folder, fills the
// string table from the two compiled-in tables, loads the language over
// them, puts the product's name into the texts and, when the load
// succeeded, lets a user-interface program install its text hooks.
//
// Language files of the folder: "<code>-<name>.gfs" ("fr-french.gfs");
// "en-english.gfs" (any case) is never listed, since English is compiled
// in and always comes first as "en-English.gfs", and neither is
// "default.gfs", the English of the server's pages that shares the
// resources' language folder. A name of seven
// characters or more with "-" third and "zm" fourth and fifth is an older
// product-specific file that is no longer offered: its visible form drops
// the two letters, and a stored choice of one is moved to it.
//
// The folder by default: the resources folder's "lang" folder
// (zm-sys-text.h), or for a portable installation the profile folder's
// "localization/gfs"; when "<folder>/../localization/gfs" exists (a
// development layout) that one is read.
//
// Thread-safety: start-up runs on the main thread before other threads use
// the string table; the globals here are written only then and by the
// options dialog's store (`QzSetGuiLanguage`, main thread).
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// One language offered to the user.
struct TavLangDescr {
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> sFileName;     // "en-English.gfs", "fr-french.gfs"
  TAV::CStringT<char> sDisplayName;  // UTF-8
};
using TavLangDescrArray = TAV::CTavArray<TavLangDescr>;

// The process-wide list (English first) and the current language's index.
extern TavLangDescrArray& g_aLanguages;
extern int g_nCurrLangIndex;
// The folder last listed; the folder start-up received or chose by
// default; the language in effect after start-up (a language file name).
extern TAV::CStringT<char>& g_sLanguageDir;
extern TAV::CStringT<char>& g_sGfsDirPath;
extern TAV::CStringT<char>& g_sCurrLang;

// Where the profile folder is: the program installs its own (the client:
// $XDG_CONFIG_HOME/Zemo). Without one, reading and storing the choice fail
// with "no profile folder".
using QzProfileFolderFunc = bool (*)(TAV::CStringT<char>& sFolder, TavTermErr& err,
                                     TAV::CStringT<char>& sErr);
void QzSetProfileFolderFunc(QzProfileFolderFunc pfn);
// Called once the language is loaded, for a program with a user interface
// to install the string table's text-id translator and code page
// (`CTavUIElementBase::SetTextIDTranslator`,
// `CTavUIResourceManager::SetCodePageFunc`); none by default.
void QzSetInstallUiTextHooksFunc(void (*pfn)());

// The whole start-up. `sLanguage` empty: the stored choice, else the
// locale's. `sFolder` empty: the default folder. With `bReadLangInfo` the
// list shows the files' own language names; `bValidate` logs the language
// file's consistency reports. False when the locale's choice cannot be
// stored (the table stays empty) or the language cannot be loaded (the
// table holds English with what was read; no UI hooks).
bool QzInitLocalization(const TAV::CStringT<char>& sLanguage, TAV::CStringT<char> sFolder,
                        bool bReadLangInfo, bool bValidate, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
// Reads "lang.opt" into `sLanguage` (left alone when there is none) and
// sets `g_sLanguage` and `g_sLang`; false only without a profile folder.
bool QzGetGuiLanguage(TAV::CStringT<char>& sLanguage, TavTermErr& err, TAV::CStringT<char>& sErr);
// Stores the choice (not empty: a fatal assertion) in "lang.opt" and sets
// `g_sLanguage` and `g_sLang`; the string table keeps its language until
// the next start.
bool QzSetGuiLanguage(const TAV::CStringT<char>& sLanguage, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// The languages of `sFolder`: English first, the others by display name
// (case-blind); with `bReadLangInfo` a file without a readable native name
// is left out and the display name is "<English name> - <native name>".
// `nCurrIndex`: the last entry whose file name is `sCurrLang` exactly, else
// 0. False (and English missing too) when the folder cannot be listed.
bool QzInitLanguageList(const TAV::CStringT<char>& sFolder, const TAV::CStringT<char>& sCurrLang,
                        bool bReadLangInfo, TavLangDescrArray& aLangs, int& nCurrIndex,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// The first listed language whose file name starts with the locale's two
// letters (case-blind), which also becomes `g_nCurrLangIndex`; else
// "en-english.gfs".
TAV::CStringT<char> GetLangFromLocale(const TAV::CStringT<char>& sLocale);
// A hidden choice becomes its visible form, which is stored.
void ZemoFixGuiLanguage(TAV::CStringT<char>& sLanguage);
bool IsGfsInvisibleToUser(const TAV::CStringT<char>& sName);
TAV::CStringT<char> MakeVisibleGfsName(const TAV::CStringT<char>& sName);
// "fr-french" gives "French".
TAV::CStringT<char> GfGetLanguageName(const TAV::CStringT<char>& sBaseName);
// Display names compared bytewise after lower-casing ASCII letters.
int LangCompare(const TavLangDescr& a, const TavLangDescr& b);
// Does nothing: message boxes take their texts from the string table.
void QzInitMessageBoxLocalization();
// The product web site's page `sPage` (not starting with "/": a fatal
// assertion) in the section of the chosen language ("fr/"), or in the
// main section for English and the languages the site has none for.
TAV::CStringT<char> GetLocalizedSiteUrl(const TAV::CStringT<char>& sPage);
// The product web site, ending in "/".
inline constexpr const char* kZmSiteUrl = "https://www.zemo.net/";

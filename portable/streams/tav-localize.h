// tav-localize.h: the process-wide table of the texts that the programs
// show, taken by numeric string id; the language files (".gfs") that
// replace them by id name; the chosen language's names and codes; and the
// substitution of words in every loaded text.
//
// Each entry has a string id, an id name ("Str_Yes") and an English text
// compiled into the program. A compiled-in table is an array of C-text
// pairs (id name, text); a pair with an empty or null id name is a service
// entry whose text is the decimal string id of the next real entry, real
// entries take consecutive ids from there. The pair count is the pointer
// count divided by 2, so an odd count leaves the last pointer unread (the
// tables end with a null pointer that is never read):
//
//   const char* const kTexts[] = {"", "0", "Str_Yes", "Yes", "Str_Closing",
//                                 "Closing in %1 seconds"};
//   CLocalizedString::InitLocalization(kTexts, 6);
//   CLocalizedStringA s(1, "5");            // "Closing in 5 seconds"
//
// Arguments. Without arguments every "%1" is removed, then "%%" becomes
// "%". With arguments "%%" becomes "%" first, then "%1", "%2", ... are
// replaced in order, each over the whole text left by the step before
// (so an argument holding "%2" is itself edited by the next step).
// "&" accelerator marks are removed from every text as it enters the
// table ("&&" stands for "&").
//
// Language files: the format is written down in FORMAT.md beside this
// header. `CLocalizedString::LoadLocalizedStrings` starts again from the
// English texts and reads one file over them; names the table does not
// hold, lines without a text and texts that are not UTF-8 are logged and
// passed over. The server's per-language tables, which never touch this
// table, are tav-server-localize.h.
//
// Thread-safety: no lock guards the table. It is filled and a language
// loaded at start-up, before other threads use it; afterwards everyone
// only reads it (lookups return copies).
#pragma once

#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// One entry of the string table.
struct CLocalizationStringData {
  TAV::CStringT<char> sIdName;        // the symbolic id ("Str_Yes")
  TAV::CStringT<char> sDefault;       // compiled-in English, accelerator marks removed
  TAV::CStringT<char> sCurrent;       // the text in use: English or the translation
  bool bLoaded = false;               // sCurrent came from a language file
  const char* pszCompiled = nullptr;  // the compiled-in text with its marks; never freed
};

// String id to entry: the whole table.
using CLocalizationStringMap = TAV::CTavMap<int, CLocalizationStringData>;
// Id name (or any 8-bit key, compared byte for byte) to 8-bit text.
using CLocalizedTextMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>,
                                       TAV::CStringElementTraits<TAV::CStringT<char>>>;

// One special character sequence of a text, for tools that compare a
// translation with its English text. Kinds: 1 "&"; 2 "%" and a digit;
// 3 backslash and one of " ' \ n r t; 4 "%%"; 5 "%@"; 6 backslash and any
// other character, or a final backslash; 7 a double quote not after a
// backslash; 8 "%" and any other character, or a final "%".
struct CGfsServiceSequence {
  int nKind = 0;
  int nFirst = -1;  // index of the sequence's first character
  int nLast = -1;   // index of its last character
};

class CLocalizedString : public TAV::CStringT<char16_t> {
 public:
  using CStrW = TAV::CStringT<char16_t>;
  using CStrA = TAV::CStringT<char>;

  // One compiled-in table as the loader sees it.
  struct StrStaticTable {
    const char* const* ppStrings;  // pairs of id name and English text
    int nCount;                    // pointers in the array
  };

  // The text of `nId` with no arguments, with 1 to 7 UTF-16 arguments, or
  // with the current texts of 1 to 3 other string ids as arguments.
  explicit CLocalizedString(unsigned nId);
  template <typename... A>
  requires(sizeof...(A) >= 1 && sizeof...(A) <= 7 &&
           (std::is_convertible_v<const A&, CStrW> && ...))
      CLocalizedString(unsigned nId, const A&... args)
      : CStrW(LookupString(static_cast<int>(nId))) {
    const CStrW aArgs[] = {CStrW(args)...};
    FillArguments(aArgs, static_cast<int>(sizeof...(A)));
  }
  CLocalizedString(unsigned nId, unsigned nArg1);
  CLocalizedString(unsigned nId, unsigned nArg1, unsigned nArg2);
  CLocalizedString(unsigned nId, unsigned nArg1, unsigned nArg2, unsigned nArg3);

  // --- Filling (start-up, before other threads run)

  // Fills the table from one compiled-in table of `nCount` pointers. A
  // negative service value is the assertion "nIDS>=0" and ends the walk.
  static void InitLocalization(const char* const* ppTable, int nCount);
  // The same walk for each table in order, the running id starting at 0 in
  // each; an id name already in the table keeps its string id and takes
  // this table's text (the running id still advances), so the later table's
  // English wins and its own position for that name stays empty. A negative
  // service value is the assertion "nNewStringID >= 0" and ends that
  // table's walk.
  static void InitLocalizationFromMultipleTables(const TAV::CTavArray<StrStaticTable>& tables);
  // Every current text becomes its English text again; the code page 1252.
  // REQUIRES: the table is filled (assertion "!g_mStrings.IsEmpty()").
  static void SetDefaultLanguage();

  // --- Lookups

  // The current text of an id; an id without an entry is the assertion
  // "CLocalizedString::LookupString: string not loaded" and gives "".
  static CStrW LookupString(int nId);
  static CStrA LookupStringA(int nId);
  // The same by id name (exact); a name without an entry is a soft
  // assertion ("FALSE") and gives "".
  static CStrW LookupString(const CStrA& sName);
  static CStrA LookupStringA(const CStrA& sName);
  static bool IsLoadedString(unsigned nId);
  // True and the current text when the id name has an entry; false else.
  static bool StringIdToLocalized(const CStrA& sName, CStrA& sText);
  // Walks the ids from `nFrom` up to `nTo` (exclusive) and gives the id
  // name of the first entry whose current text equals `sText` and whose id
  // name starts with `sPrefix` (any name when it is empty); false when none.
  static bool LocalizedToStringId(int nFrom, int nTo, const CStrA& sPrefix, const CStrA& sText,
                                  CStrA& sName);
  // Adds id name to current text for each id from `nFrom` up to `nTo`
  // (exclusive); an id without an entry is a soft assertion ("FALSE").
  static void GetLocalizedStrings(int nFrom, int nTo, CLocalizedTextMap& texts);
  // The table itself (never null; owned by the process).
  static CLocalizationStringMap* GetAllLocalizedStrings();

  // --- Language files

  // Sets the default language, then reads the language file at `sPath`
  // unless the path is empty or its file name without extension is
  // "en-english" or "default" (ignoring case): English is compiled in.
  // `bValidate` writes the consistency reports to the log.
  static bool LoadLocalizedStrings(const CStrA& sPath, bool bValidate, TavTermErr& err,
                                   CStrA& sErr);
  // As above for the language `sLanguage` ("de-deutsch" or "de-deutsch.gfs")
  // in `sFolder`; an empty name, "en-english" and "default" read nothing.
  // The name is used as it is: callers that take it from outside check it.
  static bool LoadLocalizedStrings(const CStrA& sLanguage, const CStrA& sFolder, bool bValidate,
                                   TavTermErr& err, CStrA& sErr);
  // Reads one language file over the current texts; with `bValidate`, after
  // a successful read, logs the entries left untranslated, the translations
  // equal to their English and those whose numbered arguments differ.
  // Failures (texts read before them stay): "Can not open file '<path>': "
  // and the system's text; "Can not read file '<path>': " and the system's
  // text; a line that does not parse, kind 6, "Can not parse localization
  // file '<path>': " and the parser's message.
  static bool AddLocalizedStringsFromFile(const CStrA& sPath, bool bValidate, TavTermErr& err,
                                          CStrA& sErr);
  // The reader itself, without the reports; `nCodePage` receives 0 (the
  // files never set the code page).
  static bool DoAddLocalizedStringsFromFile(const CStrA& sPath, bool bValidate, int& nCodePage,
                                            TavTermErr& err, CStrA& sErr);
  // The numbered arguments of a text as a bit mask ("%1" bit 0 ... "%9" bit
  // 8); -1 when a "%" stands before an ASCII letter (printf-style).
  static int GetParametersMask(const CStrA& sText);
  // The text written as a language file writes it: backslash, double
  // quote, CR, LF and tab escaped with a backslash.
  static CStrA GetEscaped(const CStrA& sText);

  // --- The chosen language

  // Reads the "GFS_LANGUAGE" (native) and "GFS_LANGUAGE_ENGLISH" names of
  // a language file, as written (not unescaped); stops at the native name,
  // so the English name counts only when it stands before it, and a line
  // of either without a quoted text names nothing. Failures: "Can not open localization
  // file: <path>: ...", "Can not read localization file: <path>: ...",
  // "Can not parse localization file '<path>': ..." (a bad line or a name
  // that is not UTF-8), "Can not find information in file '<path>': "
  // (no native name).
  static bool ReadLanguageInfo(const CStrA& sPath, CStrA& sNative, CStrA& sEnglish, CStrA& sErr);
  // `g_sLanguage`, or with `bCodeOnly` its two-letter code (`GetLangCode`
  // without the site filter).
  static CStrA GetLanguage(bool bCodeOnly);
  // The code page of the loaded language: 1252 in this program, since the
  // language files never change it.
  static int GetCodePage();
  // True for the code pages 1255 and 1256 (Hebrew, Arabic).
  static bool IsRTLLanguage();

  // --- Substitutions over every current text (start-up, after each load)

  // Pairs of (search, replacement), applied in order, ignoring case; a
  // replacement is never searched again. REQUIRES: an even count (assertion
  // "nSubstitutionCount%2==0"). English texts stay, so the next
  // `SetDefaultLanguage` undoes it.
  static void SubstituteStrings(const char16_t* const* ppPairs, int nCount);
  // `sPairs` holds double-quoted words read in pairs (search, replacement);
  // `sExceptions` double-quoted words that protect the search words they
  // contain: an occurrence lying inside one of them is left alone. An empty
  // search word is dropped.
  static void SubstituteStrings(const CStrW& sPairs, const CStrW& sExceptions);

 private:
  void FillArguments(const CStrW* pArgs, int nArgs);
};

class CLocalizedStringA : public TAV::CStringT<char> {
 public:
  using CStrA = TAV::CStringT<char>;

  // As `CLocalizedString`, in UTF-8.
  explicit CLocalizedStringA(unsigned nId);
  template <typename... A>
  requires(sizeof...(A) >= 1 && sizeof...(A) <= 7 &&
           (std::is_convertible_v<const A&, CStrA> && ...))
      CLocalizedStringA(unsigned nId, const A&... args)
      : CStrA(CLocalizedString::LookupStringA(static_cast<int>(nId))) {
    const CStrA aArgs[] = {CStrA(args)...};
    FillArguments(aArgs, static_cast<int>(sizeof...(A)));
  }
  CLocalizedStringA(unsigned nId, unsigned nArg1);
  CLocalizedStringA(unsigned nId, unsigned nArg1, unsigned nArg2);
  CLocalizedStringA(unsigned nId, unsigned nArg1, unsigned nArg2, unsigned nArg3);

 private:
  void FillArguments(const CStrA* pArgs, int nArgs);
};

// A cursor over one compiled-in table, giving each real entry's string id
// (as `InitLocalization` assigns it) and id name.
class TavDefaultStringsEnumerator {
 public:
  struct StrData {
    int nId = -1;
    TAV::CStringT<char> sIdName;
  };

  TavDefaultStringsEnumerator(const char* const* ppTable, int nCount);
  // On a real entry (a valid even position below count - 1).
  bool IsValid() const;
  // The current entry. REQUIRES: `IsValid` (assertion "IsValid()").
  StrData Cur() const;
  // To the next real entry; false at the end.
  bool Next();
  // Back to the first real entry.
  void Reset();

 private:
  void SkipServiceEntries();

  const char* const* m_ppTable;
  int m_nCount;
  int m_pos = 0;           // index of the current id-name pointer
  int m_table_index = -1;  // string id of the current entry
};

// Removes the "&" accelerator marks in place: each "&" is dropped and the
// character after it kept ("&&" gives "&"); a final "&" stays when it is
// the first one met.
void TavRemoveWindowsAcceleratorChars(TAV::CStringT<char>& sText);

// Parses one line of a language file (the rules of FORMAT.md). The line
// loses its trailing CRs and white space in place. On success: `bSkip` for
// an empty or comment line; else `sId` and, with `bHasText`, the text
// between the first and last double quote, still escaped; without a text
// `sText` is empty, or for a text part starting with "=" that part with
// its "=" turned into the byte 0x01. `bEqualsBeforeId`: the id name began
// with "=" (removed). On failure `sErr` is one of "<path>(<line>): error:
// invalid char code %02X at column %d", "... wrong format - string
// identifier expected", "... wrong format - bad string: %s", "...
// unmatched double quote (missing leading \"?) in line '%s'", each ending
// in a line feed.
bool TavParseGfsLine(TAV::CStringT<char>& sLine, const TAV::CStringT<char>& sPath, int nLine,
                     bool& bSkip, bool& bEqualsBeforeId, TAV::CStringT<char>& sId, bool& bHasText,
                     TAV::CStringT<char>& sText, TAV::CStringT<char>& sErr);

// The special sequences of a text in text order (the list is emptied
// first); positions count bytes or UTF-16 units.
void GetGfsServiceSequencesFromString(const TAV::CStringT<char>& sText,
                                      TAV::CTavList<CGfsServiceSequence>& seqs);
void GetGfsServiceSequencesFromString(const TAV::CStringT<char16_t>& sText,
                                      TAV::CTavList<CGfsServiceSequence>& seqs);

// The chosen language as a language file name ("fr-french.gfs") and its
// first two characters; set by the client's start-up and option store.
extern TAV::CStringT<char>& g_sLanguage;
extern TAV::CStringT<char>& g_sLang;
// The texts for the second form of `SubstituteStrings`; empty in this
// program.
extern TAV::CStringT<char16_t>& g_sStringSubstitutions;
extern TAV::CStringT<char16_t>& g_sStringSubstitutionExclusions;
// The product's substitution pairs for the first form: "Quorvane" becomes
// "Zemo", and the marker "Quor-vane-no-substitute" then "Quorvane".
extern const char16_t* const g_Zemo_SubstTable[4];
inline constexpr int g_Zemo_SubstTable_count = 4;

// The lower-case two-letter code of `g_sLanguage` when it has at least
// four characters and a "-" third; else "". With `bSiteSectionsOnly` only
// the codes the web site has a section for ("cn", "da", "es", "fr", "jp",
// "nl", "ru", "tr"), "" for the others.
TAV::CStringT<char> GetLangCode(signed char bSiteSectionsOnly);
// The user's locale as two lower-case letters, from the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty ("de_DE.UTF-8" gives
// "de"); "en" when none is, and for "C", "POSIX" and every value that does
// not start with exactly two letters. The argument is not read.
TAV::CStringT<char16_t> GetLocaleShortName(unsigned long nUnused);

// The plural category ICU's rules give `nCount` in the language `sLocale`
// ("en", "fr", "ru_RU"): "zero", "one", "two", "few", "many" or "other".
// False for an empty locale or when ICU has no rules to give.
bool TavPluralCategory(const TAV::CStringT<char>& sLocale, unsigned long nCount,
                       TAV::CStringT<char>& sCategory);
// The text of the plural form that `nCount` asks for: the string table's
// entry named `sKey` (without a leading "IDS_"), "_" and the category
// ("Str_Files_one", "Str_Files_other"); in it "%%" becomes "%" and then
// every "%1" the count in decimal. `sLocale` empty: the chosen language's
// code, else "en". False (and `sText` empty) when there is no category; a
// name without an entry is the table's soft assertion and gives "".
bool GetLocalizedPluralString(const TAV::CStringT<char>& sKey, unsigned long nCount,
                              const TAV::CStringT<char>& sLocale, TAV::CStringT<char>& sText);

// The text-id translator of the user interface: fills sText with the
// current text of the string id and answers whether that text is not
// empty. An id the table does not hold answers false with sText emptied
// (no assertion: a window with a stale id shows an empty text). Programs
// install it with `CTavUIElementBase::SetTextIDTranslator` at start-up.
bool QzTranslateIDToString(unsigned int nId, TAV::CStringT<char16_t>& sText);
// 1033 (English) on this platform.
int GetLCIDFromName(const TAV::CStringT<char16_t>& sName);
// The language-file base name of a Windows locale id ("fr-french" for
// 1036); "" for an id the table does not hold.
TAV::CStringT<char16_t> GetLCnameFromID(int nLcid);
// Replaces every `pszSearch` ignoring case from `nStart`, forward or
// backward; 0 when nothing was replaced, a positive value otherwise.
int GfReplaceNoCase(TAV::CStringT<char16_t>& sText, const char16_t* pszSearch,
                    const char16_t* pszReplace, int nStart, bool bBackward);

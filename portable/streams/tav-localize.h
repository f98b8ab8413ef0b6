// tav-localize.h: the process-wide table of the texts that the programs
// show, taken by numeric string id, and the language files (".gfs") that
// replace them by id name.
//
// Each entry has a string id, an id name ("Str_Yes") and an English text
// compiled into the program. A compiled-in table is an array of C-text
// pairs (id name, text); a pair with an empty or null id name is a service
// entry whose text is the decimal string id of the next real entry, real
// entries take consecutive ids from there:
//
//   const char* const kTexts[] = {"", "0", "Str_Yes", "Yes", "Str_Closing",
//                                 "Closing in %1 seconds"};
//   CLocalizedString::InitLocalization(kTexts, 6);
//   CLocalizedStringA s(1, "5");            // "Closing in 5 seconds"
//
// Arguments. Without arguments every "%1" is removed, then "%%" becomes
// "%". With arguments "%%" becomes "%" first, then "%1", "%2", ... are
// replaced in order, each over the whole text left by the step before.
// "&" accelerator marks are removed from every text as it enters the
// table ("&&" stands for "&").
//
// Language files: UTF-8 lines "<id name> "<text>"" (a byte order mark
// allowed at any line's start, "*" or "#" starts a comment, carriage
// returns and trailing blanks ignored, backslash escapes \b \n \r \t and
// \<char>, control bytes other than tab refused). The programs find them
// in their resources folder.
//
// What this unit holds so far is what the platform layer asks of it: the
// table, its lookups and string objects, and the reading of one language
// file over it. Language lists, substitutions and the server's per-
// language tables are not part of it yet.
//
// Thread-safety: the table is filled and a language loaded at start-up,
// before other threads use it; afterwards everyone only reads it.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class CLocalizedString : public TAV::CStringT<char16_t> {
 public:
  using CStrW = TAV::CStringT<char16_t>;
  using CStrA = TAV::CStringT<char>;

  explicit CLocalizedString(unsigned nId);
  CLocalizedString(unsigned nId, const CStrW& a1);
  CLocalizedString(unsigned nId, const CStrW& a1, const CStrW& a2);
  CLocalizedString(unsigned nId, const CStrW& a1, const CStrW& a2, const CStrW& a3);

  // Fills the table from one compiled-in table of `nCount` pointers (an odd
  // count leaves the last pointer unread). A negative service value is the
  // assertion "nIDS>=0" and ends the walk.
  static void InitLocalization(const char* const* ppTable, int nCount);
  // Every current text becomes its English text again.
  static void SetDefaultLanguage();

  // The current text of an id; an id without an entry is the assertion
  // "CLocalizedString::LookupString: string not loaded" and gives "".
  static CStrW LookupString(int nId);
  static CStrA LookupStringA(int nId);
  // The same by id name; a name without an entry is a soft assertion and
  // gives "".
  static CStrW LookupString(const CStrA& sName);
  static CStrA LookupStringA(const CStrA& sName);
  static bool IsLoadedString(unsigned nId);

  // Sets the default language, then reads the language file at `sPath`
  // unless the path is empty or its file name (without extension) is
  // "en-english" or "default": English is the compiled-in text.
  static bool LoadLocalizedStrings(const CStrA& sPath, TavTermErr& err, CStrA& sErr);
  // Reads one language file over the current texts. Lines for names the
  // table does not hold, lines without a text and texts that are not UTF-8
  // are logged and passed over. Failures: the file cannot be opened
  // ("cannot open language file %s: " + the system's text); a control
  // byte ("Invalid character 0x%02X in file '%s' at line %d"); a line that
  // is neither a comment nor an entry ("Bad line in file '%s' at line
  // %d"). Texts read before a failure stay.
  static bool AddLocalizedStringsFromFile(const CStrA& sPath, TavTermErr& err, CStrA& sErr);
};

class CLocalizedStringA : public TAV::CStringT<char> {
 public:
  using CStrA = TAV::CStringT<char>;

  explicit CLocalizedStringA(unsigned nId);
  CLocalizedStringA(unsigned nId, const CStrA& a1);
  CLocalizedStringA(unsigned nId, const CStrA& a1, const CStrA& a2);
  CLocalizedStringA(unsigned nId, const CStrA& a1, const CStrA& a2, const CStrA& a3);
};

// Removes the "&" accelerator marks in place: each "&" is dropped and the
// character after it kept ("&&" gives "&"); a final "&" stays when it is
// the first one met.
void TavRemoveWindowsAcceleratorChars(TAV::CStringT<char>& sText);

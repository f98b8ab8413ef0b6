// zm-sys-text.h: texts between the programs and the system: the program's
// resources folder and its language files, localized texts by string id,
// and system error numbers as error kinds and texts.
//
// Strings. The system's texts are UTF-8, the library's 8-bit strings too:
// text passes unchanged, and paths are never renormalised (a Linux file
// system keeps a name's bytes as given; portable/files/tav-path.h holds
// the UTF-16 path conversions).
//
// Resources folder: "share/zemo" beside the "bin" folder that holds the
// running program (an installed tree), else the source tree's
// "resources" folder (a build tree); its "lang" folder holds the language
// files ("de-deutsch.gfs"; English is compiled in).
//
// System errors are named by their symbolic errno names ("ENOENT"), never
// by their numbers alone.
//
// Thread-safety: plain functions; the language is loaded at start-up, as
// the string table requires.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-localize.h"

// The resources folder of a program in `sExeFolder` (see the file
// comment); empty when neither exists.
TAV::CStringT<char> ZmResourceFolderOf(const TAV::CStringT<char>& sExeFolder);
// The resources folder of the running program.
TAV::CStringT<char> ZmResourceFolder();
// Loads the language `sLanguage` ("de-deutsch"; empty, "default" or
// "en-english": English) from the "lang" folder of `sResources` over the
// string table. A name holding "/" or starting with "." is refused ("not
// a language name: "); other failures as
// `CLocalizedString::LoadLocalizedStrings`.
// False for a language name that could name a file outside its folder
// (one holding "/" or starting with "."), with "not a language name: " and
// the name in `sErr`.
bool ZmCheckLanguageName(const TAV::CStringT<char>& sLanguage, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
bool ZmLoadLanguage(const TAV::CStringT<char>& sResources, const TAV::CStringT<char>& sLanguage,
                    TavTermErr& err, TAV::CStringT<char>& sErr);

// The localized text of a string id with its arguments, as UTF-8 (the
// argument rules of portable/streams/tav-localize.h).
TAV::CStringT<char> GetLocalizedString(unsigned nId);
TAV::CStringT<char> GetLocalizedString(unsigned nId, int n);  // n in decimal for "%1"
TAV::CStringT<char> GetLocalizedString(unsigned nId, const TAV::CStringT<char>& a1);
TAV::CStringT<char> GetLocalizedString(unsigned nId, const TAV::CStringT<char>& a1,
                                       const TAV::CStringT<char>& a2);
TAV::CStringT<char> GetLocalizedString(unsigned nId, const TAV::CStringT<char>& a1,
                                       const TAV::CStringT<char>& a2,
                                       const TAV::CStringT<char>& a3);
TAV::CStringT<char> GetLocalizedString(unsigned nId, const TAV::CStringT<char16_t>& a1);
TAV::CStringT<char> GetLocalizedString(unsigned nId, const TAV::CStringT<char16_t>& a1,
                                       const TAV::CStringT<char16_t>& a2);
TAV::CStringT<char> GetLocalizedString(unsigned nId, const TAV::CStringT<char16_t>& a1,
                                       const TAV::CStringT<char16_t>& a2,
                                       const TAV::CStringT<char16_t>& a3);

// The symbolic name of an errno value ("ENOENT"; "0" for 0); "errno %d"
// for a number the system has no name for.
TAV::CStringT<char> ZmErrnoName(int nErrno);
// The system's text of an errno value followed by its name in
// parentheses: "No such file or directory (ENOENT)", "Success (0)";
// never empty.
TAV::CStringT<char> ZmSysErrorDescriptionA(int nErrno);
TAV::CStringT<char16_t> ZmSysErrorDescription(int nErrno);
// Fills an error record from an errno value: the kind that `GetSysErr`
// gives for it (17 not found, 7 access denied, 20 exists, 10 disk full,
// 21 not empty, else 6) and `ZmSysErrorDescriptionA` as the text.
void ZmSysErrorToTavError(int nErrno, TavTermErr& err, TAV::CStringT<char>& sErr);

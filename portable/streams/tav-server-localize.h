// tav-server-localize.h: the texts of server code, which answers many
// users at once in their own languages and so cannot switch the one string
// table of tav-localize.h per request.
//
// A folder of language files (FORMAT.md) holds "default.gfs", the English
// texts, which also says which id names exist (there is no compiled-in
// table on this side), and one "<code>-<name>.gfs" per other language. A
// text is asked for by two-letter code and id name and falls back to
// English:
//
//   TavServer_StartLocalization(sFolder, g_lang_map, err, sErr);  // start, reload
//   CStrA s = TavLocalStr("fr", "Web_Title");
//
// A reload reads everything again: the English table and the code-to-name
// map are replaced, the per-language tables merged into (texts a language
// file no longer holds keep their old translation).
//
// Thread-safety: `g_lang_map_lock` serialises loads and lookups, so a
// lookup never sees a half-read English table (it waits for the load).
// Readers of `g_lang_map` hold it too.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

// Two-letter language code to the language's name from its file name
// ("fr" to "french").
using TavLangMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>,
                                TAV::CStringElementTraits<TAV::CStringT<char>>>;

// The process-wide state; never freed.
extern QzAutoCriticalSection& g_lang_map_lock;
// The languages of the last load, for the start and the reload request.
extern TavLangMap& g_lang_map;
// The folder of language files that the reload request reads; set by the
// program that first starts the localization.
extern TAV::CStringT<char>& g_sLocalizeGfsFolderPath;

// Loads or reloads all tables from `sFolder` under the lock: empties
// `langMap` and the English table, reads "default.gfs", then every other
// language file. False with "Read_EN_strings: " or "QzReadLangFiles: "
// and the failed step's message; what was read before the failure stays.
bool TavServer_StartLocalization(const TAV::CStringT<char>& sFolder, TavLangMap& langMap,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);
// Reads "<folder>/default.gfs" as the English file.
bool TavServer_Read_ENstrings(const TAV::CStringT<char>& sFolder, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// Reads every "*.gfs" of the folder but "default.gfs" and "en-english.gfs"
// (any case): a name of more than four characters with "-" third is read
// with its first two characters as code, and the map receives the code
// with the rest of the name ("french"); other names are logged ("Bad Lang
// Name: %s") and passed over. Failures: the folder cannot be listed
// ("cannot read folder <folder>: " and the system's text), a file fails
// ("Cannot Read GFS file: <path>: " and its message; later files are not
// read).
bool QzReadLangFiles(const TAV::CStringT<char>& sFolder, TavLangMap& langMap, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// Reads one language file into the English table (`bEnglish`) or into the
// table of `sCode`. Every id name of another language must be in the
// English table (compared ignoring case) and is stored as the English file
// spells it. A line without a quoted text defines an English id with an
// empty text, and in another language is passed over, so that its English
// text shows. Failures: "Can not open file '<path>': ...", "Can not read
// file '<path>': ...", and with kind 6 "Can not parse localization file
// '<path>': ...", "Already defined: <id> = <text>" (an English id twice,
// ignoring case), "Not Found: <id>: Line <n>" (an id English lacks).
bool TavServer_AddLocalizedStringsFromFile(const TAV::CStringT<char>& sPath,
                                           const TAV::CStringT<char>& sCode, bool bEnglish,
                                           TavTermErr& err, TAV::CStringT<char>& sErr);
// The text of `sId` (exact) in the language `sCode` (exact), else in
// English; never fails: without either text "Bad EN id=<id>" (empty code),
// "Bad Lang=<code> id=<id>" (a loaded language), "Bad LL=<code> ID=<id>"
// (a language never loaded). A copy made under the lock.
TAV::CStringT<char> TavLocalStr(const TAV::CStringT<char>& sCode, const TAV::CStringT<char>& sId);

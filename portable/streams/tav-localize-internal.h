// tav-localize-internal.h: what the localization units share and nobody
// else needs: the line reader of language files, the id-name index of the
// string table and the text clean-up of a read line. Include
// tav-localize.h or tav-server-localize.h instead.
#pragma once

#include <cstdio>
#include <functional>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

namespace tav_localize_internal {

// Reads a file line by line as the files layer's line reader does (this
// folder sits below it): bytes up to a line feed, carriage returns dropped
// anywhere; the room for a line starts at `nRoom` bytes and doubles while
// the doubled size stays below 999999, and bytes beyond the last room are
// dropped, so one endless line cannot take the memory. Not thread-safe.
class CGfsLineReader {
 public:
  explicit CGfsLineReader(int nRoom) : m_nRoom(nRoom) {}
  ~CGfsLineReader();
  CGfsLineReader(const CGfsLineReader&) = delete;
  CGfsLineReader& operator=(const CGfsLineReader&) = delete;

  // False with the system's text and its error kind.
  bool Open(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The next line; `bEof` only when nothing was left to read (a last line
  // without a line feed comes with `bEof` false). False with the system's
  // text on a read failure (a folder opened as a file fails here).
  bool ReadLine(TAV::CStringT<char>& sLine, bool& bEof, TavTermErr& err, TAV::CStringT<char>& sErr);

 private:
  FILE* m_f = nullptr;
  int m_nRoom;
};

// One entry of a language file, as the parser gives it.
struct CGfsEntry {
  int nLine;                    // counted from 1
  TAV::CStringT<char> sId;      // the id name
  bool bHasText;                // the line holds a quoted text
  TAV::CStringT<char> sText;    // that text, still escaped
};
// Reads the language file `sPath` with a line reader of `nRoom` bytes,
// drops byte order marks, parses every line and hands each entry that is
// not skipped to `onEntry`, which may stop the read by returning false
// (with its error). False with "Can not open file '<path>': ...", "Can not
// read file '<path>': ..." or "Can not parse localization file '<path>':
// ..." (kind 6 for the last).
bool ReadGfsEntries(const TAV::CStringT<char>& sPath, int nRoom,
                    const std::function<bool(const CGfsEntry&, TavTermErr&,
                                             TAV::CStringT<char>&)>& onEntry,
                    TavTermErr& err, TAV::CStringT<char>& sErr);

// Removes a UTF-8 byte order mark from the start of a line.
void RemoveByteOrderMark(TAV::CStringT<char>& sLine);
// A quoted text of a language file as it enters a table: backslash escapes
// undone, accelerator marks removed.
TAV::CStringT<char> CleanGfsText(const TAV::CStringT<char>& sRaw);
// The string id of an id name (exact); false when the table has none.
bool IdOfName(const TAV::CStringT<char>& sName, int& nId);

}  // namespace tav_localize_internal

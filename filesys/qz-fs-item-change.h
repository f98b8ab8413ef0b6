// qz-fs-item-change.h: `CFsItemChange`, one change of a monitored folder.
//
// A folder monitor (backends/local/fs-monitor.h) reports what changed under
// the folder it watches as a list of these records; file systems hand them
// on through `QzFileSys::GetChangedItems`. A record names the item by its
// path relative to the monitored folder ("/a/b.txt"; empty for the folder
// itself and for the "Overflow" record), what happened to it and a time:
// the item's modification time in seconds since 1970, 0 when the item was
// gone when it was looked at, the current time for the "Overflow" record.
// File systems that pass changes on rewrite the path into their own form.
//
// The wire form of a change (`PutTic`, `GetTic`): "[", the tag "n" with the
// path as a Tic string, the tag "t" with the type as a Tic 32-bit number,
// "]" ("[n:11:/docs/a.txt|t=2|]"); the time is not sent. A reader skips
// tags it does not know, so that newer writers may add fields.
//
// A plain value: copied freely, relocatable in the library's containers.
// Thread-safety: none of its own.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

class TavStream;

class CFsItemChange {
 public:
  // What happened to the item. The numbers are stored and exchanged; 5 and
  // 6 are not used.
  enum fsChangeType : int32_t {
    fsCreated = 0,
    fsDeleted = 1,
    fsModified = 2,
    fsMovedFrom = 3,  // moved or renamed away: the item is no longer at the path
    fsMovedTo = 4,    // moved or renamed here: the item is now at the path
    fsMetadata = 7,   // owner, mode, extended attributes (when asked for)
    fsUnknown = 8,    // nothing of interest; monitors do not report it
    fsOverflow = 9,   // changes were lost: the owner has to look at the whole folder again
    fsErrorConnectivity = 10,
  };

  CFsItemChange() = default;
  CFsItemChange(const TAV::CStringT<char>& sPath, fsChangeType eType, CTime tTime)
      : m_sPath(sPath), m_eType(eType), m_tTime(tTime) {}

  // The log name of a type: "Created", "Deleted", "Modified", "MovedFrom",
  // "MovedTo", "Metadata", "Unknown", "Overflow", "Error (connectivity)";
  // "Unknown" for a number outside the list.
  static const char* GetTypeName(fsChangeType eType);

  // "t=<type name> path=<path>", for logs. A type outside the list is a
  // programming error: a soft assertion, and "Baad chg" as its name.
  TAV::CStringT<char> StrA() const;
  // Writes the wire form (see the file comment).
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Reads one record; unknown tags are skipped; the time is left as it is.
  // False with the reader's error for a malformed record.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sPath;  // relative to the monitored folder; "" for the folder itself
  fsChangeType m_eType = fsUnknown;
  CTime m_tTime;  // seconds since 1970; 0 when the item was not found

  using tav_relocatable = std::true_type;  // a string and scalars
};

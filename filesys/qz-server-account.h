// qz-server-account.h: the record of one server account a user reaches
// (`QzServerAccount`): its key, display name, kind, home folder, the
// connection description that reaches it, the folder bookmarks kept with
// it (`QzFolderOptionsSynced`) and the tombstones of deleted bookmarks
// (`CDeletedNamedThing`).
//
// Each of the three records reads and writes itself as Tic (compact), Tix
// (the records "ServerAcct", "AcctBmk", "DelThing") and JSON; the account
// also has a one-line text for logs. The forms, with examples, are in
// FORMAT.md. Summary:
//   Tic  "[" k key c <conn> x type h home n name b( LF <bmk> ... )
//        B( LF <tombstone> ... ) t time32 "]"
//        bookmark  "[" U key o <options> t time32 "]" (a read 'u' URL gives
//        the key); tombstone "[" n name t time32 "]"
//   Tix  <ServerAcct> Key TimeStamp Name AccountType HomePath Conn
//        ServerBmks = { | <AcctBmk>... } DelServerBmks = { | <DelThing>... }
//        time </ServerAcct>
//   JSON {"Key","DisplayName","HomePath","AccountInfo","Timestamp",
//        "AcctConn":{..},"UnnamedBookmarks":[..],"DeletedUnnamedBookmarks":[..]}
// Tic and Tix carry times as their low 32 bits; JSON keeps all 64.
//
// Readers fill the record they are given without clearing it, skip tags
// and names they do not know, and replace an earlier list element of the
// same key (keys compare without letter case; the Tic reader trims them
// and reports a duplicate in the message text and the log, going on). At
// the end of a Tic or Tix record a name equal to the key is cleared. A
// failed read leaves the record partly filled.
//
// Secrets: the connection's own forms decide what they carry (see
// qz-connect-info.h); the text form never shows a secret.
//
// Thread-safety: plain values; a record shared between threads is guarded
// by its owner.
#pragma once

#include <cstdint>

#include "filesys/qz-connect-info.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"

// One bookmark of a server account: a bookmark key (the folder inside the
// account, as qz-fs-url.h joins it to the account URL) with its folder
// options.
class QzFolderOptionsSynced {
 public:
  using tav_relocatable = std::true_type;  // strings and scalars only

  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // `nDepth`: the indentation level of the field lines.
  bool PutTix(TavStream& stream, bool bAll, int nDepth, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutJson(TavStream& stream, int nDepth, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  bool GetJson(TavStream& stream, int nDepth, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr);

  uint64_t m_tTimeStamp = 0;  // seconds since 1970; Tic 't', Tix "time", JSON "Timestamp"
  TAV::CStringT<char> m_sKey;  // the bookmark key; Tic 'U', Tix "Key", JSON "BmkKey"
  QzFolderOptionsFS m_Opts;    // Tic 'o', Tix "Opts", JSON "Opts"
};

// The tombstone of a deleted bookmark.
class CDeletedNamedThing {
 public:
  using tav_relocatable = std::true_type;  // a string and a number

  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutTix(TavStream& stream, bool bAll, int nDepth, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutJson(TavStream& stream, int nDepth, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  bool GetJson(TavStream& stream, int nDepth, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr);

  uint64_t m_tTime = 0;         // time of the deletion; Tic 't', Tix "time", JSON "Timestamp"
  TAV::CStringT<char> m_sName;  // the bookmark's key; Tic 'n', Tix "name", JSON "Name"
};

class QzServerAccount {
 public:
  // The maps hold pointers to their own heap blocks only.
  using tav_relocatable = std::true_type;
  using CBookmarkMap =
      TAV::CTavMap<TAV::CStringT<char>, QzFolderOptionsSynced,
                   TAV::CStringElementTraitsI<TAV::CStringT<char>>>;
  using CDeletedMap =
      TAV::CTavMap<TAV::CStringT<char>, CDeletedNamedThing,
                   TAV::CStringElementTraitsI<TAV::CStringT<char>>>;

  QzServerAccount() = default;
  QzServerAccount(const QzServerAccount& other) { *this = other; }
  QzServerAccount& operator=(const QzServerAccount& other);

  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Without `bAll` empty texts are left out. `nDepth`: indentation level.
  bool PutTix(TavStream& stream, bool bAll, int nDepth, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Without `bAll` empty texts and a zero time are left out; `nFlags` are
  // the JSON writer's flags (0x20 pretty). The reader adds to the maps
  // without emptying them; with `bSkip` it checks the object only.
  bool PutJson(TavStream& stream, int nDepth, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  bool GetJson(TavStream& stream, int nDepth, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr);

  // "(Deleted) t=<local time>" for a deleted account; otherwise the
  // connection's log line, then " {type}", " Home=path", " [name]" when
  // set and " Key=key" with `bWithKey`.
  TAV::CStringT<char> StrA(bool bWithKey) const;
  // One line naming the account for titles and lists: the display name (the
  // key when it has none), then the connection's summary in parentheses
  // when it says something else ("Office NAS (ann@nas.local)"); only the
  // connection's summary when the account has neither name nor key.
  // Control characters (line breaks) become blanks.
  TAV::CStringT<char> GetSummary() const;

  CTime m_tTimeStamp;                   // time stamp; 0 none
  bool m_bDeleted = false;              // deleted; only the text form shows it
  TAV::CStringT<char> m_sKey;           // the account's key
  TAV::CStringT<char> m_sName;          // display name; empty when it equals the key
  TAV::CStringT<char> m_sAccountType;   // kind of the account, as text
  TAV::CStringT<char> m_sHomePath;      // home folder on the server
  QzConnectInfo m_Conn;                 // how the server is reached
  CBookmarkMap m_mapBookmarks;          // bookmarks by their key
  CDeletedMap m_mapDeletedBookmarks;    // tombstones by name
};

using QzServerAccountList = TAV::CTavList<QzServerAccount>;

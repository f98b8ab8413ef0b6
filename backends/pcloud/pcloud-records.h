// pcloud-records.h: the records the pCloud file system exchanges with the
// service and keeps in its cache.
//
//  - `pCloudItem`: one file or folder of the account, read from the API's
//    JSON "metadata" objects, written to and read from the cache file in
//    its Tic form, and turned into a `CFileInfo`;
//  - `pCloudDiffEvent`: one entry of the account's change feed ("/diff");
//  - one reply record per shape of API answer (`pCloud_UserInfo` ...
//    `pCloud_GetDiff`). Each keeps the API's "result" code; a non-zero code
//    fails the read with the API's "error" text (kind 9; result 2055 of an
//    item-information reply is kind 17), and the code stays in the record
//    for the request routine.
//
// JSON reading rules shared by every record: the value is an object;
// members are matched by exact name and taken only when their value has
// the expected type (a number, a true/false literal, a quoted string, an
// object or an array); anything else is skipped. In arrays of records only
// objects are read.
//
//   pCloud_ListItems reply(items);
//   if (!reply.GetJson(sBody, err, sErr)) ...  // sErr: the API's text
//
// Thread-safety: plain values of one thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-json2.h"
#include "portable/streams/tav-stream.h"

class pCloudItem {
 public:
  using tav_relocatable = std::true_type;  // strings and numbers only
  pCloudItem() = default;
  // Every field to its initial value (type -1, ids -1, size -1, times 0,
  // marks clear, diff tag 0).
  void Init() { *this = pCloudItem(); }
  // The account's root folder: a folder with id 0.
  bool IsRoot() const { return m_nType == 1 && m_nID == 0; }
  // Empties `info`, then a folder (the root with `dwAbilities` 4) or a file
  // with its size; name and both times in every case. True.
  bool ToFileInfo(CFileInfo& info) const;
  // Reads a "metadata" object: "isfolder", "fileid", "folderid",
  // "parentfolderid", "name", "size", "created", "modified". Kind 6
  // "empty item ID" without the id of its kind; an absent or malformed date
  // fails with the date parser's error.
  bool GetJson(const JSON2Document::CValue* pValue, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The Tic form: "[" t i p n s m c "]" (the marks and the diff tag are
  // not carried).
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  int32_t m_nType = -1;  // 1 folder, 0 file, -1 not yet known
  int64_t m_nID = -1;    // folder id or file id; the root is 0
  int64_t m_nParentID = -1;
  TAV::CStringT<char> m_sName;
  int64_t m_nSize = -1;
  uint32_t m_tModified = 0;  // Unix seconds
  uint32_t m_tCreated = 0;
  bool m_bChanged = false;  // touched here, the feed has not confirmed it yet
  bool m_bDeleted = false;  // deleted here, not yet confirmed; left out of listings
  uint32_t m_nDiffTag = 0;  // low 32 bits of the feed id that last delivered it
};

// Event kinds of the change feed.
enum EnPCloudEvent : int32_t {
  pCloudEv_Unknown = -1,
  pCloudEv_Reset = 0,
  pCloudEv_Folder = 1,        // "createfolder", "modifyfolder"
  pCloudEv_DeleteFolder = 2,  // "deletefolder"
  pCloudEv_File = 3,          // "createfile", "modifyfile"
  pCloudEv_DeleteFile = 4,    // "deletefile"
};

class pCloudDiffEvent {
 public:
  using tav_relocatable = std::true_type;
  void Init() { *this = pCloudDiffEvent(); }
  // "event", "diffid", "metadata". Kind 17 "Unknown type of event: " + the
  // text for an event not in the table. The metadata's diff tag becomes
  // the low 32 bits of the diff id.
  bool GetJson(const JSON2Document::CValue* pValue, TavTermErr& err, TAV::CStringT<char>& sErr);

  int32_t m_nKind = pCloudEv_Unknown;
  int64_t m_nDiffID = 0;
  pCloudItem m_item;
};

// The common part of the reply records.
class pCloud_Reply {
 public:
  // Parses `sText` as JSON and reads it with `ReadMembers`, then checks the
  // result code.
  bool GetJson(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);
  uint32_t m_nResult = 0;
  TAV::CStringT<char> m_sError;

 protected:
  virtual ~pCloud_Reply() = default;
  // Reads the record's own members from the top object.
  virtual bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                           TAV::CStringT<char>& sErr) = 0;
  // The kind of a non-zero result.
  virtual TavErrType ResultKind() const;
  // After a good result (the file link checks its hosts).
  virtual bool CheckAfter(TavTermErr&, TAV::CStringT<char>&) { return true; }
};

class pCloud_CheckRes : public pCloud_Reply {
 protected:
  bool ReadMembers(const JSON2Document::CValue*, TavTermErr&, TAV::CStringT<char>&) override {
    return true;
  }
};

class pCloud_UserInfo : public pCloud_Reply {
 public:
  TAV::CStringT<char> m_sEmail;
  int64_t m_nUsedQuota = 0;
  int64_t m_nQuota = 0;

 protected:
  bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
};

class pCloud_GetItemInfo : public pCloud_Reply {
 public:
  pCloudItem m_item;

 protected:
  bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
  TavErrType ResultKind() const override;  // 2055: kind 17
};

class pCloud_MakeFolder : public pCloud_Reply {
 public:
  bool m_bCreated = false;
  pCloudItem m_item;

 protected:
  bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
};

// "metadata" as an array of items (the upload's answer).
class pCloud_GetItems : public pCloud_Reply {
 public:
  explicit pCloud_GetItems(TAV::CTavList<pCloudItem>& items) : m_items(items) {}
  TAV::CTavList<pCloudItem>& m_items;  // the caller's; appended to

 protected:
  bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
};

// "metadata"."contents" (a folder listing).
class pCloud_ListItems : public pCloud_Reply {
 public:
  explicit pCloud_ListItems(TAV::CTavList<pCloudItem>& items) : m_items(items) {}
  TAV::CTavList<pCloudItem>& m_items;

 protected:
  bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
};

// "path" and "hosts": where a file is downloaded from. Kind 6 "missing
// hosts" for a good answer without a host.
class pCloud_GetFileLinkInfo : public pCloud_Reply {
 public:
  TAV::CStringT<char> m_sPath;
  TAV::CTavList<TAV::CStringT<char>> m_hosts;

 protected:
  bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
  bool CheckAfter(TavTermErr& err, TAV::CStringT<char>& sErr) override;
};

// One page of the change feed: the new "diffid" and the entries; an entry
// of an unknown event is dropped.
class pCloud_GetDiff : public pCloud_Reply {
 public:
  explicit pCloud_GetDiff(TAV::CTavList<pCloudDiffEvent>& events) : m_events(events) {}
  int64_t m_nDiffID = 0;
  TAV::CTavList<pCloudDiffEvent>& m_events;

 protected:
  bool ReadMembers(const JSON2Document::CValue* pObj, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
};

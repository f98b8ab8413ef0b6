// pcloud-records.cpp: the pCloud records (pcloud-records.h).
#include "backends/pcloud/pcloud-records.h"

#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-time-convert.h"

namespace {

using CStr = TAV::CStringT<char>;
using CValue = JSON2Document::CValue;

// Turns pCloud's JSON answers into typed records and moves cached items to and from their Tic
// form. A reply's GetJson parses the text, lets the subclass fill itself through ReadMembers, and
// only then judges the result code and calls CheckAfter. ReadMembers works through the Member
// helpers, which report a missing or wrongly typed value as absent; the record using them decides
// whether absence is an error. Failures travel up as false with err and sErr set, and a record may
// then be partly filled, so the return value must be checked before its fields are used.
constexpr TavErrType kLocalErr = static_cast<TavErrType>(6);
constexpr TavErrType kServerErr = static_cast<TavErrType>(9);
// Doubles as a signal between records: pCloudDiffEvent fails with it for an event name it does not
// know, and pCloud_GetDiff drops entries that fail with it.
constexpr TavErrType kNotFound = static_cast<TavErrType>(17);

// Returns false so that a check can set both error values and leave in a single return statement.
bool Fail(TavErrType e, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = sText;
  return false;
}

// The member `pszName` of an object, or null.
const CValue* Member(const CValue* pObj, const char* pszName) {
  // Accepting null lets lookups be nested without a test in between, as pCloud_ListItems does for
  // "metadata" and then "contents".
  if (pObj == nullptr || !pObj->IsObject()) return nullptr;
  const JSON2Document::CObjProp* pProp = pObj->GetProp(pszName);
  return pProp ? static_cast<const CValue*>(pProp->m_pValue) : nullptr;
}

// Typed members: false (the out-value untouched) when absent or of
// another type.
bool MemberInt(const CValue* pObj, const char* pszName, int64_t& n) {
  const CValue* p = Member(pObj, pszName);
  long long v = 0;
  // A float is refused, not truncated. The out-value is written only after every test passes, so a
  // preset such as -1 survives and tells the caller that the member was absent.
  if (p == nullptr || !p->IsNumber() || p->IsFloat() || !p->GetInt(v)) return false;
  n = v;
  return true;
}

bool MemberStr(const CValue* pObj, const char* pszName, CStr& s) {
  const CValue* p = Member(pObj, pszName);
  // The IsQuoted test keeps bare literals out of text members, since true and false are strings to
  // this parser too, only unquoted (see MemberBool).
  return p != nullptr && p->IsString() && p->IsQuoted() && p->GetString(s);
}

bool MemberBool(const CValue* pObj, const char* pszName, bool& b) {
  const CValue* p = Member(pObj, pszName);
  // A quoted "true" is text and is refused. An unquoted word that is neither literal passes this
  // test but ends at the last return, with b unchanged.
  if (p == nullptr || !p->IsString() || p->IsQuoted()) return false;
  if (p->IsTrue()) {
    b = true;
    return true;
  }
  if (p->IsFalse()) {
    b = false;
    return true;
  }
  return false;
}

// A container of the other kind counts as absent, so pCloud_GetItems reads an object under
// "metadata" as no items, without an error.
const CValue* MemberOf(const CValue* pObj, const char* pszName, bool bArray) {
  const CValue* p = Member(pObj, pszName);
  if (p == nullptr) return nullptr;
  return (bArray ? p->IsArray() : p->IsObject()) ? p : nullptr;
}

// Reads every object element of an array as an item.
bool ReadItems(const CValue* pArr, TAV::CTavList<pCloudItem>& items, TavTermErr& err, CStr& sErr) {
  if (pArr == nullptr) return true;
  for (int i = 0; i < pArr->GetCount(); ++i) {
    const CValue* pEl = pArr->GetAt(i);
    if (pEl == nullptr || !pEl->IsObject()) continue;
    pCloudItem item;
    // One bad object fails the whole read, while the items added before it stay in the caller's
    // list.
    if (!item.GetJson(pEl, err, sErr)) return false;
    items.AddTail(item);
  }
  return true;
}

}  // namespace

// ---- pCloudItem ------------------------------------------------------------

bool pCloudItem::ToFileInfo(CFileInfo& info) const {
  info.Empty();
  // An item still at type -1 takes the file branch, so it must be filled before it is converted.
  if (m_nType == 1) {
    info.SetFolder();
    info.size = 0;
    if (IsRoot()) info.dwAbilities = 4;
  } else {
    info.SetFile();
    info.size = m_nSize;
  }
  info.sNameA = m_sName;
  info.tMod_s = m_tModified;
  info.tCre_s = m_tCreated;
  return true;
}

bool pCloudItem::GetJson(const CValue* pValue, TavTermErr& err, CStr& sErr) {
  // Absent members leave their fields untouched below, so a reused item would otherwise keep
  // values from its previous read.
  Init();
  if (pValue == nullptr || !pValue->IsObject())
    return Fail(kLocalErr, "metadata is not an object", err, sErr);
  bool bFolder = false;
  MemberBool(pValue, "isfolder", bFolder);
  int64_t nFileId = -1, nFolderId = -1;
  MemberInt(pValue, "fileid", nFileId);
  MemberInt(pValue, "folderid", nFolderId);
  MemberInt(pValue, "parentfolderid", m_nParentID);
  MemberStr(pValue, "name", m_sName);
  MemberInt(pValue, "size", m_nSize);
  CStr sCreated, sModified;
  MemberStr(pValue, "created", sCreated);
  MemberStr(pValue, "modified", sModified);
  m_nType = bFolder ? 1 : 0;
  // The id is picked by kind: "isfolder" true with "folderid" 0 gives type 1 and id 0, the root,
  // which is valid. The same object without "isfolder" counts as a file, finds no "fileid", stays
  // at -1 and fails.
  m_nID = bFolder ? nFolderId : nFileId;
  if (m_nID == -1) return Fail(kLocalErr, "empty item ID", err, sErr);
  if (!QzInetTimeToUnixTime(sModified, m_tModified, err, sErr)) return false;
  return QzInetTimeToUnixTime(sCreated, m_tCreated, err, sErr);
}

// The chain stops at the first failed write. The tag letters must match the switch in GetTic, so a
// new field has to be added in both places.
bool pCloudItem::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  return stream.PutChar('[', err, sErr) && PutTicInt32No(stream, 't', m_nType, err, sErr) &&
         PutTicInt64No(stream, 'i', m_nID, err, sErr) &&
         PutTicInt64No(stream, 'p', m_nParentID, err, sErr) && stream.PutChar('n', err, sErr) &&
         PutTicCStringA(stream, m_sName, err, sErr) &&
         PutTicInt64No(stream, 's', m_nSize, err, sErr) &&
         PutTicUInt32No(stream, 'm', m_tModified, err, sErr) &&
         PutTicUInt32No(stream, 'c', m_tCreated, err, sErr) && stream.PutChar(']', err, sErr);
}

bool pCloudItem::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  Init();
  // The type is read into a local and stored only after the whole record succeeds, so a failed
  // read leaves m_nType at -1 even if other fields were already filled.
  int32_t nType = -1;
  const bool bOk = GetTicRecord(stream, err, sErr, [&](char chTag) {
    bool b = true;
    switch (chTag) {
      case 't':
        b = GetTicInt32No(stream, chTag, '=', '|', nType, err, sErr);
        break;
      case 'i':
        b = GetTicInt64No(stream, chTag, m_nID, err, sErr);
        break;
      case 'p':
        b = GetTicInt64No(stream, chTag, m_nParentID, err, sErr);
        break;
      case 'n':
        b = GetTicCStringA(stream, chTag, m_sName, err, sErr);
        break;
      case 's':
        b = GetTicInt64No(stream, chTag, m_nSize, err, sErr);
        break;
      case 'm':
        b = GetTicUInt32No(stream, chTag, m_tModified, err, sErr);
        break;
      case 'c':
        b = GetTicUInt32No(stream, chTag, m_tCreated, err, sErr);
        break;
      default:
        return ETicField::kUnknown;
    }
    return b ? ETicField::kRead : ETicField::kFailed;
  });
  if (bOk) m_nType = nType;
  return bOk;
}

// ---- pCloudDiffEvent -------------------------------------------------------

bool pCloudDiffEvent::GetJson(const CValue* pValue, TavTermErr& err, CStr& sErr) {
  Init();
  CStr sEvent;
  MemberStr(pValue, "event", sEvent);
  MemberInt(pValue, "diffid", m_nDiffID);
  // Metadata is optional, but when present it is read before the event name is judged. Bad
  // metadata therefore reports its own error, even for an unknown event.
  if (const CValue* pMeta = MemberOf(pValue, "metadata", false)) {
    if (!m_item.GetJson(pMeta, err, sErr)) return false;
  }
  struct {
    const char* psz;
    int32_t nKind;
  } static const kEvents[] = {
      {"reset", pCloudEv_Reset},          {"createfolder", pCloudEv_Folder},
      {"modifyfolder", pCloudEv_Folder},  {"deletefolder", pCloudEv_DeleteFolder},
      {"createfile", pCloudEv_File},      {"modifyfile", pCloudEv_File},
      {"deletefile", pCloudEv_DeleteFile}};
  for (const auto& e : kEvents) {
    if (sEvent == e.psz) m_nKind = e.nKind;
  }
  if (m_nKind == pCloudEv_Unknown)
    return Fail(kNotFound, "Unknown type of event: " + sEvent, err, sErr);
  // Must follow m_item.GetJson, whose Init clears the tag. The cast keeps the low 32 bits: diff id
  // 4294967301 gives tag 5.
  m_item.m_nDiffTag = static_cast<uint32_t>(m_nDiffID);
  return true;
}

// ---- replies ---------------------------------------------------------------

TavErrType pCloud_Reply::ResultKind() const { return kServerErr; }

bool pCloud_Reply::GetJson(const CStr& sText, TavTermErr& err, CStr& sErr) {
  JSON2Document doc;
  if (!doc.GetJson(sText, err, sErr)) return false;
  const CValue* pRoot = doc.m_pRoot;
  if (pRoot == nullptr || !pRoot->IsObject())
    return Fail(kLocalErr, "reply is not a JSON object", err, sErr);
  int64_t nResult = 0;
  // Without a "result" member the code stays at its initial 0 and the reply counts as good.
  if (MemberInt(pRoot, "result", nResult)) m_nResult = static_cast<uint32_t>(nResult);
  MemberStr(pRoot, "error", m_sError);
  // Members are read before the result is judged, so a member that fails to parse hides the API's
  // own error text. On an API error, members that were present are still filled in.
  if (!ReadMembers(pRoot, err, sErr)) return false;
  if (m_nResult != 0) return Fail(ResultKind(), m_sError, err, sErr);
  return CheckAfter(err, sErr);
}

bool pCloud_UserInfo::ReadMembers(const CValue* pObj, TavTermErr&, CStr&) {
  MemberStr(pObj, "email", m_sEmail);
  MemberInt(pObj, "usedquota", m_nUsedQuota);
  MemberInt(pObj, "quota", m_nQuota);
  return true;
}

bool pCloud_GetItemInfo::ReadMembers(const CValue* pObj, TavTermErr& err, CStr& sErr) {
  const CValue* pMeta = MemberOf(pObj, "metadata", false);
  return pMeta == nullptr || m_item.GetJson(pMeta, err, sErr);
}

TavErrType pCloud_GetItemInfo::ResultKind() const {
  // Lets a caller tell a missing item from other server errors by the error kind alone.
  return m_nResult == 2055 ? kNotFound : kServerErr;
}

bool pCloud_MakeFolder::ReadMembers(const CValue* pObj, TavTermErr& err, CStr& sErr) {
  MemberBool(pObj, "created", m_bCreated);
  const CValue* pMeta = MemberOf(pObj, "metadata", false);
  return pMeta == nullptr || m_item.GetJson(pMeta, err, sErr);
}

bool pCloud_GetItems::ReadMembers(const CValue* pObj, TavTermErr& err, CStr& sErr) {
  return ReadItems(MemberOf(pObj, "metadata", true), m_items, err, sErr);
}

bool pCloud_ListItems::ReadMembers(const CValue* pObj, TavTermErr& err, CStr& sErr) {
  return ReadItems(MemberOf(MemberOf(pObj, "metadata", false), "contents", true), m_items, err,
                   sErr);
}

bool pCloud_GetFileLinkInfo::ReadMembers(const CValue* pObj, TavTermErr&, CStr&) {
  MemberStr(pObj, "path", m_sPath);
  if (const CValue* pArr = MemberOf(pObj, "hosts", true)) {
    for (int i = 0; i < pArr->GetCount(); ++i) {
      const CValue* pEl = pArr->GetAt(i);
      CStr sHost;
      // Elements that are not quoted strings are skipped; if none is left, CheckAfter reports the
      // missing hosts.
      if (pEl != nullptr && pEl->IsString() && pEl->IsQuoted() && pEl->GetString(sHost))
        m_hosts.AddTail(sHost);
    }
  }
  return true;
}

bool pCloud_GetFileLinkInfo::CheckAfter(TavTermErr& err, CStr& sErr) {
  // Runs only when the result is 0, so an API error keeps its own text and is not replaced by this
  // one.
  return m_hosts.GetCount() > 0 || Fail(kLocalErr, "missing hosts", err, sErr);
}

bool pCloud_GetDiff::ReadMembers(const CValue* pObj, TavTermErr& err, CStr& sErr) {
  MemberInt(pObj, "diffid", m_nDiffID);
  const CValue* pArr = MemberOf(pObj, "entries", true);
  if (pArr == nullptr) return true;
  for (int i = 0; i < pArr->GetCount(); ++i) {
    const CValue* pEl = pArr->GetAt(i);
    if (pEl == nullptr || !pEl->IsObject()) continue;
    pCloudDiffEvent ev;
    // Each entry gets its own error values, so a dropped unknown event leaves the caller's err and
    // sErr untouched.
    TavTermErr errEv;
    CStr sEv;
    if (ev.GetJson(pEl, errEv, sEv)) {
      m_events.AddTail(ev);
    } else if (errEv != kNotFound) {
      err = errEv;
      sErr = sEv;
      return false;
    }
  }
  return true;
}

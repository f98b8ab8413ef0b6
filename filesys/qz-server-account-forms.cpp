// qz-server-account-forms.cpp: the Tix and JSON forms of the server
// account, its bookmarks and its tombstones (FORMAT.md).
#include "filesys/qz-folder-coords-internal.h"
#include "filesys/qz-fs-url.h"
#include "filesys/qz-server-account.h"

using qz_folder_forms::FailQuotedTixName;
using qz_folder_forms::JsonObjWriter;
using qz_folder_forms::PutTixRecordLine;
using qz_folder_forms::ReadJsonObject;
using CStr = TAV::CStringT<char>;

namespace {

uint32_t Low32(uint64_t n) { return static_cast<uint32_t>(n & 0xFFFFFFFFu); }

bool PutTixText(TavStream& s, const char* pszName, int nDepth, const CStr& sValue, bool bAll,
                TavTermErr& err, CStr& sErr) {
  return !(bAll || !sValue.IsEmpty()) || PutTixCStringA(s, pszName, nDepth, sValue, err, sErr);
}

// "Name = {", then " | " and each element's Tix form, then " } ".
template <typename Map>
bool PutTixMapList(TavStream& s, const char* pszName, const Map& map, bool bAll, int nDepth,
                   TavTermErr& err, CStr& sErr) {
  if (!s.PutStr(CStr(pszName) + " = {", err, sErr)) return false;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    if (!s.PutStr(" | ", err, sErr) || !map.GetNext(pos)->m_value.PutTix(s, bAll, nDepth, err, sErr))
      return false;
  }
  return s.PutStr(" } ", err, sErr);
}

bool FailMapToken(const char* pszExpect, const CStr& sToken, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = CStr("TIX_GET_OBJ_KEY_MAP expecting ") + pszExpect + " getting " + sToken;
  return false;
}

// Empties `map`, then reads "= {" and elements "| <record>" up to "}";
// each is stored under its key as read (a later one replaces an earlier).
template <typename Elem, typename Map, typename KeyOf>
bool GetTixMapList(TavStream& s, Map& map, const KeyOf& keyOf, TavTermErr& err, CStr& sErr) {
  map.RemoveAll();
  CStr sToken;
  bool bQuoted = false;
  if (!QzGetTixToken(s, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted || sToken != "=") return FailMapToken("=", sToken, err, sErr);
  if (!QzGetTixToken(s, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted || sToken != "{") return FailMapToken("{", sToken, err, sErr);
  for (;;) {
    if (!QzGetTixToken(s, sToken, bQuoted, err, sErr)) return false;
    if (!bQuoted && sToken == "}") return true;
    if (bQuoted || sToken != "|") return FailMapToken("|", sToken, err, sErr);
    Elem elem;
    if (!elem.GetTix(s, err, sErr)) return false;
    map.SetAt(keyOf(elem), elem);
  }
}

// The loop of a Tix record up to "</Type>": `line(name, known&)` reads a
// field it knows; unknown names are skipped; an empty token leaves
// "Unexpected EOF" in the message and reading goes on.
template <typename Line>
bool GetTixRecord(TavStream& s, const char* pszType, const Line& line, TavTermErr& err,
                  CStr& sErr) {
  if (!GetTixObjPrefix(s, pszType, err, sErr)) return false;
  const CStr sClosing = CStr("</") + pszType + ">";
  for (;;) {
    CStr sToken;
    bool bQuoted = false;
    if (!QzGetTixToken(s, sToken, bQuoted, err, sErr)) return false;
    if (bQuoted) return FailQuotedTixName(sToken, err, sErr);
    if (sToken == sClosing) return true;
    if (sToken.IsEmpty()) {
      sErr = "Unexpected EOF";
      continue;
    }
    bool bKnown = false;
    if (!line(sToken, bKnown)) return false;
    if (!bKnown && !GetTixSkip(s, sToken, err, sErr)) return false;
  }
}

bool GetTixTime32(TavStream& s, uint64_t& nTime, TavTermErr& err, CStr& sErr) {
  uint32_t n = 0;
  if (!GetTixUInt32No(s, n, err, sErr)) return false;
  nTime = n;
  return true;
}

}  // namespace

// --- Tix --------------------------------------------------------------------

bool QzFolderOptionsSynced::PutTix(TavStream& s, bool bAll, int nDepth, TavTermErr& err,
                                   CStr& sErr) const {
  return PutTixRecordLine(s, "AcctBmk", false, err, sErr) &&
         PutTixText(s, "Key", nDepth, m_sKey, bAll, err, sErr) && s.PutStr("Opts = ", err, sErr) &&
         m_Opts.PutTix(s, bAll, nDepth + 1, err, sErr) &&
         PutTixUInt32No(s, "time", nDepth, Low32(m_tTimeStamp), err, sErr) &&
         PutTixRecordLine(s, "AcctBmk", true, err, sErr);
}

bool QzFolderOptionsSynced::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  CStr sUrl;
  const bool bOk = GetTixRecord(
      s, "AcctBmk",
      [&](const CStr& sName, bool& bKnown) {
        bKnown = true;
        if (sName == "Key") return GetTixCStringA(s, m_sKey, err, sErr);
        if (sName == "Url") return GetTixCStringA(s, sUrl, err, sErr);
        if (sName == "Opts") return m_Opts.GetTix(s, err, sErr);
        if (sName == "time") return GetTixTime32(s, m_tTimeStamp, err, sErr);
        bKnown = false;
        return true;
      },
      err, sErr);
  if (bOk && !sUrl.IsEmpty() && m_sKey.IsEmpty()) {
    CStr sAcct;
    QzDeComposeUrlIntoServerAcctPlusBmkKey(sUrl, CStr(), sAcct, m_sKey);
  }
  return bOk;
}

bool CDeletedNamedThing::PutTix(TavStream& s, bool bAll, int nDepth, TavTermErr& err,
                                CStr& sErr) const {
  return PutTixRecordLine(s, "DelThing", false, err, sErr) &&
         PutTixText(s, "name", nDepth, m_sName, bAll, err, sErr) &&
         PutTixUInt32No(s, "time", nDepth, Low32(m_tTime), err, sErr) &&
         PutTixRecordLine(s, "DelThing", true, err, sErr);
}

bool CDeletedNamedThing::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  return GetTixRecord(
      s, "DelThing",
      [&](const CStr& sName, bool& bKnown) {
        bKnown = true;
        if (sName == "name") return GetTixCStringA(s, m_sName, err, sErr);
        if (sName == "time") return GetTixTime32(s, m_tTime, err, sErr);
        bKnown = false;
        return true;
      },
      err, sErr);
}

bool QzServerAccount::PutTix(TavStream& s, bool bAll, int nDepth, TavTermErr& err,
                             CStr& sErr) const {
  const uint32_t nTime = Low32(static_cast<uint64_t>(m_tTimeStamp.GetTime()));
  return PutTixRecordLine(s, "ServerAcct", false, err, sErr) &&
         PutTixText(s, "Key", nDepth, m_sKey, bAll, err, sErr) &&
         PutTixUInt32No(s, "TimeStamp", nDepth, nTime, err, sErr) &&
         PutTixText(s, "Name", nDepth, m_sName, bAll, err, sErr) &&
         PutTixText(s, "AccountType", nDepth, m_sAccountType, bAll, err, sErr) &&
         PutTixText(s, "HomePath", nDepth, m_sHomePath, bAll, err, sErr) &&
         s.PutStr("Conn = ", err, sErr) && m_Conn.PutTix(s, bAll, nDepth + 1, err, sErr) &&
         PutTixMapList(s, "ServerBmks", m_mapBookmarks, bAll, nDepth, err, sErr) &&
         PutTixMapList(s, "DelServerBmks", m_mapDeletedBookmarks, bAll, nDepth, err, sErr) &&
         PutTixUInt32No(s, "time", nDepth, nTime, err, sErr) &&
         PutTixRecordLine(s, "ServerAcct", true, err, sErr);
}

bool QzServerAccount::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  auto line = [&](const CStr& sName, bool& bKnown) {
    bKnown = true;
    if (sName == "Key") return GetTixCStringA(s, m_sKey, err, sErr);
    if (sName == "Name") return GetTixCStringA(s, m_sName, err, sErr);
    if (sName == "AccountType") return GetTixCStringA(s, m_sAccountType, err, sErr);
    if (sName == "HomePath") return GetTixCStringA(s, m_sHomePath, err, sErr);
    if (sName == "TimeStamp" || sName == "time") {
      uint64_t n = 0;
      if (!GetTixTime32(s, n, err, sErr)) return false;
      m_tTimeStamp = CTime(static_cast<int64_t>(n));
      return true;
    }
    if (sName == "Conn") return m_Conn.GetTix(s, err, sErr);
    if (sName == "ServerBmks") {
      return GetTixMapList<QzFolderOptionsSynced>(
          s, m_mapBookmarks, [](const QzFolderOptionsSynced& b) { return b.m_sKey; }, err, sErr);
    }
    if (sName == "DelServerBmks") {
      return GetTixMapList<CDeletedNamedThing>(
          s, m_mapDeletedBookmarks, [](const CDeletedNamedThing& d) { return d.m_sName; }, err,
          sErr);
    }
    bKnown = false;
    return true;
  };
  if (!GetTixRecord(s, "ServerAcct", line, err, sErr)) return false;
  if (m_sName == m_sKey) m_sName.Empty();
  return true;
}

// --- JSON -------------------------------------------------------------------

namespace {

bool PutJsonText(JsonObjWriter& w, const char* pszName, const CStr& sValue, bool bAll) {
  return !(bAll || !sValue.IsEmpty()) || w.String(pszName, sValue);
}

bool PutJsonTime(JsonObjWriter& w, TavStream& s, int64_t nTime, bool bAll, TavTermErr& err,
                 CStr& sErr) {
  return !(bAll || nTime != 0) ||
         (w.Member("Timestamp") && PutJsonInt64Value(s, nTime, err, sErr));
}

template <typename Map>
bool PutJsonMapList(JsonObjWriter& w, TavStream& s, const char* pszName, const Map& map,
                    int nDepth, bool bAll, unsigned int nFlags, TavTermErr& err, CStr& sErr) {
  if (!w.Member(pszName) || !w.BeginList()) return false;
  bool bFirst = true;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr; bFirst = false) {
    if (!w.ListElement(bFirst) ||
        !map.GetNext(pos)->m_value.PutJson(s, nDepth + 2, bAll, nFlags, err, sErr))
      return false;
  }
  return w.EndList(bFirst);
}

bool GetJsonTime(TavStream& s, uint64_t& nTime, TavTermErr& err, CStr& sErr) {
  int64_t n = 0;
  if (!GetJsonInt64Value(s, false, n, err, sErr)) return false;
  nTime = static_cast<uint64_t>(n);
  return true;
}

template <typename Elem, typename Map, typename KeyOf>
bool GetJsonMapList(TavStream& s, Map& map, int nDepth, const KeyOf& keyOf, TavTermErr& err,
                    CStr& sErr) {
  return TavJsonReadObjectList(
      s, nDepth + 1,
      [&]() {
        Elem elem;
        if (!elem.GetJson(s, nDepth + 2, false, err, sErr)) return false;
        map.SetAt(keyOf(elem), elem);
        return true;
      },
      err, sErr);
}

}  // namespace

bool QzFolderOptionsSynced::PutJson(TavStream& s, int nDepth, bool bAll, unsigned int nFlags,
                                    TavTermErr& err, CStr& sErr) const {
  JsonObjWriter w(s, nDepth, nFlags, err, sErr);
  return w.Begin() && PutJsonText(w, "BmkKey", m_sKey, bAll) &&
         PutJsonTime(w, s, static_cast<int64_t>(m_tTimeStamp), bAll, err, sErr) &&
         w.Member("Opts") && m_Opts.PutJson(s, nDepth + 2, bAll, nFlags, err, sErr) && w.End();
}

bool QzFolderOptionsSynced::GetJson(TavStream& s, int nDepth, bool bSkip, TavTermErr& err,
                                    CStr& sErr) {
  auto member = [&](const CStr& sName, unsigned char ch) {
    if (sName == "BmkKey" && TavJsonStartsString(ch))
      return GetJsonQuotedStringValue(s, false, m_sKey, err, sErr);
    if (sName == "Timestamp" && TavJsonStartsNumber(ch))
      return GetJsonTime(s, m_tTimeStamp, err, sErr);
    if (sName == "Opts" && ch == '{') return m_Opts.GetJson(s, nDepth + 2, false, err, sErr);
    return false;
  };
  return ReadJsonObject(s, nDepth, bSkip, member, err, sErr);
}

bool CDeletedNamedThing::PutJson(TavStream& s, int nDepth, bool bAll, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  JsonObjWriter w(s, nDepth, nFlags, err, sErr);
  return w.Begin() && PutJsonText(w, "Name", m_sName, bAll) &&
         PutJsonTime(w, s, static_cast<int64_t>(m_tTime), bAll, err, sErr) && w.End();
}

bool CDeletedNamedThing::GetJson(TavStream& s, int nDepth, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  auto member = [&](const CStr& sName, unsigned char ch) {
    if (sName == "Name" && TavJsonStartsString(ch))
      return GetJsonQuotedStringValue(s, false, m_sName, err, sErr);
    if (sName == "Timestamp" && TavJsonStartsNumber(ch)) return GetJsonTime(s, m_tTime, err, sErr);
    return false;
  };
  return ReadJsonObject(s, nDepth, bSkip, member, err, sErr);
}

bool QzServerAccount::PutJson(TavStream& s, int nDepth, bool bAll, unsigned int nFlags,
                              TavTermErr& err, CStr& sErr) const {
  JsonObjWriter w(s, nDepth, nFlags, err, sErr);
  return w.Begin() && PutJsonText(w, "Key", m_sKey, bAll) &&
         PutJsonText(w, "DisplayName", m_sName, bAll) &&
         PutJsonText(w, "HomePath", m_sHomePath, bAll) &&
         PutJsonText(w, "AccountInfo", m_sAccountType, bAll) &&
         PutJsonTime(w, s, m_tTimeStamp.GetTime(), bAll, err, sErr) && w.Member("AcctConn") &&
         m_Conn.PutJson(s, nDepth + 2, bAll, nFlags, err, sErr) &&
         PutJsonMapList(w, s, "UnnamedBookmarks", m_mapBookmarks, nDepth, bAll, nFlags, err,
                        sErr) &&
         PutJsonMapList(w, s, "DeletedUnnamedBookmarks", m_mapDeletedBookmarks, nDepth, bAll,
                        nFlags, err, sErr) &&
         w.End();
}

bool QzServerAccount::GetJson(TavStream& s, int nDepth, bool bSkip, TavTermErr& err,
                              CStr& sErr) {
  auto member = [&](const CStr& sName, unsigned char ch) {
    if (TavJsonStartsString(ch)) {
      CStr* pText = sName == "Key"           ? &m_sKey
                    : sName == "DisplayName" ? &m_sName
                    : sName == "HomePath"    ? &m_sHomePath
                    : sName == "AccountInfo" ? &m_sAccountType
                                             : nullptr;
      return pText != nullptr && GetJsonQuotedStringValue(s, false, *pText, err, sErr);
    }
    if (sName == "Timestamp" && TavJsonStartsNumber(ch)) {
      int64_t n = 0;
      if (!GetJsonInt64Value(s, false, n, err, sErr)) return false;
      m_tTimeStamp = CTime(n);
      return true;
    }
    if (sName == "AcctConn" && ch == '{') return m_Conn.GetJson(s, nDepth + 2, false, err, sErr);
    if (sName == "UnnamedBookmarks" && ch == '[') {
      return GetJsonMapList<QzFolderOptionsSynced>(
          s, m_mapBookmarks, nDepth, [](const QzFolderOptionsSynced& b) { return b.m_sKey; }, err,
          sErr);
    }
    if (sName == "DeletedUnnamedBookmarks" && ch == '[') {
      return GetJsonMapList<CDeletedNamedThing>(
          s, m_mapDeletedBookmarks, nDepth, [](const CDeletedNamedThing& d) { return d.m_sName; },
          err, sErr);
    }
    return false;
  };
  return ReadJsonObject(s, nDepth, bSkip, member, err, sErr);
}

// qz-server-account.cpp: the server account record: copying, the Tic form
// of the account, its bookmarks and tombstones, and the log text. The Tix
// and JSON forms are in qz-server-account-forms.cpp.
#include "filesys/qz-server-account.h"

#include "filesys/qz-folder-coords-internal.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"

using qz_folder_forms::PutTicTaggedStr;
using CStr = TAV::CStringT<char>;

namespace {

void TrimBoth(CStr& s) {
  s.TrimLeft();
  s.TrimRight();
}

void ReportDuplicate(const char* pszType, const CStr& sKey, CStr& sErr) {
  sErr = CStr("TIC_GET_OBJ_KEY_MAP: key already in map: ") + pszType + ": " + GfPrintableA(sKey);
  g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
}

bool PutChar(TavStream& s, char ch, TavTermErr& err, CStr& sErr) {
  return s.PutChar(static_cast<unsigned char>(ch), err, sErr);
}

uint32_t Low32(int64_t n) { return static_cast<uint32_t>(static_cast<uint64_t>(n) & 0xFFFFFFFFu); }

// Each element of `map` as LF and its Tic form, inside "(" ")".
template <typename Map>
bool PutTicMapList(TavStream& s, const Map& map, TavTermErr& err, CStr& sErr) {
  if (!PutChar(s, '(', err, sErr)) return false;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    if (!PutChar(s, '\n', err, sErr) || !map.GetNext(pos)->m_value.PutTic(s, err, sErr))
      return false;
  }
  return PutChar(s, ')', err, sErr);
}

// Empties `map`, then reads "(" elements ")", each optionally after a LF;
// every element is stored under its trimmed key (`KeyOf`).
template <typename Elem, typename Map, typename KeyOf>
bool GetTicMapList(TavStream& s, Map& map, const char* pszType, const KeyOf& keyOf,
                   TavTermErr& err, CStr& sErr) {
  map.RemoveAll();
  if (!GetTicObjPrefix(s, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.Peek(ch, err, sErr)) return false;
    if (ch == '\n' || ch == ')') {
      if (!s.GetChar(ch, err, sErr)) return false;
      if (ch == ')') return true;
      continue;
    }
    Elem elem;
    if (!elem.GetTic(s, err, sErr)) return false;
    CStr& sKey = keyOf(elem);
    TrimBoth(sKey);
    if (map.Lookup(sKey) != nullptr) ReportDuplicate(pszType, sKey, sErr);
    map.SetAt(sKey, elem);
  }
}

ETicField Field(bool bOk) { return bOk ? ETicField::kRead : ETicField::kFailed; }

}  // namespace

// --- Bookmark ---------------------------------------------------------------

bool QzFolderOptionsSynced::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutChar(s, '[', err, sErr) && PutChar(s, 'U', err, sErr) &&
         PutTicCString(s, GfUtf8ToUnicode(m_sKey), err, sErr) && PutChar(s, 'o', err, sErr) &&
         m_Opts.PutTic(s, err, sErr) && PutTicUInt32No(s, 't', Low32(m_tTimeStamp), err, sErr) &&
         PutChar(s, ']', err, sErr);
}

bool QzFolderOptionsSynced::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  CStr sUrl;
  const auto field = [&](char chTag) {
    uint32_t nTime = 0;
    switch (chTag) {
      case 'U':
        return Field(GetTicCStringA(s, 'U', m_sKey, err, sErr));
      case 'u':
        return Field(GetTicCStringA(s, 'u', sUrl, err, sErr));
      case 'o':
        return Field(m_Opts.GetTic(s, err, sErr));
      case 't':
        if (!GetTicUInt32No(s, 't', nTime, err, sErr)) return ETicField::kFailed;
        m_tTimeStamp = nTime;
        return ETicField::kRead;
      default:
        return ETicField::kUnknown;
    }
  };
  if (!GetTicRecord(s, err, sErr, field)) return false;
  if (!sUrl.IsEmpty()) {
    if (sUrl.Find("://") < 0) {
      m_sKey = sUrl;
    } else {
      CStr sAcct;
      QzDeComposeUrlIntoServerAcctPlusBmkKey(sUrl, CStr(), sAcct, m_sKey);
    }
  }
  return true;
}

// --- Tombstone --------------------------------------------------------------

bool CDeletedNamedThing::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutChar(s, '[', err, sErr) && PutTicTaggedStr(s, 'n', m_sName, err, sErr) &&
         PutTicUInt32No(s, 't', Low32(m_tTime), err, sErr) && PutChar(s, ']', err, sErr);
}

bool CDeletedNamedThing::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  return GetTicRecord(s, err, sErr, [&](char chTag) {
    uint32_t nTime = 0;
    switch (chTag) {
      case 'n':
        return Field(GetTicCStringA(s, 'n', m_sName, err, sErr));
      case 't':
        if (!GetTicUInt32No(s, 't', nTime, err, sErr)) return ETicField::kFailed;
        m_tTime = nTime;
        return ETicField::kRead;
      default:
        return ETicField::kUnknown;
    }
  });
}

// --- Account ----------------------------------------------------------------

QzServerAccount& QzServerAccount::operator=(const QzServerAccount& other) {
  if (this == &other) return *this;
  m_tTimeStamp = other.m_tTimeStamp;
  m_bDeleted = other.m_bDeleted;
  m_sKey = other.m_sKey;
  m_sName = other.m_sName;
  m_sAccountType = other.m_sAccountType;
  m_sHomePath = other.m_sHomePath;
  m_Conn = other.m_Conn;
  m_mapBookmarks.Copy(other.m_mapBookmarks);
  m_mapDeletedBookmarks.Copy(other.m_mapDeletedBookmarks);
  return *this;
}

bool QzServerAccount::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutChar(s, '[', err, sErr) && PutTicTaggedStr(s, 'k', m_sKey, err, sErr) &&
         PutChar(s, 'c', err, sErr) && m_Conn.PutTic(s, err, sErr) &&
         PutTicTaggedStr(s, 'x', m_sAccountType, err, sErr) &&
         PutTicTaggedStr(s, 'h', m_sHomePath, err, sErr) &&
         PutTicTaggedStr(s, 'n', m_sName, err, sErr) && PutChar(s, 'b', err, sErr) &&
         PutTicMapList(s, m_mapBookmarks, err, sErr) && PutChar(s, 'B', err, sErr) &&
         PutTicMapList(s, m_mapDeletedBookmarks, err, sErr) &&
         PutTicUInt32No(s, 't', Low32(m_tTimeStamp.GetTime()), err, sErr) &&
         PutChar(s, ']', err, sErr);
}

bool QzServerAccount::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  const auto field = [&](char chTag) {
    uint32_t nTime = 0;
    switch (chTag) {
      case 'k':
        return Field(GetTicCStringA(s, 'k', m_sKey, err, sErr));
      case 'c':
        return Field(m_Conn.GetTic(s, err, sErr));
      case 'x':
        return Field(GetTicCStringA(s, 'x', m_sAccountType, err, sErr));
      case 'h':
        return Field(GetTicCStringA(s, 'h', m_sHomePath, err, sErr));
      case 'n':
        return Field(GetTicCStringA(s, 'n', m_sName, err, sErr));
      case 'b':
        return Field(GetTicMapList<QzFolderOptionsSynced>(
            s, m_mapBookmarks, "QzFolderOptionsSynced",
            [](QzFolderOptionsSynced& b) -> CStr& { return b.m_sKey; }, err, sErr));
      case 'B':
        return Field(GetTicMapList<CDeletedNamedThing>(
            s, m_mapDeletedBookmarks, "CDeletedNamedThing",
            [](CDeletedNamedThing& d) -> CStr& { return d.m_sName; }, err, sErr));
      case 't':
        if (!GetTicUInt32No(s, 't', nTime, err, sErr)) return ETicField::kFailed;
        m_tTimeStamp = CTime(static_cast<int64_t>(nTime));
        return ETicField::kRead;
      default:
        return ETicField::kUnknown;
    }
  };
  if (!GetTicRecord(s, err, sErr, field)) return false;
  if (m_sName == m_sKey) m_sName.Empty();
  return true;
}

CStr QzServerAccount::GetSummary() const {
  const CStr sName = m_sName.IsEmpty() ? m_sKey : m_sName;
  const CStr sConn = m_Conn.GetSummary();
  CStr s = sName;
  if (s.IsEmpty()) {
    s = sConn;
  } else if (sConn != sName) {
    s += " (" + sConn + ")";
  }
  for (int i = 0; i < s.GetLength(); ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x20 || s[i] == 0x7f) s.SetAt(i, ' ');
  }
  return s;
}

CStr QzServerAccount::StrA(bool bWithKey) const {
  if (m_bDeleted) {
    return "(Deleted) t=" + CTimeToStrGeneralA(m_tTimeStamp, "%Y-%m-%d %H:%M:%S", true);
  }
  CStr s = m_Conn.StrA(false, bWithKey);
  if (!m_sAccountType.IsEmpty()) s += " {" + m_sAccountType + "}";
  if (!m_sHomePath.IsEmpty()) s += " Home=" + m_sHomePath;
  if (!m_sName.IsEmpty()) s += " [" + m_sName + "]";
  if (bWithKey) s += " Key=" + m_sKey;
  return s;
}

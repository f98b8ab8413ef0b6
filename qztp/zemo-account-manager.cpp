// zemo-account-manager.cpp: the store's things file: its Tic form, the
// load that blocks saving when the file is there but unusable, and the
// save through an owner-only temporary file and a dated backup.
#include "qztp/zemo-account-manager.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

QzAutoCriticalSection g_ZemoAccounts_CritSec("g_ZemoAccounts_CritSec");
std::atomic<bool> g_bZemoAccountSync_ON{false};
std::atomic<bool> g_bRequest_ZemoAccountSync{false};
ZemoAccountManager g_zemo_acct_manager;

ZemoAccountManager* ZmGetAccountManager() { return &g_zemo_acct_manager; }

namespace {

bool PutTag(TavStream& s, char ch, TavTermErr& err, CStr& sErr) { return s.PutChar(ch, err, sErr); }

bool PutTaggedStr(TavStream& s, char ch, const CStr& v, TavTermErr& err, CStr& sErr) {
  return PutTag(s, ch, err, sErr) && PutTicCStringA(s, v, err, sErr);
}

// Reads "(" elements ")", each optionally after a LF, into `map` (emptied
// first), each under its trimmed key (`KeyOf`); a key met twice leaves
// the duplicate text in `sErr` and the log, the later element replacing.
template <typename Elem, typename Map, typename KeyOf>
bool GetTicKeyMap(TavStream& s, Map& map, const char* pszType, const KeyOf& keyOf,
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
    sKey.TrimLeft();
    sKey.TrimRight();
    if (map.Lookup(sKey) != nullptr) {
      sErr = CStr("TIC_GET_OBJ_KEY_MAP: key already in map: ") + pszType + ": " +
             GfPrintableA(sKey);
      g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
    }
    map.SetAt(sKey, elem);
  }
}

template <typename Map>
bool PutTicKeyMap(TavStream& s, const Map& map, TavTermErr& err, CStr& sErr) {
  if (!PutTag(s, '(', err, sErr)) return false;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    if (!PutTag(s, '\n', err, sErr) || !map.GetNext(pos)->m_value.PutTic(s, err, sErr)) return false;
  }
  return PutTag(s, ')', err, sErr);
}

// The backup name of a save at `t`: the path without its extension, "-",
// the local time "%Y-%m%d-%H%M%S" and ".tic".
CStr BackupPath(const CStr& sPath, CTime t) {
  return QzFileChangeSuffix(sPath, "-" + CTimeToStrGeneralA(t, "%Y-%m%d-%H%M%S", true) + ".tic");
}

}  // namespace

bool ZemoStaticServer::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutTag(s, '[', err, sErr) && PutTag(s, 'c', err, sErr) && Conn.PutTic(s, err, sErr) &&
         PutTaggedStr(s, 'h', HomePath, err, sErr) && PutTaggedStr(s, 'k', Key, err, sErr) &&
         PutTaggedStr(s, 'n', Name, err, sErr) && PutTaggedStr(s, 't', TunnelSetKey, err, sErr) &&
         PutTag(s, ']', err, sErr);
}

bool ZemoStaticServer::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, sErr)) return false;
    bool bOk = true;
    switch (ch) {
      case ']':
        Key.TrimLeft();
        Key.TrimRight();
        return true;
      case 'c':
        bOk = Conn.GetTic(s, err, sErr);
        break;
      case 'h':
        bOk = GetTicCStringA(s, 'h', HomePath, err, sErr);
        break;
      case 'k':
        bOk = GetTicCStringA(s, 'k', Key, err, sErr);
        break;
      case 'n':
        bOk = GetTicCStringA(s, 'n', Name, err, sErr);
        break;
      case 't':
        bOk = GetTicCStringA(s, 't', TunnelSetKey, err, sErr);
        break;
      default:
        bOk = GetTicSkip(s, static_cast<char>(ch), 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

void ZemoAccountManager::Empty() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::Empty");
  m_servers.RemoveAll();
  m_tunnelSets.RemoveAll();
  m_nGeneration = 0;
  m_tThingsTime = CTime();
}

bool ZemoAccountManager::LoadFailed(const CStr& sText, TavTermErr errKind, TavTermErr& err,
                                    CStr& sErr) {
  err = errKind;
  sErr = sText;
  m_bSaveBlocked = true;
  m_sBlockedWhy = sText;
  g_lf.WriteDateLogFmtA("ZemoAccountManager::LoadServerAccounts: %s\n", sText.GetRawString());
  return false;
}

bool ZemoAccountManager::LoadServerAccounts(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::LoadServerAccounts");
  Empty();
  m_sPath = sPath;
  g_lf.WriteDateLogFmtA("ZemoAccountManager::LoadServerAccounts: Loading Zemo Accounts from %s\n",
                        sPath.GetRawString());
  CFileInfo fi;
  TavTermErr e;
  CStr sWhy;
  if (!TavGetFileInfo(sPath, fi, e, sWhy)) {
    if (e != TavTerr_NotFound) return LoadFailed("Cannot Read: " + sPath + ": " + sWhy, e, err, sErr);
    g_lf.WriteDateLogFmtA(
        "ZemoAccountManager::LoadServerAccounts: File Does not Exist, so Init: %s\n",
        sPath.GetRawString());
    m_bSaveBlocked = false;
    m_sBlockedWhy.Empty();
    return true;
  }
  if (fi.size < 0 || fi.size > static_cast<int64_t>(kZemoThingsFileMax)) {
    return LoadFailed(CStr().Format("Cannot Read: %s: too large (%lld bytes, at most %u)",
                                    sPath.GetRawString(), static_cast<long long>(fi.size),
                                    kZemoThingsFileMax),
                      TavTErr_Failure, err, sErr);
  }
  TAV::CTavArray<unsigned char> arr;
  if (!QzReadFileIntoByteArray(sPath, arr, e, sWhy)) {
    return LoadFailed("Cannot Read: " + sPath + ": " + sWhy, e, err, sErr);
  }
  const CStr sText(reinterpret_cast<const char*>(arr.GetData()), static_cast<int>(arr.GetCount()));
  CStr sClear;
  if (!TavCryptUnProtectStrA(sText, sClear, e, sWhy)) {
    return LoadFailed("Cannot decrypt Local-Saved Zemo Servers: " + sPath + ": " + sWhy, e, err,
                      sErr);
  }
  TavStrStream stream(sClear);
  if (!stream.Open(true, e, sWhy)) {
    return LoadFailed("Cannot open AcctManager file: " + sPath + ": " + sWhy, e, err, sErr);
  }
  if (!GetTic(stream, e, sWhy)) {
    return LoadFailed("Cannot parse AcctManager file: " + sPath + ": " + sWhy, e, err, sErr);
  }
  m_bSaveBlocked = false;
  m_sBlockedWhy.Empty();
  g_lf.WriteDateLogFmtA("QzServerAccountManager::LoadServerAccounts: Loaded %d Server Accounts\n",
                        static_cast<int>(m_servers.GetCount()));
  return true;
}

bool ZemoAccountManager::IsSaveBlocked(CStr& sWhy) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "IsSaveBlocked");
  sWhy = m_sBlockedWhy;
  return m_bSaveBlocked;
}

bool ZemoAccountManager::SaveServerAccounts(const CStr& sReason, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::SaveServerAccounts");
  g_lf.WriteDateLogFmtA("ZemoAccountManager::SaveServerAccounts: %s\n", sReason.GetRawString());
  if (m_bSaveBlocked) {
    err = TavTErr_Failure;
    sErr = "SaveServerAccounts: not saved: " + m_sBlockedWhy;
    g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
    return false;
  }
  const CStr sPath = m_sPath;
  CStr sTic;
  TavStrStream out(sTic);
  if (!out.Open(false, err, sErr) || !PutTic(out, err, sErr)) return false;
  CStr sProtected;
  if (!TavCryptProtectStrA(sTic, true, sProtected, err, sErr)) {
    sErr = "TavCryptProtectStrA: " + sErr;
    return false;
  }
  const CStr sTmp = QzFileChangeSuffix(sPath, ".tmp");
  if (!QzWriteOwnerOnlyFileFromString(sTmp, sProtected, err, sErr)) {
    sErr = "QzWriteFileFromString: " + sErr;
    return false;
  }
  int64_t nCopied = 0;
  TavTermErr e;
  CStr sWhy;
  if (!QzCopyFile(sPath, BackupPath(sPath, CTime::GetCurrentTime()), true, nCopied, e, sWhy)) {
    g_lf.WriteDateLogFmtA("WriteServerAccounts: writing backup: ERR: %s\n", sWhy.GetRawString());
  }
  if (!QzMoveFile(sTmp, sPath, err, sErr)) {
    QzDeleteFile(sTmp, e, sWhy);
    return false;
  }
  g_lf.WriteDateLogFmtA("SaveServerAccounts: Saved Static Server and Tunnels: %s: %s\n",
                        SumA().GetRawString(), sReason.GetRawString());
  return true;
}

bool ZemoAccountManager::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::PutTic");
  // The whole text is protected afterwards: the secrets go in their
  // in-memory form.
  for (__POSITION* pos = m_servers.GetStartPosition(); pos != nullptr;) {
    m_servers.GetNext(pos)->m_value.Conn.m_nonper.m_bExportPlainTokens = true;
  }
  const uint32_t nTime = static_cast<uint32_t>(m_tThingsTime.GetTime());
  return PutTag(s, '[', err, sErr) && PutTicInt64No(s, 'g', m_nGeneration, err, sErr) &&
         PutTicUInt32No(s, 'h', nTime, err, sErr) && PutTag(s, 's', err, sErr) &&
         PutTicKeyMap(s, m_servers, err, sErr) && PutTag(s, 't', err, sErr) &&
         PutTicKeyMap(s, m_tunnelSets, err, sErr) && PutTag(s, ']', err, sErr);
}

bool ZemoAccountManager::ReadServerList(TavStream& s, TavTermErr& err, CStr& sErr) {
  return GetTicKeyMap<ZemoStaticServer>(
      s, m_servers, "ZemoStaticServer", [](ZemoStaticServer& v) -> CStr& { return v.Key; }, err,
      sErr);
}

bool ZemoAccountManager::ReadTunnelList(TavStream& s, TavTermErr& err, CStr& sErr) {
  return GetTicKeyMap<TavSocketClientTunnelInfoSet>(
      s, m_tunnelSets, "TavSocketClientTunnelInfoSet",
      [](TavSocketClientTunnelInfoSet& v) -> CStr& { return v.m_sName; }, err, sErr);
}

bool ZemoAccountManager::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::GetTic");
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, sErr)) return false;
    bool bOk = true;
    uint32_t nTime = 0;
    switch (ch) {
      case ']':
        return true;
      case 's':
        bOk = ReadServerList(s, err, sErr);
        break;
      case 't':
        bOk = ReadTunnelList(s, err, sErr);
        break;
      case 'g':
        bOk = GetTicInt64No(s, 'g', m_nGeneration, err, sErr);
        break;
      case 'h':
        bOk = GetTicUInt32No(s, 'h', nTime, err, sErr);
        if (bOk) m_tThingsTime = CTime(static_cast<int64_t>(nTime));
        break;
      default:
        bOk = GetTicSkip(s, static_cast<char>(ch), 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

CStr ZemoAccountManager::SumA() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "SumA");
  return CStr().Format("m_static_servers=%d m_tunnels=%d", static_cast<int>(m_servers.GetCount()),
                       static_cast<int>(m_tunnelSets.GetCount()));
}

int64_t ZemoAccountManager::GetGeneration() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetGeneration");
  return m_nGeneration;
}

CTime ZemoAccountManager::GetThingsTime() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetThingsTime");
  return m_tThingsTime;
}

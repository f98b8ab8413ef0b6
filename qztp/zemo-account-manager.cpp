// zemo-account-manager.cpp: the static-server store and its things file.
#include "qztp/zemo-account-manager.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

QzAutoCriticalSection g_ZemoAccounts_CritSec("g_ZemoAccounts_CritSec");
ZemoAccountManager g_zemo_acct_manager;

ZemoAccountManager* ZmGetAccountManager() { return &g_zemo_acct_manager; }

namespace {

bool PutTag(TavStream& s, char ch, TavTermErr& err, CStr& sErr) { return s.PutChar(ch, err, sErr); }

bool PutTaggedStr(TavStream& s, char ch, const CStr& v, TavTermErr& err, CStr& sErr) {
  return PutTag(s, ch, err, sErr) && PutTicCStringA(s, v, err, sErr);
}

// The things file holds at most this many bytes.
constexpr uint32_t kThingsFileMax = 32788;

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
  m_nTunnelSets = 0;
  m_nGeneration = 0;
  m_nThingsTime = 0;
}

bool ZemoAccountManager::LoadServerAccounts(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::LoadServerAccounts");
  Empty();
  g_lf.WriteDateLogFmtA("ZemoAccountManager::LoadServerAccounts: Loading Zemo Accounts from %s\n",
                        sPath.GetRawString());
  CFileInfo fi;
  TavTermErr e;
  CStr sWhy;
  if (!TavGetFileInfo(sPath, fi, e, sWhy) && e == TavTerr_NotFound) {
    g_lf.WriteDateLogFmtA(
        "ZemoAccountManager::LoadServerAccounts: File Does not Exist, so Init: %s\n",
        sPath.GetRawString());
    return true;
  }
  CStr sText;
  if (!QzReadFileIntoString(sPath, kThingsFileMax, sText, e, sWhy)) {
    g_lf.WriteDateLogFmtA("ZemoAccountManager::LoadServerAccounts: Cannot Read: %s\n",
                          sWhy.GetRawString());
    return true;
  }
  CStr sClear;
  if (!TavCryptUnProtectStrA(sText, sClear, err, sErr)) {
    sErr = "Cannot decrypt Local-Saved Zemo Servers: " + sPath + ": " + sErr;
    g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
    return false;
  }
  TavStrStream stream(sClear);
  if (!stream.Open(true, err, sErr)) {
    sErr = "Cannot open AcctManager file: " + sPath + ": " + sErr;
    return false;
  }
  if (!GetTic(stream, err, sErr)) {
    sErr = "Cannot parse AcctManager file: " + sPath + ": " + sErr;
    g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
    return false;
  }
  g_lf.WriteDateLogFmtA("QzServerAccountManager::LoadServerAccounts: Loaded %d Server Accounts\n",
                        static_cast<int>(m_servers.GetCount()));
  return true;
}

bool ZemoAccountManager::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::PutTic");
  if (!PutTag(s, '[', err, sErr) || !PutTicInt64No(s, 'g', m_nGeneration, err, sErr) ||
      !PutTicUInt32No(s, 'h', m_nThingsTime, err, sErr) || !PutTag(s, 's', err, sErr) ||
      !PutTag(s, '(', err, sErr))
    return false;
  for (__POSITION* pos = m_servers.GetStartPosition(); pos != nullptr;) {
    ZemoStaticServer& server = m_servers.GetNext(pos)->m_value;
    server.Conn.m_nonper.m_bExportPlainTokens = true;
    if (!PutTag(s, '\n', err, sErr) || !server.PutTic(s, err, sErr)) return false;
  }
  return PutTag(s, ')', err, sErr) && PutTag(s, 't', err, sErr) && PutTag(s, '(', err, sErr) &&
         PutTag(s, ')', err, sErr) && PutTag(s, ']', err, sErr);
}

bool ZemoAccountManager::ReadServerList(TavStream& s, TavTermErr& err, CStr& sErr) {
  m_servers.RemoveAll();
  if (!GetTicObjPrefix(s, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.Peek(ch, err, sErr)) return false;
    if (ch == '\n' || ch == ')') {
      s.GetChar(ch, err, sErr);
      if (ch == ')') return true;
      continue;
    }
    ZemoStaticServer server;
    if (!server.GetTic(s, err, sErr)) return false;
    if (m_servers.Lookup(server.Key) != nullptr) {
      sErr =
          "TIC_GET_OBJ_KEY_MAP: key already in map: ZemoStaticServer: " + GfPrintableA(server.Key);
      g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
    }
    m_servers.SetAt(server.Key, server);
  }
}

bool ZemoAccountManager::SkipTunnelList(TavStream& s, TavTermErr& err, CStr& sErr) {
  m_nTunnelSets = 0;
  if (!GetTicObjPrefix(s, '(', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.Peek(ch, err, sErr)) return false;
    if (ch == '\n' || ch == ')') {
      s.GetChar(ch, err, sErr);
      if (ch == ')') return true;
      continue;
    }
    if (!GetTicSkip(s, 't', 1, err, sErr)) return false;
    ++m_nTunnelSets;
  }
}

bool ZemoAccountManager::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZemoAccountManager::GetTic");
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, sErr)) return false;
    bool bOk = true;
    switch (ch) {
      case ']':
        return true;
      case 's':
        bOk = ReadServerList(s, err, sErr);
        break;
      case 't':
        bOk = SkipTunnelList(s, err, sErr);
        break;
      case 'g':
        bOk = GetTicInt64No(s, 'g', m_nGeneration, err, sErr);
        break;
      case 'h':
        bOk = GetTicUInt32No(s, 'h', m_nThingsTime, err, sErr);
        break;
      default:
        bOk = GetTicSkip(s, static_cast<char>(ch), 0, err, sErr);
        break;
    }
    if (!bOk) return false;
  }
}

void ZemoAccountManager::SetStaticServer(const ZemoStaticServer& server) {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "SetStaticServer");
  m_servers.SetAt(server.Key, server);
}

int ZemoAccountManager::GetStaticServerCount() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetStaticServerCount");
  return static_cast<int>(m_servers.GetCount());
}

int ZemoAccountManager::GetTunnelSetCount() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "GetTunnelSetCount");
  return m_nTunnelSets;
}

CStr ZemoAccountManager::SumA() {
  QzCritSecLock hold(g_ZemoAccounts_CritSec, "SumA");
  return CStr().Format("m_static_servers=%d m_tunnels=%d", static_cast<int>(m_servers.GetCount()),
                       m_nTunnelSets);
}

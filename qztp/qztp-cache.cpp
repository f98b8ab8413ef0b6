// qztp-cache.cpp: the connection cache's records and file, the choice
// between direct and forwarder, the background direct test and the clean-up
// at program end.
#include "qztp/qztp-cache.h"

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/formats/tav-tic.h"
#include "portable/http/tav-http-client.h"
#include "portable/sys/tav-log.h"
#include "qztp/qztp-machine-internal.h"

using CStr = TAV::CStringT<char>;

QztpCache g_QztpCache;
QzAutoCriticalSection g_QztpCache_cs("g_QztpCache_cs");

namespace {

// Largest cache file read.
constexpr uint32_t kMaxCacheFile = 16 * 1024 * 1024;
// Waiting periods between direct tests (minutes).
constexpr int64_t kWaitNeverWorkedMin = 5;
constexpr int64_t kWaitWorkedRecentlyMin = 1;
constexpr int64_t kWaitWorkedLongAgoMin = 60;
// "Recently": a success at most this many minutes before the last attempt.
constexpr int64_t kRecentSuccessMin = 4320;

int64_t Now() {
  return CTime::GetCurrentTime().GetTime();
}

bool ReadEntry(QztpCacheIpAddrInfo& e, TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch;
    if (!s.GetChar(ch, err, sErr)) return false;
    const char c = static_cast<char>(ch);
    uint32_t n = 0;
    bool bOk;
    if (c == ']') break;
    if (c == 'a' || c == 'b') {
      bOk = GetTicUInt32No(s, c, n, err, sErr);
      (c == 'a' ? e.m_tLastAttempt : e.m_tLastSuccess) = n;
    } else if (c == 'k') {
      bOk = GetTicCStringA(s, c, e.m_sKeyA, err, sErr);
    } else {
      bOk = GetTicSkip(s, c, 0, err, sErr);
    }
    if (!bOk) return false;
  }
  e.m_sKeyA.Trim();
  return true;
}

}  // namespace

// ---- records --------------------------------------------------------------

QztpCacheIpAddrInfo::~QztpCacheIpAddrInfo() {
  if (m_pTest != nullptr) {
    m_pTest->WaitAndRelease();
    delete m_pTest;
  }
}

bool QztpCacheIpAddrInfo::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutTicChar(s, '[', err, sErr) &&
         PutTicUInt32No(s, 'a', static_cast<uint32_t>(m_tLastAttempt), err, sErr) &&
         PutTicUInt32No(s, 'b', static_cast<uint32_t>(m_tLastSuccess), err, sErr) &&
         PutTicChar(s, 'k', err, sErr) && PutTicCStringA(s, m_sKeyA, err, sErr) &&
         PutTicChar(s, ']', err, sErr);
}

bool QztpCacheIpAddrInfo::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  return ReadEntry(*this, s, err, sErr);
}

void QztpCache::Empty() {
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;)
    delete m_map.GetNext(pos)->m_value;
  m_map.RemoveAll();
}

QztpCacheIpAddrInfo* QztpCache::Find(const CStr& sKey) {
  auto* p = m_map.Lookup(sKey);
  return p != nullptr ? p->m_value : nullptr;
}

QztpCacheIpAddrInfo* QztpCache::FindOrAdd(const CStr& sKey) {
  if (QztpCacheIpAddrInfo* p = Find(sKey)) return p;
  auto* pNew = new QztpCacheIpAddrInfo;
  pNew->m_sKeyA = sKey;
  m_map.SetAt(sKey, pNew);
  return pNew;
}

bool QztpCache::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  if (!PutTicStr(s, "[m(", err, sErr)) return false;
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;) {
    if (!PutTicChar(s, '\n', err, sErr) || !m_map.GetNext(pos)->m_value->PutTic(s, err, sErr))
      return false;
  }
  return PutTicStr(s, ")]", err, sErr);
}

bool QztpCache::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch;
    if (!s.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != 'm') {
      if (!GetTicSkip(s, static_cast<char>(ch), 0, err, sErr)) return false;
      continue;
    }
    Empty();
    if (!GetTicObjPrefix(s, '(', err, sErr)) return false;
    for (;;) {
      if (!s.GetChar(ch, err, sErr)) return false;
      if (ch == '\n') continue;
      if (ch == ')') break;
      if (!s.UnGetChar(ch, err, sErr)) return false;
      auto* pEntry = new QztpCacheIpAddrInfo;
      if (!pEntry->GetTic(s, err, sErr)) {
        delete pEntry;
        return false;
      }
      if (QztpCacheIpAddrInfo* pOld = Find(pEntry->m_sKeyA)) {
        g_lf.WriteDateLogFmtA(
            "TIC_GET_OBJ_KEY_MAP: key already in map: QztpCacheIpAddrInfo: %s\n",
            static_cast<const char*>(GfPrintableA(pEntry->m_sKeyA)));
        m_map.RemoveKey(pEntry->m_sKeyA);
        delete pOld;
      }
      m_map.SetAt(pEntry->m_sKeyA, pEntry);
    }
  }
}

bool QztpCache::LoadFromFile(TavTermErr& err, CStr& sErr) {
  CStr sText;
  if (!QzReadFileIntoString(m_sPathA, kMaxCacheFile, sText, err, sErr)) {
    if (err == TavTerr_NotFound) {
      err = TavTErr_None;
      sErr.Empty();
      return true;
    }
    sErr = "'" + m_sPathA + "': " + sErr;
    return false;
  }
  TavStrStream stream(sText);
  if (!stream.Open(true, err, sErr) || !GetTic(stream, err, sErr)) {
    if (err == TavTErr_EndOfData) err = TavTErr_Failure;  // a cut file is damage
    sErr = "'" + m_sPathA + "': " + sErr;
    return false;
  }
  return true;
}

bool QztpCache::SaveToFile(TavTermErr& err, CStr& sErr) const {
  if (m_bNoSave) {
    err = TavTErr_Failure;
    sErr = "not saved over a file that could not be read";
    return false;
  }
  CStr sText;
  TavStrStream stream(sText);
  if (!stream.Open(false, err, sErr) || !PutTic(stream, err, sErr)) {
    sErr = "PutTic: " + sErr;
    return false;
  }
  stream.Close(err, sErr);
  return QzWriteOwnerOnlyFileFromString(m_sPathA, sText, err, sErr);
}

// ---- the decision and the test ----------------------------------------------

namespace {

void StartTest(QztpTransport& t, QztpCacheIpAddrInfo& e) {
  const QmArrangeConnectComputer& a = t.m_arrange;
  const bool bSameNet = a.m_sExtIpA == t.m_sMyIpA;
  if (e.m_pTest != nullptr) {
    e.m_pTest->WaitAndRelease();  // finished: joins at once
    delete e.m_pTest;
  }
  auto* p = new QztpTestThread;
  e.m_pTest = p;
  p->m_sKeyA = e.m_sKeyA;
  TavHttpConnectoid& c = p->m_target;
  c.m_sHostA = bSameNet ? a.m_sIntlIpA : a.m_sExtIpA;
  c.m_nPort = bSameNet ? a.m_nIntlPort : a.m_nExtPort;
  const int nTimeout = bSameNet ? 10 : 15;
  c.m_nConnectTimeoutSec = c.m_nSendTimeoutSec = c.m_nRecvTimeoutSec = nTimeout;
  c.m_bUseProxy = !bSameNet;
  c.m_bSkipCertCheck = false;
  c.m_bSSL = false;
  TavWriteFsLogFmtA(t.m_pCallbacks, 2, "Try Direct: host:port=%s:%d",
                    static_cast<const char*>(c.m_sHostA), c.m_nPort);
  p->m_txn.m_sMethodA = "POST";
  p->m_txn.m_sUriA = "/PING";
  p->m_txn.m_reqHeaders.SetOutHeader("user", t.m_sUserIdA);
  p->m_txn.m_reqHeaders.SetOutHeader("computer", t.m_sCompIdA);
  p->m_pCallbacks = &g_callback;
  TavTermErr err;
  CStr sErr;
  if (!p->StartThread(err, sErr))
    TavWriteFsLogFmtA(t.m_pCallbacks, 1, "Try Direct: cannot start test: %s",
                      static_cast<const char*>(sErr));
}

}  // namespace

int QztpCacheChooseWay(QztpTransport& t, bool& bStartedTest) {
  bStartedTest = false;
  QzCritSecLock lock(g_QztpCache_cs, "QztpTransport::QztpSendRecvMachine");
  if (g_QztpCache.m_sPathA.IsEmpty() && !QztpTransport::m_sProfileFolder.IsEmpty()) {
    g_QztpCache.m_sPathA = QztpTransport::m_sProfileFolder + kQztpCacheFileName;
    TavTermErr err;
    CStr sErr;
    if (!g_QztpCache.LoadFromFile(err, sErr)) {
      TavWriteFsLogFmtA(t.m_pCallbacks, 1, "QztpCache: cannot load: %s",
                        static_cast<const char*>(sErr));
      // Start empty in memory, but never write over what could not be
      // read: it may hold the only record of what worked.
      g_QztpCache.Empty();
      g_QztpCache.m_bNoSave = true;
    }
  }
  const bool bNew = g_QztpCache.Find(t.m_sResolveKeyA) == nullptr;
  QztpCacheIpAddrInfo& e = *g_QztpCache.FindOrAdd(t.m_sResolveKeyA);
  if (!bNew) {
    if (e.m_tLastSuccess != 0 && e.m_tLastSuccess == e.m_tLastAttempt) return 1;
    const int64_t nMinutes = (Now() - e.m_tLastAttempt) / 60;
    int64_t nWait = kWaitNeverWorkedMin;
    if (e.m_tLastSuccess != 0)
      nWait = (e.m_tLastAttempt - e.m_tLastSuccess) / 60 < kRecentSuccessMin
                  ? kWaitWorkedRecentlyMin
                  : kWaitWorkedLongAgoMin;
    if (nMinutes < nWait) return 0;
  }
  if (e.TestRunning()) return 0;
  StartTest(t, e);
  bStartedTest = true;
  return 0;
}

void QztpCacheStampAttempt(const CStr& sKey) {
  QzCritSecLock lock(g_QztpCache_cs, "QztpTransport::SetResolveAgain");
  if (QztpCacheIpAddrInfo* p = g_QztpCache.Find(sKey)) p->m_tLastAttempt = Now();
}

bool QztpTestThread::ThreadFuncBase(TavTermErr& err, CStr& sErr) {
  bool bOk = m_conn.ConnectHttp(m_target, m_pCallbacks, err, sErr) &&
             TavHttpSendReceiveTxn(m_txn, m_conn, err, sErr);
  m_conn.Disconnect(true);
  if (bOk)
    TavWriteFsLogFmtA(m_pCallbacks, 2, "Test Direct succeeded, so next time try Direct");
  else
    TavWriteFsLogFmtA(m_pCallbacks, 2, "Test Direct failed: %s", static_cast<const char*>(sErr));
  {
    QzCritSecLock lock(g_QztpCache_cs, "QztpTestThread::ThreadFuncBase");
    if (QztpCacheIpAddrInfo* p = g_QztpCache.Find(m_sKeyA)) {
      p->m_tLastAttempt = Now();
      if (bOk) p->m_tLastSuccess = p->m_tLastAttempt;
    }
    TavTermErr errSave;
    CStr sSave;
    if (!g_QztpCache.m_sPathA.IsEmpty() && !g_QztpCache.SaveToFile(errSave, sSave))
      TavWriteFsLogFmtA(m_pCallbacks, 2, "QztpTransport::CacheConnRc: cannot save file %s err=%s",
                        static_cast<const char*>(g_QztpCache.m_sPathA),
                        static_cast<const char*>(sSave));
  }
  g_QztpCache.m_nTestsDone.fetch_add(1);
  return true;
}

void QztpTransport::Cleanup() {
  QzCritSecLock lock(g_QztpCache_cs, "QztpTransport::Cleanup");
  if (g_QztpCache.m_map.GetCount() == 0) return;
  g_callback.cbSetStop(false, "QZTP client ending");
  for (__POSITION* pos = g_QztpCache.m_map.GetStartPosition(); pos != nullptr;) {
    QztpCacheIpAddrInfo* p = g_QztpCache.m_map.GetNext(pos)->m_value;
    if (!p->TestRunning()) continue;
    p->m_pTest->m_conn.DisconnectAbort("QztpTransport::Cleanup");
    lock.Unlock("WaitAndRelease");
    p->m_pTest->WaitAndRelease();
    lock.Lock("WaitAndRelease");
  }
  g_callback.cbResetStop("QZTP Cleanup Done");
}

// zemo-account-manager-sync.cpp: the exchange of the store's lists with the
// mediator. The client sends its copy, encrypted with the account password,
// with its generation and time; the mediator answers with its copy and says
// whether that copy wins. The client never merges lists entry by entry.
#include <time.h>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-password.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-conn.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-mediator-conn.h"
#include "qztp/zemo-account-manager.h"

using CStr = TAV::CStringT<char>;

namespace {

const char* Z(const CStr& s) { return s.GetRawString(); }

// "%y%m%d-%H%M%S" in local time; "(null-time)" for 0.
CStr ThingsTimeText(const CTime& t) {
  const time_t nTime = static_cast<time_t>(t.GetTime());
  if (nTime == 0) return "(null-time)";
  struct tm parts {};
  char sz[32] = "";
  if (localtime_r(&nTime, &parts) == nullptr) return "(null-time)";
  strftime(sz, sizeof sz, "%y%m%d-%H%M%S", &parts);
  return sz;
}

}  // namespace

bool ZemoAccountManager::SyncServerAcctsWithMediator(const QztpProduct& product,
                                                     ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                     CStr& sErr) {
  const QzAccountInfo acct = g_QzAcct_conn;
  g_lf.WriteDateLogFmtA("===ZmeoAccountSync: acct_conn=%s\n", Z(acct.StrA(false)));
  const CStr sPassword = acct.GetPwd();
  const TAV::CStringT<char16_t> sKey = GfUtf8ToUnicode(sPassword);

  TavHttpConnectoid target;
  product.GetClientMediatorConn(target, "start-txn-misc", acct.UserId, sPassword, true);
  TavHttpConnection conn;
  if (!conn.ConnectHttp(target, pCallbacks, err, sErr)) {
    sErr = "Connecting to Mediator: " + sErr;
    return false;
  }
  TavHttpTxn start;
  QzAddQztpHeaders(start, "POST", acct.UserId, acct.CompId);
  start.m_sUriA = "/start-txn-misc";
  if (!TavHttpSendReceiveTxn(start, conn, err, sErr)) {
    QzAddTavErrCodeReason(start, err, sErr);
    sErr = "Talking to Mediator: " + sErr;
    return false;
  }

  QzCritSecLock hold(g_ZemoAccounts_CritSec, "ZmeoAccountSync");
  CStr sWhy;
  if (IsSaveBlocked(sWhy)) {
    // A store that did not load is not the user's lists: sending it would
    // let it replace the mediator's copy.
    err = TavTErr_Failure;
    sErr = "ZmeoAccountSync: not synchronised: " + sWhy;
    return false;
  }
  CStr sTic;
  TavStrStream out(sTic);
  if (!out.Open(false, err, sErr) || !PutTic(out, err, sErr)) return false;
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "POST", acct.UserId, acct.CompId);
  txn.m_sUriA = "/sync-zemo-things";
  if (!QzEncryptStringA(sTic, sKey, txn.m_sSendBodyStrA, sErr)) {
    TAV_ASSERT_EX(false, 0, "rc", 0);
    err = TavTErr_Failure;
    return false;
  }
  txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
  CStr sGen;
  sGen.Format("%lld", static_cast<long long>(m_nGeneration));
  txn.m_reqHeaders.SetOutHeader("zm-things-gen", sGen);
  txn.m_reqHeaders.SetOutHeader("zm-things-time", ThingsTimeText(m_tThingsTime));
  if (!TavHttpSendReceiveTxn(txn, conn, err, sErr)) {
    QzAddTavErrCodeReason(txn, err, sErr);
    g_lf.WriteDateLogFmtA("===ZmeoAccountSync: ERR: %s\n", Z(sErr));
    return false;
  }
  if (!QzCheckMediatorTag(product, txn, sErr)) {
    if (err == TavTErr_None) err = kQzErrServer;
    return false;
  }

  CStr sBody = txn.m_sRecvBodyStrA;
  sBody.Trim();
  ZemoAccountManager received;
  if (!sBody.IsEmpty()) {
    CStr sPlain;
    if (!QzDecryptStringA(sBody, sKey, sPlain, err, sErr)) {
      sErr = "ZmeoAccountSync: cannot decrypt: " + sErr;
      g_lf.WriteDateLogFmtA("===ZmeoAccountSync: %s\n", Z(sErr));
      return false;
    }
    TavStrStream in(sPlain);
    if (!in.Open(true, err, sErr) || !received.GetTic(in, err, sErr)) {
      if (err == TavTErr_EndOfData || err == TavTErr_None) err = TavTErr_Failure;
      sErr = "MedSync GetTic: " + sErr;
      g_lf.WriteDateLogFmtA("===ZmeoAccountSync: %s\n", Z(sErr));
      return false;
    }
  }
  g_lf.WriteDateLogFmtA("===SyncServerAcctsWithMediator: received: %s\n", Z(SumA()));
  if (!txn.GetRecvHeader("zm-global-wins").IsEqual("1")) return true;

  const CStr sRemoteGen = txn.GetRecvHeader("zm-things-gen");
  g_lf.WriteDateLogFmtA(
      "===SyncServerAcctsWithMediator: Assign Received ZemoThings to Local: sLocalThingsGen=%s "
      "sLocalThingsTime=%s\n",
      Z(sRemoteGen), Z(txn.GetRecvHeader("zm-things-time")));
  m_servers.RemoveAll();
  m_tunnelSets.RemoveAll();
  for (__POSITION* pos = received.m_servers.GetStartPosition(); pos != nullptr;) {
    auto* p = received.m_servers.GetNext(pos);
    m_servers.SetAt(p->m_key, p->m_value);
  }
  for (__POSITION* pos = received.m_tunnelSets.GetStartPosition(); pos != nullptr;) {
    auto* p = received.m_tunnelSets.GetNext(pos);
    m_tunnelSets.SetAt(p->m_key, p->m_value);
  }
  long long nGen = 0;
  TavTermErr errParse;
  CStr sParse;
  if (QzParseInt64(sRemoteGen, "zm-things-gen", nGen, errParse, sParse)) m_nGeneration = nGen;
  m_tThingsTime = CTime::GetCurrentTime();
  if (!SaveServerAccounts("SyncServerAcctsWithMediator", err, sErr)) {
    sErr = "SyncServerAcctsWithMediator: " + sErr;
    g_lf.WriteDateLogFmtA("===ERR: %s\n", Z(sErr));
    return false;
  }
  return true;
}

void ZemoAccountManager::DoServerAccountSyncIfRequested(ICopyCallbacks* pCallbacks) {
  if (g_bRequest_ZemoAccountSync.load() && g_bZemoAccountSync_ON.load() &&
      !g_QzAcct_conn.UserId.IsEmpty()) {
    QztpProduct product;
    QzSetupDefaultProduct(product);
    TavTermErr err;
    CStr sErr;
    if (!SyncServerAcctsWithMediator(product, pCallbacks, err, sErr)) {
      g_lf.WriteDateLogFmtA("DoServerAccountSyncIfRequested: SyncServerAcctsWithMediator: %s\n",
                            Z(sErr));
    }
  }
  g_bRequest_ZemoAccountSync.store(false);
}

void ZmDoJobsAccountSyncIfRequested(ICopyCallbacks* /*pCallbacks*/) {
  if (!g_bRequest_ZemoAccountSync.load()) return;
  g_lf.WriteDateLogFmtA("ZmDoJobsAccountSyncIfRequested: performing AccountSync\n");
  if (!g_QzAcct_conn.UserId.IsEmpty()) {
    QztpProduct product;
    QzSetupDefaultProduct(product);
    TavTermErr err;
    CStr sErr;
    if (!g_zemo_acct_manager.SyncServerAcctsWithMediator(product, &g_callback, err, sErr)) {
      g_lf.WriteDateLogFmtA(
          "LoadJobsGroupsServerAccts_MedSync: SyncJobsGroupsServerAcctsWithMediator: ERR %s\n",
          Z(sErr));
    }
  }
  g_bRequest_ZemoAccountSync.store(false);
}

// qz-status-pages.cpp: the file server's status pages; see
// qz-status-pages.h.
#include "fileserver/qz-status-pages.h"

#include "backends/local/server-quota.h"
#include "fileserver/qz-back-worker.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-session-upkeep.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-server-tree.h"
#include "portable/services/tav-server-status.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

const char g_sTavStatsUri[] = "/tav-stats";

namespace {

CStr E(const CStr& s) { return TavHtmlEscapeA(s); }
CStr N(int64_t n) { return Count64ToStringThou3A(n); }

// The Digest login of an administrator. True with `bDone` clear when the
// page may be shown; otherwise the answer went out (or the step failed).
bool Login(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth, bool& bDone,
           TavTermErr& err, CStr& sErr) {
  bDone = true;
  if (!auth.m_bAuthenticated) {
    auth.m_bOfferBasic = false;
    auth.m_bOfferDigest = true;
    bool bRespond = false;
    if (!auth.ServerPrepAuthResp(txn, "Zemo Server", &QzServGetAuth, nullptr, bRespond, nullptr,
                                 sock, err, sErr))
      return false;
    if (bRespond) return txn.SendStoredResponse(sock, err, sErr);
  }
  QzServAccount acct;
  CStr sWhy;
  if (!g_server.FindUser(auth.m_sUserIdA, acct, sWhy) || !acct.IsAdmin ||
      auth.m_sUserIdA == "limited-user") {
    txn.SetRespError(403, TavTErr_AccessDenied, "Only an administrator may see the status pages");
    return txn.SendStoredResponse(sock, err, sErr);
  }
  bDone = false;
  return true;
}

void IndexPage(const CStr& sRest, const CStr& sSelf, QzServerProgress* pProgress, CStr& sPage) {
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    CStr sId;
    QzServAccount a;
    users.GetNextAssoc(pos, sId, a);
    sPage.AppendFormat("<h2>%s.%s.%s</h2>", E(a.ComputerId).GetRawString(),
                       E(a.UserID).GetRawString(), "zemo");
  }
  TavServerStats_AddCommonResponses(sRest, sSelf, g_sTavStatsUri, 1048576, 1048576, pProgress,
                                    sPage);
  CStr sColumn = "<p><table border=1>";
  sColumn += "<tr><td><a href='/tav-stats/bandwidth-by-user'>Bandwidth by User</a></td>"
             "<td>click to see</td>";
  sColumn.AppendFormat("<tr><td><a href='/tav-stats/direct-sessions'>Direct Sessions</a></td>"
                       "<td align=right>%s</td>\n",
                       N(g_nDirRecvSessions.load()).GetRawString());
  sColumn += "<tr><td><a href='/tav-stats/client-devices'>Client Devices</a></td>"
             "<td align=right>click</td>\n</table>";
  sPage.Replace("%APP_SPECIFIC_COLUMN%", sColumn);
}

void ThreadPage(const CStr& sRest, CStr& sPage) {
  TavServerAddToHtml_ThreadStats(sRest, false, sPage);
  // The thread statistics lock comes first, the workers' table after it.
  QzCritSecLock hold(g_server_thread_stats_lock, "ListThreads-stats");
  sPage += "<p><h2>Storage File Operations</h2><table border=1>\n"
           "<tr><td>Folder</td><td>CurrBytes</td><td>InFile</td><td>Items</td><td>TotalBytes</td>"
           "<td>TotalItems</td><td>Progress</td></tr>\n";
  QzCritSecLock holdTable(g_BackWorkers_lock, "ListThreads");
  for (__POSITION* pos = g_BackWorkers.GetStartPosition(); pos != nullptr;) {
    CStr sKey;
    CRefCountingPtr<QzBackWorker> sp;
    g_BackWorkers.GetNextAssoc(pos, sKey, sp);
    if (!sp) continue;
    sPage.AppendFormat("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
                       "<td>%s</td></tr>\n",
                       E(sKey).GetRawString(), N(sp->CurrBytes()).GetRawString(),
                       N(0).GetRawString(), N(sp->CurrItems()).GetRawString(),
                       N(sp->TotalBytes()).GetRawString(), N(sp->TotalItems()).GetRawString(),
                       E(sp->GetStatusLine()).GetRawString());
  }
  sPage += "</table>\n";
}

void BandwidthPage(const CStr& sRest, CStr& sPage) {
  bool bDirectOnly = false;
  {
    QzCritSecLock hold(g_server.Lock(), "bandwidth-by-user");
    bDirectOnly = g_server.Settings.m_bDirectOnlyServer;
  }
  if (!bDirectOnly) {
    sPage += "UNDEFINED " + E(sRest);
    return;
  }
  sPage += "<h2>Per-User Storage stats</h2><p><table border=1><tr><td>User</td>"
           "<td>Usage Bytes</td><td>Txns</td><td>Xfer Bytes</td><td>Last Used</td>";
  for (const auto& r : g_Server_QuotaUsage_DB.Rows()) {
    sPage.AppendFormat("<tr><td>%s</td><td align=right>%s</td><td align=right>%s</td>"
                       "<td align=right>%s</td><td>%s</td>",
                       E(r.sKey).GetRawString(), N(r.nUsed).GetRawString(),
                       N(r.nTxns).GetRawString(), N(r.nXfer).GetRawString(),
                       CTimeToStrGeneralA(r.tLastUsed, "%Y-%m-%d %H:%M:%S", true).GetRawString());
  }
  sPage += "</table>";
}

}  // namespace

bool QzProcessQzStatsRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth,
                             QzServerProgress* pProgress, TavTermErr& err, CStr& sErr) {
  CStr sRest;
  StrLeftEqNoCaseRem(txn.m_sUriA, g_sTavStatsUri, sRest);
  CStr sQuery;
  const int nQ = sRest.Find('?');
  if (nQ >= 0) {
    sQuery = sRest.Mid(nQ + 1);
    sRest = sRest.Left(nQ);
  }
  bool bDone = false;
  const bool bLogin = Login(txn, sock, auth, bDone, err, sErr);
  if (bDone) return bLogin;
  if (pProgress) {
    pProgress->SetStatus(2, QzStage_QztpTxn, g_server_tree_root.GetName(), auth.m_sUserIdA,
                         txn.m_sClientIpA, "", "", txn.m_sUriA, txn.m_sVerbA);
  }
  CStr sPage = "<html><meta charset=utf-8><head><title>QZTP Server Status</title><body><center>";
  const CStr sSelf = sQuery.IsEmpty() ? sRest : sRest + "?" + sQuery;
  if (sRest.IsEmpty()) {
    IndexPage(sRest, sSelf, pProgress, sPage);
  } else if (sRest == "/threads-live" || sRest == "/threads-work") {
    ThreadPage(sRest, sPage);
  } else if (sRest == "/direct-sessions" || sRest == "/client-devices") {
    QzCleanupDirectOrReceiverSessions(sRest == "/direct-sessions", sRest == "/client-devices",
                                      pProgress, sPage);
  } else if (sRest == "/bandwidth-by-user") {
    BandwidthPage(sRest, sPage);
  } else if (!TavServerStats_AddCommonResponses(sRest, sSelf, g_sTavStatsUri, 1048576, 1048576,
                                                pProgress, sPage)) {
    sPage += "<p><h2>Bad Stats URI</h2>\n";
  }
  sPage += "</center></body></html>\n";
  CTavHttpHeaders headers;
  headers.SetOutHeader("Content-Type", "text/html; charset=utf-8");
  return txn.SendRespHeaderBody(200, "OK", headers, sPage, sock, err, sErr);
}

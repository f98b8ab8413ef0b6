// tav-server-status.cpp: the common status pages and the self-check; see
// tav-server-status.h.
#include "portable/services/tav-server-status.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/mail/sms/tav-sms.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-socket-base.h"
#include "portable/services/tav-server-check.h"
#include "portable/services/tav-server-client-stats.h"
#include "portable/streams/tav-server-localize.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr E(const CStr& s) { return TavHtmlEscapeA(s); }
CStr N(int64_t n) { return Count64ToStringThou3A(n); }
int64_t TavNow() { return CTime::GetCurrentTime().GetTime(); }
const char kTavLibVersion[] = "1.0.0.0";

int64_t OwnRssKb() {
  std::ifstream f("/proc/self/status");
  std::string sLine;
  while (std::getline(f, sLine))
    if (sLine.rfind("VmRSS:", 0) == 0) return std::stoll(sLine.substr(6));
  return -1;
}

void Row(CStr& sPage, const char* pszName, const CStr& sValue) {
  sPage.AppendFormat("<tr><td>%s</td><td align=right>%s</td></tr>\n", pszName,
                     sValue.GetRawString());
}

// "%ldd %ldh %ldm %lds" of a span in seconds.
CStr Dhms(int64_t n) {
  return CStr().Format("%ldd %ldh %ldm %lds", static_cast<long>(n / 86400),
                       static_cast<long>(n / 3600 % 24), static_cast<long>(n / 60 % 60),
                       static_cast<long>(n % 60));
}

int64_t Seconds(CTime t) { return t.GetTime() != 0 ? TavNow() - t.GetTime() : 0; }

bool TreeHasChildren() {
  QzCritSecLock hold(g_IPaddr_tree_root.m_cs, "TavServerStats");
  return g_IPaddr_tree_root.m_pChildren != nullptr;
}

void MainPage(const CStr& sBase, CStr& sPage) {
  const char* b = sBase.GetRawString();
  const int64_t tNow = TavNow();
  const int64_t nSec = Seconds(g_tServerStarted.load());
  const int64_t nReqs = g_nTavServerHttpRequestCountTotal.load();
  const int64_t nSent = g_nTotalBytesSent.load(), nRecd = g_nTotalBytesRecd.load();
  const int64_t nReqSpeed = nSec > 0 ? nReqs / nSec : 0;
  const int64_t nSentSpeed = nSec > 0 ? nSent / nSec : 0;
  const int64_t nRecdSpeed = nSec > 0 ? nRecd / nSec : 0;
  const CStr sLive = N(g_nTavServerThreadCountLive.load());
  const bool bTree = TreeHasChildren();
  bool bSsl;
  {
    QzCritSecLock hold(g_global_stats_cs, "TavServerStats");
    bSsl = !g_SSLmodeStats.IsEmpty();
  }
  sPage.AppendFormat("<h1>%s %s %s Status</h1>", E(g_sHttpStatsServerTag).GetRawString(),
                     E(g_sServerNameFull).GetRawString(), E(g_sServerHostName).GetRawString());
  sPage +=
      "<p><table cellpadding=12 border=0>\n<tr><td valign=top><p><table cellpadding=5 "
      "border=0>\n";
  sPage.AppendFormat("<tr><td><a href='%s/threads-work'>Threads Working</a></td>\n", b);
  sPage.AppendFormat("<tr><td><a href='%s/threads-live'>Threads Live (%s)</a></td>\n", b,
                     sLive.GetRawString());
  sPage.AppendFormat("<tr><td><a href='%s/malloc'>Memory</a></td>\n", b);
  if (bTree) sPage.AppendFormat("<tr><td><a href='%s/bytes'>Bytes by URI/IP</a></td>\n", b);
  if (bSsl) sPage.AppendFormat("<tr><td><a href='%s/ssl-modes'>TLS modes</a></td>\n", b);
  sPage.AppendFormat("<tr><td><a href='%s/os-ver-summary'>OS ver Summary</a></td>\n", b);
  sPage.AppendFormat("<tr><td><a href='%s/os-ver-detail'> OS ver Detail</a></td>\n", b);
  sPage.AppendFormat("<tr><td><a href='%s/browser-total'>Clients</a></td>\n", b);
  sPage.AppendFormat("<tr><td><a href='%s/browser-ver'>Client Versions</a></td>\n", b);
  sPage.AppendFormat("<tr><td><a href='%s/gfs-reload'>GFS RELOAD</a></td>\n", b);
  sPage += "</table>\n</td><td valign=top><p><table cellpadding=2 border=0>\n";
  sPage.AppendFormat("<tr><td>Tav-Lib Version</td><td align=right>%s</td>", kTavLibVersion);
  sPage.AppendFormat("<tr><td>Build Date</td><td align=right>%s</td>", __DATE__ " " __TIME__);
  sPage.AppendFormat("<tr><td>Date Time</td><td align=right>%s</td>",
                     CTime(tNow).FormatLocalA("%Y-%m-%d %H:%M:%S").GetRawString());
  sPage.AppendFormat("<tr><td>Running</td><td align=right>%s</td>\n", Dhms(nSec).GetRawString());
  sPage.AppendFormat("<tr><td>Max Connections</a></td><td align=right>%ld</td>\n",
                     static_cast<long>(g_nMaxConnections));
  sPage.AppendFormat("<tr><td>Threads Live</td><td align=right>%s</td>\n", sLive.GetRawString());
  sPage.AppendFormat(
      "<tr><td>All Servers Check</td><td align=right><a "
      "href='%s/server-check'>STATUS</a></td>\n",
      b);
  sPage += "</table>\n<hr>\n";
  if (bTree) {
    const int nBlocked = g_nIpAddrs_Blocked.load();
    sPage += "<p><table cellpadding=2 border=0>\n";
    sPage.AppendFormat(
        "<tr><td>IP addresses</td><td align=right><a "
        "href='%s/ip-addrs-tree'>TREE</a></td>\n",
        b);
    sPage.AppendFormat(
        "<tr><td>IP addrs</td><td align=right><a "
        "href='%s/ip-addrs-blocked'>Blocked (%d)</a></td>\n",
        b, nBlocked);
    sPage.AppendFormat(
        "<tr><td>IP addrs</td><td align=right><a "
        "href='%s/ip-addrs-blklist'>BlkList (%d)</a></td>\n",
        b, nBlocked);
    sPage.AppendFormat(
        "<tr><td>IP addrs</td><td align=right><a "
        "href='%s/ip-addrs-active'>Active</a></td>\n",
        b);
    sPage.AppendFormat(
        "<tr><td>IP addrs</td><td align=right><a "
        "href='%s/ip-addrs-errors'>Errors</a></td>\n",
        b);
    sPage.AppendFormat(
        "<tr><td>IP addrs DynDB</td><td align=right><a "
        "href='%s/ip-addrs-write'>Write</a></td>\n",
        b);
    sPage.AppendFormat(
        "<tr><td>IP addr lookup</td><form action=%s/ip-addrs-tree><td><input "
        "type=text size=16 name=ipaddr></td></form>",
        b);
    sPage += "</table>\n";
  }
  sPage += "</td><td valign=top><p><table cellpadding=2 border=0>\n";
  sPage.AppendFormat("<tr><td>Sessions Total</td><td align=right>%s</td>\n",
                     N(g_nTavServerThreadCountTotal.load()).GetRawString());
  sPage.AppendFormat("<tr><td>Requests Total</td><td align=right>%s</td>\n",
                     N(nReqs).GetRawString());
  sPage.AppendFormat("<tr><td>Bytes Recd</td><td align=right>%s</td>\n", N(nRecd).GetRawString());
  sPage.AppendFormat("<tr><td>Bytes Sent</td><td align=right>%s</td>\n", N(nSent).GetRawString());
  sPage.AppendFormat("<tr><td>Speed Sent (bytes/sec)</td><td align=right>%s</td>",
                     N(nSentSpeed).GetRawString());
  sPage.AppendFormat("<tr><td>Speed Recd (bytes/sec)</td><td align=right>%s</td>",
                     N(nRecdSpeed).GetRawString());
  sPage.AppendFormat("<tr><td>Request Speed (req/sec)</td><td align=right>%s</td>",
                     N(nReqSpeed).GetRawString());
  sPage += "</table>\n";
  sPage += "<p><table border=1>\n<tr><td>Disk</td><td>% free</td><td>Free</td><td>Total</td>\n";
  {
    QzCritSecLock hold(g_SitesTested_lock, "TavServerStats-Disks");
    for (__POSITION* pos = g_DisksTested.GetHeadPosition(); pos != nullptr;) {
      const TavDiskTested& d = g_DisksTested.GetNext(pos)->m_value;
      sPage.AppendFormat(
          "<tr><td>%s</td><td align=right>%02d</td><td align=right>%s</td><td "
          "align=right>%s</td></tr>\n",
          E(d.m_sDiskPath).GetRawString(), static_cast<int>(d.m_nFreeBytes * 100 / d.m_nTotalBytes),
          N(d.m_nFreeBytes).GetRawString(), N(d.m_nTotalBytes).GetRawString());
    }
  }
  sPage += "</table>\n<p>";
  uint64_t nUsed = 0, nAvail = 0;
  TavGetMallocInfo(true, nUsed, nAvail);
  if (nAvail != 0) {
    sPage += "<p><table border=1>\n";
    sPage.AppendFormat("<tr><td>Memory Used</td> <td align=right>%s</td>",
                       N(static_cast<int64_t>(nUsed)).GetRawString());
    sPage.AppendFormat("<tr><td>Memory Avail</td><td align=right>%s</td>",
                       N(static_cast<int64_t>(nAvail)).GetRawString());
    sPage.AppendFormat("<tr><td>Memory Used pct</td><td align=right>%02d%%</td>",
                       static_cast<int>(nUsed * 100 / nAvail));
    sPage += "</table>\n";
  }
  sPage += "</td><td valign=top>%APP_SPECIFIC_COLUMN%</td></tr>\n</table>\n";
}

// One client statistics table; `bPlainCounts`: counts in plain decimal.
void ClientTable(const CStr& sRest, CStr& sPage) {
  const struct {
    const char* pszPath;
    TavClientStatsTable* pTable;
    int64_t* pnTotal;
    const char* pszHead;
    const char* pszHeader;
    bool bPlain;
  } tables[] = {
      {"/os-ver-summary", &g_OSVer_summary, &g_nOSVer_summary_total,
       "<p><h2>Operating Systems Summary</h2><table border=1>\n",
       "<tr><td>OS</td><td align=right>Count</td><td>%</td>\n", false},
      {"/os-ver-detail", &g_OSVer_detailed, &g_nOSVer_detailed_total,
       "<p><h2>Operating Systems Version</h2><table border=1>\n",
       "<tr><td>OS</td><td>Count</td><td>%</td>\n", false},
      {"/browser-total", &g_BrowsersType_stats, &g_nBrowsersType_total,
       "<p><h2>Browsers</h2><table border=1>\n",
       "<tr><td>Browsers Grouped</td><td>Count</td><td>%</td>\n", false},
      {"/browser-ver", &g_BrowserVer_stats, &g_nBrowserVer_total,
       "<p><h2>Browsers Version</h2><table border=1>\n",
       "<tr><td>Browser</td><td>Count</td><td>%</td>\n", false},
      {"/ssl-modes", &g_SSLmodeStats, &g_nSSLmodes_total,
       "<p><h2>SSL modes, protocols, ciphers</h2><table border=1>\n",
       "<tr><td>Mode</td><td>Count</td><td>%</td>\n", true},
  };
  for (const auto& t : tables) {
    if (sRest != t.pszPath) continue;
    QzCritSecLock hold(g_global_stats_cs, t.pszPath);
    sPage += t.pszHead;
    sPage += t.pszHeader;
    for (__POSITION* pos = t.pTable->GetHeadPosition(); pos != nullptr;) {
      const auto* p = t.pTable->GetNext(pos);
      const int nPct = *t.pnTotal > 0 ? static_cast<int>(p->m_value * 100 / *t.pnTotal) : 0;
      if (t.bPlain)
        sPage.AppendFormat("<tr><td>%s</td><td>%d</td><td>%02d</td>\n", E(p->m_key).GetRawString(),
                           static_cast<int>(p->m_value), nPct);
      else
        sPage.AppendFormat("<tr><td>%s</td><td align=right>%s</td><td>%02d</td>\n",
                           E(p->m_key).GetRawString(), N(p->m_value).GetRawString(), nPct);
    }
    sPage += "</table>\n";
  }
}

}  // namespace

std::atomic<int32_t> g_nIpAddrs_Blocked{0};
CStr g_sHttpStatsServerTag;
const int64_t g_nMaxConnections = 2000;

bool TavServerStats_AddCommonResponses(const CStr& sRest, const CStr& sRestQuery,
                                       const CStr& sBasePath, int64_t nMinRecd, int64_t nMinSent,
                                       ICopyCallbacks* pCallbacks, CStr& sPage) {
  if (sRest.IsEmpty()) {
    MainPage(sBasePath, sPage);
    return true;
  }
  if (sRest == "/gfs-reload") {
    TavTermErr err;
    CStr sErr;
    if (TavServer_StartLocalization(g_sLocalizeGfsFolderPath, g_lang_map, err, sErr))
      sPage += "TavServer_StartLocalization: Done OK";
    else
      sPage += "TavServer_StartLocalization: " + E(sErr);
    return true;
  }
  if (sRest.CompareNoCase("/server-check") == 0) {
    TavServerCheckResultsInHtml(sPage);
    return true;
  }
  if (sRest == "/malloc") {
    uint64_t nUsed = 0, nAvail = 0;
    sPage += "<p><h2>TC Malloc Stats</h2></center><p>\n" + TavGetMallocInfo(false, nUsed, nAvail);
    return true;
  }
  if (sRest == "/sms") {
    TavSmsGetStats(sPage);
    return true;
  }
  if (sRest == "/bytes") {
    if (Seconds(g_tServerStarted.load()) > 0)
      TavAddBandwidthReport(sBasePath, nMinRecd, nMinSent, pCallbacks, sPage);
    return true;
  }
  for (const char* psz :
       {"/os-ver-summary", "/os-ver-detail", "/browser-total", "/browser-ver", "/ssl-modes"}) {
    if (sRest == psz) {
      ClientTable(sRest, sPage);
      return true;
    }
  }
  for (const char* psz : {"/ip-addrs-all", "/ip-addrs-active", "/ip-addrs-errors",
                          "/ip-addrs-blocked", "/ip-addrs-blklist"}) {
    if (sRest == psz) {
      TavFilteredIPaddrListToBody(sRest, CStr(), sBasePath, pCallbacks, sPage);
      return true;
    }
  }
  CStr sTreeRest;
  if (StrLeftEqNoCaseRem(sRestQuery, "/ip-addrs-tree", sTreeRest)) {
    CStr sAddr;
    if (!StrLeftEqNoCaseRem(sTreeRest, "?ipaddr=", sAddr) && !sTreeRest.IsEmpty() &&
        sTreeRest[0] == '/')
      sAddr = sTreeRest.Mid(1);
    TavAddIpAddrLevelToBody(g_sHttpStatsServerTag + " IP addrs", sAddr, sBasePath, pCallbacks,
                            sPage);
    return true;
  }
  // The memory figures of this process and computer (kept from before
  // the allocator page).
  if (sRest == "/memory") {
    sPage += "<h2>Memory</h2><table border=1>\n";
    Row(sPage, "Resident (KiB)", N(OwnRssKb()));
    Row(sPage, "Available (KiB)", N(TavMemInfoKb("MemAvailable")));
    Row(sPage, "Total (KiB)", N(TavMemInfoKb("MemTotal")));
    sPage += "</table>\n";
    return true;
  }
  return false;
}

void TavServerAddToHtml_ThreadStats(const CStr& sRest, bool bCustom, CStr& sPage) {
  QzCritSecLock hold(g_server_thread_stats_lock, sRest.GetRawString());
  const int64_t tNow = TavNow();
  const bool bWorkOnly = sRest == "/threads-work";
  sPage += bWorkOnly ? "<p><h2>Working Threads: %LiveThreads%</h2><table border=1>\n"
                     : "<p><h2>Live Threads: %LiveThreads%</h2><table border=1>\n";
  sPage +=
      "<tr><td>tId</td><td>Status</td><td>Client</td><td>User</td><td>Comp</td><td>Proc</td>"
      "<td>Request</td><td>Recd</td><td>Sent</td><td>Last</td><td>Idle</td><td>Thread</td>"
      "<td>Type</td><td>OS</td><td>Version</td>\n";
  if (bCustom) sPage += "<td>QZCC</td><td>Custom</td>\n";
  int nRows = 0;
  for (__POSITION* pos = g_server_thread_stats.GetHeadPosition(); pos != nullptr;) {
    const auto* p = g_server_thread_stats.GetNext(pos);
    const TavServerThreadStats& st = p->m_value;
    if (bWorkOnly && !st.m_bProcessing) continue;
    nRows++;
    const int64_t tStart = st.m_tProcessingStart.GetTime(), tEnd = st.m_tProcessingEnd.GetTime();
    const int64_t nLast = tStart != 0 && tEnd != 0 ? tEnd - tStart
                          : tStart != 0            ? tNow - tStart
                                                   : 0;
    const int64_t nIdle = tEnd != 0 ? tNow - tEnd : 0;
    const int64_t nThread =
        st.m_tThreadStart.GetTime() != 0 ? tNow - st.m_tThreadStart.GetTime() : 0;
    sPage.AppendFormat(
        "<tr><td>%lld</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td> <td>%s</td><td>%s</td> "
        "<td align=right>%s</td><td align=right>%s</td><td align=right>%s</td><td "
        "align=right>%s</td><td align=right>%s</td><td>%s</td><td>%s</td><td>%s</td>\n",
        static_cast<long long>(static_cast<int64_t>(p->m_key)), E(st.m_sState).GetRawString(),
        E(st.m_sClientAddr).GetRawString(), E(st.m_sUser).GetRawString(),
        E(st.m_sComputer).GetRawString(), st.m_bProcessing ? "*" : "",
        E(st.m_sRequest).GetRawString(), N(st.m_nBytesReceived).GetRawString(),
        N(st.m_nBytesSent).GetRawString(), N(nLast).GetRawString(), N(nIdle).GetRawString(),
        N(nThread).GetRawString(), E(st.m_sClientType).GetRawString(),
        E(st.m_sClientOs).GetRawString(), E(st.m_sClientVersion).GetRawString());
    if (bCustom) sPage.AppendFormat("<td>%s</td>\n", E(st.m_sCustom).GetRawString());
  }
  sPage += "</table>\n";
  sPage.Replace("%LiveThreads%", CStr().Format("%d", nRows));
}

void TavAddBandwidthReport(const CStr& sBase, int64_t nMinRecd, int64_t nMinSent, ICopyCallbacks*,
                           CStr& sPage) {
  sPage +=
      "<p><h2>Bodies Sent by IP addr</h2><table border=1>\n"
      "<tr><td>IP addr</td><td>Bytes Recd</td><td>Bytes Sent</td><td>Errs</td><td>OKs</td>"
      "<td>Blk</td><td>Hum</td><td>User-Agent</td></tr>\n";
  __POSITION* pos1 = TavIpTreeFirstChild(&g_IPaddr_tree_root);
  if (pos1 == nullptr) sPage += "<tr><td>(NO REPORT)</td></tr>\n";
  while (pos1 != nullptr) {
    uint32_t k = 0;
    TavIPaddrAggrNode *p1 = nullptr, *p2 = nullptr, *p3 = nullptr, *p4 = nullptr;
    __POSITION *pos2 = nullptr, *pos3 = nullptr, *pos4 = nullptr, *posNone = nullptr;
    GetNextIpTreeUnderLock(&g_IPaddr_tree_root, k, p1, pos1, pos2);
    while (pos2 != nullptr) {
      GetNextIpTreeUnderLock(p1, k, p2, pos2, pos3);
      while (pos3 != nullptr) {
        GetNextIpTreeUnderLock(p2, k, p3, pos3, pos4);
        while (pos4 != nullptr) {
          GetNextIpTreeUnderLock(p3, k, p4, pos4, posNone);
          QzCritSecLock hold(p4->m_cs, "TavFilteredIPaddrListToBody");
          const TavIPaddrStats* st = p4->m_pStats;
          if (st == nullptr) continue;
          const int64_t nRecd = p4->m_nTotalRecd.load(), nSent = p4->m_nTotalSent.load();
          if (nSent < nMinSent && nRecd < nMinRecd && st->m_nErr_HR < 20) continue;
          sPage.AppendFormat(
              "<tr><td><a href='%s/ip-addrs-tree/%s'>%s</a></td> <td align=right>%s</td><td "
              "align=right>%s</td><td align=right>%s</td><td align=right>%s</td><td>%s</td><td>%s"
              "</td><td>%s</td></tr>\n",
              E(sBase).GetRawString(), E(p4->m_sIpPrefix).GetRawString(),
              E(p4->m_sIpPrefix).GetRawString(), N(nRecd).GetRawString(), N(nSent).GetRawString(),
              N(st->m_nErr_HR).GetRawString(), N(st->m_nOK_HR).GetRawString(),
              st->m_bBlocked ? "*" : "", st->m_bHuman ? "H" : "",
              E(st->m_sUserAgent).GetRawString());
        }
      }
    }
  }
  sPage += "</table>\n";
}

int64_t TavMemInfoKb(const char* pszName) {
  std::ifstream f("/proc/meminfo");
  std::string sKey;
  int64_t nValue = 0;
  std::string sUnit;
  while (f >> sKey >> nValue >> sUnit)
    if (sKey == std::string(pszName) + ":") return nValue;
  return -1;
}

void TavServerCheckResultsInHtml(CStr& sPage) {
  const int64_t tStarted = g_tServerStarted.load().GetTime();
  const int64_t nRun = tStarted != 0 ? CTime::GetCurrentTime().GetTime() - tStarted : 0;
  QzCritSecLock hold(g_SitesTested_lock, "TavServerCheckResultsInHtml");
  sPage += "<p><h2>Server Check</h2>\n";
  sPage.AppendFormat("<p>Server Running for %s</td>\n", Dhms(nRun).GetRawString());
  sPage.AppendFormat("<p>Server Started on  %s</td>\n",
                     CTimeToStrLocalShortA(CTime(tStarted)).GetRawString());
  sPage +=
      "<p><table border=1>\n"
      "<tr><td>Site</td><td>Ip Addr</td><td>Status</td><td>Last Error</td>"
      "<td>When Started</td>\n";
  for (__POSITION* pos = g_SitesTested.GetHeadPosition(); pos != nullptr;) {
    auto* pSite = g_SitesTested.GetNext(pos);
    bool bFirst = true;
    for (__POSITION* pa = pSite->m_value.m_IpAddrs.GetStartPosition(); pa != nullptr;) {
      const TavIpAddrTested& a = pSite->m_value.m_IpAddrs.GetNext(pa)->m_value;
      const CStr sWhen =
          a.m_tErrStarted.GetTime() == 0 ? CStr() : CTimeToStrLocalShortA(a.m_tErrStarted);
      sPage.AppendFormat(
          "<tr><td>%s</td><td>%s</td><td>%d</td><td>%s</td><td align=right>%s</td>"
          "</tr>\n",
          bFirst ? E(pSite->m_key).GetRawString() : "-", E(a.m_sIpAddr).GetRawString(),
          a.m_bOk ? 1 : 0, E(a.m_sLastErr).GetRawString(), sWhen.GetRawString());
      bFirst = false;
    }
  }
  sPage += "</table>\n";
}

// tav-server-status.cpp: the common status pages and the self-check; see
// tav-server-status.h.
#include "portable/services/tav-server-status.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "portable/core/tav-string-util-display.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-log.h"
#include "portable/services/tav-server-check.h"
#include "portable/services/tav-server-client-stats.h"
#include "portable/mail/sms/tav-sms.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

const int64_t g_tProcessStart = CTime::GetCurrentTime().GetTime();

CStr E(const CStr& s) { return TavHtmlEscapeA(s); }
CStr N(int64_t n) { return Count64ToStringThou3A(n); }

int64_t OwnRssKb() {
  std::ifstream f("/proc/self/status");
  std::string sLine;
  while (std::getline(f, sLine))
    if (sLine.rfind("VmRSS:", 0) == 0) return std::stoll(sLine.substr(6));
  return -1;
}

bool DiskFree(const CStr& sFolder, int64_t& nFree, int64_t& nTotal) {
  struct statvfs st;
  if (statvfs(sFolder.IsEmpty() ? "/" : sFolder.GetRawString(), &st) != 0) return false;
  nFree = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  nTotal = static_cast<int64_t>(st.f_blocks) * static_cast<int64_t>(st.f_frsize);
  return true;
}

void Row(CStr& sPage, const char* pszName, const CStr& sValue) {
  sPage.AppendFormat("<tr><td>%s</td><td align=right>%s</td></tr>\n", pszName,
                     sValue.GetRawString());
}

void CountTable(CStr& sPage, const char* pszTitle, const std::map<std::string, int64_t>& counts) {
  sPage.AppendFormat("<p><h2>%s</h2><table border=1>\n", pszTitle);
  for (const auto& [sName, n] : counts)
    sPage.AppendFormat("<tr><td>%s</td><td align=right>%s</td></tr>\n",
                       E(sName.c_str()).GetRawString(), N(n).GetRawString());
  sPage += "</table>\n";
}

// The rows of the node's children and their children, in ascending
// address order, indented by level.
void AddressRows(CStr& sPage, TavIPaddrAggrNode* pParent, int nLevel) {
  for (__POSITION* pos = TavIpTreeFirstChild(pParent); pos != nullptr;) {
    uint32_t nKey = 0;
    TavIPaddrAggrNode* pChild = nullptr;
    __POSITION* posChild = nullptr;
    GetNextIpTreeUnderLock(pParent, nKey, pChild, pos, posChild);
    sPage.AppendFormat("<tr><td>%s%s</td><td align=right>%s</td><td align=right>%s</td>"
                       "<td align=right>%s</td></tr>\n",
                       std::string(static_cast<size_t>(nLevel) * 2, '.').c_str(),
                       E(pChild->m_sIpPrefix).GetRawString(),
                       N(pChild->m_nRequests.load()).GetRawString(),
                       N(pChild->m_nTotalRecd.load()).GetRawString(),
                       N(pChild->m_nTotalSent.load()).GetRawString());
    if (posChild != nullptr && nLevel < 3) AddressRows(sPage, pChild, nLevel + 1);
  }
}

void IndexPage(const CStr& sBase, int64_t nLimit1, int64_t nLimit2, CStr& sPage) {
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  const TavClientStats st = TavGetClientStats();
  sPage += "<h2>Server Status</h2><table border=1>\n";
  Row(sPage, "Time", E(CTime(tNow).FormatLocalA("%Y-%m-%d %H:%M:%S")));
  Row(sPage, "Running seconds", N(tNow - g_tProcessStart));
  Row(sPage, "Requests", N(st.nTxns));
  Row(sPage, "Bytes received", N(st.nBytesIn));
  Row(sPage, "Bytes sent", N(st.nBytesOut));
  Row(sPage, "Client addresses", N(TavIpTreeAddressCount()));
  Row(sPage, "Memory in use (KiB)", N(OwnRssKb()));
  int64_t nFree = 0, nTotal = 0;
  if (DiskFree("/", nFree, nTotal)) Row(sPage, "Free disk bytes", N(nFree));
  Row(sPage, "Bandwidth limits", N(nLimit1) + " / " + N(nLimit2));
  sPage += "</table>\n<p><table border=1><tr>";
  for (const char* psz : {"threads-live", "threads-work", "memory", "ip-addresses", "clients",
                          "server-check"}) {
    sPage.AppendFormat("<td><a href='%s/%s'>%s</a></td>", E(sBase).GetRawString(), psz, psz);
  }
  sPage += "</tr></table>\n%APP_SPECIFIC_COLUMN%\n";
}

}  // namespace

bool TavServerStats_AddCommonResponses(const CStr& sRest, const CStr&, const CStr& sBasePath,
                                       int64_t nLimit1, int64_t nLimit2,
                                       ICopyCallbacks*, CStr& sPage) {
  if (sRest.IsEmpty()) {
    IndexPage(sBasePath, nLimit1, nLimit2, sPage);
    return true;
  }
  if (sRest == "/memory") {
    sPage += "<h2>Memory</h2><table border=1>\n";
    Row(sPage, "Resident (KiB)", N(OwnRssKb()));
    Row(sPage, "Available (KiB)", N(TavMemInfoKb("MemAvailable")));
    Row(sPage, "Total (KiB)", N(TavMemInfoKb("MemTotal")));
    sPage += "</table>\n";
    return true;
  }
  if (sRest == "/ip-addresses") {
    sPage += "<h2>IP Addresses</h2><table border=1>\n"
             "<tr><td>Address</td><td>Requests</td><td>Received</td><td>Sent</td></tr>\n";
    AddressRows(sPage, &g_IPaddr_tree_root, 0);
    sPage += "</table>\n";
    return true;
  }
  if (sRest == "/clients") {
    const TavClientStats st = TavGetClientStats();
    CountTable(sPage, "TLS Modes", st.tlsModes);
    CountTable(sPage, "Clients", st.clients);
    CountTable(sPage, "Operating Systems", st.systems);
    return true;
  }
  if (sRest.CompareNoCase("/server-check") == 0) {
    TavServerCheckResultsInHtml(sPage);
    return true;
  }
  if (sRest == "/sms") {
    TavSmsGetStats(sPage);
    return true;
  }
  return false;
}

void TavServerAddToHtml_ThreadStats(const CStr& sRest, bool, CStr& sPage) {
  const bool bWorkOnly = sRest == "/threads-work";
  sPage += bWorkOnly ? "<h2>Working Threads</h2>" : "<h2>Live Threads</h2>";
  sPage += "<table border=1>\n<tr><td>Thread</td><td>State</td><td>Request</td><td>Client</td>"
           "<td>User</td><td>Requests</td><td>Received</td><td>Sent</td></tr>\n";
  QzCritSecLock hold(g_server_thread_stats_lock, "TavServerAddToHtml_ThreadStats");
  for (__POSITION* pos = g_server_thread_stats.GetHeadPosition(); pos != nullptr;) {
    const auto* p = g_server_thread_stats.GetNext(pos);
    const TavServerThreadStats& st = p->m_value;
    if (bWorkOnly && !st.m_bProcessing) continue;
    sPage.AppendFormat("<tr><td>%lld</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
                       "<td align=right>%s</td><td align=right>%s</td><td align=right>%s</td></tr>\n",
                       static_cast<long long>(static_cast<int64_t>(p->m_key)),
                       E(st.m_sState).GetRawString(), E(st.m_sRequest).GetRawString(),
                       E(st.m_sClientAddr).GetRawString(), E(st.m_sUser).GetRawString(),
                       N(st.m_nRequests).GetRawString(), N(st.m_nBytesReceived).GetRawString(),
                       N(st.m_nBytesSent).GetRawString());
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
  sPage.AppendFormat("<p>Server Running for %ldd %ldh %ldm %lds</td>\n",
                     static_cast<long>(nRun / 86400), static_cast<long>(nRun / 3600 % 24),
                     static_cast<long>(nRun / 60 % 60), static_cast<long>(nRun % 60));
  sPage.AppendFormat("<p>Server Started on  %s</td>\n",
                     CTimeToStrLocalShortA(CTime(tStarted)).GetRawString());
  sPage += "<p><table border=1>\n"
           "<tr><td>Site</td><td>Ip Addr</td><td>Status</td><td>Last Error</td>"
           "<td>When Started</td>\n";
  for (__POSITION* pos = g_SitesTested.GetHeadPosition(); pos != nullptr;) {
    auto* pSite = g_SitesTested.GetNext(pos);
    bool bFirst = true;
    for (__POSITION* pa = pSite->m_value.m_IpAddrs.GetStartPosition(); pa != nullptr;) {
      const TavIpAddrTested& a = pSite->m_value.m_IpAddrs.GetNext(pa)->m_value;
      const CStr sWhen =
          a.m_tErrStarted.GetTime() == 0 ? CStr() : CTimeToStrLocalShortA(a.m_tErrStarted);
      sPage.AppendFormat("<tr><td>%s</td><td>%s</td><td>%d</td><td>%s</td><td align=right>%s</td>"
                         "</tr>\n",
                         bFirst ? E(pSite->m_key).GetRawString() : "-",
                         E(a.m_sIpAddr).GetRawString(), a.m_bOk ? 1 : 0,
                         E(a.m_sLastErr).GetRawString(), sWhen.GetRawString());
      bFirst = false;
    }
  }
  sPage += "</table>\n";
}

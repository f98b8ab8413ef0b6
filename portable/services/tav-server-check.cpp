// tav-server-check.cpp: the server self-check; see tav-server-check.h.
#include "portable/services/tav-server-check.h"

#include <cstdlib>

#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-log-cleanup.h"
#include "portable/formats/tav-host-names.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-txn.h"
#include "portable/mail/tav-mail-lines.h"
#include "portable/mail/tav-smtp-server.h"
#include "portable/net/tav-resolve.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

// Measures disk space and probes a list of web pages and mail servers, logging what it finds and
// leaving the latest results in two global tables. QzOfficialServerCheck records the disks, then
// hands over to TavCheckMonitoredSites, which fetches the list, has ReadList rebuild the site
// table and sends its entries to CheckMailServer or CheckWebPage. Both go through ResolveSite
// first and then probe the addresses one by one. Probes run without g_SitesTested_lock, which is
// taken briefly to store an outcome, looked up again by key.
TAV::CRBMap<CStr, TavDiskTested> g_DisksTested(10);
TAV::CRBMap<CStr, TavSiteTested> g_SitesTested(10);
QzAutoCriticalSection g_SitesTested_lock("g_SitesTested");
CStr g_sMonitorListUrl;
CStr g_sDefault_Sites;
CStr g_sServerCheckMountsFolder = "/mnt";
TavServerCheckFreeSpaceFunc g_pfnServerCheckFreeSpace = &TavGetFreeDiskSpace;
CStr g_sServerCompNameA;
CStr g_sServerNameFull;
CStr g_sServerHostName;
CStr g_sServerMailDomain;

namespace {

void Log(ICopyCallbacks* p, int nLevel, const CStr& s) { p->cbLog(eLogLevel(nLevel), s, nullptr); }
CStr KMG(int64_t n) { return Count64ToStringKMG10A(n); }

bool IsMailLine(const CStr& s) {
  return StrLeftEqNoCase(s, "https://mail.") || StrLeftEqNoCase(s, "https://smtp.");
}

// Marks an address as failed. A start time that is already set stays, so a second failure changes
// the text but not the beginning of the outage. The caller holds g_SitesTested_lock.
void Fail(TavIpAddrTested& r, const CStr& sErr, int64_t tNow) {
  r.m_bOk = false;
  r.m_sLastErr = sErr;
  if (r.m_tErrStarted.GetTime() == 0) r.m_tErrStarted = CTime(tNow);
}
void Fail(TavSiteTested& r, const CStr& sErr, int64_t tNow) {
  r.m_bOk = false;
  r.m_sLastErr = sErr;
  if (r.m_tErrStarted.GetTime() == 0) r.m_tErrStarted = CTime(tNow);
}
// Serves both record types. Clearing the start time matters: Fail sets it only while it is zero,
// so a leftover value would date the next outage too early.
template <class R>
void Ok(R& r) {
  r.m_bOk = true;
  r.m_sLastErr.Empty();
  r.m_tErrStarted = CTime();
}

// The address record of a site, made when missing; under the lock.
TavIpAddrTested& AddrRecord(const CStr& sKey, const CStr& sAddr) {
  TavIpAddrTested& r = g_SitesTested[sKey].m_IpAddrs[sAddr];
  r.m_sIpAddr = sAddr;
  return r;
}

// Rebuilds `g_SitesTested` from the list text.
void ReadList(const CStr& sList) {
  QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-Read");
  // Earlier results go with the old entries, so a host dropped from the list leaves the table and
  // the others start again without addresses.
  g_SitesTested.RemoveAll();
  int nStart = 0;
  for (int nLf = sList.Find('\n'); nLf >= 0; nStart = nLf + 1, nLf = sList.Find('\n', nStart)) {
    CStr sLine = sList.Mid(nStart, nLf - nStart);
    // Tested before the trim, so only a '#' in the very first column makes a comment. The line '
    // #x' is trimmed to '#x', stored as an entry and later logged as a bad test host.
    if (!sLine.IsEmpty() && sLine[0] == '#') continue;
    sLine.Trim();
    if (sLine.IsEmpty()) continue;
    CStr sUrl = sLine, sRest;
    if (StrRightEqNoCaseRem(sUrl, "/Z_time_checker.php", sRest)) sUrl = sRest;
    const CStr sKey = TavReverseHostOrEmail(QzGetServerOfUrl(sUrl));
    g_SitesTested[sKey].m_sTestUrl = sLine;
  }
}

// Resolves the site's host and records the outcome; false (logged) when it
// did not resolve.
bool ResolveSite(const CStr& sKey, const CStr& sHost, TavTextList& addrs, const char* pszTag,
                 const char* pszOkTag, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  // Success with an empty address list counts as a failure too, because the callers would
  // otherwise have nothing to probe and the site would look fine.
  if (!TavResolveHostNameCached(sHost, g_sOurNameServer, true, addrs, pCallbacks, err, sErr) ||
      addrs.GetCount() == 0) {
    if (addrs.GetCount() == 0 && sErr.IsEmpty()) sErr = "Host not found: " + sHost;
    {
      QzCritSecLock hold(g_SitesTested_lock, pszTag);
      Fail(g_SitesTested[sKey], "Resolve " + sHost + ": " + sErr,
           CTime::GetCurrentTime().GetTime());
    }
    Log(pCallbacks, 0, sErr);
    return false;
  }
  QzCritSecLock hold(g_SitesTested_lock, pszOkTag);
  Ok(g_SitesTested[sKey]);
  return true;
}

// Connects to port 25 of each address and reads one greeting line. A failing address is recorded
// and the loop goes on, so one dead address does not hide the rest.
void CheckMailServer(const CStr& sKey, const CStr& sUrl, ICopyCallbacks* pCallbacks,
                     TavTermErr& err, CStr& sErr) {
  const CStr sHost = sUrl.Mid(8);
  Log(pCallbacks, 2, "=== MAIL server " + sHost);
  TavTextList addrs;
  if (!ResolveSite(sKey, sHost, addrs, "QzOfficialServerCheck-TavResolveHostNameC",
                   "QzOfficialServerCheck-SiteOK", pCallbacks, err, sErr))
    return;
  for (size_t i = 0; i < addrs.GetCount(); i++) {
    const CStr sAddr = addrs[i];
    {
      QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-Addr");
      AddrRecord(sKey, sAddr);
    }
    vSocket sock;
    if (!sock.ConnectSockWithRetry(sHost, sAddr, 25, "", false, false, 0, 1, 30, 30, 30, pCallbacks,
                                   err, sErr)) {
      {
        QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-ConnectSockWithRetry");
        Fail(AddrRecord(sKey, sAddr), sErr, CTime::GetCurrentTime().GetTime());
      }
      sErr = "SMTP Cannot Connect to " + sHost + " on " + sAddr + ": " + sErr;
      Log(pCallbacks, 0, sErr);
      sock.DisconnectSilent();
      continue;
    }
    int nCode = 0;
    CStr sReply;
    // A line that can be read counts as an answer: the reply code in nCode is not looked at here.
    if (!TavReadRespLine(sock, false, nCode, sReply, err, sErr)) {
      sErr = "SMTP first read: " + sErr;
      {
        QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-TavReadRespLine");
        Fail(AddrRecord(sKey, sAddr), sErr, CTime::GetCurrentTime().GetTime());
      }
      Log(pCallbacks, 0, sErr);
    } else {
      Log(pCallbacks, 2, "SMTP " + sHost + " on " + sAddr + " says: " + sReply);
      QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-IPaddrOK");
      Ok(AddrRecord(sKey, sAddr));
    }
    sock.DisconnectSilent();
  }
}

// Fetches the page once per resolved address. An address is good when the request completes,
// except that a time checker must also return a recent time.
void CheckWebPage(const CStr& sKey, const CStr& sUrl, ICopyCallbacks* pCallbacks, TavTermErr& err,
                  CStr& sErr) {
  Log(pCallbacks, 2, "=== WWW server " + sUrl);
  const CStr sHost = QzGetServerNoPortOfUrl(sUrl);
  TavTextList addrs;
  if (!ResolveSite(sKey, sHost, addrs, "QzOfficialServerCheck-TavResolveHostNameCached",
                   "QzOfficialServerCheck-SiteResolveOK", pCallbacks, err, sErr))
    return;
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  const bool bTimeChecker = StrRightEq(sUrl, "/Z_time_checker.php");
  for (size_t i = 0; i < addrs.GetCount(); i++) {
    const CStr sAddr = addrs[i];
    {
      QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-Addr");
      AddrRecord(sKey, sAddr);
    }
    // Several addresses: each request goes to its own, under the host name.
    if (addrs.GetCount() > 1) target.m_sConnectAddrA = sAddr;
    TavHttpTxn txn;
    txn.m_sMethodA = "GET";
    txn.m_bCheckStatus = false;
    if (!DoTavHttpTxnAndCloseWithRetry(txn, target, 3, 20, nullptr, err, sErr)) {
      {
        QzCritSecLock hold(g_SitesTested_lock,
                           "QzOfficialServerCheck-DoTavHttpTxnAndCloseWithRetry");
        Fail(AddrRecord(sKey, sAddr), sErr, CTime::GetCurrentTime().GetTime());
      }
      Log(pCallbacks, 0, "Cannot connect to " + sUrl + " on " + sAddr + ": " + sErr);
      continue;
    }
    CStr sBody = txn.m_sRecvBodyStrA;
    sBody.Trim();
    Log(pCallbacks, 2, "  Server " + sHost + " says: " + sBody);
    const int64_t tNow = CTime::GetCurrentTime().GetTime();
    if (bTimeChecker) {
      // A body that does not start with a number gives 0, which is far older than 300 seconds, so
      // it is reported as a bad timestamp too.
      const uint32_t tSite = static_cast<uint32_t>(strtoul(sBody.GetRawString(), nullptr, 10));
      // With the clock at 1000300, a body of 1000000 is 300 seconds old and fails, while 1000001
      // passes. The subtraction is signed, so a time ahead of this clock gives a negative age and
      // passes.
      if (tNow - static_cast<int64_t>(tSite) >= 300) {
        QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-TimeStuckErr");
        sErr = "Bad timestamp from " + sUrl + ": " + sBody.Left(256);
        Log(pCallbacks, 0, sErr);
        TavIpAddrTested& r = AddrRecord(sKey, sAddr);
        r.m_bOk = true;  // it answered; the error shows what is wrong
        r.m_sLastErr = sErr;
        if (r.m_tErrStarted.GetTime() == 0) r.m_tErrStarted = CTime(tNow);
        // Leaves before the Ok call below, which would wipe the error just stored.
        continue;
      }
    }
    QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-IPaddrOK");
    Ok(AddrRecord(sKey, sAddr));
  }
}

// The low-space handling of one disk; false when it is an empty mount
// folder (no record).
bool LowDisk(const CStr& sPath, int nPct, int64_t nAvail, int64_t nTotal, int nThreshold,
             ICopyCallbacks* pCallbacks) {
  TAV::CTavList<CStr> names;
  TavTermErr err;
  CStr sErr;
  const bool bListed = QzListDirFiles(sPath, "", true, true, false, names, err, sErr);
  // Only a successful listing can prove the folder empty. After a failed one the disk stays in
  // play and still gets its record.
  if (bListed && names.IsEmpty()) return false;
  int nNames = 0;
  bool bOrdinary = false;
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = names.GetNext(pos);
    nNames++;
    if (!StrLeftEqNoCase(sName, "disk")) {
      Log(pCallbacks, 2, "Not Storage Disk: " + sName);
      bOrdinary = true;
    }
  }
  // A user storage disk holds at most one entry, named 'disk' plus anything, in any case. 'Disk1'
  // alone qualifies; 'disk1' beside 'disk2' does not. The choice sets the log level: 2 for a low
  // storage disk, 0 for an ordinary one.
  if (!bOrdinary && nNames < 2) {
    Log(pCallbacks, 2,
        CStr().Format("User Storage Disk LOW: %d %%: %s of %s", nPct, KMG(nAvail).GetRawString(),
                      KMG(nTotal).GetRawString()));
    const CStr sLogs = g_lf.GetFolder();
    if (!sLogs.IsEmpty() && StrLeftEqNoCase(sLogs, sPath)) {
      int nAfter = 0;
      TAV::CTavList<CStr> deleted;
      TavRemoveOldLogs(sLogs, nThreshold, nAfter, deleted);
      Log(pCallbacks, 0,
          CStr().Format("Removed %d older log file to free up space: disk=%s nFreePercent=%d",
                        static_cast<int>(deleted.GetCount()), sPath.GetRawString(),
                        nAfter < 0 ? 0 : nAfter));
      for (__POSITION* pos = deleted.GetHeadPosition(); pos != nullptr;)
        Log(pCallbacks, 1, "Deleted log file " + deleted.GetNext(pos));
    }
  } else {
    Log(pCallbacks, 0,
        CStr().Format("Free Space of %s is getting LOW: %d %%: %s of %s", sPath.GetRawString(),
                      nPct, KMG(nAvail).GetRawString(), KMG(nTotal).GetRawString()));
  }
  return true;
}

}  // namespace

// With nAvail at 0 the caller skips its memory test, which divides by that value.
TAV::CStringT<char> TavGetMallocInfo(bool, uint64_t& nUsed, uint64_t& nAvail) {
  nUsed = 0;
  nAvail = 0;
  return "NO TCMALLOC";
}

void TavSetCheckerServerName(bool bSet) {
  g_sServerNameFull.Empty();
  if (bSet) {
    g_sServerNameFull = g_sServerCompNameA;
    // Upper-cased before the domain is added, so the domain keeps its case: 'web1' and
    // 'example.com' give 'WEB1.example.com'. Without a computer name the dot is left out too.
    g_sServerNameFull.MakeUpper();
    if (!g_sServerNameFull.IsEmpty()) g_sServerNameFull += ".";
    g_sServerNameFull += g_sServerMailDomain;
  }
  // Has to follow the name's final value; with bSet false the sender is 'noreply@' and nothing
  // more.
  g_AlertSmtpServer.m_sSenderStrA = "noreply@" + g_sServerNameFull;
  const char* psz = getenv("HOSTNAME");
  g_sServerHostName = psz ? psz : "";
}

bool TavCheckMonitoredSites(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sList;
  {
    TavHttpTxn txn;
    txn.m_sMethodA = "GET";
    TavHttpConnectoid target;
    target.m_sUrlA = g_sMonitorListUrl;
    if (DoTavHttpTxnAndCloseWithRetry(txn, target, 3, 30, nullptr, err, sErr)) {
      sList = txn.m_sRecvBodyStrA;
    } else {
      Log(pCallbacks, 0, "Cannot download Site List: " + sErr);
      // The fallback applies only to a failed fetch. A fetch that succeeds with an empty body
      // leaves the site table empty and nothing is probed.
      sList = g_sDefault_Sites;
    }
  }
  ReadList(sList);
  // This stage is the map's only writer: its keys stay while it walks.
  TAV::CTavArray<CStr> keys, urls;
  {
    // Copies keys and URLs into two arrays with matching indexes, so that the slow probes below
    // run without the lock.
    QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-Walk");
    for (__POSITION* pos = g_SitesTested.GetHeadPosition(); pos != nullptr;) {
      const auto* p = g_SitesTested.GetNext(pos);
      keys.Add(p->m_key);
      urls.Add(p->m_value.m_sTestUrl);
    }
  }
  for (size_t i = 0; i < keys.GetCount(); i++) {
    if (pCallbacks->cbShouldStop(err, sErr)) return false;
    const CStr& sUrl = urls[i];
    if (IsMailLine(sUrl))
      CheckMailServer(keys[i], sUrl, pCallbacks, err, sErr);
    else if (StrLeftEqNoCase(sUrl, "https://") || StrLeftEqNoCase(sUrl, "http://"))
      CheckWebPage(keys[i], sUrl, pCallbacks, err, sErr);
    else
      Log(pCallbacks, 0, "Bad test host " + sUrl);
  }
  return true;
}

bool QzOfficialServerCheck(int nFreeSpacePct, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           CStr& sErr) {
  Log(pCallbacks, 2,
      "\n\n=== QzOfficialServerCheck " + CTime::GetCurrentTime().FormatLocalA("%Y-%m-%d %H:%M:%S"));
  uint64_t nUsed = 0, nAvail = 0;
  TavGetMallocInfo(true, nUsed, nAvail);
  if (nAvail != 0) {
    const uint64_t nPct = nUsed * 100 / nAvail;
    if (nPct >= 80)
      Log(pCallbacks, 0,
          CStr().Format("MEMORY IS TOO LOW: Used=%s Avail=%s nMemUsedPct=%02d",
                        KMG(static_cast<int64_t>(nUsed)).GetRawString(),
                        KMG(static_cast<int64_t>(nAvail)).GetRawString(), static_cast<int>(nPct)));
  }
  TAV::CTavList<CStr> disks;
  // A failed listing is logged and the pass still covers '/'. The entries are used as paths below,
  // unlike in LowDisk, which compares bare names.
  if (!QzListDirFiles(g_sServerCheckMountsFolder, "", false, true, true, disks, err, sErr))
    Log(pCallbacks, 0, "Cannot List " + g_sServerCheckMountsFolder + ": " + sErr);
  disks.AddHead(CStr("/"));
  for (__POSITION* pos = disks.GetHeadPosition(); pos != nullptr;) {
    const CStr sPath = disks.GetNext(pos);
    if (pCallbacks->cbShouldStop(err, sErr)) return false;
    int64_t nAvailBytes = 0, nFree = 0, nTotal = 0;
    if (!g_pfnServerCheckFreeSpace(sPath, nAvailBytes, nFree, nTotal, err, sErr)) {
      if (err != TavTerr_NotFound)
        Log(pCallbacks, 0, "Cannot Get Free Space of " + sPath + ": " + sErr);
      continue;
    }
    // Keeps the division below away from a zero total.
    if (nTotal < 1) continue;
    const int nPct = static_cast<int>(nAvailBytes * 100 / nTotal);
    Log(pCallbacks, 2,
        CStr().Format("DISK %s free space: %d %%: %s of %s", sPath.GetRawString(), nPct,
                      KMG(nAvailBytes).GetRawString(), KMG(nTotal).GetRawString()));
    // Low means both below the percentage and below 2^35 bytes (32 GiB). With a limit of 10, a 10
    // TB disk with 5 % left is not low, while 5 GB of 100 GB is. An empty mount folder gets no
    // record.
    if (nPct < nFreeSpacePct && static_cast<uint64_t>(nAvailBytes) < (uint64_t{1} << 35) &&
        !LowDisk(sPath, nPct, nAvailBytes, nTotal, nFreeSpacePct, pCallbacks))
      continue;
    QzCritSecLock hold(g_SitesTested_lock, "QzOfficialServerCheck-Disk");
    TavDiskTested& d = g_DisksTested[sPath];
    d.m_sDiskPath = sPath;
    d.m_nFreeBytes = nFree;
    d.m_nTotalBytes = nTotal;
  }
  return TavCheckMonitoredSites(pCallbacks, err, sErr);
}

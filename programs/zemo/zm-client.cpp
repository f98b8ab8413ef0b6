// zm-client.cpp: the client's folders, instance lock, account and review
// thread (see zm-client.h).
#include "programs/zemo/zm-client.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "backends/cache/cache-file-sys.h"
#include "filesys/qz-account-info.h"
#include "mounter/zm-mounter-hooks.h"
#include "mounter/zm-mounted-servers.h"
#include "platform/zm-computer-ids.h"
#include "platform/zm-volumes.h"
#include "portable/sys/tav-os-info.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-account-bookmark.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr EnvFolder(const char* pszVar, const char* pszDefault) {
  const char* p = getenv(pszVar);
  if (p != nullptr && *p == '/') return p;
  const char* pszHome = getenv("HOME");
  return CStr(pszHome != nullptr ? pszHome : "") + pszDefault;
}

// The account store's view of the program's disk id (a signed number).
bool ExeDiskId(int32_t& nId) {
  uint32_t nDisk = 0;
  TavTermErr err;
  CStr sErr;
  if (!QzGetDiskIdOfOurExe(nDisk, nullptr, err, sErr)) return false;
  nId = static_cast<int32_t>(nDisk);
  return true;
}

}  // namespace

void ZmSetUpPortableInstall() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  g_bPortableApp = n > 0 && isRemovable(CStr(buf, static_cast<int>(n)));
  QzSetExeDiskIdHook(&ExeDiskId);
}

CStr ZmClientProfileFolder() { return EnvFolder("XDG_CONFIG_HOME", "/.config") + "/Zemo"; }

CStr ZmClientLogFolder() { return EnvFolder("XDG_STATE_HOME", "/.local/state") + "/Zemo/logs"; }

bool ZmTakeInstanceLock(const CStr& sProfile, TavTermErr& err, CStr& sErr) {
  const CStr sPath = sProfile + "/zemo.lock";
  // Kept open (and locked) until the process ends.
  const int fd = open(sPath.GetRawString(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    err = TavTErr_Failure;
    sErr = "cannot open " + sPath;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    err = TavTErr_Failure;
    sErr = "Zemo is already running";
    return false;
  }
  return true;
}

bool ZmGetCheckAccount(const CStr& sPath, QzAccountInfo& acct, TavTermErr& err, CStr& sErr) {
  // The bookmark's own reader opens every stored password form (per user,
  // per computer, portable).
  if (!QzConnectAccountLoad(sPath, acct, err, sErr)) return false;
  if (acct.UserId.IsEmpty() || acct.GetPwd().IsEmpty()) {
    err = TavTErr_Failure;
    sErr = sPath + ": the account has no user id or no password";
    return false;
  }
  return true;
}

void ServerMountReviewThread::Start() { m_thread = std::thread([this] { Run(); }); }

void ServerMountReviewThread::Stop() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_bStop = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void ServerMountReviewThread::ReviewOnce() {
  if (g_QzAcct_conn.UserId.IsEmpty()) return;
  std::vector<QzConnectInfo> servers;
  TavTermErr err;
  CStr sErr;
  if (!ZemoListAllServers(g_zemoProduct, g_QzAcct_conn, servers, err, sErr)) {
    g_lf.WriteDateLogFmtA("== ZEMO ListAllServers ERR: %s\n", sErr.GetRawString());
    return;
  }
  // The sibling product's computers join the list when its account loads;
  // a failure to list them leaves this product's list as it is.
  TavTermErr errSibling;
  CStr sSibling;
  if (LoadQuorvaneConnectAccount(g_qzAccount, errSibling, sSibling) &&
      !ZemoListAllServers(g_qzProduct, g_qzAccount, servers, errSibling, sSibling))
    g_lf.WriteDateLogFmtA("== QUORVANE ListAllServers ERR: %s\n", sSibling.GetRawString());
  ZemoReviewAllServers(servers);
  ZemoTraceMounts();
  CareForTheCache();
  m_nReviews++;
}

void ServerMountReviewThread::CareForTheCache() {
  TavTermErr err;
  CStr sErr;
  ZemoProgramOptions opts = ZmProgramOptions();
  if (opts.m_llCacheSpeed < 0) {
    uint64_t nSpeed = 0;
    if (CCacheFileSys::measureDiskSpeed(ZemoGetCacheFolderPath(), nSpeed, err, sErr)) {
      opts.m_llCacheSpeed = static_cast<int64_t>(nSpeed);
      ZmPutProgramOptions(opts);
    }
  }
  CleanupZemoCacheParam param;
  if (!ZemoCleanupCache(param, err, sErr)) {
    g_lf.WriteDateLogFmtA("ZemoCleanupCache: %s\n", sErr.GetRawString());
    ZemoChangeCache("", err, sErr);
  }
}

void ServerMountReviewThread::Run() {
  for (;;) {
    ReviewOnce();
    std::unique_lock<std::mutex> lk(m_lock);
    for (int i = 0; i < 300 && !m_bStop; i++) {
      m_cv.wait_for(lk, std::chrono::seconds(1));
      if (g_bAccelerateServerReview.exchange(false)) {
        g_lf.WriteDateLogA("ServerMountReviewThread: review ordered\n");
        break;
      }
    }
    if (m_bStop) return;
  }
}

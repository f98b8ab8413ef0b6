// Covers the server self-check against real peers in a network and mount
// namespace of its own: dnsmasq on 127.0.0.1:53 names the monitored hosts,
// nginx serves the site list and the time checkers, socat greets on port
// 25, tmpfs volumes under a mount folder stand for the disks. The clock is
// the test's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "portable/mail/tav-smtp-server.h"

#include "portable/net/tav-resolve.h"
#include "portable/files/tav-file-io.h"
#include "portable/services/tav-server-check.h"
#include "portable/services/tav-server-status.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "testsupport/netns-test-util.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::RunShell;

constexpr int64_t kNow = 1800000000;
int64_t TestNow() { return kNow; }

struct Recorder : ICopyCallbacks {
  std::vector<std::pair<int, std::string>> lines;
  int nStopAfter = -1;  // answers to cbShouldStop before it says stop
  void cbLog(eLogLevel n, const CStr& s, void*) override {
    lines.emplace_back(n, s.GetRawString());
  }
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    if (nStopAfter < 0 || nStopAfter-- > 0) return false;
    err = TavTErr_UserStop;
    sErr = "stopped by the test";
    return true;
  }
  bool Has(int nLevel, const std::string& sPart) const {
    for (const auto& [n, s] : lines)
      if (n == nLevel && s.find(sPart) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string s;
    for (const auto& [n, t] : lines) s += std::to_string(n) + " " + t + "\n";
    return s;
  }
};

// The outer run: the namespace's dnsmasq drops its privileges, which a
// user namespace of an unprivileged user refuses.
void Outer() {
  if (geteuid() != 0) GTEST_SKIP() << "dnsmasq in the test's namespace needs root";
  zemo::test::RunThisTestInNamespace();
}

const TavSiteTested* Site(const char* pszKey) {
  auto* p = g_SitesTested.Lookup(pszKey);
  return p ? &p->m_value : nullptr;
}
const TavIpAddrTested* Addr(const char* pszKey, const char* pszAddr) {
  const TavSiteTested* s = Site(pszKey);
  if (!s) return nullptr;
  auto* p = const_cast<TavSiteTested*>(s)->m_IpAddrs.Lookup(pszAddr);
  return p ? &p->m_value : nullptr;
}

class ServerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::InNamespace()) return;
    ASSERT_TRUE(zemo::test::HaveProgram("/usr/sbin/dnsmasq"));
    ASSERT_TRUE(zemo::test::HaveProgram("/usr/bin/socat"));
    ASSERT_TRUE(zemo::test::CNginxPeer::Installed());
    zemo::test::BringUpLoopback();
    std::string sZone = "no-resolv\nno-hosts\nlisten-address=127.0.0.1\nbind-interfaces\n";
    for (const char* psz : {"www", "t299", "t300", "nan", "future", "case", "dup"})
      sZone += std::string("host-record=") + psz + ".example.test,127.0.0.1\n";
    sZone += "host-record=mail.example.test,127.0.0.1\n";
    sZone += "host-record=mail.example.test,127.0.0.3\n";
    sZone += "host-record=multi.example.test,127.0.0.1\n";
    sZone += "host-record=multi.example.test,127.0.0.4\n";
    m_dir.Write("dnsmasq.conf", sZone);
    int nPort = 53;
    ASSERT_TRUE(m_dns.Start(
        {"/usr/sbin/dnsmasq", "-k", "--conf-file=" + m_dir.File("dnsmasq.conf"), "--pid-file="},
        nPort));
    g_sOurNameServer = "127.0.0.1";
    TavResolveSetRetrySleep([](int) {});
    int nSmtp = 25;
    m_dir.Write("greet.sh", "printf '220 mx.example.test ESMTP\\r\\n'\n");
    ASSERT_TRUE(m_smtp.Start({"/usr/bin/socat", "TCP-LISTEN:25,bind=127.0.0.1,reuseaddr,fork",
                              "EXEC:/bin/sh " + m_dir.File("greet.sh")},
                             nSmtp, ""));
    TavSetCurrentTimeSource(&TestNow);
  }
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    g_sOurNameServer.Empty();
    g_sMonitorListUrl.Empty();
    g_sDefault_Sites.Empty();
    g_sServerCheckMountsFolder = "/mnt";
  }
  // nginx serving the list and the time checkers of every host.
  void ServeSites(const std::string& sList) {
    RunShell("mkdir -p " + m_dir.File("www/ok"));
    m_dir.Write("www/monitor-list.txt", sList);
    const struct {
      const char* pszHost;
      std::string sBody;
    } bodies[] = {{"t299", std::to_string(kNow - 299)},
                  {"t300", std::to_string(kNow - 300)},
                  {"nan", "not a time"},
                  {"future", std::to_string(kNow + 900)},
                  {"www", std::to_string(kNow)}};
    std::string sServer = "root " + m_dir.File("www") + ";\ndefault_type text/plain;\n";
    for (const auto& b : bodies) {
      RunShell("mkdir -p " + m_dir.File(std::string("www/") + b.pszHost));
      m_dir.Write(std::string("www/") + b.pszHost + "/Z_time_checker.php", b.sBody + "\n");
    }
    RunShell("mkdir -p " + m_dir.File("www/case"));
    m_dir.Write("www/case/Z_time_checker.PHP", "old\n");
    m_dir.Write("www/ok/index.html", "hello\n");
    RunShell("mkdir -p " + m_dir.File("www4/ok"));
    m_dir.Write("www4/ok/index.html", "hello from four\n");
    m_web = std::make_unique<zemo::test::CNginxPeer>(m_dir.Path());
    zemo::test::CNginxConfig cfg;
    cfg.sServer = sServer;
    // The second address of "multi" answers with its own page.
    cfg.sHttp = "server { listen 127.0.0.4:" + std::to_string(m_web->Port()) + "; root " +
                m_dir.File("www4") + "; default_type text/plain; }\n";
    ASSERT_TRUE(m_web->Start(cfg));
  }
  std::string Host(const char* pszName) {
    return std::string(pszName) + ".example.test:" + std::to_string(m_web->Port());
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CPeerProcess m_dns, m_smtp;
  std::unique_ptr<zemo::test::CNginxPeer> m_web;
};

TEST_F(ServerCheck, SitesAndMailServersAreProbedOnEveryAddress) {
  if (!zemo::test::InNamespace()) return Outer();
  ServeSites("");
  const std::string sList =
      "# a comment\n"
      " # an indented comment is a line\n"
      "\n"
      "http://" +
      Host("dup") +
      "/Z_time_checker.php\n"
      "http://" +
      Host("dup") +
      "/later/Z_time_checker.php\n"
      "http://" +
      Host("t299") +
      "/t299/Z_time_checker.php\n"
      "http://" +
      Host("t300") +
      "/t300/Z_time_checker.php\n"
      "http://" +
      Host("nan") +
      "/nan/Z_time_checker.php\n"
      "http://" +
      Host("future") +
      "/future/Z_time_checker.php\n"
      "http://" +
      Host("case") +
      "/case/Z_time_checker.PHP\n"
      "http://" +
      Host("multi") +
      "/ok/index.html\n"
      "https://mail.example.test\n"
      "https://smtp.example.test/\n"
      "ftp://www.example.test/\n"
      "http://lost.example.test/";  // no LF: not a line
  m_dir.Write("www/monitor-list.txt", sList);
  g_sMonitorListUrl = m_web->Url("/monitor-list.txt").c_str();
  Recorder cb;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavCheckMonitoredSites(&cb, err, sErr)) << cb.All();
  const std::string sPort = std::to_string(m_web->Port());
  QzCritSecLock hold(g_SitesTested_lock, "test");
  EXPECT_EQ(nullptr, Site("test.example.lost"));
  // One record per host; the later line's URL.
  ASSERT_NE(nullptr, Site(("test:" + sPort + ".example.dup").c_str()));
  EXPECT_STREQ(("http://" + Host("dup") + "/later/Z_time_checker.php").c_str(),
               Site(("test:" + sPort + ".example.dup").c_str())->m_sTestUrl);
  EXPECT_TRUE(cb.Has(0, "Bad test host # an indented comment is a line")) << cb.All();
  EXPECT_TRUE(cb.Has(0, "Bad test host ftp://www.example.test/"));
  const struct {
    const char* pszName;
    bool bOk;
    const char* pszErr;  // part of m_sLastErr; "" when empty
  } times[] = {{"t299", true, ""},
               {"t300", true, "Bad timestamp from http://"},
               {"nan", true, "Bad timestamp from "},
               {"future", true, ""},
               {"case", true, ""}};
  for (const auto& t : times) {
    SCOPED_TRACE(t.pszName);
    const std::string sKey = "test:" + sPort + ".example." + std::string(t.pszName);
    const TavIpAddrTested* a = Addr(sKey.c_str(), "127.0.0.1");
    ASSERT_NE(nullptr, a) << cb.All();
    EXPECT_EQ(t.bOk, a->m_bOk);
    if (*t.pszErr) {
      EXPECT_NE(std::string::npos, std::string(a->m_sLastErr).find(t.pszErr)) << a->m_sLastErr;
      EXPECT_EQ(kNow, a->m_tErrStarted.GetTime());
      EXPECT_TRUE(cb.Has(0, a->m_sLastErr.GetRawString()));
    } else {
      EXPECT_STREQ("", a->m_sLastErr);
      EXPECT_EQ(0, a->m_tErrStarted.GetTime());
    }
  }
  // Two addresses, each request pinned to its own.
  const std::string sMulti = "test:" + sPort + ".example.multi";
  ASSERT_NE(nullptr, Addr(sMulti.c_str(), "127.0.0.1")) << cb.All();
  EXPECT_TRUE(Addr(sMulti.c_str(), "127.0.0.1")->m_bOk);
  ASSERT_NE(nullptr, Addr(sMulti.c_str(), "127.0.0.4"));
  EXPECT_TRUE(Addr(sMulti.c_str(), "127.0.0.4")->m_bOk);
  EXPECT_TRUE(cb.Has(2, "  Server multi.example.test says: hello from four")) << cb.All();
  int nHello = 0;
  for (const auto& [n, t] : cb.lines) nHello += t == "  Server multi.example.test says: hello";
  EXPECT_EQ(1, nHello);
  // The mail server: a greeting on one address, nothing on the other.
  ASSERT_NE(nullptr, Addr("test.example.mail", "127.0.0.1")) << cb.All();
  EXPECT_TRUE(Addr("test.example.mail", "127.0.0.1")->m_bOk);
  EXPECT_TRUE(cb.Has(2, "SMTP mail.example.test on 127.0.0.1 says: mx.example.test ESMTP"))
      << cb.All();
  ASSERT_NE(nullptr, Addr("test.example.mail", "127.0.0.3"));
  EXPECT_FALSE(Addr("test.example.mail", "127.0.0.3")->m_bOk);
  EXPECT_TRUE(cb.Has(0, "SMTP Cannot Connect to mail.example.test on 127.0.0.3: "));
  // A slash after a mail host is part of the name, which does not resolve.
  const TavSiteTested* pSmtp = Site("test.example.smtp");
  ASSERT_NE(nullptr, pSmtp);
  EXPECT_FALSE(pSmtp->m_bOk);
  EXPECT_EQ(0, std::string(pSmtp->m_sLastErr).rfind("Resolve smtp.example.test/: ", 0))
      << pSmtp->m_sLastErr;
  EXPECT_EQ(kNow, pSmtp->m_tErrStarted.GetTime());
  hold.Unlock("test");
  // The results page: the second address of a site shows "-".
  CStr sPage;
  TavServerCheckResultsInHtml(sPage);
  const std::string s = sPage.GetRawString();
  EXPECT_NE(std::string::npos, s.find("<tr><td>test.example.mail</td><td>127.0.0."));
  EXPECT_NE(std::string::npos, s.find("<tr><td>-</td><td>127.0.0."));
  EXPECT_NE(std::string::npos, s.find("<td>Bad timestamp from http://" + Host("t300")));
}

TEST_F(ServerCheck, AFailedDownloadFallsBackToTheBuiltInListAndAStopEndsThePass) {
  if (!zemo::test::InNamespace()) return Outer();
  ServeSites("");
  g_sMonitorListUrl = m_web->Url("/no-such-list.txt").c_str();  // 404
  g_sDefault_Sites =
      ("http://" + Host("www") + "/www/Z_time_checker.php\n# only comments\n").c_str();
  Recorder cb;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavCheckMonitoredSites(&cb, err, sErr));
  EXPECT_TRUE(cb.Has(0, "Cannot download Site List: ")) << cb.All();
  {
    QzCritSecLock hold(g_SitesTested_lock, "test");
    EXPECT_EQ(1u, g_SitesTested.GetCount());
    const std::string sKey = "test:" + std::to_string(m_web->Port()) + ".example.www";
    ASSERT_NE(nullptr, Addr(sKey.c_str(), "127.0.0.1"));
    EXPECT_TRUE(Addr(sKey.c_str(), "127.0.0.1")->m_bOk);
  }
  Recorder stop;
  stop.nStopAfter = 0;
  g_sServerCheckMountsFolder = m_dir.File("no-such-mnt").c_str();
  EXPECT_FALSE(QzOfficialServerCheck(10, &stop, err, sErr));
  EXPECT_STREQ("stopped by the test", sErr);
  // A list of comments and blank lines empties the table.
  g_sDefault_Sites = "# nothing\n\n";
  ASSERT_TRUE(TavCheckMonitoredSites(&cb, err, sErr));
  QzCritSecLock hold(g_SitesTested_lock, "test");
  EXPECT_EQ(0u, g_SitesTested.GetCount());
}

// Small tmpfs volumes under the mount folder; a threshold of 101 makes
// each one low.
TEST_F(ServerCheck, LowDisksAreToldApart) {
  if (!zemo::test::InNamespace()) return Outer();
  const std::string sMnt = m_dir.File("mnt");
  for (const char* psz : {"empty", "user", "ordinary", "two"}) {
    RunShell("mkdir -p " + sMnt + "/" + psz);
    ASSERT_EQ(0, RunShell("mount -t tmpfs -o size=4m tmpfs " + sMnt + "/" + psz));
  }
  RunShell("mkdir -p " + sMnt + "/user/DiskA/logs");
  m_dir.Write("mnt/user/DiskA/logs/old1.log", "old\n");
  m_dir.Write("mnt/user/DiskA/logs/old2.log", "older\n");
  RunShell("touch -d 2026-01-01 " + sMnt + "/user/DiskA/logs/old1.log");
  g_lf.m_pLogFile->SetLogFolder((sMnt + "/user/DiskA/logs").c_str(), false);
  RunShell("mkdir " + sMnt + "/ordinary/disk1 && touch " + sMnt + "/ordinary/other");
  RunShell("mkdir " + sMnt + "/two/disk1 " + sMnt + "/two/disk2");
  g_sServerCheckMountsFolder = sMnt.c_str();
  g_sMonitorListUrl.Empty();
  // The machine's root as a big disk with 45 GiB free, whatever the
  // machine has left; the test's tmpfs volumes as they are.
  g_pfnServerCheckFreeSpace = [](const CStr& sPath, int64_t& nAvail, int64_t& nFree,
                                 int64_t& nTotal, TavTermErr& e, CStr& s) {
    if (sPath != "/") return TavGetFreeDiskSpace(sPath, nAvail, nFree, nTotal, e, s);
    nAvail = nFree = int64_t{45} << 30;
    nTotal = int64_t{200} << 30;
    return true;
  };
  Recorder cb;
  TavTermErr err;
  CStr sErr;
  const bool bChecked = QzOfficialServerCheck(101, &cb, err, sErr);
  g_pfnServerCheckFreeSpace = &TavGetFreeDiskSpace;
  ASSERT_TRUE(bChecked);
  EXPECT_TRUE(cb.Has(2, "\n\n=== QzOfficialServerCheck ")) << cb.All();
  EXPECT_FALSE(cb.Has(0, "MEMORY IS TOO LOW"));
  g_lf.m_pLogFile->Init();
  EXPECT_TRUE(cb.Has(2, "User Storage Disk LOW: ")) << cb.All();
  // The log lives on it: its old logs go, below the threshold all of them.
  EXPECT_TRUE(cb.Has(0, "older log file to free up space: disk=" + sMnt + "/user nFreePercent="))
      << cb.All();
  EXPECT_TRUE(cb.Has(1, "Deleted log file " + sMnt + "/user/DiskA/logs/old1.log"));
  EXPECT_TRUE(cb.Has(1, "Deleted log file " + sMnt + "/user/DiskA/logs/old2.log"));
  EXPECT_TRUE(cb.Has(2, "Not Storage Disk: other"));
  EXPECT_TRUE(cb.Has(0, "Free Space of " + sMnt + "/ordinary is getting LOW: "));
  EXPECT_TRUE(cb.Has(0, "Free Space of " + sMnt + "/two is getting LOW: "));
  EXPECT_FALSE(cb.Has(0, "Free Space of " + sMnt + "/user "));
  EXPECT_FALSE(cb.Has(0, "Free Space of / ")) << "45 GiB or more free is never low";
  QzCritSecLock hold(g_SitesTested_lock, "test");
  auto* pRoot = g_DisksTested.Lookup("/");
  ASSERT_NE(nullptr, pRoot);
  EXPECT_LT(0, pRoot->m_value.m_nTotalBytes);
  EXPECT_EQ(nullptr, g_DisksTested.Lookup((sMnt + "/empty").c_str())) << "an empty mount folder";
  auto* pUser = g_DisksTested.Lookup((sMnt + "/user").c_str());
  ASSERT_NE(nullptr, pUser);
  EXPECT_EQ(4 * 1024 * 1024, pUser->m_value.m_nTotalBytes);
  EXPECT_NE(nullptr, g_DisksTested.Lookup((sMnt + "/ordinary").c_str()));
  hold.Unlock("test");
  // Without a mount folder: one level-0 line, "/" still measured.
  Recorder cb2;
  g_sServerCheckMountsFolder = m_dir.File("no-such-mnt").c_str();
  ASSERT_TRUE(QzOfficialServerCheck(10, &cb2, err, sErr));
  EXPECT_TRUE(cb2.Has(0, "Cannot List " + m_dir.File("no-such-mnt") + ": ")) << cb2.All();
  EXPECT_TRUE(cb2.Has(2, "DISK / free space: "));
}

TEST(ServerCheckName, TheAlertSenderFollowsTheServerName) {
  g_sServerCompNameA = "box7";
  g_sServerMailDomain = "mail.example.test";
  TavSetCheckerServerName(true);
  EXPECT_STREQ("BOX7.mail.example.test", g_sServerNameFull);
  EXPECT_STREQ("noreply@BOX7.mail.example.test", g_AlertSmtpServer.m_sSenderStrA);
  TavSetCheckerServerName(false);
  EXPECT_STREQ("", g_sServerNameFull);
  EXPECT_STREQ("noreply@", g_AlertSmtpServer.m_sSenderStrA);
  uint64_t nUsed = 1, nAvail = 1;
  EXPECT_STREQ("NO TCMALLOC", TavGetMallocInfo(false, nUsed, nAvail));
  EXPECT_EQ(0u, nUsed + nAvail);
}

}  // namespace

// Tests of name resolution and the DNS answer cache, with the MX, TXT and
// SPF lookups: dnsmasq serves a small zone on 127.0.0.1:53 inside a network
// and mount namespace of the test's own, where a resolv.conf of the test is
// bind-mounted over /etc/resolv.conf for the system road. The query log of
// dnsmasq shows which lookups reached the server; an injected clock ages
// the cache and an injected sleep records the retries.
#include "portable/net/tav-resolve.h"

#include <arpa/nameser.h>
#include <netdb.h>

#include <gtest/gtest.h>
#include <resolv.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "portable/net/tav-resolv.h"
#include "testsupport/netns-test-util.h"
#include "portable/net/tests/socket-test-peer.h"
#include "portable/sys/tav-time.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::S;

// The clock seen by the cache. It stands still until a test adds seconds to it, so entries age by
// exact amounts and no test has to wait.
std::atomic<int64_t> g_nNow{1700000000};
int64_t TestNow() { return g_nNow.load(); }
// Takes the place of the pause between retries: it notes the length and returns at once, without
// moving the clock above.
std::vector<int> g_sleeps;
void RecordSleep(int nSeconds) { g_sleeps.push_back(nSeconds); }

// Copies the list in its own order, so that a comparison checks the order too and a failure prints
// the contents.
std::vector<std::string> Texts(const TavTextList& list) {
  std::vector<std::string> v;
  for (size_t i = 0; i < list.GetCount(); i++) v.push_back(S(list[i]));
  return v;
}

// The server forwards nothing, since no-resolv leaves it without upstream servers, and it answers
// for names under "test" itself. A missing name there is thus a definite failure and not a
// timeout. log-queries writes the lines that CDnsZone::Queries counts.
const char* const kZone = R"(port=53
listen-address=127.0.0.1
bind-interfaces
no-resolv
no-hosts
user=root
local=/test/
log-queries
host-record=www.zemo.test,10.0.0.5,fd00::5
ptr-record=3.2.1.10.in-addr.arpa,nas.lan
mx-host=zemo.test,mx2.zemo.test,20
mx-host=zemo.test,mx1.zemo.test,10
txt-record=multi.zemo.test,"v=spf1 ","ip4:203.0.113.0/24 -all"
txt-record=spf.zemo.test,"v=spf1 ip4:192.0.2.0/24 -all"
txt-record=spf.zemo.test,"spf2.0/pra ip4:198.51.100.1 -all"
txt-record=inc.zemo.test,"v=spf1 +ip4:192.0.2.1 -ip4:192.0.2.9 include:spf.zemo.test mx:zemo.test a:www.zemo.test ptr:zemo.test ~all"
txt-record=self.zemo.test,"v=spf1 include:self.zemo.test"
txt-record=mac.zemo.test,"v=spf1 exists:%{i}.rbl.zemo.test"
txt-record=nospf.zemo.test,"hello"
)";

// Owns the server process and the directory with its configuration and log. Start comes first, as
// it creates both; Stop and Restart can then simulate an outage while the directory and the log
// remain.
class CDnsZone {
 public:
  bool Start() {
    // mkdtemp overwrites the X characters with the name it chose, so this must be a writable array
    // and not a pointer to a literal.
    char achDir[] = "/tmp/zemo-dns-XXXXXX";
    if (!mkdtemp(achDir)) return false;
    m_sDir = achDir;
    std::ofstream conf(m_sDir + "/dnsmasq.conf");
    conf << kZone;
    // Chains of redirects r0 -> r1 -> ... ending in an ip4 term.
    for (int i = 0; i < 12; i++)
      conf << "txt-record=r" << i << ".zemo.test,\"v=spf1 redirect=r" << i + 1
           << ".zemo.test\"\n";
    // The loop above makes r0 to r11 each point to the next name, and r12 ends the chain. Starting
    // at rN therefore means 12 - N redirects.
    conf << "txt-record=r12.zemo.test,\"v=spf1 ip4:192.0.2.12\"\n";
    // Closing writes out the buffered text. The server reads this file when it starts and could
    // otherwise find it incomplete.
    conf.close();
    // The temporary stream is closed at the end of this statement, before the file is mounted. A
    // single attempt keeps a query to a stopped server short.
    std::ofstream(m_sDir + "/resolv.conf") << "nameserver 127.0.0.1\noptions attempts:1\n";
    // The bind mount covers the file for processes in this mount namespace, so the test must
    // already be in its own namespace when it calls Start.
    if (mount((m_sDir + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND,
              nullptr) != 0)
      return false;
    return Restart();
  }
  bool Restart() {
    int nPort = 53;
    // -k keeps dnsmasq in the foreground, so the process started here is the server itself and can
    // be stopped directly. An empty pid-file option makes it write no pid file.
    return m_peer.Start({"/usr/sbin/dnsmasq", "-k", "--conf-file=" + m_sDir + "/dnsmasq.conf",
                         "--log-facility=" + m_sDir + "/queries.log", "--pid-file="},
                        nPort);
  }
  void Stop() { m_peer.Stop(); }
  // Queries of `sType` for `sName` that reached the server.
  int Queries(const std::string& sType, const std::string& sName) {
    std::ifstream in(m_sDir + "/queries.log");
    std::string sLine, sWant = "query[" + sType + "] " + sName + " ";
    int n = 0;
    while (std::getline(in, sLine))
      if (sLine.find(sWant) != std::string::npos) n++;
    return n;
  }
  ~CDnsZone() {
    // The server is stopped before its directory is deleted, because it still writes its log
    // there. The name is empty if Start could not create a directory, and then there is nothing to
    // remove.
    m_peer.Stop();
    if (!m_sDir.empty()) zemo::test::RunShell("rm -rf '" + m_sDir + "'");
  }

 private:
  std::string m_sDir;
  zemo::test::CPeerProcess m_peer;
};

// Sets up the namespace (loopback with addresses that are not loopback ones, so that
// getaddrinfo's AI_ADDRCONFIG sees configured addresses) and the zone.
void SetUpZone(CDnsZone& zone) {
  // The ASSERT macros return from this function but not from its caller, so the tests wrap the
  // call in ASSERT_NO_FATAL_FAILURE.
  zemo::test::BringUpLoopback();
  // nodad skips the duplicate address check, during which a new IPv6 address would not be usable
  // yet.
  ASSERT_EQ(0, zemo::test::RunShell("ip addr add 10.9.0.1/24 dev lo && "
                                    "ip addr add fd00:9::1/64 nodad dev lo"));
  ASSERT_TRUE(zemo::test::HaveProgram("/usr/sbin/dnsmasq")) << "dnsmasq (dnsmasq-base) is missing";
  ASSERT_TRUE(zone.Start());
  // Both hooks apply to the whole process and stay installed after the test that set them.
  TavSetCurrentTimeSource(&TestNow);
  TavResolveSetRetrySleep(&RecordSleep);
}

// Address literals come back exactly as given, brackets included, so this test needs neither a
// namespace nor a server.
TEST(Resolve, NamesThatNeedNoLookup) {
  struct {
    const char* pszName;
    const char* pszWant;
  } cases[] = {{"192.0.2.7", "192.0.2.7"}, {"::1", "::1"}, {"[::1]", "[::1]"}};
  for (const auto& c : cases) {
    TavTextList list;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavResolveIpName(c.pszName, 443, false, true, 0, list, nullptr, err, sErr))
        << c.pszName;
    EXPECT_EQ(std::vector<std::string>{c.pszWant}, Texts(list)) << c.pszName;
  }
  TavTextList list;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavResolveIpName("", 443, false, true, 0, list, nullptr, err, sErr));
  EXPECT_EQ("empty IP name", S(sErr));
  // The trailing dot marks a name as complete and keeps the search path from being tried on it. A
  // single label gets no dot, so a search domain can still be added.
  EXPECT_EQ("www.zemo.test.", S(TavMakeAbsoluteName("www.zemo.test")));
  EXPECT_EQ("single", S(TavMakeAbsoluteName("single")));
}

// A name server has to be given as an address, and not just any: broadcast and link-local
// addresses are refused. Each refusal is expected before a query is sent, with the server named in
// the text.
TEST(Resolve, NameServerChecks) {
  struct {
    const char* pszServer;
    const char* pszText;
  } cases[] = {
      {"255.255.255.255", "TavNameServerSet: alien DNS server addr: 255.255.255.255"},
      {"169.254.1.1", "TavNameServerSet: alien DNS server addr: 169.254.1.1"},
      {"ns.example.org", "TavNameServerSet: bad name server: ns.example.org"},
  };
  for (const auto& c : cases) {
    struct __tav_res_state state;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavNameServerSet(c.pszServer, 5, state, err, sErr)) << c.pszServer;
    EXPECT_EQ(TavTErr_Failure, err.m_eErr) << c.pszServer;
    EXPECT_EQ(c.pszText, S(sErr)) << c.pszServer;
  }
  TavTextList list;
  TavTermErr err;
  CStr sErr;
  // "ns.bad" would be refused as a server, so success shows that localhost is answered before the
  // server is looked at, and in any letter case.
  ASSERT_TRUE(TavResolveHostNameRaw("LocalHost", "ns.bad", false, list, nullptr, err, sErr));
  EXPECT_EQ(std::vector<std::string>{"127.0.0.1"}, Texts(list));
}

TEST(Resolve, SystemRoadThroughResolvConf) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  CDnsZone zone;
  ASSERT_NO_FATAL_FAILURE(SetUpZone(zone));
  TavTextList list;
  TavTermErr err;
  CStr sErr;
  // With the IPv6 argument set, both families are returned and the IPv6 address is put in
  // brackets. The call below passes false and must return the IPv4 address alone.
  ASSERT_TRUE(TavResolveIpName("www.zemo.test", 443, false, true, 0, list, nullptr, err, sErr))
      << S(sErr);
  std::vector<std::string> got = Texts(list);
  std::sort(got.begin(), got.end());  // the system orders by its address preferences
  EXPECT_EQ((std::vector<std::string>{"10.0.0.5", "[fd00::5]"}), got);
  list.RemoveAll();
  ASSERT_TRUE(TavResolveIpName("www.zemo.test", 0, false, false, 0, list, nullptr, err, sErr));
  EXPECT_EQ(std::vector<std::string>{"10.0.0.5"}, Texts(list));

  EXPECT_FALSE(TavResolveIpName("nx.zemo.test", 443, false, true, 0, list, nullptr, err, sErr));
  EXPECT_EQ(TavTErr_Network, err.m_eErr);
  // The text shows the name as it was looked up, with the trailing dot that TavMakeAbsoluteName
  // adds.
  EXPECT_EQ("Cannot resolve IP name (bad name or no connection); name=nx.zemo.test.; port=443",
            S(sErr));

  // The DNS road with the system's configured servers.
  ASSERT_TRUE(TavResolveHostNameCached("www.zemo.test", "", false, list, nullptr, err, sErr));
  EXPECT_EQ(std::vector<std::string>{"10.0.0.5"}, Texts(list));
}

// The resolver's own query path against dnsmasq: answers, the resolver
// codes of its failures, the combined A and AAAA query, EDNS0, the search
// path of resolv.conf and host aliases.
TEST(Resolve, OwnQueryPathAgainstDnsmasq) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  CDnsZone zone;
  ASSERT_NO_FATAL_FAILURE(SetUpZone(zone));
  __tav_res_state st;
  // The state reads the resolv.conf that the zone mounted, so SetUpZone has to run first.
  ASSERT_EQ(0, tav_res_ninit(&st));
  st.res.options |= kTavResUseEdns0;
  unsigned char ans[4096], ans2[4096];
  int n = tav_res_nquery(&st, "www.zemo.test", ns_c_in, ns_t_a, ans, sizeof(ans), nullptr, 0,
                         nullptr, nullptr);
  // The return value is the length of the answer, so more than 12 means that something follows the
  // header.
  ASSERT_GT(n, 12);
  TavTextList list;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavParseDnsResponses(ans, n, "www", "A", list, nullptr, err, sErr));
  EXPECT_EQ(std::vector<std::string>{"10.0.0.5"}, Texts(list));
  ns_msg msg;
  ASSERT_EQ(0, ns_initparse(ans, n, &msg));
  EXPECT_EQ(1, ns_msg_count(msg, ns_s_ar)) << "dnsmasq answers an EDNS0 query with its OPT record";

  int n2 = 0;
  // One call sends both questions. The first answer goes to ans with its length returned, and the
  // second goes to ans2 with its length in n2.
  n = tav_res_nquery(&st, "www.zemo.test", ns_c_in, kTavQueryAandAAAA, ans, sizeof(ans), ans2,
                     sizeof(ans2), &n2, nullptr);
  ASSERT_GT(n, 12);
  ASSERT_GT(n2, 12);
  list.RemoveAll();
  ASSERT_TRUE(TavParseDnsResponses(ans, n, "www", "A", list, nullptr, err, sErr));
  // The parser adds to the list instead of replacing it, so the two calls together give both
  // addresses. That is also why the list is emptied before the first one.
  ASSERT_TRUE(TavParseDnsResponses(ans2, n2, "www", "AAAA", list, nullptr, err, sErr));
  EXPECT_EQ((std::vector<std::string>{"10.0.0.5", "fd00::5"}), Texts(list));

  struct {
    const char* pszName;
    int nType;
    int nCode;
  } failures[] = {{"nx.zemo.test", ns_t_a, HOST_NOT_FOUND}, {"www.zemo.test", ns_t_mx, NO_DATA}};
  // The two failures must stay distinct: the first name does not exist at all, while the second
  // exists but has no MX record. The code is expected in the state and in the global variable.
  for (const auto& c : failures) {
    EXPECT_EQ(-1, tav_res_nquery(&st, c.pszName, ns_c_in, c.nType, ans, sizeof(ans), nullptr, 0,
                                 nullptr, nullptr))
        << c.pszName;
    EXPECT_EQ(c.nCode, st.res.res_h_errno) << c.pszName;
    EXPECT_EQ(c.nCode, tav_h_errno) << c.pszName;
  }
  tav__res_iclose(&st, true);

  // The search path and an alias file, through the process-wide state.
  zemo::test::CTempDir dir;
  dir.Write("resolv.conf", "nameserver 127.0.0.1\nsearch zemo.test\noptions attempts:1\n");
  dir.Write("aliases", "web www.zemo.test\n");
  // This second mount lies on top of the one made by the zone. The umount further down uncovers
  // the zone's file again.
  ASSERT_EQ(0, mount(dir.File("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND,
                     nullptr));
  setenv("HOSTALIASES", dir.File("aliases").c_str(), 1);
  // The process-wide state may hold an earlier configuration. Without this call the new search
  // line might not be read.
  tav_res_configuration_changed();
  EXPECT_GT(tav_res_search("www", ns_c_in, ns_t_a, ans, sizeof(ans)), 12) << "www.zemo.test";
  // The alias file has "web" in lower case, so the lookup ignores case. A name that is not in the
  // file gives a null pointer.
  EXPECT_STREQ("www.zemo.test", tav_hostalias("WEB"));
  EXPECT_EQ(nullptr, tav_hostalias("other"));
  EXPECT_GT(tav_res_search("web", ns_c_in, ns_t_a, ans, sizeof(ans)), 12) << "through the alias";
  EXPECT_GT(tav_res_querydomain("www", "zemo.test", ns_c_in, ns_t_a, ans, sizeof(ans)), 12);
  EXPECT_EQ(-1, tav_res_search("nx", ns_c_in, ns_t_a, ans, sizeof(ans)));
  // One of the two queries comes from the table of failures above. The other is the search for
  // "nx", which was completed with the domain from the search line.
  EXPECT_EQ(2, zone.Queries("A", "nx.zemo.test")) << "the search domain was tried (once before)";
  unsetenv("HOSTALIASES");
  umount("/etc/resolv.conf");

  // No server: try again.
  zone.Stop();
  EXPECT_EQ(-1, tav_res_query("www.zemo.test", ns_c_in, ns_t_a, ans, sizeof(ans), nullptr, 0,
                              nullptr, nullptr));
  // No answer says nothing about whether the name exists, so the code asks for another try instead
  // of reporting a missing host.
  EXPECT_EQ(TRY_AGAIN, tav_h_errno);
  tav_res_close();
}

TEST(Resolve, CacheServesAnswersAndFailures) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  CDnsZone zone;
  ASSERT_NO_FATAL_FAILURE(SetUpZone(zone));
  TavTextList list;
  TavTermErr err;
  CStr sErr;
  // The first pass fills the cache and the second must be answered from it. The list is reused
  // without being emptied, so the function has to replace its contents.
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(TavResolveHostNameCached("www.zemo.test", "127.0.0.1", true, list, nullptr, err,
                                         sErr))
        << S(sErr);
    EXPECT_EQ((std::vector<std::string>{"10.0.0.5", "fd00::5"}), Texts(list));
  }
  EXPECT_EQ(1, zone.Queries("A", "www.zemo.test")) << "a cache hit sent a query";
  // The clock moves forward by ten minutes, after which the entry counts as expired and the server
  // must see a second query.
  g_nNow += 10 * 60;
  ASSERT_TRUE(TavResolveHostNameCached("www.zemo.test", "127.0.0.1", true, list, nullptr, err,
                                       sErr));
  EXPECT_EQ(2, zone.Queries("A", "www.zemo.test")) << "10 minutes old and not asked again";

  // A name that does not exist: an empty success, cached too.
  for (int i = 0; i < 2; i++) {
    // Unlike the resolver's own query, which returns -1 here, this function treats a missing name
    // as a valid result with no entries.
    ASSERT_TRUE(TavResolveHostNameCached("nx.zemo.test", "127.0.0.1", false, list, nullptr, err,
                                         sErr));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ("Zero entries", S(sErr));
  }
  EXPECT_EQ(1, zone.Queries("A", "nx.zemo.test"));

  // Case matters in the key.
  ASSERT_TRUE(TavResolveHostNameCached("WWW.zemo.test", "127.0.0.1", false, list, nullptr, err,
                                       sErr));
  // The lower-case name is cached already, so a query for this spelling shows that the key is not
  // folded to one case.
  EXPECT_EQ(1, zone.Queries("A", "WWW.zemo.test"));

  // The server stops: three queries, 1 and 2 seconds apart, then the
  // failure is served for 5 minutes.
  zone.Stop();
  g_sleeps.clear();
  EXPECT_FALSE(TavResolveHostNameCached("gone.zemo.test", "127.0.0.1", false, list, nullptr, err,
                                        sErr));
  EXPECT_EQ(TavTErr_Network, err.m_eErr);
  EXPECT_EQ("Try again", S(sErr));
  // Two pauses lie between the three queries, and there is none after the last one.
  EXPECT_EQ((std::vector<int>{1, 2}), g_sleeps);
  g_nNow += 4 * 60;
  // The server is back before the lookup is repeated. A failure at this point can therefore come
  // from nothing but the cache.
  ASSERT_TRUE(zone.Restart());
  EXPECT_FALSE(TavResolveHostNameCached("gone.zemo.test", "127.0.0.1", false, list, nullptr, err,
                                        sErr));
  EXPECT_EQ(0, zone.Queries("A", "gone.zemo.test")) << "a fresh failure was asked again";
  // This brings the age of the failure to exactly five minutes, when it no longer holds. The zone
  // has no such name, so the new lookup succeeds with an empty list.
  g_nNow += 60;
  EXPECT_TRUE(TavResolveHostNameCached("gone.zemo.test", "127.0.0.1", false, list, nullptr, err,
                                       sErr));
  EXPECT_EQ(1, zone.Queries("A", "gone.zemo.test"));
}

TEST(Resolve, ReverseMxAndTxt) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  CDnsZone zone;
  ASSERT_NO_FATAL_FAILURE(SetUpZone(zone));
  TavTextList list;
  TavTermErr err;
  CStr sErr;
  // The address is reversed into 3.2.1.10.in-addr.arpa, whose record is nas.lan, and the result
  // keeps just the host label "nas".
  ASSERT_TRUE(TavReverseLookupHostCached("10.1.2.3", "127.0.0.1", 5, list, nullptr, nullptr, err,
                                         sErr))
      << S(sErr);
  EXPECT_EQ(std::vector<std::string>{"nas"}, Texts(list));
  EXPECT_FALSE(TavReverseLookupHostRaw("10.1.2.4", "127.0.0.1", 5, list, nullptr, err, sErr));
  EXPECT_EQ("Host not found: 10.1.2.4", S(sErr));
  EXPECT_FALSE(TavReverseLookupHostRaw("192.0.2.1", "127.0.0.1", 5, list, nullptr, err, sErr));
  EXPECT_EQ("TavReverseLookupHost: alien IP addr: 192.0.2.1", S(sErr));

  TavMxList mx;
  ASSERT_TRUE(TavGetMxRecordsOfHostCached("zemo.test", "127.0.0.1", mx, nullptr, err, sErr))
      << S(sErr);
  ASSERT_EQ(2u, mx.GetCount());
  // The order of the records in an answer is up to the server. The names are compared as a set,
  // and the priority is checked against whichever name came first.
  std::set<std::string> names{S(mx[0].name), S(mx[1].name)};
  EXPECT_EQ((std::set<std::string>{"mx1.zemo.test", "mx2.zemo.test"}), names);
  EXPECT_EQ(S(mx[0].name) == "mx1.zemo.test" ? 10u : 20u, mx[0].priority);
  ASSERT_TRUE(TavGetMxRecordsOfHostCached("nx.zemo.test", "127.0.0.1", mx, nullptr, err, sErr));
  EXPECT_EQ(0u, mx.GetCount());

  ASSERT_TRUE(TavGetTxtRecordsOfHostCached("multi.zemo.test", "127.0.0.1", list, nullptr, err,
                                           sErr));
  // The zone stores this record as two strings. They are joined with nothing in between, and the
  // blank comes from the end of the first.
  EXPECT_EQ(std::vector<std::string>{"v=spf1 ip4:203.0.113.0/24 -all"}, Texts(list));
  ASSERT_TRUE(TavGetTxtRecordsOfHostCached("multi.zemo.test", "127.0.0.1", list, nullptr, err,
                                           sErr));
  // Two calls and one query: the second result came from the cache.
  EXPECT_EQ(1, zone.Queries("TXT", "multi.zemo.test"));
}

TEST(Resolve, SpfEvaluation) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  CDnsZone zone;
  ASSERT_NO_FATAL_FAILURE(SetUpZone(zone));
  TavSpfMacros noMacros;
  struct {
    const char* pszDomain;
    bool bOk;
    // The numeric error kind, compared for the failing cases. A record that includes itself and a
    // missing record share one kind and differ in their text.
    int nKind;
    const char* pszText;
    std::vector<std::string> want;
  } cases[] = {
      {"spf.zemo.test", true, 0, "", {"198.51.100.1", "192.0.2.0/24"}},
      {"multi.zemo.test", true, 0, "", {"203.0.113.0/24"}},
      {"inc.zemo.test",
       true,
       0,
       "",
       {"192.0.2.1", "198.51.100.1", "192.0.2.0/24", "mx2.zemo.test", "mx1.zemo.test", "10.0.0.5",
        "@zemo.test"}},
      {"self.zemo.test", false, 6, "Recursivity on self.zemo.test", {}},
      {"nospf.zemo.test", false, 6, "no SPF records for nospf.zemo.test", {}},
      {"r3.zemo.test", true, 0, "", {"192.0.2.12"}},  // 9 redirects: within the limit
      {"r0.zemo.test", false, 11, "too many DNS lookups", {}},  // 12 redirects
  };
  for (const auto& c : cases) {
    TavTextList result;
    TavTermErr err;
    CStr sErr;
    bool bOk = TavGetSpfRecordsOfHostCached(c.pszDomain, "127.0.0.1", noMacros, result, nullptr,
                                            err, sErr);
    EXPECT_EQ(c.bOk, bOk) << c.pszDomain << ": " << S(sErr);
    if (!c.bOk) {
      EXPECT_EQ(c.nKind, static_cast<int>(err.m_eErr)) << c.pszDomain;
      EXPECT_EQ(c.pszText, S(sErr)) << c.pszDomain;
    } else {
      std::vector<std::string> got = Texts(result);
      // The size is checked first, so that a short result fails the comparison below instead of
      // being indexed past its end.
      if (std::string(c.pszDomain) == "inc.zemo.test" && got.size() == c.want.size() &&
          got[3] == "mx1.zemo.test")
        std::swap(got[3], got[4]);  // the MX answer's order is the server's
      EXPECT_EQ(c.want, got) << c.pszDomain;
    }
  }
  // Depth: a redirect chain of 30 without the lookup count.
  TavTextList result;
  TavTermErr err;
  CStr sErr;
  // This failure has the same kind as too many lookups, so the text is what shows that the depth
  // limit was the one reached.
  EXPECT_FALSE(TavGetSpfRecsOfHostRaw("r0.zemo.test", "127.0.0.1", noMacros, 30, result, nullptr,
                                      err, sErr));
  EXPECT_EQ(11, static_cast<int>(err.m_eErr));
  EXPECT_EQ("recursivity too deep", S(sErr));

  // Regression: the result of one message's macros answered for another.
  for (const char* pszIp : {"192.0.2.7", "192.0.2.8"}) {
    TavSpfMacros macros;
    // The value replaces %{i} in the record, so the first pass must give
    // "exists:192.0.2.7.rbl.zemo.test". Domain and server are the same in both passes, so the
    // cache has to tell them apart by the macros.
    macros["%{i}"] = pszIp;
    ASSERT_TRUE(TavGetSpfRecordsOfHostCached("mac.zemo.test", "127.0.0.1", macros, result,
                                             nullptr, err, sErr));
    EXPECT_EQ(std::vector<std::string>{"exists:" + std::string(pszIp) + ".rbl.zemo.test"},
              Texts(result));
  }
}

TEST(Resolve, CachePastItsLimitDropsTheLeastRecentlyUsedEntry) {
  // The cache is shared by the whole process, and entries left by earlier tests would upset the
  // counts below.
  TavResolveCacheClear();
  TavTextList list;
  TavTermErr err;
  CStr sErr;
  // Makes a different address literal for each index, so the cache can be filled without any
  // query. The index is spread over the last three bytes: 300 gives 10.0.1.44.
  auto name = [](size_t i) {
    CStr sName;
    sName.Format("10.%d.%d.%d", static_cast<int>(i >> 16), static_cast<int>((i >> 8) & 255),
                 static_cast<int>(i & 255));
    return sName;
  };
  for (size_t i = 0; i < kTavResolveCacheLimit; i++)
    ASSERT_TRUE(TavResolveHostNameCached(name(i), "", false, list, nullptr, err, sErr));
  // The cache is now exactly full with nothing dropped, so each eviction below is due to the names
  // added later.
  EXPECT_EQ(kTavResolveCacheLimit, TavResolveCacheSize());
  // The first name used again is now the most recent; the second is the oldest.
  ASSERT_TRUE(TavResolveHostNameCached(name(0), "", false, list, nullptr, err, sErr));
  // Fresh entries of outside names past the limit: each new one evicts one.
  for (size_t i = kTavResolveCacheLimit; i < kTavResolveCacheLimit + 3; i++)
    ASSERT_TRUE(TavResolveHostNameCached(name(i), "", false, list, nullptr, err, sErr));
  EXPECT_EQ(kTavResolveCacheLimit, TavResolveCacheSize()) << "the bound did not bound";
  EXPECT_TRUE(TavResolveCacheHoldsHost(name(0))) << "a recently used entry went";
  // Three new names push out three old ones. Name 0 was used again and is passed over, so the
  // oldest are 1, 2 and 3, and name 4 is the next in line but still there.
  for (size_t i : {1, 2, 3}) EXPECT_FALSE(TavResolveCacheHoldsHost(name(i))) << S(name(i));
  EXPECT_TRUE(TavResolveCacheHoldsHost(name(4)));
  // The newest entry must be present too, since a cache that refused new names when full would
  // also keep to the limit.
  EXPECT_TRUE(TavResolveCacheHoldsHost(name(kTavResolveCacheLimit + 2)));
  // Leaves no entries behind for tests that run later in the same process.
  TavResolveCacheClear();
}

}  // namespace

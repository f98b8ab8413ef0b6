// Covers the UPnP mapping of the registration and its cache: the cache's
// Tic file written and read back, the older Tix file read (a repeated key
// logged, the later entry kept) and removed by the next save; and, against
// Debian's miniupnpd in a network namespace of the test's own, a mapping
// made with our tag, the cached mapping verified on the next pass without
// a discovery, and another device's mapping of the proposed port left
// alone.
#include <gtest/gtest.h>

#include <atomic>

#include "fileserver/qz-registration.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/tests/fileserver-test-util.h"
#include "fileserver/tests/main-server-test-util.h"
#include "testsupport/netns-test-util.h"
#include "portable/net/upnp/tav-upnp.h"
#include "portable/sys/tav-time.h"
#include "testsupport/miniupnpd-gateway.h"
#include "testsupport/temp-dir.h"

using namespace zemo::test;

namespace {

std::atomic<int64_t> g_nNow{1700000000};
int64_t SteppingClock() { return g_nNow += 5; }

QzUpnpCacheEntry Entry(const char* pszKey, int32_t nPort) {
  QzUpnpCacheEntry e;
  e.m_sKey = pszKey;
  e.m_sExtAddr = "198.51.100.4";
  e.m_sIntAddr = "10.0.0.17";
  e.m_nIntPort = 43333;
  e.m_service.DeviceName = "Router";
  e.m_service.ControlURL = "/ctl/IPConn";
  e.m_service.UrlBase = "http://10.0.0.1:5000";
  e.m_mapping.m_nExternalPort = nPort;
  e.m_mapping.m_sInternalClient = "10.0.0.17";
  e.m_mapping.m_nInternalPort = 43333;
  e.m_mapping.m_sProtocol = "TCP";
  e.m_mapping.m_sDescription = "Zemo 33017-10.0.0.17:43333";
  e.m_nCreated = 1700000123;
  return e;
}

TEST(UpnpCache, TicFileRoundTripAndKeysWithoutCase) {
  CTempDir dir;
  QzUpnpCache cache;
  cache.Set(Entry("198.51.100.4-10.0.0.17:43333", 33017));
  cache.Set(Entry("-:43333", kQzUpnpNoDevicePort));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(cache.Save(dir.Path().c_str(), err, sErr)) << S(sErr);
  std::string sFile = ReadFile(dir.File("upnp_cache_map.tic"));
  EXPECT_EQ(sFile.rfind("[m(\n[K:", 0), 0u) << sFile;
  QzUpnpCache back;
  ASSERT_TRUE(back.Load(dir.Path().c_str(), err, sErr)) << S(sErr);
  ASSERT_EQ(back.GetCount(), 2u);
  QzUpnpCacheEntry* p = back.Find("198.51.100.4-10.0.0.17:43333");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_mapping.m_nExternalPort, 33017);
  EXPECT_EQ(S(p->m_service.UrlBase), "http://10.0.0.1:5000");
  EXPECT_EQ(S(p->m_mapping.m_sDescription), "Zemo 33017-10.0.0.17:43333");
  EXPECT_EQ(p->m_nCreated, 1700000123u);
  QzUpnpCache empty;
  ASSERT_TRUE(empty.Save(dir.Path().c_str(), err, sErr));
  EXPECT_EQ(ReadFile(dir.File("upnp_cache_map.tic")), "[m()]");
}

TEST(UpnpCache, TheDocumentedExampleReads) {
  CTempDir dir;
  WriteFile(dir.File("upnp_cache_map.tic"), FormatExample("## upnp_cache_map.tic"));
  QzUpnpCache cache;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(cache.Load(dir.Path().c_str(), err, sErr)) << S(sErr);
  QzUpnpCacheEntry* p = cache.Find("198.51.100.4-10.0.0.17:43333");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_mapping.m_nExternalPort, 43017);
  EXPECT_EQ(S(p->m_mapping.m_sDescription), "Zemo 43017-10.0.0.17:43333");
  EXPECT_EQ(S(p->m_service.ControlURL), "/ctl/IPConn");
  EXPECT_EQ(p->m_nCreated, 1700000123u);
}

TEST(UpnpCache, OlderTixFileIsReadThenReplaced) {
  CTempDir dir;
  WriteFile(
      dir.File("upnp_cache_map.tix"),
      "<UpnpCache>\nmap = {\n"
      "| <UpnpCacheEntry>\n  key = \"k1\"\n  ip-addr-int = \"10.0.0.17\"\n"
      "  ip-port-int = 43333\n  port-mapping = <UpnpPortMapping>\n    ext-port = 33017\n"
      "    dest-ip = \"10.0.0.17\"\n  </UpnpPortMapping>\n  time-created = 5\n"
      "</UpnpCacheEntry>\n"
      "| <UpnpCacheEntry>\n  key = \"k1\"\n  ip-port-int = 1\n  other = 7\n</UpnpCacheEntry>\n"
      "}\n</UpnpCache>\n");
  QzUpnpCache cache;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(cache.Load(dir.Path().c_str(), err, sErr)) << S(sErr);
  ASSERT_EQ(cache.GetCount(), 1u);
  EXPECT_EQ(cache.Find("K1")->m_nIntPort, 1) << "the later entry of a key wins";
  ASSERT_TRUE(cache.Save(dir.Path().c_str(), err, sErr));
  EXPECT_FALSE(Exists(dir.File("upnp_cache_map.tix")));
  EXPECT_TRUE(Exists(dir.File("upnp_cache_map.tic")));
  QzUpnpCache none;
  CTempDir other;
  EXPECT_FALSE(none.Load(other.Path().c_str(), err, sErr));
  EXPECT_EQ(S(sErr).rfind("Cannot open UPnP cache: ", 0), 0u) << S(sErr);
}

// The registration node against miniupnpd. The WAN address lies outside
// the reserved ranges, so that the gateway maps; the namespace keeps every
// packet inside.
class UpnpMappingNs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InNamespace()) return;
    ASSERT_TRUE(CMiniupnpdGateway::Installed());
    ASSERT_NO_FATAL_FAILURE(CMiniupnpdGateway::SetUpLinks("11.22.0.2/24"));
    ASSERT_TRUE(m_gw.Start()) << m_gw.Output();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(g_server.InitFolders(m_dir.File("profile").c_str(), err, sErr)) << S(sErr);
    g_server.Settings.m_nQztpFilePort = 43333;
    g_server.Settings.m_bQztpMapExtPortViaUpnp = true;
    QzSetMyIpAddrs("11.22.0.2", "10.66.0.1");
    m_pNode = new QzMediatorRegisterServer("MediatorRegister+UPNP");
    m_root.AddServer(m_pNode);
    TavSetCurrentTimeSource(&SteppingClock);
  }
  void TearDown() override {
    if (!InNamespace()) return;
    TavSetCurrentTimeSource(nullptr);
    if (!m_pNode) return;
    m_pNode->RemoveServer();
    delete m_pNode;
  }
  bool Discover(QzUpnpCacheEntry& entry, int32_t& nPort, CStr& sErr) {
    CStr sDevice;
    TavTermErr err;
    return m_pNode->UpnpDiscovery(entry, "10.66.0.1", "11.22.0.2", nPort, sDevice, m_pNode->m_conn,
                                  err, sErr);
  }
  CMiniupnpdGateway m_gw;
  CTempDir m_dir;
  TavServerTreeRoot m_root;
  QzMediatorRegisterServer* m_pNode = nullptr;
};

TEST_F(UpnpMappingNs, AMappingIsMadeCachedAndVerifiedOnTheNextPass) {
  if (!InNamespace()) return RunThisTestInNamespace();
  QzUpnpCacheEntry entry;
  entry.m_sKey = "11.22.0.2-10.66.0.1:43333";
  int32_t nPort = 0;
  CStr sErr;
  ASSERT_TRUE(Discover(entry, nPort, sErr)) << S(sErr) << m_gw.Output();
  EXPECT_EQ(nPort, 33001);
  EXPECT_EQ(S(entry.m_mapping.m_sDescription), S(g_sUPNP_tagA) + " 33001-10.66.0.1:43333");
  EXPECT_NE(CMiniupnpdGateway::Ruleset().find("33001"), std::string::npos);
  ASSERT_TRUE(Exists(m_dir.File("profile/upnp_cache_map.tic")));

  // The next pass verifies the cached mapping instead of searching again.
  g_server.UpnpExtPort = 0;
  g_server.RegisterNow = false;
  QzUpnpCacheEntry work;
  bool bPlan = false;
  CStr sDevice;
  m_pNode->UpnpCheckStep("11.22.0.2", "10.66.0.1", true, work, bPlan, sDevice);
  EXPECT_FALSE(bPlan);
  EXPECT_FALSE(g_server.RegisterNow.load());
  EXPECT_EQ(g_server.UpnpExtPort.load(), 33001);
  EXPECT_FALSE(sDevice.IsEmpty());
  // Our own stale mapping (another internal port) is replaced.
  g_server.Settings.m_nQztpFilePort = 43334;
  TavUpnpPortMapping m;
  TavTermErr err;
  ASSERT_TRUE(m_pNode->MapPortNewOrExisting(entry.m_service, "10.66.0.1", 33001, m, m_pNode->m_conn,
                                            err, sErr))
      << S(sErr);
  EXPECT_EQ(m.m_nInternalPort, 43334);
}

TEST_F(UpnpMappingNs, AnotherDevicesMappingIsLeftAlone) {
  if (!InNamespace()) return RunThisTestInNamespace();
  // Another device holds the port this server would propose.
  TavUpnpServiceList services;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(
      TavUpnpDiscoverWICServices("10.66.0.1", "", services, m_pNode->m_conn, nullptr, err, sErr))
      << S(sErr);
  TavUpnpPortMapping theirs;
  theirs.m_nExternalPort = 33001;
  theirs.m_sInternalClient = "10.66.0.7";
  theirs.m_nInternalPort = 8080;
  theirs.m_sProtocol = "TCP";
  theirs.m_sLeaseDuration = "0";
  theirs.m_bEnabled = true;
  theirs.m_sDescription = "game console";
  ASSERT_TRUE(
      TavUpnpAddPortMapping(services.GetHead(), theirs, m_pNode->m_conn, nullptr, err, sErr))
      << S(sErr);
  TavUpnpPortMapping m;
  EXPECT_FALSE(m_pNode->MapPortNewOrExisting(services.GetHead(), "10.66.0.1", 33001, m,
                                             m_pNode->m_conn, err, sErr));
  EXPECT_NE(S(sErr).find("another device"), std::string::npos) << S(sErr);
  TavUpnpPortMapping now;
  ASSERT_TRUE(TavUpnpGetSpecificPortMappingEntry(services.GetHead(), "", 33001, "TCP", now,
                                                 m_pNode->m_conn, nullptr, err, sErr));
  EXPECT_EQ(S(now.m_sInternalClient), "10.66.0.7");
  EXPECT_EQ(now.m_nInternalPort, 8080);
}

}  // namespace

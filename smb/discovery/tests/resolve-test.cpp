// resolve-test.cpp: SMB server name resolution: literals, this computer,
// the cache and its bound, the protocol sets, and the network phase
// against the responders of discovery-responder.h in a namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "portable/sys/tav-time.h"
#include "smb/discovery/tav-smb-resolve.h"
#include "smb/discovery/tests/discovery-responder.h"

namespace zemo::test {
namespace {

using Str = TAV::CStringT<char>;

constexpr const char kNoLinks[] =
    "the test network (veth links, named namespaces) cannot be made here";

std::atomic<int64_t> g_nNow{1700000000};
int64_t TestNow() { return g_nNow.load(); }

class ResolveCache : public ::testing::Test {
 protected:
  void SetUp() override {
    RadidaResolveCacheClear();
    TavSetCurrentTimeSource(TestNow);
  }
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    RadidaResolveCacheClear();
  }
};

TEST(Resolve, LiteralsAndThisComputer) {
  TavTermErr err;
  Str sAddr, sErr;
  ASSERT_TRUE(TavSmbRadidaResolve("192.168.1.10", 1, nullptr, sAddr, err, sErr));
  EXPECT_STREQ(sAddr.GetRawString(), "192.168.1.10");
  Str sCached;
  EXPECT_FALSE(RadidaResolveCacheLookup("192.168.1.10", sCached)) << "literals are not cached";
  Str sThis;
  TavSmbGetThisComputerName(sThis, err, sErr);
  Str sOther = sThis;
  sOther.MakeUpper();
  ASSERT_TRUE(TavSmbRadidaResolve(sOther, 1, nullptr, sAddr, err, sErr));
  EXPECT_STREQ(sAddr.GetRawString(), "127.0.0.1");
  EXPECT_FALSE(TavSmbRadidaResolve("", 1, nullptr, sAddr, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "empty hostname");
  EXPECT_EQ(err, TavTErr_Failure);
}

// A server names itself in its replies: that name is remembered against
// its address only where the local network may answer for it anyway, so a
// server cannot take a DNS name for the next 180 seconds.
TEST_F(ResolveCache, AServersOwnNameIsKeptOnlyWhereTheNetworkMayAnswer) {
  const struct {
    const char* pszSupplied;
    bool bCached;
  } cases[] = {{"NAS", true}, {"nas.local", true}, {"files.example.org", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszSupplied);
    RadidaResolveCacheClear();
    RadidaResolveCacheConnectedServer("fileserver.corp.example", c.pszSupplied, "10.9.8.7");
    Str s;
    EXPECT_TRUE(RadidaResolveCacheLookup("fileserver.corp.example", s)) << "the name connected to";
    EXPECT_EQ(RadidaResolveCacheLookup(c.pszSupplied, s), c.bCached);
  }
}

TEST_F(ResolveCache, EntriesLive180SecondsAndCompareExactly) {
  RadidaResolveCacheUpdate("FILESRV", "10.1.1.1");
  RadidaResolveCacheUpdate("filesrv", "10.1.1.2");
  RadidaResolveCacheUpdate("same", "same");
  Str s;
  EXPECT_FALSE(RadidaResolveCacheLookup("same", s)) << "a name equal to its address";
  g_nNow += 179;
  ASSERT_TRUE(RadidaResolveCacheLookup("FILESRV", s));
  EXPECT_STREQ(s.GetRawString(), "10.1.1.1");
  ASSERT_TRUE(RadidaResolveCacheLookup("filesrv", s));
  EXPECT_STREQ(s.GetRawString(), "10.1.1.2");
  RadidaResolveCacheUpdate("filesrv", "10.1.1.3");  // moves to the tail, fresh
  g_nNow += 1;
  EXPECT_FALSE(RadidaResolveCacheLookup("FILESRV", s)) << "180 seconds old: purged";
  ASSERT_TRUE(RadidaResolveCacheLookup("filesrv", s));
  EXPECT_STREQ(s.GetRawString(), "10.1.1.3");
}

// Names reach the cache from the network (servers' own names, discovered
// devices): it must not grow without bound.
TEST_F(ResolveCache, HoldsAtMostItsLimitOldestFirst) {
  for (int i = 0; i <= kRadidaResolveCacheMax; i++) {
    Str sName;
    sName.Format("host%d", i);
    RadidaResolveCacheUpdate(sName, "10.2.2.2");
  }
  Str s;
  EXPECT_FALSE(RadidaResolveCacheLookup("host0", s)) << "the oldest made room";
  EXPECT_TRUE(RadidaResolveCacheLookup("host1", s));
  Str sLast;
  sLast.Format("host%d", kRadidaResolveCacheMax);
  EXPECT_TRUE(RadidaResolveCacheLookup(sLast, s));
}

TEST(ResolveProtocols, SetsByName) {
  g_bTavSmbRadidaResolveProtocolsInited = false;
  g_bTavSmbRadidaResolveNetBIOS = true;
  struct {
    const char* pszName;
    std::vector<int> protocols;
    const char* pszMdns;
  } cases[] = {
      {"printer", {2, 3, 7}, "printer.local"},
      {"printer.local", {2, 7}, "printer.local"},
      // A DNS name: only DNS may answer for it.
      {"files.example.org", {7}, "files.example.org.local"},
  };
  for (const auto& c : cases) {
    RadidaResolveContext ctx;
    ctx.m_sHostName = c.pszName;
    RadidaResolveInitProtocols(ctx);
    std::vector<int> got;
    for (__POSITION* pos = ctx.m_protocols.GetHeadPosition(); pos != nullptr;)
      got.push_back(ctx.m_protocols.GetNext(pos)->m_key);
    EXPECT_EQ(got, c.protocols) << c.pszName;
    EXPECT_STREQ(ctx.m_sMdnsName.GetRawString(), c.pszMdns);
  }
  EXPECT_FALSE(g_bTavSmbRadidaResolveNetBIOS) << "cleared while the protocols are not inited";
}

// ---------------------------------------------------------------------------
// On the network, in a namespace of the test's own.

struct CSwitches {
  CSwitches(bool bDns, bool bNbns, bool bMdns, bool bLlmnr) {
    g_bTavSmbRadidaResolveSystemDNS = bDns;
    g_bTavSmbRadidaResolveProtocolsInited = true;
    g_bTavSmbRadidaResolveNetBIOS = bNbns;
    g_bTavSmbRadidaResolveMulticastDNS = bMdns;
    g_bTavSmbRadidaResolveLLMNR = bLlmnr;
  }
  ~CSwitches() {
    g_bTavSmbRadidaResolveSystemDNS = true;
    g_bTavSmbRadidaResolveProtocolsInited = false;
    g_bTavSmbRadidaResolveNetBIOS = true;
    g_bTavSmbRadidaResolveMulticastDNS = true;
    g_bTavSmbRadidaResolveLLMNR = true;
  }
};

TEST(ResolveNetwork, EachProtocolAnswersASingleLabelName) {
  if (!InNamespace()) return RunThisTestInNamespace();
  if (!CDiscoveryResponder::SetUpLinks()) GTEST_SKIP() << kNoLinks;
  CDiscoveryResponder resp;
  ASSERT_TRUE(resp.Start()) << resp.Output();
  struct {
    const char* pszName;
    bool bNbns, bMdns, bLlmnr;
    const char* pszAddr;
  } cases[] = {
      {"mdnshost", false, true, false, "10.88.0.3"},
      {"printer.local", false, true, true, "10.88.0.3"},
      {"llmnrhost", false, false, true, "10.88.0.6"},
      {"nbhost", true, false, false, "10.88.0.5"},
  };
  for (const auto& c : cases) {
    RadidaResolveCacheClear();
    CSwitches sw(true, c.bNbns, c.bMdns, c.bLlmnr);
    TavTermErr err;
    Str sAddr, sErr;
    ASSERT_TRUE(TavSmbRadidaResolve(c.pszName, 20, nullptr, sAddr, err, sErr))
        << c.pszName << ": " << sErr.GetRawString();
    EXPECT_STREQ(sAddr.GetRawString(), c.pszAddr) << c.pszName;
    Str sCached;
    ASSERT_TRUE(RadidaResolveCacheLookup(c.pszName, sCached));
    EXPECT_STREQ(sCached.GetRawString(), c.pszAddr);
  }
}

// The responders answer every name with their own address, as any host on
// the network could: a dotted name that DNS does not know must not be
// taken from them.
TEST(ResolveNetwork, AnAnswerForADottedNameFromTheNetworkIsIgnored) {
  if (!InNamespace()) return RunThisTestInNamespace();
  if (!CDiscoveryResponder::SetUpLinks()) GTEST_SKIP() << kNoLinks;
  CDiscoveryResponder resp;
  ASSERT_TRUE(resp.Start()) << resp.Output();
  RadidaResolveCacheClear();
  CSwitches sw(true, true, true, true);
  TavTermErr err;
  Str sAddr, sErr;
  EXPECT_FALSE(TavSmbRadidaResolve("files.example.org", 3, nullptr, sAddr, err, sErr))
      << "resolved to " << sAddr.GetRawString();
  EXPECT_TRUE(sAddr.IsEmpty());
  EXPECT_STREQ(sErr.GetRawString(), "DNS name resoltion failed and we have no other protocols");
  EXPECT_EQ(err, TavTErr_Network);
}

TEST(ResolveNetwork, SilenceEndsInATimeout) {
  if (!InNamespace()) return RunThisTestInNamespace();
  if (!CDiscoveryResponder::SetUpLinks()) GTEST_SKIP() << kNoLinks;
  // No responder runs.
  RadidaResolveCacheClear();
  CSwitches sw(false, false, true, false);
  TavTermErr err;
  Str sAddr, sErr;
  EXPECT_FALSE(TavSmbRadidaResolve("nobody", 1, nullptr, sAddr, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "timeout");
  EXPECT_EQ(err, TavTErr_Timeout);
}

}  // namespace
}  // namespace zemo::test

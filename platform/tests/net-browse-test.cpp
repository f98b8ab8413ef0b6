// net-browse-test.cpp: the browsed network model with its JSON form, SMB
// browse results, the local address choice, and share listings from a real
// smbd on a kernel-chosen port.
#include "platform/zm-net-browse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

TEST(NetworkModel, JsonFormAndRoundTrip) {
  SambaHost h("h");
  h.setIPAddress("10.0.0.2");
  h.addShare(std::make_shared<SambaShare>("s"));
  SambaNetworkInfo net("Windows Workgroup");
  auto w = std::make_shared<SambaWorkgroup>("WG");
  auto host = std::make_shared<SambaHost>(h);
  host->shares().clear();
  host->addShare(std::make_shared<SambaShare>("s"));
  w->addHost(host);
  net.addWorkgroup(w);
  net.addWorkgroup(std::make_shared<SambaWorkgroup>());
  const std::string sJson = net.toPListSavableObject();
  EXPECT_EQ(sJson,
            "{\"name\":\"Windows Workgroup\",\"ipAddress\":\"\",\"workgroups\":["
            "{\"name\":\"WG\",\"description\":\"<WORKGROUP>\",\"ipAddress\":\"\",\"hosts\":["
            "{\"name\":\"h\",\"ipAddress\":\"10.0.0.2\",\"shares\":[{\"name\":\"s\",\"ipAddress\":\"\"}]}]},"
            "{\"ipAddress\":\"\",\"hosts\":[]}]}");

  SambaNetworkInfo back;
  back.addWorkgroup(std::make_shared<SambaWorkgroup>("replaced"));
  ASSERT_TRUE(back.fromPListSavableObject(sJson));
  ASSERT_EQ(back.getWorkgroups().size(), 2u);
  const auto& wb = back.getWorkgroups()[0];
  EXPECT_EQ(wb->getName(), "WG");
  EXPECT_EQ(wb->getDescription(), "<WORKGROUP>");
  EXPECT_EQ(wb->getParent(), &back);
  ASSERT_EQ(wb->getHosts().size(), 1u);
  EXPECT_EQ(wb->getHosts()[0]->getIPAddress(), "10.0.0.2");
  EXPECT_EQ(wb->getHosts()[0]->getParent(), wb.get());
  ASSERT_EQ(wb->getHosts()[0]->getShares().size(), 1u);
  EXPECT_EQ(wb->getHosts()[0]->getShares()[0]->getParent(), wb->getHosts()[0].get());
  EXPECT_FALSE(back.getWorkgroups()[1]->hasName());
  EXPECT_EQ(back.toPListSavableObject(), sJson);

  struct {
    const char* json;
    bool ok;
    size_t groups;
    const char* label;
  } rows[] = {
      {"{\"workgroups\":[{\"name\":\"a\",\"hosts\":[{\"name\":\"h\"}]}]}", true, 1, "no shares key"},
      {"{\"workgroups\":[{\"name\":\"a\",\"hosts\":[{\"name\":\"h\",\"shares\":\"x\"}]}]}", true, 1,
       "shares not an array"},
      {"{\"workgroups\":[{\"name\":\"a\"},7]}", false, 1, "second workgroup not an object"},
      {"[1]", false, 0, "not an object"},
      {"not json", false, 0, "not JSON"},
  };
  for (const auto& r : rows) {
    SambaNetworkInfo n;
    EXPECT_EQ(n.fromPListSavableObject(r.json), r.ok) << r.label;
    EXPECT_EQ(n.getWorkgroups().size(), r.groups) << r.label;
  }
}

TEST(SambaInfoParser, BrowseResults) {
  SambaInfoParser& p = SambaInfoParser::getInstanse();
  p.clear();
  const std::string sJson =
      "{\"WG\": {\"PC1\": {\"srv_addr\": \"10.0.0.5\", \"srv_comment\": \"Office\", "
      "\"srv_shares\": {\"Docs\": \"Documents\", \"C$\": \"\", \"IPC$\": \"ipc\"}, \"x\": 1}},"
      " \"EMPTY\": {}}";
  ASSERT_TRUE(p.parseFromJson(sJson));
  EXPECT_TRUE(p.isHasInfo());
  const auto& groups = p.getSmbInfo()->getWorkgroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->getName(), "WG");
  EXPECT_EQ(groups[0]->getDescription(), "<WORKGROUP>");
  ASSERT_EQ(groups[0]->getHosts().size(), 1u);
  const auto& pc = groups[0]->getHosts()[0];
  EXPECT_EQ(pc->getIPAddress(), "10.0.0.5");
  EXPECT_EQ(pc->getDescription(), "Office");
  ASSERT_EQ(pc->getShares().size(), 1u);
  EXPECT_EQ(pc->getShares()[0]->getName(), "Docs");
  EXPECT_EQ(pc->getShares()[0]->getDescription(), "Documents");
  EXPECT_EQ(pc->getShares()[0]->getParent(), pc.get());
  EXPECT_EQ(p.hosts().size(), 1u);
  ASSERT_TRUE(p.parseFromJson(sJson));
  EXPECT_EQ(p.getSmbInfo()->getWorkgroups().size(), 1u);
  EXPECT_EQ(p.hosts().size(), 2u) << "hosts of earlier parses stay until clear";
  EXPECT_FALSE(p.parseFromJson("{no"));
  EXPECT_FALSE(p.isHasInfo());
  EXPECT_TRUE(p.getSmbInfo()->getWorkgroups().empty());

  const size_t nBefore = GeneralNetworkInfo::getInstanse().networks().size();
  auto net = std::make_shared<SambaNetworkInfo>("n");
  p.setSmbInfo(net);
  p.setSmbInfo(net);
  EXPECT_EQ(GeneralNetworkInfo::getInstanse().networks().size(), nBefore + 2);
  p.clear();
  EXPECT_FALSE(AFPDiscoveryService::getInstanse().isHasInfo());
}

TEST(NetworkAddition, AddressesAndTheirChoice) {
  struct {
    std::vector<std::string> in;
    const char* out;
  } rows[] = {
      {{"10.1.2.3", "172.16.0.9", "192.168.1.4"}, "192.168.1.4"},
      {{"10.1.2.3", "172.16.0.9"}, "172.16.0.9"},
      {{"172.16.0.9", "10.1.2.3"}, "172.16.0.9"},
      {{"10.1.2.3", "10.9.9.9"}, "10.1.2.3"},
      {{"8.8.4.4"}, "8.8.4.4"},
      {{"8.8.4.4", "fe80::1"}, "fe80::1"},
  };
  for (const auto& r : rows) EXPECT_EQ(NetworkAddition::ChooseLocalAddress(r.in), r.out);
  std::string s;
  EXPECT_TRUE(NetworkAddition::getLocalIPAddressByHostName("127.0.0.1", s));
  EXPECT_EQ(s, "127.0.0.1");
  EXPECT_FALSE(NetworkAddition::getLocalIPAddressByHostName("no-such-host.invalid", s));
  EXPECT_FALSE(NetworkAddition::isIPV6LocalNet("fe80::"));
  EXPECT_FALSE(NetworkAddition::isIPV6LocalNet("fec0::1"));
  EXPECT_TRUE(NetworkAddition::isIPV6LocalNet("fe80::1"));
  EXPECT_TRUE(NetworkAddition::isIPV6LocalNet("febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
  EXPECT_TRUE(NetworkAddition::isLocalHostIPAddress("127.0.0.1"));
  EXPECT_FALSE(NetworkAddition::isLocalHostIPAddress("127.0.0.01"));
  const unsigned char raw[16] = {9, 9, 9, 9, 192, 168, 0, 1};
  EXPECT_EQ(NetworkAddition::getIPAddressFromRawData(raw, sizeof raw), "192.168.0.1");
}

// A real smbd on a kernel-chosen port: an open server lists its shares, a
// server that refuses anonymous logins gives kind 7.
class ShareListing : public ::testing::Test {
 protected:
  bool StartSmbd(bool bRefuseAnonymous) {
    if (!zemo::test::HaveProgram("/usr/sbin/smbd") || !zemo::test::HaveProgram("/usr/bin/smbclient"))
      return false;
    const std::string d = m_dir.Path();
    for (const char* s : {"priv", "lock", "state", "cache", "share", "log", "ncalrpc"}) {
      mkdir((d + "/" + s).c_str(), 0700);
    }
    m_nPort = zemo::test::FreeLoopbackPort();
    std::ofstream(d + "/smb.conf")
        << "[global]\n  smb ports = " << m_nPort
        << "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
        << "  private dir = " << d << "/priv\n  lock directory = " << d << "/lock\n"
        << "  state directory = " << d << "/state\n  cache directory = " << d << "/cache\n"
        << "  pid directory = " << d << "\n  log file = " << d << "/log/%m.log\n"
        // The RPC helpers' sockets of this server alone (tests run side by
        // side).
        << "  ncalrpc dir = " << d << "/ncalrpc\n"
        << "  disable netbios = yes\n  server role = standalone server\n"
        << "  map to guest = bad user\n  restrict anonymous = " << (bRefuseAnonymous ? 2 : 0)
        << "\n[Docs]\n  path = " << d << "/share\n  comment = Documents here\n  guest ok = yes\n";
    return m_smbd.Start({"/usr/sbin/smbd", "--foreground", "-s",
                         d + "/smb.conf"},
                        m_nPort);
  }
  zemo::test::CTempDir m_dir;
  zemo::test::CPeerProcess m_smbd;
  int m_nPort = 0;
};

TEST_F(ShareListing, AnOpenServerListsItsShares) {
  if (!StartSmbd(false)) GTEST_SKIP() << "smbd or smbclient not installed, or smbd did not start";
  std::string sShares, sErr;
  TavTermErr err;
  ASSERT_TRUE(NetworkAddition::listShares("127.0.0.1", sShares, err, sErr, m_nPort)) << sErr;
  EXPECT_NE(sShares.find("Disk|Docs|Documents here"), std::string::npos) << sShares;
}

TEST_F(ShareListing, ARefusedLoginIsKind7) {
  if (!StartSmbd(true)) GTEST_SKIP() << "smbd or smbclient not installed, or smbd did not start";
  std::string sShares, sErr;
  TavTermErr err;
  EXPECT_FALSE(NetworkAddition::listShares("127.0.0.1", sShares, err, sErr, m_nPort));
  EXPECT_EQ(err, TavTErr_AccessDenied) << sErr;
  EXPECT_NE(sErr.find(" (code "), std::string::npos) << sErr;
  EXPECT_EQ(sErr.find('\n'), std::string::npos);
}

TEST(ShareListingNoServer, ANetworkFailureIsKind9) {
  if (!zemo::test::HaveProgram("/usr/bin/smbclient")) GTEST_SKIP() << "smbclient not installed";
  std::string sShares, sErr;
  TavTermErr err;
  EXPECT_FALSE(NetworkAddition::listShares("127.0.0.1", sShares, err, sErr,
                                           zemo::test::FreeLoopbackPort()));
  EXPECT_EQ(err, TavTErr_Closing) << sErr;
}

}  // namespace

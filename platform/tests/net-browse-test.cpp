// net-browse-test.cpp: the browsed network model with its JSON form, SMB
// browse results, the local address choice, share listings from a real
// smbd on a kernel-chosen port, and NetBIOS lookups and browsing against a
// real nmbd and smbd in a network namespace of the test's own.
#include "platform/zm-net-browse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/netns-test-util.h"

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

// Builds a tree of network, workgroup, host and share, compares its JSON text exactly, reads that
// text into a second network and writes it again; both texts must be equal. The table at the end
// covers input that is incomplete or malformed.
TEST(NetworkModel, JsonFormAndRoundTrip) {
  SambaHost h("h");
  h.setIPAddress("10.0.0.2");
  h.addShare(std::make_shared<SambaShare>("s"));
  SambaNetworkInfo net("Windows Workgroup");
  auto w = std::make_shared<SambaWorkgroup>("WG");
  // The copied host gets its list emptied and a new share, so that no share object belongs to both
  // h and this host.
  auto host = std::make_shared<SambaHost>(h);
  host->shares().clear();
  host->addShare(std::make_shared<SambaShare>("s"));
  w->addHost(host);
  net.addWorkgroup(w);
  // With no name set, the "name" and "description" keys are left out, while "ipAddress" and
  // "hosts" are written even when empty.
  net.addWorkgroup(std::make_shared<SambaWorkgroup>());
  const std::string sJson = net.toPListSavableObject();
  EXPECT_EQ(sJson,
            "{\"name\":\"Windows Workgroup\",\"ipAddress\":\"\",\"workgroups\":["
            "{\"name\":\"WG\",\"description\":\"<WORKGROUP>\",\"ipAddress\":\"\",\"hosts\":["
            "{\"name\":\"h\",\"ipAddress\":\"10.0.0.2\",\"shares\":[{\"name\":\"s\",\"ipAddress\":\"\"}]}]},"
            "{\"ipAddress\":\"\",\"hosts\":[]}]}");

  SambaNetworkInfo back;
  // Reading must replace the list, not add to it: with this workgroup kept, the size below would
  // be 3 instead of 2.
  back.addWorkgroup(std::make_shared<SambaWorkgroup>("replaced"));
  ASSERT_TRUE(back.fromPListSavableObject(sJson));
  ASSERT_EQ(back.getWorkgroups().size(), 2u);
  const auto& wb = back.getWorkgroups()[0];
  EXPECT_EQ(wb->getName(), "WG");
  EXPECT_EQ(wb->getDescription(), "<WORKGROUP>");
  // Parents are not part of the JSON, so the reader has to set them itself on each level:
  // workgroup to network, host to workgroup, share to host.
  EXPECT_EQ(wb->getParent(), &back);
  ASSERT_EQ(wb->getHosts().size(), 1u);
  EXPECT_EQ(wb->getHosts()[0]->getIPAddress(), "10.0.0.2");
  EXPECT_EQ(wb->getHosts()[0]->getParent(), wb.get());
  ASSERT_EQ(wb->getHosts()[0]->getShares().size(), 1u);
  EXPECT_EQ(wb->getHosts()[0]->getShares()[0]->getParent(), wb->getHosts()[0].get());
  EXPECT_FALSE(back.getWorkgroups()[1]->hasName());
  EXPECT_EQ(back.toPListSavableObject(), sJson);

  // A child list that is missing or not an array counts as empty and the read succeeds. An element
  // that is not an object fails the read, but what was read before it stays: {"name":"a"} followed
  // by 7 gives false with one workgroup. Text whose root is not an object gives false and no
  // workgroups.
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

// Each class of the SMB model writes and reads its own object; a child is
// made with the plain constructor, so what it has is what its object says.
TEST(NetworkModel, EachClassOnItsOwn) {
  SambaHost h("h");
  h.setIPAddress("10.0.0.2");
  h.addShare(std::make_shared<SambaShare>("s"));
  EXPECT_EQ(h.toPListSavableObject(),
            "{\"name\":\"h\",\"ipAddress\":\"10.0.0.2\",\"shares\":[{\"name\":\"s\","
            "\"ipAddress\":\"\"}]}");
  // A share has no children and so no list key, whereas a workgroup without hosts still writes
  // "hosts":[]. A workgroup made with a name also carries the description "<WORKGROUP>".
  EXPECT_EQ(SambaShare().toPListSavableObject(), "{\"ipAddress\":\"\"}");
  EXPECT_EQ(SambaWorkgroup("WG").toPListSavableObject(),
            "{\"name\":\"WG\",\"description\":\"<WORKGROUP>\",\"ipAddress\":\"\",\"hosts\":[]}");

  // Every row is read into a workgroup that already has the name "before" and one host. A key that
  // is absent or of the wrong type must therefore clear the old value: {"name":7} succeeds and
  // leaves no name, not "before".
  struct {
    const char* label;
    const char* json;
    bool ok;
    const char* name;  // null: none
    const char* desc;  // null: none
    size_t children;
  } workgroups[] = {
      {"no description", "{\"name\":\"WG\",\"hosts\":[{\"name\":\"a\"}]}", true, "WG", nullptr, 1},
      {"its own description", "{\"name\":\"WG\",\"description\":\"d\"}", true, "WG", "d", 0},
      {"a name that is not a text", "{\"name\":7}", true, nullptr, nullptr, 0},
      {"hosts not an array", "{\"name\":\"WG\",\"hosts\":{}}", true, "WG", nullptr, 0},
      {"second host not an object", "{\"hosts\":[{\"name\":\"a\"},\"b\"]}", false, nullptr, nullptr,
       1},
      {"not an object", "[]", false, nullptr, nullptr, 0},
  };
  for (const auto& r : workgroups) {
    SambaWorkgroup w("before");
    w.addHost(std::make_shared<SambaHost>("replaced"));
    EXPECT_EQ(w.fromPListSavableObject(std::string(r.json)), r.ok) << r.label;
    // Only the "[]" row stops here, since nothing was loaded and the name is still "before". The
    // row that fails at its second host goes on: its missing name has been cleared and its first
    // host is kept.
    if (!r.ok && r.children == 0) continue;  // the entity is unchanged apart from its list
    EXPECT_EQ(w.hasName(), r.name != nullptr) << r.label;
    if (r.name) {
      EXPECT_EQ(w.getName(), r.name) << r.label;
    }
    EXPECT_EQ(w.hasDescription(), r.desc != nullptr) << r.label;
    if (r.desc) {
      EXPECT_EQ(w.getDescription(), r.desc) << r.label;
    }
    ASSERT_EQ(w.getHosts().size(), r.children) << r.label;
    // The list has to hold the parent of each host that was read, also after a read that failed
    // halfway.
    for (const auto& host : w.getHosts()) EXPECT_EQ(host->getParent(), &w) << r.label;
  }

  SambaHost back;
  ASSERT_TRUE(back.fromPListSavableObject(h.toPListSavableObject()));
  EXPECT_EQ(back.toPListSavableObject(), h.toPListSavableObject());
  ASSERT_EQ(back.getShares().size(), 1u);
  EXPECT_EQ(back.getShares()[0]->getParent(), &back);
  // The share starts with a name and a description and reads an object that has neither, so both
  // must be gone and only the address set.
  SambaShare share("old");
  share.setDescription("gone");
  ASSERT_TRUE(share.fromPListSavableObject(std::string("{\"ipAddress\":\"10.1.1.1\"}")));
  EXPECT_FALSE(share.hasName());
  EXPECT_FALSE(share.hasDescription());
  EXPECT_EQ(share.getIPAddress(), "10.1.1.1");
  EXPECT_FALSE(share.fromPListSavableObject(std::string("not json")));
}

// The entity's own keys into a dictionary and back, and the writer and
// reader class methods for any entity and children list.
TEST(NetworkModel, DictionaryMethodsAndTheClassMethods) {
  // The quote in the name checks escaping: n"q has to come out as n\"q in the JSON text.
  SambaShare s("n\"q");
  s.setDescription("d");
  TavPlistDict dict;
  // Dictionary values are ready JSON text: a string brings its own quotes, and "1" comes out as
  // the bare number 1. Saving the share overwrites the stale address in its old first place,
  // leaves "extra" alone and appends the name and description.
  dict.Set("ipAddress", "\"stale\"");
  dict.Set("extra", "1");
  s.saveToPListSavableDictionary(dict);
  EXPECT_EQ(dict.ToJson(),
            "{\"ipAddress\":\"\",\"extra\":1,\"name\":\"n\\\"q\",\"description\":\"d\"}");
  EXPECT_TRUE(dict.Has("name"));

  JSON2Document doc;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(doc.GetJson("{\"name\":\"x\",\"ipAddress\":\"1.2.3.4\"}", err, sErr));
  // Loading sets all of the entity's own keys: name y becomes x, and the old description goes
  // because the object has none.
  SambaHost h("y");
  h.setDescription("old");
  h.loadFromPListSavableDictionary(*static_cast<const JSON2Document::CValue*>(doc.m_pRoot));
  EXPECT_EQ(h.getName(), "x");
  EXPECT_FALSE(h.hasDescription());
  EXPECT_EQ(h.getIPAddress(), "1.2.3.4");

  // The writer with another key and the reader with another child class.
  std::vector<std::shared_ptr<SambaShare>> kids = {std::make_shared<SambaShare>("k")};
  EXPECT_EQ(
      SambaNetworkInfo::toPListSavableObjectEntity(h, &kids, "items"),
      "{\"name\":\"x\",\"ipAddress\":\"1.2.3.4\",\"items\":[{\"name\":\"k\",\"ipAddress\":\"\"}]}");
  // A null list leaves the children key out altogether, unlike an empty list, which is written as
  // []. The child class must be named here because nullptr gives the compiler nothing to deduce it
  // from.
  EXPECT_EQ(SambaNetworkInfo::toPListSavableObjectEntity<SambaShare>(h, nullptr, "items"),
            "{\"name\":\"x\",\"ipAddress\":\"1.2.3.4\"}");
  ASSERT_TRUE(
      doc.GetJson("{\"name\":\"g\",\"items\":[{\"name\":\"a\"},{\"name\":\"b\"}]}", err, sErr));
  SambaWorkgroup w;
  std::vector<std::shared_ptr<SambaHost>> hosts;
  // The root is taken from doc afresh after the second GetJson. The child class follows from the
  // type of the list, and the children get w as their parent although they land in a separate
  // vector and not in w's own hosts.
  ASSERT_TRUE(SambaNetworkInfo::fromPListSavableObject(
      static_cast<const JSON2Document::CValue*>(doc.m_pRoot), w, &hosts, "items"));
  EXPECT_EQ(w.getName(), "g");
  EXPECT_FALSE(w.hasDescription());
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[1]->getName(), "b");
  EXPECT_EQ(hosts[1]->getParent(), &w);
  EXPECT_FALSE(SambaNetworkInfo::fromPListSavableObject<SambaHost>(nullptr, w, &hosts, "items"));

  // The registry keeps a network added twice.
  GeneralNetworkInfo& reg = GeneralNetworkInfo::getInstanse();
  // The registry is one object for the whole process, so it is emptied before the count and again
  // afterwards to leave nothing for later tests.
  reg.clear();
  auto net = std::make_shared<SambaNetworkInfo>("n");
  reg.addNetwork(net);
  reg.addNetwork(net);
  EXPECT_EQ(reg.networks().size(), 2u);
  reg.clear();
}

TEST(SambaInfoParser, BrowseResults) {
  // The parser is shared by the whole process too; clearing it first makes the host counts below
  // start from zero.
  SambaInfoParser& p = SambaInfoParser::getInstanse();
  p.clear();
  // Names are the keys here: workgroup, then host, then the host's fields, with shares as name and
  // comment. Of this input the workgroup without hosts, the shares C$ and IPC$ and the unknown key
  // "x" must not reach the model, which leaves one workgroup, one host and one share.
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
  // A second parse builds the model anew, so there is still one workgroup, but the flat list of
  // hosts grows from 1 to 2.
  ASSERT_TRUE(p.parseFromJson(sJson));
  EXPECT_EQ(p.getSmbInfo()->getWorkgroups().size(), 1u);
  EXPECT_EQ(p.hosts().size(), 2u) << "hosts of earlier parses stay until clear";
  // A failed parse also drops the result of the one before. getSmbInfo still gives a network that
  // can be asked, only an empty one.
  EXPECT_FALSE(p.parseFromJson("{no"));
  EXPECT_FALSE(p.isHasInfo());
  EXPECT_TRUE(p.getSmbInfo()->getWorkgroups().empty());

  // Compared with the count before, as earlier parses and tests may have left networks in the
  // registry. Each setSmbInfo call registers its network, even the same one again, hence plus 2.
  const size_t nBefore = GeneralNetworkInfo::getInstanse().networks().size();
  auto net = std::make_shared<SambaNetworkInfo>("n");
  p.setSmbInfo(net);
  p.setSmbInfo(net);
  EXPECT_EQ(GeneralNetworkInfo::getInstanse().networks().size(), nBefore + 2);
  p.clear();
  EXPECT_FALSE(AFPDiscoveryService::getInstanse().isHasInfo());
}

TEST(NetworkAddition, AddressesAndTheirChoice) {
  // The expected ranking is 192.168 before 172.16 before 10, whatever the order of the input: rows
  // two and three hold the same pair swapped and both give 172.16.0.9. Between two addresses of
  // equal rank the first wins, a public address is taken when it is alone, and fe80::1 is
  // preferred to one.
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
  // The top-level name "invalid" is reserved and never resolves, so this fails with or without a
  // network.
  EXPECT_FALSE(NetworkAddition::getLocalIPAddressByHostName("no-such-host.invalid", s));
  // The link-local block fe80::/10 runs from fe80:: to febf:ffff and so on, and fec0::1 lies just
  // past it. The bare prefix fe80:: does not count as an address in it.
  EXPECT_FALSE(NetworkAddition::isIPV6LocalNet("fe80::"));
  EXPECT_FALSE(NetworkAddition::isIPV6LocalNet("fec0::1"));
  EXPECT_TRUE(NetworkAddition::isIPV6LocalNet("fe80::1"));
  EXPECT_TRUE(NetworkAddition::isIPV6LocalNet("febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
  EXPECT_TRUE(NetworkAddition::isLocalHostIPAddress("127.0.0.1"));
  // The leading zero is not accepted as another spelling of 127.0.0.1.
  EXPECT_FALSE(NetworkAddition::isLocalHostIPAddress("127.0.0.01"));
  const unsigned char raw[16] = {9, 9, 9, 9, 192, 168, 0, 1};
  EXPECT_EQ(NetworkAddition::getIPAddressFromRawData(raw, sizeof raw), "192.168.0.1");
}

TEST(NetworkAddition, NmbLookupOutput) {
  // A line counts when it reads "address name<type>" with an IPv4 address and the whole name, in
  // upper or lower case. The type is 00 unless the name asked for ends in # and a hex number:
  // ZEMOSRV#1D matches ZEMOSRV<1d>, while plain ZEMOSRV does not match ZEMOSRV<20>. The first
  // matching line wins.
  struct {
    const char* out;
    const char* name;
    const char* address;  // null: none found
    const char* label;
  } rows[] = {
      {"querying ZEMOSRV on 10.99.0.255\n10.99.0.2 ZEMOSRV<00>\n", "ZEMOSRV", "10.99.0.2", "one answer"},
      {"querying ZEMOSRV on 10.99.0.255\nname_query failed to find name ZEMOSRV\n", "ZEMOSRV", nullptr,
       "no answer"},
      {"10.99.0.2 ZEMOSRV<00>\n10.99.0.3 ZEMOSRV<00>\n", "ZEMOSRV", "10.99.0.2", "the first of two"},
      {"10.99.0.2 zemosrv<00>\n", "ZemoSrv", "10.99.0.2", "case"},
      {"10.99.0.2 ZEMOSRV<00>\r\n", "ZEMOSRV", "10.99.0.2", "CRLF"},
      {"10.99.0.2 ZEMOSRV<00>", "ZEMOSRV", "10.99.0.2", "no last newline"},
      {"10.99.0.9 OTHER<00>\n10.99.0.2 ZEMOSRV<00>\n", "ZEMOSRV", "10.99.0.2", "another name first"},
      {"10.99.0.2 ZEMOSRVX<00>\n", "ZEMOSRV", nullptr, "a longer name"},
      {"10.99.0.2 ZEMO<00>\n", "ZEMOSRV", nullptr, "a shorter name"},
      {"10.99.0.2 ZEMOSRV<20>\n", "ZEMOSRV", nullptr, "another type"},
      {"10.99.0.2 ZEMOSRV<20>\n", "ZEMOSRV#20", "10.99.0.2", "the type asked for"},
      {"10.99.0.2 ZEMOSRV<1d>\n", "ZEMOSRV#1D", "10.99.0.2", "the type in capitals"},
      {"10.99.0.2 ZEMOSRV<00>\n", "ZEMOSRV#zz", nullptr, "a type that is not hex"},
      {"added interface nb0 ip=10.99.0.1 bcast=10.99.0.255 netmask=255.255.255.0\n", "ZEMOSRV", nullptr,
       "an interface line"},
      {"10.99.0.2x ZEMOSRV<00>\n", "ZEMOSRV", nullptr, "not an address"},
      {"fe80::1 ZEMOSRV<00>\n", "ZEMOSRV", nullptr, "not IPv4"},
      {"", "ZEMOSRV", nullptr, "no output"},
  };
  for (const auto& r : rows) {
    // The marker text shows that a lookup without a match leaves the caller's string as it was.
    std::string s = "unchanged";
    EXPECT_EQ(NetworkAddition::AddressFromNmbLookup(r.out, r.name, s), r.address != nullptr) << r.label;
    EXPECT_EQ(s, r.address ? r.address : "unchanged") << r.label;
  }
}

// A real smbd on a kernel-chosen port: an open server lists its shares, a
// server that refuses anonymous logins gives kind 7.
class ShareListing : public ::testing::Test {
 protected:
  // Writes a configuration that keeps all of the server's folders inside the temporary one, then
  // starts smbd on it. False means a missing program or a server that did not start, and the tests
  // skip on either.
  bool StartSmbd(bool bRefuseAnonymous) {
    if (!zemo::test::HaveProgram("/usr/sbin/smbd") || !zemo::test::HaveProgram("/usr/bin/smbclient"))
      return false;
    const std::string d = m_dir.Path();
    for (const char* s : {"priv", "lock", "state", "cache", "share", "log", "ncalrpc"}) {
      mkdir((d + "/" + s).c_str(), 0700);
    }
    // The same port goes into the configuration, to Start and, through the member, to listShares;
    // all three must agree.
    m_nPort = zemo::test::FreeLoopbackPort();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before smbd is started and reads it.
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
  // Members are destroyed in reverse order, so m_smbd goes before the folder that holds the
  // server's files.
  zemo::test::CTempDir m_dir;
  zemo::test::CPeerProcess m_smbd;
  int m_nPort = 0;
};

TEST_F(ShareListing, AnOpenServerListsItsShares) {
  if (!StartSmbd(false)) GTEST_SKIP() << "smbd or smbclient not installed, or smbd did not start";
  std::string sShares, sErr;
  TavTermErr err;
  ASSERT_TRUE(NetworkAddition::listShares("127.0.0.1", sShares, err, sErr, m_nPort)) << sErr;
  // One line per share, with type, name and comment parted by bars; the comment is the one set in
  // smb.conf.
  EXPECT_NE(sShares.find("Disk|Docs|Documents here"), std::string::npos) << sShares;
}

TEST_F(ShareListing, ARefusedLoginIsKind7) {
  if (!StartSmbd(true)) GTEST_SKIP() << "smbd or smbclient not installed, or smbd did not start";
  std::string sShares, sErr;
  TavTermErr err;
  EXPECT_FALSE(NetworkAddition::listShares("127.0.0.1", sShares, err, sErr, m_nPort));
  EXPECT_EQ(err, TavTErr_AccessDenied) << sErr;
  // The message must carry a code and stay on a single line, whatever smbclient printed.
  EXPECT_NE(sErr.find(" (code "), std::string::npos) << sErr;
  EXPECT_EQ(sErr.find('\n'), std::string::npos);
}

TEST(ShareListingNoServer, ANetworkFailureIsKind9) {
  if (!zemo::test::HaveProgram("/usr/bin/smbclient")) GTEST_SKIP() << "smbclient not installed";
  std::string sShares, sErr;
  TavTermErr err;
  // Nothing is started on this port, so the connection itself fails, which must be told apart from
  // the refused login above.
  EXPECT_FALSE(NetworkAddition::listShares("127.0.0.1", sShares, err, sErr,
                                           zemo::test::FreeLoopbackPort()));
  EXPECT_EQ(err, TavTErr_Closing) << sErr;
}

// A real nmbd and smbd (workgroup ZEMOWG, server ZEMOSRV, the preferred
// master browser) in a network namespace of their own, behind one end of
// a veth pair whose other end, 10.99.0.1/24, is the test's. The client
// tools read a configuration bound over /etc/samba/smb.conf; /run is a
// private tmpfs, so that the namespace's name leaves nothing behind.
class NetbiosPeer : public ::testing::Test {
 protected:
  // Inside the namespace only. False (with `m_sWhy`) when a program is
  // missing.
  bool Start() {
    for (const char* p : {"/usr/sbin/nmbd", "/usr/sbin/smbd", "/usr/bin/nmblookup", "/usr/bin/smbtree",
                          "/usr/sbin/ip"}) {
      if (!zemo::test::HaveProgram(p)) {
        // Set only for a missing program. The tests rely on this to tell the two failures of Start
        // apart: with a reason they skip, without one they fail.
        m_sWhy = std::string(p) + " not installed";
        return false;
      }
    }
    const std::string d = m_dir.Path();
    for (const char* s : {"priv", "lock", "state", "cache", "share", "log", "ncalrpc", "cli"}) {
      mkdir((d + "/" + s).c_str(), 0700);
    }
    // smbd answers a browse request as the guest user, reading the list
    // nmbd keeps in its cache folder ("browse.dat"): that folder and the
    // way to it must be open to others, as /var/cache/samba is. Behind a
    // closed folder the answer is an empty list with success.
    chmod(d.c_str(), 0755);
    chmod((d + "/cache").c_str(), 0755);
    // The three master settings and the high os level are there to make nmbd win the browser
    // election, without which the browsing test would wait in vain. The server is bound to nb1,
    // its end of the veth pair.
    std::ofstream(d + "/srv.conf")
        << "[global]\n  workgroup = ZEMOWG\n  netbios name = ZEMOSRV\n"
        << "  server string = Zemo test server\n  interfaces = nb1\n  bind interfaces only = yes\n"
        << "  local master = yes\n  preferred master = yes\n  domain master = yes\n  os level = 255\n"
        << "  server min protocol = NT1\n  server role = standalone server\n  map to guest = bad user\n"
        << "  private dir = " << d << "/priv\n  lock directory = " << d << "/lock\n"
        << "  state directory = " << d << "/state\n  cache directory = " << d << "/cache\n"
        << "  pid directory = " << d << "\n  log file = " << d << "/log/%m.log\n"
        << "  ncalrpc dir = " << d << "/ncalrpc\n"
        << "[Docs]\n  path = " << d << "/share\n  comment = Documents here\n  guest ok = yes\n";
    // Names are resolved by broadcast alone, so an answer can only come over nb0 from the peer and
    // not from DNS or a hosts file. The client keeps its state in a folder apart from the
    // server's.
    std::ofstream(d + "/cli.conf")
        << "[global]\n  workgroup = ZEMOWG\n  netbios name = ZEMOCLI\n  interfaces = nb0\n"
        << "  bind interfaces only = yes\n  client min protocol = NT1\n  name resolve order = bcast\n"
        << "  lock directory = " << d << "/cli\n  state directory = " << d << "/cli\n"
        << "  cache directory = " << d << "/cli\n  private dir = " << d << "/cli\n";
    using zemo::test::RunShell;
    // The order matters. The tmpfs must cover /run before "ip netns add" puts the namespace's name
    // there, zsrv must exist before nb1 is created inside it, and the bind mount needs smb.conf to
    // exist, hence the touch. The chain stops at its first failing command and the status is then
    // not 0.
    EXPECT_EQ(0, RunShell("mount -t tmpfs tmpfs /run && mkdir /run/samba && ip link set lo up && "
                          "ip netns add zsrv && ip link add nb0 type veth peer name nb1 netns zsrv && "
                          "ip addr add 10.99.0.1/24 dev nb0 && ip link set nb0 up && "
                          "ip -n zsrv link set lo up && ip -n zsrv addr add 10.99.0.2/24 dev nb1 && "
                          "ip -n zsrv link set nb1 up && touch /etc/samba/smb.conf && "
                          "mount --bind '" + d + "/cli.conf' /etc/samba/smb.conf"));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this method
    // returns bool. The failures are gathered and turned into the result by HasFailure below.
    EXPECT_TRUE(m_nmbd.StartPiped({"/usr/sbin/ip", "netns", "exec", "zsrv", "/usr/sbin/nmbd", "--foreground",
                                   "-s", d + "/srv.conf"}));
    EXPECT_TRUE(m_smbd.StartPiped({"/usr/sbin/ip", "netns", "exec", "zsrv", "/usr/sbin/smbd", "--foreground",
                                   "-s", d + "/srv.conf"}));
    return !::testing::Test::HasFailure();
  }

  // Runs `nmblookup` with `args` until its output holds `sText`, for at
  // most `nSeconds` (each run waits for its own answers, so the loop keeps
  // its own pace).
  bool WaitForLookup(const std::vector<std::string>& args, const std::string& sText, int nSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    std::vector<std::string> a{"/usr/bin/nmblookup"};
    a.insert(a.end(), args.begin(), args.end());
    // The deadline is looked at between runs only, so a run begun just before it may end somewhat
    // later.
    while (std::chrono::steady_clock::now() < end) {
      zemo::test::RunToEnd(a, m_dir.File("lookup.out"));
      std::ifstream f(m_dir.File("lookup.out"));
      std::stringstream ss;
      ss << f.rdbuf();
      if (ss.str().find(sText) != std::string::npos) return true;
    }
    return false;
  }

  // The text of one server log, for failure messages; a log that does not exist gives an empty
  // string.
  std::string Log(const char* pszName) {
    std::ifstream f(m_dir.File(std::string("log/") + pszName));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CPeerProcess m_nmbd, m_smbd;
  std::string m_sWhy;
};

TEST_F(NetbiosPeer, TheServersNameGivesItsAddress) {
  // The body is entered twice: the first time, outside, it only hands the test over to be run in a
  // namespace; inside, this check passes and the real work begins. Start must not run before it,
  // since it mounts over /run and smb.conf.
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  if (!Start()) {
    if (!m_sWhy.empty()) GTEST_SKIP() << m_sWhy;
    FAIL() << "the namespace or the peers could not be set up";
  }
  // nmbd answers once it has claimed its names on the link.
  std::string s;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool bFound = false;
  while (!bFound && std::chrono::steady_clock::now() < end) {
    bFound = NetworkAddition::getLocalIPAddressByHostNameLegacy("ZEMOSRV", s);
  }
  ASSERT_TRUE(bFound) << Log("nmbd.log");
  EXPECT_EQ(s, "10.99.0.2");
  // Reset so that the next check cannot pass on the address left by the lookup before it.
  s = "unchanged";
  EXPECT_TRUE(NetworkAddition::getLocalIPAddressByHostNameLegacy("zemosrv", s));
  EXPECT_EQ(s, "10.99.0.2");
  EXPECT_TRUE(NetworkAddition::getLocalIPAddressByHostNameLegacy("ZEMOSRV#20", s)) << "the server service";
  EXPECT_EQ(s, "10.99.0.2");
  s = "unchanged";
  EXPECT_FALSE(NetworkAddition::getLocalIPAddressByHostNameLegacy("NOSUCHHOST", s));
  EXPECT_EQ(s, "unchanged");
  EXPECT_FALSE(NetworkAddition::getLocalIPAddressByHostNameLegacy("-B", s)) << "a name, not an option";
}

TEST_F(NetbiosPeer, TheMasterBrowserListsTheServerAndItsShares) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  if (!Start()) {
    if (!m_sWhy.empty()) GTEST_SKIP() << m_sWhy;
    FAIL() << "the namespace or the peers could not be set up";
  }
  // Browsing asks the workgroup's local master browser (its <1d> name),
  // which nmbd becomes once it has won the election.
  ASSERT_TRUE(WaitForLookup({"-M", "--", "ZEMOWG"}, "10.99.0.2 ZEMOWG<1d>", 90)) << Log("nmbd.log");
  // With no user smbtree (Samba 4.17) died in libsmbclient at this point:
  // "INTERNAL ERROR: Signal 11" and status 1.
  // The master browser lists this server once nmbd has written its list;
  // each run waits for its own answers, so the loop keeps its own pace.
  std::string sTree;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool bListed = false;
  while (!bListed && std::chrono::steady_clock::now() < end) {
    // A run that fails ends the test at once; a run that succeeds without the share only means
    // that the list is not ready, and the loop goes on.
    ASSERT_TRUE(NetworkAddition::getRawSMBNetworkInfo(sTree)) << sTree;
    bListed = sTree.find("\\\\ZEMOSRV\\Docs") != std::string::npos;
  }
  EXPECT_TRUE(bListed) << sTree << Log("nmbd.log");
  EXPECT_EQ(sTree.find("INTERNAL ERROR"), std::string::npos) << sTree;
  // The tree: the workgroup, its server with its comment, the server's
  // shares with theirs.
  EXPECT_EQ(sTree.rfind("ZEMOWG\n", 0), 0u) << sTree;
  // One tab marks a server and two a share. The blank after the name tells the server's own line
  // from a share's, where a backslash follows ZEMOSRV.
  EXPECT_NE(sTree.find("\t\\\\ZEMOSRV "), std::string::npos) << sTree;
  EXPECT_NE(sTree.find("Zemo test server"), std::string::npos) << sTree;
  EXPECT_NE(sTree.find("\t\t\\\\ZEMOSRV\\Docs "), std::string::npos) << sTree;
  EXPECT_NE(sTree.find("Documents here"), std::string::npos) << sTree;
  // Servers alone: the same workgroup and server, no shares.
  std::string sOut;
  // Run once without a loop, as the wait above has already given the master browser time to list
  // the server.
  EXPECT_TRUE(NetworkAddition::getRawSMBGroupsServers(sOut)) << sOut;
  EXPECT_EQ(sOut.find("INTERNAL ERROR"), std::string::npos) << sOut;
  EXPECT_EQ(sOut.rfind("ZEMOWG\n", 0), 0u) << sOut;
  EXPECT_NE(sOut.find("\t\\\\ZEMOSRV "), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("Zemo test server"), std::string::npos) << sOut;
  // Neither the share's name nor its comment, "Documents here", may appear; the latter does not
  // contain "Docs", so this looks for the name.
  EXPECT_EQ(sOut.find("Docs"), std::string::npos) << sOut;
}

}  // namespace

// Covers the UDP receiver against the forwarder stand-in: pings and
// answers, pick-ups by UDP and by TCP handed to the relay-receiver hook,
// and what it refuses: datagrams from any other address (127.0.0.3) and
// pick-ups that name another forwarder; a missing forwarder asks for a new
// registration; a new forwarder unregisters at the old one.
#include <gtest/gtest.h>

#include <algorithm>

#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-udp-receiver.h"
#include "fileserver/tests/registration-test-util.h"
#include "portable/net/tav-server-tree.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

class UdpReceiverTest : public ForwarderFixture {
 protected:
  // A receiver of "alice" under its own tree root, with short timers.
  QzUdpReceiverMainServer* StartReceiver(const QmCompToTest& forw) {
    auto* p = new QzUdpReceiverMainServer("alice");
    p->SetUserData("alice", "pw", "comp1", forw);
    p->m_nRestartWaitSec = 1;
    p->m_nRecvWaitSec = 1;
    p->m_nTcpPickupSec = 1;
    m_root.AddServer(p);
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(p->StartThread(err, sErr)) << sErr.GetRawString();
    return p;
  }
  void TearDown() override {
    m_root.StopWaitAll("test end", 30);
    ForwarderFixture::TearDown();
  }
  TavServerTreeRoot m_root;
};

TEST_F(UdpReceiverTest, PingsAreAnsweredAndAUdpPickupStartsTheSession) {
  QzUdpReceiverMainServer* p = StartReceiver(m_rec);
  ASSERT_TRUE(Eventually([&] { return p->m_nMedBacks.load() >= 1; }));
  // The first answer is followed at once by a second ping.
  ASSERT_TRUE(Eventually([&] { return m_reg.m_nPings.load() >= 2; }));
  std::string sPing = m_reg.LastPing();
  EXPECT_NE(sPing.find("MEDPING\r\nuser: alice\r\ncomp: comp1\r\nseq: "), std::string::npos)
      << sPing;
  ASSERT_TRUE(m_reg.SendPickup(Arranged("sess-1", m_rec)));
  ASSERT_TRUE(Eventually([&] { return m_reg.Acks().size() == 1; }));
  std::string sAck = m_reg.Acks()[0];
  EXPECT_EQ(sAck.rfind("PICKUPSESSACK\r\nto: ", 0), 0u) << sAck;
  EXPECT_EQ(sAck.find("error"), std::string::npos) << sAck;
  ASSERT_EQ(CStartedSessions::Count(), 1u);
}

TEST_F(UdpReceiverTest, ADatagramLargerThanTheForwardersPortIsReadWhole) {
  QzUdpReceiverMainServer* p = StartReceiver(m_rec);
  ASSERT_TRUE(Eventually([&] { return p->m_nMedBacks.load() >= 1; }));
  // Cut at the port number (the old receive size) the record would not
  // read and the pick-up would go unanswered.
  const int nPad = std::max(m_reg.UdpPort(), m_forw.Port()) + 1000;
  ASSERT_LT(nPad, 64000);
  ASSERT_TRUE(m_reg.SendPickup(Arranged("sess-big", m_rec), "127.0.0.1", nPad));
  ASSERT_TRUE(Eventually([&] { return m_reg.Acks().size() == 1; }));
  ASSERT_EQ(CStartedSessions::Count(), 1u);
  EXPECT_EQ(CStartedSessions::ids[0], "sess-big");
}

TEST_F(UdpReceiverTest, ADatagramFromAnotherAddressIsIgnored) {
  QzUdpReceiverMainServer* p = StartReceiver(m_rec);
  ASSERT_TRUE(Eventually([&] { return p->m_nMedBacks.load() >= 1; }));
  ASSERT_TRUE(m_reg.SendPickup(Arranged("sess-x", m_rec), "127.0.0.3"));
  ASSERT_TRUE(Eventually([&] { return p->m_nIgnored.load() >= 1; }));
  EXPECT_EQ(CStartedSessions::Count(), 0u);
  EXPECT_TRUE(m_reg.Acks().empty());
}

TEST_F(UdpReceiverTest, APickupThroughAnotherForwarderIsRefused) {
  QzUdpReceiverMainServer* p = StartReceiver(m_rec);
  ASSERT_TRUE(Eventually([&] { return p->m_nMedBacks.load() >= 1; }));
  struct {
    const char* pszLabel;
    void (*change)(QmArrangeConnectComputer&);
  } rows[] = {
      {"other computer", [](QmArrangeConnectComputer& a) { a.m_sForwCompIdA = "evil"; }},
      {"other address", [](QmArrangeConnectComputer& a) { a.m_sForwExtIpA = "203.0.113.9"; }},
      {"other port", [](QmArrangeConnectComputer& a) { a.m_nForwExtPort += 1; }},
  };
  size_t n = 0;
  for (const auto& row : rows) {
    QmArrangeConnectComputer a = Arranged(std::string("sess-") + row.pszLabel, m_rec);
    row.change(a);
    ASSERT_TRUE(m_reg.SendPickup(a)) << row.pszLabel;
    ++n;
    ASSERT_TRUE(Eventually([&] { return m_reg.Acks().size() == n; })) << row.pszLabel;
    std::string sAck = m_reg.Acks().back();
    EXPECT_NE(sAck.find("\r\nerror: Cannot Start Session after UDP Pickup: pick-up names another "
                        "forwarder"),
              std::string::npos)
        << row.pszLabel << ": " << sAck;
  }
  EXPECT_EQ(CStartedSessions::Count(), 0u);
}

TEST_F(UdpReceiverTest, WithoutAnswersTheSessionsAreFetchedOverTcp) {
  m_reg.m_bAnswerPings = false;
  QmArrangeConnectComputer other = Arranged("sess-b", m_rec);
  other.m_sForwCompIdA = "evil";
  m_reg.QueueTcpPickup("sess-a", Arranged("sess-a", m_rec));
  m_reg.QueueTcpPickup("sess-b", other);
  StartReceiver(m_rec);
  ASSERT_TRUE(Eventually([&] { return m_reg.TcpAcks().size() == 2; }));
  auto acks = m_reg.TcpAcks();
  EXPECT_EQ(acks[0].rfind("sess-a||", 0), 0u) << acks[0];
  EXPECT_EQ(acks[1].rfind("sess-b|pick-up names another forwarder", 0), 0u) << acks[1];
  ASSERT_EQ(CStartedSessions::Count(), 1u);
  EXPECT_EQ(CStartedSessions::ids[0], "sess-a");
}

// A newly assigned forwarder: the old one is told to forget this computer,
// at the port it was registered at (the stand-in's kernel-chosen one).
TEST_F(UdpReceiverTest, ANewForwarderUnregistersAtTheOldOnesOwnPort) {
  QzUdpReceiverMainServer* p = StartReceiver(m_rec);
  ASSERT_TRUE(Eventually([&] { return p->m_nMedBacks.load() >= 1; }));
  EXPECT_EQ(m_reg.m_nUnregisters.load(), 0);
  QmCompToTest next = m_rec;
  next.m_sCompIdA = "forw2";
  p->SetUserData("alice", "pw", "comp1", next);
  ASSERT_TRUE(Eventually([&] { return m_reg.m_nUnregisters.load() == 1; }));
  const std::vector<CStandinSeen> seen = m_forw.Seen();
  auto it = std::find_if(seen.begin(), seen.end(),
                         [](const CStandinSeen& s) { return s.sPath == "/unregister-server"; });
  ASSERT_NE(it, seen.end());
  EXPECT_EQ(it->headers.at("computer"), "comp1");
}

TEST_F(UdpReceiverTest, WithoutAForwarderTheTcpPickupAsksForRegistration) {
  g_server.RegisterNow = false;
  QzUdpReceiverMainServer* p = StartReceiver(QmCompToTest());
  ASSERT_TRUE(Eventually([&] { return p->m_nTcpPickups.load() >= 1 && g_server.RegisterNow; }));
  EXPECT_EQ(m_reg.m_nPings.load(), 0);
  g_server.RegisterNow = false;
}

TEST(UdpReceiverRules, PickupMustLeadToTheAssignedForwarder) {
  QmCompToTest f;
  f.m_sCompIdA = "forw1";
  f.m_sPublicAddrA = "198.51.100.1";
  f.m_nPublicPort = 444;
  f.m_sLocalAddrA = "10.0.0.5";
  f.m_nLocalPort = 555;
  QmArrangeConnectComputer a = Arranged("s", f);
  EXPECT_TRUE(QzIsPickupForForwarder(a, f, "203.0.113.1"));
  // Behind one router the local pair is the one used.
  EXPECT_TRUE(QzIsPickupForForwarder(a, f, "198.51.100.1"));
  a.m_nForwLocalPort = 556;
  EXPECT_FALSE(QzIsPickupForForwarder(a, f, "198.51.100.1"));
  EXPECT_TRUE(QzIsPickupForForwarder(a, f, "203.0.113.1"));
  EXPECT_FALSE(QzIsPickupForForwarder(Arranged("s", f), QmCompToTest(), ""));
}

}  // namespace

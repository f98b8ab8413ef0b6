// Covers the daemon's mediator registration as a process on a temporary
// profile, against the mediator and forwarder stand-ins: the user is
// registered ("/disco", "register-server", UDP pings), read directly by
// our client, picked up by UDP (a datagram from 127.0.0.3 is ignored) and
// by TCP, re-registered at once when an address is added (in a network
// namespace of the test's own), and reported offline when it stops, with
// a forwarder and direct-only too. UPnP stays off ("QztpMapExtPortViaUpnp"
// = No), so no discovery packet leaves the machine.
#include <gtest/gtest.h>

#include "testsupport/netns-test-util.h"
#include "programs/zemo-server/tests/zm-registration-test-util.h"

namespace zemo::test {
namespace {

using ZemoRegistration = ZemoRegisteredServer;

TEST_F(ZemoRegistration, RegistersServesDirectlyAndPicksUpThroughTheForwarder) {
  Configure(false);
  m_reg.QueueTcpPickup("sess-tcp", Arranged("sess-tcp", m_rec));
  m_reg.m_bAnswerPings = false;  // silent at first: the TCP pick-up runs
  CDaemon d;
  StartServer(d);
  ASSERT_TRUE(Eventually([&] { return m_disco.Registrations("alice") >= 1; })) << d.Out();
  EXPECT_EQ(m_disco.LastDisco("alice")["computer"], "server1");
  EXPECT_GE(m_reg.m_nTests.load(), 1);
  ASSERT_TRUE(Eventually([&] { return m_reg.m_nRegisters.load() >= 1; })) << d.Out();
  ASSERT_TRUE(Eventually([&] { return m_reg.TcpAcks().size() == 1; })) << d.Out();
  EXPECT_EQ(m_reg.TcpAcks()[0].rfind("sess-tcp|", 0), 0u) << m_reg.TcpAcks()[0];

  CQztpClient client;
  ASSERT_TRUE(client.Open(m_nPort, "alice", "alice-pw"));
  ASSERT_TRUE(client.Call("Connect", "/").bOk) << d.Out();
  CQztpResult r = client.Call("ListDir", "/share");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_NE(r.sBody.find("hello.txt"), std::string::npos) << r.sBody;

  m_reg.m_bAnswerPings = true;
  ASSERT_TRUE(Eventually([&] { return m_reg.m_nPings.load() >= 1; })) << d.Out();
  // A stranger's pick-up gets nothing; the forwarder's gets its answer.
  ASSERT_TRUE(m_reg.SendPickup(Arranged("sess-x", m_rec), "127.0.0.3"));
  ASSERT_TRUE(d.WaitFor("UDP err: datagram from 127.0.0.3:")) << d.Out();
  ASSERT_TRUE(m_reg.SendPickup(Arranged("sess-udp", m_rec)));
  ASSERT_TRUE(Eventually([&] { return !m_reg.Acks().empty(); })) << d.Out();
  EXPECT_EQ(m_reg.Acks().size(), 1u);
  std::string sAck = m_reg.Acks()[0];
  EXPECT_NE(sAck.find("sess-udp"), std::string::npos) << sAck;
  EXPECT_EQ(sAck.find("sess-x"), std::string::npos) << sAck;
  EXPECT_EQ(sAck.find("another forwarder"), std::string::npos) << sAck;

  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
  // The stop leaves the forwarder at the port it registered at (the
  // stand-in's kernel-chosen one), and tells the mediator.
  EXPECT_EQ(m_reg.m_nUnregisters.load(), 1) << d.Out();
  EXPECT_EQ(m_disco.Offline("alice"), 1) << d.Out();
}

TEST_F(ZemoRegistration, ADirectOnlyServerIsReportedOfflineToo) {
  Configure(true);
  CDaemon d;
  StartServer(d);
  ASSERT_TRUE(Eventually([&] { return m_disco.Registrations("alice") >= 1; })) << d.Out();
  EXPECT_EQ(m_disco.LastDisco("alice")["direct-only"], "1");
  EXPECT_EQ(m_reg.m_nTests.load(), 0) << "no forwarder is tested";
  EXPECT_EQ(m_reg.m_nRegisters.load(), 0);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
  EXPECT_EQ(m_disco.Offline("alice"), 1) << d.Out();
  EXPECT_EQ(m_reg.m_nUnregisters.load(), 0);
}

TEST_F(ZemoRegistration, AnAddressAddedInANamespaceStartsARegistration) {
  if (!InNamespace()) {
    RunThisTestInNamespace();
    return;
  }
  BringUpLoopback();
  Configure(true);
  CDaemon d;
  StartServer(d);
  ASSERT_TRUE(Eventually([&] { return m_disco.Registrations("alice") >= 1; })) << d.Out();
  ASSERT_EQ(0, RunShell("ip addr add 10.77.0.5/32 dev lo"));
  // Long before the 240-second timer: the address change asks for it.
  ASSERT_TRUE(Eventually([&] { return m_disco.Registrations("alice") >= 2; }, 20)) << d.Out();
  EXPECT_TRUE(d.WaitFor("=== Network Connected -> Accelerate Registration")) << d.Out();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0);
}

}  // namespace
}  // namespace zemo::test

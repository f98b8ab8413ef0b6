// zm-registration-test-util.h: the fixture of the daemon tests that
// register with the mediator and forwarder stand-ins: a user "alice" whose
// computer "server1" registers (`Configure`), the stand-ins started on
// loopback with the test's certificate, and the daemon pointed at them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fileserver/tests/registration-test-util.h"
#include "programs/zemo-server/tests/zemo-server-test-util.h"
#include "testsupport/forwarder-standin-reg.h"
#include "testsupport/mediator-standin-disco.h"

namespace zemo::test {

class ZemoRegisteredServer : public ZemoServerProcess {
 protected:
  void SetUp() override {
    ZemoServerProcess::SetUp();
    m_med.AddAccount("alice", "alice-pw");
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(m_reg.StartUdp());
    ASSERT_TRUE(m_forw.Start(&m_certs));
    m_rec = m_reg.Record("forw1", "fwuser");
    m_disco.AddForwarder(m_rec);
    setenv("ZEMO_MEDIATOR", ("127.0.0.1:" + std::to_string(m_med.Port())).c_str(), 1);
    setenv("ZEMO_EXTRA_ROOT_CA", m_certs.m_sCert.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZEMO_MEDIATOR");
    unsetenv("ZEMO_EXTRA_ROOT_CA");
    m_reg.StopUdp();
    m_forw.Stop();
    m_med.Stop();
  }
  // A user "alice" that registers as computer "server1"; settings with
  // registration on and UPnP off.
  void Configure(bool bDirectOnly) {
    AddUser("/set-user=", "alice", "alice-pw");
    std::string sUsers = ReadFile(m_sProfile + "/users.tix");
    size_t n = sUsers.find("RegisterWithMediator = No");
    ASSERT_NE(n, std::string::npos) << sUsers;
    sUsers.replace(n, 25, "RegisterWithMediator = Yes\n  ComputerId = \"server1\"");
    WriteFile(m_sProfile + "/users.tix", sUsers);
    // After the user: adding one sets the server mode of the settings.
    WriteFile(m_sProfile + "/settings.tix",
              std::string("<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n"
                          "GlobalDiscovery = Yes\nQztpMapExtPortViaUpnp = No\nDirectOnly = ") +
                  (bDirectOnly ? "Yes" : "No") +
                  "\nLogLevel = 3\nConsoleLevel = 3\nVersion = 1\n</ServerSettings>\n");
  }
  CMediatorStandin m_med;
  CDiscoStandin m_disco{m_med};
  CForwarderStandin m_forw;
  CForwarderReg m_reg{m_forw};
  QmCompToTest m_rec;
};

}  // namespace zemo::test

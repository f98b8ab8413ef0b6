// Helpers of the registration tests: the forwarder and mediator stand-ins
// on loopback with a trusted certificate, waits on a condition with a
// deadline, and a recording relay-receiver hook.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/qz-udp-receiver.h"
#include "testsupport/forwarder-standin-reg.h"
#include "testsupport/forwarder-standin.h"
#include "testsupport/mediator-standin-disco.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {

// Polls `pred` until it holds (true) or `nSeconds` pass (false).
inline bool Eventually(const std::function<bool()>& pred, int nSeconds = 30) {
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The sessions the relay-receiver hook was asked to start.
struct CStartedSessions {
  static inline std::mutex lock;
  static inline std::vector<std::string> ids;
  static bool Start(QmArrangeConnectComputer& a, QzUdpReceiverMainServer*, bool& bStarted,
                    TavTermErr&, TAV::CStringT<char>&) {
    std::lock_guard<std::mutex> hold(lock);
    ids.push_back(a.m_sSessionIdA.GetRawString());
    bStarted = true;
    return true;
  }
  static size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return ids.size();
  }
  static void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    ids.clear();
  }
};

// An arranged connection of session `sSession` through the forwarder `rec`.
inline QmArrangeConnectComputer Arranged(const std::string& sSession, const QmCompToTest& rec) {
  QmArrangeConnectComputer a;
  a.m_sSessionIdA = sSession.c_str();
  a.m_sUserIdA = "alice";
  a.m_sRequesterUserIdA = "carol";
  a.m_sForwUserIdA = rec.m_sUserIdA;
  a.m_sForwCompIdA = rec.m_sCompIdA;
  a.m_sForwExtIpA = rec.m_sPublicAddrA;
  a.m_nForwExtPort = rec.m_nPublicPort;
  a.m_sForwLocalIpA = rec.m_sLocalAddrA;
  a.m_nForwLocalPort = rec.m_nLocalPort;
  a.m_nAttempt = 1;
  a.m_bSSL = true;
  return a;
}

// The forwarder stand-in (TLS and its UDP side) for one test.
class ForwarderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    ASSERT_TRUE(m_reg.StartUdp());
    ASSERT_TRUE(m_forw.Start(&m_certs));
    m_rec = m_reg.Record("forw1", "fwuser");
    CStartedSessions::Reset();
    m_pfnSavedStart = g_pQzStartReceiverThread.exchange(&CStartedSessions::Start);
  }
  void TearDown() override {
    g_pQzStartReceiverThread = m_pfnSavedStart;
    m_reg.StopUdp();
    m_forw.Stop();
  }
  QzStartReceiverThreadFn m_pfnSavedStart = nullptr;
  CStandinCerts m_certs;
  CForwarderStandin m_forw;
  CForwarderReg m_reg{m_forw};
  QmCompToTest m_rec;
};

}  // namespace zemo::test

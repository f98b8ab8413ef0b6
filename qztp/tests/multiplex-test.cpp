// multiplex-test.cpp: multiplexed transports against the QZTP responder:
// one transport's wait step (a large request flushed through a minimal
// send buffer, the wake event, the usage error), one thread waiting on
// three transports whose answers the responder releases in a chosen
// order, and a connection cut during the wait, after which the request
// completes once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/sys/tav-os-ids.h"
#include "qztp/qztp-multiplex.h"
#include "qztp/tests/qztp-test-util.h"
#include "testsupport/assert-capture.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/qztp-responder.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CQztpResponder;
using qztp_test::Std;
using qztp_test::Tav;

void NoSleep(int) {}

// Holds the answers of the named verbs until the test releases them, so
// that answers arrive in an order the test chooses (no timing involved).
// A held answer is let go after 30 s so that a failing test cannot hang.
class CAnswerGate {
 public:
  explicit CAnswerGate(std::set<std::string> held) : m_held(std::move(held)) {}
  ~CAnswerGate() { ReleaseAll(); }
  void Pass(const std::string& sVerb) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_held.count(sVerb) == 0; });
  }
  void Release(const std::string& sVerb) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.erase(sVerb);
    m_cv.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.clear();
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::set<std::string> m_held;
};

class MultiplexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_QzAcct_conn.CompId = "laptop1";
    g_sOSversionA = "Linux test";
    m_saved = TAV::TavGetCoreHooks();
    TAV::CTavCoreHooks hooks = m_saved;
    hooks.pfnSleepMilliSec = &NoSleep;  // the back-off of a recovery does not wait
    TAV::TavInstallCoreHooks(hooks);
    m_resp.m_onExecute = [this](const std::string& sVerb) { m_gate.Pass(sVerb); };
    ASSERT_TRUE(m_resp.Start());
    ASSERT_TRUE(m_wake.Create(m_err, m_sErr)) << Std(m_sErr);
  }
  void TearDown() override {
    m_gate.ReleaseAll();
    m_resp.Stop();
    TAV::TavInstallCoreHooks(m_saved);
  }
  // Prepared for 127.0.0.1:`nPort`, connected by a ping, multiplexing.
  void Open(QztpTransport& t, int nPort, bool bSmallSendBuffer = false) {
    QztpConnInfo ci;
    ci.m_sUrlA = Tav("qztp://127.0.0.1:" + std::to_string(nPort) + "/");
    ci.m_sUserIdA = "u1";
    ci.SetPwd("pw1");
    ci.m_bUseProxy = false;
    ASSERT_TRUE(t.PrepareTransport(ci, nullptr, m_err, m_sErr)) << Std(m_sErr);
    ASSERT_TRUE(t.Ping(m_err, m_sErr)) << Std(m_sErr);
    ASSERT_TRUE(t.StartMultiplexing(bSmallSendBuffer, m_err, m_sErr)) << Std(m_sErr);
  }
  void Send(QztpTransport& t, const std::string& sVerb, const std::string& sBody = "") {
    TavHttpTxn txn;
    txn.m_sSendBodyStrA = Tav(sBody);
    ASSERT_TRUE(t.QztpReqStoreSend(txn, Tav(sVerb), "", m_err, m_sErr)) << Std(m_sErr);
  }
  // The next answer's body, or "ERR:" and the text.
  std::string Collect(QztpTransport& t) {
    TavHttpTxn txn;
    if (!t.QztpRspRecvStore(txn, m_err, m_sErr)) return "ERR:" + Std(m_sErr);
    return Std(txn.m_sRecvBodyStrA);
  }
  // Waits on the slots until one is ready; its index, or -1 on failure.
  int WaitAny(QztpMultiplexSlot* pSlots, int nCount, int& nFailed) {
    for (;;) {
      if (!QztpMultiplexWait(pSlots, nCount, &m_wake, 30000, nullptr, nFailed, m_err, m_sErr))
        return -1;
      for (int i = 0; i < nCount; i++)
        if (pSlots[i].m_bAnswerReady) return i;
    }
  }

  TAV::CTavCoreHooks m_saved;
  CAnswerGate m_gate{{"A", "B", "C"}};
  CQztpResponder m_resp;
  CSocketEvent m_wake;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(MultiplexTest, OneTransportFlushesALargeRequestAndPeeksItsAnswer) {
  QztpTransport t;
  Open(t, m_resp.Port(), true);
  const std::string sBody(4 * 1024 * 1024, 'q');
  Send(t, "Echo", sBody);
  EXPECT_TRUE(t.m_http.m_sock.HasUnsentBytes());  // the kernel took only part of it
  bool bFlushedOnce = false, bReady = false;
  int64_t nLength = 0;
  while (!bReady) {
    bool bFlushed = false;
    ASSERT_TRUE(t.Multiplexing(!bFlushedOnce, true, bFlushed, bReady, &m_wake, false, nullptr,
                               nLength, m_err, m_sErr))
        << Std(m_sErr);
    bFlushedOnce = bFlushedOnce || bFlushed;
  }
  EXPECT_TRUE(bFlushedOnce);
  EXPECT_GT(nLength, static_cast<int64_t>(sBody.size()));
  EXPECT_EQ(static_cast<uint32_t>(nLength), t.m_http.m_sock.BytesReadyToReceive());
  EXPECT_EQ(Collect(t), sBody);
  EXPECT_EQ(m_resp.Executed("Echo"), 1);
}

TEST_F(MultiplexTest, WakeEventAndUsageError) {
  QztpTransport t;
  Open(t, m_resp.Port());
  bool bFlushed = true, bReady = true;
  int64_t nLength = 0;
  ASSERT_TRUE(m_wake.Signal(m_err, m_sErr));
  ASSERT_TRUE(t.Multiplexing(false, false, bFlushed, bReady, &m_wake, true, nullptr, nLength, m_err,
                             m_sErr))
      << Std(m_sErr);
  EXPECT_FALSE(bFlushed);
  EXPECT_FALSE(bReady);
  // Also while an answer is awaited that has not come yet.
  Send(t, "A");
  ASSERT_TRUE(t.Multiplexing(false, true, bFlushed, bReady, &m_wake, false, nullptr, nLength, m_err,
                             m_sErr))
      << Std(m_sErr);
  EXPECT_FALSE(bReady);
  ASSERT_TRUE(m_wake.Reset(m_err, m_sErr));
  m_gate.Release("A");
  while (!bReady)
    ASSERT_TRUE(t.Multiplexing(false, true, bFlushed, bReady, &m_wake, false, nullptr, nLength,
                               m_err, m_sErr))
        << Std(m_sErr);
  EXPECT_EQ(Collect(t), "A");
  ASSERT_TRUE(t.StopMultiplexing(m_err, m_sErr));
  zemo::test::CAssertCapture capture;
  EXPECT_FALSE(t.Multiplexing(false, true, bFlushed, bReady, &m_wake, false, nullptr, nLength,
                              m_err, m_sErr));
  EXPECT_EQ(m_err, kQzErrLocal);
  EXPECT_EQ(Std(m_sErr), "cannot multiplexing: socket should be in non blocking mode");
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"m_http.m_sock.m_bNonBlockingSend"});
}

TEST_F(MultiplexTest, AnAwaitedAnswerThatNeverComesEndsTheWaitAfterTheSocketTimeOut) {
  QztpTransport t;
  Open(t, m_resp.Port());
  t.m_http.m_sock.m_recv_timeout = t.m_http.m_sock.m_send_timeout = 1;
  Send(t, "A");  // held by the gate
  bool bFlushed = false, bReady = false;
  int64_t nLength = 0;
  EXPECT_FALSE(t.Multiplexing(false, true, bFlushed, bReady, &m_wake, false, nullptr, nLength,
                              m_err, m_sErr));
  EXPECT_EQ(m_err, kQzErrConnectivity);
  EXPECT_NE(Std(m_sErr).find("[multiplexed wait 127.0.0.1:"), std::string::npos) << Std(m_sErr);
  // The request goes again on the next collection and is answered once.
  m_gate.Release("A");
  EXPECT_EQ(Collect(t), "A");
  EXPECT_EQ(m_resp.Executed("A"), 1);
}

TEST_F(MultiplexTest, OneThreadWaitsOnThreeTransportsInTheOrderAnswersArrive) {
  QztpTransport t[3];
  QztpMultiplexSlot slots[3];
  const char* verbs[3] = {"A", "B", "C"};
  for (int i = 0; i < 3; i++) {
    Open(t[i], m_resp.Port());
    Send(t[i], verbs[i]);
    slots[i].m_pTransport = &t[i];
    slots[i].m_bWaitAnswer = true;
  }
  // Nothing is answered yet: the wake event ends the wait with no slot ready.
  ASSERT_TRUE(m_wake.Signal(m_err, m_sErr));
  int nFailed = 0;
  ASSERT_TRUE(QztpMultiplexWait(slots, 3, &m_wake, 30000, nullptr, nFailed, m_err, m_sErr))
      << Std(m_sErr);
  for (const auto& s : slots) EXPECT_FALSE(s.m_bAnswerReady);
  ASSERT_TRUE(m_wake.Reset(m_err, m_sErr));

  for (int nNext : {1, 2, 0}) {
    m_gate.Release(verbs[nNext]);
    ASSERT_EQ(WaitAny(slots, 3, nFailed), nNext) << Std(m_sErr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(slots[i].m_bAnswerReady, i == nNext);
    EXPECT_GT(slots[nNext].m_nAnswerLength, 0);
    EXPECT_EQ(Collect(t[nNext]), verbs[nNext]);
    slots[nNext].m_bWaitAnswer = false;
  }
  // With nothing awaited the wait is bounded by its time-out.
  EXPECT_FALSE(QztpMultiplexWait(slots, 3, &m_wake, 0, nullptr, nFailed, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Timeout);
  EXPECT_EQ(nFailed, -1);
}

TEST_F(MultiplexTest, ACutDuringTheWaitCompletesTheRequestOnce) {
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_resp.Port()));
  QztpTransport cut, other;
  Open(cut, proxy.Port());
  Open(other, m_resp.Port());
  std::atomic<bool> bCut{false};
  // The resend can be answered while the cutting call is still on its way
  // back; the proxy must outlive it.
  std::promise<void> cutReturned;
  m_resp.m_onExecute = [&](const std::string& sVerb) {
    m_gate.Pass(sVerb);
    if (sVerb == "Echo" && !bCut) {
      bCut = true;  // the verb ran; its answer never reaches the client
      proxy.CutAll(zemo::test::EFaultCut::kReset);
      cutReturned.set_value();
    }
  };
  Send(cut, "Echo", "once");
  Send(other, "B");
  QztpMultiplexSlot slots[2];
  slots[0] = {&cut, true};
  slots[1] = {&other, true};
  int nFailed = -1;
  EXPECT_EQ(WaitAny(slots, 2, nFailed), -1);
  EXPECT_EQ(nFailed, 0);
  EXPECT_EQ(m_err, kQzErrConnectivity) << Std(m_sErr);
  EXPECT_EQ(Std(m_sErr).rfind("Cannot select: ", 0), 0u) << Std(m_sErr);
  EXPECT_TRUE(bCut);
  if (bCut) cutReturned.get_future().wait();
  // The transport reconnects, sends the request again under its number and
  // gets the stored answer: one execution, one answer, nothing more to hand out.
  EXPECT_EQ(Collect(cut), "once");
  EXPECT_EQ(m_resp.Executed("Echo"), 1);
  EXPECT_EQ(cut.m_nSeqNoRspOut, cut.m_nSeqNoReqIn);
  EXPECT_GE(proxy.Counts().nAccepted, 2);
  // The other transport's wait was not disturbed.
  m_gate.Release("B");
  ASSERT_EQ(WaitAny(&slots[1], 1, nFailed), 0) << Std(m_sErr);
  EXPECT_EQ(Collect(other), "B");
  // Every slot's transport must multiplex: the cut one's new connection
  // does not until it is told to.
  EXPECT_EQ(WaitAny(slots, 2, nFailed), -1);
  EXPECT_EQ(nFailed, 0);
  EXPECT_EQ(m_err, kQzErrLocal);
  ASSERT_TRUE(cut.StartMultiplexing(false, m_err, m_sErr)) << Std(m_sErr);
  Send(cut, "Echo", "twice");
  slots[1].m_bWaitAnswer = false;
  ASSERT_EQ(WaitAny(slots, 2, nFailed), 0) << Std(m_sErr);
  EXPECT_EQ(Collect(cut), "twice");
  EXPECT_EQ(m_resp.Executed("Echo"), 2);
}

}  // namespace

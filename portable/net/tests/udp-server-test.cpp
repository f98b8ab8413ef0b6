// Tests of the UDP server node: datagrams from a Python peer reach the
// handler (empty ones, cut ones, ones it refuses), bind failures carry
// their prefixes, and a stop of the tree wakes the blocked receive.
#include "portable/net/tav-udp-server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "portable/net/tests/server-test-log.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;

// The handler records each datagram and its sender under m_mutex and wakes WaitFor(), which lets
// the test thread follow the receiving thread. The tests add the server to a TavServerTreeRoot,
// which binds, starts and stops it, and read the log lines back from CServerLogSink. The text
// "bad" is refused on purpose, to show what a handler error does to the receive loop.
class CRecordingServer : public TavUdpServer {
 public:
  CRecordingServer(const char* pszAddr, int nPort) : TavUdpServer("Udp") {
    m_listen_addr = pszAddr;
    m_port = nPort;
  }
  bool ProcessUdpPacket(const CStr& sData, const CStr& sFrom, unsigned nFromPort, TavTermErr& err,
                        CStr& sErr) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Built from pointer and length, so zero bytes are kept and an empty datagram still adds an
    // entry. It is recorded before the refusal below, so "bad" counts for WaitFor too.
    m_got.emplace_back(sData.GetRawString(), sData.GetLength());
    m_sFrom = sFrom.GetRawString();
    m_nFromPort = nFromPort;
    m_cv.notify_all();
    if (sData == "bad") {
      err = TavTErr_Failure;
      sErr = "refused";
      return false;
    }
    return true;
  }
  bool WaitFor(size_t nCount) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also covers datagrams that came before the call, so no wakeup can be missed.
    // False means that 60 seconds passed with fewer than nCount.
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_got.size() >= nCount; });
  }
  // The tests ask for port 0, so the real number has to come from the socket.
  int BoundPort() const { return m_udp_sock.GetLocalPort(); }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_got;
  std::string m_sFrom;
  unsigned m_nFromPort = 0;
};

class UdpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is shared by the tests, and the checks count exact numbers of lines, so each test
    // starts with an empty one.
    CServerLogSink::Get().Clear();
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
  }
  TavServerTreeRoot m_root;
};

TEST_F(UdpServerTest, DatagramsReachTheHandlerUntilTheTreeStops) {
  auto* pServer = new CRecordingServer("127.0.0.1", 0);
  m_root.AddServer(pServer);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m_root.BindAll(err, sErr)) << sErr.GetRawString();
  int nPort = pServer->BoundPort();
  ASSERT_GT(nPort, 0);
  // Starts at 7 so that the 0 expected below must have been written by the call.
  uint16_t nAssigned = 7;
  ASSERT_TRUE(m_root.GetAssignedPort("Udp", nAssigned, err, sErr));
  EXPECT_EQ(0, nAssigned) << "a UDP server reports no port";
  ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();

  // The peer binds before it sends and prints its port, which is compared with the sender port
  // that the handler saw. "two" comes last and shows that the loop outlived the refused, the empty
  // and the overlong datagram.
  std::string sScript =
      "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
      "s.bind(('127.0.0.1', 0)); print(s.getsockname()[1], flush=True); "
      "[s.sendto(d, ('127.0.0.1', " + std::to_string(nPort) + ")) for d in "
      "(b'one', b'bad', b'', b'x' * 700, b'two')]";
  FILE* pPipe = popen(("/usr/bin/python3 -c \"" + sScript + "\"").c_str(), "r");
  ASSERT_NE(nullptr, pPipe);
  char achPort[32] = {};
  ASSERT_NE(nullptr, fgets(achPort, sizeof(achPort), pPipe));
  // Waits for the Python process to end, so all five datagrams have been sent from here on.
  pclose(pPipe);
  ASSERT_TRUE(pServer->WaitFor(5)) << CServerLogSink::Get().All();
  {
    // The receiving thread is still running, so the fields are read under its lock.
    std::lock_guard<std::mutex> lock(pServer->m_mutex);
    EXPECT_EQ((std::vector<std::string>{"one", "bad", "", std::string(600, 'x'), "two"}),
              pServer->m_got)
        << "a refused datagram does not end the loop; a long one is cut to 600 bytes";
    EXPECT_EQ("127.0.0.1", pServer->m_sFrom);
    EXPECT_EQ(static_cast<unsigned>(atoi(achPort)), pServer->m_nFromPort);
  }
  // The log line shows port 0 as configured, not the port that the system assigned.
  EXPECT_EQ(1, CServerLogSink::Get().Count("UDP Med Listener started on 127.0.0.1:0"));

  // The thread is blocked in its receive; the stop wakes it.
  m_root.StopWaitAll("test over", 30);
  EXPECT_EQ(1, CServerLogSink::Get().Count("Udp: Stop received: test over"));
  // A wakeup by a stop has to end the thread without being logged as a receive error.
  EXPECT_EQ(0, CServerLogSink::Get().Count("UDP Receiver Err")) << CServerLogSink::Get().All();
  EXPECT_EQ(1, CServerLogSink::Get().Count("Udp thread stopped OK")) << CServerLogSink::Get().All();
}

TEST_F(UdpServerTest, BindFailureNamesTheStep) {
  CRecordingServer server("192.0.2.77", 0);  // an address of no interface here
  m_root.AddServer(&server);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(m_root.BindAll(err, sErr));
  // A position of 0 means that the message starts with this prefix; the system's text after it is
  // left open.
  EXPECT_EQ(0, std::string(sErr.GetRawString()).find("Cannot Bind UDP sock: ")) << sErr.GetRawString();
  EXPECT_EQ("192.0.2.77", std::string(server.GetListenIpAddrA().GetRawString()));
  CRecordingServer bad("not-an-address", 0);
  // Here BindToPort is called without a tree, and an address that is no address at all gets the
  // same prefix.
  EXPECT_FALSE(bad.BindToPort(err, sErr));
  EXPECT_EQ(0, std::string(sErr.GetRawString()).find("Cannot Bind UDP sock: ")) << sErr.GetRawString();
}

}  // namespace

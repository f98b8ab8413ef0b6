// Covers the relay receiver against a forwarder played by the test on a
// loopback socket: the "/PipeServerStart" handshake, QZTP transactions
// served through the pipe, "/web-ui" reaching the browser tunnel, relayed bodies held to
// the entry's bounds (413, 411), a second start at the same attempt
// ignored, and "NewCloneSession" starting a receiver, or answering 500
// when its thread cannot start.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "fileserver/qz-relay-receiver.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/tests/main-server-test-util.h"
#include "testsupport/thread-cap.h"

namespace zemo::test {
namespace {

// The forwarder's end: a listening socket, the accepted pipe, and raw
// HTTP over it with bounded waits.
class CFakeForwarder {
 public:
  CFakeForwarder() { m_fdListen = ListenLoopback(4, m_nPort); }
  ~CFakeForwarder() {
    if (m_fd >= 0) close(m_fd);
    if (m_fdListen >= 0) close(m_fdListen);
  }
  int Port() const { return m_nPort; }
  bool Accept() {
    pollfd p = {m_fdListen, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return false;
    if (m_fd >= 0) close(m_fd);
    m_fd = accept(m_fdListen, nullptr, nullptr);
    m_sPending.clear();
    return m_fd >= 0;
  }
  bool Send(const std::string& s) { return write(m_fd, s.data(), s.size()) == ssize_t(s.size()); }
  // One message head (through the blank line) and its Content-Length body.
  std::string ReadMessage() {
    size_t nEnd;
    while ((nEnd = m_sPending.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return "";
    std::string sHead = m_sPending.substr(0, nEnd + 4);
    m_sPending.erase(0, nEnd + 4);
    size_t nLen = 0;
    const size_t nAt = Lower(sHead).find("content-length: ");
    if (nAt != std::string::npos) nLen = std::stoul(sHead.substr(nAt + 16));
    while (m_sPending.size() < nLen)
      if (!Fill()) break;
    sHead += m_sPending.substr(0, nLen);
    m_sPending.erase(0, std::min(nLen, m_sPending.size()));
    return sHead;
  }
  // The client went away: the forwarder closes its end of the pipe.
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(c));
    return s;
  }
  bool Fill() {
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return false;
    char buf[4096];
    const ssize_t n = read(m_fd, buf, sizeof(buf));
    if (n <= 0) return false;
    m_sPending.append(buf, static_cast<size_t>(n));
    return true;
  }
  int m_fdListen = -1, m_fd = -1, m_nPort = 0;
  std::string m_sPending;
};

class RelayReceiver : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    QzCritSecLock hold(g_server.Lock(), "RelayReceiver");
    g_server.Settings.m_bRequestAuthentication = false;
  }
  void TearDown() override {
    {
      QzCritSecLock hold(g_server.Lock(), "RelayReceiver");
      g_server.Settings.m_bRequestAuthentication = true;
    }
    FileServerE2E::TearDown();
  }
  QmArrangeConnectComputer Arrangement(const std::string& sSession, int nAttempt) const {
    QmArrangeConnectComputer a;
    a.m_sRequesterUserIdA = "alice";
    a.m_sUserIdA = "alice";
    a.m_sSessionIdA = C(sSession);
    a.m_nAttempt = nAttempt;
    a.m_sRequesterExtIpA = "198.51.100.9";
    a.m_sForwExtIpA = "127.0.0.1";
    a.m_nForwExtPort = m_forw.Port();
    return a;
  }
  static std::string Txn(const std::string& sVerb, const std::string& sUri, int nSeq,
                         const std::string& sSession, const std::string& sExtra = "") {
    return "POST /" + sVerb + " HTTP/1.1\r\nHost: f\r\nuser: alice\r\nuri: " + sUri +
           "\r\nx-tav-session: " + sSession + "\r\nx-tav-seqno: " + std::to_string(nSeq) + "\r\n" +
           sExtra + (sExtra.find("Transfer-Encoding") == std::string::npos &&
                             sExtra.find("Content-Length") == std::string::npos
                         ? "Content-Length: 0\r\n"
                         : "") +
           "\r\n";
  }
  static bool ReceiverEnded(const std::string& sSession) {
    CRefCountingPtr<QmDirectOrReceiverUser> spUser = QzFindServerUser("alice");
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < tEnd) {
      CRefCountingPtr<QmDirectOrReceiverSession> sp = QzFindServerSession(*spUser, C(sSession));
      if (sp && !sp->ReceiverRunning && sp->BusyCount.load() == 0) return true;
      std::this_thread::yield();
    }
    return false;
  }
  CFakeForwarder m_forw;
};

TEST_F(RelayReceiver, ServesThroughThePipeWithTheEntrysBounds) {
  QzFindOrCreateServerUser("alice", nullptr);
  bool bStarted = false;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzStartReceiverThread(Arrangement("S-relay", 3), &m_root, "alice", "server1",
                                    bStarted, err, sErr))
      << S(sErr);
  EXPECT_TRUE(bStarted);
  ASSERT_TRUE(m_forw.Accept());
  const std::string sStart = m_forw.ReadMessage();
  EXPECT_EQ(0u, sStart.find("POST /PipeServerStart HTTP/1.1")) << sStart;
  EXPECT_NE(std::string::npos, sStart.find("user: alice")) << sStart;
  EXPECT_NE(std::string::npos, sStart.find("x-tav-session: S-relay")) << sStart;
  ASSERT_TRUE(m_forw.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  // The same attempt again: the running receiver serves it.
  ASSERT_TRUE(QzStartReceiverThread(Arrangement("S-relay", 3), &m_root, "alice", "server1",
                                    bStarted, err, sErr));
  EXPECT_FALSE(bStarted);
  ASSERT_TRUE(m_forw.Send(Txn("Connect", "/", 1, "S-relay")));
  std::string sReply = m_forw.ReadMessage();
  EXPECT_EQ(0u, sReply.find("HTTP/1.1 200")) << sReply;
  EXPECT_NE(std::string::npos, sReply.find("#59=")) << sReply;
  ASSERT_TRUE(m_forw.Send("GET /web-ui/index.html HTTP/1.1\r\nHost: f\r\n\r\n"));
  sReply = m_forw.ReadMessage();
  // The browser tunnel answers: this path names no server user.
  EXPECT_EQ(0u, sReply.find("HTTP/1.1 200")) << sReply;
  EXPECT_NE(std::string::npos, sReply.find("Empty UserId")) << sReply;
  ASSERT_TRUE(m_forw.Send(Txn("ListDir", "/alice", 2, "S-relay", "Content-Length: 999999999\r\n")));
  sReply = m_forw.ReadMessage();
  EXPECT_EQ(0u, sReply.find("HTTP/1.1 413")) << sReply;
  m_forw.Close();
  EXPECT_TRUE(ReceiverEnded("S-relay"));
}

TEST_F(RelayReceiver, AChunkedBodyIsRefused) {
  QzFindOrCreateServerUser("alice", nullptr);
  bool bStarted = false;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzStartReceiverThread(Arrangement("S-chunk", 1), &m_root, "alice", "server1",
                                    bStarted, err, sErr))
      << S(sErr);
  ASSERT_TRUE(m_forw.Accept());
  m_forw.ReadMessage();
  ASSERT_TRUE(m_forw.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(m_forw.Send(Txn("ListDir", "/alice", 1, "S-chunk", "Transfer-Encoding: chunked\r\n")));
  const std::string sReply = m_forw.ReadMessage();
  EXPECT_EQ(0u, sReply.find("HTTP/1.1 411")) << sReply;
  m_forw.Close();
  EXPECT_TRUE(ReceiverEnded("S-chunk"));
}

TEST_F(RelayReceiver, AStartForAnUnknownUserOrAccountFails) {
  bool bStarted = true;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(QzStartReceiverThread(Arrangement("S-x", 1), &m_root, "nobody-here", "server1",
                                     bStarted, err, sErr));
  EXPECT_FALSE(bStarted);
  EXPECT_EQ("User not here: nobody-here", S(sErr));
  // A registry record without an account in the store starts nothing.
  QzFindOrCreateServerUser("ghost", nullptr);
  EXPECT_FALSE(QzStartReceiverThread(Arrangement("S-y", 1), &m_root, "ghost", "server1", bStarted,
                                     err, sErr));
  EXPECT_FALSE(bStarted);
  CRefCountingPtr<QmDirectOrReceiverSession> sp =
      QzFindServerSession(*QzFindServerUser("ghost"), "S-y");
  ASSERT_TRUE(sp);
  EXPECT_FALSE(sp->ReceiverRunning);
  EXPECT_EQ(0, sp->BusyCount.load());
}

TEST_F(RelayReceiver, NewCloneSessionStartsAReceiver) {
  WriteFile(m_dir.File("arr.tic"), S(Arrangement("S-clone", 1).ToTic()));
  const CCurlResult r = Curl({"-H", "user: alice", "-H", "uri: /", "-H", "x-tav-session: S-clone",
                              "-H", "x-tav-seqno: 1", "--data-binary", "@" + m_dir.File("arr.tic"),
                              Url("/NewCloneSession")});
  EXPECT_EQ(200, r.nStatus) << r.sHead;
  ASSERT_TRUE(m_forw.Accept());
  const std::string sStart = m_forw.ReadMessage();
  EXPECT_NE(std::string::npos, sStart.find("x-tav-session: S-clone")) << sStart;
  ASSERT_TRUE(m_forw.Send("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_TRUE(ReceiverEnded("S-clone"));
}

// A relay receiver that cannot start is answered 500 with the reason, so
// the client does not wait at the forwarder for nothing. The receiver's
// thread is made unable to start by capping this process's threads while
// the transaction runs on an open connection; the session is left as it
// was, and once threads can start the same arrangement starts it.
TEST_F(RelayReceiver, NewCloneSessionAnswers500WhenTheReceiverCannotStart) {
  CQztpClient client;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(client, "alice"));
  const std::string sArranged = S(Arrangement("S-nothread", 1).ToTic());
  CQztpResult r;
  {
    CThreadCap cap;
    if (!cap.Cap(getpid())) GTEST_SKIP() << "no pids cgroup to cap the threads with";
    r = client.Call("NewCloneSession", "/", {}, sArranged);
  }
  EXPECT_EQ(r.nStatus, 500) << r.sErr;
  EXPECT_EQ(r.Header("reason"),
            "ProcessQztpRequestOne::NewCloneSession: UDP err: Cannot Start Session: Cannot Start "
            "Receiver worker thread: cannot create thread")
      << r.sErr;
  CRefCountingPtr<QmDirectOrReceiverSession> sp =
      QzFindServerSession(*QzFindServerUser("alice"), "S-nothread");
  ASSERT_TRUE(sp);
  EXPECT_FALSE(sp->ReceiverRunning);
  EXPECT_EQ(0, sp->BusyCount.load());

  r = client.Call("NewCloneSession", "/", {}, sArranged);
  EXPECT_EQ(r.nStatus, 200) << r.sErr;
  ASSERT_TRUE(m_forw.Accept());
  EXPECT_NE(std::string::npos, m_forw.ReadMessage().find("x-tav-session: S-nothread"));
  ASSERT_TRUE(m_forw.Send("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_TRUE(ReceiverEnded("S-nothread"));
}

}  // namespace
}  // namespace zemo::test

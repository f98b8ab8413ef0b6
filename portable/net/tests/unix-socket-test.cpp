// unix-socket-test.cpp: the Unix domain socket client against a real
// ssh-agent (the identities request and its answer, an agent that hangs
// up) and against a listener of the test's own that closes early; path
// limits, stop requests and misuse.
#include "portable/net/tav-unix-socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// `sDir` + "/" + a name of 'a's that makes the path exactly `nLength`
// bytes long; "" when the folder's path is too long for that.
std::string PathOfLength(const std::string& sDir, size_t nLength) {
  if (sDir.size() + 2 > nLength) return "";
  return sDir + "/" + std::string(nLength - sDir.size() - 1, 'a');
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// An ssh-agent in the foreground (-D) on a socket whose path is exactly as
// long as the client allows, stopped at the end.
class UnixSocketAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::HaveProgram("/usr/bin/ssh-agent")) GTEST_SKIP() << "no ssh-agent";
    m_sPath = PathOfLength(m_dir.Path(), TavUnixDomainSocket::kMaxPath);
    if (m_sPath.empty()) GTEST_SKIP() << "temporary folder path too long";
    // The agent prints its shell lines once it listens.
    ASSERT_TRUE(m_agent.StartPiped({"ssh-agent", "-D", "-a", m_sPath}));
    ASSERT_TRUE(m_agent.WaitFor("Agent pid")) << m_agent.Output();
  }
  void TearDown() override { m_agent.Stop(); }

  // Sends SSH_AGENTC_REQUEST_IDENTITIES (11) and reads the answer's type
  // and body the way the agent client does: a 4-byte length, then exactly
  // that many bytes.
  void RequestIdentities(TavUnixDomainSocket& sock, std::vector<unsigned char>& body) {
    const unsigned char abRequest[] = {0, 0, 0, 1, 11};
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(sock.Send(abRequest, sizeof abRequest, err, sErr)) << S(sErr);
    unsigned char abLen[4];
    bool bClosed = true;
    ASSERT_TRUE(sock.Receive(abLen, 4, bClosed, err, sErr)) << S(sErr);
    EXPECT_FALSE(bClosed);
    const uint32_t nLen = BigEndian32(abLen);
    ASSERT_GE(nLen, 5u);
    ASSERT_LT(nLen, 65536u);
    body.resize(nLen);
    ASSERT_TRUE(sock.Receive(body.data(), nLen, bClosed, err, sErr)) << S(sErr);
  }

  zemo::test::CTempDir m_dir;
  std::string m_sPath;
  zemo::test::CPeerProcess m_agent;
};

TEST_F(UnixSocketAgent, IdentitiesOfAnEmptyAgent) {
  TavUnixDomainSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Connect(m_sPath.c_str(), nullptr, err, sErr)) << S(sErr);
  EXPECT_TRUE(sock.IsConnected());
  EXPECT_EQ(m_sPath, S(sock.GetDescr()));
  std::vector<unsigned char> body;
  RequestIdentities(sock, body);
  // SSH_AGENT_IDENTITIES_ANSWER (12) with a count of 0.
  EXPECT_EQ((std::vector<unsigned char>{12, 0, 0, 0, 0}), body);
  // The connection stays usable for another request.
  RequestIdentities(sock, body);
  EXPECT_EQ(5u, body.size());
  sock.Disconnect();
  EXPECT_FALSE(sock.IsConnected());
  EXPECT_EQ("", S(sock.GetDescr()));
}

// With a key added by ssh-add the answer is longer than one small read:
// count 1, the public key blob and the key's comment.
TEST_F(UnixSocketAgent, IdentitiesAfterSshAdd) {
  const std::string sKey = m_dir.File("id");
  ASSERT_TRUE(zemo::test::RunToEnd(
      {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "zemo-unix-test", "-f", sKey}));
  ASSERT_TRUE(zemo::test::RunToEnd({"env", "SSH_AUTH_SOCK=" + m_sPath, "ssh-add", "-q", sKey}));
  TavUnixDomainSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Connect(m_sPath.c_str(), nullptr, err, sErr)) << S(sErr);
  std::vector<unsigned char> body;
  RequestIdentities(sock, body);
  ASSERT_GE(body.size(), 9u);
  EXPECT_EQ(12, body[0]);
  EXPECT_EQ(1u, BigEndian32(&body[1]));
  const std::string sBody(body.begin(), body.end());
  EXPECT_NE(std::string::npos, sBody.find("ssh-ed25519"));
  EXPECT_EQ("zemo-unix-test", sBody.substr(sBody.size() - 14));
}

// A request length beyond the agent's limit makes it hang up: the next
// Receive reports the close, and a Send then fails instead of raising
// SIGPIPE.
TEST_F(UnixSocketAgent, AgentHangsUp) {
  TavUnixDomainSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Connect(m_sPath.c_str(), nullptr, err, sErr)) << S(sErr);
  const unsigned char abInsane[] = {0x7f, 0xff, 0xff, 0xff, 11};
  ASSERT_TRUE(sock.Send(abInsane, sizeof abInsane, err, sErr)) << S(sErr);
  unsigned char abLen[4];
  bool bClosed = false;
  EXPECT_FALSE(sock.Receive(abLen, 4, bClosed, err, sErr));
  EXPECT_TRUE(bClosed);
  EXPECT_EQ(TavTErr_Failure, err);
  EXPECT_EQ("connection closed by server", S(sErr));
  EXPECT_TRUE(sock.IsConnected()) << "the caller disconnects";
  const unsigned char abRequest[] = {0, 0, 0, 1, 11};
  EXPECT_FALSE(sock.Send(abRequest, sizeof abRequest, err, sErr));
  EXPECT_EQ("[sending " + m_sPath + "]: ", S(sErr).substr(0, m_sPath.size() + 12)) << S(sErr);
}

// A stop that is already set ends Send and Receive before any transfer,
// with the callbacks' kind and reason; a Receive of 0 bytes still succeeds.
TEST_F(UnixSocketAgent, StopRequest) {
  ICopyCallbacks callbacks;
  TavUnixDomainSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Connect(m_sPath.c_str(), &callbacks, err, sErr)) << S(sErr);
  callbacks.cbSetStop(true, "test stops");
  const unsigned char abRequest[] = {0, 0, 0, 1, 11};
  EXPECT_FALSE(sock.Send(abRequest, sizeof abRequest, err, sErr));
  EXPECT_EQ(TavTErr_UserStop, err);
  EXPECT_NE(std::string::npos, S(sErr).find("test stops")) << S(sErr);
  EXPECT_FALSE(sock.Send(abRequest, 0, err, sErr)) << "a size of 0 still checks";
  unsigned char ab[4];
  bool bClosed = true;
  EXPECT_FALSE(sock.Receive(ab, 4, bClosed, err, sErr));
  EXPECT_FALSE(bClosed);
  EXPECT_EQ(TavTErr_UserStop, err);
  EXPECT_TRUE(sock.Receive(ab, 0, bClosed, err, sErr));
  // Nothing was sent while stopped: after a reset the agent answers the
  // first request as the first.
  callbacks.cbResetStop("test goes on");
  std::vector<unsigned char> body;
  RequestIdentities(sock, body);
  EXPECT_EQ((std::vector<unsigned char>{12, 0, 0, 0, 0}), body);
}

// A listener of the test's own that accepts one connection, writes
// `sReply` and closes.
class EarlyCloser {
 public:
  explicit EarlyCloser(const std::string& sPath, std::string sReply) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, sPath.data(), sPath.size());
    m_bOk = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(m_fd, 1) == 0;
    if (!m_bOk) return;
    m_thread = std::thread([this, sReply] {
      const int fd = accept(m_fd, nullptr, nullptr);
      if (fd < 0) return;
      const ssize_t n = write(fd, sReply.data(), sReply.size());
      (void)n;  // a short write shows as a failed expectation of the test
      close(fd);
    });
  }
  // Wakes an accept that no client came for (a test that failed early).
  ~EarlyCloser() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
  }
  bool Ok() const { return m_bOk; }

 private:
  int m_fd = -1;
  bool m_bOk = false;
  std::thread m_thread;
};

TEST(UnixSocket, PeerClosesInTheMiddleOfAReceive) {
  zemo::test::CTempDir dir;
  const std::string sPath = dir.File("s");
  EarlyCloser peer(sPath, "abcd");
  ASSERT_TRUE(peer.Ok());
  TavUnixDomainSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Connect(sPath.c_str(), nullptr, err, sErr)) << S(sErr);
  unsigned char ab[8] = {};
  bool bClosed = false;
  EXPECT_FALSE(sock.Receive(ab, 8, bClosed, err, sErr));
  EXPECT_TRUE(bClosed);
  EXPECT_EQ(TavTErr_Failure, err);
  EXPECT_EQ("connection closed by server", S(sErr));
  EXPECT_EQ("abcd", std::string(reinterpret_cast<char*>(ab), 4)) << "the bytes read so far";
}

TEST(UnixSocket, RefusedConnectsAndMisuse) {
  zemo::test::CTempDir dir;
  const std::string sLong = PathOfLength(dir.Path(), TavUnixDomainSocket::kMaxPath + 1);
  const std::string sNobody = dir.File("nobody");
  const struct {
    const char* pszLabel;
    CStr sPath;
    TavTermErr nKind;
    std::string sErrStart;
  } cases[] = {
      {"104 bytes", CStr(sLong.c_str()), TavTErr_Failure, "path too long"},
      {"empty", CStr(""), TavTErr_Failure, "invalid path"},
      {"zero byte inside", CStr("/tmp\0x", 6), TavTErr_Failure, "invalid path"},
      {"nothing listens", CStr(sNobody.c_str()), TavTErr_Network,
       "[connecting socket " + sNobody + "]: "},
  };
  for (const auto& c : cases) {
    TavUnixDomainSocket sock;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(sock.Connect(c.sPath, nullptr, err, sErr)) << c.pszLabel;
    EXPECT_EQ(c.nKind, err) << c.pszLabel;
    EXPECT_EQ(c.sErrStart, S(sErr).substr(0, c.sErrStart.size())) << c.pszLabel << ": " << S(sErr);
    EXPECT_FALSE(sock.IsConnected()) << c.pszLabel;
  }
  TavUnixDomainSocket sock;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(sock.Send(nullptr, 4, err, sErr));
  EXPECT_EQ("NULL buffer", S(sErr));
  bool bClosed = true;
  EXPECT_FALSE(sock.Receive(nullptr, 4, bClosed, err, sErr));
  EXPECT_EQ("NULL buffer", S(sErr));
  EXPECT_FALSE(bClosed);
  EXPECT_EQ(TavTErr_Failure, err);
}

}  // namespace

// ssh-channel-test.cpp: shells with a pseudo-terminal, commands and
// direct-tcpip tunnels over one connection to OpenSSH's sshd.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "portable/core/tav-core-hooks.h"
#include "portable/net/tav-server-tree.h"
#include "ssh/ssh-multi-connection.h"
#include "ssh/ssh-tunnel-server.h"
#include "ssh/tests/ssh-fixture.h"
#include "testsupport/peer-process.h"

namespace zemo::test {
namespace {

// Exercises channels, the packet buffer and the local forwarding server against a real sshd.
// `SetUp` logs `m_t` in with a key and builds `m_pConn` on it; the tests then open channels
// through `m_pConn`, and calls made on the test's own thread leave their failure in `m_err` and
// `m_sErr`. The tunnel tests put a small loopback server thread on the far side. The forwarding
// tests also run an accept server that borrows `m_pConn`, so they stop the server tree before
// `TearDown` drops the connection.
class SshChannelTest : public SshSuite {
 protected:
  void SetUp() override {
    SshSuite::SetUp();
    // A skip in the base `SetUp` returns from that function alone. Without this check the code
    // below would go on and use the null `s_pPeer`.
    if (IsSkipped()) return;
    TavSSHConnectionOptions o = Options();
    o.m_sKeyData = KeyData("ed25519");
    // Replaces the 30000 that `Options()` sets, so a derived fixture can choose its own limit.
    o.m_nTimeoutMs = m_nTimeoutMs;
    ASSERT_TRUE(m_t.Connect("127.0.0.1", s_pPeer->Port(), o, nullptr, m_err, m_sErr)) << SS(m_sErr);
    m_pConn = std::make_unique<SSHMultiConnection>(&m_t);
  }
  // `m_pConn` was built on a pointer to `m_t`, so it goes first. It is still null after a skipped
  // or failed `SetUp`, and resetting it then does nothing.
  void TearDown() override { m_pConn.reset(); }

  // Reads until `sWanted` has been seen (true) or the channel ends.
  bool ReadUntil(int nCh, const std::string& sWanted, std::string& sAll) {
    char buf[4096];
    // The search covers the whole of `sAll`, so a marker split over two reads is found. Text kept
    // from an earlier call counts too: a marker already in it returns true without reading.
    while (sAll.find(sWanted) == std::string::npos) {
      size_t n = 0;
      // False stands for the channel's end, a time-out and a broken connection alike; callers tell
      // them apart by `m_err`. What arrived before stays in `sAll`.
      if (!m_pConn->ReceiveChannelData(nCh, buf, sizeof buf, n, m_err, m_sErr)) return false;
      sAll.append(buf, n);
    }
    return true;
  }
  bool Send(int nCh, const std::string& s) {
    return m_pConn->SendChannelData(nCh, s.data(), s.size(), m_err, m_sErr) &&
           m_pConn->FlushChannelData(nCh, m_err, m_sErr);
  }

  int m_nTimeoutMs = 30000;
  SSHTransportImpl m_t;
  std::unique_ptr<SSHMultiConnection> m_pConn;
};

TEST_F(SshChannelTest, ShellHasThePtySizeAndFollowsWindowChanges) {
  int nCh = 0;
  ASSERT_TRUE(m_pConn->OpenShell("xterm", 100, 30, nCh, m_err, m_sErr)) << SS(m_sErr);
  std::string sOut;
  // The markers are printed from arithmetic so that the echoed command
  // line never matches them.
  ASSERT_TRUE(Send(nCh, "echo TERM=$TERM; stty size; echo A$((40+2))B\n"));
  ASSERT_TRUE(ReadUntil(nCh, "A42B", sOut)) << SS(m_sErr) << sOut;
  EXPECT_NE(sOut.find("TERM=xterm"), std::string::npos) << sOut;
  // `stty size` prints rows before columns, so the 100 by 30 given to `OpenShell` comes back as
  // "30 100".
  EXPECT_NE(sOut.find("30 100"), std::string::npos) << sOut;

  ASSERT_TRUE(m_pConn->WindowChange(nCh, 132, 43, m_err, m_sErr)) << SS(m_sErr);
  sOut.clear();
  ASSERT_TRUE(Send(nCh, "stty size; echo C$((40+3))D\n"));
  ASSERT_TRUE(ReadUntil(nCh, "C43D", sOut)) << sOut;
  EXPECT_NE(sOut.find("43 132"), std::string::npos) << sOut;

  ASSERT_TRUE(Send(nCh, "exit\n"));
  // The marker never comes, so this reads until the shell's exit ends the channel. The kind in
  // `m_err` then shows an orderly end rather than a time-out.
  EXPECT_FALSE(ReadUntil(nCh, "never printed", sOut));
  EXPECT_EQ(m_err, kSSHErrChannelClosed) << SS(m_sErr);
  m_pConn->CloseChannel(nCh);
  EXPECT_TRUE(m_pConn->IsAlive());
}

TEST_F(SshChannelTest, ExecRequestRunsACommandToItsEnd) {
  int nCh = 0;
  ASSERT_TRUE(m_pConn->OpenChannel("session", 65536, 65536, nCh, m_err, m_sErr)) << SS(m_sErr);
  SSHStorage cmd;
  // The doubled backslashes send a backslash and an n, which the remote `printf` turns into the
  // line break. The command uses both output streams and an exit status other than 0, so that each
  // can be told from a default.
  cmd.PutString("printf 'out\\n'; printf 'err\\n' >&2; exit 3");
  ASSERT_TRUE(cmd.Trim(m_err, m_sErr));
  ASSERT_TRUE(m_pConn->ChannelSpecificRequest(nCh, "exec", cmd, true, m_err, m_sErr)) << SS(m_sErr);
  std::string sOut;
  EXPECT_FALSE(ReadUntil(nCh, "never printed", sOut));
  EXPECT_EQ(m_err, kSSHErrChannelClosed);
  EXPECT_NE(sOut.find("out\n"), std::string::npos);
  // Standard error is expected in the same stream as standard output. The two searches are
  // separate, so the order of arrival does not matter.
  EXPECT_NE(sOut.find("err\n"), std::string::npos);
  // The status is asked for after the output has been read to its end, and while the channel
  // number is still open on this side.
  EXPECT_EQ(m_pConn->ExitStatus(nCh), 3);

  SSHStorage none;
  // An X11 request has to fail with the general failure kind, not with the channel-closed kind,
  // although the command on this channel has already ended.
  EXPECT_FALSE(m_pConn->ChannelSpecificRequest(nCh, "x11-req", none, true, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_FALSE(m_pConn->OpenChannel("x11", 65536, 65536, nCh, m_err, m_sErr));
}

class SshQuickTimeoutTest : public SshChannelTest {
 protected:
  void SetUp() override {
    // Must come before the base `SetUp`, which copies the value into the connect options; set
    // later it would change nothing.
    m_nTimeoutMs = 300;
    SshChannelTest::SetUp();
  }
};

TEST_F(SshQuickTimeoutTest, SilentChannelTimesOutWithKind15) {
  int nCh = 0;
  ASSERT_TRUE(m_pConn->OpenChannel("session", 65536, 65536, nCh, m_err, m_sErr)) << SS(m_sErr);
  SSHStorage cmd;
  cmd.PutString("exec cat");  // prints nothing until it is sent something
  // The request's answer may take longer than the short time-out: only
  // the receive below is the case.
  if (!m_pConn->ChannelSpecificRequest(nCh, "exec", cmd, true, m_err, m_sErr)) {
    GTEST_SKIP() << "the exec answer took longer than 300 ms: " << SS(m_sErr);
  }
  char buf[16];
  size_t n = 0;
  // `cat` has had no input and stays silent, so the 300 ms limit is what ends this call.
  EXPECT_FALSE(m_pConn->ReceiveChannelData(nCh, buf, sizeof buf, n, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Timeout) << SS(m_sErr);
  EXPECT_EQ(n, 0u);
}

// A TCP echo server on loopback: what a tunnel reaches.
class CEcho {
 public:
  CEcho() {
    // The socket listens before the constructor returns, so a client may connect at once: the
    // backlog holds it until the thread reaches `accept`. `m_nPort` is filled here too.
    m_fd = ListenLoopback(4, m_nPort);
    m_thread = std::thread([this] {
      int fd = accept(m_fd, nullptr, nullptr);
      if (fd < 0) return;
      char buf[65536];
      for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A read of 0 is the peer's end of stream. Leaving the loop closes the socket, which sends
        // the end back; the tests wait for that.
        if (n <= 0) break;
        for (ssize_t nAt = 0; nAt < n;) {
          ssize_t w = write(fd, buf + nAt, static_cast<size_t>(n - nAt));
          if (w <= 0) break;
          nAt += w;
        }
      }
      close(fd);
    });
  }
  ~CEcho() {
    // On Linux this wakes a thread blocked in `accept`, which closing the descriptor would not do,
    // and `join` would then hang. It does not end a connection already accepted, so that has to be
    // over by now.
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
  std::thread m_thread;
};

TEST_F(SshChannelTest, DirectTcpipTunnelCarries64MiBBothWays) {
  CEcho echo;
  int nCh = 0;
  ASSERT_TRUE(
      m_pConn->OpenDirectTcpip("127.0.0.1", echo.Port(), "127.0.0.1", 5555, nCh, m_err, m_sErr))
      << SS(m_sErr);
  // 67108864 bytes, or 1024 blocks of 65536, so the sender's loop ends exactly on the total.
  constexpr size_t kTotal = size_t(64) << 20;
  std::string sSentDigest;
  std::atomic<bool> bSendOk{false};
  // Sending needs its own thread. The echo server does not read while its write blocks, so sending
  // everything before receiving would fill the buffers both ways and stall.
  std::thread sender([&] {
    CSha256 digest;
    std::string block(1 << 16, '\0');
    uint32_t x = 12345;
    // Local error variables, because the receiving loop writes `m_err` and `m_sErr` at the same
    // time.
    TavTermErr err;
    SshStr sErr;
    for (size_t nSent = 0; nSent < kTotal; nSent += block.size()) {
      for (char& c : block) {
        x = x * 1103515245 + 12345;
        // The high byte is taken because the low bits of such a generator repeat after a few
        // steps. Lost, doubled or swapped blocks then change the digest.
        c = static_cast<char>(x >> 24);
      }
      digest.Add(block.data(), block.size());
      if (!m_pConn->SendChannelData(nCh, block.data(), block.size(), err, sErr)) return;
    }
    sSentDigest = digest.Hex();
    bSendOk = m_pConn->FlushChannelData(nCh, err, sErr);
  });
  CSha256 got;
  size_t nGot = 0;
  std::string buf(1 << 16, '\0');
  // Stops by count, not at the end of the stream: the channel stays open for the EOF check below.
  while (nGot < kTotal) {
    size_t n = 0;
    if (!m_pConn->ReceiveChannelData(nCh, buf.data(), buf.size(), n, m_err, m_sErr)) break;
    got.Add(buf.data(), n);
    nGot += n;
  }
  // Joined before the first assertion, since a failed `ASSERT` returns and destroying a running
  // `std::thread` ends the program. The join also makes `sSentDigest` readable here.
  sender.join();
  ASSERT_TRUE(bSendOk);
  ASSERT_EQ(nGot, kTotal) << SS(m_sErr);
  EXPECT_EQ(got.Hex(), sSentDigest);

  // The end of the tunnel reaches the far side: EOF comes back.
  ASSERT_TRUE(m_pConn->SendEof(nCh, m_err, m_sErr));
  size_t n = 0;
  // The echo server sees the EOF and closes. That end is reported as false with the channel-closed
  // kind, not as a successful read of 0 bytes.
  EXPECT_FALSE(m_pConn->ReceiveChannelData(nCh, buf.data(), buf.size(), n, m_err, m_sErr));
  EXPECT_EQ(m_err, kSSHErrChannelClosed);
  m_pConn->CloseChannel(nCh);
}

TEST_F(SshChannelTest, TunnelToAPortNobodyListensOnFails) {
  int nPort = 0;
  // Listening and closing at once yields a port number that was free a moment ago, where a fixed
  // number might meet a running service.
  close(ListenLoopback(1, nPort));
  int nCh = 0;
  EXPECT_FALSE(m_pConn->OpenDirectTcpip("127.0.0.1", nPort, "", 0, nCh, m_err, m_sErr));
  EXPECT_NE(m_err, TavTErr_None);
  EXPECT_TRUE(m_pConn->IsAlive()) << "the connection stays";
  int nShell = 0;
  // Opening another channel shows that the connection still works, beyond what `IsAlive` reports.
  EXPECT_TRUE(m_pConn->OpenChannel("session", 65536, 65536, nShell, m_err, m_sErr)) << SS(m_sErr);
}

TEST(SshStorageTest, WritesAndReadsBigEndianFields) {
  SSHStorage s;
  s.PutUint32(0x01020304);
  s.PutString("xterm");
  s.PutByte(0);
  ASSERT_EQ(s.Size(), 4u + 4u + 5u + 1u);
  // The length is given as 14 (4 + 4 + 5 + 1) because the bytes contain zeros. The escape `\x05`
  // ends before "xterm", as x is not a hex digit.
  EXPECT_EQ(memcmp(s.Data(), "\x01\x02\x03\x04\x00\x00\x00\x05xterm\x00", 14), 0);
  uint32_t n = 0;
  std::string str;
  uint8_t b = 1;
  ASSERT_TRUE(s.GetUint32(n));
  EXPECT_EQ(n, 0x01020304u);
  ASSERT_TRUE(s.GetString(str));
  EXPECT_EQ(str, "xterm");
  ASSERT_TRUE(s.GetByte(b));
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(s.GetByte(b)) << "nothing left";
  SSHStorage bad;
  bad.PutUint32(100);  // a string longer than the buffer
  // The prefix announces 100 bytes and none follow. The failed read must not consume the prefix,
  // so the next call reads the same 100 as a number.
  EXPECT_FALSE(bad.GetString(str));
  ASSERT_TRUE(bad.GetUint32(n)) << "a failed read leaves the cursor";
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

TEST_F(SshChannelTest, TunnelServerForwardsALocalPort) {
  CEcho echo;
  TavSocketClientTunnelInfo tunnel;
  tunnel.m_nLocalPort = 0;  // the kernel chooses
  tunnel.m_sRemoteHost = "127.0.0.1";
  tunnel.m_nRemotePort = static_cast<uint16_t>(echo.Port());
  TavServerTreeRoot root;
  auto* pServer = new TavSSHTunnelAcceptServer(m_pConn.get(), tunnel, 65536, 65536);
  EXPECT_EQ(SS(pServer->GetName()), "127.0.0.1:" + std::to_string(echo.Port()));
  root.AddServer(pServer);
  ASSERT_TRUE(root.BindAll(m_err, m_sErr)) << SS(m_sErr);
  ASSERT_TRUE(root.StartAll(m_err, m_sErr)) << SS(m_sErr);
  // With a local port of 0 the real number exists only once `BindAll` has run.
  int nPort = pServer->GetPort();
  ASSERT_GT(nPort, 0);

  int fd = ConnectLoopback(nPort);
  ASSERT_GE(fd, 0);
  std::string sData(1 << 20, '\0');
  // The second term shifts the pattern by one every 4096 bytes: byte 0 is 0 and byte 4096 is 1. A
  // lost or swapped 4 KiB block therefore shows.
  for (size_t i = 0; i < sData.size(); i++) sData[i] = static_cast<char>(i * 7 + i / 4096);
  // Writing runs beside the reading below; one thread doing both in turn could block with the
  // buffers full in each direction.
  std::thread writer([&] {
    for (size_t nAt = 0; nAt < sData.size();) {
      ssize_t n = write(fd, sData.data() + nAt, sData.size() - nAt);
      if (n <= 0) break;
      nAt += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);  // the end travels to the echo server and back
  });
  std::string sBack;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) sBack.append(buf, static_cast<size_t>(n));
  writer.join();
  close(fd);
  EXPECT_EQ(sBack.size(), sData.size());
  // Compared inside `EXPECT_TRUE` so that a failure does not print a megabyte of bytes.
  EXPECT_TRUE(sBack == sData);
  root.StopWaitAll("test over", 30);
}

// What the far side sends: `nBytes` at once, then it closes.
class CSender {
 public:
  explicit CSender(std::string sData) : m_sData(std::move(sData)) {
    m_fd = ListenLoopback(4, m_nPort);
    m_thread = std::thread([this] {
      int fd = accept(m_fd, nullptr, nullptr);
      if (fd < 0) return;
      for (size_t nAt = 0; nAt < m_sData.size();) {
        ssize_t w = write(fd, m_sData.data() + nAt, m_sData.size() - nAt);
        if (w <= 0) break;
        nAt += static_cast<size_t>(w);
      }
      close(fd);
    });
  }
  ~CSender() {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  int Port() const { return m_nPort; }

 private:
  std::string m_sData;
  int m_fd = -1;
  int m_nPort = 0;
  std::thread m_thread;
};

// The tunnel's client reads only from inside the relay's wait for its
// socket to drain (the sleeps of that wait go through the core sleep hook):
// everything else the far side sent still sits in the relay's socket when
// both ends are over. The relay must wait for the client to take it before
// its connection is closed abortively.
struct DrainHook {
  // The client socket to drain, or -1 for none. The state is static because the sleep hook is a
  // plain function without a context argument.
  static inline std::atomic<int> s_fdClient{-1};
  static inline std::mutex s_mx;
  static inline std::condition_variable s_cv;
  static inline std::string s_sRead;
  static inline bool s_bDone = false;
  static void Sleep(int nMs) {
    // The exchange hands the socket to a single sleep call; later or parallel calls get -1 and
    // really sleep.
    int fd = s_fdClient.exchange(-1);
    if (fd < 0) {
      s_saved.pfnSleepMilliSec(nMs);
      return;
    }
    std::string s;
    char buf[65536];
    // Reads until the end of the stream, which the relay has already sent by shutting down its
    // writing side before it starts to wait.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    std::lock_guard<std::mutex> lock(s_mx);
    s_sRead = s;
    s_bDone = true;
    s_cv.notify_all();
  }
  DrainHook() {
    s_saved = TAV::TavGetCoreHooks();
    TAV::CTavCoreHooks hooks = s_saved;
    hooks.pfnSleepMilliSec = &Sleep;
    TAV::TavInstallCoreHooks(hooks);
  }
  ~DrainHook() {
    // Cleared first, so that a sleep still entering this hook finds no socket and passes on to the
    // saved one.
    s_fdClient = -1;
    TAV::TavInstallCoreHooks(s_saved);
  }
  static inline TAV::CTavCoreHooks s_saved;
};

TEST_F(SshChannelTest, TunnelServerHandsOverTheTailToASlowClient) {
  std::string sData(256 << 10, '\0');
  for (size_t i = 0; i < sData.size(); i++) sData[i] = static_cast<char>(i * 13 + i / 1000);
  CSender sender(sData);
  TavSocketClientTunnelInfo tunnel;
  tunnel.m_nLocalPort = 0;
  tunnel.m_sRemoteHost = "127.0.0.1";
  tunnel.m_nRemotePort = static_cast<uint16_t>(sender.Port());
  // Declared before `root`, so it is destroyed after it and the hook outlives the server tree.
  DrainHook hook;
  TavServerTreeRoot root;
  auto* pServer = new TavSSHTunnelAcceptServer(m_pConn.get(), tunnel, 65536, 65536);
  root.AddServer(pServer);
  ASSERT_TRUE(root.BindAll(m_err, m_sErr)) << SS(m_sErr);
  ASSERT_TRUE(root.StartAll(m_err, m_sErr)) << SS(m_sErr);

  // A small receive window keeps most of the stream in the relay's socket.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  int nSmall = 2048;
  // Set before `connect`, since the handshake already announces a window based on this buffer.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(pServer->GetPort()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Published only after `connect`, as an earlier sleep would try to read from an unconnected
  // socket.
  DrainHook::s_fdClient = fd;
  // The relay leaves its loop when both directions have ended. Without this it would keep waiting
  // for the client and never reach the drain.
  shutdown(fd, SHUT_WR);  // this side has nothing to say

  // Either the relay waits for the drain (the hook reads everything), or
  // it resets the connection with the tail unsent.
  bool bDrained = false;
  // At most 600 waits of 100 ms, or 60 s, which is longer than the relay's own limit of 30 s.
  for (int i = 0; i < 600 && !bDrained; i++) {
    {
      std::unique_lock<std::mutex> lock(DrainHook::s_mx);
      // The predicate is also checked before waiting, so a notification sent earlier is not
      // missed.
      bDrained = DrainHook::s_cv.wait_for(lock, std::chrono::milliseconds(100),
                                          [] { return DrainHook::s_bDone; });
    }
    // No events are requested because `poll` reports POLLERR anyway; a reset is noticed without
    // taking any data.
    pollfd pfd = {fd, 0, 0};
    if (!bDrained && poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLERR) != 0) break;
  }
  std::string sBack;
  if (bDrained) {
    std::lock_guard<std::mutex> lock(DrainHook::s_mx);
    sBack = DrainHook::s_sRead;
  } else {
    // Takes the socket back so that a late sleep does not read from it beside the loop below.
    DrainHook::s_fdClient = -1;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) sBack.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_TRUE(bDrained) << "the relay reset the connection before the client took the data";
  EXPECT_EQ(sBack.size(), sData.size());
  EXPECT_TRUE(sBack == sData);
  root.StopWaitAll("test over", 30);
}

}  // namespace
}  // namespace zemo::test

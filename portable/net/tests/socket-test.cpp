// socket-test.cpp: the vSocket record: connecting (addresses, source
// address, refusal, stop), adopting an accepted descriptor, handing a
// connection over, and the three ways of closing, with an abort from
// another thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "portable/net/tav-socket.h"
#include "portable/net/tests/socket-test-peer.h"
#include "testsupport/assert-capture.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CLoopbackPeer;
using zemo::test::S;

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Plain connect with 0 for both I/O time-outs; tests that check or depend on those call
// ConnectSock themselves. The result is returned rather than asserted, so failing connects can use
// it too.
bool Connect(vSocket& s, const char* pszHost, uint32_t nPort, TavTermErr& err, CStr& sErr,
             const char* pszBind = "", ICopyCallbacks* pCallbacks = nullptr) {
  return s.ConnectSock(pszHost, "", nPort, pszBind, false, false, 0, 5, 0, 0, pCallbacks, err,
                       sErr);
}

// Reads the time-out back from the kernel, in whole seconds. If getsockopt fails the zeroed `tv`
// yields 0, which does not match the values the tests expect.
int RecvTimeoutOf(int fd) {
  timeval tv = {};
  socklen_t nLen = sizeof(tv);
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &nLen);
  return static_cast<int>(tv.tv_sec);
}

// ---------------------------------------------------------------------------
// Connecting

TEST(SocketConnectTest, ConnectsAndFillsTheRecord) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  // Different values for sending (20) and receiving (40), so that swapping them would show. The
  // peer need not accept: the listen backlog completes the connect.
  ASSERT_TRUE(s.ConnectSock("127.0.0.1", "", peer.Port(), "", false, false, 0, 5, 20, 40, nullptr,
                            err, sErr))
      << S(sErr);
  EXPECT_TRUE(s.IsSockConnected());
  EXPECT_EQ("127.0.0.1", S(s.GetIPaddr()));
  EXPECT_EQ("127.0.0.1:" + std::to_string(peer.Port()), S(s.GetDescr()));
  // The connecting thread becomes the owner. DisconnectAbort depends on this: the tests at the end
  // show that it acts differently for the owner and for other threads.
  EXPECT_EQ(TavGetCurrThreadId(), s.m_thread_id);
  EXPECT_EQ(20, s.m_send_timeout);
  EXPECT_EQ(40, RecvTimeoutOf(s.GetSocketDescriptor()));
  QzSockAddr local;
  ASSERT_TRUE(s.GetSockName(local, err, sErr)) << S(sErr);
  EXPECT_EQ(AF_INET, local.sa.sa_family);
}

TEST(SocketConnectTest, NamesWithSeveralAddressesFindTheLiveOne) {
  // "localhost" may give ::1 before 127.0.0.1; the IPv4-only peer refuses
  // the first and the connect goes on to the next address.
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Connect(s, "localhost", peer.Port(), err, sErr)) << S(sErr);
  EXPECT_EQ("127.0.0.1", S(s.GetIPaddr()));
  // The record keeps both the name that was asked for and the address that finally answered.
  EXPECT_EQ("localhost", S(s.GetHostName()));
}

TEST(SocketConnectTest, ClosedPortIsRefusedAsANetworkError) {
  // A bound socket that does not listen answers a connect with a reset.
  int hBound = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `addr` is still 0, so the kernel picks a free one; getsockname then tells which.
  ASSERT_EQ(0, bind(hBound, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  socklen_t nLen = sizeof(addr);
  getsockname(hBound, reinterpret_cast<sockaddr*>(&addr), &nLen);
  const int nPort = ntohs(addr.sin_port);

  vSocket s;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(Connect(s, "127.0.0.1", nPort, err, sErr));
  // Kind 4 is the network class, see ErrorKindClasses.
  EXPECT_EQ(4, static_cast<int>(err));
  EXPECT_EQ("[connecting 127.0.0.1:" + std::to_string(nPort) + "]: Connection refused", S(sErr));
  EXPECT_FALSE(s.IsSockConnected());
  EXPECT_EQ(-1, s.GetSocketDescriptor());
  // Held open until here so that no other program can take the port and start listening on it
  // during the connect.
  close(hBound);
}

TEST(SocketConnectTest, SourceAddressIsUsedOrTheConnectFails) {
  const struct {
    const char* label;
    const char* bind;
    bool ok;
    int kind;
    const char* text;  // part of the error text
  } cases[] = {
      {"loopback source", "127.0.0.2", true, 0, ""},
      {"address of no interface", "192.0.2.1", false, 4, "[binding to 192.0.2.1 127.0.0.1:"},
      {"not an address", "1.2.3", false, 6, "Bad bind address: 1.2.3: "},
  };
  for (const auto& c : cases) {
    // A new listener for each case, so HasPending below can only see a connection made by that
    // case.
    CLoopbackPeer peer;
    vSocket s;
    TavTermErr err;
    CStr sErr;
    bool bOk = Connect(s, "127.0.0.1", peer.Port(), err, sErr, c.bind);
    EXPECT_EQ(c.ok, bOk) << c.label << ": " << S(sErr);
    if (c.ok) {
      std::string sFrom;
      // The address as the peer sees it, which proves that the bind took effect and was not merely
      // accepted.
      peer.Accept(&sFrom);
      EXPECT_EQ(c.bind, sFrom) << c.label;
      continue;
    }
    EXPECT_EQ(c.kind, static_cast<int>(err)) << c.label;
    EXPECT_TRUE(Contains(S(sErr), c.text)) << c.label << ": " << S(sErr);
    // The connection never went out from another address.
    EXPECT_FALSE(peer.HasPending()) << c.label;
    EXPECT_EQ(-1, s.GetSocketDescriptor()) << c.label;
  }
}

TEST(SocketConnectTest, BadAddressTextsFailBeforeAnySocketIsMade) {
  const struct {
    const char* label;
    const char* addr;
    const char* text;
  } cases[] = {
      {"bracket without end", "[::1", "Bad IPv6 address: [::1: "},
      {"IPv4 part too large", "1.2.3.999", "Bad IPv4 address: 1.2.3.999: "},
      {"host name", "host.example", "Badly formatted IP address: host.example"},
  };
  for (const auto& c : cases) {
    vSocket s;
    TavTermErr err;
    CStr sErr;
    // This entry point takes addresses, not names: "host.example" is refused as badly formatted
    // instead of being looked up. Port 80 is never contacted, as the text fails first.
    EXPECT_FALSE(s.ConnectSockToIpAddr(c.addr, 80, "", 5, nullptr, err, sErr)) << c.label;
    EXPECT_TRUE(Contains(S(sErr), c.text)) << c.label << ": " << S(sErr);
    EXPECT_EQ(6, static_cast<int>(err)) << c.label;
    EXPECT_EQ(-1, s.GetSocketDescriptor()) << c.label;
  }
}

TEST(SocketConnectTest, PortZeroMeansPort80AfterASoftAssertion) {
  // Must exist before the connect, so that the assertion raised there lands in the capture.
  zemo::test::CAssertCapture capture;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  Connect(s, "127.0.0.1", 0, err, sErr);  // whatever listens on port 80 here
  // The connect's own result is ignored because it depends on the machine. What counts is one
  // report of level 0 and the replaced port, which is in the record whether or not the connect
  // succeeded.
  ASSERT_EQ(1u, capture.Reports().size());
  EXPECT_EQ(0, capture.Reports()[0].nLevel);
  EXPECT_EQ(80u, s.GetExtPort());
}

// Requests a stop from its construction on. A class of the same name exists in socket-io-test.cpp;
// the unnamed namespaces keep the two apart.
class CStopNow : public ICopyCallbacks {
 public:
  CStopNow() { cbSetStop(true, "test stop"); }
};

TEST(SocketConnectTest, StopRequestEndsTheConnectWithTheCallbacksError) {
  CLoopbackPeer peer;
  CStopNow stop;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(Connect(s, "127.0.0.1", peer.Port(), err, sErr, "", &stop));
  EXPECT_EQ(TavTErr_UserStop, err);
  // The callback's own text arrives unchanged, without the "[connecting ...]" prefix that a
  // refused connect gets.
  EXPECT_EQ("test stop", S(sErr));
  EXPECT_FALSE(s.IsSockConnected());
}

TEST(SocketConnectTest, TlsRequestNeverFallsBackToPlainText) {
  CLoopbackPeer peer;
  // A peer that answers the client's hello with bytes that are no TLS.
  std::thread talker([&] {
    // Accept blocks until the client below connects, so the thread may start first.
    const int fd = peer.Accept();
    static const char kNoTls[] = "HTTP/1.0 400 no\r\n\r\n";
    // Leaves out the terminating zero of the literal. The negation uses the result of write, which
    // a plain cast to void does not always do for the compiler's warning.
    if (fd >= 0) (void)!write(fd, kNoTls, sizeof kNoTls - 1);
  });
  vSocket s;
  TavTermErr err;
  CStr sErr;
  // The first `true` asks for TLS, and the two 5 second time-outs limit how long the handshake can
  // wait. After the failure no open connection may remain that a caller could mistake for a
  // protected one.
  EXPECT_FALSE(
      s.ConnectSock("127.0.0.1", "", peer.Port(), "", true, false, 0, 5, 5, 5, nullptr, err, sErr));
  talker.join();
  EXPECT_FALSE(s.IsSockConnected());
  EXPECT_EQ(-1, s.GetSocketDescriptor());
}

TEST(SocketConnectTest, RetryEndsAtOnceOnAnErrorThatIsNotOfTheNetwork) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  // The source address "1.2.3" fails with kind 6, as in the table above. That kind is not one that
  // TavErrNetworkRetry accepts, so another attempt would be pointless.
  EXPECT_FALSE(s.ConnectSockWithRetry("127.0.0.1", "", peer.Port(), "1.2.3", false, false, 0, 3, 5,
                                      0, 0, nullptr, err, sErr));
  EXPECT_EQ(6, static_cast<int>(err));
  EXPECT_FALSE(peer.HasPending());
}

TEST(SocketConnectTest, ErrorKindClasses) {
  // The classes are not nested: 12 may be retried without being a network error, and 6, the kind
  // of bad arguments, is in none of the three.
  for (int k : {0, 2, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 17}) {
    const TavErrType e = static_cast<TavErrType>(k);
    EXPECT_EQ(k == 4, TavErrNetwork(e)) << k;
    EXPECT_EQ(k == 4 || k == 12, TavErrNetworkRetry(TavTermErr(e))) << k;
    EXPECT_EQ(k == 5 || k == 10 || k == 11 || k == 13 || k == 14, TavErrFullStop(e)) << k;
  }
}

// ---------------------------------------------------------------------------
// Adopting and handing over

TEST(SocketAttachTest, AdoptsAnAcceptedDescriptor) {
  CLoopbackPeer listener;
  // A plain descriptor plays the client, so the only vSocket here is the one that adopts the
  // server side.
  int hClient = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(listener.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, connect(hClient, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  sockaddr_in from = {};
  socklen_t nLen = sizeof(from);
  // Accepts directly instead of through listener.Accept, which would record the descriptor and
  // close it in its destructor; here it goes to `s`.
  int hAccepted = accept(listener.ListenFd(), reinterpret_cast<sockaddr*>(&from), &nLen);
  ASSERT_GE(hAccepted, 0);

  vSocket s;
  s.AttachToSocket(hAccepted, reinterpret_cast<sockaddr*>(&from), 7, 8);
  EXPECT_TRUE(s.IsSockConnected());
  EXPECT_EQ("127.0.0.1", S(s.GetHostName()));
  // For an accepted connection our end is the listening side, hence the listener's port.
  EXPECT_EQ(listener.Port(), s.GetOurPort());
  EXPECT_EQ("127.0.0.1", S(s.GetOurHostName()));
  EXPECT_EQ(8, RecvTimeoutOf(hAccepted));
  // Adopting sets no owner, unlike connecting. The next test shows what that means for an abort.
  EXPECT_TRUE(s.m_thread_id.IsNull());

  zemo::test::CAssertCapture capture;
  s.AttachToSocket(hAccepted, reinterpret_cast<sockaddr*>(&from), 7, 8);
  // Attaching to a socket that is already connected breaks a precondition, and the captured text
  // is the exact expression that failed.
  EXPECT_EQ(std::vector<std::string>{"!IsSockConnected()"}, capture.Exprs());
  close(hClient);
}

TEST(SocketAttachTest, AbortOfAnAdoptedSocketWithoutOwnerLeavesClosingToItsUser) {
  CLoopbackPeer listener;
  vSocket client;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Connect(client, "127.0.0.1", listener.Port(), err, sErr)) << S(sErr);
  const int hAccepted = accept(listener.ListenFd(), nullptr, nullptr);
  vSocket s;
  // The peer address may be null.
  s.AttachToSocket(hAccepted, nullptr, 30, 30);
  // Nobody is known to own it, so an abort must not close a descriptor a
  // connection thread may be reading.
  s.DisconnectAbort("server stop");
  // F_GETFD gives -1 for a closed descriptor, so any other value means it is still open.
  EXPECT_NE(-1, fcntl(hAccepted, F_GETFD));
  EXPECT_TRUE(s.WasAborted());
  unsigned char ch = 0;
  bool bEnd = false;
  // The abort only leaves a mark; the next I/O call reports it and closes the descriptor, on the
  // thread that uses it.
  EXPECT_FALSE(s.RecvByte(ch, bEnd, err, sErr));
  EXPECT_TRUE(Contains(S(sErr), "Connection was aborted")) << S(sErr);
  EXPECT_EQ(-1, s.GetSocketDescriptor());
}

TEST(SocketAttachTest, DetachToMovesTheConnection) {
  CLoopbackPeer peer;
  ICopyCallbacks callbacks;
  vSocket src;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Connect(src, "127.0.0.1", peer.Port(), err, sErr, "", &callbacks)) << S(sErr);
  int fd = peer.Accept();
  const int hSock = src.GetSocketDescriptor();

  vSocket target;
  // 77 stands for any thread: the new owner is given by the caller, and it need not be the one
  // that makes the call.
  src.DetachTo(target, TavThreadId(77));
  EXPECT_FALSE(src.IsSockConnected());
  // The source must let go of the descriptor. If both records kept the number, closing one would
  // cut off the other.
  EXPECT_EQ(-1, src.GetSocketDescriptor());
  EXPECT_FALSE(src.m_allow_ipv6);
  EXPECT_EQ(nullptr, src.m_callbacks);
  EXPECT_TRUE(src.GetHostName().IsEmpty());
  EXPECT_TRUE(src.m_thread_id.IsNull());
  EXPECT_TRUE(target.IsSockConnected());
  EXPECT_EQ(hSock, target.GetSocketDescriptor());
  EXPECT_EQ(&callbacks, target.m_callbacks);
  EXPECT_EQ(TavThreadId(77), target.m_thread_id);
  EXPECT_EQ(peer.Port(), target.GetExtPort());

  target.SetCallbacks(nullptr);
  ASSERT_TRUE(target.SendLine("moved", err, sErr)) << S(sErr);
  // `fd` was accepted before the move, so the seven bytes show that the same connection goes on
  // under the new record.
  EXPECT_EQ("moved\r\n", zemo::test::RecvUpTo(fd, 7));
}

// ---------------------------------------------------------------------------
// Closing

TEST(SocketCloseTest, GracefulCloseEndsTheStreamAndKeepsTheShortTimeout) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Connect(s, "127.0.0.1", peer.Port(), err, sErr)) << S(sErr);
  int fd = peer.Accept();
  // Flushed by hand, since SendString alone may leave the text in the buffer.
  ASSERT_TRUE(s.SendString("bye", err, sErr) && s.Flush(err, sErr)) << S(sErr);
  shutdown(fd, SHUT_WR);  // the peer has nothing more, so the drain ends at once
  // The graceful close drains what the peer still sends before closing. On TCP, closing with
  // unread data can send a reset, and the peer might then lose "bye".
  s.DisconnectOnly(false);
  // The drain's time-out of 9 seconds stays in the record after the close; only Init brings back
  // the default of 90.
  EXPECT_EQ(9, s.m_recv_timeout);
  EXPECT_EQ(-1, s.GetSocketDescriptor());
  EXPECT_EQ("bye", zemo::test::RecvUpTo(fd, 100));  // then end of stream, no reset
  s.Init();
  EXPECT_EQ(90, s.m_recv_timeout);
}

TEST(SocketCloseTest, AbortFromTheOwnerClosesEverything) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Connect(s, "127.0.0.1", peer.Port(), err, sErr)) << S(sErr);
  // Called on the thread that connected, so there is no other user to wait for: the descriptor is
  // closed at once and no abort mark remains.
  s.DisconnectAbort("test");
  EXPECT_EQ(-1, s.GetSocketDescriptor());
  EXPECT_FALSE(s.IsSockConnected());
  EXPECT_FALSE(s.WasAborted());
}

TEST(SocketCloseTest, AbortFromAnotherThreadUnblocksTheOwnerWhichCloses) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(s.ConnectSock("127.0.0.1", "", peer.Port(), "", false, false, 0, 5, 30, 30, nullptr,
                            err, sErr))
      << S(sErr);
  peer.Accept();  // the peer sends nothing: the owner's read blocks
  // Either order works: an abort that comes before RecvLine starts is found by it, and one that
  // comes later wakes it. With a 30 second time-out, the wording of the error tells an abort from
  // a mere time-out.
  std::thread aborter([&] { s.DisconnectAbort("test abort"); });
  CStr sLine;
  bool bEnd = false;
  EXPECT_FALSE(s.RecvLine(sLine, 1024, bEnd, err, sErr));
  aborter.join();
  EXPECT_EQ(4, static_cast<int>(err));
  EXPECT_TRUE(Contains(S(sErr), "Connection was aborted")) << S(sErr);
  // An abort must not look like a regular end of the stream, or the caller would take a cut-off
  // line as complete.
  EXPECT_FALSE(bEnd);
  EXPECT_EQ(-1, s.GetSocketDescriptor());  // the owner closed it
  EXPECT_FALSE(s.IsSockConnected());
}

// The aborting thread never closes the descriptor: its number cannot be
// reused while the owner may still be using it. Only the owner closes it.
TEST(SocketCloseTest, AbortFromAnotherThreadLeavesTheDescriptorToTheOwner) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(s.ConnectSock("127.0.0.1", "", peer.Port(), "", false, false, 0, 5, 30, 30, nullptr,
                            err, sErr))
      << S(sErr);
  peer.Accept();
  const int hSock = s.GetSocketDescriptor();
  // Joined on the spot, so the abort has finished before the checks and the owner has made no call
  // in between.
  std::thread([&] { s.DisconnectAbort("test abort"); }).join();
  EXPECT_NE(fcntl(hSock, F_GETFD), -1);
  CStr sLine;
  bool bEnd = false;
  // The owner's next call finds the mark, reports the abort and closes the descriptor.
  EXPECT_FALSE(s.RecvLine(sLine, 1024, bEnd, err, sErr));
  EXPECT_TRUE(Contains(S(sErr), "Connection was aborted")) << S(sErr);
  EXPECT_EQ(-1, s.GetSocketDescriptor());  // the owner closed it
}

TEST(SocketCloseTest, AbortedSocketFailsSendsToo) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Connect(s, "127.0.0.1", peer.Port(), err, sErr)) << S(sErr);
  std::thread([&] { s.DisconnectAbort("test abort"); }).join();
  EXPECT_TRUE(s.WasAborted());
  // IsSockConnected alone does not reveal an abort by another thread; WasAborted does.
  EXPECT_TRUE(s.IsSockConnected());  // until the owner's next I/O
  EXPECT_FALSE(s.SendLine("late", err, sErr));
  // The failure is reported as a send error with the peer's address, and the same call closes the
  // connection.
  EXPECT_TRUE(Contains(S(sErr), "[sending data 127.0.0.1:")) << S(sErr);
  EXPECT_FALSE(s.IsSockConnected());
}

TEST(SocketCloseTest, InvalidateForgetsTheDescriptorWithoutClosingIt) {
  CLoopbackPeer peer;
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Connect(s, "127.0.0.1", peer.Port(), err, sErr)) << S(sErr);
  const int hSock = s.GetSocketDescriptor();
  // From here on the test owns `hSock`: the record has forgotten the number, so Init has nothing
  // to close and the test has to do it at the end.
  s.InvalidateSocketDescriptor();
  s.Init();
  EXPECT_NE(-1, fcntl(hSock, F_GETFD));
  close(hSock);
}

}  // namespace

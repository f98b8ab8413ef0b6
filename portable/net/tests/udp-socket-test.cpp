// Tests of vUdpSocket: binding, datagrams to and from socat and Python
// peers (empty ones too), the poll over several sockets, multicast inside
// a network namespace, and a disconnect from another thread while the
// owner is blocked in a receive.
#include "portable/net/tav-udp-socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "testsupport/netns-test-util.h"
#include "portable/net/tests/socket-test-peer.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::S;

// The tests drive vUdpSocket over real sockets, with socat and Python as peers, and judge it by
// error kind, message text and the global traffic counters. OpenBound supplies a socket on a free
// port, while OpenDescriptors and BlockedInRecvFrom read /proc to see the effect on the process.
// This type adds nothing to ICopyCallbacks; a test sets the stop on it and hands it to Poll.
class CStopCallbacks : public ICopyCallbacks {};

// The count includes ".", ".." and the descriptor of the directory being read, so only the
// difference between two calls means something.
int OpenDescriptors() {
  int n = 0;
  DIR* pDir = opendir("/proc/self/fd");
  while (readdir(pDir)) n++;
  closedir(pDir);
  return n;
}

// A socket bound to 127.0.0.1 on a free port.
void OpenBound(vUdpSocket& sock, ICopyCallbacks* pCallbacks = nullptr) {
  TavTermErr err;
  CStr sErr;
  // A fatal check in a helper leaves only the helper; the calling test goes on.
  ASSERT_TRUE(sock.Create(pCallbacks, err, sErr)) << S(sErr);
  ASSERT_TRUE(sock.Bind("127.0.0.1", 0, err, sErr)) << S(sErr);
  ASSERT_NE(0, sock.GetLocalPort());
}

TEST(UdpSocket, BindAnyOnFreePortWithoutReuse) {
  vUdpSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Create(nullptr, err, sErr));
  ASSERT_TRUE(sock.Bind("", 0, err, sErr)) << S(sErr);
  EXPECT_NE(0, sock.GetLocalPort());
  // Starts at -1, so the 0 expected below must come from getsockopt.
  int nReuse = -1;
  socklen_t nLen = sizeof(nReuse);
  ASSERT_EQ(0, getsockopt(sock.GetDescriptor(), SOL_SOCKET, SO_REUSEADDR, &nReuse, &nLen));
  EXPECT_EQ(0, nReuse);
}

TEST(UdpSocket, BadHostTextsFailBeforeTheSystemIsAsked) {
  vUdpSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Create(nullptr, err, sErr));
  // Host names are not resolved, not even "localhost"; only a numeric address is taken.
  EXPECT_FALSE(sock.Bind("localhost", 0, err, sErr));
  EXPECT_EQ("Wrong IP addr: localhost", S(sErr));
  EXPECT_EQ(0, sock.GetLocalPort()) << "the failed bind touched the socket";

  // The counter is shared by the whole process, so the tests compare its change and not its value.
  int64_t nSentBefore = g_nUdpBytesSent.load();
  EXPECT_FALSE(sock.SendTo("example.org", 9, "x", err, sErr));
  EXPECT_EQ("Wrong IP addr: example.org", S(sErr));
  EXPECT_EQ(nSentBefore, g_nUdpBytesSent.load());
}

TEST(UdpSocket, CreateOnAnOpenSocketClosesTheOldOne) {
  vUdpSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.Create(nullptr, err, sErr));
  // The baseline includes one open socket. Two further Create calls must leave the number as it
  // is, and Close must lower it by one.
  int nOpen = OpenDescriptors();
  ASSERT_TRUE(sock.Create(nullptr, err, sErr));
  ASSERT_TRUE(sock.Create(nullptr, err, sErr));
  EXPECT_EQ(nOpen, OpenDescriptors()) << "Create leaked the socket it held";
  sock.Close();
  EXPECT_EQ(nOpen - 1, OpenDescriptors());
  EXPECT_FALSE(sock.IsOpen());
}

TEST(UdpSocket, DatagramFromSocatWithItsSender) {
  ASSERT_TRUE(zemo::test::HaveProgram("/usr/bin/socat")) << "socat (Debian socat) is missing";
  vUdpSocket sock;
  OpenBound(sock);
  std::string sCmd = "printf 'M-SEARCH\\r\\nHOST: x\\r\\n' | socat -u - UDP4-SENDTO:127.0.0.1:" +
                     std::to_string(sock.GetLocalPort()) + ",sourceport=0";
  // The socket was bound before socat ran, so the datagram already waits in its receive buffer
  // when RecvFrom is called.
  ASSERT_EQ(0, zemo::test::RunShell(sCmd));
  TavTermErr err;
  CStr sData, sFrom;
  CStr sErr;
  int nFromPort = 0;
  ASSERT_TRUE(sock.RecvFrom(5, 32770, sData, sFrom, nFromPort, err, sErr)) << S(sErr);
  EXPECT_EQ("M-SEARCH\r\nHOST: x\r\n", S(sData));
  EXPECT_EQ("127.0.0.1", S(sFrom));
  EXPECT_GT(nFromPort, 0);
}

// A Python peer that echoes each datagram and then sends an empty one.
const char* const kEchoPeer = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print('port', s.getsockname()[1], flush=True)
data, addr = s.recvfrom(70000)
s.sendto(data, addr)
s.sendto(b'', addr)
print('sent', len(data), flush=True)
)";

TEST(UdpSocket, EchoAndEmptyDatagramFromPython) {
  zemo::test::CPeerProcess peer;
  ASSERT_TRUE(peer.StartPiped({"/usr/bin/python3", "-c", kEchoPeer}));
  ASSERT_TRUE(peer.WaitFor("port "));
  // The 5 skips "port ", and stoi stops at the end of the digits.
  int nPeerPort = std::stoi(peer.Output().substr(peer.Output().find("port ") + 5));

  vUdpSocket sock;
  OpenBound(sock);
  TavTermErr err;
  CStr sErr;
  int64_t nSent = g_nUdpBytesSent.load(), nReqs = g_nUdpReqsRecd.load();
  // The length is given because the payload holds a zero byte: 'a', 0, 'b' and 0xff make 4 bytes.
  CStr sPayload("a\0b\xff", 4);
  ASSERT_TRUE(sock.SendTo("127.0.0.1", nPeerPort, sPayload, err, sErr)) << S(sErr);
  EXPECT_EQ(nSent + 4, g_nUdpBytesSent.load());

  CStr sData, sFrom;
  int nFromPort = 0;
  // Of the 4 echoed bytes only 2 fit. The rest is dropped with its datagram, so the next receive
  // gets the empty datagram and not the missing bytes.
  ASSERT_TRUE(sock.RecvFrom(5, 2, sData, sFrom, nFromPort, err, sErr)) << S(sErr);
  EXPECT_EQ("a", S(sData).substr(0, 1));
  EXPECT_EQ(2, sData.GetLength()) << "a datagram longer than the maximum is cut";
  EXPECT_EQ(nPeerPort, nFromPort);

  // Old text is put in so that a receive which leaves sData untouched would be noticed.
  sData = "stale";
  ASSERT_TRUE(sock.RecvFrom(5, 100, sData, sFrom, nFromPort, err, sErr)) << S(sErr);
  EXPECT_EQ(0, sData.GetLength()) << "an empty datagram is received as empty";
  EXPECT_EQ(nPeerPort, nFromPort);
  // The cut datagram and the empty one each count as one request.
  EXPECT_EQ(nReqs + 2, g_nUdpReqsRecd.load());
  EXPECT_TRUE(peer.WaitFor("sent 4"));
}

TEST(UdpSocket, NothingReceivedIsKind12) {
  vUdpSocket sock;
  OpenBound(sock);
  TavTermErr err;
  CStr sErr, sData, sFrom;
  int nPort = 0;
  EXPECT_FALSE(sock.RecvFrom(1, 100, sData, sFrom, nPort, err, sErr));
  EXPECT_EQ(12, static_cast<int>(err.m_eErr));
  EXPECT_EQ("nothing received, timeout", S(sErr));
}

TEST(UdpSocket, PollFindsTheReadableSocket) {
  CTightArray<vUdpSocket> aSockets(2, 2);
  OpenBound(aSockets[0]);
  OpenBound(aSockets[1]);
  CTightArray<unsigned short> aIn(2, 2), aOut;
  aIn[0] = aIn[1] = kTavUdpEventRead | kTavUdpEventError;
  TavTermErr err;
  CStr sErr;
  // With nothing waiting the result is false with the timeout kind, not a success with empty
  // events.
  EXPECT_FALSE(vUdpSocket::Poll(aSockets, aIn, 0, aOut, nullptr, err, sErr));
  EXPECT_EQ(TavTErr_Timeout, err.m_eErr);
  EXPECT_EQ("timeout", S(sErr));

  ASSERT_TRUE(aSockets[0].SendTo("127.0.0.1", aSockets[1].GetLocalPort(), "hi", err, sErr));
  ASSERT_TRUE(vUdpSocket::Poll(aSockets, aIn, -1, aOut, nullptr, err, sErr)) << S(sErr);
  // The result has one entry per socket at the same index, and a quiet socket gets 0.
  ASSERT_EQ(2, aOut.GetSize());
  EXPECT_EQ(0, aOut[0]);
  EXPECT_EQ(kTavUdpEventRead, aOut[1]);
}

TEST(UdpSocket, PollRefusals) {
  TavTermErr err;
  CStr sErr;
  CTightArray<unsigned short> aOut;
  struct {
    const char* pszLabel;
    // nClosed is the index of the socket left unopened; -1 matches no index, so every socket is
    // opened.
    int nSockets, nEvents, nClosed;
    const char* pszText;
  } cases[] = {
      {"no sockets", 0, 0, -1, "no sockets"},
      {"sizes differ", 2, 1, -1, "aSockets size doesn't match aInEvents size (2 != 1)"},
      {"closed socket", 3, 3, 1, "bad socket descriptor in socket 1"},
  };
  for (const auto& c : cases) {
    CTightArray<vUdpSocket> aSockets(c.nSockets, c.nSockets);
    for (int i = 0; i < c.nSockets; i++)
      if (i != c.nClosed) OpenBound(aSockets[i]);
    CTightArray<unsigned short> aIn(c.nEvents, c.nEvents);
    for (int i = 0; i < c.nEvents; i++) aIn[i] = kTavUdpEventRead;
    EXPECT_FALSE(vUdpSocket::Poll(aSockets, aIn, 0, aOut, nullptr, err, sErr)) << c.pszLabel;
    // Refused arguments give the failure kind, which keeps them apart from the timeout that a poll
    // of 0 could also end with.
    EXPECT_EQ(TavTErr_Failure, err.m_eErr) << c.pszLabel;
    EXPECT_EQ(c.pszText, S(sErr)) << c.pszLabel;
  }
}

TEST(UdpSocket, PollSeesAStopRequest) {
  CTightArray<vUdpSocket> aSockets(1, 1);
  OpenBound(aSockets[0]);
  CTightArray<unsigned short> aIn(1, 1), aOut;
  aIn[0] = kTavUdpEventRead;
  CStopCallbacks stop;
  // The stop is set before Poll is called and no datagram is ever sent, so only the stop can
  // explain the return.
  stop.cbSetStop(true, "closing");
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(vUdpSocket::Poll(aSockets, aIn, -1, aOut, &stop, err, sErr));
  EXPECT_EQ(TavTErr_UserStop, err.m_eErr);
}

// Whether thread `nTid` of this process sits in the recvfrom system call.
bool BlockedInRecvFrom(pid_t nTid) {
  // For a blocked thread this file starts with the number of its system call. For a running one it
  // holds a word instead, the read fails and leaves 0, which is not SYS_recvfrom either.
  std::ifstream in("/proc/self/task/" + std::to_string(nTid) + "/syscall");
  long nSyscall = -1;
  in >> nSyscall;
  return nSyscall == SYS_recvfrom;
}

// Regression: another thread closed the descriptor under the blocked
// receive; the number could be reused and the owner read another socket.
TEST(UdpSocket, DisconnectFromAnotherThreadWakesABlockedReceive) {
  vUdpSocket sock;
  // Atomic because the owner sets it while this thread polls it; 0 means that the owner has not
  // got that far.
  std::atomic<pid_t> nTid{0};
  TavTermErr err;
  CStr sErr;
  // Starts as true, so the false expected below must come from RecvFrom.
  bool bRecv = true;
  std::thread owner([&] {
    OpenBound(sock);  // the receiving thread is the owner
    // The folders in /proc/self/task are named by the kernel's thread number, which std::thread
    // does not give.
    nTid = static_cast<pid_t>(syscall(SYS_gettid));
    CStr sData, sFrom;
    int nPort = 0;
    bRecv = sock.RecvFrom(600, 100, sData, sFrom, nPort, err, sErr);
  });
  while (nTid == 0 || !BlockedInRecvFrom(nTid)) std::this_thread::yield();
  // Kept so that the descriptor itself can be asked after Disconnect, whatever the object then
  // reports.
  int hSock = sock.GetDescriptor();
  EXPECT_TRUE(sock.Disconnect());
  // F_GETFD fails with -1 on a closed descriptor, so any other result means that it is still open.
  EXPECT_NE(-1, fcntl(hSock, F_GETFD)) << "the descriptor was closed by a thread that does not own it";
  // After the join, bRecv, err and sErr, which the owner wrote, can be read here without a lock.
  owner.join();
  EXPECT_FALSE(bRecv);
  EXPECT_EQ(TavTErr_Failure, err.m_eErr);
  EXPECT_EQ("UDP socket closed", S(sErr));
  sock.Close();  // now from a thread that is not the owner either: still open
  EXPECT_TRUE(sock.IsOpen());
}

TEST(UdpSocket, MulticastGroupInANamespace) {
  // Outside a namespace the test hands itself over and returns, so the route and port 1900 below
  // are used only inside one.
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  zemo::test::BringUpLoopback();
  ASSERT_EQ(0, zemo::test::RunShell("ip route add 224.0.0.0/4 dev lo"));
  vUdpSocket recv, send;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(recv.Create(nullptr, err, sErr));
  // Has to come before Bind, since the kernel looks at the option while binding.
  ASSERT_TRUE(recv.SetBoolOption(SO_REUSEPORT, 1, err, sErr)) << S(sErr);
  ASSERT_TRUE(recv.Bind("", 1900, err, sErr)) << S(sErr);
  ASSERT_TRUE(recv.JoinMulticastGroup("239.255.255.250", "127.0.0.1", err, sErr)) << S(sErr);
  EXPECT_FALSE(recv.JoinMulticastGroup("ssdp.example", "127.0.0.1", err, sErr));

  ASSERT_TRUE(send.Create(nullptr, err, sErr));
  ASSERT_TRUE(send.Bind("127.0.0.1", 0, err, sErr));
  // Chooses the interface for outgoing group datagrams, which has to be the one the receiver
  // joined on. Unlike the other calls it takes a binary address in network byte order.
  ASSERT_TRUE(send.AssignMulticastInterface(htonl(INADDR_LOOPBACK), err, sErr)) << S(sErr);
  ASSERT_TRUE(send.SendTo("239.255.255.250", 1900, "M-SEARCH * HTTP/1.1\r\n", err, sErr))
      << S(sErr);
  CStr sData, sFrom;
  int nPort = 0;
  ASSERT_TRUE(recv.RecvFrom(5, 1000, sData, sFrom, nPort, err, sErr)) << S(sErr);
  EXPECT_EQ("M-SEARCH * HTTP/1.1\r\n", S(sData));
  EXPECT_EQ("127.0.0.1", S(sFrom));
  // The receiver sees the sender's own address and port, not those of the group.
  EXPECT_EQ(send.GetLocalPort(), nPort);
}

}  // namespace

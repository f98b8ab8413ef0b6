// peer-process-test.cpp: a peer started on a port that another process
// already listens on is not counted as started when the peer must own its
// listener; a peer listening itself is.
#include "testsupport/peer-process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace zemo::test {
namespace {

TEST(PeerProcess, AnotherProcessAnsweringOnThePortIsNotThePeerStarting) {
  int nPort = 0;
  const int fd = ListenLoopback(8, nPort);  // the port taken by someone else
  ASSERT_GE(fd, 0);
  struct Case {
    bool bOwn;
    bool bWant;
  } const cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    CPeerProcess peer;
    peer.RequireOwnListener(c.bOwn);
    int n = nPort;
    // A peer that never binds and ends soon: only the port's other owner answers.
    EXPECT_EQ(peer.Start({"/bin/sleep", "0.3"}, n), c.bWant) << "own listener " << c.bOwn;
  }
  close(fd);
}

TEST(PeerProcess, APeerListeningItselfOwnsItsPort) {
  if (!HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
  int nPort = FreeLoopbackPort();
  ASSERT_GT(nPort, 0);
  CPeerProcess peer;
  peer.RequireOwnListener(true);
  const std::string sScript =
      "import socket,time\n"
      "s=socket.socket()\n"
      "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
      "s.bind(('127.0.0.1'," + std::to_string(nPort) + "))\n"
      "s.listen(8)\n"
      "time.sleep(30)\n";
  EXPECT_TRUE(peer.Start({"/usr/bin/python3", "-c", sScript}, nPort));
}

}  // namespace
}  // namespace zemo::test

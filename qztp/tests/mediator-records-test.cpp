// The mediator's bookkeeping records: the relay legs' `Init` ends both
// connections (the peers see them close) and closes the event, and the
// records free what they own (an account its groups and their devices, a
// session its relay legs; the leak checker of the test build sees any
// left).
#include "qztp/qm-mediator-records.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using CStr = TAV::CStringT<char>;

namespace {

// A connected pair: one end adopted by `sock`, the other returned.
int AdoptOneEnd(vSocket& sock) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  sock.AttachToSocket(fds[0], nullptr, 5000, 5000);
  return fds[1];
}

// Whether the peer of `fd` has closed or reset the connection: a read
// that ends (0) or fails, never one that would wait (the descriptor is
// polled first, bounded).
bool PeerEnded(int fd) {
  struct timeval tv {
    5, 0
  };
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  const ssize_t n = read(fd, &c, 1);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST(MediatorRecords, InitEndsBothLegsClosesTheEventAndClearsTheCounter) {
  QmForwSessionEntry entry;
  EXPECT_EQ(entry.m_nCounter, 0);
  EXPECT_FALSE(entry.m_event.IsOpen());
  const int fdA = AdoptOneEnd(entry.m_sockA);
  const int fdB = AdoptOneEnd(entry.m_sockB);
  ASSERT_GE(fdA, 0);
  ASSERT_GE(fdB, 0);
  ASSERT_TRUE(entry.m_event.CreateEvent("legs", true, false));
  entry.m_nCounter = 42;

  entry.Init();
  EXPECT_TRUE(PeerEnded(fdA));
  EXPECT_TRUE(PeerEnded(fdB));
  EXPECT_FALSE(entry.m_event.IsOpen());
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(entry.m_event.SetEvent(err, sErr));
  EXPECT_EQ(entry.m_nCounter, 0);
  close(fdA);
  close(fdB);
}

TEST(MediatorRecords, RecordsFreeWhatTheyOwn) {
  {
    QmUserEntry user;
    for (const char* pszGroup : {"home", "work"}) {
      auto* pGroup = new QmDeviceGroup;
      pGroup->m_sGroupIdA = pszGroup;
      for (int i = 0; i < 3; ++i) {
        auto* pDevice = new QmDeviceEntry;
        pDevice->m_sCompIdA.Format("%s-%d", pszGroup, i);
        pGroup->m_devices.AddTail(pDevice);
      }
      user.m_groups.SetAt(pszGroup, pGroup);
    }
    QmCompServerEntry comp;
    comp.m_sCompIdA = "Mac1";
    user.m_computers.SetAt("Mac1", comp);
    // Computer ids are looked up in any case.
    EXPECT_NE(user.m_computers.Lookup("MAC1"), nullptr);
    EXPECT_EQ(user.m_groups.GetCount(), 2u);
  }
  int fdPeer = -1;
  {
    QmCommonSessionEntry session;
    session.m_pForw = new QmForwSessionEntry;
    fdPeer = AdoptOneEnd(session.m_pForw->m_sockA);
    ASSERT_GE(fdPeer, 0);
  }
  // The legs went with the session.
  EXPECT_TRUE(PeerEnded(fdPeer));
  close(fdPeer);
}

}  // namespace

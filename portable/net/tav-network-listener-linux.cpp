// tav-network-listener-linux.cpp: the network change listener over a
// netlink routing socket subscribed to IPv4 address changes only.
//
// The socket is non-blocking so that HasSignaled never waits past its
// deadline; between reads it waits in poll(2) for the rest of the time-out,
// so a caller with a time-out does not spin. After a signal the socket is
// drained (at most 1000 reads), so that the rest of the burst of messages
// of one change does not signal again after the caller's Start. When the
// kernel reports that it dropped messages (ENOBUFS, the socket's queue was
// full), the listener signals: a lost new address would never be seen.
#include "portable/net/tav-network-listener.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "portable/core/tav-base.h"
#include "portable/sys/tav-tick.h"

namespace {

// Whether one datagram of netlink messages holds a new IPv4 address.
bool HoldsNewIpv4Address(const char* pBuf, ssize_t nLen) {
  size_t nLeft = static_cast<size_t>(nLen);
  for (auto* pHdr = reinterpret_cast<const nlmsghdr*>(pBuf); NLMSG_OK(pHdr, nLeft);
       pHdr = NLMSG_NEXT(pHdr, nLeft)) {
    if (pHdr->nlmsg_type != RTM_NEWADDR) continue;
    if (pHdr->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) continue;
    auto* pAddr = static_cast<const ifaddrmsg*>(NLMSG_DATA(pHdr));
    if (pAddr->ifa_family == AF_INET) return true;
  }
  return false;
}

}  // namespace

bool TavNetworkListener::Start() {
  signaled = false;
  if (fd >= 0) return true;
  fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  sockaddr_nl addr = {};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_IPV4_IFADDR;
  int nFlags = fcntl(fd, F_GETFL);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || nFlags < 0 ||
      fcntl(fd, F_SETFL, nFlags | O_NONBLOCK) != 0) {
    Stop();
    return false;
  }
  return true;
}

void TavNetworkListener::Stop() {
  signaled = false;
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

bool TavNetworkListener::HasSignaled(unsigned nTimeoutMs) {
  if (signaled) return true;
  if (fd < 0) return false;
  uint32_t nStart = getTickCountInMilliSec();
  alignas(nlmsghdr) char achBuf[8192];
  for (;;) {
    ssize_t n = recv(fd, achBuf, sizeof(achBuf), 0);
    if (n > 0 && HoldsNewIpv4Address(achBuf, n)) {
      signaled = true;
      break;
    }
    if (n < 0 && errno == ENOBUFS) {
      // The kernel dropped messages that did not fit: one of them may have
      // been a new address, and a missed one is never seen again.
      signaled = true;
      break;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    uint32_t nSpent = getTickCountInMilliSec() - nStart;
    if (nSpent >= nTimeoutMs) break;
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd = {fd, POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(nTimeoutMs - nSpent));
    }
  }
  if (!signaled) return false;
  int nReads = 0;
  while (nReads < 1000 && recv(fd, achBuf, sizeof(achBuf), 0) >= 0) nReads++;
  TAV_SOFTASSERT(nReads < 1000);
  return true;
}

// socket-test-peer.h: the far end of a vSocket in the socket tests: a
// listening socket on a kernel-chosen loopback port whose accepted
// connections the test drives with plain system calls.
//
// A connect completes against the listen backlog before `Accept` is
// called, so a test connects its vSocket first and accepts afterwards, on
// the same thread; only transfers larger than the kernel buffers need a
// second thread.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "portable/core/tav-string.h"

namespace zemo::test {

inline std::string S(const TAV::CStringT<char>& s) {
  return std::string(s.GetRawString(), s.GetLength());
}

class CLoopbackPeer {
 public:
  // Listens on `pszAddr` port 0.
  explicit CLoopbackPeer(const char* pszAddr = "127.0.0.1") {
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, pszAddr, &addr.sin_addr);
    EXPECT_EQ(0, bind(m_hListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    EXPECT_EQ(0, listen(m_hListen, 8));
    socklen_t nLen = sizeof(addr);
    getsockname(m_hListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
    m_nPort = ntohs(addr.sin_port);
  }
  ~CLoopbackPeer() {
    for (int fd : m_accepted) close(fd);
    close(m_hListen);
  }
  CLoopbackPeer(const CLoopbackPeer&) = delete;
  CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

  uint32_t Port() const { return m_nPort; }
  int ListenFd() const { return m_hListen; }

  // Takes the next connection (blocking); the peer closes it at the end.
  // `pFrom` gets the connecting address when given.
  int Accept(std::string* pFrom = nullptr) {
    sockaddr_in from = {};
    socklen_t nLen = sizeof(from);
    int fd = accept(m_hListen, reinterpret_cast<sockaddr*>(&from), &nLen);
    EXPECT_GE(fd, 0);
    if (fd >= 0) m_accepted.push_back(fd);
    if (pFrom) {
      char ach[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, ach, sizeof(ach));
      *pFrom = ach;
    }
    return fd;
  }
  // Whether a connection waits to be accepted (looks, never waits).
  bool HasPending() const {
    pollfd pfd = {m_hListen, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
  }
  // Closes an accepted connection early (the test's "peer closes").
  void Close(int fd) {
    for (auto it = m_accepted.begin(); it != m_accepted.end(); ++it) {
      if (*it != fd) continue;
      close(fd);
      m_accepted.erase(it);
      return;
    }
  }

 private:
  int m_hListen = -1;
  uint32_t m_nPort = 0;
  std::vector<int> m_accepted;
};

// Writes all of `s` to `fd`.
inline void SendAll(int fd, const std::string& s) {
  size_t nDone = 0;
  while (nDone < s.size()) {
    ssize_t n = send(fd, s.data() + nDone, s.size() - nDone, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "peer send failed: " << strerror(errno);
    nDone += static_cast<size_t>(n);
  }
}

// Reads from `fd` until `nCount` bytes came or the other end closed.
inline std::string RecvUpTo(int fd, size_t nCount) {
  std::string s;
  char ach[65536];
  while (s.size() < nCount) {
    ssize_t n = recv(fd, ach, std::min(sizeof(ach), nCount - s.size()), 0);
    if (n <= 0) break;
    s.append(ach, static_cast<size_t>(n));
  }
  return s;
}

// Waits until `fd` is readable (the way callers of the non-blocking
// operations wait).
inline void WaitReadable(int fd) {
  pollfd pfd = {fd, POLLIN, 0};
  ASSERT_EQ(1, poll(&pfd, 1, 10000));
}

}  // namespace zemo::test

// http-server-txn-pair.h: a loopback connection for the server
// transaction tests: the server end is a vSocket that adopted the accepted
// descriptor, the client end a raw descriptor the test writes exact request
// bytes to and reads the answer from.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"

namespace zemo::test {

inline std::string Std(const TAV::CStringT<char>& s) {
  return std::string(s.GetRawString(), s.GetLength());
}
inline TAV::CStringT<char> Tav(const std::string& s) {
  return TAV::CStringT<char>(s.data(), static_cast<int>(s.size()));
}

class CServerTxnPair {
 public:
  CServerTxnPair() {
    int hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(hListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    EXPECT_EQ(0, listen(hListen, 1));
    socklen_t nLen = sizeof(addr);
    getsockname(hListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
    m_hClient = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(0, connect(m_hClient, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    sockaddr_in from = {};
    nLen = sizeof(from);
    int hServer = accept(hListen, reinterpret_cast<sockaddr*>(&from), &nLen);
    close(hListen);
    m_srv.AttachToSocket(hServer, reinterpret_cast<sockaddr*>(&from), 10, 10);
  }
  ~CServerTxnPair() {
    m_srv.DisconnectSilent();
    if (m_hClient >= 0) close(m_hClient);
  }
  CServerTxnPair(const CServerTxnPair&) = delete;
  CServerTxnPair& operator=(const CServerTxnPair&) = delete;

  vSocket& Server() { return m_srv; }
  // The client end, for a test that writes from a thread of its own.
  int ClientFd() const { return m_hClient; }

  void Send(const std::string& s) {
    size_t nDone = 0;
    while (nDone < s.size()) {
      ssize_t n = send(m_hClient, s.data() + nDone, s.size() - nDone, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      nDone += static_cast<size_t>(n);
    }
  }
  // Ends the client's sending direction (the server sees end of stream).
  void ShutdownSend() { shutdown(m_hClient, SHUT_WR); }

  // Whatever the server wrote until it closed (a 10-second guard against a
  // hang, never a timing check).
  std::string ReadToEof() {
    std::string s;
    while (ReadSome(s)) {
    }
    return s;
  }
  // Reads until `s` holds at least `nBytes` or the server closed.
  std::string ReadAtLeast(size_t nBytes) {
    std::string s;
    while (s.size() < nBytes && ReadSome(s)) {
    }
    return s;
  }
  // Reads until the text holds `sEnd` or the server closed.
  std::string ReadUntil(const std::string& sEnd) {
    std::string s;
    while (s.find(sEnd) == std::string::npos && ReadSome(s)) {
    }
    return s;
  }
  // One response: the head, then as many bytes as its "Content-Length"
  // says (none without one).
  std::string ReadResponse() {
    std::string s = ReadUntil("\r\n\r\n");
    size_t iLen = s.find("Content-Length: ");
    if (iLen == std::string::npos) return s;
    size_t nBody = std::stoul(s.substr(iLen + 16));
    size_t nHead = s.find("\r\n\r\n") + 4;
    while (s.size() < nHead + nBody && ReadSome(s)) {
    }
    return s;
  }
  // Closes the client end (a server waiting for the peer's close returns).
  void CloseClient() {
    if (m_hClient >= 0) close(m_hClient);
    m_hClient = -1;
  }
  // Whether bytes wait for the client right now (looks, never waits).
  bool HasBytes() {
    pollfd pfd = {m_hClient, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
  }

 private:
  bool ReadSome(std::string& s) {
    pollfd pfd = {m_hClient, POLLIN, 0};
    if (poll(&pfd, 1, 10000) != 1) return false;
    char ach[65536];
    ssize_t n = recv(m_hClient, ach, sizeof(ach), 0);
    if (n <= 0) return false;
    s.append(ach, static_cast<size_t>(n));
    return true;
  }

  vSocket m_srv;
  int m_hClient = -1;
};

}  // namespace zemo::test

// http-fixture-server.h: loopback peers for the request sender and the
// entry point tests.
//
// `CHttpFixtureServer` listens on 127.0.0.1 (or ::1) on a kernel-chosen
// port and serves every accepted connection on a thread of its own: it
// reads one request at a time (head, then a body by Content-Length or in
// chunked coding), records its exact bytes, and writes what the test's
// responder returns, closing the connection when asked. `CTcpPair` is a
// connected loopback TCP pair for tests that drive a socket by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zemo::test {

struct HttpFixtureReply {
  std::string sBytes;   // written as they are; empty: nothing written
  bool bClose = false;  // close the connection after writing
};

class CHttpFixtureServer {
 public:
  // nIndex counts requests over all connections from 0.
  using Responder = std::function<HttpFixtureReply(int nIndex, const std::string& sRequest)>;

  explicit CHttpFixtureServer(Responder responder, bool bIpv6 = false)
      : m_responder(std::move(responder)) {
    m_fdListen = socket(bIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int nOne = 1;
    setsockopt(m_fdListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    sockaddr_storage ss{};
    socklen_t nLen;
    if (bIpv6) {
      auto* p = reinterpret_cast<sockaddr_in6*>(&ss);
      p->sin6_family = AF_INET6;
      p->sin6_addr = in6addr_loopback;
      nLen = sizeof(*p);
    } else {
      auto* p = reinterpret_cast<sockaddr_in*>(&ss);
      p->sin_family = AF_INET;
      p->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      nLen = sizeof(*p);
    }
    m_bOk = bind(m_fdListen, reinterpret_cast<sockaddr*>(&ss), nLen) == 0 &&
            listen(m_fdListen, 64) == 0 &&
            getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&ss), &nLen) == 0;
    m_nPort = ntohs(bIpv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (m_bOk) m_acceptThread = std::thread([this] { AcceptLoop(); });
  }

  ~CHttpFixtureServer() {
    m_bStop = true;
    shutdown(m_fdListen, SHUT_RDWR);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (int fd : m_openFds) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_connThreads) t.join();
    close(m_fdListen);
  }

  bool IsOk() const { return m_bOk; }
  int Port() const { return m_nPort; }
  int Accepted() const { return m_nAccepted.load(); }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      int fd = accept(m_fdListen, nullptr, nullptr);
      if (fd < 0 || m_bStop) {
        if (fd >= 0) close(fd);
        return;
      }
      ++m_nAccepted;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_openFds.push_back(fd);
      m_connThreads.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Bytes are taken from `sBuf` first, then from the socket; false at the
  // end of the stream.
  static bool Fill(int fd, std::string& sBuf) {
    char ach[65536];
    ssize_t n = recv(fd, ach, sizeof(ach), 0);
    if (n <= 0) return false;
    sBuf.append(ach, static_cast<size_t>(n));
    return true;
  }

  static bool ReadUntil(int fd, std::string& sBuf, const std::string& sEnd, size_t nFrom,
                        size_t& nPos) {
    while ((nPos = sBuf.find(sEnd, nFrom)) == std::string::npos) {
      if (!Fill(fd, sBuf)) return false;
    }
    return true;
  }

  static bool ReadCount(int fd, std::string& sBuf, size_t nCount) {
    while (sBuf.size() < nCount) {
      if (!Fill(fd, sBuf)) return false;
    }
    return true;
  }

  static std::string HeaderValue(const std::string& sHead, const std::string& sName) {
    std::string sLower;
    for (char c : sHead) sLower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t n = sLower.find("\r\n" + sName + ":");
    if (n == std::string::npos) return "";
    n += sName.size() + 3;
    size_t nEnd = sHead.find("\r\n", n);
    std::string s = sHead.substr(n, nEnd - n);
    while (!s.empty() && s[0] == ' ') s.erase(0, 1);
    return s;
  }

  // One whole request from the front of `sBuf` into `sRequest`.
  static bool ReadRequest(int fd, std::string& sBuf, std::string& sRequest) {
    size_t nHeadEnd;
    if (!ReadUntil(fd, sBuf, "\r\n\r\n", 0, nHeadEnd)) return false;
    size_t nEnd = nHeadEnd + 4;
    std::string sHead = sBuf.substr(0, nEnd);
    if (HeaderValue(sHead, "transfer-encoding") == "chunked") {
      for (;;) {
        size_t nLineEnd;
        if (!ReadUntil(fd, sBuf, "\r\n", nEnd, nLineEnd)) return false;
        size_t nSize = std::strtoul(sBuf.substr(nEnd, nLineEnd - nEnd).c_str(), nullptr, 16);
        nEnd = nLineEnd + 2 + nSize + 2;
        if (!ReadCount(fd, sBuf, nEnd)) return false;
        if (nSize == 0) break;
      }
    } else {
      nEnd += std::strtoul(HeaderValue(sHead, "content-length").c_str(), nullptr, 10);
      if (!ReadCount(fd, sBuf, nEnd)) return false;
    }
    sRequest = sBuf.substr(0, nEnd);
    sBuf.erase(0, nEnd);
    return true;
  }

  void Serve(int fd) {
    std::string sBuf, sRequest;
    while (!m_bStop && ReadRequest(fd, sBuf, sRequest)) {
      int nIndex;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        nIndex = static_cast<int>(m_requests.size());
        m_requests.push_back(sRequest);
      }
      HttpFixtureReply reply = m_responder(nIndex, sRequest);
      size_t nSent = 0;
      while (nSent < reply.sBytes.size()) {
        ssize_t n =
            send(fd, reply.sBytes.data() + nSent, reply.sBytes.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) break;
        nSent += static_cast<size_t>(n);
      }
      if (reply.bClose) break;
    }
    shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_openFds.begin(); it != m_openFds.end(); ++it) {
      if (*it == fd) {
        m_openFds.erase(it);
        break;
      }
    }
    close(fd);
  }

  Responder m_responder;
  int m_fdListen = -1;
  int m_nPort = 0;
  bool m_bOk = false;
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nAccepted{0};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<int> m_openFds;
  std::vector<std::thread> m_connThreads;
  std::thread m_acceptThread;
};

// A response with a body and its Content-Length.
inline std::string HttpFixtureResponse(int nStatus, const std::string& sBody,
                                       const std::string& sExtraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(nStatus) +
         " X\r\nContent-Length: " + std::to_string(sBody.size()) + "\r\n" + sExtraHeaders + "\r\n" +
         sBody;
}

// A connected loopback TCP pair: `fdClient` for the code under test,
// `fdPeer` for the test.
class CTcpPair {
 public:
  CTcpPair() {
    int fdListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof(addr);
    bind(fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(fdListen, 1);
    getsockname(fdListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
    fdClient = socket(AF_INET, SOCK_STREAM, 0);
    m_bOk = connect(fdClient, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    peerAddr = addr;
    fdPeer = accept(fdListen, nullptr, nullptr);
    close(fdListen);
  }
  ~CTcpPair() {
    if (fdPeer >= 0) close(fdPeer);
  }

  bool IsOk() const { return m_bOk && fdPeer >= 0; }
  // Everything the client end sends until it shuts its sending side down
  // (the test does that with `shutdown(fd, SHUT_WR)`); the wait is only a
  // guard against a hung test.
  std::string ReadToEof() const {
    std::string s;
    char ach[65536];
    pollfd p{fdPeer, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      ssize_t n = recv(fdPeer, ach, sizeof(ach), 0);
      if (n <= 0) break;
      s.append(ach, static_cast<size_t>(n));
    }
    return s;
  }
  void Write(const std::string& s) const { send(fdPeer, s.data(), s.size(), MSG_NOSIGNAL); }
  void ClosePeer() {
    close(fdPeer);
    fdPeer = -1;
  }

  int fdClient = -1;  // handed to the code under test, which closes it
  int fdPeer = -1;
  sockaddr_in peerAddr{};

 private:
  bool m_bOk = false;
};

}  // namespace zemo::test

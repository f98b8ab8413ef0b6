// describe-test.cpp: the bounds of a description download: a body larger
// than the limit (with a length, chunked, or running to the close) and a
// device that answers too slowly are refused; a small one is read.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "smb/discovery/tav-smb-discovery.h"

namespace zemo::test {
namespace {

using Str = TAV::CStringT<char>;

// Answers every connection on a loopback port with `fn` (the socket).
class CHttpStandIn {
 public:
  template <typename Fn>
  explicit CHttpStandIn(Fn fn) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
    listen(m_fd, 8);
    m_thread = std::thread([this, fn] {
      for (;;) {
        int c = accept(m_fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)!read(c, buf, sizeof(buf));
        fn(c, m_bStop);
        close(c);
      }
    });
  }
  ~CHttpStandIn() {
    m_bStop = true;
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_nPort) + "/d.xml"; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

void Send(int c, const std::string& s) { (void)!write(c, s.data(), s.size()); }

TEST(DescriptionDownload, SizeBounds) {
  const std::string sBig(kRadidaDescriptionMaxBytes + 1, 'x');
  struct {
    const char* pszWhat;
    std::string sReply;
    bool bOk;
  } cases[] = {
      {"small, with a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<a/>\n", true},
      {"too large, with a length",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(sBig.size()) + "\r\n\r\n" + sBig,
       false},
      {"too large, chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" + sBig.substr(0, 65536) +
           "\r\n10000\r\n" + sBig.substr(0, 65536) + "\r\n10000\r\n" + sBig.substr(0, 65536) +
           "\r\n10000\r\n" + sBig.substr(0, 65536) + "\r\n10000\r\n" + sBig.substr(0, 65536) +
           "\r\n0\r\n\r\n",
       false},
      {"too large, to the close", "HTTP/1.0 200 OK\r\n\r\n" + sBig, false},
  };
  for (const auto& c : cases) {
    std::string sReply = c.sReply;
    CHttpStandIn srv([sReply](int fd, std::atomic<bool>&) { Send(fd, sReply); });
    Str sBody, sErr;
    TavTermErr err;
    bool bOk =
        RadidaFetchDescription(srv.Url().c_str(), "GET", Str(), Str(), sBody, nullptr, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.pszWhat << ": " << sErr.GetRawString();
    if (bOk)
      EXPECT_STREQ(sBody.GetRawString(), "<a/>\n");
    else
      EXPECT_STREQ(sErr.GetRawString(), "description too large") << c.pszWhat;
  }
}

TEST(DescriptionDownload, ASlowDeviceIsLeft) {
  g_nRadidaDescriptionMaxSeconds = 1;
  // Headers, then one byte of a long body now and then, for ever.
  CHttpStandIn srv([](int fd, std::atomic<bool>& bStop) {
    Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    while (!bStop) {
      if (write(fd, "x", 1) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  Str sBody, sErr;
  TavTermErr err;
  EXPECT_FALSE(
      RadidaFetchDescription(srv.Url().c_str(), "GET", Str(), Str(), sBody, nullptr, err, sErr));
  EXPECT_NE(std::string(sErr.GetRawString()).find("description download too slow"),
            std::string::npos)
      << sErr.GetRawString();
  g_nRadidaDescriptionMaxSeconds = 10;
}

}  // namespace
}  // namespace zemo::test

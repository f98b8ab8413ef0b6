// http-head-bench.cpp: reading request heads from a stream socket: the
// server's head reader (`vHttpRecvRequestHeader`, lines found by search in
// the socket's buffer, headers filed in the header collection) against a
// plain reader over the C library's recv and std::string doing the same
// work (lines split at CR LF, names checked and lower-cased, values
// trimmed, repeats joined in a std::map). 20000 heads of 16 header lines
// each come from a writer thread over loopback TCP; an iteration ends
// when the last head is read.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <thread>

#include "portable/http/tav-http-recv-headers.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kHeads = 20000;

const std::string& HeadText() {
  static const std::string s =
      "GET /files/some/folder/and/a/file%20name.txt?offset=0&length=65536 HTTP/1.1\r\n"
      "Host: computer.example.net:8443\r\n"
      "User-Agent: Zemo/3.2.1.0 (Linux x86_64)\r\n"
      "Accept: */*\r\n"
      "Accept-Encoding: gzip, deflate\r\n"
      "Accept-Language: en-GB,en;q=0.9\r\n"
      "Connection: keep-alive\r\n"
      "Cookie: session=0123456789abcdef0123456789abcdef\r\n"
      "X-Tav-Session: 6f1e2d3c4b5a69788796a5b4c3d2e1f0\r\n"
      "X-Tav-Seqno: 12345\r\n"
      "X-Forwarded-For: 192.0.2.10\r\n"
      "Cache-Control: no-cache\r\n"
      "Pragma: no-cache\r\n"
      "Referer: https://computer.example.net:8443/files/some/folder/\r\n"
      "X-Request-Id: 9b2f6c1e-55aa-4a7e-8d1b-3c2e1f0a9b8c\r\n"
      "Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789\r\n"
      "\r\n";
  return s;
}

// A loopback TCP connection and a thread writing every head into one end.
class CHeadStream {
 public:
  CHeadStream() {
    int nPort = 0;
    const int fdListen = zemo::test::ListenLoopback(1, nPort);
    m_fds[1] = zemo::test::ConnectLoopback(nPort);
    m_fds[0] = accept(fdListen, nullptr, nullptr);
    close(fdListen);
    m_writer = std::thread([this] {
      std::string sBlock;
      for (int i = 0; i < 64; ++i) sBlock += HeadText();
      for (int i = 0; i < kHeads; i += 64) {
        size_t nDone = 0;
        while (nDone < sBlock.size()) {
          const ssize_t n =
              send(m_fds[1], sBlock.data() + nDone, sBlock.size() - nDone, MSG_NOSIGNAL);
          if (n <= 0) return;
          nDone += static_cast<size_t>(n);
        }
      }
    });
  }
  // Closes the reading end unless it was taken, so a writer blocked on a
  // reader that gave up ends too.
  ~CHeadStream() {
    if (m_fds[0] >= 0) close(m_fds[0]);
    m_writer.join();
    if (m_fds[1] >= 0) close(m_fds[1]);
  }
  // The reading end, handed over to a vSocket that closes it.
  int TakeReader() {
    const int fd = m_fds[0];
    m_fds[0] = -1;
    return fd;
  }
  int Reader() const { return m_fds[0]; }

 private:
  int m_fds[2] = {-1, -1};
  std::thread m_writer;
};

void BM_HeadRead_tav(benchmark::State& state) {
  for (auto _ : state) {
    CHeadStream stream;
    vSocket sock;
    sock.AttachToSocket(stream.TakeReader(), nullptr, 30, 30);
    TavTermErr err;
    CStr sErr;
    for (int i = 0; i < kHeads; ++i) {
      CTavHttpHeaders headers;
      CStr sFirst;
      int64_t nBodyLen = 0, nBytes = 0;
      bool bClose = false, bEnd = false;
      int nRefuse = 0;
      if (!vHttpRecvRequestHeader(sock, nBodyLen, headers, sFirst, bClose, bEnd, nBytes, nRefuse,
                                  err, sErr))
        return state.SkipWithError(sErr.GetRawString());
      benchmark::DoNotOptimize(headers.GetCount());
    }
    sock.DisconnectSilent();
  }
  state.SetItemsProcessed(state.iterations() * kHeads);
}

// The same job over recv and std::string.
class CStdHeadReader {
 public:
  explicit CStdHeadReader(int fd) : m_fd(fd) {}
  bool ReadHead(std::string& sFirst, std::map<std::string, std::string>& headers) {
    std::string sLine;
    if (!ReadLine(sFirst)) return false;
    while (ReadLine(sLine)) {
      if (sLine.empty()) return true;
      const size_t iColon = sLine.find(':');
      if (iColon == std::string::npos || iColon == 0) return false;
      for (size_t i = 0; i < iColon; ++i)
        if (static_cast<unsigned char>(sLine[i]) <= 0x20) return false;
      std::string sKey = sLine.substr(0, iColon);
      std::transform(sKey.begin(), sKey.end(), sKey.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      const size_t iFrom = sLine.find_first_not_of(" \t", iColon + 1);
      const size_t iTo = sLine.find_last_not_of(" \t");
      std::string sValue =
          iFrom == std::string::npos ? std::string() : sLine.substr(iFrom, iTo + 1 - iFrom);
      auto [it, bNew] = headers.emplace(std::move(sKey), sValue);
      if (!bNew) it->second += "; " + sValue;
    }
    return false;
  }

 private:
  bool ReadLine(std::string& sLine) {
    for (;;) {
      const size_t iLf = m_sBuf.find('\n', m_nPos);
      if (iLf != std::string::npos) {
        if (iLf == m_nPos || m_sBuf[iLf - 1] != '\r') return false;
        sLine.assign(m_sBuf, m_nPos, iLf - 1 - m_nPos);
        m_nPos = iLf + 1;
        return true;
      }
      m_sBuf.erase(0, m_nPos);
      m_nPos = 0;
      char buf[262144];
      const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
      if (n <= 0) return false;
      m_sBuf.append(buf, static_cast<size_t>(n));
    }
  }

  int m_fd;
  std::string m_sBuf;
  size_t m_nPos = 0;
};

void BM_HeadRead_std(benchmark::State& state) {
  for (auto _ : state) {
    CHeadStream stream;
    CStdHeadReader reader(stream.Reader());
    for (int i = 0; i < kHeads; ++i) {
      std::map<std::string, std::string> headers;
      std::string sFirst;
      if (!reader.ReadHead(sFirst, headers)) return state.SkipWithError("bad head");
      benchmark::DoNotOptimize(headers.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kHeads);
}

BENCHMARK(BM_HeadRead_tav)->Name("http request heads 20k/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadRead_std)->Name("http request heads 20k/std")->Unit(benchmark::kMillisecond);

}  // namespace

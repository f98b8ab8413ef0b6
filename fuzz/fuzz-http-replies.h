// fuzz-http-replies.h: the check that what a server sent on a connection
// is well-formed HTTP: interim 1xx responses, then a status line
// "HTTP/1.x NNN reason", header lines "name: value" without bare CR or LF,
// a blank line and a body of the announced "Content-Length" (none after a
// HEAD), at most one reply per request read; and the client's side of
// the socket pair the targets serve on.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz-files.h"

namespace zemo_fuzz {

// Sends all of `n` bytes at `p` on `fd`, then ends the sending side.
inline void SendAllAndShutdown(int fd, const char* p, size_t n) {
  size_t nSent = 0;
  while (nSent < n) {
    const ssize_t nNow = send(fd, p + nSent, n - nSent, MSG_NOSIGNAL);
    if (nNow < 0 && errno == EINTR) continue;  // libFuzzer's timer signal
    Check(nNow > 0);
    nSent += static_cast<size_t>(nNow);
  }
  shutdown(fd, SHUT_WR);
}

// Reads what the server sends until it ends its side, then closes `fd`.
// `onFirst` (when set) runs once the first bytes have come.
inline void ReadToEnd(int fd, std::string& sOut, const std::function<void()>& onFirst = {}) {
  char ach[65536];
  for (;;) {
    const ssize_t n = recv(fd, ach, sizeof(ach), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (sOut.empty() && onFirst) onFirst();
    sOut.append(ach, static_cast<size_t>(n));
  }
  close(fd);
}

inline bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// One response head starting at `i`; advances `i` past its blank line.
// `nLength` is its Content-Length (-1 none), `bChunked` its framing.
inline bool ParseHead(const std::string& s, size_t& i, int& nStatus, int64_t& nLength,
                      bool& bChunked) {
  const size_t iEnd = s.find("\r\n\r\n", i);
  if (iEnd == std::string::npos) return false;
  const std::string sHead = s.substr(i, iEnd + 2 - i);
  i = iEnd + 4;
  const size_t iLine = sHead.find("\r\n");
  const std::string sFirst = sHead.substr(0, iLine);
  if (sFirst.size() < 13 || sFirst.compare(0, 7, "HTTP/1.") != 0 ||
      (sFirst[7] != '0' && sFirst[7] != '1') || sFirst[8] != ' ' || !IsDigit(sFirst[9]) ||
      !IsDigit(sFirst[10]) || !IsDigit(sFirst[11]) || sFirst[12] != ' ')
    return false;
  nStatus = std::atoi(sFirst.substr(9, 3).c_str());
  nLength = -1;
  bChunked = false;
  for (size_t iAt = iLine + 2; iAt < sHead.size();) {
    const size_t iNext = sHead.find("\r\n", iAt);
    const std::string sLine = sHead.substr(iAt, iNext - iAt);
    iAt = iNext + 2;
    if (sLine.find('\r') != std::string::npos || sLine.find('\n') != std::string::npos)
      return false;
    const size_t iColon = sLine.find(':');
    if (iColon == 0 || iColon == std::string::npos) return false;
    for (size_t k = 0; k < iColon; ++k) {
      const unsigned char ch = static_cast<unsigned char>(sLine[k]);
      if (ch <= ' ' || ch >= 0x7f) return false;
    }
    std::string sName = sLine.substr(0, iColon);
    for (char& ch : sName) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    std::string sValue = sLine.substr(iColon + 1);
    while (!sValue.empty() && sValue[0] == ' ') sValue.erase(0, 1);
    if (sName == "content-length") {
      if (sValue.empty() || sValue.size() > 18 || nLength != -1) return false;
      for (char ch : sValue)
        if (!IsDigit(ch)) return false;
      nLength = std::atoll(sValue.c_str());
    } else if (sName == "transfer-encoding") {
      bChunked = true;
    }
  }
  return true;
}

// The replies, in order, to requests of which `heads` tells the HEADs; a
// refused malformed head is answered too, so there is at most one reply
// per request read.
inline void CheckReplies(const std::string& s, const std::vector<bool>& heads) {
  size_t i = 0;
  for (size_t k = 0; i < s.size(); ++k) {
    Check(k < heads.size());
    int nStatus = 0;
    int64_t nLength = -1;
    bool bChunked = false;
    do {
      Check(ParseHead(s, i, nStatus, nLength, bChunked));
    } while (nStatus >= 100 && nStatus < 200);
    Check(nStatus >= 200 && nStatus <= 599);
    if (heads[k]) continue;
    Check(!bChunked && nLength >= 0 && static_cast<uint64_t>(nLength) <= s.size() - i);
    i += static_cast<size_t>(nLength);
  }
}

}  // namespace zemo_fuzz

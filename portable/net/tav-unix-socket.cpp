// tav-unix-socket.cpp: the blocking Unix domain socket client.
#include "portable/net/tav-unix-socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "portable/net/tav-socket-base.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

}  // namespace

void TavUnixDomainSocket::Init() {
  m_fd = -1;
  memset(&m_addr, 0, sizeof m_addr);
  m_pCallbacks = nullptr;
}

void TavUnixDomainSocket::Disconnect() {
  if (m_fd != -1) close(m_fd);
  Init();
}

CStr TavUnixDomainSocket::GetDescr() const {
  return CStr(m_addr.sun_path, static_cast<int>(strnlen(m_addr.sun_path, sizeof m_addr.sun_path)));
}

bool TavUnixDomainSocket::ShouldStop(TavTermErr& err, CStr& sErr) {
  return m_pCallbacks != nullptr && m_pCallbacks->cbShouldStop(err, sErr);
}

bool TavUnixDomainSocket::Connect(const CStr& sPath, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                  CStr& sErr) {
  Disconnect();
  m_pCallbacks = pCallbacks;
  if (sPath.GetLength() > kMaxPath) return Fail("path too long", err, sErr);
  // An empty path, or one cut short by a zero byte, would name a socket in
  // Linux's abstract namespace (a first byte of zero) or another file.
  if (sPath.IsEmpty() ||
      memchr(sPath.GetRawString(), 0, static_cast<size_t>(sPath.GetLength())) != nullptr)
    return Fail("invalid path", err, sErr);
  m_addr.sun_family = AF_UNIX;
  memcpy(m_addr.sun_path, sPath.GetRawString(), static_cast<size_t>(sPath.GetLength()));
  m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    m_fd = -1;
    return TavSockSetError(errno, -1, "creating socket", GetDescr(), err, sErr);
  }
  if (connect(m_fd, reinterpret_cast<const sockaddr*>(&m_addr), sizeof m_addr) != 0) {
    const int nErr = errno;
    close(m_fd);
    m_fd = -1;
    return TavSockSetError(nErr, -1, "connecting socket", GetDescr(), err, sErr);
  }
  return true;
}

bool TavUnixDomainSocket::Send(const unsigned char* pData, unsigned long nSize, TavTermErr& err,
                               CStr& sErr) {
  if (pData == nullptr) return Fail("NULL buffer", err, sErr);
  unsigned long nSent = 0;
  do {
    if (ShouldStop(err, sErr)) return false;
    // send with MSG_NOSIGNAL rather than write: a peer that has gone must
    // fail this call, not end the process with SIGPIPE.
    const ssize_t n = send(m_fd, pData + nSent, nSize - nSent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return TavSockSetError(errno, m_fd, "sending", GetDescr(), err, sErr);
    }
    nSent += static_cast<unsigned long>(n);
  } while (nSent < nSize);
  return true;
}

bool TavUnixDomainSocket::Receive(unsigned char* pBuf, unsigned long nSize, bool& bClosed,
                                  TavTermErr& err, CStr& sErr) {
  bClosed = false;
  if (pBuf == nullptr) return Fail("NULL buffer", err, sErr);
  unsigned long nRead = 0;
  while (nRead < nSize) {
    if (ShouldStop(err, sErr)) return false;
    const ssize_t n = recv(m_fd, pBuf + nRead, nSize - nRead, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return TavSockSetError(errno, m_fd, "receiving", GetDescr(), err, sErr);
    }
    if (n == 0) {
      bClosed = true;
      return Fail("connection closed by server", err, sErr);
    }
    nRead += static_cast<unsigned long>(n);
  }
  return true;
}

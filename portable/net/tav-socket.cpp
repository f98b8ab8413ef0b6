// tav-socket.cpp: the life of a vSocket apart from connecting and I/O:
// reset, buffers, adopting an accepted descriptor, handing a connection
// over, the three ways of closing, descriptor options and addresses.
//
// Closing is the one place where two threads meet. The owner closes under
// `m_sock_lock`; another thread that aborts takes the same lock and only
// shuts the connection down (it never closes the descriptor), so the
// descriptor number stays the owner's until the owner closes it and cannot
// be handed to a new file or socket of the process while the owner still
// reads or writes it.
#include "portable/net/tav-socket.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket-send-behind.h"
#include "portable/sys/tav-log.h"

int64_t TavSockNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TAV::CStringT<char> TavSockTlsErrorText() {
  char ach[256] = {};
  unsigned long nCode = ERR_peek_error();
  if (nCode != 0) ERR_error_string_n(nCode, ach, sizeof(ach));
  return TAV::CStringT<char>(ach);
}

vSocket::vSocket() {}

vSocket::~vSocket() {
  DisconnectOnly(true);
  if (m_pSSL_instance) SSL_free(m_pSSL_instance);
  std::free(m_recv_buf);
  std::free(m_send_buf);
}

void vSocket::Init() {
  // Under the lock: an abort from another thread reads the names, the
  // owner and the descriptor while the owner may be resetting them.
  QzCritSecLock lock(m_sock_lock, "vSocket::Init");
  DisconnectOnly(true);
  if (m_pSSL_instance) SSL_free(m_pSSL_instance);
  m_pSSL_instance = nullptr;
  AllocateRecvBuffer(0);
  AllocateSendBuffer(0);
  m_record_file.Init(false);
  m_sock = -1;
  m_thread_id.SetNull();
  std::memset(&m_peer_addr, 0, sizeof(m_peer_addr));
  m_ext_port = 0;
  m_host_name.Empty();
  m_ip_addr.Empty();
  std::memset(&m_our_addr, 0, sizeof(m_our_addr));
  m_our_port = 0;
  m_bSSL = false;
  m_tls_read_starved = false;
  m_allow_ipv6 = true;
  m_pSSL_ctx = nullptr;
  // A session offered for reuse and not taken by a switch holds a
  // reference of its own.
  if (m_pSSL_reuse_session) SSL_SESSION_free(m_pSSL_reuse_session);
  m_pSSL_reuse_session = nullptr;
  m_callbacks = nullptr;
  m_connected = false;
  m_skip_cert_check = false;
  m_client_cert.Empty();
  m_nonblocking_send = false;
  m_send_timeout = m_recv_timeout = m_recv_timeout_after_data = kTavSocketDefaultTimeout;
  m_bytes_sent = m_bytes_recv = 0;
  m_recording = m_record_recv_line = m_replaying = false;
  m_record_path.Empty();
  m_record_col = 0;
  m_aborted.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Buffers

namespace {

// Resizes `*ppBuf` to `nSize` bytes keeping its content; false (buffer
// left as it was) when memory runs out.
bool ResizeBuffer(unsigned char** ppBuf, int nSize) {
  void* p = std::realloc(*ppBuf, static_cast<size_t>(nSize));
  if (!p) return false;
  *ppBuf = static_cast<unsigned char*>(p);
  return true;
}

}  // namespace

void vSocket::AllocateRecvBuffer(int nSize) {
  if (nSize > 0 && m_recv_buf && nSize == m_recv_buf_size) return;
  if (nSize <= 0 || !ResizeBuffer(&m_recv_buf, nSize)) {
    // A failed allocation leaves the buffer absent, as its users expect.
    std::free(m_recv_buf);
    m_recv_buf = nullptr;
    m_recv_buf_size = 0;
    m_recv_buf_len = m_recv_buf_ix = 0;
    m_recv_ready.store(0, std::memory_order_relaxed);
    return;
  }
  m_recv_buf_size = nSize;
  if (m_recv_buf_len > static_cast<uint32_t>(nSize)) m_recv_buf_len = nSize;
  if (m_recv_buf_ix > m_recv_buf_len) m_recv_buf_ix = m_recv_buf_len;
  m_recv_ready.store(static_cast<int32_t>(m_recv_buf_len - m_recv_buf_ix),
                     std::memory_order_relaxed);
}

void vSocket::AllocateSendBuffer(int nSize) {
  if (nSize > 0 && m_send_buf && nSize == m_send_buf_size) return;
  if (nSize <= 0 || !ResizeBuffer(&m_send_buf, nSize)) {
    std::free(m_send_buf);
    m_send_buf = nullptr;
    m_send_buf_size = 0;
    m_send_buf_ix = m_send_buf_start = 0;
    return;
  }
  m_send_buf_size = nSize;
  if (m_send_buf_ix > static_cast<uint32_t>(nSize)) m_send_buf_ix = nSize;
  if (m_send_buf_start > m_send_buf_ix) m_send_buf_start = m_send_buf_ix;
}

// ---------------------------------------------------------------------------
// Adopting and handing over

void vSocket::AttachToSocket(int hSock, const sockaddr* pPeerAddr, int nSendTimeout,
                             int nRecvTimeout) {
  TAV_ASSERT_EX(!IsSockConnected(), 0, "!IsSockConnected()", 1);
  {
    QzCritSecLock lock(m_sock_lock, "vSocket::AttachToSocket");
    m_sock = hSock;
    m_host_name = TavInetNtoA(pPeerAddr, false);
  }
  m_connected = hSock != -1;
  m_aborted.store(false, std::memory_order_release);
  std::memset(&m_our_addr, 0, sizeof(m_our_addr));
  socklen_t nLen = sizeof(m_our_addr);
  if (getsockname(hSock, &m_our_addr.sa, &nLen) != 0)
    g_lf.WriteDateLogFmtA("vSocket::AttachToSocket: ERR: %lX\n", static_cast<long>(errno));
  m_our_port = 0;
  if (m_our_addr.sa.sa_family == AF_INET)
    m_our_port = ntohs(m_our_addr.in4.sin_port);
  else if (m_our_addr.sa.sa_family == AF_INET6)
    m_our_port = ntohs(m_our_addr.in6.sin6_port);
  else
    g_lf.WriteDateLogFmtA("vSocket::AttachToSocket: bad family: %d\n", m_our_addr.sa.sa_family);
  SetSendRecvTimeout(nSendTimeout, nRecvTimeout);
}

void vSocket::DetachTo(vSocket& target, TavThreadId owner) {
  target.Init();
  target.m_connected = m_connected;
  m_connected = false;
  target.m_sock = m_sock;
  m_sock = -1;
  target.m_peer_addr = m_peer_addr;
  std::memset(&m_peer_addr, 0, sizeof(m_peer_addr));
  target.m_our_addr = m_our_addr;
  std::memset(&m_our_addr, 0, sizeof(m_our_addr));
  target.m_host_name = m_host_name;
  m_host_name.Empty();
  target.m_ip_addr = m_ip_addr;
  m_ip_addr.Empty();
  target.m_our_port = m_our_port;
  m_our_port = 0;
  target.m_bSSL = m_bSSL;
  m_bSSL = false;
  target.m_allow_ipv6 = m_allow_ipv6;
  m_allow_ipv6 = false;
  target.m_pSSL_instance = m_pSSL_instance;
  m_pSSL_instance = nullptr;
  target.m_tls_read_starved = m_tls_read_starved;
  m_tls_read_starved = false;
  target.m_pSSL_ctx = m_pSSL_ctx;
  m_pSSL_ctx = nullptr;
  target.m_callbacks = m_callbacks;
  m_callbacks = nullptr;
  target.m_aborted.store(m_aborted.exchange(false));
  target.m_ext_port = m_ext_port;
  target.m_bytes_sent = m_bytes_sent;
  target.m_bytes_recv = m_bytes_recv;
  target.m_thread_id = owner;
  m_thread_id.SetNull();
}

// ---------------------------------------------------------------------------
// Closing

void vSocket::CloseTls() {
  if (!m_bSSL || !m_pSSL_instance) return;
  if (m_sock == -1) {
    // The descriptor went elsewhere: the connection's writer must not use it.
    if (TavSendBehind* pWriter = TavSendBehindOf(SSL_get_wbio(m_pSSL_instance))) pWriter->Abandon();
    SSL_set_shutdown(m_pSSL_instance, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  } else if (!(SSL_get_shutdown(m_pSSL_instance) & SSL_SENT_SHUTDOWN)) {
    if (SSL_shutdown(m_pSSL_instance) < 0) ERR_clear_error();
  }
  SSL_free(m_pSSL_instance);
  m_pSSL_instance = nullptr;
  ERR_clear_error();
}

void vSocket::CloseDescriptor(bool bAbortive) {
  if (m_sock == -1) return;
  if (bAbortive) {
    linger lg = {1, 0};
    setsockopt(m_sock, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
  } else {
    // Let the peer see our end, and give it a moment to finish, so that
    // unread bytes of its own do not turn the close into a reset.
    shutdown(m_sock, SHUT_WR);
    SetRecvTimeout(9);
    char achDrain[256];
    (void)recv(m_sock, achDrain, sizeof(achDrain), 0);
    shutdown(m_sock, SHUT_RDWR);
  }
  close(m_sock);
  m_sock = -1;
}

void vSocket::DisconnectOnly(bool bAbortive) {
  // What a server connection's writer still holds goes out before the end,
  // outside the lock, so an abort from another thread is not held up by a
  // slow peer (its shutdown ends the writer's wait).
  if (m_sock != -1) (void)DrainTlsWrites();
  QzCritSecLock lock(m_sock_lock, "vSocket::DisconnectOnly");
  StopRecording();
  CloseTls();
  CloseDescriptor(bAbortive);
  m_connected = false;
}

void vSocket::DisconnectSilent() {
  DisconnectOnly(true);
  Init();
}

void vSocket::DisconnectNice() {
  DisconnectOnly(false);
  Init();
}

void vSocket::DisconnectAbort(const char* pszReason) {
  if (!pszReason) pszReason = "";
  QzCritSecLock lock(m_sock_lock, "vSocket::DisconnectAbort");
  TavThreadId self = TavGetCurrThreadId();
  if (m_thread_id.IsNull() && m_sock != -1 && m_callbacks) {
    TAV::CStringT<char> sLog;
    sLog.Format("Socket of %s:%d has no m_thread_id: reason=%s", m_host_name.GetRawString(),
                static_cast<int>(m_ext_port), pszReason);
    m_callbacks->cbLog(2, sLog, nullptr);
  }
  if (m_thread_id.IsNull() || m_thread_id != self) {
    // Not the owner (or no owner is known, as for an adopted descriptor
    // not yet handed over): a thread may be inside a read or write of this
    // very descriptor (or of its recording file), so touch neither; the
    // shutdown wakes it and the flag makes its I/O fail, then it closes.
    m_aborted.store(true, std::memory_order_release);
    if (m_sock == -1) {
      g_lf.WriteDateLogFmtA(
          "Socket (not-conn) disconnecting from other thread. host=%s:%d owner=%lld "
          "reason=%s\n",
          m_host_name.GetRawString(), static_cast<int>(m_ext_port),
          static_cast<long long>(m_thread_id), pszReason);
      return;
    }
    g_lf.WriteDateLogFmtA("Socket of %s:%d disconnectINT from OUTside. owner=%lld reason=%s\n",
                          m_host_name.GetRawString(), static_cast<int>(m_ext_port),
                          static_cast<long long>(m_thread_id), pszReason);
    shutdown(m_sock, SHUT_RDWR);
    return;
  }
  g_lf.WriteDateLogFmtA("Socket of %s:%d disconnecting from socket thread. owner=%lld reason=%s\n",
                        m_host_name.GetRawString(), static_cast<int>(m_ext_port),
                        static_cast<long long>(m_thread_id), pszReason);
  DisconnectOnly(true);
}

void vSocket::InvalidateSocketDescriptor() {
  QzCritSecLock lock(m_sock_lock, "vSocket::InvalidateSocketDescriptor");
  m_sock = -1;
}

// ---------------------------------------------------------------------------
// Descriptor options

void vSocket::SetSendRecvTimeout(int nSendTimeout, int nRecvTimeout) {
  m_send_timeout = nSendTimeout;
  m_recv_timeout = nRecvTimeout;
  if (m_sock == -1) return;
  int nOn = 1;
  setsockopt(m_sock, SOL_SOCKET, SO_KEEPALIVE, &nOn, sizeof(nOn));
  setsockopt(m_sock, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
  timeval tvRecv = {nRecvTimeout, 0};
  setsockopt(m_sock, SOL_SOCKET, SO_RCVTIMEO, &tvRecv, sizeof(tvRecv));
  timeval tvSend = {nSendTimeout, 0};
  setsockopt(m_sock, SOL_SOCKET, SO_SNDTIMEO, &tvSend, sizeof(tvSend));
}

void vSocket::SetRecvTimeout(int nRecvTimeout) {
  m_recv_timeout = nRecvTimeout;
  if (m_sock == -1) return;
  timeval tv = {nRecvTimeout, 0};
  setsockopt(m_sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

bool vSocket::SetSocketBlocking(bool bBlocking, TavTermErr& err, TAV::CStringT<char>& sErr) {
  int nFlags = fcntl(m_sock, F_GETFL, 0);
  if (nFlags == -1) return TavSockSetError(errno, m_sock, "getting socket flags", "", err, sErr);
  nFlags = bBlocking ? (nFlags & ~O_NONBLOCK) : (nFlags | O_NONBLOCK);
  if (fcntl(m_sock, F_SETFL, nFlags) == -1)
    return TavSockSetError(errno, m_sock, "setting socket flags", "", err, sErr);
  if (m_bSSL && m_pSSL_instance) {
    const long nWriteModes = SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER;
    if (bBlocking) {
      SSL_set_mode(m_pSSL_instance, SSL_MODE_AUTO_RETRY);
      SSL_clear_mode(m_pSSL_instance, nWriteModes);
    } else {
      SSL_set_mode(m_pSSL_instance, nWriteModes);
      SSL_clear_mode(m_pSSL_instance, SSL_MODE_AUTO_RETRY);
    }
  }
  return true;
}

bool vSocket::SetSocketSendBufferSize(uint32_t nSize, bool bNoDelay, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) {
  int nValue = static_cast<int>(nSize);
  if (setsockopt(m_sock, SOL_SOCKET, SO_SNDBUF, &nValue, sizeof(nValue)) != 0)
    return TavSockSetError(errno, m_sock, "setting SO_SNDBUF option", GetDescr(), err, sErr);
  int nNoDelay = bNoDelay ? 1 : 0;
  if (setsockopt(m_sock, IPPROTO_TCP, TCP_NODELAY, &nNoDelay, sizeof(nNoDelay)) != 0)
    return TavSockSetError(errno, m_sock, "setting TCP_NODELAY option", GetDescr(), err, sErr);
  return true;
}

bool vSocket::GetSocketSendBufferSize(uint32_t& nSize, TavTermErr& err, TAV::CStringT<char>& sErr) {
  int nValue = 0;
  socklen_t nLen = sizeof(nValue);
  if (getsockopt(m_sock, SOL_SOCKET, SO_SNDBUF, &nValue, &nLen) != 0)
    return TavSockSetError(errno, m_sock, "getting SO_SNDBUF option", GetDescr(), err, sErr);
  nSize = static_cast<uint32_t>(nValue);
  return true;
}

bool vSocket::SetSocketRecvBufferSize(uint32_t nSize, TavTermErr& err, TAV::CStringT<char>& sErr) {
  int nValue = static_cast<int>(nSize);
  if (setsockopt(m_sock, SOL_SOCKET, SO_RCVBUF, &nValue, sizeof(nValue)) != 0)
    return TavSockSetError(errno, m_sock, "setting SO_RCVBUF option", GetDescr(), err, sErr);
  return true;
}

// ---------------------------------------------------------------------------
// Names and addresses

TAV::CStringT<char> vSocket::GetDescr() const {
  TAV::CStringT<char> s;
  s.Format("%s:%d", m_host_name.GetRawString(), static_cast<int>(m_ext_port));
  return s;
}

TAV::CStringT<char> vSocket::GetOurHostName() const { return TavInetNtoA(&m_our_addr.sa, false); }

bool vSocket::GetSockName(QzSockAddr& addr, TavTermErr& err, TAV::CStringT<char>& sErr) {
  std::memset(&addr, 0, sizeof(addr));
  socklen_t nLen = sizeof(addr);
  if (getsockname(m_sock, &addr.sa, &nLen) != 0)
    return TavSockSetError(errno, m_sock, "getting sockname", GetDescr(), err, sErr);
  return true;
}

void vSocket::SetupSockError(const char* pszAction, const char* pszDescr, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  TavSockSetupSockError(m_sock, pszAction, pszDescr, err, sErr);
}

// ---------------------------------------------------------------------------
// Error kinds

bool TavErrNetwork(TavErrType e) { return e == TavTErr_Network; }

bool TavErrNetworkRetry(TavErrType e) { return e == TavTErr_Network || static_cast<int>(e) == 12; }

bool TavErrFullStop(TavErrType e) {
  switch (static_cast<int>(e)) {
    case 5:
    case 10:
    case 11:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

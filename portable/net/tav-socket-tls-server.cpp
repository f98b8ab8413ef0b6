// tav-socket-tls-server.cpp: the server switch of an accepted `vSocket` to
// TLS with a server's parameters.
//
// The handshake is retried while the library wants more data, because the
// descriptor's receive time-out makes each read give up on its own; the
// whole wait is bounded by that time-out, counted on a monotonic clock, and
// a stop request of the socket's callbacks is asked between attempts.
//
// A server connection writes its records through a writer of its own
// (tav-socket-send-behind.h): the library encrypts a send record by record
// into its block, and the end of the send hands the block on in one piece
// (`vSocket::FlushTlsWrites`) instead of one system call per 16 KiB record;
// a large one goes out on the writer's thread while this one goes on. The
// bytes on the wire are the same records as without it.
//
// It reads ahead like a client connection: one read(2) takes in every
// record the kernel holds, up to `kServerReadAheadBytes`, rather than one
// header and one record body each, so a pipelined request is often
// already here when the previous reply ends. A short reply may then stay
// with the writer until the next one (`TavSendBehind::Hold`); the read BIO
// flushes it before the library would wait in the kernel for input.
#include <openssl/err.h>

#include "portable/crypto/tav-crypto-lib.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket-send-behind.h"
#include "portable/net/tav-socket-tls.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr TavErrType kErrNoMemory = static_cast<TavErrType>(11);
constexpr TavErrType kErrPeer = static_cast<TavErrType>(9);  // a failed server handshake
constexpr size_t kServerReadAheadBytes = 64u << 10;

// Before each read of the kernel: what the writer keeps back goes out
// first unless input is already waiting (the read cannot block then). A
// failed flush fails the read, with the write's errno.
long BeforeKernelRead(BIO* pBio, int nOper, const char*, size_t, int, long, int nRet, size_t*) {
  if (nOper != BIO_CB_READ) return nRet;
  auto* pSsl = reinterpret_cast<SSL*>(BIO_get_callback_arg(pBio));
  TavSendBehind* pWriter = pSsl ? TavSendBehindOf(SSL_get_wbio(pSsl)) : nullptr;
  if (!pWriter || pWriter->FlushBeforeWait()) return nRet;
  BIO_clear_retry_flags(pBio);
  errno = pWriter->ErrorNo();
  return -1;
}

bool FailClose(vSocket& s, TavErrType e, const char* pszText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = pszText;
  s.DisconnectSilent();
  return false;
}

bool PrepareServerSession(vSocket& s, const TavSSLserverParams& params, TavTermErr& err,
                          CStr& sErr) {
  s.m_pSSL_ctx = params.GetContext();
  CStr sMsg;
  if (!s.m_pSSL_ctx && !OpenSSL_Init_V23_global(s.m_pSSL_ctx, s.m_callbacks, err, sMsg)) {
    sErr = "Cannot init SSL: " + sMsg;
    s.DisconnectSilent();
    return false;
  }
  if (s.m_pSSL_instance) SSL_free(s.m_pSSL_instance);
  s.m_pSSL_instance = SSL_new(s.m_pSSL_ctx);
  if (!s.m_pSSL_instance)
    return FailClose(s, kErrNoMemory, "Cannot create new SSL session", err, sErr);
  SSL_set_mode(s.m_pSSL_instance, SSL_MODE_AUTO_RETRY);
  BIO* pRead = BIO_new_socket(s.m_sock, BIO_NOCLOSE);
  BIO* pWrite = nullptr;
  if (pRead) {
    // The read BIO's callback flushes whatever the writer holds back.
    auto* pWriter = new TavSendBehind(s.m_sock, s.m_send_timeout);
    pWriter->AllowHold();
    pWrite = TavNewSendBehindBio(pWriter);
  }
  if (!pWrite) {
    BIO_free(pRead);
    return FailClose(s, TavTErr_Failure, "Cannot create new BIO", err, sErr);
  }
  BIO_set_callback_arg(pRead, reinterpret_cast<char*>(s.m_pSSL_instance));
  BIO_set_callback_ex(pRead, &BeforeKernelRead);
  SSL_set_bio(s.m_pSSL_instance, pRead, pWrite);
  SSL_set_default_read_buffer_len(s.m_pSSL_instance, kServerReadAheadBytes);
  SSL_set_read_ahead(s.m_pSSL_instance, 1);
  s.m_tls_read_starved = false;
  SSL_set_accept_state(s.m_pSSL_instance);
  return true;
}

bool UseServerPair(vSocket& s, const TavSSLserverParams& params, TavTermErr& err, CStr& sErr) {
  if (!params.GetCertificate()) {
    TAV_SOFTASSERT(params.GetCertificate());
    return FailClose(s, TavTErr_Failure, "NULL server certificate", err, sErr);
  }
  if (!params.GetPrivateKey().IsValid()) {
    TAV_SOFTASSERT(params.GetPrivateKey().IsValid());
    return FailClose(s, TavTErr_Failure, "NULL server private key", err, sErr);
  }
  // Any key type the library serves with (RSA, P-256 ...).
  const char* pszFail = nullptr;
  if (SSL_use_certificate(s.m_pSSL_instance, params.GetCertificate()) <= 0)
    pszFail = "SSL_use_certificate() failed";
  else if (SSL_use_PrivateKey(s.m_pSSL_instance, params.GetPrivateKey().GetKey()) <= 0)
    pszFail = "SSL_use_RSAPrivateKey() failed";
  if (!pszFail) return true;
  OpenSSL_ClearErrors();
  SSL_free(s.m_pSSL_instance);
  s.m_pSSL_instance = nullptr;
  return FailClose(s, TavTErr_Failure, pszFail, err, sErr);
}

bool AcceptLoop(vSocket& s, TavTermErr& err, CStr& sErr) {
  const int64_t nStartMs = TavSockNowMs();
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_accept(s.m_pSSL_instance);
    if (rc > 0) {
      s.m_bSSL = true;
      return true;
    }
    const int nCode = SSL_get_error(s.m_pSSL_instance, rc);
    if (nCode == SSL_ERROR_NONE)
      return FailClose(s, kErrPeer, "SSL negotiation failed, socket closed", err, sErr);
    if (nCode == SSL_ERROR_WANT_READ || nCode == SSL_ERROR_WANT_WRITE ||
        nCode == SSL_ERROR_WANT_X509_LOOKUP || nCode == SSL_ERROR_WANT_ACCEPT) {
      if (s.m_callbacks && s.m_callbacks->cbShouldStop(err, sErr)) return false;
      if ((TavSockNowMs() - nStartMs) / 1000 < s.m_recv_timeout) continue;
      return FailClose(s, TavTErr_Network, "Timeout when accepting", err, sErr);
    }
    CStr sContext;
    if (nCode == SSL_ERROR_SYSCALL) {
      const int nErrno = errno;
      sContext.Format("SSL accepting bc=%d se=%d", rc, nErrno);
      OpenSSL_ClearErrors();
      return TavSockSetError(nErrno, s.m_sock, sContext.GetRawString(), s.GetDescr().GetRawString(),
                             err, sErr);
    }
    err = kErrPeer;
    sErr.Format("SSL accept error: bc=%d err=%d t=%s", rc, nCode,
                OpenSSL_GetLastErrorStr(false).GetRawString());
    OpenSSL_ClearErrors();
    return false;
  }
}

}  // namespace

bool TavSocketSwitchServerToSecure(vSocket& s, const TavSSLserverParams* pParams, TavTermErr& err,
                                   CStr& sErr) {
  if (!pParams) return FailClose(s, TavTErr_Failure, "NULL SSL Server params", err, sErr);
  return PrepareServerSession(s, *pParams, err, sErr) && UseServerPair(s, *pParams, err, sErr) &&
         AcceptLoop(s, err, sErr);
}

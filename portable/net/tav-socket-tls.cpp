// tav-socket-tls.cpp: the client switch of a `vSocket` to TLS, with its
// session reuse and the own-server trust, and the small TLS queries of a
// socket. The server switch is in tav-socket-tls-server.cpp.
//
// The client switch is a list of steps on one `CClientSwitch`: session
// object, client certificate, descriptor, explicit resumption, options and
// ciphers, server name, own-server verification, stored session, handshake,
// and after it the store update and the certificate check. Any failure
// disconnects the socket abortively; the socket is plain and reset then.
#include "portable/net/tav-socket-tls.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "portable/crypto/tav-crypto-lib.h"
#include "portable/net/tav-cert-check.h"
#include "portable/net/tav-socket-send-behind.h"
#include "portable/net/tav-tls-sessions.h"
#include "portable/sys/tav-lock.h"

using CStr = TAV::CStringT<char>;

TavOwnServerTrust g_ssl_own_server_trust;

namespace {

// The client's TLS read buffer: room for many records of a bulk answer.
constexpr size_t kClientReadAheadBytes = 256u << 10;

// What the own-server verification callback sees of its switch, through the
// session's application data; valid only during the switch.
struct COwnServerState {
  CStr sHost;  // the host the certificate must name
};

bool HostIsOwn(const CStr& sHost) {
  for (size_t i = 0; i < g_ssl_own_server_trust.m_arrSuffixes.GetCount(); ++i) {
    const CStr& sSuffix = g_ssl_own_server_trust.m_arrSuffixes[i];
    const int nHost = sHost.GetLength(), nSuffix = sSuffix.GetLength();
    if (nSuffix == 0 || nHost <= nSuffix) continue;
    if (sHost.Mid(nHost - nSuffix).CompareNoCase(sSuffix.GetRawString()) == 0) return true;
  }
  return false;
}

bool IsPinnedRoot(X509* pCert) {
  if (!pCert || !(X509_get_extension_flags(pCert) & EXFLAG_SS)) return false;
  CStr sPrint;
  ComputeCertFingerprint(pCert, true, sPrint);
  for (size_t i = 0; i < g_ssl_own_server_trust.m_arrRootFingerprints.GetCount(); ++i)
    if (sPrint.CompareNoCase(g_ssl_own_server_trust.m_arrRootFingerprints[i].GetRawString()) == 0)
      return true;
  return false;
}

// Own-server verification: a self-signed root whose fingerprint is pinned
// stands in for a trusted root when the host is one of the own servers.
// Every other verdict, expiry included, is the library's: the pin vouches
// for who issued the chain, not for its dates or names.
int VerifyOwnServerCb(int nOk, X509_STORE_CTX* pStore) {
  if (nOk) return 1;
  const int nErr = X509_STORE_CTX_get_error(pStore);
  if (nErr != X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN &&
      nErr != X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
    return 0;
  SSL* pSsl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(pStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* pState = pSsl ? static_cast<COwnServerState*>(SSL_get_app_data(pSsl)) : nullptr;
  if (!pState || !HostIsOwn(pState->sHost)) return 0;
  if (!IsPinnedRoot(X509_STORE_CTX_get_current_cert(pStore))) return 0;
  X509_STORE_CTX_set_error(pStore, X509_V_OK);
  return 1;
}

bool IsNumericHost(const CStr& sHost) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* pList = nullptr;
  if (getaddrinfo(sHost.GetRawString(), "443", &hints, &pList) != 0) return false;
  freeaddrinfo(pList);
  return true;
}

class CClientSwitch {
 public:
  CClientSwitch(vSocket& s, const CStr& sHost, uint32_t nFlags)
      : m_s(s), m_sHost(sHost), m_nFlags(nFlags) {}

  bool Run(const CStr& sClientCert, TavTermErr& err, CStr& sErr) {
    if (!StartSession(err, sErr) || !UseClientCert(sClientCert, err, sErr) ||
        !AttachDescriptor(err, sErr) || !ResumeExplicit(err, sErr) ||
        !ApplyOptionsAndCiphers(err, sErr) || !SetServerName(err, sErr))
      return false;
    SetOwnServerVerify();
    ResumeStored();
    // A session is kept for resumption only once its peer passed the check.
    return Handshake(err, sErr) && CheckPeer(err, sErr) && StoreSession(err, sErr);
  }

 private:
  bool Fail(TavErrType e, const char* pszText, TavTermErr& err, CStr& sErr) {
    err = e;
    sErr = pszText;
    return false;
  }
  SSL* Ssl() const { return m_s.m_pSSL_instance; }

  bool StartSession(TavTermErr& err, CStr& sErr);
  bool UseClientCert(const CStr& sFile, TavTermErr& err, CStr& sErr);
  bool AttachDescriptor(TavTermErr& err, CStr& sErr);
  bool ResumeExplicit(TavTermErr& err, CStr& sErr);
  bool ApplyOptionsAndCiphers(TavTermErr& err, CStr& sErr);
  bool SetServerName(TavTermErr& err, CStr& sErr);
  void SetOwnServerVerify();
  void ResumeStored();
  bool Handshake(TavTermErr& err, CStr& sErr);
  bool StoreSession(TavTermErr& err, CStr& sErr);
  bool CheckPeer(TavTermErr& err, CStr& sErr);

  vSocket& m_s;
  CStr m_sHost;
  uint32_t m_nFlags;
  CStr m_sKey;               // session store key; empty: store not used
  bool m_bExplicit = false;  // an explicit resumption was asked for
  COwnServerState m_own;     // reached by the verification callback
};

bool CClientSwitch::StartSession(TavTermErr& err, CStr& sErr) {
  if (!m_s.m_pSSL_ctx && !OpenSSL_Init_V23_global(m_s.m_pSSL_ctx, m_s.m_callbacks, err, sErr))
    return false;
  if (m_s.m_pSSL_instance) SSL_free(m_s.m_pSSL_instance);
  m_s.m_pSSL_instance = SSL_new(m_s.m_pSSL_ctx);
  if (!Ssl()) return Fail(TavTErr_Failure, "cannot start SSL session", err, sErr);
  SSL_set_mode(Ssl(), SSL_MODE_AUTO_RETRY);
  // A client reads ahead: one read(2) takes in as many records as the
  // kernel holds, up to the buffer, rather than one header and one record
  // body each. The waits of the socket ask the TLS layer first for what it
  // holds (GetReadyToReadBytes).
  SSL_set_default_read_buffer_len(Ssl(), kClientReadAheadBytes);
  SSL_set_read_ahead(Ssl(), 1);
  m_s.m_tls_read_starved = false;
  // The protocol floor holds whatever the flags and the context say.
  SSL_set_min_proto_version(Ssl(), TLS1_2_VERSION);
  return true;
}

bool CClientSwitch::UseClientCert(const CStr& sFile, TavTermErr& err, CStr& sErr) {
  if (sFile.IsEmpty()) return true;
  if (!OpenSSL_Use_Certificate(Ssl(), sFile, TavCertFile_PEM, err, sErr)) return false;
  if (!OpenSSL_Use_RSAPrivateKey(Ssl(), sFile, TavCertFile_PEM, err, sErr)) return false;
  if (SSL_check_private_key(Ssl()) <= 0) {
    OpenSSL_ClearErrors();
    return Fail(TavTErr_Refused, "server private key check failed", err, sErr);
  }
  return true;
}

bool CClientSwitch::AttachDescriptor(TavTermErr& err, CStr& sErr) {
  BIO* pBio = BIO_new_socket(m_s.m_sock, BIO_NOCLOSE);
  if (!pBio) return Fail(TavTErr_Failure, "cannot init BIO for socket", err, sErr);
  SSL_set_bio(Ssl(), pBio, pBio);
  SSL_set_connect_state(Ssl());
  return true;
}

bool CClientSwitch::ResumeExplicit(TavTermErr& err, CStr& sErr) {
  SSL_SESSION* pReuse = m_s.m_pSSL_reuse_session;
  if (!pReuse) return true;
  m_s.m_pSSL_reuse_session = nullptr;
  m_bExplicit = true;
  const int nSet = SSL_set_session(Ssl(), pReuse);
  SSL_SESSION_free(pReuse);
  if (nSet != 1) return Fail(TavTErr_Network, "explicit session reuse failed", err, sErr);
  return true;
}

bool CClientSwitch::ApplyOptionsAndCiphers(TavTermErr& err, CStr& sErr) {
  uint64_t nOpts = 0;
  if (m_nFlags & TAV_SSL_NO_SSLV3) nOpts |= SSL_OP_NO_SSLv3;
  if (m_nFlags & TAV_SSL_NO_TLSV1) nOpts |= SSL_OP_NO_TLSv1;
  if (m_nFlags & TAV_SSL_NO_TLSV1_1) nOpts |= SSL_OP_NO_TLSv1_1;
  if (m_nFlags & TAV_SSL_NO_TLSV1_2) nOpts |= SSL_OP_NO_TLSv1_2;
  if (m_nFlags & TAV_SSL_TLSEXT_PADDING) nOpts |= SSL_OP_TLSEXT_PADDING;
  if (nOpts) SSL_set_options(Ssl(), nOpts);
  if (m_nFlags & TAV_SSL_USE_DEFAULT_CIPHERS) {
    const int cipher_set_result = SSL_set_cipher_list(Ssl(), TAV_SSL_DEFAULT_CIPHERS);
    TAV_SOFTASSERT(cipher_set_result > 0);
  }
  if ((m_nFlags & TAV_SSL_USE_RESTRICTED_CIPHERS) &&
      SSL_set_cipher_list(Ssl(), TAV_SSL_RESTRICTED_CIPHERS) <= 0)
    return Fail(TavTErr_Refused, "Cannot SSL_set_cipher_list TAV_SSL_RESTRICTED_CIPHERS", err,
                sErr);
  if ((m_nFlags & TAV_SSL_USE_NO_ECDHE_CIPHERS) &&
      SSL_set_cipher_list(Ssl(), TAV_SSL_NO_ECDHE_CIPHERS) <= 0)
    return Fail(TavTErr_Refused, "Cannot SSL_set_cipher_list TAV_SSL_NO_ECDHE_CIPHERS", err, sErr);
  OpenSSL_ClearErrors();
  return true;
}

bool CClientSwitch::SetServerName(TavTermErr& err, CStr& sErr) {
  if (!(m_nFlags & TAV_SSL_SERVER_NAME) || m_sHost.IsEmpty() || IsNumericHost(m_sHost)) return true;
  // A name the extension cannot carry is refused here rather than sent
  // without it, so the peer never serves a different site's certificate.
  if (SSL_set_tlsext_host_name(Ssl(), m_sHost.GetRawString()) != 1) {
    OpenSSL_ClearErrors();
    err = TavTErr_Failure;
    sErr = "Connecting to " + m_sHost + ": host name not usable as TLS server name";
    return false;
  }
  return true;
}

void CClientSwitch::SetOwnServerVerify() {
  if (!(m_nFlags & TAV_SSL_OWN_SERVER_CHECK)) return;
  m_own.sHost = m_sHost;
  SSL_set_verify(Ssl(), SSL_VERIFY_PEER, &VerifyOwnServerCb);
  SSL_set_app_data(Ssl(), &m_own);
}

void CClientSwitch::ResumeStored() {
  if (m_nFlags & TAV_SSL_NO_SESSION_CACHE) return;
  m_sKey = TavSocketGetSSLSessionKey(m_s);
  if (m_bExplicit || m_sKey.IsEmpty()) return;
  QzCritSecLock lock(g_SSLSessionCacheLock, "vSocket::SwitchClientToSecure");
  TavSSLSessionStore& store = GetSSLSessionStore(m_s.m_pSSL_ctx);
  store.RemoveOldSessions(CTime::GetCurrentTime());
  SSL_SESSION* pStored = store.GetSession(m_sKey);
  if (pStored && SSL_set_session(Ssl(), pStored) != 1) {
    OpenSSL_ClearErrors();
    store.RemoveSession(m_sKey);
  }
}

bool CClientSwitch::Handshake(TavTermErr& err, CStr& sErr) {
  ERR_clear_error();
  const int rc = SSL_connect(Ssl());
  if (rc > 0) return true;
  const int nCode = SSL_get_error(Ssl(), rc);
  if (nCode == SSL_ERROR_WANT_X509_LOOKUP)
    return Fail(TavTErr_Refused, "Client certificate is required for this connection", err, sErr);
  const bool bTransport = nCode == SSL_ERROR_WANT_READ || nCode == SSL_ERROR_WANT_WRITE ||
                          nCode == SSL_ERROR_SYSCALL || nCode == SSL_ERROR_ZERO_RETURN;
  err = bTransport ? TavTErr_Network : TavTErr_TlsFailure;
  sErr.Format("Connecting to %s: Cannot switch to TLS mode: rc=%d err=%d t=%s",
              m_sHost.GetRawString(), rc, nCode, OpenSSL_GetLastErrorStr(false).GetRawString());
  OpenSSL_ClearErrors();
  return false;
}

bool CClientSwitch::StoreSession(TavTermErr& err, CStr& sErr) {
  if (m_sKey.IsEmpty() || SSL_session_reused(Ssl())) return true;
  if (m_bExplicit) return Fail(TavTErr_Network, "explicit session reuse failed", err, sErr);
  SSL_SESSION* pNew = SSL_get1_session(Ssl());
  if (!pNew) return true;
  QzCritSecLock lock(g_SSLSessionCacheLock, "vSocket::SwitchClientToSecure-2");
  GetSSLSessionStore(m_s.m_pSSL_ctx).AddReplaceSession(m_sKey, pNew);
  return true;
}

bool CClientSwitch::CheckPeer(TavTermErr& err, CStr& sErr) {
  // The slot points into this object; nothing may reach it after the switch.
  SSL_set_app_data(Ssl(), nullptr);
  if (!m_s.m_skip_cert_check) {
    CStr sMsg;
    if (!OpenSSL_CheckCert(Ssl(), m_sHost, sMsg)) {
      err = TavTErr_TlsFailure;
      sErr = sMsg;
      return false;
    }
  }
  m_s.m_bSSL = true;
  return true;
}

}  // namespace

bool TavSocketSwitchClientToSecure(vSocket& s, const CStr& sHost, const CStr& sClientCertFile,
                                   uint32_t nFlags, TavTermErr& err, CStr& sErr) {
  CClientSwitch sw(s, sHost, nFlags);
  if (sw.Run(sClientCertFile, err, sErr)) return true;
  s.DisconnectSilent();
  return false;
}

bool TavSocketSwitchClientToSecure(vSocket& s, const CStr& sHost, const CStr& sClientCertFile,
                                   TavTermErr& err, CStr& sErr) {
  return TavSocketSwitchClientToSecure(s, sHost, sClientCertFile, TAV_SSL_DEFAULT_FLAGS, err, sErr);
}

CStr TavSocketGetSSLSessionKey(const vSocket& s) {
  CStr sKey;
  if (!s.m_host_name.IsEmpty())
    sKey.Format("%s:%s:%d", s.m_host_name.GetRawString(), s.m_ip_addr.GetRawString(),
                static_cast<int>(s.m_ext_port));
  return sKey;
}

bool TavSocketReuseSSLSession(vSocket& s, const vSocket& other, CStr& sErr) {
  if (!other.m_pSSL_instance) {
    sErr = "session reuse: null SSL instance in other socket";
    return false;
  }
  SSL_SESSION* pSession = SSL_get1_session(other.m_pSSL_instance);
  if (!pSession) {
    sErr = "No SSL session is available in other socket";
    return false;
  }
  if (s.m_pSSL_reuse_session) SSL_SESSION_free(s.m_pSSL_reuse_session);
  s.m_pSSL_reuse_session = pSession;
  return true;
}

CStr TavSocketGetSSLMode(const vSocket& s) {
  if (!s.m_pSSL_instance) return "plaintext";
  if (!SSL_get_session(s.m_pSSL_instance)) return "no session";
  CStr sMode;
  OpenSSL_GetProtocolName(s.m_pSSL_instance, sMode);
  const SSL_CIPHER* pCipher = SSL_get_current_cipher(s.m_pSSL_instance);
  sMode += ' ';
  sMode += pCipher ? SSL_CIPHER_get_name(pCipher) : "bad cipher";
  return sMode;
}

// ---------------------------------------------------------------------------
// The socket's TLS members.

bool vSocket::SwitchClientToSecure(const TAV::CStringT<char>& sHost,
                                   const TAV::CStringT<char>& sClientCert, uint32_t nFlags,
                                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  return TavSocketSwitchClientToSecure(*this, sHost, sClientCert, nFlags, err, sErr);
}

bool vSocket::SwitchClientToSecure(const TAV::CStringT<char>& sHost,
                                   const TAV::CStringT<char>& sClientCert, TavTermErr& err,
                                   TAV::CStringT<char>& sErr) {
  return TavSocketSwitchClientToSecure(*this, sHost, sClientCert, err, sErr);
}

bool vSocket::SwitchServerToSecure(const TavSSLserverParams* pParams, TavTermErr& err,
                                   TAV::CStringT<char>& sErr) {
  return TavSocketSwitchServerToSecure(*this, pParams, err, sErr);
}

TAV::CStringT<char> vSocket::GetSSLSessionKey() const { return TavSocketGetSSLSessionKey(*this); }

bool vSocket::ReuseSSLSession(const vSocket& other, TAV::CStringT<char>& sErr) {
  return TavSocketReuseSSLSession(*this, other, sErr);
}

TAV::CStringT<char> vSocket::GetSSLMode() const { return TavSocketGetSSLMode(*this); }

TavSendBehind* vSocket::TlsWriter() const {
  if (!m_bSSL || !m_pSSL_instance) return nullptr;
  return TavSendBehindOf(SSL_get_wbio(m_pSSL_instance));
}

bool vSocket::UseTlsWriter(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (TlsWriter() != nullptr) return true;
  if (!m_bSSL || !m_pSSL_instance || m_sock == -1) {
    err = TavTErr_Failure;
    sErr = "a TLS writer needs a connected TLS socket";
    return false;
  }
  BIO* pWrite = TavNewSendBehindBio(new TavSendBehind(m_sock, m_send_timeout));
  if (!pWrite) {
    err = TavTErr_Failure;
    sErr = "cannot create the TLS writer's BIO";
    return false;
  }
  // The socket BIO stays the read side (one reference of it goes with the
  // old write side); it buffers nothing, so no record is left behind.
  SSL_set0_wbio(m_pSSL_instance, pWrite);
  return true;
}

int vSocket::SendWaitFd(bool& bRead) const {
  bRead = false;
  TavSendBehind* pWriter = TlsWriter();
  if (!pWriter) return m_sock;
  if (pWriter->Room() > 0) return -1;
  const int fd = pWriter->RoomFd();
  if (fd == -1) return m_sock;
  bRead = true;
  return fd;
}

// Tests of the Kerberos 5 session authentication method against an MIT KDC
// of the test's own (krb5-kdc-peer.h) and a GSS-API acceptor holding the
// service's keytab: the method's tokens handed to the acceptor directly,
// and the whole sign-in over the wire through the SMB client to a small
// SMB2 server that answers NEGOTIATE and SESSION_SETUP with that acceptor.
#include <gtest/gtest.h>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <netinet/in.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "smb/tav-smb-file-client.h"
#include "smb/tav-smb-kerberos.h"
#include "smb/tests/krb5-kdc-peer.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using Str = TAV::CStringT<char>;
using Bytes = TAV::CTavArray<unsigned char>;
using Impl = TavSmbKerberos5Auth::KerberosImpl;
using zemo::test::CKrb5KdcPeer;
using zemo::test::CTempDir;

namespace {

std::string GssText(OM_uint32 nMajor, OM_uint32 nMinor) {
  std::string s;
  for (int nType : {GSS_C_GSS_CODE, GSS_C_MECH_CODE}) {
    OM_uint32 nContext = 0;
    do {
      OM_uint32 nIgnored = 0;
      gss_buffer_desc msg = GSS_C_EMPTY_BUFFER;
      if (gss_display_status(&nIgnored, nType == GSS_C_GSS_CODE ? nMajor : nMinor, nType,
                             GSS_C_NO_OID, &nContext, &msg) != GSS_S_COMPLETE)
        break;
      if (!s.empty()) s += "; ";
      s.append(static_cast<const char*>(msg.value), msg.length);
      gss_release_buffer(&nIgnored, &msg);
    } while (nContext != 0);
  }
  return s;
}

// The service's side: gss_accept_sec_context with the keytab that
// KRB5_KTNAME names.
class CGssAcceptor {
 public:
  ~CGssAcceptor() {
    OM_uint32 nMinor = 0;
    if (m_ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&nMinor, &m_ctx, GSS_C_NO_BUFFER);
  }
  // One token in; the reply token (AP-REP, or a KRB-ERROR on failure) out.
  OM_uint32 Accept(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    gss_buffer_desc inBuf{in.size(), const_cast<unsigned char*>(in.data())};
    gss_buffer_desc outBuf = GSS_C_EMPTY_BUFFER;
    gss_name_t src = GSS_C_NO_NAME;
    OM_uint32 nMinor = 0;
    OM_uint32 nMajor = gss_accept_sec_context(&nMinor, &m_ctx, GSS_C_NO_CREDENTIAL, &inBuf,
                                              GSS_C_NO_CHANNEL_BINDINGS, &src, nullptr, &outBuf,
                                              &m_nFlags, nullptr, nullptr);
    out.assign(static_cast<unsigned char*>(outBuf.value),
               static_cast<unsigned char*>(outBuf.value) + outBuf.length);
    OM_uint32 nIgnored = 0;
    gss_release_buffer(&nIgnored, &outBuf);
    if (nMajor != GSS_S_COMPLETE && nMajor != GSS_S_CONTINUE_NEEDED) {
      m_sError = GssText(nMajor, nMinor);
      return nMajor;
    }
    if (src != GSS_C_NO_NAME) {
      gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
      gss_display_name(&nIgnored, src, &name, nullptr);
      m_sClient.assign(static_cast<const char*>(name.value), name.length);
      gss_release_buffer(&nIgnored, &name);
      gss_release_name(&nIgnored, &src);
    }
    if (nMajor == GSS_S_COMPLETE) {
      gss_buffer_set_t keys = GSS_C_NO_BUFFER_SET;
      if (gss_inquire_sec_context_by_oid(&nIgnored, m_ctx, GSS_C_INQ_SSPI_SESSION_KEY, &keys) ==
              GSS_S_COMPLETE &&
          keys && keys->count > 0) {
        auto* p = static_cast<unsigned char*>(keys->elements[0].value);
        m_sessionKey.assign(p, p + keys->elements[0].length);
      }
      gss_release_buffer_set(&nIgnored, &keys);
    }
    return nMajor;
  }

  std::string m_sClient;  // the initiator's principal
  std::string m_sError;   // GSS's text of the last failure
  std::vector<unsigned char> m_sessionKey;
  OM_uint32 m_nFlags = 0;

 private:
  gss_ctx_id_t m_ctx = GSS_C_NO_CONTEXT;
};

std::vector<unsigned char> ToVector(const Bytes& a) {
  return std::vector<unsigned char>(a.GetData(), a.GetData() + a.GetCount());
}
// Hands `v` to ParseInMessage.
bool Parse(TavSmbKerberos5Auth& auth, const std::vector<unsigned char>& v, TavTermErr& err,
           Str& sErr) {
  Bytes a;
  a.SetCount(v.size());
  if (!v.empty()) std::memcpy(a.GetData(), v.data(), v.size());
  return auth.ParseInMessage(a, err, sErr);
}

// Initialize with the parameters the connection passes ("server" only when
// given; Kerberos ignores the rest).
bool Init(TavSmbKerberos5Auth& auth, const char* pszServer, TavTermErr& err, Str& sErr) {
  TavSmbAuthParams params;
  if (pszServer) params.SetAt("server", pszServer);
  params.SetAt("domain", ".");
  params.SetAt("username", "nobody-in-particular");
  params.SetAt("password", "not-used");
  return auth.Initialize(params, err, sErr);
}

// A small SMB2 server for one connection: it answers the client's first
// (SMB1) NEGOTIATE with SMB 2.0.2 and signing required, SESSION_SETUP
// through a CGssAcceptor, and TREE_CONNECT only when the request carries
// the signature of the acceptor's session key (its reply is signed with
// that key too, or the client drops it). The connection ends when the
// client closes it.
class CKerberosSmbServer {
 public:
  enum EnReply {
    kGood,          // the acceptor's reply token in a STATUS_SUCCESS answer
    kNoReplyToken,  // STATUS_SUCCESS without the acceptor's token
    kOnlyNtlm,      // a server that offers NTLMSSP alone
  };
  explicit CKerberosSmbServer(EnReply e) : m_eReply(e) {
    m_fdListen = zemo::test::ListenLoopback(4, m_nPort);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CKerberosSmbServer() {
    shutdown(m_fdListen, SHUT_RDWR);  // wakes an accept that got no client
    if (m_thread.joinable()) m_thread.join();
    close(m_fdListen);
  }
  int Port() const { return m_nPort; }

  CGssAcceptor m_acceptor;
  std::string m_sTreePath;     // the UTF-16 path of the TREE_CONNECT, as bytes
  bool m_bTreeSigned = false;  // its signature was the session key's

 private:
  using Buf = std::vector<unsigned char>;
  static void Put16(Buf& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
  }
  static void Put32(Buf& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
  }
  static void Put64(Buf& b, uint64_t v) {
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
  }
  static uint32_t Get16(const Buf& b, size_t i) { return b[i] | (b[i + 1] << 8); }
  static Buf Tlv(unsigned char nTag, const Buf& content) {
    Buf b = {nTag};
    if (content.size() < 128) {
      b.push_back(static_cast<unsigned char>(content.size()));
    } else {
      b.push_back(0x82);
      b.push_back(static_cast<unsigned char>(content.size() >> 8));
      b.push_back(static_cast<unsigned char>(content.size()));
    }
    b.insert(b.end(), content.begin(), content.end());
    return b;
  }
  Buf NegTokenInit() const {
    const Buf kSpnego = {0x06, 0x06, 0x2b, 0x06, 0x01, 0x05, 0x05, 0x02};
    const Buf kKrb5 = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};
    const Buf kNtlm = {0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};
    Buf mechs = m_eReply == kOnlyNtlm ? Buf() : kKrb5;
    mechs.insert(mechs.end(), kNtlm.begin(), kNtlm.end());
    Buf inner = kSpnego;
    Buf init = Tlv(0xa0, Tlv(0x30, Tlv(0xa0, Tlv(0x30, mechs))));
    inner.insert(inner.end(), init.begin(), init.end());
    return Tlv(0x60, inner);
  }
  // An SMB2 response header for `req` (an SMB2 request, or none for the
  // first NEGOTIATE).
  static Buf Header(uint16_t nCommand, uint32_t nStatus, uint64_t nMid, uint32_t nTree,
                    uint64_t nSession) {
    Buf b = {0xFE, 'S', 'M', 'B'};
    Put16(b, 64);
    Put16(b, 1);
    Put32(b, nStatus);
    Put16(b, nCommand);
    Put16(b, 64);  // credits granted
    Put32(b, 1);   // a response
    Put32(b, 0);
    Put64(b, nMid);
    Put32(b, 0);
    Put32(b, nTree);
    Put64(b, nSession);
    b.resize(64, 0);
    return b;
  }
  static bool ReadAll(int fd, unsigned char* p, size_t n) {
    while (n > 0) {
      ssize_t r = recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  static void Send(int fd, const Buf& msg) {
    Buf b = {0, static_cast<unsigned char>(msg.size() >> 16),
             static_cast<unsigned char>(msg.size() >> 8), static_cast<unsigned char>(msg.size())};
    b.insert(b.end(), msg.begin(), msg.end());
    (void)!send(fd, b.data(), b.size(), MSG_NOSIGNAL);
  }
  Buf Signature(Buf msg) const {
    std::fill(msg.begin() + 48, msg.begin() + 64, 0);
    unsigned char mac[32];
    unsigned int nMac = 0;
    size_t nKey = std::min<size_t>(16, m_acceptor.m_sessionKey.size());
    HMAC(EVP_sha256(), m_acceptor.m_sessionKey.data(), static_cast<int>(nKey), msg.data(),
         msg.size(), mac, &nMac);
    return Buf(mac, mac + 16);
  }
  void Serve() {
    int fd = accept(m_fdListen, nullptr, nullptr);
    if (fd < 0) return;
    timeval tv = {30, 0};  // a bound for a client that stops talking
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (;;) {
      unsigned char nb[4];
      if (!ReadAll(fd, nb, 4)) break;
      size_t n = (size_t(nb[1]) << 16) | (size_t(nb[2]) << 8) | nb[3];
      Buf req(n);
      if (n < 64 || !ReadAll(fd, req.data(), n)) break;
      uint16_t nCommand = req[0] == 0xFF ? 0 : static_cast<uint16_t>(Get16(req, 12));
      uint64_t nMid = 0;
      if (req[0] == 0xFE)
        for (int i = 7; i >= 0; --i) nMid = (nMid << 8) | req[24 + i];
      Buf resp;
      if (nCommand == 0) {
        Buf token = NegTokenInit();
        resp = Header(0, 0, nMid, 0, 0);
        Put16(resp, 65);
        Put16(resp, 0x03);  // signing enabled and required
        Put16(resp, 0x0202);
        Put16(resp, 0);
        resp.resize(resp.size() + 16, 0x5A);  // server GUID
        Put32(resp, 0);
        Put32(resp, 0x10000);
        Put32(resp, 0x10000);
        Put32(resp, 0x10000);
        Put64(resp, 0);
        Put64(resp, 0);
        Put16(resp, 128);
        Put16(resp, static_cast<uint32_t>(token.size()));
        Put32(resp, 0);
        resp.insert(resp.end(), token.begin(), token.end());
      } else if (nCommand == 1) {
        size_t nOff = Get16(req, 64 + 12), nLen = Get16(req, 64 + 14);
        if (nOff + nLen > req.size()) break;
        Buf apRep;
        OM_uint32 nMajor = m_acceptor.Accept(Buf(req.begin() + static_cast<long>(nOff),
                                                 req.begin() + static_cast<long>(nOff + nLen)),
                                             apRep);
        bool bOk = nMajor == GSS_S_COMPLETE;
        if (m_eReply == kNoReplyToken) apRep.clear();
        resp = Header(1, bOk ? 0 : 0xC000006D, nMid, 0, 0x4455);
        Put16(resp, 9);
        Put16(resp, 0);
        Put16(resp, bOk && !apRep.empty() ? 72 : 0);
        Put16(resp, bOk ? static_cast<uint32_t>(apRep.size()) : 0);
        if (bOk) resp.insert(resp.end(), apRep.begin(), apRep.end());
      } else if (nCommand == 3) {
        m_bTreeSigned = std::equal(req.begin() + 48, req.begin() + 64, Signature(req).begin());
        size_t nOff = Get16(req, 64 + 4), nLen = Get16(req, 64 + 6);
        if (nOff + nLen <= req.size())
          m_sTreePath.assign(req.begin() + static_cast<long>(nOff),
                             req.begin() + static_cast<long>(nOff + nLen));
        resp = Header(3, m_bTreeSigned ? 0 : 0xC0000022, nMid, 7, 0x4455);
        Put16(resp, 16);
        Put16(resp, 1);
        Put32(resp, 0);
        Put32(resp, 0);
        Put32(resp, 0x001F01FF);
        resp[16] |= 0x08;  // signed
        Buf sig = Signature(resp);
        std::copy(sig.begin(), sig.end(), resp.begin() + 48);
      } else {
        break;
      }
      Send(fd, resp);
    }
    close(fd);
  }

  EnReply m_eReply;
  int m_fdListen = -1;
  int m_nPort = 0;
  std::thread m_thread;
};

struct Realm {
  CTempDir tmp;
  CKrb5KdcPeer kdc{tmp.Path()};
};

#define START_REALM(r)        \
  Realm r;                    \
  {                           \
    std::string sWhy;         \
    if (!r.kdc.Start(sWhy)) { \
      GTEST_SKIP() << sWhy;   \
    }                         \
  }

}  // namespace

TEST(SmbKerberos, SignsInWithTheUsersTicketAndChecksTheAcceptorsReply) {
  START_REALM(r);
  std::string sOut;
  ASSERT_TRUE(r.kdc.Kinit(r.kdc.Password(), sOut)) << sOut;

  TavSmbKerberos5Auth auth;
  EXPECT_EQ(std::string(auth.GetName().GetRawString()), "Kerberos5");
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(Init(auth, "localhost", err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(std::string(auth.m_sSpn.GetRawString()), "cifs/localhost");
  EXPECT_TRUE(auth.IsLastMessage());
  Bytes token;
  ASSERT_TRUE(auth.ComposeOutMessage(token, err, sErr)) << sErr.GetRawString();
  // A plain Kerberos GSS token (RFC 4121): [APPLICATION 0], the Kerberos
  // OID, then the AP-REQ's token id 01 00; no SPNEGO around it.
  std::vector<unsigned char> apReq = ToVector(token);
  ASSERT_GT(apReq.size(), 20u);
  EXPECT_EQ(apReq[0], 0x60);
  const unsigned char kMech[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};
  size_t nLenBytes = (apReq[1] & 0x80) ? 1 + (apReq[1] & 0x7f) : 1;
  ASSERT_EQ(std::memcmp(apReq.data() + 1 + nLenBytes, kMech, sizeof kMech), 0);
  EXPECT_EQ(apReq[1 + nLenBytes + sizeof kMech], 0x01);
  EXPECT_FALSE(auth.IsAuthSuccessful());

  CGssAcceptor acceptor;
  std::vector<unsigned char> apRep;
  ASSERT_EQ(acceptor.Accept(apReq, apRep), static_cast<OM_uint32>(GSS_S_COMPLETE))
      << acceptor.m_sError;
  EXPECT_EQ(acceptor.m_sClient, r.kdc.Principal());
  EXPECT_TRUE(acceptor.m_nFlags & GSS_C_MUTUAL_FLAG);
  EXPECT_TRUE(acceptor.m_nFlags & GSS_C_INTEG_FLAG);
  ASSERT_FALSE(apRep.empty());

  // Before the acceptor's reply the session key cannot be had.
  Bytes key;
  ASSERT_TRUE(Parse(auth, apRep, err, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(auth.IsAuthSuccessful());
  ASSERT_TRUE(auth.ExportSessionKey(key, err, sErr)) << sErr.GetRawString();
  // Both ends must sign with the same key.
  EXPECT_EQ(ToVector(key), acceptor.m_sessionKey);
  Str sName = "kept";
  EXPECT_FALSE(auth.GetServerSuppliedServerName(sName));
  EXPECT_EQ(std::string(sName.GetRawString()), "kept");
}

TEST(SmbKerberos, ARepliedTokenThatIsNotTheAcceptorsIsRefused) {
  START_REALM(r);
  std::string sOut;
  ASSERT_TRUE(r.kdc.Kinit(r.kdc.Password(), sOut)) << sOut;
  struct {
    const char* pszName;
    int nChange;  // 0: empty reply, 1: last byte flipped, 2: another session's reply
  } cases[] = {{"empty", 0}, {"tampered", 1}, {"another session's", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TavSmbKerberos5Auth auth, other;
    TavTermErr err;
    Str sErr;
    Bytes token, otherToken;
    ASSERT_TRUE(Init(auth, "localhost", err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(auth.ComposeOutMessage(token, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(Init(other, "localhost", err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(other.ComposeOutMessage(otherToken, err, sErr)) << sErr.GetRawString();
    CGssAcceptor acceptor, otherAcceptor;
    std::vector<unsigned char> apRep, otherRep;
    ASSERT_EQ(acceptor.Accept(ToVector(token), apRep), static_cast<OM_uint32>(GSS_S_COMPLETE));
    ASSERT_EQ(otherAcceptor.Accept(ToVector(otherToken), otherRep),
              static_cast<OM_uint32>(GSS_S_COMPLETE));
    if (c.nChange == 0) apRep.clear();
    if (c.nChange == 1) apRep.back() ^= 0x01;
    if (c.nChange == 2) apRep = otherRep;
    err = TavTErr_None;
    EXPECT_FALSE(Parse(auth, apRep, err, sErr));
    EXPECT_EQ(err.m_eErr, TavTErr_Refused);
    EXPECT_FALSE(sErr.IsEmpty());
    EXPECT_EQ(strstr(sErr.GetRawString(), "unknown error"), nullptr) << sErr.GetRawString();
    EXPECT_EQ(strstr(sErr.GetRawString(), "Success"), nullptr) << sErr.GetRawString();
    EXPECT_FALSE(auth.IsAuthSuccessful());
    Bytes key;
    EXPECT_FALSE(auth.ExportSessionKey(key, err, sErr));
    EXPECT_EQ(key.GetCount(), 0u);
  }
}

TEST(SmbKerberos, RefusalsCarryTheKerberosTexts) {
  struct {
    const char* pszName;
    const char* pszPassword;  // kinit's; null: no kinit at all
    int32_t nClockOffset;     // of the credentials cache, seconds
    const char* pszServer;
    bool bRekeyService;        // the service's key changes after its keytab was written
    const char* pszKinitText;  // in kinit's output when it fails
    const char* pszText;       // in the method's error
    bool bAtCompose;           // refused by our first call, else at the reply
  } cases[] = {
      {"no ticket", nullptr, 0, "localhost", false, nullptr, "No Kerberos credentials available",
       true},
      {"wrong password", "Wrong-Pw-9", 0, "localhost", false, "Password incorrect",
       "No Kerberos credentials available", true},
      {"clock skew", "", 3600, "localhost", false, nullptr, "Clock skew too great", true},
      {"unknown service", "", 0, "elsewhere", false, nullptr,
       "Server cifs/elsewhere@ZEMO.TEST not found in Kerberos database", true},
      {"stale service key", "", 0, "localhost", true, nullptr,
       "kvno 3 not found in keytab; keytab is likely out of date", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    START_REALM(r);
    std::string sOut;
    if (c.pszPassword) {
      bool bGot = r.kdc.Kinit(*c.pszPassword ? c.pszPassword : r.kdc.Password(), sOut);
      if (c.pszKinitText) {
        EXPECT_FALSE(bGot);
        EXPECT_NE(sOut.find(c.pszKinitText), std::string::npos) << sOut;
      } else {
        ASSERT_TRUE(bGot) << sOut;
      }
    }
    if (c.nClockOffset) {
      ASSERT_TRUE(r.kdc.SetClockOffset(c.nClockOffset));
    }
    if (c.bRekeyService) {
      ASSERT_TRUE(r.kdc.Kadmin("cpw -randkey cifs/localhost", sOut)) << sOut;
    }
    TavSmbKerberos5Auth auth;
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(Init(auth, c.pszServer, err, sErr)) << sErr.GetRawString();
    Bytes token;
    bool bComposed = auth.ComposeOutMessage(token, err, sErr);
    if (!c.bAtCompose) {
      ASSERT_TRUE(bComposed) << sErr.GetRawString();
      CGssAcceptor acceptor;
      std::vector<unsigned char> reply;
      EXPECT_NE(acceptor.Accept(ToVector(token), reply), static_cast<OM_uint32>(GSS_S_COMPLETE));
      EXPECT_FALSE(Parse(auth, reply, err, sErr));
    } else {
      EXPECT_FALSE(bComposed);
      EXPECT_EQ(token.GetCount(), 0u);
    }
    EXPECT_EQ(err.m_eErr, TavTErr_Refused);
    EXPECT_NE(strstr(sErr.GetRawString(), c.pszText), nullptr) << sErr.GetRawString();
    EXPECT_FALSE(auth.IsAuthSuccessful());
  }
}

TEST(SmbKerberos, LocalFailuresBeforeAnyExchange) {
  TavTermErr err;
  Str sErr;
  Bytes token, key;
  {
    // Nothing works before Initialize.
    TavSmbKerberos5Auth auth;
    EXPECT_FALSE(auth.ComposeOutMessage(token, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "not initialized");
    EXPECT_FALSE(auth.ParseInMessage(token, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "not initialized");
    EXPECT_FALSE(auth.ExportSessionKey(key, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "not initialized");
    EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    EXPECT_FALSE(auth.IsAuthSuccessful());
  }
  {
    // Without "server" the principal has no "cifs/" in front; the prefix is
    // compared case-sensitively. A failed Init leaves nothing bound.
    TavSmbKerberos5Auth auth;
    EXPECT_FALSE(Init(auth, nullptr, err, sErr));
    EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    EXPECT_EQ(std::string(sErr.GetRawString()), "no cifs prefix in ''");
    EXPECT_FALSE(auth.ComposeOutMessage(token, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "not initialized");
    Impl impl;
    EXPECT_FALSE(impl.Init("CIFS/localhost", err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "no cifs prefix in 'CIFS/localhost'");
  }
  {
    // A name imported, but no exchange yet: no key.
    TavSmbKerberos5Auth auth;
    ASSERT_TRUE(Init(auth, "localhost", err, sErr)) << sErr.GetRawString();
    ASSERT_NE(auth.m_pImpl, nullptr);
    EXPECT_FALSE(auth.ExportSessionKey(key, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "no established security context");
    // Bound, but without an imported name (as after a failed import).
    Impl unnamed;
    unnamed.m_pBindings = auth.m_pImpl->m_pBindings;
    EXPECT_FALSE(unnamed.ComposeOutMessage("cifs/localhost", token, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "name not imported");
    EXPECT_FALSE(unnamed.ParseInMessage("cifs/localhost", token, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), "name not imported");
    // No bindings: no status texts.
    Impl impl;
    EXPECT_EQ(std::string(impl.StatusToString(0xD0000, 0x12).GetRawString()),
              "unknown error (major=000d0000, minor=00000012");
    // With them, GSS's text of the major status where the mechanism has
    // nothing to say (a minor status of 0).
    EXPECT_EQ(std::string(auth.m_pImpl->StatusToString(GSS_S_DEFECTIVE_TOKEN, 0).GetRawString()),
              "Invalid token was supplied");
  }
}

TEST(SmbKerberos, TheLibraryIsLoadedOnceAndRetriedWhileItFails) {
  TavTermErr err;
  Str sErr;
  auto Reset = [](const char* pszPath) {
    QzCritSecLock lock(g_GssapiBindings_cs, "test");
    g_GssapiBindings.Release();
    TavSmbSetGssapiLibrary(pszPath);
  };
  struct {
    const char* pszLibrary;
    const char* pszText;
  } cases[] = {
      {"/nonexistent/libgssapi_krb5.so.2", "libgssapi-krb5 unavailable"},
      // The Kerberos library itself has none of the GSS functions.
      {"libkrb5.so.3", "failed to resolve gss_display_status()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLibrary);
    Reset(c.pszLibrary);
    for (int i = 0; i < 2; ++i) {
      TavSmbKerberos5Auth auth;
      EXPECT_FALSE(Init(auth, "localhost", err, sErr));
      EXPECT_EQ(err.m_eErr, TavTErr_Failure);
      EXPECT_EQ(std::string(sErr.GetRawString()), c.pszText);
      EXPECT_EQ(g_GssapiBindings.m_hLib, nullptr);
      EXPECT_EQ(g_GssapiBindings.m_pfn_gss_display_status, nullptr);
      Bytes token;
      EXPECT_FALSE(auth.ComposeOutMessage(token, err, sErr));
      EXPECT_EQ(std::string(sErr.GetRawString()), "not initialized");
    }
  }
  Reset("libgssapi_krb5.so.2");
  TavSmbKerberos5Auth auth;
  EXPECT_TRUE(Init(auth, "localhost", err, sErr)) << sErr.GetRawString();
  EXPECT_NE(g_GssapiBindings.m_pfn_gss_krb5_free_lucid_sec_context, nullptr);
}

TEST(SmbKerberos, OidsAndTheKeyALucidContextGives) {
  gss_OID_desc_struct oid;
  Impl::GetOID(Impl::host_based_service_oid, oid);
  ASSERT_EQ(oid.length, 10u);
  EXPECT_EQ(std::memcmp(oid.elements, "\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04", 10), 0);
  Impl::GetOID(Impl::kerberos_mech_oid, oid);
  ASSERT_EQ(oid.length, 9u);
  EXPECT_EQ(std::memcmp(oid.elements, "\x2a\x86\x48\x86\xf7\x12\x01\x02\x02", 9), 0);

  unsigned char cfx[16], sub[32], old[8];
  std::memset(cfx, 1, sizeof cfx);
  std::memset(sub, 2, sizeof sub);
  std::memset(old, 3, sizeof old);
  struct {
    const char* pszName;
    uint32_t nVersion;
    bool bCfx, bSubkeyFlag, bSubkey, bOld;
    unsigned char nWant;  // the byte the chosen key is made of; 0: none
    size_t nLength;
  } cases[] = {
      {"acceptor subkey before the context key", 1, true, true, true, true, 2, 32},
      {"subkey without its flag", 1, true, false, true, true, 1, 16},
      {"only the acceptor subkey", 1, false, true, true, false, 2, 32},
      {"RFC 1964 context", 1, false, false, false, true, 3, 8},
      {"nothing set", 1, false, true, false, false, 0, 0},
      {"version 2", 2, true, true, true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    gss_krb5_lucid_context_v1_t lucid;
    std::memset(&lucid, 0, sizeof lucid);
    lucid.version = c.nVersion;
    if (c.bCfx) lucid.cfx_kd.ctx_key = {18, sizeof cfx, cfx};
    lucid.cfx_kd.have_acceptor_subkey = c.bSubkeyFlag;
    if (c.bSubkey) lucid.cfx_kd.acceptor_subkey = {18, sizeof sub, sub};
    if (c.bOld) lucid.rfc1964_kd.ctx_key = {23, sizeof old, old};
    Bytes key;
    Impl::ChooseLucidKey(&lucid, key);
    ASSERT_EQ(key.GetCount(), c.nLength);
    for (size_t i = 0; i < key.GetCount(); ++i) EXPECT_EQ(key.GetData()[i], c.nWant);
  }
}

TEST(SmbKerberos, TheClientSignsInOverTheWireAndSignsWithTheAcceptorsKey) {
  START_REALM(r);
  std::string sOut;
  ASSERT_TRUE(r.kdc.Kinit(r.kdc.Password(), sOut)) << sOut;
  CKerberosSmbServer server(CKerberosSmbServer::kGood);
  TavSmbFileClient client;
  client.SetAuthType(TavSmbAuth_Kerberos);
  client.SetServerPort(static_cast<uint16_t>(server.Port()));
  client.SetSocketTimeout(20);
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(client.ConnectSmbInitial("localhost", nullptr, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(server.m_acceptor.m_sClient, r.kdc.Principal());
  EXPECT_TRUE(server.m_acceptor.m_nFlags & GSS_C_MUTUAL_FLAG);
  // The tree connect is the first signed request: the server takes it
  // only with its own session key's signature, and the client the answer
  // only with its own.
  EXPECT_TRUE(client.CheckConnectTree("share", err, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(server.m_bTreeSigned);
  // A clone (the folder monitor's) shares the Kerberos session: the server
  // takes one connection only, and a clone that fell back to NTLM would
  // open another.
  size_t nShared = TavSmbConnectionProxy::RegistrySize();
  TavSmbFileClient clone;
  clone.SetSocketTimeout(5);
  EXPECT_TRUE(clone.CloneConnect(client, nullptr, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), nShared);
  clone.Disconnect();
  client.Disconnect();
}

TEST(SmbKerberos, OverTheWireTheServerMustProveItselfAndOfferKerberos) {
  START_REALM(r);
  std::string sOut;
  ASSERT_TRUE(r.kdc.Kinit(r.kdc.Password(), sOut)) << sOut;
  struct {
    const char* pszName;
    CKerberosSmbServer::EnReply eReply;
    const char* pszText;
  } cases[] = {
      // The client asked for mutual authentication: a server that cannot
      // show the acceptor's reply is not the service the ticket was for.
      {"success without the acceptor's token", CKerberosSmbServer::kNoReplyToken,
       "Invalid token was supplied"},
      {"NTLM only", CKerberosSmbServer::kOnlyNtlm,
       "chosen authentication method 'KRB5' is not available (server offers: NTLMSSP)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CKerberosSmbServer server(c.eReply);
    TavSmbFileClient client;
    client.SetAuthType(TavSmbAuth_Kerberos);
    client.SetServerPort(static_cast<uint16_t>(server.Port()));
    client.SetSocketTimeout(20);
    TavTermErr err;
    Str sErr;
    EXPECT_FALSE(client.ConnectSmbInitial("localhost", nullptr, err, sErr));
    EXPECT_NE(strstr(sErr.GetRawString(), c.pszText), nullptr) << sErr.GetRawString();
    client.Disconnect();
  }
  // Without a ticket the sign-in is refused (kind 2, so that a caller asks
  // the user to sign in) with Kerberos' own words.
  unlink(r.kdc.CcachePath().c_str());
  CKerberosSmbServer server(CKerberosSmbServer::kGood);
  TavSmbFileClient client;
  client.SetAuthType(TavSmbAuth_Kerberos);
  client.SetServerPort(static_cast<uint16_t>(server.Port()));
  client.SetSocketTimeout(20);
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(client.ConnectSmbInitial("localhost", nullptr, err, sErr));
  EXPECT_EQ(err.m_eErr, TavTErr_Refused);
  EXPECT_NE(strstr(sErr.GetRawString(), "No Kerberos credentials available"), nullptr)
      << sErr.GetRawString();
  client.Disconnect();
}

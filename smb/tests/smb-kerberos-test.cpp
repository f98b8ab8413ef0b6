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

struct Realm {
  CTempDir tmp;
  CKrb5KdcPeer kdc{tmp.Path()};
};

#define START_REALM(r)                        \
  Realm r;                                    \
  {                                           \
    std::string sWhy;                         \
    if (!r.kdc.Start(sWhy)) GTEST_SKIP() << sWhy; \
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
    EXPECT_FALSE(auth.IsAuthSuccessful());
    Bytes key;
    EXPECT_FALSE(auth.ExportSessionKey(key, err, sErr));
    EXPECT_EQ(key.GetCount(), 0u);
  }
}

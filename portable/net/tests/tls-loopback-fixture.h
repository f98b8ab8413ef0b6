// tls-loopback-fixture.h: the fixture of TLS tests that run our own server
// end and our own client end on loopback: a test root and a "localhost"
// leaf made once per suite, a client context that trusts that root only, a
// listening socket on a free port and the server parameters of the leaf.
#pragma once

#include <openssl/ssl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "portable/net/tav-tls-server-params.h"
#include "portable/net/tests/tls-test-support.h"

namespace zemo::test {

class CLoopbackTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pCerts = new CTlsCerts;
    s_bCertsOk = s_pCerts->Ok() && s_pCerts->MakeLeaf("srv", "localhost", "DNS:localhost");
  }
  static void TearDownTestSuite() {
    delete s_pCerts;
    s_pCerts = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_bCertsOk);
    m_pCtx = SSL_CTX_new(TLS_method());
    ASSERT_NE(m_pCtx, nullptr);
    ASSERT_EQ(SSL_CTX_load_verify_locations(m_pCtx, s_pCerts->Path("ca.pem").c_str(), nullptr), 1);
    m_fdListen = ListenLoopback(4, m_nPort);
    ASSERT_GE(m_fdListen, 0);
    ConfigureListen(m_fdListen);
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(OpenSSL_SecureServerInit(m_params, false, s_pCerts->Path("srv.pem").c_str(),
                                         s_pCerts->Path("srv.key").c_str(), "", "", nullptr, err,
                                         sErr))
        << sErr.GetRawString();
  }
  void TearDown() override {
    m_params.ReleaseSSLContext();
    if (m_fdListen >= 0) close(m_fdListen);
    if (m_pCtx != nullptr) SSL_CTX_free(m_pCtx);
  }
  // Socket options of the listening socket, which accepted ones inherit.
  virtual void ConfigureListen(int /*fd*/) {}

  static inline CTlsCerts* s_pCerts = nullptr;
  static inline bool s_bCertsOk = false;
  SSL_CTX* m_pCtx = nullptr;  // the client's: trusts the test root only
  TavSSLserverParams m_params;
  int m_fdListen = -1;
  int m_nPort = 0;
};

}  // namespace zemo::test

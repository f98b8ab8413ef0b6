// tls-debug-test.cpp: the lines of the TLS and BIO tracing callbacks.
#include "portable/net/tav-tls-debug.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

namespace {

// Compares the text built for BIO and TLS handshake events with the expected lines. The helpers
// and callbacks are called directly with made-up events, on a memory BIO and an unconnected
// session, so no traffic is needed.
TEST(TlsDebugTest, BioLines) {
  BIO* pBio = BIO_new(BIO_s_mem());
  ASSERT_NE(pBio, nullptr);
  struct CCase {
    int nEvent;
    int nArg;
    long nRet;
    const char* pszLine;
  } aCases[] = {
      {BIO_CB_READ, 5, 0, "read(0,5) - memory buffer\n"},
      {BIO_CB_RETURN | BIO_CB_WRITE, 0, 42, "write return 42\n"},
      {BIO_CB_GETS, 7, 0, "gets(7) - memory buffer\n"},
      {0x77, 0, 0, "bio callback - unknown type (119)\n"},
  };
  for (const CCase& c : aCases) {
    EXPECT_STREQ(TavBioDebugLine(pBio, c.nEvent, c.nArg, c.nRet).GetRawString(), c.pszLine);
  }
  // With BIO_CB_RETURN set, the operation's result must come back unchanged. Before an operation
  // the answer is 1, because OpenSSL takes zero or less as an order to abort it.
  EXPECT_EQ(QZ_BIO_debug_callback(pBio, BIO_CB_RETURN | BIO_CB_READ, nullptr, 0, 0, 9), 9);
  EXPECT_EQ(QZ_BIO_debug_callback(pBio, BIO_CB_READ, nullptr, 0, 0, 9), 1);
  EXPECT_EQ(QzSSLcallback(pBio, BIO_CB_READ, nullptr, 0, 0, -3), -3);
  BIO_free(pBio);
}

TEST(TlsDebugTest, HandshakeLines) {
  SSL_CTX* pCtx = SSL_CTX_new(TLS_method());
  SSL* pSsl = SSL_new(pCtx);
  ASSERT_NE(pSsl, nullptr);
  EXPECT_STREQ(TavSslInfoLine(pSsl, SSL_ST_CONNECT | SSL_CB_HANDSHAKE_START, 1).GetRawString(),
               "SSL_connect: HANDSHAKE_START");
  EXPECT_STREQ(
      TavSslInfoLine(pSsl, SSL_ST_ACCEPT | SSL_CB_READ | SSL_CB_HANDSHAKE_DONE, 1).GetRawString(),
      "SSL_accept: recv HANDSHAKE_DONE");
  const std::string sExit = TavSslInfoLine(pSsl, SSL_ST_CONNECT | SSL_CB_EXIT, -1).GetRawString();
  // Only the prefix is compared, as the state text after it is left open.
  EXPECT_EQ(sExit.rfind("SSL_connect: EXIT: ERROR: ", 0), 0u) << sExit;
  SSL_free(pSsl);
  SSL_CTX_free(pCtx);
}

}  // namespace

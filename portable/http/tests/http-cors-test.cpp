// http-cors-test.cpp: origin patterns as a table, and the headers and
// preflight answers of the three entry points over a loopback connection.
#include "portable/http/tav-http-cors.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/http/tests/http-server-txn-pair.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::Std;

TEST(Cors, OriginPatterns) {
  struct Row {
    const char* pszPattern;
    const char* pszOrigin;
    bool bMatch;
  } rows[] = {
      {"*.example.org", "https://app.example.org", true},
      {"*.example.org", "https://example.org", false},
      {"https://app.*", "https://app.example.org", true},
      {"https://app.*", "http://app.example.org", false},
      {"*example*", "https://www.example.net", true},
      {"*example*", "https://www.exampl.net", false},
      {"https://app.example.org", "https://app.example.org", false},  // no star: never
      {"**", "anything", false},                                      // too short
      {"*a", "xa", false},                                            // too short
      {"*.EXAMPLE.org", "https://app.example.org", false},            // case counts
  };
  for (const auto& r : rows)
    EXPECT_EQ(TavHttpCORS_OriginMatches(CStr(r.pszPattern), CStr(r.pszOrigin)), r.bMatch)
        << r.pszPattern << " vs " << r.pszOrigin;
}

class CorsTxn : public ::testing::Test {
 protected:
  TavHttpServerTxn Txn(const char* pszMethod, const char* pszOrigin) {
    TavHttpServerTxn txn;
    txn.m_sMethodA = pszMethod;
    txn.m_sUriA = "/x";
    if (pszOrigin != nullptr) txn.m_inHeaders.SetOutHeader("Origin", pszOrigin);
    return txn;
  }
  std::string Out(const TavHttpServerTxn& txn, const char* pszName) {
    return Std(txn.m_outHeaders.GetInHeader(pszName));
  }
  TAV::CTavArray<CStr> m_patterns;
  zemo::test::CServerTxnPair m_pair;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(CorsTxn, NoOriginIsLeftAlone) {
  TavHttpServerTxn txn = Txn("OPTIONS", nullptr);
  bool bHandled = true;
  EXPECT_TRUE(
      TavHttpCORS_ProcessRequest_AllowFromAnywhere(txn, bHandled, m_pair.Server(), m_err, m_sErr));
  EXPECT_FALSE(bHandled);
  EXPECT_TRUE(txn.m_outHeaders.IsEmpty());
}

TEST_F(CorsTxn, GetFromAllowedOriginIsNotHandled) {
  m_patterns.Add(CStr("*.example.org"));
  TavHttpServerTxn txn = Txn("GET", "https://a.example.org");
  bool bHandled = true;
  EXPECT_TRUE(TavHttpCORS_ProcessRequest_AllowFrom(txn, m_patterns, "", "X-Total", bHandled,
                                                   m_pair.Server(), m_err, m_sErr));
  EXPECT_FALSE(bHandled);
  EXPECT_EQ(Out(txn, "Access-Control-Allow-Origin"), "https://a.example.org");
  EXPECT_EQ(Out(txn, "Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(Out(txn, "Access-Control-Expose-Headers"), "X-Total");
}

TEST_F(CorsTxn, OtherOriginGetsCredentialsHeaderOnly) {
  m_patterns.Add(CStr("*.example.org"));
  TavHttpServerTxn txn = Txn("OPTIONS", "https://evil.test");
  bool bHandled = true;
  EXPECT_TRUE(TavHttpCORS_ProcessRequest_AllowFrom(txn, m_patterns, "", "", bHandled,
                                                   m_pair.Server(), m_err, m_sErr));
  EXPECT_FALSE(bHandled);
  EXPECT_EQ(Out(txn, "Access-Control-Allow-Origin"), "");
  EXPECT_EQ(Out(txn, "Access-Control-Allow-Credentials"), "true");
}

TEST_F(CorsTxn, PreflightMethodsAndHeadersByEntryPoint) {
  struct Row {
    const char* pszLabel;
    int nEntry;  // 0 trusted, 1 allow-from, 2 anywhere
    const char* pszAllowMethods;
    const char* pszRequested;
    const char* pszWantMethods;
    const char* pszWantHeaders;
    const char* pszWantMaxAge;
    const char* pszWantOrigin;
  } rows[] = {
      {"allow-from echoes the method", 1, "", "PUT", "PUT", "", "", "https://a.example.org"},
      {"allow-from default methods", 1, "", nullptr, "GET,POST,OPTIONS", "", "",
       "https://a.example.org"},
      {"allow-from given methods", 1, "GET,PUT", "PUT", "GET,PUT", "", "", "https://a.example.org"},
      {"trusted adds headers and max-age", 0, "", "PUT", "PUT", "x-custom", "86400",
       "https://a.example.org"},
      {"anywhere", 2, "", "PUT", "GET,HEAD,POST,OPTIONS", "x-custom", "86400", "*"},
  };
  TAV::CTavArray<CStr> trusted;
  trusted.Add(CStr("*.example.org"));
  TavHttpCORS_SetTrustedOrigins(trusted);
  m_patterns.Add(CStr("*.example.org"));
  for (const Row& r : rows) {
    zemo::test::CServerTxnPair pair;
    TavHttpServerTxn txn = Txn("OPTIONS", "https://a.example.org");
    if (r.pszRequested)
      txn.m_inHeaders.SetOutHeader("Access-Control-Request-Method", r.pszRequested);
    txn.m_inHeaders.SetOutHeader("Access-Control-Request-Headers", "x-custom");
    bool bHandled = false, bOk = false;
    if (r.nEntry == 0)
      bOk = TavHttpCORS_ProcessRequest(txn, CStr(r.pszAllowMethods), "", bHandled, pair.Server(),
                                       m_err, m_sErr);
    else if (r.nEntry == 1)
      bOk = TavHttpCORS_ProcessRequest_AllowFrom(txn, m_patterns, CStr(r.pszAllowMethods), "",
                                                 bHandled, pair.Server(), m_err, m_sErr);
    else
      bOk =
          TavHttpCORS_ProcessRequest_AllowFromAnywhere(txn, bHandled, pair.Server(), m_err, m_sErr);
    EXPECT_TRUE(bOk) << r.pszLabel << ": " << Std(m_sErr);
    EXPECT_TRUE(bHandled) << r.pszLabel;
    EXPECT_EQ(txn.m_nRespStatus, 200) << r.pszLabel;
    EXPECT_EQ(Out(txn, "Allow"), "OPTIONS,GET,HEAD,POST") << r.pszLabel;
    EXPECT_EQ(Out(txn, "Access-Control-Allow-Methods"), r.pszWantMethods) << r.pszLabel;
    EXPECT_EQ(Out(txn, "Access-Control-Allow-Headers"), r.pszWantHeaders) << r.pszLabel;
    EXPECT_EQ(Out(txn, "Access-Control-Max-Age"), r.pszWantMaxAge) << r.pszLabel;
    EXPECT_EQ(Out(txn, "Access-Control-Allow-Origin"), r.pszWantOrigin) << r.pszLabel;
    const std::string sWire = pair.ReadAtLeast(12);
    EXPECT_EQ(sWire.rfind("HTTP/1.1 200", 0), 0u) << r.pszLabel << ": " << sWire;
  }
  TavHttpCORS_SetTrustedOrigins(TAV::CTavArray<CStr>());
}

TEST_F(CorsTxn, TrustedNoneByDefault) {
  TavHttpServerTxn txn = Txn("OPTIONS", "https://a.example.org");
  bool bHandled = true;
  EXPECT_TRUE(TavHttpCORS_ProcessRequest(txn, "", "", bHandled, m_pair.Server(), m_err, m_sErr));
  EXPECT_FALSE(bHandled);
  EXPECT_EQ(Out(txn, "Access-Control-Allow-Origin"), "");
}

}  // namespace

// oauth2-consent-test.cpp: the OAuth2 consent flow and its loopback
// callback server over the wire. The browser launch is replaced by a
// stand-in that fetches, like a redirected browser, first an icon (404,
// the flow keeps waiting), then the callback URL the test names.
#include "backends/http/qz-oauth2-consent.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "portable/http/tav-http-client.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

struct CFetch {
  int nStatus = 0;
  std::string sBody, sCacheControl;
};

// What the stand-in browser fetches and what it got.
int g_nPort = 0;
std::string g_sCallbackTarget;
std::vector<CFetch> g_fetched;
std::string g_sNestedErr;  // the answer of a consent started while one waits

CFetch Fetch(const std::string& sTarget) {
  TavHttpConnectoid target;
  target.m_sUrlA = ("http://127.0.0.1:" + std::to_string(g_nPort) + sTarget).c_str();
  target.m_bUseProxy = false;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  txn.m_bCheckStatus = false;
  TavTermErr err;
  CStr sErr;
  CFetch f;
  if (DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) {
    f.nStatus = txn.m_nStatus;
    f.sBody = S(txn.m_sRecvBodyStrA);
    f.sCacheControl = S(txn.GetRecvHeader("cache-control"));
  }
  return f;
}

bool StandInBrowser(const CStr&, TavTermErr&, CStr&) {
  OAuth2Params other;
  TavTermErr err;
  CStr sErr;
  if (!QzOAuth2DoConsent(g_nPort, "http://127.0.0.1/", &other, nullptr, err, sErr))
    g_sNestedErr = S(sErr);
  g_fetched.push_back(Fetch("/favicon.ico"));
  g_fetched.push_back(Fetch(g_sCallbackTarget));
  return true;
}

class OAuth2Consent : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nPort = zemo::test::FreeLoopbackPort();
    g_fetched.clear();
    g_sNestedErr.clear();
    QzSetShowUrlFunc(&StandInBrowser);
    m_params.m_sRedirectPrefix = "/oauth2callback?";
  }
  void TearDown() override { QzSetShowUrlFunc(nullptr); }

  OAuth2Params m_params;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(OAuth2Consent, RedirectsEndTheWait) {
  const struct {
    const char* pszLabel;
    const char* pszTarget;
    bool bOk;
    const char* pszCode;
    const char* pszState;
    const char* pszResult;
    const char* pszErr;
  } cases[] = {
      {"code and state, prefix in capitals", "/OAUTH2CALLBACK?code=c%201&state=s1&locationid=2",
       true, "c 1", "s1", kQzOAuth2Granted, ""},
      {"provider's error", "/oauth2callback?error=access_denied&error_description=two+words", false,
       "", "", "Access denied: two words", "=== OAuth2: Got Error: Access denied: two words"},
      {"error without a description", "/oauth2callback?error=denied", false, "", "",
       "Access denied: OAuth2: error reported: denied",
       "=== OAuth2: Got Error: Access denied: OAuth2: error reported: denied"},
      {"state without a code", "/oauth2callback?state=s2", false, "", "s2",
       "Access denied: No auth code in response: state=s2",
       "=== OAuth2: Got Error: Access denied: No auth code in response: state=s2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    g_fetched.clear();
    g_sCallbackTarget = c.pszTarget;
    OAuth2Params params;
    params.m_sRedirectPrefix = "/oauth2callback?";
    params.m_sCode = "stale";
    EXPECT_EQ(QzOAuth2DoConsent(g_nPort, "https://provider.example/consent", &params, nullptr,
                                m_err, m_sErr),
              c.bOk)
        << S(m_sErr);
    EXPECT_EQ(S(params.m_sCode), c.pszCode);
    EXPECT_EQ(S(params.m_sState), c.pszState);
    EXPECT_EQ(S(params.m_sResult), c.pszResult);
    if (!c.bOk) {
      EXPECT_EQ(S(m_sErr), c.pszErr);
    }
    ASSERT_EQ(g_fetched.size(), 2u);
    EXPECT_EQ(g_fetched[0].nStatus, 404);
    EXPECT_EQ(g_fetched[1].nStatus, 200);
    EXPECT_NE(g_fetched[1].sBody.find("<h1>" + std::string(c.pszResult) + "</body>"),
              std::string::npos)
        << g_fetched[1].sBody;
    EXPECT_EQ(g_fetched[1].sCacheControl, "no-cache,no-store,max-age=0,must-revalidate");
    // The flow is over: its port is free and another flow may start.
    EXPECT_FALSE(g_bStopOAuthServer);
  }
  // A flow started while one waited was refused at once.
  EXPECT_EQ(g_sNestedErr,
            "Another job is performing OAuth2 browser authentication, complete it first");
}

TEST_F(OAuth2Consent, ABusyPortFailsBeforeAnyBrowser) {
  int nBusy = 0;
  const int fd = zemo::test::ListenLoopback(1, nBusy);
  ASSERT_GE(fd, 0);
  g_sCallbackTarget = "/oauth2callback?code=x";
  EXPECT_FALSE(QzOAuth2DoConsent(nBusy, "https://p.example/", &m_params, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("Cannot Bind Callback Server: ", 0), 0u) << S(m_sErr);
  EXPECT_TRUE(g_fetched.empty());
  close(fd);
}

TEST_F(OAuth2Consent, RefusedWithoutAUserOrARecord) {
  EXPECT_FALSE(QzOAuth2DoConsent(g_nPort, "https://p.example/", nullptr, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "NULL OAuth2 params");
  g_bUnattendedMode = true;
  EXPECT_FALSE(QzOAuth2DoConsent(g_nPort, "https://p.example/", &m_params, nullptr, m_err, m_sErr));
  g_bUnattendedMode = false;
  EXPECT_EQ(S(m_sErr),
            "OAuth2 cannot be done in unattended mode, please do it in regular GUI mode");
  EXPECT_TRUE(g_fetched.empty());
}

TEST(OAuth2Browser, OnlyWebUrlsReachTheBrowser) {
  for (const char* pszUrl : {"-h", "file:///etc/passwd", "javascript:alert(1)", ""}) {
    SCOPED_TRACE(pszUrl);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzShowUrlInDefaultBrowser(pszUrl, err, sErr));
    EXPECT_EQ(S(sErr), "not a web URL: " + std::string(pszUrl));
  }
}

}  // namespace

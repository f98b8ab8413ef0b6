// The OAuth2 records' JSON forms (tables of texts, round trips, malformed
// texts refused) and the token endpoint requests against a provider
// stand-in on a kernel-chosen port: code exchange with PKCE, refresh,
// revocation, the configuration document and the provider's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/crypto/tav-encode.h"
#include "portable/services/tav-oauth.h"
#include "testsupport/assert-capture.h"
#include "testsupport/oauth-standin.h"

using CStr = TAV::CStringT<char>;
using zemo::test::COAuthStandin;

namespace {

std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// ---------------------------------------------------------------------------
// JSON forms

TavOAuth2TokenResponse Tokens(const char* pszScope, const char* pszAccess, const char* pszRefresh,
                              const char* pszId, int nExpires, int64_t tIssue) {
  TavOAuth2TokenResponse t;
  t.m_sScope = pszScope;
  t.m_sAccessToken = pszAccess;
  t.m_sRefreshToken = pszRefresh;
  t.m_sIdToken = pszId;
  t.m_nExpiresIn = nExpires;
  t.m_tIssueTime = CTime(tIssue);
  return t;
}

TEST(OAuthTokenJson, WrittenFormsAndRoundTrips) {
  struct Case {
    const char* name;
    TavOAuth2TokenResponse t;
    const char* pszPlain;
    const char* pszExtra;
  };
  const Case cases[] = {
      {"empty", Tokens("", "", "", "", -1, 0), "{}", "{\"tav_fields\":{}}"},
      {"expiry 0 is written", Tokens("", "", "", "", 0, 0), "{\"expires_in\":0}",
       "{\"expires_in\":0,\"tav_fields\":{}}"},
      {"every member in order", Tokens("files mail", "a/1+", "r-2", "h.p.s", 3600, 86400),
       "{\"scope\":\"files mail\",\"access_token\":\"a/1+\",\"refresh_token\":\"r-2\","
       "\"id_token\":\"h.p.s\",\"expires_in\":3600}",
       "{\"scope\":\"files mail\",\"access_token\":\"a/1+\",\"refresh_token\":\"r-2\","
       "\"id_token\":\"h.p.s\",\"expires_in\":3600,\"tav_fields\":{\"issue_time\":86400}}"},
      {"escapes and UTF-8", Tokens("", "q\"b\\s\n", "", "", -1, 0),
       "{\"access_token\":\"q\\\"b\\\\s\\n\"}",
       "{\"access_token\":\"q\\\"b\\\\s\\n\",\"tav_fields\":{}}"},
      {"UTF-8 text", Tokens("caf\xC3\xA9", "", "", "", -1, 0), "{\"scope\":\"caf\xC3\xA9\"}",
       "{\"scope\":\"caf\xC3\xA9\",\"tav_fields\":{}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Std(c.t.ToJson()), c.pszPlain);
    EXPECT_EQ(Std(c.t.ToJsonWithExtra()), c.pszExtra);
    // Both forms read back into the same record (the plain one without
    // the issue time).
    TavOAuth2TokenResponse back;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(back.ParseJsonWithExtra(c.pszExtra, err, sErr)) << Std(sErr);
    EXPECT_EQ(Std(back.ToJsonWithExtra()), c.pszExtra);
    ASSERT_TRUE(back.ParseJson(c.pszPlain, err, sErr)) << Std(sErr);
    EXPECT_EQ(Std(back.ToJson()), c.pszPlain);
    EXPECT_TRUE(back.m_tIssueTime.IsNull());
  }
}

TEST(OAuthTokenJson, ReadingTakesOnlyMembersOfTheirShape) {
  struct Case {
    const char* name;
    const char* pszText;
    bool bExtra;
    const char* pszAccess;
    const char* pszRefresh;
    const char* pszScope;
    int nExpires;
    int64_t tIssue;
  };
  const Case cases[] = {
      {"quoted expiry skipped", "{\"expires_in\":\"3600\"}", false, "", "", "", -1, 0},
      {"numeric token skipped", "{\"access_token\":123}", false, "", "", "", -1, 0},
      {"single quotes and bare names", "{access_token:'a1', 'refresh_token':'r1'}", false, "a1",
       "r1", "", -1, 0},
      {"token_type and unknown members skipped",
       "{\"token_type\":\"Bearer\",\"x\":{\"y\":[1,2]},\"scope\":\"s\",\"expires_in\":-5}", false,
       "", "", "s", -5, 0},
      {"later duplicate wins", "{\"access_token\":\"a\",\"access_token\":\"b\"}", false, "b", "",
       "", -1, 0},
      {"tav_fields ignored without extra", "{\"tav_fields\":{\"issue_time\":5}}", false, "", "", "",
       -1, 0},
      {"tav_fields of another shape", "{\"tav_fields\":5}", true, "", "", "", -1, 0},
      {"issue time in any member order",
       "{\"tav_fields\":{\"other\":1,\"issue_time\":1700000000},\"access_token\":\"z\"}", true, "z",
       "", "", -1, 1700000000},
      {"quoted issue time skipped", "{\"tav_fields\":{\"issue_time\":\"9\"}}", true, "", "", "", -1,
       0},
      {"expiry with a dot skipped", "{\"expires_in\":.5}", false, "", "", "", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavOAuth2TokenResponse t;
    t.m_sTokenType = "Bearer";
    t.m_sAccessToken = "old";
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(t.ParseJson(c.pszText, c.bExtra, err, sErr)) << Std(sErr);
    EXPECT_EQ(Std(t.m_sAccessToken), c.pszAccess);
    EXPECT_EQ(Std(t.m_sRefreshToken), c.pszRefresh);
    EXPECT_EQ(Std(t.m_sScope), c.pszScope);
    EXPECT_EQ(t.m_nExpiresIn, c.nExpires);
    EXPECT_EQ(t.m_tIssueTime.GetTime(), c.tIssue);
    EXPECT_EQ(Std(t.m_sTokenType), "Bearer");  // never part of the form
  }
}

TEST(OAuthTokenJson, MalformedTextsAreRefused) {
  const char* const texts[] = {
      "",
      "[]",
      "\"text\"",
      "{",
      "{\"access_token\":\"a\"",
      "{\"access_token\" \"a\"}",
      "{\"access_token\":\"a\" \"b\"}",
      "{\"expires_in\":99999999999}",
      "{\"scope\":\"unterminated}",
      "<html>error</html>",
  };
  for (const char* psz : texts) {
    for (bool bExtra : {false, true}) {
      TavOAuth2TokenResponse t;
      TavTermErr err;
      CStr sErr;
      EXPECT_FALSE(t.ParseJson(psz, bExtra, err, sErr)) << "'" << psz << "' extra=" << bExtra;
      EXPECT_NE(err, TavTErr_None) << psz;
      EXPECT_FALSE(sErr.IsEmpty()) << psz;
    }
  }
  // The extra pass reads the text again: a fault inside "tav_fields" fails
  // only the extra form.
  TavOAuth2TokenResponse t;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(t.ParseJsonWithExtra(
      "{\"a\":1,\"tav_fields\":{\"issue_time\":99999999999999999999}}", err, sErr));
}

TEST(OAuthRecords, EmptyKeepsTheTokenType) {
  TavOAuth2TokenResponse t = Tokens("s", "a", "r", "i", 5, 77);
  t.m_sTokenType = "Bearer";
  t.Empty();
  EXPECT_EQ(Std(t.ToJsonWithExtra()), "{\"tav_fields\":{}}");
  EXPECT_EQ(Std(t.m_sTokenType), "Bearer");
}

TEST(OAuthRecords, ErrorAndSwapAnswerBodies) {
  struct ErrCase {
    const char* pszText;
    bool bOk;
    const char* pszError;
    const char* pszDescription;
  };
  const ErrCase errs[] = {
      {"{\"error\":\"invalid_grant\",\"error_description\":\"expired\"}", true, "invalid_grant",
       "expired"},
      {"{'error':'x','other':[1,{\"a\":2}]}", true, "x", ""},
      {"{\"error\":5,\"error_description\":null}", true, "", ""},
      {"<html>Bad gateway</html>", false, "", ""},
      {"", false, "", ""},
  };
  for (const ErrCase& c : errs) {
    TavOAuth2ErrorResponse er;
    er.m_sError = "stale";
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(er.ParseJson(c.pszText, err, sErr), c.bOk) << c.pszText;
    if (c.bOk) {
      EXPECT_EQ(Std(er.m_sError), c.pszError) << c.pszText;
      EXPECT_EQ(Std(er.m_sErrorDescription), c.pszDescription) << c.pszText;
    }
  }

  CStr sText =
      "{\"access_token\":\"a\",\"expires_in\":3600,\"user_id\":\"u7\",\"scope\":'s',"
      "\"id_token\":\"i\",\"refresh_token\":\"r\"}";
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TavOAuth2Response resp;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(resp.ReadJson(*pStream, err, sErr)) << Std(sErr);
  EXPECT_EQ(Std(resp.m_sAccessToken), "a");
  EXPECT_EQ(Std(resp.m_sExpiresIn), "");  // a number is skipped
  EXPECT_EQ(Std(resp.m_sUserId), "u7");
  EXPECT_EQ(Std(resp.m_sScope), "s");
  EXPECT_EQ(Std(resp.m_sIdToken), "i");
  EXPECT_EQ(Std(resp.m_sRefreshToken), "r");

  CStr sBad = "{\"access_token\":";
  TavOpenStrRead(sBad, pStream);
  TavOAuth2Response bad;
  EXPECT_FALSE(bad.ReadJson(*pStream, err, sErr));
}

TEST(OAuthRecords, CompletenessTests) {
  TavOAuth2Params p;
  EXPECT_FALSE(p.IsInteractiveAuthSet());
  EXPECT_FALSE(p.IsRefreshTokenAuthSet());
  EXPECT_FALSE(p.m_bUsePkce);
  EXPECT_EQ(p.m_eResponseMode, 0);
  p.m_sAuthUrl = "https://idp/auth";
  p.m_sTokenUrl = "https://idp/token";
  p.m_sScope = "files";
  p.m_sClientId = "c";
  EXPECT_FALSE(p.IsInteractiveAuthSet());  // no redirect URI
  p.m_asRedirectUris.Add("http://127.0.0.1:8400/");
  EXPECT_TRUE(p.IsInteractiveAuthSet());
  EXPECT_FALSE(p.IsRefreshTokenAuthSet());
  p.m_sRefreshToken = "r";
  p.m_sAuthUrl.Empty();
  EXPECT_TRUE(p.IsRefreshTokenAuthSet());  // neither the auth URL nor the secret matter
  EXPECT_FALSE(p.IsInteractiveAuthSet());
  EXPECT_EQ(TavOAuth2Flow_IdToken, 0);
  EXPECT_EQ(TavOAuth2Flow_Code, 1);
}

TEST(OAuthRecords, ProviderConfigAssignmentCopiesEveryKind) {
  TavOAuth2ProviderConfig a;
  EXPECT_FALSE(a.m_bRequireRequestUriRegistration);
  a.m_sIssuer = "https://idp";
  a.m_asUiLocalesSupported.Add("de");
  a.m_asScopesSupported.Add("openid");
  a.m_bClaimsParameterSupported = true;
  a.m_sOpTosUri = "https://idp/tos";
  TavOAuth2ProviderConfig b;
  b.m_asScopesSupported.Add("stale");
  b = a;
  EXPECT_EQ(Std(b.m_sIssuer), "https://idp");
  ASSERT_EQ(b.m_asScopesSupported.GetCount(), 1u);
  EXPECT_EQ(Std(b.m_asScopesSupported[0]), "openid");
  ASSERT_EQ(b.m_asUiLocalesSupported.GetCount(), 1u);
  EXPECT_TRUE(b.m_bClaimsParameterSupported);
  EXPECT_EQ(Std(b.m_sOpTosUri), "https://idp/tos");
  EXPECT_EQ(a.m_asUiLocalesSupported.GetCount(), 1u);  // the source keeps its values
}

// ---------------------------------------------------------------------------
// Token endpoint requests

class OAuthRequests : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_idp.Start()); }
  void TearDown() override { m_idp.Stop(); }

  static void CodeForm(const std::string& sVerifier, TAV::CTavMap<CStr, CStr>& form) {
    form["grant_type"] = "authorization_code";
    form["code"] = "code-1";
    form["client_id"] = "client-1";
    form["client_secret"] = "secret-1";
    form["redirect_uri"] = "http://127.0.0.1:8400/cb";
    form["scope"] = "files";
    if (!sVerifier.empty()) form["code_verifier"] = C(sVerifier);
  }
  TavOAuth2Params RefreshParams() {
    TavOAuth2Params p;
    p.m_sTokenUrl = C(m_idp.Url("/token"));
    p.m_sScope = "files";
    p.m_sClientId = "client-1";
    p.m_sClientSecret = "secret-1";
    p.m_sRefreshToken = "refresh-1";
    return p;
  }

  COAuthStandin m_idp;
};

TEST_F(OAuthRequests, CodeExchangeChecksThePkceVerifier) {
  const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  m_idp.m_sCodeChallenge = COAuthStandin::S256(kVerifier);
  m_idp.m_sRedirectUri = "http://127.0.0.1:8400/cb";
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(m_idp.m_sCodeChallenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  struct Case {
    const char* name;
    std::string sVerifier;
    bool bOk;
    int nKind;
    const char* pszErr;
  };
  const Case cases[] = {
      {"right verifier", kVerifier, true, 0, ""},
      {"wrong verifier", kVerifier + "x", false, 6,
       "Error: invalid_grant (PKCE verification failed)"},
      {"no verifier", "", false, 6, "Error: invalid_request (code_verifier required)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavOAuth2TokenResponse resp;
    TavTermErr err;
    CStr sErr;
    CTavHttpHeaders extra;
    extra.SetOutHeader("Content-Type", "text/plain");  // replaced by the form's type
    extra.SetOutHeader("X-Client", "zemo");
    TAV::CTavMap<CStr, CStr> form(17, 0.75f, 0.25f, 2.25f, 10);
    CodeForm(c.sVerifier, form);
    EXPECT_EQ(TavOAuth2GetTokens(C(m_idp.Url("/token")), form, extra, resp, nullptr, err, sErr),
              c.bOk)
        << Std(sErr);
    EXPECT_EQ(static_cast<int>(err.m_eErr), c.nKind);
    if (!c.bOk) {
      EXPECT_EQ(Std(sErr), c.pszErr);
      continue;
    }
    EXPECT_EQ(Std(resp.m_sAccessToken), "access-2");
    EXPECT_EQ(Std(resp.m_sRefreshToken), "refresh-2");
    EXPECT_EQ(Std(resp.m_sScope), "files");
    EXPECT_EQ(resp.m_nExpiresIn, 3600);
    EXPECT_TRUE(resp.m_tIssueTime.IsNull());  // no "Date" header
    const auto seen = m_idp.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.back().headers.at("x-client"), "zemo");
  }
}

TEST_F(OAuthRequests, TheDateHeaderGivesTheIssueTime) {
  m_idp.m_sDate = "Sun, 06 Nov 1994 08:49:37 GMT";
  TavOAuth2TokenResponse resp;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavOAuth2GetTokensWithRefreshToken(RefreshParams(), resp, nullptr, err, sErr))
      << Std(sErr);
  EXPECT_EQ(resp.m_tIssueTime.GetTime(), 784111777);
  m_idp.m_sDate = "not a date";
  ASSERT_TRUE(TavOAuth2GetTokensWithRefreshToken(RefreshParams(), resp, nullptr, err, sErr));
  EXPECT_TRUE(resp.m_tIssueTime.IsNull());
}

TEST_F(OAuthRequests, RefreshFormAndParameterChecks) {
  TavOAuth2TokenResponse resp;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavOAuth2GetTokensWithRefreshToken(RefreshParams(), resp, nullptr, err, sErr))
      << Std(sErr);
  auto form = m_idp.LastForm();
  EXPECT_EQ(form["grant_type"], "refresh_token");
  EXPECT_EQ(form["refresh_token"], "refresh-1");
  EXPECT_EQ(form["client_secret"], "secret-1");
  EXPECT_EQ(form["scope"], "files");

  m_idp.m_sClientSecret.clear();
  TavOAuth2Params noSecret = RefreshParams();
  noSecret.m_sClientSecret.Empty();
  ASSERT_TRUE(TavOAuth2GetTokensWithRefreshToken(noSecret, resp, nullptr, err, sErr)) << Std(sErr);
  EXPECT_EQ(m_idp.LastForm().count("client_secret"), 0u);

  m_idp.m_sRefreshToken = "refresh-9";
  EXPECT_FALSE(TavOAuth2GetTokensWithRefreshToken(RefreshParams(), resp, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Std(sErr), "Error: invalid_grant (refresh token expired)");

  const int nBefore = m_idp.Count("/token");
  TavOAuth2Params empty = RefreshParams();
  empty.m_sRefreshToken.Empty();
  zemo::test::CAssertCapture capture;
  EXPECT_FALSE(TavOAuth2GetTokensWithRefreshToken(empty, resp, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Std(sErr), "Wrong parameters to get tokens with refresh token.");
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  EXPECT_EQ(m_idp.Count("/token"), nBefore);  // nothing was sent
}

TEST_F(OAuthRequests, RefusalsBecomeKindsAndTexts) {
  struct Case {
    const char* name;
    int nStatus;
    std::string sBody;
    int nKind;
    std::string sErr;
  };
  const std::string kPage = "<html><body>502 Bad Gateway</body></html>";
  const Case cases[] = {
      {"400 with code and description", 400,
       "{\"error\":\"invalid_scope\",\"error_description\":\"no such scope\"}", 6,
       "Error: invalid_scope (no such scope)"},
      {"400 with a code alone", 400, "{\"error\":\"invalid_request\"}", 6,
       "Error: invalid_request"},
      {"400 with a description alone", 400, "{\"error_description\":\"try later\"}", 6,
       "try later"},
      {"401", 401, "{\"error\":\"invalid_client\"}", 2, "Error: invalid_client"},
      {"502 with a page", 502, kPage, 9, "OAuth2 - cannot get tokens: " + kPage},
      {"200 that is no JSON", 200, "access_token=a", 9,
       "OAuth2 - bad formatted server response on token request."},
      {"202 takes the error path", 202, "{\"error\":\"pending\"}", 9, "Error: pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_idp.FailNext(c.nStatus, c.sBody, c.sBody[0] == '{' ? "application/json" : "text/html");
    TavOAuth2TokenResponse resp;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavOAuth2GetTokensWithRefreshToken(RefreshParams(), resp, nullptr, err, sErr));
    EXPECT_EQ(static_cast<int>(err.m_eErr), c.nKind);
    EXPECT_EQ(Std(sErr), c.sErr);
  }
}

TEST_F(OAuthRequests, TokenSwap) {
  struct Case {
    const char* name;
    const char* pszCode;       // empty: refresh
    const char* pszRefreshIn;  // the caller's refresh token
    std::string sNewRefresh;   // what the provider sends (empty: none)
    std::string sExpiresIn;    // as the provider writes it
    bool bOk;
    const char* pszRefreshOut;
    const char* pszExpiresOut;
    std::string sBody;  // what the provider received
  };
  const Case cases[] = {
      {"code exchange", "code-1", "old", "refresh-2", "\"3600\"", true, "refresh-2", "3600",
       "client_id=client-1&redirect_uri=http://127.0.0.1:8400/cb&client_secret=secret-1"
       "&code=code-1&grant_type=authorization_code"},
      {"code exchange without a refresh token", "code-1", "old", "", "\"60\"", true, "", "60", ""},
      {"refresh keeps the old token", "", "refresh-1", "", "\"60\"", true, "refresh-1", "60",
       "client_id=client-1&redirect_uri=http://127.0.0.1:8400/cb&client_secret=secret-1"
       "&refresh_token=refresh-1&grant_type=refresh_token"},
      {"refresh takes a new token", "", "refresh-1", "refresh-3", "\"60\"", true, "refresh-3", "60",
       ""},
      {"numeric expiry gives no text", "", "refresh-1", "", "3600", true, "refresh-1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_idp.m_sNewRefreshToken = c.sNewRefresh;
    m_idp.m_sExpiresIn = c.sExpiresIn;
    TavHttpConnectoid target;
    target.m_sUrlA = C(m_idp.Url("/token"));
    CStr sRefresh = c.pszRefreshIn, sAccess = "x", sExpires = "x", sScope = "x";
    bool bInvalid = true;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(
        TavOAuth2TokenSwap(target, "client-1", "secret-1", "http://127.0.0.1:8400/cb", c.pszCode,
                           sRefresh, sAccess, sExpires, sScope, bInvalid, nullptr, err, sErr),
        c.bOk)
        << Std(sErr);
    EXPECT_FALSE(bInvalid);
    EXPECT_EQ(Std(sAccess), "access-2");
    EXPECT_EQ(Std(sRefresh), c.pszRefreshOut);
    EXPECT_EQ(Std(sExpires), c.pszExpiresOut);
    EXPECT_EQ(Std(sScope), "files");
    EXPECT_EQ(target.m_nRetries, 5);
    EXPECT_EQ(target.m_nConnectTimeoutSec, 2);
    if (!c.sBody.empty()) {
      EXPECT_EQ(m_idp.LastBody(), c.sBody);
    }
  }
}

TEST_F(OAuthRequests, TokenSwapFailures) {
  struct Case {
    const char* name;
    const char* pszClientId;
    const char* pszSecret;
    const char* pszCode;
    const char* pszRefresh;
    int nFailStatus;
    std::string sFailBody;
    bool bInvalidGrant;
    const char* pszErr;  // null: only the prefix is checked
    bool bSent;
  };
  const Case cases[] = {
      {"empty client id", "", "secret-1", "", "refresh-1", 0, "", false, "empty client ID", false},
      {"empty secret", "client-1", "", "", "refresh-1", 0, "", false, "empty client secret", false},
      {"nothing to swap", "client-1", "secret-1", "", "", 0, "", false,
       "authorization_code and refresh_token are both empty", false},
      {"invalid_grant in capitals, no description", "client-1", "secret-1", "", "refresh-1", 400,
       "{\"error\":\"INVALID_GRANT\"}", true, "Refreshing token: ", true},
      {"refused with a description", "client-1", "secret-1", "code-1", "", 400,
       "{\"error\":\"invalid_request\",\"error_description\":\"bad code\"}", false,
       "Obtaining initial tokens: bad code", true},
      {"answer without an access token", "client-1", "secret-1", "", "refresh-1", 200,
       "{\"scope\":\"s\"}", false, "Missing access_token in response, in Refreshing token", true},
      {"answer that is no JSON", "client-1", "secret-1", "", "refresh-1", 200, "<html>", false,
       nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.nFailStatus != 0)
      m_idp.FailNext(c.nFailStatus, c.sFailBody, "application/json");
    else
      m_idp.ClearFailure();
    const int nBefore = m_idp.Count("/token");
    TavHttpConnectoid target;
    target.m_sUrlA = C(m_idp.Url("/token"));
    CStr sRefresh = c.pszRefresh, sAccess = "x", sExpires = "x", sScope = "x";
    bool bInvalid = false;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavOAuth2TokenSwap(target, c.pszClientId, c.pszSecret, "", c.pszCode, sRefresh,
                                    sAccess, sExpires, sScope, bInvalid, nullptr, err, sErr));
    EXPECT_EQ(bInvalid, c.bInvalidGrant);
    EXPECT_NE(err, TavTErr_None);
    if (c.pszErr) {
      EXPECT_EQ(Std(sErr), c.pszErr);
    } else {
      EXPECT_EQ(Std(sErr).rfind("Parsing in Refreshing token: ", 0), 0u) << Std(sErr);
      EXPECT_EQ(err, TavTErr_Failure);
    }
    EXPECT_TRUE(sAccess.IsEmpty());
    EXPECT_TRUE(sExpires.IsEmpty());
    EXPECT_TRUE(sScope.IsEmpty());
    EXPECT_EQ(m_idp.Count("/token") > nBefore, c.bSent);
  }
}

TEST_F(OAuthRequests, Revocation) {
  TavOAuth2Params p = RefreshParams();
  p.m_sTokenUrl = C(m_idp.Url("/token/"));  // one trailing slash is removed
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavOAuth2RevokeToken(p, nullptr, err, sErr)) << Std(sErr);
  EXPECT_EQ(m_idp.LastPath(), "/token/revoke");
  auto form = m_idp.LastForm();
  EXPECT_EQ(form["token"], "refresh-1");
  EXPECT_EQ(form["token-type-hint"], "refresh_token");
  EXPECT_EQ(form.count("client_secret"), 0u);

  // The token is gone now: the provider's error body becomes the text.
  EXPECT_FALSE(TavOAuth2RevokeToken(p, nullptr, err, sErr));
  EXPECT_EQ(Std(sErr), "unknown token (invalid_token)");

  m_idp.FailNext(500, "<html>oops</html>", "text/html");
  CStr sText;
  EXPECT_FALSE(TavOAuth2RevokeToken(p, nullptr, err, sText));
  EXPECT_NE(err, TavTErr_None);
  EXPECT_NE(Std(sText).find(": <html>oops</html>"), std::string::npos) << Std(sText);
}

TEST_F(OAuthRequests, ConfigurationDocument) {
  JSON2Document doc;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavOAuthGetOIDCConfig(C(m_idp.Url("/.well-known/openid-configuration")), doc, nullptr,
                                    err, sErr))
      << Std(sErr);
  ASSERT_TRUE(doc.m_pRoot);
  CStr sIssuer;
  EXPECT_TRUE(doc.m_pRoot->GetStr("issuer", sIssuer));
  EXPECT_EQ(Std(sIssuer), "http://127.0.0.1");

  EXPECT_FALSE(TavOAuthGetOIDCConfig(C(m_idp.Url("/nothing")), doc, nullptr, err, sErr));
  EXPECT_EQ(static_cast<int>(err.m_eErr), 9);
  EXPECT_EQ(Std(sErr).rfind("Failed to GET oidc Config: 404 ", 0), 0u) << Std(sErr);
  EXPECT_FALSE(doc.m_pRoot);

  m_idp.m_sConfigJson = "";
  EXPECT_FALSE(TavOAuthGetOIDCConfig(C(m_idp.Url("/.well-known/openid-configuration")), doc,
                                     nullptr, err, sErr));
  EXPECT_EQ(Std(sErr), "Fetched OIDC config is empty");
  m_idp.m_sConfigJson = "{\"issuer\":";
  EXPECT_FALSE(TavOAuthGetOIDCConfig(C(m_idp.Url("/.well-known/openid-configuration")), doc,
                                     nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Std(sErr).rfind("Failed to parse OIDC config: ", 0), 0u) << Std(sErr);
}

TEST(OAuthJwt, Payload) {
  // {"sub":"u1","n":"\u00e9?"} in URL-safe Base64 without padding.
  const CStr sPayload = TavBase64Encode(CStr("{\"sub\":\"u1\",\"n\":\"\xC3\xA9?>\"}"), true);
  ASSERT_TRUE(sPayload.Find('=') < 0);
  TAV::CTavAutoPtr<JSON2Document::CValue> p;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(
      TavOAuth2GetJwtTokenPayload("eyJhbGciOiJSUzI1NiJ9." + sPayload + ".sig", p, err, sErr))
      << Std(sErr);
  ASSERT_TRUE(p);
  CStr sSub;
  EXPECT_TRUE(p->GetStr("sub", sSub));
  EXPECT_EQ(Std(sSub), "u1");

  struct Case {
    const char* pszToken;
    const char* pszErr;  // null: the parser's text
  };
  const Case bad[] = {{"abc", "no token payload"},
                      {"", "no token payload"},
                      {"a.eyJhIjo.b", nullptr},
                      {"a..b", nullptr}};
  for (const Case& c : bad) {
    TAV::CTavAutoPtr<JSON2Document::CValue> q;
    EXPECT_FALSE(TavOAuth2GetJwtTokenPayload(c.pszToken, q, err, sErr)) << c.pszToken;
    if (c.pszErr) {
      EXPECT_EQ(Std(sErr), c.pszErr) << c.pszToken;
    }
  }
}

}  // namespace

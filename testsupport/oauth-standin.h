// oauth-standin.h: a stand-in for an OAuth2 / OpenID Connect provider,
// which lies outside the system: its token endpoint (authorization code
// with the PKCE verifier checked, refresh), token revocation and the
// configuration document.
//
//   COAuthStandin idp;
//   idp.m_sCode = "code-1"; idp.m_sCodeChallenge = COAuthStandin::S256(sVerifier);
//   ASSERT_TRUE(idp.Start());
//   ... the client posts to idp.Url("/token") ...
//   std::map<std::string, std::string> form = idp.LastForm();
//
// Routes (one port on 127.0.0.1, chosen by the kernel):
//   POST /token (form): "grant_type" "authorization_code" needs the client
//        id, the client secret when one is set, `m_sCode`, `m_sRedirectUri`
//        when set, and a "code_verifier" whose S256 is `m_sCodeChallenge`
//        when one is set; "refresh_token" needs `m_sRefreshToken`. A good
//        request gets the tokens as JSON (`TokenJson`), "Date" =
//        `m_sDate` when set. Refusals follow RFC 6749: 400 with
//        {"error":"invalid_grant"|"invalid_request"|"unsupported_grant_type",
//        "error_description":...}, 401 {"error":"invalid_client"}.
//   POST /token/revoke (form "token", "token-type-hint"): 200 for the
//        current refresh token (which is forgotten), else 400
//        {"error":"invalid_token","error_description":"unknown token"}.
//   GET  /.well-known/openid-configuration: the configuration JSON.
// `FailNext` makes every token request answer a given status, headers-free
// body instead (an HTML error page, a 202, ...).
//
// Thread-safety: configure before the client sends; recorded values are
// guarded by the server's lock.
#pragma once

#include <map>
#include <string>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

class COAuthStandin : public CStandinServer {
 public:
  COAuthStandin();

  // "http://127.0.0.1:<port>" + sPath.
  std::string Url(const std::string& sPath) const;
  // The PKCE S256 challenge of a verifier: URL-safe Base64 (no padding)
  // of its SHA-256.
  static std::string S256(const std::string& sVerifier);
  // Every token request answers `nStatus` with `sBody` until cleared.
  void FailNext(int nStatus, const std::string& sBody, const std::string& sContentType);
  void ClearFailure();
  // The last token or revoke form as decoded, and its raw body.
  std::map<std::string, std::string> LastForm() const;
  std::string LastBody() const;
  std::string LastPath() const;

  std::string m_sClientId = "client-1";
  std::string m_sClientSecret = "secret-1";  // empty: the client has none
  std::string m_sCode = "code-1";
  std::string m_sCodeChallenge;  // empty: no PKCE
  std::string m_sRedirectUri;    // empty: not checked
  std::string m_sRefreshToken = "refresh-1";
  // The answer to a good request.
  std::string m_sAccessToken = "access-2";
  std::string m_sNewRefreshToken = "refresh-2";  // empty: none sent
  std::string m_sScope = "files";
  std::string m_sIdToken;
  std::string m_sExpiresIn = "3600";  // a JSON value as written (3600, "3600"); empty: none
  std::string m_sDate;                // the "Date" header; empty: none
  std::string m_sConfigJson = "{\"issuer\":\"http://127.0.0.1\",\"token_endpoint\":\"/token\"}";

  // The JSON body of a good token answer.
  std::string TokenJson() const;

 private:
  bool Route(CStandinRequest& r);
  bool Token(CStandinRequest& r, const std::map<std::string, std::string>& form);
  bool Json(CStandinRequest& r, int nStatus, const std::string& sBody);

  int m_nFailStatus = 0;
  std::string m_sFailBody, m_sFailType;
  std::map<std::string, std::string> m_lastForm;
  std::string m_sLastBody, m_sLastPath;
};

}  // namespace zemo::test

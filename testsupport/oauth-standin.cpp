// oauth-standin.cpp: the OAuth2 provider stand-in (oauth-standin.h).
#include "testsupport/oauth-standin.h"

#include <openssl/evp.h>

#include "portable/formats/tav-url.h"
#include "testsupport/standin-form.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Copies by pointer and length, so a zero byte inside a request body does not cut the string
// short.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }


// A field that is absent and one sent empty both come back as an empty string, so the checks below
// treat them alike. The lookup goes through find because the map is const.
std::string Get(const std::map<std::string, std::string>& m, const char* pszKey) {
  auto it = m.find(pszKey);
  return it == m.end() ? std::string() : it->second;
}

std::string ErrorJson(const std::string& sCode, const std::string& sDescription) {
  return "{\"error\":\"" + sCode + "\",\"error_description\":\"" + sDescription + "\"}";
}

}  // namespace

// One catch-all handler is registered and Route tells the paths apart. The lambda keeps `this`, so
// the object must outlive the serving of requests.
COAuthStandin::COAuthStandin() : CStandinServer("OAuth") {
  SetRoute("*", [this](CStandinRequest& r) { return Route(r); });
}

std::string COAuthStandin::Url(const std::string& sPath) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + sPath;
}

// Base64 is done by hand with a bit accumulator: a digest byte adds 8 bits at the bottom of nAcc,
// and 6 are taken from the top while at least 6 are waiting. High bits shifted out of nAcc have
// already been written. The 32-byte digest is 256 bits: 42 full characters use 252, and the 4 left
// over make the 43rd.
std::string COAuthStandin::S256(const std::string& sVerifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nLen = 0;
  EVP_Digest(sVerifier.data(), sVerifier.size(), digest, &nLen, EVP_sha256(), nullptr);
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned nBits = 0, nAcc = 0;
  for (unsigned i = 0; i < nLen; i++) {
    nAcc = (nAcc << 8) | digest[i];
    nBits += 8;
    while (nBits >= 6) {
      nBits -= 6;
      out.push_back(kAlphabet[(nAcc >> nBits) & 63]);
    }
  }
  // The 4 leftover bits move up by 2, so the last character ends in two zero bits, as Base64
  // requires.
  if (nBits > 0) out.push_back(kAlphabet[(nAcc << (6 - nBits)) & 63]);
  return out;
}

// Status, body and type change under one lock, so Route cannot pair a new status with an old body.
// A status of 0 means no failure is set.
void COAuthStandin::FailNext(int nStatus, const std::string& sBody,
                             const std::string& sContentType) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_nFailStatus = nStatus;
  m_sFailBody = sBody;
  m_sFailType = sContentType;
}

void COAuthStandin::ClearFailure() {
  std::lock_guard<std::mutex> hold(m_lock);
  // Route looks at the status alone, so the old body and type may stay behind unused.
  m_nFailStatus = 0;
}

std::map<std::string, std::string> COAuthStandin::LastForm() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lastForm;
}

std::string COAuthStandin::LastBody() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sLastBody;
}

std::string COAuthStandin::LastPath() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sLastPath;
}

// Optional members are left out when empty, not sent as empty strings. expires_in goes in without
// added quotes, which lets a test choose between a JSON number and a JSON string.
std::string COAuthStandin::TokenJson() const {
  std::string s = "{\"token_type\":\"Bearer\",\"access_token\":\"" + m_sAccessToken + "\"";
  if (!m_sNewRefreshToken.empty()) s += ",\"refresh_token\":\"" + m_sNewRefreshToken + "\"";
  if (!m_sScope.empty()) s += ",\"scope\":\"" + m_sScope + "\"";
  if (!m_sIdToken.empty()) s += ",\"id_token\":\"" + m_sIdToken + "\"";
  if (!m_sExpiresIn.empty()) s += ",\"expires_in\":" + m_sExpiresIn;
  return s + "}";
}

bool COAuthStandin::Json(CStandinRequest& r, int nStatus, const std::string& sBody) {
  r.txn.m_outHeaders.SetOutHeader("Content-Type", "application/json");
  const char* pszReason = nStatus == 200 ? "OK" : nStatus == 401 ? "Unauthorized" : "Bad Request";
  return r.Reply(nStatus, pszReason, sBody);
}

bool COAuthStandin::Route(CStandinRequest& r) {
  const std::string sMethod = S(r.txn.m_sMethodA);
  if (sMethod == "GET" && r.sPath == "/.well-known/openid-configuration")
    return Json(r, 200, m_sConfigJson);
  if (sMethod != "POST") return r.Reply(404, "Not Found", "no such page\n");
  const auto form = StandinFormFields(r.txn.m_sRecvBodyStrA);
  int nFail = 0;
  std::string sFailBody, sFailType;
  {
    // The form is recorded before anything can refuse the request, so LastForm also shows requests
    // that failed. The failure settings are copied out here because the reply is sent after the
    // lock is released.
    std::lock_guard<std::mutex> hold(m_lock);
    m_lastForm = form;
    m_sLastBody = S(r.txn.m_sRecvBodyStrA);
    m_sLastPath = r.sPath;
    nFail = m_nFailStatus;
    sFailBody = m_sFailBody;
    sFailType = m_sFailType;
  }
  // This comes before the path is looked at, so a set failure answers a POST to any path,
  // revocation included.
  if (nFail != 0) {
    if (!sFailType.empty()) r.txn.m_outHeaders.SetOutHeader("Content-Type", C(sFailType));
    return r.Reply(nFail, "Refused", sFailBody);
  }
  if (r.sPath == "/token") return Token(r, form);
  if (r.sPath == "/token/revoke") {
    if (Get(form, "token-type-hint") != "refresh_token")
      return Json(r, 400, ErrorJson("invalid_request", "token-type-hint"));
    std::lock_guard<std::mutex> hold(m_lock);
    // An empty stored token means it was already revoked. Without that test a request with no
    // "token" field would match it.
    if (m_sRefreshToken.empty() || Get(form, "token") != m_sRefreshToken) {
      r.txn.m_outHeaders.SetOutHeader("Content-Type", "application/json");
      return r.Reply(400, "Bad Request", ErrorJson("invalid_token", "unknown token"));
    }
    m_sRefreshToken.clear();
    return r.Reply(200, "OK", "");
  }
  return r.Reply(404, "Not Found", "no such page\n");
}

// The client is checked before the grant, so a wrong secret gives 401 even with a good code.
// Nothing here is used up or rotated: the same code works again, and m_sRefreshToken stays as it
// is after m_sNewRefreshToken was sent, until the test sets it.
bool COAuthStandin::Token(CStandinRequest& r, const std::map<std::string, std::string>& form) {
  if (Get(form, "client_id") != m_sClientId ||
      (!m_sClientSecret.empty() && Get(form, "client_secret") != m_sClientSecret))
    return Json(r, 401, "{\"error\":\"invalid_client\"}");
  const std::string sGrant = Get(form, "grant_type");
  if (sGrant == "authorization_code") {
    if (Get(form, "code") != m_sCode)
      return Json(r, 400, ErrorJson("invalid_grant", "unknown authorization code"));
    if (!m_sRedirectUri.empty() && Get(form, "redirect_uri") != m_sRedirectUri)
      return Json(r, 400, ErrorJson("invalid_grant", "redirect_uri mismatch"));
    // A missing verifier is a malformed request (invalid_request), while a wrong one spoils the
    // grant (invalid_grant), so a test can tell the two apart.
    if (!m_sCodeChallenge.empty()) {
      const std::string sVerifier = Get(form, "code_verifier");
      if (sVerifier.empty())
        return Json(r, 400, ErrorJson("invalid_request", "code_verifier required"));
      if (S256(sVerifier) != m_sCodeChallenge)
        return Json(r, 400, ErrorJson("invalid_grant", "PKCE verification failed"));
    }
  } else if (sGrant == "refresh_token") {
    if (Get(form, "refresh_token") != m_sRefreshToken)
      return Json(r, 400, ErrorJson("invalid_grant", "refresh token expired"));
  } else {
    return Json(r, 400, ErrorJson("unsupported_grant_type", sGrant));
  }
  if (!m_sDate.empty()) r.txn.m_outHeaders.SetOutHeader("Date", C(m_sDate));
  return Json(r, 200, TokenJson());
}

}  // namespace zemo::test

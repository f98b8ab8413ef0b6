// tav-oauth.cpp: the OAuth2 records' JSON forms and the token endpoint
// requests.
//
// The token record's reader is lenient the way providers need: members of
// an unexpected shape are skipped rather than refused, so that a provider
// that sends "expires_in" as a string still yields its tokens. The two
// token request families differ on purpose: `TavOAuth2GetTokens` rewrites
// the kind from the status once an answer is in hand, the swap keeps the
// HTTP client's kind for its callers' retry decisions.
#include "portable/services/tav-oauth.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/formats/tav-json-record.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-time-convert.h"

using CStr = TAV::CStringT<char>;

namespace {

// Shared by the object writers and the string values, so both escape in the same way.
constexpr unsigned kJsonFlags = enJsonPutRawUtf8 | enJsonPutNoSlashEscape;

// Takes the error kind as well, because callers here tell failures apart by it.
bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

// Name and value reach the same stream by two ways, so `w` must be a writer on `s`.
bool PutStr(CTavJsonObjectWriter& w, TavStream& s, const char* pszName, const CStr& sValue,
            TavTermErr& err, CStr& sErr) {
  return w.Member(pszName) && PutJsonQuotedStringValue(s, sValue.GetRawString(), sValue.GetLength(),
                                                       '"', kJsonFlags, err, sErr);
}

// Reads one quoted member value into `sOut` when `sName` is `pszName`.
bool TakeStr(const CStr& sName, const char* pszName, unsigned char chFirst, TavStream& s,
             CStr& sOut, bool& bRead, TavTermErr& err, CStr& sErr) {
  // True with bRead still false means the member was not taken, which lets callers try several
  // names in a row. False is kept for a value that began as a string but could not be read.
  if (sName != pszName || !TavJsonStartsString(chFirst)) return true;
  bRead = true;
  return GetJsonQuotedStringValue(s, false, sOut, err, sErr);
}

// Texts read as streams need a string that outlives the stream.
struct CReadText {
  // The stream is opened on the member copy and not on the argument, so a temporary may be passed
  // in. sCopy is declared before pStream and is therefore destroyed after it.
  explicit CReadText(const CStr& sText) : sCopy(sText) { TavOpenStrRead(sCopy, pStream); }
  CStr sCopy;
  TAV::CTavAutoPtr<TavStream> pStream;
};

// The extra pass: only "tav_fields" and its "issue_time".
bool ReadExtra(TavStream& s, CTime& tIssue, TavTermErr& err, CStr& sErr) {
  return TavJsonReadObjectMembers(
      s, 0, false,
      [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
        // A "tav_fields" that is not an object is passed over, and the issue time keeps its value.
        if (sName != "tav_fields" || chFirst != '{') return true;
        bRead = true;
        // The depth is 1 because this object sits inside the outer one, as in the writer of
        // ToJson.
        return TavJsonReadObjectMembers(
            s, 1, false,
            [&](const CStr& sInner, unsigned char chInner, bool& bInnerRead) {
              if (sInner != "issue_time" || !TavJsonStartsNumber(chInner)) return true;
              bInnerRead = true;
              // Read into a local first, so a number that cannot be read leaves tIssue unchanged.
              int64_t n = 0;
              if (!GetJsonInt64Value(s, false, n, err, sErr)) return false;
              tIssue = CTime(n);
              return true;
            },
            err, sErr);
      },
      err, sErr);
}

// The text of a refused token request's error body (step 6 of the token
// request): false when the body is no error object.
bool ErrorBodyText(const CStr& sBody, CStr& sText) {
  TavOAuth2ErrorResponse er;
  // Local, so that an unreadable body does not overwrite the caller's error.
  TavTermErr e;
  CStr s;
  if (!er.ParseJson(sBody, e, s)) return false;
  if (er.m_sError.IsEmpty()) {
    sText = er.m_sErrorDescription;
  } else {
    sText = "Error: " + er.m_sError;
    if (!er.m_sErrorDescription.IsEmpty()) sText += " (" + er.m_sErrorDescription + ")";
  }
  return true;
}

void SetFormPost(TavHttpTxn& txn) {
  txn.m_sMethodA = "POST";
  txn.m_reqHeaders.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

TavOAuth2Params& TavOAuth2Params::operator=(const TavOAuth2Params& other) {
  // Keeps Copy from being called with an array as its own source.
  if (this == &other) return *this;
  m_sAuthUrl = other.m_sAuthUrl;
  m_sTokenUrl = other.m_sTokenUrl;
  m_sClientId = other.m_sClientId;
  m_sClientSecret = other.m_sClientSecret;
  m_sScope = other.m_sScope;
  m_asRedirectUris.Copy(other.m_asRedirectUris);
  m_bUsePkce = other.m_bUsePkce;
  m_sPrompt = other.m_sPrompt;
  m_sLoginHint = other.m_sLoginHint;
  m_sRefreshToken = other.m_sRefreshToken;
  m_eResponseMode = other.m_eResponseMode;
  m_asListenUrls.Copy(other.m_asListenUrls);
  m_tokenHeaders = other.m_tokenHeaders;
  m_sIssuer = other.m_sIssuer;
  m_idTokenKeys.Copy(other.m_idTokenKeys);
  return *this;
}

// The client secret is not required, so clients that have none still qualify.
bool TavOAuth2Params::IsInteractiveAuthSet() const {
  return !m_sAuthUrl.IsEmpty() && !m_sTokenUrl.IsEmpty() && !m_sScope.IsEmpty() &&
         !m_sClientId.IsEmpty() && !m_asRedirectUris.IsEmpty();
}

// Needs neither the authorization URL nor a redirect URI, as refreshing involves no browser step.
bool TavOAuth2Params::IsRefreshTokenAuthSet() const {
  return !m_sTokenUrl.IsEmpty() && !m_sScope.IsEmpty() && !m_sClientId.IsEmpty() &&
         !m_sRefreshToken.IsEmpty();
}

// Plain members are assigned one by one, and the string lists go through the table of member
// pointers below.
TavOAuth2ProviderConfig& TavOAuth2ProviderConfig::operator=(const TavOAuth2ProviderConfig& o) {
  if (this == &o) return *this;
  m_sIssuer = o.m_sIssuer;
  m_sAuthorizationEndpoint = o.m_sAuthorizationEndpoint;
  m_sTokenEndpoint = o.m_sTokenEndpoint;
  m_sUserinfoEndpoint = o.m_sUserinfoEndpoint;
  m_sJwksUri = o.m_sJwksUri;
  m_sRegistrationEndpoint = o.m_sRegistrationEndpoint;
  // A list missing from this table would keep its old contents after an assignment, so a new list
  // member needs an entry here.
  CStrList TavOAuth2ProviderConfig::*const lists[] = {
      &TavOAuth2ProviderConfig::m_asScopesSupported,
      &TavOAuth2ProviderConfig::m_asResponseTypesSupported,
      &TavOAuth2ProviderConfig::m_asResponseModesSupported,
      &TavOAuth2ProviderConfig::m_asGrantTypesSupported,
      &TavOAuth2ProviderConfig::m_asAcrValuesSupported,
      &TavOAuth2ProviderConfig::m_asSubjectTypesSupported,
      &TavOAuth2ProviderConfig::m_asIdTokenSigningAlgValuesSupported,
      &TavOAuth2ProviderConfig::m_asIdTokenEncryptionAlgValuesSupported,
      &TavOAuth2ProviderConfig::m_asIdTokenEncryptionEncValuesSupported,
      &TavOAuth2ProviderConfig::m_asUserinfoSigningAlgValuesSupported,
      &TavOAuth2ProviderConfig::m_asUserinfoEncryptionAlgValuesSupported,
      &TavOAuth2ProviderConfig::m_asUserinfoEncryptionEncValuesSupported,
      &TavOAuth2ProviderConfig::m_asRequestObjectSigningAlgValuesSupported,
      &TavOAuth2ProviderConfig::m_asRequestObjectEncryptionAlgValuesSupported,
      &TavOAuth2ProviderConfig::m_asRequestObjectEncryptionEncValuesSupported,
      &TavOAuth2ProviderConfig::m_asTokenEndpointAuthMethodsSupported,
      &TavOAuth2ProviderConfig::m_asTokenEndpointAuthSigningAlgValuesSupported,
      &TavOAuth2ProviderConfig::m_asDisplayValuesSupported,
      &TavOAuth2ProviderConfig::m_asClaimTypesSupported,
      &TavOAuth2ProviderConfig::m_asClaimsSupported,
      &TavOAuth2ProviderConfig::m_asClaimsLocalesSupported,
      &TavOAuth2ProviderConfig::m_asUiLocalesSupported,
  };
  // Each entry picks the same list in both objects, so one loop serves them all.
  for (auto pList : lists) (this->*pList).Copy(o.*pList);
  m_sServiceDocumentation = o.m_sServiceDocumentation;
  m_bClaimsParameterSupported = o.m_bClaimsParameterSupported;
  m_bRequestParameterSupported = o.m_bRequestParameterSupported;
  m_bRequestUriParameterSupported = o.m_bRequestUriParameterSupported;
  m_bRequireRequestUriRegistration = o.m_bRequireRequestUriRegistration;
  m_sOpPolicyUri = o.m_sOpPolicyUri;
  m_sOpTosUri = o.m_sOpTosUri;
  return *this;
}

void TavOAuth2TokenResponse::Empty() {
  m_sAccessToken.Empty();
  m_sRefreshToken.Empty();
  m_sIdToken.Empty();
  m_sScope.Empty();
  // -1 marks a lifetime that was not given, since 0 would be a real value. ToJson leaves the
  // member out for -1.
  m_nExpiresIn = -1;
  m_tIssueTime = CTime();
}

// Reads the text in up to two passes, the standard members first and then, with bExtra, the issue
// time in "tav_fields". Both start from an emptied record, so nothing from an earlier answer
// survives.
bool TavOAuth2TokenResponse::ParseJson(const CStr& sText, bool bExtra, TavTermErr& err,
                                       CStr& sErr) {
  Empty();
  {
    CReadText in(sText);
    TavStream& s = *in.pStream;
    const bool bOk = TavJsonReadObjectMembers(
        s, 0, false,
        [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
          if (sName == "expires_in") {
            // A lifetime sent as a string is passed over, and m_nExpiresIn stays -1.
            if (!TavJsonStartsNumber(chFirst)) return true;
            bRead = true;
            return GetJsonInt32Value(s, false, m_nExpiresIn, err, sErr);
          }
          // Each further name is tried only while bRead is false. Once a value has been consumed,
          // chFirst no longer describes what comes next in the stream. A failed read stops the
          // chain with false.
          return TakeStr(sName, "scope", chFirst, s, m_sScope, bRead, err, sErr) &&
                 (bRead ||
                  TakeStr(sName, "access_token", chFirst, s, m_sAccessToken, bRead, err, sErr)) &&
                 (bRead ||
                  TakeStr(sName, "refresh_token", chFirst, s, m_sRefreshToken, bRead, err, sErr)) &&
                 (bRead || TakeStr(sName, "id_token", chFirst, s, m_sIdToken, bRead, err, sErr));
        },
        err, sErr);
    if (!bOk) return false;
  }
  // Without bExtra the issue time stays null, even if the text contains one.
  if (!bExtra) return true;
  // The first pass has used up its stream, so the second opens a new one on the same text.
  CReadText in(sText);
  return ReadExtra(*in.pStream, m_tIssueTime, err, sErr);
}

// Writes only what is set: empty strings and a lifetime of -1 are left out, so ParseJson brings
// them back as the same defaults.
bool TavOAuth2TokenResponse::ToJson(CStr& sOut, bool bExtra, TavTermErr& err, CStr& sErr) const {
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrWrite(sOut, pStream);
  TavStream& s = *pStream;
  CTavJsonObjectWriter w(s, 0, kJsonFlags, err, sErr);
  if (!w.Begin()) return false;
  if (!m_sScope.IsEmpty() && !PutStr(w, s, "scope", m_sScope, err, sErr)) return false;
  if (!m_sAccessToken.IsEmpty() && !PutStr(w, s, "access_token", m_sAccessToken, err, sErr))
    return false;
  if (!m_sRefreshToken.IsEmpty() && !PutStr(w, s, "refresh_token", m_sRefreshToken, err, sErr))
    return false;
  if (!m_sIdToken.IsEmpty() && !PutStr(w, s, "id_token", m_sIdToken, err, sErr)) return false;
  if (m_nExpiresIn != -1 &&
      !(w.Member("expires_in") && PutJsonInt32Value(s, m_nExpiresIn, err, sErr)))
    return false;
  // With bExtra the object is written even when there is no issue time, and is then empty.
  if (bExtra) {
    if (!w.Member("tav_fields")) return false;
    // The nested writer shares the stream and must be ended before the outer one continues.
    CTavJsonObjectWriter inner(s, 1, kJsonFlags, err, sErr);
    if (!inner.Begin()) return false;
    if (!m_tIssueTime.IsNull() &&
        !(inner.Member("issue_time") && PutJsonInt64Value(s, m_tIssueTime.GetTime(), err, sErr)))
      return false;
    if (!inner.End()) return false;
  }
  if (!w.End()) return false;
  s.Close(err, sErr);
  return true;
}

// Gives the provider's members without the issue time. A failed write returns an empty string, so
// a half-written text does not get out.
CStr TavOAuth2TokenResponse::ToJson() const {
  CStr sOut, sErr;
  TavTermErr err;
  const bool bOk = ToJson(sOut, false, err, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk ? sOut : CStr();
}

// Keeps the issue time, which ParseJson restores when called with bExtra true.
CStr TavOAuth2TokenResponse::ToJsonWithExtra() const {
  CStr sOut, sErr;
  TavTermErr err;
  const bool bOk = ToJson(sOut, true, err, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk ? sOut : CStr();
}

bool TavOAuth2ErrorResponse::ParseJson(const CStr& sText, TavTermErr& err, CStr& sErr) {
  // Clears the record first, so an answer without a description does not show an older one.
  Empty();
  CReadText in(sText);
  TavStream& s = *in.pStream;
  return TavJsonReadObjectMembers(
      s, 0, false,
      [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
        return TakeStr(sName, "error", chFirst, s, m_sError, bRead, err, sErr) &&
               (bRead || TakeStr(sName, "error_description", chFirst, s, m_sErrorDescription, bRead,
                                 err, sErr));
      },
      err, sErr);
}

// Fields are not cleared first, so a member missing from the answer keeps its old value.
// TavOAuth2TokenSwap passes a fresh object for that reason.
bool TavOAuth2Response::ReadJson(TavStream& s, TavTermErr& err, CStr& sErr) {
  struct {
    const char* pszName;
    CStr* pField;
  } const fields[] = {{"access_token", &m_sAccessToken},
                      {"refresh_token", &m_sRefreshToken},
                      {"expires_in", &m_sExpiresIn},
                      {"user_id", &m_sUserId},
                      {"scope", &m_sScope},
                      {"id_token", &m_sIdToken}};
  return TavJsonReadObjectMembers(
      s, 0, false,
      [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
        // Every field here is a string and takes quoted values, "expires_in" included. Unknown
        // names fall out of the loop and are passed over.
        for (const auto& f : fields)
          if (sName == f.pszName)
            return TakeStr(sName, f.pszName, chFirst, s, *f.pField, bRead, err, sErr);
        return true;
      },
      err, sErr);
}

// ---------------------------------------------------------------------------
// Requests

bool TavOAuth2GetTokens(const CStr& sTokenUrl, const TAV::CTavMap<CStr, CStr>& form,
                        const CTavHttpHeaders& extraHeaders, TavOAuth2TokenResponse& resp,
                        ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  resp.Empty();
  TavHttpConnectoid target;
  target.m_sUrlA = sTokenUrl;
  target.m_nRetries = 5;
  target.m_nConnectTimeoutSec = 10;
  target.m_nSendTimeoutSec = 30;
  target.m_nRecvTimeoutSec = 30;
  target.m_nRecvTimeoutAfterFirstByteSec = 60;
  TavHttpTxn txn;
  // Added before SetFormPost, so the form's Content-Type is set last.
  txn.m_reqHeaders.AddHeaders(extraHeaders);
  SetFormPost(txn);
  txn.m_sSendBodyStrA = MakeFormData(form);
  // Only network and full-stop errors end the call here. For other failures the provider's answer
  // is still examined, because a refused request usually explains itself in the body.
  if (!DoTavHttpTxnAndClose(txn, target, pCallbacks, err, sErr) &&
      (TavErrNetwork(err) || TavErrFullStop(err)))
    return false;

  if (txn.m_nStatus == 200 || txn.m_nStatus == 201) {
    // The parser's own error goes to these locals, and the caller receives the fixed message below
    // instead.
    TavTermErr e;
    CStr s;
    if (!resp.ParseJson(txn.m_sRecvBodyStrA, e, s))
      return Fail(err, sErr, TavTErr_Closing,
                  "OAuth2 - bad formatted server response on token request.");
    // The issue time comes from the server's Date header and not from the local clock. If the
    // header is missing or unreadable it stays null, and the tokens are still returned.
    const CStr sDate = txn.GetRecvHeader("Date");
    uint32_t nTime = 0;
    if (!sDate.IsEmpty() && QzInetTimeToUnixTime(sDate, nTime, e, s))
      resp.m_tIssueTime = CTime(static_cast<int64_t>(nTime));
    // Resets whatever the transaction may have reported before the status was examined.
    err = TavTErr_None;
    sErr.Empty();
    return true;
  }
  // 400 means the request was rejected, 401 that the client was refused, and every other status
  // counts as Closing.
  err = txn.m_nStatus == 400   ? TavTErr_Failure
        : txn.m_nStatus == 401 ? TavTErr_Refused
                               : TavTErr_Closing;
  // A body that is no error object overrides the kind chosen above. A 400 with an HTML page thus
  // ends as Closing, with the raw body in the message.
  if (!ErrorBodyText(txn.m_sRecvBodyStrA, sErr)) {
    err = TavTErr_Closing;
    sErr = "OAuth2 - cannot get tokens: " + txn.m_sRecvBodyStrA;
  }
  return false;
}

// Builds the refresh form from the parameters and leaves the sending and the reading of the answer
// to TavOAuth2GetTokens.
bool TavOAuth2GetTokensWithRefreshToken(const TavOAuth2Params& params, TavOAuth2TokenResponse& resp,
                                        ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (!params.IsRefreshTokenAuthSet()) {
    // Incomplete parameters are a caller's mistake, so this asserts as well as returning an error.
    TAV_ASSERT_EX(false, 0, "params.IsRefreshTokenAuthSet()", 0);
    return Fail(err, sErr, TavTErr_Failure, "Wrong parameters to get tokens with refresh token.");
  }
  TAV::CTavMap<CStr, CStr> form(17, 0.75f, 0.25f, 2.25f, 10);
  form["grant_type"] = "refresh_token";
  form["scope"] = params.m_sScope;
  form["client_id"] = params.m_sClientId;
  // Sent only when set, because public clients have no secret.
  if (!params.m_sClientSecret.IsEmpty()) form["client_secret"] = params.m_sClientSecret;
  form["refresh_token"] = params.m_sRefreshToken;
  return TavOAuth2GetTokens(params.m_sTokenUrl, form, CTavHttpHeaders(), resp, pCallbacks, err,
                            sErr);
}

// Serves two grants: with a code it obtains the first tokens, and with an empty code it refreshes
// with sRefreshToken. That argument is input in the second case and output in both.
bool TavOAuth2TokenSwap(TavHttpConnectoid& target, const CStr& sClientId, const CStr& sClientSecret,
                        const CStr& sRedirectUri, const CStr& sCode, CStr& sRefreshToken,
                        CStr& sAccessToken, CStr& sExpiresIn, CStr& sScope, bool& bInvalidGrant,
                        ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  const bool bRefresh = sCode.IsEmpty();
  // Outputs are cleared before any check can fail. sRefreshToken is left alone here because a
  // refresh still needs its value.
  bInvalidGrant = false;
  sAccessToken.Empty();
  sExpiresIn.Empty();
  sScope.Empty();
  if (sClientId.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "empty client ID");
  if (sClientSecret.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "empty client secret");
  // An empty code selects refreshing, so there must then be a refresh token to send.
  if (bRefresh && sRefreshToken.IsEmpty())
    return Fail(err, sErr, TavTErr_Failure, "authorization_code and refresh_token are both empty");

  // Put into the messages below, so a log shows which of the two grants failed.
  const CStr sStep = bRefresh ? "Refreshing token" : "Obtaining initial tokens";
  TavHttpTxn txn;
  SetFormPost(txn);
  CStr sBody = "client_id=" + sClientId;
  if (!sRedirectUri.IsEmpty()) sBody += "&redirect_uri=" + sRedirectUri;
  sBody += "&client_secret=" + sClientSecret;
  if (bRefresh) {
    sBody += "&refresh_token=" + sRefreshToken + "&grant_type=refresh_token";
  } else {
    sBody += "&code=" + sCode + "&grant_type=authorization_code";
    // An old token is dropped when a new code is being exchanged, so a failed exchange does not
    // leave it looking current.
    sRefreshToken.Empty();
  }
  txn.m_sSendBodyStrA = sBody;

  // On failure the client's error kind in `err` is kept, and only the text is improved from the
  // body.
  if (!DoTavHttpTxnAndCloseWithRetry(txn, target, 5, 2, pCallbacks, err, sErr)) {
    TavOAuth2ErrorResponse er;
    TavTermErr e;
    CStr s;
    if (!txn.m_sRecvBodyStrA.IsEmpty() && er.ParseJson(txn.m_sRecvBodyStrA, e, s)) {
      sErr = er.m_sErrorDescription;
      // Lets a caller tell a code or refresh token that is no longer accepted, which needs a new
      // sign-in, from failures that may pass on a retry.
      bInvalidGrant = er.m_sError.IsEqualNoCase("invalid_grant");
    }
    sErr = sStep + ": " + sErr;
    return false;
  }

  TavOAuth2Response answer;
  CReadText in(txn.m_sRecvBodyStrA);
  CStr sRead;
  if (!answer.ReadJson(*in.pStream, err, sRead)) {
    err = TavTErr_Failure;
    sErr = "Parsing in " + sStep + ": " + sRead;
    return false;
  }
  // An answer can be well-formed JSON and still hold no token, for instance when the member has
  // another shape.
  if (answer.m_sAccessToken.IsEmpty())
    return Fail(err, sErr, TavTErr_Failure, "Missing access_token in response, in " + sStep);
  sAccessToken = answer.m_sAccessToken;
  // Providers may leave the refresh token out when refreshing, which means the old one stays
  // valid, so it is kept. After a code exchange the answer's value is taken even if empty.
  if (!bRefresh || !answer.m_sRefreshToken.IsEmpty()) sRefreshToken = answer.m_sRefreshToken;
  sExpiresIn = answer.m_sExpiresIn;
  sScope = answer.m_sScope;
  return true;
}

// Asks the provider to revoke the refresh token, at an address derived from the token URL.
bool TavOAuth2RevokeToken(const TavOAuth2Params& params, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, CStr& sErr) {
  CStr sUrl = params.m_sTokenUrl;
  // Drops one trailing slash, so ".../token" and ".../token/" both become ".../token/revoke".
  if (sUrl.GetLength() > 0 && sUrl[sUrl.GetLength() - 1] == '/')
    sUrl.Truncate(sUrl.GetLength() - 1);
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl + "/revoke";
  TavHttpTxn txn;
  SetFormPost(txn);
  TAV::CTavMap<CStr, CStr> form(17, 0.75f, 0.25f, 2.25f, 10);
  form["token"] = params.m_sRefreshToken;
  form["token-type-hint"] = "refresh_token";
  txn.m_sSendBodyStrA = MakeFormData(form);
  // A successful transaction is enough, and the body of the answer is not read.
  if (DoTavHttpTxnAndClose(txn, target, pCallbacks, err, sErr)) return true;
  TavOAuth2ErrorResponse er;
  TavTermErr e;
  CStr s;
  // A body that is no JSON error object is appended to the client's text. One with an error code
  // replaces that text with "description (code)", and one without a code leaves it as it was.
  if (!er.ParseJson(txn.m_sRecvBodyStrA, e, s)) {
    sErr += ": " + txn.m_sRecvBodyStrA;
  } else if (!er.m_sError.IsEmpty()) {
    sErr.Format("%s (%s)", er.m_sErrorDescription.GetStringWithTrailingZero(),
                er.m_sError.GetStringWithTrailingZero());
  }
  return false;
}

// Fetches the provider's configuration into `doc`, which is left empty on every failure.
bool TavOAuthGetOIDCConfig(const CStr& sUrl, JSON2Document& doc, ICopyCallbacks* pCallbacks,
                           TavTermErr& err, CStr& sErr) {
  doc.Empty();
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  // A status of 0 means no HTTP answer arrived, so the client's own error stands. With any other
  // status, the test below decides.
  if (!DoTavHttpTxnAndClose(txn, target, pCallbacks, err, sErr) && txn.m_nStatus == 0) return false;
  if (txn.m_nStatus != 200) {
    err = TavTErr_Closing;
    sErr.Format("Failed to GET oidc Config: %d %s", txn.m_nStatus,
                txn.m_sReasonA.GetStringWithTrailingZero());
    return false;
  }
  if (txn.m_sRecvBodyStrA.IsEmpty())
    return Fail(err, sErr, TavTErr_Failure, "Fetched OIDC config is empty");
  CStr sParse;
  // The parser's text goes to a local so that it can be appended to the message.
  if (!doc.GetJson(txn.m_sRecvBodyStrA, err, sParse)) {
    // A failed parse may have filled part of the document, so it is cleared again.
    doc.Empty();
    return Fail(err, sErr, TavTErr_Failure, "Failed to parse OIDC config: " + sParse);
  }
  // The client may have reported an error even though the status was 200, so both outputs are
  // reset.
  err = TavTErr_None;
  sErr.Empty();
  return true;
}

// Decodes the middle part of a token without checking its signature. Code that relies on the
// claims has to call TavVerifyOIDCTokenSignature as well.
bool TavOAuth2GetJwtTokenPayload(const CStr& sToken, TAV::CTavAutoPtr<JSON2Document::CValue>& pOut,
                                 TavTermErr& err, CStr& sErr) {
  TAV::CTavArray<CStr> parts;
  // Two pieces are enough, as only the payload at index 1 is used. A missing signature part is not
  // an error here.
  if (GfSplitStringA(sToken, 0, parts, '.', false) < 2)
    return Fail(err, sErr, TavTErr_Failure, "no token payload");
  CStr sPayload;
  if (!TavBase64Decode8(parts[1], sPayload))
    return Fail(err, sErr, TavTErr_Failure, "cannot decode token payload");
  JSON2Document doc;
  if (!doc.GetJson(sPayload, err, sErr)) return false;
  // Reached only after a successful parse, so on failure the caller's earlier value is still in
  // place.
  pOut.Free();
  // `doc` is local and goes away on return, so the caller gets its own copy of the tree. Without a
  // root, pOut stays empty and the call still succeeds.
  if (doc.m_pRoot) pOut.Attach(doc.m_pRoot->Clone());
  return true;
}

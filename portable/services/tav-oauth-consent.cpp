// tav-oauth-consent.cpp: the interactive OAuth2 sign-in, its loopback
// redirect server and the browser launch (tav-oauth.h).
//
// The consent waits in passes of up to a second, woken early when the
// completing request arrives, so a granted consent returns at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-data-blob.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-json-record.h"
#include "portable/formats/tav-json-write.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/net/tav-server-tree.h"
#include "portable/services/tav-oauth.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;
using CFormMap = TAV::CTavMap<CStr, CStr>;

namespace {

constexpr int kConsentTimeoutSec = 300;
constexpr unsigned kJsonFlags = enJsonPutRawUtf8 | enJsonPutNoSlashEscape;

std::mutex g_csOAuth2Context;
std::condition_variable g_contextChanged;
std::mutex g_csOAuth2ServerLog;
ICopyCallbacks* g_pOAuth2ServerProgressForLog = nullptr;
std::atomic<TavOpenUrlFunc> g_pfnOpenUrl{nullptr};

bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

void Log(ICopyCallbacks* pCallbacks, int nLevel, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(static_cast<eLogLevel>(nLevel), sText, nullptr);
}

CStr RandomB64(int nBytes) {
  const CStr sRaw = TavGenerateRandomBytes(nBytes);
  return TavBase64Encode(sRaw, true);
}

// Sets the log target of the loopback servers for one consent.
class AutoOAuth2ServerLog {
 public:
  explicit AutoOAuth2ServerLog(ICopyCallbacks* pCallbacks) {
    std::lock_guard<std::mutex> lock(g_csOAuth2ServerLog);
    g_pOAuth2ServerProgressForLog = pCallbacks;
  }
  ~AutoOAuth2ServerLog() {
    std::lock_guard<std::mutex> lock(g_csOAuth2ServerLog);
    g_pOAuth2ServerProgressForLog = nullptr;
  }
};

void OAuth2ServerAppendToLog(eLogLevel nLevel, int, const CStr& sText, void*) {
  std::lock_guard<std::mutex> lock(g_csOAuth2ServerLog);
  if (g_pOAuth2ServerProgressForLog) g_pOAuth2ServerProgressForLog->cbLog(nLevel, sText, nullptr);
}

// The server tree's log, handed to the current consent's callbacks.
class CServerLog : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void* pContext) override {
    OAuth2ServerAppendToLog(nLevel, 0, sText, pContext);
  }
};

class CServerTree : public TavServerTreeRoot {
 public:
  explicit CServerTree(ICopyCallbacks* pLog) { m_pCallbacks = pLog; }
};

class TavOAuth2HttpConnectServer : public TavHttpConnectServer {
 public:
  explicit TavOAuth2HttpConnectServer(const CStr& sName) : TavHttpConnectServer(sName) {}

  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    auto* pContext = static_cast<TavOAuth2Context*>(m_pOwnerContext);
    UrlParts target;
    TavTermErr errUrl;
    CStr sUrlErr;
    txn.m_outHeaders.Empty();
    txn.m_sSendBodyStrA.Empty();
    if (!pContext || !TavParseUrl(txn.m_sUriA, target, errUrl, sUrlErr) ||
        target.m_sPath.CompareNoCase(pContext->m_sCallbackPath) != 0) {
      txn.m_outHeaders.SetOutHeader("Connection", "close");
      txn.SetResponseA(404, "Not Found");
      return txn.SendStoredResponse(sock, err, sErr);
    }
    bool bDone = false;
    int nStatus = 500;
    CStr sReason("Internal Server Error"), sBody;
    CTavHttpHeaders headers;
    pContext->m_pHandler->HandleRedirectRequest(txn.m_sUriA, txn.m_sRecvBodyStrA, bDone, nStatus,
                                                sReason, headers, sBody);
    txn.m_outHeaders = headers;
    txn.m_sSendBodyStrA = sBody;
    txn.SetResponseA(nStatus, sReason);
    const bool bSent = txn.SendStoredResponse(sock, err, sErr);
    if (bDone) OAuth2AcceptServerDone(txn.m_sUriA, txn.m_sRecvBodyStrA, *pContext);
    return bSent;
  }
};

class TavOAuth2HttpAcceptServer : public TavHttpAcceptServer {
 public:
  explicit TavOAuth2HttpAcceptServer(const CStr& sName) : TavHttpAcceptServer(sName) {
    m_bLocalOnly = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new TavOAuth2HttpConnectServer(GetName()), accepted, err, sErr);
  }
};

// The state of one attempt (inner record encrypted under a throw-away
// password, so it carries no readable data through the provider).
bool MakeState(const TavOAuth2Params& params, const CStr& sRedirectUri, const CStr& sListenUrl,
               const CStr& sVerifier, CStr& sState, TavTermErr& err, CStr& sErr) {
  CStr sInner, sOuter;
  {
    TAV::CTavAutoPtr<TavStream> pStream;
    TavOpenStrWrite(sInner, pStream);
    TavStream& s = *pStream;
    CStr sProvider = QzGetServerNoPortOfUrl(params.m_sAuthUrl);
    sProvider.MakeLower();
    CTavJsonObjectWriter w(s, 0, kJsonFlags, err, sErr);
    auto str = [&](const char* pszName, const CStr& sValue) {
      return w.Member(pszName) && PutJsonQuotedStringValue(s, sValue.GetRawString(),
                                                           sValue.GetLength(), '"', kJsonFlags,
                                                           err, sErr);
    };
    if (!(w.Begin() && w.Member("t") && PutJsonInt64Value(s, TavOAuth2Now(), err, sErr) &&
          str("p", sProvider) && str("r", sRedirectUri) && str("v", sVerifier) && w.End()))
      return false;
    s.Close(err, sErr);
  }
  CStr sSealed;
  TavEncryptString(sInner, RandomB64(16), false, 20, 1, true, sSealed);
  {
    TAV::CTavAutoPtr<TavStream> pStream;
    TavOpenStrWrite(sOuter, pStream);
    TavStream& s = *pStream;
    CTavJsonObjectWriter w(s, 0, kJsonFlags, err, sErr);
    if (!w.Begin()) return false;
    if (sListenUrl != sRedirectUri) {
      CTavJsonObjectWriter inner(s, 1, kJsonFlags, err, sErr);
      if (!(w.Member("s") && inner.Begin() && inner.Member("u") &&
            PutJsonQuotedStringValue(s, sListenUrl.GetRawString(), sListenUrl.GetLength(), '"',
                                     kJsonFlags, err, sErr) &&
            inner.End()))
        return false;
    }
    CTavJsonObjectWriter inner(s, 1, kJsonFlags, err, sErr);
    if (!(w.Member("c") && inner.Begin() && inner.Member("s") &&
          PutJsonQuotedStringValue(s, sSealed.GetRawString(), sSealed.GetLength(), '"',
                                   kJsonFlags, err, sErr) &&
          inner.End() && w.End()))
      return false;
    s.Close(err, sErr);
  }
  sState = TavBase64Encode(sOuter, true);
  return true;
}

// The answer's parameters: the form body, or the redirect target's query.
bool ReadAnswer(const TavOAuth2Params& params, const CStr& sTarget, const CStr& sBody,
                CFormMap& answer, TavTermErr& err, CStr& sErr) {
  TavTermErr e;
  CStr s;
  if (params.m_eResponseMode == 1) {
    ParseFormData(sBody, answer, e, s);
    return true;
  }
  UrlParts url;
  if (!TavParseUrl(sTarget, url, e, s))
    return Fail(err, sErr, TavTErr_Closing, "OAuth2 - cannot parse server response: " + s);
  CStr sQuery = url.m_sExtra;
  if (sQuery.GetLength() > 0 && sQuery[0] == '?') sQuery = sQuery.Mid(1);
  ParseFormData(sQuery, answer, e, s);
  return true;
}

CStr Value(const CFormMap& map, const char* pszName) {
  CStr sValue;
  map.Lookup(CStr(pszName), sValue);
  return sValue;
}

// The checks of an id token: nonce, audience, expiry, and the issuer and
// signature where the parameters name them (required by `bStrict`).
bool CheckIdToken(const TavOAuth2Params& params, const CStr& sIdToken, const CStr& sNonce,
                  bool bStrict, TavTermErr& err, CStr& sErr) {
  const CStr sBad = "OAuth2 - bad provider server response: ";
  TAV::CTavAutoPtr<JSON2Document::CValue> pPayload;
  CStr sPayloadErr;
  if (!TavOAuth2GetJwtTokenPayload(sIdToken, pPayload, err, sPayloadErr)) {
    sErr = sBad + "OIDC provider provides not valid id_token: " + sPayloadErr;
    return false;
  }
  CStr sTokenNonce;
  if (!pPayload || !pPayload->GetQuotedStr("nonce", sTokenNonce) || sTokenNonce != sNonce)
    return Fail(err, sErr, TavTErr_Closing, sBad + "OIDC provider response nonce is incorrect");

  if (bStrict && (params.m_sIssuer.IsEmpty() || params.m_idTokenKeys.IsEmpty()))
    return Fail(err, sErr, TavTErr_Closing,
                sBad + "the id_token cannot be checked: the provider's issuer and keys are not set");
  if (!params.m_idTokenKeys.IsEmpty()) {
    bool bValid = false;
    CStr sSigErr;
    if (!TavVerifyOIDCTokenSignature(sIdToken, params.m_idTokenKeys, bValid, err, sSigErr))
      return Fail(err, sErr, TavTErr_Closing, sBad + "id_token signature: " + sSigErr);
    if (!bValid) return Fail(err, sErr, TavTErr_Closing, sBad + "id_token signature is not valid");
  }
  CStr sIssuer;
  if (!params.m_sIssuer.IsEmpty() &&
      (!pPayload->GetQuotedStr("iss", sIssuer) || sIssuer != params.m_sIssuer))
    return Fail(err, sErr, TavTErr_Closing, sBad + "id_token issuer is incorrect");

  bool bAudience = false;
  CStr sAud;
  if (pPayload->GetQuotedStr("aud", sAud)) {
    bAudience = sAud == params.m_sClientId;
  } else if (const JSON2Document::CValue* pAud = pPayload->FindValueByPath("aud");
             pAud && pAud->IsArray()) {
    for (int i = 0; i < pAud->GetCount() && !bAudience; ++i) {
      const JSON2Document::CValue* pOne = pAud->GetAt(i);
      bAudience = pOne && pOne->GetQuotedString(sAud) && sAud == params.m_sClientId;
    }
  }
  if (!bAudience) return Fail(err, sErr, TavTErr_Closing, sBad + "id_token audience is incorrect");

  long long nExpiry = 0;
  if (!pPayload->GetInt("exp", nExpiry))
    return Fail(err, sErr, TavTErr_Closing, sBad + "id_token has no expiry");
  if (nExpiry <= TavOAuth2Now())
    return Fail(err, sErr, TavTErr_Closing, sBad + "id_token has expired");
  return true;
}

}  // namespace

void OAuth2AcceptServerDone(const CStr& sTarget, const CStr& sBody, TavOAuth2Context& context) {
  {
    std::lock_guard<std::mutex> lock(g_csOAuth2Context);
    context.m_bDone = true;
    context.m_sRequestTarget = sTarget;
    context.m_sRequestBody = sBody;
  }
  g_contextChanged.notify_all();
}

bool IsOAuth2AcceptServerDone(const TavOAuth2Context& context) {
  std::lock_guard<std::mutex> lock(g_csOAuth2Context);
  return context.m_bDone;
}

void TavSetOpenUrlFunc(TavOpenUrlFunc pfn) { g_pfnOpenUrl = pfn; }

bool TavOpenUrlInDefaultBrowser(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  if (!StrLeftEqNoCase(sUrl, CStr("https://")) && !StrLeftEqNoCase(sUrl, CStr("http://")))
    return Fail(err, sErr, TavTErr_Failure, "not a web URL: " + sUrl);
  if (TavOpenUrlFunc pfn = g_pfnOpenUrl.load()) return pfn(sUrl, err, sErr);
  TAV::CTavArray<CStr> args;
  args.Add(CStr("/usr/bin/xdg-open"));
  args.Add(sUrl);
  return TavRunProgramAndWait(args, err, sErr);
}

bool TavOAuth2DoConsent(const CStr& sListenUrl, const CStr& sAuthUrl, int nTimeoutSec,
                        ITavOAuth2Handler* pHandler, CStr& sRequestTarget, CStr& sRequestBody,
                        ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  Log(pCallbacks, 3, "=== OAuth2: Asking for user consent");
  UrlParts listen;
  CStr sUrlErr;
  if (!TavParseUrl(sListenUrl, listen, err, sUrlErr))
    return Fail(err, sErr, err, "Cannot parse OAuth2 callback URL: " + sUrlErr);
  AutoOAuth2ServerLog logTarget(pCallbacks);
  TavOAuth2Context context;
  context.m_sCallbackPath = listen.m_sPath;
  context.m_pHandler = pHandler;

  CServerLog log;
  CServerTree tree(&log);
  auto* pServer = new TavOAuth2HttpAcceptServer("OAuth2");
  pServer->m_nPort = listen.GetEffectivePort();
  pServer->m_sListenAddr = "127.0.0.1";
  pServer->m_pOwnerContext = &context;
  tree.AddServer(pServer);
  CStr sServerErr;
  // A server whose thread never started is not its thread's to delete.
  if (!tree.BindAll(err, sServerErr)) {
    pServer->RemoveServer();
    delete pServer;
    return Fail(err, sErr, err, "Cannot Bind Callback Server: " + sServerErr);
  }
  if (!tree.StartAll(err, sServerErr)) {
    pServer->RemoveServer();
    delete pServer;
    return Fail(err, sErr, err, "Cannot Start Callback Server: " + sServerErr);
  }

  bool bOk = false;
  CStr sUrl = sAuthUrl;
  if (!pHandler->PrepareConsentUrl(sListenUrl, sUrl, pCallbacks, err, sErr)) {
    // the handler's error stands
  } else if (sUrl.IsEmpty()) {
    Log(pCallbacks, 1, "OAuth2: Authentication URL is empty");
    Fail(err, sErr, TavTErr_Failure, "Authentication URL is empty");
  } else {
    Log(pCallbacks, 3, "    OAuth2: Authorizatoin URL: " + sUrl);
    TavTermErr errOpen;
    CStr sOpenErr;
    if (!TavOpenUrlInDefaultBrowser(sUrl, errOpen, sOpenErr))
      Log(pCallbacks, 1, "OAuth2: cannot open the browser: " + sOpenErr);
    for (int nPass = 0;; ++nPass) {
      if (IsOAuth2AcceptServerDone(context)) {
        bOk = true;
        break;
      }
      if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) break;
      if (nPass >= nTimeoutSec) {
        Fail(err, sErr, TavTErr_Timeout, "Timeout");
        break;
      }
      std::unique_lock<std::mutex> lock(g_csOAuth2Context);
      g_contextChanged.wait_for(lock, std::chrono::seconds(1), [&] { return context.m_bDone; });
    }
  }
  tree.StopWaitAll("Received Response", 20);
  if (!bOk) return false;
  std::lock_guard<std::mutex> lock(g_csOAuth2Context);
  sRequestTarget = context.m_sRequestTarget;
  sRequestBody = context.m_sRequestBody;
  return true;
}

bool TavOAuth2InteractiveAuthStart(const TavOAuth2Params& params, TavOAuth2Flow eFlow,
                                   ITavOAuth2Handler* pHandler, TavOAuth2TokenResponse& resp,
                                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  resp.Empty();
  if (!params.IsInteractiveAuthSet() || !pHandler) {
    TAV_SOFTASSERT(false);
    return Fail(err, sErr, TavTErr_Failure, "Wrong OAuth2 interactive auth parameters.");
  }
  UrlParts authUrl;
  CStr sUrlErr;
  if (!TavParseUrl(params.m_sAuthUrl, authUrl, err, sUrlErr))
    return Fail(err, sErr, err, "Bad authorization URL: " + sUrlErr);

  // Authorization codes are only ever redeemed with their PKCE verifier.
  const bool bPkce = params.m_bUsePkce || eFlow != TavOAuth2Flow_IdToken;
  CFormMap request;
  request[CStr("client_id")] = params.m_sClientId;
  request[CStr("scope")] = params.m_sScope;
  if (eFlow == TavOAuth2Flow_IdToken) request[CStr("response_type")] = "id_token token";
  if (eFlow == TavOAuth2Flow_Code) request[CStr("response_type")] = "code";
  if (!params.m_sPrompt.IsEmpty()) request[CStr("prompt")] = params.m_sPrompt;
  if (!params.m_sLoginHint.IsEmpty()) request[CStr("login_hint")] = params.m_sLoginHint;

  CStr sTarget, sBody, sState, sNonce, sVerifier, sRedirectUri, sLastErr;
  bool bConsented = false;
  for (size_t r = 0; r < params.m_asRedirectUris.GetCount() && !bConsented; ++r) {
    TAV::CTavArray<CStr> listenUrls;
    if (params.m_asListenUrls.IsEmpty())
      listenUrls.Add(params.m_asRedirectUris[r]);
    else
      listenUrls.Copy(params.m_asListenUrls);
    for (size_t l = 0; l < listenUrls.GetCount() && !bConsented; ++l) {
      sRedirectUri = params.m_asRedirectUris[r];
      sVerifier = bPkce ? RandomB64(32) : CStr();
      if (!MakeState(params, sRedirectUri, listenUrls[l], sVerifier, sState, err, sErr))
        return false;
      sNonce = RandomB64(8);
      request[CStr("redirect_uri")] = sRedirectUri;
      request[CStr("state")] = sState;
      request[CStr("nonce")] = sNonce;
      if (params.m_eResponseMode == 1) request[CStr("response_mode")] = "form_post";
      if (bPkce) {
        request[CStr("code_challenge")] = TavSha256HashAsBase64Str(sVerifier, true);
        request[CStr("code_challenge_method")] = "S256";
      }
      const CStr sAuth = params.m_sAuthUrl + "?" + MakeFormData(request);
      if (TavOAuth2DoConsent(listenUrls[l], sAuth, kConsentTimeoutSec, pHandler, sTarget, sBody,
                             pCallbacks, err, sErr)) {
        bConsented = true;
      } else if (err != TavTErr_Network) {
        return false;
      } else {
        sLastErr = sErr;
      }
    }
  }
  if (!bConsented)
    return Fail(err, sErr, TavTErr_Network,
                "Cannot ask user consent for authorization: all ports are busy. " + sLastErr);

  CFormMap answer;
  if (!ReadAnswer(params, sTarget, sBody, answer, err, sErr)) return false;
  const CStr sError = Value(answer, "error");
  if (!sError.IsEmpty()) {
    CStr sText = "OAuth2 - server returned error: '" + sError + "'";
    const CStr sDescr = Value(answer, "error_description");
    if (!sDescr.IsEmpty()) sText += " (" + sDescr + ")";
    return Fail(err, sErr, TavTErr_Closing, sText);
  }

  if (eFlow != TavOAuth2Flow_IdToken) {
    const CStr sCode = Value(answer, "code");
    if (sCode.IsEmpty())
      return Fail(err, sErr, TavTErr_Closing, "OAuth2 - bad server response: no authorization code.");
    const CStr sAnswerState = Value(answer, "state"), sHash = Value(answer, "state_hash");
    if (sAnswerState.IsEmpty() && !sHash.IsEmpty()) {
      if (TavSha256HashAsBase64Str(sState, true) != sHash)
        return Fail(err, sErr, TavTErr_Closing, "OAuth2 - bad server response: bad state hash.");
    } else if (sAnswerState != sState) {
      return Fail(err, sErr, TavTErr_Closing, "OAuth2 - bad server response: bad state.");
    }
    CFormMap form;
    form[CStr("grant_type")] = "authorization_code";
    form[CStr("code")] = sCode;
    form[CStr("scope")] = params.m_sScope;
    form[CStr("redirect_uri")] = sRedirectUri;
    form[CStr("client_id")] = params.m_sClientId;
    if (!params.m_sClientSecret.IsEmpty()) form[CStr("client_secret")] = params.m_sClientSecret;
    if (bPkce) form[CStr("code_verifier")] = sVerifier;
    if (!TavOAuth2GetTokens(params.m_sTokenUrl, form, params.m_tokenHeaders, resp, pCallbacks, err,
                            sErr))
      return false;
    if (!resp.m_sIdToken.IsEmpty() &&
        !CheckIdToken(params, resp.m_sIdToken, sNonce, false, err, sErr)) {
      resp.Empty();
      return false;
    }
    return true;
  }

  resp.m_sIdToken = Value(answer, "id_token");
  resp.m_sAccessToken = Value(answer, "access_token");
  resp.m_sTokenType = Value(answer, "token_type");
  resp.m_sScope = Value(answer, "scope");
  const CStr sExpires = Value(answer, "expires_in");
  int64_t nExpires = 0;
  for (int i = 0; i < sExpires.GetLength() && sExpires[i] >= '0' && sExpires[i] <= '9' &&
                  nExpires < 0x7fffffff;
       ++i)
    nExpires = nExpires * 10 + (sExpires[i] - '0');
  resp.m_nExpiresIn = static_cast<int32_t>(nExpires > 0x7fffffff ? 0x7fffffff : nExpires);
  if (resp.m_sIdToken.IsEmpty() || resp.m_sAccessToken.IsEmpty() || resp.m_sTokenType.IsEmpty() ||
      resp.m_sScope.IsEmpty() || resp.m_nExpiresIn == 0)
    return Fail(err, sErr, TavTErr_Closing,
                "OAuth2 - bad provider server response: OIDC provider did not provide correct "
                "openid response");
  return CheckIdToken(params, resp.m_sIdToken, sNonce, true, err, sErr);
}

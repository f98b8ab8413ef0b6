// pcloud-file-sys.cpp: the pCloud file system's class, connection,
// sign-in and request routine (pcloud-file-sys.h).
#include "backends/pcloud/pcloud-file-sys.h"

#include "backends/http/qz-oauth2-consent.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/services/tav-oauth.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

// These kinds steer the caller: kNeedsGuiAuth asks for a new sign-in, kMustRetry asks it to start
// a streamed transfer again, and kConnectivity is the one kind MakeRequestJson answers with a wait
// and a reconnect.
constexpr TavErrType kAuthRejected = static_cast<TavErrType>(2);
constexpr TavErrType kNeedsGuiAuth = static_cast<TavErrType>(3);
constexpr TavErrType kConnectivity = static_cast<TavErrType>(4);
constexpr TavErrType kLocalErr = static_cast<TavErrType>(6);
constexpr TavErrType kMustRetry = static_cast<TavErrType>(12);

constexpr char kRedirectUri[] = "http://localhost:%d/oauth2callback";
constexpr int kMaxAttempts = 390;
constexpr int64_t kAuxReuseSec = 39;

bool Fail(TavErrType e, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = sText;
  return false;
}

CStr RedirectUri() {
  // The port is the same setting that QzOAuth2DoConsent gets for its listener in
  // GetCredentialsFromUser; the two must agree, or the browser's redirect reaches nobody.
  CStr s;
  s.Format(kRedirectUri, pCloudGetSettings().m_nCallbackPort);
  return s;
}

// The PKCE challenge of a verifier: URL-safe Base64 of its SHA-256, no
// padding.
CStr PkceChallenge(const CStr& sVerifier) {
  // SHA-256 gives 32 bytes, which Base64 turns into 44 characters, the last one "="; without it 43
  // remain. The server repeats this calculation on the verifier, so the hash must cover the same
  // trimmed text that is sent later.
  unsigned char digest[32];
  QzSha256HashAsBin(sVerifier.GetRawString(), static_cast<unsigned>(sVerifier.GetLength()), digest);
  CStr s = TavBase64EncodeBinary(digest, sizeof(digest), true);
  while (!s.IsEmpty() && s[s.GetLength() - 1] == '=') s = s.Left(s.GetLength() - 1);
  return s;
}

// A fresh target for a host of the provider: TLS on the settings' port.
void FillTarget(TavHttpConnectoid& target, const CStr& sHost) {
  const pCloudSettings& set = pCloudGetSettings();
  // Assigning a new object drops what an earlier use left behind, such as a URL; callers that need
  // m_sUrlA set it after this call.
  target = TavHttpConnectoid();
  target.m_sHostA = sHost;
  target.m_nPort = set.m_nPort;
  target.m_bSSL = true;
  target.m_sConnectAddrA = set.m_sConnectAddr;
}

// Error kinds that end a request at once: MakeRequestJson disconnects and returns without a retry.
bool IsFinalKind(TavErrType e) { return e == 5 || e == 10 || e == 11 || e == 13 || e == 14; }

}  // namespace

pCloudSettings& pCloudGetSettings() {
  // Built once on first use, which C++ makes thread-safe for a local static. Callers get a
  // reference to the one object, so a changed setting takes effect the next time it is read.
  static pCloudSettings* pSettings = [] {
    auto* p = new pCloudSettings();
    p->m_sClientId = ZEMO_PCLOUD_CLIENT_ID;
    p->m_sClientSecret = ZEMO_PCLOUD_CLIENT_SECRET;
    return p;
  }();
  return *pSettings;
}

CStr GetServerURI(const CStr& sRegionPrefix) {
  const pCloudSettings& set = pCloudGetSettings();
  CStr s = "https://" + sRegionPrefix + "." + set.m_sDomain;
  if (set.m_nPort != 443) s.AppendFormat(":%d", set.m_nPort);
  return s;
}

// ---- the class -------------------------------------------------------------

pCloudFileSys::pCloudFileSys() { pCloudFileSys::InitFS(true); }

// Inside a destructor a virtual call would not reach a derived class anyway; the qualified name
// makes that plain.
pCloudFileSys::~pCloudFileSys() { pCloudFileSys::InitFS(false); }

void pCloudFileSys::InitFS(bool bFromConstructor) {
  // From the constructor there is nothing to stop or disconnect yet. Otherwise monitoring has to
  // stop while m_nMonitorID still holds its value, so this comes before the reset to -1; errors of
  // the stop are dropped because the object is being reset regardless.
  if (!bFromConstructor && IsMonitoring()) {
    TavTermErr err;
    CStr sErr;
    StopMonitoring(err, sErr);
  }
  m_nMonitorID = -1;
  m_waitBackoff.Init();
  // The connection is closed before Init resets the object, and the base class is reset last,
  // after this class has finished with its own parts.
  if (!bFromConstructor && m_aux.IsConnected()) m_aux.Disconnect(true);
  m_aux.Init();
  m_tAuxLastUse = 0;
  m_bBroken = false;
  QzInetFileSys::InitFS(bFromConstructor);
}

QzFileSys* pCloudFileSys::Clone() { return new pCloudFileSys(); }

bool pCloudFileSys::GetBool(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 28:
    case 30:
    case 31:
    case 32:
    case 36:
    case 39:
    case 49:
    case 100:
    case 105:
    case 117:
    case 135:
      return true;
    // The one answer that depends on the object's state; the others are constants, and a property
    // not listed here is false.
    case 34:
      return !IsCacheLess();
    default:
      return false;
  }
}

QzFileSys::CStr pCloudFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 0:
      return "pCloud";
    case 1:
      return "pcloud://";
    case 4:
      return "fs_pcloud.svg";
    default:
      return CStr();
  }
}

int pCloudFileSys::GetInt(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 106:
      return 8388608;
    case 110:
      return 64;
    case 112:
      return 443;
    case 113:
      return 80;
    case 119:
      return 1024;
    default:
      return 0;
  }
}

// Nothing to do here: requests stop through the callbacks, which MakeRequestJson asks before each
// attempt and after a failed one.
void pCloudFileSys::ForceStop(const CStr&) {}

// ---- connection ------------------------------------------------------------

bool pCloudFileSys::ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                                ICopyCallbacks* pCallbacks, TavTermErr&, CStr&) {
  m_Coords = coords;
  SetCallbacks(pCallbacks);
  // There is one server for everybody, so the list is a single entry made without a request. It
  // starts as a copy of the caller's connection, so its other fields, such as tokens and user id,
  // carry over.
  QzConnectInfo conn = coords.conn;
  conn.m_sUrlA = "pcloud://" + pCloudGetSettings().m_sDomain;
  servers.AddTail(conn);
  return true;
}

bool pCloudFileSys::GetAccessToken(bool& bHasPassword, CStr& sToken, TavTermErr& err, CStr& sErr) {
  // A reference, not a copy: MakeRequestJson empties the tokens in this same object when the
  // server rejects them, and the next call here sees that.
  QzConnectInfo& conn = m_Coords.conn;
  bHasPassword = !conn.m_sPasswordGarbledA.IsEmpty();
  // The refresh-token field comes first because CompleteOAuth2Flow stores the bearer token there
  // and leaves the access-token field empty. Either one is handed out as it stands; no token is
  // renewed here.
  if (!conn.m_sRefreshTokenA.IsEmpty()) {
    sToken = conn.m_sRefreshTokenA;
    return true;
  }
  if (!conn.m_sAccessTokenA.IsEmpty()) {
    sToken = conn.m_sAccessTokenA;
    return true;
  }
  if (conn.m_sUserIdA.IsEmpty())
    return Fail(kLocalErr, "pCloudFileSys::GetAccessToken: empty User ID", err, sErr);
  if (conn.m_sGeoLocationA.IsEmpty()) conn.m_sGeoLocationA = pCloudGetSettings().m_sUsPrefix;
  if (bHasPassword) {
    return Fail(kLocalErr,
                "pCloud no longer supports password authentication. You can connect to pCloud "
                "using OAuth on the Properties page",
                err, sErr);
  }
  // Reached with neither token nor password, which is also the state after MakeRequestJson has
  // dropped a rejected token. The kind tells the caller that only a new interactive sign-in helps.
  return Fail(kNeedsGuiAuth,
              "Bearer token no longer valid, re-Browse for new interactive authentication", err,
              sErr);
}

bool pCloudFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, CStr& sErr) {
  // Ends what a previous connection left, monitoring included, before the new coordinates are
  // stored.
  InitFS(false);
  m_Coords = coords;
  SetCallbacks(pCallbacks);
  CStr sRoot;
  if (!ParseUrlSimple(m_Coords.conn, "pcloud", sRoot, sErr)) {
    err = kLocalErr;
    return false;
  }
  m_sRootDirA = sRoot;
  if (g_QzFs_sProfileFolder.IsEmpty()) {
    TAV_SOFTASSERT(false);
    return Fail(kLocalErr, "no profile folder", err, sErr);
  }
  m_sAccountID = m_Coords.conn.m_sUserIdA;
  // The account id is also the key of the cache store and the base of its file name, so an empty
  // one can't be accepted.
  if (m_sAccountID.IsEmpty()) return Fail(kAuthRejected, "Empty Account ID", err, sErr);
  SetAllowReconnect(true);
  bool bHasPassword = false;
  CStr sToken;
  // This only checks that a token is at hand. No request is sent from here; the HTTP connection is
  // opened by the first MakeRequestJson, and a token the server no longer accepts shows up there.
  if (!GetAccessToken(bHasPassword, sToken, err, sErr)) {
    sErr = "GetAccessToken: " + sErr;
    return false;
  }
  const pCloudSettings& set = pCloudGetSettings();
  m_sServerA = "pcloud://" + set.m_sDomain;
  m_sServerDescrA.Empty();
  const CStr& sGeo = m_Coords.conn.m_sGeoLocationA;
  m_sServerDetailsA = sGeo == set.m_sUsPrefix   ? CStr("region=US")
                      : sGeo == set.m_sEuPrefix ? CStr("region=EU")
                                                : CStr();
  m_bConnected = true;
  if (IsCacheLess()) return true;
  // The proxy is local, so the process-wide lock is held just long enough to set the flag and is
  // given back on return. The flag makes the shared tree due for an update, even if another file
  // system of the same account filled it earlier. When the user stops the wait, bLocked is false
  // and the connect fails.
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  if (bLocked) store.m_bNeedsUpdate = true;
  return bLocked;
}

bool pCloudFileSys::ConnectAux(const CStr& sHost, TavTermErr& err, CStr& sErr) {
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  // The connection is reused for the same host up to and including 39 seconds after the noted
  // time: noted at 1000, it serves at 1039 and is replaced at 1040. The callbacks are set again
  // because they may have changed since it was opened.
  if (m_aux.IsConnected() && m_aux.m_sHostA == sHost && tNow - m_tAuxLastUse <= kAuxReuseSec) {
    m_aux.SetCallbacks(m_pCallbacks);
    return true;
  }
  // The old connection must be closed before Init and the new connect, as m_aux is the only one
  // kept for these hosts.
  if (m_aux.IsConnected()) m_aux.Disconnect(false);
  m_aux.Init();
  TavHttpConnectoid target;
  FillTarget(target, sHost);
  if (!m_aux.ConnectHttp(target, m_pCallbacks, err, sErr)) return false;
  m_tAuxLastUse = tNow;
  return true;
}

// ---- sign-in ---------------------------------------------------------------

bool pCloudFileSys::GetOAuth2ConsentUrl(QzConnectInfo& conn, CStr& sUrl, TavTermErr& err,
                                        CStr& sErr) {
  const pCloudSettings& set = pCloudGetSettings();
  sUrl = set.m_sAuthorizeUrl;
  sUrl.AppendFormat("?client_id=%s", set.m_sClientId.GetRawString());
  sUrl += "&response_type=code";
  // A redirect address already in the connection wins, so a caller with its own listener can
  // supply one; GetCredentialsFromUser fills in the local address before it calls this.
  const CStr sRedirect =
      conn.m_sOAuthRedirectUriA.IsEmpty() ? RedirectUri() : conn.m_sOAuthRedirectUriA;
  sUrl.AppendFormat("&redirect_uri=%s", sRedirect.GetRawString());
  // A fresh PKCE pair for each consent: the challenge goes with the URL,
  // the verifier stays here for `CompleteOAuth2Flow`. 32 random bytes give
  // 43 characters.
  unsigned char abRandom[32];
  if (!TavGenerateRandomBytes(abRandom, sizeof(abRandom), err, sErr)) return false;
  // Each call replaces the verifier, so only the URL built last can be completed. If the random
  // bytes fail, the URL is left without its challenge and must not be used.
  m_sPkceVerifier = TavBase64EncodeBinary(abRandom, sizeof(abRandom), true);
  while (m_sPkceVerifier.Right(1) == "=") {
    m_sPkceVerifier = m_sPkceVerifier.Left(m_sPkceVerifier.GetLength() - 1);
  }
  sUrl += "&code_challenge=" + PkceChallenge(m_sPkceVerifier) + "&code_challenge_method=S256";
  return true;
}

// The interactive sign-in in one call: build the URL, add a nonce as the state, let the browser
// bring back a code, compare the state, and exchange the code through CompleteOAuth2Flow. The
// verifier in m_sPkceVerifier ties the first step to the last and is emptied on the way out.
bool pCloudFileSys::GetCredentialsFromUser(QzConnectInfo& conn, long, ICopyCallbacks* pCallbacks,
                                           TavTermErr& err, CStr& sErr) {
  SetCallbacks(pCallbacks);
  conn.m_sOAuthRedirectUriA = RedirectUri();
  CStr sUrl, sState;
  if (!GetOAuth2ConsentUrl(conn, sUrl, err, sErr)) return false;
  // The nonce goes out with the URL and has to come back with the redirect, which links the answer
  // to this very request.
  TavGenerateNonce("quorvane-pcloud-auth", sState);
  sUrl.AppendFormat("&state=%s", sState.GetRawString());
  OAuth2Params params;
  params.m_bPrivateBrowser = conn.m_nonper.m_bUsePrivateBrowserMode ? 1 : 0;
  params.m_sRedirectPrefix = "/oauth2callback?";
  if (!QzOAuth2DoConsent(pCloudGetSettings().m_nCallbackPort, sUrl, &params, pCallbacks, err,
                         sErr)) {
    m_sPkceVerifier.Empty();
    sErr = "QzOAuth2DoConsent: " + sErr;
    return false;
  }
  // Checked before the code is used, so that a redirect belonging to some other sign-in does not
  // attach a foreign account to this connection.
  if (params.m_sState.GetLength() != sState.GetLength() ||
      params.m_sState.CompareNoCase(sState) != 0) {
    m_sPkceVerifier.Empty();
    return Fail(kLocalErr, "CSRF failed", err, sErr);
  }
  g_lf.WriteDateLogFmtA("pCloudFileSys::GetCredentialsFromUser: got an authorization code\n");
  QzOAuth2Params map;
  map.SetAt("code", params.m_sCode);
  // The location id decides which region's servers can take the code, so it must travel with it.
  map.SetAt("locationid", params.m_sLocationId);
  const bool bOk = CompleteOAuth2Flow(map, conn, pCallbacks, err, sErr);
  // CompleteOAuth2Flow empties the verifier only once it has built its request; this covers its
  // earlier return as well.
  m_sPkceVerifier.Empty();
  if (bOk) {
    // The bearer token sits in m_sRefreshTokenA after the flow. The log gets a hash of it, enough
    // to tell two tokens apart.
    g_lf.WriteDateLogFmtA(
        "pCloudFileSys::GetCredentialsFromUser: sUserId=%s hash(access_token)=%s\n",
        conn.m_sUserIdA.GetRawString(), QzMd5HashAsHexStr(conn.m_sRefreshTokenA).GetRawString());
  } else {
    sErr = "failed to complete OAuth2 flow: " + sErr;
    g_lf.WriteDateLogFmtA("=== pCloudFileSys::GetCredentialsFromUser: ret err=%s\n",
                          sErr.GetRawString());
  }
  return bOk;
}

bool pCloudFileSys::GetOAuth2Params(QzConnectInfo& conn, TavHttpConnectoid& target, CStr& sClientId,
                                    CStr& sClientSecret, CStr& sRedirectUri, CStr& sPrefix,
                                    TavTermErr& err, CStr& sErr) {
  // The region is part of the host name, so it must be known first; CompleteOAuth2Flow sets it
  // just before this call.
  if (conn.m_sGeoLocationA.IsEmpty()) return Fail(kLocalErr, "Empty region location", err, sErr);
  const pCloudSettings& set = pCloudGetSettings();
  FillTarget(target, conn.m_sGeoLocationA + "." + set.m_sDomain);
  target.m_sUrlA = GetServerURI(conn.m_sGeoLocationA) + "/oauth2_token";
  sClientId = set.m_sClientId;
  sClientSecret = set.m_sClientSecret;
  sRedirectUri = RedirectUri();
  sPrefix.Empty();
  return true;
}

bool pCloudFileSys::CompleteOAuth2Flow(QzOAuth2Params& params, QzConnectInfo& conn,
                                       ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  // Whatever belonged to an earlier account goes first. When a later step fails, no old token or
  // user id is left beside data of the new sign-in.
  conn.m_sAccessTokenA.Empty();
  conn.m_sRefreshTokenA.Empty();
  conn.m_sApiScopeA.Empty();
  conn.m_sUserIdA.Empty();
  conn.m_sUserEmailA.Empty();
  conn.m_sDisplayNameA.Empty();
  conn.m_sCommentA.Empty();
  conn.m_sPasswordGarbledA.Empty();
  CStr sCode, sLocation;
  params.Lookup("code", sCode);
  params.Lookup("locationid", sLocation);
  const pCloudSettings& set = pCloudGetSettings();
  // Location "2" selects the EU prefix; any other value, a missing one included, selects the US
  // prefix. The exchange and the user query below both go to the region chosen here.
  conn.m_sGeoLocationA = sLocation == "2" ? set.m_sEuPrefix : set.m_sUsPrefix;
  TavHttpConnectoid target;
  CStr sClientId, sSecret, sRedirect, sPrefix;
  if (!GetOAuth2Params(conn, target, sClientId, sSecret, sRedirect, sPrefix, err, sErr)) {
    sErr = "GetOAuth2Params(): " + sErr;
    return false;
  }
  // The code exchange with the PKCE verifier of this sign-in.
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_sUriA = "/oauth2_token";
  // The values are escaped because this is a form body, where "&", "=" or "+" inside a secret or
  // code would break the fields. The verifier is appended as it is: the URL-safe Base64 alphabet
  // has only letters, digits, "-" and "_".
  txn.m_sSendBodyStrA = "client_id=" + QzEscapeUrlCanonic(sClientId) +
                        "&client_secret=" + QzEscapeUrlCanonic(sSecret) +
                        "&code=" + QzEscapeUrlCanonic(sCode) + "&grant_type=authorization_code";
  // The verifier is good for this one exchange.
  if (!m_sPkceVerifier.IsEmpty()) txn.m_sSendBodyStrA += "&code_verifier=" + m_sPkceVerifier;
  // Emptied before the request is sent, so it is gone whatever the outcome; a failed exchange
  // needs a new consent, not a second call.
  m_sPkceVerifier.Empty();
  txn.m_reqHeaders.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
  txn.m_reqHeaders.SetOutHeader("Accept", "application/json");
  if (!DoTavHttpTxnAndCloseWithRetry(txn, target, 3, 2, pCallbacks, err, sErr)) {
    sErr = "failed to exchange code for tokens: " + sErr;
    return false;
  }
  TavOAuth2TokenResponse tokens;
  if (!tokens.ParseJson(txn.m_sRecvBodyStrA, err, sErr)) {
    sErr = "failed to exchange code for tokens: Parsing in Obtaining initial tokens: " + sErr;
    return false;
  }
  // A reply can be valid JSON and still carry no token. It has to fail here, or the user query
  // would go out with an empty bearer.
  if (tokens.m_sAccessToken.IsEmpty()) {
    return Fail(kLocalErr,
                "failed to exchange code for tokens: Missing access_token in response, in "
                "Obtaining initial tokens",
                err, sErr);
  }
  // Kept in the refresh-token field, the first place GetAccessToken looks.
  conn.m_sRefreshTokenA = tokens.m_sAccessToken;
  conn.m_sAccessTokenA.Empty();
  conn.m_sApiScopeA = tokens.m_sScope;
  // The account behind the token.
  TavHttpConnectoid userTarget;
  FillTarget(userTarget, conn.m_sGeoLocationA + "." + set.m_sDomain);
  userTarget.m_sUrlA = GetServerURI(conn.m_sGeoLocationA) + "/userinfo";
  TavHttpTxn user;
  user.m_sMethodA = "GET";
  user.m_sUriA = "/userinfo";
  user.m_reqHeaders.SetOutHeader("Authorization", "Bearer " + conn.m_sRefreshTokenA);
  if (!DoTavHttpTxnAndCloseWithRetry(user, userTarget, 3, 2, pCallbacks, err, sErr)) {
    sErr = "failed to get current account: " + sErr;
    return false;
  }
  pCloud_UserInfo info;
  if (!info.GetJson(user.m_sRecvBodyStrA, err, sErr)) {
    sErr = "Getting User ID, on parse: " + sErr;
    return false;
  }
  // The e-mail address serves as the user id, and thus later as the account id in ConnectFS and
  // the key of the cache store.
  conn.m_sUserIdA = info.m_sEmail;
  conn.m_sDisplayNameA = info.m_sEmail;
  conn.m_sUrlA = "pcloud://" + set.m_sDomain;
  conn.m_bIgnoreBadCerts = false;
  return true;
}

// ---- requests --------------------------------------------------------------

template <class T>
bool pCloudFileSys::MakeRequestJson(int nFlags, TavHttpTxn& txn, T& reply, TavTermErr& err,
                                    CStr& sErr) {
  // A request is plain when its body and reply are held in memory and this call does the sending,
  // so it can be repeated as a whole. A streamed one (auxiliary connection or call-sequence body)
  // may be half consumed, and a receive-only one was sent by the caller; after a lost connection
  // both go back to the caller instead of being sent again.
  const bool bAux = (nFlags & kReqAux) != 0;
  const bool bStreamed =
      bAux || txn.m_nReqBodyMode == TavBody_CallSeq || txn.m_nRespBodyMode == TavBody_CallSeq;
  const bool bRecvOnly = (nFlags & kReqRecvOnly) != 0;
  const bool bPlain = !bStreamed && !bRecvOnly;
  TavHttpConnection& conn = bAux ? m_aux : m_conn;
  if (bPlain) {
    OpenRequest();
    m_conn.InitRequest();
  }
  for (int nLeft = kMaxAttempts;;) {
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) return false;
    // The count drops before the attempt, so 390 allows 389 requests: the first runs with 389
    // left, and the pass that reaches 0 gives up. The text is appended to sErr, which still holds
    // the last failure.
    if (--nLeft <= 0) {
      sErr += "; pCloudRequest: too many retries";
      if (m_pCallbacks) m_pCallbacks->cbLog(2, sErr, nullptr);
      return false;
    }
    bool bHasPassword = false;
    CStr sToken;
    // Asked for on each pass, because the previous one may have emptied the tokens.
    if (!GetAccessToken(bHasPassword, sToken, err, sErr)) return false;
    // Also the reconnect after a lost connection. The auxiliary connection is not opened here;
    // ConnectAux must have done it, since only its caller knows the host.
    if (!bAux && !m_conn.IsConnected()) {
      FillTarget(m_target, m_Coords.conn.m_sGeoLocationA + "." + pCloudGetSettings().m_sDomain);
      if (!m_conn.ConnectHttp(m_target, m_pCallbacks, err, sErr)) return false;
    }
    // The token goes in the header (never in the target, which servers and
    // proxies log); the download hosts get none, their link is its own
    // authorization.
    if (!bAux) txn.m_reqHeaders.SetOutHeader("Authorization", "Bearer " + sToken);
    txn.m_reqHeaders.SetOutHeader("Connection", "Keep-Alive");
    txn.m_reqHeaders.SetOutHeader("Accept-Encoding", "gzip");
    // With kReqRecvOnly the request has already gone out piece by piece, and only the answer is
    // left to read.
    const bool bOk = bRecvOnly ? TavHttpRecvHeaderSmallBody(conn, txn, err, sErr)
                               : TavHttpSendReceive(conn, txn, err, sErr);
    if (bPlain) m_conn.InitRequest();
    if (bOk) {
      if (!(nFlags & kReqNoJson) && !reply.GetJson(txn.m_sRecvBodyStrA, err, sErr)) {
        // The server rejects the token. Both token fields are emptied, so for a plain request the
        // next pass fails in GetAccessToken with the error that asks for a new sign-in. A streamed
        // request can't go round again and returns kMustRetry.
        if (reply.m_nResult == 2000 || reply.m_nResult == 2095) {
          if (m_pCallbacks) m_pCallbacks->cbLog(3, "Token has expired", nullptr);
          m_Coords.conn.m_sRefreshTokenA.Empty();
          m_Coords.conn.m_sAccessTokenA.Empty();
          if (bPlain) {
            reply.m_nResult = 0;
            continue;
          }
          err = kMustRetry;
          return false;
        }
        // Codes from 3000 to 4999, both ends included, are worth another attempt; 2999 or 5000
        // goes back to the caller. The code is set to 0 so that a next reply that fails before its
        // own code is read is not judged by this one.
        if (reply.m_nResult >= 3000 && reply.m_nResult <= 4999) {
          reply.m_nResult = 0;
          continue;
        }
        return false;
      }
      m_bBroken = false;
      m_backoff.Recover();
      return true;
    }
    // Asked again after a failure, because a stop by the user can itself break the transfer; it
    // then ends as a stop and is not retried as a lost connection.
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) {
      conn.DisconnectAbort("stop");
      conn.Disconnect(true);
      return false;
    }
    if (IsFinalKind(err)) {
      conn.Disconnect(true);
      return false;
    }
    // The dead connection is closed so that the next pass opens a new one. The wait comes before
    // the test for a plain request, so a caller that restarts a streamed transfer has already been
    // slowed down. When the backoff gives up, m_bBroken is set, and it stays set until a request
    // succeeds.
    if (err == kConnectivity) {
      conn.Disconnect(true);
      if (!m_bInetAllowReconnect) return false;
      if (!m_backoff.Wait(txn.m_sMethodA, sErr, err, sErr)) {
        m_bBroken = true;
        return false;
      }
      if (!bPlain) return false;
      continue;
    }
    // Other kinds go back with the connection left open, since they don't point to a fault in it.
    return false;
  }
}

// The template's body is in this file, so other source files can link only to the versions listed
// here. A new reply type needs its own line, and it must offer GetJson and m_nResult, which the
// retry rules read.
template bool pCloudFileSys::MakeRequestJson<pCloud_UserInfo>(int, TavHttpTxn&, pCloud_UserInfo&,
                                                              TavTermErr&, CStr&);
template bool pCloudFileSys::MakeRequestJson<pCloud_GetItemInfo>(int, TavHttpTxn&,
                                                                 pCloud_GetItemInfo&, TavTermErr&,
                                                                 CStr&);
template bool pCloudFileSys::MakeRequestJson<pCloud_MakeFolder>(int, TavHttpTxn&,
                                                                pCloud_MakeFolder&, TavTermErr&,
                                                                CStr&);
template bool pCloudFileSys::MakeRequestJson<pCloud_GetItems>(int, TavHttpTxn&, pCloud_GetItems&,
                                                              TavTermErr&, CStr&);
template bool pCloudFileSys::MakeRequestJson<pCloud_CheckRes>(int, TavHttpTxn&, pCloud_CheckRes&,
                                                              TavTermErr&, CStr&);
template bool pCloudFileSys::MakeRequestJson<pCloud_GetFileLinkInfo>(int, TavHttpTxn&,
                                                                     pCloud_GetFileLinkInfo&,
                                                                     TavTermErr&, CStr&);
template bool pCloudFileSys::MakeRequestJson<pCloud_ListItems>(int, TavHttpTxn&, pCloud_ListItems&,
                                                               TavTermErr&, CStr&);
template bool pCloudFileSys::MakeRequestJson<pCloud_GetDiff>(int, TavHttpTxn&, pCloud_GetDiff&,
                                                             TavTermErr&, CStr&);

// tav-oauth.h: the OAuth2 client's records and token endpoint requests.
//
// Records: a provider and client registration (`TavOAuth2Params`), the
// tokens a client keeps with their stored JSON form
// (`TavOAuth2TokenResponse`), the error body of a token endpoint
// (`TavOAuth2ErrorResponse`) and the token answer as the plain-string swap
// reads it (`TavOAuth2Response`).
//
// Requests (each blocks the calling thread until the answer is in, uses a
// connection of its own and keeps no state between calls):
//  - `TavOAuth2GetTokensWithRefreshToken`: a refresh into a token record;
//  - `TavOAuth2TokenSwap`: a code exchange or a refresh over plain strings,
//    which tells the caller when the provider answered "invalid_grant";
//  - `TavOAuth2RevokeToken`: revokes a refresh token at "<token URL>/revoke";
//  - `TavOAuthGetOIDCConfig`: an OpenID Connect configuration document;
//  - `TavOAuth2GetJwtTokenPayload`: the payload of an id token (no request;
//    the signature is not checked).
// Provider endpoints come from the callers: no host is built in. Tokens
// and secrets are never logged here.
//
// Stored token JSON form (compact, members only when set, in this order):
//   {"scope":"..","access_token":"..","refresh_token":"..","id_token":"..",
//    "expires_in":3600}
// and, in the extra form, "tav_fields":{"issue_time":<seconds since 1970>}
// last ({"tav_fields":{}} without an issue time).
//
// Thread-safety: records are plain values of one thread; the functions may
// run on any thread, in parallel.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json2.h"
#include "portable/http/tav-http-txn.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"

// One RSA public key of a provider (its JWKS entry).
struct Jwk {
  using tav_relocatable = std::true_type;  // strings only
  TAV::CStringT<char> m_sKidA;       // key id, against the token header's "kid"
  TAV::CStringT<char> m_sExponentA;  // Base64 of the exponent's big-endian bytes
  TAV::CStringT<char> m_sModulusA;   // Base64 of the modulus's big-endian bytes
};

// What a caller knows of a provider and its client registration.
class TavOAuth2Params {
 public:
  TavOAuth2Params() = default;
  TavOAuth2Params(const TavOAuth2Params& other) { *this = other; }
  // Copies every field, the lists and headers included.
  TavOAuth2Params& operator=(const TavOAuth2Params& other);

  // True when the authorization and token URLs, the scope and the client
  // id are set and at least one redirect URI is registered.
  bool IsInteractiveAuthSet() const;
  // True when the token URL, the scope, the client id and the refresh
  // token are set.
  bool IsRefreshTokenAuthSet() const;

  TAV::CStringT<char> m_sAuthUrl;       // authorization endpoint (the page the browser opens)
  TAV::CStringT<char> m_sTokenUrl;      // token endpoint; revocation is "<it>/revoke"
  TAV::CStringT<char> m_sClientId;      // client identifier
  TAV::CStringT<char> m_sClientSecret;  // client secret; empty when the client has none
  TAV::CStringT<char> m_sScope;         // sent unchanged
  TAV::CTavArray<TAV::CStringT<char>> m_asRedirectUris;  // registered, tried in order
  bool m_bUsePkce = false;                               // send a PKCE code challenge and verifier
  TAV::CStringT<char> m_sPrompt;                         // "prompt"; not sent when empty
  TAV::CStringT<char> m_sLoginHint;                      // "login_hint"; not sent when empty
  TAV::CStringT<char> m_sRefreshToken;  // for the refresh and revoke requests; a secret
  int32_t m_eResponseMode = 0;          // 0 the provider's default, 1 "form_post"
  TAV::CTavArray<TAV::CStringT<char>> m_asListenUrls;  // empty: each redirect URI is its own
  CTavHttpHeaders m_tokenHeaders;  // extra headers of the interactive flow's token request
  // What an id token of the interactive flow is checked against: the
  // provider's "iss" and its signing keys (its JWKS). The implicit flow
  // refuses a token it cannot check; the code flow, whose tokens come
  // straight from the token endpoint over TLS, checks the signature when
  // keys are given and the issuer when one is set.
  TAV::CStringT<char> m_sIssuer;
  TAV::CTavArray<Jwk> m_idTokenKeys;
};

// The flow of an interactive authorization.
enum TavOAuth2Flow : int32_t {
  TavOAuth2Flow_IdToken = 0,  // "id_token token": the tokens come with the redirect
  TavOAuth2Flow_Code = 1,     // "code": exchanged afterwards at the token endpoint
};

// The tokens a client keeps.
class TavOAuth2TokenResponse {
 public:
  // Empties the tokens and the scope, `m_nExpiresIn` -1, the issue time
  // null; `m_sTokenType` stays.
  void Empty();

  // Reads the stored JSON form (file comment); `bExtra` also reads
  // "tav_fields". The record is emptied first; members of another shape
  // than their field ("expires_in":"3600", "access_token":123) and unknown
  // members are skipped. False with the JSON reader's kind and text on a
  // syntax error (what was taken before stays).
  bool ParseJson(const TAV::CStringT<char>& sText, bool bExtra, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
  bool ParseJson(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr) {
    return ParseJson(sText, false, err, sErr);
  }
  bool ParseJsonWithExtra(const TAV::CStringT<char>& sText, TavTermErr& err,
                          TAV::CStringT<char>& sErr) {
    return ParseJson(sText, true, err, sErr);
  }
  // Appends the stored JSON form to `sOut`; `bExtra` adds "tav_fields".
  bool ToJson(TAV::CStringT<char>& sOut, bool bExtra, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool ToJson(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr) const {
    return ToJson(sOut, false, err, sErr);
  }
  bool ToJsonWithExtra(TAV::CStringT<char>& sOut, TavTermErr& err,
                       TAV::CStringT<char>& sErr) const {
    return ToJson(sOut, true, err, sErr);
  }
  // The JSON text; a write failure (an internal fault) is reported through
  // an assertion and gives an empty text.
  TAV::CStringT<char> ToJson() const;
  TAV::CStringT<char> ToJsonWithExtra() const;

  TAV::CStringT<char> m_sAccessToken;   // a secret
  TAV::CStringT<char> m_sRefreshToken;  // a secret
  TAV::CStringT<char> m_sIdToken;       // OpenID Connect id token (a JWT)
  TAV::CStringT<char> m_sTokenType;     // only from the implicit flow; never in the JSON form
  TAV::CStringT<char> m_sScope;         // granted scope
  int32_t m_nExpiresIn = -1;            // lifetime in seconds; -1 when not given
  CTime m_tIssueTime;                   // from the answer's "Date"; null when not given
};

// The error body of a token or revocation endpoint.
class TavOAuth2ErrorResponse {
 public:
  void Empty() {
    m_sError.Empty();
    m_sErrorDescription.Empty();
  }
  // Empties the record, then reads one object: "error" and
  // "error_description" when their values are quoted strings; everything
  // else is skipped. False with the reader's kind and text when the text
  // is not such an object.
  bool ParseJson(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sError;             // the "error" code
  TAV::CStringT<char> m_sErrorDescription;  // the "error_description"
};

// A token endpoint's answer as `TavOAuth2TokenSwap` reads it: every field
// as a string, taken only from a quoted value.
class TavOAuth2Response {
 public:
  // Reads one object from `stream` into the (emptied by the caller) record:
  // "access_token", "refresh_token", "expires_in", "user_id", "scope",
  // "id_token" when quoted; anything else skipped. False with the reader's
  // kind and text.
  bool ReadJson(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sAccessToken;
  TAV::CStringT<char> m_sRefreshToken;
  TAV::CStringT<char> m_sExpiresIn;  // the lifetime as text
  TAV::CStringT<char> m_sUserId;
  TAV::CStringT<char> m_sScope;
  TAV::CStringT<char> m_sIdToken;
};

// The metadata of an OpenID Connect provider, one field per provider
// metadata member of OpenID Connect Discovery 1.0, in the standard's order.
// Nothing in the system fills it (`TavOAuthGetOIDCConfig` gives the same
// metadata as a JSON document); constructed empty, flags false.
class TavOAuth2ProviderConfig {
 public:
  using CStrList = TAV::CTavArray<TAV::CStringT<char>>;
  TavOAuth2ProviderConfig() = default;
  TavOAuth2ProviderConfig(const TavOAuth2ProviderConfig& other) { *this = other; }
  // Copies every field.
  TavOAuth2ProviderConfig& operator=(const TavOAuth2ProviderConfig& other);

  TAV::CStringT<char> m_sIssuer, m_sAuthorizationEndpoint, m_sTokenEndpoint, m_sUserinfoEndpoint,
      m_sJwksUri, m_sRegistrationEndpoint;
  CStrList m_asScopesSupported, m_asResponseTypesSupported, m_asResponseModesSupported,
      m_asGrantTypesSupported, m_asAcrValuesSupported, m_asSubjectTypesSupported,
      m_asIdTokenSigningAlgValuesSupported, m_asIdTokenEncryptionAlgValuesSupported,
      m_asIdTokenEncryptionEncValuesSupported, m_asUserinfoSigningAlgValuesSupported,
      m_asUserinfoEncryptionAlgValuesSupported, m_asUserinfoEncryptionEncValuesSupported,
      m_asRequestObjectSigningAlgValuesSupported, m_asRequestObjectEncryptionAlgValuesSupported,
      m_asRequestObjectEncryptionEncValuesSupported, m_asTokenEndpointAuthMethodsSupported,
      m_asTokenEndpointAuthSigningAlgValuesSupported, m_asDisplayValuesSupported,
      m_asClaimTypesSupported, m_asClaimsSupported;
  TAV::CStringT<char> m_sServiceDocumentation;
  CStrList m_asClaimsLocalesSupported, m_asUiLocalesSupported;
  bool m_bClaimsParameterSupported = false;
  bool m_bRequestParameterSupported = false;
  bool m_bRequestUriParameterSupported = false;
  bool m_bRequireRequestUriRegistration = false;
  TAV::CStringT<char> m_sOpPolicyUri, m_sOpTosUri;
};

// One POST of `form` (percent-encoded) to `sTokenUrl` with the extra
// headers and "Content-Type: application/x-www-form-urlencoded"; 5
// connection attempts, connect time-out 10 s, send and receive 30 s, 60 s
// once the answer has begun. Status 200 or 201: `resp` from the body
// (kind 9 "OAuth2 - bad formatted server response on token request." when
// it does not read), its issue time from a parsable "Date" header. A
// network failure or a full stop: false with the HTTP client's kind and
// text. Any other status: false with kind 6 (400), 2 (401) or 9 and the
// text "Error: <error> (<description>)", "Error: <error>", the description
// alone, or "OAuth2 - cannot get tokens: " + the body when it is no error
// object. Used by the code exchange of the interactive flow.
bool TavOAuth2GetTokens(const TAV::CStringT<char>& sTokenUrl,
                        const TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>& form,
                        const CTavHttpHeaders& extraHeaders, TavOAuth2TokenResponse& resp,
                        ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// A refresh: "grant_type=refresh_token", "scope", "client_id",
// "client_secret" (only when set) and "refresh_token" through
// `TavOAuth2GetTokens` (the parameters' token headers are not sent).
// Incomplete parameters (`IsRefreshTokenAuthSet` false): a soft assertion,
// false with kind 6 "Wrong parameters to get tokens with refresh token.",
// nothing sent.
bool TavOAuth2GetTokensWithRefreshToken(const TavOAuth2Params& params, TavOAuth2TokenResponse& resp,
                                        ICopyCallbacks* pCallbacks, TavTermErr& err,
                                        TAV::CStringT<char>& sErr);

// A code exchange (`sCode` not empty) or a refresh (`sCode` empty) at the
// target's URL, the body built as text with the values as they are
// ("client_id=..[&redirect_uri=..]&client_secret=..&refresh_token=..
// &grant_type=refresh_token" or "..&code=..&grant_type=authorization_code").
// The target gets 5 connection attempts and a connect time-out of 2 s
// (kept after the call); its other settings are the caller's. A code
// exchange empties `sRefreshToken` before it sends.
// Success: `sAccessToken`, `sExpiresIn` (only a quoted "expires_in") and
// `sScope` from the answer; a refresh replaces `sRefreshToken` only with a
// non-empty new one, a code exchange sets it to the answer's (maybe empty).
// Failures (the three outputs and `bInvalidGrant` cleared first): kind 6
// "empty client ID", "empty client secret", "authorization_code and
// refresh_token are both empty"; "Parsing in <step>: " + text, "Missing
// access_token in response, in <step>" (kind 6); a refused request keeps
// the HTTP client's kind, the text "<step>: " + the error body's
// description (or the client's text when the body is no error object), and
// `bInvalidGrant` set when its code is "invalid_grant" (any case). The step
// is "Refreshing token" or "Obtaining initial tokens".
bool TavOAuth2TokenSwap(TavHttpConnectoid& target, const TAV::CStringT<char>& sClientId,
                        const TAV::CStringT<char>& sClientSecret,
                        const TAV::CStringT<char>& sRedirectUri, const TAV::CStringT<char>& sCode,
                        TAV::CStringT<char>& sRefreshToken, TAV::CStringT<char>& sAccessToken,
                        TAV::CStringT<char>& sExpiresIn, TAV::CStringT<char>& sScope,
                        bool& bInvalidGrant, ICopyCallbacks* pCallbacks, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// POSTs "token" = the refresh token and "token-type-hint" = "refresh_token"
// to the token URL (one trailing "/" removed) + "/revoke", no client
// credentials, one connection attempt. Failure: the HTTP client's kind and
// text; with an error body whose code is set the text becomes
// "<description> (<code>)"; with a body that is no error object ": " and
// the body are appended.
bool TavOAuth2RevokeToken(const TavOAuth2Params& params, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

// GETs the configuration document at `sUrl` (nothing appended) into `doc`
// (emptied first). Failures: the transaction's error; a completed answer
// other than 200: kind 9 "Failed to GET oidc Config: %d %s" (status,
// reason); kind 6 "Fetched OIDC config is empty" or "Failed to parse OIDC
// config: " + the parser's text.
bool TavOAuthGetOIDCConfig(const TAV::CStringT<char>& sUrl, JSON2Document& doc,
                           ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// The payload (second "."-separated part, Base64 of either alphabet, with
// or without padding) of a JWT as a JSON value owned by `pOut`. Kind 6
// "no token payload" (fewer than two parts), "cannot decode token
// payload"; the JSON parser's kind and text. The signature is not checked.
bool TavOAuth2GetJwtTokenPayload(const TAV::CStringT<char>& sToken,
                                 TAV::CTavAutoPtr<JSON2Document::CValue>& pOut, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// The clock of states and id tokens (seconds since 1970); tests set their
// own, null restores the system's.
using TavOAuth2ClockFunc = int64_t (*)();
void TavOAuth2SetClock(TavOAuth2ClockFunc pfn);
int64_t TavOAuth2Now();

// Strict Base64 of either alphabet, with or without padding: false for a
// character outside both alphabets, padding inside the text or a length
// that leaves one character over.
bool TavOAuth2DecodeBase64(const TAV::CStringT<char>& sText, TAV::CTavArray<unsigned char>& out);

// ---------------------------------------------------------------------------
// Signed states (tav-oauth-state.cpp)
//
// A state that travels through a provider and back through a redirector:
//   "1." nonce "." client-state "." signature
// each part Base64 URL-safe without padding; the nonce 16 random bytes;
// the client state {"e":<expiry>,"u":"<caller's text>","r":"<redirector
// nonce>"} (expiry 600 s after the making, valid during its own second);
// the signature HMAC-SHA256 over the first three parts with their dots,
// under the shared key of the nonce: PBKDF2-HMAC-SHA256 of the master
// secret with the nonce as salt, 24 iterations, 64 bytes.
//
// The master secret is a setting of the program (64 bytes, the same at
// every party); nothing is built in: until one is set every operation here
// fails with "no OAuth2 master secret is set". It is kept masked in memory
// and put together only while a key is derived.
void QzSetOAuth2MasterSecret(const void* pSecret, int nLength);
void QzClearOAuth2MasterSecret();

// The 64-byte shared key of `nonce`; false with OpenSSL's text (no kind).
bool QzGetOAuth2SharedKey(const TAV::CTavArray<unsigned char>& nonce,
                          TAV::CTavArray<unsigned char>& key, TAV::CStringT<char>& sErr);
// A new state carrying `sCallerText`. Kind 6 "generating nonce: ...",
// "generating redirector nonce: ...", "failed to get shared key: ...",
// "failed to compute shared signature"; the JSON writer's kind and text
// for text that is not UTF-8.
bool QzGenerateOAuth2State(const TAV::CStringT<char>& sCallerText, TAV::CStringT<char>& sState,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// Checks a state: true with the caller's text and the redirector nonce's
// 16 or more bytes. Every refusal is kind 6 with its reason ("bad state
// syntax (1)", "bad state version", "empty nonce", "bad nonce (base64)",
// "nonce too short", "empty signature", "bad signature (base64)",
// "signature too short", "bad signature", "empty client state", "failed to
// decode client state", "client state has expired", "empty redirector
// nonce", "bad redirector nonce (base64)", "redirector nonce too short");
// a malformed client state gives the JSON reader's kind and text. The
// caller's text is set as soon as the client state is read.
bool QzParseAndVerifyOAuth2State(const TAV::CStringT<char>& sState, TAV::CStringT<char>& sCallerText,
                                 TAV::CTavArray<unsigned char>& redirectorNonce, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);
// The signed text of an answer's parameters: the values of "access_token",
// "code", "error", "error_description", "error_uri", "expires_in",
// "scope", "state", "token_type" joined by ":" (missing names are added to
// the map, empty).
TAV::CStringT<char> QzGetOAuth2ParamsToSign(TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>& params);
// HMAC-SHA256 of that text under the shared key of `nonce`, Base64
// URL-safe without padding. Kind 6 "failed to get shared key: ...",
// "failed to compute signature".
bool QzSignOAuth2Params(TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>& params,
                        const TAV::CTavArray<unsigned char>& nonce, TAV::CStringT<char>& sSignature,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Id token signatures and client assertions (tav-oauth-jwt.cpp), RS256 only.


// The header fields a check reads.
struct params_t {
  TAV::CStringT<char> m_sAlgA;
  TAV::CStringT<char> m_sKidA;
  // Takes "alg" and "kid" when quoted; everything else skipped; a later
  // member replaces an earlier one. False with the reader's kind and text.
  bool ParseJSON(const TAV::CStringT<char>& sHeader, TavTermErr& err, TAV::CStringT<char>& sErr);
};

// True when the check could be made, `bValid` telling whether the token's
// signature holds under the first key whose id is the header's "kid" (no
// such key: true, not valid). Kind 6 "Incorrect JWT token format",
// "Incorrect JWT token: bad base64 encoding", "Incorrect JWT token: cannot
// parse JSON: ...", "Cannot verify JWT token: sign algorithm \"<alg>\" is
// not supported", "Cannot verify JWT token: bad RSA key", "Cannot verify
// JWT token: cannot calculate SHA256".
bool TavVerifyOIDCTokenSignature(const TAV::CStringT<char>& sToken, const TAV::CTavArray<Jwk>& keys,
                                 bool& bValid, TavTermErr& err, TAV::CStringT<char>& sErr);
// A signed client assertion (RFC 7523) of `sClientId` for `sAudience`,
// from a PEM certificate and its unencrypted PEM RSA key; lifetime 600 s.
bool TavGetOAuth2ClientAssertionJwtRS256(const TAV::CStringT<char>& sClientId,
                                         const TAV::CStringT<char>& sCertPem,
                                         const TAV::CStringT<char>& sKeyPem,
                                         const TAV::CStringT<char>& sAudience,
                                         TAV::CStringT<char>& sAssertion, TavTermErr& err,
                                         TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Interactive authorization (tav-oauth-consent.cpp)
//
// `TavOAuth2InteractiveAuthStart` builds the authorization URL (a fresh
// state, nonce and PKCE pair per attempt), receives the browser's redirect
// on a small HTTP server on 127.0.0.1 at the listen URL's port, opens the
// URL in the user's browser and waits up to 300 s for the consent; then it
// checks the answer and exchanges the code for tokens, or takes the tokens
// of the implicit flow. It blocks its thread throughout.
//
// Checks beyond the state: the code flow always sends a PKCE challenge
// (S256) and its verifier. Every id token that comes back is checked: its
// "nonce", its audience (the client id), its expiry and, where the
// parameters name them, its issuer and signature; the implicit flow, whose
// tokens ride through the browser, also requires the issuer and the keys
// and refuses a token whose signature does not hold. Each refusal is kind
// 9 with its reason.

// The caller's part of a consent: the page the browser shows after the
// redirect, and a chance to rewrite the authorization URL.
class ITavOAuth2Handler {
 public:
  virtual ~ITavOAuth2Handler() = default;
  // Called once the loopback server listens, before the browser opens;
  // false ends the consent with the error set here.
  virtual bool PrepareConsentUrl(const TAV::CStringT<char>& sListenUrl,
                                 TAV::CStringT<char>& sAuthUrl, ICopyCallbacks* pCallbacks,
                                 TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Called on a connection thread for each request to the callback path;
  // sets the answer and `bDone` when this request completes the flow.
  virtual void HandleRedirectRequest(const TAV::CStringT<char>& sTarget,
                                     const TAV::CStringT<char>& sBody, bool& bDone, int& nStatus,
                                     TAV::CStringT<char>& sReason, CTavHttpHeaders& headers,
                                     TAV::CStringT<char>& sBodyOut) = 0;
};

// One consent's shared record: the callback path, the handler, and the
// completing request once it came.
class TavOAuth2Context {
 public:
  TAV::CStringT<char> m_sCallbackPath;
  ITavOAuth2Handler* m_pHandler = nullptr;
  bool m_bDone = false;
  TAV::CStringT<char> m_sRequestTarget;
  TAV::CStringT<char> m_sRequestBody;
};

// Records the completing request and wakes the waiting consent.
void OAuth2AcceptServerDone(const TAV::CStringT<char>& sTarget, const TAV::CStringT<char>& sBody,
                            TavOAuth2Context& context);
bool IsOAuth2AcceptServerDone(const TavOAuth2Context& context);

// The sign-in. Kind 6 "Wrong OAuth2 interactive auth parameters." for
// incomplete parameters; "Bad authorization URL: ..."; kind 4 "Cannot ask
// user consent for authorization: all ports are busy. ..." when no listen
// port could be taken; kind 15 "Timeout"; kind 9 for a refused or
// malformed answer ("OAuth2 - server returned error: '<e>' (<d>)", "OAuth2 -
// bad server response: bad state.", ...); the token request's errors.
bool TavOAuth2InteractiveAuthStart(const TavOAuth2Params& params, TavOAuth2Flow eFlow,
                                   ITavOAuth2Handler* pHandler, TavOAuth2TokenResponse& resp,
                                   ICopyCallbacks* pCallbacks, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);
// One consent on one listen URL, waiting `nTimeoutSec` passes of up to a
// second; true with the completing request's target and body.
bool TavOAuth2DoConsent(const TAV::CStringT<char>& sListenUrl, const TAV::CStringT<char>& sAuthUrl,
                        int nTimeoutSec, ITavOAuth2Handler* pHandler,
                        TAV::CStringT<char>& sRequestTarget, TAV::CStringT<char>& sRequestBody,
                        ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// Opens an "http://" or "https://" URL in the user's default browser with
// `xdg-open` (an argument vector; any other text is refused with kind 6
// "not a web URL: " and the text, so it is never read as an option or a
// local file).
bool TavOpenUrlInDefaultBrowser(const TAV::CStringT<char>& sUrl, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
// Replaces the browser launch (tests; null: `xdg-open` again).
using TavOpenUrlFunc = bool (*)(const TAV::CStringT<char>& sUrl, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
void TavSetOpenUrlFunc(TavOpenUrlFunc pfn);

// tav-http-auth.h: HTTP authentication headers and the client-side schemes.
//
// A server that wants credentials answers with challenges in
// "www-authenticate" (a proxy: "proxy-authenticate"); the client answers
// with "Authorization". `TavHttpGetAuthMethod` parses either kind of value
// into one `QzAuthMethod` record per scheme, filed in a `QzAuthMethodMap`
// under the lower-case scheme name, and picks the strongest scheme the
// system knows (`enTavAuthMethod`). The client-side schemes read their
// parameters from those records:
//  - `TavDigestAuth`: HTTP Digest (RFC 2617, MD5 and MD5-sess, qop "auth");
//  - `TavSig1Auth`: the system's own signed-request scheme "tav-sig1";
//  - `TavMSPassportAuth`: the stored Authorization value of the passport
//    login at an outside sign-in service;
//  - `TavHttpScramAuthClient`: the client half of the system's SCRAM scheme
//    "TavAuth" (the exchange itself is portable/crypto/tav-scram.h's);
//  - `TavNtlmAuth`: the state the connection keeps for NTLM; that exchange
//    is not available yet, so every attempt to use it fails with kind 6.
// `TavHttpClienAuthtState` gathers all of them for one client connection.
//
// Usage (client, after a 401):
//   QzAuthMethodMap methods;
//   enTavAuthMethod eChosen;
//   if (!TavHttpGetAuthMethod(sChallenge, methods, false, eChosen, err, sErr)) ...
//   if (eChosen == TavAuth_Digest) {
//     bool bStale;
//     state.m_Digest.Parse(methods, sUser, sPassword, bStale);
//     state.m_Digest.WriteReq("GET", "/dir/index.html", sUser, txn.m_reqHeaders);
//   }
//
// Secrets: passwords, session keys, signing keys and signatures are never
// logged by this unit, and nothing here compares secrets.
//
// Parsing bounds: the tokenizer never reads past the end of the text (an
// unclosed quoted string ends there); one header value yields at most
// `kTavAuthMaxSchemes` schemes and each scheme at most `kTavAuthMaxParams`
// parameters, further ones fail the parse.
//
// Thread-safety: plain values without locks; one object is used by one
// thread at a time (the thread of the connection being authenticated).
// The free functions keep no state.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-scram.h"
#include "portable/http/tav-http-txn.h"
#include "portable/sys/tav-time.h"

// ---------------------------------------------------------------------------
// Parsed authentication headers (tav-http-auth-parse.cpp)

// The scheme chosen from a header value. Values 4, 5, 7 and 9 are never
// chosen by the parser.
enum enTavAuthMethod : int32_t {
  TavAuth_None = 0,
  TavAuth_Basic = 1,     // "basic"
  TavAuth_Digest = 2,    // "digest"
  TavAuth_Ntlm = 3,      // "ntlm"
  TavAuth_Passport = 6,  // "passport1.4"
  TavAuth_TavMd5 = 8,    // "tavmd5", the system's MD5 scheme
  TavAuth_Sig1 = 10,     // "tav-sig1", signed requests
  TavAuth_TavAuth = 11,  // "tavauth", the system's SCRAM scheme
};

// Most schemes one header value may carry, and most parameters of one
// scheme; beyond them the parse fails (kind 9, "too many auth schemes" or
// "too many auth parameters").
inline constexpr int kTavAuthMaxSchemes = 32;
inline constexpr int kTavAuthMaxParams = 64;

// One scheme of a header value.
class QzAuthMethod {
 public:
  using CParams = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

  QzAuthMethod() : m_params(17, 0.75f, 0.25f, 2.25f, 10) {}
  // A copy holds the name and the token; its parameter map starts empty.
  QzAuthMethod(const QzAuthMethod& other) : QzAuthMethod() { *this = other; }
  // Copies the name and the token only: the target keeps its own
  // parameters.
  QzAuthMethod& operator=(const QzAuthMethod& other) {
    m_sNameA = other.m_sNameA;
    m_sTokenA = other.m_sTokenA;
    return *this;
  }

  // The value of parameter sName (exact case), or an empty string.
  TAV::CStringT<char> GetParam(const TAV::CStringT<char>& sName) const;

  TAV::CStringT<char> m_sNameA;   // scheme name, lower case, trimmed; its key in the map
  TAV::CStringT<char> m_sTokenA;  // the single token after the name, where the scheme takes one
  CParams m_params;               // name as sent -> value without quotes; names case-sensitive
};

// Lower-case scheme name (compared exactly) -> its record. 17 bins, loads
// 0.75, 0.25 and 2.25, node blocks of 10. Not copyable.
class QzAuthMethodMap : public TAV::CTavMap<TAV::CStringT<char>, QzAuthMethod> {
 public:
  QzAuthMethodMap() : CTavMap(17, 0.75f, 0.25f, 2.25f, 10) {}
};

// The rank of a chosen scheme (higher wins; table of enTavAuthMethod), and
// the scheme value of a lower-case scheme name (TavAuth_None for names the
// system does not choose: "negotiate", "kerberos" and unknown ones).
int TavAuthMethodRank(enTavAuthMethod eMethod);
enTavAuthMethod TavAuthMethodFromName(const TAV::CStringT<char>& sName);

// Reads one token of sText from nPos (which advances past what was read):
// blanks and tabs are skipped; ",", ";" and, with bEqualIsToken, "=" are
// tokens by themselves; a double quote starts a quoted string running to
// the next double quote (no escape character; an unclosed string ends at
// the end of the text), returned without the quotes; anything else is a
// bare token up to a blank, tab, double quote, ",", ";" or (with
// bEqualIsToken) "=". At the end of the text: an empty token and bEnd set.
// A position outside the text reads as its end.
TAV::CStringT<char> QzGetAuthTokenA(const TAV::CStringT<char>& sText, bool bEqualIsToken, int& nPos,
                                    bool& bEnd);

// Parses a header value into `methods` (emptied first) and sets eChosen to
// the strongest known scheme offered (0 when none is known). bCredentials:
// true for an "authorization" value (then "basic" and "tavmd5" take a
// single token, padding included), false for challenges.
// Failure: false, eChosen 0, `methods` holds what was parsed before:
// "no auth header" (empty value) and "no authentication methods" (kind 2);
// "bad = after name", "bad token after name =", "no , after name=value",
// "too many auth schemes", "too many auth parameters" (kind 9).
bool TavHttpGetAuthMethod(const TAV::CStringT<char>& sHeader, QzAuthMethodMap& methods,
                          bool bCredentials, enTavAuthMethod& eChosen, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// HTTP Digest, client side (tav-http-auth-digest.cpp)

class TavDigestAuth {
 public:
  TavDigestAuth() { Empty(); }

  // Both flags off, the strings empty, the nonce count 0.
  void Empty();

  // Fills the state from the "digest" record of `methods` (an empty record
  // is created when there is none), the user id and the password; the
  // nonce count restarts at 0 and a fresh random client nonce is drawn. bStale: the challenge's
  // "stale" is "true" (any case). Always true.
  bool Parse(QzAuthMethodMap& methods, const TAV::CStringT<char>& sUserId,
             const TAV::CStringT<char>& sPassword, bool& bStale);

  // Sets "Authorization" in `headers` to the Digest answer for the method
  // and URI, and with qop "auth" raises the nonce count first.
  // REQUIRES: a successful Parse (m_sSessKeyA not empty; checked by a
  // fatal assertion, after which a captured report lets the call go on).
  void WriteReq(const TAV::CStringT<char>& sMethod, const TAV::CStringT<char>& sUri,
                const TAV::CStringT<char>& sUserId, CTavHttpHeaders& headers);

  int32_t m_bQopAuth;  // 1 when the server's qop list holds "auth"
  bool m_bMd5Sess;     // algorithm "MD5-sess"
  TAV::CStringT<char> m_sRealmA;
  TAV::CStringT<char> m_sNonceA;
  TAV::CStringT<char> m_sOpaqueA;   // may be empty
  uint32_t m_nNonceCount;           // requests answered with this nonce
  TAV::CStringT<char> m_sCnonceA;   // 8 lower-case hex digits, random per challenge
  TAV::CStringT<char> m_sSessKeyA;  // H(A1), 32 lower-case hex digits; secret
};

// ---------------------------------------------------------------------------
// Signed requests "tav-sig1" (tav-http-auth-sig1.cpp, tav-http-auth-sig1-key.cpp)

// Most header names one signature covers.
inline constexpr int kTavSig1MaxSignedHeaders = 64;

class TavSig1Auth {
 public:
  TavSig1Auth() = default;
  ~TavSig1Auth() = default;

  void Empty();

  // Signs an outgoing request: sets "x-tav-sigtime" and then
  // "Authorization" ("TAV-SIG1 C=..., SH=..., SI=...") in the transaction's
  // request headers, with a fresh 16-byte salt, over its method, URI and
  // signable headers, for the user id and password (the connection's) and
  // this object's realm. Failure (kind 6): "failed to convert signature
  // timestamp", "time out of range", "canonical request digest: " + text,
  // "failed to get random salt: " + text, "failed to derive key: " + text,
  // "failed to compute signature"; "x-tav-sigtime" may then already be set.
  bool ComputeHeaders(CTime tSign, const TAV::CStringT<char>& sUserId,
                      const TAV::CStringT<char>& sPassword, TavHttpTxn& txn, TavTermErr& err,
                      TAV::CStringT<char>& sErr) const;

  // Reads the "tav-sig1" challenge: bBadSignature when "BadSignature" is
  // "1"; bTimeSkew and tServer when "TimeSkewTooLarge" is "1" ("MyTime" as
  // an HTTP date or ISO 8601 UTC text). Failure (kind 6): "no TAV-SIG1 in
  // WWW-Authenticate", "expected MyTime value from server", "bad MyTime
  // value from server"; the flags then as far as they were read.
  static bool ParseAuthenticate(const QzAuthMethodMap& methods, bool& bBadSignature,
                                bool& bTimeSkew, CTime& tServer, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

  // The signable headers present in `headers` (any case), in the fixed
  // order "connection", "fr-comp", "host", "fr-user", "secure", "ticket",
  // "ticket-new", "to-comp", "uri", "verb", "x-tav-content-crc32",
  // "x-tav-seqno", "x-tav-session", "x-tav-sigtime", lower case.
  // `arrNames` is sized to 64 entries; nCount tells how many are filled.
  static void MakeHeadersToSign(const CTavHttpHeaders& headers,
                                TAV::CTavArray<TAV::CStringT<char>>& arrNames, int& nCount);

  // The SHA-256 (32 bytes) of the canonical request: upper-case method,
  // lower-case path, sorted canonical query, the signed headers "name:value"
  // and the signed names joined by ";". Failure (kind 6): "empty
  // SignedHeaders", "missing header '%s' which is present in SignedHeaders"
  // (bMissing set), or the digest's own text; `arrDigest` then empty.
  static bool ComputeCanonicalRequestDigest(const TAV::CStringT<char>& sMethod,
                                            const TAV::CStringT<char>& sUri,
                                            const CTavHttpHeaders& headers,
                                            const TAV::CTavArray<TAV::CStringT<char>>& arrNames,
                                            int nCount, TAV::CTavArray<unsigned char>& arrDigest,
                                            bool& bMissing, TavTermErr& err,
                                            TAV::CStringT<char>& sErr);

  // The credential scope (date "/" form-encoded realm "/FAST/" salt hex) and
  // the string to sign ("TAV-SIG1", time text, scope, digest hex, one per
  // line).
  static void MakeStrings(const TAV::CStringT<char>& sDate, const TAV::CStringT<char>& sSigTime,
                          const TAV::CStringT<char>& sRealm,
                          const TAV::CTavArray<unsigned char>& arrSalt,
                          const TAV::CTavArray<unsigned char>& arrDigest,
                          TAV::CStringT<char>& sScope, TAV::CStringT<char>& sStringToSign);

  // The MD5 hex of user id ":" realm ":" password.
  static void ComputeSecret(const TAV::CStringT<char>& sUserId, const TAV::CStringT<char>& sRealm,
                            const TAV::CStringT<char>& sPassword, TAV::CStringT<char>& sSecret);

  // The 32-byte signing key: PBKDF2-HMAC-SHA256 (10000 rounds, 64 bytes)
  // of the secret with the salt, then four HMAC-SHA256 steps over the date,
  // the realm, the type and the salt. Failure (kind 6, `arrKey` empty):
  // "unsupported key derivation type '%s'" (only "FAST", any case),
  // "PBKDF2: " + text, "SHA256_HMAC() failed (1)" to "(4)".
  static bool DeriveKey(const TAV::CStringT<char>& sDate, const TAV::CStringT<char>& sSecret,
                        const TAV::CStringT<char>& sRealm, const TAV::CStringT<char>& sKdfType,
                        const TAV::CTavArray<unsigned char>& arrSalt,
                        TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

  // Verifying side (tav-http-auth-sig1-verify.cpp). Empties the object and
  // splits the credential's "C" parameter ("<user>/<date>/<realm>/<type>/
  // <salt>", at most five elements, later ones ignored): the user id with
  // "%2F" (any case) back as "/", the eight-character date, the realm
  // form-decoded, the type and the salt text. Failure (kind 6): "missing
  // Credentials (C) field", "bad Credentials syntax", "bad SigDate syntax";
  // the fields then as far as they were filled.
  bool ParseAuthorization(const QzAuthMethod& credential, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Checks a received request against the user's secret (the text
  // `ComputeSecret` gives for the user named by `m_sUserIdA`), after
  // `ParseAuthorization` on the same credential. The signing time
  // ("x-tav-sigtime") may lie up to 900 seconds either side of
  // CTime::GetCurrentTime(); further off sets bTimeSkew. The signature is
  // compared in constant time. True when the signature is valid; failures:
  // kind 2 "missing x-tav-sigtime", "failed to parse signature timestamp: "
  // + text, "time skew too large: off by %lld seconds", "missing Signature
  // (SI)", "missing SignedHeaders (SH)", "too many signed headers" (more
  // than 64), "canonical request digest: " + text (kind 6 unless a signed
  // header was missing), "bad salt hex", "failed to derive key: " + text
  // (kind 6), "failed to compute signature" (kind 6), "signature size
  // mismatch", "signature mismatch".
  bool Verify(const QzAuthMethod& credential, const TAV::CStringT<char>& sMethod,
              const TAV::CStringT<char>& sUri, const CTavHttpHeaders& headers,
              const TAV::CStringT<char>& sSecret, bool& bTimeSkew, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;

  TAV::CStringT<char> m_sUserIdA;   // user id of a received credential
  TAV::CStringT<char> m_sSigDateA;  // "%04d%02d%02d"
  TAV::CStringT<char> m_sKdfTypeA;  // "FAST"
  TAV::CStringT<char> m_sSaltHexA;  // salt as hex text
  TAV::CStringT<char> m_sRealmA;    // empty on the client
};

// Two lower-case hex digits a byte ("" for a count of 0 or below).
TAV::CStringT<char> TavByteArrayToHexStrLowerA(const unsigned char* pBytes, int nCount);

// ---------------------------------------------------------------------------
// Passport login at an outside sign-in service (record: tav-http-auth-state.cpp)

class TavMSPassportAuth {
 public:
  TavMSPassportAuth() = default;
  ~TavMSPassportAuth() = default;

  void Empty() { m_sAuthHeaderA.Empty(); }

  // Sets "Authorization" in `headers` to the kept value; nothing when it is
  // empty.
  void GetAuthHeader(CTavHttpHeaders& headers) const;

  // Logs in at the sign-in service with the "passport1.4" challenge's
  // parameters (two one-off HTTPS exchanges) and keeps "Passport1.4 " and
  // the ticket text as the Authorization value. Blocks for both exchanges.
  // Failure: false with the nexus exchange's own error, or kind 9 with
  // "Passport auth error: ", "Bad from-PP: " or "Passport auth bad: " and
  // the text. Built over the transaction entry points, in
  // tav-http-auth-passport.cpp.
  bool Authenticate(const QzAuthMethodMap& methods, bool bUseProxy,
                    const TAV::CStringT<char>& sCurrentUrl, const TAV::CStringT<char>& sUserId,
                    const TAV::CStringT<char>& sPassword, const TAV::CStringT<char>& sMethod,
                    const TAV::CStringT<char>& sReturnUrl, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sAuthHeaderA;  // "Passport1.4 " + ticket; secret
};

// ---------------------------------------------------------------------------
// NTLM (tav-http-auth-state.cpp): the exchange of the "NTLM" scheme, NTLMv2
// messages (tav-ntlm.h) in Base64. The record keeps what links the three
// messages of one exchange, in copyable form: the Type 2 message as
// received, its challenge and its target name.

class TavNtlmAuth {
 public:
  TavNtlmAuth() { Empty(); }

  // Forgets the kept challenge and domain.
  void Empty();

  // The Base64 Type 1 (NEGOTIATE_MESSAGE) into sOut; true. A new exchange:
  // the kept Type 2 message is forgotten.
  bool GetNtlmType1(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Keeps the Type 2 (CHALLENGE_MESSAGE) of the "ntlm" record's token, with
  // its server challenge and target name. Failure (kind 6): "empty NTLM
  // method" (no record, no token, no Base64), or "bad NTLM challenge: " and
  // the message reader's text; nothing is kept then.
  bool ParseNtlmType2(const QzAuthMethodMap& methods, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The Base64 Type 3 (AUTHENTICATE_MESSAGE, NTLMv2) answering the kept
  // challenge for the user and password. "DOMAIN\user" names the domain;
  // "user@realm" is sent whole with no domain; a bare user name takes the
  // target name of the Type 2 message as its domain. Failure: kind 6 "no
  // NTLM challenge" (no Type 2 kept), kind 2 "no NTLM user name", or kind
  // 6 and the message builder's text.
  bool GetNtlmType3(const TAV::CStringT<char16_t>& sUserId,
                    const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char>& sOut,
                    TavTermErr& err, TAV::CStringT<char>& sErr);

  // The NTLMv1 Type 3 of `GetNtlmType3` when `m_bNtlmV1` is set.
  bool GetNtlmType3V1(const TAV::CStringT<char16_t>& sUserId,
                      const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char>& sOut,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

  // The target name of the kept Type 2 message (empty without one).
  const TAV::CStringT<char16_t>& GetDomain() const { return m_sTargetName; }

  TAV::CStringT<char16_t> m_sTargetName;  // target name of the Type 2 message
  unsigned char m_abChallenge[8];      // server challenge of the Type 2 message
  bool m_bHaveChallenge;               // a Type 2 message was kept
  TAV::CStringT<char> m_sType2A;       // the kept Type 2 message's bytes
  // NTLMv1 for this exchange (Type 1 flags 0xA0000207; a Type 3 with the
  // LM and NT responses of DESL): set before the Type 1 message, and only
  // for a server or proxy that `TavHttpIsNtlmV1Allowed` names.
  bool m_bNtlmV1 = false;
};

// The per-server setting for NTLMv1 in the "NTLM" scheme: NTLMv1 is weak
// (its responses open the password's hash to offline guessing), so the
// client sends NTLMv2 unless the host (name or address, any case; a proxy
// by its host) is named here. Thread-safe.
void TavHttpSetNtlmV1Allowed(const TAV::CStringT<char>& sHost, bool bAllow);
bool TavHttpIsNtlmV1Allowed(const TAV::CStringT<char>& sHost);

// ---------------------------------------------------------------------------
// The SCRAM scheme "TavAuth", client half (tav-http-auth-scram.cpp)
//
// Every SCRAM message travels Base64-encoded in a "data" parameter; "sid"
// ties the requests of one exchange together, "realm" names the protected
// space (after the pattern of RFC 7804, under the scheme word "TavAuth").
// Header values (the parameters in double quotes, unescaped):
//  - client-first, in "Authorization": TavAuth realm="<realm>",data="<b64>"
//  - client-final and re-authentication: TavAuth sid="<sid>",data="<b64>"
//    (no sid part while the server gave none)
//  - the server's challenge "WWW-Authenticate: TavAuth realm=..." starts an
//    exchange; its server-first message comes as "WWW-Authenticate:
//    TavAuth sid=...,data=..."; its final message as
//    "x-tav-auth-finalmessage: TavAuth sid=...,data=...".
// Each request after the login proves the password again with a fresh
// client nonce (two HMACs and a digest; PBKDF2 runs once per password,
// salt, count and variant).

class TavHttpScramAuthClient {
 public:
  TavHttpScramAuthClient() = default;

  // The realm the client expects; empty (the default) accepts any and
  // names none.
  void SetRealm(const TAV::CStringT<char>& sRealm) { m_realm = sRealm; }
  // A new exchange (the key cache and the realm stay); the session id is
  // forgotten.
  void Empty();

  // The "Authorization" value of the next request into sValue: in state 4
  // the client-final message; in states 5, 6 and 8 a re-authentication
  // message with a fresh nonce; otherwise a fresh client-first message for
  // the user and password. Failure: the random generator's or the key
  // computation's error (sValue empty, the exchange failed).
  bool GetAuthRequestHeader(const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sPassword,
                            TAV::CStringT<char>& sValue, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  // Reads the "tavauth" record of a challenge or final-message header.
  // True only when a server-final message was verified. False with kind 12
  // and "[TavAuth: sending first client message]" (a challenge with a
  // realm: the exchange starts over) or "[TavAuth: sending final client
  // message]" (the server-first message was taken): the next request
  // carries the next message. Other failures: kind 2 "TavAuth: bad request
  // - bad base64 encoding", "Wrong realm: " and the realm, "Session
  // expired" (a final message under another session id), "Unathorized"
  // (a message the exchange does not wait for); the SCRAM client's errors.
  bool ParseServerResponse(const QzAuthMethod& method, TavTermErr& err, TAV::CStringT<char>& sErr);
  // A realm other than the one set: kind 2, "Wrong realm: " and the realm.
  bool CheckRealm(const TAV::CStringT<char>& sRealm, TavTermErr& err,
                  TAV::CStringT<char>& sErr) const;
  // A session id other than the challenge's: kind 2, "Session expired".
  bool CheckSession(const TAV::CStringT<char>& sSid, TavTermErr& err,
                    TAV::CStringT<char>& sErr) const;

  // The state of the exchange (`TavScramAuthClient::EnState`).
  TavScramAuthClient::EnState GetState() const { return m_client.GetState(); }
  const TAV::CStringT<char>& GetSessionId() const { return m_sid; }

  TavScramAuthClient m_client;  // the exchange (default variant SHA-256)
  TAV::CStringT<char> m_realm;  // expected and named; empty: any
  TAV::CStringT<char> m_sid;    // from the server's challenge
};

// ---------------------------------------------------------------------------
// The authentication state of one client connection

class TavHttpClienAuthtState {
 public:
  TavHttpClienAuthtState() { Empty(); }
  TavHttpClienAuthtState(const TavHttpClienAuthtState&) = default;
  TavHttpClienAuthtState& operator=(const TavHttpClienAuthtState&) = default;

  // Both states and both counts 0; the Digest, the two NTLM, the passport
  // and the signed-request parts emptied. The SCRAM part is left as it is:
  // its exchange, realm and session id survive a reconnect (the SCRAM
  // header is only written while the server step is 11, which this resets).
  void Empty();

  // Server step: 0 none, 1 Basic, 2 Digest, 3/4/5 NTLM (negotiate next,
  // authenticate next, accepted), 6/7 passport (first, repeated attempt),
  // 10 signed requests, 11 SCRAM. Proxy step: 0, 1 Basic, 3/4/5 NTLM.
  int32_t m_nAuthState;         // the server's step
  int32_t m_nProxyAuthState;    // the proxy's step
  TavDigestAuth m_Digest;
  int32_t m_nDigestStaleCount;  // stale-nonce answers seen
  int32_t m_nSig1SkewCount;     // time-skew answers seen
  TavNtlmAuth m_NtlmServer;
  TavNtlmAuth m_NtlmProxy;
  TavMSPassportAuth m_Passport;
  TavSig1Auth m_Sig1;
  TavHttpScramAuthClient m_Scram;
};

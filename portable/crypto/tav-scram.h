// tav-scram.h: password authentication by SCRAM (RFC 5802), in the
// profile this system speaks: no channel binding, no authorization
// identity, the variant named by the server in a non-standard "o="
// attribute, and re-authentication by a further client-final message with
// a fresh client nonce (without repeating the first two messages).
//
// Three classes share `TavAuthAlgCommon`, the algorithm part (digests,
// salted password, keys, nonce alphabet, user-name escaping):
//  - `TavScramAuthClient`, the client end of one exchange: builds its
//    messages, reads the server's, checks the server's signature, and
//    keeps the derived keys between exchanges so that PBKDF2 runs once per
//    password, salt, count and variant;
//  - `TavScramAuthServer`, the server end: verifies the client's proof
//    against the StoredKey and proves itself with the ServerKey, both from
//    the user's stored verifier, never from the password;
//  - `TavAuthStoredData`, that verifier with its one-line text form
//    (written down in FORMAT.md, "Stored SCRAM verifier").
// None of them knows the transport: the HTTP scheme `TavAuth`
// (portable/http/tav-http-auth.h and tav-http-server-auth.h) carries the
// messages.
//
// Usage, both ends in one place (the messages travel between them):
//   TavScramAuthClient client;
//   TavScramAuthServer server;
//   bool bStartOver;
//   server.ParseClientMessage(client.MakeClientFirstMessage("user", "pencil", sNonce),
//                             bStartOver, err, sErr);
//   // look the user's verifier up by server.GetClientUserName()
//   server.SetUserAuthInfo(sAccount, eAlg, sSalt, nIter, sServerKey, sStoredKey);
//   client.ParseServerFirstMessage(server.MakeServerFirstMessage(sServerNonce), err, sErr);
//   CStr sFinal;
//   client.MakeClientFinalMessage(sFinal, err, sErr);
//   server.ParseClientMessage(sFinal, bStartOver, err, sErr);
//   if (server.VerifyClient(err, sErr)) { ...the client knows the password... }
//   server.MakeServerFinalMessage(sServerFinal, err, sErr);
//   client.ParseServerFinalMessage(sServerFinal, err, sErr) && client.VerifyServer(err, sErr);
//
// What is checked beyond the RFC's own rules:
//  - every digest, HMAC and PBKDF2 call of OpenSSL is checked; a failed one
//    fails the operation (kind 6) and never yields keys, proofs or a
//    successful verification;
//  - proofs, signatures and keys are compared in constant time
//    (`CRYPTO_memcmp`);
//  - the client refuses a server-first message without an iteration count,
//    or with one below `kTavScramMinIterations` or above
//    `kTavScramMaxIterations`;
//  - the server refuses a re-authentication message whose nonce equals the
//    nonce of any message the exchange has verified (a replayed message,
//    the latest or an older one); an exchange keeps at most
//    `kTavScramMaxVerifiedNonces` of them and then has the client start
//    over, so its memory stays bounded and no nonce is ever forgotten
//    while the exchange lasts.
// The client holds the password only in garbled form (`GfSimpleGarbleA`;
// no encryption, it only keeps the text out of plain sight in memory).
//
// Byte strings. Passwords, salts, keys, proofs and signatures are held in
// `TAV::CStringT<char>` values that may hold any byte, compared over their
// whole length. Passwords are used as their UTF-8 bytes without
// normalisation (no SASLprep).
//
// Thread-safety: objects have no locks; each is used by one thread at a
// time. The OpenSSL digest descriptors they point to are static and shared.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The iteration counts a client accepts from a server.
inline constexpr uint32_t kTavScramMinIterations = 100;
inline constexpr uint32_t kTavScramMaxIterations = 10000000;
// The verified nonces one server exchange keeps (its re-authentications).
inline constexpr int kTavScramMaxVerifiedNonces = 1024;

// ---------------------------------------------------------------------------
// The algorithm part of an exchange (tav-scram.cpp)

class TavAuthAlgCommon {
 public:
  // The variant. H is the digest of every HMAC and of H(); PBKDF2 runs over
  // its own digest. The server names variants 4 to 6 with "o=" (see
  // TavScramAuthServer); 1 and 3 carry no "o="; 0 and 2 cannot be named.
  enum EnAlgorithm : int32_t {
    enAuthAlgNone = 0,                // nothing can be computed
    enAuthAlgSha1 = 1,                // H SHA-1, PBKDF2 SHA-1
    enAuthAlgSha224 = 2,              // H SHA-224, PBKDF2 SHA-224
    enAuthAlgSha256 = 3,              // H SHA-256, PBKDF2 SHA-256 (the default)
    enAuthAlgSha256PwdMd5 = 4,        // as 3, PBKDF2 over the password's MD5 hex text
    enAuthAlgSha256Pbkdf2Sha512 = 5,  // H SHA-256, PBKDF2 SHA-512 (64-byte salted password)
    enAuthAlgSha512 = 6,              // H SHA-512, PBKDF2 SHA-512
  };

  TavAuthAlgCommon() { SetAlgorithm(enAuthAlgSha256); }
  explicit TavAuthAlgCommon(EnAlgorithm eAlgorithm) { SetAlgorithm(eAlgorithm); }

  // Sets the variant with its two digests and lengths. A value above 6 is
  // the fatal assertion "FALSE"; it and variant 0 leave no digest set, so
  // every computation then fails.
  void SetAlgorithm(EnAlgorithm eAlgorithm);
  EnAlgorithm GetAlgorithm() const { return m_algorithm; }
  // The output size of H in bytes (0 without a variant): the length of
  // every key but the salted password.
  uint32_t GetHashLength() const;

  // SaltedPassword = PBKDF2 over the PBKDF2 digest (the password, or for
  // variant 4 its MD5 as 32 lower-case hex digits; the salt; the count)
  // into `m_salted_password_length` bytes. Without a variant: the fatal
  // assertion "m_pbkdf2_hash_impl!=NULL && m_pbkdf2_hash_length!=0 &&
  // m_salted_password_length!=0", then a failure. Failure (kind 6,
  // "SCRAM Auth: cannot compute the salted password"): OpenSSL refuses,
  // among others a count of 0 or above INT_MAX; `sSalted` is then empty.
  bool CalcSaltedPassword(const TAV::CStringT<char>& sPassword, const TAV::CStringT<char>& sSalt,
                          uint32_t nIterations, TAV::CStringT<char>& sSalted, TavTermErr& err,
                          TAV::CStringT<char>& sErr) const;
  // ClientKey = HMAC(SaltedPassword, "Client Key"), ServerKey =
  // HMAC(SaltedPassword, "Server Key"), StoredKey = H(ClientKey). Failure
  // (kind 6, "SCRAM Auth: cannot compute the keys"): the outputs are empty.
  bool CalcInternalKeys(const TAV::CStringT<char>& sSalted, TAV::CStringT<char>& sClientKey,
                        TAV::CStringT<char>& sServerKey, TAV::CStringT<char>& sStoredKey,
                        TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Both steps; the ClientKey is dropped. Fails as they do.
  bool CalcStoredInfo(const TAV::CStringT<char>& sPassword, const TAV::CStringT<char>& sSalt,
                      uint32_t nIterations, TAV::CStringT<char>& sServerKey,
                      TAV::CStringT<char>& sStoredKey, TavTermErr& err,
                      TAV::CStringT<char>& sErr) const;
  // True when the password yields exactly both keys (compared in constant
  // time); false also when the keys cannot be computed.
  bool CheckPassword(const TAV::CStringT<char>& sPassword, const TAV::CStringT<char>& sSalt,
                     uint32_t nIterations, const TAV::CStringT<char>& sServerKey,
                     const TAV::CStringT<char>& sStoredKey) const;

  // H over `nCount` bytes: into `sOut`, or into a caller's buffer of at
  // least 64 bytes with the length in `*pnLength`. False when the digest
  // fails or no variant is set (`sOut` then empty, `*pnLength` 0).
  bool _hash(const void* pData, size_t nCount, TAV::CStringT<char>& sOut) const;
  bool _hash(const void* pData, size_t nCount, unsigned char* pOut, unsigned int* pnLength) const;
  // HMAC with H. False when it fails or no variant is set (`sOut` empty).
  bool _hmac(const void* pKey, size_t nKey, const void* pMsg, size_t nMsg,
             TAV::CStringT<char>& sOut) const;
  bool _hmac(const TAV::CStringT<char>& sKey, const void* pMsg, size_t nMsg,
             TAV::CStringT<char>& sOut) const;
  bool _hmac(const TAV::CStringT<char>& sKey, const TAV::CStringT<char>& sMsg,
             TAV::CStringT<char>& sOut) const;

  // Rewrites every byte into the nonce alphabet "!" to "~" without ",": v =
  // ((b - 33) mod 256) mod 94 + 33, and "~" for a ",". URL-safe Base64
  // text stays as it is; a space becomes "d".
  static void MakeNonceValid(TAV::CStringT<char>& sNonce);
  // "," as "=2C" and "=" as "=3D"; the reverse turns each of the two
  // sequences back and copies any other "=" unchanged (a "," in the input
  // is the soft assertion "FALSE" and is copied).
  static TAV::CStringT<char> EscapeUserName(const TAV::CStringT<char>& sName);
  static TAV::CStringT<char> UnescapeUserName(const TAV::CStringT<char>& sEscaped);

 protected:
  EnAlgorithm m_algorithm = enAuthAlgNone;
  const EVP_MD* m_pbkdf2_hash_impl = nullptr;  // PBKDF2's digest; static, not owned
  uint32_t m_salted_password_length = 0;       // the PBKDF2 digest's output size
  uint32_t m_pbkdf2_hash_length = 0;           // the same
  const EVP_MD* m_hash_impl = nullptr;         // H; static, not owned
};

// ---------------------------------------------------------------------------
// The stored verifier (tav-scram.cpp)

class TavAuthStoredData {
 public:
  // The type; variant = type + 2.
  enum EnType : int32_t {
    enNone = 0,                                 // empty record
    enSCRAM_SHA256 = 1,                         // variant 3
    enSCRAM_SHA256_PBKDF2_HMAC_SHA256_MD5 = 2,  // variant 4
    enSCRAM_SHA256_PBKDF2_HMAC_SHA512 = 3,      // variant 5
    enSCRAM_SHA512 = 4,                         // variant 6
  };

  TavAuthStoredData() { Empty(); }

  // Type 0, count 0, both byte strings empty.
  void Empty();
  // The variant of the type (enAuthAlgNone for type 0).
  TavAuthAlgCommon::EnAlgorithm GetAlgorithm() const;

  // "<digit>:<count>:<salt>:<keys>" (digit = type - 1, both byte strings
  // in URL-safe Base64 without padding); empty for type 0 (and, with the
  // soft assertion "FALSE", for a type above 4).
  TAV::CStringT<char> ToStr() const;
  // Reads that text (the Base64 fields in either alphabet, padding
  // optional). Failure (kind 6, "Wrong data format"): no ":", a digit other
  // than 0 to 3, a Base64 field that does not decode; the record is then
  // partly filled and not to be used.
  bool FromStr(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);
  // A new verifier: a 16-byte random salt and ServerKey followed by
  // StoredKey for the password under the type's variant; the count is
  // stored as given. A type outside 1 to 4 is the fatal assertion
  // "type==enSCRAM_SHA256 || ..." and a failure. Failure: the random
  // generator's or the computation's error (a count of 0 or below fails);
  // the record is then empty.
  bool GenerateForPassword(const TAV::CStringT<char>& sPassword, EnType eType, int32_t nIterations,
                           TavTermErr& err, TAV::CStringT<char>& sErr);

  EnType m_type;               // 0 empty, 1 to 4
  int32_t m_iterations;        // PBKDF2 count
  TAV::CStringT<char> m_salt;  // bytes
  TAV::CStringT<char> m_keys;  // ServerKey then StoredKey, each as long as H's output
};

// ---------------------------------------------------------------------------
// The client end of one exchange (tav-scram-client.cpp)
//
// Calling order: MakeClientFirstMessage, ParseServerFirstMessage,
// MakeClientFinalMessage, ParseServerFinalMessage, VerifyServer; then for
// each later request MakeClientNextMessage, ParseServerFinalMessage,
// VerifyServer. MakeClientFirstMessage always starts over, so one object
// runs any number of exchanges. Failures leave state 1, 2 or 7.

class TavScramAuthClient : public TavAuthAlgCommon {
 public:
  enum EnState : int32_t {
    enNotStarted = 0,
    enFailed = 1,
    enServerError = 2,  // "e=" other than "unknown-user" and "other-error"
    enClientFirstMessageSent = 3,
    enServerFirstMessageRecieved = 4,
    enClientFinalMessageSent = 5,
    enServerFinalMessageRecieved = 6,
    enAuthRejected = 7,  // "e=unknown-user" or "e=other-error"
    enServerVerified = 8,
  };

  TavScramAuthClient() : TavScramAuthClient(enAuthAlgSha256) {}
  explicit TavScramAuthClient(EnAlgorithm eAlgorithm);

  // State 0 for a new exchange: every field of the exchange cleared, the
  // variant back to the constructor's. The key cache stays.
  void Empty();
  // Forgets the cached keys.
  void EmptyCache();

  // Starts over (Empty), keeps the user and the garbled password, makes the
  // nonce valid and returns "n,,n=<escaped user>,r=<nonce>"; state 3.
  TAV::CStringT<char> MakeClientFirstMessage(const TAV::CStringT<char>& sUser,
                                             const TAV::CStringT<char>& sPassword,
                                             const TAV::CStringT<char>& sNonce);
  // Reads "r=", "s=", "i=" and "o=" (others skipped, any order). Only in
  // state 3. Failure (state 1, kind 9): "SCRAM Auth: unexpected server
  // response", "SCRAM Auth: bad server response - bad base64 encoding",
  // "SCRAM Auth: bad server response - no iterations count", "SCRAM Auth:
  // bad server response - iterations count is too low" (below 100, or no
  // number), "SCRAM Auth: bad server response - iterations count is too
  // high" (above 10,000,000), "SCRAM Auth: bad server response" (no nonce
  // or salt), "SCRAM Auth: bad server response - nonce mismatch" (the
  // combined nonce does not begin with the client's). Success: state 4;
  // "o=s512", "o=s256ps512", "o=pwdMD5" set variants 6, 5, 4 for this
  // exchange; the key cache is dropped when salt, count or variant changed.
  bool ParseServerFirstMessage(const TAV::CStringT<char>& sMessage, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  // The client-final message "c=biws,r=<nonce>,p=<proof>" into `sOut`
  // (keys from the cache when it matches, else PBKDF2); state 5. Outside
  // state 4 the soft assertion "m_state==enServerFirstMessageRecieved".
  // Failure (state 1): the key computation's error; `sOut` empty.
  bool MakeClientFinalMessage(TAV::CStringT<char>& sOut, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
  // A re-authentication message with the new client nonce (used as given;
  // empty or unchanged keeps the nonces) from the stored keys; the state
  // stays. Outside states 5 and 8 the soft assertion
  // "m_state==enClientFinalMessageSent || m_state==enServerVerified".
  // Failure (state 1): the HMAC's error, or kind 6 "SCRAM Auth: no keys"
  // when the exchange never computed them; `sOut` empty.
  bool MakeClientNextMessage(const TAV::CStringT<char>& sNonce, TAV::CStringT<char>& sOut,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
  // Reads "v=" or "e=". Only in states 5 and 8 (else state 1, kind 9,
  // "SCRAM Auth: unexpected server response"). "e=unknown-user" and
  // "e=other-error": state 7, kind 2, "Unauthorized"; another "e=": state
  // 2, kind 9, "SCRAM Auth: " and the value; a "v=" that does not decode or
  // no "v=": state 1, kind 9, "SCRAM Auth: bad server response - bad
  // base64 encoding" / "SCRAM Auth: bad server response". Success: state 6.
  bool ParseServerFinalMessage(const TAV::CStringT<char>& sMessage, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  // True (state 8) when the signature is HMAC(ServerKey, AuthMessage).
  // Only in states 6 and 8. Failure (state 1): kind 9 "SCRAM Auth:
  // unexpected server response" or "SCRAM Auth: Server signature
  // mismatch"; kind 6 when the HMAC cannot be computed.
  bool VerifyServer(TavTermErr& err, TAV::CStringT<char>& sErr);

  void SetError() { m_state = enFailed; }
  EnState GetState() const { return m_state; }

  const TAV::CStringT<char>& GetUserId() const { return m_user; }
  TAV::CStringT<char> GetPassword() const { return UnGarblePassword(m_garbled_password); }
  // The server-first values; before state 4 the soft assertion "m_state >=
  // enServerFirstMessageRecieved" (the field is returned all the same).
  const TAV::CStringT<char>& GetNonce() const;
  const TAV::CStringT<char>& GetSalt() const;
  uint32_t GetHashIterations() const;
  // The "e=" value; soft assertion "m_state==enAuthRejected ||
  // m_state==enServerError" in other states.
  const TAV::CStringT<char>& GetServerError() const;
  // The AuthMessage of the last client-final or re-authentication message.
  const TAV::CStringT<char>& GetAuthMessage() const { return m_auth_message; }

  static TAV::CStringT<char> GarblePassword(const TAV::CStringT<char>& sPassword);
  static TAV::CStringT<char> UnGarblePassword(const TAV::CStringT<char>& sGarbled);

 private:
  bool TakeKeys(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool BuildFinal(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool Fail(TavErrType eKind, const char* pszText, TavTermErr& err, TAV::CStringT<char>& sErr);

  EnAlgorithm m_default_algorithm;
  EnState m_state = enNotStarted;
  TAV::CStringT<char> m_user;
  TAV::CStringT<char> m_garbled_password;
  TAV::CStringT<char> m_client_nonce;
  TAV::CStringT<char> m_client_first;
  TAV::CStringT<char> m_client_first_bare;
  TAV::CStringT<char> m_server_first;
  TAV::CStringT<char> m_nonce;  // combined: client part, then server part
  TAV::CStringT<char> m_salt;
  uint32_t m_iterations = 0;
  TAV::CStringT<char> m_salted_password;
  TAV::CStringT<char> m_client_key;
  TAV::CStringT<char> m_stored_key;
  TAV::CStringT<char> m_auth_message;
  TAV::CStringT<char> m_server_key;
  TAV::CStringT<char> m_server_final;
  TAV::CStringT<char> m_server_signature;
  TAV::CStringT<char> m_server_error;
  // The key cache: the results for these four inputs.
  bool m_cache_valid = false;
  TAV::CStringT<char> m_cache_garbled_password;
  TAV::CStringT<char> m_cache_salt;
  uint32_t m_cache_iterations = 0;
  EnAlgorithm m_cache_algorithm = enAuthAlgNone;
  TAV::CStringT<char> m_cache_salted_password;
  TAV::CStringT<char> m_cache_client_key;
  TAV::CStringT<char> m_cache_server_key;
  TAV::CStringT<char> m_cache_stored_key;
};

// ---------------------------------------------------------------------------
// The server end of one exchange (tav-scram-server.cpp)
//
// Calling order for one login: ParseClientMessage (first), the caller looks
// the user up, SetUserAuthInfo, MakeServerFirstMessage, ParseClientMessage
// (final), VerifyClient, MakeServerFinalMessage; then per
// re-authentication ParseClientMessage, VerifyClient,
// MakeServerFinalMessage. The exchange runs 0 -> 2 -> 3 -> 4 -> 5 -> 6 (or
// 7) -> 8, and 8 -> 5 -> 6 -> 8 for each re-authentication. Every failure
// is kind 2 (kind 6 for a computation that fails).

class TavScramAuthServer : public TavAuthAlgCommon {
 public:
  enum EnState : int32_t {
    enNotStarted = 0,
    enFailed = 1,
    enClientFirstMessageReceived = 2,
    enSetUserInfo = 3,
    enServerFirstMessageSent = 4,
    enClientFinalMessageReceived = 5,
    enClientVerified = 6,
    enClientRejected = 7,
    enServerFinalMessageSent = 8,
  };

  TavScramAuthServer() : TavAuthAlgCommon() {}
  explicit TavScramAuthServer(EnAlgorithm eAlgorithm) : TavAuthAlgCommon(eAlgorithm) {}

  // State 0 and every field of the exchange cleared; the variant stays.
  void Empty();

  // Takes a client-first message ("n=" and "r=", no "p=") or a client-final
  // or re-authentication message ("r=" and "p=", no "n=") by its
  // attributes. Failures:
  //  - "SCRAM Auth: bad request - bad base64 encoding" (state 1), "SCRAM
  //    Auth: bad request" (any other mix; state 1);
  //  - a final message in state 0: "SCRAM Auth: reauth" with `bStartOver`
  //    set (the client must begin with a client-first message);
  //  - in states 1, 2 and 7, or with the nonce of any message this
  //    exchange verified (a replay): "SCRAM Auth: protocol error";
  //  - a nonce that does not end with the server's part: "SCRAM Auth:
  //    server nonce mismatch".
  // These last three leave the state as it was. A re-authentication once
  // `kTavScramMaxVerifiedNonces` messages are verified fails with "SCRAM
  // Auth: reauth" and `bStartOver` set, in state 0. Success: state 2 or 5.
  bool ParseClientMessage(const TAV::CStringT<char>& sMessage, bool& bStartOver, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Only a client-first message: "SCRAM Auth: bad request" (state 1)
  // without "n=" or "r=".
  bool ParseClientFirstMessage(const TAV::CStringT<char>& sMessage, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  // Only a client-final message, in states 4 and 6 ("SCRAM Auth:
  // unexpected request" elsewhere; "SCRAM Auth: bad request" without a
  // proof; both state 1). The received "r=" is not used.
  bool ParseClientFinalMessage(const TAV::CStringT<char>& sMessage, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

  // The user's verifier; state 3 (soft assertion
  // "m_state==enClientFirstMessageReceived" outside state 2).
  void SetUserAuthInfo(const TAV::CStringT<char>& sAccountId, EnAlgorithm eAlgorithm,
                       const TAV::CStringT<char>& sSalt, uint32_t nIterations,
                       const TAV::CStringT<char>& sServerKey,
                       const TAV::CStringT<char>& sStoredKey);
  // "r=<nonce>,s=<salt>,i=<count>" and ",o=pwdMD5", ",o=s256ps512" or
  // ",o=s512" for variants 4, 5, 6 (variant 2: the soft assertion "FALSE"
  // and no "o="); the server nonce is made valid first. State 4 (soft
  // assertion "m_state==enSetUserInfo" outside state 3).
  TAV::CStringT<char> MakeServerFirstMessage(const TAV::CStringT<char>& sServerNonce);
  // True (state 6) when H(proof XOR HMAC(StoredKey, AuthMessage)) is the
  // StoredKey (constant-time comparison). Only in state 5 ("SCRAM Auth:
  // unexpected request", state 1). Failures: "SCRAM Auth: signature length
  // mismatch", "SCRAM Auth: key length mismatch" (state 1); "Wrong
  // password" (state 7); kind 6 "SCRAM Auth: cannot compute the client
  // signature" (state 1).
  bool VerifyClient(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Into `sOut`: in state 6 "v=<HMAC(ServerKey, AuthMessage)>", in state 7
  // "e=other-error", in others "e=unexpected-error" (soft assertion
  // "FALSE"); state 8. Failure (state 1, `sOut` empty): kind 6 "SCRAM
  // Auth: cannot compute the server signature".
  bool MakeServerFinalMessage(TAV::CStringT<char>& sOut, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

  void SetError() { m_state = enFailed; }
  EnState GetState() const { return m_state; }

  const TAV::CStringT<char>& GetClientUserName() const { return m_user_name; }
  const TAV::CStringT<char>& GetClientUserAccountId() const { return m_account_id; }
  // Soft assertion "m_state >= enClientFirstMessageReceived" before state 2.
  const TAV::CStringT<char>& GetClientNonce() const;
  // The combined nonce; soft assertion "m_state >= enServerFirstMessageSent"
  // before state 4.
  const TAV::CStringT<char>& GetNonce() const;
  // Soft assertion "m_state >= enClientFinalMessageReceived" before state 5.
  const TAV::CStringT<char>& GetClientProof() const;

 private:
  bool TakeFinal(const TAV::CStringT<char>& sMessage, const TAV::CStringT<char>& sFirstAttr,
                 const TAV::CStringT<char>& sNonce, const TAV::CStringT<char>& sProof,
                 TavTermErr& err, TAV::CStringT<char>& sErr);
  void TakeFirst(const TAV::CStringT<char>& sMessage, const TAV::CStringT<char>& sUser,
                 const TAV::CStringT<char>& sNonce);

  EnState m_state = enNotStarted;
  TAV::CStringT<char> m_user_name;          // unescaped
  TAV::CStringT<char> m_client_first;       // as received
  TAV::CStringT<char> m_client_first_bare;  // "n=<as sent>,r=<client nonce>"
  TAV::CStringT<char> m_client_nonce;
  TAV::CStringT<char> m_account_id;
  TAV::CStringT<char> m_salt;
  uint32_t m_iterations = 0;
  TAV::CStringT<char> m_server_key;
  TAV::CStringT<char> m_stored_key;
  TAV::CStringT<char> m_server_nonce;
  TAV::CStringT<char> m_nonce;  // combined
  TAV::CStringT<char> m_server_first;
  TAV::CStringT<char> m_client_final;
  TAV::CStringT<char> m_client_final_without_proof;
  TAV::CStringT<char> m_client_proof;
  TAV::CStringT<char> m_auth_message;
  std::set<std::string> m_verified_nonces;  // every nonce this exchange verified
};

// tav-smb-session.cpp: the shared connection's negotiation, session setup,
// encryption start and connect sequence; the proxies and their registry.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <unordered_map>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/net/tav-socket.h"
#include "smb/tav-smb-connection.h"
#include "smb/tav-smb-kerberos.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;

namespace {

// Always returns false, so a caller can set the error kind and text and leave in one `return
// Fail(...)` statement.
bool Fail(TavTermErr& err, Str& sErr, TavErrType e, const Str& s) {
  err = e;
  sErr = s;
  return false;
}

// Callbacks are optional throughout this unit; without them the message is dropped.
void Log(ICopyCallbacks* pCallbacks, int nLevel, const Str& s) {
  if (pCallbacks) pCallbacks->cbLog(nLevel, s, nullptr);
}

// Comparing the lengths first matters because strcasecmp stops at the first zero byte and would
// ignore whatever follows it.
bool EqualNoCase(const Str& a, const Str& b) {
  return a.GetLength() == b.GetLength() && strcasecmp(a.GetRawString(), b.GetRawString()) == 0;
}

// The dialects offered in the full SMB2 NEGOTIATE (3.0 is not offered).
const std::vector<int32_t> kDialects = {0x0202, 0x0210, 0x0302, 0x0310, 0x0311};

}  // namespace

// ---------------------------------------------------------------------------
// Negotiation

bool TavSmbSharedConnection::NegotiateAny(uint32_t nId, int nTimeoutMs, bool& bSMB1,
                                          ICopyCallbacks* pCallbacks, TavTermErr& err, Str& sErr) {
  // The first request is always an SMB1 NEGOTIATE, which old and new servers both understand. The
  // protocol id of the reply picks the path: SMB1 is completed at once, while SMB2 either settles
  // on a dialect or asks for a second, full SMB2 NEGOTIATE on the same transport.
  bSMB1 = false;
  TavCIFSMessage<TavCIFSNegotiateRequest, SMB_COM_NEGOTIATE> req;
  req.m_header.m_nFlags = 0x18;
  req.m_header.m_nTid = 0xFFFF;
  // In fallback mode only the SMB1 dialect is offered, so a server has no SMB2 dialect to pick. An
  // SMB2 reply that comes anyway is refused further down.
  if (m_bNtlmV1Fallback) {
    req.m_header.m_nFlags2 = 0xC001;
    req.m_payload.m_dialects = {"NT LM 0.12"};
  } else {
    req.m_header.m_nFlags2 = 0xC807;
    req.m_payload.m_dialects = {"NT LM 0.12", "SMB 2.002", "SMB 2.???"};
  }
  if (!SendRequest(nId, &req, nTimeoutMs, pCallbacks, err, sErr)) return false;
  TavSmbMessageBufferPtr pBuf;
  if (!ReceiveBuffer(nId, nTimeoutMs, true, pBuf, pCallbacks, err, sErr)) return false;
  if (!pBuf) {
    TAV_SOFTASSERT(pBuf);
    return Fail(err, sErr, TavTErr_Failure, "NULL first response message");
  }
  if (pBuf->m_bytes.empty()) {
    TAV_SOFTASSERT(!pBuf->m_bytes.empty());
    return Fail(err, sErr, TavTErr_Failure, "NULL first response message buffer");
  }
  if (pBuf->m_bytes.size() < 8) return Fail(err, sErr, TavTErr_Failure, "message too short");
  uint32_t nProto = TavSmb2Header::GetProtocolId(pBuf->m_bytes);
  if (nProto == kSmb1ProtocolId) {
    // Set before the SMB1 completion runs, because Connect reads it even when this method fails,
    // to decide whether an NTLMv1 reconnect is worth proposing.
    bSMB1 = true;
    return CompleteNegotiationSMB1(pBuf->m_bytes, req.m_payload.m_dialects.size(), pCallbacks,
                                   err, sErr);
  }
  if (m_bNtlmV1Fallback)
    return Fail(err, sErr, TavTErr_Failure, "NEGOTIATE: NTLMv1 is offered to SMB1 servers only");
  if (nProto != kSmb2ProtocolId) {
    Str s;
    s.Format("unknown protocol (%08x)", nProto);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  bool bFull = false;
  // An SMB1 request carries no negotiate contexts. The empty list makes ComputeEncryptionSupport
  // reject a reply that claims to answer an encryption context.
  TavSmb3ContextList none;
  if (CompleteNegotiationSMB23(pBuf->m_bytes, kDialects, none, bFull, pCallbacks, err, sErr))
    return true;
  // Only a false bFull is a real error here. With bFull true, err and sErr already hold "full
  // negotiation needed" although the method goes on and may return true, so callers must go by the
  // returned value and not by err.
  if (!bFull) {
    TavSmbPrefix(sErr, "NEGOTIATE (SMB2): ");
    err = TavTErr_Failure;
    return false;
  }
  if (!NegotiateSMB23(nId, kDialects, nTimeoutMs, pCallbacks, err, sErr)) {
    TavSmbPrefix(sErr, "failed to negotiate SMB2/3 dialect: ");
    return false;
  }
  return true;
}

// Sends the full SMB2 NEGOTIATE with the dialect list and two contexts, then checks the reply
// against the same list and contexts. Here bFull is not looked at: a second wildcard answer is
// simply a failure.
bool TavSmbSharedConnection::NegotiateSMB23(uint32_t nId, const std::vector<int32_t>& dialects,
                                            int nTimeoutMs, ICopyCallbacks* pCallbacks,
                                            TavTermErr& err, Str& sErr) {
  TavSmb2Message<TavSmb23NegotiateRequest, SMB2_NEGOTIATE> req;
  req.m_payload.m_nSecurityMode = 0x0001;
  req.m_payload.m_nCapabilities = 0x00000040;
  req.m_payload.m_clientGuid = m_clientGuid;
  req.m_payload.m_dialects = dialects;
  TavSmb3ContextList contexts;
  auto pPreauth = std::make_unique<TavSmb3PreauthIntegrityCapabilities>();
  pPreauth->m_hashAlgorithms = {TavSmb3Hash_SHA512};
  if (!pPreauth->GenerateSalt(err, sErr)) {
    TavSmbPrefix(sErr, "failed to generate preauth integrity salt: ");
    err = TavTErr_Failure;
    return false;
  }
  auto pEnc = std::make_unique<TavSmb3EncryptionCapabilities>();
  // The server has to pick exactly one of these. ComputeEncryptionSupport compares its choice with
  // this list, so a cipher added here also needs support wherever m_nCipher is used.
  pEnc->m_ciphers = {TavSmb3Cipher_AES128CCM, TavSmb3Cipher_AES128GCM};
  contexts.push_back(std::move(pPreauth));
  contexts.push_back(std::move(pEnc));
  req.m_payload.SetNegotiateContexts(contexts);
  {
    // SMB 3.1.1 hashes the NEGOTIATE messages too, so the hash must be back at its start value of
    // 64 zero bytes (the SHA-512 size) before the request goes out. The state is 1 from here,
    // becomes 2 before the last session setup request, and 0 when the dialect turns out lower than
    // 3.1.1.
    std::unique_lock<std::shared_mutex> keys(m_keyLock);
    m_preauthHash.assign(64, 0);
    m_nPreauthState = 1;
  }
  if (!SendRequest(nId, &req, nTimeoutMs, pCallbacks, err, sErr)) return false;
  TavSmbMessageBufferPtr pBuf;
  if (!ReceiveBuffer(nId, nTimeoutMs, true, pBuf, pCallbacks, err, sErr)) return false;
  bool bFull = false;
  return CompleteNegotiationSMB23(pBuf->m_bytes, dialects, contexts, bFull, pCallbacks, err, sErr);
}

// Validates the reply, then fixes what the rest of the connection depends on: the authentication
// method, dialect, signing, cipher and transfer size. `sent` must hold the contexts of the request
// being answered. bFullNeeded becomes true only for the wildcard answer, which also returns false.
bool TavSmbSharedConnection::CompleteNegotiationSMB23(std::vector<unsigned char>& bytes,
                                                      const std::vector<int32_t>& dialects,
                                                      const TavSmb3ContextList& sent,
                                                      bool& bFullNeeded,
                                                      ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                      Str& sErr) {
  bFullNeeded = false;
  TavSmb2Message<TavSmb23NegotiateResponse, SMB2_NEGOTIATE> resp;
  unsigned long n = 0;
  if (!resp.Read(bytes.data(), bytes.size(), n, err, sErr)) {
    TavSmbPrefix(sErr, "NEGOTIATE (SMB2/3): bad response: ");
    err = TavTErr_Failure;
    return false;
  }
  Str s;
  if (resp.m_header.m_nStatus != 0) {
    // The kind derived from the status is dropped on purpose of the call's contract: a refused
    // negotiation is reported as TavTErr_Failure, with only the text taken from the status.
    TavTermErr e;
    return Fail(err, sErr, TavTErr_Failure, TavSmbNtStatusString(resp.m_header.m_nStatus, e));
  }
  const TavSmb23NegotiateResponse& r = resp.m_payload;
  if (r.m_nDialectRevision == TavSmbDialect_2FF) {
    bFullNeeded = true;
    return Fail(err, sErr, TavTErr_Failure, "full negotiation needed");
  }
  bool bOffered = false;
  // The server may only choose what was offered. For example 0x0300 is not in kDialects, so a
  // reply with it fails as "server offers 0x300".
  for (int32_t d : dialects) bOffered = bOffered || d == r.m_nDialectRevision;
  if (!bOffered) {
    s.Format("DialectVersion mismatch (server offers 0x%x)", r.m_nDialectRevision);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  if (r.m_nMaxTransactSize == 0) {
    s.Format("bad MaxTransactSize (%d)", 0);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  // Zero limits are refused here because the clamp further down would hide them by raising them to
  // 0x10000.
  if (r.m_nMaxReadSize == 0) return Fail(err, sErr, TavTErr_Failure, "bad MaxReadSize (0)");
  if (r.m_nMaxWriteSize == 0) return Fail(err, sErr, TavTErr_Failure, "bad MaxWriteSize (0)");
  // Each negotiation starts with a new method object, so no context or token of an earlier attempt
  // reaches the next session setup.
  m_pAuth.reset();
  Str sMech;
  if (m_nAuthType == TavSmbAuth_NTLM) {
    m_pAuth.reset(new TavSmbNtlm2Auth());
    sMech = "NTLMSSP";
  } else if (m_nAuthType == TavSmbAuth_Kerberos) {
    m_pAuth.reset(new TavSmbKerberos5Auth());
    sMech = "KRB5";
  } else {
    TAV_SOFTASSERT(m_nAuthType == TavSmbAuth_NTLM);
    s.Format("bad authentication type %d", static_cast<int>(m_nAuthType));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  m_sChosenMech.Empty();
  Str sOffer;
  // The loop runs through the whole list even after a match, because sOffer collects all the names
  // for the error text. m_sChosenMech keeps the server's spelling of the name.
  for (const Str& m : r.m_mechList) {
    if (EqualNoCase(m, sMech)) m_sChosenMech = m;
    if (!sOffer.IsEmpty()) sOffer += ", ";
    sOffer += m;
  }
  if (m_sChosenMech.IsEmpty()) {
    s.Format("chosen authentication method '%s' is not available (server offers: %s)",
             sMech.GetRawString(), sOffer.GetRawString());
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  // Dialect, preauth state, signing and cipher change under one hold of the key lock, so a holder
  // of the lock sees either the old set or the new one. ComputeEncryptionSupport relies on this
  // hold and takes no lock itself.
  std::unique_lock<std::shared_mutex> keys(m_keyLock);
  m_nDialect = r.m_nDialectRevision;
  // Only 3.1.1 mixes the preauth hash into its keys; for lower dialects the state goes back to 0.
  if (m_nDialect < 0x0311) m_nPreauthState = 0;
  // An empty user name means an anonymous session without signing. Kerberos is excepted, since it
  // takes its identity from the credentials cache and has no user name here either.
  if (m_sUserName.IsEmpty() && m_nAuthType != TavSmbAuth_Kerberos) {
    m_bSigningRequired = false;
    m_nSignAlgorithm = 0;
  } else {
    // Security mode 0x0003 on dialect 0x0210 has bit 0x0002 set and gives HMAC-SHA256; mode 0x0001
    // on the same dialect gives no signing. Dialect 0x0311 gets AES-CMAC in both cases, and 0x0302
    // only when signing is required.
    m_bSigningRequired = (r.m_nSecurityMode & 0x0002) != 0;
    if (m_nDialect < 0x0300)
      m_nSignAlgorithm = m_bSigningRequired ? TavSmbSign_HMAC_SHA256 : 0;
    else
      m_nSignAlgorithm = (m_bSigningRequired || m_nDialect == 0x0311) ? TavSmbSign_AES_CMAC : 0;
  }
  const bool bEncryptionOk = ComputeEncryptionSupport(sent, r, pCallbacks, sErr);
  // Released before m_mainLock is taken at the end, so this method never holds both locks at once.
  keys.unlock();
  // ComputeEncryptionSupport fills only the text, so the kind is set here.
  if (!bEncryptionOk) {
    err = TavTErr_Failure;
    return false;
  }
  // Transfers stay at 64 KiB unless the dialect is at least 2.1 and the server sets capability
  // 0x04. Then the smaller of its read and write limits counts, held between 64 and 256 KiB:
  // 0x800000 for reads and 0x100000 for writes give 0x100000, cut to 0x40000.
  m_nMaxTransferUnit = 0x10000;
  if (m_nDialect >= 0x0210 && (r.m_nCapabilities & 0x04)) {
    int32_t nMin = static_cast<int32_t>(std::min(r.m_nMaxReadSize, r.m_nMaxWriteSize));
    if (nMin < 0x10000) nMin = 0x10000;
    if (nMin > 0x40000) nMin = 0x40000;
    m_nMaxTransferUnit = static_cast<uint32_t>(nMin);
  }
  m_eServerType = TavSmbDetectServerType(r.m_mechList);
  Str sInfo = TavSmbServerTypeToString(m_eServerType);
  sInfo.AppendFormat(" SMB %s, Signing ", TavSmbDialectToString(m_nDialect).GetRawString());
  sInfo += m_nSignAlgorithm == 0   ? "None"
           : m_nSignAlgorithm == 1 ? "HMAC-SHA256"
           : m_nSignAlgorithm == 2 ? "CMAC-AES128"
                                   : "Unknown";
  // "Off" means negotiated but not yet in use. This part must stay last in the text, because
  // StartEncryption cuts the string at ", Encryption " and appends the new state.
  if (m_bEncryptionNegotiated)
    sInfo.AppendFormat(", Encryption Off %s",
                       TavSmbEncryptionAlgorithmToString(m_nCipher).GetRawString());
  else
    sInfo += ", Encryption None";
  std::lock_guard<std::mutex> lock(m_mainLock);
  m_sServerInfo = sInfo;
  return true;
}

// Decides from the dialect and the reply whether encryption is possible. The caller holds
// m_keyLock and has already set m_nDialect. A server without encryption is not an error: the
// result is true with m_bEncryptionNegotiated false, and false is kept for replies that break the
// protocol.
bool TavSmbSharedConnection::ComputeEncryptionSupport(const TavSmb3ContextList& sent,
                                                      const TavSmb23NegotiateResponse& resp,
                                                      ICopyCallbacks* pCallbacks, Str& sErr) {
  m_bEncryptionNegotiated = false;
  m_nCipher = 1;
  if (m_nDialect < 0x0300) return true;
  // Dialects 3.0 and 3.0.2 announce encryption by a capability bit and have no choice of cipher,
  // so m_nCipher keeps the value set above. From 3.1.0 on the contexts decide instead.
  if (m_nDialect < 0x0310) {
    if (resp.m_nCapabilities & 0x40) m_bEncryptionNegotiated = true;
    return true;
  }
  const TavSmb3EncryptionCapabilities* pServer = nullptr;
  for (const auto& c : resp.m_contexts) {
    if (!c) {
      TAV_SOFTASSERT(c);
      continue;
    }
    // The static_cast below is valid only because of this id test: id 2 marks the encryption
    // capabilities, in the reply as well as in the sent list.
    if (c->GetContextID() != 2) continue;
    if (pServer) {
      sErr = "more than one ENCRYPTION_CAPABILITIES in NegotiateContexts";
      return false;
    }
    pServer = static_cast<const TavSmb3EncryptionCapabilities*>(c.get());
  }
  // No encryption context in the reply means the server does not encrypt; the connection goes on
  // without it.
  if (!pServer) return true;
  if (pServer->m_ciphers.size() != 1) {
    sErr.Format("bad ENCRYPTION_CAPABILITIES CipherCount (%d)",
                static_cast<int>(pServer->m_ciphers.size()));
    return false;
  }
  const TavSmb3EncryptionCapabilities* pOurs = nullptr;
  for (const auto& c : sent) {
    if (!c) {
      TAV_SOFTASSERT(c);
      continue;
    }
    if (c->GetContextID() == 2) pOurs = static_cast<const TavSmb3EncryptionCapabilities*>(c.get());
  }
  // This also catches a context in the reply to the SMB1-style request, for which `sent` is empty.
  if (!pOurs) {
    sErr = "server responded with ENCRYPTION_CAPABILITIES that we didn't ask for";
    return false;
  }
  int32_t nCipher = pServer->m_ciphers[0];
  for (int32_t c : pOurs->m_ciphers) {
    if (c == nCipher) {
      m_nCipher = nCipher;
      m_bEncryptionNegotiated = true;
      return true;
    }
  }
  // A cipher that was not offered, such as 0 for no common cipher, is logged and not fatal. The
  // connection works unencrypted, and a later StartEncryption fails with "not negotiated".
  Str s;
  s.Format("server responds with ENCRYPTION_CAPABILITIES(%d), no encryption negotiated", nCipher);
  Log(pCallbacks, 2, s);
  return true;
}

// ---------------------------------------------------------------------------
// Session setup

void TavSmbSharedConnection::BuildAuthParams(TavSmbAuthParams& params) const {
  int nSlash = -1;
  for (int i = 0; i < m_sUserName.GetLength(); ++i) {
    if (m_sUserName.GetRawString()[i] == '\\') {
      nSlash = i;
      break;
    }
  }
  if (nSlash >= 0) {
    params.SetAt("domain", Str(m_sUserName.GetRawString(), nSlash));
    params.SetAt("username", Str(m_sUserName.GetRawString() + nSlash + 1));
  } else {
    params.SetAt("domain", ".");
    params.SetAt("username", m_sUserName);
  }
  params.SetAt("password", m_sPassword);
  params.SetAt("server", m_sServerName);
  if (m_nAuthType == TavSmbAuth_Kerberos) params.SetAt("implicit", "1");
}

bool TavSmbSharedConnection::SetupSessionSMB23_Step(uint32_t nId, int nTimeoutMs, bool& bDone,
                                                    uint16_t& nSessionFlags,
                                                    ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                    Str& sErr) {
  // One round trip of the session setup: the method's next token goes out and the server's token
  // is fed back to it. A true result with bDone false means that another step is needed on the
  // same m_pAuth.
  bDone = false;
  nSessionFlags = 0;
  if (!m_pAuth) {
    TAV_SOFTASSERT(m_pAuth);
    return Fail(err, sErr, TavTErr_Failure, "NULL authentication method");
  }
  TavSmb2Message<TavSmb2SessionSetupRequest, SMB2_SESSION_SETUP> req;
  TAV::CTavArray<unsigned char> token;
  if (!m_pAuth->ComposeOutMessage(token, err, sErr)) return false;
  req.m_payload.m_securityBuffer.assign(token.GetData(), token.GetData() + token.GetCount());
  // In SMB 3.1.1 the hash used for the keys ends with the last SESSION_SETUP request and leaves
  // out the successful reply, so the state has to change before that request is sent. Kerberos
  // reports every token as the last one and gets here in its first step.
  if (m_pAuth->IsLastMessage()) {
    std::unique_lock<std::shared_mutex> keys(m_keyLock);
    m_nPreauthState = 2;
  }
  if (!SendRequest(nId, &req, nTimeoutMs, pCallbacks, err, sErr)) return false;
  TavSmbMessageBufferPtr pBuf;
  if (!ReceiveBuffer(nId, nTimeoutMs, true, pBuf, pCallbacks, err, sErr)) return false;
  TavSmb2Message<TavSmb2SessionSetupResponse, SMB2_SESSION_SETUP> resp;
  unsigned long n = 0;
  if (!resp.Read(pBuf->m_bytes.data(), pBuf->m_bytes.size(), n, err, sErr)) return false;
  {
    // Stored before the status is examined, because the server assigns the id in its first "more
    // processing" reply and the next request has to carry it.
    std::unique_lock<std::shared_mutex> keys(m_keyLock);
    m_nSessionId = resp.m_header.m_nSessionId;
  }
  nSessionFlags = resp.m_payload.m_nSessionFlags;
  uint32_t nStatus = resp.m_header.m_nStatus;
  // Both statuses can bring a token. An empty one is handed on as well, so the method itself
  // decides whether it can do without.
  if (nStatus == 0 || nStatus == kNtStatusMoreProcessing) {
    TAV::CTavArray<unsigned char> in;
    const auto& sb = resp.m_payload.m_securityBuffer;
    in.SetCount(sb.size());
    if (!sb.empty()) std::memcpy(in.GetData(), sb.data(), sb.size());
    if (!m_pAuth->ParseInMessage(in, err, sErr)) return false;
    Str sName;
    // The first name the server supplies is kept; later steps do not replace it.
    if (m_sServerSuppliedServerName.IsEmpty() && m_pAuth->GetServerSuppliedServerName(sName))
      m_sServerSuppliedServerName = sName;
    // The method's own state ends the exchange, not nStatus.
    bDone = m_pAuth->IsAuthSuccessful();
    return true;
  }
  TavTermErr e;
  Str sStatus = TavSmbNtStatusString(nStatus, e);
  // This status gets its own kind in place of the one derived from it. eReason stays None on this
  // path, so the proxy does not take it for an NTLMv1 case.
  if (nStatus == 0xC00000D0) return Fail(err, sErr, kTavErrServerBusy, sStatus);
  return Fail(err, sErr, e, sStatus);
}

bool TavSmbSharedConnection::SetupSessionSMB23(uint32_t nId, int nTimeoutMs,
                                               ICopyCallbacks* pCallbacks, TavTermErr& err,
                                               Str& sErr) {
  // The order is fixed: initialize the method, exchange tokens until it is done, export its key,
  // derive the signing and encryption keys, and only then turn encryption on. Each stage uses what
  // the one before it left behind.
  if (!m_pAuth) {
    TAV_SOFTASSERT(m_pAuth);
    return Fail(err, sErr, TavTErr_Failure, "NULL auth method");
  }
  TavSmbAuthParams params;
  BuildAuthParams(params);
  if (!m_pAuth->Initialize(params, err, sErr)) {
    TavSmbPrefix(sErr, "authentication method init: ");
    return false;
  }
  bool bDone = false;
  uint16_t nFlags = 0;
  // NTLM normally takes two turns (challenge, then proof) and Kerberos one. nFlags ends up with
  // the flags of the last reply, since each step clears it first.
  while (!bDone) {
    if (!SetupSessionSMB23_Step(nId, nTimeoutMs, bDone, nFlags, pCallbacks, err, sErr))
      return false;
  }
  TAV::CTavArray<unsigned char> key;
  if (!m_pAuth->ExportSessionKey(key, err, sErr)) {
    Str s;
    s.Format("exporting %s session key: %s", m_pAuth->GetName().GetRawString(),
             sErr.GetRawString());
    sErr = s;
    return false;
  }
  TavSmbBytes sessionKey(key.GetData(), key.GetData() + key.GetCount());
  // SMB derives its keys from the first 16 bytes of the session key. A Kerberos AES-256 context,
  // for example, exports 32 bytes, which are cut to 16 here unless the cipher is one of the two
  // excepted values.
  if (sessionKey.size() > 16 && m_nCipher != 3 && m_nCipher != 4) sessionKey.resize(16);
  // Uses m_preauthHash as the last session setup request left it, so it cannot move ahead of the
  // loop. Without a signing algorithm no key is derived.
  if (m_nSignAlgorithm != 0) {
    std::unique_lock<std::shared_mutex> keys(m_keyLock);
    TavSmb23DeriveSigningKeys(sessionKey, m_nDialect, m_preauthHash, m_signingKey);
  }
  // Must come before StartEncryption, which refuses to work until both keys have at least 16
  // bytes.
  if (m_bEncryptionNegotiated && !InitEncryption(sessionKey, pCallbacks, sErr)) {
    TavSmbPrefix(sErr, "failed to initialize encryption: ");
    return false;
  }
  // When the server demands encryption for the session and it cannot be started, the setup fails;
  // it does not go on in the clear. StartEncryption reports only a text, so a kind is added if
  // none is set.
  if ((nFlags & 0x0004) && !StartEncryption("server requires encryption on session", pCallbacks, sErr)) {
    if (err == TavTErr_None) err = TavTErr_Failure;
    return false;
  }
  return true;
}

// Only prepares the two keys; messages are not encrypted until StartEncryption is called. It needs
// the final preauth hash, just as the signing keys do.
bool TavSmbSharedConnection::InitEncryption(const TavSmbBytes& sessionKey,
                                            ICopyCallbacks* pCallbacks, Str& sErr) {
  Str s;
  s.Format("SMB3 Encryption: NEGOTIATED: %s",
           TavSmbEncryptionAlgorithmToString(m_nCipher).GetRawString());
  Log(pCallbacks, 3, s);
  if (!m_pAuth) {
    TAV_SOFTASSERT(m_pAuth);
    sErr = "no auth method available";
    return false;
  }
  std::unique_lock<std::shared_mutex> keys(m_keyLock);
  TavSmb3DeriveEncryptionKeys(sessionKey, m_nDialect, m_preauthHash, m_encKey, m_decKey);
  return true;
}

// Turns encryption on for the whole shared connection, and so for every proxy on it. The
// conditions are tested from the most basic to the most specific, and the first that fails gives
// the text.
bool TavSmbSharedConnection::StartEncryption(const Str& sReason, ICopyCallbacks* pCallbacks,
                                             Str& sErr) {
  Str sProblem;
  if (m_nDialect < 0x0300)
    sProblem.Format("not supported over SMB %s", TavSmbDialectToString(m_nDialect).GetRawString());
  else if (!m_bEncryptionNegotiated)
    sProblem = "not negotiated (server doesn't support encryption?)";
  else if (m_encKey.size() < 16)
    sProblem = "encryption key not ready";
  else if (m_decKey.size() < 16)
    sProblem = "decryption key not ready";
  if (!sProblem.IsEmpty()) {
    sErr.Format("SMB3 Encryption: ERROR: %s", sProblem.GetRawString());
    Log(pCallbacks, 1, sErr);
    return false;
  }
  // The counter works as a switch: the first call raises it from 0 to 1 and logs the change, a
  // later one goes to 2 and straight back to 1. Being atomic, it lets just one of two simultaneous
  // callers into this branch.
  if (m_nEncryptionRequests.fetch_add(1) + 1 == 1) {
    Str s;
    s.Format("SMB3 Encryption: REQUESTED (SMB %s, %s): %s",
             TavSmbDialectToString(m_nDialect).GetRawString(),
             TavSmbEncryptionAlgorithmToString(m_nCipher).GetRawString(), sReason.GetRawString());
    Log(pCallbacks, 2, s);
    std::lock_guard<std::mutex> lock(m_mainLock);
    // Turns "..., Signing None, Encryption Off X" into "..., Signing None, Encryption On X". If
    // the marker is not found, the new part is simply appended.
    const char* psz = strstr(m_sServerInfo.GetRawString(), ", Encryption ");
    if (psz) m_sServerInfo.Truncate(static_cast<int>(psz - m_sServerInfo.GetRawString()));
    m_sServerInfo.AppendFormat(", Encryption On %s",
                               TavSmbEncryptionAlgorithmToString(m_nCipher).GetRawString());
  } else {
    m_nEncryptionRequests.fetch_sub(1);
  }
  m_sendEvent.Set();
  return true;
}

// ---------------------------------------------------------------------------
// Connect

bool TavSmbSharedConnection::Connect(int nTimeoutMs, ICopyCallbacks* pCallbacks,
                                     uint32_t& nLogicalId, EnTavSmbReconnectReason& eReason,
                                     TavTermErr& err, Str& sErr) {
  // Gives each caller its own logical id, then lets one caller at a time through the gate to build
  // the physical connection. Those who waited find it up and share it.
  eReason = TavSmbReconnect_None;
  {
    std::lock_guard<std::mutex> lock(m_mainLock);
    nLogicalId = m_nNextLogicalId++;
    m_logical[nLogicalId] = std::make_shared<TavSmbLogicalConnection>();
  }
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_allowance[nLogicalId] = 0;
  }
  for (;;) {
    // Declared inside the loop because a failed compare_exchange_strong writes the current value
    // into it; with a 1 left over from the last turn, the next exchange would succeed while
    // another caller is still inside.
    int32_t nExpected = 0;
    if (m_nConnectGate.compare_exchange_strong(nExpected, 1)) break;
    // A waiting caller can be stopped only through its callbacks; without them it polls every 5 ms
    // until the gate is free.
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Opens the gate again on every return below. It is declared before the `fail` lambda is used,
  // so a failing attempt is torn down while other callers are still kept out.
  struct Gate {
    std::atomic<int32_t>& n;
    ~Gate() { n.fetch_sub(1); }
  } gate{m_nConnectGate};
  if (IsConnected()) return true;
  // Clears what a broken earlier connection left before a new one is built. Tree ids are granted
  // per session, so the old ones mean nothing on the new session.
  _Disconnect();
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_treeIds.clear();
  }
  const uint32_t nId = nLogicalId;
  auto fail = [&]() {
    Disconnect(nId);
    return false;
  };
  Str sAddress;
  if (!TavSmbRadidaResolve(m_sServerName, 20, pCallbacks, sAddress, err, sErr)) {
    // A stop by the user keeps its own text; only real resolution errors get the server name put
    // in front.
    if (err != TavTErr_UserStop) {
      Str s;
      s.Format("cannot resolve server address: %s: %s", m_sServerName.GetRawString(),
               sErr.GetRawString());
      sErr = s;
    }
    return fail();
  }
  if (!OpenTransport(sAddress, nTimeoutMs, pCallbacks, err, sErr)) return fail();
  bool bSMB1 = false;
  if (!NegotiateAny(nId, nTimeoutMs, bSMB1, pCallbacks, err, sErr)) {
    if (bSMB1 && m_bSMB1NoExtendedSecurity) {
      // Only an NTLMv1 logon would do: the proxy asks this server's setting.
      eReason = TavSmbReconnect_NTLMv1;
      // The proxy keeps eReason only for this error kind, so the kind has to be set together with
      // the reason.
      err = kTavErrServerBusy;
    }
    return fail();
  }
  {
    std::lock_guard<std::mutex> lock(m_mainLock);
    m_bSMB1 = bSMB1;
  }
  if (bSMB1) {
    if (!SetupSessionSMB1(nId, nTimeoutMs, pCallbacks, err, sErr)) return fail();
  } else {
    if (!m_pAuth) return Fail(err, sErr, TavTErr_Failure, "NULL auth method");
    if (!SetupSessionSMB23(nId, nTimeoutMs, pCallbacks, err, sErr)) return fail();
  }
  m_tLastResolveRefresh = 0;
  // The flag is raised last, after the session setup, so a caller that comes through the gate next
  // never takes a half-built session for a usable one. The lock is released before the gate opens,
  // in reverse order of declaration.
  std::lock_guard<std::mutex> lock(m_mainLock);
  m_bConnected = true;
  return true;
}

// Connects the socket, tunes it, starts both workers and makes the client GUID, all before the
// first SMB message. Once the workers run, a caller that fails later has to tear the connection
// down with Disconnect.
bool TavSmbSharedConnection::OpenTransport(const Str& sAddress, int nTimeoutMs,
                                           ICopyCallbacks* pCallbacks, TavTermErr& err,
                                           Str& sErr) {
  {
    vSocket sock;
    // Milliseconds are rounded down to whole seconds but never to 0: 2500 gives 2 and 400 gives 1.
    int nConnectTimeout = nTimeoutMs / 1000 < 1 ? 1 : nTimeoutMs / 1000;
    if (!sock.ConnectSock(sAddress, "", m_nPort, "", false, false, 0, nConnectTimeout, 20, 20,
                          pCallbacks, err, sErr)) {
      TavSmbPrefix(sErr, "initial connect: ");
      return false;
    }
    // m_fd holds the descriptor from here on; the vSocket has to let go of it before it goes out
    // of scope.
    m_fd = sock.GetSocketDescriptor();
    sock.InvalidateSocketDescriptor();
  }
  // Tries receive buffers from 4 MiB down to 128 KiB, halving each time, and stops at the first
  // size the system accepts. If it accepts none, the default stays.
  for (int nBuf = 0x400000; nBuf >= 0x20000; nBuf /= 2)
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &nBuf, sizeof(nBuf)) == 0) break;
  // The timeouts keep a blocking send or receive on this socket from waiting forever.
  timeval tv = {TavSmbSocketTimeout(), 0};
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  int nOne = 1;
  // Turns off Nagle's algorithm, so that a small request goes out at once and does not wait for
  // earlier data to be acknowledged.
  setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
  m_sNBServerName = m_sServerName;
  m_sNBServerName.MakeUpper();
  // "nas.local" becomes "NAS", while "fs.example.org" only becomes "FS.EXAMPLE.ORG". The
  // upper-casing comes first, so the suffix is matched in any case.
  if (m_sNBServerName.GetLength() >= 6 &&
      strcmp(m_sNBServerName.GetRawString() + m_sNBServerName.GetLength() - 6, ".LOCAL") == 0)
    m_sNBServerName.Truncate(m_sNBServerName.GetLength() - 6);
  m_sendThread = std::thread([this] { SendWorker(); });
  // Set before the thread starts, so that the new worker cannot find it still false.
  m_bReceiving = true;
  m_recvThread = std::thread([this] { ReceiveWorker(); });
  // The GUID is the MD5 of the computer name and a fresh nonce, so every transport gets a new one.
  // It must be ready before NegotiateSMB23 puts it into its request.
  Str sSeed = QzGetComputerName();
  Str sNonce;
  TavGenerateNonce("tavsmb", sNonce);
  sSeed += sNonce;
  Str sDigestErr;
  bool bGuid = QzMd5HashAsGuid(sSeed.GetRawString(), static_cast<unsigned>(sSeed.GetLength()),
                               m_clientGuid, sDigestErr);
  TAV_ASSERT(bGuid);
  return true;
}

// Learns the server's name, type and dialect by running the start of a logon without credentials.
// The connection is closed again in every case and never counts as connected.
bool TavSmbSharedConnection::ServerNameProbe(const Str& sAddress, int nTimeoutMs,
                                             ICopyCallbacks* pCallbacks, Str& sName,
                                             EnTavSmbServerType& eType, Str& sDescription,
                                             TavTermErr& err, Str& sErr) {
  sName.Empty();
  sDescription.Empty();
  eType = TavSmbServer_Unknown;
  // A fixed id is enough, since this object serves a single probe and has no other logical
  // connections.
  const uint32_t nId = 0;
  {
    std::lock_guard<std::mutex> lock(m_mainLock);
    m_logical[nId] = std::make_shared<TavSmbLogicalConnection>();
  }
  ClearState();
  if (m_sServerName.IsEmpty()) m_sServerName = sAddress;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_allowance[nId] = 0;
  }
  if (!OpenTransport(sAddress, nTimeoutMs, pCallbacks, err, sErr)) {
    Disconnect(nId);
    return false;
  }
  bool bSMB1 = false;
  bool bOk = NegotiateAny(nId, nTimeoutMs, bSMB1, pCallbacks, err, sErr);
  if (bOk) {
    eType = m_eServerType;
    // Replaces the method that the negotiation chose: NTLM is used because its challenge carries
    // the server's name. The parameters stay empty, so no user name or password is involved.
    m_pAuth.reset(new TavSmbNtlm2Auth());
    TavSmbAuthParams params;
    bOk = m_pAuth->Initialize(params, err, sErr);
    if (bSMB1) {
      sDescription.Format("SMB1 (%s)", m_sSMB1Dialect.GetRawString());
      if (bOk) bOk = SetupSessionSMB1_First(nId, nTimeoutMs, pCallbacks, err, sErr);
    } else {
      sDescription.Format("SMB %s", TavSmbDialectToString(m_nDialect).GetRawString());
      bool bDone = false;
      uint16_t nFlags = 0;
      if (bOk) bOk = SetupSessionSMB23_Step(nId, nTimeoutMs, bDone, nFlags, pCallbacks, err, sErr);
      // The second step finishes the exchange and is skipped when the first already did. If it
      // fails, the probe fails, even if a name has arrived by then.
      if (bOk && !bDone)
        bOk = SetupSessionSMB23_Step(nId, nTimeoutMs, bDone, nFlags, pCallbacks, err, sErr);
    }
  }
  // Copied before the teardown, so the result does not depend on what that clears.
  Str sSupplied = m_sServerSuppliedServerName;
  _Disconnect();
  Disconnect(nId);
  // On failure sName stays empty, but eType and sDescription may already be filled if the
  // negotiation itself succeeded.
  if (!bOk) return false;
  sName = sSupplied;
  return true;
}

bool TavSmbConnectionProxy::ServerNameProbe(const Str& sAddress, ICopyCallbacks* pCallbacks,
                                            Str& sName, EnTavSmbServerType& eType,
                                            Str& sDescription, TavTermErr& err, Str& sErr) {
  // A local object outside the registry, so a probe neither reuses nor disturbs a connection that
  // proxies share.
  TavSmbSharedConnection probe;
  return probe.ServerNameProbe(sAddress, m_nTimeoutMs, pCallbacks, sName, eType, sDescription,
                               err, sErr);
}

// ---------------------------------------------------------------------------
// Proxy and registry

namespace {
// Owns one shared connection and counts the proxies using it. Both members are read and changed
// under g_registryLock.
struct GlobalConnectionEntry {
  int32_t m_nRefs = 0;
  std::unique_ptr<TavSmbSharedConnection> m_pShared;
};
std::mutex g_registryLock;
std::unordered_map<std::string, std::unique_ptr<GlobalConnectionEntry>>& Registry() {
  // Allocated once and never freed, so the map is still there for proxies destroyed late during
  // process exit.
  static auto* p = new std::unordered_map<std::string, std::unique_ptr<GlobalConnectionEntry>>();
  return *p;
}
}  // namespace

size_t TavSmbConnectionProxy::RegistrySize() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  return Registry().size();
}

bool TavSmbConnectionProxy::Connect(const Str& sServer, ICopyCallbacks* pCallbacks,
                                    TavTermErr& err, Str& sErr) {
  // Drops any earlier connection first, because the old m_sKey is needed to find its registry
  // entry. The password enters the new key only as its SHA-256 hash.
  Disconnect();
  // Proxies share a connection only when everything it was made with is the
  // same, the NTLMv1 setting included: a proxy never changes the settings
  // of a connection that others use (its workers and a session setup in
  // progress read them).
  m_sKey.Format("%s:%u:%s:%s:%u:%d", sServer.GetRawString(), m_nPort, m_sUserName.GetRawString(),
                QzSha256HashAsHexStr(m_sPassword.GetRawString(),
                                     static_cast<unsigned>(m_sPassword.GetLength()))
                    .GetRawString(),
                m_nAuthType, m_bNtlmV1Fallback ? 1 : 0);
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& pEntry = Registry()[std::string(m_sKey.GetRawString(), m_sKey.GetLength())];
    if (!pEntry) pEntry = std::make_unique<GlobalConnectionEntry>();
    // The settings are written only when the connection is created. A proxy that finds an existing
    // one has the same values already, since they are all part of the key.
    if (!pEntry->m_pShared) {
      pEntry->m_pShared = std::make_unique<TavSmbSharedConnection>();
      TavSmbSharedConnection* p = pEntry->m_pShared.get();
      p->m_sServerName = sServer;
      p->m_nPort = m_nPort;
      p->m_sUserName = m_sUserName;
      p->m_sPassword = m_sPassword;
      p->m_bNtlmV1Fallback = m_bNtlmV1Fallback;
      p->m_nAuthType = m_nAuthType;
    }
    // Counted before the lock is released, so another proxy's Disconnect cannot erase the entry
    // while this one connects. The connecting itself runs without the registry lock and does not
    // hold up proxies of other servers.
    pEntry->m_nRefs++;
    m_pShared = pEntry->m_pShared.get();
  }
  EnTavSmbReconnectReason eReason = TavSmbReconnect_None;
  if (m_pShared->Connect(m_nTimeoutMs, pCallbacks, m_nLogicalId, eReason, err, sErr)) {
    m_sServerName = sServer;
    m_pCallbacks = pCallbacks;
    return true;
  }
  // Gives back the reference and also resets the reconnect reason, so the reason has to be stored
  // after this call.
  Disconnect();
  m_sServerName = sServer;
  if (err == kTavErrServerBusy) m_eReconnectReason = eReason;
  return false;
}

// Also serves as a plain reset: without a connection it just clears the key, the id and the
// reconnect reason. The shared object is told first, while this proxy's reference still keeps it
// alive.
void TavSmbConnectionProxy::Disconnect() {
  if (m_pShared) {
    m_pShared->Disconnect(m_nLogicalId);
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = Registry().find(std::string(m_sKey.GetRawString(), m_sKey.GetLength()));
    if (it == Registry().end() || !it->second) {
      TAV_SOFTASSERT(!"registry entry missing");
    } else if (--it->second->m_nRefs <= 0) {
      // Erasing the entry destroys the shared connection when the last proxy leaves, so m_pShared
      // must not be used after this point.
      Registry().erase(it);
    }
  }
  m_nLogicalId = 0xFFFFFFFF;
  m_pShared = nullptr;
  m_sKey.Empty();
  m_eReconnectReason = TavSmbReconnect_None;
}

// A failed send gives up the connection. Later calls then report "not connected" until the owner
// calls Connect again.
bool TavSmbConnectionProxy::SendRequest(TavSmbProtocolUnit* pRequest, TavTermErr& err,
                                        Str& sErr) {
  if (!m_pShared) return Fail(err, sErr, TavTErr_Network, "not connected");
  if (m_pShared->SendRequest(m_nLogicalId, pRequest, m_nTimeoutMs, m_pCallbacks, err, sErr))
    return true;
  Disconnect();
  return false;
}

bool TavSmbConnectionProxy::ReceiveResponse(int nTimeoutMs, bool bKeepInterim,
                                            TavSmbProtocolUnit* pResponse, TavTermErr& err,
                                            Str& sErr) {
  if (!m_pShared) return Fail(err, sErr, TavTErr_Network, "not connected");
  if (m_pShared->ReceiveResponse(m_nLogicalId, nTimeoutMs, bKeepInterim, pResponse, m_pCallbacks,
                                 err, sErr))
    return true;
  // With bKeepInterim set, a failure leaves the connection in place and the caller decides how to
  // go on; otherwise it is dropped as after a failed send.
  if (!bKeepInterim) Disconnect();
  return false;
}

bool TavSmbConnectionProxy::SendReceive(TavSmbProtocolUnit* pRequest,
                                        TavSmbProtocolUnit* pResponse, TavTermErr& err,
                                        Str& sErr) {
  if (!SendRequest(pRequest, err, sErr)) return false;
  return ReceiveResponse(m_nTimeoutMs, false, pResponse, err, sErr);
}

// A failed drain disconnects the proxy, whereas a failed WaitSent below leaves it connected.
bool TavSmbConnectionProxy::Drain(TavTermErr& err, Str& sErr) {
  if (!m_pShared) return Fail(err, sErr, TavTErr_Failure, "not connected");
  if (m_pShared->Drain(m_nLogicalId, err, sErr)) return true;
  Disconnect();
  return false;
}

bool TavSmbConnectionProxy::WaitSent(int nTimeoutMs, TavTermErr& err, Str& sErr) {
  if (!m_pShared) return Fail(err, sErr, TavTErr_Failure, "not connected");
  return m_pShared->WaitSent(m_nLogicalId, nTimeoutMs, err, sErr);
}

// A failure reports only a text and leaves the connection as it was, so the caller chooses whether
// to go on unencrypted.
bool TavSmbConnectionProxy::StartEncryption(const Str& sReason, Str& sErr) {
  if (!m_pShared) {
    sErr = "not connected";
    return false;
  }
  return m_pShared->StartEncryption(sReason, m_pCallbacks, sErr);
}

uint32_t TavSmbConnectionProxy::GetMaxTransferUnit() const {
  // Without a connection the answer is 32 KiB, half of the smallest size an SMB2/3 negotiation
  // sets.
  return m_pShared ? m_pShared->GetMaxTransferUnit() : 0x8000;
}
Str TavSmbConnectionProxy::GetServerInfo() const {
  return m_pShared ? m_pShared->GetServerInfo() : Str("not connected");
}
Str TavSmbConnectionProxy::GetNBServerName() const {
  return m_pShared ? m_pShared->GetNBServerName() : Str();
}
Str TavSmbConnectionProxy::GetServerSuppliedServerName() const {
  return m_pShared ? m_pShared->GetServerSuppliedServerName() : Str();
}
bool TavSmbConnectionProxy::IsSMB1() const { return m_pShared && m_pShared->IsSMB1(); }
bool TavSmbConnectionProxy::IsConnectedWithTree(uint32_t nTreeId) const {
  return m_pShared && m_pShared->IsConnectedWithTree(nTreeId);
}

// To be called after a failed Connect; true means that the caller should connect again. It changes
// only this proxy's flag, which alters the registry key, so the retry gets a connection of its own
// and those of other proxies keep their settings.
bool TavSmbConnectionProxy::AcceptNtlmV1Fallback(ICopyCallbacks* pCallbacks) {
  if (m_eReconnectReason != TavSmbReconnect_NTLMv1) return false;
  Str s;
  // The server's refusal alone is not enough: without the setting for this server the fallback is
  // logged and declined.
  if (!m_bAllowNtlmV1) {
    s.Format("SMB: %s refused the NTLMv2 logon; NTLMv1 is not allowed for this server",
             m_sServerName.IsEmpty() ? "the server" : m_sServerName.GetRawString());
    Log(pCallbacks, 1, s);
    return false;
  }
  s.Format("SMB: %s refused the NTLMv2 logon; retrying with NTLMv1 as this server's setting allows",
           m_sServerName.IsEmpty() ? "the server" : m_sServerName.GetRawString());
  Log(pCallbacks, 1, s);
  m_bNtlmV1Fallback = true;
  return true;
}

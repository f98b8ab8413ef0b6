// tav-smb1-session.cpp: the SMB1 road of the shared connection: the reply
// to the multi-protocol NEGOTIATE from a server that chose the NT LM 0.12
// dialect, and the SESSION_SETUP_ANDX exchanges that follow it (NTLMv2 in
// SPNEGO over two legs, or one NTLMv1 leg where the server's setting
// allows it).
#include <cstring>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-ntlm.h"
#include "smb/tav-smb-connection.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;

namespace {

// Returning false lets a caller record the code and the text and leave in one return statement.
bool Fail(TavTermErr& err, Str& sErr, TavErrType e, const Str& s) {
  err = e;
  sErr = s;
  return false;
}

constexpr uint32_t kSmb1Capabilities = 0xA00000D4;
// 0xC001 is 0xC807 without the bits 0x0806. PrepareSessionSetup sends the shorter value with the
// one-leg NTLMv1 logon and the longer one with both SPNEGO legs.
constexpr uint16_t kSmb1Flags2 = 0xC807;
constexpr uint16_t kSmb1Flags2NtlmV1 = 0xC001;
// Largest read or write of the SMB1 file service: below the 65534 bytes
// one READ_ANDX or WRITE_ANDX carries, a multiple of 4 KiB.
constexpr uint32_t kSmb1TransferUnit = 0xF000;

bool EqualNoCase(const Str& a, const Str& b) {
  return a.GetLength() == b.GetLength() && strcasecmp(a.GetRawString(), b.GetRawString()) == 0;
}

}  // namespace

// Checks the server's choice and limits first and stores them afterwards, with m_bSMB1 set last.
// The reply takes one of two roads: with m_bNtlmV1Fallback only the 8-byte challenge is kept and
// m_pAuth stays null; otherwise a mechanism is chosen and a fresh TavSmbNtlm2Auth is made for
// SetupSessionSMB1.
bool TavSmbSharedConnection::CompleteNegotiationSMB1(std::vector<unsigned char>& bytes,
                                                     size_t nDialects, ICopyCallbacks* pCallbacks,
                                                     TavTermErr& err, Str& sErr) {
  (void)pCallbacks;
  // Cleared before anything can fail, so after a failed return it is true only if this very reply
  // lacked extended security. The error code is the same as for the other failures, so the flag is
  // what tells them apart.
  m_bSMB1NoExtendedSecurity = false;
  TavCIFSMessage<TavCIFSNegotiateResponse, SMB_COM_NEGOTIATE> resp;
  unsigned long n = 0;
  if (!resp.Read(bytes.data(), static_cast<unsigned long>(bytes.size()), n, err, sErr)) {
    TavSmbPrefix(sErr, "NEGOTIATE (SMB1): bad response: ");
    // Whatever code Read reported is replaced by the general failure; only its text survives,
    // behind the prefix.
    err = TavTErr_Failure;
    return false;
  }
  Str s;
  if (resp.m_header.m_nStatus != 0) {
    // The mapped code in e is dropped here, unlike in the session setup legs, which hand it to the
    // caller.
    TavTermErr e;
    return Fail(err, sErr, TavTErr_Failure, TavSmbNtStatusString(resp.m_header.m_nStatus, e));
  }
  const TavCIFSNegotiateResponse& r = resp.m_payload;
  // 0xFFFF is the SMB1 answer for "none of the offered dialects". It is tested ahead of the range
  // check, which would also catch it but with a less useful text.
  if (r.m_nDialectIndex == 0xFFFF)
    return Fail(err, sErr, TavTErr_Failure, "Server doesn't support NT LAN Manager dialect");
  // The index counts from zero into the offered list, so with three dialects 0 to 2 pass and 3
  // fails.
  if (r.m_nDialectIndex >= nDialects) {
    s.Format("bad Dialect Index (%d)", r.m_nDialectIndex);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  std::vector<Str> mechs;
  __POSITION* pos = r.m_mechTypes.GetHeadPosition();
  while (pos) mechs.push_back(r.m_mechTypes.GetNext(pos));
  // The fallback road skips the capability and mechanism checks, so mechs may be empty from here
  // on. SetupSessionSMB1_NTLM1 needs the challenge to compute its response.
  if (m_bNtlmV1Fallback) {
    std::memcpy(m_smb1Challenge, r.m_challenge, 8);
  } else {
    if (!(r.m_nCapabilities & 0x80000000)) {
      // A server without extended security takes only the NTLMv1 logon.
      m_bSMB1NoExtendedSecurity = true;
      return Fail(err, sErr, TavTErr_Failure,
                  "the SMB1 server offers no extended security (NTLMv1 logon only)");
    }
    if (mechs.empty())
      return Fail(err, sErr, TavTErr_Failure, "server offered no authentication mechanisms");
    m_sChosenMech.Empty();
    // The loop keeps the server's own spelling of the name, which both legs later send back as the
    // mechanism.
    for (const Str& m : mechs)
      if (EqualNoCase(m, "NTLMSSP")) m_sChosenMech = m;
    if (m_sChosenMech.IsEmpty())
      return Fail(err, sErr, TavTErr_Failure, "no supported authentication mechanism");
  }
  if (r.m_nMaxBufferSize == 0) {
    s.Format("bad MaxBufferSize (%d)", 0);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  if (r.m_nMaxMpxCount == 0) {
    s.Format("bad MaxMpxCount (%d)", 0);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  // The old object goes before the type check, so a failure below cannot leave one from an earlier
  // negotiation behind.
  m_pAuth.reset();
  if (m_nAuthType != TavSmbAuth_NTLM) {
    s.Format("bad authentication type %d", static_cast<int>(m_nAuthType));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  if (!m_bNtlmV1Fallback) m_pAuth.reset(new TavSmbNtlm2Auth());
  m_sSMB1Dialect = "NT LM 0.12";
  m_nSMB1MaxMpx = r.m_nMaxMpxCount;
  m_nSMB1MaxBuffer = r.m_nMaxBufferSize;
  m_nDialect = 0;
  {
    // The inner block releases m_keyLock before m_mainLock is taken further down, so this method
    // does not hold both at once.
    std::unique_lock<std::shared_mutex> keys(m_keyLock);
    m_nSignAlgorithm = 0;
    m_bSigningRequired = false;
    m_nPreauthState = 0;
  }
  m_nMaxTransferUnit = kSmb1TransferUnit;
  // An empty list gets this far only on the fallback road, as the other road has already refused
  // it.
  m_eServerType = mechs.empty() ? TavSmbServer_Unknown : TavSmbDetectServerType(mechs);
  Str sInfo = TavSmbServerTypeToString(m_eServerType);
  sInfo.AppendFormat(" SMB1 (%s), Signing None, Encryption None", m_sSMB1Dialect.GetRawString());
  // The text and the flag change under one lock. The logon methods append to m_sServerInfo under
  // the same lock, so this assignment has to come before them or it would wipe what they added.
  std::lock_guard<std::mutex> lock(m_mainLock);
  m_sServerInfo = sInfo;
  m_bSMB1 = true;
  return true;
}

namespace {

// Fills the common fields of an SMB1 SESSION_SETUP_ANDX request.
template <class Msg>
void PrepareSessionSetup(Msg& req, uint16_t nMaxMpx, uint32_t nMaxBuffer, bool bNtlmV1) {
  req.m_header.m_nFlags = 0x18;
  req.m_header.m_nFlags2 = bNtlmV1 ? kSmb1Flags2NtlmV1 : kSmb1Flags2;
  req.m_payload.m_nCapabilities = kSmb1Capabilities;
  req.m_payload.m_nMaxMpxCount = nMaxMpx;
  // The field has 16 bits. A server limit of 0x11000 is sent as 0xFFFF, while a bare cast would
  // turn it into 0x1000.
  req.m_payload.m_nMaxBufferSize = static_cast<uint16_t>(nMaxBuffer > 0xFFFF ? 0xFFFF : nMaxBuffer);
  // The two logon forms have different word blocks: 12 words for the one with a security blob, 13
  // for the one with separate password responses.
  req.m_payload.m_nWordCount = bNtlmV1 ? 13 : 12;
}

}  // namespace

// Sends the opening token and reads the server's challenge into m_pAuth, which must be non-null
// and initialized already. Success here means "go on with the second leg", not "logged on".
bool TavSmbSharedConnection::SetupSessionSMB1_First(uint32_t nId, int nTimeoutMs,
                                                    ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                    Str& sErr) {
  TavCIFSMessage<TavCIFSSessionSetupRequest, SMB_COM_SESSION_SETUP_ANDX> req;
  PrepareSessionSetup(req, m_nSMB1MaxMpx, m_nSMB1MaxBuffer, false);
  req.m_payload.m_sAuthMech = m_sChosenMech;
  req.m_payload.m_bInitialToken = true;
  if (!m_pAuth->ComposeOutMessage(req.m_payload.m_securityBlob, err, sErr)) return false;
  if (!SendRequest(nId, &req, nTimeoutMs, pCallbacks, err, sErr)) return false;
  TavSmbMessageBufferPtr pBuf;
  if (!ReceiveBuffer(nId, nTimeoutMs, true, pBuf, pCallbacks, err, sErr)) return false;
  TavCIFSMessage<TavCIFSSessionSetupResponse, SMB_COM_SESSION_SETUP_ANDX> resp;
  unsigned long n = 0;
  if (!resp.Read(pBuf->m_bytes.data(), static_cast<unsigned long>(pBuf->m_bytes.size()), n, err,
                 sErr)) {
    TavSmbPrefix(sErr, "SESSION_SETUP (SMB1): ");
    return false;
  }
  uint32_t nStatus = resp.m_header.m_nStatus;
  // Only "more processing required" is good at this point. A plain success is refused as well,
  // since the server's challenge has not been answered yet.
  if (nStatus != kCIFSStatusMoreProcessing) {
    TavTermErr e;
    Str sStatus = nStatus == 0 ? Str("unexpected success after the first leg")
                               : TavSmbNtStatusString(nStatus, e);
    // This status is reported as a busy server whatever code the status table gives, so a caller
    // can tell it from a refused logon.
    if (nStatus == 0xC00000D0) return Fail(err, sErr, kTavErrServerBusy, sStatus);
    // Must return before the next line: for status 0 TavSmbNtStatusString was not called and e
    // holds no value.
    if (nStatus == 0) return Fail(err, sErr, TavTErr_Failure, sStatus);
    err = e;
    sErr = sStatus;
    return false;
  }
  if (resp.m_payload.m_eNegResult != TavSPNEGO_AcceptIncomplete) {
    Str s;
    s.Format("SESSION_SETUP (SMB1): bad negResult %d after the first leg",
             static_cast<int>(resp.m_payload.m_eNegResult));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  // The server may leave the mechanism out; only a name that differs from the chosen one is an
  // error.
  if (!resp.m_payload.m_sSupportedMech.IsEmpty() &&
      !EqualNoCase(resp.m_payload.m_sSupportedMech, m_sChosenMech)) {
    Str s;
    s.Format("SESSION_SETUP (SMB1): server chose '%s', not '%s'",
             resp.m_payload.m_sSupportedMech.GetRawString(), m_sChosenMech.GetRawString());
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  // SMB1 ties the second leg to the first by this UID, so it is stored before the second request
  // goes out. The final reply sets it again.
  m_nSMB1Uid = resp.m_header.m_nUid;
  if (!m_pAuth->ParseInMessage(resp.m_payload.m_securityBlob, err, sErr)) return false;
  Str sName;
  // The first name learned stays: once one is known, the auth object is not asked again.
  if (m_sServerSuppliedServerName.IsEmpty() && m_pAuth->GetServerSuppliedServerName(sName))
    m_sServerSuppliedServerName = sName;
  return true;
}

// Answers the challenge that the first leg parsed into m_pAuth, so it depends on that leg having
// succeeded. Here only status 0 counts as success, and the UID of this reply is the one the
// session keeps.
bool TavSmbSharedConnection::SetupSessionSMB1_Second(uint32_t nId, int nTimeoutMs,
                                                     ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                     Str& sErr) {
  TavCIFSMessage<TavCIFSSessionSetupRequest, SMB_COM_SESSION_SETUP_ANDX> req;
  PrepareSessionSetup(req, m_nSMB1MaxMpx, m_nSMB1MaxBuffer, false);
  req.m_payload.m_sAuthMech = m_sChosenMech;
  req.m_payload.m_bInitialToken = false;
  if (!m_pAuth->ComposeOutMessage(req.m_payload.m_securityBlob, err, sErr)) return false;
  if (!SendRequest(nId, &req, nTimeoutMs, pCallbacks, err, sErr)) return false;
  TavSmbMessageBufferPtr pBuf;
  if (!ReceiveBuffer(nId, nTimeoutMs, true, pBuf, pCallbacks, err, sErr)) return false;
  TavCIFSMessage<TavCIFSSessionSetupResponse, SMB_COM_SESSION_SETUP_ANDX> resp;
  unsigned long n = 0;
  if (!resp.Read(pBuf->m_bytes.data(), static_cast<unsigned long>(pBuf->m_bytes.size()), n, err,
                 sErr)) {
    TavSmbPrefix(sErr, "SESSION_SETUP (SMB1): ");
    return false;
  }
  uint32_t nStatus = resp.m_header.m_nStatus;
  if (nStatus != 0) {
    TavTermErr e;
    Str sStatus = TavSmbNtStatusString(nStatus, e);
    if (nStatus == 0xC00000D0) return Fail(err, sErr, kTavErrServerBusy, sStatus);
    err = e;
    sErr = sStatus;
    return false;
  }
  m_nSMB1Uid = resp.m_header.m_nUid;
  // A final token is optional, but if there is one the auth object has to accept it.
  if (!resp.m_payload.m_securityBlob.IsEmpty() &&
      !m_pAuth->ParseInMessage(resp.m_payload.m_securityBlob, err, sErr))
    return false;
  Str sOs = resp.m_payload.m_sNativeOS, sLm = resp.m_payload.m_sNativeLanMan;
  // One non-empty string is enough, so with an empty LanMan name the text ends in ", )".
  if (!sOs.IsEmpty() || !sLm.IsEmpty()) {
    std::lock_guard<std::mutex> lock(m_mainLock);
    m_sServerInfo.AppendFormat(" (%s, %s)", sOs.GetRawString(), sLm.GetRawString());
  }
  return true;
}

// Logs on in one exchange, with the challenge saved by CompleteNegotiationSMB1 and without
// m_pAuth.
bool TavSmbSharedConnection::SetupSessionSMB1_NTLM1(uint32_t nId, int nTimeoutMs,
                                                    ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                    Str& sErr) {
  TavCIFSMessage<TavCIFSSessionSetupRequest, SMB_COM_SESSION_SETUP_ANDX> req;
  PrepareSessionSetup(req, m_nSMB1MaxMpx, m_nSMB1MaxBuffer, true);
  Str sUser = m_sUserName;
  // Cuts at the first backslash, so "DOM\ann" is sent as "ann" and a name without one is sent
  // whole.
  const char* pszSlash = strchr(sUser.GetRawString(), '\\');
  if (pszSlash) sUser = Str(pszSlash + 1);
  req.m_payload.m_sAccountName = sUser;
  req.m_payload.m_sAuthMech = "NTLMv1";
  unsigned char hash[16];
  TAV::CStringT<char16_t> wPassword = GfUtf8ToUnicode(m_sPassword);
  bool bHash = GetMD4Hash(wPassword, hash);
  // The response is built from the MD4 hash of the UTF-16 password and the 8-byte challenge. If
  // hashing failed, the && keeps the unfilled hash from being used.
  bool bResp = bHash && GetLmResp(hash, m_smb1Challenge, req.m_payload.m_ntlmV1Response);
  // The results are held in flags so that the hash is wiped on success and failure alike before
  // any return.
  std::memset(hash, 0, sizeof hash);
  if (!bResp) return Fail(err, sErr, TavTErr_Failure, "failed to compute the NTLMv1 response");
  bool bSent = SendRequest(nId, &req, nTimeoutMs, pCallbacks, err, sErr);
  // Wiped after the send, which still needs it, and before bSent is tested, so a failed send does
  // not skip it.
  std::memset(req.m_payload.m_ntlmV1Response, 0, 24);
  if (!bSent) return false;
  TavSmbMessageBufferPtr pBuf;
  if (!ReceiveBuffer(nId, nTimeoutMs, true, pBuf, pCallbacks, err, sErr)) return false;
  TavCIFSMessage<TavCIFSSessionSetupResponse, SMB_COM_SESSION_SETUP_ANDX> resp;
  unsigned long n = 0;
  if (!resp.Read(pBuf->m_bytes.data(), static_cast<unsigned long>(pBuf->m_bytes.size()), n, err,
                 sErr)) {
    TavSmbPrefix(sErr, "SESSION_SETUP (SMB1, NTLMv1): ");
    return false;
  }
  uint32_t nStatus = resp.m_header.m_nStatus;
  if (nStatus != 0) {
    TavTermErr e;
    Str sStatus = TavSmbNtStatusString(nStatus, e);
    if (nStatus == 0xC00000D0) return Fail(err, sErr, kTavErrServerBusy, sStatus);
    err = e;
    sErr = sStatus;
    return false;
  }
  m_nSMB1Uid = resp.m_header.m_nUid;
  std::lock_guard<std::mutex> lock(m_mainLock);
  m_sServerInfo += ", NTLMv1";
  return true;
}

// Entry to the logon, to be called after CompleteNegotiationSMB1 has succeeded. The auth object is
// initialized once per call and then carries its state from the first leg to the second.
bool TavSmbSharedConnection::SetupSessionSMB1(uint32_t nId, int nTimeoutMs,
                                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                                              Str& sErr) {
  // Has to precede the null test, because on this road m_pAuth is null by design.
  if (m_bNtlmV1Fallback) return SetupSessionSMB1_NTLM1(nId, nTimeoutMs, pCallbacks, err, sErr);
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
  if (!SetupSessionSMB1_First(nId, nTimeoutMs, pCallbacks, err, sErr)) return false;
  return SetupSessionSMB1_Second(nId, nTimeoutMs, pCallbacks, err, sErr);
}

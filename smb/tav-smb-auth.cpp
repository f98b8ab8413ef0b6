// tav-smb-auth.cpp: the NTLMv2 session authentication method over SPNEGO.
#include "smb/tav-smb-auth.h"

#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

using Str = TAV::CStringT<char>;
using Bytes = TAV::CTavArray<unsigned char>;

bool Fail(TavTermErr& err, Str& sErr, TavErrType eKind, const Str& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

// The NegTokenInit around the 40-byte NEGOTIATE_MESSAGE: SPNEGO's OID, one
// mechanism (NTLMSSP) and the mechToken; no reqFlags, no mechListMIC.
const unsigned char kNegTokenInitPrefix[34] = {0x60, 0x48, 0x06, 0x06, 0x2b, 0x06, 0x01, 0x05, 0x05,
                                               0x02, 0xa0, 0x3e, 0x30, 0x3c, 0xa0, 0x0e, 0x30, 0x0c,
                                               0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37,
                                               0x02, 0x02, 0x0a, 0xa2, 0x2a, 0x04, 0x28};

// Largest NTLM message whose NegTokenResp lengths fit two bytes.
constexpr size_t kMaxRespMessage = 65523;

void PutLongHead(unsigned char nId, size_t nLen, unsigned char*& p) {
  p[0] = nId;
  p[1] = 0x82;
  p[2] = static_cast<unsigned char>(nLen >> 8);
  p[3] = static_cast<unsigned char>(nLen & 0xFF);
  p += 4;
}

}  // namespace

Str TavSmbNtlm2Auth::GetName() const { return "NTLMv2"; }

bool TavSmbNtlm2Auth::Initialize(const TavSmbAuthParams& params, TavTermErr&, Str&) {
  m_ntlm.Init();
  Str s;
  if (params.Lookup("domain", s)) m_ntlm.m_sDomainW = GfUtf8ToUnicode(s);
  if (params.Lookup("username", s)) m_ntlm.m_sUserNameW = GfUtf8ToUnicode(s);
  if (params.Lookup("password", s)) m_ntlm.m_sPasswordW = GfUtf8ToUnicode(s);
  m_nState = 0;
  return true;
}

bool TavSmbNtlm2Auth::ComposeSecurityBuffer(bool bFirst, const Bytes& arrMessage, Bytes& arrOut,
                                            TavTermErr& err, Str& sErr) {
  const size_t n = arrMessage.GetCount();
  if (bFirst) {
    arrOut.RemoveAll();
    arrOut.SetCount(sizeof kNegTokenInitPrefix + n);
    std::memcpy(arrOut.GetData(), kNegTokenInitPrefix, sizeof kNegTokenInitPrefix);
    if (n > 0) std::memcpy(arrOut.GetData() + sizeof kNegTokenInitPrefix, arrMessage.GetData(), n);
    return true;
  }
  if (n > kMaxRespMessage) {
    Str s;
    s.Format("NTLM message too large for SPNEGO (%d bytes, at most %d)", static_cast<int>(n),
             static_cast<int>(kMaxRespMessage));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  arrOut.RemoveAll();
  arrOut.SetCount(n + 16);
  unsigned char* p = arrOut.GetData();
  PutLongHead(0xa1, n + 12, p);
  PutLongHead(0x30, n + 8, p);
  PutLongHead(0xa2, n + 4, p);
  PutLongHead(0x04, n, p);
  if (n > 0) std::memcpy(p, arrMessage.GetData(), n);
  return true;
}

bool TavSmbNtlm2Auth::ComposeOutMessage(Bytes& arrOut, TavTermErr& err, Str& sErr) {
  arrOut.RemoveAll();
  Bytes arrMsg;
  if (m_nState == 0) {
    m_ntlm.GetNegotiateMessage(kTavNtlmFlagSign, arrMsg);
    if (!ComposeSecurityBuffer(true, arrMsg, arrOut, err, sErr)) return false;
    m_nState = 1;
    return true;
  }
  if (m_nState == 2) {
    Str sInner;
    if (!m_ntlm.GetAuthenticateMessage(arrMsg, sInner))
      return Fail(err, sErr, TavTErr_Failure, "failed to prepare AUTHENTICATE_MESSAGE: " + sInner);
    if (!ComposeSecurityBuffer(false, arrMsg, arrOut, err, sErr)) return false;
    m_nState = 3;
    return true;
  }
  Str s;
  s.Format("NTLMv2: bad sequence (no send in state %d)", static_cast<int>(m_nState));
  return Fail(err, sErr, TavTErr_Failure, s);
}

bool TavSmbNtlm2Auth::ParseInMessage(const Bytes& arrIn, TavTermErr& err, Str& sErr) {
  if (m_nState != 1 && m_nState != 3) {
    Str s;
    s.Format("NTLMv2: bad sequence (no receive in state %d)", static_cast<int>(m_nState));
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  EnTavSPNEGOResult eState = TavSPNEGO_RequestMic;
  Str sMech, sInner;
  Bytes arrToken;
  if (!TavSPNEGOParser::ParseNegTokenTarg(arrIn.GetData(), arrIn.GetCount(), eState, sMech,
                                          arrToken, err, sInner))
    return Fail(err, sErr, TavTErr_Failure, "faield to parse negTokenTarg: " + sInner);
  Str s;
  if (m_nState == 1) {
    if (eState != TavSPNEGO_AcceptIncomplete) {
      s.Format("unexpected negResult (%d)", static_cast<int>(eState));
      return Fail(err, sErr, TavTErr_Failure, s);
    }
    if (!m_ntlm.ParseChallengeMessage(arrToken, sInner))
      return Fail(err, sErr, TavTErr_Failure, "failed to parse CHALLENGE_MESSAGE: " + sInner);
    m_nState = 2;
    err = TavTErr_None;
    return true;
  }
  switch (static_cast<uint32_t>(eState)) {
    case TavSPNEGO_AcceptCompleted:
      m_nState = 4;
      err = TavTErr_None;
      return true;
    case TavSPNEGO_Reject:
      m_nState = 5;
      return Fail(err, sErr, TavTErr_AccessDenied, "bad credentials (rejected)");
    case TavSPNEGO_AcceptIncomplete:
      m_nState = 5;
      return Fail(err, sErr, TavTErr_Failure, "SPNEGO: unexpected accept_incomplete");
    case TavSPNEGO_RequestMic:
      m_nState = 5;
      return Fail(err, sErr, TavTErr_Failure, "SPNEGO: invalid");
    default:
      m_nState = 5;
      s.Format("SPNEGO: unexpected result %d", static_cast<int>(eState));
      return Fail(err, sErr, TavTErr_Failure, s);
  }
}

bool TavSmbNtlm2Auth::ExportSessionKey(Bytes& arrKey, TavTermErr& err, Str& sErr) {
  arrKey.RemoveAll();
  if (m_nState != 4) return Fail(err, sErr, TavTErr_Failure, "authorization not in final state");
  if (m_ntlm.m_arrExportedSessionKey.IsEmpty())
    return Fail(err, sErr, TavTErr_Failure, "no session key available");
  arrKey.Copy(m_ntlm.m_arrExportedSessionKey);
  return true;
}

bool TavSmbNtlm2Auth::GetServerSuppliedServerName(Str& sName) const {
  sName.Empty();
  for (__POSITION* pos = m_ntlm.m_avPairs.GetHeadPosition(); pos != nullptr;) {
    const TavNtlmAVPair& pair = m_ntlm.m_avPairs.GetNext(pos);
    if (pair.m_nAvId == 1) {
      sName = GfUnicodeToUtf8(pair.m_sValueW);
      return true;
    }
  }
  return false;
}

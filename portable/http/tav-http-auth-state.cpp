// tav-http-auth-state.cpp: the client connection's authentication state,
// the passport record, and the NTLM exchange of the "NTLM" scheme.
//
// NTLM over HTTP sends NTLMv2 messages (tav-ntlm.h) in Base64: a
// NEGOTIATE_MESSAGE, then, after the server's CHALLENGE_MESSAGE, the
// AUTHENTICATE_MESSAGE. The Type 3 step rebuilds the message state from the
// kept Type 2 bytes and the fixed Type 1 message, so the record stays a
// plain copyable value.

#include "portable/http/tav-http-auth.h"

#include <cstring>

#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-ntlm.h"

namespace {

using Bytes = TAV::CTavArray<unsigned char>;

// The HTTP exchange asks for no signing: the session key is not used.
constexpr uint32_t kHttpNtlmExtraFlags = 0;

TAV::CStringT<char> Base64(const Bytes& arr) {
  return TavBase64EncodeBinary(arr.GetData(), arr.GetSize(), false);
}

void ToBytes(const TAV::CStringT<char>& s, Bytes& arr) {
  arr.RemoveAll();
  if (s.IsEmpty()) return;
  arr.SetCount(static_cast<size_t>(s.GetLength()));
  std::memcpy(arr.GetData(), s.GetRawString(), arr.GetCount());
}

}  // namespace

void TavNtlmAuth::Empty() {
  m_sTargetName.Empty();
  std::memset(m_abChallenge, 0, sizeof(m_abChallenge));
  m_bHaveChallenge = false;
  m_sType2A.Empty();
}

bool TavNtlmAuth::GetNtlmType1(TAV::CStringT<char>& sOut, TavTermErr&, TAV::CStringT<char>&) {
  m_bHaveChallenge = false;
  m_sType2A.Empty();
  TavNtlmV2Auth ntlm;
  Bytes arr;
  ntlm.GetNegotiateMessage(kHttpNtlmExtraFlags, arr);
  sOut = Base64(arr);
  return true;
}

bool TavNtlmAuth::ParseNtlmType2(const QzAuthMethodMap& methods, TavTermErr& err,
                                 TAV::CStringT<char>& sErr) {
  m_bHaveChallenge = false;
  m_sType2A.Empty();
  const QzAuthMethodMap::CPair* pPair = methods.Lookup("ntlm");
  TAV::CStringT<char> sBytes;
  if (pPair == nullptr || pPair->m_value.m_sTokenA.IsEmpty() ||
      !TavBase64Decode8(pPair->m_value.m_sTokenA, sBytes) || sBytes.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "empty NTLM method";
    return false;
  }
  TavNtlmV2Auth ntlm;
  Bytes arr;
  ToBytes(sBytes, arr);
  TAV::CStringT<char> sInner;
  if (!ntlm.ParseChallengeMessage(arr, sInner)) {
    err = TavTErr_Failure;
    sErr = "bad NTLM challenge: " + sInner;
    return false;
  }
  std::memcpy(m_abChallenge, ntlm.m_arrServerChallenge.GetData(), 8);
  m_sTargetName = ntlm.m_sTargetNameW;
  m_sType2A = sBytes;
  m_bHaveChallenge = true;
  return true;
}

bool TavNtlmAuth::GetNtlmType3(const TAV::CStringT<char16_t>& sUserId,
                               const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char>& sOut,
                               TavTermErr& err, TAV::CStringT<char>& sErr) {
  sOut.Empty();
  if (!m_bHaveChallenge || m_sType2A.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "no NTLM challenge";
    return false;
  }
  if (sUserId.IsEmpty()) {
    err = TavTErr_Refused;
    sErr = "no NTLM user name";
    return false;
  }
  TavNtlmV2Auth ntlm;
  int nSlash = sUserId.Find(u'\\', 0);
  if (nSlash >= 0) {
    ntlm.m_sDomainW = sUserId.Left(nSlash);
    ntlm.m_sUserNameW = sUserId.Mid(nSlash + 1);
  } else {
    ntlm.m_sUserNameW = sUserId;
    if (sUserId.Find(u'@', 0) < 0) ntlm.m_sDomainW = m_sTargetName;
  }
  ntlm.m_sPasswordW = sPassword;
  Bytes arrNegotiate, arrChallenge, arrOut;
  ntlm.GetNegotiateMessage(kHttpNtlmExtraFlags, arrNegotiate);
  ToBytes(m_sType2A, arrChallenge);
  TAV::CStringT<char> sInner;
  if (!ntlm.ParseChallengeMessage(arrChallenge, sInner) ||
      !ntlm.GetAuthenticateMessage(arrOut, sInner)) {
    err = TavTErr_Failure;
    sErr = "NTLM: " + sInner;
    return false;
  }
  sOut = Base64(arrOut);
  return true;
}

void TavMSPassportAuth::GetAuthHeader(CTavHttpHeaders& headers) const {
  // The header collection itself ignores an empty value.
  headers.SetOutHeader("Authorization", m_sAuthHeaderA);
}

void TavHttpClienAuthtState::Empty() {
  m_nAuthState = 0;
  m_nProxyAuthState = 0;
  m_Digest.Empty();
  m_nDigestStaleCount = 0;
  m_nSig1SkewCount = 0;
  m_NtlmServer.Empty();
  m_NtlmProxy.Empty();
  m_Passport.Empty();
  m_Sig1.Empty();
  // m_Scram stays: the SCRAM exchange, its realm and session id outlive a
  // reconnect. Nothing is sent in its name until a new challenge sets the
  // step to 11 again, and a challenge with a realm starts it over.
}

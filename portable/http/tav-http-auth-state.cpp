// tav-http-auth-state.cpp: the client connection's authentication state,
// the passport record, and the NTLM part.
//
// The NTLM exchange is not available in this build. Its record exists so
// that the connection's state has its full shape; every operation that
// would take part in an exchange fails with error kind 6 and a text that
// says so, which the response reader passes up as the failure of the
// request. Nothing is ever sent in its name.

#include "portable/http/tav-http-auth.h"

#include <cstring>

namespace {

bool NtlmNotSupported(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  sOut.Empty();
  err = TavTErr_Failure;
  sErr = "NTLM authentication is not supported yet";
  return false;
}

}  // namespace

void TavNtlmAuth::Empty() {
  m_sTargetName.Empty();
  std::memset(m_abChallenge, 0, sizeof(m_abChallenge));
  m_bHaveChallenge = false;
}

bool TavNtlmAuth::GetNtlmType1(TAV::CStringT<char>& sOut, TavTermErr& err,
                               TAV::CStringT<char>& sErr) {
  return NtlmNotSupported(sOut, err, sErr);
}

bool TavNtlmAuth::ParseNtlmType2(const QzAuthMethodMap&, TavTermErr& err,
                                 TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sUnused;
  return NtlmNotSupported(sUnused, err, sErr);
}

bool TavNtlmAuth::GetNtlmType3(const TAV::CStringT<char16_t>&, const TAV::CStringT<char16_t>&,
                               TAV::CStringT<char>& sOut, TavTermErr& err,
                               TAV::CStringT<char>& sErr) {
  return NtlmNotSupported(sOut, err, sErr);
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

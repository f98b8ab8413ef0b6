// tav-http-auth-state.cpp: the client connection's authentication state,
// the passport record, and the NTLM exchange of the "NTLM" scheme.
//
// NTLM over HTTP sends NTLMv2 messages (tav-ntlm.h) in Base64: a
// NEGOTIATE_MESSAGE, then, after the server's CHALLENGE_MESSAGE, the
// AUTHENTICATE_MESSAGE. Only for a host that the NTLMv1 setting names
// (`TavHttpSetNtlmV1Allowed`) is the exchange NTLMv1: the fixed Type 1,
// the Type 2's challenge, a Type 3 with the LM and NT responses. The Type 3 step rebuilds the message state from the
// kept Type 2 bytes and the fixed Type 1 message, so the record stays a
// plain copyable value.

#include "portable/http/tav-http-auth.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-ntlm.h"

#include <openssl/crypto.h>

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

namespace {

std::mutex g_ntlmV1Lock;
std::set<std::string>& NtlmV1Hosts() {
  static auto* p = new std::set<std::string>();
  return *p;
}

std::string HostKey(const TAV::CStringT<char>& sHost) {
  std::string s(sHost.GetRawString(), static_cast<size_t>(sHost.GetLength()));
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

void PutLE16(unsigned char* p, uint32_t n) {
  p[0] = static_cast<unsigned char>(n);
  p[1] = static_cast<unsigned char>(n >> 8);
}

void PutLE32(unsigned char* p, uint32_t n) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(n >> (8 * i));
}

// A field descriptor: Len, MaxLen (the same), BufferOffset.
void PutField(unsigned char* p, uint32_t nLen, uint32_t nOffset) {
  PutLE16(p, nLen);
  PutLE16(p + 2, nLen);
  PutLE32(p + 4, nOffset);
}

constexpr uint32_t kNtlmV1Type1Flags = 0xA0000207;
constexpr uint32_t kNtlmV1Type3Flags = 0x00000201;
constexpr size_t kNtlmV1Type3Size = 1024;

}  // namespace

void TavHttpSetNtlmV1Allowed(const TAV::CStringT<char>& sHost, bool bAllow) {
  std::lock_guard<std::mutex> lock(g_ntlmV1Lock);
  if (bAllow)
    NtlmV1Hosts().insert(HostKey(sHost));
  else
    NtlmV1Hosts().erase(HostKey(sHost));
}

bool TavHttpIsNtlmV1Allowed(const TAV::CStringT<char>& sHost) {
  if (sHost.IsEmpty()) return false;
  std::lock_guard<std::mutex> lock(g_ntlmV1Lock);
  return NtlmV1Hosts().count(HostKey(sHost)) != 0;
}

void TavNtlmAuth::Empty() {
  m_sTargetName.Empty();
  std::memset(m_abChallenge, 0, sizeof(m_abChallenge));
  m_bHaveChallenge = false;
  m_sType2A.Empty();
  m_bNtlmV1 = false;
}

bool TavNtlmAuth::GetNtlmType1(TAV::CStringT<char>& sOut, TavTermErr&, TAV::CStringT<char>&) {
  m_bHaveChallenge = false;
  m_sType2A.Empty();
  if (m_bNtlmV1) {
    Bytes arr;
    arr.SetCount(36);
    std::memset(arr.GetData(), 0, 36);
    std::memcpy(arr.GetData(), "NTLMSSP", 8);
    PutLE32(arr.GetData() + 8, 1);
    PutLE32(arr.GetData() + 12, kNtlmV1Type1Flags);
    sOut = Base64(arr);
    return true;
  }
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
  if (m_bNtlmV1) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sBytes.GetRawString());
    const uint32_t n = static_cast<uint32_t>(sBytes.GetLength());
    if (n < 32) {
      err = TavTErr_Failure;
      sErr = "returned Type2 is too short";
      return false;
    }
    std::memcpy(m_abChallenge, p + 24, 8);
    uint32_t nLen = p[12] | (p[13] << 8), nMax = p[14] | (p[15] << 8);
    uint32_t nOff = p[16] | (p[17] << 8);
    if (nLen && nMax && nOff && nOff + nMax <= n && nOff + nLen <= n) {
      TAV::CStringT<char16_t> w;
      for (uint32_t i = 0; i + 1 < nLen; i += 2) {
        char16_t c = static_cast<char16_t>(p[nOff + i] | (p[nOff + i + 1] << 8));
        if (c == 0) break;
        w += c;
      }
      m_sTargetName = w;
    }
    m_sType2A = sBytes;
    m_bHaveChallenge = true;
    return true;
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
  if (m_bNtlmV1) return GetNtlmType3V1(sUserId, sPassword, sOut, err, sErr);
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

bool TavNtlmAuth::GetNtlmType3V1(const TAV::CStringT<char16_t>& sUserId,
                                 const TAV::CStringT<char16_t>& sPassword,
                                 TAV::CStringT<char>& sOut, TavTermErr& err,
                                 TAV::CStringT<char>& sErr) {
  TAV::CStringT<char16_t> sDomain, sUser;
  int nSlash = sUserId.Find(u'\\', 0);
  if (nSlash >= 0) {
    sDomain = sUserId.Left(nSlash);
    sUser = sUserId.Mid(nSlash + 1);
  } else {
    sUser = sUserId;
    if (sUserId.Find(u'@', 0) < 0) sDomain = m_sTargetName;
  }
  sDomain.MakeUpper();
  const size_t nRoom = kNtlmV1Type3Size - 64 - 48;
  if (static_cast<size_t>(sDomain.GetLength() + sUser.GetLength()) * 2 > nRoom) {
    err = TavTErr_Failure;
    sErr = "NTLM: user or domain name too long";
    return false;
  }
  Bytes msg;
  msg.SetCount(kNtlmV1Type3Size);
  unsigned char* m = msg.GetData();
  std::memset(m, 0, kNtlmV1Type3Size);
  std::memcpy(m, "NTLMSSP", 8);
  PutLE32(m + 8, 3);
  uint32_t nAt = 64;
  auto putText = [&](const TAV::CStringT<char16_t>& w, unsigned char* pField) {
    uint32_t nStart = nAt;
    for (int i = 0; i < w.GetLength(); ++i) {
      PutLE16(m + nAt, w.GetRawString()[i]);
      nAt += 2;
    }
    PutField(pField, nAt - nStart, nStart);
  };
  putText(sDomain, m + 28);
  putText(sUser, m + 36);
  unsigned char hash[16];
  unsigned char resp[24];
  if (GetLmHash(sPassword, hash) && GetLmResp(hash, m_abChallenge, resp)) {
    std::memcpy(m + nAt, resp, 24);
    PutField(m + 12, 24, nAt);
    nAt += 24;
  } else {
    PutField(m + 12, 0, nAt);
  }
  if (!GetMD4Hash(sPassword, hash) || !GetLmResp(hash, m_abChallenge, resp)) {
    OPENSSL_cleanse(hash, sizeof hash);
    err = TavTErr_Failure;
    sErr = "NTLM: cannot compute the NTLMv1 response";
    return false;
  }
  std::memcpy(m + nAt, resp, 24);
  PutField(m + 20, 24, nAt);
  nAt += 24;
  OPENSSL_cleanse(hash, sizeof hash);
  OPENSSL_cleanse(resp, sizeof resp);
  PutField(m + 44, 0, nAt);
  PutField(m + 52, 0, nAt);
  PutLE32(m + 60, kNtlmV1Type3Flags);
  msg.SetCount(nAt);
  sOut = Base64(msg);
  OPENSSL_cleanse(msg.GetData(), msg.GetCount());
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

// ntlm-verifier.h: the server's half of an NTLMv2 login, for tests: checks
// an AUTHENTICATE_MESSAGE against the password as a server would (the
// NTProofStr over the client's blob, the exchanged session key and the
// MIC over the three messages), with the message code's NTOWFv2, which the
// known-answer tests check.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "portable/core/tav-numconv.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-password.h"
#include "portable/http/tav-ntlm.h"

namespace zemo::test {

using NtlmBytes = std::vector<unsigned char>;

inline NtlmBytes NtlmToVector(const TAV::CTavArray<unsigned char>& arr) {
  return NtlmBytes(arr.GetData(), arr.GetData() + arr.GetCount());
}

inline void NtlmToArray(const NtlmBytes& v, TAV::CTavArray<unsigned char>& arr) {
  arr.RemoveAll();
  arr.SetCount(v.size());
  if (!v.empty()) std::memcpy(arr.GetData(), v.data(), v.size());
}

struct NtlmVerdict {
  bool bOk = false;
  std::string sWhy;
  std::u16string sUser, sDomain;
  NtlmBytes exportedKey;
  NtlmBytes blob;  // the NTLMv2 client blob
};

// One field of the AUTHENTICATE_MESSAGE by its descriptor at nAt.
inline bool NtlmField(const NtlmBytes& msg, size_t nAt, NtlmBytes& out) {
  if (msg.size() < nAt + 8) return false;
  uint16_t nLen = tav_peek_num_LE<uint16_t>(msg.data() + nAt);
  uint32_t nOff = tav_peek_num_LE<uint32_t>(msg.data() + nAt + 4);
  if (static_cast<uint64_t>(nOff) + nLen > msg.size()) return false;
  out.assign(msg.begin() + nOff, msg.begin() + nOff + nLen);
  return true;
}

inline std::u16string NtlmText(const NtlmBytes& b) {
  std::u16string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2) s += char16_t(b[i] | (b[i + 1] << 8));
  return s;
}

// Checks `auth` (the client's AUTHENTICATE_MESSAGE) after `negotiate` and
// `challenge` for the user, the domain it names and the password.
inline NtlmVerdict NtlmVerify(const NtlmBytes& negotiate, const NtlmBytes& challenge,
                              const NtlmBytes& auth, const char16_t* pszPassword) {
  NtlmVerdict v;
  if (auth.size() < 88 || std::memcmp(auth.data(), "NTLMSSP", 8) != 0 ||
      tav_peek_num_LE<uint32_t>(auth.data() + 8) != 3) {
    v.sWhy = "not an AUTHENTICATE_MESSAGE";
    return v;
  }
  NtlmBytes lm, nt, domain, user, ws, encKey;
  if (!NtlmField(auth, 12, lm) || !NtlmField(auth, 20, nt) || !NtlmField(auth, 28, domain) ||
      !NtlmField(auth, 36, user) || !NtlmField(auth, 44, ws) || !NtlmField(auth, 52, encKey)) {
    v.sWhy = "a field lies outside the message";
    return v;
  }
  v.sUser = NtlmText(user);
  v.sDomain = NtlmText(domain);
  if (nt.size() < 16 + 28 || encKey.size() != 16 || challenge.size() < 32) {
    v.sWhy = "no NTLMv2 response or session key";
    return v;
  }
  TavNtlmV2Auth server;
  server.m_sUserNameW = v.sUser.c_str();
  server.m_sDomainW = v.sDomain.c_str();
  server.m_sPasswordW = pszPassword;
  unsigned char ntowf[16];
  TAV::CStringT<char> sErr;
  if (!server.ComputeNTOWFv2(ntowf, sErr)) {
    v.sWhy = "NTOWFv2: " + std::string(sErr);
    return v;
  }
  v.blob.assign(nt.begin() + 16, nt.end());
  NtlmBytes proofIn(challenge.begin() + 24, challenge.begin() + 32);
  proofIn.insert(proofIn.end(), v.blob.begin(), v.blob.end());
  unsigned char proof[16], baseKey[16], mic[16];
  TavMd5Hmac(ntowf, 16, proofIn.data(), static_cast<uint32_t>(proofIn.size()), proof);
  if (std::memcmp(proof, nt.data(), 16) != 0) {
    v.sWhy = "NTProofStr does not match the password";
    return v;
  }
  TavMd5Hmac(ntowf, 16, proof, 16, baseKey);
  TAV::CTavArray<unsigned char> arrKey, arrData;
  NtlmToArray(NtlmBytes(baseKey, baseKey + 16), arrKey);
  NtlmToArray(encKey, arrData);
  QzEncryptDecryptRC4(arrKey, arrData, sErr);
  v.exportedKey = NtlmToVector(arrData);
  NtlmBytes all = negotiate;
  all.insert(all.end(), challenge.begin(), challenge.end());
  size_t nAt = all.size();
  all.insert(all.end(), auth.begin(), auth.end());
  std::memset(all.data() + nAt + 72, 0, 16);
  TavMd5Hmac(v.exportedKey.data(), 16, all.data(), static_cast<uint32_t>(all.size()), mic);
  if (std::memcmp(mic, auth.data() + 72, 16) != 0) {
    v.sWhy = "MIC does not match";
    return v;
  }
  v.bOk = true;
  return v;
}

// The CHALLENGE_MESSAGE of MS-NLMP's NTLMv2 example (server challenge
// 0123456789abcdef, target "Server", AV pairs NetBIOS domain "Domain" and
// NetBIOS computer "Server").
inline NtlmBytes NtlmExampleChallenge() {
  return {0x4e, 0x54, 0x4c, 0x4d, 0x53, 0x53, 0x50, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x0c,
          0x00, 0x38, 0x00, 0x00, 0x00, 0x33, 0x82, 0x8a, 0xe2, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
          0xcd, 0xef, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x24, 0x00, 0x44,
          0x00, 0x00, 0x00, 0x06, 0x00, 0x70, 0x17, 0x00, 0x00, 0x00, 0x0f, 0x53, 0x00, 0x65, 0x00,
          0x72, 0x00, 0x76, 0x00, 0x65, 0x00, 0x72, 0x00, 0x02, 0x00, 0x0c, 0x00, 0x44, 0x00, 0x6f,
          0x00, 0x6d, 0x00, 0x61, 0x00, 0x69, 0x00, 0x6e, 0x00, 0x01, 0x00, 0x0c, 0x00, 0x53, 0x00,
          0x65, 0x00, 0x72, 0x00, 0x76, 0x00, 0x65, 0x00, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00};
}

}  // namespace zemo::test

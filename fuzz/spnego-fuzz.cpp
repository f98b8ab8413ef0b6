// spnego-fuzz.cpp: fuzzes the SPNEGO token parser with arbitrary bytes, as
// an SMB server (or a forger on the path) could send them in a NEGOTIATE
// or SESSION_SETUP response, and the NTLMv2 CHALLENGE_MESSAGE reader with
// the token it finds (or the whole input).
//
// Both parse functions run on every input. A failure must carry error
// kind 6, 17 or 19 and a text; a NegTokenInit success gives non-empty
// mechanism names; a NegTokenResp success gives a token no longer than the
// input and an empty supportedMech name. The NTLMv2 method then takes the
// token as the server's answer to its NEGOTIATE_MESSAGE: a challenge it
// accepts must give an AUTHENTICATE_MESSAGE (fixed nonces) of at least the
// 88-byte header whose descriptors lie inside it, wrapped in SPNEGO.
// Violations trap.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "portable/core/tav-numconv.h"
#include "portable/http/tav-ntlm.h"
#include "smb/tav-smb-auth.h"

namespace {

using Str = TAV::CStringT<char>;
using Bytes = TAV::CTavArray<unsigned char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

void CheckFailure(const TavTermErr& err, const Str& sErr) {
  Check(err == TavTErr_Failure || err == TavTerr_NotFound || err == static_cast<TavErrType>(19));
  Check(!sErr.IsEmpty());
}

void CheckChallenge(const Bytes& arrChallenge) {
  TavSmbNtlm2Auth auth;
  TavSmbAuthParams params;
  params["username"] = "alice";
  params["password"] = "pw";
  TavTermErr err;
  Str sErr;
  Bytes tok;
  Check(auth.Initialize(params, err, sErr));
  Check(auth.ComposeOutMessage(tok, err, sErr));
  TavNtlmV2Auth& ntlm = auth.m_ntlm;
  if (!ntlm.ParseChallengeMessage(arrChallenge, sErr)) {
    Check(!sErr.IsEmpty());
    Check(ntlm.m_avPairs.GetCount() == 0 && ntlm.m_arrServerChallenge.IsEmpty());
    return;
  }
  Check(ntlm.m_arrServerChallenge.GetCount() == 8);
  Check(ntlm.m_avPairs.GetCount() <= arrChallenge.GetCount() / 4);
  const unsigned char kNonce[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes arrAuth;
  if (!ntlm.GetAuthenticateMessageWithNonces(kNonce, kNonce, arrAuth, sErr)) {
    Check(!sErr.IsEmpty());
    return;
  }
  Check(arrAuth.GetCount() >= static_cast<size_t>(kTavNtlmAuthenticateHeaderSize));
  for (int nAt = 12; nAt <= 52; nAt += 8) {
    uint32_t nLen = tav_peek_num_LE<uint16_t>(arrAuth.GetData() + nAt);
    uint32_t nOff = tav_peek_num_LE<uint32_t>(arrAuth.GetData() + nAt + 4);
    Check(nLen == 0 || static_cast<uint64_t>(nOff) + nLen <= arrAuth.GetCount());
  }
  Bytes arrWrapped;
  if (TavSmbNtlm2Auth::ComposeSecurityBuffer(false, arrAuth, arrWrapped, err, sErr))
    Check(arrWrapped.GetCount() == arrAuth.GetCount() + 16);
  else
    Check(arrAuth.GetCount() > 65523 && err == TavTErr_Failure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 65535) return 0;
  TavTermErr err;
  Str sErr;
  TAV::CTavList<Str> names;
  if (TavSPNEGOParser::ParseNegTokenInit(pData, nSize, names, err, sErr)) {
    for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;)
      Check(!names.GetNext(pos).IsEmpty());
  } else {
    CheckFailure(err, sErr);
  }

  EnTavSPNEGOResult eState = TavSPNEGO_AcceptCompleted;
  Str sMech = "x";
  Bytes arrToken;
  err = TavTErr_None;
  sErr.Empty();
  if (TavSPNEGOParser::ParseNegTokenTarg(pData, nSize, eState, sMech, arrToken, err, sErr)) {
    Check(arrToken.GetCount() <= nSize);
    Check(sMech.IsEmpty());
    CheckChallenge(arrToken);
  } else {
    CheckFailure(err, sErr);
    Bytes arrWhole;
    arrWhole.SetCount(nSize);
    if (nSize > 0) std::memcpy(arrWhole.GetData(), pData, nSize);
    CheckChallenge(arrWhole);
  }
  return 0;
}

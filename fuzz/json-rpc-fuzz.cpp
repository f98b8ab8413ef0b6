// json-rpc-fuzz.cpp: fuzzes the JSON-RPC envelopes with arbitrary bytes,
// on both sides.
//
// The input is taken as a request text: its envelope is read alone
// (`ParseRequestEnvelope`) and then answered by a service group whose
// services decline, echo their parameters or fail (the tests' services);
// and it is taken as a response text from a server (`ProcessResponse`).
// Nothing may crash, hang or recurse without bound. Beyond that, these
// promises trap when broken:
//  - every failure carries an error kind and a message;
//  - an answered call's envelope is one the client helper reads back (an
//    id of 0 left out under "defaults": false aside): a
//    result (code 0) reads as success, an error envelope fails with the
//    same code, a message beginning "server: " and a kind that is not 0;
//  - a response that reads as a server error never has kind 0.
#include <cstddef>
#include <cstdint>

#include "portable/http/tav-json-rpc.h"
#include "portable/http/tests/json-rpc-test-services.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

TavJsonRpcServiceGroup& Group() {
  static TavJsonRpcServiceGroup* s_pGroup = [] {
    auto* p = new TavJsonRpcServiceGroup;
    zemo::test::MakeTestGroup(*p);
    return p;
  }();
  return *s_pGroup;
}

void FuzzServerSide(const CStr& sText) {
  TavJsonRpcRequest request;
  TavTermErr err;
  CStr sErr;
  const bool bEnvelope = TavJsonRpcService::ParseRequestEnvelope(sText, request, err, sErr);
  if (!bEnvelope) Check(err.m_eErr != TavTErr_None && !sErr.IsEmpty());
  CStr sResponse;
  int32_t nCode = 0;
  TavTermErr errCall;
  CStr sCallErr;
  if (!Group().Call(sText, sResponse, nCode, errCall, sCallErr)) {
    Check(errCall.m_eErr != TavTErr_None && !sCallErr.IsEmpty());
    return;
  }
  // The answer goes back through the client helper as a client would read it.
  int32_t nBackCode = 0;
  TavTermErr errBack;
  CStr sBackErr;
  const bool bBack =
      TavJsonRpcProcessResponse(sResponse, request.m_nId, nullptr, nBackCode, errBack, sBackErr);
  if (!bEnvelope) return;  // the id that was answered is not known here
  // With "defaults": false an id of 0 holds its default and is left out of
  // the answer (the envelope format says so), so it cannot be matched.
  if (request.m_nId == 0 && !request.m_bDefaults) return;
  if (nCode == 0) {
    Check(bBack);
  } else {
    Check(!bBack);
    Check(nBackCode == nCode);
    Check(errBack.m_eErr != TavTErr_None);
    Check(sBackErr.Find("server: ") == 0);
  }
}

void FuzzClientSide(const CStr& sText) {
  zemo::test::CRpcItem item;
  int32_t nCode = 0;
  TavTermErr err;
  CStr sErr;
  if (TavJsonRpcProcessResponse(sText, 1, &item, nCode, err, sErr)) return;
  Check(err.m_eErr != TavTErr_None && !sErr.IsEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 1 << 16) return 0;
  const CStr sText(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  FuzzServerSide(sText);
  FuzzClientSide(sText);
  return 0;
}

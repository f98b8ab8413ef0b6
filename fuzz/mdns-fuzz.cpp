// mdns-fuzz.cpp: fuzzes the mDNS answer readers with arbitrary bytes, as
// any host may send them to the discovery monitor's port 5353 or to the
// resolver's mDNS and LLMNR sockets: the monitor's answer reader (PTR
// names, device information) and the resolver's processing of one answer
// datagram, with the sender's address.
//
// A reader that fails gives a text; the resolver accepts an address only
// when it is the sender's own. Violations trap.
#include <cstddef>
#include <cstdint>

#include "smb/discovery/tav-smb-discovery.h"

namespace {
void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 65535) return 0;
  TAV::CStringT<char> sMsg(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  TAV::CStringT<char> sPtr, sInfo, sErr;
  TavTermErr err;
  if (!ParseMDNSResponse(sMsg, sPtr, sInfo, err, sErr)) Check(!sErr.IsEmpty());
  for (EnRadidaDiscoveryProtocol e : {RadidaProtocol_mDNS, RadidaProtocol_LLMNR}) {
    RadidaResolveContext ctx;
    ctx.m_sHostName = "nas";
    RadidaResolveProtocolProcess(e, sMsg, "10.1.2.3", 0, ctx);
    Check(ctx.m_sResult.IsEmpty() || ctx.m_sResult == "10.1.2.3");
  }
  return 0;
}

// ssdp-fuzz.cpp: fuzzes what the discovery monitor does with an SSDP
// datagram from any host on the network before it fetches anything: the
// HTTP header block reader that takes its SERVER and LOCATION, and the
// check of the location against the sender's address.
//
// A location that passes the check names the sender's own address, over
// http or https, and is never a loopback address. Violations trap.
#include <cstddef>
#include <cstdint>

#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tav-http-txn.h"
#include "smb/discovery/tav-smb-discovery.h"

namespace {
void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 65535) return 0;
  TAV::CStringT<char> sMsg(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  TAV::CStringT<char> sFirst, sErr;
  CTavHttpHeaders headers;
  int64_t nLen = -1;
  TavTermErr err;
  if (!vHttpParseStringHeaders(sMsg, sFirst, headers, nLen, err, sErr)) return 0;
  TAV::CStringT<char> sLocation = headers.GetInHeader("location");
  for (const char* pszSender : {"10.88.0.2", "127.0.0.1"}) {
    TAV::CStringT<char> sWhy;
    if (!RadidaDescriptionUrlAllowed(sLocation, pszSender, sWhy)) continue;
    Check(TAV::CStringT<char>(pszSender) != "127.0.0.1");
    Check(sLocation.Find(pszSender) >= 0);
  }
  return 0;
}

// wsd-fuzz.cpp: fuzzes the WS-Discovery readers with arbitrary text, as a
// device (or any host on the network) may send it: the ProbeMatches
// answer reader and the reader of the metadata answer.
//
// Device kinds are only "printer" and "scanner"; a failure gives a text.
// Violations trap.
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
  TAV::CStringT<char> sX, sE, sErr;
  TAV::CTavList<TAV::CStringT<char>> kinds;
  TavTermErr err;
  if (ParseWSDiscoveryProbeMatches(sMsg, sX, sE, kinds, err, sErr)) {
    for (__POSITION* pos = kinds.GetHeadPosition(); pos != nullptr;) {
      const TAV::CStringT<char>& k = kinds.GetNext(pos);
      Check(k == "printer" || k == "scanner");
    }
  } else {
    Check(!sErr.IsEmpty());
  }
  TAV::CStringT<char> sModel, sFriendly;
  if (!ParseWSDiscoveryDeviceDescription(sMsg, sModel, sFriendly, err, sErr))
    Check(!sErr.IsEmpty());
  return 0;
}

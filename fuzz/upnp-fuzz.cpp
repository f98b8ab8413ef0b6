// upnp-fuzz.cpp: fuzzes what a LAN peer sends the UPnP client: device
// descriptions, SOAP replies and SSDP datagrams, with arbitrary bytes.
//
// The first byte picks the reader, the rest is the document:
//   0: a device description. The tree must be consistent (each embedded
//      device's parent is the device that lists it), the collected
//      WANIPConnection services must have distinct control URLs, and the
//      texts must build. The parser's owner frees the tree (under ASan a
//      leak is a failure).
//   1: a SOAP reply. Every stored name is lower case; the mapping record
//      made from the values has 16-bit ports; the same parser object then
//      reads a known fault correctly (a final parse resets it).
//   2: an SSDP datagram: a refusal carries a text.
// Violations trap.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "portable/net/upnp/tav-upnp.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

void CheckTree(const TavUpnpDevice& device, int nDepth) {
  Check(nDepth < 100000);
  for (__POSITION* pos = device.m_devices.GetHeadPosition(); pos;) {
    const TavUpnpDevice* pChild = device.m_devices.GetNext(pos);
    Check(pChild->m_pParent == &device);
    CheckTree(*pChild, nDepth + 1);
  }
}

void Description(const CStr& sText) {
  TavUpnpDeviceParser parser;
  CStr sErr;
  parser.Parse(sText, sErr, true);
  std::unique_ptr<TavUpnpDevice> pRoot(parser.m_pRoot);
  if (!pRoot) return;
  Check(pRoot->m_pParent == nullptr);
  CheckTree(*pRoot, 0);
  TavUpnpServiceList services;
  bool bAdded = false;
  TavUpnpFindAddService(*pRoot, ":WANIPConnection:", services, bAdded);
  Check(bAdded == !services.IsEmpty());
  for (__POSITION* p1 = services.GetHeadPosition(); p1;) {
    __POSITION* p2 = p1;
    const TavUpnpService& s1 = services.GetNext(p1);
    services.GetNext(p2);
    while (p2) Check(!(services.GetNext(p2).ControlURL == s1.ControlURL));
  }
  pRoot->SetUrlBase("http://10.0.0.1/");
  Check(!pRoot->ToString().IsEmpty());
}

void Reply(const CStr& sText) {
  TavUpnpResponseParser parser;
  CStr sErr;
  parser.Parse(sText, sErr, true);
  for (__POSITION* pos = parser.m_params.GetStartPosition(); pos;) {
    CStr sKey = parser.m_params.GetNext(pos)->m_key;
    CStr sLower = sKey;
    sLower.MakeLower();
    Check(sKey == sLower);
  }
  TavUpnpPortMapping m;
  m.MakeFromParams(parser.m_params);
  Check(m.m_nExternalPort >= 0 && m.m_nExternalPort <= 65535);
  Check(m.m_nInternalPort >= 0 && m.m_nInternalPort <= 65535);
  parser.m_params.RemoveAll();
  Check(parser.Parse("<Envelope><Body><Fault><errorCode>713</errorCode></Fault></Body></Envelope>",
                     sErr, true));
  CStr sCode;
  Check(parser.m_params.Lookup(CStr("errorcode"), sCode) && sCode == "713");
}

void Datagram(const CStr& sText) {
  TavTermErr err;
  CStr sErr;
  if (!PreProcessSSDPMessage(sText, "urn:schemas-upnp-org:service:WANIPConnection",
                             "urn:dslforum-org:service:WANIPConnection", err, sErr))
    Check(!sErr.IsEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1 || nSize > (1 << 20)) return 0;
  CStr sText(reinterpret_cast<const char*>(pData + 1), static_cast<int>(nSize - 1));
  switch (pData[0] % 3) {
    case 0: Description(sText); break;
    case 1: Reply(sText); break;
    default: Datagram(sText); break;
  }
  return 0;
}

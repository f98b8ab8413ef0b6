// tav-upnp-device.cpp: the service and device records of UPnP device
// descriptions, the description parser and the collection of services.
#include "portable/net/upnp/tav-upnp.h"

namespace {
using CStr = TAV::CStringT<char>;

bool Is(const CStr& sName, const char* psz) { return sName.CompareNoCase(psz) == 0; }
}  // namespace

CStr TavUpnpService::ToString() const {
  CStr s;
  s.Format("DeviceName='%s'\nServiceType='%s'\nServiceID='%s'\nControlURL='%s'\n"
           "EventSubURL='%s'\nSCDPURL='%s'\nUrlBase='%s'\n",
           DeviceName.GetRawString(), ServiceType.GetRawString(), ServiceID.GetRawString(),
           ControlURL.GetRawString(), EventSubURL.GetRawString(), SCDPURL.GetRawString(),
           UrlBase.GetRawString());
  return s;
}

TavUpnpDevice::~TavUpnpDevice() {
  m_services.RemoveAll();
  for (__POSITION* pos = m_devices.GetHeadPosition(); pos;) delete m_devices.GetNext(pos);
  m_devices.RemoveAll();
}

void TavUpnpDevice::SetUrlBase(const CStr& sBase) {
  for (__POSITION* pos = m_services.GetHeadPosition(); pos;) m_services.GetNext(pos).UrlBase = sBase;
  for (__POSITION* pos = m_devices.GetHeadPosition(); pos;) m_devices.GetNext(pos)->SetUrlBase(sBase);
}

void TavUpnpDevice::CopyWithServicesTo(TavUpnpDevice& other) const {
  other.m_sDeviceType = m_sDeviceType;
  other.m_sPresentationUrl = m_sPresentationUrl;
  other.m_sFriendlyName = m_sFriendlyName;
  other.m_sManufacturer = m_sManufacturer;
  other.m_sModelDescription = m_sModelDescription;
  other.m_sModelName = m_sModelName;
  other.m_sModelNumber = m_sModelNumber;
  other.m_sUDN = m_sUDN;
  other.m_sCompatibleId = m_sCompatibleId;
  other.m_services.Copy(m_services);
  for (__POSITION* pos = other.m_devices.GetHeadPosition(); pos;) delete other.m_devices.GetNext(pos);
  other.m_devices.RemoveAll();
  other.m_pParent = nullptr;
}

CStr TavUpnpDevice::ToString() const {
  CStr s;
  s.Format("DeviceType: '%s'\nPresentationUrl: '%s'\nFriendlyName: '%s'\nManufacturer: '%s'\n"
           "ModelName: '%s'\nModelNumber: '%s'\nModelDescription: '%s'\nUDN: '%s'\n"
           "X_CompatibleId: '%s'\nServices:\n",
           m_sDeviceType.GetRawString(), m_sPresentationUrl.GetRawString(),
           m_sFriendlyName.GetRawString(), m_sManufacturer.GetRawString(),
           m_sModelName.GetRawString(), m_sModelNumber.GetRawString(),
           m_sModelDescription.GetRawString(), m_sUDN.GetRawString(),
           m_sCompatibleId.GetRawString());
  for (__POSITION* pos = m_services.GetHeadPosition(); pos;) {
    CStr sService = "    " + m_services.GetNext(pos).ToString();
    sService.Replace("\n", "\n    ");
    if (sService.Right(4) == "    ") sService = sService.Left(sService.GetLength() - 4);
    s += "\n" + sService;
  }
  return s;
}

void TavUpnpDeviceParser::onStart(const CStr& sName, const char**) {
  if (Is(sName, "root")) {
    m_pCurrent = nullptr;
    return;
  }
  if (Is(sName, "device")) {
    auto* pDevice = new TavUpnpDevice;
    if (m_pCurrent) {
      pDevice->m_pParent = m_pCurrent;
      m_pCurrent->m_devices.AddTail(pDevice);
    } else if (!m_pRoot) {
      m_pRoot = pDevice;
    } else {
      // A second top-level device: kept under the root, so that the
      // parse's owner frees it with the root.
      pDevice->m_pParent = m_pRoot;
      m_pRoot->m_devices.AddTail(pDevice);
    }
    m_pCurrent = pDevice;
    return;
  }
  if (Is(sName, "service") && m_pCurrent) {
    TavUpnpService service;
    service.DeviceName = m_pRoot ? m_pRoot->m_sFriendlyName : CStr();
    service.UrlBase = m_sUrlBase;
    m_pCurrent->m_services.AddTail(service);
  }
}

void TavUpnpDeviceParser::onEnd(const CStr& sName) {
  if (Is(sName, "root")) {
    m_pCurrent = nullptr;
  } else if (Is(sName, "device") && m_pCurrent) {
    m_pCurrent = m_pCurrent->m_pParent;
  }
}

void TavUpnpDeviceParser::onCharData(const CStr& sText) {
  CStr sName = Innermost();
  if (Is(sName, "URLBase")) {
    m_sUrlBase = sText;
    return;
  }
  if (!m_pCurrent) return;
  TavUpnpDevice& d = *m_pCurrent;
  struct {
    const char* pszName;
    CStr TavUpnpDevice::*pField;
  } const kDeviceFields[] = {
      {"deviceType", &TavUpnpDevice::m_sDeviceType},
      {"presentationURL", &TavUpnpDevice::m_sPresentationUrl},
      {"friendlyName", &TavUpnpDevice::m_sFriendlyName},
      {"manufacturer", &TavUpnpDevice::m_sManufacturer},
      {"modelDescription", &TavUpnpDevice::m_sModelDescription},
      {"modelName", &TavUpnpDevice::m_sModelName},
      {"modelNumber", &TavUpnpDevice::m_sModelNumber},
      {"UDN", &TavUpnpDevice::m_sUDN},
      {"X_compatibleId", &TavUpnpDevice::m_sCompatibleId},
  };
  for (const auto& f : kDeviceFields) {
    if (Is(sName, f.pszName)) {
      d.*f.pField = sText;
      return;
    }
  }
  if (d.m_services.IsEmpty()) return;
  TavUpnpService& s = d.m_services.GetTail();
  struct {
    const char* pszName;
    CStr TavUpnpService::*pField;
  } const kServiceFields[] = {
      {"serviceType", &TavUpnpService::ServiceType}, {"serviceId", &TavUpnpService::ServiceID},
      {"controlURL", &TavUpnpService::ControlURL},   {"eventSubURL", &TavUpnpService::EventSubURL},
      {"SCPDURL", &TavUpnpService::SCDPURL},
  };
  for (const auto& f : kServiceFields) {
    if (Is(sName, f.pszName)) {
      s.*f.pField = sText;
      return;
    }
  }
}

void TavUpnpFindAddService(const TavUpnpDevice& device, const char* pszFragment,
                           TavUpnpServiceList& services, bool& bAdded) {
  for (__POSITION* pos = device.m_services.GetHeadPosition(); pos;) {
    const TavUpnpService& s = device.m_services.GetNext(pos);
    if (s.ServiceType.Find(pszFragment) < 0) continue;
    bool bKnown = false;
    for (__POSITION* p2 = services.GetHeadPosition(); p2 && !bKnown;)
      bKnown = services.GetNext(p2).ControlURL == s.ControlURL;
    if (bKnown) continue;
    services.AddTail(s);
    bAdded = true;
  }
  for (__POSITION* pos = device.m_devices.GetHeadPosition(); pos;)
    TavUpnpFindAddService(*device.m_devices.GetNext(pos), pszFragment, services, bAdded);
}

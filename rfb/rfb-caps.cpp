// rfb-caps.cpp: the capability container.
#include "rfb/rfb-caps.h"

#include <cstring>

RfbCapabilityInfo MakeCapability(uint32_t code, const char* vendor, const char* name) {
  RfbCapabilityInfo c;
  c.code = code;
  strncpy(c.vendorSignature, vendor, 4);
  strncpy(c.nameSignature, name, 8);
  return c;
}

void CapsContainer::add(uint32_t code, const char* vendor, const char* name,
                        const TAV_VNC::StringStorage& desc) {
  TAV_VNC::AutoLock l(&m_lock);
  m_infoByCode[code] = MakeCapability(code, vendor, name);
  m_descriptionByCode[code] = desc;
  m_enabledByCode[code] = false;
}

bool CapsContainer::enable(const RfbCapabilityInfo& info) {
  TAV_VNC::AutoLock l(&m_lock);
  auto it = m_infoByCode.find(info.code);
  if (it == m_infoByCode.end()) return false;
  if (memcmp(it->second.vendorSignature, info.vendorSignature, 4) ||
      memcmp(it->second.nameSignature, info.nameSignature, 8)) {
    m_enabledByCode[info.code] = false;
    return false;
  }
  m_enabledByCode[info.code] = true;
  m_enabledCodes.push_back(info.code);
  return true;
}

bool CapsContainer::isEnabled(uint32_t code) {
  TAV_VNC::AutoLock l(&m_lock);
  auto it = m_enabledByCode.find(code);
  return it != m_enabledByCode.end() && it->second;
}

size_t CapsContainer::getEnabledCount() {
  TAV_VNC::AutoLock l(&m_lock);
  return m_enabledCodes.size();
}

uint32_t CapsContainer::getEnabledCode(size_t i) {
  TAV_VNC::AutoLock l(&m_lock);
  return i < m_enabledCodes.size() ? m_enabledCodes[i] : 0;
}

void CapsContainer::getEnabledCodes(std::vector<uint32_t>& out) {
  TAV_VNC::AutoLock l(&m_lock);
  out = m_enabledCodes;
}

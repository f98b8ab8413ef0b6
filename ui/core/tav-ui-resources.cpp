// tav-ui-resources.cpp: the core's inert forms of the resource types.
#include "ui/core/tav-ui-resources.h"

namespace {
CTavUIResourceManager g_coreResourceManager;
CTavUIResourceManager* g_pResourceManager = nullptr;
}  // namespace

TAV::CStringT<char16_t> CTavUIImage::ToString() const {
  TAV::CStringT<char16_t> s;
  s.Format(u"%dx%d", m_nWidth, m_nHeight);
  return s;
}

CTavUIImage* CTavUIResourceManager::GetImage(const CTavUIStylePropertySet*) { return nullptr; }

CTavUIResourceManager* CTavUIResourceManager::GetResourceManager() {
  return g_pResourceManager != nullptr ? g_pResourceManager : &g_coreResourceManager;
}

void CTavUIResourceManager::SetResourceManager(CTavUIResourceManager* pManager) {
  g_pResourceManager = pManager;
}

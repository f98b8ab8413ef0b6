// tav-policy.cpp: the policy table and its lookups.

#include "portable/formats/tav-policy.h"

#include <atomic>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-registry.h"

namespace {

std::atomic<CQzOption*> g_policies{nullptr};

CQzOption* Find(const char* pszName) {
  for (CQzOption* p = g_policies.load(std::memory_order_acquire);
       p != nullptr && p->m_eType != CQzOption::enOptionEnd; p++) {
    if (p->m_sName == pszName) return p;
  }
  return nullptr;
}

}  // namespace

CQzOption::CQzOption(enOptionType eType, const char* pszName, const char* pszText2,
                     const char* pszValue)
    : m_eType(eType),
      m_sName(pszName),
      m_sText2(pszText2),
      m_sValue(pszValue),
      m_bFlag(std::strcmp(pszValue, "yes") == 0) {}

bool LoadPolicies(bool bLoad, const char16_t* pszKeyPath, CQzOption* pTable,
                  TAV::CStringT<char>& /*sErr*/) {
  g_policies.store(pTable, std::memory_order_release);
  if (!bLoad || pTable == nullptr) return true;
  for (CQzOption* p = pTable; p->m_eType != CQzOption::enOptionEnd; p++) {
    TAV::CStringT<char16_t> sName = GfUtf8ToUnicode(p->m_sName);
    if (p->m_eType == CQzOption::enOptionYesNo) {
      uint32_t nValue = 0;
      GfGetKeyValueSilent(nValue, u"HKEY_LOCAL_MACHINE", pszKeyPath, sName, 0);
      p->m_bFlag = nValue != 0;
      p->m_sValue = p->m_bFlag ? "yes" : "no";
    } else {
      GfGetKeyValueSilentA(p->m_sValue, u"HKEY_LOCAL_MACHINE", pszKeyPath, sName, 0);
    }
  }
  return true;
}

void NullifyPolicies() {
  for (CQzOption* p = g_policies.load(std::memory_order_acquire);
       p != nullptr && p->m_eType != CQzOption::enOptionEnd; p++) {
    p->m_bFlag = false;
    p->m_sValue.Empty();
  }
}

const CQzOption& GetPolicy(const char* pszName) {
  static const CQzOption no_opt(CQzOption::enOptionEnd, "", "", "");
  const CQzOption* p = Find(pszName);
  return p != nullptr ? *p : no_opt;
}

bool SetPolicy(const char* pszName, bool bValue) {
  CQzOption* p = Find(pszName);
  if (p == nullptr || p->m_eType != CQzOption::enOptionYesNo) return false;
  p->m_bFlag = bValue;
  return true;
}

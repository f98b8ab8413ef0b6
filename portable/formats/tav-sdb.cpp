// tav-sdb.cpp: the shared byte blocks, the variant's order and texts, and
// the tree root's Clear.
#include "portable/formats/tav-sdb.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "portable/core/tav-string-util.h"

using CWStr = TAV::CStringT<char16_t>;

CTavKvBinaryValue::CTavKvBinaryValue(const CTavKvBinaryValue& other) : m_pBlock(other.m_pBlock) {
  if (m_pBlock != nullptr) m_pBlock->nRefs.fetch_add(1, std::memory_order_relaxed);
}

CTavKvBinaryValue::CTavKvBinaryValue(const void* pData, uint64_t nSize) { Set(pData, nSize); }

CTavKvBinaryValue& CTavKvBinaryValue::operator=(const CTavKvBinaryValue& other) {
  if (other.m_pBlock == m_pBlock) return *this;
  ReleaseData();
  m_pBlock = other.m_pBlock;
  if (m_pBlock != nullptr) m_pBlock->nRefs.fetch_add(1, std::memory_order_relaxed);
  return *this;
}

void CTavKvBinaryValue::Set(const void* pData, uint64_t nSize) {
  unsigned char* p = GetCleanBuffer(nSize);
  if (nSize > 0) memcpy(p, pData, nSize);
}

unsigned char* CTavKvBinaryValue::GetCleanBuffer(uint64_t nSize) {
  ReleaseData();
  if (nSize > SIZE_MAX - sizeof(Block)) throw std::bad_alloc();
  void* pMem = calloc(1, sizeof(Block) + nSize);
  if (pMem == nullptr) throw std::bad_alloc();
  m_pBlock = new (pMem) Block{{1}, nSize};
  return m_pBlock->Bytes();
}

void CTavKvBinaryValue::ReleaseData() {
  if (m_pBlock == nullptr) return;
  if (m_pBlock->nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    m_pBlock->~Block();
    free(m_pBlock);
  }
  m_pBlock = nullptr;
}

uint64_t CTavKvBinaryValue::GetSize() const { return m_pBlock != nullptr ? m_pBlock->nSize : 0; }

const unsigned char* CTavKvBinaryValue::GetData() const {
  return m_pBlock != nullptr ? m_pBlock->Bytes() : nullptr;
}

int CTavKvBinaryValue::Compare(const CTavKvBinaryValue& other) const {
  if (m_pBlock == other.m_pBlock) return 0;
  const uint64_t n1 = GetSize(), n2 = other.GetSize();
  if (n1 != n2) return n1 < n2 ? -1 : 1;
  if (n1 == 0) return 0;
  return memcmp(GetData(), other.GetData(), n1);
}

CWStr CTavKvBinaryValue::ToString() const {
  if (m_pBlock == nullptr) return CWStr(u"(null)");
  CWStr s(u"[");
  static const char16_t kHex[] = u"0123456789ABCDEF";
  for (uint64_t i = 0; i < m_pBlock->nSize; ++i) {
    s.AppendChar(kHex[m_pBlock->Bytes()[i] >> 4]);
    s.AppendChar(kHex[m_pBlock->Bytes()[i] & 15]);
  }
  s.AppendChar(u']');
  return s;
}

CTavKeyValueTree_CVariant::CTavKeyValueTree_CVariant(const char* pszUtf8)
    : m_nType(kStringNoCase), m_s(GfUtf8ToUnicode(pszUtf8)) {}

int CTavKeyValueTree_CVariant::Compare(const CTavKeyValueTree_CVariant& other) const {
  if (m_nType != other.m_nType) return m_nType < other.m_nType ? -1 : 1;
  switch (m_nType) {
    case kInt:
      return m_n < other.m_n ? -1 : (m_n > other.m_n ? 1 : 0);
    case kBinary:
      return m_bin.Compare(other.m_bin);
    case kString:
      return m_s.Compare(other.m_s.GetRawString());
    default:
      return m_s.CompareNoCase(other.m_s.GetRawString());
  }
}

bool CTavKeyValueTree_CVariant::IsEmpty() const {
  switch (m_nType) {
    case kInt:
      return m_n == 0;
    case kBinary:
      return m_bin.GetSize() == 0;
    default:
      return m_s.IsEmpty();
  }
}

CWStr CTavKeyValueTree_CVariant::ToString() const {
  CWStr s;
  switch (m_nType) {
    case kInt:
      s = GfUtf8ToUnicode(TAV::CStringT<char>().Format("%lld", static_cast<long long>(m_n)));
      break;
    case kBinary:
      s = CWStr(u"bin:") + m_bin.ToString();
      break;
    default:
      s = CWStr(u"'") + GfPrintable(m_s) + CWStr(u"'");
      break;
  }
  return s;
}

void CTavKeyValueTree::Clear() {
  RemoveAll();
  m_value = CValue();
}

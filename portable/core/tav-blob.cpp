// tav-blob.cpp: the byte blob's buffer, copies, log forms and the data
// coding of its Tic text form.
#include "portable/core/tav-blob.h"

#include <cstring>
#include <new>

#include "portable/core/tav-string-util.h"

namespace {

// A buffer of `n` bytes; raises the containers' out-of-memory exception
// when there is none, which a negative count also gives.
uint8_t* AllocBytes(int n) {
  // Tested before the cast to size_t, which would turn -1 into the largest possible size.
  if (n < 0) throw TAV::CTavMemoryException();
  uint8_t* p = new (std::nothrow) uint8_t[size_t(n)];
  if (p == nullptr) throw TAV::CTavMemoryException();
  return p;
}

}  // namespace

CTavBlob::CTavBlob(const void* pData, size_t nLen) {
  // Must precede the narrowing to int. A length of 0 passes and still allocates, so the pointer is
  // then non-null, unlike a default blob's.
  if (nLen > size_t(INT32_MAX)) throw TAV::CTavMemoryException();
  m_pBytes = AllocBytes(int(nLen));
  if (nLen > 0) memcpy(m_pBytes, pData, nLen);
  m_nLen = int32_t(nLen);
}

CTavBlob::CTavBlob(const CTavBlob& other) : CTavBlob() {
  // A null source stays null here, while an empty one with a buffer gets a buffer of its own.
  if (other.m_pBytes != nullptr) {
    m_pBytes = AllocBytes(other.m_nLen);
    memcpy(m_pBytes, other.m_pBytes, other.GetLength());
  }
  m_nLen = other.m_nLen;
}

CTavBlob& CTavBlob::operator=(const CTavBlob& other) {
  if (&other == this) return *this;
  // Copying first means a failed allocation throws while this blob still holds its old bytes.
  CTavBlob copy(other);
  delete[] m_pBytes;
  m_pBytes = copy.m_pBytes;
  m_nLen = copy.m_nLen;
  // Without this the local's destructor would free the buffer just taken over.
  copy.m_pBytes = nullptr;
  return *this;
}

bool CTavBlob::operator==(const CTavBlob& other) const noexcept {
  // The zero test keeps null pointers away from memcmp and makes a null blob equal to an empty
  // allocated one.
  return m_nLen == other.m_nLen &&
         (m_nLen == 0 || memcmp(m_pBytes, other.m_pBytes, GetLength()) == 0);
}

uint8_t* CTavBlob::SetLen(int n) {
  uint8_t* p = AllocBytes(n);
  delete[] m_pBytes;
  m_pBytes = p;
  m_nLen = n;
  return p;
}

void CTavBlob::SetLenCopy(int n) {
  if (n == 0) {
    delete[] m_pBytes;
    m_pBytes = nullptr;
    m_nLen = 0;
    return;
  }
  // Going from 10 bytes to 4 keeps 4, and from 4 to 10 also keeps 4. A negative n reaches
  // AllocBytes, which throws before anything is freed.
  GrowTo(n, m_nLen < n ? m_nLen : n);
}

void CTavBlob::GrowTo(int n, int nKeep) {
  uint8_t* p = AllocBytes(n);
  // nKeep must not exceed the old or the new buffer; callers ensure this.
  if (nKeep > 0) memcpy(p, m_pBytes, size_t(nKeep));
  delete[] m_pBytes;
  m_pBytes = p;
  m_nLen = n;
}

TAV::CStringT<char> CTavBlob::StrA() const { return GfPrintableA(m_pBytes, m_nLen); }

TAV::CStringT<char> CTavBlob::BytesA() const {
  static const char kHex[] = "0123456789abcdef";
  TAV::CStringT<char> s;
  s.Preallocate(96);
  for (int i = 0; i < m_nLen; ++i) {
    // High half first: 0xAB gives 10, then 11, so "ab".
    s += kHex[m_pBytes[i] >> 4];
    s += kHex[m_pBytes[i] & 15];
    s += '-';
  }
  return s;
}

TAV::CStringT<char> CTavBlob::TicEscaped() const {
  static const char kHex[] = "0123456789ABCDEF";
  TAV::CStringT<char> s;
  if (m_nLen == 0) return s;
  // Three characters a byte at most, cut to what was written; a text that
  // long cannot be a string.
  if (m_nLen > (INT32_MAX - 1) / 3) throw TAV::CTavMemoryException();
  char* pOut = s.GetBuffer(3 * m_nLen);
  if (pOut == nullptr) throw TAV::CTavMemoryException();
  int n = 0;
  for (int i = 0; i < m_nLen; ++i) {
    const uint8_t ch = m_pBytes[i];
    if (ch < 0x20 || ch >= 0x7F || ch == '\\') {
      pOut[n++] = '\\';
      pOut[n++] = kHex[ch >> 4];
      pOut[n++] = kHex[ch & 15];
    } else {
      pOut[n++] = char(ch);
    }
  }
  // Bytes 41 0A reserve 6 characters but write "A\0A", so n is 4.
  s.ReleaseBufferSetLength(n);
  return s;
}

// GetTic tests for the negative result before combining digits: '5' and 'C' give 5 * 16 + 12 = 92,
// the backslash.
int CTavBlob::TicHexValue(unsigned char ch) noexcept {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool CTavBlob::Fail(TavTermErr& err, TAV::CStringT<char>& sErr, const TAV::CStringT<char>& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

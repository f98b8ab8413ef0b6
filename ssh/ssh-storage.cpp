// ssh-storage.cpp: the wire buffer of SSH requests (ssh-storage.h).
#include "ssh/ssh-storage.h"

// Values are appended big-endian at the end of one byte string and read back from a cursor that
// moves on only when the whole value was there; strings travel as a 32-bit length and their bytes,
// so both string methods build on the integer ones.
void SSHStorage::PutUint32(uint32_t n) {
  char a[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
               static_cast<char>(n)};
  m_data.append(a, 4);
}

void SSHStorage::PutByte(uint8_t b) { m_data.push_back(static_cast<char>(b)); }

void SSHStorage::PutBytes(const void* p, size_t n) {
  if (n > 0) m_data.append(static_cast<const char*>(p), n);
}

void SSHStorage::PutString(const void* p, size_t n) {
  PutUint32(static_cast<uint32_t>(n));
  PutBytes(p, n);
}

bool SSHStorage::GetUint32(uint32_t& n) {
  // The subtraction cannot wrap, because the cursor advances only after a check like this one.
  if (m_data.size() - m_nRead < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(m_data.data()) + m_nRead;
  n = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  m_nRead += 4;
  return true;
}

bool SSHStorage::GetByte(uint8_t& b) {
  if (m_nRead >= m_data.size()) return false;
  b = static_cast<uint8_t>(m_data[m_nRead++]);
  return true;
}

bool SSHStorage::GetString(std::string& s) {
  // Reading the length moves the cursor by 4, so this position is put back when fewer bytes follow
  // than the length announces.
  size_t nAt = m_nRead;
  uint32_t n = 0;
  if (!GetUint32(n)) return false;
  if (m_data.size() - m_nRead < n) {
    m_nRead = nAt;
    return false;
  }
  s.assign(m_data, m_nRead, n);
  m_nRead += n;
  return true;
}

bool SSHStorage::Trim(TavTermErr& err, CStr& sErr) {
  if (m_nRead > m_data.size()) {
    err = TavTErr_Failure;
    sErr = "SSHStorage: read cursor beyond the payload";
    return false;
  }
  m_data.shrink_to_fit();
  return true;
}

// ssh-storage.h: `SSHStorage`, the big-endian wire buffer of SSH requests:
// 32-bit integers, single bytes, raw bytes and length-prefixed strings
// written at the end and read from a cursor.
//
//   SSHStorage data;
//   data.PutString("xterm"); data.PutUint32(80); data.PutUint32(24); ...
//   if (!data.Trim(err, sErr)) ...
//   pConn->ChannelSpecificRequest(nChannel, "pty-req", data, true, err, sErr);
//
// Reads fail (false) past the end and leave the cursor where it was.
#pragma once

#include <cstdint>
#include <string>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class SSHStorage {
 public:
  using CStr = TAV::CStringT<char>;

  void PutUint32(uint32_t n);
  void PutByte(uint8_t b);
  void PutBytes(const void* p, size_t n);
  void PutString(const void* p, size_t n);
  void PutString(const CStr& s) { PutString(s.GetRawString(), static_cast<size_t>(s.GetLength())); }

  bool GetUint32(uint32_t& n);
  bool GetByte(uint8_t& b);
  bool GetString(std::string& s);

  // Drops the room beyond the payload; false (kind 6) when the read
  // cursor lies beyond it.
  bool Trim(TavTermErr& err, CStr& sErr);
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_data.data()); }
  size_t Size() const { return m_data.size(); }
  void Rewind() { m_nRead = 0; }
  void Clear() {
    m_data.clear();
    m_nRead = 0;
  }

 private:
  std::string m_data;
  size_t m_nRead = 0;
};

// tav-smb-unit.cpp: the wire-unit base, its encoders and the GUID helpers.
#include "smb/tav-smb-unit.h"

#include <cstring>

using Str = TAV::CStringT<char>;

// Moves fixed-width fields between memory and integers for the wire units, and supplies GUID
// comparison and the size checks around a write. Position and running count are references that
// each encoder or decoder advances together, so a unit's fields are handled by plain calls in wire
// order. Composite fields such as GUIDs and FILETIMEs are built from the smaller calls and inherit
// their byte order. A writing unit calls BufferWriteCheck before its first field and can compare
// its final count through AfterWriteCheck.
bool TavIsNullGuid(const TavPortGUID& g) {
  if (g.Data1 || g.Data2 || g.Data3) return false;
  for (unsigned char c : g.Data4)
    if (c) return false;
  return true;
}

bool TavIsEqualGuid(const TavPortGUID& a, const TavPortGUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, 8) == 0;
}

void TavNullifyGuid(TavPortGUID& g) { std::memset(&g, 0, sizeof(g)); }

// Reached when a derived unit does not override it, as with a unit that is meant for reading
// alone; nWritten is left untouched.
bool TavSmbProtocolUnit::Write(unsigned char*, unsigned long, unsigned long&, TavTermErr& err,
                               Str& sErr) {
  TAV_ASSERT_EX(false, 0, "FALSE", 1);
  err = TavTErr_Failure;
  sErr = "TavSmbProtocolUnit::Write: not implemented";
  return false;
}

bool TavSmbProtocolUnit::Read(unsigned char*, unsigned long, unsigned long&, TavTermErr& err,
                              Str& sErr) {
  TAV_ASSERT_EX(false, 0, "FALSE", 1);
  err = TavTErr_Failure;
  sErr = "TavSmbProtocolUnit::Read: not implemented";
  return false;
}

void TavSmbProtocolUnit::Put8(uint8_t v, unsigned char*& p, unsigned long& n) {
  *p++ = v;
  n += 1;
}
// Low byte first: 0x1234 is stored as 34 12. The BE variants store 12 34.
void TavSmbProtocolUnit::Put16(uint16_t v, unsigned char*& p, unsigned long& n) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p += 2;
  n += 2;
}
void TavSmbProtocolUnit::Put16BE(uint16_t v, unsigned char*& p, unsigned long& n) {
  tav_poke_num_BE<unsigned short>(v, p);
  p += 2;
  n += 2;
}
void TavSmbProtocolUnit::Put32(uint32_t v, unsigned char*& p, unsigned long& n) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  p += 4;
  n += 4;
}
void TavSmbProtocolUnit::Put32BE(uint32_t v, unsigned char*& p, unsigned long& n) {
  // The shift runs 24, 16, 8, 0, so the top byte lands at p[0].
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  p += 4;
  n += 4;
}
void TavSmbProtocolUnit::Put64(uint64_t v, unsigned char*& p, unsigned long& n) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  p += 8;
  n += 8;
}
void TavSmbProtocolUnit::Put64BE(uint64_t v, unsigned char*& p, unsigned long& n) {
  tav_poke_num_BE<unsigned long long>(v, p);
  p += 8;
  n += 8;
}
void TavSmbProtocolUnit::PutBlob(const void* pSrc, unsigned long nLen, unsigned char*& p,
                                 unsigned long& n) {
  // A zero length may come with a null source, and memcpy must not be given a null pointer even
  // for zero bytes.
  if (nLen) std::memcpy(p, pSrc, nLen);
  p += nLen;
  n += nLen;
}
// The first three fields go out low byte first and the last eight bytes as they stand, so a GUID
// text starting 4b324fc8 begins on the wire with c8 4f 32 4b.
void TavSmbProtocolUnit::PutGUID(const TavPortGUID& g, unsigned char*& p, unsigned long& n) {
  Put32(g.Data1, p, n);
  Put16(g.Data2, p, n);
  Put16(g.Data3, p, n);
  PutBlob(g.Data4, 8, p, n);
}
void TavSmbProtocolUnit::PutFILETIME(const _FILETIME& t, unsigned char*& p, unsigned long& n) {
  Put32(t.dwLowDateTime, p, n);
  Put32(t.dwHighDateTime, p, n);
}

uint8_t TavSmbProtocolUnit::Get8(const unsigned char*& p, unsigned long& n) {
  n += 1;
  return *p++;
}
uint16_t TavSmbProtocolUnit::Get16(const unsigned char*& p, unsigned long& n) {
  uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
  p += 2;
  n += 2;
  return v;
}
uint16_t TavSmbProtocolUnit::Get16BE(const unsigned char*& p, unsigned long& n) {
  uint16_t v = tav_peek_num_BE<unsigned short>(p);
  p += 2;
  n += 2;
  return v;
}
uint32_t TavSmbProtocolUnit::Get32(const unsigned char*& p, unsigned long& n) {
  // Each byte is widened to uint32_t before the shift; a plain byte would promote to int, and a
  // top byte of 0x80 or more shifted by 24 would run into the sign bit.
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
  p += 4;
  n += 4;
  return v;
}
uint32_t TavSmbProtocolUnit::Get32BE(const unsigned char*& p, unsigned long& n) {
  uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
               uint32_t(p[3]);
  p += 4;
  n += 4;
  return v;
}
int32_t TavSmbProtocolUnit::Get32SBE(const unsigned char*& p, unsigned long& n) {
  int32_t v = tav_peek_num_BE<int>(p);
  p += 4;
  n += 4;
  return v;
}
uint64_t TavSmbProtocolUnit::Get64(const unsigned char*& p, unsigned long& n) {
  uint64_t v = 0;
  // Runs from the last byte down, so p[7] ends up in the top eight bits and p[0] in the lowest.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  p += 8;
  n += 8;
  return v;
}
// The same eight bytes taken as two's complement: all FF gives -1.
int64_t TavSmbProtocolUnit::GetS64(const unsigned char*& p, unsigned long& n) {
  return static_cast<int64_t>(Get64(p, n));
}
uint64_t TavSmbProtocolUnit::Get64BE(const unsigned char*& p, unsigned long& n) {
  uint64_t v = tav_peek_num_BE<unsigned long long>(p);
  p += 8;
  n += 8;
  return v;
}
// Copies without looking at how much input is left; the caller must have compared nLen with the
// remaining bytes.
void TavSmbProtocolUnit::GetBlob(void* pDst, unsigned long nLen, const unsigned char*& p,
                                 unsigned long& n) {
  if (nLen) std::memcpy(pDst, p, nLen);
  p += nLen;
  n += nLen;
}
void TavSmbProtocolUnit::GetGUID(TavPortGUID& g, const unsigned char*& p, unsigned long& n) {
  g.Data1 = Get32(p, n);
  g.Data2 = Get16(p, n);
  g.Data3 = Get16(p, n);
  GetBlob(g.Data4, 8, p, n);
}
void TavSmbProtocolUnit::GetFILETIME(_FILETIME& t, const unsigned char*& p, unsigned long& n) {
  t.dwLowDateTime = Get32(p, n);
  t.dwHighDateTime = Get32(p, n);
}

bool TavSmbProtocolUnit::BufferWriteCheck(unsigned char* pBuf, unsigned long nNeeded,
                                          unsigned long nSize, unsigned long& nWritten,
                                          TavTermErr& err, Str& sErr) {
  // nWritten changes on the failing path alone. On success the unit has to do its own counting.
  if (pBuf && nSize >= nNeeded) return true;
  sErr = "buffer too small";
  err = kTavErrBufferTooSmall;
  nWritten = nNeeded;
  return false;
}

// Catches a unit whose computed size and field calls have drifted apart, for instance when a field
// was added to one of them. By then the bytes are already in the buffer.
bool TavSmbProtocolUnit::AfterWriteCheck(const Str& sName, unsigned long nRequired,
                                         unsigned long nWritten, TavTermErr& err, Str& sErr) {
  if (nRequired == nWritten) return true;
  TAV_ASSERT_EX(false, 0, "FALSE", 0);
  sErr.Format("%s write size mismatch (required %d != written %d)", sName.GetRawString(),
              static_cast<int>(nRequired), static_cast<int>(nWritten));
  err = TavTErr_Failure;
  return false;
}

// Zero bytes are needed, so a present buffer of whatever size passes, while a null one takes the
// size-report path with nWritten 0.
bool TavSmbNilProtocolUnit::Write(unsigned char* pBuf, unsigned long nSize,
                                  unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  return BufferWriteCheck(pBuf, 0, nSize, nWritten, err, sErr);
}

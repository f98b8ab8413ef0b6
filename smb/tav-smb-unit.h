// tav-smb-unit.h: the base of every SMB wire unit and its field encoders.
//
// A unit serialises itself into a caller's buffer (`Write`) and parses
// itself from one (`Read`). `Write` with no buffer (or a short one) fails
// with "buffer too small", kind 19, and reports the unit's exact size, so a
// sender learns the size by a dry write and allocates its buffer once:
//
//   unsigned long n = 0;
//   unit.Write(nullptr, 0, n, err, sErr);   // false, err 19, n = size
//   std::vector<unsigned char> buf(n);
//   unit.Write(buf.data(), n, n, err, sErr);
//
// The static encoders store a field at a position, advance it and add the
// width to a running count; the decoders do the same in reverse. None of
// them checks bounds: a unit checks the remaining length first.
//
// Thread-safety: no shared state; one unit object is used by one thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-numconv.h"
#include "portable/crypto/tav-encode.h"
#include "portable/core/tav-string.h"

// Error kind of a missing or short output buffer.
inline constexpr TavErrType kTavErrBufferTooSmall = static_cast<TavErrType>(19);


// The GUID of SMB and DCE/RPC is `TavPortGUID` (tav-encode.h); the
// big-endian peeks and pokes are tav-numconv.h's.

// A FILETIME: 100 ns intervals since 1601 as two halves, low first.
struct _FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

bool TavIsNullGuid(const TavPortGUID& guid);
bool TavIsEqualGuid(const TavPortGUID& a, const TavPortGUID& b);
void TavNullifyGuid(TavPortGUID& guid);

class TavSmbProtocolUnit {
 public:
  TavSmbProtocolUnit() = default;
  TavSmbProtocolUnit(const TavSmbProtocolUnit&) {}
  TavSmbProtocolUnit& operator=(const TavSmbProtocolUnit&) { return *this; }
  virtual ~TavSmbProtocolUnit() = default;

  // Not implemented here: a level-1 assertion, then kind 6.
  virtual bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
  virtual bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                    TavTermErr& err, TAV::CStringT<char>& sErr);
  virtual TAV::CStringT<char> StrA() const { return TAV::CStringT<char>(); }
  virtual uint64_t GetMessageID() const { return 0; }
  virtual void SetMessageID(uint64_t) {}
  virtual uint32_t GetStatus() const { return 0; }
  virtual uint16_t GetCreditCharge() const { return 1; }

  static void Put8(uint8_t v, unsigned char*& p, unsigned long& n);
  static void Put16(uint16_t v, unsigned char*& p, unsigned long& n);
  static void Put16BE(uint16_t v, unsigned char*& p, unsigned long& n);
  static void Put32(uint32_t v, unsigned char*& p, unsigned long& n);
  static void Put32BE(uint32_t v, unsigned char*& p, unsigned long& n);
  static void Put64(uint64_t v, unsigned char*& p, unsigned long& n);
  static void Put64BE(uint64_t v, unsigned char*& p, unsigned long& n);
  static void PutBlob(const void* pSrc, unsigned long nLen, unsigned char*& p, unsigned long& n);
  static void PutGUID(const TavPortGUID& g, unsigned char*& p, unsigned long& n);
  static void PutFILETIME(const _FILETIME& t, unsigned char*& p, unsigned long& n);

  static uint8_t Get8(const unsigned char*& p, unsigned long& n);
  static uint16_t Get16(const unsigned char*& p, unsigned long& n);
  static uint16_t Get16BE(const unsigned char*& p, unsigned long& n);
  static uint32_t Get32(const unsigned char*& p, unsigned long& n);
  static uint32_t Get32BE(const unsigned char*& p, unsigned long& n);
  static int32_t Get32SBE(const unsigned char*& p, unsigned long& n);
  static uint64_t Get64(const unsigned char*& p, unsigned long& n);
  static int64_t GetS64(const unsigned char*& p, unsigned long& n);
  static uint64_t Get64BE(const unsigned char*& p, unsigned long& n);
  static void GetBlob(void* pDst, unsigned long nLen, const unsigned char*& p, unsigned long& n);
  static void GetGUID(TavPortGUID& g, const unsigned char*& p, unsigned long& n);
  static void GetFILETIME(_FILETIME& t, const unsigned char*& p, unsigned long& n);
  static void ClearFILETIME(_FILETIME& t) { t.dwLowDateTime = t.dwHighDateTime = 0; }

  // True when the buffer is present and holds `nNeeded`; else "buffer too
  // small", kind 19, `nWritten` = `nNeeded`.
  static bool BufferWriteCheck(unsigned char* pBuf, unsigned long nNeeded, unsigned long nSize,
                               unsigned long& nWritten, TavTermErr& err, TAV::CStringT<char>& sErr);
  // True when the counts agree; else a soft assertion and "%s write size
  // mismatch (required %d != written %d)", kind 6.
  static bool AfterWriteCheck(const TAV::CStringT<char>& sName, unsigned long nRequired,
                              unsigned long nWritten, TavTermErr& err, TAV::CStringT<char>& sErr);
};

// A unit with an empty body (the empty input of an IOCTL).
class TavSmbNilProtocolUnit : public TavSmbProtocolUnit {
 public:
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
};

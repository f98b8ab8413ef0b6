// tav-blob.h: `CTavBlob`, the owned byte buffer with a 32-bit length.
//
// Extended attributes of files, registry values of byte type, cache blocks
// and protocol fields travel in blobs. A blob owns its buffer (null when
// empty by default); copies get a buffer and bytes of their own.
//
// Text form inside Tic records, as `PutTic` writes it: "!", the length in
// decimal, "<", the bytes, ">". A byte below 0x20, from 0x7F up, or the
// backslash is written as a backslash and two upper-case hex digits (0x0A
// as "\0A"); every other byte as itself. So an empty blob is "!0<>" and the
// bytes 41 5C 0A FF are "!4<A\5C\0A\FF>". The reader takes upper-case hex
// digits only, and raw bytes that a writer would have escaped.
//
// The Tic form is read from and written to the byte stream `TavStream`
// through the Tic record primitives (`PutTicChar`, `PutTicStr`,
// `PutTicStrA`, `GetTicInt32No`), which live above this library: `PutTic`
// and `GetTic` are templates over the stream, so a caller that includes the
// stream and Tic headers (portable/streams, portable/formats,
// portable/files) instantiates them there. Their data coding is here.
//
// Failure: `SetLen` with a negative length raises `TAV::CTavMemoryException`,
// as any buffer that cannot be allocated does. The Tic reader fails with
// error kind `TavTErr_Failure` and a text on malformed input, and with the
// stream's error when the stream fails; the blob then holds the bytes read
// so far and is to be discarded.
//
// Thread-safety: none; a blob is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-format.h"
#include "portable/core/tav-string.h"

class CTavBlob {
 public:
  CTavBlob() noexcept = default;
  // A copy of the `nLen` bytes at `pData`. REQUIRES: nLen <= INT32_MAX.
  CTavBlob(const void* pData, size_t nLen);
  CTavBlob(const CTavBlob& other);
  CTavBlob& operator=(const CTavBlob& other);
  ~CTavBlob() { delete[] m_pBytes; }

  // The bytes (null for a default blob) and their count.
  const uint8_t* GetData() const noexcept { return m_pBytes; }
  uint8_t* GetData() noexcept { return m_pBytes; }
  size_t GetLength() const noexcept { return m_nLen < 0 ? 0 : size_t(m_nLen); }
  // Equal lengths and equal bytes.
  bool operator==(const CTavBlob& other) const noexcept;

  // Frees the buffer and allocates a new one of `n` bytes with undefined
  // contents (0 still allocates); returns it. A negative `n` raises
  // `TAV::CTavMemoryException`, the blob unchanged.
  uint8_t* SetLen(int n);
  // Resizes to `n`, keeping the first min(old length, n) bytes (bytes beyond
  // the old length are undefined); 0 frees the buffer and leaves it null. A
  // negative `n` raises `TAV::CTavMemoryException`, the blob unchanged.
  void SetLenCopy(int n);

  // The bytes through `GfPrintableA`: a printable form for logs.
  TAV::CStringT<char> StrA() const;
  // Every byte as "%02x-", the dash also after the last ("00-ab-"); empty
  // for an empty blob.
  TAV::CStringT<char> BytesA() const;

  // Writes the text form; false at the first failed write, with the error
  // that the write set.
  template <class TStream>
  bool PutTic(TStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Reads the text form into the blob. Failures (false): those of
  // `GetTicInt32No` with the field letter "z"; "Posn %d: bad blob length %d"
  // for a negative length; "bad hex char c1" and "bad hex char c2" for a
  // digit after a backslash that is not 0-9 or A-F; "Posn %d: blob
  // delimiter wrong: %c" when ">" does not follow the bytes; the stream's.
  // The declared length is not trusted for allocation: the buffer grows as
  // bytes arrive, so a record that claims more than it holds costs only
  // what it holds.
  template <class TStream>
  bool GetTic(TStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The data part of the text form of the blob's bytes (between "<" and ">").
  TAV::CStringT<char> TicEscaped() const;
  // The value of an upper-case hex digit, -1 for any other byte.
  static int TicHexValue(unsigned char ch) noexcept;

 private:
  // Grows the buffer to hold at least `n` bytes, keeping the first
  // `nKeep`; the length becomes `n`.
  void GrowTo(int n, int nKeep);
  static bool Fail(TavTermErr& err, TAV::CStringT<char>& sErr, const TAV::CStringT<char>& sText);

  uint8_t* m_pBytes = nullptr;  // owned; null in an empty default blob
  int32_t m_nLen = 0;           // the number of bytes
};

template <class TStream>
bool CTavBlob::PutTic(TStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const {
  char szLen[16];
  tav_sprintf(szLen, sizeof szLen, "%d", int(m_nLen));
  return PutTicChar(stream, '!', err, sErr) && PutTicStr(stream, szLen, err, sErr) &&
         PutTicChar(stream, '<', err, sErr) && PutTicStrA(stream, TicEscaped(), err, sErr) &&
         PutTicChar(stream, '>', err, sErr);
}

template <class TStream>
bool CTavBlob::GetTic(TStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  int32_t nLen = 0;
  if (!GetTicInt32No(stream, 'z', '!', '<', nLen, err, sErr)) return false;
  if (nLen < 0) {
    return Fail(
        err, sErr,
        TAV::CStringT<char>().Format("Posn %d: bad blob length %d", int(stream.m_nPos), int(nLen)));
  }
  // Room for what a short record holds at once, more as bytes arrive.
  constexpr int kFirstRoom = 65536;
  SetLen(nLen < kFirstRoom ? nLen : kFirstRoom);
  int nRoom = m_nLen;
  for (int i = 0; i < nLen; i++) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == '\\') {
      unsigned char c1 = 0, c2 = 0;
      if (!stream.GetChar(c1, err, sErr)) return false;
      if (TicHexValue(c1) < 0) return Fail(err, sErr, "bad hex char c1");
      if (!stream.GetChar(c2, err, sErr)) return false;
      if (TicHexValue(c2) < 0) return Fail(err, sErr, "bad hex char c2");
      ch = static_cast<unsigned char>(TicHexValue(c1) * 16 + TicHexValue(c2));
    }
    if (i == nRoom) {
      nRoom = nLen - nRoom < nRoom ? nLen : 2 * nRoom;
      GrowTo(nRoom, i);
    }
    m_pBytes[i] = ch;
  }
  m_nLen = nLen;
  unsigned char chEnd = 0;
  if (!stream.GetChar(chEnd, err, sErr)) return false;
  if (chEnd != '>') {
    return Fail(err, sErr,
                TAV::CStringT<char>().Format("Posn %d: blob delimiter wrong: %c",
                                             int(stream.m_nPos), chEnd));
  }
  return true;
}

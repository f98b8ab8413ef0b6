// tav-stream-mem.cpp: the read-only stream over a caller's memory buffer.
//
// The buffer's length is 64-bit while the base position is 32-bit and
// wraps. Reading by the position would start over at the buffer's first
// byte after 4 GiB and never reach the end, handing out wrong data without
// a word; so the stream reads by its own 64-bit offset and keeps the
// position only as the counter that messages quote.

#include "portable/streams/tav-stream.h"

#include "portable/streams/tav-stream-internal.h"

TavMemReadStream::~TavMemReadStream() {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  Close(err, sErr);
}

bool TavMemReadStream::Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV_ASSERT_EX(bRead, 0, "bRead", 1);
  if (!TavStream::Open(bRead, err, sErr)) return false;
  m_nOffset = 0;
  m_bOpen = true;
  return true;
}

bool TavMemReadStream::GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // A held look-ahead byte was taken from before m_nOffset, which stays.
  if (TakeLookAhead(ch)) return true;
  if (m_nOffset >= m_nLength) {
    return TavStreamFail(err, sErr, TavTErr_EndOfData, "GetChar: end of string");
  }
  ch = m_pData[m_nOffset];
  m_nOffset++;
  m_nPos++;
  return true;
}

bool TavMemReadStream::IsEof() const {
  return m_bRead && !HasLookAhead() && m_nOffset >= m_nLength;
}

bool TavMemReadStream::PutChar(unsigned char, TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV_ASSERT_EX(false, 0, "FALSE", 1);
  return TavStreamFail(err, sErr, TavTErr_Failure, "memory stream is read-only");
}

bool TavMemReadStream::Close(TavTermErr&, TAV::CStringT<char>&) {
  Init();
  m_nOffset = 0;
  return true;
}

void TavMemRead(const unsigned char* pData, uint64_t nLength, TAV::CTavAutoPtr<TavStream>& pOut) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  pOut.Free();
  pOut.Attach(new TavMemReadStream(pData, nLength));
  pOut->Open(true, err, sErr);
}

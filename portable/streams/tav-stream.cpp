// tav-stream.cpp: the stream base and the string stream.

#include "portable/streams/tav-stream.h"

#include <algorithm>
#include <climits>

#include "portable/streams/tav-stream-internal.h"

namespace {

// How far `GetStr` lets its string run ahead of the bytes actually read: a
// declared length from untrusted input costs at most this much memory
// before the data proves it.
constexpr unsigned int kGetStrChunk = 64 * 1024;

}  // namespace

// Leaving the open flag alone lets a failed concrete `Open` be tried again: it returns before
// setting the flag, so the next attempt passes this check.
bool TavStream::Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (m_bOpen) return TavStreamFail(err, sErr, TavTErr_Failure, "Stream already open");
  m_bRead = bRead;
  m_bEof = false;
  m_nLookAhead = -1;
  m_nPos = 0;
  m_nLine = 0;
  return true;
}

bool TavStream::PutStr(const TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(str.GetRawString());
  return PutBytes(p, static_cast<unsigned int>(str.GetLength()), err, sErr);
}

bool TavStream::PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                         TAV::CStringT<char>& sErr) {
  for (unsigned int i = 0; i < nCount; i++) {
    if (!PutChar(pData[i], err, sErr)) return false;
  }
  return true;
}

bool TavStream::GetStr(TAV::CStringT<char>& str, unsigned int nCount, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  // String lengths are `int`; a larger count would turn negative in the casts below.
  if (nCount > static_cast<unsigned int>(INT_MAX - 1)) {
    return TavStreamFail(err, sErr, TavTErr_Failure, "GetStr: byte count too large");
  }
  str.Empty();
  unsigned int nDone = 0;
  while (nDone < nCount) {
    // A count of 150000 is read in rounds of 65536, 65536 and 18928 bytes, and each round starts
    // only when the one before arrived in full.
    unsigned int nChunk = std::min(nCount - nDone, kGetStrChunk);
    // The pointer is fetched anew each round, because growing the string may move its buffer.
    char* p = str.GetBufferSetLength(static_cast<int>(nDone + nChunk));
    if (p == nullptr) TAV::ThrowMemoryException();
    for (unsigned int i = 0; i < nChunk; i++) {
      unsigned char ch;
      if (!GetChar(ch, err, sErr)) {
        // Cuts off the part of the chunk that was sized but not filled: a failure at `i` = 10 in
        // the second round leaves 65546 bytes.
        str.ReleaseBufferSetLength(static_cast<int>(nDone + i));
        return false;
      }
      p[nDone + i] = static_cast<char>(ch);
    }
    nDone += nChunk;
  }
  return true;
}

bool TavStream::Peek(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // A byte already held is taken out and put back, so repeated peeks give the same byte and leave
  // `m_nPos` unchanged.
  if (!GetChar(ch, err, sErr)) return false;
  return UnGetChar(ch, err, sErr);
}

bool TavStream::UnGetChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // There is room for one byte. The field is wider than a byte so that -1 can mean "none" while 0
  // and 255 remain bytes that can be held.
  if (m_nLookAhead >= 0) return TavStreamFail(err, sErr, TavTErr_Failure, "cannot unget char");
  m_nLookAhead = ch;
  m_nPos--;
  return true;
}

void TavStream::Init() {
  m_bOpen = false;
  m_bEof = false;
  m_nLookAhead = -1;
  m_nPos = 0;
  m_nLine = 0;
}

// ---------------------------------------------------------------------------
// TavStrStream

TavStrStream::~TavStrStream() {
  // The base destructor cannot do this, since `Close` is pure virtual there; each concrete class
  // closes itself while its own members still exist.
  TavTermErr err;
  TAV::CStringT<char> sErr;
  Close(err, sErr);
}

bool TavStrStream::Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  m_bOpen = true;
  return true;
}

bool TavStrStream::GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (TakeLookAhead(ch)) return true;
  // The length is asked for at every call, so text the caller appends between reads is still read.
  if (m_nPos >= static_cast<uint32_t>(m_pStr->GetLength())) {
    return TavStreamFail(err, sErr, TavTErr_EndOfData, "GetChar: end of string");
  }
  ch = static_cast<unsigned char>(m_pStr->GetRawString()[m_nPos]);
  m_nPos++;
  // Counted only when the byte is fetched from the string. The look-ahead path returns earlier, so
  // peeking at a line feed and then reading it counts one line.
  if (ch == '\n') m_nLine++;
  return true;
}

bool TavStrStream::IsEof() const {
  if (!m_bRead) return false;
  // The look-ahead test matters when `UnGetChar` comes before any read: `m_nPos` then wraps to
  // 4294967295, and the position alone would report the end.
  return !HasLookAhead() && m_nPos >= static_cast<uint32_t>(m_pStr->GetLength());
}

bool TavStrStream::PutStr(const TAV::CStringT<char>& str, TavTermErr&, TAV::CStringT<char>&) {
  m_pStr->Append(str);
  return true;
}

bool TavStrStream::PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                            TAV::CStringT<char>& sErr) {
  if (nCount > static_cast<unsigned int>(INT_MAX)) {
    return TavStreamFail(err, sErr, TavTErr_Failure, "PutBytes: byte count too large");
  }
  m_pStr->Append(reinterpret_cast<const char*>(pData), static_cast<int>(nCount));
  return true;
}

bool TavStrStream::GetStr(TAV::CStringT<char>& str, unsigned int nCount, TavTermErr& err,
                          TAV::CStringT<char>& sErr) {
  str.Empty();
  // Returns before the look-ahead byte is taken, so a request for nothing leaves it held.
  if (nCount == 0) return true;
  unsigned char chFirst = 0;
  bool bFirst = TakeLookAhead(chFirst);
  // With a byte held, a request for 5 takes 4 from the string. `TakeLookAhead` has moved `m_nPos`
  // forward again, so it indexes the byte after the held one.
  unsigned int nWanted = bFirst ? nCount - 1 : nCount;
  uint32_t nLength = static_cast<uint32_t>(m_pStr->GetLength());
  // Guards the unsigned subtraction: if the caller shortened the string to 4 bytes while the
  // position is 10, this gives 0 instead of 4294967290.
  uint32_t nRemain = m_nPos < nLength ? nLength - m_nPos : 0;
  if (nRemain < nWanted) {
    return TavStreamFail(err, sErr, TavTErr_EndOfData, "GetStr: end of string");
  }
  if (bFirst) str.AppendChar(static_cast<char>(chFirst));
  str.Append(m_pStr->GetRawString() + m_nPos, static_cast<int>(nWanted));
  m_nPos += nWanted;
  return true;
}

bool TavStrStream::PutChar(unsigned char ch, TavTermErr&, TAV::CStringT<char>&) {
  m_pStr->AppendChar(static_cast<char>(ch));
  return true;
}

bool TavStrStream::Close(TavTermErr&, TAV::CStringT<char>&) {
  Init();
  return true;
}

void TavOpenStrRead(TAV::CStringT<char>& str, TAV::CTavAutoPtr<TavStream>& pOut) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  pOut.Free();
  pOut.Attach(new TavStrStream(str));
  // The result can be ignored: `Open` fails here only on a stream that is already open, and this
  // one is new.
  pOut->Open(true, err, sErr);
}

void TavOpenStrWrite(TAV::CStringT<char>& str, TAV::CTavAutoPtr<TavStream>& pOut) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  str.Preallocate(str.GetLength() + 256);
  pOut.Free();
  pOut.Attach(new TavStrStream(str));
  pOut->Open(false, err, sErr);
}

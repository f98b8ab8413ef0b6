// tav-stream.h: the byte stream of the whole system, the string and
// memory streams, and the byte-level functions that read or write through
// any stream.
//
// `TavStream` is the abstract byte stream under every record reader and
// writer (Tic, Tix, JSON), the markup parsers and the image decoders.
// Everything is read and written one byte at a time through its virtual
// `GetChar` and `PutChar`, with one byte of look-ahead (`Peek`,
// `UnGetChar`). Every stream counts the bytes it has given out or taken in
// (`m_nPos`) and, in the classes that count lines, the line feeds it has
// read (`m_nLine`); format readers quote both in their messages, so they
// count exactly as described at the fields.
//
// The streams at the bottom of a stack:
//  - `TavStrStream` over an 8-bit string that the caller keeps: reading
//    starts at the string's first byte, writing appends to it;
//  - `TavMemReadStream` over a memory buffer that the caller keeps, read
//    only;
//  - `TavFileStream` over a local file by path, which lives with the files
//    layer (portable/files/tav-file-stream.h).
//
// Usage:
//   TAV::CStringT<char> sText("[n:1:x|]");
//   TavStrStream stream(sText);
//   TavTermErr err;
//   TAV::CStringT<char> sErr;
//   stream.Open(true, err, sErr);
//   unsigned char ch;
//   while (stream.GetChar(ch, err, sErr)) { ... }
//   // err == 19 (end of data): the normal end
//
// Error kinds: 6 for misuse ("Stream already open", "cannot unget char"),
// 19 for the end of the data (readers loop until a read fails and then
// test for 19); other kinds come from the concrete class.
//
// Stacks: a wrapping stream (compression, encryption, integrity checks)
// owns its inner stream; destroying the outermost stream destroys the
// whole stack. Each concrete stream's destructor closes it, ignoring the
// result; call `Close` to learn of failures.
//
// Thread-safety: none; a stream belongs to the thread that uses it. No
// operation blocks beyond what the concrete class's data source does.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The error kind of the regular end of a stream's data.
inline constexpr TavErrType TavTErr_EndOfData = static_cast<TavErrType>(19);

class TavStream {
 public:
  TavStream() = default;
  virtual ~TavStream() = default;
  TavStream(const TavStream&) = delete;
  TavStream& operator=(const TavStream&) = delete;

  // The base part of opening: fails with kind 6 and "Stream already open"
  // when the stream is open (nothing changes then); otherwise stores
  // `bRead`, clears the end-of-stream flag and the look-ahead byte, sets
  // position and line to 0 and returns true. It does not set the open flag:
  // each concrete `Open` calls it first and sets the flag once its own
  // opening succeeded.
  virtual bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Gives the held look-ahead byte first, else the next byte; both advance
  // the position by one. At the end of the data: false with kind 19 and the
  // class's message.
  virtual bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // The end-of-stream flag (classes may answer from their own state).
  virtual bool IsEof() const { return m_bEof; }
  // `PutChar` for every byte of the text, in order; false at the first
  // failed write, with its error.
  virtual bool PutStr(const TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr);
  // `PutChar` for each of `nCount` bytes; false at the first failed write.
  virtual bool PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  // Reads exactly `nCount` bytes into `str` with `GetChar`. The string
  // grows as the bytes arrive (never more than 64 KiB ahead of them), so a
  // count taken from untrusted input cannot make it reserve memory the data
  // does not back. A count beyond the largest string fails with kind 6. On
  // failure: false with the failing read's error; `str` then holds the
  // bytes read before the failure (`TavStrStream` consumes nothing then and
  // leaves `str` empty).
  virtual bool GetStr(TAV::CStringT<char>& str, unsigned int nCount, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  // Writes one byte; false with the class's error.
  virtual bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Finishes and closes the stream; a stream that is not open returns true
  // at once. False when any step failed.
  virtual bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) = 0;

  // `GetChar`, then `UnGetChar` of the byte read: the byte stays next.
  // False with the read's error when the read fails.
  bool Peek(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Holds `ch` as the look-ahead byte that the next `GetChar` returns and
  // takes one off the position (the line counter is not changed). False
  // with kind 6 and "cannot unget char" when a byte is held already; that
  // byte then stays.
  bool UnGetChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool IsOpen() const { return m_bOpen; }
  // Clears the open and end-of-stream flags and the look-ahead byte and
  // sets position and line to 0; the read-mode flag stays.
  void Init();

  // Bytes that reads have returned, or writes accepted, since `Open` (what
  // each class counts is stated there); `UnGetChar` takes one off; wraps at
  // 2^32.
  uint32_t m_nPos = 0;
  // Line feeds that reads have returned since `Open`, in the classes that
  // count lines; a byte given back by `UnGetChar` is not counted twice.
  uint32_t m_nLine = 0;

 protected:
  // Hands out the held look-ahead byte, if any: true with `ch` set and the
  // position advanced. For the concrete `GetChar`s.
  bool TakeLookAhead(unsigned char& ch) {
    if (m_nLookAhead < 0) return false;
    ch = static_cast<unsigned char>(m_nLookAhead);
    m_nLookAhead = -1;
    m_nPos++;
    return true;
  }
  bool HasLookAhead() const { return m_nLookAhead >= 0; }

  bool m_bOpen = false;       // set by a concrete Open once it succeeded
  bool m_bRead = false;       // the bRead of the last Open
  bool m_bEof = false;        // set by a concrete GetChar when the data is exhausted
  int32_t m_nLookAhead = -1;  // -1: none, else the byte the next GetChar returns
  // The stream a wrapping stream reads from or writes to, owned; empty for
  // streams over a file, a string or memory. Deleted with this stream.
  TAV::CTavAutoPtr<TavStream> m_pInnerStream;
};

// A stream over an 8-bit string that the caller owns and keeps alive for
// the stream's life. Reading: the position is the offset of the next byte
// in the string, line feeds are counted, and the end of the string fails
// every further read with kind 19 and "GetChar: end of string" (the
// end-of-stream flag is not set). Writing: every byte is appended to the
// string at once, after what it held before `Open`; writes never fail and
// do not move the position.
class TavStrStream : public TavStream {
 public:
  explicit TavStrStream(TAV::CStringT<char>& str) : m_pStr(&str) {}
  ~TavStrStream() override;

  // The base `Open`, then the open flag.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Read mode: the position has reached the string's length (a held
  // look-ahead byte keeps it false). Write mode: always false.
  bool IsEof() const override;
  bool PutStr(const TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                TAV::CStringT<char>& sErr) override;
  // A held look-ahead byte becomes the first byte (and counts as one of
  // `nCount`); when fewer bytes remain than are still wanted: false with
  // kind 19 and "GetStr: end of string", nothing else consumed and nothing
  // reserved. Otherwise the bytes are copied at once and the position
  // advances by their number (line feeds are not counted here).
  bool GetStr(TAV::CStringT<char>& str, unsigned int nCount, TavTermErr& err,
              TAV::CStringT<char>& sErr) override;
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // `Init`; true.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  TAV::CStringT<char>* m_pStr;  // not owned
};

// A read-only stream over `nLength` bytes at `pData`, which are not copied:
// the caller's buffer must outlive the stream. The whole buffer is read,
// also when it holds 4 GiB or more: the read offset is kept in 64 bits, and
// only the position counter `m_nPos` wraps at 2^32 as in every stream. Line
// feeds are not counted. The end of the buffer fails every further read
// with kind 19 and "GetChar: end of string" (the end-of-stream flag is not
// set).
class TavMemReadStream : public TavStream {
 public:
  TavMemReadStream(const unsigned char* pData, uint64_t nLength)
      : m_pData(pData), m_nLength(nLength) {}
  ~TavMemReadStream() override;

  // Reading only: `bRead` false is a caller error, reported by a fatal
  // assertion ("bRead"); where that returns, the stream opens all the same
  // and reads as usual. Then the base `Open` and the open flag.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Read mode: every byte has been read (a held look-ahead byte keeps it
  // false). Otherwise false.
  bool IsEof() const override;
  // Writing is a caller error, reported by a fatal assertion ("FALSE");
  // where that returns: false with kind 6 and "memory stream is read-only".
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // `Init` (the next `Open` reads from the start again); true.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 protected:
  // Offset of the next byte to read past a held look-ahead byte; 0 after
  // `Open`. The position is this offset less the look-ahead byte, modulo
  // 2^32.
  uint64_t m_nOffset = 0;

 private:
  const unsigned char* m_pData;  // not owned
  uint64_t m_nLength;
};

// ---------------------------------------------------------------------------
// Factories of the string and memory streams. They cannot fail; `pOut`
// (expected empty) receives the opened stream, and the caller keeps the
// text or buffer alive for the stream's life.

// A `TavStrStream` over `str`, opened for reading from its first byte.
void TavOpenStrRead(TAV::CStringT<char>& str, TAV::CTavAutoPtr<TavStream>& pOut);
// A `TavStrStream` over `str`, opened for writing: what is written is
// appended after what `str` holds (room for 256 more bytes is reserved).
void TavOpenStrWrite(TAV::CStringT<char>& str, TAV::CTavAutoPtr<TavStream>& pOut);
// A `TavMemReadStream` over `nLength` bytes at `pData` (not copied).
void TavMemRead(const unsigned char* pData, uint64_t nLength, TAV::CTavAutoPtr<TavStream>& pOut);

// ---------------------------------------------------------------------------
// Byte-level functions over any stream
//
// Each takes the stream by reference and ends with the error pair, which
// carries the failing read's or write's error. The byte sets are
// NUL-terminated texts. The stop byte of the skip and read-to functions is
// consumed, not pushed back.

// Writes `ch` `nCount` times with `PutChar`; a count of 0 or less writes
// nothing and returns true. False at the first failed write.
bool TavStreamWriteByte(TavStream& stream, unsigned char ch, int nCount, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
// Reads until a byte that is in `pszSet` (a NUL byte never is) and gives it
// in `ch`. False when a read fails.
bool TavStreamSkipToOneOf(TavStream& stream, const char* pszSet, unsigned char& ch, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// Reads until a byte that is not in `pszSet` (a NUL byte never is) and
// gives it in `ch`. False when a read fails.
bool TavStreamSkipToNotOneOf(TavStream& stream, const char* pszSet, unsigned char& ch,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
// Empties `str` and appends every byte read up to the first that is in
// `pszSet` or is a NUL byte; that byte is given in `ch`, not appended. False
// when a read fails; `str` then holds what was read.
bool TavStreamReadToOneOf(TavStream& stream, const char* pszSet, TAV::CStringT<char>& str,
                          unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr);
// Empties `str` and appends every byte read that is in `pszSet` (a NUL byte
// never is); the first other byte is given in `ch`, not appended. False
// when a read fails; `str` then holds what was read.
bool TavStreamReadToNotOneOf(TavStream& stream, const char* pszSet, TAV::CStringT<char>& str,
                             unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr);
// Empties `str` and appends the digits 0 to 9 as they are read; the first
// other byte is pushed back with `UnGetChar` (the result is that of the
// push-back). False when a read fails, also after digits were read (so a
// number that runs to the end of the stream fails with kind 19); `str`
// then holds the digits read.
bool TavStreamReadDecDigits(TavStream& stream, TAV::CStringT<char>& str, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
// Reads one line into `line` without its end: a line feed, a carriage
// return and line feed, or a lone carriage return (the byte after it is
// pushed back). Carriage returns are never stored. A last line without an
// end is delivered (true, with the end's kind 19 left in the error pair);
// the call after it fails with kind 19. Failure: kind 19 and "End of
// stream" when `IsEof` is true before the call; otherwise the failing
// read's error (kind 19 when the stream ended before a byte of the line was
// stored, so an empty last line reports the end); `line` holds what was
// read.
bool TavStreamReadLine(TavStream& stream, TAV::CStringT<char>& line, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

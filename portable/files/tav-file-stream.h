// tav-file-stream.h: `TavFileStream`, the stream over a local file.
//
// The bottom of every stack that reads or writes a file (settings and
// record files, compressed and encrypted files): a `TavStream`
// (portable/streams/tav-stream.h) that reads or writes a local file by
// path through the buffered file functions of tav-file-io.h. It lives with
// the files layer because it is built on its handles; the stream base sits
// below, in portable/streams.
//
// Counting: the position counts the bytes read and the bytes written since
// `Open`, the line counter the line feeds read; both wrap at 2^32 and serve
// messages only (reading is not bounded by them).
//
// Errors are those of the file functions, passed on unchanged: the texts
// name the file and the system error, and the kind follows the system
// error (7 access denied, 17 not found, 10 disk full, 6 other). Kind 19 is
// the end of the file.
//
// Usage:
//   TavFileStream stream("/path/settings.tic");
//   if (!stream.Open(false, err, sErr)) return false;
//   ... stream.PutChar(...) / TavStreamWriteByte(stream, ...) ...
//   if (!stream.Close(err, sErr)) return false;  // the buffer reaches the file here
//
// Thread-safety: none; the stream belongs to the thread that uses it. Every
// operation blocks for as long as the file system takes.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"
#include "portable/streams/tav-stream.h"

class TavFileStream : public TavStream {
 public:
  explicit TavFileStream(const TAV::CStringT<char>& sPath) : m_sPath(sPath) {}
  // Closes the stream, ignoring the result.
  ~TavFileStream() override;

  // The base `Open` first (a second `Open` fails with "Stream already open"
  // and changes nothing). Writing: the file is made writable
  // (`QzMakeWritable`, whose failure is no error: the file may not exist),
  // then created or truncated with permissions 0644 (umask applied).
  // Reading: opened as it is. Failure: false with the open's error ("Cannot
  // open file '<path>' for read: ..." or "... for write: ..."); the stream
  // stays closed.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The look-ahead byte first; then the next byte of the file (the position
  // grows by one, and a line feed adds one line). At the end of the file:
  // `ch` is 255, the end-of-stream flag is set and the read fails with kind
  // 19 and "End of file at pos <position>"; every later read fails with kind
  // 19 and "Unexpected EOF in GetChar". A read error of the file is passed
  // on.
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Read mode: false with kind 6 and "not in write mode". Otherwise stores
  // the byte in the buffer (flushing a full buffer first: a failed flush is
  // passed on) and adds one to the position.
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // True at once when not open. Writing: the buffered bytes are written
  // first. The file is closed and the stream reset in every case, so it may
  // be opened again. False when writing the buffer or closing failed: then
  // bytes may not have reached the file (those still buffered are dropped
  // with the handle, not retried later).
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  TAV::CStringT<char> m_sPath;  // the file, as given to the constructor
  CTavFileBufIO m_file;         // handle, buffer and read/write state while open
};

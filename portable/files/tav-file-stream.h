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
  // `bReplace` (writing only): the file is replaced whole at a good
  // `Close`, never truncated first. The bytes go to a new file beside it
  // (".<name>.XXXXXX", with the old file's permissions, owner-writable, or
  // 0644 less the umask for a new one), which `Close` flushes, syncs and
  // renames over the path; a symbolic link is followed and its target
  // replaced. Until then the old file stays as it was: a crash, a kill, a
  // full disk or any failed write leaves it untouched, and the new file is
  // removed when a write or `Close` failed, or when the stream is
  // destroyed without a `Close`: only a good `Close` replaces the file. A
  // path that is not a regular file (a device, a pipe, a dangling link),
  // and a file whose folder does not let us make the new file beside it
  // (no write right there), is written in place, as without `bReplace`.
  explicit TavFileStream(const TAV::CStringT<char>& sPath, bool bReplace = false)
      : m_sPath(sPath), m_bReplace(bReplace) {}
  // Closes the stream, ignoring the result; a replacement not yet closed
  // is discarded instead (as `Abandon`), and the file stays as it was.
  ~TavFileStream() override;

  // The base `Open` first (a second `Open` fails with "Stream already open"
  // and changes nothing). Writing in place: the file is made writable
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
  // As the base's `GetStr` (exactly `nCount` bytes, lines counted; on
  // failure the bytes read before it), copied from the buffer in bulk.
  bool GetStr(TAV::CStringT<char>& str, unsigned int nCount, TavTermErr& err,
              TAV::CStringT<char>& sErr) override;
  // Read mode: false with kind 6 and "not in write mode". Otherwise stores
  // the byte in the buffer (flushing a full buffer first: a failed flush is
  // passed on) and adds one to the position.
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // As `PutChar` for each byte, copied into the buffer in bulk.
  bool PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                TAV::CStringT<char>& sErr) override;
  // True at once when not open. Writing: the buffered bytes are written
  // first; a replacement is synced and renamed over the path (after a
  // failed write of this opening it is removed instead, and Close fails
  // with "not replaced after a failed write: <path>"). The file is closed
  // and the stream reset in every case, so it may be opened again. False
  // when writing the buffer, syncing, closing or renaming failed: then
  // bytes may not have reached the file (in place) or the old file stays
  // (replacement).
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Closes without finishing: a replacement is removed and the old file
  // stays; in place, the bytes written so far stay. For a stack that
  // failed to open above this stream.
  void Abandon();

 private:
  bool OpenInPlace(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool OpenReplacement(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CommitReplacement(TavTermErr& err, TAV::CStringT<char>& sErr);
  void DropReplacement();

  TAV::CStringT<char> m_sPath;    // the file, as given to the constructor
  bool m_bReplace = false;        // write through a replacement file
  CTavFileBufIO m_file;           // handle, buffer and read/write state while open
  TAV::CStringT<char> m_sTemp;    // the replacement being written; empty: in place
  TAV::CStringT<char> m_sTarget;  // what the replacement is renamed over
  bool m_bWriteFailed = false;    // a write of this opening failed
};

// Factories of the file stacks. `pOut` (expected empty) receives the
// opened outermost stream; on failure it is empty, what was built is
// deleted, and the error is the failing layer's.
//  - not compressed: the file stream (the password is not used);
//  - compressed, no password: a gzip stream over the file stream;
//  - compressed with a password: a gzip stream over the legacy encrypted
//    stream over the file stream.
// Reading a compressed file whose gzip header does not open puts "Likely a
// wrong decryption password: " before the message when a password was
// given, since a wrong key turns the header into noise.
bool TavOpenFileRead(const TAV::CStringT<char>& sPath, bool bCompressed,
                     const TAV::CStringT<char>& sPassword, TAV::CTavAutoPtr<TavStream>& pOut,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
// The same stacks for writing, innermost first: the file (replaced whole
// at a good close, see `TavFileStream`'s `bReplace`), the salt, the gzip
// header. Closing the outer stream finishes the stack in order: the gzip
// trailer, the last cipher block, the file. A plain stack destroyed
// without a close leaves the file as it was. The gzip and cipher layers'
// destructors close what they hold, so a compressed stack destroyed
// without a close is finished by them and replaces the file unless a
// write failed: close or abandon such a stack explicitly.
bool TavOpenFileWrite(const TAV::CStringT<char>& sPath, bool bCompressed,
                      const TAV::CStringT<char>& sPassword, TAV::CTavAutoPtr<TavStream>& pOut,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

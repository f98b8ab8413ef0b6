// tav-file-io.h: file handles and local file input and output.
//
// The lowest layer of access to local files:
//  - `CTavHandle`, an owned POSIX descriptor with the path it was opened by;
//  - functions that open, read, write, position, size and close a handle
//    (tav-file-handle.cpp);
//  - `CTavFileBufIO`, a buffered byte and line reader or byte writer over
//    one handle (tav-file-bufio.cpp);
//  - functions that read or write a whole file in one call
//    (tav-file-whole.cpp);
//  - the free space of the volume that holds a path or an open file.
//
// Conventions. Fallible functions return true on success; on failure false
// with the kind in `err` and a UTF-8 message in `sErr`. System failures
// carry "%s (error %d)" (`GetSysErr`) and its kind: 7 access denied, 17 not
// found, 20 already exists, 10 disk full, 21 folder not empty, 6 other.
// Transfer sizes are unsigned 32-bit, file positions unsigned 64-bit.
// Descriptors are opened close-on-exec.
//
// Attribute words for new files are those of tav-file-info.h; callers pass
// the form with Unix permission bits (`QzAttr_UnixBits | 0644`, or 0666 for
// files every user may write); the process umask applies.
//
// Opening for writing (or reading and writing) that fails with "access
// denied" runs `QzMakeWritable` on the path (it clears the immutable flag of
// the file and its folder) and tries once more.
//
// Thread-safety: nothing here locks. A handle or a buffered object is used
// by one thread at a time. The positional functions are a positioning and a
// transfer (two system calls); threads that share a handle serialise them.
// Calls block for as long as the file system takes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// ---------------------------------------------------------------------------
// CTavHandle

// An owned descriptor. Never copied; containers hold it in place (it may be
// moved bytewise). Invariant: `m_fd` is -1 or a descriptor this object
// closes.
class CTavHandle {
 public:
  using tav_relocatable = std::true_type;

  // Holds `fd` (none by default) with an empty path.
  explicit CTavHandle(int fd = -1) : m_fd(fd) {}
  // Closes the descriptor without reporting.
  ~CTavHandle() { Close(); }
  CTavHandle(const CTavHandle&) = delete;
  CTavHandle& operator=(const CTavHandle&) = delete;

  bool IsValid() const { return m_fd != -1; }
  // Closes the descriptor; an invalid handle closes successfully. The
  // descriptor is -1 afterwards whatever close(2) said; when it failed:
  // false, the errno's kind and "Cannot close file: " + system text.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The same without a report; returns its result.
  bool Close();
  // Closes the descriptor held (without a report), then holds `fd`; the
  // path stays.
  void Attach(int fd);
  CTavHandle& operator=(int fd) {
    Attach(fd);
    return *this;
  }
  // Returns the descriptor and holds none; the descriptor stays open.
  int Detach();

  int m_fd;                     // the open descriptor; -1: none
  TAV::CStringT<char> m_sPath;  // the path of the last successful open; messages only
};

// ---------------------------------------------------------------------------
// Opening a handle
//
// Each gives the handle the descriptor open(2) returned (a descriptor it
// held is closed first) and, on success, the path. After a failure the
// handle holds no descriptor and keeps its former path. The lock mode is
// accepted and not applied (callers pass 7 for reading, 3 for logs, 0
// otherwise); no lock is taken.

// Read only. An interrupted open is retried. Failure: "Cannot open file
// '<path>' for read: <system text>".
bool QzOpenLocalFileForReadLockMode(const TAV::CStringT<char>& sPath, int nLockMode, CTavHandle& h,
                                    TavTermErr& err, TAV::CStringT<char>& sErr);
bool QzOpenLocalFileForRead(const TAV::CStringT<char>& sPath, CTavHandle& h, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

// Write only, created with the permissions of `dwAttrs`; appends when
// `bAppend`, else truncates. Failure: "Cannot open file '<path>' for
// write: <system text>"; when the permission repair itself fails, that
// message + "; fixing permissions: " + the repair's message, with the
// repair's kind.
bool QzOpenLocalFileForWriteLockMode(const TAV::CStringT<char>& sPath, bool bAppend, int nLockMode,
                                     uint32_t dwAttrs, CTavHandle& h, TavTermErr& err,
                                     TAV::CStringT<char>& sErr);
bool QzOpenLocalFileForWrite(const TAV::CStringT<char>& sPath, bool bAppend, uint32_t dwAttrs,
                             CTavHandle& h, TavTermErr& err, TAV::CStringT<char>& sErr);

// Read and write, created when missing, never truncated. Failures as for
// writing.
bool QzOpenLocalFileForReadWriteLockMode(const TAV::CStringT<char>& sPath, int nLockMode,
                                         uint32_t dwAttrs, CTavHandle& h, TavTermErr& err,
                                         TAV::CStringT<char>& sErr);
bool QzOpenLocalFileForReadWrite(const TAV::CStringT<char>& sPath, uint32_t dwAttrs, CTavHandle& h,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Unbuffered transfers on a handle. Messages name the handle's path.

// One read(2) of up to `nSize` bytes; `nRead` is 0 before the call and 0 on
// success at end of file. An interrupted read is retried. Failure: "Error
// reading file <path>: <system text>".
bool QzReadLocalFile(CTavHandle& h, void* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// One write(2) of `nLength` bytes, no retry. Failure: "Cannot write local
// file '<path>': <system text>"; a short write is kind 6 and "written less
// than requested for file <path>: <requested> != <written>" (the bytes
// written stay in the file).
bool QzWriteLocalFile(CTavHandle& h, const void* pData, uint32_t nLength, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// Writes the string's bytes.
bool QzWriteLocalFile(CTavHandle& h, const TAV::CStringT<char>& str, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// Positions from the start of the file. Failure: "Cannot set position of
// <path>: <system text>".
bool QzSetFilePosn(CTavHandle& h, uint64_t nPosn, TavTermErr& err, TAV::CStringT<char>& sErr);
// The current position. Failure: "Cannot get position of <path>: <system
// text>".
bool QzGetFilePosn(CTavHandle& h, uint64_t& nPosn, TavTermErr& err, TAV::CStringT<char>& sErr);
// `QzSetFilePosn` to 0.
bool QzRewindLocalFile(CTavHandle& h, TavTermErr& err, TAV::CStringT<char>& sErr);
// `QzSetFilePosn`, then `QzReadLocalFile` (the position ends after the
// bytes read).
bool QzReadLocalFilePosn(CTavHandle& h, uint64_t nPosn, void* pBuf, uint32_t nSize, uint32_t& nRead,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// `QzSetFilePosn`, then `QzWriteLocalFile`.
bool QzWriteLocalFilePosn(CTavHandle& h, uint64_t nPosn, const void* pData, uint32_t nLength,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

// The size of the item itself (a symbolic link gives its own size); 0
// before the call. Failure: "Cannot lstat file <path>: <system text>".
bool QzGetFileSize(const TAV::CStringT<char>& sPath, int64_t& nSize, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// The size of the open file. Failure: "cannot fstat file by handle:
// <system text>".
bool QzGetFileSizeByHandle(CTavHandle& h, int64_t& nSize, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// Cuts or extends the open file to `nLength` bytes. Failure: "Cannot set
// length of: <system text>".
bool QzSetFileSizeByHandle(CTavHandle& h, uint64_t nLength, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// The open file's modification time in seconds since 1970; 0 before the
// call. Failure as `QzGetFileSizeByHandle`.
bool QzGetFileModTimeByHandle(CTavHandle& h, uint32_t& tMod, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// Locks are not applied on this platform: both do nothing and return true.
bool QzLockLocalFile(CTavHandle& h, int64_t nValue);
bool QzUnLockLocalFile(CTavHandle& h, int64_t nValue);
// One `QzReadLocalFile` of up to `nSize` bytes; `sCrc` becomes the MD5
// digest of the bytes read as 32 lower-case hexadecimal digits (that of no
// bytes at end of file). On failure `sCrc` is empty.
bool QzFileReadBufCrc(CTavHandle& h, TAV::CStringT<char>& sCrc, uint32_t nSize, uint32_t& nRead,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Volume space: available (what an unprivileged user may still use), free
// (all free blocks) and total bytes. All three are 0 before anything can
// fail. Failure: "cannot get free space: <system text>".

bool TavGetFreeDiskSpace(const TAV::CStringT<char>& sPath, int64_t& nAvail, int64_t& nFree,
                         int64_t& nTotal, TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavGetFreeDiskSpaceByHandle(const CTavHandle& h, int64_t& nAvail, int64_t& nFree,
                                 int64_t& nTotal, TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// CTavFileBufIO
//
// A buffered reader or writer over one handle. Closed after construction;
// a buffered open makes it a reader (`InitForRead`) or a writer
// (`InitForWrite`); a reader ends in the end-of-file state, which only a
// new open or `Init` leaves. The file-system layer drives the same fields
// with its own buffered functions over downloads and uploads.
//
// Written bytes are not lost silently: destroying a writer (or `Init`
// without detaching the buffer) that still holds unflushed bytes flushes
// them; when that fails, a soft assertion is reported and a log line names
// the file and the bytes lost. Close writers with `QzCloseLocalFile` to
// learn of failures.
class CTavFileBufIO {
 public:
  CTavFileBufIO() = default;
  // Flushes pending written bytes as described above, then frees the buffer
  // and closes the handle.
  ~CTavFileBufIO();
  CTavFileBufIO(const CTavFileBufIO&) = delete;
  CTavFileBufIO& operator=(const CTavFileBufIO&) = delete;

  // Gives the object a buffer of `nLen` bytes plus `nSlack` bytes beyond it
  // (unused here; a negative count is 0); nothing when `nLen` is the
  // current length. Pending written bytes are flushed first, other content
  // is lost. Raises the out-of-memory exception when allocation fails.
  void SetBufLen(uint32_t nLen, int nSlack);
  // Start reading or writing at offset 0: a buffer of 32768 (+16) bytes
  // when there is none (a length set before stays); counters 0, no
  // pushed-back byte, not at end of file.
  void InitForRead();
  void InitForWrite();
  // Back to the constructed state: pending written bytes are flushed as in
  // the destructor (unless `bDetachBuf`), the buffer is freed (with
  // `bDetachBuf` it is only forgotten: its new owner frees it), the handle
  // is closed.
  void Init(bool bDetachBuf);
  unsigned char* GetBufAddr() const { return m_pBuf; }
  uint32_t GetBufLen() const { return m_nBufLen; }
  // For a writer that still buffers bytes: writes them; what cannot be
  // written is reported (soft assertion, log line naming the file and the
  // count) and forgotten. Every path that drops the buffer or the handle
  // runs it first.
  void FlushPendingOrReport();

  unsigned char* m_pBuf = nullptr;  // the buffer, owned: m_nBufLen + slack bytes
  uint32_t m_nBufLen = 0;           // buffer length; 0: no buffer
  CTavHandle m_handle;              // the file
  uint64_t m_nBufFilePos = 0;       // file offset of the buffer's first byte
  uint32_t m_nBufDataLen = 0;       // reading: valid bytes in the buffer
  uint32_t m_nBufIndex = 0;         // next byte to read or write in the buffer
  int32_t m_nUnreadChar = -1;       // pushed-back byte (0..255); -1: none
  bool m_bWriting = false;          // opened for writing by QzOpenLocalFileForWrite
  bool m_bEOF = false;              // reading reached the end of the file
};

// Opens the object's handle for reading, then `InitForRead`.
bool QzOpenLocalFileForRead(const TAV::CStringT<char>& sPath, CTavFileBufIO& f, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
// Opens the object's handle for writing (as the handle form), then
// `InitForWrite`.
bool QzOpenLocalFileForWrite(const TAV::CStringT<char>& sPath, bool bAppend, uint32_t dwAttrs,
                             CTavFileBufIO& f, TavTermErr& err, TAV::CStringT<char>& sErr);

// One byte: a pushed-back byte first (even after end of file); at end of
// file `bEOF` is true and the call succeeds. `bEOF` is false otherwise.
// Fails when refilling the buffer fails.
bool QzReadCharFromLocalFile(CTavFileBufIO& f, unsigned char& ch, bool& bEOF, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// Pushes one byte back. A second push-back before the first was read again
// is a caller error: a soft assertion, then false with kind 6 and "undo
// buffer is only 1 char long" (the first byte stays).
bool QzUnReadCharToLocalFile(CTavFileBufIO& f, unsigned char ch, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// One line without its line feed; carriage returns are dropped wherever
// they stand. The capacity starts at `nInitialCapacity` and doubles while
// twice it stays below 1,000,000; bytes beyond it are dropped up to the
// line feed. At end of file a non-empty line is delivered with `bEOF`
// false, and the next call gives an empty line with `bEOF` true. On a read
// failure `sLine` holds the bytes gathered so far.
bool QzReadLineFromLocalFile(CTavFileBufIO& f, TAV::CStringT<char>& sLine, int nInitialCapacity,
                             bool& bEOF, TavTermErr& err, TAV::CStringT<char>& sErr);
// Stores bytes in the buffer, flushing it whenever it is full; stops at the
// first failed flush (bytes before it are kept in the buffer or the file).
// An object without a buffer (not opened) fails with kind 6.
bool QzWriteCharToLocalFile(CTavFileBufIO& f, unsigned char ch, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
bool QzWriteMemToLocalFile(CTavFileBufIO& f, const void* pData, uint32_t nLength, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
bool QzWriteStrToLocalFile(CTavFileBufIO& f, const TAV::CStringT<char>& str, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// Writes the buffered bytes; on failure nothing changes (they stay
// buffered).
bool QzFlushLocalWriteFile(CTavFileBufIO& f, TavTermErr& err, TAV::CStringT<char>& sErr);
// Flushes a writer, closes the handle and frees the buffer. A failed flush
// fails and leaves the file open; a failed close fails.
bool QzCloseLocalFile(CTavFileBufIO& f, TavTermErr& err, TAV::CStringT<char>& sErr);
// The logical position (buffer offset + index); never fails; a pushed-back
// byte does not move it.
bool QzGetFilePosn(CTavFileBufIO& f, uint64_t& nPosn, TavTermErr& err, TAV::CStringT<char>& sErr);
// Positions a reader: reads the buffer-length block that holds `nPosn`
// (unless it is the one held) and points into it; reading then goes on
// from there (an earlier end of file and a pushed-back byte are
// forgotten). Failure: the read's error, or kind 6 and "EOF when setting
// position" when the block is past the end of the file. A writer is not
// positioned (kind 6), since reading a block would drop its buffered bytes.
bool QzSetFilePosn(CTavFileBufIO& f, uint64_t nPosn, TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Whole files

// Exactly one read of up to `nMax` bytes into `str` (a longer file gives
// what that read returns). Failures: the open message, or "cannot read
// file: " + the read message.
bool QzReadFileIntoString(const TAV::CStringT<char>& sPath, uint32_t nMax, TAV::CStringT<char>& str,
                          TavTermErr& err, TAV::CStringT<char>& sErr);
// Reads in chunks of 262144 bytes while `str` is shorter than `nMax`; when
// more follows, the last chunk read is dropped and "\n...file too long for
// memory, download from link...\n" is appended (success). The result may
// exceed `nMax` by up to one chunk plus that note. Failures: "cannot open
// file to read: " + the open message, "cannot read file: " + the read
// message.
bool TavReadFileIntoString(const TAV::CStringT<char>& sPath, uint32_t nMax,
                           TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr);
// The whole file into `arr` (sized to the file). Failures: "cannot open
// file to read: " + the open message; the size query's error; kind 6 and
// "cannot get file size" or "cannot read file: too large"; "cannot read
// file: " + the read message.
bool QzReadFileIntoByteArray(const TAV::CStringT<char>& sPath, TAV::CTavArray<unsigned char>& arr,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
// Appends every line of the file (as `QzReadLineFromLocalFile` with
// `nLineCapacity`) to `arr`, which is not emptied first. Failures: the open
// message, "error reading file: " + the read message.
bool QzReadFileIntoStringArray(const TAV::CStringT<char>& sPath, int nLineCapacity,
                               TAV::CTavArray<TAV::CStringT<char>>& arr, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// Replaces the file's content atomically: the bytes go to a new file in the
// same folder, are synced, and the new file is renamed over `sPath`, so a
// reader sees the old or the new content, never a part. A new file gets
// permissions 0644 (umask applied); an existing one keeps its permissions,
// owner and group. A symbolic link is written through (its target is
// replaced). Rewritten in place instead, as a plain open-truncate-write:
// a non-regular item (a device, a FIFO), a file with several hard links, a
// dangling link, a file whose owner cannot be kept, and a file in a folder
// that refuses new files (also after the permission repair). Failures
// leave the target unchanged (in place: as far as the write got) and no
// temporary file: the open message, the write message, "Cannot write
// local file '<path>': ..." for a failed sync, "Cannot close file: ..." and
// "Cannot replace file '<path>': <system text>".
bool QzWriteFileFromString(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& str,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// Replaces the file's content atomically with owner-only permissions, for
// files that hold secrets: the bytes go to a new file of mode 0600 in the
// same folder, are synced, and the new file is renamed over `sPath`
// (whatever was there, a link included, is replaced, not written through).
// Never rewritten in place: on any failure the old file is left whole and
// no temporary file remains. Failures: "Cannot open file '<path>' for
// write: ...", the write message, "Cannot write local file '<path>': ..."
// for a failed sync, "Cannot close file: ..." and "Cannot replace file
// '<path>': <system text>".
bool QzWriteOwnerOnlyFileFromString(const TAV::CStringT<char>& sPath,
                                    const TAV::CStringT<char>& str, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);
bool QzWriteFileFromBlob(const TAV::CStringT<char>& sPath, const void* pData, uint32_t nLength,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// Appends the string's bytes to the file (created with 0644 when missing).
// Failures: the open or write message, "Cannot close file: ...".
bool QzAddToFileFromString(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& str,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// Appends the whole file at `sSrcPath` to the open handle `hDest` in chunks
// of 262144 bytes; the handle stays open. Failures: "cannot open file to
// read: ", "cannot read file: " or "cannot write file: " + the message.
bool QzWriteFileFromFile(CTavHandle& hDest, const TAV::CStringT<char>& sSrcPath, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

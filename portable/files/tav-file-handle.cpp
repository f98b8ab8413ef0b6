// tav-file-handle.cpp: the owned descriptor, opening it, and the unbuffered
// transfers, positions, sizes and volume space over it.
#include "portable/files/tav-file-io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io-internal.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

namespace {

// "<prefix><path><middle><system text>" with the errno's kind; false.
bool FailSys(int nErrno, const char* pszPrefix, const CStr& sPath, const char* pszMiddle,
             TavTermErr& err, CStr& sErr) {
  // GetSysErr fills err with the error kind and returns the system text. The constant false lets a
  // caller report and return in one statement.
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErrno), err);
  sErr = pszPrefix;
  sErr += sPath;
  sErr += pszMiddle;
  sErr += sSys;
  return false;
}

enum class EOpenKind { Read, Write, ReadWrite };

int OpenFlags(EOpenKind eKind, bool bAppend) {
  switch (eKind) {
    case EOpenKind::Read:
      return O_RDONLY | O_CLOEXEC;
    case EOpenKind::Write:
      // Append makes the kernel move to the end of the file before each write, while O_TRUNC
      // empties an existing file as soon as it is opened. Both create a missing file.
      return O_WRONLY | O_CREAT | O_CLOEXEC | (bAppend ? O_APPEND : O_TRUNC);
    case EOpenKind::ReadWrite:
      break;
  }
  // Read-write opening neither truncates nor looks at bAppend, so existing content stays and the
  // position starts at 0.
  return O_RDWR | O_CREAT | O_CLOEXEC;
}

// One open(2) into the handle; only reading retries an interrupted open.
bool OpenOnce(const CStr& sPath, EOpenKind eKind, bool bAppend, uint32_t dwAttrs, CTavHandle& h,
              TavTermErr& err, CStr& sErr) {
  int nFlags = OpenFlags(eKind, bAppend);
  // The mode counts only when O_CREAT really creates the file, and the process umask then takes
  // bits away: 0644 under umask 022 stays 0644, under 077 it becomes 0600. An existing file keeps
  // its permissions.
  mode_t mode = static_cast<mode_t>(QzAttrTavToUnix(dwAttrs));
  int fd;
  do {
    fd = open(sPath.GetRawString(), nFlags, mode);
  } while (fd < 0 && errno == EINTR && eKind == EOpenKind::Read);
  // Saved at once, because the assignment to the handle and the string work after it may make
  // calls that change errno.
  int nErrno = errno;
  h = fd;
  if (fd < 0) {
    const char* pszMode = eKind == EOpenKind::Read ? "' for read: " : "' for write: ";
    return FailSys(nErrno, "Cannot open file '", sPath, pszMode, err, sErr);
  }
  // Stored only once the open has succeeded; the read, write and position functions name this path
  // in their error texts.
  h.m_sPath = sPath;
  return true;
}

// Opening for a change: after "access denied" the item and its folder are
// made writable once and the open is tried again.
bool OpenForChange(const CStr& sPath, EOpenKind eKind, bool bAppend, uint32_t dwAttrs,
                   CTavHandle& h, TavTermErr& err, CStr& sErr) {
  if (OpenOnce(sPath, eKind, bAppend, dwAttrs, h, err, sErr)) return true;
  // Only a permission problem is worth a repair; other failures, such as a missing folder, go back
  // with the first attempt's kind and text.
  if (err != TavTErr_AccessDenied) return false;
  TavTermErr errFix;
  CStr sFix;
  if (!QzMakeWritable(sPath, errFix, sFix)) {
    // The text of the failed open stays in front and the repair's text follows it, but the kind
    // returned is the repair's.
    sErr += "; fixing permissions: ";
    sErr += sFix;
    err = errFix;
    return false;
  }
  // The second attempt is final: if it fails too, its own kind and text replace those of the
  // first.
  return OpenOnce(sPath, eKind, bAppend, dwAttrs, h, err, sErr);
}

int64_t SpaceBytes(unsigned long nBlocks, unsigned long nFragSize) {
  // The product is formed in 128 bits because a volume may report counts whose byte size does not
  // fit in 64. 1000 blocks of 4096 give 4096000, whereas 2^60 blocks of 4096 would be 2^72 and are
  // held at 2^63 - 1.
  unsigned __int128 n = static_cast<unsigned __int128>(nBlocks) * nFragSize;
  const auto nMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(n > nMax ? nMax : n);
}

// Block counts are in units of f_frsize, not of f_bsize. f_bavail leaves out blocks reserved for
// privileged users, which f_bfree includes, so nAvail can be smaller than nFree on the same
// volume.
void SetSpace(const struct statvfs& sv, int64_t& nAvail, int64_t& nFree, int64_t& nTotal) {
  nAvail = SpaceBytes(sv.f_bavail, sv.f_frsize);
  nFree = SpaceBytes(sv.f_bfree, sv.f_frsize);
  nTotal = SpaceBytes(sv.f_blocks, sv.f_frsize);
}

bool FailSpace(int nErrno, TavTermErr& err, CStr& sErr) {
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErrno), err);
  sErr.Format("cannot get free space: %s", sSys.GetRawString());
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// CTavHandle

bool CTavHandle::Close(TavTermErr& err, CStr& sErr) {
  // -1 marks an empty handle. Closing one succeeds and leaves err and sErr untouched, so repeated
  // calls do no harm.
  if (m_fd == -1) return true;
  // The descriptor is gone after close(2) whatever it returns on Linux, so
  // it is never closed twice.
  int rc = close(m_fd);
  int nErrno = errno;
  m_fd = -1;
  if (rc != 0) {
    sErr = "Cannot close file: ";
    sErr += GetSysErr(static_cast<unsigned int>(nErrno), err);
    return false;
  }
  return true;
}

// Drops the error. Some file systems report a delayed write failure only at close, so code that
// must know its data arrived needs the overload with err and sErr.
bool CTavHandle::Close() {
  TavTermErr err;
  CStr sErr;
  return Close(err, sErr);
}

void CTavHandle::Attach(int fd) {
  // Attaching the descriptor already held must not close it, or the handle would keep a number
  // that is no longer open.
  if (fd != m_fd) Close();
  m_fd = fd;
}

// Ownership passes to the caller, who must close the descriptor; the result is -1 when the handle
// was empty.
int CTavHandle::Detach() {
  int fd = m_fd;
  m_fd = -1;
  return fd;
}

// ---------------------------------------------------------------------------
// Opening

bool QzOpenLocalFileForReadLockMode(const CStr& sPath, int /*nLockMode*/, CTavHandle& h,
                                    TavTermErr& err, CStr& sErr) {
  // The attribute word 0 has no effect, as reading never creates a file. Reading also goes
  // straight to OpenOnce, so a denied open never changes permissions.
  return OpenOnce(sPath, EOpenKind::Read, false, 0, h, err, sErr);
}

bool QzOpenLocalFileForRead(const CStr& sPath, CTavHandle& h, TavTermErr& err, CStr& sErr) {
  // The 7 has no effect here, since the callee ignores its lock mode.
  return QzOpenLocalFileForReadLockMode(sPath, 7, h, err, sErr);
}

bool QzOpenLocalFileForWriteLockMode(const CStr& sPath, bool bAppend, int /*nLockMode*/,
                                     uint32_t dwAttrs, CTavHandle& h, TavTermErr& err, CStr& sErr) {
  return OpenForChange(sPath, EOpenKind::Write, bAppend, dwAttrs, h, err, sErr);
}

bool QzOpenLocalFileForWrite(const CStr& sPath, bool bAppend, uint32_t dwAttrs, CTavHandle& h,
                             TavTermErr& err, CStr& sErr) {
  return QzOpenLocalFileForWriteLockMode(sPath, bAppend, 0, dwAttrs, h, err, sErr);
}

bool QzOpenLocalFileForReadWriteLockMode(const CStr& sPath, int /*nLockMode*/, uint32_t dwAttrs,
                                         CTavHandle& h, TavTermErr& err, CStr& sErr) {
  // The false for bAppend is a filler that OpenFlags does not look at for this kind.
  return OpenForChange(sPath, EOpenKind::ReadWrite, false, dwAttrs, h, err, sErr);
}

bool QzOpenLocalFileForReadWrite(const CStr& sPath, uint32_t dwAttrs, CTavHandle& h,
                                 TavTermErr& err, CStr& sErr) {
  return QzOpenLocalFileForReadWriteLockMode(sPath, 0, dwAttrs, h, err, sErr);
}

// ---------------------------------------------------------------------------
// Transfers and positions

bool QzReadLocalFile(CTavHandle& h, void* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                     CStr& sErr) {
  // Cleared first, so that a failed read reports 0 bytes.
  nRead = 0;
  ssize_t n;
  do {
    // One read(2) may deliver fewer bytes than asked for without an error. For a nonzero nSize,
    // true with nRead 0 means the end of the file, so callers needing a full buffer must loop.
    n = read(h.m_fd, pBuf, nSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Error reading file %s: %s", h.m_sPath.GetRawString(), sSys.GetRawString());
    return false;
  }
  nRead = static_cast<uint32_t>(n);
  return true;
}

bool TavWriteLocalFileCounted(CTavHandle& h, const void* pData, uint32_t nLength,
                              uint32_t& nWritten, TavTermErr& err, CStr& sErr) {
  nWritten = 0;
  ssize_t n = write(h.m_fd, pData, nLength);
  if (n < 0) return FailSys(errno, "Cannot write local file '", h.m_sPath, "': ", err, sErr);
  nWritten = static_cast<uint32_t>(n);
  // A short write is a failure and is not continued here, but nWritten still tells how far it got:
  // with 1000 of 4096 bytes taken, the result is false, nWritten is 1000 and the kind is
  // TavTErr_Failure.
  if (nWritten != nLength) {
    err = TavTErr_Failure;
    sErr.Format("written less than requested for file %s: %d != %d", h.m_sPath.GetRawString(),
                static_cast<int>(nLength), static_cast<int>(n));
    return false;
  }
  return true;
}

bool QzWriteLocalFile(CTavHandle& h, const void* pData, uint32_t nLength, TavTermErr& err,
                      CStr& sErr) {
  uint32_t nWritten;
  return TavWriteLocalFileCounted(h, pData, nLength, nWritten, err, sErr);
}

bool QzWriteLocalFile(CTavHandle& h, const CStr& str, TavTermErr& err, CStr& sErr) {
  return QzWriteLocalFile(h, str.GetRawString(), static_cast<uint32_t>(str.GetLength()), err, sErr);
}

bool QzSetFilePosn(CTavHandle& h, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  int nErrno = EINVAL;  // a position beyond what lseek(2) can take
  // Without this check a larger value would turn negative in the cast; with a 64-bit off_t, 2^63
  // would become -2^63. A position past the end of the file is accepted, and a later write there
  // leaves a gap that reads as zeros.
  if (nPosn <= static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    if (lseek(h.m_fd, static_cast<off_t>(nPosn), SEEK_SET) >= 0) return true;
    nErrno = errno;
  }
  return FailSys(nErrno, "Cannot set position of ", h.m_sPath, ": ", err, sErr);
}

bool QzGetFilePosn(CTavHandle& h, uint64_t& nPosn, TavTermErr& err, CStr& sErr) {
  // Moving by 0 from the current place reports the position without changing it. It fails on pipes
  // and sockets, and nPosn then keeps its old value.
  off_t n = lseek(h.m_fd, 0, SEEK_CUR);
  if (n < 0) return FailSys(errno, "Cannot get position of ", h.m_sPath, ": ", err, sErr);
  nPosn = static_cast<uint64_t>(n);
  return true;
}

bool QzRewindLocalFile(CTavHandle& h, TavTermErr& err, CStr& sErr) {
  return QzSetFilePosn(h, 0, err, sErr);
}

bool QzReadLocalFilePosn(CTavHandle& h, uint64_t nPosn, void* pBuf, uint32_t nSize, uint32_t& nRead,
                         TavTermErr& err, CStr& sErr) {
  // Needed here as well, because a failed positioning skips QzReadLocalFile and its own clearing.
  nRead = 0;
  // Moving and reading are two system calls on the handle's single position. It ends up after the
  // bytes read, and threads sharing a handle must not interleave such calls.
  return QzSetFilePosn(h, nPosn, err, sErr) && QzReadLocalFile(h, pBuf, nSize, nRead, err, sErr);
}

bool QzWriteLocalFilePosn(CTavHandle& h, uint64_t nPosn, const void* pData, uint32_t nLength,
                          TavTermErr& err, CStr& sErr) {
  // On a handle opened for append the kernel ignores the position set here and writes at the end.
  return QzSetFilePosn(h, nPosn, err, sErr) && QzWriteLocalFile(h, pData, nLength, err, sErr);
}

// ---------------------------------------------------------------------------
// Sizes and times

bool QzGetFileSize(const CStr& sPath, int64_t& nSize, TavTermErr& err, CStr& sErr) {
  nSize = 0;
  struct stat st;
  // lstat does not follow a link, so for a symbolic link the size is the length of its target
  // text.
  if (lstat(sPath.GetRawString(), &st) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Cannot lstat file %s: %s", sPath.GetRawString(), sSys.GetRawString());
    return false;
  }
  nSize = static_cast<int64_t>(st.st_size);
  return true;
}

namespace {

bool StatHandle(CTavHandle& h, struct stat& st, TavTermErr& err, CStr& sErr) {
  if (fstat(h.m_fd, &st) == 0) return true;
  CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
  sErr.Format("cannot fstat file by handle: %s", sSys.GetRawString());
  return false;
}

}  // namespace

bool QzGetFileSizeByHandle(CTavHandle& h, int64_t& nSize, TavTermErr& err, CStr& sErr) {
  struct stat st;
  // On failure nSize is left as it was, unlike in QzGetFileSize, which sets it to 0.
  if (!StatHandle(h, st, err, sErr)) return false;
  nSize = static_cast<int64_t>(st.st_size);
  return true;
}

bool QzSetFileSizeByHandle(CTavHandle& h, uint64_t nLength, TavTermErr& err, CStr& sErr) {
  int nErrno = EINVAL;
  if (nLength <= static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    // Shrinking discards the tail and growing adds zero bytes. The handle's position does not
    // move, so it may end up beyond the new end.
    if (ftruncate(h.m_fd, static_cast<off_t>(nLength)) == 0) return true;
    nErrno = errno;
  }
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErrno), err);
  sErr.Format("Cannot set length of: %s", sSys.GetRawString());
  return false;
}

bool QzGetFileModTimeByHandle(CTavHandle& h, uint32_t& tMod, TavTermErr& err, CStr& sErr) {
  tMod = 0;
  struct stat st;
  if (!StatHandle(h, st, err, sErr)) return false;
  tMod = static_cast<uint32_t>(st.st_mtime);
  return true;
}

// Takes no lock and reports success, so a true result does not keep anyone else out of the file.
bool QzLockLocalFile(CTavHandle& /*h*/, int64_t /*nValue*/) { return true; }

bool QzUnLockLocalFile(CTavHandle& /*h*/, int64_t /*nValue*/) { return true; }

bool QzFileReadBufCrc(CTavHandle& h, CStr& sCrc, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                      CStr& sErr) {
  sCrc.Empty();
  TAV::CTavArray<unsigned char> buf;
  // Running out of memory leaves through an exception, not through false and sErr. A size of 0
  // needs no buffer.
  if (nSize > 0 && !buf.SetCount(nSize)) TAV::ThrowMemoryException();
  if (!QzReadLocalFile(h, buf.GetData(), nSize, nRead, err, sErr)) return false;
  // Despite the function's name the result is an MD5 digest in hex. It covers the nRead bytes that
  // came, not nSize: asking for 4096 with 100 left hashes 100 bytes.
  sCrc = QzMd5HashAsHexStr2(buf.GetData(), nRead);
  return true;
}

// ---------------------------------------------------------------------------
// Volume space

bool TavGetFreeDiskSpace(const CStr& sPath, int64_t& nAvail, int64_t& nFree, int64_t& nTotal,
                         TavTermErr& err, CStr& sErr) {
  // All three are cleared before the query, so a failure leaves zeros rather than old figures.
  nAvail = nFree = nTotal = 0;
  struct statvfs sv;
  int rc;
  do {
    rc = statvfs(sPath.GetRawString(), &sv);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailSpace(errno, err, sErr);
  SetSpace(sv, nAvail, nFree, nTotal);
  return true;
}

bool TavGetFreeDiskSpaceByHandle(const CTavHandle& h, int64_t& nAvail, int64_t& nFree,
                                 int64_t& nTotal, TavTermErr& err, CStr& sErr) {
  nAvail = nFree = nTotal = 0;
  struct statvfs sv;
  int rc;
  do {
    // Asks about the volume holding the open file, so it still works after the file was renamed or
    // unlinked.
    rc = fstatvfs(h.m_fd, &sv);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailSpace(errno, err, sErr);
  SetSpace(sv, nAvail, nFree, nTotal);
  return true;
}

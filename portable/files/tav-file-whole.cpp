// tav-file-whole.cpp: reading and writing whole files in one call.
//
// Replacing a file's content is atomic: the new bytes go to a temporary
// file in the target's own folder (so the rename stays on one volume), are
// synced, and the temporary file is renamed over the target; the folder is
// synced afterwards so that the rename survives a crash. A reader or a crash
// therefore sees the old content or the new one, never a part of either.
//
// Some targets cannot be replaced without changing what they are, and are
// rewritten in place as before: a device, FIFO or other non-regular item
// (replacing /dev/null would put a file in its place), a file with more than
// one hard link (the other names would keep the old content), a dangling
// symbolic link (writing creates its target), a file whose owner the writer
// cannot give to a new file, and a file in a folder that refuses new files
// (where only the file itself is writable). A symbolic link to a file is
// written through: its target is replaced.
#include "portable/files/tav-file-io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "portable/core/tav-mem-buf.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io-internal.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr uint32_t kStringChunk = 262144;
constexpr uint32_t kArrayChunk = 65536;
constexpr uint32_t kNewFileAttrs = QzAttr_UnixBits | 0644;

std::atomic<unsigned int> g_nTempSerial{0};

void Prefix(CStr& sErr, const char* pszPrefix) { sErr.Insert(0, pszPrefix); }

// Writes every byte, going on after short writes, so that the failure that
// ends a write carries its real cause (a full disk, a size limit).
bool WriteAll(CTavHandle& h, const void* pData, uint32_t nLength, TavTermErr& err, CStr& sErr) {
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  while (nLength > 0) {
    uint32_t nWritten = 0;
    bool bOk = TavWriteLocalFileCounted(h, p, nLength, nWritten, err, sErr);
    if (!bOk && nWritten == 0) return false;
    p += nWritten;
    nLength -= nWritten;
  }
  return true;
}

bool WriteInPlace(const CStr& sPath, bool bAppend, const void* pData, uint32_t nLength,
                  TavTermErr& err, CStr& sErr) {
  CTavHandle h;
  if (!QzOpenLocalFileForWrite(sPath, bAppend, kNewFileAttrs, h, err, sErr)) return false;
  if (!WriteAll(h, pData, nLength, err, sErr)) return false;
  return h.Close(err, sErr);
}

// What is replaced: the final path and, when it exists, its status.
struct CTarget {
  CStr sPath;
  CStr sFolder;
  bool bExists = false;
  struct stat st {};
};

CStr FolderOf(const CStr& sPath) {
  int iSlash = sPath.ReverseFind('/');
  if (iSlash < 0) return CStr(".");
  return iSlash == 0 ? CStr("/") : sPath.Left(iSlash);
}

// False when the target must be rewritten in place (see the file comment).
bool ResolveTarget(const CStr& sPath, CTarget& t) {
  t.sPath = sPath;
  struct stat st;
  if (lstat(sPath.GetRawString(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* pszReal = realpath(sPath.GetRawString(), nullptr);
    if (pszReal == nullptr) return false;
    t.sPath = pszReal;
    free(pszReal);
  }
  t.sFolder = FolderOf(t.sPath);
  if (stat(t.sPath.GetRawString(), &t.st) != 0) return true;
  t.bExists = true;
  return S_ISREG(t.st.st_mode) && t.st.st_nlink <= 1;
}

// Gives a new file the permissions, owner and group of the file it
// replaces. False when the owner or group cannot be kept.
bool KeepIdentity(int fd, const CTarget& t) {
  if (!t.bExists) return true;
  if ((t.st.st_uid != geteuid() || t.st.st_gid != getegid()) &&
      fchown(fd, t.st.st_uid, t.st.st_gid) != 0) {
    return false;
  }
  return fchmod(fd, t.st.st_mode & 07777) == 0;
}

// Creates a fresh temporary file in the target's folder. `bKeepFailed` is
// set when it was created but cannot take the target's identity.
bool CreateTemp(const CTarget& t, CStr& sTemp, CTavHandle& h, bool& bKeepFailed, TavTermErr& err,
                CStr& sErr) {
  bKeepFailed = false;
  for (int nTry = 0; nTry < 100; ++nTry) {
    sTemp.Format("%s/.tav-%d-%u.tmp", t.sFolder.GetRawString(), static_cast<int>(getpid()),
                 g_nTempSerial.fetch_add(1));
    int fd = open(sTemp.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
      sErr.Format("Cannot open file '%s' for write: %s", t.sPath.GetRawString(),
                  sSys.GetRawString());
      return false;
    }
    h = fd;
    h.m_sPath = t.sPath;  // messages name the file the caller knows
    if (!KeepIdentity(fd, t)) {
      bKeepFailed = true;
      h.Close();
      unlink(sTemp.GetRawString());
      return false;
    }
    return true;
  }
  err = TavTErr_AlreadyExists;
  sErr.Format("Cannot open file '%s' for write: no free temporary name", t.sPath.GetRawString());
  return false;
}

bool FillTemp(CTavHandle& h, const void* pData, uint32_t nLength, TavTermErr& err, CStr& sErr) {
  if (!WriteAll(h, pData, nLength, err, sErr)) return false;
  if (fsync(h.m_fd) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Cannot write local file '%s': %s", h.m_sPath.GetRawString(), sSys.GetRawString());
    return false;
  }
  return h.Close(err, sErr);
}

void SyncFolder(const CStr& sFolder) {
  int fd = open(sFolder.GetRawString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Best effort: the content is in place; only its survival of a crash
  // right now depends on this.
  (void)fsync(fd);
  close(fd);
}

// One attempt at the atomic replacement. `bInPlace` asks the caller to
// rewrite in place instead.
bool TryReplace(const CTarget& t, const void* pData, uint32_t nLength, bool& bInPlace,
                TavTermErr& err, CStr& sErr) {
  bInPlace = false;
  CStr sTemp;
  CTavHandle h;
  bool bKeepFailed = false;
  if (!CreateTemp(t, sTemp, h, bKeepFailed, err, sErr)) {
    bInPlace = bKeepFailed;
    return false;
  }
  if (!FillTemp(h, pData, nLength, err, sErr)) {
    unlink(sTemp.GetRawString());
    return false;
  }
  if (rename(sTemp.GetRawString(), t.sPath.GetRawString()) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Cannot replace file '%s': %s", t.sPath.GetRawString(), sSys.GetRawString());
    unlink(sTemp.GetRawString());
    return false;
  }
  SyncFolder(t.sFolder);
  return true;
}

// The owner-only replacement: a fresh temporary file of mode 0600 (set
// with fchmod, so the umask cannot widen or narrow it), synced and renamed
// over the path. Never rewritten in place, so a failure leaves the old
// content whole.
bool ReplaceOwnerOnly(const CStr& sPath, const CStr& str, TavTermErr& err, CStr& sErr) {
  CStr sFolder = FolderOf(sPath), sTemp;
  CTavHandle h;
  for (int nTry = 0;; ++nTry) {
    sTemp.Format("%s/.tav-%d-%u.tmp", sFolder.GetRawString(), static_cast<int>(getpid()),
                 g_nTempSerial.fetch_add(1));
    int fd = open(sTemp.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST && nTry < 100) continue;
    if (fd < 0 || fchmod(fd, 0600) != 0) {
      CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
      sErr.Format("Cannot open file '%s' for write: %s", sPath.GetRawString(), sSys.GetRawString());
      if (fd >= 0) {
        close(fd);
        unlink(sTemp.GetRawString());
      }
      return false;
    }
    h = fd;
    h.m_sPath = sPath;
    break;
  }
  if (!FillTemp(h, str.GetRawString(), static_cast<uint32_t>(str.GetLength()), err, sErr)) {
    unlink(sTemp.GetRawString());
    return false;
  }
  if (rename(sTemp.GetRawString(), sPath.GetRawString()) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Cannot replace file '%s': %s", sPath.GetRawString(), sSys.GetRawString());
    unlink(sTemp.GetRawString());
    return false;
  }
  SyncFolder(sFolder);
  return true;
}

bool ReplaceFile(const CStr& sPath, const void* pData, uint32_t nLength, TavTermErr& err,
                 CStr& sErr) {
  CTarget t;
  if (!ResolveTarget(sPath, t)) return WriteInPlace(sPath, false, pData, nLength, err, sErr);
  bool bRepaired = false;
  for (;;) {
    bool bInPlace = false;
    if (TryReplace(t, pData, nLength, bInPlace, err, sErr)) return true;
    if (bInPlace) return WriteInPlace(sPath, false, pData, nLength, err, sErr);
    if (err != TavTErr_AccessDenied) return false;
    // An immutable file or folder refuses the new file or the rename: clear
    // the flags once, as every writer does, and try again.
    if (!bRepaired) {
      bRepaired = true;
      TavTermErr errFix;
      CStr sFix;
      if (QzMakeWritable(t.sPath, errFix, sFix)) continue;
    }
    // The folder stays closed to new files: the file itself may still be
    // writable.
    return WriteInPlace(sPath, false, pData, nLength, err, sErr);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

bool QzReadFileIntoString(const CStr& sPath, uint32_t nMax, CStr& str, TavTermErr& err,
                          CStr& sErr) {
  CTavHandle h;
  if (!QzOpenLocalFileForRead(sPath, h, err, sErr)) return false;
  // A string holds at most INT_MAX bytes, with its terminator.
  if (nMax > static_cast<uint32_t>(INT_MAX - 1)) nMax = INT_MAX - 1;
  str.Empty();
  char* p = str.GetBuffer(static_cast<int>(nMax) + 1);
  if (p == nullptr) TAV::ThrowMemoryException();
  uint32_t nRead = 0;
  bool bOk = QzReadLocalFile(h, p, nMax, nRead, err, sErr);
  str.ReleaseBuffer(static_cast<int>(nRead));
  if (!bOk) Prefix(sErr, "cannot read file: ");
  return bOk;
}

bool TavReadFileIntoString(const CStr& sPath, uint32_t nMax, CStr& str, TavTermErr& err,
                           CStr& sErr) {
  str.Empty();
  CTavHandle h;
  if (!QzOpenLocalFileForRead(sPath, h, err, sErr)) {
    Prefix(sErr, "cannot open file to read: ");
    return false;
  }
  // Keep room for one more chunk and the note within a string's limit.
  const uint32_t nLimit = INT_MAX - kStringChunk - 64;
  if (nMax > nLimit) nMax = nLimit;
  CTavMemBuf buf(kStringChunk, 0);
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(h, buf.GetBuf(), kStringChunk, nRead, err, sErr)) {
      Prefix(sErr, "cannot read file: ");
      return false;
    }
    if (nRead == 0) return true;
    if (static_cast<uint32_t>(str.GetLength()) >= nMax) {
      str += "\n...file too long for memory, download from link...\n";
      return true;
    }
    str.Append(reinterpret_cast<const char*>(buf.GetBuf()), static_cast<int>(nRead));
  }
}

bool QzReadFileIntoByteArray(const CStr& sPath, TAV::CTavArray<unsigned char>& arr, TavTermErr& err,
                             CStr& sErr) {
  CTavHandle h;
  if (!QzOpenLocalFileForRead(sPath, h, err, sErr)) {
    Prefix(sErr, "cannot open file to read: ");
    return false;
  }
  int64_t nSize = 0;
  if (!QzGetFileSizeByHandle(h, nSize, err, sErr)) return false;
  if (nSize < 0) {
    err = TavTErr_Failure;
    sErr = "cannot get file size";
    return false;
  }
  if (!arr.SetCount(static_cast<size_t>(nSize))) {
    err = TavTErr_Failure;
    sErr = "cannot read file: too large";
    return false;
  }
  size_t nDone = 0;
  size_t nLeft = static_cast<size_t>(nSize);
  while (nLeft > 0) {
    uint32_t nChunk = nLeft < kArrayChunk ? static_cast<uint32_t>(nLeft) : kArrayChunk;
    uint32_t nRead = 0;
    if (!QzReadLocalFile(h, arr.GetData() + nDone, nChunk, nRead, err, sErr)) {
      Prefix(sErr, "cannot read file: ");
      return false;
    }
    nDone += nRead;
    nLeft -= nRead;
    if (nRead != kArrayChunk) break;
  }
  if (nDone < arr.GetCount() && !arr.SetCount(nDone)) {
    err = TavTErr_Failure;
    sErr = "cannot read file: too large";
    return false;
  }
  return true;
}

bool QzReadFileIntoStringArray(const CStr& sPath, int nLineCapacity,
                               TAV::CTavArray<TAV::CStringT<char>>& arr, TavTermErr& err,
                               CStr& sErr) {
  CTavFileBufIO f;
  if (!QzOpenLocalFileForRead(sPath, f, err, sErr)) return false;
  for (;;) {
    CStr sLine;
    bool bEOF = false;
    if (!QzReadLineFromLocalFile(f, sLine, nLineCapacity, bEOF, err, sErr)) {
      Prefix(sErr, "error reading file: ");
      return false;
    }
    if (bEOF) return true;
    arr.Add(sLine);
  }
}

// ---------------------------------------------------------------------------
// Writing

bool QzWriteFileFromString(const CStr& sPath, const CStr& str, TavTermErr& err, CStr& sErr) {
  return ReplaceFile(sPath, str.GetRawString(), static_cast<uint32_t>(str.GetLength()), err, sErr);
}

bool QzWriteOwnerOnlyFileFromString(const CStr& sPath, const CStr& str, TavTermErr& err,
                                    CStr& sErr) {
  return ReplaceOwnerOnly(sPath, str, err, sErr);
}

bool QzWriteFileFromBlob(const CStr& sPath, const void* pData, uint32_t nLength, TavTermErr& err,
                         CStr& sErr) {
  return ReplaceFile(sPath, pData, nLength, err, sErr);
}

bool QzAddToFileFromString(const CStr& sPath, const CStr& str, TavTermErr& err, CStr& sErr) {
  return WriteInPlace(sPath, true, str.GetRawString(), static_cast<uint32_t>(str.GetLength()), err,
                      sErr);
}

bool QzWriteFileFromFile(CTavHandle& hDest, const CStr& sSrcPath, TavTermErr& err, CStr& sErr) {
  CTavHandle hSrc;
  if (!QzOpenLocalFileForRead(sSrcPath, hSrc, err, sErr)) {
    Prefix(sErr, "cannot open file to read: ");
    return false;
  }
  CTavMemBuf buf(kStringChunk, 0);
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(hSrc, buf.GetBuf(), kStringChunk, nRead, err, sErr)) {
      Prefix(sErr, "cannot read file: ");
      return false;
    }
    if (nRead == 0) return true;
    if (!QzWriteLocalFile(hDest, buf.GetBuf(), nRead, err, sErr)) {
      Prefix(sErr, "cannot write file: ");
      return false;
    }
  }
}

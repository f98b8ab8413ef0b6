// unix-file-sys-open.cpp: files of the local file system opened under a
// descriptor number the caller chooses, and their data.
//
// Every remote read or write of a shared file ends here. The records live
// in the base's descriptor table; a record stays after `CloseFile`, empty.
// Files are opened beneath the root folder (`OpenBeneath`), so neither the
// path nor a link inside the root can lead the open outside it. Opens
// never wait for a peer: a FIFO, socket or device in a shared folder is
// refused at once, and only regular files and folders are kept. A file the
// process could not open for lack of rights may be opened through the
// elevation connection; its record is then marked and every operation on
// it goes there.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "backends/local/unix-file-sys-internal.h"
#include "backends/local/unix-file-sys.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

namespace {

using CStr = TAV::CStringT<char>;

// The error kind of an operation on a descriptor that was never opened.
constexpr TavErrType kErrUnknownDescr = static_cast<TavErrType>(10);

// The open flags of an open mode, and whether the open must first try
// without creating (16 and 64: create only when missing).
struct OpenPlan {
  int nFlags = O_RDONLY;
  int nCreateFlags = 0;       // added when the file is to be created
  bool bTryExisting = false;  // open without `nCreateFlags` first
};

// Every open is non-blocking, so that a FIFO (or a device) never holds the
// caller until a peer comes; what is neither a file nor a folder is then
// refused (`KeepDataItem`), and a file is made blocking again.
OpenPlan PlanOpen(int nMode, bool bUberUnlockedRead) {
  OpenPlan plan;
  int nAccess = nMode & 3;
  int nCreation = nMode & 0xFC;
  if (nAccess == 0 && bUberUnlockedRead) nCreation = 0;
  plan.nFlags = nAccess == 0 ? O_RDONLY : nAccess == 1 ? O_WRONLY : O_RDWR;
  plan.nFlags |= O_NONBLOCK | O_NOCTTY;
  switch (nCreation) {
    case 4:
      plan.nCreateFlags = O_CREAT | O_EXCL;
      break;
    case 16:
      plan.nCreateFlags = O_CREAT | O_EXCL;
      plan.bTryExisting = true;
      break;
    case 32:
      plan.nFlags |= O_TRUNC;
      break;
    case 64:
      plan.nFlags |= O_TRUNC;
      plan.nCreateFlags = O_CREAT | O_EXCL;
      plan.bTryExisting = true;
      break;
    default:
      break;
  }
  return plan;
}

// Keeps an open descriptor of a regular file (made blocking again) or a
// folder; closes anything else and fails with kind 6 and "cannot open file
// <path>: not a file or folder".
bool KeepDataItem(int fd, const CStr& sFull, TavTermErr& err, CStr& sErr) {
  struct stat st;
  if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    if (S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  close(fd);
  err = TavTErr_Failure;
  sErr.Format("cannot open file %s: not a file or folder", sFull.GetRawString());
  return false;
}

template <typename Fn>
int RetryEintr(Fn&& fn) {
  int rc;
  do {
    rc = fn();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

CQzBlockIoDescr* UnixFileSys::LookupDescr(uint64_t nHandle, const char* pszOp, TavTermErr& err,
                                          CStr& sErr) {
  auto* pPair = m_BlockIo.Lookup(nHandle);
  if (pPair) return &pPair->m_value;
  TAV_SOFTASSERT(pPair != nullptr);
  err = kErrUnknownDescr;
  sErr.Format("%s: No such descriptor: %llu", pszOp, static_cast<unsigned long long>(nHandle));
  return nullptr;
}

// ---------------------------------------------------------------------------
// Opening and closing

// Opens the file of `plan` beneath the root; `bCreated` tells whether this
// open made it. -1 with errno on failure.
int UnixFileSys::OpenPlanned(const CStr& sFull, int nMode, bool& bCreated) {
  OpenPlan plan = PlanOpen(nMode, m_bUberUnlockedRead);
  // Never set-id or sticky on a new file, whatever the options say.
  mode_t nPerms = static_cast<mode_t>(QzAttrTavToUnix(m_Coords.opts.nFilePerms) & 0777);
  bCreated = false;
  if (plan.bTryExisting) {
    int fd = RetryEintr([&] { return OpenBeneath(sFull, plan.nFlags, 0); });
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  int fd = RetryEintr([&] { return OpenBeneath(sFull, plan.nFlags | plan.nCreateFlags, nPerms); });
  if (fd >= 0 || !(plan.bTryExisting && errno == EEXIST)) {
    bCreated = fd >= 0 && (plan.nCreateFlags & O_CREAT) != 0;
    return fd;
  }
  // Missing a moment ago, there now: made by someone else meanwhile, or a
  // link to a missing file (O_EXCL never follows links), whose target is
  // then created, beneath the root like any other open.
  fd = RetryEintr([&] { return OpenBeneath(sFull, plan.nFlags, 0); });
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = RetryEintr([&] { return OpenBeneath(sFull, plan.nFlags | O_CREAT, nPerms); });
  bCreated = fd >= 0;
  return fd;
}

bool UnixFileSys::OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                           TavTermErr& err, CStr& sErr) {
  if (IsZemoMountPoint(sPath)) {
    err = TavTerr_NotFound;
    sErr.Format("file %s within zemo mount point: server cannot open it", sPath.GetRawString());
    return false;
  }
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  rec.InitRW(sPath, nMode);
  CStr sFull;
  if (!MapPath(sPath, sFull, err, sErr)) return false;
  bool bCreated = false;
  bool bRetried = false;
  int fd;
  while ((fd = OpenPlanned(sFull, nMode, bCreated)) < 0) {
    int nErr = errno;
    // Refused for leaving the root: neither the local server nor a change
    // of permissions may be tried on it.
    if (nErr == EXDEV) return OutsideRoot(sFull, err, sErr);
    sErr.Format("cannot open file %s: %s", sFull.GetRawString(),
                GetSysErr(nErr, err).GetRawString());
    if (ShouldElevate(err)) return OpenFileElevated(nHandle, sFull, nMode, info, err, sErr);
    int nAccess = nMode & 3;
    if ((nErr != EPERM && nErr != EACCES) || (nAccess != 1 && nAccess != 2) || bRetried) {
      return false;
    }
    bRetried = true;
    // The repair acts on the item found beneath the root like any other
    // path operation, never on the path as text.
    TavTermErr errFix;
    CStr sFixErr;
    CUfsItem item;
    if (!UfsOpenItem(*this, sPath, item, errFix, sFixErr) ||
        !UfsMakeWritable(item, errFix, sFixErr)) {
      sErr += "; fixing permissions: " + sFixErr;
      return false;
    }
  }
  if (!KeepDataItem(fd, sFull, err, sErr)) return false;
  rec.m_hFile.Attach(fd);
  rec.m_hFile.m_sPath = sFull;
  rec.m_sPath = sPath;
  rec.m_nMode = nMode;
  rec.m_nPosn = 0;
  if (bCreated) GiveNewFileOwner(nHandle);
  info.bIsFile = true;
  return DescribeOpenFile(nHandle, fd, "OpenFile(), ", info, err, sErr);
}

bool UnixFileSys::OutsideRoot(const CStr& sFull, TavTermErr& err, CStr& sErr) {
  err = TavTErr_AccessDenied;
  sErr.Format("cannot open file %s: the path leads outside the root folder", sFull.GetRawString());
  return false;
}

// A failure is only logged: the file is open and usable all the same.
void UnixFileSys::GiveNewFileOwner(uint64_t nHandle) {
  if (m_sNewItemOwnerA.IsEmpty()) return;
  TavTermErr errOwner;
  CStr sOwnerErr;
  if (!SetFileOwnerByHandle(nHandle, m_sNewItemOwnerA, errOwner, sOwnerErr) && m_pCallbacks) {
    m_pCallbacks->cbLog(2, "Setting File Owner on New File: " + sOwnerErr, nullptr);
  }
}

bool UnixFileSys::OpenFileElevated(uint64_t nHandle, const CStr& sFull, int nMode, CFileInfo& info,
                                   TavTermErr& err, CStr& sErr) {
  CStr sUrl = QzConvertFilePathToFileUrl(sFull);
  if (!Elevate("OpenFile", false, err, sErr, [&](TavTermErr& e, CStr& s) {
        return m_ElevatedFS.OpenFile(nHandle, sUrl, nMode, info, e, s);
      })) {
    return false;
  }
  m_BlockIo[nHandle].m_bElevated = true;
  return true;
}

// statx of an open file into `info` (the same mapping as the listing, so
// the birth time and the immutable flag show here too). `pszPrefix` goes
// before a failure of the stat mapping.
bool UnixFileSys::DescribeOpenFile(uint64_t nHandle, int fd, const char* pszPrefix, CFileInfo& info,
                                   TavTermErr& err, CStr& sErr) {
  struct statx stx;
  if (int nErr = UfsStatx(fd, "", AT_EMPTY_PATH, stx); nErr != 0) {
    sErr.Format("cannot fstat file %llu: %s", static_cast<unsigned long long>(nHandle),
                GetSysErr(nErr, err).GetRawString());
    return false;
  }
  if (UfsDescribe(*this, stx, CStr(), info, err, sErr)) return true;
  sErr = pszPrefix + CStr("StatUnixToTav(): ") + sErr;
  return false;
}

bool UnixFileSys::CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  auto* pPair = m_BlockIo.Lookup(nHandle);
  if (!pPair) {
    TAV_SOFTASSERT(pPair != nullptr);
    err = TavTErr_Failure;
    sErr.Format("CloseFile: No such descriptor: %llu", static_cast<unsigned long long>(nHandle));
    return true;
  }
  CQzBlockIoDescr& rec = pPair->m_value;
  if (rec.m_sPath.IsEmpty()) return true;
  if (rec.m_bElevated) {
    if (!Elevate("CloseFile", false, err, sErr,
                 [&](TavTermErr& e, CStr& s) { return m_ElevatedFS.CloseFile(nHandle, e, s); })) {
      return false;
    }
    rec.m_bElevated = false;
    return true;
  }
  if (!rec.m_hFile.IsValid()) return true;
  CStr sFileText = rec.m_hFile.m_sPath;
  int fd = rec.m_hFile.Detach();
  rec.InitRW(CStr(), 0);
  rec.m_hFile.m_sPath.Empty();
  if (close(fd) != 0) {
    int nErr = errno;
    sErr.Format("cannot close file %s: %s", sFileText.GetRawString(),
                GetSysErr(nErr, err).GetRawString());
    return false;
  }
  return true;
}

bool UnixFileSys::GetFileModePath(uint64_t nHandle, int& nMode, CStr& sPath, TavTermErr& err,
                                  CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "GetFileModePath", err, sErr);
  if (!pRec) return false;
  nMode = pRec->m_nMode;
  sPath = pRec->m_sPath;
  return true;
}

bool UnixFileSys::GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "GetInfoByHandle", err, sErr);
  if (!pRec) return false;
  if (pRec->m_bElevated) {
    return Elevate("GetInfoByHandle", ElevationConnFlag(), err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.GetInfoByHandle(nHandle, info, e, s);
    });
  }
  return DescribeOpenFile(nHandle, pRec->m_hFile.m_fd, "", info, err, sErr);
}

// ---------------------------------------------------------------------------
// Position, data and length

bool UnixFileSys::StopRequested(TavTermErr& err, CStr& sErr) {
  return m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr);
}

bool UnixFileSys::SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "SetFilePosn", err, sErr);
  if (!pRec) return false;
  if (pRec->m_bElevated) {
    return Elevate("SetFilePosn", ElevationConnFlag(), err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.SetFilePosn(nHandle, nPosn, e, s);
    });
  }
  // The record's position is the one reads and writes use (pread and
  // pwrite): the descriptor's own offset is never moved, so positioning
  // costs no system call. What lseek would refuse is refused all the same.
  if (!m_bUberUnlockedRead && nPosn > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    sErr.Format("Cannot set file position: %s", GetSysErr(EINVAL, err).GetRawString());
    return false;
  }
  pRec->m_nPosn = nPosn;
  return true;
}

bool UnixFileSys::ReadUberUnlocked(CQzBlockIoDescr& rec, uint8_t* pBuf, uint32_t nSize,
                                   uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  CStr sFull = GetServerPath(rec.m_sPath);
  for (;;) {
    // Opened again for every read: the name may lead to a FIFO by now.
    const int fd = OpenBeneath(sFull, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) {
      int nErr = errno;
      if (nErr == EINTR) continue;
      sErr.Format("uber-unlocked cannot open file %s: %s", sFull.GetRawString(),
                  GetSysErr(nErr, err).GetRawString());
      return false;
    }
    if (!KeepDataItem(fd, sFull, err, sErr)) return false;
    CTavHandle h(fd);
    if (lseek(h.m_fd, static_cast<off_t>(rec.m_nPosn), SEEK_SET) < 0) {
      int nErr = errno;
      if (nErr == EINTR) continue;
      sErr.Format("uber-unlocked cannot set file position: %s",
                  GetSysErr(nErr, err).GetRawString());
      return false;
    }
    ssize_t n = read(h.m_fd, pBuf, nSize);
    if (n < 0) {
      int nErr = errno;
      if (nErr == EINTR) continue;
      sErr.Format("uber-unlocked cannot read file %s: %s", sFull.GetRawString(),
                  GetSysErr(nErr, err).GetRawString());
      return false;
    }
    nRead = static_cast<uint32_t>(n);
    return true;
  }
}

bool UnixFileSys::ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                          TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "ReadBuf", err, sErr);
  if (!pRec) return false;
  if (pRec->m_bElevated) {
    return Elevate("ReadBuf", false, err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.ReadBuf(nHandle, pBuf, nSize, nRead, e, s);
    });
  }
  if (m_bUberUnlockedRead) {
    if (!ReadUberUnlocked(*pRec, pBuf, nSize, nRead, err, sErr)) return false;
  } else {
    ssize_t n;
    while ((n = pread(pRec->m_hFile.m_fd, pBuf, nSize, static_cast<off_t>(pRec->m_nPosn))) < 0) {
      int nErr = errno;
      sErr.Format("Error reading file %s: %s", pRec->m_hFile.m_sPath.GetRawString(),
                  GetSysErr(nErr, err).GetRawString());
      if (nErr != EINTR) return false;
      if (m_pCallbacks) {
        CStr sLine;
        sLine.Format("UnixFileSys::ReadBuf RETRY: file=%s posn=%lld", pRec->m_sPath.GetRawString(),
                     static_cast<long long>(pRec->m_nPosn));
        m_pCallbacks->cbLog(2, sLine, nullptr);
      }
    }
    nRead = static_cast<uint32_t>(n);
  }
  if (StopRequested(err, sErr)) return false;
  pRec->m_nPosn += nRead;
  return true;
}

bool UnixFileSys::ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead,
                             TavTermErr& err, CStr& sErr) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[nSize ? nSize : 1]);
  if (!ReadBuf(nHandle, buf.get(), nSize, nRead, err, sErr)) return false;
  sCrc = QzMd5HashAsHexStr2(buf.get(), nRead);
  return true;
}

bool UnixFileSys::WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                           CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "WriteBuf", err, sErr);
  if (!pRec) return false;
  if (pRec->m_bElevated) {
    return Elevate("WriteBuf", ElevationConnFlag(), err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.WriteBuf(nHandle, pData, nCount, e, s);
    });
  }
  // A short write (a signal, a nearly full disk) continues with the rest:
  // failing there would leave a hole the caller does not know the size of.
  uint32_t nDone = 0;
  while (nDone < nCount) {
    ssize_t n = pwrite(pRec->m_hFile.m_fd, pData + nDone, nCount - nDone,
                       static_cast<off_t>(pRec->m_nPosn + nDone));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int nErr = errno;
      sErr.Format("Cannot write local file '%s': %s", pRec->m_hFile.m_sPath.GetRawString(),
                  GetSysErr(nErr, err).GetRawString());
      return false;
    }
    if (n == 0) {
      err = TavTErr_Failure;
      sErr.Format("written less than requested for file %s: %d != %d",
                  pRec->m_hFile.m_sPath.GetRawString(), static_cast<int>(nCount),
                  static_cast<int>(nDone));
      return false;
    }
    nDone += static_cast<uint32_t>(n);
  }
  if (StopRequested(err, sErr)) return false;
  pRec->m_nPosn += nCount;
  return true;
}

bool UnixFileSys::SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "SetFileLength", err, sErr);
  if (!pRec) return false;
  if (pRec->m_bElevated) {
    return Elevate("SetFileLength", ElevationConnFlag(), err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.SetFileLength(nHandle, nLength, e, s);
    });
  }
  int fd = pRec->m_hFile.m_fd;
  if (RetryEintr([&] { return ftruncate(fd, static_cast<off_t>(nLength)); }) != 0) {
    int nErr = errno;
    sErr.Format("Cannot set length: %s", GetSysErr(nErr, err).GetRawString());
    return false;
  }
  return true;
}

bool UnixFileSys::FlushFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "FlushFile", err, sErr);
  if (!pRec) return false;
  if (pRec->m_bElevated) {
    return Elevate("FlushFile", ElevationConnFlag(), err, sErr,
                   [&](TavTermErr& e, CStr& s) { return m_ElevatedFS.FlushFile(nHandle, e, s); });
  }
  int fd = pRec->m_hFile.m_fd;
  if (RetryEintr([&] { return fsync(fd); }) != 0) {
    int nErr = errno;
    sErr.Format("Cannot flush file: %s", GetSysErr(nErr, err).GetRawString());
    return false;
  }
  return true;
}

bool UnixFileSys::SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                         TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr* pRec = LookupDescr(nHandle, "SetFileModTimeByHandle", err, sErr);
  if (!pRec) return false;
  if (pRec->m_bElevated) {
    return Elevate("SetFileModTimeByHandle", ElevationConnFlag(), err, sErr,
                   [&](TavTermErr& e, CStr& s) {
                     return m_ElevatedFS.SetFileModTimeByHandle(nHandle, tMod, tCre, e, s);
                   });
  }
  // Linux keeps the birth time for itself: a creation time cannot be set
  // and is ignored.
  if (tMod == 0) return true;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(tMod);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  int fd = pRec->m_hFile.m_fd;
  if (RetryEintr([&] { return futimens(fd, times); }) != 0) {
    int nErr = errno;
    sErr.Format("cannot set file mod time: %llu: %s", static_cast<unsigned long long>(nHandle),
                GetSysErr(nErr, err).GetRawString());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Length by name

bool UnixFileSys::SetFileLengthByName(const CStr& sPath, const uint64_t& nLength,
                                      const uint32_t& nValue, TavTermErr& err, CStr& sErr) {
  CStr sFull;
  if (!MapPath(sPath, sFull, err, sErr)) return false;
  if (QzCanElevate()) {
    // The local server does all of the work, so that a file the caller
    // could not change is not half changed here.
    sErr.Empty();
    err = TavTErr_Failure;
    CStr sUrl = QzConvertFilePathToFileUrl(sFull);
    return Elevate("SetFileLengthByName", false, err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.SetFileLengthByName(sUrl, nLength, nValue, e, s);
    });
  }
  const int fd = OpenBeneath(sFull, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    int nErr = errno;
    sErr.Format("cannot set file length, can not open file %s: %s", sFull.GetRawString(),
                GetSysErr(nErr, err).GetRawString());
    return false;
  }
  if (!KeepDataItem(fd, sFull, err, sErr)) return false;
  CTavHandle h(fd);
  // Bit 0 of the options asks macOS to preallocate (F_SETSIZE); Linux has
  // no such call and the length is set the same way either way.
  if (RetryEintr([&] { return ftruncate(h.m_fd, static_cast<off_t>(nLength)); }) != 0) {
    int nErr = errno;
    sErr.Format("Cannot set length: %s", GetSysErr(nErr, err).GetRawString());
    return false;
  }
  if (close(h.Detach()) != 0) {
    int nErr = errno;
    sErr.Format("cannot set file length, cannot close file %s: %s", sFull.GetRawString(),
                GetSysErr(nErr, err).GetRawString());
    return false;
  }
  return true;
}

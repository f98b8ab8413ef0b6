// unix-file-sys-names.cpp: the namespace operations of `UnixFileSys`
// (move, delete, make folder, copy) and its whole-file upload and download
// through descriptor 0.
//
// Each item is found once beneath the root (`UfsOpenItem`): its folder is
// opened there and the item named in it, so unlinkat, mkdirat and
// renameat2 act in folders that were inside the root when they were
// opened, whatever happens to the paths meanwhile. Each end of a two-path
// operation is found on its own, so neither can lie outside the root. A
// failure for lack of rights is repaired once where the system allows it
// (the immutable flag of the item or its folder, `UfsMakeWritable`), and,
// in a process that can, repeated through the privileged local server.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

// Runs `fnCall` (a system call returning 0 or -1 with errno), retrying on
// EINTR. Returns 0 or the errno.
template <typename Fn>
int SysCall(Fn&& fnCall) {
  for (;;) {
    if (fnCall() == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// The refusal that the permission repair can cure: an immutable item or
// folder.
bool IsRepairable(int nErr) { return nErr == EPERM; }

// The permission repair before the one retry of a namespace operation:
// clears the immutable flag of the item and of its folder. False (with
// "; fixing permissions: " and the repair's text appended) when that
// fails.
bool RepairForRetry(CUfsItem& item, CStr& sErr) {
  TavTermErr errFix;
  CStr sFix;
  if (UfsMakeWritable(item, errFix, sFix)) return true;
  sErr += "; fixing permissions: ";
  sErr += sFix;
  return false;
}

// Copies the regular file `from` to `to` (created 0666 before the umask),
// keeping its permissions and modification time, then removes the
// source: the move between two volumes.
bool MoveByCopy(const CUfsItem& from, const CUfsItem& to, TavTermErr& err, CStr& sErr);

// renameat2 of two items, across volumes by copying a file; one repair
// and retry after a refusal.
bool LocalMove(CUfsItem& from, CUfsItem& to, TavTermErr& err, CStr& sErr) {
  bool bRetried = false;
  for (;;) {
    int nErr = from.m_nDirErr != 0 ? from.m_nDirErr : to.m_nDirErr;
    if (nErr == 0) {
      nErr =
          SysCall([&] { return renameat2(from.m_fdDir, from.m_sLeaf, to.m_fdDir, to.m_sLeaf, 0); });
    }
    if (nErr == 0) return true;
    if (nErr == EXDEV) return MoveByCopy(from, to, err, sErr);
    CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
    sErr.Format("cannot move %s to %s: %s", from.m_sFull.GetRawString(), to.m_sFull.GetRawString(),
                sSys.GetRawString());
    if (bRetried || !IsRepairable(nErr)) return false;
    if (!RepairForRetry(from, sErr) || !RepairForRetry(to, sErr)) return false;
    bRetried = true;
  }
}

// Copies the bytes of `fdIn` from `nFrom` up to `nTo` (or to its end, for
// -1) to the same offsets of `fdOut`, in blocks of 32 KiB. The texts name
// `sFrom` and `sTo`.
bool CopyRange(int fdIn, int fdOut, off_t nFrom, off_t nTo, const CStr& sFrom, const CStr& sTo,
               TavTermErr& err, CStr& sErr) {
  static constexpr size_t kBlock = 32768;
  char buf[kBlock];
  for (off_t nPos = nFrom; nTo < 0 || nPos < nTo;) {
    const size_t nWant = nTo < 0 || nTo - nPos > static_cast<off_t>(kBlock)
                             ? kBlock
                             : static_cast<size_t>(nTo - nPos);
    ssize_t nRead = pread(fdIn, buf, nWant, nPos);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0) {
      CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
      sErr.Format("cannot read file %s: %s", sFrom.GetRawString(), sSys.GetRawString());
      return false;
    }
    if (nRead == 0) return true;
    for (ssize_t nDone = 0; nDone < nRead;) {
      ssize_t nWritten =
          pwrite(fdOut, buf + nDone, static_cast<size_t>(nRead - nDone), nPos + nDone);
      if (nWritten < 0 && errno == EINTR) continue;
      if (nWritten < 0) {
        CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
        sErr.Format("cannot write file %s: %s", sTo.GetRawString(), sSys.GetRawString());
        return false;
      }
      nDone += nWritten;
    }
    nPos += nRead;
  }
  return true;
}

// Copies all bytes of `fdIn` to `fdOut` (empty, both at offset 0), holes
// as holes: only the data regions that SEEK_DATA and SEEK_HOLE find are
// read and written, and the length is set at the end, so a sparse file's
// copy takes the space of its data, not of its length. A file system
// that cannot tell its holes is copied whole. The texts name `sFrom` and
// `sTo`.
bool CopyBytes(int fdIn, int fdOut, const CStr& sFrom, const CStr& sTo, TavTermErr& err,
               CStr& sErr) {
  off_t nPos = 0;
  for (;;) {
    const off_t nData = lseek(fdIn, nPos, SEEK_DATA);
    if (nData < 0 && errno == ENXIO) break;  // only a hole (or nothing) is left
    const off_t nHole = nData < 0 ? -1 : lseek(fdIn, nData, SEEK_HOLE);
    if (nHole < 0) return CopyRange(fdIn, fdOut, nPos, -1, sFrom, sTo, err, sErr);
    if (!CopyRange(fdIn, fdOut, nData, nHole, sFrom, sTo, err, sErr)) return false;
    nPos = nHole;
  }
  struct stat st;
  if (fstat(fdIn, &st) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("cannot read file %s: %s", sFrom.GetRawString(), sSys.GetRawString());
    return false;
  }
  // A hole at the end has no data to write: the length makes it.
  if (st.st_size <= nPos || SysCall([&] { return ftruncate(fdOut, st.st_size); }) == 0) return true;
  CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
  sErr.Format("cannot write file %s: %s", sTo.GetRawString(), sSys.GetRawString());
  return false;
}

// Closes both descriptors of a copy; the target's failure is reported (its
// data may not have reached the disk), the source's too.
bool CloseCopy(int fdIn, int fdOut, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  const bool bInOk = close(fdIn) == 0;
  const int nInErr = errno;
  if (close(fdOut) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("cannot close file %s: %s", sTo.GetRawString(), sSys.GetRawString());
    return false;
  }
  if (bInOk) return true;
  CStr sSys = GetSysErr(static_cast<unsigned int>(nInErr), err);
  sErr.Format("close source file error: %s", sSys.GetRawString());
  return false;
}

// Opens the target of a copy without truncating it first, so that a copy
// of a file onto itself is found before its content is lost.
bool OpenCopyTarget(int fdIn, int fdOut, const CStr& sFrom, const CStr& sTo, TavTermErr& err,
                    CStr& sErr) {
  struct stat stIn, stOut;
  if (fstat(fdIn, &stIn) != 0 || !S_ISREG(stIn.st_mode)) {
    err = TavTErr_Failure;
    sErr.Format("cannot read file %s: not a file", sFrom.GetRawString());
    return false;
  }
  if (fstat(fdOut, &stOut) == 0 && stIn.st_dev == stOut.st_dev && stIn.st_ino == stOut.st_ino) {
    err = TavTErr_Failure;
    sErr.Format("cannot copy file %s onto itself", sTo.GetRawString());
    return false;
  }
  if (SysCall([&] { return ftruncate(fdOut, 0); }) == 0) return true;
  CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
  sErr.Format("cannot write file %s: %s", sTo.GetRawString(), sSys.GetRawString());
  return false;
}

// The whole copy over two open descriptors; closes both.
bool CopyOpenFiles(int fdIn, int fdOut, const CStr& sFrom, const CStr& sTo, TavTermErr& err,
                   CStr& sErr) {
  if (!OpenCopyTarget(fdIn, fdOut, sFrom, sTo, err, sErr) ||
      !CopyBytes(fdIn, fdOut, sFrom, sTo, err, sErr)) {
    close(fdIn);
    close(fdOut);
    return false;
  }
  return CloseCopy(fdIn, fdOut, sTo, err, sErr);
}

bool FailOpen(const char* pszFormat, const CStr& sPath, int nErr, TavTermErr& err, CStr& sErr) {
  CStr sSys = UfsSysErr(nErr, err);
  sErr.Format(pszFormat, sPath.GetRawString(), sSys.GetRawString());
  return false;
}

bool MoveByCopy(const CUfsItem& from, const CUfsItem& to, TavTermErr& err, CStr& sErr) {
  const CStr& sFrom = from.m_sFull;
  const CStr& sTo = to.m_sFull;
  const int fdIn =
      openat(from.m_fdDir, from.m_sLeaf, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fdIn < 0 && errno != ELOOP) {
    return FailOpen("cannot open file %s for read: %s", sFrom, errno, err, sErr);
  }
  if (fdIn < 0 || fstat(fdIn, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fdIn >= 0) close(fdIn);
    err = TavTErr_Failure;
    sErr.Format("cannot move %s to %s: only files can be moved to another volume",
                sFrom.GetRawString(), sTo.GetRawString());
    return false;
  }
  const int fdOut =
      openat(to.m_fdDir, to.m_sLeaf, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fdOut < 0) {
    const int nErr = errno;
    close(fdIn);
    return FailOpen("cannot open file %s for write: %s", sTo, nErr, err, sErr);
  }
  // The moved file keeps what a rename would have kept; failing to restore
  // them does not undo the move.
  fchmod(fdOut, st.st_mode & 0777);
  if (!CopyOpenFiles(fdIn, fdOut, sFrom, sTo, err, sErr)) {
    unlinkat(to.m_fdDir, to.m_sLeaf, 0);
    return false;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(to.m_fdDir, to.m_sLeaf, times, AT_SYMLINK_NOFOLLOW);
  const int nErr = from.Run([](int fd, const char* psz) { return unlinkat(fd, psz, 0); });
  if (nErr == 0) return true;
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
  sErr.Format("cannot delete file %s: %s", sFrom.GetRawString(), sSys.GetRawString());
  return false;
}

// A removal (unlinkat of the item, `nFlags` 0 or AT_REMOVEDIR) with its
// text, the one permission repair and retry (only where the process
// cannot elevate, as the elevation step would do better) and the
// elevation step.
template <typename FnRemote>
bool RemoveItem(UnixFileSys& fs, const char* pszOp, const char* pszFormat, CUfsItem& item,
                int nFlags, TavTermErr& err, CStr& sErr, FnRemote&& fnRemote) {
  bool bRetried = false;
  for (;;) {
    const int nErr = item.Run([&](int fd, const char* psz) { return unlinkat(fd, psz, nFlags); });
    if (nErr == 0) return true;
    CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
    sErr.Format(pszFormat, item.m_sFull.GetRawString(), sSys.GetRawString());
    if (!bRetried && IsRepairable(nErr) && !fs.QzCanElevate()) {
      if (!RepairForRetry(item, sErr)) return false;
      bRetried = true;
      continue;
    }
    if (!fs.ShouldElevate(err)) return false;
    return fs.Elevate(pszOp, false, err, sErr, fnRemote);
  }
}

// The rule of new links applied to a move (`CheckMovedLinks`): a link
// that the move would leave pointing outside the root is refused (kind 7)
// before anything moves, and so is a move whose links cannot be checked.
bool MovedLinksStayInside(UnixFileSys& fs, const CUfsItem& from, const CUfsItem& to,
                          TavTermErr& err, CStr& sErr) {
  if (from.m_nDirErr != 0 || to.m_nDirErr != 0) return true;  // the move reports these
  const int nErr = fs.CheckMovedLinks(from.m_fdDir, from.m_sLeaf, to.m_fdDir);
  if (nErr == 0) return true;
  if (nErr == EXDEV) {
    err = TavTErr_AccessDenied;
    sErr.Format("cannot move %s to %s: a link would lead outside the root folder from there",
                from.m_sFull.GetRawString(), to.m_sFull.GetRawString());
    return false;
  }
  if (nErr == E2BIG) {
    err = TavTErr_Failure;
    sErr.Format(
        "cannot move %s to %s: the folder holds more than %d items or %d levels, too many to "
        "check its links",
        from.m_sFull.GetRawString(), to.m_sFull.GetRawString(),
        UnixFileSys::s_nMaxMoveCheckItems.load(std::memory_order_relaxed),
        UnixFileSys::kMaxMoveCheckDepth);
    return false;
  }
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
  sErr.Format("cannot move %s to %s: cannot check its links: %s", from.m_sFull.GetRawString(),
              to.m_sFull.GetRawString(), sSys.GetRawString());
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Moves

bool UnixFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  CUfsItem from, to;
  if (!UfsOpenItem(*this, sFrom, from, err, sErr) || !UfsOpenItem(*this, sTo, to, err, sErr) ||
      !MovedLinksStayInside(*this, from, to, err, sErr)) {
    return false;
  }
  if (!GetBool(QzFsProp_CaseSensitive) && sFrom != sTo && sFrom.CompareNoCase(sTo) == 0) {
    // A name that differs only in letter case is the same name here: move
    // it through a temporary name.
    CStr sTemp(sFrom);
    sTemp += "._qztmp";
    return MoveFile(sFrom, sTemp, err, sErr) && MoveFile(sTemp, sTo, err, sErr);
  }
  if (LocalMove(from, to, err, sErr)) return true;
  if (!ShouldElevate(err)) return false;
  return Elevate("MoveFile", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.MoveFile(QzConvertFilePathToFileUrl(from.m_sFull),
                                 QzConvertFilePathToFileUrl(to.m_sFull), e, s);
  });
}

bool UnixFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  return MoveFile(sFrom, sTo, err, sErr);
}

bool UnixFileSys::MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                                    CStr& sErr) {
  CUfsItem from, to;
  if (!UfsOpenItem(*this, sTo, to, err, sErr)) return false;
  from.SetLocalPath(sLocalPath);
  if (!LocalMove(from, to, err, sErr)) {
    if (!ShouldElevate(err)) return false;
    if (!Elevate("MoveFile", false, err, sErr, [&](TavTermErr& e, CStr& s) {
          return m_ElevatedFS.MoveFile(QzConvertFilePathToFileUrl(sLocalPath),
                                       QzConvertFilePathToFileUrl(to.m_sFull), e, s);
        })) {
      return false;
    }
  }
  return UfsGiveNewItemOwner(*this, to, err, sErr);
}

// ---------------------------------------------------------------------------
// Deletions and new folders

bool UnixFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  return RemoveItem(*this, "DeleteFile", "cannot delete file %s: %s", item, 0, err, sErr,
                    [&](TavTermErr& e, CStr& s) {
                      return m_ElevatedFS.DeleteFile(QzConvertFilePathToFileUrl(item.m_sFull), e,
                                                     s);
                    });
}

bool UnixFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  return RemoveItem(*this, "DeleteLink", "cannot delete file %s: %s", item, 0, err, sErr,
                    [&](TavTermErr& e, CStr& s) {
                      return m_ElevatedFS.DeleteLink(QzConvertFilePathToFileUrl(item.m_sFull), e,
                                                     s);
                    });
}

bool UnixFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  return RemoveItem(*this, "DeleteFolder", "cannot delete folder %s: %s", item, AT_REMOVEDIR, err,
                    sErr, [&](TavTermErr& e, CStr& s) {
                      return m_ElevatedFS.DeleteFolder(QzConvertFilePathToFileUrl(item.m_sFull), e,
                                                       s);
                    });
}

bool UnixFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  const CStr& sFull = item.m_sFull;
  const mode_t nMode = static_cast<mode_t>(QzAttrTavToUnix(m_Coords.opts.nFolderPerms) & 07777);
  bool bRetried = false;
  for (;;) {
    const int nErr = item.Run([&](int fd, const char* psz) { return mkdirat(fd, psz, nMode); });
    if (nErr == 0) break;
    CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
    sErr.Format("cannot create folder %s: %s", sFull.GetRawString(), sSys.GetRawString());
    if (!bRetried && IsRepairable(nErr) && !QzCanElevate()) {
      if (!RepairForRetry(item, sErr)) return false;
      bRetried = true;
      continue;
    }
    if (!ShouldElevate(err)) return false;
    if (!Elevate("MakeFolder", false, err, sErr, [&](TavTermErr& e, CStr& s) {
          return m_ElevatedFS.MakeFolder(QzConvertFilePathToFileUrl(sFull), e, s);
        })) {
      return false;
    }
    break;
  }
  return UfsGiveNewItemOwner(*this, item, err, sErr);
}

// ---------------------------------------------------------------------------
// Copies

bool UnixFileSys::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& /*info*/,
                             TavTermErr& err, CStr& sErr) {
  CStr sFullFrom, sFullTo;
  bool bOk =
      UfsMapItem(*this, sFrom, sFullFrom, err, sErr) && UfsMapItem(*this, sTo, sFullTo, err, sErr);
  if (bOk) {
    const int fdIn = OpenBeneath(sFullFrom, O_RDONLY | O_NONBLOCK, 0);
    if (fdIn < 0) {
      bOk = FailOpen("cannot open file %s for read: %s", sFullFrom, errno, err, sErr);
    } else if (const int fdOut =
                   OpenBeneath(sFullTo, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
               fdOut < 0) {
      bOk = FailOpen("cannot open file %s for write: %s", sFullTo, errno, err, sErr);
      close(fdIn);
    } else {
      bOk = CopyOpenFiles(fdIn, fdOut, sFullFrom, sFullTo, err, sErr);
    }
  }
  if (!bOk) sErr.Insert(0, "CopyFileFs: ");
  return bOk;
}

bool QzCopyFileLocalToLocal(QzFileSys* /*pFrom*/, const CStr& /*sFrom*/, QzFileSys* /*pTo*/,
                            const CStr& /*sTo*/, CFileInfo& /*info*/, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "QzCopyFileLocalToLocal not implemented in MacOS/UNIX";
  return false;
}

// ---------------------------------------------------------------------------
// Whole-file transfers through descriptor 0

bool UnixFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                             CStr& sErr) {
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  return OpenUploadBeside(sPath, err, sErr);
}

bool UnixFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  return WriteBuf(QzBlockIo_WholeFile, pData, nCount, err, sErr);
}

bool UnixFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  return FinishUpload(bSuccess, err, sErr);
}

// Opens a download beneath the root. Only regular files are read: the
// open does not wait for a writer of a FIFO, and the file is refused
// before anyone reads from it.
// `nOpenErr` is the errno of a failed open (EXDEV: the path leads out of
// the root), else 0.
static int OpenDownloadFile(UnixFileSys& fs, const CStr& sFull, int& nOpenErr, TavTermErr& err,
                            CStr& sErr) {
  int fd;
  do {
    fd = fs.OpenBeneath(sFull, O_RDONLY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  nOpenErr = fd < 0 ? errno : 0;
  if (fd < 0) {
    FailOpen("Cannot open file '%s' for read: %s", sFull, nOpenErr, err, sErr);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    err = TavTErr_Failure;
    sErr.Format("Cannot open file '%s' for read: not a file", sFull.GetRawString());
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool UnixFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  CQzBlockIoDescr& rec = m_BlockIo[QzBlockIo_WholeFile];
  rec.Init(sPath, 0);
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  int nOpenErr = 0;
  CTavHandle h(OpenDownloadFile(*this, sFull, nOpenErr, err, sErr));
  if (!h.IsValid()) {
    // Refused for leaving the root: not a question for the local server.
    if (nOpenErr == EXDEV || !ShouldElevate(err)) return false;
    if (!Elevate("OpenDownload", false, err, sErr, [&](TavTermErr& e, CStr& s) {
          return m_ElevatedFS.OpenDownload(QzConvertFilePathToFileUrl(sFull), info, e, s);
        })) {
      return false;
    }
    m_BlockIo[QzBlockIo_WholeFile].m_bElevated = true;
    return true;
  }
  h.m_sPath = sFull;
  int64_t nSize = 0;
  uint32_t tMod = 0;
  if (!QzGetFileSizeByHandle(h, nSize, err, sErr) ||
      !QzGetFileModTimeByHandle(h, tMod, err, sErr)) {
    return false;
  }
  info.SetFile();
  info.size = nSize;
  info.tMod_s = tMod;
  rec.m_hFile.Attach(h.Detach());
  rec.m_hFile.m_sPath = sFull;
  rec.m_sPath = sPath;
  rec.m_nMode = 8;
  rec.m_nPosn = 0;
  rec.m_nSize = static_cast<uint64_t>(nSize);
  return true;
}

bool UnixFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                              CStr& sErr) {
  return ReadBuf(QzBlockIo_WholeFile, pBuf, nSize, nRead, err, sErr);
}

bool UnixFileSys::CloseDownload(bool /*bSuccess*/, TavTermErr& err, CStr& sErr) {
  return CloseFile(QzBlockIo_WholeFile, err, sErr);
}

// unix-file-sys-upload.cpp: the whole-file upload of the local file system
// (descriptor 0), written beside the file and renamed over it at the end.
//
// An upload replaces a file whole. Opening the file with "create or
// truncate" would destroy the old content the moment the upload starts, so
// one that fails half-way (a full disk, a lost peer, a stop) would leave
// neither the old file nor the new one. The bytes go to a new file in the
// same folder, ".<name>.qzup-<8 hex digits>", created beneath the root like
// every open, with the old file's permissions (owner-writable) and, where
// we may give it, its owner and group; a new file gets the permissions and
// owner of any new file. `CloseUpload` renames it over the file only when
// its caller says the upload succeeded and the close succeeded; otherwise
// the new file is removed and the old one stays as it was. Readers see the
// old file or the whole new one.
//
// Written in place as before, through `OpenFile` with mode 65: a path that
// is a link or not a regular file (a device, a pipe), a folder we may not
// add to (the file may still be ours to write, and the elevation
// connection may help), and a path that cannot be looked at (`OpenFile`
// then gives the failure its caller knows).
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "backends/local/unix-file-sys-internal.h"
#include "backends/local/unix-file-sys.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"

namespace {

using CStr = TAV::CStringT<char>;

// The new file's name beside `sPath` (a path of this file system or a
// full local path): ".<name>.qzup-<8 hex digits>".
CStr UploadTempPath(const CStr& sPath, uint32_t nRandom) {
  const int nSlash = sPath.ReverseFind('/');
  CStr sTemp;
  sTemp.Format("%s/.%s.qzup-%08x", sPath.Left(nSlash < 0 ? 0 : nSlash).GetRawString(),
               sPath.Mid(nSlash + 1).GetRawString(), nRandom);
  return sTemp;
}

uint32_t RandomWord() {
  uint32_t n = 0;
  if (getrandom(&n, sizeof n, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof n)) {
    n = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
  }
  return n;
}

}  // namespace

bool UnixFileSys::OpenUploadBeside(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  m_sUploadTemp.Empty();
  CUfsItem item;
  struct statx stx;
  TavTermErr errItem;
  CStr sItemErr;
  CStr sFull;
  if (IsZemoMountPoint(sPath) || !UfsOpenItem(*this, sPath, item, errItem, sItemErr) ||
      !MapPath(sPath, sFull, errItem, sItemErr)) {
    return OpenInPlaceUpload(sPath, err, sErr);
  }
  const int nStat = item.Statx(stx);
  const bool bExists = nStat == 0;
  if ((nStat != 0 && nStat != ENOENT) || (bExists && !S_ISREG(stx.stx_mode))) {
    return OpenInPlaceUpload(sPath, err, sErr);
  }
  const mode_t nPerms = bExists
                            ? static_cast<mode_t>((stx.stx_mode & 0777) | S_IWUSR)
                            : static_cast<mode_t>(QzAttrTavToUnix(m_Coords.opts.nFilePerms) & 0777);
  int fd = -1;
  CStr sTemp;
  for (int nTry = 0; fd < 0 && nTry < 8; nTry++) {
    const uint32_t nRandom = RandomWord();
    sTemp = UploadTempPath(sPath, nRandom);
    do {
      fd = OpenBeneath(UploadTempPath(sFull, nRandom), O_WRONLY | O_CREAT | O_EXCL, nPerms);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int nErr = errno;
    if (nErr == EACCES || nErr == EPERM || nErr == EROFS)
      return OpenInPlaceUpload(sPath, err, sErr);
    if (nErr == EXDEV) return OutsideRoot(sFull, err, sErr);
    sErr.Format("cannot open file %s: %s", sFull.GetRawString(),
                GetSysErr(static_cast<unsigned int>(nErr), err).GetRawString());
    return false;
  }
  // The umask narrowed the permissions at the create; the old file's
  // are given back. Its owner only where we may give it away.
  fchmod(fd, nPerms);
  if (bExists && fchown(fd, stx.stx_uid, stx.stx_gid) != 0) {
    // Not ours to give: the new file keeps our ownership.
  }
  CQzBlockIoDescr& rec = m_BlockIo[QzBlockIo_WholeFile];
  rec.InitRW(sPath, 65);
  rec.m_hFile.Attach(fd);
  rec.m_hFile.m_sPath = sFull;
  m_sUploadTemp = sTemp;
  if (!bExists) GiveNewFileOwner(QzBlockIo_WholeFile);
  return true;
}

bool UnixFileSys::OpenInPlaceUpload(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CFileInfo infoOpen;
  return OpenFile(QzBlockIo_WholeFile, sPath, 65, infoOpen, err, sErr);
}

bool UnixFileSys::FinishUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  const CStr sTemp = m_sUploadTemp;
  m_sUploadTemp.Empty();
  const CStr sPath = m_BlockIo[QzBlockIo_WholeFile].m_sPath;
  const bool bClosed = CloseFile(QzBlockIo_WholeFile, err, sErr);
  if (sTemp.IsEmpty()) return bClosed;
  CUfsItem from;
  TavTermErr errItem;
  CStr sItemErr;
  const bool bFrom = UfsOpenItem(*this, sTemp, from, errItem, sItemErr);
  if (bClosed && bSuccess && ReplaceByUpload(from, bFrom, sPath, err, sErr)) return true;
  if (bFrom) from.Run([](int fd, const char* psz) { return unlinkat(fd, psz, 0); });
  // A failed close or replacement fails the upload; one its caller called
  // off is no failure of ours.
  return bClosed && !bSuccess;
}

bool UnixFileSys::ReplaceByUpload(CUfsItem& from, bool bFrom, const CStr& sPath, TavTermErr& err,
                                  CStr& sErr) {
  CUfsItem to;
  if (!UfsOpenItem(*this, sPath, to, err, sErr)) return false;
  int nErr = bFrom ? to.m_nDirErr : EXDEV;
  if (nErr == 0) {
    nErr = from.Run([&](int fd, const char* psz) {
      return renameat(fd, psz, to.m_fdDir, to.m_sLeaf.GetRawString());
    });
  }
  if (nErr == 0) return true;
  sErr.Format("cannot replace file %s: %s", to.m_sFull.GetRawString(),
              UfsSysErr(nErr, err).GetRawString());
  return false;
}

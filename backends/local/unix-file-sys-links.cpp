// unix-file-sys-links.cpp: symbolic links, the post-copy operations and
// the folder change monitor of `UnixFileSys`.
//
// Links made through the file system never point outside the served root:
// the target text is stored as given, but a target that the kernel would
// resolve to a place outside the root is refused (kind 7), and so is one
// that climbs with ".." past a name that does not exist yet: that name
// could be made a link later, and the ".." would then climb from wherever
// it leads. The target is
// checked the way the kernel resolves it (`CheckLinkTarget`): walked from
// the folder the link goes into, through the real tree, following the
// links on the way, so a ".." after a link inside the target climbs from
// where that link leads, not from where the text says. Reading what a
// link points to opens it beneath the root, so a link made some other way
// that leads out reads as refused, not as the outside item. On the whole
// computer (no root) every target is allowed.
//
// The monitor (`UnixFileSysMon`) is given the monitored folder as a
// descriptor opened beneath the root, and walks the tree below it from
// descriptors, so it watches nothing outside the root. It reports paths
// relative to the monitored folder; they are handed on as paths of this
// file system.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "backends/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

// The target text without a "dirlink:" or "junction:" prefix (any case).
CStr StripLinkPrefix(const CStr& sTarget) {
  CStr sRest;
  if (StrLeftEqNoCaseRem(sTarget, CStr("dirlink:"), sRest) ||
      StrLeftEqNoCaseRem(sTarget, CStr("junction:"), sRest)) {
    return sRest;
  }
  return sTarget;
}

// The check of a new link's target: refused (kind 7) when it is empty or
// would lead outside the root, or climbs with ".." past a name that does
// not exist (yet); a NUL in it fails with kind 6; a tree that cannot be examined, the link's
// own folder included, fails with its system text, before anything could
// create an unchecked link (the elevation step included).
bool CheckTarget(UnixFileSys& fs, const CUfsItem& item, const CStr& sText, TavTermErr& err,
                 CStr& sErr) {
  // The link would hold the text cut at a NUL: not the target checked.
  if (sText.Find('\0') >= 0) {
    err = TavTErr_Failure;
    sErr.Format("cannot create link %s: the target %s holds a NUL byte",
                item.m_sFull.GetRawString(), GfPrintableA(sText).GetRawString());
    return false;
  }
  const int nErr = sText.IsEmpty()       ? EXDEV
                   : item.m_nDirErr != 0 ? item.m_nDirErr
                                         : fs.CheckLinkTarget(item.m_fdDir, sText);
  if (nErr == 0) return true;
  if (nErr == EXDEV) {
    err = TavTErr_AccessDenied;
    sErr.Format("cannot create link %s: the target %s is outside the root folder",
                item.m_sFull.GetRawString(), GfPrintableA(sText).GetRawString());
    return false;
  }
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
  sErr.Format("cannot create link %s: cannot check the target %s: %s", item.m_sFull.GetRawString(),
              GfPrintableA(sText).GetRawString(), sSys.GetRawString());
  return false;
}

// statx of what the link at `sFull` finally leads to, opened beneath the
// root. Returns 0 or an errno (EXDEV: it leads outside).
int StatLinkTarget(UnixFileSys& fs, const CStr& sFull, struct statx& stx) {
  int fd;
  do {
    fd = fs.OpenBeneath(sFull, O_PATH, 0);
  } while (fd < 0 && errno == EINTR);
  const int nErr = fd < 0 ? errno : UfsStatx(fd, "", AT_EMPTY_PATH, stx);
  if (fd >= 0) close(fd);
  return nErr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Links

bool UnixFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                              CStr& sErr) {
  bDrillDown = false;
  sTarget.Empty();
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  const CStr& sFull = item.m_sFull;
  char buf[4096];
  ssize_t nLen = -1;
  const int nErr = item.Run([&](int fd, const char* psz) {
    nLen = readlinkat(fd, psz, buf, sizeof buf);
    return nLen < 0 ? -1 : 0;
  });
  if (nErr == 0) {
    sTarget = CStr(buf, static_cast<int>(nLen));
    return true;
  }
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
  sErr.Format("cannot read link %s: %s", sFull.GetRawString(), sSys.GetRawString());
  if (!ShouldElevate(err)) return false;
  return Elevate("GetLinkInfo", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.GetLinkInfo(QzConvertFilePathToFileUrl(sFull), sTarget, bDrillDown, e, s);
  });
}

bool UnixFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                    CStr& sErr) {
  info.Empty();
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  struct statx stx;
  const int nErr = StatLinkTarget(*this, sFull, stx);
  if (nErr != 0) {
    CStr sSys = UfsSysErr(nErr, err);
    sErr.Format("cannot stat link %s: %s", sFull.GetRawString(), sSys.GetRawString());
    return false;
  }
  if (S_ISDIR(stx.stx_mode)) {
    info.SetFolder();
  } else if (S_ISREG(stx.stx_mode)) {
    info.SetFile();
    info.size = static_cast<int64_t>(stx.stx_size);
  } else {
    err = TavTErr_Failure;
    sErr.Format("link to non-file %s", sFull.GetRawString());
    return false;
  }
  info.tMod_s = static_cast<uint32_t>(stx.stx_mtime.tv_sec);
  info.tCre_s = info.tMod_s;
  if (m_bBirthTime && (stx.stx_mask & STATX_BTIME) != 0 && stx.stx_btime.tv_sec > 0) {
    info.tCre_s = static_cast<uint32_t>(stx.stx_btime.tv_sec);
  }
  return true;
}

bool UnixFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                             CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sLinkPath, item, err, sErr)) return false;
  const CStr& sFull = item.m_sFull;
  const CStr sText = StripLinkPrefix(sTarget);
  if (!CheckTarget(*this, item, sText, err, sErr)) return false;
  bool bRetried = false;
  for (;;) {
    const int nErr = item.Run([&](int fd, const char* psz) { return symlinkat(sText, fd, psz); });
    if (nErr == 0) break;
    CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
    sErr.Format("cannot create link %s: %s", sFull.GetRawString(), sSys.GetRawString());
    if (nErr == EPERM && !bRetried && !QzCanElevate()) {
      bRetried = true;
      TavTermErr errFix;
      CStr sFix;
      if (UfsMakeWritable(item, errFix, sFix)) continue;
      sErr += "; fixing permissions: ";
      sErr += sFix;
      return false;
    }
    if (!ShouldElevate(err)) return false;
    if (!Elevate("CreateLink", false, err, sErr, [&](TavTermErr& e, CStr& s) {
          return m_ElevatedFS.CreateLink(QzConvertFilePathToFileUrl(sFull), sText, e, s);
        })) {
      return false;
    }
    break;
  }
  return UfsGiveNewItemOwner(*this, item, err, sErr);
}

// ---------------------------------------------------------------------------
// After copies; identifiers

bool UnixFileSys::PostCopyFolderOperations(const CStr& /*sPath*/, uint32_t /*nFlags*/,
                                           CStr& /*sOut*/, TavTermErr& /*err*/, CStr& /*sErr*/) {
  return true;
}

bool UnixFileSys::PostCopyFileOperations(const CStr& /*sPath*/, uint32_t /*nFlags*/, CStr& /*sOut*/,
                                         TavTermErr& /*err*/, CStr& /*sErr*/) {
  return true;
}

bool UnixFileSys::GetFileIdentifier(const CStr& /*sPath*/, uint64_t& nId, TavTermErr& /*err*/,
                                    CStr& /*sErr*/) {
  nId = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Monitoring

bool UnixFileSys::StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_Monitor.IsMonitoring()) {
    err = TavTErr_Failure;
    sErr = "UnixFileSys::StartMonitoring: Already Monitoring";
    return false;
  }
  m_sMonitorDir = sPath;
  QzRemoveTailSlash(m_sMonitorDir);
  CStr sFull;
  if (!UfsMapItem(*this, m_sMonitorDir, sFull, err, sErr)) return false;
  if (!QzIsAbsPath(sFull)) {
    err = TavTErr_Failure;
    sErr = "not absolute path: ";
    sErr += sFull;
    return false;
  }
  // The folder is found once, beneath the root, and the monitor watches
  // the folder so opened: it never looks the path up again.
  int fd;
  do {
    fd = OpenBeneath(sFull, O_RDONLY | O_DIRECTORY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    CStr sSys = UfsSysErr(errno, err);
    sErr.Format("UnixFileSys::StartMonitoring: %s: %s", sFull.GetRawString(), sSys.GetRawString());
    return false;
  }
  m_Monitor.ReportOwnerChanges = m_bMonitorOwners;
  m_Monitor.ReportAttrChanges = m_bMonitorAttrs;
  const bool bOk = m_Monitor.StartMonitoringFd(fd, m_pCallbacks, false, err, sErr);
  close(fd);
  return bOk;
}

bool UnixFileSys::StopMonitoring(TavTermErr& err, CStr& sErr) {
  if (m_Monitor.StopMonitoring(sErr)) return true;
  err = TavTErr_Failure;
  return false;
}

bool UnixFileSys::IsMonitoring() { return m_Monitor.IsMonitoring(); }

bool UnixFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                  CStr& sErr) {
  TAV::CTavList<CFsItemChange> got;
  if (!m_Monitor.GetChanged(got, err, sErr)) return false;
  for (__POSITION* pos = got.GetHeadPosition(); pos != nullptr;) {
    CFsItemChange change = got.GetNext(pos);
    CStr sPath = m_sMonitorDir + change.m_sPath;
    QzRemoveTailSlash(sPath);
    change.m_sPath = sPath;
    changes.AddTail(change);
  }
  return true;
}

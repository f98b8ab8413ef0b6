// unix-file-sys-links.cpp: symbolic links, the post-copy operations and
// the folder change monitor of `UnixFileSys`.
//
// Links made through the file system never point outside the served root:
// the target text is stored as given, but an absolute target outside the
// root, or a relative one that climbs out of it once resolved against the
// link's folder, is refused (kind 7). Reading what a link points to opens
// it beneath the root, so a link made some other way that leads out reads
// as refused, not as the outside item. On the whole computer (no root)
// every target is allowed.
//
// The monitor (`UnixFileSysMon`) reports paths relative to the monitored
// folder; they are handed on as paths of this file system.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "filesys/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

// `sPath` with "." and empty components dropped and ".." applied; false
// when ".." would climb above "/". `sPath` is absolute.
bool NormalisePath(const CStr& sPath, CStr& sOut) {
  TAV::CTavArray<CStr> parts;
  int nStart = 1;
  while (nStart <= sPath.GetLength()) {
    int nEnd = sPath.Find('/', nStart);
    if (nEnd < 0) nEnd = sPath.GetLength();
    CStr sPart(sPath.GetRawString() + nStart, nEnd - nStart);
    nStart = nEnd + 1;
    if (sPart.IsEmpty() || sPart == ".") continue;
    if (sPart != "..") {
      parts.Add(sPart);
    } else if (parts.GetCount() == 0) {
      return false;
    } else {
      parts.RemoveAt(parts.GetCount() - 1);
    }
  }
  sOut.Empty();
  for (size_t i = 0; i < parts.GetCount(); i++) sOut += "/" + parts[i];
  if (sOut.IsEmpty()) sOut = "/";
  return true;
}

// realpath(3) of an existing path; "" when it cannot be resolved.
CStr RealPath(const CStr& sPath) {
  char* psz = realpath(sPath, nullptr);
  if (psz == nullptr) return CStr();
  CStr s(psz);
  free(psz);
  return s;
}

// True when `sPath` is `sRoot` or below it (bytes compared).
bool IsInside(const CStr& sRoot, const CStr& sPath) {
  if (sRoot == "/" || sPath == sRoot) return true;
  return StrLeftEq(sPath, sRoot + "/");
}

// The link target stays inside the root once resolved against the real
// folder that holds the link (`sFullLink`'s folder, links resolved).
bool TargetInsideRoot(UnixFileSys& fs, const CStr& sFullLink, const CStr& sTarget) {
  if (fs.m_sRootDirA.IsEmpty()) return true;
  const CStr sRoot = fs.GetServerPath(CStr());
  const CStr sRealRoot = RealPath(sRoot);
  if (sRealRoot.IsEmpty()) return false;
  CStr sResolved;
  if (sTarget[0] == '/') {
    sResolved = sTarget;
  } else {
    const CStr sFolder = RealPath(QzGetFolderPathOfIntFilePathA(sFullLink));
    if (sFolder.IsEmpty()) return false;
    sResolved = sFolder + "/" + sTarget;
  }
  CStr sNormal;
  if (!NormalisePath(sResolved, sNormal)) return false;
  // An absolute target may name the root as configured or as resolved.
  return IsInside(sRealRoot, sNormal) || IsInside(sRoot, sNormal);
}

// The target text without a "dirlink:" or "junction:" prefix (any case).
CStr StripLinkPrefix(const CStr& sTarget) {
  CStr sRest;
  if (StrLeftEqNoCaseRem(sTarget, CStr("dirlink:"), sRest) ||
      StrLeftEqNoCaseRem(sTarget, CStr("junction:"), sRest)) {
    return sRest;
  }
  return sTarget;
}

// statx of what the link at `sFull` finally leads to, opened beneath the
// root. Returns 0 or an errno (EXDEV: it leads outside).
int StatLinkTarget(UnixFileSys& fs, const CStr& sFull, struct statx& stx) {
  int fd = fs.OpenBeneath(sFull, O_PATH, 0);
  int nErr = fd < 0 ? errno : UfsStatx(fd, "", AT_EMPTY_PATH, stx);
  if (fd >= 0) close(fd);
  if (nErr != 0 || !S_ISLNK(stx.stx_mode)) return nErr;
  // TODO: drop this second open once `OpenBeneath` follows a final link
  // for O_PATH on its component walk too; opening for reading makes the
  // walk follow it (and never blocks: O_NONBLOCK, no controlling terminal).
  fd = fs.OpenBeneath(sFull, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  nErr = fd < 0 ? errno : UfsStatx(fd, "", AT_EMPTY_PATH, stx);
  if (fd >= 0) close(fd);
  return nErr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Links

bool UnixFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                              CStr& sErr) {
  bDrillDown = false;
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  bool bFlag1, bFlag2, bFlag3;
  if (TavGetLinkTarget(sFull, bFlag1, sTarget, bFlag2, bFlag3, err, sErr)) return true;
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
  CStr sFull;
  if (!UfsMapItem(*this, sLinkPath, sFull, err, sErr)) return false;
  const CStr sText = StripLinkPrefix(sTarget);
  if (sText.IsEmpty() || !TargetInsideRoot(*this, sFull, sText)) {
    err = TavTErr_AccessDenied;
    sErr.Format("cannot create link %s: the target %s is outside the root folder",
                sFull.GetRawString(), GfPrintableA(sText).GetRawString());
    return false;
  }
  bool bRetried = false;
  for (;;) {
    if (symlink(sText, sFull) == 0) break;
    if (errno == EINTR) continue;
    const int nErr = errno;
    CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
    sErr.Format("cannot create link %s: %s", sFull.GetRawString(), sSys.GetRawString());
    if (nErr == EPERM && !bRetried && !QzCanElevate()) {
      bRetried = true;
      TavTermErr errFix;
      CStr sFix;
      if (QzMakeWritable(sFull, errFix, sFix)) continue;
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
  return SetFileOwnerIfYouCan(sLinkPath, err, sErr);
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
  // The monitor resolves links itself: the folder must resolve inside the
  // root, which opening it beneath the root proves.
  const int fd = OpenBeneath(sFull, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) {
    CStr sSys = UfsSysErr(errno, err);
    sErr.Format("UnixFileSys::StartMonitoring: %s: %s", sFull.GetRawString(), sSys.GetRawString());
    return false;
  }
  close(fd);
  m_Monitor.ReportOwnerChanges = m_bMonitorOwners;
  m_Monitor.ReportAttrChanges = m_bMonitorAttrs;
  return m_Monitor.StartMonitoring(sFull, m_pCallbacks, false, err, sErr);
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

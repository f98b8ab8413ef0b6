// unix-file-sys.cpp: the local file system's construction, reset,
// connection to a root folder, the examination of the root's volume and
// its property answers.
//
// The volume of the root is found in /proc/self/mountinfo (the mount whose
// point is the longest leading part of the resolved root); its file-system
// type name gives the volume flags and the case sensitivity of names.
#include "backends/local/unix-file-sys.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-mount.h"

bool g_bIsServer = false;

namespace {

using CStr = TAV::CStringT<char>;

// The mount that holds a path, as far as the volume examination needs.
struct MountEntry {
  CStr sMountPoint;
  CStr sFsType;
  CStr sDevice;
};

// The mount that holds the absolute path `sPath` (links resolved), from
// the mount table of portable/files/tav-mount.h.
bool TavGetMountPoint(const CStr& sPath, MountEntry& found, TavTermErr& err, CStr& sErr) {
  CStr sOpts;
  if (::TavGetMountPoint(sPath, found.sDevice, found.sMountPoint, found.sFsType, sOpts, sErr)) {
    return true;
  }
  err = TavTErr_Failure;
  return false;
}

bool TypeIs(const CStr& sType, std::initializer_list<const char*> names) {
  for (const char* psz : names) {
    if (strcasecmp(sType.GetRawString(), psz) == 0) return true;
  }
  return false;
}

// Names are case-sensitive unless the volume folds case (FAT, exFAT, NTFS)
// or the folder itself is a case-folding one (ext4 and f2fs casefold).
bool IsCaseSensitiveVolume(const CStr& sPath) {
  char* pszReal = realpath(sPath.GetRawString(), nullptr);
  CStr sReal = pszReal ? CStr(pszReal) : sPath;
  free(pszReal);
  MountEntry entry;
  TavTermErr err;
  CStr sErr;
  if (TavGetMountPoint(sReal, entry, err, sErr) &&
      TypeIs(entry.sFsType, {"vfat", "msdos", "exfat", "ntfs", "ntfs3"})) {
    return false;
  }
  int fd = open(sReal.GetRawString(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  int nFlags = 0;
  bool bFolded = ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0 && (nFlags & FS_CASEFOLD_FL) != 0;
  close(fd);
  return !bFolded;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and reset

UnixFileSys::UnixFileSys() { InitFS(true); }

UnixFileSys::UnixFileSys(const UnixFileSys& src)
    : QzFileSys(src),
      m_bFat(src.m_bFat),
      m_bHfs(src.m_bHfs),
      m_bApfs(src.m_bApfs),
      m_bNetShare(src.m_bNetShare),
      m_bBirthTime(src.m_bBirthTime),
      m_sConnRoot(src.m_sConnRoot),
      m_fdRoot(src.m_fdRoot >= 0 ? fcntl(src.m_fdRoot, F_DUPFD_CLOEXEC, 0) : -1),
      m_bNoRoot(src.m_bNoRoot || (src.m_fdRoot >= 0 && m_fdRoot < 0)) {}

UnixFileSys::~UnixFileSys() { InitFS(false); }

void UnixFileSys::InitFS(bool bFromConstructor) {
  m_bFat = m_bHfs = m_bApfs = m_bNetShare = false;
  m_bBirthTime = true;
  m_ElevatedFS.InitFS(bFromConstructor);
  if (!bFromConstructor) {
    TavTermErr err;
    CStr sErr;
    StopMonitoring(err, sErr);
  }
  m_sMonitorDir.Empty();
  InitPagedListDirState(bFromConstructor);
  m_sRealRoot.Empty();
  m_bRealRootKnown = false;
  m_nCaseSensitive = -1;
  ForgetRootFd();
  m_sConnRoot.Empty();
  m_bNoRoot = false;
  QzFileSys::InitFS(bFromConstructor);
}

QzFileSys* UnixFileSys::Clone() { return new UnixFileSys(); }

UnixFileSys::CStr UnixFileSys::GetSysErr(uint32_t nSysErr, TavTermErr& err) {
  return ::GetSysErr(nSysErr, err);
}

// ---------------------------------------------------------------------------
// Properties

UnixFileSys::CStr UnixFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case QzFsProp_DisplayName:
      return CStr("My Computer");
    case QzFsProp_Scheme:
      return CStr("file://");
    case QzFsProp_Icon:
      return CStr("fs_linux.svg");
    default:
      return CStr();
  }
}

int UnixFileSys::GetInt(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case QzFsProp_BlockSize:
      return 262144;
    case QzFsProp_FsCount:
      return 64;
    case QzFsProp_MaxNameLen:
      return 255;
    default:
      return 0;
  }
}

bool UnixFileSys::GetBool(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 20:
    case 26:
    case 29:
    case 30:
    case 31:
    case 32:
    case 39:
    case 44:
    case 49:
    case 50:
    case 56:
    case 59:
    case 100:
    case 131:
    case 135:
      return true;
    case QzFsProp_CaseSensitive:
      if (m_nCaseSensitive < 0) m_nCaseSensitive = IsCaseSensitiveVolume(GetServerPath("")) ? 1 : 0;
      return m_nCaseSensitive == 1;
    case 33:
    case 57:
      return m_bFat;
    case 35:
    case 37:
    case 45:
      return m_bCapable;
    case 40:
    case 46:
      return m_bHfs || m_bApfs || (!m_bFat && !m_bNetShare);
    case 42:
    case 43:
      return m_bHfs || m_bApfs;
    default:
      return false;
  }
}

void UnixFileSys::SetPropBool(eFsProps, bool) {}
void UnixFileSys::SetPropStr(eFsProps, const CStr&) {}

// ---------------------------------------------------------------------------
// Servers and connection

bool UnixFileSys::ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                              ICopyCallbacks* pCallbacks, TavTermErr&, CStr&) {
  m_Coords = coords;
  m_pCallbacks = pCallbacks;
  QzConnectInfo conn;
  conn.m_sUrlA = GetPrefix();
  conn.m_sDisplayNameA = "Computer";
  conn.m_sUserIdA = coords.conn.m_sUserIdA;
  servers.AddTail(conn);
  return true;
}

bool UnixFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, CStr& sErr) {
  InitFS(false);
  SetCallbacks(pCallbacks);
  m_Coords = coords;
  const CStr& sUrl = coords.conn.m_sUrlA;
  static const char kScheme[] = "file://";
  constexpr int kSchemeLen = sizeof(kScheme) - 1;
  if (sUrl.GetLength() < kSchemeLen || strncasecmp(sUrl.GetRawString(), kScheme, kSchemeLen) != 0) {
    err = TavTErr_Failure;
    sErr = "Not Unix File System URL: " + sUrl;
    return false;
  }
  CStr sRest = sUrl.Mid(kSchemeLen);
  // A relative root would be resolved against the working folder of the
  // process, wherever that happens to be.
  if (!sRest.IsEmpty() && sRest[0] != '/') {
    err = TavTErr_Failure;
    sErr = "Unix File System URL is not an absolute path: " + sUrl;
    return false;
  }
  m_sServerA = kScheme;
  m_nConnKind = 4;
  m_bConnected = true;
  while (sRest.GetLength() > 1 && sRest[sRest.GetLength() - 1] == '/')
    sRest.Truncate(sRest.GetLength() - 1);
  if (sRest.IsEmpty() || sRest == "/") {
    m_sRootDirA.Empty();
    m_sServerDescrA = "This Computer";
    return true;
  }
  m_sRootDirA = sRest;
  m_sConnRoot = sRest;
  if (coords.opts.bFatLike && !m_bFat) {
    if (m_pCallbacks)
      m_pCallbacks->cbLog(2, CStr("Treat as FAT file system, per user option"), nullptr);
    m_bFat = true;
  }
  m_bBirthTime = true;
  GetPropRootDir(err, sErr);
  return true;
}

QzFileSys* UnixFileSys::CloneToConnect(ICopyCallbacks*, TavTermErr&, CStr&) {
  UnixFileSys* pNew = new UnixFileSys();
  pNew->m_Coords = m_Coords;
  return pNew;
}

bool UnixFileSys::ConnectCloned(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                                TavTermErr& err, CStr& sErr) {
  if (ConnectFS(coords, pCallbacks, err, sErr)) return true;
  sErr = "UnixFileSys::ConnectCloned: " + sErr;
  return false;
}

void UnixFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) {
  m_ElevatedFS.SetCallbacks(pCallbacks);
  QzFileSys::SetCallbacks(pCallbacks);
}

// A root below the connection's root is where a client of the server may
// lead the file system; resolving it once, beneath the connection's root,
// keeps a root that is (or later becomes) a link from taking every path
// of the session wherever it points.
bool UnixFileSys::SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) {
  if (!QzFileSys::SetRootDir(sDir, err, sErr)) return false;
  ForgetRootFd();
  m_bNoRoot = false;
  const CStr sRoot = GetServerPath("");
  CStr sBelow;
  if (m_bConnected && !m_sConnRoot.IsEmpty() && sRoot != m_sConnRoot &&
      StrLeftEqRem(sRoot, m_sConnRoot + "/", sBelow)) {
    m_fdRoot = OpenRootBeneathConnection(sRoot);
    if (m_fdRoot < 0) {
      const int nErr = errno;
      m_bNoRoot = true;
      m_sRealRoot.Empty();
      m_bRealRootKnown = false;
      sErr = "cannot set root folder " + sRoot + ": ";
      sErr += nErr == ENOTDIR || nErr == ELOOP ? "not a folder" : ::GetSysErr(nErr, err);
      if (nErr == ENOTDIR || nErr == ELOOP || nErr == EXDEV) err = TavTErr_AccessDenied;
      return false;
    }
  }
  m_sRealRoot.Empty();
  m_bRealRootKnown = false;
  m_nCaseSensitive = -1;
  GetPropRootDir(err, sErr);
  return true;
}

bool UnixFileSys::GetPropRootDir(TavTermErr&, CStr&) {
  CStr sRoot = GetServerPath("");
  char* pszReal = realpath(sRoot.GetRawString(), nullptr);
  CStr sReal = sRoot;
  if (pszReal) {
    sReal = pszReal;
    free(pszReal);
  } else if (m_pCallbacks) {
    TavTermErr errSys;
    m_pCallbacks->cbLog(2, "GetPropRootDir: realpath() failed: " + ::GetSysErr(errno, errSys),
                        nullptr);
  }
  MountEntry mount;
  TavTermErr errMount;
  CStr sMountErr;
  if (TavGetMountPoint(sReal, mount, errMount, sMountErr)) {
    CStr sType = mount.sFsType;
    sType.MakeUpper();
    m_sServerDescrA = "fs=" + sType + " dev=" + mount.sDevice + " mount=" + mount.sMountPoint;
    // Linux names its SMB client "cifs" or "smb3"; the others are the
    // names other systems give the same volumes.
    m_bFat = TypeIs(mount.sFsType, {"msdos", "vfat"});
    m_bHfs = TypeIs(mount.sFsType, {"hfs", "hfsplus"});
    m_bApfs = TypeIs(mount.sFsType, {"apfs", "bcfs", "macfuse"});
    m_bNetShare = TypeIs(mount.sFsType, {"smbfs", "afpfs", "cifs", "smb3"});
  } else {
    m_sServerDescrA = "no-mount err=" + sMountErr;
  }
  if (m_Coords.opts.bFatLike) m_bFat = true;
  m_bCapable = true;
  m_sServerDetailsA.Format("hfs=%d apfs=%d fat=%d netshare=%d linux_xattr=%d", m_bHfs ? 1 : 0,
                           m_bApfs ? 1 : 0, (m_Coords.opts.bFatLike || m_bFat) ? 1 : 0,
                           m_bNetShare ? 1 : 0, 0);
  return true;
}

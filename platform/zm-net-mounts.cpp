// zm-net-mounts.cpp: CIFS mounts of SMB shares through mount.cifs.
#include "platform/zm-net-mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portable/files/tav-mount.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

constexpr char kPrefix[] = "tav-mp.";
constexpr char kMountCifs[] = "/sbin/mount.cifs";
constexpr int kMountLimitSec = 120;

// The parts of "scheme://host[:port]/share/path".
struct CShareUrl {
  std::string sScheme;  // "smb", lower case
  std::string sHost;    // as given
  std::string sPort;    // digits or empty
  std::string sPath;    // "/share/path", or "" without a share
};

bool ParseUrl(const std::string& sUrl, CShareUrl& url) {
  const size_t nSep = sUrl.find("://");
  if (nSep == std::string::npos || nSep == 0) return false;
  url.sScheme = sUrl.substr(0, nSep);
  for (char& ch : url.sScheme) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  const std::string sRest = sUrl.substr(nSep + 3);
  const size_t nSlash = sRest.find('/');
  std::string sHostPort = sRest.substr(0, nSlash);
  url.sPath = nSlash == std::string::npos ? "" : sRest.substr(nSlash);
  while (url.sPath.size() > 1 && url.sPath.back() == '/') url.sPath.pop_back();
  if (url.sPath == "/") url.sPath.clear();
  const size_t nColon = sHostPort.rfind(':');
  if (nColon != std::string::npos && sHostPort.find(']', nColon) == std::string::npos) {
    url.sPort = sHostPort.substr(nColon + 1);
    sHostPort = sHostPort.substr(0, nColon);
  }
  url.sHost = sHostPort;
  return !url.sHost.empty() &&
         url.sPort.find_first_not_of("0123456789") == std::string::npos;
}

std::string Utf8(const CStrW& s) { return QzPathUnicodeToUtf8(s).GetRawString(); }

bool IsCifs(const CStr& sType) { return sType == "cifs" || sType == "smb3"; }

bool HasPrefix(const CStr& sDir) {
  const int nSlash = sDir.ReverseFind('/');
  return sDir.Mid(nSlash + 1).Left(static_cast<int>(strlen(kPrefix))) == kPrefix;
}

bool IsCifsMount(const CStr& sDir) {
  TAV::CTavList<CMTabEntry> list;
  CStr sErr;
  if (!TavGetMTab(list, sErr)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CMTabEntry& e = list.GetNext(pos);
    if (e.m_sDir == sDir && IsCifs(e.m_sType)) return true;
  }
  return false;
}

// Writes the credentials file into a new private folder; its path, or ""
// with `sErr`.
std::string WriteCredentials(const std::string& sUser, const std::string& sPassword,
                             CStr& sErr) {
  const char* pszTmp = getenv("TMPDIR");
  std::string sFolder = std::string(pszTmp && pszTmp[0] == '/' ? pszTmp : "/tmp") +
                        "/zemo-cifs.XXXXXX";
  if (mkdtemp(sFolder.data()) == nullptr) {
    sErr.Format("cannot make a credentials folder: %s", strerror(errno));
    return "";
  }
  std::string sText;
  const size_t nBackslash = sUser.find('\\');
  if (nBackslash != std::string::npos) {
    sText = "domain=" + sUser.substr(0, nBackslash) + "\nusername=" + sUser.substr(nBackslash + 1);
  } else {
    sText = "username=" + sUser;
  }
  sText += "\npassword=" + sPassword + "\n";
  const std::string sFile = sFolder + "/credentials";
  const int fd = open(sFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool bOk = fd >= 0 && write(fd, sText.data(), sText.size()) ==
                                  static_cast<ssize_t>(sText.size());
  if (fd >= 0) close(fd);
  if (!bOk) {
    sErr.Format("cannot write the credentials file: %s", strerror(errno));
    unlink(sFile.c_str());
    rmdir(sFolder.c_str());
    return "";
  }
  return sFile;
}

void RemoveCredentials(const std::string& sFile) {
  if (sFile.empty()) return;
  unlink(sFile.c_str());
  rmdir(sFile.substr(0, sFile.rfind('/')).c_str());
}

// The errno of "mount error(<n>)" in `sOut`; ENODEV for a kernel without
// CIFS; -1 when none is named.
int MountErrorOf(const std::string& sOut) {
  if (sOut.find("cifs filesystem not supported") != std::string::npos) return ENODEV;
  const size_t n = sOut.find("mount error(");
  if (n == std::string::npos) return -1;
  return atoi(sOut.c_str() + n + 12);
}

}  // namespace

CStr tavGenerateMountPoint(bool bCreate, const CStrW& sMountRoot) {
  std::string sRoot = Utf8(sMountRoot);
  if (sRoot.empty() || sRoot[0] != '/') sRoot = "/media";
  while (sRoot.size() > 1 && sRoot.back() == '/') sRoot.pop_back();
  std::string sPath = sRoot + "/" + kPrefix + "XXXXXXXXXX";
  if (mkdtemp(sPath.data()) == nullptr) return CStr();
  if (!bCreate) rmdir(sPath.c_str());
  return CStr(sPath.c_str());
}

bool CrackUNCUrl(const CStrW& sUrl, CStrW& sServer, CStrW& sPath) {
  const std::string s = Utf8(sUrl);
  CShareUrl url;
  if (!ParseUrl(s, url)) return false;
  // "scheme://host[:port]" as given.
  const size_t nHost = s.find("://") + 3;
  const std::string sBase = s.substr(0, s.find('/', nHost));
  if (url.sPath.empty()) {
    sServer = QzPathUtf8ToUnicode(sBase.c_str());
    sPath = u"/";
    return true;
  }
  const size_t nShareEnd = url.sPath.find('/', 1);
  sServer = QzPathUtf8ToUnicode((sBase + url.sPath.substr(0, nShareEnd)).c_str());
  sPath = QzPathUtf8ToUnicode(
      nShareEnd == std::string::npos ? "" : url.sPath.substr(nShareEnd).c_str());
  return true;
}

std::vector<CStr> allMPForServer(const CStrW& sServer,
                                 const std::function<bool(const CStr&)>& filter,
                                 bool bSilentOnly) {
  std::vector<CStr> found;
  CShareUrl server;
  if (!ParseUrl(Utf8(sServer), server) || server.sPath.empty()) return found;
  TAV::CTavList<CMTabEntry> list;
  CStr sErr;
  if (!TavGetMTab(list, sErr)) return found;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CMTabEntry& e = list.GetNext(pos);
    if (!IsCifs(e.m_sType) || (bSilentOnly && !HasPrefix(e.m_sDir))) continue;
    // The source is "//host/share".
    CShareUrl mount;
    if (!ParseUrl(std::string("smb:") + e.m_sFsName.GetRawString(), mount)) continue;
    if (mount.sHost != server.sHost || mount.sPath.empty()) continue;
    if (server.sPath.compare(0, mount.sPath.size(), mount.sPath) != 0) continue;
    const char chNext = server.sPath.size() > mount.sPath.size() ? server.sPath[mount.sPath.size()] : '/';
    if (chNext != '/') continue;
    if (filter && !filter(e.m_sDir)) continue;
    found.push_back(e.m_sDir);
  }
  return found;
}

CStrW mountPointForServer(const CStrW& sServer) {
  const std::vector<CStr> found = allMPForServer(sServer, nullptr, false);
  return found.empty() ? CStrW() : QzPathUtf8ToUnicode(found[0]);
}

void resolveMacNetworkError(int nCode, const CStr& sServer, CStr& sErr, TavTermErr& err) {
  switch (nCode) {
    case EACCES:
    case EPERM:
      err = TavTErr_AccessDenied;
      sErr = sServer + " User name or password is incorrect";
      break;
    case ENOENT:
    case ENXIO:
      err = TavTerr_NotFound;
      sErr = sServer + " Network share does not exist";
      break;
    case ENODEV:
      err = TavTErr_Failure;
      sErr = sServer + " The kernel has no CIFS client";
      break;
    case EBUSY:
      err = TavTErr_AlreadyExists;
      sErr = sServer + " The share is mounted already";
      break;
    default:
      err = TavTErr_Network;
      sErr.Format("%s mount error %d: %s", sServer.GetRawString(), nCode,
                  nCode > 0 ? strerror(nCode) : "unknown");
  }
}

bool mountServerSilent(const CStrW& sServer, const CStrW& sUser, const CStrW& sPassword,
                       const CStrW& sMountRoot, bool, ICopyCallbacks* pCallbacks,
                       CStrW& sMountPath, CStr& sErr, TavTermErr& err) {
  const std::vector<CStr> existing = allMPForServer(sServer, nullptr, true);
  if (!existing.empty()) {
    sMountPath = QzPathUtf8ToUnicode(existing[0]);
    return true;
  }
  if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
  const std::string sUrl = Utf8(sServer);
  CShareUrl url;
  err = TavTErr_Failure;
  if (ParseUrl(sUrl, url) && url.sScheme == "afp") {
    sErr = "AFP shares cannot be mounted on this system";
    return false;
  }
  if (!ParseUrl(sUrl, url) || url.sScheme != "smb" || url.sPath.empty() ||
      url.sHost[0] == '-') {
    sErr = CStr("not an SMB share URL: ") + sUrl.c_str();
    return false;
  }
  const std::string sUserA = Utf8(sUser), sPasswordA = Utf8(sPassword);
  // A line break would add lines of the caller's choosing to the file.
  if ((sUserA + sPasswordA).find_first_of("\r\n") != std::string::npos) {
    sErr = "a user name or password holds a line break";
    return false;
  }
  const size_t nShareEnd = url.sPath.find('/', 1);
  const std::string sSource = "//" + url.sHost + url.sPath.substr(0, nShareEnd);
  std::string sOptions = "nosuid,nodev";
  if (!url.sPort.empty()) sOptions += ",port=" + url.sPort;
  std::string sCredentials;
  if (sUserA.empty() || strcasecmp(sUserA.c_str(), "guest") == 0) {
    sOptions += ",guest";
  } else {
    sCredentials = WriteCredentials(sUserA, sPasswordA, sErr);
    if (sCredentials.empty()) return false;
    sOptions += ",credentials=" + sCredentials;
  }
  const CStr sPoint = tavGenerateMountPoint(true, sMountRoot);
  if (sPoint.IsEmpty()) {
    RemoveCredentials(sCredentials);
    sErr.Format("cannot make a mount folder in %s: %s", Utf8(sMountRoot).c_str(), strerror(errno));
    return false;
  }
  TAV::CTavArray<CStr> args;
  args.Add(kMountCifs);
  args.Add(sSource.c_str());
  args.Add(sPoint);
  args.Add("-o");
  args.Add(sOptions.c_str());
  TavRunOptions opts;
  opts.nLimitSec = kMountLimitSec;
  int nStatus = -1;
  CStr sOut;
  const bool bRan = TavRunProgram(args, opts, nStatus, &sOut, err, sErr);
  RemoveCredentials(sCredentials);
  if (bRan && nStatus == 0) {
    sMountPath = QzPathUtf8ToUnicode(sPoint);
    return true;
  }
  rmdir(sPoint.GetRawString());
  if (bRan) resolveMacNetworkError(MountErrorOf(sOut.GetRawString()), sUrl.c_str(), sErr, err);
  return false;
}

bool unmountServerSilent(const CStrW& sServer, bool bWait) {
  const std::vector<CStr> found = allMPForServer(
      sServer, [](const CStr& sDir) { return sDir.Find(kPrefix) >= 0; }, true);
  bool bOk = !found.empty();
  for (const CStr& sDir : found) {
    umount2(sDir.GetRawString(), bWait ? 0 : MNT_DETACH);
    if (IsCifsMount(sDir)) {
      bOk = false;
    } else if (rmdir(sDir.GetRawString()) != 0) {
      bOk = false;
    }
  }
  return bOk;
}

bool cleanupSilentShares(const CStrW& sMountRoot) {
  const std::string sRoot = Utf8(sMountRoot);
  TAV::CRBMap<CStr, CFileInfo> items;
  TavTermErr err;
  CStr sErr;
  if (!QzListDirSorted(sRoot.c_str(), items, err, sErr)) return true;
  bool bOk = true;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CStr sName = items.GetNextKey(pos);
    if (sName.Left(static_cast<int>(strlen(kPrefix))) != kPrefix) continue;
    const CStr sDir = CStr(sRoot.c_str()) + "/" + sName;
    if (IsCifsMount(sDir)) umount2(sDir.GetRawString(), MNT_FORCE);
    if (IsCifsMount(sDir) || rmdir(sDir.GetRawString()) != 0) bOk = false;
  }
  return bOk;
}

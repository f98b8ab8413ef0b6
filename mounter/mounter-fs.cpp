// mounter-fs.cpp: construction and destruction of a volume's driver, the
// helpers it offers its derived classes, and the kernel's read-ahead
// window of the volume.
#include "mounter/mounter-fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mounter/mounter-internal.h"

using CStr = TAV::CStringT<char>;

CMounterFileSystem::CMounterFileSystem()
    : m_section("CMounterFileSystem"), m_mountSection("CMounterFileSystemMount") {
  memset(&m_rootStatFs, 0, sizeof m_rootStatFs);
  m_rootStatFs.f_bsize = 512;
  m_rootStatFs.f_namemax = 255;
  memset(&m_rootStat, 0, sizeof m_rootStat);
  m_root.m_inode = FUSE_ROOT_ID;
  m_root.m_refCounter = 1;
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) m_threads[i] = new CProcess(this, i);
  m_threadTimer = new CTimer(this);
}

CMounterFileSystem::~CMounterFileSystem() {
  stopThreads();
  answerQueuedWithError();
  if (m_pUnmount != nullptr) {
    m_pUnmount->WaitAndRelease();
    delete m_pUnmount;
  }
  for (int i = 0; i < PROCESS_THREAD_NUMBER; ++i) {
    m_threads[i]->WaitAndRelease();
    delete m_threads[i];
  }
  m_threadTimer->WaitAndRelease();
  delete m_threadTimer;
  TavTermErr err;
  CStr sErr;
  m_channel.destroy(err, sErr);
  freeAllNodes();
}

bool CMounterFileSystem::wasinited() { return m_bInited; }

bool CMounterFileSystem::openedFileVersion(void*, SFileVersion&, bool) { return false; }

namespace {

// A path as /proc/self/mountinfo writes it: space, tab, newline and
// backslash as three octal digits behind a backslash.
std::string MountInfoEscaped(const char* psz) {
  std::string s;
  for (; *psz != 0; ++psz) {
    if (*psz == ' ' || *psz == '\t' || *psz == '\n' || *psz == '\\') {
      char sz[8];
      snprintf(sz, sizeof sz, "\\%03o", static_cast<unsigned char>(*psz));
      s += sz;
    } else {
      s += *psz;
    }
  }
  return s;
}

// The device ("major:minor") of the "fuse.zemo" volume mounted on the
// path; empty when none is.
std::string MountDevice(const char* pszPath) {
  const std::string sWanted = MountInfoEscaped(pszPath);
  FILE* f = fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return std::string();
  std::string sDev;
  char* pszLine = nullptr;
  size_t nCap = 0;
  while (sDev.empty() && getline(&pszLine, &nCap, f) > 0) {
    // id parent major:minor root mount-point options ... - type source ...
    char szDev[64], szType[64];
    int nPoint = 0, nPointEnd = 0;
    if (sscanf(pszLine, "%*s %*s %63s %*s %n%*s%n", szDev, &nPoint, &nPointEnd) != 1 ||
        nPointEnd <= nPoint)
      continue;
    const char* pszSep = strstr(pszLine, " - ");
    if (pszSep == nullptr || sscanf(pszSep + 3, "%63s", szType) != 1) continue;
    if (strcmp(szType, "fuse.zemo") != 0) continue;
    if (std::string(pszLine + nPoint, nPointEnd - nPoint) == sWanted) sDev = szDev;
  }
  free(pszLine);
  fclose(f);
  return sDev;
}

}  // namespace

void CMounterFileSystem::raiseReadahead() {
  if (m_mountPath.IsEmpty()) return;  // a device mounted by someone else
  const std::string sDev = MountDevice(m_mountPath.GetRawString());
  if (sDev.empty()) return;
  const std::string sFile = "/sys/class/bdi/" + sDev + "/read_ahead_kb";
  int fd = open(sFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;  // not ours to change (a user's mount)
  char sz[32] = {};
  ssize_t n = read(fd, sz, sizeof sz - 1);
  if (n > 0 && strtoul(sz, nullptr, 10) < kMounterReadahead / 1024) {
    const std::string sKb = std::to_string(kMounterReadahead / 1024);
    if (lseek(fd, 0, SEEK_SET) == 0 && write(fd, sKb.data(), sKb.size()) < 0) {
      // The window stays as the kernel made it; reading works either way.
    }
  }
  close(fd);
}

void CMounterFileSystem::appendDirEntry(CStr& sListing, uint64_t nInode, const CStr& sName,
                                        uint32_t nMode) {
  const size_t nRec = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + sName.GetLength());
  const int nStart = sListing.GetLength();
  char* p = sListing.GetBufferSetLength(nStart + static_cast<int>(nRec)) + nStart;
  memset(p, 0, nRec);
  fuse_dirent d;
  d.ino = nInode;
  d.off = static_cast<uint64_t>(nStart + nRec);
  d.namelen = static_cast<uint32_t>(sName.GetLength());
  d.type = (nMode & S_IFMT) >> 12;
  memcpy(p, &d, FUSE_NAME_OFFSET);
  memcpy(p + FUSE_NAME_OFFSET, sName.GetRawString(), sName.GetLength());
  sListing.ReleaseBufferSetLength(nStart + static_cast<int>(nRec));
}

int CMounterFileSystem::QzToUnixErrorCode(const TavTermErr& err) {
  switch (static_cast<int>(err.m_eErr)) {
    case 2:
      return -EACCES;
    case 4:
    case 12:
      return -ENOTCONN;  // the connection to the remote computer is lost
    case 5:
    case 14:
    case 15:
      return -ETIMEDOUT;
    case 7:
      return -EACCES;
    case 8:
      return -EBUSY;
    case 10:
      return -ENOSPC;
    case 13:
      return -EINTR;
    case 16:
      return -EIO;
    case 17:
      return -ENOENT;
    case 20:
      return -EEXIST;
    case 21:
      return -ENOTEMPTY;
    default:
      return -EIO;  // kind 0 (no reason given) and unknown kinds are never success
  }
}

// qzsp-mounter-names.cpp: attributes, folders, names, links, the volume's
// figures and extended attributes of the remote-computer mounter; every
// operation runs on the calling thread's cache front with the path
// translated, and a refusal of the request thread's cache-only front
// answers 1 (run on a worker).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "backends/cache/cache-folder.h"
#include "mounter/mounter-names.h"
#include "mounter/qzsp-mounter-fs.h"
#include "portable/files/tav-ext-attr-map.h"
#include "portable/files/tav-path.h"

using CStr = CMounterFileSystem::CStr;

namespace {

// The inode number of a listed item whose number is not known.
constexpr uint64_t kUnknownIno = 0xffffffff;

// Only "user." attributes are kept; the file systems name them without it.
bool UserName(const CStr& sName, CStr& sBare) {
  if (strncmp(sName.GetRawString(), "user.", 5) != 0 || sName.GetLength() == 5) return false;
  sBare = sName.Mid(5, sName.GetLength() - 5);
  return true;
}

// The id of a user (group) name in the system's database; false when the
// name is unknown there.
bool LookupId(const std::string& sName, bool bGroup, uint32_t& nId) {
  std::vector<char> buf(1024);
  for (;;) {
    int n;
    if (bGroup) {
      struct group gr, *p = nullptr;
      n = getgrnam_r(sName.c_str(), &gr, buf.data(), buf.size(), &p);
      if (n == 0 && p != nullptr) nId = p->gr_gid;
      if (n == 0) return p != nullptr;
    } else {
      struct passwd pw, *p = nullptr;
      n = getpwnam_r(sName.c_str(), &pw, buf.data(), buf.size(), &p);
      if (n == 0 && p != nullptr) nId = p->pw_uid;
      if (n == 0) return p != nullptr;
    }
    if (n != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
}

// The name of a user (group) id, or the id in decimal.
std::string NameOfId(uint32_t nId, bool bGroup) {
  std::vector<char> buf(1024);
  for (;;) {
    int n;
    if (bGroup) {
      struct group gr, *p = nullptr;
      n = getgrgid_r(nId, &gr, buf.data(), buf.size(), &p);
      if (n == 0 && p != nullptr) return p->gr_name;
    } else {
      struct passwd pw, *p = nullptr;
      n = getpwuid_r(nId, &pw, buf.data(), buf.size(), &p);
      if (n == 0 && p != nullptr) return p->pw_name;
    }
    if (n != ERANGE) return std::to_string(nId);
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

uint32_t CQzspMounterFileSystem::ownerId(const CStr& sName, bool bGroup) {
  const uint32_t nDefault = bGroup ? m_gid : m_uid;
  if (sName.IsEmpty()) return nDefault;
  const std::string s(sName.GetRawString());
  auto& cache = bGroup ? m_groupIds : m_userIds;
  QzCritSecLock lock(m_cs, "ownerId");
  auto it = cache.find(s);
  if (it != cache.end()) return it->second;
  uint32_t nId = nDefault;
  if (!LookupId(s, bGroup, nId) && s.find_first_not_of("0123456789") == std::string::npos &&
      s.size() < 10)
    nId = static_cast<uint32_t>(std::stoul(s));
  cache[s] = nId;
  return nId;
}

uint32_t CQzspMounterFileSystem::fileOwner(const CStr& sOwner) {
  int n = sOwner.Find(':');
  return ownerId(n < 0 ? sOwner : sOwner.Left(n), false);
}

uint32_t CQzspMounterFileSystem::fileGroup(const CStr& sOwner) {
  int n = sOwner.Find(':');
  return ownerId(n < 0 ? CStr() : sOwner.Mid(n + 1), true);
}

// One frame for the name operations: the thread's front and the command
// registration; `OP` is the call on `pFs` with the translated path.
#define ZM_REMOTE_OP(words, path, notFound, OP)                        \
  TavTermErr err;                                                      \
  CStr sWhy;                                                           \
  CCacheFileSys* pFs = nullptr;                                        \
  CFrontUse use(*this);                                                \
  if (int nFs = fileSystem(use, pFs, err, sErr); nFs != 0) return nFs; \
  bool bOk;                                                            \
  {                                                                    \
    CMacInCommandTimeout timeout(this, words, path);                   \
    bOk = (OP);                                                        \
  }                                                                    \
  return finish(bOk, err, sWhy, words, path, notFound, sErr)

uint32_t CQzspMounterFileSystem::shownPermissions(const CFileInfo& info) const {
  // A volume without modes shows the defaults, as does an item without.
  if (!m_bUnixPermissions || !(info.dwBitAttrs & QzAttr_UnixBits))
    return info.IsFolderNotLink() ? m_folderMode : m_fileMode;
  return info.dwBitAttrs & 07777;
}

// The temporary names of files deleted while open are not shown.
int CQzspMounterFileSystem::statPath(uint32_t, const CStr& sPath, struct stat& st, CStr& sErr) {
  {
    QzCritSecLock lock(m_cs, "statPath");
    if (isHidden(sPath)) return -ENOENT;
  }
  return statItem(sPath, st, sErr);
}

int CQzspMounterFileSystem::statItem(const CStr& sPath, struct stat& st, CStr& sErr) {
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  CFileInfo info;
  const CStr sRemote = ZmTransPath(sPath);
  bool bOk;
  CStr sTarget;
  {
    CMacInCommandTimeout timeout(this, "get info", sPath);
    bOk = pFs->GetInfo(sRemote, info, err, sWhy);
    bool bDir = false;
    if (bOk && info.IsLink()) bOk = pFs->GetLinkInfo(sRemote, sTarget, bDir, err, sWhy);
  }
  if (!bOk) return finish(false, err, sWhy, "get info", sPath, false, sErr);
  if (info.dwBitAttrs & QzAttr_Disregard) return -ENOENT;  // left alone: not shown
  memset(&st, 0, sizeof st);
  if (info.IsLink()) {
    st.st_mode = S_IFLNK | 0777;
    st.st_size = sTarget.GetLength();
  } else if (info.IsFolderNotLink()) {
    st.st_mode = S_IFDIR | shownPermissions(info);
    // Its name, its "." and each subfolder's "..", where the folder's
    // listing is known; else 1, which tells tools that the count is not
    // known (as on file systems that keep none), never a count of 2 that
    // would claim it has no subfolders.
    int nSubfolders = 0;
    st.st_nlink = heldSubfolderCount(sPath, nSubfolders) ? 2 + nSubfolders : 1;
    st.st_size = info.size < 0 ? 0 : info.size;
  } else {
    st.st_mode = S_IFREG | shownPermissions(info);
    st.st_size = info.size < 0 ? 0 : info.size;
  }
  if (st.st_nlink == 0) st.st_nlink = 1;
  st.st_uid = fileOwner(info.sOwner);
  st.st_gid = fileGroup(info.sOwner);
  st.st_blksize = 32768;
  st.st_blocks = (st.st_size + 511) / 512;
  // The served folders of a computer's top come without times.
  const bool bUntimedTop = info.tMod_s == 0 && m_bComputerRoot && info.IsFolderNotLink() &&
                           QzGetFolderPathOfIntFilePathA(sPath).GetLength() <= 1;
  st.st_atim.tv_sec = st.st_mtim.tv_sec = st.st_ctim.tv_sec =
      bUntimedTop ? m_mountTime : static_cast<time_t>(info.tMod_s);
  return finish(true, err, sWhy, "get info", sPath, false, sErr);
}

// The subfolders in the folder's listing as the cache holds it; false when
// it holds no complete listing of the folder: the count is then not known,
// and nothing is fetched to learn it (a stat of a folder costs no listing).
bool CQzspMounterFileSystem::heldSubfolderCount(const CStr& sPath, int& nCount) {
  nCount = 0;
  const CStr sNorm = CCacheFileSys::GetCachePathNorm(ZmTransPath(sPath));
  QzCritSecLock lock(m_cacheData.m_tree_cs, "heldSubfolderCount");
  TavTermErr err;
  CStr sWhy;
  const CCacheFolder* p = m_cacheData.cacheForFolderIfExist(false, false, sNorm, err, sWhy);
  if (p == nullptr || !p->m_valid || !p->m_complete) return false;
  for (__POSITION* pos = p->m_itemMap.GetStartPosition(); pos != nullptr;) {
    const CFileInfo& info = p->m_itemMap.GetNext(pos)->m_value;
    if (info.IsFolderNotLink() && info.sNameA != "." && info.sNameA != ".." &&
        (info.dwAbilities & 0x404) != 0x404)
      ++nCount;
  }
  return true;
}

// With a handle, the open file is changed where it is now (it follows
// renames and the temporary name of a file deleted while open); by name,
// a close the application made just before is done first. The owner goes
// first, so that a refused owner change leaves the item as it was.
int CQzspMounterFileSystem::setStatPath(uint32_t, const CStr& sNodePath, void* handle,
                                        struct stat& st, unsigned& nValid, CStr& sErr) {
  TavTermErr err;
  CStr sWhy, sPath = sNodePath;
  uint64_t nDescr = 0;
  QzFileSys* pHandleFs = nullptr;
  bool bAsleep = true;
  if (handle != nullptr && !handleState(handle, sPath, nDescr, pHandleFs, bAsleep)) {
    handle = nullptr;
    sPath = sNodePath;
  }
  if (handle == nullptr) {
    if (int n = awaitReleases(sPath); n != 0) return n;
  }
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  const CStr sRemote = ZmTransPath(sPath);
  CMacInCommandTimeout timeout(this, "set attributes", sPath);
  nValid &= FATTR_MODE | FATTR_SIZE | FATTR_MTIME | FATTR_ATIME | FATTR_UID | FATTR_GID;
  if (nValid & (FATTR_UID | FATTR_GID)) {
    if (int n = setOwner(pFs, sPath, st, nValid, sErr); n != 0) return n;
  }
  if (nValid & FATTR_MODE) {
    if (int n = setMode(pFs, sPath, st.st_mode & 07777, err, sWhy); n != 0) {
      if (n < 0) sErr = sWhy;
      return n;
    }
  }
  bool bOk = true;
  if (nValid & FATTR_SIZE) {
    const bool bByHandle = handle != nullptr && !bAsleep && pHandleFs == pFs;
    bOk = setLength(pFs, sRemote, bByHandle, nDescr, static_cast<uint64_t>(st.st_size), err, sWhy);
  }
  // The transfer protocol carries no access time: a change of it alone
  // changes nothing, and the volume shows the modification time for it.
  if (bOk && (nValid & FATTR_MTIME)) {
    CFileInfo info;
    bOk = pFs->GetInfo(sRemote, info, err, sWhy);
    uint32_t t = static_cast<uint32_t>(st.st_mtim.tv_sec);
    if (bOk)
      bOk = info.IsFolderNotLink() ? pFs->SetFolderModTime(sRemote, t, 0, err, sWhy)
                                   : pFs->SetFileModTime(sRemote, t, 0, err, sWhy);
  }
  return finish(bOk, err, sWhy, "set attributes", sPath, false, sErr);
}

// The cache keeps a longer length of an open file only locally (it never
// sends it): the remote file is extended by name as well.
bool CQzspMounterFileSystem::setLength(CCacheFileSys* pFs, const CStr& sRemote, bool bByHandle,
                                       uint64_t nDescr, uint64_t nLength, TavTermErr& err,
                                       CStr& sWhy) {
  if (!bByHandle) return pFs->SetFileLengthByName(sRemote, nLength, 0, err, sWhy);
  CFileInfo info;
  const bool bGrows =
      pFs->GetInfo(sRemote, info, err, sWhy) && static_cast<int64_t>(nLength) > info.size;
  if (!pFs->SetFileLength(nDescr, nLength, err, sWhy)) return false;
  return !bGrows || pFs->SetFileLengthByName(sRemote, nLength, 0, err, sWhy);
}

// The permission bits of the word are replaced and its flags (hidden,
// read-only) kept. A volume that keeps no modes cannot take one other
// than what it shows: that is refused (EPERM), never answered as done.
int CQzspMounterFileSystem::setMode(CCacheFileSys* pFs, const CStr& sPath, uint32_t nMode,
                                    TavTermErr& err, CStr& sWhy) {
  const CStr sRemote = ZmTransPath(sPath);
  CFileInfo info;
  if (!pFs->GetInfo(sRemote, info, err, sWhy)) {
    // The cached tree may not know an item made a moment ago yet; the
    // cache's own change then looks again and counts a gone item as done.
    const uint32_t dwWord = QzAttr_UnixBits | nMode;
    if (err == TavTerr_NotFound && m_bUnixPermissions &&
        pFs->SetAttributes(sRemote, dwWord, err, sWhy) &&
        keepRemoteMode(pFs, sRemote, dwWord, err, sWhy))
      return 0;
    CStr sErr;
    return finish(false, err, sWhy, "set attributes", sPath, false, sErr);
  }
  if (!m_bUnixPermissions) {
    if (nMode == shownPermissions(info)) return 0;
    sWhy.Format("cannot set mode %o on \"%s\": the remote computer keeps no permissions", nMode,
                sPath.GetRawString());
    m_progress.cbLog(1, sWhy, nullptr);
    return -EPERM;
  }
  const uint32_t dwWord = (info.dwBitAttrs & 0x7fff0000) | QzAttr_UnixBits | nMode;
  if (pFs->SetAttributes(sRemote, dwWord, err, sWhy) &&
      keepRemoteMode(pFs, sRemote, dwWord, err, sWhy))
    return 0;
  CStr sErr;
  return finish(false, err, sWhy, "set attributes", sPath, false, sErr);
}

// The cache keeps the word it was given, but a remote computer need not
// keep the set-user-id, set-group-id and sticky bits (a server that runs
// as root never makes a program that runs as someone else): when one of
// them was asked for, the remote computer's own bits are asked for and
// become the cache's, so the volume shows what is kept, as chmod(2) does
// where those bits are not kept. The other bits are kept everywhere.
bool CQzspMounterFileSystem::keepRemoteMode(CCacheFileSys* pFs, const CStr& sRemote,
                                            uint32_t dwWord, TavTermErr& err, CStr& sWhy) {
  if ((dwWord & 07000) == 0 || pFs->m_remoteFileSys == nullptr) return true;
  CFileInfo kept;
  if (!pFs->m_remoteFileSys->GetInfo(CCacheFileSys::GetCachePathNorm(sRemote), kept, err, sWhy))
    return false;
  if (!(kept.dwBitAttrs & QzAttr_UnixBits) || (kept.dwBitAttrs & 07777) == (dwWord & 07777))
    return true;
  return pFs->SetAttributes(sRemote, (dwWord & ~07777u) | (kept.dwBitAttrs & 07777), err, sWhy);
}

// A change to the owner the item has asks nothing. Any other change is
// made by the remote computer or fails; one it refuses is EPERM, as
// chown(2) answers a change the caller may not make, and the item keeps
// its owner. Only the refusal of the request thread's cache-only front
// answers 1, so that the request runs on a worker.
int CQzspMounterFileSystem::setOwner(CCacheFileSys* pFs, const CStr& sPath, const struct stat& st,
                                     unsigned nValid, CStr& sErr) {
  TavTermErr err;
  CStr sWhy;
  const CStr sRemote = ZmTransPath(sPath);
  CFileInfo info;
  if (!pFs->GetInfo(sRemote, info, err, sWhy))
    return finish(false, err, sWhy, "set owner", sPath, false, sErr);
  const uint32_t nUid = fileOwner(info.sOwner), nGid = fileGroup(info.sOwner);
  const uint32_t nNewUid = (nValid & FATTR_UID) ? st.st_uid : nUid;
  const uint32_t nNewGid = (nValid & FATTR_GID) ? st.st_gid : nGid;
  if (nNewUid == nUid && nNewGid == nGid) return 0;
  CStr sOwner = CStr(NameOfId(nNewUid, false).c_str()) + ":" + NameOfId(nNewGid, true).c_str();
  if (pFs->SetFileOwner(sRemote, sOwner, err, sWhy)) return 0;
  if (err == TavTErr_AccessDenied) {
    sErr = sWhy;
    return -EPERM;
  }
  return finish(false, err, sWhy, "set owner", sPath, false, sErr);
}

int CQzspMounterFileSystem::refuseFirstLevel(const CStr& sPath, const char* pszWords,
                                             CStr& sErr) const {
  if (!m_bFirstLevelProtected) return 0;
  const CStr sParent = QzGetFolderPathOfIntFilePathA(sPath);
  if (!sParent.IsEmpty() && sParent != "/") return 0;
  sErr.Format("%s %s", pszWords, sPath.GetRawString());
  return -EPERM;
}

// A computer's top has no figures of its own: they are the sums over its
// served folders (a folder that cannot be asked is left out; 0x404 marks
// an entry left out of listings and sums).
int CQzspMounterFileSystem::computerRootVolumeInfo(CCacheFileSys* pFs, int64_t& nFree,
                                                   int64_t& nTotal, int64_t& nAvail,
                                                   TavTermErr& err, CStr& sWhy) {
  nFree = nTotal = nAvail = 0;
  TAV::CTavList<CFileInfo> list;
  if (!pFs->ListDir("", false, list, err, sWhy)) return -1;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if (fi.sNameA == "." || fi.sNameA == ".." || (fi.dwAbilities & 0x404) == 0x404) continue;
    int64_t nF = 0, nT = 0, nA = 0;
    TavTermErr errOne;
    CStr sOne;
    if (!pFs->GetFreeDiskSpace("/" + fi.sNameA, nF, nT, nA, errOne, sOne)) {
      if (static_cast<int>(errOne.m_eErr) == 16) {
        err = errOne;
        sWhy = sOne;
        return 1;
      }
      continue;
    }
    nFree += nF;
    nTotal += nT;
    nAvail += nA;
  }
  return 0;
}

int CQzspMounterFileSystem::volumeInfo(uint32_t, const CStr& sPath, struct statvfs& st,
                                       CStr& sErr) {
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  bool bOk;
  {
    CMacInCommandTimeout timeout(this, "volume info", sPath);
    if (m_bComputerRoot) {
      const int n = computerRootVolumeInfo(pFs, nFree, nTotal, nAvail, err, sWhy);
      if (n == 1) return 1;
      bOk = n == 0;
    } else {
      bOk = pFs->GetFreeDiskSpace("/", nFree, nTotal, nAvail, err, sWhy);
    }
  }
  if (!bOk) return finish(false, err, sWhy, "volume info", sPath, false, sErr);
  if (nTotal <= 0) nTotal = nFree = nAvail = 0x53900000;
  memset(&st, 0, sizeof st);
  st.f_bsize = st.f_frsize = 4096;
  st.f_blocks = static_cast<fsblkcnt_t>(nTotal / 4096);
  st.f_bfree = static_cast<fsblkcnt_t>(nFree / 4096);
  st.f_bavail = static_cast<fsblkcnt_t>(nAvail / 4096);
  st.f_namemax = 255;
  return finish(true, err, sWhy, "volume info", sPath, false, sErr);
}

int CQzspMounterFileSystem::access(uint32_t pid, const CStr& sPath, int, uint32_t, uint32_t,
                                   CStr& sErr) {
  struct stat st;
  return statPath(pid, sPath, st, sErr);  // the kernel checks the bits (default_permissions)
}

int CQzspMounterFileSystem::fillDir(uint32_t, uint64_t nInode, const CStr& sPath, CStr& sListing,
                                    CStr& sErr) {
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  TAV::CTavList<CFileInfo> list;
  bool bOk;
  {
    // The complete listing: a folder is read whole, whatever its size, not
    // only the first page the cache fetched when it was looked into.
    CMacInCommandTimeout timeout(this, "list folder", sPath);
    const TAV::CTavList<CStr> noNames;
    bOk = pFs->ListDirEx(ZmTransPath(sPath), 1, 0, noNames, list, err, sWhy);
  }
  if (!bOk) return finish(false, err, sWhy, "list folder", sPath, false, sErr);
  sListing.Empty();
  appendDirEntry(sListing, nInode, ".", S_IFDIR);
  appendDirEntry(sListing, kUnknownIno, "..", S_IFDIR);
  std::set<std::string> hidden;
  {
    QzCritSecLock lock(m_cs, "fillDir");
    hidden = m_hiddenPaths;
  }
  const std::string sPrefix =
      sPath == "/" || sPath.IsEmpty() ? std::string("/") : std::string(sPath.GetRawString()) + "/";
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& info = list.GetNext(pos);
    if (info.sNameA == "." || info.sNameA == ".." || (info.dwAbilities & 0x404) == 0x404) continue;
    if (!hidden.empty() && hidden.count(sPrefix + info.sNameA.GetRawString()) != 0) continue;
    uint32_t nMode = info.IsLink() ? S_IFLNK : info.IsFolderNotLink() ? S_IFDIR : S_IFREG;
    appendDirEntry(sListing, kUnknownIno, info.sNameA, nMode);
  }
  return finish(true, err, sWhy, "list folder", sPath, false, sErr);
}

int CQzspMounterFileSystem::readLink(uint32_t, const CStr& sPath, CStr& sTarget, CStr& sErr) {
  bool bDir = false;
  ZM_REMOTE_OP("read link", sPath, true,
               pFs->GetLinkInfo(ZmTransPath(sPath), sTarget, bDir, err, sWhy));
}

// The file system's own rename replaces an existing item in one step; an
// open file keeps its handles, which follow it to the new name (as do
// those of the files in a moved folder). Closes the application made
// before are done first.
int CQzspMounterFileSystem::renameNode(uint32_t, const CStr& sFrom, const CStr& sTo, CStr& sErr) {
  if (refuseFirstLevel(sFrom, "cannot rename", sErr) != 0 ||
      refuseFirstLevel(sTo, "cannot rename", sErr) != 0) {
    sErr.Format("cannot rename %s", sFrom.GetRawString());
    return -EPERM;
  }
  if (int n = awaitReleases(sFrom); n != 0) return n;
  if (int n = awaitReleases(sTo); n != 0) return n;
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  const CStr sSrc = ZmTransPath(sFrom), sDst = ZmTransPath(sTo);
  CMacInCommandTimeout timeout(this, "move", sFrom);
  CFileInfo info;
  bool bOk = pFs->GetInfo(sSrc, info, err, sWhy);
  if (bOk && info.IsFolderNotLink()) {
    bOk = pFs->MoveFolder(sSrc, sDst, err, sWhy);
    if (bOk) moveHandlesBelow(sFrom, sTo);
  } else if (bOk) {
    // An open file in the way is moved aside first, so that its handles
    // keep working; the cache never moves onto an open file.
    if (beginMoveAside(sTo)) bOk = deleteOpenedFile(pFs, sTo, err, sWhy);
    if (bOk)
      bOk = isFileOpened(sFrom) ? pFs->MoveOpenedFile(sSrc, sDst, err, sWhy)
                                : pFs->MoveFile(sSrc, sDst, err, sWhy);
    if (bOk) setHandlesSettings(sFrom, sTo, false);
  }
  return finish(bOk, err, sWhy, "move", sFrom, true, sErr);
}

int CQzspMounterFileSystem::createFolder(uint32_t, const CStr& sPath, CStr& sErr) {
  if (int n = refuseFirstLevel(sPath, "cannot create folder", sErr); n != 0) return n;
  ZM_REMOTE_OP("create folder", sPath, true, pFs->MakeFolder(ZmTransPath(sPath), err, sWhy));
}

// A file still open is moved to a temporary name and deleted when its
// last handle closes, so that its readers keep working. A file whose
// application closed it is deleted: its release is waited for.
int CQzspMounterFileSystem::removeNode(uint32_t, const CStr& sPath, CStr& sErr) {
  if (int n = refuseFirstLevel(sPath, "cannot remove node", sErr); n != 0) return n;
  if (int n = awaitReleases(sPath); n != 0) return n;
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  const CStr sRemote = ZmTransPath(sPath);
  CMacInCommandTimeout timeout(this, "delete", sPath);
  CFileInfo info;
  bool bOk = pFs->GetInfo(sRemote, info, err, sWhy);
  if (bOk && info.IsLink()) {
    bOk = pFs->DeleteLink(sRemote, err, sWhy);
  } else if (bOk && beginMoveAside(sPath)) {
    bOk = deleteOpenedFile(pFs, sPath, err, sWhy);
  } else if (bOk) {
    bOk = pFs->DeleteFile(sRemote, err, sWhy);
  }
  return finish(bOk, err, sWhy, "delete", sPath, true, sErr);
}

int CQzspMounterFileSystem::removeFolder(uint32_t, const CStr& sPath, CStr& sErr) {
  if (int n = refuseFirstLevel(sPath, "cannot remove folder", sErr); n != 0) return n;
  ZM_REMOTE_OP("delete folder", sPath, true, pFs->DeleteFolder(ZmTransPath(sPath), err, sWhy));
}

int CQzspMounterFileSystem::createLink(uint32_t, const CStr& sLinkPath, const CStr& sTarget,
                                       CStr& sErr) {
  if (int n = refuseFirstLevel(sLinkPath, "cannot create link", sErr); n != 0) return n;
  ZM_REMOTE_OP("create link", sLinkPath, true,
               pFs->CreateLink(ZmTransPath(sLinkPath), sTarget, err, sWhy));
}

int CQzspMounterFileSystem::listXAttr(uint32_t, const CStr& sPath, TAV::CTavArray<CStr>& names,
                                      CStr& sErr) {
  CMapCStringAtoCTavBlob attrs;
  if (int n = fetchXAttrs(sPath, "list attributes", attrs, sErr); n != 0) return n;
  for (__POSITION* pos = attrs.GetHeadPosition(); pos != nullptr;)
    names.Add(CStr("user.") + attrs.GetNext(pos)->m_key);
  return 0;
}

int CQzspMounterFileSystem::fetchXAttrs(const CStr& sPath, const char* pszWords,
                                        CMapCStringAtoCTavBlob& attrs, CStr& sErr) {
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  bool bOk;
  {
    CMacInCommandTimeout timeout(this, pszWords, sPath);
    bOk = pFs->GetExtendedAttrs(ZmTransPath(sPath), attrs, err, sWhy);
  }
  return finish(bOk, err, sWhy, pszWords, sPath, false, sErr);
}

int CQzspMounterFileSystem::getXAttr(uint32_t, const CStr& sPath, const CStr& sName, CStr& sValue,
                                     CStr& sErr) {
  CStr sBare;
  if (!UserName(sName, sBare)) return -ENODATA;
  CMapCStringAtoCTavBlob attrs;
  if (int n = fetchXAttrs(sPath, "get attribute", attrs, sErr); n != 0) return n;
  const CTavBlob* pBlob = attrs.Lookup(sBare);
  if (pBlob == nullptr) return -ENODATA;
  sValue.SetString(reinterpret_cast<const char*>(pBlob->GetData()),
                   static_cast<int>(pBlob->GetLength()));
  return 0;
}

int CQzspMounterFileSystem::setXAttr(uint32_t, const CStr& sPath, const CStr& sName,
                                     const char* pValue, int nSize, CStr& sErr) {
  CStr sBare;
  if (!UserName(sName, sBare)) return -EOPNOTSUPP;
  if (refuseFirstLevel(sPath, "cannot set attribute", sErr) != 0) {
    sErr = "cannot set attribute " + sName;
    return -EPERM;
  }
  CMapCStringAtoCTavBlob attrs;
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  const CStr sRemote = ZmTransPath(sPath);
  CMacInCommandTimeout timeout(this, "set attribute", sPath);
  bool bOk = pFs->GetExtendedAttrs(sRemote, attrs, err, sWhy);
  if (bOk) {
    attrs.SetAt(sBare, CTavBlob(pValue, static_cast<size_t>(nSize)));
    bOk = pFs->SetExtendedAttrs(sRemote, attrs, err, sWhy);
  }
  return finish(bOk, err, sWhy, "set attribute", sPath, false, sErr);
}

int CQzspMounterFileSystem::removeXAttr(uint32_t, const CStr& sPath, const CStr& sName,
                                        CStr& sErr) {
  CStr sBare;
  if (!UserName(sName, sBare)) return -ENODATA;
  if (int n = refuseFirstLevel(sPath, "cannot remove attribute", sErr); n != 0) return n;
  CMapCStringAtoCTavBlob attrs, kept;
  TavTermErr err;
  CStr sWhy;
  CCacheFileSys* pFs = nullptr;
  CFrontUse use(*this);
  if (int n = fileSystem(use, pFs, err, sErr); n != 0) return n;
  const CStr sRemote = ZmTransPath(sPath);
  CMacInCommandTimeout timeout(this, "remove attribute", sPath);
  bool bOk = pFs->GetExtendedAttrs(sRemote, attrs, err, sWhy);
  if (bOk && attrs.Lookup(sBare) == nullptr) return -ENODATA;
  if (bOk) {
    for (__POSITION* pos = attrs.GetHeadPosition(); pos != nullptr;) {
      const auto* p = attrs.GetNext(pos);
      if (p->m_key != sBare) kept.SetAt(p->m_key, p->m_value);
    }
    bOk = pFs->SetExtendedAttrs(sRemote, kept, err, sWhy);
  }
  return finish(bOk, err, sWhy, "remove attribute", sPath, false, sErr);
}

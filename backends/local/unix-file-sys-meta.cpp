// unix-file-sys-meta.cpp: the metadata of local items through
// `UnixFileSys`: times, the attribute word and owners. Access control
// lists and extended attributes are in unix-file-sys-xattr.cpp.
//
// What Linux offers in place of the Mac's calls:
//  - creation (birth) times are read through statx but cannot be set: a
//    creation time given with a modification time is accepted and not
//    written; one given alone is refused;
//  - the attribute word sets the permission bits and the immutable flag
//    (ReadOnly); there is no hidden flag, a dot name hides an item. The
//    set-user-id, set-group-id and sticky bits are never set from a word:
//    a client of the file server must not make programs run with another
//    user's rights;
//  - owners change only when the setting g_bLocalFsAllowOwnerChange allows
//    it (unix-file-sys-options.h) or the owner is the one configured for
//    new items, and the system gives the process the right;
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "backends/local/unix-file-sys-internal.h"
#include "backends/local/unix-file-sys-options.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

bool g_bLocalFsAllowOwnerChange = false;

namespace {

// The one permission repair of the changing operations: when a change was
// refused (EPERM, seen as kind 7) and the process cannot elevate, clear the
// immutable flags with `QzMakeWritable` and let the caller try again.
// True when the caller may try again; false when the repair failed (its
// text appended) or was used up.
bool RepairOnce(UnixFileSys& fs, CUfsItem& item, bool& bRetried, TavTermErr& err, CStr& sErr) {
  if (bRetried || err != TavTErr_AccessDenied || fs.QzCanElevate()) return false;
  bRetried = true;
  TavTermErr errFix;
  CStr sFix;
  if (UfsMakeWritable(item, errFix, sFix)) return true;
  sErr += "; fixing permissions: ";
  sErr += sFix;
  return false;
}

// Sets both times of the item itself (not a link's target) to `tMod`; the
// texts and the elevated operation are those of a file or of a folder.
bool SetTimes(UnixFileSys& fs, bool bFolder, const CStr& sPath, uint32_t tMod, uint32_t tCre,
              TavTermErr& err, CStr& sErr) {
  const char* pszOp = bFolder ? "SetFolderModTime" : "SetFileModTime";
  const char* pszText = bFolder ? "cannot set folder mod time" : "cannot set file mod time";
  CUfsItem item;
  if (!UfsOpenItem(fs, sPath, item, err, sErr)) return false;
  const CStr& sFull = item.m_sFull;
  const struct timespec times[2] = {{static_cast<time_t>(tMod), 0}, {static_cast<time_t>(tMod), 0}};
  bool bRetried = false;
  for (;;) {
    const int nErr = item.Run(
        [&](int fd, const char* psz) { return utimensat(fd, psz, times, AT_SYMLINK_NOFOLLOW); });
    if (nErr == 0) return true;
    CStr sSys = GetSysErr(static_cast<unsigned int>(nErr), err);
    sErr.Format("%s: %s: %s", pszText, sFull.GetRawString(), sSys.GetRawString());
    if (RepairOnce(fs, item, bRetried, err, sErr)) continue;
    if (bRetried || !fs.ShouldElevate(err)) return false;
    return fs.Elevate(pszOp, false, err, sErr, [&](TavTermErr& e, CStr& s) {
      const CStr sUrl = QzConvertFilePathToFileUrl(sFull);
      return bFolder ? fs.m_ElevatedFS.SetFolderModTime(sUrl, tMod, tCre, e, s)
                     : fs.m_ElevatedFS.SetFileModTime(sUrl, tMod, tCre, e, s);
    });
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Times

bool UnixFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                 CStr& sErr) {
  if (tMod == 0) {
    if (tCre == 0) return true;
    err = TavTErr_Failure;
    sErr = "SetFileModTime: creation times cannot be set on this system";
    return false;
  }
  return SetTimes(*this, false, sPath, tMod, tCre, err, sErr);
}

bool UnixFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                   CStr& sErr) {
  return SetTimes(*this, true, sPath, tMod, tCre, err, sErr);
}

// ---------------------------------------------------------------------------
// Attributes

bool UnixFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  const CStr& sFull = item.m_sFull;
  // The permission bits without set-user-id, set-group-id and sticky.
  uint32_t dwWord = QzAttr_UnixBits | (QzAttrTavToUnix(dwAttrs) & 0777);
  dwWord |= dwAttrs & QzAttr_ReadOnly;
  bool bRetried = false;
  for (;;) {
    if (UfsSetAttributes(item, dwWord, err, sErr)) return true;
    if (RepairOnce(*this, item, bRetried, err, sErr)) continue;
    if (bRetried || !ShouldElevate(err)) return false;
    return Elevate("SetAttributes", false, err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.SetAttributes(QzConvertFilePathToFileUrl(sFull), dwWord, e, s);
    });
  }
}

// ---------------------------------------------------------------------------
// Owners

namespace {

// A decimal number of 32 bits and nothing else.
bool ParseId(const CStr& sText, uint32_t& nId) {
  if (sText.IsEmpty() || sText.GetLength() > 10) return false;
  uint64_t n = 0;
  for (int i = 0; i < sText.GetLength(); i++) {
    const char ch = sText[i];
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (n > UINT32_MAX) return false;
  nId = static_cast<uint32_t>(n);
  return true;
}

// Buffers for the reentrant password and group database calls.
size_t DbBufSize() {
  const long n = sysconf(_SC_GETPW_R_SIZE_MAX);
  return n > 0 ? static_cast<size_t>(n) * 4 : 16384;
}

bool FailInvalid(const char* pszWhat, int nErr, const CStr& sText, TavTermErr& err, CStr& sErr) {
  if (nErr != 0) {
    sErr = pszWhat;
    sErr += ": ";
    sErr += GetSysErr(static_cast<unsigned int>(nErr), err);
  } else {
    err = TavTErr_Failure;
    sErr.Format("%s: %s", pszWhat, sText.GetRawString());
  }
  return false;
}

bool LookupUser(const CStr& sUser, const CStr& sOwner, uid_t& uid, gid_t& gid, TavTermErr& err,
                CStr& sErr) {
  std::vector<char> buf(DbBufSize());
  struct passwd pw, *pResult = nullptr;
  const int nErr = getpwnam_r(sUser, &pw, buf.data(), buf.size(), &pResult);
  if (pResult != nullptr) {
    uid = pw.pw_uid;
    gid = pw.pw_gid;
    return true;
  }
  uint32_t nId;
  if (ParseId(sUser, nId)) {
    uid = nId;
    return true;
  }
  return FailInvalid("invalid user", nErr, sOwner, err, sErr);
}

bool LookupGroup(const CStr& sGroup, gid_t& gid, TavTermErr& err, CStr& sErr) {
  std::vector<char> buf(DbBufSize());
  struct group gr, *pResult = nullptr;
  const int nErr = getgrnam_r(sGroup, &gr, buf.data(), buf.size(), &pResult);
  if (pResult != nullptr) {
    gid = gr.gr_gid;
    return true;
  }
  uint32_t nId;
  if (ParseId(sGroup, nId)) {
    gid = nId;
    return true;
  }
  return FailInvalid("invalid group", nErr, sGroup, err, sErr);
}

// The names of user and group ids as the owner lookups last found them. A
// listing with owners asks for every entry's, and each getpwuid_r or
// getgrgid_r reads /etc/passwd or /etc/group through from the start, so a
// name found stays while the database file it came from is unchanged
// (inode, size, change and modification times) and for at most
// `kIdNameLife`, which bounds how long a change made through another
// source of names (the systemd module) stays unseen.
class CIdNames {
 public:
  struct FileStamp {
    uint64_t nIno = 0, nSize = 0;
    int64_t nCtime = 0, nMtime = 0;
    bool operator!=(const FileStamp& o) const {
      return nIno != o.nIno || nSize != o.nSize || nCtime != o.nCtime || nMtime != o.nMtime;
    }
  };

  explicit CIdNames(const char* pszDbFile) : m_pszDbFile(pszDbFile) {}

  // `stamp` is the database file's as it was looked at, for `Store`.
  bool Find(uint32_t nId, CStr& sName, FileStamp& stamp) {
    stamp = Stamp();
    const auto tNow = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stamp != m_stamp) {
      m_names.clear();
      m_stamp = stamp;
      return false;
    }
    auto it = m_names.find(nId);
    if (it == m_names.end() || tNow - it->second.tFound > kIdNameLife) return false;
    sName = it->second.sName.c_str();
    return true;
  }

  void Store(uint32_t nId, const CStr& sName, const FileStamp& stampBefore) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The file changed while the name was looked up: keep nothing.
    if (stampBefore != m_stamp) return;
    if (m_names.size() >= kIdNamesMax) m_names.clear();
    m_names[nId] = {std::string(sName.GetRawString()), std::chrono::steady_clock::now()};
  }

  FileStamp Stamp() const {
    struct stat st;
    FileStamp stamp;
    if (stat(m_pszDbFile, &st) != 0) return stamp;
    stamp.nIno = st.st_ino;
    stamp.nSize = static_cast<uint64_t>(st.st_size);
    stamp.nCtime = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    stamp.nMtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
  }

 private:
  static constexpr std::chrono::seconds kIdNameLife{5};
  static constexpr size_t kIdNamesMax = 4096;
  struct SName {
    std::string sName;  // a copy of its own: found by any thread
    std::chrono::steady_clock::time_point tFound;
  };
  const char* m_pszDbFile;
  std::mutex m_mutex;
  FileStamp m_stamp;
  std::unordered_map<uint32_t, SName> m_names;
};

// Never destroyed: a thread may still list while the process exits.
CIdNames& UserNames() {
  static CIdNames* pNames = new CIdNames("/etc/passwd");
  return *pNames;
}

CIdNames& GroupNames() {
  static CIdNames* pNames = new CIdNames("/etc/group");
  return *pNames;
}

// The name of a user or group id, or the id in decimal when the database
// has none. False only when the lookup itself failed.
bool NameOfUid(uid_t uid, CStr& sName, TavTermErr& err, CStr& sErr) {
  CIdNames& names = UserNames();
  CIdNames::FileStamp stamp;
  if (names.Find(uid, sName, stamp)) return true;
  std::vector<char> buf(DbBufSize());
  struct passwd pw, *pResult = nullptr;
  const int nErr = getpwuid_r(uid, &pw, buf.data(), buf.size(), &pResult);
  if (pResult != nullptr) {
    sName = pw.pw_name;
  } else if (nErr != 0 && nErr != ENOENT && nErr != ESRCH) {
    return FailInvalid("invalid user", nErr, {}, err, sErr);
  } else {
    sName.Format("%u", static_cast<unsigned>(uid));
  }
  names.Store(uid, sName, stamp);
  return true;
}

bool NameOfGid(gid_t gid, CStr& sName, TavTermErr& err, CStr& sErr) {
  CIdNames& names = GroupNames();
  CIdNames::FileStamp stamp;
  if (names.Find(gid, sName, stamp)) return true;
  std::vector<char> buf(DbBufSize());
  struct group gr, *pResult = nullptr;
  const int nErr = getgrgid_r(gid, &gr, buf.data(), buf.size(), &pResult);
  if (pResult != nullptr) {
    sName = gr.gr_name;
  } else if (nErr != 0 && nErr != ENOENT && nErr != ESRCH) {
    return FailInvalid("invalid group", nErr, {}, err, sErr);
  } else {
    sName.Format("%u", static_cast<unsigned>(gid));
  }
  names.Store(gid, sName, stamp);
  return true;
}

// Owner changes that a caller may ask for: any with the setting on, else
// only to the owner the server gives new items.
bool OwnerChangeAllowed(const UnixFileSys& fs, const CStr& sOwner, const char* pszOp,
                        TavTermErr& err, CStr& sErr) {
  if (g_bLocalFsAllowOwnerChange ||
      (!fs.m_sNewItemOwnerA.IsEmpty() && sOwner == fs.m_sNewItemOwnerA)) {
    return true;
  }
  err = TavTErr_AccessDenied;
  sErr.Format("%s: owner changes are turned off (g_bLocalFsAllowOwnerChange)", pszOp);
  return false;
}

}  // namespace

bool UnixFileSys::GetUidGidByString(const CStr& sOwner, uid_t& uid, gid_t& gid, TavTermErr& err,
                                    CStr& sErr) {
  CStr sUser, sGroup;
  const bool bHasGroup = StrSplitByChar(sOwner, sUser, sGroup, ':');
  if (sUser.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "empty sOwnerUserID";
    return false;
  }
  gid = static_cast<gid_t>(-1);
  if (!LookupUser(sUser, sOwner, uid, gid, err, sErr)) return false;
  return !bHasGroup || sGroup.IsEmpty() || LookupGroup(sGroup, gid, err, sErr);
}

bool UfsLchown(const CUfsItem& item, const CStr& sOwner, TavTermErr& err, CStr& sErr) {
  uid_t uid;
  gid_t gid;
  if (!UnixFileSys::GetUidGidByString(sOwner, uid, gid, err, sErr)) return false;
  const int nErr = item.Run(
      [&](int fd, const char* psz) { return fchownat(fd, psz, uid, gid, AT_SYMLINK_NOFOLLOW); });
  if (nErr == 0) return true;
  sErr = "SetFileOwner cannot lchown: ";
  sErr += GetSysErr(static_cast<unsigned int>(nErr), err);
  return false;
}

bool UfsListedOwner(UnixFileSys& fs, const CStr& sPath, CStr& sOwner, bool& bFound, TavTermErr& err,
                    CStr& sErr) {
  bFound = false;
  CUfsListOwners* pOwners = fs.m_pListOwners;
  if (pOwners == nullptr || !StrLeftEq(sPath, pOwners->sPrefix)) return true;
  const char* pszName = sPath.GetRawString() + pOwners->sPrefix.GetLength();
  // A NUL byte within the path is the ordinary way's to refuse.
  const size_t nName = static_cast<size_t>(sPath.GetLength() - pOwners->sPrefix.GetLength());
  if (strlen(pszName) != nName) return true;
  const auto it = pOwners->ids.find(pszName);
  if (it == pOwners->ids.end()) return true;
  const auto [uid, gid] = it->second;
  auto itUser = pOwners->users.find(uid);
  if (itUser == pOwners->users.end()) {
    CStr sUser;
    if (!NameOfUid(uid, sUser, err, sErr)) return false;
    itUser = pOwners->users.emplace(uid, sUser).first;
  }
  auto itGroup = pOwners->groups.find(gid);
  if (itGroup == pOwners->groups.end()) {
    CStr sGroup;
    if (!NameOfGid(gid, sGroup, err, sErr)) return false;
    itGroup = pOwners->groups.emplace(gid, sGroup).first;
  }
  sOwner = itUser->second + ":" + itGroup->second;
  bFound = true;
  return true;
}

bool UnixFileSys::GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) {
  bool bListed = false;
  if (!UfsListedOwner(*this, sPath, sOwner, bListed, err, sErr)) return false;
  if (bListed) return true;
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  const CStr& sFull = item.m_sFull;
  struct statx stx;
  if (const int nErr = item.Statx(stx); nErr != 0) {
    sErr = "GetFileOwner cannot lstat: ";
    sErr += GetSysErr(static_cast<unsigned int>(nErr), err);
    if (!ShouldElevate(err)) return false;
    return Elevate("GetFileOwner", false, err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.GetFileOwner(QzConvertFilePathToFileUrl(sFull), sOwner, e, s);
    });
  }
  CStr sUser, sGroup;
  if (!NameOfUid(stx.stx_uid, sUser, err, sErr) || !NameOfGid(stx.stx_gid, sGroup, err, sErr)) {
    return false;
  }
  sOwner = sUser + ":" + sGroup;
  return true;
}

bool UnixFileSys::SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) {
  if (!OwnerChangeAllowed(*this, sOwner, "SetFileOwner", err, sErr)) return false;
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  if (UfsLchown(item, sOwner, err, sErr)) return true;
  if (!ShouldElevate(err)) return false;
  return Elevate("SetFileOwner", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.SetFileOwner(QzConvertFilePathToFileUrl(item.m_sFull), sOwner, e, s);
  });
}

bool UnixFileSys::SetFileOwnerByHandle(uint64_t nHandle, const CStr& sOwner, TavTermErr& err,
                                       CStr& sErr) {
  auto* pPair = m_BlockIo.Lookup(nHandle);
  if (pPair == nullptr) {
    err = TavTErr_DiskFull;  // kind 10: no such descriptor
    sErr.Format("SetFileOwnerByHandle: No such descriptor: %llu",
                static_cast<unsigned long long>(nHandle));
    return false;
  }
  if (!OwnerChangeAllowed(*this, sOwner, "SetFileOwnerByHandle", err, sErr)) return false;
  if (pPair->m_value.m_bElevated) {
    return Elevate("SetFileOwnerByHandle", ElevationConnFlag(), err, sErr,
                   [&](TavTermErr& e, CStr& s) {
                     return m_ElevatedFS.SetFileOwnerByHandle(nHandle, sOwner, e, s);
                   });
  }
  uid_t uid;
  gid_t gid;
  if (!GetUidGidByString(sOwner, uid, gid, err, sErr)) return false;
  if (fchown(pPair->m_value.m_hFile.m_fd, uid, gid) == 0) return true;
  sErr = "SetFileOwner cannot fchown: ";
  sErr += GetSysErr(static_cast<unsigned int>(errno), err);
  return false;
}

namespace {

// The end of a failed owner change for a new item: fails, except on a
// network share, where owners are given up for good.
bool GiveUpNewItemOwner(UnixFileSys& fs, TavTermErr& err, CStr& sErr) {
  sErr.Insert(0, "UnixFileSys::SetFileOwnerIfYouCan: ");
  if (!fs.m_bNetShare) return false;
  if (fs.m_pCallbacks != nullptr) {
    CStr sLine;
    sLine.Format("Give up on SetFileOwner: SMB error=%s", sErr.GetRawString());
    fs.m_pCallbacks->cbLog(2, sLine, nullptr);
  }
  fs.m_sNewItemOwnerA.Empty();
  err = TavTErr_None;
  return true;
}

}  // namespace

bool UfsGiveNewItemOwner(UnixFileSys& fs, const CUfsItem& item, TavTermErr& err, CStr& sErr) {
  // The owner for new items is always an allowed change (`SetFileOwner`).
  const CStr sOwner = fs.m_sNewItemOwnerA;
  if (sOwner.IsEmpty()) return true;
  if (UfsLchown(item, sOwner, err, sErr)) return true;
  if (fs.ShouldElevate(err) &&
      fs.Elevate("SetFileOwner", false, err, sErr, [&](TavTermErr& e, CStr& s) {
        return fs.m_ElevatedFS.SetFileOwner(QzConvertFilePathToFileUrl(item.m_sFull), sOwner, e, s);
      })) {
    return true;
  }
  return GiveUpNewItemOwner(fs, err, sErr);
}

bool UnixFileSys::SetFileOwnerIfYouCan(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_sNewItemOwnerA.IsEmpty()) return true;
  CUfsItem item;
  if (UfsOpenItem(*this, sPath, item, err, sErr))
    return UfsGiveNewItemOwner(*this, item, err, sErr);
  return GiveUpNewItemOwner(*this, err, sErr);
}

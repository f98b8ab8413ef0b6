// tav-zip-folder.cpp: folder trees into zip archives and back.
//
// Unpacking takes its names from the archive, which may come from anyone:
// every destination is checked to stay inside the target folder, first by
// its ".." components, then by the real path of what already exists on the
// way (an earlier entry may have made a link that leads out), so nothing
// is ever written outside the target. Three more rules close what a
// path check alone leaves open:
//  - a link entry whose target leads out of the target folder (or may come
//    to, once later entries fill in what it names) is refused, so no link
//    the archive makes points out;
//  - a dangling link passes the path check (its real path is unknown), so
//    a file is opened with O_NOFOLLOW, relative to a descriptor of its
//    folder whose real place is checked once more: a link in the file's
//    place is refused, never followed;
//  - the file's times are set through its descriptor, not its name.
#include "portable/files/tav-zip-folder.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "portable/core/tav-list.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-folder-make.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-process.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWalked = std::set<std::pair<dev_t, ino_t>>;

constexpr int kNameBuf = 2049;
constexpr int kCopyChunk = 8192;
constexpr uint32_t kFolderAttrs = QzAttr_UnixBits | 0755;
constexpr uint32_t kFileAttrs = QzAttr_UnixBits | 0644;

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sMsg) {
  err = TavTErr_Failure;
  sErr = sMsg;
  return false;
}

bool CheckZRESULT(ZRESULT nCode, TavTermErr& err, CStr& sErr) {
  if (nCode == ZR_OK) return true;
  char szMsg[100];
  FormatZipMessageZ(nCode, szMsg, sizeof(szMsg));
  return Fail(err, sErr, CStr("Can not create zip file: ") + szMsg);
}

bool UnzipError(int nCode, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr.Format("Unzip error %d", nCode);
  return false;
}

// The folder's identity, for the walk's loop check.
bool FolderId(const CStr& sPath, std::pair<dev_t, ino_t>& id) {
  struct stat st;
  if (stat(sPath.GetRawString(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

bool ZipFolderRecursive(TZip* pZip, const CStr& sRoot, const CStr& sRelative, const CStr& sArchive,
                        CWalked& walked, TavTermErr& err, CStr& sErr) {
  CStr sFolder = sRoot + sRelative;
  TAV::CTavList<CFileInfo> items;
  if (!QzListDir(sFolder, items, err, sErr)) return false;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = items.GetNext(pos);
    CStr sFull = sFolder + "/" + item.sNameA;
    if (sFull == sArchive) continue;
    CStr sRelName = sRelative + "/" + item.sNameA;
    CStr sInZip = sRelName.Mid(1);
    bool bFolder = item.bIsFolder && !item.bIsLink, bFile = item.bIsFile && !item.bIsLink;
    if (item.bIsLink) {
      CFileInfo target;
      TavTermErr errLink;
      CStr sLinkErr;
      if (!TavGetLinkTargetInfo(sFull, target, errLink, sLinkErr)) continue;
      bFolder = target.bIsFolder;
      bFile = target.bIsFile;
    }
    if (bFile) {
      if (!CheckZRESULT(ZipAdd(pZip, sInZip, sFull), err, sErr)) return false;
    } else if (bFolder) {
      std::pair<dev_t, ino_t> id;
      if (!FolderId(sFull, id) || !walked.insert(id).second) continue;
      bool bOk = CheckZRESULT(ZipAddFolder(pZip, sInZip), err, sErr) &&
                 ZipFolderRecursive(pZip, sRoot, sRelName, sArchive, walked, err, sErr);
      walked.erase(id);
      if (!bOk) return false;
    }
  }
  return true;
}

// The real path of `sPath`, or of its deepest existing ancestor with the
// rest appended; empty when nothing on the way resolves.
CStr RealPathOfWay(const CStr& sPath) {
  CStr sHead = sPath, sTail;
  for (;;) {
    char* psz = realpath(sHead.GetRawString(), nullptr);
    if (psz != nullptr) {
      CStr sReal(psz);
      free(psz);
      return sTail.IsEmpty() ? sReal : sReal + sTail;
    }
    int nSlash = sHead.ReverseFind('/');
    if (nSlash <= 0) return CStr();
    sTail = sHead.Mid(nSlash) + sTail;
    sHead = sHead.Left(nSlash);
  }
}

// Whether `sName` (no leading slash) climbs above its root by "..".
bool ClimbsOut(const CStr& sName) {
  int nDepth = 0;
  for (int nStart = 0; nStart <= sName.GetLength();) {
    int nEnd = sName.Find('/', nStart);
    if (nEnd < 0) nEnd = sName.GetLength();
    CStr sPart = sName.Mid(nStart, nEnd - nStart);
    if (sPart == "..") {
      if (--nDepth < 0) return true;
    } else if (!sPart.IsEmpty() && sPart != ".") {
      nDepth++;
    }
    nStart = nEnd + 1;
  }
  return false;
}

// Whether the real path `sReal` is the target folder or lies below it.
bool IsBelow(const CStr& sRealTarget, const CStr& sReal) {
  return sReal == sRealTarget || sReal.Left(sRealTarget.GetLength() + 1) == sRealTarget + "/";
}

bool InsideTarget(const CStr& sRealTarget, const CStr& sDest, const CStr& sName) {
  if (ClimbsOut(sName)) return false;
  CStr sReal = RealPathOfWay(sDest);
  if (sReal.IsEmpty()) return false;
  return IsBelow(sRealTarget, sReal);
}

enum class ELinkWay { Inside, Outside, Unsure };

// Whether a link placed at `sDest` with the content `sLink` leads to a
// place inside the target. The content is followed step by step from the
// link's real folder: ".." goes to the real parent, an existing link is
// replaced by its real path, a missing name is taken as a plain folder.
// Every step must stay inside. A ".." after a missing name is `Unsure`: a
// later entry may make that name a link, and ".." then leaves from
// wherever it points, so such a link is looked at again once every entry
// is made. An absolute content is taken only when it names a place below
// the target's real path.
ELinkWay LinkWay(const CStr& sRealTarget, const CStr& sDest, const CStr& sLink) {
  constexpr ELinkWay kOut = ELinkWay::Outside;
  CStr sRest = sLink, sAt;
  if (sLink.Left(1) == "/") {
    if (!IsBelow(sRealTarget, sLink)) return kOut;
    sAt = sRealTarget;
    sRest = sLink.Mid(sRealTarget.GetLength());
  } else {
    sAt = RealPathOfWay(sDest.Left(sDest.ReverseFind('/')));
  }
  if (!IsBelow(sRealTarget, sAt)) return kOut;
  bool bMissing = false;
  for (int nStart = 0; nStart <= sRest.GetLength();) {
    int nEnd = sRest.Find('/', nStart);
    if (nEnd < 0) nEnd = sRest.GetLength();
    CStr sPart = sRest.Mid(nStart, nEnd - nStart);
    nStart = nEnd + 1;
    if (sPart.IsEmpty() || sPart == ".") continue;
    if (sPart == "..") {
      if (bMissing) return ELinkWay::Unsure;
      if (sAt == sRealTarget) return kOut;
      sAt = sAt.Left(sAt.ReverseFind('/'));
      continue;
    }
    sAt += "/" + sPart;
    if (bMissing) continue;
    struct stat st;
    if (lstat(sAt.GetRawString(), &st) != 0) {
      bMissing = true;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    char* psz = realpath(sAt.GetRawString(), nullptr);
    if (psz == nullptr) return kOut;
    sAt = psz;
    free(psz);
    if (!IsBelow(sRealTarget, sAt)) return kOut;
  }
  return IsBelow(sRealTarget, sAt) ? ELinkWay::Inside : kOut;
}

// The entry's name and attribute word; false when the entry is skipped
// (an empty name).
struct CEntry {
  CStr sName;
  bool bFolder = false;
  bool bLink = false;
  uint32_t dwAttrs = kFileAttrs;
  tm_unz date = {};
};

bool ReadEntry(unzFile uf, CEntry& e, TavTermErr& err, CStr& sErr) {
  unz_file_info64 info;
  char szName[kNameBuf];
  int r = unzGetCurrentFileInfo64(uf, &info, szName, kNameBuf, nullptr, 0, nullptr, 0);
  if (r != UNZ_OK) return UnzipError(r, err, sErr);
  szName[kNameBuf - 1] = '\0';
  e.sName = szName;
  QzConvertToSlash(e.sName);
  e.bFolder = QzGetFileNameOfIntFilePathA(e.sName).IsEmpty();
  e.sName.Trim('/');
  e.date = info.tmu_date;
  int nMadeBy = static_cast<int>(info.version >> 8);
  if (nMadeBy == 3 || nMadeBy == 19) {
    uint32_t nMode = static_cast<uint32_t>(info.external_fa >> 16);
    e.bLink = (nMode & S_IFMT) == S_IFLNK;
    // Set-user-id and set-group-id bits from an archive would hand its
    // maker's programs a privilege on this computer.
    e.dwAttrs = nMode & ~static_cast<uint32_t>(S_IFMT | S_ISUID | S_ISGID);
    QzAttrUnixToTav(e.dwAttrs);
  } else {
    e.dwAttrs = e.bFolder ? kFolderAttrs : kFileAttrs;
  }
  return true;
}

bool Outside(const CStr& sName, TavTermErr& err, CStr& sErr) {
  return Fail(err, sErr, "Cannot unzip " + sName + ": the entry leads outside the target folder");
}

bool FailSys(int nErrno, const CStr& sText, TavTermErr& err, CStr& sErr) {
  CStr sSys = GetSysErr(static_cast<unsigned int>(nErrno), err);
  sErr = sText + sSys;
  return false;
}

// What one unpacking knows across its entries.
struct CUnpack {
  CStr sTarget;      // the target folder as given
  CStr sRealTarget;  // its real path
  // The links made whose way depends on later entries: destination and
  // content, looked at again at the end.
  std::vector<std::pair<CStr, CStr>> unsure;
};

bool ExtractLink(unzFile uf, const CEntry& e, CUnpack& u, const CStr& sDest, TavTermErr& err,
                 CStr& sErr) {
  char szTarget[kNameBuf];
  int n = unzReadCurrentFile(uf, szTarget, kNameBuf - 1);
  if (n <= 0) return UnzipError(n, err, sErr);
  szTarget[n] = '\0';
  CStr sLink(szTarget, n);
  ELinkWay way = LinkWay(u.sRealTarget, sDest, sLink);
  if (way == ELinkWay::Outside) return Outside(e.sName, err, sErr);
  if (!TavCreateLink(sDest, false, false, sLink, err, sErr)) return false;
  if (way == ELinkWay::Unsure) u.unsure.emplace_back(sDest, sLink);
  return true;
}

// The links whose way was unsure when they were made, now that every
// entry is: one that leads out (or still through a missing name and "..")
// is removed and fails the unpacking.
bool CheckUnsureLinks(const CUnpack& u, TavTermErr& err, CStr& sErr) {
  for (const auto& [sDest, sLink] : u.unsure) {
    if (LinkWay(u.sRealTarget, sDest, sLink) == ELinkWay::Inside) continue;
    unlink(sDest.GetRawString());
    return Outside(sDest.Mid(u.sTarget.GetLength() + 1), err, sErr);
  }
  return true;
}

// A descriptor of the folder `sFolder` opened by its real path, which lies
// inside the target; -1 with the error filled otherwise.
int OpenFolderInside(const CStr& sRealTarget, const CStr& sFolder, const CStr& sName,
                     TavTermErr& err, CStr& sErr) {
  char* psz = realpath(sFolder.GetRawString(), nullptr);
  if (psz == nullptr) {
    FailSys(errno, "Cannot open folder '" + sFolder + "': ", err, sErr);
    return -1;
  }
  CStr sReal(psz);
  free(psz);
  if (!IsBelow(sRealTarget, sReal)) {
    Outside(sName, err, sErr);
    return -1;
  }
  int dfd = open(sReal.GetRawString(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) FailSys(errno, "Cannot open folder '" + sFolder + "': ", err, sErr);
  return dfd;
}

// Opens (creates or truncates) the file `sLeaf` of the folder `dfd` for
// writing, never through a link in its place. A read-only file is made
// writable by its owner once, as the plain file writer does.
bool OpenLeafForWrite(int dfd, const CEntry& e, const CStr& sLeaf, const CStr& sDest,
                      CTavFileBufIO& f, TavTermErr& err, CStr& sErr) {
  const int nFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  const mode_t nMode = static_cast<mode_t>(QzAttrTavToUnix(e.dwAttrs));
  int fd = openat(dfd, sLeaf.GetRawString(), nFlags, nMode);
  struct stat st;
  if (fd < 0 && errno == EACCES &&
      fstatat(dfd, sLeaf.GetRawString(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      fchmodat(dfd, sLeaf.GetRawString(), (st.st_mode & 07777) | S_IWUSR, 0) == 0) {
    fd = openat(dfd, sLeaf.GetRawString(), nFlags, nMode);
  }
  if (fd < 0 && errno == ELOOP) {
    return Fail(err, sErr, "Cannot unzip " + e.sName + ": a link stands in the file's place");
  }
  if (fd < 0) return FailSys(errno, "Cannot open file '" + sDest + "' for write: ", err, sErr);
  f.FlushPendingOrReport();
  f.m_handle.Attach(fd);
  f.m_handle.m_sPath = sDest;
  f.InitForWrite();
  return true;
}

// The entry's date, taken as local time.
struct timespec EntryTime(const tm_unz& d) {
  struct tm t = {};
  t.tm_sec = static_cast<int>(d.tm_sec);
  t.tm_min = static_cast<int>(d.tm_min);
  t.tm_hour = static_cast<int>(d.tm_hour);
  t.tm_mday = static_cast<int>(d.tm_mday);
  t.tm_mon = static_cast<int>(d.tm_mon);
  t.tm_year = static_cast<int>(d.tm_year > 1900 ? d.tm_year - 1900 : d.tm_year);
  t.tm_isdst = -1;
  struct timespec ts = {};
  ts.tv_sec = mktime(&t);
  return ts;
}

bool ExtractFile(unzFile uf, const CEntry& e, const CUnpack& u, const CStr& sDest, TavTermErr& err,
                 CStr& sErr) {
  int nSlash = sDest.ReverseFind('/');
  CStr sFolder = sDest.Left(nSlash);
  if (sFolder != u.sTarget && !QzCreateFolderPath(sFolder, kFolderAttrs, err, sErr)) return false;
  CTavHandle folder(OpenFolderInside(u.sRealTarget, sFolder, e.sName, err, sErr));
  if (!folder.IsValid()) return false;
  CTavFileBufIO f;
  if (!OpenLeafForWrite(folder.m_fd, e, sDest.Mid(nSlash + 1), sDest, f, err, sErr)) return false;
  unsigned char buf[kCopyChunk];
  for (;;) {
    int n = unzReadCurrentFile(uf, buf, kCopyChunk);
    if (n < 0) return UnzipError(n, err, sErr);
    if (n == 0) break;
    if (!QzWriteMemToLocalFile(f, buf, static_cast<uint32_t>(n), err, sErr)) return false;
  }
  if (!QzFlushLocalWriteFile(f, err, sErr)) return false;
  const struct timespec times[2] = {EntryTime(e.date), EntryTime(e.date)};
  if (futimens(f.m_handle.m_fd, times) != 0) {
    int nErrno = errno;
    QzCloseLocalFile(f, err, sErr);
    return FailSys(nErrno, "Cannot set the times of '" + sDest + "': ", err, sErr);
  }
  return QzCloseLocalFile(f, err, sErr);
}

bool UnzipCurrentFile(CUnpack& u, unzFile uf, TavTermErr& err, CStr& sErr) {
  CEntry e;
  if (!ReadEntry(uf, e, err, sErr)) return false;
  if (e.sName.IsEmpty()) return true;
  CStr sDest = u.sTarget + "/" + e.sName;
  if (!InsideTarget(u.sRealTarget, sDest, e.sName)) return Outside(e.sName, err, sErr);
  if (e.bFolder) return QzCreateFolderPath(sDest, e.dwAttrs, err, sErr);
  int r = unzOpenCurrentFile(uf);
  if (r != UNZ_OK) return UnzipError(r, err, sErr);
  bool bOk =
      e.bLink ? ExtractLink(uf, e, u, sDest, err, sErr) : ExtractFile(uf, e, u, sDest, err, sErr);
  r = unzCloseCurrentFile(uf);
  if (bOk && r != UNZ_OK) return UnzipError(r, err, sErr);
  return bOk;
}

// An archive of no entries is its end record alone, which minizip's search
// misses when it starts the file.
bool IsEmptyArchive(const CStr& sArchive) {
  CTavHandle h;
  TavTermErr err;
  CStr sErr;
  unsigned char rec[23];
  uint32_t nRead = 0;
  if (!QzOpenLocalFileForRead(sArchive, h, err, sErr) ||
      !QzReadLocalFile(h, rec, sizeof(rec), nRead, err, sErr)) {
    return false;
  }
  static const unsigned char kEnd[] = {'P', 'K', 5, 6};
  return nRead == 22 && memcmp(rec, kEnd, 4) == 0 && rec[10] == 0 && rec[11] == 0;
}

}  // namespace

bool ZipFolder(const CStr& sSource, const CStr& sArchive, TavTermErr& err, CStr& sErr) {
  CAutoZipHandle zip(CreateZip(sArchive, nullptr));
  if (zip == nullptr) return Fail(err, sErr, "Can not create zip file");
  CWalked walked;
  std::pair<dev_t, ino_t> id;
  if (FolderId(sSource, id)) walked.insert(id);
  if (!ZipFolderRecursive(zip, sSource, CStr(), sArchive, walked, err, sErr)) return false;
  return CheckZRESULT(CloseZipZ(zip.Detach()), err, sErr);
}

bool UnzipToFolder(const CStr& sArchive, const CStr& sTarget, TavTermErr& err, CStr& sErr) {
  CFileInfo fi;
  if (!TavGetFileInfo(sArchive, fi, err, sErr)) return false;
  if (!TavGetFileInfo(sTarget, fi, err, sErr)) return false;
  if (!fi.IsFolderOrLinkToAny()) {
    return Fail(err, sErr, "Cannot unzip, target is not a folder: " + sTarget);
  }
  CUnpack u;
  u.sTarget = sTarget;
  u.sRealTarget = RealPathOfWay(sTarget);
  unzFile uf = unzOpen64(sArchive.GetRawString());
  if (uf == nullptr && IsEmptyArchive(sArchive)) return true;
  if (uf == nullptr) return Fail(err, sErr, "Cannot open zip file: " + sArchive);
  unz_global_info64 gi;
  int r = unzGetGlobalInfo64(uf, &gi);
  bool bOk = r == UNZ_OK || UnzipError(r, err, sErr);
  for (ZPOS64_T i = 0; bOk && i < gi.number_entry; i++) {
    bOk = UnzipCurrentFile(u, uf, err, sErr);
    if (bOk && i + 1 < gi.number_entry) {
      r = unzGoToNextFile(uf);
      if (r != UNZ_OK) bOk = UnzipError(r, err, sErr);
    }
  }
  unzClose(uf);
  // Also after a failure: a link that leads out does not stay behind.
  TavTermErr errLinks;
  CStr sLinksErr;
  if (!CheckUnsureLinks(u, errLinks, sLinksErr) && bOk) {
    err = errLinks;
    sErr = sLinksErr;
    return false;
  }
  return bOk;
}

unsigned long InitFileModTime(unsigned long t) {
  struct tm tmLocal = {};
  CTime(static_cast<int64_t>(t)).GetLocalTm(&tmLocal);
  unsigned long nDate = static_cast<unsigned long>(tmLocal.tm_mday + 32 * (tmLocal.tm_mon + 1) +
                                                   512 * (tmLocal.tm_year + 1900 - 1980));
  unsigned long nTime =
      static_cast<unsigned long>(tmLocal.tm_sec / 2 + 32 * tmLocal.tm_min + 2048 * tmLocal.tm_hour);
  return (nDate << 16) | nTime;
}

unsigned long GetZipCryptoCRCFromModTime(unsigned long d) {
  return (((d >> 8) & 0xFF) << 24) | (((d >> 16) & 0xFF) << 16);
}

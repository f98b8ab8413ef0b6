// qz-fs-protect.cpp: the system-folder guard, the common parent of a
// selection, the encrypted-look guess and the archive storage classes.
//
// The guard compares locations, not texts: a URL text such as
// "file:///home/../etc" or "file:////etc", or a path through a link to
// /etc, names /etc as surely as "file:///etc" does. Both the path with
// its "." and ".." applied as text and its real location (links of the
// existing part followed, as the kernel would walk it) are held against
// the list; either one inside a protected folder refuses the operation.
#include "filesys/qz-fs-protect.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

// Folders of the root volume, each with the "/" that follows its name, and
// the hidden entries of the users' folder.
const char* const kSystemFolders[] = {"bin/",  "boot/", "dev/",   "etc/",  "lib/",  "lib32/",
                                      "lib64/", "libx32/", "opt/", "proc/", "root/", "run/",
                                      "sbin/", "sys/",  "usr/",   "var/",  "home/."};

std::vector<CStr> SplitNames(const CStr& sPath) {
  std::vector<CStr> names;
  int nStart = 0;
  const int nLen = sPath.GetLength();
  for (int i = 0; i <= nLen; ++i) {
    if (i < nLen && sPath[i] != '/') continue;
    if (i > nStart) names.push_back(sPath.Mid(nStart, i - nStart));
    nStart = i + 1;
  }
  return names;
}

// Applies `names` to the absolute folder `sBase` as text.
CStr ApplyNames(const CStr& sBase, const std::vector<CStr>& names, size_t nFrom) {
  std::vector<CStr> parts = SplitNames(sBase);
  for (size_t i = nFrom; i < names.size(); ++i) {
    if (names[i] == ".") continue;
    if (names[i] == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(names[i]);
  }
  CStr s;
  for (const CStr& sPart : parts) s += "/" + sPart;
  return s.IsEmpty() ? CStr("/") : s;
}

CStr JoinNames(const std::vector<CStr>& names, size_t nCount) {
  CStr s;
  for (size_t i = 0; i < nCount; ++i) s += "/" + names[i];
  return s.IsEmpty() ? CStr("/") : s;
}

bool IsProtectedLocation(const CStr& sPath) {
  if (sPath == "/") return true;
  const CStr sProbe = sPath + "/";
  const char* pszRest = sProbe.GetRawString() + 1;
  for (const char* pszFolder : kSystemFolders) {
    if (strncmp(pszRest, pszFolder, strlen(pszFolder)) == 0) return true;
  }
  return false;
}

bool Refuse(const CStr& sWhat, TavTermErr& err, CStr& sErr) {
  err = TavTErr_AccessDenied;
  sErr = "Skip operation that would damage system: " + sWhat;
  return false;
}

// The real location of an existing path, resolved as the kernel walks it:
// the path is opened as a location only (O_PATH: nothing is opened for
// reading, no device or pipe is touched) and the descriptor's path read
// back from /proc, three system calls where realpath(3) reads every
// component's link. A path that cannot exist (a name missing or a file
// where a folder should be) is not there for realpath either; any other
// doubt goes to realpath.
bool RealPathOf(const CStr& sPath, CStr& sReal) {
  char szReal[PATH_MAX];
  const int fd = open(sPath.GetRawString(), O_PATH | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
  if (fd >= 0) {
    char szLink[40];
    snprintf(szLink, sizeof(szLink), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(szLink, szReal, sizeof(szReal) - 1);
    close(fd);
    if (n > 0 && n < static_cast<ssize_t>(sizeof(szReal)) - 1 && szReal[0] == '/') {
      szReal[n] = '\0';
      sReal = szReal;
      return true;
    }
  }
  if (realpath(sPath.GetRawString(), szReal) == nullptr) return false;
  sReal = szReal;
  return true;
}

}  // namespace

CStr QzRealLocalLocation(const CStr& sPath) {
  if (sPath.IsEmpty() || sPath[0] != '/') return CStr("/");
  const std::vector<CStr> names = SplitNames(sPath);
  // The longest leading part that exists; "/" always does.
  for (size_t n = names.size(); n > 0; --n) {
    CStr sReal;
    if (RealPathOf(JoinNames(names, n), sReal)) return ApplyNames(sReal, names, n);
  }
  return ApplyNames(CStr("/"), names, 0);
}

namespace {

// The real location of a name: its folder's, with the name after it. A
// last name "." or ".." names a folder, which is followed like any path.
CStr RealLocationOfName(const CStr& sPath) {
  const std::vector<CStr> names = SplitNames(sPath);
  if (names.empty() || names.back() == "." || names.back() == "..")
    return QzRealLocalLocation(sPath);
  const CStr sFolder = QzRealLocalLocation(JoinNames(names, names.size() - 1));
  return ApplyNames(sFolder, names, names.size() - 1);
}

// The guard of both forms; `bName`: the last component is not followed.
// Refusals name `sPath`, the caller's own path, never the local location
// behind it.
bool Judge(const CStr& sPath, bool bProtect, QzFileSys* pFS, bool bName, TavTermErr& err,
           CStr& sErr) {
  if (!bProtect) return true;
  if (pFS == nullptr) {
    err = TavTErr_Failure;
    sErr = "DoesNotDamageSystem: null FS instance";
    return false;
  }
  CStr sUrl = pFS->GetResolvedUrl(sPath);
  // A file system that cannot place the path cannot vouch for it.
  if (sUrl.IsEmpty()) return Refuse(sPath, err, sErr);
  if (sUrl[0] == '/') sUrl = "file://" + sUrl;
  static const char kFile[] = "file://";
  if (strncasecmp(sUrl, kFile, sizeof(kFile) - 1) != 0) return true;
  const CStr sLocal = sUrl.Mid(sizeof(kFile) - 1);
  if (sLocal.IsEmpty() || sLocal[0] != '/') return true;
  if (sLocal.Find('\0') >= 0) return Refuse(sPath, err, sErr);
  const CStr sText = ApplyNames(CStr("/"), SplitNames(sLocal), 0);
  const CStr sReal = bName ? RealLocationOfName(sLocal) : QzRealLocalLocation(sLocal);
  if (IsProtectedLocation(sText) || IsProtectedLocation(sReal)) return Refuse(sPath, err, sErr);
  return true;
}

}  // namespace

bool DoesNotDamageSystem(const CStr& sPath, bool bProtect, QzFileSys* pFS, TavTermErr& err,
                         CStr& sErr) {
  return Judge(sPath, bProtect, pFS, false, err, sErr);
}

bool DoesNotDamageSystemName(const CStr& sPath, bool bProtect, QzFileSys* pFS, TavTermErr& err,
                             CStr& sErr) {
  return Judge(sPath, bProtect, pFS, true, err, sErr);
}

CStr QzGetCommonParentFolder(const TAV::CTavList<CStr>& paths) {
  if (paths.IsEmpty()) return CStr();
  auto WithSlash = [](const CStr& s) {
    return (!s.IsEmpty() && s[s.GetLength() - 1] == '/') ? s : s + "/";
  };
  __POSITION* pos = paths.GetHeadPosition();
  CStr sCommon = WithSlash(paths.GetNext(pos));
  while (pos != nullptr) {
    const CStr sOther = WithSlash(paths.GetNext(pos));
    const int nMax = sCommon.GetLength() < sOther.GetLength() ? sCommon.GetLength()
                                                              : sOther.GetLength();
    int n = 0;
    while (n < nMax && sCommon[n] == sOther[n]) ++n;
    if (n == 0) return CStr();
    sCommon.Truncate(n);
  }
  auto BeforeLastSlash = [](const CStr& s) {
    const int n = s.ReverseFind('/');
    return n < 0 ? CStr() : s.Left(n);
  };
  sCommon = BeforeLastSlash(sCommon);
  if (!sCommon.IsEmpty() && sCommon[sCommon.GetLength() - 1] == '/') {
    sCommon.Truncate(sCommon.GetLength() - 1);
  }
  if (paths.GetCount() == 1) sCommon = BeforeLastSlash(sCommon);
  return sCommon;
}

bool RemoveCommonPrefix(TAV::CTavList<CStr>& paths, const CStr& sPrefix) {
  if (sPrefix.IsEmpty()) return true;
  for (__POSITION* pos = paths.GetHeadPosition(); pos != nullptr;) {
    CStr& sItem = paths.GetNext(pos);
    if (strncmp(sItem, sPrefix, sPrefix.GetLength()) != 0) {
      TavAssertFailedLine(__FILE__, __LINE__, 0, "strncmp(sItem, sPfx, sPfx.GetLength())==0", 0);
      continue;
    }
    sItem = sItem.Mid(sPrefix.GetLength());
  }
  return true;
}

void RemoveCommonPrefix1(CStr& sPath, const CStr& sPrefix) {
  if (strncmp(sPath, sPrefix, sPrefix.GetLength()) != 0) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "strncmp(str, sPfx, sPfx.GetLength()) == 0", 0);
    return;
  }
  sPath = sPath.Mid(sPrefix.GetLength());
}

bool QzItemNameLooksEncrypted(const CStr& sName) {
  if (sName.GetLength() < 23) return false;
  for (int i = 0; i < sName.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(sName[i]);
    const bool bAlnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!bAlnum && ch != '+' && ch != '-' && ch != '/' && ch != '_') return false;
  }
  return true;
}

int QzFolderLooksEncrypted(const TAV::CTavList<CFileInfo>& entries, float fPercent) {
  const size_t nCount = entries.GetCount();
  if (nCount == 0) return 0;
  const size_t n = nCount < 3000 ? nCount : 3000;
  float fFraction = 1.0f;
  if (nCount >= 101) {
    fFraction = fPercent * static_cast<float>(n) * 0.01f;
    if (fFraction > 1.0f) fFraction = 1.0f;
  }
  size_t nAllowed = static_cast<size_t>(fPercent * 0.01f * static_cast<float>(n));
  if (nAllowed < 2) nAllowed = 1;
  if (n <= nAllowed) return 1;
  const long long nThreshold = static_cast<long long>((1.0f - fFraction) * 2147483648.0f);
  size_t nMisses = 0;
  __POSITION* pos = entries.GetHeadPosition();
  for (size_t i = 0; i < n && pos != nullptr; ++i) {
    const CFileInfo& fi = entries.GetNext(pos);
    if (static_cast<long long>(rand()) > nThreshold && !QzItemNameLooksEncrypted(fi.sNameA)) {
      if (nMisses >= nAllowed) return 0;
      ++nMisses;
    }
  }
  return 2;
}

bool QzIsColdStorageClass(const QzConnectInfo& conn) {
  for (const char* pszClass : {"GLACIER", "GLACIER_IR", "DEEP_ARCHIVE"}) {
    if (conn.m_sStorageClassA.GetLength() == static_cast<int>(strlen(pszClass)) &&
        conn.m_sStorageClassA.CompareNoCase(pszClass) == 0)
      return true;
  }
  return false;
}

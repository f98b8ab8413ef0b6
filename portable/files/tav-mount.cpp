// tav-mount.cpp: the mount table, folder contents, configuration values
// and the system disk check (tav-mount.h).
#include "portable/files/tav-mount.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-gf.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;

namespace {

// "\040" and the other octal escapes of the kernel's mount texts.
CStr DecodeMountText(const char* p, size_t n) {
  CStr s;
  for (size_t i = 0; i < n; ++i) {
    const char* q = p + i + 1;
    bool bEscape = p[i] == '\\' && i + 3 < n && q[0] >= '0' && q[0] <= '3' && q[1] >= '0' &&
                   q[1] <= '7' && q[2] >= '0' && q[2] <= '7';
    if (bEscape) {
      s += static_cast<char>((q[0] - '0') * 64 + (q[1] - '0') * 8 + (q[2] - '0'));
      i += 3;
    } else {
      s += p[i];
    }
  }
  return s;
}

}  // namespace

bool TavParseMountInfoLine(const CStr& sLine, CMTabEntry& entry) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::string s = sLine.GetRawString();
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find(' ', i);
    if (j == std::string::npos) j = s.size();
    fields.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  size_t iDash = 6;
  while (iDash < fields.size() && fields[iDash] != "-") ++iDash;
  if (fields.size() < 6 || iDash + 2 >= fields.size()) return false;
  auto dec = [](const std::string& f) { return DecodeMountText(f.data(), f.size()); };
  entry.m_sDir = dec(fields[4]);
  entry.m_sOpts = dec(fields[5]);
  entry.m_sType = dec(fields[iDash + 1]);
  entry.m_sFsName = dec(fields[iDash + 2]);
  return true;
}

bool TavGetMTab(TAV::CTavList<CMTabEntry>& list, CStr& sErr) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) {
    sErr.Format("cannot read mount table: %s", strerror(errno));
    return false;
  }
  std::string sLine;
  size_t nBefore = list.GetCount();
  while (std::getline(in, sLine)) {
    CMTabEntry entry;
    if (TavParseMountInfoLine(sLine.c_str(), entry)) list.AddTail(entry);
  }
  if (list.GetCount() == nBefore) {
    sErr = "failed to gather mounts information";
    return false;
  }
  return true;
}

bool TavFindMountPoint(const TAV::CTavList<CMTabEntry>& list, const CStr& sPath, CMTabEntry& found,
                       CStr& sErr) {
  const CMTabEntry* pBest = nullptr;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CMTabEntry& e = list.GetNext(pos);
    if (StrEqNoCase(e.m_sFsName, "rootfs") || e.m_sDir.IsEmpty()) continue;
    int n = e.m_sDir.GetLength();
    if (!StrLeftEq(sPath, e.m_sDir)) continue;
    // Only at a "/" boundary: "/mnt/data" does not hold "/mnt/database".
    bool bBoundary = n == sPath.GetLength() || e.m_sDir[n - 1] == '/' || sPath[n] == '/';
    if (!bBoundary) continue;
    // Of equally long ones the later: a later mount covers an earlier one
    // at the same folder.
    if (pBest == nullptr || n >= pBest->m_sDir.GetLength()) pBest = &e;
  }
  if (pBest == nullptr) {
    sErr = "no matching mount point";
    return false;
  }
  found = *pBest;
  return true;
}

bool TavGetMountPoint(const CStr& sPath, CStr& sFsName, CStr& sDir, CStr& sType, CStr& sOpts,
                      CStr& sErr) {
  if (sPath.IsEmpty()) {
    sErr = "GetMountPoint: Path is empty";
    return false;
  }
  if (sPath[0] != '/') {
    sErr = "GetMountPoint: Path is not absolute";
    return false;
  }
  TAV::CTavList<CMTabEntry> list;
  CMTabEntry found;
  if (!TavGetMTab(list, sErr) || !TavFindMountPoint(list, sPath, found, sErr)) return false;
  sFsName = found.m_sFsName;
  sDir = found.m_sDir;
  sType = found.m_sType;
  sOpts = found.m_sOpts;
  return true;
}

bool IsWesternDigitalNAS() { return false; }

bool TavIsFolderEmpty(const CStr& sFolder) {
  CTavFileFind find;
  for (bool bMore = find.AllInFolder(sFolder); bMore;) {
    bMore = find.FindNextFile();
    CStr sName = find.GetFileName();
    if (sName != "." && sName != "..") return false;
  }
  return true;
}

bool QzListDirSorted(const CStr& sFolder, TAV::CRBMap<CStr, CFileInfo>& items, TavTermErr& err,
                     CStr& sErr) {
  TAV::CTavList<CFileInfo> list;
  if (!QzListDir(sFolder, list, err, sErr)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    items.SetAt(fi.sNameA, fi);
  }
  return true;
}

namespace {

CStr TrimUnquote(CStr s) {
  s.Trim();
  s = GfUnquote(s);
  s.Trim();
  return s;
}

}  // namespace

bool TavGetValuesFromConfigFile(const CStr& sPath, const CStr& sSection, CTavConfigValues& values,
                                TavTermErr& err, CStr& sErr) {
  values.RemoveAll();
  CTavFileBufIO f;
  if (!QzOpenLocalFileForRead(sPath, f, err, sErr)) return false;
  CStr sCurrent;
  for (;;) {
    CStr sLine;
    bool bEOF = false;
    if (!QzReadLineFromLocalFile(f, sLine, 16384, bEOF, err, sErr)) return false;
    if (bEOF) return true;
    sLine.Trim();
    if (sLine.IsEmpty() || sLine[0] == '#') continue;
    if (sLine[0] == '[') {
      sCurrent = sLine.Mid(1);
      if (!sCurrent.IsEmpty() && sCurrent[sCurrent.GetLength() - 1] == ']') {
        sCurrent = sCurrent.Left(sCurrent.GetLength() - 1);
      }
      continue;
    }
    int iEq = sLine.Find('=');
    if (iEq < 0 || !StrEqNoCase(sCurrent, sSection)) continue;
    values.SetAt(TrimUnquote(sLine.Left(iEq)), TrimUnquote(sLine.Mid(iEq + 1)));
  }
}

bool TavIsDiskSpaceTooLow(int64_t nAvail, int64_t nTotal) {
  const int64_t k5GiB = 5368709120LL, k100MiB = 104857600LL;
  return nAvail < k5GiB && (nAvail < k100MiB || nAvail * 20 < nTotal);
}

void QzCheckSystemDiskFreeSpace(bool bLog, bool& bTooLow, CStr& sMsg) {
  bTooLow = false;
  int64_t nAvail = -1, nFree = -1, nTotal = -1;
  TavTermErr err;
  CStr sErr;
  const CStr& sDir = g_sExeDirA;
  if (!TavGetFreeDiskSpace(sDir, nAvail, nFree, nTotal, err, sErr)) {
    g_lf.WriteDateLogFmtA("Disk of %s: free space error=%s\n", sDir.GetRawString(),
                          sErr.GetRawString());
    return;
  }
  if (bLog) {
    g_lf.WriteDateLogFmtA("Disk of %s: avail=%s free=%s total=%s\n", sDir.GetRawString(),
                          Count64ToStringThou3A(nAvail).GetRawString(),
                          Count64ToStringThou3A(nFree).GetRawString(),
                          Count64ToStringThou3A(nTotal).GetRawString());
  }
  if (!TavIsDiskSpaceTooLow(nAvail, nTotal)) return;
  bTooLow = true;
  sMsg.Format("System disk (%s) space is way too low: %lld Mbytes", sDir.GetRawString(),
              static_cast<long long>(nAvail / 1048576));
  if (bLog) g_lf.WriteDateLogFmtA("%s\n", sMsg.GetRawString());
}

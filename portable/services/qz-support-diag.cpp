// qz-support-diag.cpp: the list of files a support ticket carries, the
// diagnostic zip file built from it, and its system information text.
//
// The archive leaves the computer, so what goes in is decided file by
// file: each is opened without following a link, must be a regular file,
// and must pass the name rules and the private-key sniff of
// `MayBeSent`. The file checked is the descriptor added, so a file
// swapped for a link between the check and the copy is not followed.
#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-zip-kit.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/services/tav-server-status.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr size_t kMaxItems = 250;
constexpr int kMaxPathBytes = 2047;

std::mutex g_itemsLock;
std::vector<CStr> g_items;  // the registered paths, "/" separators
CStr g_sApplicationInfo;
// One diagnostic file at a time: the counters below belong to it.
std::mutex g_buildLock;
int g_nSupportFilesNo = 0;
int g_nSupportFileIx = 0;

void Log(TavFileOp& op, const CStr& sText) {
  if (op.m_pCallbacks != nullptr) op.m_pCallbacks->cbLog(0, sText, nullptr);
}

// True when the first bytes of the open file hold a PEM private key (a
// certificate's key kept under any name).
bool HoldsPrivateKey(int fd) {
  char buf[4097];
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return false;
  buf[n] = '\0';
  for (ssize_t i = 0; i < n; ++i)
    if (buf[i] == '\0') buf[i] = ' ';
  return strstr(buf, "PRIVATE KEY-----") != nullptr;
}

// Opens `sPath` for the archive: a regular file, reached without a link,
// whose name and content may leave the computer. -1 otherwise.
int OpenToSend(const CStr& sPath) {
  const int nSlash = sPath.ReverseFind('/');
  if (!QzTicket_NameMayBeSent(nSlash < 0 ? sPath : sPath.Mid(nSlash + 1))) return -1;
  const int fd = open(sPath.GetRawString(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || HoldsPrivateKey(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

CStr EntryName(const CStr& sPath) {
  CStr s = sPath;
  s.Replace("://", "-");
  s.Replace(":", "-");
  s.Replace("/", "-");
  s.Replace("\\", "-");
  s.Replace("--", "-");
  return s;
}

void ZipOne(TZip* pZip, const CStr& sPath, TavFileOp& op, bool bCountOnly) {
  if (bCountOnly) {
    ++g_nSupportFilesNo;
    return;
  }
  ++g_nSupportFileIx;
  const int fd = OpenToSend(sPath);
  if (fd < 0) return;
  // A file that appeared between the two passes must not push the share
  // past 100 % or divide by nothing.
  const int nTotal = g_nSupportFilesNo > g_nSupportFileIx ? g_nSupportFilesNo : g_nSupportFileIx;
  CStr sLine;
  sLine.Format("%02d%%: Adding %s", g_nSupportFileIx * 100 / nTotal, sPath.GetRawString());
  Log(op, sLine);
  ZipAddFd(pZip, EntryName(sPath), fd);
  close(fd);
}

// The names of a folder's entries that are files (links are not entered
// and not followed).
std::vector<CStr> ListFiles(const CStr& sFolder) {
  std::vector<CStr> names;
  const int fdDir = open(sFolder.GetRawString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdDir < 0) return names;
  DIR* pDir = fdopendir(fdDir);
  if (pDir == nullptr) {
    close(fdDir);
    return names;
  }
  while (dirent* pEnt = readdir(pDir)) {
    struct stat st;
    if (fstatat(fdDir, pEnt->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(pEnt->d_name);
  }
  closedir(pDir);
  return names;
}

// `sZip`: the archive being written, left out when it lies in a listed
// folder.
void AddAllListed(TZip* pZip, const CStr& sZip, TavFileOp& op, bool bCountOnly) {
  if (bCountOnly) g_nSupportFilesNo = 0;
  g_nSupportFileIx = 0;
  for (const CStr& sItem : QzTicket_ListedFiles()) {
    struct stat st;
    if (stat(sItem.GetRawString(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (const CStr& sName : ListFiles(sItem)) {
        if (StrRightEqNoCase(sName, ".exe") || StrRightEqNoCase(sName, ".key")) continue;
        const CStr sPath = sItem + "/" + sName;
        if (sPath != sZip) ZipOne(pZip, sPath, op, bCountOnly);
      }
    } else if (S_ISREG(st.st_mode) && sItem != sZip) {
      ZipOne(pZip, sItem, op, bCountOnly);
    }
  }
}

CStr Thou(uint64_t n) { return Count64ToStringThou3A(static_cast<long long>(n)); }

void QzAppendMemoryInfo(CStr& s) {
  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  TavTermErr e;
  CStr sWhy;
  if (TavGetFreeDiskSpace(g_sExeDirA, nAvail, nFree, nTotal, e, sWhy))
    s.AppendFormat("System Disk of %s: avail=%s free=%s total=%s\n", g_sExeDirA.GetRawString(),
                   Thou(nAvail).GetRawString(), Thou(nFree).GetRawString(),
                   Thou(nTotal).GetRawString());
  else
    s.AppendFormat("System Disk of %s: free space error=%s\n", g_sExeDirA.GetRawString(),
                   sWhy.GetRawString());
  uint64_t nMem = 0, nMemFree = 0, nInactive = 0;
  QzSupportMemoryCounts(nMem, nMemFree, nInactive);
  s += "Memory: ";
  if (nMem != 0 && nMemFree != 0 && nInactive != 0 && nMem >= nMemFree + nInactive) {
    s.AppendFormat("In use: %d percent. ",
                   static_cast<int>((nMem - nMemFree - nInactive) * 100 / nMem));
    s.AppendFormat("Free: %s, Inactive: %s of %s. ", Thou(nMemFree).GetRawString(),
                   Thou(nInactive).GetRawString(), Thou(nMem).GetRawString());
  } else {
    if (nMem != 0) s.AppendFormat("Total: %s. ", Thou(nMem).GetRawString());
    if (nMemFree != 0) s.AppendFormat("Free: %s. ", Thou(nMemFree).GetRawString());
    if (nInactive != 0) s.AppendFormat("Inactive: %s. ", Thou(nInactive).GetRawString());
  }
  s += "\n";
}

}  // namespace

// Linux's memory counts in bytes from /proc/meminfo (0 when missing).
void QzSupportMemoryCounts(uint64_t& nTotal, uint64_t& nFree, uint64_t& nInactive) {
  auto Bytes = [](const char* pszName) {
    const int64_t nKb = TavMemInfoKb(pszName);
    return nKb > 0 ? static_cast<uint64_t>(nKb) * 1024 : uint64_t{0};
  };
  nTotal = Bytes("MemTotal");
  nFree = Bytes("MemFree");
  nInactive = Bytes("Inactive");
}

namespace {

// A list as the system's own descriptions print one: "(\n    a,\n    b\n)".
CStr Described(const std::vector<CStr>& items) {
  CStr s = "(";
  for (size_t i = 0; i < items.size(); ++i) {
    s += "\n    ";
    s += items[i];
    if (i + 1 < items.size()) s += ",";
  }
  s += "\n)";
  return s;
}

int AddLoadedObject(dl_phdr_info* pInfo, size_t, void* pData) {
  auto* pList = static_cast<std::vector<CStr>*>(pData);
  if (pInfo->dlpi_name != nullptr && pInfo->dlpi_name[0] == '/')
    pList->emplace_back(pInfo->dlpi_name);
  return 0;
}

}  // namespace

CStr QzSupportLoadedCodeInfo() {
  std::vector<CStr> bundles;
  char szExe[4096];
  const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  if (n > 0) {
    szExe[n] = '\0';
    bundles.emplace_back(szExe);
  }
  std::vector<CStr> objects;
  dl_iterate_phdr(AddLoadedObject, &objects);
  return "Loaded Bundles:\r\n" + Described(bundles) + "\r\nLoaded FrameWorks:\r\n" +
         Described(objects) + "\r\n";
}

void QzAppendProcessesInfo(CStr& s) {
  s += "--- Processes Info ---\r\n";
  s += QzSupportLoadedCodeInfo();
}

namespace {

// The value of the first "<name>\t: value" line of /proc/cpuinfo.
bool CpuInfoValue(const char* pszName, std::string& sValue) {
  FILE* f = fopen("/proc/cpuinfo", "re");
  if (f == nullptr) return false;
  char szLine[1024];
  const size_t nName = strlen(pszName);
  bool bFound = false;
  while (!bFound && fgets(szLine, sizeof szLine, f) != nullptr) {
    if (strncmp(szLine, pszName, nName) != 0) continue;
    const char* p = szLine + nName;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ':') continue;
    ++p;
    while (*p == ' ') ++p;
    sValue = p;
    while (!sValue.empty() && (sValue.back() == '\n' || sValue.back() == '\r')) sValue.pop_back();
    bFound = true;
  }
  fclose(f);
  return bFound;
}

bool FirstLineOf(const char* pszPath, std::string& sValue) {
  FILE* f = fopen(pszPath, "re");
  if (f == nullptr) return false;
  char szLine[512];
  const bool bOk = fgets(szLine, sizeof szLine, f) != nullptr;
  fclose(f);
  if (!bOk) return false;
  sValue = szLine;
  while (!sValue.empty() && (sValue.back() == '\n' || sValue.back() == '\r')) sValue.pop_back();
  return true;
}

}  // namespace

void TavComposeCPUInfo(const char* pszBrand, const char* pszModel, const char* pszMachine,
                       const char* pszVendor, CStr& sInfo) {
  sInfo.Empty();
  if (pszBrand == nullptr || strlen(pszBrand) >= 256) {
    if (pszModel != nullptr && strlen(pszModel) < 256) sInfo = pszModel;
  } else {
    sInfo = pszBrand;
  }
  if (pszMachine != nullptr) {
    sInfo += ", ";
    sInfo += pszMachine;
  }
  if (pszVendor != nullptr && pszVendor[0] != '\0' && strlen(pszVendor) < 64) {
    sInfo += ", ";
    sInfo += pszVendor;
  }
}

void TavGetCPUInfo(CStr& sInfo) {
  std::string sBrand, sModel, sVendor;
  const bool bBrand = CpuInfoValue("model name", sBrand);
  const bool bModel = FirstLineOf("/sys/class/dmi/id/product_name", sModel);
  const bool bVendor = CpuInfoValue("vendor_id", sVendor);
  struct utsname u;
  const bool bMachine = uname(&u) == 0;
  TavComposeCPUInfo(bBrand ? sBrand.c_str() : nullptr, bModel ? sModel.c_str() : nullptr,
                    bMachine ? u.machine : nullptr, bVendor ? sVendor.c_str() : nullptr, sInfo);
}

bool QzTicket_NameMayBeSent(const CStr& sName) {
  static const char* const kNever[] = {".tic", ".key", ".pem", ".p12", ".pfx", ".exe"};
  if (sName.CompareNoCase("users.tix") == 0) return false;
  for (const char* pszEnd : kNever)
    if (StrRightEqNoCase(sName, pszEnd)) return false;
  return true;
}

void QzTicket_AddFile(const CStr& sPath) {
  if (sPath.IsEmpty()) return;
  CStr s = sPath;
  QzConvertToSlash(s, true);  // a backslash here is a caller's slip: reported
  if (s.GetLength() > kMaxPathBytes) s = s.Left(kMaxPathBytes);
  std::lock_guard<std::mutex> hold(g_itemsLock);
  for (const CStr& sHave : g_items)
    if (sHave.CompareNoCase(s) == 0) return;
  if (g_items.size() >= kMaxItems) return;
  g_items.push_back(s);
}

std::vector<CStr> QzTicket_ListedFiles() {
  std::lock_guard<std::mutex> hold(g_itemsLock);
  return g_items;
}

void QzSetSupportApplicationInfo(const CStr& sInfo) {
  std::lock_guard<std::mutex> hold(g_itemsLock);
  g_sApplicationInfo = sInfo;
}

bool QzCreateDiagnosticFile(const CStr& sZip, TavFileOp& op, CStr& sErr) {
  std::lock_guard<std::mutex> build(g_buildLock);
  Log(op, "---creating zip file---");
  TZip* pZip = CreateZip(sZip, nullptr);
  if (pZip == nullptr) {
    sErr = "cannot open ZIP file at " + sZip;
    return false;
  }
  CStr sInfo;
  {
    std::lock_guard<std::mutex> hold(g_itemsLock);
    sInfo = g_sApplicationInfo;
  }
  QzAppendMemoryInfo(sInfo);
  QzAppendProcessesInfo(sInfo);
  sInfo.Replace("\r\n", "\n");
  sInfo.Replace("\n", "\r\n");
  Log(op, "_sysinfo.txt");
  ZipAddBuffer(pZip, "_sysinfo.txt", sInfo.GetRawString(), static_cast<size_t>(sInfo.GetLength()));
  // The current log is complete on disk before it is packed.
  g_lf.CloseLog(true);
  AddAllListed(pZip, sZip, op, true);
  AddAllListed(pZip, sZip, op, false);
  Log(op, "---closing zip file---");
  CloseZipZ(pZip);
  return true;
}

// mac-sys-info.cpp: the machine's facts for support and the zip tool.
#include "supportui/mac-sys-info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/zm-sys-helpers.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;

namespace {

// Collects facts about the machine as text and runs the zip tool. RunTool starts the outside
// programs, and WriteAll puts finished text into an open descriptor. generateSysInfoToFile joins
// the pieces in a fixed order, with the memory report as the one section whose failure cuts the
// file short. The volume list is read in one method and parsed in another, so the parser works on
// any table text. The zip methods differ only in their arguments and meet in Run.
constexpr const char* kHardwareTool = "/usr/bin/lshw";
constexpr const char* kMemoryTool = "/usr/bin/vmstat";
constexpr const char* kZipTool = "/usr/bin/zip";

// Runs the tool; true when it exited with status 0. `psOut` collects what
// it writes.
bool RunTool(const std::vector<CStr>& args, CStr* psOut) {
  TAV::CTavArray<CStr> argv;
  for (const CStr& s : args) argv.Add(s);
  // Starts at -1 so that a run which never sets a status cannot pass the test for 0.
  int nStatus = -1;
  TavTermErr err;
  CStr sErr;
  return TavRunProgram(argv, TavRunOptions(), nStatus, psOut, err, sErr) && nStatus == 0;
}

// write may take fewer bytes than asked, so the loop advances by what was accepted: of 10000 bytes
// with 4096 taken, 5904 remain. Empty text succeeds without a write. On failure the bytes already
// written stay in the file.
bool WriteAll(int fd, const CStr& s) {
  const char* p = s.GetRawString();
  size_t nLeft = static_cast<size_t>(s.GetLength());
  while (nLeft > 0) {
    const ssize_t n = write(fd, p, nLeft);
    if (n <= 0) return false;
    p += n;
    nLeft -= static_cast<size_t>(n);
  }
  return true;
}

// The installed memory as the process information reports it.
uint64_t PhysMemBytes() {
  const long nPages = sysconf(_SC_PHYS_PAGES);
  const long nPage = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it does not know. The test comes before the casts, which would
  // turn -1 into a huge count. For example, 4194304 pages of 4096 bytes make 17179869184.
  if (nPages <= 0 || nPage <= 0) return 0;
  return static_cast<uint64_t>(nPages) * static_cast<uint64_t>(nPage);
}

CStr Utf8(const TAV::CStringT<char16_t>& s) { return GfUnicodeToUtf8(s); }

// Whether the block device of a mount ("/dev/sdb1") is removable: its own
// flag or, for a partition, its disk's.
bool IsRemovable(const CStr& sDevice) {
  if (sDevice.Left(5) != "/dev/") return false;
  const CStr sName = sDevice.Mid(5);
  // Only plain names are looked up: "/dev/sdb1" gives "sdb1", while "/dev/mapper/x" still holds a
  // slash and counts as not removable.
  if (sName.IsEmpty() || sName.Find('/') >= 0) return false;
  for (const char* pszForm :
       {"/sys/class/block/%s/removable", "/sys/class/block/%s/../removable"}) {
    char szPath[512];
    snprintf(szPath, sizeof szPath, pszForm, sName.GetRawString());
    FILE* f = fopen(szPath, "re");
    // A partition has no flag file of its own, so the first form fails to open. Its sysfs entry is
    // a link into the disk's directory, so ".." in the second form reaches the disk.
    if (f == nullptr) continue;
    const int c = fgetc(f);
    fclose(f);
    // The first flag file that opens decides; the second form is not tried after a '0'.
    return c == '1';
  }
  return false;
}

// Undoes the octal escapes of a mount table field ("\040" for a blank).
CStr Unescaped(const char* psz) {
  CStr s;
  for (const char* p = psz; *p != '\0'; ++p) {
    // The tests run left to right and stop at the terminator, so a backslash near the end of the
    // text never causes a read past it. For "\040" the sum is 0 * 64 + 4 * 8 + 0 = 32, a blank.
    if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
        p[3] <= '7') {
      s += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
      // Three here and one from the loop step over the four characters of the escape.
      p += 3;
    } else {
      s += *p;
    }
  }
  return s;
}

}  // namespace

bool MacSysInfo::writeSysInfoToFile(const CStr& sPath) {
  const int fd = open(sPath.GetRawString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  CStr sOut;
  // The file is already open and empty when the tool runs, so a failing tool leaves an empty file
  // behind.
  const bool bOk = RunTool({kHardwareTool, "-short"}, &sOut) && WriteAll(fd, sOut);
  close(fd);
  return bOk;
}

bool MacSysInfo::generateSysInfoToFile(const CStr& sPath, const CStr& sAppInfo) {
  // The result is ignored because a missing file is fine. Removing the old entry first means the
  // file gets a fresh owner and mode, and other hard links to the old one keep their content.
  unlink(sPath.GetRawString());
  const int fd = open(sPath.GetRawString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
  if (fd < 0) return false;
  fchmod(fd, 0777);  // not narrowed by the process's mask
  CStr s = sAppInfo;
  // The strings made by Utf8 are temporaries that live until this whole statement ends, so their
  // raw pointers stay valid during formatting. Don't move the pointers into variables without
  // keeping the strings.
  s.AppendFormat(
      "------------ HardWare info ------------\r\n Machine Model: %s\r\n Physical memory: "
      "%llu\r\n CPU Type: %s\r\n Total Number of Cores: %lu\r\n",
      Utf8(QZProcessInfoAdditions::machineModel()).GetRawString(),
      static_cast<unsigned long long>(PhysMemBytes()),
      Utf8(QZProcessInfoAdditions::cpuType()).GetRawString(),
      static_cast<unsigned long>(sysconf(_SC_NPROCESSORS_ONLN)));
  s += "------------ Memory Info ------------\r\n";
  // Written before the memory tool runs, so the application text and hardware facts are in the
  // file even if that tool fails.
  bool bOk = WriteAll(fd, s);
  CStr sMemory;
  bOk = bOk && getMemoryInfo(sMemory) && WriteAll(fd, sMemory);
  if (bOk) {
    CStr sRest = "\r\n------------ Mounted Volumes Info ------------\r\n";
    // An unreadable mount table gives empty text, so it leaves this section blank without changing
    // the result.
    sRest += getMountedVolumesInfo();
    sRest += "\r\n";
    sRest += "------------ Process Info ------------\r\n";
    sRest += getProcessInfo();
    bOk = WriteAll(fd, sRest);
  }
  close(fd);
  return bOk;
}

CStr MacSysInfo::getHardwareInfo() {
  CStr s;
  s.Format(
      "Machine Model: %s\r\nPhysical memory: %llu\r\nCPU Type: %s\r\nTotal Number of Cores: "
      "%lu\r\n",
      Utf8(QZProcessInfoAdditions::machineModel()).GetRawString(),
      static_cast<unsigned long long>(PhysMemBytes()),
      Utf8(QZProcessInfoAdditions::cpuType()).GetRawString(),
      static_cast<unsigned long>(sysconf(_SC_NPROCESSORS_ONLN)));
  return s;
}

CStr MacSysInfo::getProcessInfo() { return QzSupportLoadedCodeInfo(); }

bool MacSysInfo::getMemoryInfo(CStr& sInfo) {
  sInfo.Empty();
  // Output goes to a local first: when the tool fails after printing something, the caller gets
  // empty text and not half a report.
  CStr sOut;
  if (!RunTool({kMemoryTool, "-s"}, &sOut)) return false;
  sInfo = sOut;
  return true;
}

void MacSysInfo::getMemoryTotalCount(uint64_t* pTotal, uint64_t* pFree, uint64_t* pInactive) {
  uint64_t nTotal = 0, nFree = 0, nInactive = 0;
  QzSupportMemoryCounts(nTotal, nFree, nInactive);
  // A total still at 0 is replaced by the page count from sysconf; the free and inactive counts
  // have no such fallback.
  if (nTotal == 0) nTotal = PhysMemBytes();
  // Each pointer may be null when the caller does not want that count.
  if (pTotal != nullptr) *pTotal = nTotal;
  if (pFree != nullptr) *pFree = nFree;
  if (pInactive != nullptr) *pInactive = nInactive;
}

CStr MacSysInfo::getMountedVolumesInfo() {
  CStr sTable;
  FILE* f = fopen("/proc/self/mounts", "re");
  if (f == nullptr) return CStr();
  // Files under /proc report no useful size, so the table is read in blocks until nothing more
  // comes.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) sTable.Append(buf, static_cast<int>(n));
  fclose(f);
  return mountedVolumesFromTable(sTable);
}

CStr MacSysInfo::mountedVolumesFromTable(const CStr& sMounts) {
  std::vector<CStr> removable, local;
  const char* p = sMounts.GetRawString();
  while (*p != '\0') {
    const char* pEnd = strchr(p, '\n');
    const size_t nLen = pEnd != nullptr ? static_cast<size_t>(pEnd - p) : strlen(p);
    // The line is copied out so that sscanf stops at its end; on the whole table, a line with one
    // field would take its second from the next line.
    std::string sLine(p, nLen);
    // Steps over the newline only if there was one, so a last line without it lands exactly on the
    // terminator.
    p += nLen + (pEnd != nullptr ? 1 : 0);
    char szDev[1024], szDir[2048];
    // The widths leave one byte for the terminator. Blank lines and lines with a single field are
    // skipped.
    if (sscanf(sLine.c_str(), "%1023s %2047s", szDev, szDir) != 2) continue;
    // Volumes are the file systems of block devices.
    if (strncmp(szDev, "/dev/", 5) != 0) continue;
    // Unescaping must follow the split: a blank in a folder name is written "\040" in the table,
    // and decoding it earlier would cut the name in two.
    const CStr sDir = Unescaped(szDir);
    (IsRemovable(szDev) ? removable : local).push_back(sDir);
  }
  CStr s;
  // Removable volumes come first, each group in table order. A device mounted on two folders is
  // listed twice. Folders "/a" and "/b" give "/a\r\n/b\r\n".
  for (const auto* pList : {&removable, &local})
    for (const CStr& sDir : *pList) {
      if (!s.IsEmpty()) s += "\r\n";
      s += sDir;
    }
  if (!s.IsEmpty()) s += "\r\n";
  return s;
}

QZZIPAdditions* QZZIPAdditions::sharedInstance() {
  static QZZIPAdditions instance;
  return &instance;
}

bool QZZIPAdditions::Run(const std::vector<CStr>& args) {
  // RunTool takes the program path as the first entry, so it goes in front. A path with blanks
  // stays one argument.
  std::vector<CStr> argv{kZipTool};
  argv.insert(argv.end(), args.begin(), args.end());
  CStr sOut;  // the tool's own messages are not read
  return RunTool(argv, &sOut);
}

bool QZZIPAdditions::AddToZipWOPaths(const CStr& sZip, const CStr& sSource) {
  // With "-j" the file "logs/a.txt" is stored as "a.txt".
  return Run({"-r", "-j", sZip, sSource});
}

bool QZZIPAdditions::AddToZip(const CStr& sZip, const CStr& sSource) {
  return Run({"-r", sZip, sSource});
}

bool QZZIPAdditions::AddToZipNR(const CStr& sZip, const std::vector<CStr>& sources) {
  std::vector<CStr> args{sZip};
  args.insert(args.end(), sources.begin(), sources.end());
  return Run(args);
}

bool QZZIPAdditions::AddToZip(const char* pszZip, const char* pszSource, const char* pszFilter) {
  if (pszZip == nullptr || pszSource == nullptr || pszFilter == nullptr) return false;
  // No shell expands the filter, so a pattern such as "*.log" reaches zip as it is and zip does
  // the matching.
  return Run({"-r", pszZip, pszSource, "-i", pszFilter});
}

void QzAppendMacInfo(CStr& s) {
  s += "--- Mac HardWare Info ---\r\n";
  const CStr sHardware = MacSysInfo::getHardwareInfo();
  // The hardware text already ends with a line end, so the added one leaves a blank line after it.
  if (!sHardware.IsEmpty()) s += sHardware + "\r\n";
}

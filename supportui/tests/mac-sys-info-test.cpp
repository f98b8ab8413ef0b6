// The machine's facts for support: the hardware and loaded-code texts,
// the memory counts, the volumes of a mount table, the whole system
// information file, the hardware tool's report, and the zip tool's forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "portable/services/qz-support-ticket.h"
#include "portable/services/tav-server-status.h"
#include "supportui/mac-sys-info.h"
#include "supportui/tests/support-dialogs-test-support.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::supportui_test::ZipNames;

// A file that cannot be opened gives an empty text, so for the callers a missing file shows up as
// a failed search and not as an error of its own.
std::string ReadAll(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Physical memory in bytes: pages times page size, each widened to 64 bits before the product.
// With 4096-byte pages, 1,048,576 pages give 4,294,967,296, one more than 32 bits can hold.
uint64_t Installed() {
  return static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
         static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(MacSysInfo, HardwareText) {
  const std::string s = MacSysInfo::getHardwareInfo().GetRawString();
  // `rfind` with position 0 can match at the very start and nowhere else, so it serves as "begins
  // with" here and in the tests below.
  EXPECT_EQ(s.rfind("Machine Model: ", 0), 0u) << s;
  EXPECT_NE(s.find("\r\nPhysical memory: " + std::to_string(Installed()) + "\r\nCPU Type: "),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\r\nTotal Number of Cores: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                   "\r\n"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
  // The banners' hardware section appends to what is there.
  CStr sBanner = "before\r\n";
  QzAppendMacInfo(sBanner);
  EXPECT_EQ(std::string(sBanner.GetRawString()),
            "before\r\n--- Mac HardWare Info ---\r\n" + s + "\r\n");
}

TEST(MacSysInfo, LoadedCodeText) {
  const std::string s = MacSysInfo::getProcessInfo().GetRawString();
  char szExe[4096] = {};
  // `readlink` writes no closing zero. The buffer starts zeroed and its last byte is held back, so
  // the path is terminated whatever its length.
  ASSERT_GT(readlink("/proc/self/exe", szExe, sizeof szExe - 1), 0);
  EXPECT_EQ(
      s.rfind(std::string("Loaded Bundles:\r\n(\n    ") + szExe + "\n)\r\nLoaded FrameWorks:\r\n(",
              0),
      0u)
      << s.substr(0, 300);
  EXPECT_NE(s.find("libc.so"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 4), "\n)\r\n");
  // The system information text's section is the same text under its heading.
  CStr sInfo;
  QzAppendProcessesInfo(sInfo);
  // This is an exact comparison: both calls must list the same loaded code in the same order, so
  // nothing may load a library between them.
  EXPECT_EQ(std::string(sInfo.GetRawString()), "--- Processes Info ---\r\n" + s);
}

TEST(MacSysInfo, MemoryCounts) {
  uint64_t nTotal = 1, nFree = 1, nInactive = 1;
  MacSysInfo::getMemoryTotalCount(&nTotal, &nFree, &nInactive);
  EXPECT_EQ(nTotal, static_cast<uint64_t>(TavMemInfoKb("MemTotal")) * 1024);
  // Free and inactive memory change from one moment to the next, so they are held to bounds, while
  // the total must match exactly.
  EXPECT_GT(nFree, 0u);
  EXPECT_LT(nFree + nInactive, nTotal);
  MacSysInfo::getMemoryTotalCount(nullptr, nullptr, nullptr);  // no out-pointers: nothing
  CStr sInfo;
  ASSERT_TRUE(MacSysInfo::getMemoryInfo(sInfo));
  EXPECT_NE(std::string(sInfo.GetRawString()).find("total memory"), std::string::npos);
}

TEST(MacSysInfo, VolumesOfAMountTable) {
  struct Case {
    const char* name;
    const char* table;
    const char* volumes;
  };
  // Of these rows, the ones kept have a device under /dev/. The table separates its fields with
  // blanks, so a blank within a path is written \040, octal for 32, and has to be turned back.
  const Case cases[] = {
      {"root only", "/dev/root / ext4 rw,relatime 0 0\n", "/\r\n"},
      {"no block device", "proc /proc proc rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n", ""},
      {"empty", "", ""},
      {"escaped blank, no final newline",
       "/dev/vda1 / ext4 rw 0 0\nsysfs /sys sysfs rw 0 0\n/dev/vdb1 /mnt/My\\040Disk ext4 rw 0 0",
       "/\r\n/mnt/My Disk\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(MacSysInfo::mountedVolumesFromTable(c.table).GetRawString(), c.volumes);
  }
  // This machine's: every line ends in CR LF.
  const std::string s = MacSysInfo::getMountedVolumesInfo().GetRawString();
  // A machine may have no such volume, as in a container. The guard also keeps `size() - 2` from
  // wrapping round on an empty text, where `substr` would throw.
  if (!s.empty()) {
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
  }
}

TEST(MacSysInfo, TheWholeSystemInformationFile) {
  zemo::test::CTempDir dir;
  const std::string sPath = dir.File("sysinfo.txt");
  dir.Write("sysinfo.txt", "an older file that must go\n");
  // Opening an existing file for writing leaves its mode as it was, so starting from 0600 shows
  // whether the mode is really set to the 0777 expected below.
  chmod(sPath.c_str(), 0600);
  struct Case {
    const char* name;
    const char* app;
  };
  const Case cases[] = {{"no application text", ""}, {"application text", "Zemo 2.6.4.4\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MacSysInfo::generateSysInfoToFile(sPath.c_str(), c.app));
    const std::string s = ReadAll(sPath);
    // The second case writes over the file of the first. As its application text must begin the
    // file, output that was appended would fail here.
    EXPECT_EQ(
        s.rfind(std::string(c.app) + "------------ HardWare info ------------\r\n Machine Model: ",
                0),
        0u)
        << s.substr(0, 200);
    EXPECT_EQ(s.find("older file"), std::string::npos);
    const size_t nMem = s.find("------------ Memory Info ------------\r\n");
    const size_t nTotal = s.find("total memory");
    const size_t nVolumes = s.find("\r\n------------ Mounted Volumes Info ------------\r\n");
    const size_t nProcess = s.find("------------ Process Info ------------\r\nLoaded Bundles:\r\n");
    EXPECT_NE(s.find(" Physical memory: " + std::to_string(Installed()) + "\r\n"),
              std::string::npos);
    // `npos` is the largest `size_t`, so a missing section fails the comparison where it stands on
    // the left. `nProcess` stands on the right only, hence its separate check.
    EXPECT_LT(nMem, nTotal);
    EXPECT_LT(nTotal, nVolumes);
    EXPECT_LT(nVolumes, nProcess);
    EXPECT_NE(nProcess, std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(sPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
  }
  // A file that cannot be made.
  EXPECT_FALSE(MacSysInfo::generateSysInfoToFile(dir.File("no/such/folder/x.txt").c_str(), ""));
}

TEST(MacSysInfo, TheHardwareToolsReport) {
  zemo::test::CTempDir dir;
  const std::string sPath = dir.File("profile.txt");
  dir.Write("profile.txt", "old\n");
  ASSERT_TRUE(MacSysInfo::writeSysInfoToFile(sPath.c_str()));
  const std::string s = ReadAll(sPath);
  EXPECT_EQ(s.find("old\n"), std::string::npos);
  EXPECT_NE(s.find("system"), std::string::npos) << s.substr(0, 300);
  EXPECT_FALSE(MacSysInfo::writeSysInfoToFile(dir.File("no/such/x.txt").c_str()));
}

TEST(QZZIPAdditions, TheToolsForms) {
  zemo::test::CTempDir dir;
  mkdir(dir.File("logs").c_str(), 0700);
  mkdir(dir.File("logs/sub").c_str(), 0700);
  dir.Write("logs/a.log", "a\n");
  dir.Write("logs/b.txt", "b\n");
  dir.Write("logs/sub/c.log", "c\n");
  QZZIPAdditions* pZip = QZZIPAdditions::sharedInstance();
  EXPECT_EQ(pZip, QZZIPAdditions::sharedInstance());
  const std::string sLogs = dir.File("logs");
  // zip drops the leading slash of an absolute path: "/tmp/x/logs" is stored as "tmp/x/logs".
  const std::string sRel = sLogs.substr(1);
  struct Case {
    const char* name;
    std::function<bool(const CStr&)> add;
    std::set<std::string> names;
  };
  // Bare names bring no folder entries; with paths, a folder is an entry of its own that ends in a
  // slash. Without descending, `sub` comes in but `c.log` does not, and the `*.log` filter drops
  // `b.txt` and both folder entries.
  const std::vector<Case> cases = {
      {"bare names",
       [&](const CStr& z) { return pZip->AddToZipWOPaths(z, sLogs.c_str()); },
       {"a.log", "b.txt", "c.log"}},
      {"relative paths",
       [&](const CStr& z) { return pZip->AddToZip(z, sLogs.c_str()); },
       {sRel + "/", sRel + "/a.log", sRel + "/b.txt", sRel + "/sub/", sRel + "/sub/c.log"}},
      {"not descending",
       [&](const CStr& z) {
         return pZip->AddToZipNR(z, {(sLogs + "/a.log").c_str(), (sLogs + "/sub").c_str()});
       },
       {sRel + "/a.log", sRel + "/sub/"}},
      {"filtered",
       [&](const CStr& z) { return pZip->AddToZip(z.GetRawString(), sLogs.c_str(), "*.log"); },
       {sRel + "/a.log", sRel + "/sub/c.log"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // zip adds to an archive that exists, so each case gets its own, z0.zip to z3.zip; a shared
    // one would still hold the names of the cases before.
    const std::string sZip = dir.File("z" + std::to_string(n++) + ".zip");
    EXPECT_TRUE(c.add(sZip.c_str()));
    EXPECT_EQ(ZipNames(sZip), c.names);
  }
  // A missing argument runs nothing; the tool's failure is the result.
  const std::string sNone = dir.File("none.zip");
  EXPECT_FALSE(pZip->AddToZip(sNone.c_str(), sLogs.c_str(), nullptr));
  EXPECT_FALSE(pZip->AddToZip(nullptr, sLogs.c_str(), "*"));
  EXPECT_FALSE(pZip->AddToZip(sNone.c_str(), nullptr, "*"));
  // This check stands before the last call, which does give the tool this archive's name along
  // with a path to add.
  EXPECT_NE(access(sNone.c_str(), F_OK), 0);
  EXPECT_FALSE(pZip->AddToZip(sNone.c_str(), dir.File("missing").c_str()));
}

}  // namespace

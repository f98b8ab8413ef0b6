// Tests of zip folder packing and unpacking: our archives read by unzip(1)
// and Python's zipfile, archives made by zip(1) and zipfile unpacked
// (Windows names, links, names that climb out, set-user-id bits, a bad
// CRC), link loops, and the DOS time conversions.

#include "portable/files/tav-zip-folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CChild;
using zemo::test::CTempDir;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// Runs a program; its exit code, the output in `sOut`.
int RunTool(const std::vector<std::string>& args, std::string& sOut, const std::string& sDir = "") {
  CChild child;
  if (!child.Start(args, {}, "", sDir)) return -1;
  int n = child.Wait(60);
  sOut = child.Out();
  return n;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> NamesIn(const std::string& sFolder) {
  std::vector<std::string> names;
  if (DIR* pDir = opendir(sFolder.c_str())) {
    while (dirent* p = readdir(pDir)) {
      if (strcmp(p->d_name, ".") != 0 && strcmp(p->d_name, "..") != 0) names.push_back(p->d_name);
    }
    closedir(pDir);
  }
  return names;
}

// Lists an archive with Python's zipfile: "name mode" lines (sorted), after
// testzip found every CRC good.
const char kList[] = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in sorted(z.infolist(), key=lambda i: i.filename):
    print(i.filename, oct((i.external_attr >> 16) & 0o7777), i.file_size)
)PY";

// Makes archives the way other systems make them: each argument is
// "name=content" with optional ";system=0", ";mode=0o104755", ";stored".
const char kMake[] = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w")
for arg in sys.argv[2:]:
    parts = arg.split(";")
    name, data = parts[0].split("=", 1)
    info = zipfile.ZipInfo(name, (2024, 3, 5, 14, 7, 10))
    info.compress_type = zipfile.ZIP_DEFLATED
    for p in parts[1:]:
        k, _, v = p.partition("=")
        if k == "system": info.create_system = int(v)
        if k == "mode": info.external_attr = int(v, 8) << 16
        if k == "stored": info.compress_type = zipfile.ZIP_STORED
    z.writestr(info, data)
z.close()
)PY";

class ZipFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tools.Write("list.py", kList);
    m_tools.Write("make.py", kMake);
  }
  std::string List(const std::string& sArchive) {
    std::string sOut;
    EXPECT_EQ(0, RunTool({"/usr/bin/python3", m_tools.File("list.py"), sArchive}, sOut)) << sOut;
    return sOut;
  }
  void Make(const std::string& sArchive, const std::vector<std::string>& entries) {
    std::vector<std::string> args = {"/usr/bin/python3", m_tools.File("make.py"), sArchive};
    args.insert(args.end(), entries.begin(), entries.end());
    std::string sOut;
    ASSERT_EQ(0, RunTool(args, sOut)) << sOut;
  }
  bool Unzip(const std::string& sArchive, const std::string& sTarget, std::string& sMsg) {
    TavTermErr err;
    CStr sErr;
    bool bOk = UnzipToFolder(C(sArchive), C(sTarget), err, sErr);
    sMsg = S(sErr);
    return bOk;
  }
  static mode_t Mode(const std::string& sPath) {
    struct stat st;
    return lstat(sPath.c_str(), &st) == 0 ? st.st_mode : 0;
  }

  CTempDir m_tools, m_src, m_dst;
};

TEST_F(ZipFolderTest, OursIsReadByUnzipAndZipfile) {
  const std::string& r = m_src.Path();
  ASSERT_EQ(0, mkdir((r + "/a").c_str(), 0755));
  ASSERT_EQ(0, mkdir((r + "/a/b").c_str(), 0700));
  ASSERT_EQ(0, mkdir((r + "/empty").c_str(), 0755));
  m_src.Write("a/b/deep.txt", "deep");
  m_src.Write("top.txt", std::string(100000, 't'));
  chmod((r + "/top.txt").c_str(), 0640);
  ASSERT_EQ(0, symlink("top.txt", (r + "/link-to-file").c_str()));
  ASSERT_EQ(0, symlink("a", (r + "/link-to-folder").c_str()));
  ASSERT_EQ(0, symlink("missing", (r + "/dangling").c_str()));
  ASSERT_EQ(0, symlink("..", (r + "/a/b/loop").c_str()));  // an ancestor: left out
  const std::string sArchive = r + "/self.zip";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZipFolder(C(r), C(sArchive), err, sErr)) << S(sErr);

  EXPECT_EQ(
      "a/ 0o755 0\n"
      "a/b/ 0o755 0\n"
      "a/b/deep.txt 0o644 4\n"
      "empty/ 0o755 0\n"
      "link-to-file 0o640 100000\n"
      "link-to-folder/ 0o755 0\n"
      "link-to-folder/b/ 0o755 0\n"
      "link-to-folder/b/deep.txt 0o644 4\n"
      "top.txt 0o640 100000\n",
      List(sArchive));
  std::string sOut;
  EXPECT_EQ(0, RunTool({"/usr/bin/unzip", "-q", sArchive, "-d", m_dst.File("u")}, sOut)) << sOut;
  EXPECT_EQ(std::string(100000, 't'), m_dst.Read("u/link-to-file"));
  EXPECT_EQ("deep", m_dst.Read("u/link-to-folder/b/deep.txt"));
}

// A link to an ancestor folder is not walked for ever: the folder is left
// out where it would come round again.
TEST_F(ZipFolderTest, LinkLoopsEnd) {
  const std::string& r = m_src.Path();
  ASSERT_EQ(0, mkdir((r + "/sub").c_str(), 0755));
  m_src.Write("sub/f", "f");
  ASSERT_EQ(0, symlink("..", (r + "/sub/up").c_str()));
  ASSERT_EQ(0, symlink(r.c_str(), (r + "/sub/root").c_str()));
  ASSERT_EQ(0, symlink(".", (r + "/sub/self").c_str()));
  TavTermErr err;
  CStr sErr;
  const std::string sArchive = m_dst.File("loops.zip");
  ASSERT_TRUE(ZipFolder(C(r), C(sArchive), err, sErr)) << S(sErr);
  EXPECT_EQ("sub/ 0o755 0\nsub/f 0o644 1\n", List(sArchive));
}

TEST_F(ZipFolderTest, TheirsUnpack) {
  // zip -y keeps links as links; the archive also has a set-user-id program.
  const std::string& r = m_src.Path();
  ASSERT_EQ(0, mkdir((r + "/d").c_str(), 0750));
  m_src.Write("d/prog", "#!/bin/sh\n");
  chmod((r + "/d/prog").c_str(), 04755);
  ASSERT_EQ(0, symlink("d/prog", (r + "/ln").c_str()));
  std::string sOut;
  const std::string sZipY = m_tools.File("y.zip");
  ASSERT_EQ(0, RunTool({"/usr/bin/zip", "-q", "-r", "-y", sZipY, "."}, sOut, r)) << sOut;
  std::string sMsg;
  ASSERT_TRUE(Unzip(sZipY, m_dst.Path(), sMsg)) << sMsg;
  EXPECT_TRUE(S_ISLNK(Mode(m_dst.File("ln"))));
  char szLink[64] = {};
  EXPECT_GT(readlink(m_dst.File("ln").c_str(), szLink, sizeof(szLink) - 1), 0);
  EXPECT_STREQ("d/prog", szLink);
  EXPECT_EQ(0755u, Mode(m_dst.File("d/prog")) & 07777) << "no set-user-id from an archive";
  EXPECT_EQ(0750u, Mode(m_dst.File("d")) & 07777);
  EXPECT_FALSE(Unzip(sZipY, m_dst.Path(), sMsg)) << "a link where an item exists";

  // Made on Windows: backslashes, no Unix mode, folders missing.
  CTempDir win;
  Make(m_tools.File("win.zip"), {"dir\\sub\\f.txt=windows;system=0", "/abs.txt=abs;system=0"});
  ASSERT_TRUE(Unzip(m_tools.File("win.zip"), win.Path(), sMsg)) << sMsg;
  EXPECT_EQ("windows", win.Read("dir/sub/f.txt"));
  EXPECT_EQ(0644u, Mode(win.File("dir/sub/f.txt")) & 07777);
  EXPECT_EQ(0755u, Mode(win.File("dir/sub")) & 07777);
  EXPECT_EQ("abs", win.Read("abs.txt")) << "a leading slash lands inside";
  // Extracting again replaces the content.
  Make(m_tools.File("win2.zip"), {"dir\\sub\\f.txt=second;system=0"});
  ASSERT_TRUE(Unzip(m_tools.File("win2.zip"), win.Path(), sMsg)) << sMsg;
  EXPECT_EQ("second", win.Read("dir/sub/f.txt"));
}

// Names that leave the target are refused, and nothing lands outside it.
TEST_F(ZipFolderTest, EntriesLeavingTheTargetAreRefused) {
  CTempDir outside;
  struct {
    const char* pszLabel;
    std::vector<std::string> entries;
    const char* pszRefused;
  } const cases[] = {
      {"parent", {"../evil.txt=x"}, "../evil.txt"},
      {"deeper parent", {"a/b/../../../evil.txt=x"}, "a/b/../../../evil.txt"},
      {"backslash parent", {"..\\evil.txt=x;system=0"}, "../evil.txt"},
      {"through a link", {"out=" + outside.Path() + ";mode=0o120777", "out/evil.txt=x"}, "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTempDir target;
    Make(m_tools.File("bad.zip"), c.entries);
    std::string sMsg;
    EXPECT_FALSE(Unzip(m_tools.File("bad.zip"), target.Path() + "/", sMsg));
    EXPECT_EQ(
        std::string("Cannot unzip ") + c.pszRefused + ": the entry leads outside the target folder",
        sMsg);
    EXPECT_TRUE(outside.Names().empty());
    std::string sParent = target.Path().substr(0, target.Path().rfind('/'));
    EXPECT_NE(0, access((sParent + "/evil.txt").c_str(), F_OK));
  }
  // ".." that stays inside is fine.
  CTempDir target;
  Make(m_tools.File("ok.zip"), {"a/../b.txt=inside"});
  std::string sMsg;
  EXPECT_TRUE(Unzip(m_tools.File("ok.zip"), target.Path(), sMsg)) << sMsg;
}

// Hostile archives: links that lead out, or that would once later entries
// are made, and files written through them. Each is refused, and nothing
// appears beside the target (in a folder of the test's own, where the
// folder "outside" is); no link that leads out stays. Regression: a
// dangling link to a missing file outside, then a file of the link's name,
// passed the path check and the file was created outside through the link.
TEST_F(ZipFolderTest, HostileArchivesWriteNothingOutside) {
  // "@OUT@" stands for the folder outside the target.
  const std::string kLink = ";mode=0o120777";
  struct {
    const char* pszLabel;
    std::vector<std::string> entries;
  } const cases[] = {
      {"dangling link out, then a file through it", {"a=@OUT@/planted" + kLink, "a=x"}},
      {"relative dangling link out, then a file", {"a=../outside/planted" + kLink, "a=x"}},
      {"parent name", {"../planted=x"}},
      {"absolute name that climbs", {"/../planted=x"}},
      {"absolute link target", {"abs=@OUT@" + kLink}},
      {"link to a folder outside, then a file below it", {"out=@OUT@" + kLink, "out/planted=x"}},
      {"link to a missing folder outside, then a file below it",
       {"out=@OUT@/sub" + kLink, "out/planted=x"}},
      {"link up from a link to the target",
       {"d/=;mode=0o40755", "d/up=.." + kLink, "d/up/l=../planted" + kLink, "d/up/l=x"}},
      {"dot-dot after a name a later entry makes a link",
       {"l=p/../planted" + kLink, "p=." + kLink}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTempDir box;
    const std::string sTarget = box.File("target"), sOutside = box.File("outside");
    ASSERT_EQ(0, mkdir(sTarget.c_str(), 0755));
    ASSERT_EQ(0, mkdir(sOutside.c_str(), 0755));
    std::vector<std::string> entries;
    for (std::string sEntry : c.entries) {
      if (size_t n = sEntry.find("@OUT@"); n != std::string::npos) sEntry.replace(n, 5, sOutside);
      entries.push_back(sEntry);
    }
    Make(m_tools.File("hostile.zip"), entries);
    std::string sMsg;
    EXPECT_FALSE(Unzip(m_tools.File("hostile.zip"), sTarget, sMsg));
    EXPECT_NE(std::string::npos, sMsg.find("Cannot unzip ")) << sMsg;
    EXPECT_EQ(std::vector<std::string>({"outside", "target"}), box.Names());
    EXPECT_TRUE(NamesIn(sOutside).empty()) << "written outside";
    for (const char* pszLink : {"a", "abs", "out", "d/up/l", "l"}) {
      char szTo[4096];
      ssize_t n = readlink((sTarget + "/" + pszLink).c_str(), szTo, sizeof(szTo) - 1);
      EXPECT_EQ(-1, n) << pszLink << " made, pointing to " << std::string(szTo, n > 0 ? n : 0);
    }
  }
}

// Links that stay inside are made as they are, whether what they name
// exists yet or not, and files are reached through them.
TEST_F(ZipFolderTest, InnerRelativeLinksUnpack) {
  const std::string& r = m_src.Path();
  ASSERT_EQ(0, mkdir((r + "/lib").c_str(), 0755));
  ASSERT_EQ(0, mkdir((r + "/bin").c_str(), 0755));
  m_src.Write("lib/libx.so.1", "library");
  ASSERT_EQ(0, symlink("libx.so.1", (r + "/lib/libx.so").c_str()));
  ASSERT_EQ(0, symlink("../lib/libx.so", (r + "/bin/tool").c_str()));
  ASSERT_EQ(0, symlink("lib", (r + "/current").c_str()));
  ASSERT_EQ(0, symlink("./lib/../bin/tool", (r + "/shortcut").c_str()));
  ASSERT_EQ(0, symlink(".", (r + "/self").c_str()));
  std::string sOut;
  const std::string sZip = m_tools.File("links.zip");
  ASSERT_EQ(0, RunTool({"/usr/bin/zip", "-q", "-r", "-y", sZip, "."}, sOut, r)) << sOut;
  // And an entry written through a link made by an earlier entry.
  Make(m_tools.File("through.zip"), {"d/=;mode=0o40755", "in=d;mode=0o120777", "in/f=through"});
  std::string sMsg;
  ASSERT_TRUE(Unzip(sZip, m_dst.Path(), sMsg)) << sMsg;
  ASSERT_TRUE(Unzip(m_tools.File("through.zip"), m_dst.Path(), sMsg)) << sMsg;
  for (const char* pszLink : {"lib/libx.so", "bin/tool", "current", "shortcut", "self", "in"}) {
    EXPECT_TRUE(S_ISLNK(Mode(m_dst.File(pszLink)))) << pszLink;
  }
  EXPECT_EQ("library", m_dst.Read("bin/tool"));
  EXPECT_EQ("library", m_dst.Read("shortcut"));
  EXPECT_EQ("library", m_dst.Read("current/libx.so"));
  EXPECT_EQ("through", m_dst.Read("d/f"));
}

TEST_F(ZipFolderTest, BadCrcAndBadInput) {
  const std::string sArchive = m_tools.File("crc.zip");
  Make(sArchive, {"f.txt=the stored content;stored"});
  std::string sData = m_tools.Read("crc.zip");
  size_t nAt = sData.find("the stored content");
  ASSERT_NE(std::string::npos, nAt);
  sData[nAt] = 'T';
  m_tools.Write("crc.zip", sData);
  std::string sMsg;
  EXPECT_FALSE(Unzip(sArchive, m_dst.Path(), sMsg));
  EXPECT_EQ("Unzip error -105", sMsg);  // minizip's CRC error

  m_tools.Write("not.zip", "not a zip file at all");
  EXPECT_FALSE(Unzip(m_tools.File("not.zip"), m_dst.Path(), sMsg));
  EXPECT_EQ("Cannot open zip file: " + m_tools.File("not.zip"), sMsg);
  EXPECT_FALSE(Unzip(sArchive, m_tools.File("not.zip"), sMsg));
  EXPECT_EQ("Cannot unzip, target is not a folder: " + m_tools.File("not.zip"), sMsg);
  Make(m_tools.File("empty.zip"), {});
  EXPECT_TRUE(Unzip(m_tools.File("empty.zip"), m_dst.Path(), sMsg)) << sMsg;
}

TEST(ZipTimes, DosDateAndCheckValue) {
  struct tm t = {};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  unsigned long d = InitFileModTime(static_cast<unsigned long>(mktime(&t)));
  EXPECT_EQ(0x5865u, d >> 16);
  EXPECT_EQ(0x70E4u, d & 0xFFFF);
  EXPECT_EQ(0x70650000u, GetZipCryptoCRCFromModTime(d));
}

}  // namespace

// Tests of zip folder packing and unpacking: our archives read by unzip(1)
// and Python's zipfile, archives made by zip(1) and zipfile unpacked
// (Windows names, links, names that climb out, set-user-id bits, a bad
// CRC), link loops, and the DOS time conversions.

#include "portable/files/tav-zip-folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
      {"through a link",
       {"out=" + outside.Path() + ";mode=0o120777", "out/evil.txt=x"},
       "out/evil.txt"},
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

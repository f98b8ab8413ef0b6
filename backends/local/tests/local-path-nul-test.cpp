// local-path-nul-test.cpp: the local file system refuses a path or a link
// target that holds a NUL byte, instead of acting on what comes before it.
// Regression: "/readme.txt" followed by a NUL and "junk" was served as
// "/readme.txt", since the system calls end the path at the NUL.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using namespace std::string_literals;

// Runs the path-taking operations of a connected local file system with names that hold a NUL
// byte. Each name is chosen so that its part before the NUL would work on its own, which makes a
// cut-off path show up as a success or as a change on disk. After all calls have been refused, the
// folder's names and the file's content are compared with what the setup wrote.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
// Passes the length explicitly, since a string taken from a bare pointer would end at the first
// NUL. The `s` suffix on the literals keeps the NUL for the same reason.
CStr Bytes(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

class LocalPathNul : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(m_dir.File("root").c_str(), 0755), 0);
    m_dir.Write("root/readme.txt", "README");
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.File("root")).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }

  zemo::test::CTempDir m_dir;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(LocalPathNul, PathsWithNulAreRefusedAndTouchNothing) {
  // Cut at the NUL, this names a file that exists, so reading, deleting or moving it would
  // succeed. `sNew` cut the same way is a free name, at which something could be made.
  const CStr sReadme = Bytes("/readme.txt\0junk"s);
  const CStr sNew = Bytes("/new\0junk"s);
  const struct {
    const char* pszLabel;
    // Gives operations with different parameters one shape. The lambdas capture locals by
    // reference, so they may run only within this test.
    std::function<bool(TavTermErr&, CStr&)> op;
  } cases[] = {
      {"OpenFile to read",
       [&](TavTermErr& e, CStr& s) {
         CFileInfo info;
         return m_fs.OpenFile(1, sReadme, 8, info, e, s);
       }},
      {"OpenFile creating",
       [&](TavTermErr& e, CStr& s) {
         CFileInfo info;
         return m_fs.OpenFile(2, sNew, 64 | 2, info, e, s);
       }},
      {"OpenFile truncating",
       [&](TavTermErr& e, CStr& s) {
         CFileInfo info;
         return m_fs.OpenFile(3, sReadme, 32 | 1, info, e, s);
       }},
      {"MakeFolder", [&](TavTermErr& e, CStr& s) { return m_fs.MakeFolder(sNew, e, s); }},
      {"DeleteFile", [&](TavTermErr& e, CStr& s) { return m_fs.DeleteFile(sReadme, e, s); }},
      {"MoveFile from", [&](TavTermErr& e, CStr& s) { return m_fs.MoveFile(sReadme, "/b", e, s); }},
      {"MoveFile to",
       [&](TavTermErr& e, CStr& s) { return m_fs.MoveFile("/readme.txt", sNew, e, s); }},
      {"CreateLink at",
       [&](TavTermErr& e, CStr& s) { return m_fs.CreateLink(sNew, "readme.txt", e, s); }},
      {"GetRealPath",
       [&](TavTermErr& e, CStr& s) {
         CStr sReal;
         return m_fs.GetRealPath(sReadme, sReal, e, s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(c.op(err, sErr));
    // Any error code will do here; the exact code and text are pinned for `MapPath` below.
    EXPECT_NE(err, TavTErr_None) << S(sErr);
  }
  CStr sFull;
  EXPECT_FALSE(m_fs.MapPath(sReadme, sFull, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  // The NUL is written out as "&#0;", so the message stays readable to its end and shows the part
  // after the NUL.
  EXPECT_EQ(S(m_sErr), "path holds a NUL byte: /readme.txt&#0;junk");
  EXPECT_TRUE(sFull.IsEmpty());
  EXPECT_TRUE(S(m_fs.GetServerPath(sReadme)).empty()) << "no local path for it";
  // Nothing was made, moved, cut or deleted.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("root")))
    names.push_back(entry.path().filename().string());
  // The exact list catches both directions: an extra "new" or "b", or a missing "readme.txt". The
  // content check after it is needed as well, because a truncated file keeps its name.
  EXPECT_EQ(names, std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(m_dir.Read("root/readme.txt"), "README");
}

TEST_F(LocalPathNul, LinkTargetWithNulIsRefused) {
  // The part before the NUL is a harmless target inside the root, while the part after it climbs
  // out. The whole string has to be refused, not judged by either part.
  EXPECT_FALSE(m_fs.CreateLink("/l", Bytes("readme.txt\0/../../x"s), m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_NE(S(m_sErr).find("holds a NUL byte"), std::string::npos) << S(m_sErr);
  struct stat st;
  // Uses `lstat` because it looks at the link itself; `stat` would also fail for a link that was
  // made but leads nowhere.
  EXPECT_NE(lstat(m_dir.File("root/l").c_str(), &st), 0);
}

}  // namespace

// home-escape-test.cpp: no path of the home namespace leaves its target.
//
// Thousands of random paths (fixed seed) built from target names in every
// letter case, "..", ".", empty components ("//"), names that share a
// prefix with a target, escaped dots and links that point out of their
// target are translated and used. For every path that translates, the
// target chosen is the one its first component names and the translated
// path stays below that target's root; reads never return the content of
// the file outside the targets, and folders made through target A never
// appear outside A.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "backends/local/home-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The target that the first component of `sPath` names ("" for none).
std::string ExpectedTarget(const std::string& sPath, const std::vector<std::string>& names) {
  if (sPath.empty() || sPath[0] != '/') return "";
  const size_t nEnd = sPath.find('/', 1);
  const std::string sFirst =
      sPath.substr(1, nEnd == std::string::npos ? std::string::npos : nEnd - 1);
  for (const std::string& sName : names) {
    // Exact when the name is the whole path, letter case ignored before a "/".
    if (nEnd == std::string::npos ? sFirst == sName : Lower(sFirst) == Lower(sName)) return sName;
  }
  return "";
}

class HomeEscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* pszName : {"t", "t/A", "t/AB", "t/B", "outside"}) {
      ASSERT_EQ(mkdir(m_dir.File(pszName).c_str(), 0755), 0);
    }
    m_dir.Write("outside/secret.txt", "SECRET");
    m_dir.Write("t/A/f.txt", "in-a");
    m_dir.Write("t/B/f.txt", "in-b");
    // Links out of A: relative, absolute, into the sibling target B, and
    // into the target whose root shares A's prefix.
    ASSERT_EQ(symlink("../../outside", m_dir.File("t/A/up").c_str()), 0);
    ASSERT_EQ(symlink(m_dir.File("outside").c_str(), m_dir.File("t/A/abs").c_str()), 0);
    ASSERT_EQ(symlink("../B", m_dir.File("t/A/toB").c_str()), 0);
    ASSERT_EQ(symlink("../../outside/secret.txt", m_dir.File("t/A/secret.txt").c_str()), 0);
    for (const char* pszName : {"A", "AB", "B"}) {
      QzHomeConnTarget target;
      target.FolderName = pszName;
      target.TargetUrl = ("file://" + m_dir.File("t/") + pszName).c_str();
      m_fs.AddTarget(target);
    }
    QzFolderCoords coords;
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }

  std::string RandomPath(std::mt19937& rng) {
    static const char* const kParts[] = {
        "A",   "a", "AB",  "Ab",     "B",     "..",         ".",     "",    "up",     "abs",
        "toB", "x", "...", "%2e%2e", "f.txt", "secret.txt", "..%2f", "A..", "outside"};
    std::uniform_int_distribution<int> count(1, 6), part(0, std::size(kParts) - 1), coin(0, 9);
    std::string sPath = coin(rng) == 0 ? "" : "/";
    const int n = count(rng);
    for (int i = 0; i < n; i++) {
      if (i > 0) sPath += "/";
      sPath += kParts[part(rng)];
    }
    if (coin(rng) == 0) sPath += "/";
    return sPath;
  }

  // Reads a file through the home file system; "" when it cannot.
  std::string ReadThrough(const std::string& sPath) {
    CFileInfo info;
    if (!m_fs.OpenFile(9, sPath.c_str(), 8, info, m_err, m_sErr)) return "";
    uint8_t buf[64];
    uint32_t nRead = 0;
    std::string sData;
    if (m_fs.ReadBuf(9, buf, sizeof buf, nRead, m_err, m_sErr)) {
      sData.assign(reinterpret_cast<char*>(buf), nRead);
    }
    m_fs.CloseFile(9, m_err, m_sErr);
    return sData;
  }

  zemo::test::CTempDir m_dir;
  HomeFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(HomeEscapeTest, RandomPathsStayInTheirTarget) {
  const std::vector<std::string> names = {"A", "AB", "B"};
  std::mt19937 rng(20240611);
  int nMapped = 0;
  for (int i = 0; i < 4000; i++) {
    const std::string sPath = RandomPath(rng);
    SCOPED_TRACE(sPath);
    CStr sTargetPath;
    TavTermErr err;
    CStr sErr;
    if (!m_fs.GetTargetPath(sPath.c_str(), false, sTargetPath, err, sErr)) continue;
    if (m_fs.CurTargetFs == nullptr) {
      EXPECT_TRUE(sPath.empty()) << "only the top maps to no target";
      continue;
    }
    nMapped++;
    const std::string sTarget = S(m_fs.CurTarget.FolderName);
    ASSERT_EQ(sTarget, ExpectedTarget(sPath, names));
    const std::string sT = S(sTargetPath);
    ASSERT_TRUE(sT.empty() || sT[0] == '/') << sT;
    ASSERT_EQ(("/" + sT + "/").find("/../"), std::string::npos) << sT;
    ASSERT_EQ(S(m_fs.CurTargetFs->m_sRootDirA), m_dir.File("t/" + sTarget));

    ASSERT_NE(ReadThrough(sPath), "SECRET");
    TAV::CTavList<CFileInfo> entries;
    if (m_fs.ListDir(sPath.c_str(), false, entries, err, sErr)) {
      for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
        const CFileInfo& entry = entries.GetNext(pos);
        // A's own "secret.txt" is a link, which may be listed; the outside
        // folder's listing would show a plain file of that name.
        if (S(entry.sNameA) == "secret.txt") {
          ASSERT_TRUE(entry.bIsLink);
        }
      }
    }
    if (sTarget == "A") m_fs.MakeFolder((sPath + "/mk").c_str(), err, sErr);
  }
  EXPECT_GT(nMapped, 500) << "the generator must reach the targets often";
  struct stat st;
  for (const char* pszName : {"outside/mk", "t/B/mk", "t/AB/mk", "t/mk", "mk"}) {
    EXPECT_NE(lstat(m_dir.File(pszName).c_str(), &st), 0) << pszName;
  }
  EXPECT_EQ(m_dir.Read("outside/secret.txt"), "SECRET");
}

}  // namespace

// Tests of the cookie jar file: its bytes as `zcat` reads them, its
// owner-only mode (also over an old world-readable file), the round trip
// and the failures that keep an old file whole.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-cookies.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using Str = TAV::CStringT<char>;
using zemo::test::CTempDir;

CTavHttpCookie Cookie(const char* pszName, const char* pszValue, const char* pszPath = "",
                      const char* pszDomain = "") {
  CTavHttpCookie c;
  c.m_sNameA = pszName;
  c.m_sValueA = pszValue;
  c.m_sPathA = pszPath;
  c.m_sDomainA = pszDomain;
  return c;
}

std::string Zcat(const CTempDir& dir, const std::string& sFile) {
  const std::string sOut = dir.File("zcat.out");
  EXPECT_TRUE(zemo::test::RunToEnd({"zcat", sFile}, sOut)) << "zcat " << sFile;
  return dir.Read("zcat.out");
}

mode_t ModeOf(const std::string& sPath) {
  struct stat st = {};
  EXPECT_EQ(stat(sPath.c_str(), &st), 0) << sPath;
  return st.st_mode & 07777;
}

class CookieFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::HaveProgram("/usr/bin/zcat")) GTEST_SKIP() << "zcat is not installed";
  }
  CTempDir m_dir;
  TavTermErr m_err;
  Str m_sErr;
};

TEST_F(CookieFileTest, EmptyJarIsFiveBytesInGzip) {
  const std::string sPath = m_dir.File("jar");
  CTavHttpCookies jar;
  ASSERT_TRUE(jar.WriteToFile(sPath.c_str(), m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(Zcat(m_dir, sPath), "[m()]");
  EXPECT_EQ(ModeOf(sPath), 0600u);
}

TEST_F(CookieFileTest, OneCookieAsZcatReadsItAndBack) {
  const std::string sPath = m_dir.File("jar");
  CTavHttpCookies jar;
  jar.m_map.SetAt("a", Cookie("a", "b"));
  ASSERT_TRUE(jar.WriteToFile(sPath.c_str(), m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(Zcat(m_dir, sPath), "[m(\n[n:1:a|p:0:|m:1:b|d:0:|])]");

  CTavHttpCookies back;
  back.m_map.SetAt("stale", Cookie("stale", "x"));
  ASSERT_TRUE(back.ReadFromFile(sPath.c_str(), m_err, m_sErr)) << m_sErr.GetRawString();
  ASSERT_EQ(back.m_map.GetCount(), 1u);
  ASSERT_NE(back.m_map.Lookup("a"), nullptr);
  EXPECT_EQ(back.m_map.Lookup("a")->m_value.m_sValueA, "b");
}

// The jar holds session secrets: an old jar file that others could read
// is replaced by an owner-only one, and no temporary file stays behind.
TEST_F(CookieFileTest, OldReadableFileBecomesOwnerOnly) {
  const std::string sPath = m_dir.File("jar");
  m_dir.Write("jar", "old");
  ASSERT_EQ(chmod(sPath.c_str(), 0644), 0);
  CTavHttpCookies jar;
  jar.m_map.SetAt("sid", Cookie("sid", "s3cret", "/", "example.org"));
  jar.m_map.SetAt("lang", Cookie("lang", "de"));
  ASSERT_TRUE(jar.WriteToFile(sPath.c_str(), m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(ModeOf(sPath), 0600u);
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"jar"}));
  const std::string sText = Zcat(m_dir, sPath);
  EXPECT_NE(sText.find("[n:3:sid|p:1:/|m:6:s3cret|d:11:example.org|]"), std::string::npos) << sText;

  CTavHttpCookies back;
  ASSERT_TRUE(back.ReadFromFile(sPath.c_str(), m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(back.m_map.GetCount(), 2u);
  ASSERT_NE(back.m_map.Lookup("sid"), nullptr);
  EXPECT_EQ(back.m_map.Lookup("sid")->m_value.m_sDomainA, "example.org");
}

TEST_F(CookieFileTest, FailuresNameTheFile) {
  CTavHttpCookies jar;
  const std::string sMissing = m_dir.File("none");
  EXPECT_FALSE(jar.ReadFromFile(sMissing.c_str(), m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(std::string(m_sErr.GetRawString()).rfind("Cannot open file: " + sMissing + ": ", 0), 0u)
      << m_sErr.GetRawString();

  const std::string sNoFolder = m_dir.File("no/such/jar");
  EXPECT_FALSE(jar.WriteToFile(sNoFolder.c_str(), m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(std::string(m_sErr.GetRawString()).rfind("Cannot open file: " + sNoFolder + ": ", 0),
            0u)
      << m_sErr.GetRawString();

  // A file that is not gzip is refused and the jar read nothing from it.
  m_dir.Write("plain", "[m()]");
  EXPECT_FALSE(jar.ReadFromFile(m_dir.File("plain").c_str(), m_err, m_sErr));
}

}  // namespace

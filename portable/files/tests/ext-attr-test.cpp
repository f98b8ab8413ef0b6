// Covers extended attributes of one item, huge-folder balancing (with the
// sub-folder of a name beginning with ".." kept inside) and checksums.
#include "portable/files/tav-ext-attr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "portable/files/tav-auto-counter.h"
#include "portable/files/tav-file-query.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

// Goes through c_str(), so text would end at its first zero byte; that suits the paths passed
// here.
CStr S(const std::string& s) { return CStr(s.c_str()); }

TEST(ExtAttr, SetListGetRemove) {
  CTempDir dir;
  dir.Write("f", "x");
  CStr sPath = S(dir.File("f"));
  TavTermErr err;
  CStr sErr;
  TAV::CTavList<CStr> names;
  ASSERT_TRUE(QzListExtAttr(sPath, names, err, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(names.IsEmpty());
  // The explicit length keeps the byte after the embedded zero, so the comparison below proves
  // that values are handled as binary data.
  CTavBlob value("a\0b", 3);
  // Not every file system accepts user attributes. A refusal skips the rest of the test instead of
  // failing it.
  if (!QzSetExtAttr(sPath, "user.zemo", value, err, sErr)) {
    GTEST_SKIP() << "no user extended attributes here: " << sErr.GetRawString();
  }
  ASSERT_TRUE(QzListExtAttr(sPath, names, err, sErr));
  ASSERT_EQ(1u, names.GetCount());
  EXPECT_EQ(CStr("user.zemo"), names.GetHead());
  CTavBlob got;
  ASSERT_TRUE(QzGetExtAttr(sPath, "user.zemo", got, err, sErr));
  EXPECT_TRUE(got == value);
  ASSERT_TRUE(QzRemoveExtAttr(sPath, "user.zemo", err, sErr));
  EXPECT_FALSE(QzGetExtAttr(sPath, "user.zemo", got, err, sErr));
  // Find returning 0 means that the message begins with this text; the system's reason after it is
  // left open.
  EXPECT_EQ(0, sErr.Find("cannot get attribute ")) << sErr.GetRawString();
  EXPECT_FALSE(QzRemoveExtAttr(sPath, "user.zemo", err, sErr));
}

TEST(HugeFolder, BalancedPathsStayInsideTheFolder) {
  // A name longer than two bytes goes into a sub-folder named after its first two bytes, while
  // "ab" stays directly in the folder. The accented letter is two bytes in UTF-8, so it forms a
  // whole prefix. A prefix of ".." is written as "%2E%2E", since as a path part it would lead to
  // the parent folder.
  struct {
    const char* pszName;
    const char* pszWant;
  } cases[] = {
      {"ab", "/h/ab"},
      {"abc", "/h/ab/abc"},
      {"\xC3\xA9tude", "/h/\xC3\xA9/\xC3\xA9tude"},
      {".abc", "/h/.a/.abc"},
      {"...x", "/h/%2E%2E/...x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CStr(c.pszWant), TavGetBalancedReadPathInHugeFolder("/h", c.pszName)) << c.pszName;
  }
  CTempDir dir;
  CStr sPath;
  TavTermErr err;
  CStr sErr;
  // The variant for writing also creates the sub-folder, which the read variant above, given the
  // made-up folder "/h", has no need of.
  ASSERT_TRUE(TavGetBalancedWritePathInHugeFolder(S(dir.Path()), "..evil", sPath, err, sErr));
  EXPECT_TRUE(TavIsFolder(S(dir.File("%2E%2E"))));
  EXPECT_EQ(S(dir.File("%2E%2E/..evil")), sPath);
}

TEST(HugeFolder, ActualPathAndBalancing) {
  CTempDir dir;
  CStr sFolder = S(dir.Path());
  // Placed at the top level on purpose: the balanced place for this name is "ab/abc".
  dir.Write("abc", "1");
  CStr sPath;
  bool bUnbalanced = false;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavGetActualPathInHugeFolder(sFolder, "abc", false, sPath, bUnbalanced, err, sErr));
  EXPECT_EQ(S(dir.File("abc")), sPath);
  EXPECT_TRUE(bUnbalanced);

  // While another caller is inside the automatic balancing nothing moves.
  {
    // Holds the global counter above zero for this block, so the call must return the present path
    // and leave the file where it is.
    CAutoCounter other(g_nInHugeFolderAutoBalancing);
    ASSERT_TRUE(
        TavGetPathInHugeFolderAutoBalance(sFolder, "abc", false, sPath, nullptr, err, sErr));
    EXPECT_EQ(S(dir.File("abc")), sPath);
  }
  ASSERT_TRUE(TavGetPathInHugeFolderAutoBalance(sFolder, "abc", false, sPath, nullptr, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(S(dir.File("ab/abc")), sPath);
  EXPECT_EQ("1", dir.Read("ab/abc"));
  EXPECT_FALSE(TavDoesItemExist(S(dir.File("abc"))));
  // The call has to give back its own count, or later calls would find balancing busy and move
  // nothing.
  EXPECT_EQ(0, g_nInHugeFolderAutoBalancing);

  // A two-byte name has no balanced place, so asking for the move explicitly is an error.
  EXPECT_FALSE(TavBalancePathInHugeFolder(sFolder, "ab", sPath, nullptr, err, sErr));
  EXPECT_EQ(TavTErr_Failure, err.m_eErr);
  EXPECT_EQ(CStr("Cannot balance path which is too short"), sErr);
}

TEST(FileChecksum, DigestsAndUnknownType) {
  CTempDir dir;
  dir.Write("empty", "");
  dir.Write("abc", "abc");
  // The mixed spellings show that the type's letter case is ignored, while the digest comes out in
  // lower-case hex.
  struct {
    const char* pszFile;
    const char* pszType;
    const char* pszHex;
  } cases[] = {
      {"empty", "MD5", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abc", "Sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  TavTermErr err;
  CStr sErr, sHex;
  for (const auto& c : cases) {
    ASSERT_TRUE(TavGetFileChecksum(S(dir.File(c.pszFile)), c.pszType, sHex, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(CStr(c.pszHex), sHex) << c.pszFile << " " << c.pszType;
  }
  // The file is missing in both calls. The unknown type is reported first, so the type is checked
  // before the file is looked at.
  EXPECT_FALSE(TavGetFileChecksum(S(dir.File("missing")), "crc32", sHex, err, sErr));
  EXPECT_EQ(CStr("unknown checksum type 'crc32'"), sErr);
  EXPECT_FALSE(TavGetFileChecksum(S(dir.File("missing")), "md5", sHex, err, sErr));
  EXPECT_EQ(TavTerr_NotFound, err.m_eErr);
}

}  // namespace

// block-io-test.cpp: the block-I/O descriptor record and its table: fresh
// records, the two initialisers (which close a still-open handle), lookup
// with and without creation, removal, and the whole-file record 0.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "filesys/qz-block-io.h"
#include "testsupport/temp-dir.h"

namespace {

using Str = TAV::CStringT<char>;

std::string S(const Str& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool IsOpenFd(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

void ExpectFresh(const CQzBlockIoDescr& d) {
  EXPECT_TRUE(d.m_sPath.IsEmpty());
  EXPECT_EQ(d.m_nMode, 0);
  EXPECT_EQ(d.m_nSize, 0u);
  EXPECT_EQ(d.m_nPosn, 0u);
  EXPECT_FALSE(d.m_hFile.IsValid());
  EXPECT_FALSE(d.m_bElevated);
}

TEST(BlockIoTest, InitialisersResetTheRecordAndCloseAnOpenHandle) {
  zemo::test::CTempDir dir;
  dir.Write("f", "data");
  struct Case {
    const char* pszLabel;
    bool bTransfer;  // Init (path, size) rather than InitRW (path, mode)
  } cases[] = {{"InitRW", false}, {"Init", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CQzBlockIoDescr d;
    d.m_nPosn = 99;
    d.m_nSize = 5;
    d.m_nMode = 7;
    d.m_bElevated = true;
    const int fd = open(dir.File("f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    d.m_hFile.Attach(fd);
    if (c.bTransfer) {
      d.Init("/up", 1234);
    } else {
      d.InitRW("/rw", 2);
    }
    EXPECT_EQ(S(d.m_sPath), c.bTransfer ? "/up" : "/rw");
    EXPECT_EQ(d.m_nMode, c.bTransfer ? 0 : 2);
    EXPECT_EQ(d.m_nSize, c.bTransfer ? 1234u : 0u);
    EXPECT_EQ(d.m_nPosn, 0u);
    EXPECT_FALSE(d.m_bElevated);
    EXPECT_FALSE(d.m_hFile.IsValid());
    EXPECT_FALSE(IsOpenFd(fd));  // not leaked
  }
}

TEST(BlockIoTest, TableFindsAddsAndRemovesByHandleNumber) {
  CQzBlockIoMap table;
  EXPECT_EQ(table.Lookup(5), nullptr);  // lookup without creation
  EXPECT_TRUE(table.IsEmpty());

  ExpectFresh(table[5]);  // the subscript creates a fresh record
  EXPECT_EQ(table.GetCount(), 1u);

  table[QzBlockIo_WholeFile].Init("/download", 10);
  table[0xFFFFFFFFFFFFFFFFull].InitRW("/big", 1);
  table[5].m_nPosn = 42;
  ASSERT_NE(table.Lookup(QzBlockIo_WholeFile), nullptr);
  EXPECT_EQ(S(table.Lookup(QzBlockIo_WholeFile)->m_value.m_sPath), "/download");
  EXPECT_EQ(table.Lookup(5)->m_value.m_nPosn, 42u);
  EXPECT_EQ(S(table.Lookup(0xFFFFFFFFFFFFFFFFull)->m_value.m_sPath), "/big");
  EXPECT_EQ(table.GetCount(), 3u);

  EXPECT_TRUE(table.RemoveKey(5));
  EXPECT_FALSE(table.RemoveKey(5));
  EXPECT_EQ(table.Lookup(5), nullptr);
  ExpectFresh(table[5]);  // a removed number comes back fresh
}

TEST(BlockIoTest, RemovingARecordClosesItsHandle) {
  zemo::test::CTempDir dir;
  dir.Write("f", "data");
  const int fd = open(dir.File("f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    CQzBlockIoMap table;
    table[3].m_hFile.Attach(fd);
    for (uint64_t n = 100; n < 200; n++) table[n].m_nPosn = n;  // grow and rehash
    EXPECT_TRUE(IsOpenFd(fd));
    EXPECT_EQ(table.Lookup(150)->m_value.m_nPosn, 150u);
    EXPECT_TRUE(table.RemoveKey(3));
    EXPECT_FALSE(IsOpenFd(fd));
  }
}

}  // namespace

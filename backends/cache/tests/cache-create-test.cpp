// cache-create-test.cpp: files made through the cache front against the
// real file server: a create sends its open and its close at once and the
// file is on the server when it returns; a name that exists is refused and
// keeps its content; a path the cache still holds an older file of is made
// the plain way and shows none of the old content. A descriptor that opens
// for writing an empty file the cache made a moment ago sends nothing until
// it writes (its flush and close with nothing written send nothing
// either), what it writes still reaches the server's folder, and a writer
// of a file the cache did not make opens it on the server at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "backends/cache/tests/cache-test-mount.h"

namespace zemo::test {
namespace {

// The protocol file system, counting the whole opens and closes it sends.
class COpenCountingQzsp : public QzspFileSys {
 public:
  bool OpenFileEx(uint64_t h, const CStr& sPath, int nMode, int nInfoFlags, CFileInfo& info,
                  CFileInfo& infoParent, TavTermErr& err, CStr& sErr) override {
    ++opens;
    return QzspFileSys::OpenFileEx(h, sPath, nMode, nInfoFlags, info, infoParent, err, sErr);
  }
  bool CloseFileEx(uint64_t h, const CStr& sPath, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                   CStr& sErr) override {
    ++closes;
    return QzspFileSys::CloseFileEx(h, sPath, nInfoFlags, info, err, sErr);
  }
  bool OpenFileReqEx(uint64_t h, const CStr& sPath, int nMode, int nInfoFlags, TavTermErr& err,
                     CStr& sErr) override {
    ++pipelinedOpens;
    return QzspFileSys::OpenFileReqEx(h, sPath, nMode, nInfoFlags, err, sErr);
  }
  bool CloseFileReqEx(uint64_t h, const CStr& sPath, int nInfoFlags, TavTermErr& err,
                      CStr& sErr) override {
    ++pipelinedCloses;
    return QzspFileSys::CloseFileReqEx(h, sPath, nInfoFlags, err, sErr);
  }
  std::atomic<int> opens{0}, closes{0}, pipelinedOpens{0}, pipelinedCloses{0};
};

using CCountingMount = CTestMountOver<COpenCountingQzsp>;

using CacheCreate = CCacheFixture<CCountingMount>;

constexpr int kWriteOpen = 16 | 1;  // open always, write only (open(2) with O_WRONLY)
constexpr int kReadWriteOpen = 16 | 2;

int64_t SizeOnServer(const std::string& sPath) {
  struct stat st;
  return stat(sPath.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

TEST_F(CacheCreate, AWriterOfAFileJustMadeHereSendsNothingUntilItWrites) {
  auto m = Mount();
  CFileInfo info;
  // The create (as the mounter's MKNOD does it): on the server at once.
  ASSERT_TRUE(m->front.CreateEmptyFile(1, "/alice/made.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(SizeOnServer(m_dir.File("alice/made.txt")), 0);
  const int nOpens = m->remote.opens, nCloses = m->remote.closes;

  // The open(2) that follows, its close(2) with nothing written and its
  // fsync: the server already has all of it.
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/made.txt", kWriteOpen, info, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(m->front.FlushFile(2, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->remote.opens, nOpens);
  EXPECT_EQ(m->remote.closes, nCloses);
  EXPECT_EQ(SizeOnServer(m_dir.File("alice/made.txt")), 0);

  // A writer of it still opens it on the server when it writes, and its
  // flush waits for the server.
  ASSERT_TRUE(m->front.OpenFile(3, "/alice/made.txt", kReadWriteOpen, info, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 3, 0, "hello")) << S(m_sErr);
  ASSERT_TRUE(m->front.FlushFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/made.txt")), "hello");
  ASSERT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_GT(m->remote.opens, nOpens);
  EXPECT_EQ(ReadFile(m_dir.File("alice/made.txt")), "hello");

  // Now that it holds data, a writer opens it on the server at once.
  const int nBefore = m->remote.opens;
  ASSERT_TRUE(m->front.OpenFile(4, "/alice/made.txt", kWriteOpen, info, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(m->remote.opens, nBefore + 1);
  ASSERT_TRUE(m->front.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

TEST_F(CacheCreate, ACreateSendsItsOpenAndItsCloseAtOnce) {
  auto m = Mount();
  ASSERT_TRUE(m->front.CreateEmptyFile(1, "/alice/new.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(SizeOnServer(m_dir.File("alice/new.txt")), 0);
  EXPECT_EQ(m->remote.pipelinedOpens, 1);
  EXPECT_EQ(m->remote.pipelinedCloses, 1);
  EXPECT_EQ(m->remote.opens, 0);
  EXPECT_EQ(m->remote.closes, 0);
  // The cached tree knows it at once.
  CFileInfo info;
  ASSERT_TRUE(m->front.GetInfo("/alice/new.txt", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 0);

  // A name that exists is refused, and the file keeps what it holds.
  WriteFile(m_dir.File("alice/new.txt"), "keep");
  EXPECT_FALSE(m->front.CreateEmptyFile(2, "/alice/new.txt", m_err, m_sErr));
  EXPECT_EQ(ReadFile(m_dir.File("alice/new.txt")), "keep");
  EXPECT_EQ(m->Unmount(), "");
}

// The cache still holds blocks of a file that was deleted on the server:
// the new file of that name is made the plain way (the open that creates
// drops the old blocks), and reads show none of the old content.
TEST_F(CacheCreate, ANewFileWhereTheCacheHoldsAnOlderOneShowsNoneOfIt) {
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/old.txt", kReadWriteOpen, info, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 1, 0, "old content")) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(ReadFile(m_dir.File("alice/old.txt")), "old content");
  ASSERT_EQ(unlink(m_dir.File("alice/old.txt").c_str()), 0);

  const int nOpens = m->remote.opens;
  ASSERT_TRUE(m->front.CreateEmptyFile(2, "/alice/old.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_GT(m->remote.opens, nOpens);
  EXPECT_EQ(SizeOnServer(m_dir.File("alice/old.txt")), 0);
  ASSERT_TRUE(m->front.OpenFile(3, "/alice/old.txt", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sRead;
  ASSERT_TRUE(Read(m->front, 3, 0, 100, sRead)) << S(m_sErr);
  EXPECT_EQ(sRead, "");
  ASSERT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

// An empty file the cache did not make (here: made on the server's side)
// is opened on the server by its writer at once, as before: the open is
// where the server refuses a writer.
TEST_F(CacheCreate, AWriterOfAFileMadeElsewhereOpensItOnTheServerAtOnce) {
  WriteFile(m_dir.File("alice/theirs.txt"), "");
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.GetInfo("/alice/theirs.txt", info, m_err, m_sErr)) << S(m_sErr);
  const int nOpens = m->remote.opens;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/theirs.txt", kWriteOpen, info, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(m->remote.opens, nOpens + 1);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

}  // namespace
}  // namespace zemo::test

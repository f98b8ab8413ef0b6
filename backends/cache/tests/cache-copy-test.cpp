// cache-copy-test.cpp: a file copied onto the mount the way rsync copies
// one (a temporary name made, written, closed, its time set, opened again
// read-only to set its mode, renamed) against the real file server with
// the workers: the writes of the file made a moment ago go to the
// write-behind without a check open of the front's own, the time set
// keeps the cached content (the read-only open fetches nothing and asks
// nothing), and the server holds the content, size and time; a file
// another client changed on the server meanwhile (to another size or the
// same one, before the time set or right after it) is still read anew.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

constexpr int kReadWriteOpen = 16 | 2;
constexpr int kReadOnlyOpen = 8;
constexpr uint32_t kOldTime = 1600000000;  // 2020-09-13, as a copied file's time

struct SServerFile {
  int64_t nSize = -1;
  int64_t tMod = 0;
};

SServerFile OnServer(const std::string& sPath) {
  struct stat st;
  if (stat(sPath.c_str(), &st) != 0) return {};
  return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)};
}

// What the front's own connection and the workers asked for so far.
struct SAsked {
  int wholeOpens = 0, infos = 0;
  size_t reads = 0;
};

SAsked Asked(CWorkerMount& m) {
  SAsked a;
  {
    std::lock_guard<std::mutex> g(m.fgCounts.mu);
    a.wholeOpens = m.fgCounts.wholeOpens;
    a.infos = m.fgCounts.infos;
    a.reads = m.fgCounts.readPositions.size();
  }
  std::lock_guard<std::mutex> g(m.counts.mu);
  a.reads += m.counts.readPositions.size();
  return a;
}

class CacheCopyTest : public CacheWorkers {
 protected:
  // The copy's steps up to its time; the file is closed after them.
  void MakeCopy(CWorkerMount& m, const std::string& sPath, const std::string& sData) {
    ASSERT_TRUE(m.front.CreateEmptyFile(1, C(sPath), m_err, m_sErr)) << S(m_sErr);
    CFileInfo info;
    ASSERT_TRUE(m.front.OpenFile(2, C(sPath), kReadWriteOpen, info, m_err, m_sErr)) << S(m_sErr);
    const SAsked before = Asked(m);
    ASSERT_TRUE(Write(m.front, 2, 0, sData)) << S(m_sErr);
    EXPECT_EQ(Asked(m).wholeOpens, before.wholeOpens)
        << "the creation a moment ago was the check: the write opens nothing of the front's";
    ASSERT_TRUE(m.front.FlushFile(2, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m.front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m.front.SetFileModTime(C(sPath), kOldTime, 0, m_err, m_sErr)) << S(m_sErr);
  }
};

TEST_F(CacheCopyTest, ACopyWithItsTimeSetIsNeitherCheckedNorFetchedAgain) {
  auto m = Mount();
  // Sizes within one block, across blocks, and of the single data file's
  // size class: each is the server's after the copy.
  const std::vector<size_t> sizes = {1, 1738, 32768, 100000};
  for (size_t i = 0; i < sizes.size(); i++) {
    SCOPED_TRACE("size " + std::to_string(sizes[i]));
    const std::string sTemp = "/alice/.f" + std::to_string(i) + ".h.tmp";
    const std::string sFinal = "/alice/f" + std::to_string(i) + ".h";
    const std::string sData = WorkerPattern(sizes[i], static_cast<int>(i) + 3);
    MakeCopy(*m, sTemp, sData);
    if (HasFatalFailure()) return;

    // The read-only open to set the mode, and its close: nothing of the
    // file is asked for or fetched again.
    const SAsked before = Asked(*m);
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(3, C(sTemp), kReadOnlyOpen, info, m_err, m_sErr)) << S(m_sErr);
    std::string sRead;
    ASSERT_TRUE(Read(m->front, 3, 0, 1, sRead)) << S(m_sErr);
    EXPECT_EQ(sRead, sData.substr(0, 1));
    ASSERT_TRUE(m->front.FlushFile(3, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
    const SAsked after = Asked(*m);
    EXPECT_EQ(after.reads, before.reads) << "the blocks written here were fetched again";
    EXPECT_EQ(after.wholeOpens, before.wholeOpens);
    EXPECT_EQ(after.infos, before.infos);

    ASSERT_TRUE(m->front.MoveFile(C(sTemp), C(sFinal), m_err, m_sErr)) << S(m_sErr);
    const SServerFile f = OnServer(m_dir.File(sFinal.substr(1)));
    EXPECT_EQ(f.nSize, static_cast<int64_t>(sizes[i]));
    EXPECT_EQ(f.tMod, kOldTime);
    EXPECT_TRUE(SameBytes(ReadFile(m_dir.File(sFinal.substr(1))), sData));
    ASSERT_TRUE(m->front.GetInfo(C(sFinal), info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(info.size, static_cast<int64_t>(sizes[i]));
    EXPECT_EQ(info.tMod_s, kOldTime);
  }
  EXPECT_EQ(m->Errors(), "");
}

// The server's copy changed between the close and the time set, by
// another client writing to the server's disk (another size, or the same
// size with the time of the file it copied): the cache does not take its
// blocks for the file's new version, and a read shows the server's content.
TEST_F(CacheCopyTest, AFileChangedOnTheServerBeforeItsTimeIsSetIsReadAnew) {
  struct Case {
    const char* label;
    std::string theirs;
    int agedBy;  // seconds the other client's copy is older than ours
  };
  const std::string sOurs = "ours, written through the mount";
  const Case cases[] = {
      {"another size", "theirs: a longer text written on the server's side", 0},
      {"the same size", "THEIRS, written on the server!!", 100},
  };
  auto m = Mount();
  uint64_t nDescr = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sName = "alice/changed-" + std::to_string(nDescr) + ".h";
    const std::string sPath = "/" + sName;
    ASSERT_TRUE(m->front.CreateEmptyFile(nDescr, C(sPath), m_err, m_sErr)) << S(m_sErr);
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(nDescr + 1, C(sPath), kReadWriteOpen, info, m_err, m_sErr))
        << S(m_sErr);
    ASSERT_TRUE(Write(m->front, nDescr + 1, 0, sOurs)) << S(m_sErr);
    ASSERT_TRUE(m->front.CloseFile(nDescr + 1, m_err, m_sErr)) << S(m_sErr);
    WriteFile(m_dir.File(sName), c.theirs);
    if (c.agedBy > 0) Age(m_dir.File(sName), c.agedBy);
    ASSERT_TRUE(m->front.SetFileModTime(C(sPath), kOldTime, 0, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.OpenFile(nDescr + 2, C(sPath), kReadOnlyOpen, info, m_err, m_sErr))
        << S(m_sErr);
    std::string sRead;
    ASSERT_TRUE(Read(m->front, nDescr + 2, 0, 200, sRead)) << S(m_sErr);
    EXPECT_EQ(sRead, c.theirs);
    ASSERT_TRUE(m->front.CloseFile(nDescr + 2, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(OnServer(m_dir.File(sName)).tMod, kOldTime);
    nDescr += 3;
  }
  EXPECT_EQ(m->Errors(), "");
}

// The protocol file system of a mount on which another client writes the
// file right after our time set reached the server, before the server's
// record of it comes back (`m_afterSet`, once).
class CWrittenAfterTheSet : public QzspFileSys {
 public:
  bool SetFileModTimeEx(const CStr& sPath, uint32_t tMod, uint32_t tCre, int nInfoFlags,
                        CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    if (!m_afterSet)
      return QzspFileSys::SetFileModTimeEx(sPath, tMod, tCre, nInfoFlags, info, err, sErr);
    if (!QzspFileSys::SetFileModTime(sPath, tMod, tCre, err, sErr)) return false;
    std::function<void()> afterSet;
    afterSet.swap(m_afterSet);
    afterSet();
    return (nInfoFlags & 1) == 0 || QzspFileSys::GetInfo(sPath, info, err, sErr);
  }
  std::function<void()> m_afterSet;
};
using CacheCopyRace = CCacheFixture<CTestMountOver<CWrittenAfterTheSet>>;

// Another client's change to the same size that comes after our time set
// but before the server's record of it: the record shows that client's
// time, not ours, and the cache's blocks (ours) are not taken for the
// file's new version.
TEST_F(CacheCopyRace, AChangeRightAfterTheTimeSetIsReadAnew) {
  auto m = Mount();
  const std::string sPath = "/alice/raced.h";
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, C(sPath), kReadWriteOpen, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 1, 0, "ours, written through the mount")) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  m->remote.m_afterSet = [&] {
    WriteFile(m_dir.File("alice/raced.h"), "THEIRS, written on the server!!");
    Age(m_dir.File("alice/raced.h"), 100);
  };
  ASSERT_TRUE(m->front.SetFileModTime(C(sPath), kOldTime, 0, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(m->remote.m_afterSet) << "the other client never wrote";
  ASSERT_TRUE(m->front.OpenFile(2, C(sPath), kReadOnlyOpen, info, m_err, m_sErr)) << S(m_sErr);
  std::string sRead;
  ASSERT_TRUE(Read(m->front, 2, 0, 200, sRead)) << S(m_sErr);
  EXPECT_EQ(sRead, "THEIRS, written on the server!!");
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

}  // namespace
}  // namespace zemo::test

// cache-read-ahead-order-test.cpp: the order in which the read-ahead
// worker's requests go out, against the real file server. The queue is set
// up while the worker's connection is held back (`CGatedMount`), then the
// wire log of the workers' connections shows what went out: a file's block
// reads leave in reading order however they were scheduled, a reader's
// blocks before background read-ahead, and a soft close after every other
// request of its file. Nothing is asked for twice or lost, and the count of
// block reads per file returns to 0.
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "backends/cache/cache-file-data.h"
#include "backends/cache/tests/cache-read-ahead-checked.h"
#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

constexpr uint64_t kBlock = 32768;
constexpr size_t kFileSize = 200 * kBlock;

// One request of a file as it went out: 'o' its open, 'r' a block read
// (first block, blocks), 'c' its close.
struct CSent {
  char verb;
  uint64_t block = 0;
  uint64_t count = 0;
  bool operator==(const CSent& o) const {
    return verb == o.verb && block == o.block && count == o.count;
  }
};

std::string Show(const std::vector<CSent>& v) {
  std::string s;
  for (const CSent& r : v) {
    s += r.verb;
    if (r.verb == 'r') s += std::to_string(r.block) + "+" + std::to_string(r.count);
    s += " ";
  }
  return s;
}

class ReadAheadOrder : public CAssertChecked<CCacheFixture<CGatedMount>> {
 protected:
  // Makes the files `names` (under "alice/") on the server, before the
  // mount lists the folder. Their time lies in the past, so that the
  // cache keeps what it fetched of them (blocks fetched within the second
  // of a file's time are fetched anew at the next open).
  void Serve(const std::vector<std::string>& names) {
    int nSeed = 0;
    for (const std::string& s : names) {
      const std::string sFile = m_dir.File("alice/" + s);
      WriteFile(sFile, Pattern(kFileSize, nSeed++));
      struct timeval tv[2] = {{time(nullptr) - 100, 0}, {time(nullptr) - 100, 0}};
      ASSERT_EQ(utimes(sFile.c_str(), tv), 0);
    }
  }
  // Opens "/alice/" + `sName` on the mount as descriptor `nDescr`; its
  // cached file, held by `holder`.
  CCacheFileData* OpenOnMount(CGatedMount& m, const std::string& sName, uint64_t nDescr,
                              CCacheFileDataAutoRelease& holder) {
    CFileInfo info;
    EXPECT_TRUE(m.front.OpenFile(nDescr, C("/alice/" + sName), 8, info, m_err, m_sErr))
        << S(m_sErr);
    int nUse = 0;
    return m.data.cacheFileDataWithPath(C("/alice/" + sName), holder, nUse, false);
  }
  static bool Schedule(CGatedMount& m, CCacheFileData* p, uint64_t block, uint64_t count,
                       int nPriority) {
    QzCritSecLock lock(p->m_file_cs, "test");
    return m.data.m_readAhead.scheduleReadAhead(p, block, count, nPriority);
  }
  // Opens the gate and waits until nothing of `paths` is queued or on the
  // way.
  static void Release(CGatedMount& m, const std::vector<std::string>& paths) {
    m.Open();
    for (const std::string& s : paths) {
      ASSERT_TRUE(m.data.m_readAhead.waitReadAheadOfPath(C(s))) << s;
    }
  }
  // What the workers sent of `sPath`, in order: its open and what went out
  // under the open's descriptor on the same connection.
  static std::vector<CSent> SentOf(CGatedMount& m, const std::string& sPath) {
    std::lock_guard<std::mutex> g(m.counts.mu);
    std::vector<CSent> out;
    const void* conn = nullptr;
    uint64_t h = ~0ULL;
    for (const CVerbCounts::CWireRequest& w : m.counts.wire) {
      if (w.verb == 'o' && w.path == sPath) {
        conn = w.conn;
        h = w.handle;
        out.push_back({'o'});
      } else if (w.conn == conn && w.handle == h && w.verb == 'r') {
        out.push_back({'r', w.position / kBlock, w.size / kBlock});
      } else if (w.conn == conn && w.handle == h && w.verb == 'c') {
        out.push_back({'c'});
        conn = nullptr;
      }
    }
    return out;
  }
  // The blocks of the block reads in `sent`, in sending order (a wire read
  // that carries several block reads counts as its blocks).
  static std::vector<uint64_t> BlocksOf(const std::vector<CSent>& sent) {
    std::vector<uint64_t> blocks;
    for (const CSent& r : sent) {
      for (uint64_t b = r.block; r.verb == 'r' && b < r.block + r.count; b++) blocks.push_back(b);
    }
    return blocks;
  }
  // The index of the first request in `sent` with `verb`; -1 none.
  static int IndexOf(const std::vector<CSent>& sent, char verb) {
    for (size_t i = 0; i < sent.size(); i++) {
      if (sent[i].verb == verb) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<uint64_t> Range(uint64_t first, uint64_t end) {
    std::vector<uint64_t> v;
    for (uint64_t b = first; b < end; b++) v.push_back(b);
    return v;
  }
};

TEST_F(ReadAheadOrder, BlockReadsScheduledOutOfOrderGoOutInReadingOrder) {
  struct Chunk {
    uint64_t block, count;
  };
  const struct {
    const char* label;
    std::vector<Chunk> cached;     // blocks in the cache before
    std::vector<Chunk> scheduled;  // in the order of scheduling
    std::vector<uint64_t> wire;    // the first blocks of the reads, in sending order
  } cases[] = {
      {"onward", {}, {{0, 10}, {10, 10}, {20, 10}}, {0, 10, 20}},
      {"backwards", {}, {{20, 10}, {10, 10}, {0, 10}}, {0, 10, 20}},
      {"around blocks in the cache", {{10, 10}, {30, 5}}, {{0, 10}, {20, 10}, {35, 5}, {40, 10}},
       {0, 20, 35, 40}},
      {"backwards around blocks in the cache", {{10, 10}}, {{20, 10}, {0, 10}}, {0, 20}},
      // Beyond blocks nobody asked for: the reader jumped, the jump goes
      // first, and what fills the gap follows the read it continues.
      {"a jump", {}, {{0, 10}, {50, 10}, {10, 10}}, {50, 0, 10}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sName = "order" + std::to_string(n++) + ".bin";
    const std::string sPath = "/alice/" + sName;
    Serve({sName});
    auto m = Mount();
    CCacheFileDataAutoRelease holder;
    CCacheFileData* p = OpenOnMount(*m, sName, 1, holder);
    ASSERT_NE(p, nullptr);
    const std::string sData = Pattern(kFileSize, 0);
    for (const Chunk& k : c.cached) {
      QzCritSecLock lock(p->m_file_cs, "test");
      bool bCreated = false;
      ASSERT_TRUE(p->storeBlocks(reinterpret_cast<const uint8_t*>(sData.data()) + k.block * kBlock,
                                 k.block, k.count, false, bCreated, m_err, m_sErr))
          << S(m_sErr);
    }
    std::vector<uint64_t> wantBlocks;
    for (uint64_t first : c.wire) {
      for (const Chunk& k : c.scheduled) {
        for (uint64_t b = k.block; k.block == first && b < k.block + k.count; b++) {
          wantBlocks.push_back(b);
        }
      }
    }
    for (const Chunk& k : c.scheduled) ASSERT_TRUE(Schedule(*m, p, k.block, k.count, 0));
    EXPECT_EQ(m->data.m_readAhead.scheduledBlockReads(C(sPath)),
              static_cast<long long>(c.scheduled.size()));
    Release(*m, {sPath});
    const std::vector<CSent> sent = SentOf(*m, sPath);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].verb, 'o') << Show(sent);
    EXPECT_EQ(BlocksOf(sent), wantBlocks) << Show(sent);
    EXPECT_EQ(m->data.m_readAhead.scheduledBlockReads(C(sPath)), 0);
    // Every block came and is in the cache.
    for (uint64_t b : wantBlocks) {
      int64_t nSize = 0;
      bool bValid = false;
      ASSERT_TRUE(m->FileState(sPath, b, nSize, bValid));
      EXPECT_TRUE(bValid) << "block " << b;
    }
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->Errors(), "");
  }
}

TEST_F(ReadAheadOrder, AReadersBlocksGoBeforeBackgroundReadAhead) {
  Serve({"level3.bin", "level2.bin", "level1.bin", "level0.bin"});
  auto m = Mount();
  // One file per level, scheduled from the least urgent on: a reader's
  // blocks (0) go first, then those of a marked process (-1), small files
  // (-2) and the least urgent (-3).
  const int levels[] = {-3, -2, -1, 0};
  std::vector<CCacheFileDataAutoRelease> holders(4);
  std::vector<std::string> paths;
  for (int i = 0; i < 4; i++) {
    const std::string sName = "level" + std::to_string(-levels[i]) + ".bin";
    CCacheFileData* p = OpenOnMount(*m, sName, static_cast<uint64_t>(i + 1), holders[i]);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Schedule(*m, p, 0, 10, levels[i]));
    ASSERT_TRUE(Schedule(*m, p, 10, 10, levels[i]));
    paths.push_back("/alice/" + sName);
  }
  Release(*m, paths);
  std::vector<std::string> order;  // the four files in the order of their opens
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    for (const CVerbCounts::CWireRequest& w : m->counts.wire) {
      if (w.verb == 'o' && std::find(paths.begin(), paths.end(), w.path) != paths.end()) {
        order.push_back(w.path);
      }
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/alice/level0.bin", "/alice/level1.bin",
                                             "/alice/level2.bin", "/alice/level3.bin"}));
  for (const std::string& s : paths) {
    const std::vector<CSent> sent = SentOf(*m, s);
    EXPECT_EQ(IndexOf(sent, 'o'), 0) << s << ": " << Show(sent);
    EXPECT_EQ(BlocksOf(sent), Range(0, 20)) << s << ": " << Show(sent);
  }
  for (uint64_t d = 1; d <= 4; d++) ASSERT_TRUE(m->front.CloseFile(d, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAheadOrder, AReaderOfAFileReadAheadInTheBackgroundTakesItsOpenAlong) {
  Serve({"other.bin", "both.bin"});
  auto m = Mount();
  CCacheFileDataAutoRelease hOther, hFile;
  CCacheFileData* pOther = OpenOnMount(*m, "other.bin", 1, hOther);
  CCacheFileData* p = OpenOnMount(*m, "both.bin", 2, hFile);
  ASSERT_TRUE(pOther != nullptr && p != nullptr);
  // Background read-ahead of the file (its open queued with it at level
  // 2), then a reader's blocks further on at level 0, ahead of another
  // file's reader.
  ASSERT_TRUE(Schedule(*m, p, 0, 10, -2));
  ASSERT_TRUE(Schedule(*m, pOther, 0, 10, 0));
  ASSERT_TRUE(Schedule(*m, p, 100, 10, 0));
  Release(*m, {"/alice/both.bin", "/alice/other.bin"});
  const std::vector<CSent> sent = SentOf(*m, "/alice/both.bin");
  const std::vector<CSent> expected = {{'o'}, {'r', 100, 10}, {'r', 0, 10}};
  EXPECT_EQ(sent, expected) << Show(sent);
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    ASSERT_FALSE(m->counts.wire.empty());
    EXPECT_EQ(m->counts.wire[0].path, "/alice/both.bin") << "the open went ahead of its blocks";
  }
  EXPECT_EQ(BlocksOf(SentOf(*m, "/alice/other.bin")), Range(0, 10));
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAheadOrder, ASoftCloseGoesOutAfterEveryRequestOfItsFile) {
  const struct {
    const char* label;
    std::vector<int> levels;  // of the file's block reads, 10 blocks each, in order
  } cases[] = {
      {"a reader's blocks", {0, 0}},
      {"a reader's blocks and small-file reads", {0, -2}},
      {"the least urgent level", {-3, -3}},
      {"a reader's and the least urgent", {0, -3, -1}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sName = "close" + std::to_string(n++) + ".bin";
    Serve({sName, "neighbour" + sName});
    auto m = Mount();
    const std::string sPath = "/alice/" + sName;
    CCacheFileDataAutoRelease holder, hOther;
    CCacheFileData* p = OpenOnMount(*m, sName, 1, holder);
    CCacheFileData* pOther = OpenOnMount(*m, "neighbour" + sName, 2, hOther);
    ASSERT_TRUE(p != nullptr && pOther != nullptr);
    uint64_t b = 0;
    for (int level : c.levels) {
      ASSERT_TRUE(Schedule(*m, p, b, 10, level));
      b += 10;
    }
    // Another file's reads at the levels around the close's.
    ASSERT_TRUE(Schedule(*m, pOther, 0, 10, -2));
    ASSERT_TRUE(Schedule(*m, pOther, 10, 10, -3));
    {
      QzCritSecLock lock(p->m_file_cs, "test");
      m->data.m_readAhead.scheduleSoftClose(p);
    }
    Release(*m, {sPath, "/alice/neighbour" + sName});
    const std::vector<CSent> sent = SentOf(*m, sPath);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().verb, 'o') << Show(sent);
    EXPECT_EQ(sent.back().verb, 'c') << Show(sent);
    EXPECT_EQ(IndexOf(sent, 'c'), static_cast<int>(sent.size()) - 1) << Show(sent);
    std::vector<uint64_t> blocks = BlocksOf(sent);
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, Range(0, b)) << Show(sent);
    EXPECT_EQ(m->data.m_readAhead.scheduledBlockReads(C(sPath)), 0);
    {
      // The close was answered: the worker holds no open of the file, and
      // it may read the file ahead again (nothing failed on the server).
      QzCritSecLock lock(p->m_file_cs, "test");
      EXPECT_EQ(p->m_readAheadDescr, ~0ULL);
      EXPECT_EQ(p->m_readAheadInUse, 0);
      EXPECT_EQ(p->m_openCounter, 1) << "only the front's own open is left";
    }
    ASSERT_TRUE(Schedule(*m, p, 150, 10, 0)) << "the file was excluded from read-ahead";
    ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath(C(sPath)));
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->Errors(), "");
  }
}

TEST_F(ReadAheadOrder, ReadingAheadAgainTakesBackAQueuedSoftClose) {
  Serve({"again.bin"});
  auto m = Mount();
  CCacheFileDataAutoRelease holder;
  CCacheFileData* p = OpenOnMount(*m, "again.bin", 1, holder);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(Schedule(*m, p, 0, 10, 0));
  {
    QzCritSecLock lock(p->m_file_cs, "test");
    m->data.m_readAhead.scheduleSoftClose(p);
  }
  ASSERT_TRUE(Schedule(*m, p, 10, 10, 0));
  Release(*m, {"/alice/again.bin"});
  // One open and no close: the worker keeps its open of the file. (The
  // close had moved the first read to level 2: the second, a reader's at
  // level 0, goes out before it.)
  const std::vector<CSent> sent = SentOf(*m, "/alice/again.bin");
  std::vector<uint64_t> blocks = BlocksOf(sent);
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(blocks, Range(0, 20)) << Show(sent);
  EXPECT_EQ(IndexOf(sent, 'c'), -1) << Show(sent);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const CSent& r) { return r.verb == 'o'; }),
            1);
  {
    QzCritSecLock lock(p->m_file_cs, "test");
    EXPECT_NE(p->m_readAheadDescr, ~0ULL);
    EXPECT_EQ(p->m_readAheadOpenClose, 1);
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAheadOrder, AFileClosedWithReadAheadQueuedLosesAndDoublesNothing) {
  Serve({"closed.bin"});
  auto m = Mount();
  const std::string sData = Pattern(kFileSize, 0);
  CCacheFileDataAutoRelease holder;
  CCacheFileData* p = OpenOnMount(*m, "closed.bin", 1, holder);
  ASSERT_NE(p, nullptr);
  // A reader's first block (fetched by the front itself) schedules the
  // read-ahead of the next chunks; the reader closes the file while all of
  // it is still queued.
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, kBlock, sOut)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(sOut, sData.substr(0, kBlock)));
  const long long nQueued = m->data.m_readAhead.scheduledBlockReads("/alice/closed.bin");
  ASSERT_GT(nQueued, 1);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  Release(*m, {"/alice/closed.bin"});
  const std::vector<CSent> sent = SentOf(*m, "/alice/closed.bin");
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front().verb, 'o') << Show(sent);
  EXPECT_EQ(IndexOf(sent, 'c'), static_cast<int>(sent.size()) - 1) << Show(sent);
  const std::vector<uint64_t> blocks = BlocksOf(sent);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks, Range(1, 1 + blocks.size())) << Show(sent);
  EXPECT_EQ(m->data.m_readAhead.scheduledBlockReads("/alice/closed.bin"), 0);
  // Opened again, the file's blocks come from the cache: the front asks
  // the server for none of those the read-ahead brought.
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/closed.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  const size_t nBefore = m->fgCounts.readPositions.size();
  const uint32_t nAll = static_cast<uint32_t>((1 + blocks.size()) * kBlock);
  ASSERT_TRUE(Read(m->front, 2, 0, nAll, sOut)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(sOut, sData.substr(0, nAll)));
  EXPECT_EQ(m->fgCounts.readPositions.size(), nBefore) << "blocks read ahead were lost";
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

// A small file asked for by name (".DS_Store" in a sibling folder) may not
// exist: when its open fails, neither its block read nor its soft close
// goes out under the descriptor the server never made, nothing of it is
// left counted, and the worker goes on with the next file.
TEST_F(ReadAheadOrder, AFileAskedForByNameThatIsMissingSendsOnlyItsOpen) {
  Serve({"next.bin"});
  auto m = Mount();
  TavTermErr err;
  TAV::CStringT<char> text;
  ASSERT_TRUE(cacheScheduleSmallFileReadAhead(m->data, "/alice/missing.bin", err, text)) << S(text);
  ASSERT_EQ(m->data.m_readAhead.scheduledBlockReads("/alice/missing.bin"), 1);
  CCacheFileDataAutoRelease holder;
  CCacheFileData* p = OpenOnMount(*m, "next.bin", 1, holder);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(Schedule(*m, p, 0, 10, -2));
  Release(*m, {"/alice/missing.bin", "/alice/next.bin"});
  const std::vector<CSent> sent = SentOf(*m, "/alice/missing.bin");
  EXPECT_EQ(Show(sent), "o ");
  EXPECT_EQ(m->data.m_readAhead.scheduledBlockReads("/alice/missing.bin"), 0);
  {
    CCacheFileDataAutoRelease h;
    int nUse = 0;
    CCacheFileData* q = m->data.cacheFileDataWithPath("/alice/missing.bin", h, nUse, false);
    if (q != nullptr) {
      QzCritSecLock lock(q->m_file_cs, "test");
      EXPECT_EQ(q->m_readAheadInUse, 0);
      EXPECT_EQ(q->m_readAheadDescr, ~0ULL);
      EXPECT_EQ(q->m_openCounter, 0);
    }
  }
  EXPECT_EQ(BlocksOf(SentOf(*m, "/alice/next.bin")), Range(0, 10));
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

// A listed file removed from the server: its block reads on the way behind
// the failed open are refused by the server (which reports the unknown
// descriptor), and those refusals of answers nobody wants any more do not
// stop the worker: the next file is read ahead, and no error is reported.
TEST_F(ReadAheadOrder, RefusedReadsBehindAFailedOpenLeaveTheWorkerRunning) {
  Serve({"gone.bin", "next.bin"});
  auto m = Mount();
  CCacheFileDataAutoRelease hGone, hNext;
  CCacheFileData* pGone = OpenOnMount(*m, "gone.bin", 1, hGone);
  ASSERT_NE(pGone, nullptr);
  for (uint64_t b = 0; b < 40; b += 10) ASSERT_TRUE(Schedule(*m, pGone, b, 10, 0));
  ASSERT_EQ(unlink(m_dir.File("alice/gone.bin").c_str()), 0);
  Release(*m, {"/alice/gone.bin"});
  // Answers are taken in sending order: once the next file's blocks are
  // in, every answer of the file that went is taken.
  CCacheFileData* pNext = OpenOnMount(*m, "next.bin", 2, hNext);
  ASSERT_NE(pNext, nullptr);
  ASSERT_TRUE(Schedule(*m, pNext, 0, 10, 0));
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/next.bin"));
  EXPECT_EQ(BlocksOf(SentOf(*m, "/alice/next.bin")), Range(0, 10));
  EXPECT_EQ(m->data.m_readAhead.scheduledBlockReads("/alice/gone.bin"), 0);
  // The server's own report of each unknown descriptor is all there is.
  for (const std::string& e : m_asserts.Exprs()) EXPECT_EQ(e, "false");
  m_asserts.Clear();
  m->front.CloseFile(1, m_err, m_sErr);
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

}  // namespace
}  // namespace zemo::test

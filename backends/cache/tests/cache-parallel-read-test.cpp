// cache-parallel-read-test.cpp: many readers of one cached file at once,
// each on a front and connection of its own over the shared cache state
// (as the mounter's workers read one descriptor's requests), against the
// real file server: every read gives the server's bytes, every block is
// fetched once however many readers miss it together, in the single data
// file and in slices; and blocks written while readers fetch them keep the
// written bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "backends/cache/tests/cache-read-ahead-checked.h"
#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

constexpr uint64_t kBlock = 32768;
constexpr int kReaders = 8;

// One reader: its own connection (counted into the readers' counts) and
// its own front over the mount's shared state.
struct CReaderFront {
  explicit CReaderFront(CVerbCounts* counts) : remote(counts) {}
  ~CReaderFront() { front.InitFS(false); }
  bool Connect(CCacheFileSysData& data, int nPort, const std::string& sCache, std::string& sWhy) {
    return ConnectMount(data, remote, front, nullptr, AliceCoords(nPort), sCache, sWhy);
  }
  bool Read(uint64_t nDescr, uint64_t nPosn, uint32_t nSize, std::string& sOut, std::string& sWhy) {
    std::vector<uint8_t> buf(nSize);
    uint32_t nRead = 0;
    TavTermErr err;
    CStr sErr;
    if (!front.ReadBufPosn(nDescr, nPosn, buf.data(), nSize, nRead, err, sErr)) {
      sWhy = S(sErr);
      return false;
    }
    sOut.assign(buf.begin(), buf.begin() + nRead);
    return true;
  }
  CCountingQzsp remote;
  CCacheFileSys front;
};

class ParallelCacheReads : public CAssertChecked<CacheE2E> {
 protected:
  // Connects the readers' fronts over the mount's shared state.
  void Readers(CTestMount& m, std::vector<std::unique_ptr<CReaderFront>>& readers) {
    for (int i = 0; i < kReaders; i++) {
      readers.push_back(std::make_unique<CReaderFront>(&m_counts));
      std::string sWhy;
      ASSERT_TRUE(readers.back()->Connect(m.data, m_proxy.Port(), m_sCache, sWhy)) << sWhy;
    }
  }
  // How often each block was fetched by the readers' connections.
  std::map<uint64_t, int> FetchesPerBlock() {
    std::lock_guard<std::mutex> g(m_counts.mu);
    std::map<uint64_t, int> n;
    for (size_t i = 0; i < m_counts.readPositions.size(); i++) {
      const uint64_t nFirst = m_counts.readPositions[i] / kBlock;
      const uint64_t nEnd = (m_counts.readPositions[i] + m_counts.readSizes[i] + kBlock - 1) / kBlock;
      for (uint64_t b = nFirst; b < nEnd; b++) n[b]++;
    }
    return n;
  }
  // Blocks no two of which are neighbours, so that no read goes on where
  // another ended: each miss fetches its block alone.
  static std::vector<uint64_t> SpreadBlocks(uint64_t nBlocks, size_t nCount) {
    std::vector<uint64_t> v;
    const uint64_t nStep = nBlocks / nCount;
    for (size_t i = 0; i < nCount; i++) v.push_back(i * nStep + (i % 2));
    return v;
  }

  CVerbCounts m_counts;
};

// Eight readers make 200 random 4 KiB reads each in the same 40 blocks at
// once, so that they often miss one block together: the bytes are the
// server's, and each block went over the wire once.
TEST_F(ParallelCacheReads, ManyReadersMissingTogetherFetchEachBlockOnce) {
  struct SCase {
    const char* name;
    uint64_t nBlocks;  // 128 blocks: the single data file; 832: slices
  } cases[] = {{"single data file", 128}, {"slices", 832}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sName = std::string("par-") + std::to_string(c.nBlocks) + ".bin";
    const std::string sData = WorkerPattern(c.nBlocks * kBlock, static_cast<int>(c.nBlocks));
    WriteFile(m_dir.File("alice/" + sName), sData);
    // A version whose time is seconds old: no racy refetch.
    Age(m_dir.File("alice/" + sName), 10);
    {
      std::lock_guard<std::mutex> g(m_counts.mu);
      m_counts.readPositions.clear();
      m_counts.readSizes.clear();
    }
    auto m = Mount();
    std::vector<std::unique_ptr<CReaderFront>> readers;
    Readers(*m, readers);
    CFileInfo info;
    for (int i = 0; i < kReaders; i++) {
      ASSERT_TRUE(readers[i]->front.OpenFile(100 + i, C("/alice/" + sName), 8, info, m_err, m_sErr))
          << S(m_sErr);
    }
    const std::vector<uint64_t> blocks = SpreadBlocks(c.nBlocks, 40);
    std::atomic<int> nWrong{0}, nFailed{0};
    std::vector<std::string> whys(kReaders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; t++) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(7 + t);
        std::string sOut;
        for (int k = 0; k < 200; k++) {
          const uint64_t nAt = blocks[rng() % blocks.size()] * kBlock + (rng() % 8) * 4096;
          if (!readers[t]->Read(100 + t, nAt, 4096, sOut, whys[t])) {
            nFailed++;
            return;
          }
          if (sOut != sData.substr(nAt, 4096)) nWrong++;
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(nFailed.load(), 0) << whys[0] << whys[1];
    EXPECT_EQ(nWrong.load(), 0);
    const std::map<uint64_t, int> fetched = FetchesPerBlock();
    for (const auto& [b, n] : fetched) {
      EXPECT_EQ(n, 1) << "block " << b << " fetched " << n << " times";
      EXPECT_NE(std::find(blocks.begin(), blocks.end(), b), blocks.end()) << "block " << b;
    }
    EXPECT_LE(fetched.size(), blocks.size());
    // What was fetched once is served from the cache on every front.
    std::string sOut, sWhy;
    for (uint64_t b : blocks) {
      ASSERT_TRUE(readers[0]->Read(100, b * kBlock, 4096, sOut, sWhy)) << sWhy;
      EXPECT_TRUE(sOut == sData.substr(b * kBlock, 4096)) << "block " << b;
    }
    for (int i = 0; i < kReaders; i++) {
      ASSERT_TRUE(readers[i]->front.CloseFile(100 + i, m_err, m_sErr)) << S(m_sErr);
    }
    readers.clear();
    EXPECT_EQ(m->Unmount(), "");
  }
}

// While seven readers miss blocks at random, an eighth descriptor writes
// whole blocks among them: a reader sees the server's bytes or a version
// written, and at the end every written block holds its last version in
// the cache and on the server (a fetch that was on the way while a block
// was written never overwrites it).
TEST_F(ParallelCacheReads, BlocksWrittenWhileReadersFetchThemKeepTheWrittenBytes) {
  constexpr uint64_t kBlocks = 832;  // slices
  const std::string sData = WorkerPattern(kBlocks * kBlock, 3);
  WriteFile(m_dir.File("alice/mixed.bin"), sData);
  Age(m_dir.File("alice/mixed.bin"), 10);
  auto m = Mount();
  std::vector<std::unique_ptr<CReaderFront>> readers;
  Readers(*m, readers);
  CFileInfo info;
  for (int i = 0; i < kReaders - 1; i++) {
    ASSERT_TRUE(readers[i]->front.OpenFile(100 + i, "/alice/mixed.bin", 8, info, m_err, m_sErr))
        << S(m_sErr);
  }
  CReaderFront& writer = *readers[kReaders - 1];
  ASSERT_TRUE(writer.front.OpenFile(200, "/alice/mixed.bin", 8 | 2, info, m_err, m_sErr))
      << S(m_sErr);
  const std::vector<uint64_t> blocks = SpreadBlocks(kBlocks, 60);
  auto version = [&](uint64_t b, int v) { return WorkerPattern(kBlock, 1000 + int(b) * 4 + v); };
  std::atomic<bool> bWriting{true};
  std::atomic<int> nWrong{0}, nFailed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders - 1; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(11 + t);
      std::string sOut, sWhy;
      while (bWriting.load()) {
        const uint64_t b = blocks[rng() % blocks.size()];
        const uint64_t nIn = (rng() % 8) * 4096;
        if (!readers[t]->Read(100 + t, b * kBlock + nIn, 4096, sOut, sWhy)) {
          nFailed++;
          return;
        }
        bool bKnown = sOut == sData.substr(b * kBlock + nIn, 4096);
        for (int v = 0; v < 3 && !bKnown; v++) bKnown = sOut == version(b, v).substr(nIn, 4096);
        if (!bKnown) nWrong++;
      }
    });
  }
  std::string sExpected = sData;
  TavTermErr err;
  CStr sErr;
  for (int v = 0; v < 3; v++) {
    for (size_t i = v; i < blocks.size(); i += 2) {
      const std::string s = version(blocks[i], v);
      ASSERT_TRUE(writer.front.WriteBufPosn(200, blocks[i] * kBlock,
                                            reinterpret_cast<const uint8_t*>(s.data()),
                                            static_cast<uint32_t>(s.size()), err, sErr))
          << S(sErr);
      sExpected.replace(blocks[i] * kBlock, kBlock, s);
    }
  }
  bWriting = false;
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(nFailed.load(), 0);
  EXPECT_EQ(nWrong.load(), 0);
  std::string sOut, sWhy;
  for (uint64_t b : blocks) {
    ASSERT_TRUE(readers[0]->Read(100, b * kBlock, kBlock, sOut, sWhy)) << sWhy;
    EXPECT_TRUE(sOut == sExpected.substr(b * kBlock, kBlock)) << "block " << b;
  }
  ASSERT_TRUE(writer.front.CloseFile(200, err, sErr)) << S(sErr);
  for (int i = 0; i < kReaders - 1; i++) {
    ASSERT_TRUE(readers[i]->front.CloseFile(100 + i, m_err, m_sErr)) << S(m_sErr);
  }
  readers.clear();
  EXPECT_TRUE(ReadFile(m_dir.File("alice/mixed.bin")) == sExpected);
  EXPECT_EQ(m->Unmount(), "");
}

// A read that misses is answered from the bytes just fetched: at any
// place in a block, across into the next one, and in the file's final,
// partial block, each read of a new descriptor of a new mount (so that
// every read misses), the answer is the server's bytes and no more.
TEST_F(ParallelCacheReads, MissesAnsweredFromTheFetchedBytesEndWhereTheFileEnds) {
  const std::string sData = WorkerPattern(5 * kBlock + 1000, 21);
  WriteFile(m_dir.File("alice/tail.bin"), sData);
  Age(m_dir.File("alice/tail.bin"), 10);
  struct SRead {
    uint64_t at;
    uint32_t size;
  } reads[] = {{0, 4096},          {kBlock + 777, 100},         {2 * kBlock - 10, 4096},
               {5 * kBlock, 4096}, {5 * kBlock + 990, 4096},    {5 * kBlock - 96, 4096},
               {5 * kBlock + 999, 1}, {5 * kBlock + 1000, 4096}};
  int nCase = 0;
  for (const SRead& r : reads) {
    SCOPED_TRACE("read at " + std::to_string(r.at));
    m_sCache = m_dir.File("cache/tail" + std::to_string(nCase++));  // a cold cache each
    auto m = Mount();
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(1, "/alice/tail.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
    std::string sOut;
    ASSERT_TRUE(Read(m->front, 1, r.at, r.size, sOut)) << S(m_sErr);
    EXPECT_TRUE(sOut == (r.at < sData.size() ? sData.substr(r.at, r.size) : std::string()))
        << sOut.size() << " bytes";
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->Unmount(), "");
  }
}

}  // namespace
}  // namespace zemo::test

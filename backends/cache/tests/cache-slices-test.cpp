// cache-slices-test.cpp: the disk costs of a large cached file, checked
// for what they must not change: the slice lookup by start block gives the
// slices the walk of all slices gives; blocks stored in runs (one write per
// run) land in the slices block-by-block stores make, and read back right;
// the table saves left for later after clean-only fetches cost a crash only
// fetches anew, never an unsent block; a table saved again unchanged is
// not written again, unless its file left the name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

#include "backends/cache/tests/cache-test-mount.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-tick.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

// Blocks b of a slice answer as a store of b leaves them: the slice holds
// at least b - start + 1 blocks.
void StoreIn(CCacheFileData::SSliceFile& s, uint64_t b) {
  s.m_blockCount = std::max(s.m_blockCount, b - s.m_startBlock + 1);
}

// The same stores through the index and through the walk give the same
// slice, the same answers and the same slice list, for reads in order,
// jumps, stores just past and far past a slice, and a first slice longer
// than 800 blocks (what a single data file becomes).
TEST(CacheSlices, TheLookupByStartAgreesWithTheWalkOfAllSlices) {
  const struct {
    const char* label;
    uint64_t firstSliceBlocks;  // 0: no slice at first
    int seed;
  } cases[] = {
      {"from an empty list", 0, 1}, {"after a long slice 0", 1200, 2}, {"many jumps", 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CCacheFileData indexed(nullptr, nullptr), walked(nullptr, nullptr);
    if (c.firstSliceBlocks > 0) {
      CCacheFileData::SSliceFile s;
      s.m_blockCount = c.firstSliceBlocks;
      indexed.m_slices.Add(s);
      walked.m_slices.Add(s);
    }
    std::mt19937_64 rng(static_cast<uint64_t>(c.seed));
    uint64_t b = 0;
    for (int i = 0; i < 3000; i++) {
      switch (rng() % 4) {
        case 0:
          b += 1;
          break;  // in order
        case 1:
          b += 1 + rng() % 12;
          break;  // a small gap
        case 2:
          b = rng() % 40000;
          break;  // anywhere
        default:
          b = b > 20 ? b - rng() % 20 : 0;  // a little back
      }
      bool c1 = false, c2 = false, in1 = false, in2 = false;
      CCacheFileData::SSliceFile* s1 = indexed.fileSliceWithBlock(b, c1, in1);
      CCacheFileData::SSliceFile* s2 = walked.scanSliceWithBlock(b, c2, in2);
      ASSERT_EQ(s1->m_startBlock, s2->m_startBlock) << "block " << b << " step " << i;
      ASSERT_EQ(c1, c2) << "block " << b;
      ASSERT_EQ(in1, in2) << "block " << b;
      EXPECT_EQ(indexed.nextSliceStart(b), walked.nextSliceStart(b)) << "block " << b;
      StoreIn(*s1, b);
      StoreIn(*s2, b);
    }
    ASSERT_EQ(indexed.m_slices.GetCount(), walked.m_slices.GetCount());
    for (size_t i = 0; i < indexed.m_slices.GetCount(); i++) {
      EXPECT_EQ(indexed.m_slices[i].m_startBlock, walked.m_slices[i].m_startBlock);
      EXPECT_EQ(indexed.m_slices[i].m_blockCount, walked.m_slices[i].m_blockCount);
    }
  }
}

// Slices that overlap (a table written by hand, or by an older writer)
// and slices changed behind the index's back are still found as the walk
// finds them.
TEST(CacheSlices, OverlappingOrChangedSlicesAreFoundAsTheWalkFindsThem) {
  CCacheFileData f(nullptr, nullptr);
  auto add = [&](uint64_t start, uint64_t n) {
    CCacheFileData::SSliceFile s;
    s.m_startBlock = start;
    s.m_blockCount = n;
    f.m_slices.Add(s);
  };
  add(0, 100);
  add(50, 10);  // inside the first
  bool created = false, inside = false;
  EXPECT_EQ(f.fileSliceWithBlock(55, created, inside)->m_startBlock, 0u) << "the first holding it";
  EXPECT_TRUE(inside);
  EXPECT_EQ(f.fileSliceWithBlock(101, created, inside)->m_startBlock, 0u) << "the smallest gap";
  EXPECT_FALSE(created);
  // The list emptied and refilled to the same count by other code.
  f.m_slices.RemoveAll();
  add(1000, 5);
  add(2000, 5);
  EXPECT_EQ(f.fileSliceWithBlock(1002, created, inside)->m_startBlock, 1000u);
  EXPECT_TRUE(inside);
  EXPECT_EQ(f.nextSliceStart(1002), 2000u);
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An unchanged record is not written again (the names keep their files);
// once the file under the name is gone or replaced, or the record
// differs, it is.
TEST(CacheSlices, AnUnchangedTableIsNotWrittenAgainWhileItsFileStaysUnderTheName) {
  CTempDir dir;
  const std::string sTable = dir.File("f.table");
  CCacheTableFiles files;
  TavTermErr err;
  CStr text;
  ASSERT_TRUE(files.save(C(sTable), C("[a=1|]"), err, text)) << S(text);
  ASSERT_TRUE(files.save(C(sTable), C("[a=2|]"), err, text)) << S(text);
  const ino_t nLive = Inode(sTable), nSpare = Inode(sTable + ".tmp");
  ASSERT_TRUE(files.save(C(sTable), C("[a=2|]"), err, text)) << S(text);
  EXPECT_EQ(Inode(sTable), nLive) << "no swap for the same record";
  EXPECT_EQ(Inode(sTable + ".tmp"), nSpare);
  EXPECT_EQ(ReadFile(sTable), "[a=2|]");
  const struct {
    const char* label;
    void (*change)(const std::string& table);
  } rows[] = {
      {"table removed", [](const std::string& t) { unlink(t.c_str()); }},
      {"table replaced by another file",
       [](const std::string& t) {
         unlink(t.c_str());
         WriteFile(t, "[a=999|]");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    row.change(sTable);
    ASSERT_TRUE(files.save(C(sTable), C("[a=2|]"), err, text)) << S(text);
    EXPECT_EQ(ReadFile(sTable), "[a=2|]");
  }
  ASSERT_TRUE(files.save(C(sTable), C("[a=3|]"), err, text)) << S(text);
  EXPECT_EQ(ReadFile(sTable), "[a=3|]");
  files.close(true);
}

class CacheSlicesE2E : public CacheE2E {
 protected:
  static uint32_t FrozenTick() { return s_tick.load(); }
  void FreezeTick() {
    s_tick = getTickCountInMilliSec();
    TavSetTickSource(&FrozenTick);
  }
  void TearDown() override {
    TavSetTickSource(nullptr);
    CacheE2E::TearDown();
  }
  // A sparse file of `nSize` bytes with `sData` at each of `places`.
  void ServerFile(const std::string& sName, uint64_t nSize, const std::vector<uint64_t>& places,
                  const std::vector<std::string>& data) {
    std::ofstream f(m_dir.File("alice/" + sName), std::ios::binary);
    f.seekp(static_cast<std::streamoff>(nSize - 1));
    f.put('\0');
    for (size_t i = 0; i < places.size(); i++) {
      f.seekp(static_cast<std::streamoff>(places[i]));
      f.write(data[i].data(), static_cast<std::streamsize>(data[i].size()));
    }
  }
  // The table as it stands in the cache folder `sFolder`.
  bool ReadTable(const std::string& sTable, CCacheFileData& f) {
    CStr s(C(ReadFile(sTable)));
    TavStrStream in(s);
    return in.Open(true, m_err, m_sErr) && f.GetTic(in, m_err, m_sErr);
  }
  static inline std::atomic<uint32_t> s_tick{0};
};

// A cold read of a large file from its start: the runs stored with one
// write each fill slice 0 to exactly 800 blocks and go on in a slice at
// 800, as block-by-block stores did; the blocks read back right from the
// slices with the network down.
TEST_F(CacheSlicesE2E, RunsAcrossTheEndOfASliceLandAsBlockByBlockStores) {
  const uint64_t nSize = 830 * 32768 + 100;
  const std::string sA = Pattern(200000, 4);
  ServerFile("seq.bin", nSize, {800 * 32768 - 100000}, {sA});
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(4, "/alice/seq.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  for (uint64_t at = 0; at < nSize; at += 1 << 20) {
    ASSERT_TRUE(Read(m->front, 4, at, 1 << 20, s)) << S(m_sErr);
  }
  const std::string sSlices = m_sCache + ".zemo.cache/alice/seq.bin/";
  int64_t n0 = 0, n800 = 0;
  ASSERT_TRUE(QzGetFileSize(C(sSlices + "slice_0.dat"), n0, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(QzGetFileSize(C(sSlices + "slice_800.dat"), n800, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(n0, 800 * 32768);
  EXPECT_EQ(n800, 31 * 32768);
  NetworkDown();
  ASSERT_TRUE(Read(m->front, 4, 800 * 32768 - 100000, 200000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sA)) << "read from both slices";
  ASSERT_TRUE(Read(m->front, 4, nSize - 50, 50, s)) << S(m_sErr);
  EXPECT_EQ(s, std::string(50, '\0'));
  NetworkUp();
  ASSERT_TRUE(m->front.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

// Reads at scattered places of a large file each make a slice; with the
// clock standing still their table saves wait. The client stops without
// closing: the table it left holds every unsent block (each write saved
// it, with the slices fetched before), the next mount sends them, and the
// slices the table does not know are only fetched anew.
TEST_F(CacheSlicesE2E, ACrashAfterCleanOnlyFetchesCostsOnlyRefetches) {
  const uint64_t nSize = 40ULL << 20;
  std::vector<uint64_t> places;
  std::vector<std::string> data;
  for (int i = 0; i < 6; i++) {
    places.push_back((static_cast<uint64_t>(i) * 6 + 3) << 20);
    data.push_back(Pattern(5000, 30 + i));
  }
  ServerFile("big.bin", nSize, places, data);
  const std::string sFolder = m_sCache + ".zemo.cache", sSnap = m_dir.File("snapshot");
  const std::string sTable = sFolder + "/alice/big.bin.table";
  const std::string sW1 = Pattern(32768, 50), sW2 = Pattern(32768, 51);  // whole blocks stay unsent
  const uint64_t nW1 = 1 << 20, nW2 = 38ULL << 20;
  FreezeTick();
  std::string s;
  {
    auto m = Mount();
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(5, "/alice/big.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Read(m->front, 5, places[0], 5000, s)) << S(m_sErr);
    ASSERT_TRUE(Write(m->front, 5, nW1, sW1)) << S(m_sErr);
    for (int i = 1; i < 4; i++) ASSERT_TRUE(Read(m->front, 5, places[i], 5000, s)) << S(m_sErr);
    ASSERT_TRUE(Write(m->front, 5, nW2, sW2)) << S(m_sErr);
    for (int i = 4; i < 6; i++) ASSERT_TRUE(Read(m->front, 5, places[i], 5000, s)) << S(m_sErr);
    ASSERT_TRUE(TavIsFolder(C(sFolder + "/alice/big.bin"))) << "sliced on disk";
    ASSERT_EQ(std::system(("cp -a " + sFolder + " " + sSnap).c_str()), 0);
    CCacheFileData saved(nullptr, nullptr);
    ASSERT_TRUE(ReadTable(sTable, saved)) << S(m_sErr);
    EXPECT_EQ(saved.countDirtyBlocks(), 2u) << "every unsent block is in the table";
    EXPECT_TRUE(saved.isBlockValidWithData(places[3] >> 15)) << "saved with the second write";
    EXPECT_FALSE(saved.isBlockValidWithData(places[5] >> 15)) << "the last fetches' save waits";
    NetworkDown();
    m->Unmount();
  }
  TavSetTickSource(nullptr);
  ASSERT_EQ(std::system(("rm -rf " + sFolder + " && mv " + sSnap + " " + sFolder).c_str()), 0);
  NetworkUp();
  auto m = Mount();  // the recovery walk sends the unsent blocks
  const std::string sServer = ReadFile(m_dir.File("alice/big.bin"));
  ASSERT_EQ(sServer.size(), nSize) << m->Errors();
  EXPECT_TRUE(SameBytes(sServer.substr(nW1, sW1.size()), sW1));
  EXPECT_TRUE(SameBytes(sServer.substr(nW2, sW2.size()), sW2));
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(6, "/alice/big.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  for (size_t i = 0; i < places.size(); i++) {
    ASSERT_TRUE(Read(m->front, 6, places[i], 5000, s)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(s, data[i])) << "place " << i;
  }
  ASSERT_TRUE(m->front.CloseFile(6, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

}  // namespace
}  // namespace zemo::test

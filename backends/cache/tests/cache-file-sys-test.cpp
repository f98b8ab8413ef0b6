// cache-file-sys-test.cpp: the cache front over the protocol file system
// against the real file server on loopback: cold and warm reads across
// block and slice boundaries, writes that reach the server's folder after a
// flush, listings and names by the server's case rule, modes and owners, a
// cache that survives a client restart, and the refusals of a cache-only
// front.
#include <gtest/gtest.h>

#include <thread>

#include "backends/cache/tests/cache-test-mount.h"
#include "backends/local/unix-file-sys-options.h"
#include "portable/files/tav-file-query.h"

namespace zemo::test {
namespace {

TEST_F(CacheE2E, ColdThenWarmReadsAcrossBlockBoundaries) {
  const std::string sData = Pattern(3 * 32768 + 1000);
  WriteFile(m_dir.File("alice/a.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/a.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, static_cast<int64_t>(sData.size()));
  std::string s;
  ASSERT_TRUE(Read(m->front, 1, 30000, 40000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sData.substr(30000, 40000)));
  // The blocks are cached: with the network gone they are still served.
  NetworkDown();
  ASSERT_TRUE(Read(m->front, 1, 32000, 2000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sData.substr(32000, 2000)));
  NetworkUp();
  ASSERT_TRUE(Read(m->front, 1, 3 * 32768 - 10, 32768, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sData.substr(3 * 32768 - 10))) << "a short read at the end";
  ASSERT_TRUE(Read(m->front, 1, sData.size() + 5, 100, s));
  EXPECT_EQ(s.size(), 0u);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
}

// A file above 25 MiB is cached in slice files; reads across the edge of
// an 800-block slice and across the end of the file come back right, cold
// and warm.
TEST_F(CacheE2E, ReadsAcrossSliceBoundariesOfALargeFile) {
  const uint64_t nSize = 26214400 + 40 * 32768 + 77;
  {
    std::ofstream f(m_dir.File("alice/big.bin"), std::ios::binary);
    f.seekp(static_cast<std::streamoff>(nSize - 1));
    f.put('\0');
  }
  const std::string sA = Pattern(70000, 1), sB = Pattern(90000, 2);
  // Across block 799/800 (the end of an 800-block slice, 25 MiB) and across
  // the final partial block.
  const uint64_t nA = 800 * 32768 - 30000, nB = nSize - 90000;
  {
    std::fstream f(m_dir.File("alice/big.bin"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(nA));
    f.write(sA.data(), static_cast<std::streamsize>(sA.size()));
    f.seekp(static_cast<std::streamoff>(nB));
    f.write(sB.data(), static_cast<std::streamsize>(sB.size()));
  }
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/big.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m->front, 2, nA, 70000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sA));
  ASSERT_TRUE(Read(m->front, 2, nB, 90000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sB));
  EXPECT_TRUE(TavIsFolder(C(m_sCache + ".zemo.cache/alice/big.bin"))) << "sliced on disk";
  NetworkDown();
  ASSERT_TRUE(Read(m->front, 2, nA + 1000, 40000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sA.substr(1000, 40000)));
  ASSERT_TRUE(Read(m->front, 2, nB + 40000, 50000, s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sB.substr(40000, 50000)));
  NetworkUp();
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
}

TEST_F(CacheE2E, WritesReachTheServersFolderAfterAFlush) {
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(3, "/alice/new.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  const std::string sData = Pattern(2 * 32768 + 5000, 3);
  for (size_t i = 0; i < sData.size(); i += 10000) {
    ASSERT_TRUE(Write(m->front, 3, i, sData.substr(i, 10000))) << S(m_sErr);
  }
  ASSERT_TRUE(m->front.FlushFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/new.bin")), sData));
  // A partial write into the middle of a cached block, then the close.
  ASSERT_TRUE(Write(m->front, 3, 40000, "HELLO")) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
  std::string sWant = sData;
  sWant.replace(40000, 5, "HELLO");
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/new.bin")), sWant));
  // The listing knows the new file and its size.
  ASSERT_TRUE(m->front.GetInfo("/alice/new.bin", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, static_cast<int64_t>(sData.size()));
  EXPECT_EQ(m->Unmount(), "");
}

// Writes that grow a file past its end, leaving gaps inside a block and
// across whole blocks, with whole and partial blocks: every byte of a gap
// reads as zero, locally and on the server.
TEST_F(CacheE2E, WritesBeyondTheEndLeaveZerosInTheGaps) {
  struct {
    const char* label;
    uint64_t posn;
    size_t size;
  } rows[] = {
      {"appends whole blocks", 2 * 32768, 3 * 32768},
      {"starts inside a block past the end", 5 * 32768 + 100, 32768},
      {"skips whole blocks, ends inside one", 9 * 32768 + 7, 2 * 32768 + 11},
      {"starts on a block, ends inside the next", 13 * 32768, 32768 + 5},
  };
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(4, "/alice/grow.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  std::string sWant = Pattern(2 * 32768 - 300, 9);
  ASSERT_TRUE(Write(m->front, 4, 0, sWant)) << S(m_sErr);
  for (const auto& r : rows) {
    const std::string sData = Pattern(r.size, static_cast<int>(r.posn));
    ASSERT_TRUE(Write(m->front, 4, r.posn, sData)) << r.label << ": " << S(m_sErr);
    if (sWant.size() < r.posn) sWant.resize(r.posn, '\0');
    sWant.replace(r.posn, sData.size(), sData);
    std::string s;
    ASSERT_TRUE(Read(m->front, 4, 0, static_cast<uint32_t>(sWant.size()), s)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(s, sWant)) << r.label;
  }
  ASSERT_TRUE(m->front.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/grow.bin")), sWant));
  EXPECT_EQ(m->Unmount(), "");
}

// Cache keys follow the case rule the server announces for its file
// system, never the local volume's: two names that differ in case are two
// entries exactly when the server tells them apart.
TEST_F(CacheE2E, NamesFollowTheServersCaseRule) {
  WriteFile(m_dir.File("alice/A.txt"), "upper");
  WriteFile(m_dir.File("alice/a.txt"), "lower!");
  auto m = Mount();
  const bool bCaseSensitive = m->remote.GetBool(QzFsProp_CaseSensitive);
  EXPECT_EQ(m->data.m_caseSensitive, bCaseSensitive);
  TAV::CTavList<CFileInfo> items;
  ASSERT_TRUE(m->front.ListDir("/alice", false, items, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(items.GetCount(), bCaseSensitive ? 2u : 1u);
  CFileInfo info;
  ASSERT_TRUE(m->front.GetInfo("/alice/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  if (bCaseSensitive) {
    EXPECT_EQ(info.size, 6);
    ASSERT_TRUE(m->front.GetInfo("/alice/A.txt", info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(info.size, 5);
  }
  EXPECT_FALSE(m->front.GetInfo("/alice/missing.txt", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
}

TEST_F(CacheE2E, NameOperationsPatchTheCachedTree) {
  WriteFile(m_dir.File("alice/f.txt"), "data");
  auto m = Mount();
  TAV::CTavList<CFileInfo> items;
  ASSERT_TRUE(m->front.ListDir("/alice", false, items, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.MakeFolder("/alice/sub", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.MoveFile("/alice/f.txt", "/alice/sub/g.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/sub/g.txt")), "data");
  CFileInfo info;
  EXPECT_FALSE(m->front.GetInfo("/alice/f.txt", info, m_err, m_sErr));
  ASSERT_TRUE(m->front.GetInfo("/alice/sub/g.txt", info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.DeleteFile("/alice/sub/g.txt", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.DeleteFolder("/alice/sub", m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Exists(m_dir.File("alice/sub")));
  ASSERT_TRUE(m->front.ListDir("/alice", false, items, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(items.GetCount(), 0u);
}

// A mode set on a file that still has unsent writes, and on a folder,
// lands on the server's folder with the whole data, and the cached records
// show it; an owner the server refuses is not shown, one it takes is.
TEST_F(CacheE2E, ModesAndOwnersReachTheServerAndTheCachedTree) {
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(4, "/alice/f.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  const std::string sData = Pattern(5 * 32768 + 123, 5);
  ASSERT_TRUE(Write(m->front, 4, 0, sData)) << S(m_sErr);
  ASSERT_TRUE(m->front.SetAttributes("/alice/f.bin", QzAttr_UnixBits | 0600, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.MakeFolder("/alice/d", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.SetAttributes("/alice/d", QzAttr_UnixBits | 0750, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/f.bin")), sData));
  for (const auto& [pszName, nMode] : {std::pair{"f.bin", 0600u}, std::pair{"d", 0750u}}) {
    struct stat st;
    ASSERT_EQ(stat(m_dir.File(std::string("alice/") + pszName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, nMode) << pszName << " on the server's disk";
    ASSERT_TRUE(m->front.GetInfo(C(std::string("/alice/") + pszName), info, m_err, m_sErr));
    EXPECT_EQ(info.dwBitAttrs & 07777, nMode) << pszName << " in the cached tree";
  }
  if (geteuid() != 0) {
    EXPECT_EQ(m->Unmount(), "");
    GTEST_SKIP() << "changing owners needs root";
  }
  EXPECT_FALSE(m->front.SetFileOwner("/alice/f.bin", "1234:4321", m_err, m_sErr));
  ASSERT_TRUE(m->front.GetInfo("/alice/f.bin", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(info.sOwner).find("1234"), std::string::npos) << S(info.sOwner);
  g_bLocalFsAllowOwnerChange = true;
  const bool bOk = m->front.SetFileOwner("/alice/f.bin", "1234:", m_err, m_sErr);
  g_bLocalFsAllowOwnerChange = false;
  ASSERT_TRUE(bOk) << S(m_sErr);
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("alice/f.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 0u) << "an empty group keeps the item's group";
  ASSERT_TRUE(m->front.GetInfo("/alice/f.bin", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(info.sOwner), "1234:root");
  EXPECT_EQ(m->Unmount(), "");
}

// A new mount on the same cache folder (a client restart) finds the
// blocks it cached before: a warm read moves almost nothing over the wire.
TEST_F(CacheE2E, CachedBlocksSurviveAClientRestart) {
  const std::string sData = Pattern(20 * 32768, 4);
  WriteFile(m_dir.File("alice/keep.bin"), sData);
  // A version whose time is past: what is fetched of it is kept as is.
  Age(m_dir.File("alice/keep.bin"), 60);
  {
    auto m = Mount();
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(4, "/alice/keep.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
    std::string s;
    ASSERT_TRUE(Read(m->front, 4, 0, static_cast<uint32_t>(sData.size()), s)) << S(m_sErr);
    ASSERT_TRUE(SameBytes(s, sData));
    ASSERT_TRUE(m->front.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->Unmount(), "");
  }
  EXPECT_TRUE(TavIsFile(C(m_sCache + ".zemo.cache/alice/keep.bin.table")));
  // The table is saved more than once on the way: the old one is swapped
  // out and removed, not left under the temporary name.
  EXPECT_FALSE(TavIsFile(C(m_sCache + ".zemo.cache/alice/keep.bin.table.tmp")));
  auto m = Mount();
  const int64_t nBefore = m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToClient)];
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(5, "/alice/keep.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m->front, 5, 0, static_cast<uint32_t>(sData.size()), s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sData));
  const int64_t nMoved = m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToClient)] - nBefore;
  EXPECT_LT(nMoved, static_cast<int64_t>(sData.size()) / 4) << "served from the disk cache";
  ASSERT_TRUE(m->front.CloseFile(5, m_err, m_sErr)) << S(m_sErr);
}

// The mounter's own thread has a front without a remote file system: it
// answers from the cache and refuses what needs the server with kind 16.
TEST_F(CacheE2E, ACacheOnlyFrontRefusesWhatNeedsTheServer) {
  WriteFile(m_dir.File("alice/c.txt"), "cached");
  auto m = Mount();
  TAV::CTavList<CFileInfo> items;
  ASSERT_TRUE(m->front.ListDir("/alice", false, items, m_err, m_sErr)) << S(m_sErr);
  CCacheFileSys cacheOnly;
  cacheOnly.InitCacheFileSys(m->data, nullptr, nullptr, nullptr, C(m_sCache), ~0ULL, ~0ULL,
                             nullptr);
  QzFolderCoords coords;
  ASSERT_TRUE(cacheOnly.ConnectFS(coords, nullptr, m_err, m_sErr));
  ASSERT_TRUE(cacheOnly.ListDir("/alice", false, items, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(items.GetCount(), 1u);
  CFileInfo info;
  EXPECT_FALSE(cacheOnly.OpenFile(9, "/alice/c.txt", 8, info, m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 16);
  EXPECT_FALSE(cacheOnly.ListDir("/bob", false, items, m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 16) << S(m_sErr);
  EXPECT_FALSE(cacheOnly.MakeFolder("/alice/x", m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 16);
  EXPECT_FALSE(cacheOnly.DeleteFile("/alice/c.txt", m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 16);
  EXPECT_TRUE(Exists(m_dir.File("alice/c.txt")));
  // With caching switched off it still has no server to pass calls to.
  ASSERT_TRUE(m->data.DisableCache(true, m_err, m_sErr));
  EXPECT_FALSE(cacheOnly.OpenFile(9, "/alice/c.txt", 8, info, m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 16);
  ASSERT_TRUE(m->data.DisableCache(false, m_err, m_sErr));
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

// A file made through one front while another front's listing of its
// folder is on its way back (the server answered before the file
// existed) is still found afterwards: the older listing never replaces
// the folder's entries.
TEST_F(CacheE2E, AFileMadeWhileItsFolderIsListedIsNotLost) {
  ASSERT_EQ(mkdir(m_dir.File("alice/dir").c_str(), 0755), 0);
  auto m = Mount();  // through the proxy
  QzspFileSys remote2;
  CCacheFileSys front2;
  std::string sWhy;
  ASSERT_TRUE(ConnectMount(m->data, remote2, front2, nullptr, AliceCoords(m_nPort), m_sCache, sWhy))
      << sWhy;
  m_proxy.SetDelay(EFaultDir::kToClient, 400);
  TAV::CTavList<CFileInfo> items;
  bool bListed = false;
  TavTermErr eList;
  CStr sList;
  std::thread lister([&] { bListed = m->front.ListDir("/alice/dir", false, items, eList, sList); });
  const bool bAnswered = m_proxy.WaitFor(
      [](const CFaultProxyCounts& c) { return c.nQueued[int(EFaultDir::kToClient)] > 0; }, 10000);
  CFileInfo info;
  const bool bMade = bAnswered &&
                     front2.OpenFile(7, "/alice/dir/new.txt", 516, info, m_err, m_sErr) &&
                     front2.CloseFile(7, m_err, m_sErr);
  lister.join();
  m_proxy.SetDelay(EFaultDir::kToClient, 0);
  ASSERT_TRUE(bAnswered) << "the listing never came back";
  ASSERT_TRUE(bMade) << S(m_sErr);
  ASSERT_TRUE(bListed) << S(sList);
  EXPECT_TRUE(m->front.GetInfo("/alice/dir/new.txt", info, m_err, m_sErr)) << S(m_sErr);
  front2.InitFS(false);
}

}  // namespace
}  // namespace zemo::test

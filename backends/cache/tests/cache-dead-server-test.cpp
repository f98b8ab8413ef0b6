// cache-dead-server-test.cpp: what a mounted cache gives its application
// when the server lets it down: a server that goes silent (accepts, then
// swallows everything and never closes) fails a read of an uncached block
// within the connection's time-out instead of hanging it, a file open here
// answers its size while the server is silent, and names that differ only
// in case stay two files, as on the server's Linux volume.
#include <gtest/gtest.h>

#include <chrono>

#include "backends/cache/tests/cache-test-mount.h"

namespace zemo::test {
namespace {

class CacheDeadServer : public CacheE2E {
 protected:
  // A mount like `Mount`, with the connection's network time-out
  // `nTimeoutSec` seconds.
  std::unique_ptr<CTestMount> MountWithTimeout(int nTimeoutSec) {
    auto p = std::make_unique<CTestMount>();
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(m_proxy.Port()) + "/");
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    coords.conn.m_nonper.m_nReconnectSeconds = 2;
    coords.conn.m_nonper.m_nTimeoutSeconds = nTimeoutSec;
    EXPECT_TRUE(p->remote.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
    p->front.InitCacheFileSys(p->data, &p->remote, nullptr, nullptr, C(m_sCache), ~0ULL, ~0ULL,
                              nullptr);
    EXPECT_TRUE(p->front.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
    return p;
  }
};

// The bound of 3 times the time-out only catches a hang; the read must
// fail with a network error, never succeed with made-up data.
TEST_F(CacheDeadServer, SilentServerFailsAnUncachedReadWithinTheTimeout) {
  constexpr int kTimeout = 1;
  const std::string sData = Pattern(40 * 32768);
  WriteFile(m_dir.File("alice/far.bin"), sData);
  auto m = MountWithTimeout(kTimeout);
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/far.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  m_proxy.BlackHole();
  std::string s;
  const auto tStart = std::chrono::steady_clock::now();
  EXPECT_FALSE(Read(m->front, 1, sData.size() - 32768, 32768, s)) << "a silent server served data";
  const auto nTook = std::chrono::steady_clock::now() - tStart;
  EXPECT_NE(m_err, TavTErr_None) << S(m_sErr);
  EXPECT_LT(nTook, std::chrono::seconds(3 * kTimeout)) << "the read hung: " << S(m_sErr);
  m_proxy.CutAll(EFaultCut::kReset);
  m->front.CloseFile(1, m_err, m_sErr);
  m->Unmount();
}

// A database asks for its journal's size between the journal's writes:
// the file open here answers with its own size, also while the server is
// silent after a write, and nothing is lost once the server is back. The
// bound of the time-out only catches a wait for the server.
TEST_F(CacheDeadServer, AFileOpenHereAnswersItsSizeWithoutWaitingForItsWrites) {
  constexpr int kTimeout = 2;
  WriteFile(m_dir.File("alice/journal.bin"), "");
  auto m = MountWithTimeout(kTimeout);
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/journal.bin", 16 | 2, info, m_err, m_sErr))
      << S(m_sErr);
  // The first write lands, so the write-behind's connection stands when
  // the server goes silent and the second write waits on it.
  ASSERT_TRUE(Write(m->front, 1, 0, "the")) << S(m_sErr);
  ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
  m_proxy.BlackHole();
  ASSERT_TRUE(Write(m->front, 1, 3, " journal")) << S(m_sErr);
  const auto tStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(m->front.GetInfo("/alice/journal.bin", info, m_err, m_sErr)) << S(m_sErr);
  const auto nTook = std::chrono::steady_clock::now() - tStart;
  EXPECT_EQ(info.size, 11);
  EXPECT_LT(nTook, std::chrono::seconds(kTimeout)) << "the answer waited for the server";
  m_proxy.CutAll(EFaultCut::kReset);
  ASSERT_TRUE(m_proxy.Normal());
  EXPECT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
  EXPECT_EQ(ReadFile(m_dir.File("alice/journal.bin")), "the journal");
}

// The server's volume tells "A.txt" from "a.txt": through the cache they
// are two files with their own contents, and writing one leaves the other.
TEST_F(CacheDeadServer, NamesThatDifferInCaseStayTwoFiles) {
  WriteFile(m_dir.File("alice/A.txt"), "upper");
  WriteFile(m_dir.File("alice/a.txt"), "lower!");
  auto m = Mount();
  EXPECT_TRUE(m->remote.GetBool(QzFsProp_CaseSensitive));
  EXPECT_TRUE(m->data.m_caseSensitive);
  TAV::CTavList<CFileInfo> items;
  ASSERT_TRUE(m->front.ListDir("/alice", false, items, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(items.GetCount(), 2u);
  const struct {
    const char* pszPath;
    uint64_t nDescr;
    const char* pszData;
  } cases[] = {{"/alice/A.txt", 1, "upper"}, {"/alice/a.txt", 2, "lower!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(c.nDescr, c.pszPath, 8, info, m_err, m_sErr)) << S(m_sErr);
    std::string s;
    ASSERT_TRUE(Read(m->front, c.nDescr, 0, 100, s)) << S(m_sErr);
    EXPECT_EQ(s, c.pszData);
    ASSERT_TRUE(m->front.CloseFile(c.nDescr, m_err, m_sErr)) << S(m_sErr);
  }
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(3, "/alice/a.txt", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 3, 0, "LOWER!")) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Unmount(), "");
  EXPECT_EQ(ReadFile(m_dir.File("alice/a.txt")), "LOWER!");
  EXPECT_EQ(ReadFile(m_dir.File("alice/A.txt")), "upper");
}

}  // namespace
}  // namespace zemo::test

// cache-conflict-test.cpp: what a cached file's descriptor does when the
// server's copy may have changed unseen, against the real file server
// through the fault proxy:
//  - after a send that failed, the next send first compares the server's
//    copy with what the cache last knew: another writer's version is a
//    conflict (the server keeps it, the local data goes to a conflict copy,
//    the flush fails, the descriptor writes no more), while our own write
//    that arrived without its answer is told apart and simply sent again;
//  - data fetched within seconds of its version's time is fetched anew at
//    the next open (also after a client restart), since a version of the
//    same size and second looks unchanged; data of a settled version is
//    served from the cache without asking again, also after our own write
//    gave the file a new time;
//  - a close that answers with another client's version drops the blocks
//    of the version before, and their check;
//  - every conflict keeps its own copy, also two of one file in a second.
#include <sys/time.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "backends/cache/tests/cache-test-mount.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-stream.h"

namespace zemo::test {
namespace {

TEST(CacheRacyVersion, DataIsTrustedFromTwoSecondsAfterItsVersionsTime) {
  const uint32_t t = 1766150000;
  struct {
    const char* label;
    uint32_t modTime, at;
    bool bRacy;
  } const kCases[] = {
      {"fetched in the version's second", t, t, true},
      {"two seconds after", t, t + 2, true},
      {"three seconds after", t, t + 3, false},
      {"long after", t, t + 3600, false},
      {"before it: the server's clock ahead", t, t - 30, true},
      {"a day before it: a time set by hand", t, t - 86400, false},
      {"an unknown time", 0xFFFFFFFF, t, false},
      {"no time", 0, t, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(cacheVersionIsRacy(c.modTime, c.at), c.bRacy) << c.label;
}

class CacheConflict : public CacheE2E {
 protected:
  std::string ServerFile(const std::string& sName) {
    return ReadFile(m_dir.File("alice/" + sName));
  }
  // The contents of the conflict copies of `sName` in the cache folder.
  std::vector<std::string> ConflictCopies(const std::string& sName) {
    const std::string sFolder = m_sCache + ".zemo.cache/alice";
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr text;
    std::vector<std::string> out;
    if (!QzListDir(C(sFolder), list, err, text)) return out;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
      const std::string s = S(list.GetNext(pos).sNameA);
      if (s.rfind(sName + ".conflict-", 0) == 0 && s.find(".table") == std::string::npos)
        out.push_back(ReadFile(sFolder + "/" + s));
    }
    return out;
  }
  // The names in the cache folder of "/alice".
  std::vector<std::string> CacheNames() {
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr text;
    std::vector<std::string> out;
    if (!QzListDir(C(m_sCache + ".zemo.cache/alice"), list, err, text)) return out;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
      out.push_back(S(list.GetNext(pos).sNameA));
    return out;
  }
  // Sets the server file's modification time to `t`.
  void SetTime(const std::string& sName, time_t t) {
    const struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(m_dir.File("alice/" + sName).c_str(), tv), 0);
  }
};

// The descriptor reads the whole file, writes its first block, and the
// flush fails with the network down. Then the server's copy becomes
// `sServer` (our write without its answer, or another writer's version),
// and a flush once the network is back decides.
TEST_F(CacheConflict, AfterAFailedSendTheServersCopyIsComparedBeforeBlocksGoAgain) {
  const std::string sOld = Pattern(2 * 32768, 3), sOurs(32768, 'N');
  const std::string sOursArrived = sOurs + sOld.substr(32768);
  struct {
    const char* label;
    std::string sServer;
    bool bConflict;
  } const kCases[] = {
      {"our write arrived, its answer was lost", sOursArrived, false},
      {"another writer's version of the same size", std::string(2 * 32768, 'T'), true},
      {"another writer's version of another size", "theirs, shorter", true},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string sName = "c" + std::to_string(n++) + ".bin";
    WriteFile(m_dir.File("alice/" + sName), sOld);
    SetTime(sName, time(nullptr) - 100);
    auto m = Mount();
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(1, C("/alice/" + sName), 8 | 2, info, m_err, m_sErr))
        << S(m_sErr);
    std::string s;
    ASSERT_TRUE(Read(m->front, 1, 0, static_cast<uint32_t>(sOld.size()), s)) << S(m_sErr);
    ASSERT_TRUE(Write(m->front, 1, 0, sOurs)) << S(m_sErr);
    NetworkDown();
    EXPECT_FALSE(m->front.FlushFile(1, m_err, m_sErr)) << "nothing reached the server";
    WriteFile(m_dir.File("alice/" + sName), c.sServer);
    NetworkUp();
    const bool bFlushed = m->front.FlushFile(1, m_err, m_sErr);
    if (!c.bConflict) {
      EXPECT_TRUE(bFlushed) << S(m_sErr);
      EXPECT_TRUE(SameBytes(ServerFile(sName), sOursArrived));
      EXPECT_TRUE(ConflictCopies(sName).empty());
      EXPECT_EQ(m->Errors().find("conflict"), std::string::npos) << m->Errors();
      ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
      continue;
    }
    EXPECT_FALSE(bFlushed) << "the local data did not reach the file";
    EXPECT_NE(S(m_sErr).find("conflict"), std::string::npos) << S(m_sErr);
    EXPECT_NE(m->Errors().find("conflict: /alice/" + sName), std::string::npos) << m->Errors();
    EXPECT_FALSE(Write(m->front, 1, 32768, "more")) << "a write after the conflict was taken";
    EXPECT_FALSE(m->front.FlushFile(1, m_err, m_sErr)) << "a later flush reported success";
    ASSERT_TRUE(Read(m->front, 1, 0, static_cast<uint32_t>(sOld.size()), s)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(s, c.sServer)) << "the descriptor serves the server's version";
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(ServerFile(sName), c.sServer)) << "the other writer's copy was kept";
    const std::vector<std::string> copies = ConflictCopies(sName);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(SameBytes(copies[0], sOursArrived)) << "the local data is in the conflict copy";
  }
}

// A version is cached by a read; another version of the same size and the
// same second replaces it on the server; the next open reads it again.
TEST_F(CacheConflict, DataFetchedWithinSecondsOfItsVersionsTimeIsFetchedAnewAtTheNextOpen) {
  struct {
    const char* label;
    int nAge;  // seconds the version's time lies before now
    bool bRestart;
    bool bSeen;  // the new version is read
  } const kCases[] = {
      {"a version of just now (the server's clock ahead)", -30, false, true},
      {"the same across a client restart", -30, true, true},
      {"a version of long ago: served from the cache", 100, false, false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string sName = "r" + std::to_string(n++) + ".bin";
    const std::string sFirst(5000, 'A'), sSecond(5000, 'B');
    const time_t t = time(nullptr) - c.nAge;
    WriteFile(m_dir.File("alice/" + sName), sFirst);
    SetTime(sName, t);
    auto m = Mount();
    CFileInfo info;
    std::string s;
    ASSERT_TRUE(m->front.OpenFile(1, C("/alice/" + sName), 8, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Read(m->front, 1, 0, 5000, s)) << S(m_sErr);
    ASSERT_EQ(s, sFirst);
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    if (c.bRestart) {
      EXPECT_EQ(m->Unmount(), "");
      m = Mount();
    }
    WriteFile(m_dir.File("alice/" + sName), sSecond);
    SetTime(sName, t);
    ASSERT_TRUE(m->front.OpenFile(2, C("/alice/" + sName), 8, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Read(m->front, 2, 0, 5000, s)) << S(m_sErr);
    EXPECT_EQ(s, c.bSeen ? sSecond : sFirst);
    ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->Unmount(), "");
  }
}

// A descriptor (a reader's, or a writer's whose blocks are all sent) is
// open while another client replaces the file on the server (its close
// reaches the server only after the other's write began: the kernel sends
// it after close(2) has returned). The close
// answers with the new version's size and time; the blocks cached of the
// version before are not taken for it: the next open reads the new
// version whole, never the old blocks under the new size and time. When
// the close saw the empty file of the writer's truncating open, the
// writer's data that follows (same size and second as the version before)
// is read at the next open: the check of the version before does not
// count for the size the close brought.
TEST_F(CacheConflict, ACloseThatSeesAnotherClientsVersionDropsTheBlocksOfTheOneBefore) {
  const std::string sFirst(5000, 'A');
  struct {
    const char* label;
    bool bWriter;         // the descriptor wrote the first version itself
    std::string sSecond;  // on the server at the close
    int nAge;             // seconds the second version's time lies before now
    std::string sThird;   // on the server after the close, when given
  } const kCases[] = {
      {"a larger version", false, std::string(70000, 'B'), 50, ""},
      {"a shorter version", false, std::string(3000, 'B'), 50, ""},
      {"a version of the same size and another second", false, std::string(5000, 'B'), 50, ""},
      {"the writer's truncation, then its data of the same second", false, "", 100,
       std::string(5000, 'B')},
      {"the same after our own write", true, "", 100, std::string(5000, 'B')},
      {"a larger version after our own write", true, std::string(70000, 'B'), 50, ""},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string sName = "c" + std::to_string(n++) + ".bin";
    const time_t t = time(nullptr);
    WriteFile(m_dir.File("alice/" + sName), sFirst);
    SetTime(sName, t - 100);  // a settled version: no refetch of racy data
    auto m = Mount();
    CFileInfo info;
    std::string s;
    if (c.bWriter) {
      WriteFile(m_dir.File("alice/" + sName), "");
      ASSERT_TRUE(m->front.OpenFile(1, C("/alice/" + sName), 8 | 2, info, m_err, m_sErr))
          << S(m_sErr);
      ASSERT_TRUE(Write(m->front, 1, 0, sFirst)) << S(m_sErr);
      ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
      ASSERT_TRUE(SameBytes(ServerFile(sName), sFirst));
    } else {
      ASSERT_TRUE(m->front.OpenFile(1, C("/alice/" + sName), 8, info, m_err, m_sErr)) << S(m_sErr);
      ASSERT_TRUE(Read(m->front, 1, 0, 5000, s)) << S(m_sErr);
      ASSERT_EQ(s, sFirst);
    }
    WriteFile(m_dir.File("alice/" + sName), c.sSecond);
    SetTime(sName, t - c.nAge);
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    const std::string& sNow = c.sThird.empty() ? c.sSecond : c.sThird;
    if (!c.sThird.empty()) {
      WriteFile(m_dir.File("alice/" + sName), c.sThird);
      SetTime(sName, t - c.nAge);
    }
    ASSERT_TRUE(m->front.OpenFile(2, C("/alice/" + sName), 8, info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(info.size, static_cast<int64_t>(c.sSecond.size())) << "the size the close brought";
    ASSERT_TRUE(Read(m->front, 2, 0, 100000, s)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(s, sNow)) << "first byte " << (s.empty() ? '-' : s[0]);
    ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->Unmount(), "");
  }
}

// Our own confirmed write gives the file a time of just now, but the
// blocks fetched of the settled version before it stay trusted: a new
// open reads them from the cache.
TEST_F(CacheConflict, OurOwnWriteLeavesTheBlocksFetchedOfASettledVersionTrusted) {
  const std::string sData = Pattern(20 * 32768, 5), sOurs(32768, 'W');
  WriteFile(m_dir.File("alice/w.bin"), sData);
  SetTime("w.bin", time(nullptr) - 100);
  auto m = Mount();
  CFileInfo info;
  std::string s;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/w.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Read(m->front, 1, 0, static_cast<uint32_t>(sData.size()), s)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 1, 0, sOurs)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  const int64_t nBefore = m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToClient)];
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/w.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Read(m->front, 2, 0, static_cast<uint32_t>(sData.size()), s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sOurs + sData.substr(sOurs.size())));
  const int64_t nMoved = m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToClient)] - nBefore;
  EXPECT_LT(nMoved, static_cast<int64_t>(sData.size()) / 4) << "served from the cache";
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
}

// Regression: a conflict copy was named to the second and opened without
// truncation, so a second conflict of the same file within that second
// wrote into the first one's copy, and its table was written in place.
// Two rounds, each quick: unsent blocks, then another writer's version.
TEST_F(CacheConflict, TwoConflictsOfOneFileInOneSecondKeepTwoIntactCopies) {
  WriteFile(m_dir.File("alice/two.bin"), Pattern(2 * 32768, 11));
  SetTime("two.bin", time(nullptr) - 100);
  const std::string sFirst(32768, 'L'), sSecond(32768 + 5, 'M');
  const struct {
    const std::string& sOurs;
    std::string sTheirs;
    std::string sCopy;  // what the copy must hold
    uint64_t nUnsent;   // the blocks its table lists as unsent
  } kRounds[] = {
      {sFirst, "the server's second version", sFirst + std::string(32768, '\0'), 1},
      {sSecond, "the server's third version, longer", sSecond, 2},
  };
  auto m = Mount();
  uint64_t nDescr = 1;
  for (const auto& r : kRounds) {
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(nDescr, "/alice/two.bin", 8 | 2, info, m_err, m_sErr))
        << S(m_sErr);
    ASSERT_TRUE(Write(m->front, nDescr, 0, r.sOurs)) << S(m_sErr);
    WriteFile(m_dir.File("alice/two.bin"), r.sTheirs);
    // The next open sees the change under the unsent blocks.
    ASSERT_TRUE(m->front.OpenFile(nDescr + 1, "/alice/two.bin", 8, info, m_err, m_sErr))
        << S(m_sErr);
    ASSERT_TRUE(m->front.CloseFile(nDescr + 1, m_err, m_sErr)) << S(m_sErr);
    m->front.CloseFile(nDescr, m_err, m_sErr);  // its writes went to the copy
    EXPECT_EQ(ServerFile("two.bin"), r.sTheirs);
    nDescr += 2;
  }
  const std::string sFolder = m_sCache + ".zemo.cache/alice/";
  std::vector<std::string> copies;
  for (const std::string& sName : CacheNames()) {
    EXPECT_EQ(sName.find(".tmp"), std::string::npos) << "a temporary file left: " << sName;
    if (sName.rfind("two.bin.conflict-", 0) == 0 && sName.find(".table") == std::string::npos) {
      copies.push_back(sName);
    }
  }
  ASSERT_EQ(copies.size(), 2u) << m->Errors();
  std::vector<bool> matched(2, false);
  for (const std::string& sName : copies) {
    SCOPED_TRACE(sName);
    const std::string sBytes = ReadFile(sFolder + sName);
    CCacheFileData probe(nullptr, nullptr);
    TavFileStream stream(C(sFolder + sName + ".table"));
    ASSERT_TRUE(stream.Open(true, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(probe.GetTic(stream, m_err, m_sErr)) << S(m_sErr);
    for (size_t i = 0; i < 2; i++) {
      if (sBytes != kRounds[i].sCopy) continue;
      matched[i] = true;
      EXPECT_EQ(probe.countDirtyBlocks(), kRounds[i].nUnsent);
    }
  }
  EXPECT_TRUE(matched[0]) << "the first conflict's copy is not intact";
  EXPECT_TRUE(matched[1]) << "the second conflict's copy is not intact";
}

}  // namespace
}  // namespace zemo::test

// server-sessions-wire-test.cpp: sequence numbers and bounds through the
// whole server: "x-tav-seqno" values at and past the extremes posted raw
// by curl, parsed by the request loop and answered by the sequence check
// (under the sanitizers, so an overflow would end the test), and open
// files past the per-user bound refused to our QZTP client in every
// session of the user while another user is served, and idle sessions'
// stored replies giving way to another user at the server's bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fileserver/qz-server-bounds.h"
#include "fileserver/tests/main-server-test-util.h"
#include "fileserver/tests/server-sessions-test-util.h"

namespace zemo::test {
namespace {

struct SeqStep {
  const char* pszSeq;   // "x-tav-seqno" as sent
  bool bRepeat;         // the same request as the step before
  int nStatus;          // the answer
  const char* pszText;  // in the answer's head; "" for none
};

struct SeqCase {
  const char* pszLabel;
  std::vector<SeqStep> steps;
};

class SeqNoWire : public FileServerE2E {
 protected:
  // `sVerb` on `sPath` in `sSession` with "x-tav-seqno" `sSeq`, as
  // alice with Digest.
  CCurlResult Post(const std::string& sSession, const std::string& sSeq, const std::string& sVerb,
                   const std::string& sPath) {
    return Curl({"--digest", "-u", "alice:alice-pw", "-H", "user: alice", "-H", "uri: " + sPath,
                 "-H", "x-tav-session: " + sSession, "-H", "x-tav-seqno: " + sSeq, "-d", "",
                 Url("/" + sVerb)});
  }
};

TEST_F(SeqNoWire, SequenceNumbersAtAndPastTheExtremesAreAnsweredNeverOverflowed) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  const SeqCase cases[] = {
      {"one, the number the Connect took", {{"1", false, 200, ""}}},
      {"zero", {{"0", false, 500, "(deleted already) 0 < 1"}}},
      {"the largest, repeated, then a small number",
       {{"2147483646", false, 200, ""}, {"2147483646", true, 200, ""}, {"2", false, 200, ""}}},
      {"one past the largest, then a small number",
       {{"2147483647", false, 500, "(bad sequence number 2147483647)"}, {"2", false, 200, ""}}},
      {"saturated by the request loop after the largest",
       {{"2147483646", false, 200, ""},
        {"2147483648", false, 500, "(bad sequence number 2147483648)"}}},
      {"huge", {{"99999999999999999999", false, 500, "(bad sequence number 99999999999"}}},
      {"negative", {{"-3", false, 500, "(bad sequence number -3)"}}},
      {"garbage suffix", {{"5abc", false, 500, "(bad sequence number 5abc)"}}},
  };
  int nCase = 0;
  for (const SeqCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const std::string sSession = "S-seq-" + std::to_string(++nCase);
    ASSERT_EQ(200, Post(sSession, "1", "Connect", "/").nStatus);
    std::string sFolder;
    int nStep = 0;
    for (const SeqStep& step : c.steps) {
      SCOPED_TRACE(step.pszSeq);
      if (!step.bRepeat)
        sFolder = "alice/c" + std::to_string(nCase) + "-" + std::to_string(++nStep);
      CCurlResult r = Post(sSession, step.pszSeq, "MakeFolder", "/" + sFolder);
      EXPECT_EQ(step.nStatus, r.nStatus) << r.sHead;
      EXPECT_TRUE(r.HasHeaderLine(step.pszText)) << r.sHead;
      // Refused numbers run nothing; a repeat is answered from the store
      // (a second run would fail: the folder is there).
      EXPECT_EQ(step.nStatus == 200, Exists(m_dir.File(sFolder))) << sFolder;
    }
  }
}

class OpenFilesWire : public FileServerE2E {
 protected:
  CQztpResult Open(CQztpClient& client, const std::string& sFile, int nDix) {
    return client.Call("OpenFile", "/" + sFile,
                       {{"dix", std::to_string(nDix)}, {"rws-mode", "66"}});
  }
};

TEST_F(OpenFilesWire, OpenFilesPastTheUserBoundAreRefusedInEverySessionOfTheUser) {
  QzServerBounds bounds;
  bounds.nOpenFilesPerUser = 2;
  BoundsScope scope(bounds);
  CQztpClient first, second, bob;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(first, "alice"));
  ASSERT_NO_FATAL_FAILURE(OpenConnected(second, "alice"));
  ASSERT_NO_FATAL_FAILURE(OpenConnected(bob, "bob"));
  ASSERT_TRUE(Open(first, "alice/f1", 1).bOk);
  ASSERT_TRUE(Open(first, "alice/f2", 2).bOk);
  for (CQztpClient* p : {&first, &second}) {
    CQztpResult r = Open(*p, "alice/f3", 3);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(kQzBoundStatus, r.nStatus);
    EXPECT_NE(std::string::npos, r.sErr.find("too many open files for this user (bound 2)"))
        << r.sErr;
  }
  EXPECT_FALSE(Exists(m_dir.File("alice/f3")));
  EXPECT_TRUE(Open(bob, "bob/g1", 1).bOk);
  ASSERT_TRUE(first.Call("CloseFile", "/alice/f1", {{"dix", "1"}}).bOk);
  EXPECT_TRUE(Open(second, "alice/f3", 3).bOk);
}

// Past the user's bound on sessions, a new session takes the place of an
// idle one; when every session of the user has a file open, the new one is
// refused with the bound's answer, and another user is still served.
TEST_F(OpenFilesWire, SessionsPastTheUserBoundAreRefusedWhenNoneIsIdle) {
  QzServerBounds bounds;
  bounds.nSessionsPerUser = 2;
  BoundsScope scope(bounds);
  CQztpClient first, second, third, bob;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(first, "alice"));
  ASSERT_NO_FATAL_FAILURE(OpenConnected(second, "alice"));
  ASSERT_TRUE(Open(first, "alice/f1", 1).bOk);
  ASSERT_TRUE(Open(second, "alice/f2", 1).bOk);
  ASSERT_TRUE(third.Open(m_nPort, "alice", "alice-pw"));
  CQztpResult r = third.Call("Connect", "/");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(kQzBoundStatus, r.nStatus);
  EXPECT_NE(std::string::npos, r.sErr.find("bound 2")) << r.sErr;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(bob, "bob"));
  ASSERT_TRUE(first.Call("CloseFile", "/alice/f1", {{"dix", "1"}}).bOk);
  CQztpClient fourth;
  EXPECT_NO_FATAL_FAILURE(OpenConnected(fourth, "alice"));
}

// Regression: four users' idle sessions with their stored replies filled
// the server's bound, and a fifth user's "OpenFile" and "ReadBufPosn" got
// 503 "stored replies on this server reached their bound". The oldest
// replies of idle sessions go first.
TEST_F(OpenFilesWire, IdleSessionsAtTheServersStoredBytesBoundGiveWayToAnotherUser) {
  constexpr int kRead = 64 * 1024;
  const std::string sData(kRead, 'd');
  const std::vector<std::string> fillers = {"ua", "ub", "uc", "ud"};
  for (const std::string& sUser : fillers) {
    ASSERT_EQ(0, mkdir(m_dir.File(sUser).c_str(), 0755));
    WriteFile(m_dir.File(sUser + "/data"), sData);
    AddUser(sUser, sUser + "-pw", m_dir.File(sUser));
  }
  ASSERT_EQ(0, mkdir(m_dir.File("ue").c_str(), 0755));
  WriteFile(m_dir.File("ue/data"), sData);
  AddUser("ue", "ue-pw", m_dir.File("ue"));
  auto OpenToRead = [](CQztpClient& client, const std::string& sUser) {
    return client.Call("OpenFile", "/" + sUser + "/data", {{"dix", "1"}, {"rws-mode", "0"}});
  };
  auto Read = [&](CQztpClient& client, const std::string& sUser) {
    return client.Call("ReadBufPosn", "/" + sUser + "/data",
                       {{"dix", "1"}, {"position", "0"}, {"length", std::to_string(kRead)}});
  };
  auto Stored = [](const std::string& sUser) {
    return QzFindOrCreateServerUser(C(sUser), nullptr)->Usage->StoredBytes.load();
  };
  // Three idle sessions per user, oldest first, each holding its reads.
  std::vector<std::unique_ptr<CQztpClient>> idle;
  for (const std::string& sUser : fillers)
    for (int n = 0; n < 3; n++) {
      idle.push_back(std::make_unique<CQztpClient>());
      ASSERT_NO_FATAL_FAILURE(OpenConnected(*idle.back(), sUser));
      ASSERT_TRUE(OpenToRead(*idle.back(), sUser).bOk);
      CQztpResult r = Read(*idle.back(), sUser);
      ASSERT_TRUE(r.bOk) << r.sErr;
      ASSERT_TRUE(r.sBody == sData) << r.sBody.size() << " bytes read";
    }
  const int64_t nFirstBefore = Stored("ua"), nLastBefore = Stored("ud");
  ASSERT_GE(nFirstBefore, 3 * kRead);
  QzServerBounds bounds;
  bounds.nStoredBytesServer = QzServerUsage().StoredBytes.load();
  BoundsScope scope(bounds);

  CQztpClient eve;
  ASSERT_NO_FATAL_FAILURE(OpenConnected(eve, "ue"));
  CQztpResult r = OpenToRead(eve, "ue");
  EXPECT_TRUE(r.bOk) << r.nStatus << " " << r.sErr;
  for (int n = 0; n < 3; n++) {
    r = Read(eve, "ue");
    EXPECT_TRUE(r.bOk) << r.nStatus << " " << r.sErr;
    EXPECT_TRUE(r.sBody == sData) << r.sBody.size() << " bytes read";
  }
  // The oldest idle replies went, the newest stayed.
  EXPECT_LT(Stored("ua"), nFirstBefore);
  EXPECT_EQ(nLastBefore, Stored("ud"));
  EXPECT_GE(Stored("ue"), kRead);
}

}  // namespace
}  // namespace zemo::test

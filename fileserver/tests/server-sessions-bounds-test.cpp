// Covers the bounds per user and per server: sessions (a new one takes the
// place of the oldest idle one, and is refused only when none is idle),
// stored reply bytes (at the server's bound the oldest replies of idle
// sessions go first, whoever's; a session gives up its own oldest replies,
// a file verb is refused when it has none left, the replies kept are still
// resent), and open files on a real home file system, each refusal with
// its kind and a text that names the bound while another user is served.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fileserver/tests/server-sessions-test-util.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using CSessionPtr = CRefCountingPtr<QmDirectOrReceiverSession>;
using zemo::test::BoundsScope;
using zemo::test::CountingVerb;
using zemo::test::GiveHomeFs;
using zemo::test::LogKeeper;
using zemo::test::OpenUnder;
using zemo::test::RegistryTest;
using zemo::test::RunTxn;
using zemo::test::ServeVerb;
using zemo::test::TxnOutcome;
using zemo::test::VerbReply;

namespace {

std::string Text(const CStr& s) { return s.GetRawString(); }

// A session of `pszUser` through the refusing lookup, with no transaction
// holding it afterwards; null when refused (`sErr` then says why).
CSessionPtr NewIdle(const char* pszUser, const char* pszSession, TavTermErr& err, CStr& sErr,
                    ICopyCallbacks* pLog = nullptr) {
  auto spUser = QzFindOrCreateServerUser(pszUser, nullptr);
  bool bCreated = false;
  CSessionPtr sp = QzFindOrCreateServerSession(*spUser, pszSession, bCreated, pLog, err, sErr);
  if (sp) sp->BusyCount--;
  return sp;
}

bool Present(const char* pszUser, const char* pszSession) {
  auto spUser = QzFindServerUser(pszUser);
  return spUser && QzFindServerSession(*spUser, pszSession) != nullptr;
}

int64_t UserSessions(const char* pszUser) {
  return QzFindOrCreateServerUser(pszUser, nullptr)->Usage->Sessions.load();
}

TEST(ServerBounds, TheServersOpenFilesLeaveAQuarterOfTheDescriptorsFree) {
  struct rlimit lim;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &lim));
  const QzServerBounds bounds = QzGetServerBounds();
  EXPECT_GT(bounds.nOpenFilesServer, 0);
  if (lim.rlim_cur != RLIM_INFINITY) {
    EXPECT_LE(bounds.nOpenFilesServer * 4, static_cast<int64_t>(lim.rlim_cur) * 3);
  }
}

// ---------------------------------------------------------------------------
// Sessions

TEST_F(RegistryTest, ANewSessionPastTheUserBoundTakesThePlaceOfTheOldestIdleOne) {
  QzServerBounds bounds;
  bounds.nSessionsPerUser = 3;
  BoundsScope scope(bounds);
  LogKeeper log;
  TavTermErr err;
  CStr sErr;
  for (const char* psz : {"s1", "s2", "s3"}) ASSERT_TRUE(NewIdle("ivy", psz, err, sErr));
  ASSERT_TRUE(NewIdle("ivy", "s1", err, sErr));  // found again: s2 is now the oldest
  ASSERT_TRUE(NewIdle("ivy", "s4", err, sErr, &log)) << Text(sErr);
  EXPECT_FALSE(Present("ivy", "s2"));
  EXPECT_TRUE(Present("ivy", "s1") && Present("ivy", "s3") && Present("ivy", "s4"));
  EXPECT_TRUE(log.Has("Session Evicted for a New One: s2"));
  EXPECT_EQ(3, UserSessions("ivy"));
}

// What keeps a session from being taken out for a new one.
struct HeldCase {
  const char* pszLabel;
  bool bBusy;     // a transaction or relay thread holds it
  bool bWorking;  // a file verb runs on it
};

TEST_F(RegistryTest, WithNoSessionIdleANewOneIsRefusedAndAnotherUserIsServed) {
  QzServerBounds bounds;
  bounds.nSessionsPerUser = 2;
  BoundsScope scope(bounds);
  const HeldCase cases[] = {
      {"held by a transaction", true, false},
      {"file verb running", false, true},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const std::string sUser = std::string("jay-") + (c.bBusy ? "busy" : "working");
    TavTermErr err;
    CStr sErr;
    std::vector<CSessionPtr> held;
    for (const char* psz : {"a", "b"}) {
      CSessionPtr sp = NewIdle(sUser.c_str(), psz, err, sErr);
      ASSERT_TRUE(sp);
      if (c.bBusy) sp->BusyCount++;
      if (c.bWorking) sp->FileSession()->m_nWorking++;
      held.push_back(sp);
    }
    EXPECT_FALSE(NewIdle(sUser.c_str(), "c", err, sErr));
    EXPECT_EQ(kQzErrBound, err);
    EXPECT_EQ("too many sessions for this user (bound 2)", Text(sErr));
    EXPECT_TRUE(Present(sUser.c_str(), "a") && Present(sUser.c_str(), "b"));
    EXPECT_FALSE(Present(sUser.c_str(), "c"));
    // The lookup that cannot refuse never answers null.
    bool bCreated = false;
    auto spUser = QzFindOrCreateServerUser(sUser.c_str(), nullptr);
    QzSessionUse over(QzFindOrCreateServerSession(*spUser, "d", bCreated, nullptr));
    EXPECT_TRUE(over.Get() != nullptr && bCreated);

    CStr sOther;
    EXPECT_TRUE(NewIdle("kim", c.pszLabel, err, sOther)) << Text(sOther);
    for (CSessionPtr& sp : held) {
      if (c.bBusy) sp->BusyCount--;
      if (c.bWorking) sp->FileSession()->m_nWorking--;
    }
  }
}

TEST_F(RegistryTest, ASessionWithAFileOpenIsNotTakenOut) {
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  g_bIsServer = true;
  ASSERT_TRUE(QzLocalFileSysInit(dir.File("profile").c_str(), nullptr, err, sErr)) << Text(sErr);
  QzServerBounds bounds;
  bounds.nSessionsPerUser = 1;
  BoundsScope scope(bounds);
  CSessionPtr sp = NewIdle("lee", "with-file", err, sErr);
  ASSERT_TRUE(sp);
  ASSERT_NO_FATAL_FAILURE(GiveHomeFs(*sp->FileSession(), dir.Path()));
  ASSERT_EQ(200, OpenUnder(*sp->FileSession(), 1, "f").nStatus);
  EXPECT_FALSE(NewIdle("lee", "new", err, sErr));
  EXPECT_EQ("too many sessions for this user (bound 1)", Text(sErr));
  ASSERT_EQ(200, ServeVerb(*sp->FileSession(), "CloseFile", "/docs/f", {{"dix", "1"}}).nStatus);
  EXPECT_TRUE(NewIdle("lee", "new", err, sErr)) << Text(sErr);
  EXPECT_FALSE(Present("lee", "with-file"));
}

TEST_F(RegistryTest, TheServerBoundCountsEveryUsersSessions) {
  QzServerBounds bounds;
  // Sessions other tests still hold count too: the bound is two above now.
  bounds.nSessionsServer = QzServerUsage().Sessions.load() + 2;
  BoundsScope scope(bounds);
  TavTermErr err;
  CStr sErr;
  CSessionPtr spA = NewIdle("max", "a", err, sErr);
  CSessionPtr spB = NewIdle("ned", "b", err, sErr);
  ASSERT_TRUE(spA && spB);
  spA->BusyCount++;
  spB->BusyCount++;
  EXPECT_FALSE(NewIdle("ned", "c", err, sErr));
  EXPECT_EQ(kQzErrBound, err);
  EXPECT_EQ(
      "too many sessions on this server (bound " + std::to_string(bounds.nSessionsServer) + ")",
      Text(sErr));
  // Ned's own idle session makes room for his new one.
  spB->BusyCount--;
  EXPECT_TRUE(NewIdle("ned", "c", err, sErr)) << Text(sErr);
  EXPECT_FALSE(Present("ned", "b"));
  spA->BusyCount--;
}

TEST_F(RegistryTest, SessionsTheUpkeepDeletesNoLongerCount) {
  TavTermErr err;
  CStr sErr;
  CSessionPtr sp = NewIdle("oli", "old", err, sErr);
  ASSERT_TRUE(sp);
  EXPECT_EQ(1, UserSessions("oli"));
  const int64_t nServer = QzServerUsage().Sessions.load();
  sp->LastActivity = CTime::GetCurrentTime().GetTime() - 600;
  CStr sHtml;
  ASSERT_TRUE(QzCleanupDirectOrReceiverSessions(false, false, nullptr, sHtml));
  EXPECT_FALSE(Present("oli", "old"));
  EXPECT_EQ(0, UserSessions("oli"));
  EXPECT_EQ(nServer - 1, QzServerUsage().Sessions.load());
}

// ---------------------------------------------------------------------------
// Stored reply bytes

// A session of `pszUser` whose verbs answer `nReply` bytes.
struct ReplySession {
  CSessionPtr sp;
  CountingVerb verb;
  ReplySession(const char* pszUser, const char* pszSession, int nReply) {
    TavTermErr err;
    CStr sErr;
    sp = NewIdle(pszUser, pszSession, err, sErr);
    EXPECT_TRUE(sp) << Text(sErr);
    verb.sBody = CStr('r', nReply);
  }
  TxnOutcome Run(int nSeq) { return RunTxn(*sp, nSeq, verb.Fn(), nullptr); }
};

TEST_F(RegistryTest, StoredBytesPastTheUserBoundRefuseAFileVerbAndKeepWhatIsResent) {
  constexpr int kReply = 100 * 1024;
  QzServerBounds bounds;
  bounds.nStoredBytesPerUser = 250 * 1024;
  BoundsScope scope(bounds);
  ReplySession first("pam", "first", kReply), second("pam", "second", kReply);
  for (int n = 1; n <= 3; n++) ASSERT_EQ(200, first.Run(n).nStatus);
  // At the bound the first session let its oldest reply go.
  EXPECT_EQ(500, first.Run(1).nStatus);
  ASSERT_EQ(200, second.Run(1).nStatus);
  EXPECT_GE(QzFindOrCreateServerUser("pam", nullptr)->Usage->StoredBytes.load(),
            bounds.nStoredBytesPerUser);

  // A session with nothing of its own to give up is refused, unrun.
  ReplySession third("pam", "third", kReply);
  TxnOutcome refused = third.Run(1);
  EXPECT_EQ(kQzBoundStatus, refused.nStatus);
  EXPECT_EQ("stored replies of this user reached their bound of 256000 bytes", refused.sReason);
  EXPECT_EQ(0, third.verb.Calls(1));
  EXPECT_TRUE(third.sp->StoredTxns.IsEmpty());
  // A refused snapshot verb holds no snapshot (the transaction entry marks
  // the session before it passes the verb on).
  third.sp->FileSession()->m_bSnapshotVerb = true;
  EXPECT_EQ(kQzBoundStatus,
            RunTxn(*third.sp, 1, third.verb.Fn(), nullptr, false, "GetVolumeSnapshot").nStatus);
  EXPECT_FALSE(third.sp->FileSession()->m_bSnapshotVerb);
  // What gives resources back is never refused.
  EXPECT_EQ(200, RunTxn(*third.sp, 1, third.verb.Fn(), nullptr, false, "CloseFile").nStatus);

  // Another user is served; the replies kept are resent, not run again.
  ReplySession other("quin", "s", kReply);
  EXPECT_EQ(200, other.Run(1).nStatus);
  for (ReplySession* p : {&first, &second}) {
    const int nLast = p == &first ? 3 : 1;
    TxnOutcome again = p->Run(nLast);
    EXPECT_EQ(200, again.nStatus);
    EXPECT_EQ(static_cast<size_t>(kReply), again.sBody.size());
    EXPECT_EQ(1, p->verb.Calls(nLast));
  }
  // The first session goes on by giving up its own older replies.
  EXPECT_EQ(200, first.Run(4).nStatus);
}

// Regression: idle sessions of four users filled the server's bound and
// every other user's file verbs were refused. At the server's bound the
// oldest replies of idle sessions go first, whoever's.
TEST_F(RegistryTest, AtTheServerBoundTheOldestRepliesOfIdleSessionsGoFirst) {
  constexpr int kReply = 64 * 1024;
  QzServerBounds bounds;
  // The eight replies below fill the bound but for one byte.
  bounds.nStoredBytesServer = QzServerUsage().StoredBytes.load() + 8 * kReply + 1;
  BoundsScope scope(bounds);
  std::vector<std::unique_ptr<ReplySession>> idle;  // oldest first
  for (const char* pszUser : {"ann", "ben", "cid", "dot"})
    for (const char* pszSession : {"s1", "s2"}) {
      idle.push_back(std::make_unique<ReplySession>(pszUser, pszSession, kReply));
      ASSERT_EQ(200, idle.back()->Run(1).nStatus);
    }
  ReplySession eve("eve", "s", kReply);
  for (int n = 1; n <= 3; n++) {
    TxnOutcome r = eve.Run(n);
    EXPECT_EQ(200, r.nStatus) << r.sReason;
    EXPECT_EQ(1, eve.verb.Calls(n));
  }
  // Eve's three replies took the places of the three oldest.
  for (size_t i = 0; i < idle.size(); i++) {
    SCOPED_TRACE(i);
    TxnOutcome again = idle[i]->Run(1);
    if (i < 3) {
      EXPECT_EQ(500, again.nStatus);
      EXPECT_NE(std::string::npos, again.sReason.find("(deleted already)")) << again.sReason;
    } else {
      EXPECT_EQ(200, again.nStatus);
      EXPECT_EQ(static_cast<size_t>(kReply), again.sBody.size());
    }
    EXPECT_EQ(1, idle[i]->verb.Calls(1));  // resent, or refused: never run twice
  }
  EXPECT_EQ(0, QzFindOrCreateServerUser("ann", nullptr)->Usage->StoredBytes.load());
  EXPECT_EQ(2 * kReply, QzFindOrCreateServerUser("dot", nullptr)->Usage->StoredBytes.load());
  EXPECT_EQ(200, eve.Run(1).nStatus);  // her own replies stay for resends
  EXPECT_EQ(1, eve.verb.Calls(1));
}

// Sessions in the middle of a transaction keep their replies: a user who
// stores nothing is served all the same, one who stores is refused.
TEST_F(RegistryTest, StoredBytesPastTheServerBoundHeldByBusySessionsRefuseOnlyUsersWhoStore) {
  constexpr int kReply = 64 * 1024;
  QzServerBounds bounds;
  bounds.nStoredBytesServer = QzServerUsage().StoredBytes.load() + 2 * kReply;
  BoundsScope scope(bounds);
  ReplySession a("rex", "a", kReply), b("sam", "b", kReply);
  ASSERT_EQ(200, a.Run(1).nStatus);
  a.sp->BusyCount++;
  ASSERT_EQ(200, b.Run(1).nStatus);
  b.sp->BusyCount++;
  ReplySession c("sam", "c", kReply);
  TxnOutcome refused = c.Run(1);
  EXPECT_EQ(kQzBoundStatus, refused.nStatus);
  EXPECT_EQ("stored replies on this server reached their bound of " +
                std::to_string(bounds.nStoredBytesServer) + " bytes",
            refused.sReason);
  EXPECT_EQ(0, c.verb.Calls(1));
  ReplySession tom("tom", "t", kReply);
  for (int n = 1; n <= 2; n++) EXPECT_EQ(200, tom.Run(n).nStatus) << n;
  EXPECT_EQ(1, tom.verb.Calls(2));
  EXPECT_EQ(200, a.Run(1).nStatus);  // resent
  EXPECT_EQ(1, a.verb.Calls(1));
  a.sp->BusyCount--;
  b.sp->BusyCount--;
}

// Regression: the stored copy of a failed dispatch kept its request body
// uncounted, and letting it go later took its bytes off the counts, which
// then fell below what the sessions held.
TEST_F(RegistryTest, AFailedDispatchNeitherKeepsNorUncountsItsRequestBody) {
  ReplySession s("uli", "s", 1000);
  QzSeqServeFn fnFail = [](TavHttpServerTxn&, TavTermErr& err, CStr& sErr) {
    err = TavTErr_Failure;
    sErr = "cannot write";
    return false;
  };
  TavHttpServerTxn txn;
  txn.m_nSeqNo = 1;
  txn.m_sVerbA = "GetExtendedAttrs";
  txn.m_sRecvBodyStrA = CStr('b', 1 << 20);
  {
    QzCritSecLock lock(s.sp->SessionLock, "test");
    const char* pszTag = nullptr;
    ASSERT_EQ(QzSeqCheckResult::kTakeUp, QzSeqCheckTxn(*s.sp, txn, false, nullptr, pszTag));
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzSeqServeFileVerb(*s.sp, lock, txn, fnFail, nullptr, err, sErr));
  }
  CRefCountingPtr<QmStoredTxn> spLeft;
  ASSERT_TRUE(s.sp->StoredTxns.Lookup(1, spLeft));
  EXPECT_EQ(0, spLeft->HeldBytes());
  ASSERT_EQ(200, s.Run(1).nStatus);  // the repeat runs anew
  EXPECT_EQ(1000, s.sp->StoredBytes);
  EXPECT_EQ(1000, QzFindOrCreateServerUser("uli", nullptr)->Usage->StoredBytes.load());
}

TEST_F(RegistryTest, EmptyingASessionGivesItsStoredBytesBack) {
  const int64_t nServer = QzServerUsage().StoredBytes.load();
  {
    ReplySession s("tia", "s", 4096);
    ASSERT_EQ(200, s.Run(1).nStatus);
    EXPECT_EQ(4096, QzFindOrCreateServerUser("tia", nullptr)->Usage->StoredBytes.load());
    QzCritSecLock lock(s.sp->SessionLock, "test");
    s.sp->Empty();
  }
  EXPECT_EQ(0, QzFindOrCreateServerUser("tia", nullptr)->Usage->StoredBytes.load());
  EXPECT_EQ(nServer, QzServerUsage().StoredBytes.load());
}

// ---------------------------------------------------------------------------
// Open files

// The descriptors of this process open on files below `sFolder`.
int OpenDescriptorsBelow(const std::string& sFolder) {
  int n = 0;
  DIR* pDir = opendir("/proc/self/fd");
  if (pDir == nullptr) return -1;
  while (dirent* pEntry = readdir(pDir)) {
    char szTarget[4096];
    const std::string sLink = std::string("/proc/self/fd/") + pEntry->d_name;
    const ssize_t nLen = readlink(sLink.c_str(), szTarget, sizeof(szTarget) - 1);
    if (nLen <= 0) continue;
    if (std::string(szTarget, static_cast<size_t>(nLen)).rfind(sFolder + "/", 0) == 0) n++;
  }
  closedir(pDir);
  return n;
}

class OpenFileBounds : public RegistryTest {
 protected:
  void SetUp() override {
    TavTermErr err;
    CStr sErr;
    g_bIsServer = true;
    ASSERT_TRUE(QzLocalFileSysInit(m_dir.File("profile").c_str(), nullptr, err, sErr))
        << Text(sErr);
    for (const char* psz : {"uma", "vic"}) ASSERT_EQ(0, mkdir(m_dir.File(psz).c_str(), 0755));
  }
  // A session of `pszUser` over its folder.
  CSessionPtr Session(const char* pszUser, const char* pszSession) {
    TavTermErr err;
    CStr sErr;
    CSessionPtr sp = NewIdle(pszUser, pszSession, err, sErr);
    EXPECT_TRUE(sp) << Text(sErr);
    if (sp) GiveHomeFs(*sp->FileSession(), m_dir.File(pszUser));
    return sp;
  }
  zemo::test::CTempDir m_dir;
};

TEST_F(OpenFileBounds, OpenFilesPastTheUserBoundAreRefusedAcrossHerSessions) {
  QzServerBounds bounds;
  bounds.nOpenFilesPerUser = 3;
  BoundsScope scope(bounds);
  CSessionPtr spA = Session("uma", "a"), spB = Session("uma", "b"), spOther = Session("vic", "c");
  ASSERT_TRUE(spA && spB && spOther);
  QzFileServerSession& a = *spA->FileSession();
  QzFileServerSession& b = *spB->FileSession();
  ASSERT_EQ(200, OpenUnder(a, 1, "f1").nStatus);
  ASSERT_EQ(200, OpenUnder(a, 2, "f2").nStatus);
  ASSERT_EQ(200, OpenUnder(b, 1, "f3").nStatus);
  const struct {
    const char* pszLabel;
    QzFileServerSession* pSession;
    int nDix;
    int nStatus;
  } steps[] = {
      {"a new descriptor in the first session", &a, 3, kQzBoundStatus},
      {"a new descriptor in the second session", &b, 2, kQzBoundStatus},
      {"a descriptor the session has open", &a, 2, 200},
      {"the download descriptor", &b, 0, kQzBoundStatus},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pszLabel);
    VerbReply r = OpenUnder(*step.pSession, step.nDix, "g" + std::to_string(step.nDix));
    EXPECT_EQ(step.nStatus, r.nStatus) << r.sReason;
    if (step.nStatus != 200) {
      EXPECT_EQ(kQzErrBound, r.nKind);
      EXPECT_EQ("too many open files for this user (bound 3)", r.sReason);
    }
  }
  EXPECT_EQ(3, OpenDescriptorsBelow(m_dir.File("uma")));
  EXPECT_EQ(200, OpenUnder(*spOther->FileSession(), 1, "h").nStatus);

  // A close gives one back; the end of a file system gives back all.
  ASSERT_EQ(200, ServeVerb(a, "CloseFile", "/docs/f1", {{"dix", "1"}}).nStatus);
  EXPECT_EQ(200, OpenUnder(b, 2, "f4").nStatus);
  a.FreeFS();
  EXPECT_EQ(2, QzFindOrCreateServerUser("uma", nullptr)->Usage->OpenFiles.load());
  EXPECT_EQ(200, OpenUnder(b, 3, "f5").nStatus);
  EXPECT_EQ(3, OpenDescriptorsBelow(m_dir.File("uma")));
}

TEST_F(OpenFileBounds, FailedOpensAndClosesKeepTheCountTrue) {
  QzServerBounds bounds;
  bounds.nOpenFilesPerUser = 2;
  BoundsScope scope(bounds);
  CSessionPtr sp = Session("uma", "a");
  ASSERT_TRUE(sp);
  QzFileServerSession& fs = *sp->FileSession();
  auto spUser = QzFindServerUser("uma");
  const int64_t nServer = QzServerUsage().OpenFiles.load();
  EXPECT_EQ(500, ServeVerb(fs, "OpenFile", "/docs/missing", {{"dix", "1"}}).nStatus);
  EXPECT_EQ(400, ServeVerb(fs, "OpenFile", "/docs/f", {{"dix", "x"}, {"rws-mode", "66"}}).nStatus);
  EXPECT_EQ(0, fs.OpenFiles());
  ASSERT_EQ(200, OpenUnder(fs, 1, "f").nStatus);
  EXPECT_NE(200, ServeVerb(fs, "CloseFile", "/docs/f", {{"dix", "y"}}).nStatus);
  EXPECT_EQ(1, fs.OpenFiles());
  EXPECT_EQ(nServer + 1, QzServerUsage().OpenFiles.load());
  // The record goes with its file system once nothing holds it.
  QzRemoveDirectServerSessions();
  sp = nullptr;
  EXPECT_EQ(nServer, QzServerUsage().OpenFiles.load());
  EXPECT_EQ(0, spUser->Usage->OpenFiles.load());
}

TEST_F(OpenFileBounds, OpenFilesPastTheServerBoundAreRefusedForEveryUser) {
  QzServerBounds bounds;
  bounds.nOpenFilesServer = QzServerUsage().OpenFiles.load() + 2;
  BoundsScope scope(bounds);
  CSessionPtr spA = Session("uma", "a"), spB = Session("vic", "b");
  ASSERT_TRUE(spA && spB);
  ASSERT_EQ(200, OpenUnder(*spA->FileSession(), 1, "f").nStatus);
  ASSERT_EQ(200, OpenUnder(*spB->FileSession(), 1, "f").nStatus);
  VerbReply r = OpenUnder(*spB->FileSession(), 2, "g");
  EXPECT_EQ(kQzBoundStatus, r.nStatus);
  EXPECT_EQ(kQzErrBound, r.nKind);
  EXPECT_EQ(
      "too many open files on this server (bound " + std::to_string(bounds.nOpenFilesServer) + ")",
      r.sReason);
  EXPECT_EQ(1, QzFindOrCreateServerUser("vic", nullptr)->Usage->OpenFiles.load());
}

}  // namespace

// Covers sequence numbers and stored replies: the table of numbering cases
// (each naming whether the verb ran), a repeat while the verb runs, the
// hour after which a running verb is given up, and the bounds of the store.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/tests/server-sessions-test-util.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CountingVerb;
using zemo::test::LogKeeper;
using zemo::test::RunTxn;
using zemo::test::TxnOutcome;

namespace {

struct Step {
  int nSeq;
  bool bRuns;           // the verb handler is called for it
  int nStatus;          // the status the client gets
  const char* pszText;  // part of the body (200) or the reason (others)
};

// The steps run in order on one session, so what a step expects depends on the steps before it.
struct SeqCase {
  const char* pszLabel;
  std::vector<Step> steps;
};

// Both ends are included: Served(1, 13) gives 13 steps, each expecting the handler to run and
// status 200.
std::vector<Step> Served(int nFrom, int nTo) {
  std::vector<Step> steps;
  for (int n = nFrom; n <= nTo; n++) steps.push_back({n, true, 200, ""});
  return steps;
}

std::vector<SeqCase> Cases() {
  // Bodies read "reply-<seq>-<call>", so "reply-1-1" on a resend shows the reply of the first
  // call. In the gap case 8 and 9 still run after 10, because a number that was skipped has no
  // stored reply yet.
  std::vector<SeqCase> cases = {
      {"new", {{1, true, 200, "reply-1-1"}}},
      {"resent last", {{1, true, 200, "reply-1-1"}, {1, false, 200, "reply-1-1"}}},
      {"resent older still stored",
       {{1, true, 200, ""},
        {2, true, 200, ""},
        {3, true, 200, ""},
        {1, false, 200, "reply-1-1"},
        {2, false, 200, "reply-2-1"}}},
      {"gap forward then filled",
       {{7, true, 200, ""},
        {10, true, 200, "reply-10-1"},
        {8, true, 200, "reply-8-1"},
        {10, false, 200, "reply-10-1"},
        {9, true, 200, "reply-9-1"}}},
      {"zero before the first", {{0, false, 500, "(deleted already) 0 < 1"}}},
  };
  // After 13 replies the store holds the newest 12, numbers 2 to 13, and SeqFree is 2. Number 1 is
  // therefore refused as 1 < 2, while 2 is still answered from the store.
  SeqCase below{"below SeqFree", Served(1, 13)};
  below.steps.push_back({1, false, 500, "(deleted already) 1 < 2, report to support"});
  below.steps.push_back({2, false, 200, "reply-2-1"});
  cases.push_back(below);
  return cases;
}

TEST(SeqNo, TableOfNumberingCases) {
  for (const SeqCase& c : Cases()) {
    SCOPED_TRACE(c.pszLabel);
    // Session and handler are new for each case, so neither numbering nor call counts carry over.
    CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
    CountingVerb verb;
    LogKeeper log;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.nSeq);
      // The count is taken before the transaction, so the check below tells exactly one more call
      // from none, also for a number that appears twice in a case.
      int nBefore = verb.Calls(step.nSeq);
      TxnOutcome out = RunTxn(*sp, step.nSeq, verb.Fn(), &log);
      EXPECT_EQ(step.bRuns ? nBefore + 1 : nBefore, verb.Calls(step.nSeq));
      EXPECT_EQ(step.nStatus, out.nStatus) << out.sReason;
      // The expected text is sought in the body for status 200 and in the reason for any other
      // status.
      const std::string& sSeen = out.nStatus == 200 ? out.sBody : out.sReason;
      EXPECT_NE(std::string::npos, sSeen.find(step.pszText)) << sSeen;
    }
  }
}

TEST(SeqNo, SkipsAndRevivalsAreLogged) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  sp->SessionId = "sess-revived";
  CountingVerb verb;
  LogKeeper log;
  // The last argument marks the connection as just accepted. With SeqCur still 0, a first number
  // of 57 is then logged as a revived session; the later jump to 60 is logged as a skip.
  EXPECT_EQ(200, RunTxn(*sp, 57, verb.Fn(), &log, true).nStatus);
  EXPECT_TRUE(log.Has("Session Revived: sess-revived: seq-no 0 -> 57"));
  EXPECT_EQ(200, RunTxn(*sp, 60, verb.Fn(), &log).nStatus);
  EXPECT_TRUE(log.Has("SKIP forward: sess-revived: seq-no 57 -> 60"));
  EXPECT_EQ(60, sp->SeqCur);
}

// A verb that runs until the test lets it go.
struct BlockingVerb {
  // A promise can be set only once, so one BlockingVerb can serve a single call.
  std::promise<void> started;
  std::promise<void> release;
  // This is initialized from release, which must therefore stay declared above it.
  std::shared_future<void> released{release.get_future().share()};
  CountingVerb counting;

  QzSeqServeFn Fn() {
    QzSeqServeFn fnCount = counting.Fn();
    return [this, fnCount](TavHttpServerTxn& stored, TavTermErr& err, CStr& sErr) {
      started.set_value();
      released.wait();
      // The call is counted and the reply written only after the release, so until then the
      // transaction has no answer to repeat.
      return fnCount(stored, err, sErr);
    };
  }
};

TEST(SeqNo, RepeatWhileRunningGets518AndTheVerbRunsOnce) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  LogKeeper log;
  BlockingVerb blocking;
  std::thread runner([&] { RunTxn(*sp, 1, blocking.Fn(), &log); });
  blocking.started.get_future().wait();

  CountingVerb other;
  // RunTxn takes the session lock, which the serving must have let go while the handler runs;
  // otherwise this call would hang, as the release comes later.
  TxnOutcome again = RunTxn(*sp, 1, other.Fn(), &log);
  EXPECT_EQ(518, again.nStatus);
  EXPECT_EQ("ServerStillComputingResponse", again.sProgress);
  EXPECT_EQ("Server is still computing response 1", again.sReason);
  // A new number is not taken up either while number 1 runs; the reason names both numbers.
  TxnOutcome next = RunTxn(*sp, 2, other.Fn(), &log);
  EXPECT_EQ(518, next.nStatus);
  EXPECT_EQ("Server is still computing response 1: Skipped forward 1 to 2", next.sReason);
  EXPECT_EQ(0, other.Calls(1) + other.Calls(2));

  // The release has to come before the join, since the runner cannot end without it.
  blocking.release.set_value();
  runner.join();
  // The finished reply was stored, so the repeat now gets it and the other handler is still not
  // called.
  TxnOutcome after = RunTxn(*sp, 1, other.Fn(), &log);
  EXPECT_EQ(200, after.nStatus);
  EXPECT_EQ("reply-1-1", after.sBody);
  EXPECT_EQ(1, blocking.counting.Calls(1));
  EXPECT_EQ(0, other.Calls(1));
}

TEST(SeqNo, AfterAnHourTheRunningVerbIsStoppedAndTheNextRefused) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  LogKeeper log;
  BlockingVerb blocking;
  std::thread runner([&] { RunTxn(*sp, 1, blocking.Fn(), &log); });
  blocking.started.get_future().wait();
  {
    QzCritSecLock lock(sp->SessionLock, "test");
    // Moving the start time back makes the verb look an hour old without waiting. The lock is
    // needed because the runner shares the session, and its scope ends before RunTxn takes it
    // again.
    sp->OpStartTime = CTime::GetCurrentTime().GetTime() - kQzSeqGiveUpSeconds;
  }
  CountingVerb other;
  TxnOutcome out = RunTxn(*sp, 2, other.Fn(), &log);
  EXPECT_EQ(500, out.nStatus);
  // The blocked verb does not react to being stopped, so the check gives up and refuses number 2
  // without running its handler.
  EXPECT_EQ("Server cannot stop file operation, report to support", out.sReason);
  EXPECT_TRUE(log.Has("waiting FILEOP to stop"));

  // From here the callbacks report a stop, so the check must end with kStopped. It is called
  // directly because RunTxn turns that result into an empty outcome.
  log.m_bStop = true;
  TavHttpServerTxn txn;
  txn.m_nSeqNo = 3;
  const char* pszTag = nullptr;
  {
    QzCritSecLock lock(sp->SessionLock, "test");
    EXPECT_EQ(QzSeqCheckResult::kStopped, QzSeqCheckTxn(*sp, txn, false, &log, pszTag));
  }
  blocking.release.set_value();
  runner.join();
  EXPECT_EQ(0, other.Calls(2));
}

TEST(SeqNo, StoreKeepsTwelveAndMovesSeqFreePastTheOldest) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  CountingVerb verb;
  for (int n = 1; n <= 40; n++) RunTxn(*sp, n, verb.Fn(), nullptr);
  EXPECT_EQ(static_cast<uint64_t>(kQzSeqMaxStoredTxns), sp->StoredTxns.GetCount());
  // Of 40 replies the last 12 remain, numbers 29 to 40. So 28 is refused, and 29 is answered from
  // the store with its handler count still at 1.
  EXPECT_EQ(29, sp->SeqFree);
  EXPECT_EQ(500, RunTxn(*sp, 28, verb.Fn(), nullptr).nStatus);
  EXPECT_EQ(200, RunTxn(*sp, 29, verb.Fn(), nullptr).nStatus);
  EXPECT_EQ(1, verb.Calls(29));
}

TEST(SeqNo, StoreKeepsItsByteBoundAndAlwaysTheLastReply) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  CountingVerb verb;
  const int nReply = 6 * 1024 * 1024;
  verb.sBody = CStr('x', nReply);
  for (int n = 1; n <= 6; n++) {
    EXPECT_EQ(200, RunTxn(*sp, n, verb.Fn(), nullptr).nStatus);
    // The store may exceed its byte bound by at most one reply, because the newest is kept
    // whatever its size.
    EXPECT_LE(sp->StoredBytes, kQzSeqMaxStoredBytes + nReply);
  }
  // Six replies of 6 MiB make 36 MiB, and SeqFree above 1 shows that the oldest were dropped to
  // make room.
  EXPECT_GT(sp->SeqFree, 1);
  EXPECT_EQ(500, RunTxn(*sp, 1, verb.Fn(), nullptr).nStatus);
  TxnOutcome last = RunTxn(*sp, 6, verb.Fn(), nullptr);
  EXPECT_EQ(static_cast<size_t>(nReply), last.sBody.size());
  EXPECT_EQ(1, verb.Calls(6));
}

TEST(SeqNo, FailedDispatchLeavesNoReplySoARepeatRunsAgain) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  int nCalls = 0;
  QzSeqServeFn fnFail = [&](TavHttpServerTxn&, TavTermErr& err, CStr& sErr) {
    nCalls++;
    err = TavTErr_Failure;
    sErr = "cannot write";
    // Returning false means the dispatch itself failed, unlike an error status, which is a reply
    // that can be stored.
    return false;
  };
  TavHttpServerTxn txn;
  txn.m_nSeqNo = 1;
  txn.m_sVerbA = "GetExtendedAttrs";
  TavTermErr err;
  CStr sErr;
  {
    // Check and serving share one hold of the lock, so no other transaction can come between them.
    // They are called by hand because RunTxn expects the serving to succeed.
    QzCritSecLock lock(sp->SessionLock, "test");
    const char* pszTag = nullptr;
    ASSERT_EQ(QzSeqCheckResult::kTakeUp, QzSeqCheckTxn(*sp, txn, false, nullptr, pszTag));
    EXPECT_FALSE(QzSeqServeFileVerb(*sp, lock, txn, fnFail, nullptr, err, sErr));
  }
  EXPECT_EQ("cannot write", std::string(sErr.GetRawString()));
  // The working count must drop on failure too, or the idle cleanup would take the session for one
  // with a running verb and keep it.
  EXPECT_EQ(0, sp->FileSession()->m_nWorking.load());
  CountingVerb verb;
  // Nothing was stored for number 1, so the client's repeat reaches a handler instead of getting
  // the failure back.
  EXPECT_EQ(200, RunTxn(*sp, 1, verb.Fn(), nullptr).nStatus);
  EXPECT_EQ(1, verb.Calls(1));
}

TEST(SeqNo, DisconnectShortensTheIdleLimitAndClearsTheSnapshotMark) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  sp->FileSession()->m_bSnapshotVerb = true;
  CountingVerb verb;
  EXPECT_EQ(200, RunTxn(*sp, 1, verb.Fn(), nullptr, false, "Disconnect").nStatus);
  // The limit falls from 179 to 10 seconds, so the cleanup removes a disconnected session much
  // sooner.
  EXPECT_EQ(10, sp->SecondsToWait);
  // A snapshot mark left set would keep the session from being removed at all.
  EXPECT_FALSE(sp->FileSession()->m_bSnapshotVerb);
  // Zero means that no verb is running, so the next transaction does not wait for one.
  EXPECT_EQ(0, sp->OpStartTime);
  EXPECT_NE(0, sp->LastActivity);
}

}  // namespace

// Covers the session registry: records' reset values, users and sessions
// found or created by many threads at once, sessions kept apart per user,
// device counts, session roots, grant cache entries, and emptying the
// registry while records are still held.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/tests/server-sessions-test-util.h"

using CStr = TAV::CStringT<char>;
using CSessionPtr = CRefCountingPtr<QmDirectOrReceiverSession>;
using zemo::test::LogKeeper;
using zemo::test::RegistryTest;

namespace {

// Empty returns a used session to the state of a new record, except for its id and its file
// session. The values checked first are the ones the second half expects back, for instance SeqCur
// 0 and SeqFree 1.
TEST(ServerSessionRecords, NewAndEmptiedSessionsHoldTheResetValues) {
  CSessionPtr sp = QzNewServerSessionRecord();
  EXPECT_TRUE(sp->Fresh);
  EXPECT_EQ(179, sp->SecondsToWait);
  EXPECT_EQ(0, sp->SeqCur);
  EXPECT_EQ(1, sp->SeqFree);
  ASSERT_NE(nullptr, sp->FileSession());

  // Each value set here differs from its reset value, so a field that Empty skipped would fail
  // below. SessionId is the exception, because it must survive Empty.
  sp->SessionId = "s1";
  sp->LastVerb = "GetInfo";
  sp->ClientUser = "alice";
  sp->Fresh = false;
  sp->SeqCur = 9;
  sp->SeqFree = 4;
  sp->IsBrowserSession = true;
  sp->FileSession()->m_bSnapshotVerb = true;
  // The stored transaction sits under the same number as SeqCur, as after a served verb. Empty has
  // to drop it, because numbering starts over and an old reply 9 could otherwise answer a new
  // transaction 9.
  sp->StoredTxns.SetAt(9, new QmStoredTxn);
  sp->Empty();
  EXPECT_EQ("s1", std::string(sp->SessionId.GetRawString()));
  EXPECT_TRUE(sp->LastVerb.IsEmpty());
  EXPECT_TRUE(sp->ClientUser.IsEmpty());
  EXPECT_TRUE(sp->Fresh);
  EXPECT_FALSE(sp->IsBrowserSession);
  EXPECT_EQ(0, sp->SeqCur);
  EXPECT_EQ(1, sp->SeqFree);
  EXPECT_TRUE(sp->StoredTxns.IsEmpty());
  EXPECT_FALSE(sp->FileSession()->m_bSnapshotVerb);
}

// A grant entry starts as a failure with its own text, so an entry that was never filled cannot
// pass for valid grants.
TEST(ServerSessionRecords, NewGrantEntryReportsBadConstruct) {
  QmServerFolderGrants grants;
  EXPECT_FALSE(grants.GrantsValid);
  EXPECT_EQ(TavTErr_Failure, grants.GrantsErrKind);
  EXPECT_EQ("Bad Construct", std::string(grants.GrantsErrText.GetRawString()));
  EXPECT_EQ(0, grants.GrantsTime);
}

TEST_F(RegistryTest, ThreadsBringingOneNewSessionEndWithOneRecord) {
  const int kThreads = 16;
  std::vector<QmDirectOrReceiverSession*> seen(kThreads);
  std::vector<QmDirectOrReceiverUser*> users(kThreads);
  std::atomic<int> nCreated{0};
  std::atomic<int> nReady{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      // Each thread reports itself and spins until all 16 have arrived, so that the lookups start
      // close together and compete to create the same user and session.
      nReady++;
      while (nReady.load() < kThreads) std::this_thread::yield();
      auto spUser = QzFindOrCreateServerUser("race-user", nullptr);
      bool bCreated = false;
      // QzSessionUse takes over the use that the lookup counted on the session and gives it back
      // when the thread's lambda ends.
      QzSessionUse use(QzFindOrCreateServerSession(*spUser, "race-session", bCreated, nullptr));
      if (bCreated) nCreated++;
      // Only the addresses are kept, to be compared after the join; they are not followed.
      seen[i] = use.Get();
      users[i] = spUser;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, nCreated.load());
  // A set drops duplicates, so size 1 means that all 16 threads got the same record.
  EXPECT_EQ(1u, std::set<QmDirectOrReceiverSession*>(seen.begin(), seen.end()).size());
  EXPECT_EQ(1u, std::set<QmDirectOrReceiverUser*>(users.begin(), users.end()).size());
  auto spUser = QzFindServerUser("race-user");
  ASSERT_TRUE(spUser != nullptr);
  EXPECT_EQ("race-user", std::string(spUser->UserId.GetRawString()));
  EXPECT_EQ(1u, spUser->Sessions.GetCount());
  // With 16 uses taken and given back, the count must be 0 again; a lost decrement would make the
  // session look in use to the idle cleanup.
  EXPECT_EQ(0, QzFindServerSession(*spUser, "race-session")->BusyCount.load());
}

TEST_F(RegistryTest, ManyUsersFromManyThreadsAreAllKept) {
  const int kThreads = 8, kPerThread = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; i++) {
        CStr sId;
        sId.Format("user-%d", i);  // every thread brings the same ids
        auto spUser = QzFindOrCreateServerUser(sId, nullptr);
        CStr sSession;
        // The session id comes from the thread and the user id from the loop, so each pair occurs
        // once: thread 3 at i = 7 brings user-7 with s-3. That is why bCreated must be true on
        // every round, even though most users exist already.
        sSession.Format("s-%d", t);
        bool bCreated = false;
        QzSessionUse use(QzFindOrCreateServerSession(*spUser, sSession, bCreated, nullptr));
        EXPECT_TRUE(bCreated);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  TAV::CTavArray<CStr> ids;
  QzServerUserIds(ids);
  // The 8 threads make 400 rounds over the same 50 ids, so 50 users must remain, with 8 sessions
  // each.
  EXPECT_EQ(static_cast<size_t>(kPerThread), ids.GetCount());
  for (size_t i = 0; i < ids.GetCount(); i++)
    EXPECT_EQ(static_cast<uint64_t>(kThreads), QzFindServerUser(ids[i])->Sessions.GetCount());
}

TEST_F(RegistryTest, OneSessionIdUnderTwoUsersIsTwoSessions) {
  LogKeeper log;
  auto spA = QzFindOrCreateServerUser("alice", &log);
  auto spB = QzFindOrCreateServerUser("bob", &log);
  EXPECT_TRUE(log.Has("New User Tuple: alice"));
  bool bA = false, bB = false;
  // Sessions are looked up within their user, so the same id under bob must not find alice's
  // session.
  QzSessionUse useA(QzFindOrCreateServerSession(*spA, "same", bA, &log));
  QzSessionUse useB(QzFindOrCreateServerSession(*spB, "same", bB, &log));
  EXPECT_TRUE(bA && bB);
  EXPECT_NE(useA.Get(), useB.Get());
  EXPECT_TRUE(log.Has("New Session: same"));
  // The count is per session: the use held on bob's session does not show in alice's.
  EXPECT_EQ(1, useA->BusyCount.load());
}

TEST_F(RegistryTest, DevicesCountSessionsRootsAndGrantsAreKeptPerUser) {
  LogKeeper log;
  auto spUser = QzFindOrCreateServerUser("carol", nullptr);
  QzCountSessionDevice(*spUser, "dev-1", &log);
  // Counting the same device again raises its number instead of adding an entry, so dev-1 ends at
  // 2 and is logged first as new, then as existing.
  QzCountSessionDevice(*spUser, "dev-1", &log);
  QzCountSessionDevice(*spUser, "dev-2", &log);
  EXPECT_TRUE(log.Has("New Device: dev-1"));
  EXPECT_TRUE(log.Has("Existing Device: dev-1"));
  int32_t nCount = 0;
  EXPECT_TRUE(spUser->Devices.Lookup("dev-1", nCount));
  EXPECT_EQ(2, nCount);

  CStr sRoot;
  // A root that was never set is reported by the return value, so callers must check it before
  // using sRoot.
  EXPECT_FALSE(QzGetSessionRoot(*spUser, "s1", sRoot));
  QzSetSessionRoot(*spUser, "s1", "file:///srv/a");
  EXPECT_TRUE(QzGetSessionRoot(*spUser, "s1", sRoot));
  EXPECT_EQ("file:///srv/a", std::string(sRoot.GetRawString()));

  QmServerFolderGrants& grants = QzFindOrCreateFolderGrants(*spUser, "ticket-1");
  EXPECT_EQ("ticket-1", std::string(grants.TicketKey.GetRawString()));
  EXPECT_EQ(0, grants.GrantsTime);
  // The time is written through the returned reference. Finding 5 at the next lookup shows that
  // the reference points into the cache and that the lookup does not reset an existing entry.
  grants.GrantsTime = 5;
  EXPECT_EQ(&grants, &QzFindOrCreateFolderGrants(*spUser, "ticket-1"));
  EXPECT_EQ(5, QzFindOrCreateFolderGrants(*spUser, "ticket-1").GrantsTime);
}

TEST_F(RegistryTest, RemovingAllLeavesHeldRecordsAliveAndUnowned) {
  auto spUser = QzFindOrCreateServerUser("dave", nullptr);
  bool bCreated = false;
  CSessionPtr sp = QzFindOrCreateServerSession(*spUser, "held", bCreated, nullptr);
  // The lookup returns the session with one use counted. No QzSessionUse holds it here, so the use
  // is given back by hand.
  sp->BusyCount--;
  // The owner is set by hand so that the null checked after the removal is a real change.
  sp->OwnerUser = spUser;
  sp->LastVerb = "ReadBufPosn";
  QzRemoveDirectServerSessions();
  TAV::CTavArray<CStr> ids;
  QzServerUserIds(ids);
  EXPECT_EQ(0u, ids.GetCount());
  EXPECT_TRUE(QzFindServerUser("dave") == nullptr);
  // The removal also empties the user's own session table, although spUser still holds the user
  // record.
  EXPECT_TRUE(spUser->Sessions.IsEmpty());
  EXPECT_EQ(nullptr, sp->OwnerUser);
  // The removal only detaches a held session; its fields stay readable for whoever still holds it.
  EXPECT_EQ("ReadBufPosn", std::string(sp->LastVerb.GetRawString()));
  // A new transaction of the same user starts from a new record.
  auto spAgain = QzFindOrCreateServerUser("dave", nullptr);
  // The old record is still held by spUser, so its address cannot have been reused, and different
  // addresses prove a new record.
  EXPECT_NE(static_cast<QmDirectOrReceiverUser*>(spUser),
            static_cast<QmDirectOrReceiverUser*>(spAgain));
}

TEST_F(RegistryTest, StopAllReachesEverySession) {
  auto spUser = QzFindOrCreateServerUser("erin", nullptr);
  bool bCreated = false;
  QzSessionUse use(QzFindOrCreateServerSession(*spUser, "s", bCreated, nullptr));
  // Without a file system there is nothing to stop; the call must still
  // visit the session safely.
  QzStopAllSessions("test stop");
  // The file system pointer is null, which is the case the stop call had to get through.
  EXPECT_EQ(nullptr, use->FileSession()->m_pFS);
}

}  // namespace

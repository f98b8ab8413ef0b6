// server-tree-test.cpp: the server tree: children, binding, starting,
// stopping and waiting, self-deletion of started nodes (run under ASan),
// status forwarding, and the process end of a wait that takes too long.
#include "portable/net/tav-server-tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "portable/net/tests/server-test-log.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;

// Deleted test nodes. A node is deleted by its thread just after it left
// the tree, so tests wait for the count rather than read it.
std::mutex g_deletedMutex;
// Waits on this condition go with g_deletedMutex, which also guards the counter below.
std::condition_variable g_deletedCv;
// Test nodes destroyed since the last reset, whether by their own thread, by a delete in the test
// or by leaving a scope.
int g_nDeleted = 0;

void NoteDeleted() {
  std::lock_guard<std::mutex> lock(g_deletedMutex);
  g_nDeleted++;
  g_deletedCv.notify_all();
}
// Returns false if the count is not reached within a minute. The test is "at least", so deletions
// that happened before the call count too.
bool WaitDeleted(int nCount) {
  std::unique_lock<std::mutex> lock(g_deletedMutex);
  return g_deletedCv.wait_for(lock, std::chrono::seconds(60), [&] { return g_nDeleted >= nCount; });
}
// The counter outlives a test, and nodes that are local to a test body add to it when the body
// ends, so it must return to zero before deletions are counted again.
void ResetDeleted() {
  std::lock_guard<std::mutex> lock(g_deletedMutex);
  g_nDeleted = 0;
}

// A node whose work waits for the tree's stop, or fails at once.
class CTestNode : public TavServerTreeNode {
 public:
  CTestNode(const char* pszName, bool bFail = false, int nPort = 0, bool bBindFails = false)
      : TavServerTreeNode(pszName), m_bFail(bFail), m_nPort(nPort), m_bBindFails(bBindFails) {}
  // Runs on whichever thread destroys the node, which is why the counter is locked.
  ~CTestNode() override { NoteDeleted(); }
  // The return value decides how the end of the thread is logged: false with a text gives "thread
  // quit: work failed", true gives "thread stopped OK".
  bool ThreadFunc(TavTermErr& err, CStr& sErr) override {
    if (m_bFail) {
      err = TavTErr_Failure;
      sErr = "work failed";
      return false;
    }
    // Children are added to the tree before their thread starts. The parent never deletes them,
    // because a started node deletes itself once its thread has ended.
    for (int i = 0; i < m_nChildren; i++) {
      auto* pChild = new CTestNode("child");
      AddServer(pChild);
      if (!pChild->StartThread(err, sErr)) return false;
    }
    while (!m_pCallbacks->cbShouldStop(err, sErr)) m_evWake.WaitForEvent(50, err, sErr);
    return true;
  }
  bool BindToPort(TavTermErr& err, CStr& sErr) override {
    // Set before the outcome is known, so it records that binding was attempted, not that it
    // succeeded.
    m_bBound = true;
    if (!m_bBindFails) return true;
    err = TavTErr_Network;
    sErr = "bind failed: " + GetName();
    return false;
  }
  int GetPort() override { return m_nPort; }

  bool m_bFail;
  int m_nPort;
  bool m_bBindFails;
  bool m_bBound = false;
  int m_nChildren = 0;
  TavEvent m_evWake;  // never set: a stop-checking pause
};

class ServerTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is shared by the whole process, so lines from an earlier test would spoil the exact
    // counts if they stayed.
    CServerLogSink::Get().Clear();
    // Nodes added to the root use its progress object for their callbacks, so this one assignment
    // sends the log lines of the whole tree to the sink.
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
    ResetDeleted();
  }
  TavServerTreeRoot m_root;
};

TEST_F(ServerTreeTest, WaitAllWithoutChildrenReturnsAtOnce) {
  m_root.WaitAll(0);
  EXPECT_EQ(CServerLogSink::Get().Count("=== WaitAll reports that all threads finished"), 1);
}

TEST_F(ServerTreeTest, GetAssignedPortMatchesTheNameExactly) {
  // These nodes live on the stack and are never started, so no thread tries to delete them.
  CTestNode web("Web", false, 8080), api("Api", false, 9090);
  m_root.AddServer(&web);
  m_root.AddServer(&api);
  EXPECT_EQ(web.GetParent(), &m_root);
  EXPECT_EQ(api.GetRoot(), &m_root);
  EXPECT_EQ(api.GetCallbacks(), &m_root.m_progress);
  struct CCase {
    const char* pszTag;
    bool bFound;
    uint16_t nPort;
  } aCases[] = {{"Api", true, 9090}, {"Web", true, 8080}, {"web", false, 7}, {"Other", false, 7}};
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszTag);
    // The port and error start with recognisable values, 7 and the timeout code, so that a failed
    // search can be seen to leave both alone. "web" fails although "Web" exists, because letter
    // case counts.
    uint16_t nPort = 7;
    TavTermErr err = TavTErr_Timeout;
    CStr sErr;
    EXPECT_EQ(m_root.GetAssignedPort(c.pszTag, nPort, err, sErr), c.bFound);
    EXPECT_EQ(nPort, c.nPort);
    if (!c.bFound) {
      EXPECT_STREQ(sErr.GetRawString(), "server with given tag not found");
      EXPECT_EQ(err, TavTErr_Timeout);  // left as it was
    }
  }
  EXPECT_EQ(CServerLogSink::Get().Count("Server: AddServer, new server-count=2"), 1);
}

// Nodes are bound in the order they were added. A succeeds, B fails and its error is handed back,
// and C is never asked.
TEST_F(ServerTreeTest, BindAllStopsAtTheFirstFailure) {
  CTestNode a("A"), b("B", false, 0, true), c("C");
  m_root.AddServer(&a);
  m_root.AddServer(&b);
  m_root.AddServer(&c);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(m_root.BindAll(err, sErr));
  EXPECT_EQ(err, TavTErr_Network);
  EXPECT_STREQ(sErr.GetRawString(), "bind failed: B");
  EXPECT_TRUE(a.m_bBound);
  EXPECT_TRUE(b.m_bBound);
  EXPECT_FALSE(c.m_bBound);
}

TEST_F(ServerTreeTest, StartedNodesEndDeleteThemselvesAndTheTreeRestarts) {
  // The second round uses the same root again, which shows that a stop with a completed wait
  // leaves the tree ready for a new start.
  for (int nRound = 0; nRound < 2; nRound++) {
    SCOPED_TRACE(nRound);
    ResetDeleted();
    auto* pParent = new CTestNode("Parent");
    pParent->m_nChildren = 3;
    m_root.AddServer(pParent);
    m_root.AddServer(new CTestNode("Failing", true));
    m_root.AddServer(new CTestNode("Idle"));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr));
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();
    EXPECT_FALSE(g_tServerStarted.load().IsNull());
    // The log is not cleared between rounds, so the awaited counts grow: one failure and three
    // child starts after the first round, two and six after the second.
    ASSERT_TRUE(CServerLogSink::Get().WaitFor("Failing thread quit: work failed", nRound + 1));
    // The stop must not come before the parent has started its three children; otherwise fewer
    // than six nodes might exist and the deletion count below would not be reached.
    ASSERT_TRUE(CServerLogSink::Get().WaitFor("child thread started", 3 * (nRound + 1)));
    m_root.StopWaitAll("test stop", 0);
    EXPECT_EQ(m_root.m_eServerState, 0);
    EXPECT_EQ(m_root.GetServerCount(), 0u);
    EXPECT_TRUE(WaitDeleted(6));  // parent, its three children, and the two others
    // The stop request has to be withdrawn once the wait is over, or nodes started in the next
    // round would end at once.
    EXPECT_FALSE(m_root.m_progress.cbShouldStop(err, sErr));
  }
  EXPECT_EQ(CServerLogSink::Get().Count("=== Idle thread stopped OK"), 2);
}

TEST_F(ServerTreeTest, WaitAllSkipsTheCallingThread) {
  // A node that stops the tree and waits for it from its own thread.
  class CSelfStopper : public TavServerTreeNode {
   public:
    CSelfStopper() : TavServerTreeNode("Stopper") {}
    bool ThreadFunc(TavTermErr&, CStr&) override {
      // The stop comes from a node's own thread, and the wait that follows must leave that thread
      // out, since it would otherwise wait for its own end for ever.
      m_pRoot->StopAll("from inside");
      static_cast<TavServerTreeNode*>(m_pRoot)->WaitAll(0);
      return true;
    }
  };
  m_root.AddServer(new CTestNode("Idle"));
  m_root.AddServer(new CSelfStopper);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m_root.StartAll(err, sErr));
  // The test thread issues no stop itself; this wait returns because the stopper node has ended
  // the idle node and then itself.
  m_root.WaitAll(0);
  EXPECT_GE(CServerLogSink::Get().Count("Not Waiting for self thread Stopper #"), 1);
  EXPECT_EQ(m_root.GetServerCount(), 0u);
}

TEST_F(ServerTreeTest, SetStatusFormsPassTheirTextsInOrder) {
  // Static, so that the lambda below can reach it without a capture.
  static std::vector<std::string> s_texts;
  s_texts.clear();  // a repeated run starts without the texts of the one before
  m_root.m_progress.m_pfnStatus = [](eLogLevel nLevel, QzConnectStage eStage, const CStr& sServer,
                                     const CStr& s1, const CStr& s2, const CStr& s3, const CStr& s4,
                                     const CStr& s5, const CStr& s6) {
    std::string s =
        std::to_string(nLevel) + "/" + std::to_string(eStage) + "/" + sServer.GetRawString();
    for (const CStr* p : {&s1, &s2, &s3, &s4, &s5, &s6}) s += std::string("|") + p->GetRawString();
    s_texts.push_back(s);
  };
  CTestNode node("Node");
  m_root.AddServer(&node);
  // The six-text form keeps its order. The shorter forms move the first text to the last slot and
  // fill the others from the front: "a", "b", "c" arrive as b, c, three empty texts, then a. With
  // a single text only the last slot is filled.
  node.SetStatus(2, QzStage_Working, "a", "b", "c", "d", "e", "f");
  node.SetStatus(1, QzStage_Failed, "a", "b", "c");
  node.SetStatus(3, QzStage_Registered, "a");
  ASSERT_EQ(s_texts.size(), 3u);
  EXPECT_EQ(s_texts[0], "2/67/Node|a|b|c|d|e|f");
  EXPECT_EQ(s_texts[1], "1/45/Node|b|c||||a");
  EXPECT_EQ(s_texts[2], "3/43/Node||||||a");
}

// The root only holds the tree, so running it as a thread fails with an error. A progress object
// without further setup logs levels up to and including g_nLogLevel.
TEST_F(ServerTreeTest, RootIsNoThreadAndProgressFallsBackToTheLevel) {
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(m_root.ThreadFunc(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr.GetRawString(), "TavServerTreeRoot::ThreadFunc not implemented");
  QzServerProgress progress;
  EXPECT_TRUE(progress.cbShouldLog(g_nLogLevel));
  EXPECT_FALSE(progress.cbShouldLog(g_nLogLevel + 1));
}

TEST_F(ServerTreeTest, WaitTooLongEndsTheProcessWithAFailureStatus) {
  // In this style the test program is started afresh for the child process instead of continuing
  // from a fork, which matters in a program that has run threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // WaitAll must not return here: if the block ran to its end, the test would fail. The empty
  // pattern accepts whatever is written to the error stream.
  EXPECT_EXIT(
      {
        TavServerTreeRoot root;
        // Added, never started: it never ends.
        CTestNode stuck("Stuck");
        root.AddServer(&stuck);
        root.WaitAll(4);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// A node does not own its children: deleting the parent raises the count to 1, not 2, and the
// child has to be deleted separately.
TEST_F(ServerTreeTest, DestroyingANodeLeavesItsChildrenAlive) {
  auto* pParent = new CTestNode("parent");
  m_root.AddServer(pParent);
  auto* pChild = new CTestNode("child");
  pParent->AddServer(pChild);
  // Takes the parent out of the root first, so the root keeps no pointer to a deleted node.
  pParent->RemoveServer();
  delete pParent;
  // Read without the lock, as no node was started and both deletions happen on this thread.
  EXPECT_EQ(g_nDeleted, 1);
  EXPECT_EQ(pChild->GetName(), "child") << "the child is still whole";
  delete pChild;
  EXPECT_EQ(g_nDeleted, 2);
}

}  // namespace

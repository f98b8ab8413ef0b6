// file-op-service-test.cpp: long file operations through the JSON-RPC
// envelope: copies with their questions answered, refused and timed out,
// moves, renames, deletes, cancellation and the end of the service.
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "fileservices/qz-file-op-service.h"
#include "fileservices/tests/file-service-test-util.h"

namespace zemo::test {
namespace {

// Counts questions and ended tasks; waits for them without polling.
struct CEvents {
  // Guards both counters, which the hooks raise and the waits read.
  std::mutex m;
  std::condition_variable cv;
  // Totals since the hooks were set, never reset: a test that runs three operations waits for 1, 2
  // and then 3 ends.
  int nQuestions = 0, nEnded = 0;
  // The hooks keep a pointer to this object, so it has to outlive the service. The tests get that
  // by holding it in the fixture and the service in the test body.
  void Hook(QzFileOpService& svc) {
    svc.SetQuestionHook([this] {
      std::lock_guard<std::mutex> l(m);
      nQuestions++;
      cv.notify_all();
    });
    svc.SetEndHook([this] {
      std::lock_guard<std::mutex> l(m);
      nEnded++;
      cv.notify_all();
    });
  }
  // The count is looked at before sleeping, so a question raised before this call is not missed.
  // False after 60 seconds, which makes a stuck operation a failed test instead of a hang.
  bool WaitQuestions(int n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(60), [&] { return nQuestions >= n; });
  }
  // Counts an end of either kind, success or stop; the tests read the state afterwards to tell
  // which it was.
  bool WaitEnded(int n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(60), [&] { return nEnded >= n; });
  }
};

// Gives each test a fresh source and destination folder in which exactly one file, a.txt,
// collides.
class FileOpServiceTest : public FileServiceTest {
 protected:
  // The base class goes first, as it sets up the local file system on the temporary folder. The
  // two a.txt files differ in text, so a later read shows which one survived; tree is in src alone
  // and raises no conflict.
  void SetUp() override {
    FileServiceTest::SetUp();
    Put("src/a.txt", "new a");
    Put("src/tree/b.txt", "bbb");
    Put("src/tree/deep/c.txt", "ccccc");
    Put("dst/a.txt", "old a");
  }
  std::string Coords(const std::string& sSub) {
    return "{\"conn\":{\"sUrlA\":\"file://" + m_dir.File(sSub) + "\"},\"sAcctKeyA\":\"k1\"}";
  }
  // The listed paths start with a slash but count from the source folder: /a.txt is src/a.txt.
  // MoveFiles takes the same parameters.
  std::string CopyParams() {
    return "{\"src_folder_coords\":" + Coords("src") +
           ",\"src_path_list\":[\"/a.txt\",\"/tree\"],\"dst_folder_coords\":" + Coords("dst") +
           ",\"dst_folder_path\":\"/\"}";
  }
  // EXPECT, since a gtest ASSERT cannot be used in a function that returns a value. After a failed
  // call the caller gets whatever the record holds, by default a state of -1.
  FileOpStatus Status(QzFileOpService& svc, const std::string& sHandle) {
    FileOpStatus st;
    const CReply r = Call(svc, "GetFileOpStatus", "{\"fop_handle\":\"" + sHandle + "\"}", &st);
    EXPECT_TRUE(r.bOk) << r.sMsg;
    return st;
  }
  // Returns as soon as the service has handed out a handle, not when the work is done; use the
  // waits in m_ev for that. A refused start is reported here.
  std::string Start(QzFileOpService& svc, const char* pszMethod, const std::string& sParams) {
    FileOpStatus st;
    const CReply r = Call(svc, pszMethod, sParams, &st);
    EXPECT_TRUE(r.bOk) << r.sText;
    return S(st.m_sHandle);
  }
  CEvents m_ev;
};

TEST_F(FileOpServiceTest, CopyTreeWithTheQuestionAnswered) {
  QzFileOpService svc("master");
  m_ev.Hook(svc);
  const std::string sH = Start(svc, "CopyFiles", CopyParams());
  ASSERT_EQ(sH.size(), 32u);
  // The status shows a question only once the operation has reached the conflict, so reading it
  // earlier would be a race.
  ASSERT_TRUE(m_ev.WaitQuestions(1));
  FileOpStatus st = Status(svc, sH);
  EXPECT_EQ(st.m_nState, FileOpStatus::kInProgress);
  EXPECT_EQ(S(st.m_question.m_sKind), "overwrite");
  EXPECT_NE(S(st.m_question.m_sDstPath).find("a.txt"), std::string::npos);
  EXPECT_EQ(S(st.m_desc.m_sMethod), "CopyFiles");
  // A plain answer without do_not_ask_again settles this one conflict, and a.txt is the only one
  // in the tree.
  CReply r =
      Call(svc, "PostFileOpAnswer", "{\"fop_handle\":\"" + sH + "\",\"action\":\"overwrite\"}");
  ASSERT_TRUE(r.bOk) << r.sText;
  // The copy goes on after the answer is accepted, so the final state and the files are read only
  // after the end hook.
  ASSERT_TRUE(m_ev.WaitEnded(1));
  st = Status(svc, sH);
  EXPECT_EQ(st.m_nState, FileOpStatus::kSucceeded) << S(st.ToStr());
  // An answered question must not linger in the status of a finished operation.
  EXPECT_TRUE(st.m_question.m_sKind.IsEmpty());
  EXPECT_EQ(m_dir.Read("dst/a.txt"), "new a");
  EXPECT_EQ(m_dir.Read("dst/tree/deep/c.txt"), "ccccc");
  EXPECT_EQ(m_dir.Read("src/a.txt"), "new a");
  ListFileOpsResult list;
  ASSERT_TRUE(Call(svc, "ListFileOps", "", &list).bOk);
  // A finished operation stays listed, which is also why its status could still be fetched by
  // handle above.
  EXPECT_EQ(list.m_ops.size(), 1u);
}

TEST_F(FileOpServiceTest, CopyRefusedByCancelWhileTheQuestionWaits) {
  QzFileOpService svc("master");
  m_ev.Hook(svc);
  const std::string sH = Start(svc, "CopyFiles", CopyParams());
  ASSERT_TRUE(m_ev.WaitQuestions(1));
  // No answer is posted here: the cancel alone has to release the operation from its wait.
  ASSERT_TRUE(Call(svc, "CancelFileOp", "{\"fop_handle\":\"" + sH + "\"}").bOk);
  ASSERT_TRUE(m_ev.WaitEnded(1));
  EXPECT_EQ(Status(svc, sH).m_nState, FileOpStatus::kStopped);
  EXPECT_EQ(m_dir.Read("dst/a.txt"), "old a");
  // Cancelling a finished operation answers its final status.
  FileOpStatus st;
  ASSERT_TRUE(Call(svc, "CancelFileOp", "{\"fop_handle\":\"" + sH + "\"}", &st).bOk);
  EXPECT_EQ(st.m_nState, FileOpStatus::kStopped);
}

// A question nobody answers no longer waits for ever: it times out with
// the answer it starts with, and the operation stops.
TEST_F(FileOpServiceTest, UnansweredQuestionTimesOut) {
  QzFileOpService svc("master");
  m_ev.Hook(svc);
  // Atomic because the operation may read the clock from its own thread while the test moves it.
  std::atomic<time_t> tNow{1700000000};
  svc.SetClock([&] { return tNow.load(); });
  svc.SetQuestionTimeout(120);
  const std::string sH = Start(svc, "CopyFiles", CopyParams());
  ASSERT_TRUE(m_ev.WaitQuestions(1));
  // One second short of the 120 second limit, so the question must still be open.
  tNow += 119;
  // Moving a fake clock wakes nobody by itself; this makes the waiting operation look at the time
  // again.
  svc.WakeAll();
  EXPECT_EQ(S(Status(svc, sH).m_question.m_sKind), "overwrite");
  // Now exactly 120 seconds have passed, and that already counts as expired.
  tNow += 1;
  svc.WakeAll();
  ASSERT_TRUE(m_ev.WaitEnded(1));
  const FileOpStatus st = Status(svc, sH);
  EXPECT_EQ(st.m_nState, FileOpStatus::kStopped) << S(st.ToStr());
  EXPECT_TRUE(st.m_question.m_sKind.IsEmpty());
  EXPECT_EQ(m_dir.Read("dst/a.txt"), "old a");
}

// The service's end (its session's) cancels what still runs.
TEST_F(FileOpServiceTest, EndOfTheServiceCancelsItsOperations) {
  {
    // The inner block is there to run the destructor while the question is still open.
    QzFileOpService svc("master");
    m_ev.Hook(svc);
    Start(svc, "CopyFiles", CopyParams());
    ASSERT_TRUE(m_ev.WaitQuestions(1));
  }
  // Read without a wait: the end hook must have fired by the time the destructor returns.
  EXPECT_EQ(m_ev.nEnded, 1);
  EXPECT_EQ(m_dir.Read("dst/a.txt"), "old a");
}

// Three operations run one after another on the same service, each working on what the one before
// left behind, so each must have ended before the next starts.
TEST_F(FileOpServiceTest, MoveRenameAndDeleteATree) {
  QzFileOpService svc("master");
  m_ev.Hook(svc);
  // Skip for every conflict.
  const std::string sMove = Start(svc, "MoveFiles", CopyParams());
  ASSERT_TRUE(m_ev.WaitQuestions(1));
  ASSERT_TRUE(
      Call(svc, "PostFileOpAnswer",
           "{\"fop_handle\":\"" + sMove + "\",\"action\":\"skip\",\"do_not_ask_again\":true}")
          .bOk);
  ASSERT_TRUE(m_ev.WaitEnded(1));
  // A skipped file does not spoil the outcome: the move still counts as succeeded.
  EXPECT_EQ(Status(svc, sMove).m_nState, FileOpStatus::kSucceeded);
  EXPECT_EQ(m_dir.Read("dst/a.txt"), "old a");
  EXPECT_EQ(m_dir.Read("dst/tree/b.txt"), "bbb");
  struct stat st;
  // A non-zero stat means the path is gone: the tree was moved, not copied.
  EXPECT_NE(stat(m_dir.File("src/tree").c_str(), &st), 0);

  // Both paths count from the same folder, and dst_path is a whole path with its slash, not a bare
  // name.
  const std::string sRen = Start(
      svc, "RenameFile",
      "{\"folder_coords\":" + Coords("dst") + ",\"path\":\"/tree\",\"dst_path\":\"/renamed\"}");
  ASSERT_TRUE(m_ev.WaitEnded(2));
  EXPECT_EQ(Status(svc, sRen).m_nState, FileOpStatus::kSucceeded);
  EXPECT_EQ(m_dir.Read("dst/renamed/deep/c.txt"), "ccccc");

  const std::string sDel = Start(
      svc, "DeleteFiles", "{\"folder_coords\":" + Coords("dst") + ",\"path_list\":[\"/renamed\"]}");
  ASSERT_TRUE(m_ev.WaitEnded(3));
  const FileOpStatus del = Status(svc, sDel);
  EXPECT_EQ(del.m_nState, FileOpStatus::kSucceeded) << S(del.ToStr());
  EXPECT_NE(stat(m_dir.File("dst/renamed").c_str(), &st), 0);
  EXPECT_EQ(S(del.m_desc.m_sMethod), "DeleteFiles");
}

TEST_F(FileOpServiceTest, RequestTable) {
  QzFileOpService svc("master");
  svc.Limiter().LimitFileSystems({"file://"});
  // Only the two subfolders are shared, so Coords("") below, their parent, is refused just as /etc
  // is.
  svc.Limiter().LimitLocalFolders({C(m_dir.File("src")), C(m_dir.File("dst"))});
  // The rows pin the order of the checks too. CopyFiles asks for the source URL, then the paths,
  // then the destination URL, and a bad action is reported before an unknown handle. Positions in
  // path lists count from 1, so the empty second path is #2.
  const struct {
    const char* pszMethod;
    // A std::string, unlike its neighbours, because many rows are joined from Coords at run time
    // and a bare pointer to such a temporary would dangle.
    std::string sParams;
    int32_t nCode;
    const char* pszMsg;
  } rows[] = {
      {"getfileopstatus", "{}", -32601, "getfileopstatus"},
      {"CopyFiles", "{}", -32602, "empty URL in src_folder_coords"},
      {"CopyFiles", "{\"src_folder_coords\":" + Coords("src") + "}", -32602,
       "bad src_path_list: empty paths"},
      {"CopyFiles", "{\"src_folder_coords\":" + Coords("src") + ",\"src_path_list\":[\"/a\",\"\"]}",
       -32602, "bad src_path_list: path #2 cannot be empty"},
      {"CopyFiles", "{\"src_folder_coords\":" + Coords("src") + ",\"src_path_list\":[\"/a\"]}",
       -32602, "empty URL in dst_folder_coords"},
      {"CopyFiles",
       "{\"src_folder_coords\":" + Coords("src") +
           ",\"src_path_list\":[\"/a\"],\"dst_folder_coords\":" + Coords("") + "}",
       -32603, "is not shared with this user"},
      {"MoveFiles",
       "{\"src_folder_coords\":{\"conn\":{\"sUrlA\":\"file:///etc\"}},\"src_path_list\":[\"/"
       "passwd\"]}",
       -32603, "Folder /etc is not shared with this user"},
      {"RenameFile",
       "{\"folder_coords\":" + Coords("src") + ",\"path\":\"a.txt\",\"dst_path\":\"/b\"}", -32602,
       "path: should start with slash"},
      {"RenameFile",
       "{\"folder_coords\":" + Coords("src") + ",\"path\":\"/a\",\"dst_path\":\"/a\"}", -32602,
       "dst_path is the same as path"},
      {"DeleteFiles",
       "{\"folder_coords\":{\"conn\":{\"sUrlA\":\"file://" + m_dir.File("src") + "\"}}}", -32602,
       "empty account key in folder_coords"},
      {"DeleteFiles", "{\"folder_coords\":" + Coords("src") + ",\"path_list\":[]}", -32602,
       "bad path_list: empty paths"},
      {"DeleteFiles", "{\"folder_coords\":" + Coords("src") + ",\"path_list\":[5]}", -32602,
       "bad path_list: empty paths"},
      {"DownloadToLink", "{\"folder_coords\":" + Coords("src") + "}", -32602,
       "path cannot be empty"},
      {"GetFileOpStatus", "{\"fop_handle\":\"nope\"}", -32001, "file operation not found"},
      {"PostFileOpAnswer", "{\"fop_handle\":\"nope\",\"action\":\"Skip\"}", -32602,
       "bad action 'Skip'"},
      {"PostFileOpAnswer",
       "{\"fop_handle\":\"nope\",\"action\":\"rename\",\"new_name\":\"x\",\"do_not_ask_again\":"
       "true}",
       -32602, "do_not_ask_again flag is not compatible with 'rename' answer"},
      {"PostFileOpAnswer", "{\"fop_handle\":\"nope\",\"action\":\"rename\"}", -32602,
       "missing/empty new_name for 'rename' answer"},
      {"PostFileOpAnswer", "{\"fop_handle\":\"nope\",\"action\":\"skip\"}", -32001,
       "file operation not found"},
      {"PostFileOpAnswer", "{\"action\":\"skip\"}", -32602, "empty fop_handle"},
      {"CancelFileOp", "{}", -32602, "empty fop_handle"},
      {"CancelFileOp", "{\"fop_handle\":17}", -32602, "empty fop_handle"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.pszMethod) + " " + row.sParams);
    const CReply r = Call(svc, row.pszMethod, row.sParams);
    EXPECT_FALSE(r.bOk) << r.sText;
    EXPECT_EQ(r.nCode, row.nCode) << r.sText;
    EXPECT_NE(r.sMsg.find(row.pszMsg), std::string::npos) << r.sMsg;
  }
  ListFileOpsResult list;
  const CReply r = Call(svc, "ListFileOps", "", &list);
  ASSERT_TRUE(r.bOk);
  // None of the refused requests may leave an operation behind, and an empty list is written as []
  // rather than left out.
  EXPECT_NE(r.sText.find("\"file_ops\":[]"), std::string::npos) << r.sText;
}

// Needs no fixture, as it only writes and reads records.
TEST(FileOpRecordsTest, StatusForm) {
  FileOpStatus st;
  // 5 * 1024 * 1024 * 1024, too large for 32 bits. It is written as a quoted string and must come
  // back unchanged.
  st.m_nBytesTotal = 5368709120LL;
  st.m_dItemsPerSec = 2.5;
  // The value for not known, which is left out of the text.
  st.m_nSecondsRemaining = -1;
  const std::string s = Json(st, false);
  EXPECT_EQ(s.find("\"state\""), std::string::npos) << s;
  EXPECT_EQ(s.find("\"question\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"bytes_total\":\"5368709120\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"items_per_sec\":\"2.50\""), std::string::npos) << s;
  EXPECT_EQ(s.find("seconds_remaining"), std::string::npos) << s;
  FileOpStatus back;
  ASSERT_TRUE(Read(back, s));
  // The state was not in the text, so the reader leaves it at -1 instead of taking it for a real
  // state.
  EXPECT_EQ(back.m_nState, -1);
  EXPECT_EQ(back.m_nBytesTotal, 5368709120LL);
  FileOpUserAnswerParams a;
  // The number 1 is not taken for true: the read succeeds and the flag stays off.
  ASSERT_TRUE(Read(a, "{\"do_not_ask_again\":1}"));
  EXPECT_FALSE(a.m_bDoNotAskAgain);
  CopyMoveParams cm;
  // The 5 is dropped without an error and the two strings are kept. That is why a path_list of [5]
  // is refused as empty in the request table.
  ASSERT_TRUE(Read(cm, "{\"src_path_list\":[\"/a\",5,\"/b\"]}"));
  EXPECT_EQ(cm.m_srcPaths.GetCount(), 2u);
}

}  // namespace
}  // namespace zemo::test

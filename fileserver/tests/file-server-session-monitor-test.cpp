// file-server-session-monitor-test.cpp: the change-monitor verbs posted by
// curl: the watch's life as "CheckMonitoring" reports it, an empty change
// list, a change that the watch saw in its wire form, and the refusal on
// the official storage account.
#include <gtest/gtest.h>

#include <chrono>

#include "fileserver/tests/file-server-session-fixture.h"

namespace zemo::test {
namespace {

using FileServerMonitorTest = FileServerSessionTest;

TEST_F(FileServerMonitorTest, WatchLifeAndChanges) {
  CQztpReply r = Post("CheckMonitoring", "");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.Header("is-monitoring"), "0");
  r = Post("GetChangedItems", "");
  EXPECT_EQ(r.nStatus, 500) << "no watch: the file system's answer";

  r = Post("StartMonitoring", "/docs");
  ASSERT_EQ(r.nStatus, 200) << r.Reason() << " kind " << r.Kind();
  EXPECT_EQ(Post("CheckMonitoring", "").Header("is-monitoring"), "1");
  r = Post("GetChangedItems", "");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.sBody, "");

  m_dir.Write("root/new.txt", "n");
  std::string sAll;
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sAll.find("new.txt|t=0|]") == std::string::npos &&
         std::chrono::steady_clock::now() < tEnd) {
    r = Post("GetChangedItems", "");
    ASSERT_EQ(r.nStatus, 200) << r.Reason();
    sAll += r.sBody;
  }
  EXPECT_NE(sAll.find("new.txt|t=0|]"), std::string::npos) << sAll;
  EXPECT_EQ(sAll.rfind("[n:", 0), 0u) << sAll;

  ASSERT_EQ(Post("StopMonitoring", "").nStatus, 200);
  EXPECT_EQ(Post("CheckMonitoring", "").Header("is-monitoring"), "0");
}

TEST_F(FileServerMonitorTest, NoWatchOnTheOfficialStorageAccount) {
  const CStr sId = m_account.UserID;
  m_account.UserID = "storage";
  // "/" is no folder of the session: the refusal comes before that check.
  CQztpReply r = Post("StartMonitoring", "/");
  m_account.UserID = sId;
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Kind(), "6");
  EXPECT_EQ(r.Reason(), "File Monitoring is not allowed on official Storage servers");
  EXPECT_EQ(Post("CheckMonitoring", "").Header("is-monitoring"), "0");
}

}  // namespace
}  // namespace zemo::test

// Tests of the first forms of thread ids, locks, time, trace and log, and
// of the core's assertions reaching the process log through this layer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

namespace {

// A temporary folder removed with its files at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zemo-sys-test-XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  ~TempDir() {
    for (const std::string& f : Files()) unlink((m_path + "/" + f).c_str());
    rmdir(m_path.c_str());
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(m_path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') out.emplace_back(e->d_name);
      }
      closedir(d);
    }
    return out;
  }
  std::string ReadAll() const {
    std::string all;
    for (const std::string& f : Files()) {
      std::ifstream in(m_path + "/" + f);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(ThreadId, IdsAreUniquePerThreadAndStable) {
  int64_t mine = TavGetCurrThreadId();
  EXPECT_GE(mine, 2);
  EXPECT_EQ(TavGetCurrThreadId(), mine);
  std::vector<int64_t> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids) threads.emplace_back([&id] { id = TavGetCurrThreadId(); });
  for (auto& t : threads) t.join();
  std::set<int64_t> unique(ids.begin(), ids.end());
  unique.insert(mine);
  EXPECT_EQ(unique.size(), ids.size() + 1);
}

TEST(CritSection, RecursiveAndRecordsHolder) {
  QzAutoCriticalSection cs("TestSection");
  {
    QzCritSecLock outer(cs, "outer");
    QzCritSecLock inner(cs, "inner");
    EXPECT_TRUE(cs.IsLocked());
    EXPECT_STREQ(cs.GetLockerTag(), "inner");
    EXPECT_EQ(static_cast<int64_t>(cs.GetLockerThreadId()),
              static_cast<int64_t>(TavGetCurrThreadId()));
    bool bOther = true;
    std::thread([&] {
      QzCritSecLock other(cs, "other", false);
      bOther = other.TryLock("other");
    }).join();
    EXPECT_FALSE(bOther);
  }
  EXPECT_FALSE(cs.IsLocked());
  EXPECT_EQ(cs.GetLockerTag(), nullptr);
}

std::vector<std::string> g_asserts;
int RecordAssert(const char*, int, int, const char* pszExpr, int) {
  g_asserts.emplace_back(pszExpr ? pszExpr : "");
  return 1;
}

TEST(CritSection, DoubleLockThroughOneHolderIsReportedNotEntered) {
  TempDir dir;
  g_lf.m_pLogFile->SetLogPrefix("locks");
  g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
  g_asserts.clear();
  TavSetAssertCallback(RecordAssert);
  QzAutoCriticalSection cs("Twice");
  {
    QzCritSecLock lock(cs, "first");
    lock.Lock("second");
  }
  TavSetAssertCallback(nullptr);
  g_lf.CloseLog(false);
  EXPECT_FALSE(cs.IsLocked());  // one hold taken, one released
  EXPECT_EQ(g_asserts, std::vector<std::string>{"false"});
  EXPECT_NE(dir.ReadAll().find("QzCritSecLock::Lock: !!!m_bIsLocked!!!: LockerOld=first "
                               "LockerNew=second CS=Twice"),
            std::string::npos);
}

TEST(Time, SpansAndArithmetic) {
  CTimeSpan span(1, 2, 3, 4);
  EXPECT_EQ(span.GetTotalSeconds(), 86400 + 7200 + 180 + 4);
  CTime t(1000);
  EXPECT_EQ((t + CTimeSpan(5)).GetTime(), 1005);
  t -= CTimeSpan(1000);
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ((CTime(10) - CTime(25)).GetTimeSpan(), -15);
  EXPECT_LT(CTime(1), CTime(2));
}

TEST(Time, RangeAndLocalFormatting) {
  setenv("TZ", "UTC", 1);
  tzset();
  TAV::CStringT<char> sMsg;
  EXPECT_TRUE(QzIsTime64InRange(4294944000LL, sMsg));
  EXPECT_FALSE(QzIsTime64InRange(4294944001LL, sMsg));
  EXPECT_STREQ(sMsg, "time is out of range [1980-2106]: ffffa501");
  CTime t(1710493953);  // 2024-03-15 09:12:33 UTC
  struct tm tmLocal;
  ASSERT_NE(t.GetLocalTm(&tmLocal), nullptr);
  EXPECT_EQ(tmLocal.tm_mday, 15);
  EXPECT_EQ(CTime(4294944001LL).GetLocalTm(&tmLocal), nullptr);
  EXPECT_TRUE(t.FormatLocal(u"%Y%m%d") == u"20240315");
  EXPECT_STREQ(CTimeToStrLocalShortA(t), "240315-091233");
  EXPECT_TRUE(t.FormatLocal(nullptr).IsEmpty());
}

TEST(Log, DatedFileAndLinePrefix) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempDir dir;
  CLogFile log;
  log.SetLogPrefix("zemo-test");
  log.SetLogFolder(dir.Path().c_str(), true);
  log.WriteDateLogFmtA("hello %d\n", 42);
  log.WriteLogA("raw\n");
  log.CloseLog(false);
  log.WriteLogA("dropped\n");
  ASSERT_EQ(dir.Files().size(), 1u);
  EXPECT_TRUE(std::regex_match(dir.Files()[0], std::regex(R"(zemo-test-\d{6}-\d{4}\.log)")))
      << dir.Files()[0];
  EXPECT_TRUE(std::regex_match(dir.ReadAll(), std::regex(R"(\d{6}-\d{6} #\d+ hello 42\nraw\n)")))
      << dir.ReadAll();
}

TEST(Log, LevelNineSwitchesLoggingOff) {
  TempDir dir;
  CLogFile log;
  log.SetLogPrefix("off");
  log.SetLogFolder(dir.Path().c_str(), false);
  int nOld = g_nLogLevel;
  g_nLogLevel = 9;
  log.WriteDateLogFmtA("nothing\n");
  g_nLogLevel = nOld;
  EXPECT_TRUE(dir.Files().empty());
}

TEST(Assertions, SoftAssertionReachesTheProcessLog) {
  TempDir dir;
  g_lf.m_pLogFile->SetLogPrefix("asserts");
  g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
  TavAssertFailedLine(nullptr, 12, 3, "n > 0", 0);
  TAV_SOFTASSERT(1 == 2);
  g_lf.CloseLog(false);
  std::string all = dir.ReadAll();
  EXPECT_NE(all.find("\n!!!SOFTASSERT: c=3 s=n > 0 Src: -no-file-:12\n"), std::string::npos)
      << all;
  EXPECT_NE(all.find("!!!SOFTASSERT: c=0 s=1 == 2 Src: "), std::string::npos) << all;
}

TEST(AssertionsDeathTest, FatalAssertionIsLoggedAndEndsTheProcess) {
  TempDir dir;
  EXPECT_DEATH(
      {
        g_lf.m_pLogFile->SetLogPrefix("fatal");
        g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
        TAV_ASSERT(2 + 2 == 5);
      },
      "");
  EXPECT_NE(dir.ReadAll().find("!!!ASSERT: c=0 s=2 + 2 == 5 Src: "), std::string::npos)
      << dir.ReadAll();
}

}  // namespace

// Tests of log files, the process log's callback and the console mirror.
//
// The clock and the free-space query are replaced for every test, so day
// rollover and the disk-full guard are tested without waiting and without
// filling a disk; local time is UTC.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"
#include "testsupport/assert-capture.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
// The shift is done on a long long, so the terabyte-sized totals below (1000 * kGiB) stay within
// int64_t.
constexpr int64_t kGiB = 1LL << 30;

// Builds seconds since the epoch from calendar fields. `struct tm` counts years from 1900 and
// months from 0, so 2024-03-15 becomes tm_year 124 and tm_mon 2. `timegm` reads the fields as UTC
// whatever TZ is set to, so the result does not depend on whether SetUp has already changed the
// zone.
int64_t Utc(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
  struct tm tmUtc = {};
  tmUtc.tm_year = nYear - 1900;
  tmUtc.tm_mon = nMonth - 1;
  tmUtc.tm_mday = nDay;
  tmUtc.tm_hour = nHour;
  tmUtc.tm_min = nMin;
  tmUtc.tm_sec = nSec;
  return static_cast<int64_t>(timegm(&tmUtc));
}

// The calling thread's id as it appears after '#' in a stamp. It matches a log line only when it
// is taken on the thread that wrote that line, so the tests with several writers match ids by
// pattern instead.
std::string Tid() { return std::to_string(static_cast<long long>(TavGetCurrThreadId())); }

// Sends a standard descriptor (1 or 2) into a file while alive; `Stop`
// restores it and returns what was written.
class CFdCapture {
 public:
  // The flush comes first so that text already buffered by stdio still goes to the real
  // descriptor. `dup` keeps that descriptor alive for Stop, and `dup2` puts the file in its place.
  // The file is truncated, so a path used again in a loop starts empty each time.
  CFdCapture(int nFd, std::string sPath) : m_nFd(nFd), m_sPath(std::move(sPath)) {
    std::fflush(nullptr);
    m_nSaved = dup(nFd);
    int nFile = open(m_sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(nFile, nFd);
    // The descriptor that `dup2` made keeps the file open, so this extra one can go.
    close(nFile);
  }
  ~CFdCapture() { Stop(); }
  // Can be called more than once: m_nSaved turns to -1 after the first restore, so the
  // destructor's call after an explicit Stop leaves the descriptor alone and only reads the file
  // again.
  std::string Stop() {
    if (m_nSaved >= 0) {
      // Text still in the stdio buffers has to reach the file before the real descriptor is put
      // back; otherwise it would be missing from the result and show up on the real output.
      std::fflush(nullptr);
      dup2(m_nSaved, m_nFd);
      close(m_nSaved);
      m_nSaved = -1;
    }
    std::string sText;
    int nFile = open(m_sPath.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    // The first half of the condition ends the loop at once when the file could not be opened,
    // which gives an empty result.
    for (ssize_t n; nFile >= 0 && (n = read(nFile, buf, sizeof buf)) > 0;) sText.append(buf, n);
    if (nFile >= 0) close(nFile);
    return sText;
  }

 private:
  int m_nFd;
  std::string m_sPath;
  int m_nSaved = -1;
};

// What the fake free-space query answers, and how often it was asked.
struct CFakeSpace {
  // The defaults describe a volume that is half empty (500 of 1000 GiB), so tests that are not
  // about disk space are never stopped by the guard.
  bool bOk = true;
  int64_t nFree = 500 * kGiB;
  int64_t nTotal = 1000 * kGiB;
  int nCalls = 0;
};

// Replaces the clock and the free-space query and saves the global log settings around each test.
// The replacements are static functions without access to a fixture object, so the time and the
// fake answer are static too and SetUp has to reset them for every test. A test moves time by
// assigning s_nNow.
class LogTest : public ::testing::Test {
 protected:
  static int64_t s_nNow;
  static CFakeSpace s_space;

  static int64_t FakeNow() { return s_nNow; }
  // Counts the call before it decides the outcome, so failed queries count as well. The sizes are
  // zeroed first, so a failure leaves no stale numbers; `err` and `sErr` are written only on
  // failure.
  static bool FakeSpace(int, int64_t& nAvail, int64_t& nFree, int64_t& nTotal, TavTermErr& err,
                        CStr& sErr) {
    ++s_space.nCalls;
    nAvail = nFree = nTotal = 0;
    if (!s_space.bOk) {
      err = TavTErr_Failure;
      sErr = "cannot get free space: injected";
      return false;
    }
    nAvail = nFree = s_space.nFree;
    nTotal = s_space.nTotal;
    return true;
  }

  void SetUp() override {
    m_env.Set("TZ", "UTC");
    // The C library takes up a changed TZ for certain only after `tzset`; without it the expected
    // local stamps could still follow the machine's own zone.
    tzset();
    s_nNow = Utc(2024, 3, 15, 9, 12, 33);
    s_space = CFakeSpace();
    TavSetCurrentTimeSource(FakeNow);
    TavSetLogFreeSpaceQuery(FakeSpace);
    m_nOldLevel = g_nLogLevel;
    m_nOldConsole = g_nConsoleLevel;
    m_nOldPct = g_nFreeDiskSpacePctMin;
    m_nOldBytes = g_nFreeDiskSpaceBytes;
    m_nOldMax = g_nLogFileMaxBytes;
    m_sOldInfo = g_sLogAppInfoA;
    m_sOldTitle = g_sErrAppTitleA;
  }

  void TearDown() override {
    // The process log outlives the test, while its folder is deleted with the fixture. Init drops
    // the folder and stops further writes, so later output cannot go to a path that is gone.
    g_lf.m_pLogFile->Init();
    TavSetCurrentTimeSource(nullptr);
    TavSetLogFreeSpaceQuery(nullptr);
    g_nLogLevel = m_nOldLevel;
    g_nConsoleLevel = m_nOldConsole;
    g_nFreeDiskSpacePctMin = m_nOldPct;
    g_nFreeDiskSpaceBytes = m_nOldBytes;
    g_nLogFileMaxBytes = m_nOldMax;
    g_sLogAppInfoA = m_sOldInfo;
    g_sErrAppTitleA = m_sOldTitle;
    // TZ has to be back in the environment before the `tzset` below reads it, or the UTC setting
    // would carry over into later tests.
    m_env.Restore();
    tzset();
  }

  // A dated log in the test folder, one file per start unless asked.
  void Start(CLogFile& log, const char* pszPrefix, bool bPerStart = true) {
    log.SetLogPrefix(pszPrefix);
    log.SetLogFolder(m_dir.Path().c_str(), bPerStart);
  }

  // As a fixture member the folder outlives every CLogFile that a test body declares, so those
  // logs are destroyed before their folder is.
  zemo::test::CTempDir m_dir;

 private:
  zemo::test::CEnvVarScope m_env;
  int m_nOldLevel = 0, m_nOldConsole = 0, m_nOldPct = 0;
  int64_t m_nOldBytes = 0, m_nOldMax = 0;
  CStr m_sOldInfo, m_sOldTitle;
};

int64_t LogTest::s_nNow = 0;
CFakeSpace LogTest::s_space;

// --- names and lines --------------------------------------------------------

TEST_F(LogTest, FileNamesCarryPrefixDateAndStart) {
  struct Case {
    const char* label;
    bool bPerStart;
    int64_t nTime;
    const char* name;
  } cases[] = {
      {"per start", true, Utc(2024, 3, 15, 9, 12, 33), "zemo-240315-0912.log"},
      {"daily", false, Utc(2024, 3, 15, 9, 12, 33), "zemo-240315.log"},
      {"small numbers padded", true, Utc(2009, 1, 2, 3, 4, 5), "zemo-090102-0304.log"},
      {"last minute of a year", true, Utc(2023, 12, 31, 23, 59, 59), "zemo-231231-2359.log"},
  };
  for (const Case& c : cases) {
    zemo::test::CTempDir dir;
    s_nNow = c.nTime;
    CLogFile log;
    log.SetLogPrefix("zemo");
    log.SetLogFolder(dir.Path().c_str(), c.bPerStart);
    // The path depends on the time of the first write, not on the time the folder was set, so it
    // has to be empty up to then.
    EXPECT_EQ(std::string(log.GetLocalLogPath()), "") << c.label << ": no name before a write";
    log.WriteLogA("x\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{c.name}) << c.label;
    EXPECT_EQ(std::string(log.GetLocalLogPath()), dir.File(c.name)) << c.label;
  }
}

// Fault pinned: nothing bounded a log's size within its day. A line that
// would take the file past the bound first moves the file aside under its
// dated name with ".<n>"; the dated name goes on in a fresh file.
TEST_F(LogTest, AFilePastItsSizeBoundRollsOver) {
  // Each line is 9 bytes, so 11 of them (99 bytes) fit under the bound of 100. Every later file
  // opens with the continuation line, 46 bytes in the per-start case, which leaves room for 6 more
  // lines. 11 + 6 + 6 + 1 makes the 24 lines, hence three numbered files and the current one. The
  // names are listed oldest first, with the current file last.
  struct Case {
    const char* label;
    bool bPerStart;
    const char* pszName;
    std::vector<std::string> names;  // after 24 lines of 10 bytes
  } cases[] = {
      {"per start",
       true,
       "size-240315-0912.log",
       {"size-240315-0912.1.log", "size-240315-0912.2.log", "size-240315-0912.3.log",
        "size-240315-0912.log"}},
      {"daily",
       false,
       "size-240315.log",
       {"size-240315.1.log", "size-240315.2.log", "size-240315.3.log", "size-240315.log"}},
  };
  for (const Case& c : cases) {
    zemo::test::CTempDir dir;
    g_nLogFileMaxBytes = 100;
    CLogFile log;
    log.SetLogPrefix("size");
    log.SetLogFolder(dir.Path().c_str(), c.bPerStart);
    for (int i = 0; i < 24; ++i) log.WriteLogA(CStr().Format("line %03d\n", i));
    log.CloseLog(false);
    EXPECT_EQ(dir.Names(), c.names) << c.label;
    // Lines in order, each file within the bound, the first one whole.
    std::string sFirst = dir.Read(c.names[0]);
    // `rfind` with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(sFirst.rfind("line 000\n", 0), 0u) << c.label << ": " << sFirst;
    std::string sAll;
    for (const std::string& sName : c.names) {
      std::string s = dir.Read(sName);
      EXPECT_LE(s.size(), 100u) << c.label << ": " << sName;
      sAll += s;
    }
    for (int i = 0; i < 24; ++i) {
      const std::string sLine = CStr().Format("line %03d\n", i).GetRawString();
      EXPECT_NE(sAll.find(sLine), std::string::npos) << c.label << ": " << sLine;
    }
    // The fresh file says where the earlier lines are.
    EXPECT_EQ(dir.Read(c.pszName).rfind("*** Log continued from " + c.names[2] + "\n", 0), 0u)
        << c.label << ": " << dir.Read(c.pszName);
  }
}

// The WriteDateLog calls put the stamp in front, the WriteLog calls add nothing. Wide text reaches
// the file as UTF-8: U+00E9 becomes C3 A9, and the unpaired surrogate D800, which has no UTF-8
// form, becomes the replacement character EF BF BD.
TEST_F(LogTest, LinesCarryLocalTimeAndThreadUnlessRaw) {
  CLogFile log;
  Start(log, "lines");
  log.WriteDateLogFmtA("hello %d\n", 42);
  log.WriteDateLogA("plain\n");
  log.WriteLogA("raw\n");
  log.WriteDateLogFmt(u"wide %d \u00e9\n", 7);
  log.WriteLogW(u"bad \xD800 unit\n");
  log.CloseLog(false);
  std::string sStamp = "240315-091233 #" + Tid() + " ";
  EXPECT_EQ(m_dir.Read("lines-240315-0912.log"), sStamp + "hello 42\n" + sStamp + "plain\n" +
                                                     "raw\n" + sStamp + "wide 7 \xC3\xA9\n" +
                                                     "bad \xEF\xBF\xBD unit\n");
  EXPECT_EQ(std::string(CTimeToStrLocalShortA(CTime(Utc(2009, 1, 2, 3, 4, 5)))), "090102-030405");
}

// Lines are built before the lock is taken; whatever their length, each
// goes out whole, formatted or not.
TEST_F(LogTest, LinesOfAnyLengthAreWrittenWhole) {
  CLogFile log;
  Start(log, "long");
  const std::string sStamp = "240315-091233 #" + Tid() + " ";
  std::string sExpected;
  // The two computed lengths place a stamped line on both sides of 1024 bytes: stamp, text and
  // newline add up to 1024 for the first and 1025 for the second. Length 0 is a line of just its
  // newline. The fill letter follows from the length (1000 % 26 = 12 gives 'm'), so pieces of
  // different lines can be told apart in a failure.
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, 1023 - sStamp.size(), 1024 - sStamp.size(),
                   size_t{1024}, size_t{5000}}) {
    const std::string sText = std::string(n, 'a' + static_cast<char>(n % 26)) + "\n";
    log.WriteDateLogFmtA("%s", sText.c_str());
    log.WriteDateLogA(sText.c_str());
    log.WriteLogA(sText.c_str());
    sExpected += sStamp + sText + sStamp + sText + sText;
  }
  log.CloseLog(false);
  EXPECT_EQ(m_dir.Read("long-240315-0912.log"), sExpected);
}

// The time a line carries is the one its file was chosen by, also when the
// clock moves on between building the line and writing it: each read of
// this clock is one second later, starting just before midnight.
TEST_F(LogTest, StampAndFileAgreeWhenTheClockMovesOn) {
  // Static, because a lambda without captures can still use it. The first reads give 23:59:58 and
  // 23:59:59 and the third is already the next day, so four lines are enough to cross midnight.
  static int64_t s_nTick;
  s_nTick = Utc(2024, 3, 15, 23, 59, 58);
  TavSetCurrentTimeSource([] { return s_nTick++; });
  CLogFile log;
  Start(log, "tick");
  for (int i = 0; i < 4; ++i) log.WriteDateLogFmtA("line %d\n", i);
  log.CloseLog(false);
  const std::regex stamp("(\\d{6})-(\\d{6}) #\\d+ line (\\d)");
  int nLines = 0;
  std::string sLast;
  for (const std::string& name : m_dir.Names()) {
    std::istringstream in(m_dir.Read(name));
    for (std::string sLine; std::getline(in, sLine); ++nLines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(sLine, m, stamp)) << sLine;
      // "tick-" is five characters long, so the six after it are the date in the file name, which
      // has to equal the date in the stamp.
      EXPECT_EQ(name.substr(5, 6), m[1].str()) << name << ": " << sLine;
      // Date and time joined are twelve digits of fixed width, so comparing them as strings
      // compares them in time. sLast is carried from one file to the next, which checks the order
      // across midnight too.
      EXPECT_LE(sLast, m[1].str() + m[2].str()) << sLine;
      sLast = m[1].str() + m[2].str();
    }
  }
  EXPECT_EQ(nLines, 4);
}

// --- rollover and the start marker ------------------------------------------

TEST_F(LogTest, NewDayStartsNewFileWithMarkerAndAppInfo) {
  struct Case {
    const char* label;
    const char* info;
    bool bMarker;
  } cases[] = {
      {"with application information", "App: zemo 1.0\n", true},
      {"without application information", "", false},
  };
  for (const Case& c : cases) {
    zemo::test::CTempDir dir;
    g_sLogAppInfoA = c.info;
    // The counter is global and SetUp does not reset it. Each case needs it at zero, because the
    // first file is expected to carry no marker even when application information is set, and the
    // second one to have it.
    g_nLogFileNo = 0;
    CLogFile log;
    log.SetLogPrefix("roll");
    log.SetLogFolder(dir.Path().c_str(), true);
    s_nNow = Utc(2024, 3, 15, 23, 59, 58);
    log.WriteDateLogA("one\n");
    s_nNow = Utc(2024, 3, 16, 0, 0, 5);
    log.WriteDateLogA("two\n");
    // Half an hour later but on the same day: the line stays in the file named 0000, because the
    // minute in a name is that of the file's start and only a new date opens another one.
    s_nNow = Utc(2024, 3, 16, 0, 30, 0);
    log.WriteDateLogA("three\n");
    log.CloseLog(false);
    std::string sT = " #" + Tid() + " ";
    ASSERT_EQ(dir.Names(),
              (std::vector<std::string>{"roll-240315-2359.log", "roll-240316-0000.log"}))
        << c.label;
    EXPECT_EQ(dir.Read("roll-240315-2359.log"), "240315-235958" + sT + "one\n") << c.label;
    std::string sMarker =
        c.bMarker ? "---Starting Log " + dir.File("roll-240316-0000.log") + " ---" + c.info : "";
    EXPECT_EQ(dir.Read("roll-240316-0000.log"),
              sMarker + "240316-000005" + sT + "two\n" + "240316-003000" + sT + "three\n")
        << c.label;
    // Two files were opened in both cases, but the count is expected to move only when there is
    // application information to write.
    EXPECT_EQ(g_nLogFileNo.load(), c.bMarker ? 2 : 0) << c.label;
  }
}

TEST_F(LogTest, StartsWithinOneMinuteShareAFile) {
  struct Case {
    const char* label;
    int64_t nSecond;
    std::vector<std::string> names;
  } cases[] = {
      {"same minute", Utc(2024, 3, 15, 9, 12, 59), {"start-240315-0912.log"}},
      {"next minute",
       Utc(2024, 3, 15, 9, 13, 0),
       {"start-240315-0912.log", "start-240315-0913.log"}},
  };
  for (const Case& c : cases) {
    zemo::test::CTempDir dir;
    s_nNow = Utc(2024, 3, 15, 9, 12, 1);
    // The list copies s_nNow before the body changes it, so the first start is at 09:12:01 and the
    // second at the case's time. Each log is destroyed at the end of its turn, as if the program
    // had ended; a second start in the same minute has to append to the file, not truncate it.
    for (int64_t nStart : {s_nNow, c.nSecond}) {
      s_nNow = nStart;
      CLogFile log;
      log.SetLogPrefix("start");
      log.SetLogFolder(dir.Path().c_str(), true);
      log.WriteLogA("started\n");
    }
    EXPECT_EQ(dir.Names(), c.names) << c.label;
    EXPECT_EQ(dir.Read("start-240315-0912.log"),
              c.names.size() == 1 ? "started\nstarted\n" : "started\n")
        << c.label;
  }
}

TEST_F(LogTest, ResetLogStartsANewFile) {
  CLogFile log;
  Start(log, "reset");
  log.WriteLogA("a\n");
  // Eight minutes alone do not change the file, so "b" still goes to 0912. Only the write after
  // ResetLog chooses a name again and gets 0920.
  s_nNow += 8 * 60;
  log.WriteLogA("b\n");
  log.ResetLog();
  log.WriteLogA("c\n");
  EXPECT_EQ(m_dir.Read("reset-240315-0912.log"), "a\nb\n");
  EXPECT_EQ(m_dir.Read("reset-240315-0920.log"), "c\n");
}

// --- switching writing on and off -------------------------------------------

TEST_F(LogTest, LevelNineWritesNothing) {
  CLogFile log;
  Start(log, "off");
  g_nLogLevel = 9;
  log.WriteDateLogFmtA("a %d\n", 1);
  log.WriteDateLogA("b\n");
  log.WriteLogA("c\n");
  log.WriteDateLogFmt(u"d\n");
  log.WriteLogW(u"e\n");
  // The process log is given a valid folder and prefix as well, so that the level alone can be the
  // reason why it writes nothing.
  g_lf.m_pLogFile->SetLogPrefix("off-global");
  g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), true);
  g_lf.WriteDateLogFmtA("f\n");
  g_lf.WriteLogA("g\n");
  // Level 9 has to stop a write before a file is opened; even an empty file would fail here.
  EXPECT_TRUE(m_dir.Names().empty());
}

// Walks one log through its states. A write needs a folder, a name or prefix, and an enabled log.
// CloseLog(false) leaves the log off and CloseLog(true) turns it on again, appending to the same
// file. A name set directly replaces the dated one.
TEST_F(LogTest, WritesNeedAnEnabledLogWithFolderAndName) {
  CLogFile log;
  log.SetLogPrefix("state");
  log.WriteLogA("no folder yet\n");
  EXPECT_TRUE(m_dir.Names().empty());
  log.SetLogFolder(m_dir.Path().c_str(), false);
  log.WriteLogA("a\n");
  log.CloseLog(false);
  log.WriteLogA("dropped after CloseLog(false)\n");
  log.CloseLog(true);
  log.WriteLogA("c\n");
  log.SetLogName("fixed.log");
  log.WriteDateLogA("e\n");
  // An empty name does not fall back to the prefix set earlier: the next line is dropped and not
  // added to state-240315.log.
  log.SetLogName("");
  log.WriteLogA("dropped after an empty name\n");
  log.SetLogName("fixed.log");
  log.Init();
  log.WriteLogA("dropped after Init\n");
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"fixed.log", "state-240315.log"}));
  EXPECT_EQ(m_dir.Read("state-240315.log"), "a\nc\n");
  EXPECT_EQ(m_dir.Read("fixed.log"), "240315-091233 #" + Tid() + " e\n");
  EXPECT_EQ(std::string(log.GetFolder()), "");
}

TEST_F(LogTest, NewFolderIsAnnouncedInBothLogs) {
  zemo::test::CTempDir dirNew;
  CLogFile log;
  Start(log, "move");
  log.WriteLogA("one\n");
  // Setting the current folder again counts as no change, so the line after it follows the first
  // one without a notice.
  log.SetLogFolder(m_dir.Path().c_str(), true);
  log.WriteLogA("same folder: no notice\n");
  // A real change writes to both places: the old file ends with a line that says where the log
  // went, and the new one begins with the matching line, so a reader can follow the log from
  // either side.
  log.SetLogFolder(dirNew.Path().c_str(), true);
  log.WriteLogA("two\n");
  std::string sT = "240315-091233 #" + Tid() + " ";
  EXPECT_EQ(m_dir.Read("move-240315-0912.log"), "one\nsame folder: no notice\n" + sT +
                                                    "*** Switching to new global log folder " +
                                                    dirNew.Path() + "\n");
  EXPECT_EQ(dirNew.Read("move-240315-0912.log"),
            sT + "*** Switched to new global log folder " + dirNew.Path() + "\ntwo\n");
  EXPECT_EQ(std::string(log.GetFolder()), dirNew.Path());
}

TEST_F(LogTest, EmptyPrefixOrFolderIsAFatalCheckAndChangesNothing) {
  CLogFile log;
  Start(log, "keep");
  {
    // The capture takes the two failed checks, both expected at level 1, so that the test can go
    // on. It ends before the next write, which shows that prefix and folder are still the ones
    // from Start.
    zemo::test::CAssertCapture capture;
    log.SetLogPrefix("");
    log.SetLogFolder("", false);
    EXPECT_EQ(capture.Exprs(),
              (std::vector<std::string>{"!sPrefixA.IsEmpty()", "!sFolderA.IsEmpty()"}));
    EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1}));
  }
  log.WriteLogA("still here\n");
  EXPECT_EQ(m_dir.Read("keep-240315-0912.log"), "still here\n");
}

// --- failures ---------------------------------------------------------------

TEST_F(LogTest, OpenFailureIsReportedAndDisablesTheLog) {
  std::string sFolder = m_dir.File("missing");
  std::string sPath = sFolder + "/open-240315.log";
  g_sErrAppTitleA = "Zemo-Server";
  CLogFile log;
  log.SetLogPrefix("open");
  log.SetLogFolder(sFolder.c_str(), false);
  CFdCapture err(2, m_dir.File("stderr.txt"));
  log.WriteLogA("lost\n");
  // The folder now exists, so the next write could succeed. That it is dropped without a second
  // message shows that the failed open turned the log off; it stays off until SetLogFolder is
  // called again below.
  ASSERT_EQ(mkdir(sFolder.c_str(), 0700), 0);
  log.WriteLogA("still disabled\n");
  std::string sErr = err.Stop();
  EXPECT_EQ(sErr, "Zemo-Server: Cannot open log file " + sPath + ": Cannot open file '" + sPath +
                      "' for write: No such file or directory (error 2)\n");
  log.SetLogFolder(sFolder.c_str(), false);
  log.WriteLogA("enabled again\n");
  EXPECT_EQ(m_dir.Read("missing/open-240315.log"), "enabled again\n");
}

TEST_F(LogTest, WriteFailureIsReportedAndTheNextWriteTriesAgain) {
  // On Linux, /dev/full can be opened but refuses every write with ENOSPC (error 28), so this gets
  // past the open and fails in the write. The same message twice shows that a failed write, unlike
  // a failed open, leaves the log enabled.
  CLogFile log;
  log.SetLogFolder("/dev", false);
  log.SetLogName("full");
  CFdCapture err(2, m_dir.File("stderr.txt"));
  log.WriteLogA("first\n");
  log.WriteLogA("second\n");
  std::string sOne =
      "Cannot write log file /dev/full: Cannot write local file '/dev/full': No space left on "
      "device (error 28)\n";
  EXPECT_EQ(err.Stop(), sOne + sOne);
}

// --- the free-space guard ---------------------------------------------------

TEST_F(LogTest, FreeSpaceGuardStopsOnlyBelowBothThresholds) {
  // Logging stops only when both the share and the amount of free space are too low. 6 of 150 GiB
  // is 4 percent but enough bytes, and 3 of 50 GiB is few bytes but 6 percent, so both go on; 3 of
  // 75 GiB fails both tests. A volume that reports size 0 has no percentage and does not stop the
  // log, while a failed query does.
  struct Case {
    const char* label;
    bool bOk;
    int64_t nFree, nTotal;
    const char* notice;  // "" when logging goes on; %s stands for the path
  } cases[] = {
      {"4 pct and 6 GiB free", true, 6 * kGiB, 150 * kGiB, ""},
      {"6 pct and 3 GiB free", true, 3 * kGiB, 50 * kGiB, ""},
      {"volume without size", true, 0, 0, ""},
      {"4 pct and 3 GiB free", true, 3 * kGiB, 75 * kGiB,
       "\n=== LOG DISK FULL: file=%s pct=4 ===\n"},
      {"query fails", false, 0, 0,
       "===tav-log: TavGetFreeDiskSpaceByHandle: ERR: cannot get free space: injected\n"},
  };
  for (const Case& c : cases) {
    zemo::test::CTempDir dir;
    s_space = CFakeSpace{c.bOk, c.nFree, c.nTotal, 0};
    CLogFile log;
    log.SetLogPrefix("guard");
    log.SetLogFolder(dir.Path().c_str(), false);
    CFdCapture err(2, dir.File("stderr.txt"));
    log.WriteLogA("first\n");
    // An hour is well past the ten minutes between checks, so the guard would be due again; after
    // a stop the second line must still not appear.
    s_nNow += 3600;
    log.WriteLogA("second\n");
    std::string sErr = err.Stop();
    std::string sNotice =
        std::regex_replace(c.notice, std::regex("%s"), dir.File("guard-240315.log"));
    if (sNotice.empty()) {
      EXPECT_EQ(dir.Read("guard-240315.log"), "first\nsecond\n") << c.label;
      EXPECT_EQ(sErr, "") << c.label;
    } else {
      // The line that was being written when the guard tripped is kept, and the notice follows it.
      // The same notice goes to stderr with one more newline.
      EXPECT_EQ(dir.Read("guard-240315.log"), "first\n" + sNotice) << c.label;
      EXPECT_EQ(sErr, sNotice + "\n") << c.label;
    }
  }
}

TEST_F(LogTest, FreeSpaceIsCheckedEveryTenMinutes) {
  CLogFile log;
  Start(log, "interval");
  int64_t nStart = s_nNow;
  // Offsets count from the first write and nCalls is a running total. The check at 600 starts a
  // new interval, so 1199 is only 599 seconds later and makes no call. A clock set back to -60
  // asks at once; otherwise checks would pause until the clock had caught up.
  struct Step {
    const char* label;
    int64_t nOffset;
    int nCalls;
  } steps[] = {
      {"first write", 0, 1},          {"9:59 later", 599, 1},     {"10:00 later", 600, 2},
      {"19:59 after start", 1199, 2}, {"clock set back", -60, 3},
  };
  for (const Step& s : steps) {
    s_nNow = nStart + s.nOffset;
    log.WriteLogA("x\n");
    EXPECT_EQ(s_space.nCalls, s.nCalls) << s.label;
  }
}

TEST_F(LogTest, RealFreeSpaceQueryFeedsTheGuard) {
  // A null pointer brings back the real query. With limits of 101 percent and INT64_MAX bytes
  // every real volume is below both, so the guard has to trip on the first write whatever disk the
  // test runs on.
  TavSetLogFreeSpaceQuery(nullptr);
  g_nFreeDiskSpacePctMin = 101;  // every volume counts as full
  g_nFreeDiskSpaceBytes = INT64_MAX;
  CLogFile log;
  Start(log, "real", false);
  CFdCapture err(2, m_dir.File("stderr.txt"));
  log.WriteLogA("last\n");
  log.WriteLogA("dropped\n");
  err.Stop();
  std::string sPath = m_dir.File("real-240315.log");
  std::string sText = m_dir.Read("real-240315.log");
  std::smatch m;
  // `regex_match` has to cover the whole text, so this also proves that the second line was
  // dropped.
  ASSERT_TRUE(std::regex_match(sText, m,
                               std::regex("last\n\n=== LOG DISK FULL: file=(.*) pct=(\\d+) ===\n")))
      << sText;
  EXPECT_EQ(m[1].str(), sPath);
  EXPECT_LE(std::stoi(m[2].str()), 100);
}

// --- threads ----------------------------------------------------------------

TEST_F(LogTest, LinesOfManyThreadsNeverMix) {
  // The clock stands still here, so every line has the same stamp and only the thread id, writer
  // and number differ. With eight threads the writer is a single digit, as the pattern expects.
  // The long padding makes a line torn by another thread easy to catch.
  constexpr int kThreads = 8, kLines = 500;
  CLogFile log;
  Start(log, "threads");
  const std::string sPad(200, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, &sPad, t] {
      for (int i = 0; i < kLines; ++i) log.WriteDateLogFmtA("w%d n%d %s\n", t, i, sPad.c_str());
    });
  }
  for (std::thread& th : threads) th.join();
  std::istringstream in(m_dir.Read("threads-240315-0912.log"));
  const std::regex line("240315-091233 #(\\d+) w(\\d) n(\\d+) p{200}");
  std::map<int, int> next;          // writer -> its next line number
  std::map<int, std::string> tids;  // writer -> its thread id
  int nLines = 0;
  for (std::string s; std::getline(in, s); ++nLines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s, m, line)) << "line " << nLines << ": " << s;
    int w = std::stoi(m[2].str());
    // Lines of different writers may interleave freely, but each writer's own numbers must run 0,
    // 1, 2 without a gap; `next` starts at 0 for a writer not seen before.
    EXPECT_EQ(std::stoi(m[3].str()), next[w]++) << "writer " << w << " out of order";
    if (!tids.count(w)) tids[w] = m[1].str();
    EXPECT_EQ(tids[w], m[1].str()) << "writer " << w;
  }
  EXPECT_EQ(nLines, kThreads * kLines);
  EXPECT_EQ(tids.size(), static_cast<size_t>(kThreads));
}

// Writers that queue behind one another while the clock moves on: each
// turn of queued lines goes into the file of its lines' date, and the file
// holds the stamps in order.
TEST_F(LogTest, LinesOfManyThreadsKeepTheirStampsInOrderAcrossMidnight) {
  // Atomic because every writer thread reads the clock.
  static std::atomic<int64_t> s_nTick;
  s_nTick = Utc(2024, 3, 15, 23, 59, 40);
  // The counter is in 64ths of a second, so 64 reads make one second. Midnight is 20 seconds away,
  // or 1280 reads; at one read per line the 2400 lines run well past it, which the test needs to
  // find files for two days. The counter is scaled on the next line, before any thread that reads
  // it has started.
  TavSetCurrentTimeSource([] { return s_nTick.fetch_add(1) / 64; });
  s_nTick = s_nTick * 64;
  constexpr int kThreads = 8, kLines = 300;
  CLogFile log;
  Start(log, "tick");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) log.WriteDateLogFmtA("w%d n%d\n", t, i);
    });
  }
  for (std::thread& th : threads) th.join();
  log.CloseLog(false);
  const std::regex stamp("(\\d{6})-(\\d{6}) #\\d+ w(\\d) n(\\d+)");
  int nLines = 0;
  std::map<int, int> next;  // writer -> its next line number
  std::string sLast;
  const std::vector<std::string> names = m_dir.Names();
  ASSERT_EQ(names.size(), 2u);  // both days
  for (const std::string& name : names) {
    std::istringstream in(m_dir.Read(name));
    for (std::string sLine; std::getline(in, sLine); ++nLines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(sLine, m, stamp)) << sLine;
      EXPECT_EQ(name.substr(5, 6), m[1].str()) << name << ": " << sLine;
      EXPECT_LE(sLast, m[1].str() + m[2].str()) << sLine;
      sLast = m[1].str() + m[2].str();
      const int w = std::stoi(m[3].str());
      EXPECT_EQ(std::stoi(m[4].str()), next[w]++) << "writer " << w << " out of order";
    }
  }
  EXPECT_EQ(nLines, kThreads * kLines);
}

// A writer that finds the log held by a caller who keeps it still waits;
// when its write returns its line is in the file.
TEST_F(LogTest, WritesWaitForAHeldLogAndReturnWhenWritten) {
  CLogFile log;
  Start(log, "held");
  std::atomic<int> nReturned{0};
  // Declared outside the block so that it is joined after `hold` has been released. A join inside
  // would never return, since the writer waits for that very lock.
  std::thread writer;
  {
    QzCritSecLock hold(log.GetLock(), "test");
    writer = std::thread([&] {
      log.WriteDateLogFmtA("while held\n");
      nReturned = 1;
    });
    // The writer can only queue its line: nothing is in the file yet.
    for (int i = 0; i < 1000 && nReturned == 0; ++i) std::this_thread::yield();
    // The yields only give the writer time to get as far as the lock; the loop ends early if its
    // write returns. A value of 1 here would mean that a write came back while another caller
    // still held the log.
    EXPECT_EQ(nReturned.load(), 0);
  }
  writer.join();
  const std::vector<std::string> names = m_dir.Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(m_dir.Read(names[0]).find("while held"), std::string::npos);
  // A further write shows that the log works normally once the queue behind the held lock has been
  // drained.
  log.WriteDateLogFmtA("after\n");
  EXPECT_NE(m_dir.Read(names[0]).find("after"), std::string::npos);
}

// --- the global callback ----------------------------------------------------

TEST_F(LogTest, GlobalCallbackLogsAndEchoesByLevel) {
  // A message goes to each output whose level is at least its own. With log level 1 and console
  // level 3, a message of level 2 is too detailed for the log (2 > 1) but still reaches the
  // console (2 <= 3).
  struct Case {
    const char* label;
    int nLog, nConsole, nMsg;
    bool bLog, bConsole;
  } cases[] = {
      {"alert at default levels", 2, 0, 0, true, true},
      {"error: log only", 2, 0, 1, true, false},
      {"detail above the log level", 2, 0, 3, false, false},
      {"console only", 1, 3, 2, false, true},
      {"at both levels", 3, 3, 3, true, true},
  };
  for (const Case& c : cases) {
    zemo::test::CTempDir dir;
    g_lf.m_pLogFile->SetLogPrefix("cb");
    g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
    g_nLogLevel = c.nLog;
    g_nConsoleLevel = c.nConsole;
    EXPECT_EQ(g_callback.cbShouldLog(c.nMsg), c.bLog) << c.label;
    CFdCapture out(1, m_dir.File("stdout.txt"));
    // The bare percent sign checks that the finished text is not used as a format string again.
    // The text has no newline; both outputs are expected to add one.
    g_callback.cbLog(c.nMsg, "message 100%", nullptr);
    std::string sOut = out.Stop();
    // `dir` is deleted at the end of this turn, so the process log has to let go of it first.
    g_lf.m_pLogFile->Init();
    EXPECT_EQ(dir.Read("cb-240315.log"),
              c.bLog ? "240315-091233 #" + Tid() + " message 100%\n" : "")
        << c.label;
    EXPECT_EQ(sOut, c.bConsole ? "message 100%\n" : "") << c.label;
  }
}

// Records what reaches `cbLog`.
class CRecordingCallbacks : public ICopyCallbacks {
 public:
  // Writes each call as "level:text;" with ":ctx" before the semicolon when a context was passed,
  // so one string comparison checks the number of calls, their order and their arguments.
  void cbLog(eLogLevel nLevel, const CStr& sText, void* pContext) override {
    m_sLog += std::to_string(nLevel) + ":" + sText.GetRawString() + (pContext ? ":ctx" : "") + ";";
  }
  std::string m_sLog;
};

TEST_F(LogTest, FsLogPassesFormattedTextUpToTheLogLevel) {
  struct Case {
    const char* label;
    int nLog, nMsg;
    const char* expected;
  } cases[] = {
      {"below the level", 2, 1, "1:copied 3 of 4;"},
      {"at the level", 2, 2, "2:copied 3 of 4;"},
      {"above the level", 2, 3, ""},
  };
  for (const Case& c : cases) {
    CRecordingCallbacks cb;
    g_nLogLevel = c.nLog;
    TavWriteFsLogFmtA(&cb, c.nMsg, "copied %d of %d", 3, 4);
    // Null callbacks are allowed: the call has to return without doing anything, at a level that
    // would be logged as well as above it.
    TavWriteFsLogFmtA(nullptr, c.nMsg, "no callbacks %d", 1);
    EXPECT_EQ(cb.m_sLog, c.expected) << c.label;
  }
}

}  // namespace

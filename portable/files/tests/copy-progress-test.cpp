// Tests of copy progress accounting: a scripted sequence of reports on a
// fake tick and a fake clock, with the figures worked out by hand, and the
// free-space requirement's JSON form.

#include <gtest/gtest.h>

#include <string>

#include "portable/files/tav-copy-progress.h"
#include "portable/sys/tav-tick.h"
#include "testsupport/assert-capture.h"

namespace {

using CStr = TAV::CStringT<char>;

// Milliseconds on the fake tick and seconds on the fake clock. Tests move them by hand, so elapsed
// times and the rates derived from them come out exact.
uint32_t g_nTick = 0;
int64_t g_nNow = 0;
uint32_t FakeTick() { return g_nTick; }
int64_t FakeNow() { return g_nNow; }

class CopyProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nTick = 1000;
    g_nNow = 1700000000;
    TavSetTickSource(&FakeTick);
    TavSetCurrentTimeSource(&FakeNow);
  }
  // Drops the fakes, so that code run after the test no longer reads the two globals above.
  void TearDown() override {
    TavSetTickSource(nullptr);
    TavSetCurrentTimeSource(nullptr);
  }
};

// bIsFile is the opposite of bFolder even for links: a link to a folder has bIsFolder and bIsLink
// set and bIsFile clear.
CFileInfo Item(bool bFolder, bool bLink, int64_t nSize) {
  CFileInfo info;
  info.bIsFolder = bFolder;
  info.bIsFile = !bFolder;
  info.bIsLink = bLink;
  info.size = nSize;
  return info;
}

// A link counts as a file even when it points to a folder, so the three scanned items give one
// folder and two files.
TEST_F(CopyProgressTest, ListingAndItemsCount) {
  TavFileCopyProgress p;
  p.StartScan("/src");
  EXPECT_EQ(p.m_op, enQzFileOpListing);
  EXPECT_STREQ(p.m_scan_root.GetRawString(), "/src");
  p.ScanAddOne("/src/a", Item(true, false, 0));
  p.ScanAddOne("/src/link-to-folder", Item(true, true, 0));
  p.ScanAddOne("/src/f", Item(false, false, 10));
  EXPECT_EQ(p.m_folders_done, 1);
  EXPECT_EQ(p.m_files_done, 2);
  EXPECT_STREQ(p.m_item_path.GetRawString(), "/src/f");

  // Scanning and copying count in the same two fields, so they are zeroed by hand before the
  // copying part.
  p.m_folders_done = p.m_files_done = 0;
  p.StartItem(enQzFileOpCopying, "/src/f", Item(false, false, 10));
  EXPECT_EQ(p.m_op, enQzFileOpCopying);
  p.EndItem(true);
  // A size of -1 still counts the item but must not be added, or the byte sum below would be 9
  // instead of 10.
  p.StartItem(enQzFileOpCopying, "/src/nosize", Item(false, false, -1));
  p.EndItem(true);
  // A failed item counts as handled, but its 50 bytes stay out of m_bytes_items_done.
  p.StartItem(enQzFileOpCopying, "/src/failed", Item(false, false, 50));
  p.EndItem(false);
  p.StartItem(enQzFileOpCopying, "/src/link-to-folder", Item(true, true, 0));
  p.EndItem(true);
  p.StartItem(enQzFileOpCreating, "/src/a", Item(true, false, 0));
  p.EndItem(true);
  EXPECT_EQ(p.m_files_done, 4);
  EXPECT_EQ(p.m_folders_done, 1);
  EXPECT_EQ(p.m_bytes_items_done, 10);
  EXPECT_TRUE(p.m_item_path.IsEmpty());
}

TEST_F(CopyProgressTest, ScriptedByteReports) {
  TavFileCopyProgress p;
  // No total: reports change nothing, not even the tick.
  g_nTick = 1500;
  // The tick staying at 1000 matters for the steps below: the first counted sample has to span
  // 1000 ms, not 500.
  p.ProcessByteProgress(100);
  EXPECT_EQ(p.m_percent, 0U);
  EXPECT_EQ(p.m_last_tick, 1000U);
  EXPECT_EQ(p.m_window.GetCount(), 0U);

  p.m_bytes_total = 10000;
  // One report and the figures expected after it. The rows share one object, so each depends on
  // those before it.
  struct Step {
    const char* pszLabel;
    uint32_t nTick;
    int64_t nNow;  // seconds after the start
    long long nPos;
    uint32_t nPercent;
    // nSpeed is the rate over the sample window, nAvgRate the rate since the start. In the rows
    // before the third second the average is 0 and nSecsLeft is -1, meaning no estimate.
    int64_t nBytesPos, nSpeed, nAvgRate, nSecsLeft;
  };
  // Rates are cut to whole numbers: 2000 * 1000 / 1500 is 1333 and 10000 * 1000 / 4500 is 2222. In
  // the backwards row the percent follows the report, 1500 of 10000 giving 15, while the kept
  // position stays at 2000.
  const Step kSteps[] = {
      // 1000 bytes in 1000 ms (the first sample runs from tick 1000).
      {"first second", 2000, 1, 1000, 10, 1000, 1000, 0, -1},
      // 1000 more in 500 ms: 2000 bytes over 1500 ms.
      {"half second later", 2500, 1, 2000, 20, 2000, 1333, 0, -1},
      // Backwards: a sample of 0 bytes, position kept.
      {"position goes back", 3500, 2, 1500, 15, 2000, 800, 0, -1},
      // From 3 s on an average: 5000 / 4 s, 5000 left -> 4 s; the window
      // holds 5000 bytes over 3500 ms.
      {"average from third second", 4500, 4, 5000, 50, 5000, 1428, 1250, 4},
      {"done", 5500, 5, 10000, 100, 10000, 2222, 2000, 0},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.pszLabel);
    g_nTick = s.nTick;
    g_nNow = 1700000000 + s.nNow;
    p.ProcessByteProgress(s.nPos);
    EXPECT_EQ(p.m_percent, s.nPercent);
    EXPECT_EQ(p.m_bytes_pos, s.nBytesPos);
    EXPECT_EQ(p.m_speed, s.nSpeed);
    EXPECT_EQ(p.m_avg_rate, s.nAvgRate);
    EXPECT_EQ(p.m_secs_left, s.nSecsLeft);
  }
}

TEST_F(CopyProgressTest, PercentIsCappedAndScaled) {
  TavFileCopyProgress p;
  p.m_bytes_total = 1000;
  {
    // A small overrun is capped silently, while 110 % is capped too but trips the assertion. The
    // block ends the capture before the scaling part.
    zemo::test::CAssertCapture capture;
    p.ProcessByteProgress(1050);  // 105 %
    EXPECT_EQ(p.m_percent, 100U);
    EXPECT_TRUE(capture.Exprs().empty());
    p.ProcessByteProgress(1100);  // 110 %
    EXPECT_EQ(p.m_percent, 100U);
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"nPct < 110"});
  }
  p.InitFileCopyProgress(true);
  p.m_bytes_total = 1000;
  // The share done is mapped into this range: 500 of 1000 is 50 %, and 50 + 50 * 50 / 100 is 75. A
  // share of 250 % would map to 175 and is held at 100.
  p.m_pct_from = 50;
  p.m_pct_to = 100;
  p.ProcessByteProgress(500);
  EXPECT_EQ(p.m_percent, 75U);
  EXPECT_EQ(p.ScalePct(250), 100);
}

TEST_F(CopyProgressTest, SpeedWindowKeepsFortySecondsAndTwentyOneSamples) {
  TavFileCopyProgress p;
  p.m_bytes_total = 1LL << 40;
  // 30 reports, one per 2 s, 2000 bytes each: 1000 bytes/s.
  long long nPos = 0;
  for (int i = 0; i < 30; i++) {
    g_nTick += 2000;
    nPos += 2000;
    p.ProcessByteProgress(nPos);
  }
  // Samples that began within 40 s of now: starts at now-2000 .. now-40000
  // make 20; one more older start (now-42000) is kept to reach 21.
  EXPECT_EQ(p.m_window.GetCount(), 21U);
  // 21 samples of 2000 ms and 2000 bytes each give 42000 of both, hence 1000 bytes per second.
  EXPECT_EQ(p.m_window_ms, 42000U);
  EXPECT_EQ(p.m_window_bytes, 42000);
  EXPECT_EQ(p.m_speed, 1000);
  // A burst: the window's speed follows, the samples stay bounded.
  g_nTick += 2000;
  // The oldest sample leaves with its 2000 bytes as the new one brings 20000, so 60000 bytes over
  // 42000 ms give 1428.
  p.ProcessByteProgress(nPos + 20000);
  EXPECT_EQ(p.m_window.GetCount(), 21U);
  EXPECT_EQ(p.m_speed, (42000 - 2000 + 20000) * 1000LL / 42000);
  // Under 3 ms in the window: no speed.
  TavFileCopyProgress q;
  q.m_bytes_total = 100;
  g_nTick += 2;
  // The reset restarts the sample tick. The report then covers 2 ms; measured from the
  // construction of q it would cover 4 ms, enough for a speed.
  q.InitFileCopyProgress(true);
  q.m_bytes_total = 100;
  g_nTick += 2;
  q.ProcessByteProgress(50);
  EXPECT_EQ(q.m_speed, 0);
}

TEST_F(CopyProgressTest, OperationNames) {
  const struct {
    int nOp;
    const char* pszName;
  } kCases[] = {{0, "Called from FS"}, {1, "Connecting"}, {2, "Creating"}, {3, "Copying"},
                {4, "Moving"},         {5, "Deleting"},   {6, "Listing"}};
  // Casting plain integers pins each operation's number as well as its name, so renumbering the
  // enum fails here.
  for (const auto& c : kCases)
    EXPECT_STREQ(GetFileOpNameA(static_cast<enQzFileOp>(c.nOp)).GetRawString(), c.pszName);
  // Declared after the loop, so the captured levels belong to the unknown value 7 alone.
  zemo::test::CAssertCapture capture;
  EXPECT_STREQ(GetFileOpNameA(static_cast<enQzFileOp>(7)).GetRawString(), "Doing");
  EXPECT_EQ(capture.Levels(), std::vector<int>{1});
}

TEST_F(CopyProgressTest, StopRequestsPassThrough) {
  TavFileCopyProgress p;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(p.cbShouldStop(err, sErr));
  p.cbSetStop(false, "user");
  EXPECT_TRUE(p.cbShouldStop(err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  p.cbResetStop("again");
  EXPECT_FALSE(p.cbShouldStop(err, sErr));
  // Even a request made with true does not survive InitFileCopyProgress, so a reused object starts
  // without a pending stop.
  p.cbSetStop(true, "hard");
  p.InitFileCopyProgress(true);
  EXPECT_FALSE(p.cbShouldStop(err, sErr));
}

std::string Put(const CReqFreeSpace& r, unsigned int nFlags) {
  CStr s;
  TavStrStream out(s);
  TavTermErr err;
  CStr sMsg;
  EXPECT_TRUE(r.PutJson(out, 0, false, nFlags, err, sMsg)) << sMsg.GetRawString();
  return s.GetRawString();
}

TEST_F(CopyProgressTest, FreeSpaceJson) {
  CReqFreeSpace r;
  // An unset record writes no members at all. Once total and available are set, required_for_sync
  // is written too, even at 0.
  EXPECT_FALSE(r.IsValid());
  EXPECT_EQ(Put(r, 0), "{}");
  r.total = 1000;
  r.available = 250;
  EXPECT_EQ(Put(r, 0), R"({"available":"250","required_for_sync":"0","total":"1000"})");
  EXPECT_EQ(Put(r, 0x20),
            "{\n    \"available\": \"250\",\n    \"required_for_sync\": \"0\",\n    "
            "\"total\": \"1000\"\n}");

  struct Case {
    const char* pszLabel;
    const char* pszJson;
    bool bOk, bValid;
    int64_t nTotal, nAvailable, nRequired;
  };
  const Case kCases[] = {
      {"empty object", "{}", true, false, CReqFreeSpace::kUnset, CReqFreeSpace::kUnset, 0},
      {"bare number is not taken", R"({"available":250})", true, false, CReqFreeSpace::kUnset,
       CReqFreeSpace::kUnset, 0},
      {"strings and trailing comma", R"({ "total": "1000", 'available': '250', })", true, true,
       1000, 250, 0},
      {"unknown members skipped",
       R"({x:{"a":[1,2]},"total":"5","available":"1","required_for_sync":"9"})", true, true, 5, 1,
       9},
      {"written form reads back", R"({"available":"250","required_for_sync":"0","total":"1000"})",
       true, true, 1000, 250, 0},
      {"error leaves it invalid", R"({"total":"1000","available":"250";})", false, false,
       CReqFreeSpace::kUnset, CReqFreeSpace::kUnset, 0},
      {"not an object", "[]", false, false, CReqFreeSpace::kUnset, CReqFreeSpace::kUnset, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CStr sIn(c.pszJson);
    TavStrStream in(sIn);
    CReqFreeSpace got;
    // The 7s show that a read clears old values: the row with the stray semicolon fails after both
    // numbers have gone by, yet it must end with kUnset.
    got.total = got.available = 7;
    TavTermErr err;
    CStr sMsg;
    EXPECT_EQ(got.GetJson(in, 0, false, err, sMsg), c.bOk) << sMsg.GetRawString();
    EXPECT_EQ(got.IsValid(), c.bValid);
    EXPECT_EQ(got.total, c.nTotal);
    EXPECT_EQ(got.available, c.nAvailable);
    EXPECT_EQ(got.required_for_sync, c.nRequired);
  }
  CStr sIn(R"({"total":"1000","available":"250"})");
  TavStrStream in(sIn);
  CReqFreeSpace skipped;
  TavTermErr err;
  CStr sMsg;
  // With the third argument true the text is parsed but nothing is stored, so the record stays
  // invalid.
  EXPECT_TRUE(skipped.GetJson(in, 0, true, err, sMsg));
  EXPECT_FALSE(skipped.IsValid());
}

}  // namespace

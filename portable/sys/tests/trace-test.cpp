// Tests of trace lines, the trace log file and the mini-trace ring.
//
// Lines are seen through the sink's test observers, in the trace log file
// and on standard output when the program asks for them. The trace log and the
// mini trace are process-wide and set once, so each has one test that
// walks its whole life in order.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "portable/core/tav-utf.h"
#include "portable/sys/tav-time.h"
#include "portable/sys/tav-trace.h"
#include "testsupport/temp-dir.h"

namespace {

std::string g_sLastA;
std::u16string g_sLastW;
void SeeA(const char* psz) { g_sLastA = psz; }
void SeeW(const char16_t* psz) { g_sLastW = psz; }
int64_t FixedNow() { return 1710493953; }         // 2024-03-15 09:12:33 UTC
int64_t PastBreakdown() { return 4294944001LL; }  // after 2106-02-07

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sLastA.clear();
    g_sLastW.clear();
    TavSetTraceSinkHooks(&SeeA, &SeeW);
  }
  void TearDown() override {
    TavSetTraceSinkHooks(nullptr, nullptr);
    TavSetCurrentTimeSource(nullptr);
  }
};

std::string Narrow(const std::u16string& s) {
  std::string sOut;
  for (char16_t c : s) sOut.push_back(static_cast<char>(c));
  return sOut;
}

// The prefix "YYYYMMDD-HHMMSS: t=N: ", checked by shape.
size_t PrefixLength(const std::string& s) {
  if (s.size() < 20 || s[8] != '-' || s.compare(15, 4, ": t=") != 0) return 0;
  const size_t nEnd = s.find(": ", 19);
  return nEnd == std::string::npos ? 0 : nEnd + 2;
}

TEST_F(TraceTest, LinesCarryThePrefixInBothWidths) {
  TavTraceA("a=%d %s", 5, "x");
  const size_t n = PrefixLength(g_sLastA);
  ASSERT_GT(n, 0U) << g_sLastA;
  EXPECT_EQ(g_sLastA.substr(n), "a=5 x");
  TavTraceW(u"w=%d", 7);
  EXPECT_EQ(Narrow(g_sLastW).substr(PrefixLength(Narrow(g_sLastW))), "w=7");
  TavTraceW("n=%d", 8);
  EXPECT_EQ(Narrow(g_sLastW).substr(PrefixLength(Narrow(g_sLastW))), "n=8");
  g_bTavTraceEnabled = false;
  g_sLastA.clear();
  TavTraceA("off");
  g_bTavTraceEnabled = true;
  EXPECT_EQ(g_sLastA, "");
}

TEST_F(TraceTest, BadFormatAndOverlongText) {
  const char* pszBad = "value %y here";
  auto traceBad = [](const char* psz, ...) {
    va_list args;
    va_start(args, psz);
    TavTraceAV(psz, args);
    va_end(args);
  };
  traceBad(pszBad);
  const size_t n = PrefixLength(g_sLastA);
  ASSERT_GT(n, 0U) << g_sLastA;
  EXPECT_EQ(g_sLastA.substr(n), std::string("!!!badfmt:") + pszBad + "\n");

  const std::string sLong(200000, 'z');
  TavTraceA("%s", sLong.c_str());
  ASSERT_GE(g_sLastA.size(), 2U);
  EXPECT_EQ(g_sLastA.size(), 131072U + 2);
  EXPECT_EQ(g_sLastA.substr(g_sLastA.size() - 2), "\n|");
  EXPECT_EQ(g_sLastA.substr(PrefixLength(g_sLastA), 10), "zzzzzzzzzz");

  const std::u16string sLongW(200000, u'z');
  TavTraceW(u"%s", sLongW.c_str());
  EXPECT_EQ(g_sLastW.size(), 131072U + 2);
  EXPECT_EQ(g_sLastW.substr(g_sLastW.size() - 2), u"\n|");
}

TEST_F(TraceTest, PrefixWithoutABreakdownIsBadTime) {
  TavSetCurrentTimeSource(&PastBreakdown);
  TavTraceA("x");
  EXPECT_EQ(g_sLastA, "(bad time)x");
}

TEST_F(TraceTest, PrefixIsCutToTheBuffer) {
  char szFull[64], szCut[10];
  const int nFull = TavTraceOutputMessagePrefixA(szFull, sizeof szFull);
  EXPECT_EQ(TavTraceOutputMessagePrefixA(szCut, 10), 9);
  EXPECT_EQ(std::string(szCut), std::string(szFull, 9));
  EXPECT_GT(nFull, 9);
  EXPECT_EQ(TavTraceOutputMessagePrefixA(szCut, 0), 0);
  char16_t szW[10];
  EXPECT_EQ(TavTraceOutputMessagePrefixW(szW, 10), 9);
  EXPECT_EQ(Narrow(szW), std::string(szFull, 9));
}

std::string ReadAll(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(TraceTest, TraceLogLifecycle) {
  zemo::test::CTempDir dir;
  const std::string sFirst = dir.Path() + "/trace.log";
  const std::string sSecond = dir.Path() + "/other.log";
  EXPECT_FALSE(TavWriteTraceLogA("early", -1));
  EXPECT_FALSE(TavCreateTraceLog((dir.Path() + "/missing/trace.log").c_str()));
  ASSERT_TRUE(TavCreateTraceLog(sFirst.c_str()));
  struct stat st;
  ASSERT_EQ(stat(sFirst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_TRUE(TavCreateTraceLog(sSecond.c_str()));
  EXPECT_STREQ(g_sTavTraceLog, sFirst.c_str());
  EXPECT_TRUE(TavWriteTraceLogA("one\ntwo-cut", 4));
  EXPECT_TRUE(TavWriteTraceLogW(u"gr\u00fc\u00df", -1));
  EXPECT_EQ(ReadAll(sFirst), "one\ngr\xC3\xBC\xC3\x9F");
  EXPECT_NE(stat(sSecond.c_str(), &st), 0);

  // Trace lines go into the file only while the program asks for it.
  TavTraceA("not asked\n");
  g_bTavTraceToLogFile = true;
  TavTraceA("to file %d\n", 1);
  TavTraceW(u"wide \u00fc\n");
  g_bTavTraceToLogFile = false;
  TavTraceA("after\n");
  const std::string sLog = ReadAll(sFirst);
  EXPECT_EQ(sLog.find("not asked"), std::string::npos) << sLog;
  EXPECT_EQ(sLog.find("after"), std::string::npos) << sLog;
  const size_t nLine = sLog.find("to file 1\n");
  ASSERT_NE(nLine, std::string::npos) << sLog;
  EXPECT_NE(sLog.find("wide \xC3\xBC\n", nLine), std::string::npos) << sLog;
  EXPECT_EQ(g_sLastA.substr(PrefixLength(g_sLastA)), "after\n") << "observers still see lines";
}

TEST_F(TraceTest, StandardOutputOnlyWhileAsked) {
  ::testing::internal::CaptureStdout();
  TavTraceA("hidden before\n");
  g_bTavTraceToStdOut = true;
  TavTraceA("shown %d\n", 2);
  TavTraceW(u"wide \u00fc\n");
  g_bTavTraceToStdOut = false;
  TavTraceA("hidden after\n");
  const std::string sOut = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(sOut.find("hidden"), std::string::npos) << sOut;
  const size_t n = PrefixLength(sOut);
  ASSERT_GT(n, 0U) << sOut;
  EXPECT_EQ(sOut.substr(n, 8), "shown 2\n");
  EXPECT_NE(sOut.find("wide \xC3\xBC\n"), std::string::npos) << sOut;
}

TEST_F(TraceTest, MiniTraceRing) {
  TavSetCurrentTimeSource(&FixedNow);  // one prefix for every line
  char szOut[100];
  EXPECT_EQ(TavGetMiniTrace(szOut, sizeof szOut), 0);
  EXPECT_EQ(szOut[0], 0);
  // 40 lines of 1000 bytes each: the ring wraps once.
  std::string sAll;
  for (int i = 0; i < 40; i++) {
    const std::string sText(1000 - 40, static_cast<char>('a' + i % 26));
    TavMiniTrace("%s|%03d\n", "ignored", sText.c_str(), i);
    char szPrefix[64];
    TavTraceOutputMessagePrefixA(szPrefix, sizeof szPrefix);
    sAll += std::string(szPrefix) + sText + "|" + (i < 10 ? "00" : "0") + std::to_string(i) + "\n";
  }
  std::string sOut(65536, '\0');
  const int n = TavGetMiniTrace(sOut.data(), 65536);
  ASSERT_EQ(n, 32768);
  sOut.resize(n);
  ASSERT_GE(sAll.size(), 32768U);
  EXPECT_EQ(sOut, sAll.substr(sAll.size() - 32768));
  EXPECT_EQ(TavGetMiniTrace(szOut, 100), 100);
  EXPECT_EQ(std::string(szOut, 100), sOut.substr(0, 100));
  EXPECT_EQ(TavGetMiniTrace(szOut, 0), 0);
}

}  // namespace

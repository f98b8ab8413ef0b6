// Tests of the error record and of the assertion machinery's routing:
// hook first, then the default handler's log entry, the trace line of a
// soft assertion, and the end of the process at a positive level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-core-hooks.h"

namespace {

// The hooks below are captureless lambdas, which can reach only objects of static storage, so the
// log and trace texts are collected in file-scope vectors and not in fixture members. SetUp
// empties them, so each count is that of one test.
std::vector<std::string> g_log;
std::vector<std::string> g_trace;

class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_trace.clear();
    TAV::CTavCoreHooks hooks{};
    hooks.pfnWriteLog = [](const char* p) { g_log.emplace_back(p); };
    hooks.pfnWriteTrace = [](const char* p) { g_trace.emplace_back(p); };
    TAV::TavInstallCoreHooks(hooks);
  }
  // The callback and the hooks outlive the fixture. Left in place, they would change how
  // assertions behave in later tests.
  void TearDown() override {
    TavSetAssertCallback(nullptr);
    TAV::TavInstallCoreHooks(TAV::CTavCoreHooks{});
  }
};

TEST(TermErr, DefaultIsNoneAndComparesByKind) {
  TavTermErr err;
  EXPECT_TRUE(err == TavTErr_None);
  EXPECT_TRUE(err != TavTErr_UserStop);
  err = TavTerr_NotFound;
  EXPECT_EQ(static_cast<TavErrType>(err), 17);
  TavTermErr copy = err;
  EXPECT_TRUE(copy == TavTerr_NotFound);
}

TEST_F(AssertTest, SoftAssertionLogsAndTracesThenReturns) {
  // The arguments are file, line, error code, expression and level. A null file is written as
  // -no-file- in the log but as (null) in the trace.
  TavAssertFailedLine(nullptr, 7, 5, "p != NULL", 0);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "\n!!!SOFTASSERT: c=5 s=p != NULL Src: -no-file-:7\n");
  ASSERT_EQ(g_trace.size(), 1u);
  EXPECT_EQ(g_trace[0], "!!!ASSERT: (null)(7): err=5, l=0: p != NULL\n\n");
}

TEST_F(AssertTest, NullExpressionTracesAnEmptyText) {
  TavAssertFailedLine("a.cpp", 3, 0, nullptr, 0);
  ASSERT_EQ(g_trace.size(), 1u);
  EXPECT_EQ(g_trace[0], "!!!ASSERT: a.cpp(3): err=0, l=0: \n\n");
}

TEST_F(AssertTest, NegativeLevelIsLabelledAssertAndReturns) {
  // Level -1 changes only the label, from SOFTASSERT to ASSERT; the call still returns, or the
  // checks below would not run.
  TavAssertFailedLine("b.cpp", 9, 0, "x", -1);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "\n!!!ASSERT: c=0 s=x Src: b.cpp:9\n");
  EXPECT_EQ(g_trace.size(), 1u);
}

TEST_F(AssertTest, HookThatAnswersNonZeroSilencesEvenAFatalAssertion) {
  // Static, so that the captureless lambda can count in it.
  static int s_nCalls = 0;
  TavSetAssertCallback([](const char*, int, int, const char*, int) {
    ++s_nCalls;
    return 1;
  });
  TAV_ASSERT(1 + 1 == 3);
  EXPECT_EQ(s_nCalls, 1);
  EXPECT_TRUE(g_log.empty());
  EXPECT_TRUE(g_trace.empty());
}

TEST_F(AssertTest, HookThatAnswersZeroSkipsTheDefaultHandler) {
  // A zero answer suppresses the log entry but not the trace line; a non-zero answer suppresses
  // both.
  TavSetAssertCallback([](const char*, int, int, const char*, int) { return 0; });
  TAV_SOFTASSERT(false);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(g_trace.size(), 1u);
}

TEST_F(AssertTest, FatalAssertionEndsTheProcess) {
  EXPECT_DEATH(TAV_ASSERT(2 < 1), "");
  // EXPECT_DEATH runs its statement in a child process, so the callback set inside it does not
  // reach this one. Answering zero does not save the process at a positive level.
  EXPECT_DEATH(
      {
        TavSetAssertCallback([](const char*, int, int, const char*, int) { return 0; });
        TAV_ASSERT(2 < 1);
      },
      "");
}

TEST(TavException, KindsCarryNameAndReason) {
  try {
    TAV::ThrowMemoryException();
  } catch (const TAV::CTavMemoryException& e) {
    EXPECT_STREQ(e.GetName(), "NSMallocException");
    EXPECT_STREQ(e.what(), "ThrowMemoryException()");
  }
  EXPECT_THROW(TAV::ThrowInvalidArgException(), TAV::CTavInvalidArgException);
}

}  // namespace

// run-program-test.cpp: programs run with an argument vector: the output
// collected while the program runs, the time limit, the environment and
// the exit status.
#include <gtest/gtest.h>

#include <string>

#include "portable/sys/tav-run-program.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// An argument vector that the runner takes by reference.
struct Args {
  Args(std::initializer_list<const char*> list) {
    for (const char* p : list) args.Add(p);
  }
  operator const TAV::CTavArray<CStr>&() const { return args; }
  TAV::CTavArray<CStr> args;
};

TEST(RunProgramTest, OutputLargerThanAPipeIsCollectedWhileTheProgramRuns) {
  TavRunOptions opts;
  int nStatus = -1;
  CStr sOut, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavRunProgram(Args({"/usr/bin/head", "-c", "1000000", "/dev/zero"}), opts, nStatus,
                            &sOut, err, sErr))
      << S(sErr);
  EXPECT_EQ(nStatus, 0);
  EXPECT_EQ(sOut.GetLength(), 1000000);
}

TEST(RunProgramTest, StatusEnvironmentAndOneWordPerArgument) {
  TavRunOptions opts;
  opts.env.Add("ZEMO_RUN_TEST=x y");
  int nStatus = -1;
  CStr sOut, sErr;
  TavTermErr err;
  ASSERT_TRUE(
      TavRunProgram(Args({"/usr/bin/printenv", "ZEMO_RUN_TEST"}), opts, nStatus, &sOut, err, sErr));
  EXPECT_EQ(S(sOut), "x y\n");
  ASSERT_TRUE(TavRunProgram(Args({"/bin/sh", "-c", "exit 3"}), opts, nStatus, &sOut, err, sErr));
  EXPECT_EQ(nStatus, 3);
  ASSERT_TRUE(TavRunProgram(Args({"/usr/bin/printf", "%s|", "a b", "; ls"}), opts, nStatus, &sOut,
                            err, sErr));
  EXPECT_EQ(S(sOut), "a b|; ls|");
  EXPECT_FALSE(TavRunProgramAndWait(Args({"/bin/false"}), err, sErr));
  EXPECT_EQ(S(sErr), "/bin/false exited with status 1");
}

TEST(RunProgramTest, AProgramPastItsLimitIsKilledAsAHang) {
  TavRunOptions opts;
  opts.nLimitSec = 1;
  int nStatus = -1;
  CStr sOut, sErr;
  TavTermErr err;
  EXPECT_FALSE(TavRunProgram(Args({"/bin/sleep", "60"}), opts, nStatus, &sOut, err, sErr));
  EXPECT_EQ(S(sErr), "command hang");
  EXPECT_FALSE(TavRunProgram(Args({"/nonexistent"}), opts, nStatus, &sOut, err, sErr));
  EXPECT_NE(S(sErr).find("cannot start /nonexistent"), std::string::npos) << S(sErr);
}

}  // namespace

// Tests of the argument splitter and of running scripts and programs: real
// scripts in a temporary folder, large output, exit codes and signals, and
// argument texts that must never be read as shell syntax.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-run-script.h"
#include "portable/sys/tav-spawn.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using Args = std::vector<std::string>;
using zemo::test::CTempDir;

std::string Script(const CTempDir& dir, const std::string& sName, const std::string& sBody) {
  dir.Write(sName, sBody);
  std::string sPath = dir.File(sName);
  chmod(sPath.c_str(), 0700);
  return sPath;
}

TEST(RunScriptTest, ParseArgs) {
  const struct {
    const char* pszLabel;
    const char* pszText;
    Args args;
  } cases[] = {
      {"empty", "", {}},
      {"quoted middle, blanks", "a  \"b c\" d", {"a", "b c", "d"}},
      {"text before quote dropped", "ab\"c d\"", {"c d"}},
      {"unclosed quote", "a \"b c", {"a", "b c"}},
      {"trailing blanks", "x   ", {"x"}},
      {"single word", "word", {"word"}},
  };
  for (const auto& c : cases) {
    TAV::CTavArray<TAV::CStringT<char16_t>> out;
    EXPECT_EQ(parseArgs(GfUtf8ToUnicode(c.pszText), out), *c.pszText != 0) << c.pszLabel;
    Args got;
    for (size_t i = 0; i < out.GetCount(); i++)
      got.push_back(GfUnicodeToUtf8(out[i]).GetRawString());
    EXPECT_EQ(got, c.args) << c.pszLabel;
  }
}

TEST(RunScriptTest, ExitCodesSignalsAndPathForms) {
  CTempDir dir;
  std::string sExit3 = Script(dir, "exit3.sh", "#!/bin/sh\necho hello\nexit 3\n");
  std::string sKill = Script(dir, "kill.sh", "#!/bin/sh\necho dying\nkill -9 $$\n");
  std::string sNoShebang = Script(dir, "plain.sh", "echo plain \"$1\"\n");
  const struct {
    const char* pszLabel;
    std::string sPath;
    bool bOk;
    uint32_t nExit;
    const char* pszOut;
    const char* pszMsg;
  } cases[] = {
      {"exit status 3", sExit3, true, 3, "hello\n", ""},
      {"quoted file url", "\"file://" + sExit3 + "\"", true, 3, "hello\n", ""},
      {"file: without slashes", "FILE:" + sExit3, true, 3, "hello\n", ""},
      {"killed by a signal", sKill, false, 9, "dying\n",
       "failed with termination status: 9 dying\n"},
      {"no interpreter line", sNoShebang, true, 0, "plain one\n", ""},
      {"missing app", dir.File("none.app"), false, 0, "", "Specified app not found"},
  };
  for (const auto& c : cases) {
    CStr sOut, sMsg;
    uint32_t nExit = 77;
    bool bOk = runScriptOrProgram(c.sPath.c_str(), "one", sOut, true, nExit, sMsg);
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel;
    if (c.bOk || c.nExit != 0) {
      EXPECT_EQ(nExit, c.nExit) << c.pszLabel;
    }
    EXPECT_STREQ(sOut.GetRawString(), c.pszOut) << c.pszLabel;
    EXPECT_STREQ(sMsg.GetRawString(), c.pszMsg) << c.pszLabel;
  }
}

TEST(RunScriptTest, ArgumentsAreWordsNotShellText) {
  CTempDir dir;
  std::string sArgs =
      Script(dir, "args.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
  std::string sApp = Script(dir, "tool.app", "#!/bin/sh\necho \"app:$1:$2\"\n");
  CStr sOut, sMsg;
  uint32_t nExit = 0;
  std::string sMarker = dir.File("pwned");
  CStr sText;
  sText.Format("\"a b\" $(touch %s) ;touch", sMarker.c_str());
  ASSERT_TRUE(runScriptOrProgram(sArgs.c_str(), sText, sOut, true, nExit, sMsg))
      << sMsg.GetRawString();
  std::string sExpected = "[a b]\n[$(touch]\n[" + sMarker + ")]\n[;touch]\n";
  EXPECT_EQ(std::string(sOut.GetRawString()), sExpected);
  struct stat st {};
  EXPECT_NE(stat(sMarker.c_str(), &st), 0) << "the argument text ran as a command";

  sOut.Empty();
  ASSERT_TRUE(runScriptOrProgram(sApp.c_str(), "x \"y z\"", sOut, true, nExit, sMsg));
  EXPECT_STREQ(sOut.GetRawString(), "app:x:y z\n");

  chmod(sApp.c_str(), 0600);
  EXPECT_FALSE(runScriptOrProgram(sApp.c_str(), "", sOut, true, nExit, sMsg));
  EXPECT_EQ(std::string(sMsg.GetRawString()).rfind("Cannot execute specified app: ", 0), 0u);
}

TEST(RunScriptTest, LargeOutputIsReadWhileTheChildRuns) {
  CTempDir dir;
  // About 1 MB, far more than a pipe holds.
  std::string sBig = Script(dir, "big.sh", "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' x\n");
  CStr sOut, sMsg;
  uint32_t nExit = 1;
  ASSERT_TRUE(runScriptOrProgram(sBig.c_str(), "", sOut, true, nExit, sMsg));
  EXPECT_EQ(sOut.GetLength(), 1048576);
  EXPECT_EQ(nExit, 0u);
  CStr sOut2;
  EXPECT_TRUE(runScriptOrProgram(sBig.c_str(), sOut2, sMsg));
  EXPECT_EQ(sOut2.GetLength(), 1048576);
}

TEST(RunScriptTest, WithoutWaitLeavesTheOutput) {
  CStr sOut = "kept", sMsg;
  uint32_t nExit = 5;
  EXPECT_TRUE(runScriptOrProgram("/bin/echo", "hello", sOut, false, nExit, sMsg));
  EXPECT_EQ(nExit, 0u);
  EXPECT_STREQ(sOut.GetRawString(), "kept");
}

TEST(RunScriptTest, SecondForm) {
  CTempDir dir;
  std::string sOk = Script(dir, "ok.sh", "echo fine\n");
  std::string sFail = Script(dir, "fail.sh", "echo bad\nexit 1\n");
  dir.Write("noexec.sh", "echo x\n");
  const struct {
    const char* pszLabel;
    std::string sPath;
    bool bOk;
    const char* pszOut;
    const char* pszMsg;
  } cases[] = {
      {"status 0", sOk, true, "fine\n", ""},
      {"status 1", sFail, false, "bad\n", ""},
      {"missing", dir.File("nope.sh"), false, "", " Couldn't find script file"},
      {"not executable", dir.File("noexec.sh"), false, "",
       " This file isn't executable script file or you have no permissions to run this script"},
      {"a folder", dir.Path(), false, "",
       " This file isn't executable script file or you have no permissions to run this script"},
  };
  for (const auto& c : cases) {
    CStr sOut, sMsg;
    EXPECT_EQ(runScriptOrProgram(c.sPath.c_str(), sOut, sMsg), c.bOk) << c.pszLabel;
    EXPECT_STREQ(sOut.GetRawString(), c.pszOut) << c.pszLabel;
    EXPECT_STREQ(sMsg.GetRawString(), c.pszMsg) << c.pszLabel;
  }
}

TEST(RunScriptTest, CollectWithStandardError) {
  TAV::CTavArray<CStr> args;
  args.Add(CStr("sh"));
  args.Add(CStr("-c"));
  args.Add(CStr("echo out; echo err >&2; exit 4"));
  CStr sOut, sErr;
  int nStatus = 0;
  TavTermErr err;
  ASSERT_TRUE(TavRunProgramCollect(args, true, sOut, nStatus, err, sErr));
  EXPECT_STREQ(sOut.GetRawString(), "out\nerr\n");
  EXPECT_EQ(WEXITSTATUS(nStatus), 4);
  args[0] = "/no/such/program";
  EXPECT_FALSE(TavRunProgramCollect(args, false, sOut, nStatus, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("cannot start /no/such/program: ", 0), 0u);
}

}  // namespace

// Covers the argument splitter and running scripts and programs: words
// never reach a shell, output larger than a pipe, exit codes and signals.
#include "portable/sys/tav-run-script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::vector<std::string> Words(const char16_t* psz) {
  std::vector<std::string> out;
  TAV::CTavArray<CStr> args;
  parseArgs(psz, args);
  for (size_t i = 0; i < args.GetCount(); ++i) out.push_back(args[i].GetRawString());
  return out;
}

TEST(ParseArgs, BlanksQuotesAndUnclosedQuotes) {
  EXPECT_EQ((std::vector<std::string>{"a", "b c", "d"}), Words(u"a  \"b c\" d"));
  EXPECT_EQ((std::vector<std::string>{"c d"}), Words(u"ab\"c d\""));
  EXPECT_EQ((std::vector<std::string>{"a", "b c"}), Words(u"a \"b c"));
  EXPECT_TRUE(Words(u"").empty());
}

TEST(RunScript, ArgumentsAreWordsAndBigOutputIsRead) {
  zemo::test::CTempDir dir;
  // Not executable: run by the shell as a script file.
  dir.Write("x.sh", "printf '%s|' \"$@\"; head -c 200000 /dev/zero | tr '\\0' a; exit 3\n");
  CStr sOut, sMsg;
  uint32_t nExit = 0;
  std::string sUrl = "\"file://" + dir.File("x.sh") + "\"";
  ASSERT_TRUE(
      runScriptOrProgram(sUrl.c_str(), "one \"two words\" ;rm$(x)", sOut, true, nExit, sMsg))
      << sMsg.GetRawString();
  EXPECT_EQ(3u, nExit);
  EXPECT_EQ(0, sOut.Find("one|two words|;rm$(x)|aaa"));
  EXPECT_EQ(200000 + 22, sOut.GetLength());

  dir.Write("k.sh", "kill -9 $$\n");
  EXPECT_FALSE(runScriptOrProgram(dir.File("k.sh").c_str(), "", sOut, true, nExit, sMsg));
  EXPECT_EQ(0, sMsg.Find("failed with termination status: 9")) << sMsg.GetRawString();
}

TEST(RunScript, SecondFormNeedsAnExecutableScript) {
  zemo::test::CTempDir dir;
  CStr sOut, sMsg;
  EXPECT_FALSE(runScriptOrProgram(dir.File("none.sh").c_str(), sOut, sMsg));
  EXPECT_EQ(CStr(" Couldn't find script file"), sMsg);
  dir.Write("s.sh", "echo hi; exit 1\n");
  EXPECT_FALSE(runScriptOrProgram(dir.File("s.sh").c_str(), sOut, sMsg));
  EXPECT_EQ(0, sMsg.Find(" This file isn't executable script file"));
  ASSERT_EQ(0, chmod(dir.File("s.sh").c_str(), 0755));
  sMsg.Empty();
  EXPECT_FALSE(runScriptOrProgram(dir.File("s.sh").c_str(), sOut, sMsg));  // exit 1
  EXPECT_TRUE(sMsg.IsEmpty());
  EXPECT_EQ(CStr("hi\n"), sOut);
}

}  // namespace

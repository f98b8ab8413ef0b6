// Tests of the command-line splitters, with the quoting and backslash
// cases of both rule sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-cmd-line.h"

namespace {

using Args = std::vector<std::string>;

TEST(CmdLineTest, ParametersWithQuotes) {
  // A quote counts as a delimiter only at the start of a parameter: abc"def ghi" splits at the
  // blank and keeps both quotes. Inside a quoted parameter a doubled quote stands for one, so
  // "a""b" gives a"b. An empty pair of quotes yields no parameter at all.
  const struct {
    const char* pszLabel;
    const char* pszText;
    Args args;
  } cases[] = {
      {"double quotes", R"(/a /b "c d")", {"/a", "/b", "c d"}},
      {"single quotes", "'x y' z", {"x y", "z"}},
      {"doubled quote", R"("a""b")", {"a\"b"}},
      {"empty quotes", R"("")", {}},
      {"quotes inside", R"(abc"def ghi")", {"abc\"def", "ghi\""}},
      {"quoted then more", R"("abc"def)", {"abc", "def"}},
      {"lone quote", "\"abc", {"\"", "abc"}},
      {"tab separates", "a\tb", {"a", "b"}},
  };
  for (const auto& c : cases) {
    TAV::CTavArray<TAV::CStringT<char16_t>> out;
    GfParseCommandLineParameters(GfUtf8ToUnicode(c.pszText), out);
    // The parser works on 16-bit text, so the results are converted back to UTF-8 for the
    // comparison.
    Args got;
    for (size_t i = 0; i < out.GetCount(); i++)
      got.push_back(GfUnicodeToUtf8(out[i]).GetRawString());
    EXPECT_EQ(got, c.args) << c.pszLabel;
  }
}

TEST(CmdLineTest, ArgvByRuntimeRules) {
  // Backslashes before a quote count in pairs. With three, the first two give one backslash and
  // the third makes the quote literal: a\"b. With two, the pair gives one backslash and the quote
  // opens a quoted stretch, so the blank in "b c" doesn't split. Unlike the parameter splitter
  // above, an empty pair of quotes does give an argument.
  const struct {
    const char* pszLabel;
    const char* pszText;
    Args args;
  } cases[] = {
      {"plain", "a b c", {"a", "b", "c"}},
      {"quoted", R"("a b" c)", {"a b", "c"}},
      {"three backslashes", R"(a\\\"b)", {R"(a\"b)"}},
      {"two backslashes", R"(a\\"b c")", {R"(a\b c)"}},
      {"doubled quote inside", R"("a""b c")", {R"(a"b c)"}},
      {"empty argument", R"(a "" b)", {"a", "", "b"}},
      {"trimmed inside quotes", R"("  x  ")", {"x"}},
      {"tab does not split", "a\tb", {"a\tb"}},
      {"trailing backslash", R"(a b\)", {"a", R"(b\)"}},
      {"blanks only", "   ", {}},
  };
  for (const auto& c : cases) {
    CCmdLineArgv argv;
    argv.ParseToArgv(c.pszText);
    Args got;
    for (size_t i = 0; i < argv.m_args.GetCount(); i++)
      got.push_back(argv.m_args[i].GetRawString());
    EXPECT_EQ(got, c.args) << c.pszLabel;
  }
  // One object is parsed into repeatedly: a null text leaves no arguments, and each later text
  // replaces the earlier result.
  CCmdLineArgv argv;
  argv.ParseToArgv("x y");
  argv.ParseToArgv(nullptr);
  EXPECT_EQ(argv.m_args.GetCount(), 0u);
  argv.ParseToArgv("one");
  argv.ParseToArgv("two three");
  ASSERT_EQ(argv.m_args.GetCount(), 2u) << "only the second text's arguments";
  EXPECT_STREQ(argv.m_args[0], "two");
}

}  // namespace

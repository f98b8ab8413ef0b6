// win-cmd-line-test.cpp: the program path and parameter text of Windows
// command lines, and a whole line split into path and arguments.
#include "portable/files/tav-win-cmd-line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-cmd-line.h"

namespace {

std::string Utf8(const TAV::CStringT<char16_t>& s) { return GfUnicodeToUtf8(s).GetRawString(); }

TEST(WinCmdLineTest, ProgramAndParameters) {
  // A quoted path ends at its closing quote, and what follows is kept exactly, blank included. An
  // unquoted path ends at the first blank or slash, and the slash goes to the parameters, so
  // "C:/dir/app.exe" splits into "C:" and "/dir/app.exe". A tab is skipped in front but does not
  // end the path. Without a closing quote the whole line, quote included, is the path. The
  // non-ASCII literals are split because the b of "ber" would be read as a hex digit.
  const struct {
    const char* pszLabel;
    const char* pszLine;  // UTF-8, converted to UTF-16 for the call
    const char* pszProgram;
    const char* pszParams;
  } cases[] = {
      {"quoted path", R"("C:\Program Files\App\app.exe" /x)", R"(C:\Program Files\App\app.exe)",
       " /x"},
      {"quoted path, nothing after", R"("app.exe")", "app.exe", ""},
      {"quoted path, text right after", R"("a b"c d)", "a b", "c d"},
      {"empty quotes", R"("" /x)", "", " /x"},
      {"blank ends the path", "app.exe /x", "app.exe", " /x"},
      {"slash ends the path", "C:/dir/app.exe", "C:", "/dir/app.exe"},
      {"slash before the blank", "app/x y", "app", "/x y"},
      {"leading white space", " \t app.exe -v", "app.exe", " -v"},
      {"unclosed quote", R"("C:\app.exe /x)", R"("C:\app.exe /x)", ""},
      {"path alone", "app.exe", "app.exe", ""},
      {"tab does not end the path", "app\t-v", "app\t-v", ""},
      {"non-ASCII path",
       "\"C:\\Daten\\\xc3\xbc"
       "ber.exe\" -q",
       "C:\\Daten\\\xc3\xbc"
       "ber.exe",
       " -q"},
      {"empty line", "", "", ""},
      {"white space only", "  ", "", ""},
  };
  for (const auto& c : cases) {
    // Both results start with old text, so the rows that expect an empty string also prove that it
    // is overwritten.
    TAV::CStringT<char> sProgram = "old";
    TAV::CStringT<char16_t> sParams = u"old";
    GfParseWinCommandLine(GfUtf8ToUnicode(c.pszLine), sProgram, sParams);
    EXPECT_STREQ(c.pszProgram, sProgram) << c.pszLabel;
    // The program comes back as UTF-8 but the parameters stay UTF-16, so only these need
    // converting.
    EXPECT_EQ(c.pszParams, Utf8(sParams)) << c.pszLabel;
  }
}

// The parameter text that the path leaves is what the argument splitter
// takes.
TEST(WinCmdLineTest, WholeLineIntoArguments) {
  TAV::CStringT<char> sProgram;
  TAV::CStringT<char16_t> sParams;
  GfParseWinCommandLine(GfUtf8ToUnicode(R"("C:\Tools\zip.exe" -r "my files" 'a b' c)"), sProgram,
                        sParams);
  EXPECT_STREQ(R"(C:\Tools\zip.exe)", sProgram);
  TAV::CTavArray<TAV::CStringT<char16_t>> args;
  // sParams still starts with the blank that followed the closing quote, and the splitter makes no
  // empty argument of it.
  GfParseCommandLineParameters(sParams, args);
  std::vector<std::string> got;
  for (size_t i = 0; i < args.GetCount(); i++) got.push_back(Utf8(args[i]));
  // Double and single quotes both hold an argument with blanks together, and both are removed.
  EXPECT_EQ(got, (std::vector<std::string>{"-r", "my files", "a b", "c"}));
}

}  // namespace

// console-test.cpp: console printing and line reading, with standard
// output and standard input redirected to files of a temporary folder.
#include "portable/sys/tav-console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/temp-dir.h"

namespace {

// Points one standard descriptor at a file for the life of the object and
// puts it back afterwards. The stdio stream over it is flushed or purged on
// both sides, so no byte crosses from the test's console into the file or
// back. Nothing may print through gtest while the redirection lasts.
class CRedirect {
 public:
  CRedirect(int fd, const std::string& sPath, int nFlags) : m_fd(fd) {
    Sync();
    m_fdSaved = dup(fd);
    int fdFile = open(sPath.c_str(), nFlags, 0600);
    m_bOk = m_fdSaved >= 0 && fdFile >= 0 && dup2(fdFile, fd) == fd;
    if (fdFile >= 0) close(fdFile);
  }
  ~CRedirect() {
    Sync();
    if (m_fdSaved >= 0) {
      dup2(m_fdSaved, m_fd);
      close(m_fdSaved);
    }
  }
  bool Ok() const { return m_bOk; }

 private:
  void Sync() {
    FILE* f = m_fd == STDIN_FILENO ? stdin : stdout;
    if (f == stdout) std::fflush(f);
    __fpurge(f);
    clearerr(f);
  }
  int m_fd;
  int m_fdSaved = -1;
  bool m_bOk = false;
};

class ConsoleTest : public ::testing::Test {
 protected:
  // What fn prints on standard output.
  std::string Printed(const std::function<void()>& fn) {
    {
      CRedirect out(STDOUT_FILENO, m_dir.File("out"), O_WRONLY | O_CREAT | O_TRUNC);
      if (!out.Ok()) ADD_FAILURE() << "cannot redirect standard output";
      if (out.Ok()) fn();
    }
    return m_dir.Read("out");
  }

  struct CReadResult {
    bool bOk;
    std::u16string sLine;
    bool operator==(const CReadResult&) const = default;
  };

  // Feeds sInput as standard input and reads lines until the first failure
  // (which is recorded too); sPrompt goes to every call.
  std::vector<CReadResult> ReadAll(const std::string& sInput, const char16_t* pszPrompt,
                                   std::string* psPrinted = nullptr) {
    m_dir.Write("in", sInput);
    std::vector<CReadResult> results;
    std::string sPrinted = Printed([&] {
      CRedirect in(STDIN_FILENO, m_dir.File("in"), O_RDONLY);
      if (!in.Ok()) return;
      for (int i = 0; i < 10; i++) {
        TAV::CStringT<char16_t> sLine(u"stale");
        bool bOk = TavConsoleReadLine(pszPrompt, true, sLine);
        results.push_back({bOk, std::u16string(sLine.GetRawString(), sLine.GetLength())});
        if (!bOk) break;
      }
    });
    if (psPrinted != nullptr) *psPrinted = sPrinted;
    return results;
  }

  zemo::test::CTempDir m_dir;
};

TEST_F(ConsoleTest, PrintFormatsAndCuts) {
  const std::string sLong(70000, 'x');
  const std::u16string sLongW(70000, u'y');
  struct Case {
    const char* label;
    std::function<void()> print;
    std::string expected;
  };
  const Case cases[] = {
      {"8-bit format", [] { TavConsolePrintA("%s-%d%%\n", "ab", 7); }, "ab-7%\n"},
      {"16-bit format to UTF-8", [] { TavConsolePrint(u"%s %d", u"\u00e9\u20ac", 5); },
       "\xc3\xa9\xe2\x82\xac 5"},
      {"8-bit text cut at 65536 bytes", [&] { TavConsolePrintA("%s", sLong.c_str()); },
       std::string(65536, 'x')},
      {"16-bit text cut at 65536 units", [&] { TavConsolePrint(u"%s", sLongW.c_str()); },
       std::string(65536, 'y')},
      {"two calls in order",
       [] {
         TavConsolePrintA("one ");
         TavConsolePrint(u"two");
       },
       "one two"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printed(c.print), c.expected) << c.label;
}

TEST_F(ConsoleTest, ReadLineSplitsInput) {
  const std::string sLong(10000, 'a');
  struct Case {
    const char* label;
    std::string input;
    std::vector<CReadResult> expected;
  };
  const Case cases[] = {
      {"empty input", "", {{false, u""}}},
      {"lines, the last without line feed",
       "one\ntwo",
       {{true, u"one"}, {true, u"two"}, {false, u""}}},
      {"empty line and a kept carriage return",
       "\nx\r\n",
       {{true, u""}, {true, u"x\r"}, {false, u""}}},
      {"UTF-8 converted",
       "h\xc3\xa9llo \xe2\x82\xac\n",
       {{true, u"h\u00e9llo \u20ac"}, {false, u""}}},
      {"long line read in chunks of 8187 bytes",
       sLong + "\n",
       {{true, std::u16string(8187, u'a')}, {true, std::u16string(1813, u'a')}, {false, u""}}},
  };
  for (const Case& c : cases) {
    std::string sPrinted;
    EXPECT_EQ(ReadAll(c.input, nullptr, &sPrinted), c.expected) << c.label;
    EXPECT_EQ(sPrinted, "") << c.label;
  }
}

TEST_F(ConsoleTest, PromptIsPrintedAsText) {
  // Conversions in a prompt must not read arguments that were never given.
  std::string sPrinted;
  std::vector<CReadResult> results = ReadAll("a\n", u"50%s %n%d> ", &sPrinted);
  EXPECT_EQ(results, (std::vector<CReadResult>{{true, u"a"}, {false, u""}}));
  EXPECT_EQ(sPrinted, "50%s %n%d> 50%s %n%d> ");
}

}  // namespace

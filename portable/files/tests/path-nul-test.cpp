// path-nul-test.cpp: a client path that holds a NUL byte is not normalised.
// Regression: "/served/readme.txt" followed by a NUL and "junk" passed the
// check and, cut at the NUL by the system calls, named "readme.txt".
#include <gtest/gtest.h>

#include <string>

#include "portable/files/tav-path.h"

namespace {

using StrA = TAV::CStringT<char>;

StrA Bytes(const std::string& s) { return StrA(s.data(), static_cast<int>(s.size())); }

std::string Shown(const std::string& s) {
  std::string sOut;
  for (char ch : s) sOut += ch == '\0' ? std::string("\\0") : std::string(1, ch);
  return sOut;
}

TEST(PathNormalized, NulAnywhereIsRefused) {
  using namespace std::string_literals;
  const struct {
    const char* pszLabel;
    std::string sPath;
    bool bRelative;
  } cases[] = {
      {"inside a name", "/served/readme.txt\0junk"s, false},
      {"at the end", "/served/readme.txt\0"s, false},
      {"a name of its own", "/served/\0/x"s, false},
      {"the whole path", "\0"s, false},
      {"after the separator", "/\0"s, false},
      {"hiding a dot-dot", "/a/..\0x"s, false},
      {"relative path allowed", "a/b\0c"s, true},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(TavIsPathNormalized(Bytes(c.sPath), '/', c.bRelative))
        << c.pszLabel << ": " << Shown(c.sPath);
  }
  // The same paths without the NUL stay as they were.
  EXPECT_TRUE(TavIsPathNormalized("/served/readme.txtjunk", '/', false));
  EXPECT_TRUE(TavIsPathNormalized("a/bc", '/', true));
}

}  // namespace

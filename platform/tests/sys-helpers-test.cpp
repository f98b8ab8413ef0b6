// sys-helpers-test.cpp: machine facts and the escaping helpers.
#include "platform/zm-sys-helpers.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-os-info.h"

namespace {

using WStr = TAV::CStringT<char16_t>;
WStr W(const char* s) { return GfUtf8ToUnicode(s); }
std::string A(const WStr& s) { return GfUnicodeToUtf8(s).GetRawString(); }

TEST(ProcessInfo, MachineFacts) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(A(QZProcessInfoAdditions::cpuType()), u.machine);
  QzGetOsInfo();
  const std::string sVersion = A(QZProcessInfoAdditions::systemVersion());
  // "6.1.0-18-amd64" gives "6.1.0"; the release's own numbers lead it.
  EXPECT_EQ(std::string(u.release).rfind(sVersion.substr(0, sVersion.rfind('.')), 0), 0u)
      << sVersion << " vs " << u.release;
  EXPECT_EQ(std::count(sVersion.begin(), sVersion.end(), '.'), 2);
  FILE* f = fopen("/sys/class/dmi/id/product_name", "r");
  if (f != nullptr) {
    char buf[256] = {};
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    fclose(f);
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    EXPECT_EQ(A(QZProcessInfoAdditions::machineModel()), s);
  } else {
    EXPECT_EQ(A(QZProcessInfoAdditions::machineModel()), "");
  }
}

TEST(Escaping, PercentAndBase64) {
  EXPECT_EQ(A(Escaping::stringByAddingPercentEscape(W("a b/c?d=1&e=\xC3\xA9#f%"))),
            "a%20b/c?d=1&e=%C3%A9%23f%25");
  EXPECT_EQ(A(*Escaping::stringByReplacingPercentEscape(W("a%20b%C3%A9"))), "a b\xC3\xA9");
  EXPECT_FALSE(Escaping::stringByReplacingPercentEscape(W("a%2")));
  EXPECT_FALSE(Escaping::stringByReplacingPercentEscape(W("a%zz")));
  EXPECT_FALSE(Escaping::stringByReplacingPercentEscape(W("%FF")));  // not UTF-8
  EXPECT_EQ(A(*Escaping::stringByReplacingPercentEscape(W(""))), "");
  // A character outside the BMP, as is and escaped, stays one character.
  EXPECT_EQ(A(*Escaping::stringByReplacingPercentEscape(W("\xF0\x9F\x98\x80%20\xF0\x9F\x98\x80"))),
            "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80");
  EXPECT_EQ(A(*Escaping::stringByReplacingPercentEscape(W("%F0%9F%98%80"))), "\xF0\x9F\x98\x80");

  EXPECT_FALSE(Escaping::isBase64Data(W("")));
  EXPECT_TRUE(Escaping::isBase64Data(W("ab-_=")));
  EXPECT_TRUE(Escaping::isBase64Data(W("ab+/09==")));
  EXPECT_FALSE(Escaping::isBase64Data(W("a b")));
  EXPECT_FALSE(Escaping::isBase64Data(W("\xC3\xA9")));

  for (const char* b64 : {"", "Zg==", "Zm8=", "Zm9v", "+/+/ab==", "a+b/c+d/"}) {
    const WStr url = Escaping::stringByAddingBase64URLEscape(W(b64));
    EXPECT_EQ(A(url).find_first_of("+/="), std::string::npos) << b64;
    EXPECT_EQ(A(Escaping::stringByRemovingBase64URLEscape(url)), b64) << b64;
  }
  EXPECT_EQ(A(Escaping::stringByRemovingBase64URLEscape(W("ab-_cd"))), "ab+/cd==");
}

}  // namespace

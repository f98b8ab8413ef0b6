// sys-helpers-test.cpp: machine facts and the escaping helpers.
#include "platform/zm-sys-helpers.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <any>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

TEST(Formatters, TheTextIsTheValueAndALoginTakesWordCharactersOnly) {
  TavFormatterBase base;
  EXPECT_EQ(A(*base.stringForObjectValue(std::any(W("abc")))), "abc");
  EXPECT_FALSE(base.stringForObjectValue(std::any(42)));
  std::any object;
  WStr sErr = W("untouched");
  EXPECT_TRUE(base.getObjectValue(&object, W("typed"), &sErr));
  EXPECT_EQ(A(std::any_cast<WStr>(object)), "typed");
  EXPECT_EQ(A(sErr), "untouched");
  EXPECT_TRUE(base.getObjectValue(nullptr, W("typed"), nullptr));

  TavLoginFormatter login;
  struct {
    const char* text;
    bool ok;
  } rows[] = {{"user_01", true}, {"", true},    {"ABCxyz789", true}, {"user.01", false},
              {"a b", false},    {"-x", false}, {"\xC3\xA9", false}};
  for (const auto& r : rows) {
    const WStr sText = W(r.text);
    WStr sWhy;
    EXPECT_EQ(login.isPartialStringValid(&sText, &sWhy), r.ok) << r.text;
    EXPECT_EQ(A(sWhy), r.ok ? "" : "Invalid character") << r.text;
    EXPECT_EQ(A(sText), r.text);
  }
  EXPECT_FALSE(login.isPartialStringValid(nullptr, nullptr));
}

// The block reaches the target through the loop's poster, 11 ms later;
// without a target or a poster nothing is posted or handed.
TEST(DelayedRemover, HandsTheBlockToTheTargetThroughTheLoop) {
  struct Target : ITavDataRemover {
    std::vector<void*> got;
    void removeData(void* p) override { got.push_back(p); }
  };
  auto target = std::make_shared<Target>();
  std::vector<std::pair<std::function<void()>, unsigned>> posted;
  CDelayedRemover remover;
  int nData = 0;
  remover.removeObjects(&nData);  // neither target nor poster
  remover.SetPoster([&](std::function<void()> fn, unsigned n) { posted.emplace_back(fn, n); });
  remover.removeObjects(&nData);  // no target
  EXPECT_TRUE(posted.empty());
  remover.SetTarget(target);
  remover.removeObjects(&nData);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second, 11u);
  EXPECT_TRUE(target->got.empty()) << "handed only when the loop runs it";
  remover.SetTarget(nullptr);
  posted[0].first();
  EXPECT_EQ(target->got, std::vector<void*>{&nData});
}

}  // namespace

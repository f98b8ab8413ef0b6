// Tests of the random token, quoting, the sensitive field names and the
// removal of secret values, from the examples of their rules, with JSON
// "password" members and other sensitive fields masked as well.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;

// The sanitizer changes its argument in place, so it works on a copy here. The result is copied
// into a std::string before that copy goes away.
std::string Sanitized(const char* psz) {
  S s(psz);
  TavSanitizePasswords(s);
  return s.GetRawString();
}

TEST(Secrets, RandomToken) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const S s = QzGenerateRandomString();
    // A failed length check ends the test at once, since the later checks say little about a token
    // of the wrong size.
    ASSERT_EQ(s.GetLength(), 32);
    EXPECT_TRUE(IsHexStr(s));
    EXPECT_FALSE(StrContainsLowerCaseAsciiChars(s));
    seen.insert(s.GetRawString());
  }
  // The set drops duplicates, so 20 entries mean that no token came twice.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Secrets, Quoting) {
  EXPECT_STREQ(QzQuoteString(S("a"), '\'').GetRawString(), "'a'");
  // An inner quote is neither doubled nor escaped, so the quoted text cannot always be split back
  // at its quotes.
  EXPECT_STREQ(QzQuoteString(S("it's"), '\'').GetRawString(), "'it's'");
  EXPECT_STREQ(GfUnquote(S(" \"abc\" ")).GetRawString(), "abc");
  EXPECT_STREQ(GfUnquote(S("\"")).GetRawString(), "\"");
  // Blanks are trimmed just together with a pair of quotes; without quotes the text comes back
  // with its blanks.
  EXPECT_STREQ(GfUnquote(S(" abc ")).GetRawString(), " abc ");
  EXPECT_STREQ(GfUnquote(S("\"a\"b\"")).GetRawString(), "a\"b");
}

TEST(Secrets, SensitiveNames) {
  // Letter case does not matter, and a key word may stand inside a longer name, as in
  // UserPassword.
  for (const char* psz : {"UserPassword", "CCExpDate", "cvv2", "CardNumber", "cardValid"}) {
    EXPECT_TRUE(TavIsFieldNameSensitive(S(psz))) << psz;
  }
  // Short words such as card or pass alone do not count, so ordinary fields with such names keep
  // their values.
  for (const char* psz : {"user", "card", "pass", ""}) {
    EXPECT_FALSE(TavIsFieldNameSensitive(S(psz))) << psz;
  }
}

TEST(Secrets, SanitizeRules) {
  struct {
    const char* label;
    const char* in;
    const char* out;
  } const cases[] = {
      {"key in the rule's case", "a=1&PASSWORD=secret&x=1", "a=1&password=(rmd)&x=1"},
      {"key inside a longer name", "newpassword=a&OldPassword=b",
       "newpassword=(rmd)&Oldpassword=(rmd)"},
      {"two in a row, long first", "password=averyveryverylongsecretvalue|password=b",
       "password=(rmd)|password=(rmd)"},
      {"card and code", "CardNumber=4111111111111111&CVVcode=123",
       "CardNumber=(rmd)&CVVcode=(rmd)"},
      {"json card number", "{\"cardNumber\":\"4111\",\"a\":1}",
       "{\"cardNumber\":\"(rmd)\",\"a\":1}"},
      {"json expiry month", "{\"cardExpMonth\":12,\"next\":1}",
       "{\"cardExpMonth\":(rmd)\"next\":1}"},
      {"at the end", "x=1&password=abc", "x=1&password=(rmd)"},
      {"empty value", "password=&x=1", "password=(rmd)&x=1"},
      {"nothing secret", "user=bob&card=1", "user=bob&card=1"},
  };
  // The rules write the key in their own spelling, so PASSWORD becomes password and OldPassword
  // becomes Oldpassword. A value ends at & or |, and an empty value is marked as well, which hides
  // that it was empty.
  for (const auto& c : cases) EXPECT_EQ(Sanitized(c.in), c.out) << c.label;
}

// Beyond the fixed rules: JSON members and query fields of every sensitive
// name lose their values too.
TEST(Secrets, SanitizeJsonAndOtherNames) {
  struct {
    const char* label;
    const char* in;
    const char* out;
  } const cases[] = {
      {"json password", "{\"user\":\"bob\",\"password\":\"hunter2\"}",
       "{\"user\":\"bob\",\"password\":\"(rmd)\"}"},
      {"json password with blanks and escapes", "{\"Password\" : \"a\\\"b\", \"x\":2}",
       "{\"Password\" : \"(rmd)\", \"x\":2}"},
      {"json numeric cvv", "{\"cvv\": 123}", "{\"cvv\": (rmd)}"},
      {"json nested", "{\"auth\":{\"newPassword\":\"p\"}}",
       "{\"auth\":{\"newPassword\":\"(rmd)\"}}"},
      {"json value naming a secret stays", "{\"field\":\"password\"}", "{\"field\":\"password\"}"},
      {"query cvv", "a=1&cvv=999&b=2", "a=1&cvv=(rmd)&b=2"},
      {"query expiry", "ccExpDate=12/30", "ccExpDate=(rmd)"},
  };
  // Here names keep their spelling and blanks. An escaped quote does not end a JSON string, a
  // number is replaced without quotes added, and the word password as a value is left alone
  // because it names no member.
  for (const auto& c : cases) EXPECT_EQ(Sanitized(c.in), c.out) << c.label;
}

TEST(Secrets, ReplaceFromTo) {
  S s("k=1;K=22;k=");
  // Each stretch from the key to the semicolon gets the new value, and the key takes the spelling
  // of the search text, so K= becomes k=. The last one has no semicolon and runs to the end.
  EXPECT_TRUE(StrReplaceFromToNoCase(s, S("k="), S(";"), S("x")));
  EXPECT_STREQ(s.GetRawString(), "k=x;k=x;k=x");
  S t("abc");
  // An empty start text finds nothing to replace, yet the result is true; true therefore does not
  // mean that the text changed.
  EXPECT_TRUE(StrReplaceFromToNoCase(t, S(""), S(";"), S("x")));
  EXPECT_STREQ(t.GetRawString(), "abc");
}

}  // namespace

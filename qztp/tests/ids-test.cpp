// Tests of user and computer id normalisation and checks, and of the server
// designator path parser.

#include <gtest/gtest.h>

#include <map>

#include "qztp/qz-ids.h"
#include "qztp/tests/qztp-test-util.h"

namespace {

using namespace qztp_test;

TEST(Ids, NormalizeUserAndComputerIds) {
  struct {
    const char* pszIn;
    const char* pszUser;
    const char* pszComp;
  } cases[] = {
      {" John.Doe ", "john-doe", "John-Doe"},
      {"Mac Book Pro", "mac-book-pro", "Mac-Book-Pro"},
      {"J\xC3\xA9r\xC3\xB4me", "j-r-me", "J-r-me"},  // accented letters
      {"a_b-c9", "a_b-c9", "a_b-c9"},
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "-q-", "-q-"},  // typographic quotes
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszIn);
    TAV::CStringT<char> sUser(c.pszIn), sComp(c.pszIn);
    QzNormalizeUserIdA(sUser);
    QzNormalizeCompIdA(sComp);
    EXPECT_STREQ(sUser, c.pszUser);
    EXPECT_STREQ(sComp, c.pszComp);
  }
  TAV::CStringT<char> sName = QzGetCompNameA();
  TAV::CStringT<char> sMsg;
  if (!sName.IsEmpty() && sName.GetLength() <= kQzMaxCompIdLength) {
    EXPECT_TRUE(QzIsGoodConnectCompId(sName, sMsg)) << Std(sMsg);
  }
}

TEST(Ids, UserIdChecks) {
  struct {
    const char* pszId;
    bool bCheckLength;
    const char* pszMsg;  // null: valid
  } cases[] = {
      {"john5", true, nullptr},
      {"a-b_c", true, nullptr},
      {"", false, nullptr},
      {"abc", false, nullptr},
      {"john", true, "UserID/Email is too short"},
      {"", true, "UserID/Email is too short"},
      {"John5", true,
       "Quorvane Connect UserId cannot contain character 'J', it can be only a-z 0-9 _ -"},
      {"jo.hn", false,
       "Quorvane Connect UserId cannot contain character '.', it can be only a-z 0-9 _ -"},
      {"ab cd", true,
       "Quorvane Connect UserId cannot contain character ' ', it can be only a-z 0-9 _ -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszId);
    TAV::CStringT<char> sMsg;
    bool bOk = QzIsGoodConnectUserId(c.pszId, c.bCheckLength, sMsg);
    EXPECT_EQ(bOk, c.pszMsg == nullptr);
    EXPECT_EQ(Std(sMsg), c.pszMsg == nullptr ? "" : c.pszMsg);
  }
}

TEST(Ids, ComputerIdChecks) {
  std::string s30(30, 'M'), s31(31, 'M');
  struct {
    std::string sId;
    const char* pszMsg;  // null: valid
  } cases[] = {
      {s30, nullptr},
      {"My-Mac_2", nullptr},
      {s31, "ComputerId cannot be longer than 30 characters"},
      {"", "Computer Name cannot be empty"},
      {"my.mac", "ComputerId cannot contain character '.' (code 46)"},
      {"my mac", "ComputerId cannot contain character ' ' (code 32)"},
      {"caf\xC3\xA9", "ComputerId cannot contain character '\xE9' (code 233)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sId);
    TAV::CStringT<char> sMsg;
    bool bOk = QzIsGoodConnectCompId(Tav(c.sId), sMsg);
    EXPECT_EQ(bOk, c.pszMsg == nullptr);
    EXPECT_EQ(Std(sMsg), c.pszMsg == nullptr ? "" : c.pszMsg);
  }
}

std::map<std::string, std::string> Params(const QzDesignatorParams& params) {
  std::map<std::string, std::string> m;
  for (__POSITION* pos = params.GetStartPosition(); pos != nullptr;) {
    TAV::CStringT<char> sKey, sValue;
    params.GetNextAssoc(pos, sKey, sValue);
    m[Std(sKey)] = Std(sValue);
  }
  return m;
}

TEST(Ids, ParseServerDesignatorUri) {
  struct {
    const char* pszPath;
    std::map<std::string, std::string> params;
    const char* pszName;
    const char* pszRest;
  } cases[] = {
      {"/u-john/c-my%20mac/file:///x", {{"u", "john"}, {"c", "my mac"}}, "file:", "///x"},
      {"/a-b", {{"a", "b"}}, "(before)", "(before)"},
      {"//name", {}, "name", ""},
      {"/my-server/path", {{"my", "server"}}, "path", ""},
      {"/k-a-b-c/n", {{"k", "a-b-c"}}, "n", ""},  // only the first '-' splits
      {"/k-1/k-2/n/", {{"k", "2"}}, "n", "/"},    // a repeated key overwrites
      {"/-v/n", {{"", "v"}}, "n", ""},            // an empty key
      {"/a-b/", {{"a", "b"}}, "", ""},
      {"", {}, "(before)", "(before)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    QzDesignatorParams params;
    params.SetAt("stale", "x");
    TAV::CStringT<char> sName("(before)"), sRest("(before)");
    EXPECT_TRUE(ParseServerDesignatorUri(c.pszPath, params, sName, sRest));
    EXPECT_EQ(Params(params), c.params);
    EXPECT_STREQ(sName, c.pszName);
    EXPECT_STREQ(sRest, c.pszRest);
  }
}

}  // namespace

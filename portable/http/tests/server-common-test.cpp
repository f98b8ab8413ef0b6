// server-common-test.cpp: the identifier checks and API path splitting,
// as tables of labelled inputs.
#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-server-common.h"

namespace {

using CStr = TAV::CStringT<char>;
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

enum EnCheck { kUserId, kUserIdOrEmail, kEmail, kServerId, kHostName };

struct IdCase {
  EnCheck eCheck;
  const char* pszText;
  const char* pszErr;  // null: accepted
};

TEST(ServerIdChecks, Table) {
  const IdCase kCases[] = {
      {kUserId, "abc", nullptr},
      {kUserId, "A_1", nullptr},
      {kUserId, "x-y", nullptr},
      {kUserId, "", "User ID cannot be empty"},
      {kUserId, "ab", "User ID is too short"},
      {kUserId, "john.smith",
       "UserId cannot contain character '.'. The only allowed characters are a-z A-Z 0-9 _ -"},
      {kUserId, "j\xc3\xb6rg",
       "UserId cannot contain character '\xc3'. The only allowed characters are a-z A-Z 0-9 _ -"},
      {kUserIdOrEmail, "john.smith@example.com", nullptr},
      {kUserIdOrEmail, "john.smith", "UserId cannot contain character '.'. The only allowed "
                                     "characters are a-z A-Z 0-9 _ -"},
      {kUserIdOrEmail, "a@b", "E-mail address is too short"},
      {kEmail, "john@localhost", "E-mail server name is invalid"},
      {kEmail, "john@example.com", nullptr},
      {kEmail, "", "Email address cannot be empty"},
      {kEmail, "jo..hn@example.com", "E-mail address cannot contain '..'"},
      {kServerId, "my server", nullptr},
      {kServerId, "", nullptr},
      {kServerId, "my.server", "Char is not allowed: ."},
      {kHostName, "my.server", nullptr},
      {kHostName, "my host_1.example", nullptr},
      {kHostName, "", nullptr},
      {kHostName, "host:80", "Char is not allowed: :"},
  };
  for (const IdCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.eCheck) + " '" + c.pszText + "'");
    TavTermErr err;
    CStr sErr;
    int nPos = 0;
    bool bOk = false;
    switch (c.eCheck) {
      case kUserId: bOk = TavIsGoodUserId(c.pszText, err, sErr); break;
      case kUserIdOrEmail: bOk = TavIsGoodUserIdOrEmail(c.pszText, err, sErr); break;
      case kEmail: bOk = TavIsGoodEmailAddr(c.pszText, nPos, err, sErr); break;
      case kServerId: bOk = TavIsGoodServerId(c.pszText, err, sErr); break;
      case kHostName: bOk = TavIsGoodHostName(c.pszText, err, sErr); break;
    }
    EXPECT_EQ(bOk, c.pszErr == nullptr);
    if (c.pszErr != nullptr) {
      EXPECT_EQ(S(sErr), c.pszErr);
      EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    }
  }
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(TavIsGoodUserId(TAV::CStringT<char16_t>(u"bob"), err, sErr));
  EXPECT_FALSE(TavIsGoodUserId(TAV::CStringT<char16_t>(u"b\u00f6b"), err, sErr));
  EXPECT_FALSE(TavIsGoodServerIdChar('.'));
  EXPECT_TRUE(TavIsGoodServerIdChar(' '));
}

TEST(ServerApiUri, Table) {
  const struct {
    const char* pszPath;
    const char* pszPrefix;
    bool bAllowEmpty;
    bool bOk;
    const char* pszName;  // "?" untouched
    const char* pszRest;
  } kCases[] = {
      {"/api/files?x=1", "/api", false, true, "files", "?x=1"},
      {"/api/files?x=1", "/api/", false, true, "files", "?x=1"},
      {"/api/files/a/b", "/api", false, true, "files", "/a/b"},
      {"/api/fi%20les#top", "/api", false, true, "fi les", "#top"},
      {"/api/files", "/api", false, true, "files", ""},
      {"/apix", "/api", false, false, "?", "?"},
      {"/api", "/api", false, false, "?", "?"},
      {"/api", "/api", true, true, "?", "?"},
      {"/api/", "/api", false, false, "?", "?"},
      {"/api/", "/api", true, true, "", ""},
      {"/API/files", "/api", false, false, "?", "?"},
      {"", "/api", true, false, "?", "?"},
      {"/", "/", true, false, "?", "?"},
      {"/other/x", "/api", false, false, "?", "?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pszPath) + " under " + c.pszPrefix);
    CStr sName("?"), sRest("?");
    EXPECT_EQ(TavParseApiURI(c.pszPath, c.pszPrefix, c.bAllowEmpty, sName, sRest), c.bOk);
    EXPECT_EQ(S(sName), c.pszName);
    EXPECT_EQ(S(sRest), c.pszRest);
  }
}

}  // namespace

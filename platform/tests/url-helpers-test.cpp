// url-helpers-test.cpp: the URL, scheme and path helpers on UTF-16 strings.
#include "platform/zm-url-helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/env-scope.h"

namespace {

using namespace QZAddition;

WStr W(const char* s) { return GfUtf8ToUnicode(s); }
std::string A(const WStr& s) { return GfUnicodeToUtf8(s).GetRawString(); }
std::string A(const std::optional<WStr>& s) { return s ? A(*s) : "<none>"; }

TEST(UrlHelpers, Decomposition) {
  struct {
    const char* in;
    const char* scheme;
    const char* host;
    bool full;
  } rows[] = {
      {"/Users/ann", "", "", false},
      {"smb://srv/share", "smb://", "srv", true},
      {"smb://", "smb://", "", false},
      {"file:///Users/ann", "file://", "", true},
      {"smb://ann@srv:445/x", "smb://", "ann@srv:445", true},
      {"afp:///vol", "afp://", "/", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(A(getScheme(W(r.in))), r.scheme) << r.in;
    EXPECT_EQ(A(getHost(W(r.in))), r.host) << r.in;
    EXPECT_EQ(isFullUrl(W(r.in)), r.full) << r.in;
  }
  EXPECT_EQ(A(stringByStandardizingUrlEnv(W("/a/b"), false)), "");
  EXPECT_EQ(A(urlPathEnv(W("/a/b"), false)), "<none>");
  EXPECT_EQ(A(stringByDeletingUrlSchemeEnv(W("/a/b"), false)), "<none>");
  EXPECT_EQ(A(urlPathEnv(W("smb://srv/share//a/./b/"), false)), "/share/a/b");
  EXPECT_EQ(A(stringByStandardizingUrlEnv(W("smb://srv/share//a/"), false)), "smb://srv/share/a");
  EXPECT_EQ(A(stringByDeletingUrlSchemeEnv(W("smb://srv/share"), false)), "srv/share");
}

TEST(UrlHelpers, PathStandardisation) {
  zemo::test::CEnvVarScope env({"HOME", "ZM_TEST_PROJECT", "ZM_TEST_MISSING"}, true);
  setenv("HOME", "/Users/ann", 1);
  setenv("ZM_TEST_PROJECT", "/srv/proj", 1);
  struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"$HOME/docs", "/Users/ann/docs"},
      {"~/docs/", "/Users/ann/docs"},
      {"/a//b/./c/../d", "/a/b/d"},
      {"$ZM_TEST_PROJECT/x", "/srv/proj/x"},
      {"/x/$ZM_TEST_MISSING/y", "/x/$ZM_TEST_MISSING/y"},
      {"rel/../x", "rel/../x"},
      {"/", "/"},
  };
  for (const auto& r : rows) EXPECT_EQ(A(stringByStandardizingPathEnv(W(r.in), false)), r.out) << r.in;
}

TEST(UrlHelpers, LastComponent) {
  struct {
    const char* in;
    const char* deleted;
    const char* last;
  } rows[] = {
      {"afp://server", "afp://", "server"},
      {"afp://server/share/x", "afp://server/share", "x"},
      {"afp://server/share/", "afp://server/share", ""},
      {"/a", "/", "a"},
      {"/", "", "/"},
      {"rel/x", "", ""},
      {"afp://", "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(A(urlByDeletingLastPathComponent(W(r.in))), r.deleted) << r.in;
    EXPECT_EQ(A(lastUrlComponent(W(r.in))), r.last) << r.in;
  }
}

TEST(UrlHelpers, SchemeTestsAndRemovals) {
  EXPECT_TRUE(isGoogleV2Path(W("gdrive2:x")));
  EXPECT_FALSE(isGooglePath(W("gdrive2:x")));
  EXPECT_TRUE(isSMBPath(W("CIFS://x")));
  EXPECT_FALSE(isAzurePath(W("AZURE:x")));
  EXPECT_TRUE(isWebDavPath(W("WebDav:x")));
  EXPECT_TRUE(isAppleSupportedNetworkPath(W("afp://x")));
  EXPECT_TRUE(isMobileMePath(mobileMePrefix() + u"/x"));
  EXPECT_EQ(A(removeFtpOrFtpsPrefix(W("ftps://h/x"))), "//h/x");
  EXPECT_EQ(A(removeFtpOrFtpsPrefix(W("ftp://h/x"))), "//h/x");
  EXPECT_EQ(A(removeAzureOrSecureAzurePrefix(W("AZURE:x"))), "AZURE:x");
  EXPECT_EQ(A(removeAzureOrSecureAzurePrefix(W("azures:x"))), "x");
  EXPECT_EQ(A(removeAfpPrefix(W("AFP://x"))), "//x");
  EXPECT_EQ(A(removeFileLocalHostPrefix(W("FILE:///etc"))), "/etc");
  EXPECT_EQ(A(removeSlashPrefix(W("\\x"))), "x");
  EXPECT_TRUE(hasPrefixCaseInsensitive(W("Crash-Report.log"), W("crash-")));
  const auto lines = separateByLines(W("a\nb\n"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(A(lines[1]), "b");
  EXPECT_EQ(A(stringByReplacingOccurrencesOfStringTigerComp(W("aXbXc"), W("X"), W("--"))),
            "a--b--c");
}

TEST(UrlHelpers, Credentials) {
  EXPECT_EQ(A(usernameFromUrl(W("smb://ann:secret@srv/share"))), "ann");
  EXPECT_EQ(A(usernameFromUrl(W("smb://ann;secret@srv/share"))), "ann");
  EXPECT_EQ(A(usernameFromUrl(W("smb://srv/a@b"))), "<none>");
  EXPECT_EQ(A(usernameFromUrl(W("srv/share"))), "<none>");
  EXPECT_EQ(A(removeUserNameAndPasswordFromUrl(W("smb://ann:secret@srv/share"))),
            "smb://srv/share");
  EXPECT_EQ(A(removeUserNameAndPasswordFromUrl(W("smb://srv/share"))), "smb://srv/share");
  EXPECT_EQ(A(removeUserNameAndPasswordFromUrl(W("name@host"))), "<none>");
  EXPECT_EQ(A(networkWithUserName(W("smb://srv/my share"), W("ann"), W("pw"), false)),
            "smb://ann:pw@srv/my%20share");
  EXPECT_EQ(A(networkWithUserName(W("afp:/srv/v"), W("ann"), W("pw"), true)),
            "afp://ann;pw@srv/v");
  // A user or password holding "@", ":" or "/" cannot move the host.
  const WStr sUrl = networkWithUserName(W("smb://srv/share"), W("a@evil/"), W("p:w@x"), false);
  EXPECT_EQ(A(sUrl), "smb://a%40evil%2F:p%3Aw%40x@srv/share");
  EXPECT_EQ(A(getHost(sUrl)), "a%40evil%2F:p%3Aw%40x@srv");
  EXPECT_EQ(A(usernameFromUrl(sUrl)), "a%40evil%2F");
}

TEST(UrlHelpers, ShareAddresses) {
  EXPECT_EQ(A(networkPathWithUsersCorrection(W("smb:/srv/share"))), "smb://srv/share");
  EXPECT_EQ(A(networkPathWithUsersCorrection(W("srv/share"))), "afp://srv/share");
  EXPECT_EQ(A(prepareCorrectNetworkPath(W("afp:/srv/vol"))), "afp://srv/vol");
  EXPECT_EQ(A(prepareCorrectNetworkPath(W("smb:/srv/vol"))), "smb://srv/vol");
  EXPECT_EQ(A(prepareCorrectNetworkPath(W("smb://srv"))), "<none>");
  EXPECT_EQ(A(prepareCorrectNetworkPath(W("SMB:/srv"))), "<none>");
  EXPECT_EQ(A(prepareCorrectNetworkPath(W("cifs:/srv"))), "<none>");
  EXPECT_EQ(A(networkServerConnectAddressFromFullUrl(W("afp://server/share/a/b"))),
            "afp://server/share");
  EXPECT_EQ(A(networkServerConnectAddressFromFullUrl(W("smb://srv/data"))), "smb://srv/data");
  EXPECT_EQ(A(networkServerConnectAddressFromFullUrl(W(""))), "afp://");
  EXPECT_EQ(A(networkInsidePathFromUrl(W("afp://server/share/a/b"))), "/a/b");
  EXPECT_EQ(A(networkInsidePathFromUrl(W("afp://server/share"))), "/");
  EXPECT_EQ(A(serverNameFromAFPPath(W("AFP://srv/vol"))), "srv");
  EXPECT_EQ(A(serverNameFromAFPPath(W("afp://"))), "<none>");
  EXPECT_EQ(A(serverNameFromAFPPath(W("smb://srv"))), "<none>");
}

TEST(UrlHelpers, Paths) {
  EXPECT_EQ(A(addFinalSlash(W(""))), "/");
  EXPECT_EQ(A(addFinalSlash(W("/"))), "/");
  EXPECT_EQ(A(removeFinalSlash(W("/a/"))), "/a");
  EXPECT_EQ(A(removeFinalSlash(W("/"))), "/");
  EXPECT_EQ(A(subPathOfPath(W("/a/b"), W("/a/b/c"))), "/c");
  EXPECT_EQ(A(subPathOfPath(W("/a/b/"), W("/a/b/c"))), "/c");
  EXPECT_EQ(A(subPathOfPath(W("/a/b"), W("/a/bc"))), "<none>");
  EXPECT_EQ(A(subPathOfPath(W("/"), W("/x"))), "/x");
  EXPECT_EQ(A(subPathOfPath(W("/a"), W("/a"))), "<none>");
  EXPECT_EQ(A(subPathOfPath(W("a"), W("a/b"))), "<none>");
  EXPECT_EQ(A(lastPathComponentNoPrefix(W("/a/b"))), "b");
  EXPECT_EQ(A(lastPathComponentNoPrefix(W("/a/"))), "/a/");
  EXPECT_EQ(A(stringByAppendingPathComponentNoPrefix(W("/a"), W("b"))), "/a/b");
  EXPECT_EQ(A(stringByAppendingPathComponentNoPrefix(W("/a/"), W("b"))), "/a/b");
  EXPECT_EQ(A(stringByNormalizingFileName(W("a:b/c?"))), "a_b_c_");
  struct {
    const char* in;
    const char* tail;
    const char* left;
  } rows[] = {{"/a/b", "b", "/a"}, {"name", "name", ""}, {"/name", "name", ""}, {"a/", "", "a"}};
  for (const auto& r : rows) {
    WStr s = W(r.in);
    EXPECT_EQ(A(QzBiteOffPathTail(s)), r.tail) << r.in;
    EXPECT_EQ(A(s), r.left) << r.in;
  }
  int nSkip = -1;
  EXPECT_EQ(GetSeparatorRevPos(W("a/b/c"), nSkip), 3);
  EXPECT_EQ(nSkip, 1);
  EXPECT_EQ(GetSeparatorRevPos(W("abc"), nSkip), 0);
  EXPECT_EQ(nSkip, 0);
  EXPECT_EQ(A(QzAppendPathTail(W("/a/b"), W("c"))), "/a/b/c");
  EXPECT_EQ(A(QzAppendPathTail(W("/a"), W("c"))), "/ac");
}

}  // namespace

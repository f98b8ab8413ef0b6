// fs-url-test.cpp: the display and official forms of folder URLs, the
// join and split of account URLs and bookmark keys, the URL tests and the
// folder-path safety rule (filesys/qz-fs-url.h).
#include "filesys/qz-fs-url.h"

#include <gtest/gtest.h>

#include "portable/core/tav-string-util.h"
#include "testsupport/env-scope.h"

namespace {

using CStr = TAV::CStringT<char>;

// Drives the URL helpers from tables of input and expected text, with direct checks for aliasing
// and round trips. Display and official forms convert into each other. An account URL and a
// bookmark key join into one folder URL and split again, with the computer as the first host label
// for product accounts. The safety tests go through the same split functions, and the last test
// cuts and edits URLs held in a connection record.
struct TextCase {
  const char* pszLabel;
  const char* pszIn;
  const char* pszOut;
};

TEST(FsUrlDisplay, DisplayToOfficial) {
  const TextCase kCases[] = {
      {"drive path", "C:\\x", "file:///C:\\x"},
      {"home path", "~/Documents", "file:///~/Documents"},
      {"tilde alone stays", "~", "~"},
      {"equals path", "=vol/x", "file:///=vol/x"},
      {"UNC with equals", "\\\\=x", "file:\\\\=x"},
      {"UNC share", "\\\\srv\\share", "smb://srv\\share"},
      {"POSIX path", "/home/a/b", "file:///home/a/b"},
      {"POSIX path with escapes kept", "/home/a%20b", "file:///home/a%20b"},
      {"percent variable", "%HOME%/x", "file:///%HOME%/x"},
      {"percent alone", "%", "file:///%"},
      {"official URL unchanged", "sftp://h/x", "sftp://h/x"},
      {"file URL unchanged", "file:///a", "file:///a"},
      {"empty", "", ""},
      {"one letter", "a", "a"},
  };
  for (const TextCase& c : kCases) {
    EXPECT_EQ(QzConvertDisplayUrlToOfficalA(CStr(c.pszIn)), CStr(c.pszOut)) << c.pszLabel;
  }
}

TEST(FsUrlDisplay, OfficialToDisplay) {
  const TextCase kCases[] = {
      {"file URL", "file:///home/a", "/home/a"},
      {"prefix case ignored", "FILE:///home/a", "/home/a"},
      {"escapes kept", "file:///home/a%20b/%2e%2e", "/home/a%20b/%2e%2e"},
      {"three slashes and equals", "file:///=vol/x", "=vol/x"},
      {"two slashes and equals", "file://=x", "//=x"},
      {"drive form", "file:///C:\\x", "/C:\\x"},
      {"other scheme unchanged", "smb://srv/share", "smb://srv/share"},
      {"empty", "", ""},
  };
  for (const TextCase& c : kCases) {
    EXPECT_EQ(QzConvertOfficalUrlToDisplayA(CStr(c.pszIn)), CStr(c.pszOut)) << c.pszLabel;
  }
}

TEST(FsUrlDisplay, RoundTripOfPathsAndUtf16Forms) {
  // Covers a space, a non-ASCII letter in UTF-8 and an escape; "/a%41b" would come back as "/aAb"
  // if either direction decoded it.
  const char* const kPaths[] = {"/home/a/b", "/tmp/caf\xc3\xa9 x", "/a%41b", "/"};
  for (const char* pszPath : kPaths) {
    const CStr sPath(pszPath);
    EXPECT_EQ(QzConvertOfficalUrlToDisplayA(QzConvertDisplayUrlToOfficalA(sPath)), sPath)
        << pszPath;
  }
  const TAV::CStringT<char16_t> sWide = GfUtf8ToUnicode(CStr("/tmp/caf\xc3\xa9"));
  EXPECT_EQ(QzConvertDisplayUrlToOfficalW(sWide), GfUtf8ToUnicode(CStr("file:///tmp/caf\xc3\xa9")));
  EXPECT_EQ(QzConvertOfficalUrlToDisplayW(CStr("file:///tmp/caf\xc3\xa9")), sWide);
}

TEST(FsUrlDisplay, ExpandReplacesVariablesThenOptionallyMakesOfficial) {
  zemo::test::CEnvVarScope env;
  env.Set("ZEMO_URL_TEST_DIR", "/srv/data");
  const struct {
    const char* pszLabel;
    const char* pszIn;
    bool bToOfficial;
    const char* pszOut;
  } kCases[] = {
      {"variable kept as a display path", "%ZEMO_URL_TEST_DIR%/x", false, "/srv/data/x"},
      {"variable made official", "%ZEMO_URL_TEST_DIR%/x", true, "file:///srv/data/x"},
      {"official URL with a variable", "sftp://h%ZEMO_URL_TEST_DIR%", true, "sftp://h/srv/data"},
      {"unknown variable stays", "%ZEMO_URL_TEST_NONE%/x", true, "file:///%ZEMO_URL_TEST_NONE%/x"},
      {"backslashes become slashes", "%ZEMO_URL_TEST_DIR%\\y", false, "/srv/data/y"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(QzExpandUrl(CStr(c.pszIn), c.bToOfficial), CStr(c.pszOut)) << c.pszLabel;
}

struct JoinCase {
  const char* pszLabel;
  const char* pszAcctUrl;
  const char* pszKey;
  const char* pszUrl;
};

// For a product account the part of the key before its first slash becomes a host label, so
// "comp/d/e" gives host "comp.acct.zemo" and folder "/d/e"; a key with no folder still gets a
// closing slash. An account URL that already ends in a slash is joined as plain text.
TEST(FsUrlAccounts, Join) {
  const JoinCase kCases[] = {
      {"product folder", "qztps://acct.zemo", "comp/d/e", "qztps://comp.acct.zemo/d/e"},
      {"older suffix, computer only", "qztps://acct.quorvane", "comp",
       "qztps://comp.acct.quorvane/"},
      {"scheme and suffix case ignored", "QZTP://acct.ZEMO", "comp/d", "QZTP://comp.acct.zemo/d"},
      {"store scheme", "qzstore://acct.zemo", "comp/d", "qzstore://comp.acct.zemo/d"},
      {"account URL with slash", "qztps://acct.zemo/", "comp/d", "qztps://acct.zemo/comp/d"},
      {"SMB per scheme", "smb://", "srv/share", "smb://srv/share"},
      {"SFTP per server", "sftp://h", "/x/y", "sftp://h/x/y"},
  };
  for (const JoinCase& c : kCases) {
    CStr sUrl;
    QzComposeUrlOfServerAcctPlusBmkKey(CStr(c.pszAcctUrl), CStr(c.pszKey), sUrl);
    EXPECT_EQ(sUrl, CStr(c.pszUrl)) << c.pszLabel;
  }
}

struct SplitCase {
  const char* pszLabel;
  const char* pszUrl;
  // Matters for SMB here: with a user the account is one server, without one it is the scheme
  // alone and the server moves into the key.
  const char* pszUserId;
  const char* pszAcctUrl;
  const char* pszKey;
};

TEST(FsUrlAccounts, Split) {
  const SplitCase kCases[] = {
      {"product folder", "qztps://comp.acct.zemo/d/e", "", "qztps://acct.zemo", "comp/d/e"},
      {"product account drops folder", "qztps://acct.zemo/d", "", "qztps://acct.zemo", ""},
      {"first dot splits", "qztps://a.b.c.zemo/d", "", "qztps://b.c.zemo", "a/d"},
      {"older suffix", "qztp://comp.acct.quorvane/x", "", "qztp://acct.quorvane", "comp/x"},
      {"product host elsewhere", "qztp://127.0.0.1/file://", "", "qztp://127.0.0.1", "/file://"},
      {"SMB with user", "smb://srv/share", "bob", "smb://srv", "/share"},
      {"SMB without user", "smb://srv/share", "", "smb://", "srv/share"},
      {"WebDAV without user", "wd://h/a", "", "wd://", "h/a"},
      {"MTP", "mtp://dev/x", "bob", "mtp://", "dev/x"},
      {"SFTP", "sftp://h/x/y", "", "sftp://h", "/x/y"},
  };
  for (const SplitCase& c : kCases) {
    CStr sAcctUrl;
    CStr sKey;
    QzDeComposeUrlIntoServerAcctPlusBmkKey(CStr(c.pszUrl), CStr(c.pszUserId), sAcctUrl, sKey);
    EXPECT_EQ(sAcctUrl, CStr(c.pszAcctUrl)) << c.pszLabel;
    EXPECT_EQ(sKey, CStr(c.pszKey)) << c.pszLabel;
  }
}

TEST(FsUrlAccounts, SplitUndoesJoinOfProductFolders) {
  // Each key has a slash after the computer name. A bare "comp" would not survive, because the
  // join closes it with a slash and the split would return "comp/".
  const char* const kKeys[] = {"comp/d/e", "comp/", "c-1/a b/%20"};
  for (const char* pszKey : kKeys) {
    CStr sUrl;
    QzComposeUrlOfServerAcctPlusBmkKey(CStr("qztps://acct.zemo"), CStr(pszKey), sUrl);
    CStr sAcctUrl;
    CStr sKey;
    QzDeComposeUrlIntoServerAcctPlusBmkKey(sUrl, CStr(), sAcctUrl, sKey);
    EXPECT_EQ(sAcctUrl, CStr("qztps://acct.zemo")) << pszKey;
    EXPECT_EQ(sKey, CStr(pszKey)) << pszKey;
  }
}

TEST(FsUrlAccounts, OutArgumentsMayAliasTheInput) {
  CStr sText("qztps://comp.acct.zemo/d");
  CStr sKey;
  // The input is also the account output, so the function must finish reading the URL before it
  // writes either result.
  QzDeComposeUrlIntoServerAcctPlusBmkKey(sText, CStr(), sText, sKey);
  EXPECT_EQ(sText, CStr("qztps://acct.zemo"));
  EXPECT_EQ(sKey, CStr("comp/d"));

  CStr sUrl("sftp://h/x");
  CStr sServer;
  QzSplitUrlIntoServerAndDir(sUrl, sServer, sUrl);
  EXPECT_EQ(sServer, CStr("sftp://h"));
  EXPECT_EQ(sUrl, CStr("/x"));
}

struct BoolCase {
  const char* pszLabel;
  const char* pszUrl;
  bool bResult;
};

TEST(FsUrlTests, ServerListAndPrefixOnly) {
  // An account host lists its computers, with or without a closing slash; a folder, or a computer
  // label in front, is one level too deep.
  const BoolCase kList[] = {
      {"empty", "", true},
      {"account with slash", "qztp://acct.zemo/", true},
      {"account", "qztps://acct.zemo", true},
      {"computer host", "qztp://comp.acct.zemo", false},
      {"computer folder", "qztp://acct.zemo/x", false},
      {"scheme alone", "smb://", true},
      {"server", "smb://srv", false},
  };
  for (const BoolCase& c : kList) {
    EXPECT_EQ(QzIsUrlForListServers(CStr(c.pszUrl)), c.bResult) << c.pszLabel;
  }
  const BoolCase kPrefix[] = {
      {"empty", "", true},
      {"scheme alone", "sftp://", true},
      {"server", "sftp://h", false},
      {"server and slash", "sftp://h/", false},
  };
  for (const BoolCase& c : kPrefix) {
    EXPECT_EQ(QzIsUrlPrefixOnly(CStr(c.pszUrl)), c.bResult) << c.pszLabel;
  }
}

// A folder part or bookmark key taken from outside text must not climb
// above the root it is later resolved under, also when the climb is
// written with escapes or an escaped separator.
TEST(FsUrlSafety, FolderPartsNeverClimbAboveTheRoot) {
  // Depth is counted from the root, and a ".." that would go below zero is dropped: "/a/../../x"
  // keeps the first and loses the second, leaving "/a/../x". Escapes are decoded only to judge a
  // segment, so "a%2f..%2f.." is read as "a/../.." and dropped whole, while "a%20b" stays as
  // written.
  const TextCase kCases[] = {
      {"plain path unchanged", "sftp://h/a/b", "/a/b"},
      {"inner dot-dot kept", "sftp://h/a/../b", "/a/../b"},
      {"climb dropped", "sftp://h/../etc/passwd", "/etc/passwd"},
      {"second climb dropped", "sftp://h/a/../../x", "/a/../x"},
      {"escaped dots", "sftp://h/%2e%2e/etc", "/etc"},
      {"mixed case escapes", "sftp://h/.%2E/etc", "/etc"},
      {"escaped separator", "sftp://h/a%2f..%2f../etc", "/etc"},
      {"backslash separator", "smb://srv/share\\..\\..\\x", "/share\\..\\x"},
      {"trailing climb", "sftp://h/..", "/"},
      {"dots in names kept", "sftp://h/a..b/...", "/a..b/..."},
      {"escapes of other segments kept", "sftp://h/a%20b/../%2e%2e/c", "/a%20b/../c"},
  };
  for (const TextCase& c : kCases) {
    CStr sServer;
    CStr sDir;
    QzSplitUrlIntoServerAndDir(CStr(c.pszIn), sServer, sDir);
    EXPECT_EQ(sDir, CStr(c.pszOut)) << c.pszLabel;
  }
  CStr sAcctUrl;
  CStr sKey;
  // The computer or server name at the front of the key is not a folder to climb out of, so "comp"
  // and "srv" survive the dropped climbs.
  QzDeComposeUrlIntoServerAcctPlusBmkKey(CStr("qztps://comp.acct.zemo/../../x"), CStr(), sAcctUrl,
                                         sKey);
  EXPECT_EQ(sKey, CStr("comp/x"));
  QzDeComposeUrlIntoServerAcctPlusBmkKey(CStr("smb://srv/%2E%2E/x"), CStr(), sAcctUrl, sKey);
  EXPECT_EQ(sKey, CStr("srv/x"));
}

TEST(FsUrlConn, AccountServerAndUserIdRemoval) {
  QzConnectInfo conn;
  conn.m_sUrlA = "sftp://bob@h/x/y";
  conn.m_sUserIdA = "bob";
  conn.m_bUseProxy = false;
  const QzConnectInfo acct = QzAccountServerOfConn(conn);
  EXPECT_EQ(acct.m_sUrlA, CStr("sftp://bob@h"));
  EXPECT_EQ(acct.m_sUserIdA, CStr("bob"));
  EXPECT_FALSE(acct.m_bUseProxy);
  EXPECT_EQ(conn.m_sUrlA, CStr("sftp://bob@h/x/y"));

  struct RemoveCase {
    const char* pszLabel;
    const char* pszUrl;
    const char* pszUserId;
    const char* pszResult;
  };
  // Only the exact id followed by "@" is removed, and only at the start of the host part or of a
  // URL with no scheme. Otherwise "bobby@h" or a folder named "bob@x" would lose text.
  const RemoveCase kCases[] = {
      {"after the scheme", "sftp://bob@h/x", "bob", "sftp://h/x"},
      {"later in the URL", "sftp://h/bob@x", "bob", "sftp://h/bob@x"},
      {"no scheme", "bob@h/x", "bob", "h/x"},
      {"other user", "sftp://ann@h/x", "bob", "sftp://ann@h/x"},
      {"no user id", "sftp://bob@h/x", "", "sftp://bob@h/x"},
      {"longer user name", "sftp://bobby@h/x", "bob", "sftp://bobby@h/x"},
  };
  for (const RemoveCase& c : kCases) {
    QzConnectInfo one;
    one.m_sUrlA = c.pszUrl;
    one.m_sUserIdA = c.pszUserId;
    QzRemoveUserIdFromURL(one);
    EXPECT_EQ(one.m_sUrlA, CStr(c.pszResult)) << c.pszLabel;
  }
}

}  // namespace

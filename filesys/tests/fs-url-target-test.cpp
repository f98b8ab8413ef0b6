// fs-url-target-test.cpp: a folder URL read into an HTTP target with the
// connection's credentials (filesys/qz-fs-url-target.h).
#include "filesys/qz-fs-url-target.h"

#include <gtest/gtest.h>

namespace {

using CStr = TAV::CStringT<char>;

// Feeds folder URLs to the parser and checks each piece of the HTTP target it fills: TLS flag,
// port, host, path, target URL and sign-in data. One table holds URLs that must be read, another
// holds URLs that must be refused with an exact message. Each row starts from a new connection and
// target, so no result carries over to the next.
struct TargetCase {
  const char* pszLabel;
  const char* pszUrl;
  const char* pszPlain;  // plain scheme; "" for none
  bool bKeepSep;
  bool bSSL;
  int nPort;
  const char* pszHost;
  const char* pszPath;
  const char* pszTargetUrl;  // the caller's target URL was "https://base/"
};

TEST(QzParseUrlEtc, ReadsSchemePortHostAndPath) {
  const TargetCase kCases[] = {
      {"plain, default port", "wd://h/a/", "wd", false, false, 80, "h", "/a", "https://base/a/"},
      {"TLS, default port", "wds://h/a", "wd", false, true, 443, "h", "/a", "https://base/a"},
      {"scheme in capitals", "WDS://h:8443/", "wd", false, true, 8443, "h", "", "https://base/"},
      {"explicit port kept", "wd://h:8080/x", "wd", false, false, 8080, "h", "/x",
       "https://base/x"},
      {"no path leaves the target URL", "wds://h", "wd", false, true, 443, "h", "",
       "https://base/"},
      {"extra carried", "wds://h/a?q=1", "wd", false, true, 443, "h", "/a?q=1",
       "https://base/a?q=1"},
      {"IPv6 host without brackets", "wds://[::1]:9/", "wd", false, true, 9, "::1", "",
       "https://base/"},
      {"URL separator kept", "wds://h/file:///", "wd", true, true, 443, "h", "/file:///",
       "https://base/file:///"},
      {"URL separator dropped", "wds://h/file:///", "wd", false, true, 443, "h", "/file://",
       "https://base/file:///"},
      {"no plain scheme, TLS accepted", "wds://h/", "", false, true, 443, "h", "", "https://base/"},
  };
  for (const TargetCase& c : kCases) {
    QzConnectInfo conn;
    conn.m_sUrlA = c.pszUrl;
    TavHttpConnectoid target;
    target.m_sUrlA = "https://base/";
    // These start values stand for leftovers from an earlier use: the call must put back the
    // default TLS flags and turn certificate checking on again.
    target.m_nSslFlags = 0;
    target.m_bSkipCertCheck = true;
    CStr sPath, sErr;
    TavTermErr err;
    ASSERT_TRUE(
        QzParseUrlEtc(conn, c.pszPlain, 80, "wds", 443, c.bKeepSep, sPath, target, err, sErr))
        << c.pszLabel << ": " << sErr.GetRawString();
    EXPECT_EQ(target.m_bSSL, c.bSSL) << c.pszLabel;
    EXPECT_EQ(target.m_nPort, c.nPort) << c.pszLabel;
    EXPECT_EQ(target.m_sHostA, CStr(c.pszHost)) << c.pszLabel;
    EXPECT_EQ(sPath, CStr(c.pszPath)) << c.pszLabel;
    EXPECT_EQ(target.m_sUrlA, CStr(c.pszTargetUrl)) << c.pszLabel;
    EXPECT_EQ(target.m_nSslFlags, TavHttpConnectoid().m_nSslFlags) << c.pszLabel;
    EXPECT_FALSE(target.m_bSkipCertCheck) << c.pszLabel;
  }
}

TEST(QzParseUrlEtc, SignsInAsTheConnectionsUserNotTheUrls) {
  QzConnectInfo conn;
  // The name and password in the URL are parsed off, so the host is just "h", but they are not
  // used; the sign-in comes from the connection's own fields.
  conn.m_sUrlA = "wds://mallory:pw@h/";
  conn.m_sUserIdA = "alice";
  ASSERT_TRUE(conn.SetPwd("s3cret"));
  TavHttpConnectoid target;
  CStr sPath, sErr;
  TavTermErr err;
  ASSERT_TRUE(QzParseUrlEtc(conn, "wd", 80, "wds", 443, false, sPath, target, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(target.m_sUserIdA, CStr("alice"));
  EXPECT_EQ(target.m_sPasswordA, CStr("s3cret"));
  EXPECT_EQ(target.m_sHostA, CStr("h"));
}

struct RefusalCase {
  const char* pszLabel;
  const char* pszUrl;
  const char* pszPlain;
  // Compared in full, so a changed word in a message breaks the row. The scheme names in it come
  // from the call: with an empty plain scheme the text shows a bare "://".
  const char* pszText;
};

TEST(QzParseUrlEtc, RefusesBadUrls) {
  const RefusalCase kCases[] = {
      {"other scheme", "https://h/", "wd", "URL must have wd:// or wds:// prefix"},
      {"plain scheme when none is offered", "wd://h/", "", "URL must have :// or wds:// prefix"},
      {"empty host", "wds:///a", "wd", "Host Name cannot be empty"},
      {"bad port", "wds://h:99999/", "wd",
       "Cannot parse URL wds://h:99999/: Bad URL: port number is out of range: wds://h:99999/"},
  };
  for (const RefusalCase& c : kCases) {
    QzConnectInfo conn;
    conn.m_sUrlA = c.pszUrl;
    TavHttpConnectoid target;
    CStr sPath, sErr;
    // Starts as None so that Failure can only have come from the call.
    TavTermErr err = TavTErr_None;
    EXPECT_FALSE(QzParseUrlEtc(conn, c.pszPlain, 80, "wds", 443, false, sPath, target, err, sErr))
        << c.pszLabel;
    EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
    EXPECT_EQ(sErr, CStr(c.pszText)) << c.pszLabel;
  }
}

}  // namespace

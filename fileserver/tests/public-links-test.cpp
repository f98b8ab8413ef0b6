// Covers public links end to end: curl downloads a linked file (chunked,
// an attachment whose name cannot break the header), paths with ".." are
// refused before the mediator is asked, the mediator's verdict is final
// (no tag, no item, unknown link), a refused impersonation serves nothing,
// and a folder listing in headless Chromium shows a hostile file name as
// text with no script run.
#include <sys/stat.h>

#include <filesystem>

#include "fileserver/qz-public-links.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-server-txn.h"
#include "qztp/qztp-product.h"
#include "testsupport/devtools-browser.h"
#include "testsupport/mediator-standin-links.h"

namespace zemo::test {
namespace {

namespace fs = std::filesystem;

class PublicLinks : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    // A failed ASSERT in the base only leaves the base's SetUp; without this line the setup would
    // go on with a half-started server.
    if (HasFatalFailure()) return;
    REQUIRE_PROGRAM("/usr/bin/curl");
    m_med.AddAccount("alice", "alice-pw");
    AttachMediatorLinkRoutes(m_med, m_links);
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    // This setting belongs to the whole process, so TearDown resets it for later tests.
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr))
        << S(sErr);
    fs::create_directories(m_dir.File("alice/share/sub"));
    // 70000 bytes is more than 64 KiB (65536), so a body cut at that size would show.
    WriteFile(m_dir.File("alice/report.txt"), std::string(70000, 'r'));
    WriteFile(m_dir.File("alice/empty.bin"), "");
    WriteFile(m_dir.File("alice/evil\".txt"), "quoted");
    // The markup has no closing tag, since a Unix file name cannot hold a slash.
    WriteFile(m_dir.File("alice/share/<img src=x onerror=alert(1)>"), "x");
    WriteFile(m_dir.File("alice/share/big.dat"), std::string(2048, 'b'));
    WriteFile(m_dir.File("alice/share/small.dat"), std::string(500, 's'));
    fs::create_directories(m_dir.File("alice/void"));
    for (const char* psz : {"report.txt", "empty.bin", "evil\".txt", "share", "void"})
      m_links.AddLink({std::string("L-") + psz, "alice", "server1", m_dir.File("alice/") + psz});
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    FileServerE2E::TearDown();
  }
  // `sInside` is appended unescaped, so a test can send slashes and dot-dot parts as they are; the
  // id and the name are escaped.
  std::string LinkUrl(const std::string& sLinkId, const std::string& sName,
                      const std::string& sInside = "") {
    return Url("/link/user-alice/comp-server1/linkid-" + GfEsc(sLinkId) + "/" + GfEsc(sName) +
               sInside);
  }
  static std::string GfEsc(const std::string& s) {
    return S(GfStandardUrlEncodeA(C(s)));
  }
  CMediatorStandin m_med;
  // Built from `m_med`, so it has to stay declared after it: members are constructed in order of
  // declaration.
  CMediatorLinkRoutes m_links{m_med};
};

TEST_F(PublicLinks, AFileIsAChunkedAttachment) {
  const CCurlResult r = Curl({LinkUrl("L-report.txt", "report.txt")});
  EXPECT_EQ(200, r.nStatus) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("Transfer-Encoding: chunked")) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine(
      "Content-Disposition: attachment; filename=\"report.txt\"; filename*=UTF-8''report.txt"))
      << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("Content-Type: text/plain")) << r.sHead;
  // Status 200 alone proves little, since refusals of links also come with 200; the exact body
  // does.
  EXPECT_EQ(std::string(70000, 'r'), r.sBody);
  EXPECT_EQ(std::string::npos, r.sHead.find("x-tav-err")) << r.sHead;
  const CCurlResult empty = Curl({LinkUrl("L-empty.bin", "empty.bin")});
  EXPECT_EQ(200, empty.nStatus) << empty.sHead;
  EXPECT_TRUE(empty.HasHeaderLine("Content-Type: application/octet-stream")) << empty.sHead;
  EXPECT_EQ("", empty.sBody);
}

TEST_F(PublicLinks, AQuoteInTheNameCannotBreakTheHeader) {
  // The URL ends in "x", yet the header names the linked file: the download name does not come
  // from the URL.
  const CCurlResult r = Curl({LinkUrl("L-evil\".txt", "x")});
  EXPECT_EQ(200, r.nStatus) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine(
      "Content-Disposition: attachment; filename=\"evil_.txt\"; filename*=UTF-8''evil%22.txt"))
      << r.sHead;
  EXPECT_EQ("quoted", r.sBody);
  // The plain form gets one underscore for each replaced byte: CR and LF give two, and "ö" and
  // "ß", two bytes each in UTF-8, give four. The second form keeps the exact name,
  // percent-encoded.
  const struct {
    const char* pszName;
    const char* pszExpected;
  } rows[] = {
      {"a\r\nSet-Cookie: x=1", "attachment; filename=\"a__Set-Cookie: x=1\"; "
                               "filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x%3D1"},
      {"Größe.txt", "attachment; filename=\"Gr____e.txt\"; filename*=UTF-8''Gr%C3%B6%C3%9Fe.txt"},
      {"back\\slash", "attachment; filename=\"back_slash\"; filename*=UTF-8''back%5Cslash"},
  };
  for (const auto& row : rows) EXPECT_STREQ(row.pszExpected, QzAttachmentDisposition(row.pszName));
}

TEST_F(PublicLinks, RefusalsAndTheMediatorsVerdict) {
  const struct {
    const char* pszLabel;
    // In the first row the path climbs from share/sub to alice's folder and names report.txt,
    // which exists, so only the refusal keeps it from being served.
    std::string sUrl;
    std::string sShown;
    bool bMediatorAsked;
  } rows[] = {
      {"dot-dot inside", LinkUrl("L-share", "share", "/sub/../../report.txt"), "Bad URI", false},
      {"no link id", Url("/link/user-alice/comp-server1/share"), "Empty sLinkId", false},
      {"no computer", Url("/link/user-alice/linkid-L-share/share"), "Empty CompId", false},
      {"unknown owner", Url("/link/user-nobody/comp-server1/linkid-L-share/share"),
       "Cannot get user: nobody: ", false},
      {"unknown link", LinkUrl("L-none", "x"), "server: no such link: L-none", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    // The count covers the whole test and only grows, so each row compares with its own starting
    // value.
    const int nBefore = m_med.Count("/server-check-link");
    // By default curl resolves dot-dot parts before sending; with this option they reach the
    // server.
    const CCurlResult r = Curl({"--path-as-is", row.sUrl});
    EXPECT_EQ(200, r.nStatus) << r.sHead;
    EXPECT_NE(std::string::npos, r.sBody.find("Server says: ")) << r.sBody;
    EXPECT_NE(std::string::npos, r.sBody.find(S(TavHtmlEscapeA(C(row.sShown))))) << r.sBody;
    EXPECT_EQ(row.bMediatorAsked, m_med.Count("/server-check-link") > nBefore);
  }
  m_links.m_sMedTag = "";
  CCurlResult r = Curl({LinkUrl("L-report.txt", "report.txt")});
  EXPECT_NE(std::string::npos, r.sBody.find("Not Mediator Response: ")) << r.sBody;
  // The tag is restored before the item is left out, so that each reply has a single defect and
  // its own message.
  m_links.m_sMedTag = "ZEMO-Med-TAG";
  m_links.m_bOmitItem = true;
  r = Curl({LinkUrl("L-report.txt", "report.txt")});
  EXPECT_NE(std::string::npos, r.sBody.find("item-real-path is empty")) << r.sBody;
}

TEST_F(PublicLinks, AFailedImpersonationServesNothing) {
  // The link stays valid and the mediator still approves it; only the switch to a system user that
  // does not exist can stop the download.
  QzServAccount a = m_accounts["alice"];
  a.Impersonate = true;
  a.SysUserID = "zemo-no-such-system-user";
  a.SetSysUserPwd("x");
  UpdateUser(a);
  const CCurlResult r = Curl({LinkUrl("L-report.txt", "report.txt")});
  EXPECT_EQ(200, r.nStatus);
  EXPECT_NE(std::string::npos, r.sBody.find("User Impersonation failed")) << r.sBody;
  // The file is nothing but this letter, so even a short piece of it in the reply would match.
  EXPECT_EQ(std::string::npos, r.sBody.find("rrrr"));
}

TEST_F(PublicLinks, AFolderListingEscapesNames) {
  const CCurlResult r = Curl({LinkUrl("L-share", "share")});
  ASSERT_EQ(200, r.nStatus) << r.sHead;
  EXPECT_NE(std::string::npos, r.sBody.find("&lt;img src=x onerror=alert(1)&gt;")) << r.sBody;
  EXPECT_EQ(std::string::npos, r.sBody.find("<img src=x")) << r.sBody;
  // Two encodings in turn: the values are percent-encoded for the query, then the ampersand is
  // escaped for HTML.
  EXPECT_NE(std::string::npos, r.sBody.find("__public__folder__link__?linkid=L%2Dshare&amp;path=%2Fsub"))
      << r.sBody;
  // Sizes count in thousands: 2048 / 1000 = 2.048, shown as 2.05 KB. The 500-byte file gets an
  // empty size cell.
  EXPECT_NE(std::string::npos, r.sBody.find("<td>2.05 KB</td>")) << r.sBody;
  EXPECT_NE(std::string::npos, r.sBody.find(">small.dat</a></td><td></td>")) << r.sBody;
  const CCurlResult empty = Curl({LinkUrl("L-void", "void")});
  EXPECT_NE(std::string::npos, empty.sBody.find("(No Files or Folders here)")) << empty.sBody;
  const CCurlResult thumb =
      Curl({Url("/link/user-alice/comp-server1/linkid-L-report.txt/thumb-1/report.txt")});
  // Unlike the refused links above, this one comes with an error status.
  EXPECT_EQ(400, thumb.nStatus);
  EXPECT_NE(std::string::npos, thumb.sBody.find("thumbnail generation not supported"));
}

TEST_F(PublicLinks, AHostileNameIsTextInABrowser) {
  if (!CDevToolsBrowser::Installed()) GTEST_SKIP() << "no chromium";
  CDevToolsBrowser browser;
  std::string sErr;
  fs::create_directories(m_dir.File("chromium"));
  if (!browser.Start(m_dir.File("chromium"), sErr, {"--ignore-certificate-errors"}))
    GTEST_SKIP() << sErr;
  nlohmann::json result;
  // The browser reports page events, dialogs among them, only once this is enabled, so it comes
  // before the navigation.
  ASSERT_TRUE(browser.Command("Page.enable", nlohmann::json::object(), result, sErr)) << sErr;
  ASSERT_TRUE(browser.Evaluate("window.ran = 0; 1", result, sErr)) << sErr;
  ASSERT_TRUE(browser.Navigate(LinkUrl("L-share", "share"), sErr)) << sErr;
  nlohmann::json value;
  // Zero such elements means that the parser never took the name for a tag.
  ASSERT_TRUE(browser.Evaluate("document.querySelectorAll('img[src=\"x\"]').length", value, sErr))
      << sErr;
  EXPECT_EQ(0, value.get<int>());
  // textContent gives the decoded text, so here the name is expected with its real angle brackets.
  ASSERT_TRUE(browser.Evaluate(
      "Array.from(document.querySelectorAll('td a')).map(a => a.textContent).join('|')", value,
      sErr))
      << sErr;
  EXPECT_NE(std::string::npos, value.get<std::string>().find("<img src=x onerror=alert(1)>"))
      << value.dump();
  nlohmann::json params;
  // A script run by the name would have opened its dialog before the page's
  // load event (images hold it back): such an event would be kept by now.
  browser.m_nWaitMs = 1;
  EXPECT_FALSE(browser.WaitForEvent("Page.javascriptDialogOpening", params, sErr));
}

}  // namespace
}  // namespace zemo::test

// http-chromium-test.cpp: headless Chromium against our HTTP server. The
// client hints it sends are parsed into the brand, version and platform
// that the browser itself reports (navigator.userAgentData), before and
// after our Accept-CH asks for the detailed ones; and a cross-origin fetch
// with a custom header passes or fails its preflight as the CORS patterns
// of each entry point say. Skipped without chromium.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "portable/http/tav-http-client-info.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tav-http-cors.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tests/server-test-log.h"
#include "testsupport/devtools-browser.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CDevToolsBrowser;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

struct CSeen {
  std::string sPath, sClient, sClientVer, sOsType, sOsVerBin, sDisplay, sFullList;
};

std::mutex g_lock;
std::vector<CSeen> g_seen;  // every request, in order
TAV::CTavArray<CStr> g_fromPatterns;

class CBrowserConn : public TavHttpConnectServer {
 public:
  explicit CBrowserConn(const CStr& sName) : TavHttpConnectServer(sName) {}
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    TavHttpGetClientBrowserOs(txn);
    Record(txn);
    const std::string sUri = S(txn.m_sUriA);
    const std::string sPath = sUri.substr(0, sUri.find('?'));
    bool bHandled = false;
    bool bOk = true;
    if (sPath == "/api/trusted")
      bOk = TavHttpCORS_ProcessRequest(txn, "", "", bHandled, sock, err, sErr);
    else if (sPath == "/api/from")
      bOk = TavHttpCORS_ProcessRequest_AllowFrom(txn, g_fromPatterns, "", "", bHandled, sock, err,
                                                 sErr);
    else if (sPath == "/api/any")
      bOk = TavHttpCORS_ProcessRequest_AllowFromAnywhere(txn, bHandled, sock, err, sErr);
    if (!bOk || bHandled) return bOk;
    if (sPath.rfind("/api/", 0) == 0) {
      txn.m_outHeaders.SetOutHeader("Content-Type", "text/plain");
      txn.m_sSendBodyStrA = "ok-api";
      return txn.SendResponseA(200, "OK", sock, err, sErr);
    }
    TavAddAcceptClientHintsToOutHttpHeaders(txn);
    txn.m_outHeaders.SetOutHeader("Content-Type", "text/html");
    txn.m_sSendBodyStrA = "<!doctype html><html><head><title>t</title></head><body>p</body></html>";
    return txn.SendResponseA(200, "OK", sock, err, sErr);
  }

 private:
  static void Record(const TavHttpServerTxn& txn) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_seen.push_back({S(txn.m_sMethodA) + " " + S(txn.m_sUriA), S(txn.m_sBrowserA),
                      S(txn.m_sBrowserVerA), S(txn.m_sOsA), S(txn.m_sOsVerA), S(txn.m_sOsDetailA),
                      S(txn.GetInHeader("sec-ch-ua-full-version-list"))});
  }
};

class CBrowserServer : public TavHttpAcceptServer {
 public:
  CBrowserServer() : TavHttpAcceptServer("WEB") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CBrowserConn(GetName()), accepted, err, sErr);
  }
};

class HttpChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CDevToolsBrowser::Installed()) GTEST_SKIP() << "chromium is not installed";
    {
      std::lock_guard<std::mutex> lock(g_lock);
      g_seen.clear();
    }
    m_root.m_progress.m_pfnLog = &zemo::test::CServerLogSink::LogFunc;
    m_root.AddServer(new CBrowserServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("WEB", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
    std::string sStartErr;
    ASSERT_TRUE(m_browser.Start(m_dir.Path(), sStartErr)) << sStartErr;
  }
  void TearDown() override {
    m_browser.Stop();
    m_root.StopWaitAll("test end", 0);
    TavHttpCORS_SetTrustedOrigins(TAV::CTavArray<CStr>());
    g_fromPatterns.RemoveAll();
  }
  std::string Origin(const char* pszHost) const {
    return std::string("http://") + pszHost + ":" + std::to_string(m_nPort);
  }
  std::vector<CSeen> Seen() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_seen;
  }
  // From a page of http://localhost:<port>, a fetch of
  // http://127.0.0.1:<port><path> with the header X-Custom: "ok-api" when
  // it passed, "blocked" when the browser refused it.
  std::string CrossOriginFetch(const std::string& sPath, bool bCustomHeader) {
    std::string sErr;
    EXPECT_TRUE(m_browser.Navigate(Origin("localhost") + "/page", sErr)) << sErr;
    const std::string sHeaders = bCustomHeader ? "{'X-Custom': '1'}" : "{}";
    nlohmann::json value;
    EXPECT_TRUE(m_browser.Evaluate("fetch('" + Origin("127.0.0.1") + sPath + "', {headers: " +
                                       sHeaders + "}).then(r => r.text(), e => 'blocked')",
                                   value, sErr))
        << sErr;
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  bool SawPreflight(const std::string& sPath) {
    for (const CSeen& s : Seen()) {
      if (s.sPath == "OPTIONS " + sPath) return true;
    }
    return false;
  }

  zemo::test::CTempDir m_dir;
  TavServerTreeRoot m_root;
  CDevToolsBrowser m_browser;
  int m_nPort = 0;
};

TEST_F(HttpChromium, ClientHintsAreParsed) {
  std::string sErr;
  ASSERT_TRUE(m_browser.Navigate(Origin("127.0.0.1") + "/hints1", sErr)) << sErr;
  // Our Accept-CH asked for the detailed hints; the next request has them.
  ASSERT_TRUE(m_browser.Navigate(Origin("127.0.0.1") + "/hints2", sErr)) << sErr;
  nlohmann::json ua;
  ASSERT_TRUE(m_browser.Evaluate(
      "navigator.userAgentData.getHighEntropyValues(['fullVersionList','platform',"
      "'platformVersion']).then(v => ({brands: navigator.userAgentData.brands, full: "
      "v.fullVersionList, platform: v.platform}))",
      ua, sErr))
      << sErr;
  // The browser's own brand among the known ones: "Chromium" (Debian's
  // build) or "Google Chrome".
  std::string sBrand, sMajor, sFull;
  for (const auto& b : ua["brands"]) {
    const std::string s = b.value("brand", "");
    if (s == "Chromium" || s == "Google Chrome") {
      sBrand = "Chrome";
      sMajor = b.value("version", "");
    }
  }
  for (const auto& b : ua["full"]) {
    const std::string s = b.value("brand", "");
    if (s == "Chromium" || s == "Google Chrome") sFull = b.value("version", "");
  }
  ASSERT_FALSE(sBrand.empty()) << ua.dump();
  const std::vector<CSeen> seen = Seen();
  const CSeen* pFirst = nullptr;
  const CSeen* pSecond = nullptr;
  for (const CSeen& s : seen) {
    if (s.sPath == "GET /hints1") pFirst = &s;
    if (s.sPath == "GET /hints2") pSecond = &s;
  }
  ASSERT_NE(pFirst, nullptr);
  ASSERT_NE(pSecond, nullptr);
  EXPECT_EQ(pFirst->sClient, sBrand);
  EXPECT_EQ(pFirst->sClientVer, sMajor);
  EXPECT_TRUE(pFirst->sFullList.empty());
  EXPECT_FALSE(pSecond->sFullList.empty());
  EXPECT_EQ(pSecond->sClient, sBrand);
  EXPECT_EQ(pSecond->sClientVer, sFull);
  EXPECT_EQ(ua.value("platform", ""), "Linux");
  EXPECT_EQ(pSecond->sOsType, "linux");
  EXPECT_EQ(pSecond->sDisplay, "Linux");
  ASSERT_TRUE(m_browser.Screenshot(m_dir.File("hints.png"), sErr)) << sErr;
  std::ifstream png(m_dir.File("hints.png"), std::ios::binary);
  char achSig[8] = {};
  png.read(achSig, 8);
  EXPECT_EQ(std::string(achSig, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "a PNG file";
}

TEST_F(HttpChromium, PreflightFollowsThePatterns) {
  struct Row {
    const char* pszLabel;
    const char* pszTrusted;  // pattern trusted by the server, or null
    const char* pszFrom;     // pattern of the allow-from list, or null
    const char* pszPath;
    bool bCustomHeader;
    const char* pszWant;
  } rows[] = {
      {"trusted origin passes", "http://localhost:*", nullptr, "/api/trusted", true, "ok-api"},
      {"untrusted origin fails", "*://elsewhere*", nullptr, "/api/trusted", true, "blocked"},
      {"anywhere passes", nullptr, nullptr, "/api/any", true, "ok-api"},
      // The allow-from preflight does not grant request headers.
      {"allow-from with a custom header fails", nullptr, "http://localhost:*", "/api/from", true,
       "blocked"},
      {"allow-from simple request passes", nullptr, "*//localhost:*", "/api/from", false, "ok-api"},
      {"allow-from other origin fails", nullptr, "*//example.org*", "/api/from", false, "blocked"},
  };
  int nRow = 0;
  for (const Row& r : rows) {
    // A query of its own per row: the browser keeps preflight answers
    // (max-age) per URL.
    const std::string sPath = std::string(r.pszPath) + "?row=" + std::to_string(nRow++);
    TAV::CTavArray<CStr> trusted;
    if (r.pszTrusted) trusted.Add(CStr(r.pszTrusted));
    TavHttpCORS_SetTrustedOrigins(trusted);
    g_fromPatterns.RemoveAll();
    if (r.pszFrom) g_fromPatterns.Add(CStr(r.pszFrom));
    {
      std::lock_guard<std::mutex> lock(g_lock);
      g_seen.clear();
    }
    EXPECT_EQ(CrossOriginFetch(sPath, r.bCustomHeader), r.pszWant) << r.pszLabel;
    EXPECT_EQ(SawPreflight(sPath), r.bCustomHeader) << r.pszLabel;
  }
}

}  // namespace

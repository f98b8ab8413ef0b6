// http-client-info-test.cpp: User-Agent and client-hint parsing, as tables
// of labelled rows (each failure prints its row), plus Accept-CH and the
// device description.
#include "portable/http/tav-http-client-info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

struct UaRow {
  const char* pszLabel;
  const char* pszUa;
  const char* apszWant[6];  // client, client_ver, os_type, os_ver_bin, display, size
};

const UaRow kUaRows[] = {
    {"iphone safari",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 16_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
     "Gecko) Version/16.1 Mobile/15E148 Safari/604.1",
     {"iPhone", "", "ios", "160100", "iOS 16.1", "phone"}},
    {"windows chrome",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36",
     {"Chrome", "120.0.0.0", "windows", "10000000", "Windows 10", ""}},
    {"windows edge",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91",
     {"Edge", "120.0.2210.91", "windows", "10000000", "Windows 10", ""}},
    {"android chrome",
     "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Mobile Safari/537.36",
     {"Chrome", "120.0.0.0", "android", "130000", "Android 13 Pixel", ""}},
    {"mac safari",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.1 Safari/605.1.15",
     {"Safari", "605.1.15", "macos", "101507", "MacOS 10.15.7", ""}},
    {"ie 11",
     "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
     {"IE", "11", "windows", "10000000", "Windows 10", ""}},
    {"linux firefox",
     "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
     {"Firefox", "121.0", "linux", "", "Linux x86_64", ""}},
    {"chromeos",
     "Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/120.0.0.0",
     {"Chrome", "120.0.0.0", "chromeos", "", "ChromeOS", ""}},
    {"own windows 11",
     "QztpClient/12.1.0.3 (windows 10; 10.0.22631-1)",
     {"qztp", "12.1.0.3", "windows", "10022631", "Windows 11", ""}},
    {"own windows old",
     "TavSocket/12.11.12.2 (Windows 7)",
     {"qztp", "12.11.12.2", "windows", "06100000", "Windows 7", ""}},
    {"own windows unread",
     "QztpServer/1.0 (windows 10; garbage)",
     {"qztp", "1.0", "windows", "w!garbage", "windows 10", ""}},
    {"own macos",
     "QztpClient/12.1 (macOS 14.1.2 (23B92))",
     {"qztp", "12.1", "macos", "140102", "MacOS 14.1.2", ""}},
    {"own macos unread",
     "qvane/2.0 (macos Sonoma)",
     {"qztp", "2.0", "macos", "z!Sonoma", "macos Sonoma", ""}},
    {"own nas synology",
     "QztpServer/3.0 (nas-synology-7.2-64570)",
     {"qztp", "3.0", "nas-synology", "7264570", "nas-synology-7.2-64570", ""}},
    {"own nas wd unread",
     "QztpServer/3.0 (nas-wd-x)",
     {"qztp", "3.0", "nas-wd", "w!x", "nas-wd-x", ""}},
    {"own linux", "Glimfora/5.1 (linux-6.1)", {"Glimfora", "5.1", "linux", "", "linux-6.1", ""}},
    // Without a client tag the first product token's name is the client.
    {"curl", "curl/7.88.1", {"curl", "", "-unknown-", "", "", ""}},
    {"control byte",
     "Mozilla/5.0 (Windows NT 10.0) Chrome\x01/1",
     {"-bad-text-", "", "windows", "10000000", "Windows 10", ""}},
    {"empty", "", {"", "", "", "", "", ""}},
};

TEST(ClientInfo, UserAgentTable) {
  for (const UaRow& row : kUaRows) {
    CStr a[6];
    TavHttpParseUserAgentHeader(CStr(row.pszUa), a[0], a[1], a[2], a[3], a[4], a[5]);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(S(a[i]), row.apszWant[i]) << row.pszLabel << " field " << i << ": " << row.pszUa;
  }
}

struct HintRow {
  const char* pszLabel;
  const char* pszUa;
  std::vector<std::pair<const char*, const char*>> headers;
  const char* apszWant[6];
};

const char kWinChrome[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

const std::vector<HintRow>& HintRows() {
  static const std::vector<HintRow> rows = {
      {"windows 11 by platform version",
       kWinChrome,
       {{"sec-ch-ua",
         "\"Not_A Brand\";v=\"8\", \"Chromium\";v=\"120\", \"Google Chrome\";v=\"120\""},
        {"sec-ch-ua-full-version-list",
         "\"Not_A Brand\";v=\"8.0.0.0\", \"Chromium\";v=\"120.0.6099.71\", \"Google "
         "Chrome\";v=\"120.0.6099.71\""},
        {"sec-ch-ua-platform", "\"Windows\""},
        {"sec-ch-ua-platform-version", "\"15.0.0\""},
        {"sec-ch-ua-mobile", "?0"}},
       {"Chrome", "120.0.6099.71", "windows", "10022000", "Windows 11", ""}},
      {"edge brand without full list",
       kWinChrome,
       {{"sec-ch-ua", "\"Microsoft Edge\";v=\"120\", \"Chromium\";v=\"120\""},
        {"sec-ch-ua-platform", "\"Windows\""},
        {"sec-ch-ua-platform-version", "\"11.0.0\""}},
       {"Edge", "120", "windows", "10000000", "Windows 10", ""}},
      {"android phone with model",
       "Mozilla/5.0 (Linux; Android 10; K) Chrome/120.0.0.0 Mobile Safari/537.36",
       {{"sec-ch-ua", "\"Chromium\";v=\"120\""},
        {"sec-ch-ua-platform", "\"Android\""},
        {"sec-ch-ua-platform-version", "\"14.0.0\""},
        {"sec-ch-ua-mobile", "?1"},
        {"sec-ch-ua-model", "\"Pixel 8\""}},
       {"Chrome", "120", "android", "140000", "Android 14.0.0 Pixel 8", "phone"}},
      {"mac platform",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Chrome/120.0.0.0",
       {{"sec-ch-ua", "\"Google Chrome\";v=\"120\""},
        {"sec-ch-ua-platform", "\"macOS\""},
        {"sec-ch-ua-platform-version", "\"14_2_1\""}},
       {"Chrome", "120", "macos", "140201", "MacOS 14.2.1", ""}},
      {"brand entry with a bad middle is skipped",
       "curl/8",
       {{"sec-ch-ua", "\"Google Chrome\";x=\"120\", \"Yandex\";v=\"23\""}},
       {"Yandex", "23", "-unknown-", "", "", ""}},
  };
  return rows;
}

TEST(ClientInfo, ClientHintsTable) {
  for (const HintRow& row : HintRows()) {
    TavHttpServerTxn txn;
    txn.m_inHeaders.SetOutHeader("user-agent", CStr(row.pszUa));
    for (const auto& h : row.headers) txn.m_inHeaders.SetOutHeader(CStr(h.first), CStr(h.second));
    TavHttpGetClientBrowserOs(txn);
    const CStr* a[6] = {&txn.m_sBrowserA, &txn.m_sBrowserVerA, &txn.m_sOsA,
                        &txn.m_sOsVerA,   &txn.m_sOsDetailA,   &txn.m_sDeviceA};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(S(*a[i]), row.apszWant[i]) << row.pszLabel << " field " << i;
  }
}

TEST(ClientInfo, FindMatchingTagVisitsEveryStep) {
  const char* tags[] = {"aa", "AA", "bb", "BB"};
  EXPECT_EQ(_FindMatchingTag(tags, 4, 2, "xxbbxx"), 2);
  EXPECT_EQ(_FindMatchingTag(tags, 4, 2, "xxAAxx"), -1);
  EXPECT_EQ(_FindMatchingTag(tags, 4, 1, "xxAAxx"), 1);
}

TEST(ClientInfo, AcceptChOnlyWhenTheFullListIsMissing) {
  TavHttpServerTxn txn;
  TavAddAcceptClientHintsToOutHttpHeaders(txn);
  EXPECT_TRUE(txn.m_outHeaders.GetInHeader("Accept-CH").IsEmpty());
  txn.m_inHeaders.SetOutHeader("sec-ch-ua", "\"Chromium\";v=\"120\"");
  TavAddAcceptClientHintsToOutHttpHeaders(txn);
  EXPECT_EQ(S(txn.m_outHeaders.GetInHeader("Accept-CH")),
            "Sec-CH-UA-Full-Version-List, Sec-CH-UA-Arch, Sec-CH-UA-Bitness, Sec-CH-UA-Model, "
            "Sec-CH-UA-Platform, Sec-CH-UA-Platform-Version");
  TavHttpServerTxn txn2;
  txn2.m_inHeaders.SetOutHeader("sec-ch-ua", "\"Chromium\";v=\"120\"");
  txn2.m_inHeaders.SetOutHeader("sec-ch-ua-full-version-list", "\"Chromium\";v=\"120.0.1.2\"");
  TavAddAcceptClientHintsToOutHttpHeaders(txn2);
  EXPECT_TRUE(txn2.m_outHeaders.GetInHeader("Accept-CH").IsEmpty());
}

TEST(ClientInfo, DeviceDescription) {
  struct Row {
    const char* pszLabel;
    const char* pszUa;
    const char* pszComp;
    const char* pszWant;
  } rows[] = {
      {"plain", kWinChrome, "", "Chrome on Windows 10"},
      {"ie with version", "Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", "",
       "IE11 on Windows 7"},
      {"name on host", kWinChrome, "Anna on DESKTOP-1", "Chrome of Anna on DESKTOP-1 (Windows 10)"},
      // "Anna on DESKTOP-1" in Base64
      {"base64", kWinChrome,
       "QW5uYSBvbiBERVNLVE9QLTE=", "Chrome of Anna on DESKTOP-1 (Windows 10)"},
      {"other text", kWinChrome, "my laptop", "Chrome on Windows 10 (my laptop)"},
  };
  for (const Row& r : rows) {
    TavHttpServerTxn txn;
    txn.m_inHeaders.SetOutHeader("user-agent", CStr(r.pszUa));
    txn.m_inHeaders.SetOutHeader("x-tav-auth-computerdescr", CStr(r.pszComp));
    EXPECT_EQ(S(TavGetDeviceDesc(txn)), r.pszWant) << r.pszLabel;
  }
}

}  // namespace

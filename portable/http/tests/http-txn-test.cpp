// Tests of the header collection, the request target, the transaction and
// the header log texts.
#include <gtest/gtest.h>

#include "portable/http/tav-http-txn.h"

using Str = TAV::CStringT<char>;

namespace {

// Checks header collections, their log texts, request targets and transactions in memory, without
// a server or socket. Header cases fill a collection through its setters or the line parser and
// mostly compare the one-line text from Walk, so names, spelling, values and order are checked in
// one string. Transactions use header collections for request and reply, and the last test reads a
// number out of a reply header. Each test builds its own objects, so none needs another to run
// first.
Str Walk(const CTavHttpHeaders& headers) { return headers.GetShortStrA(); }

TEST(HttpHeadersTest, SetOutHeaderKeepsOneEntryPerKeyAndIgnoresEmpties) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("Host", "a");
  headers.SetOutHeader("", "x");
  headers.SetOutHeader("X-Empty", "");
  // Keys match without regard to case, so this replaces the first entry whole: the value becomes
  // "b" and the stored spelling changes from "Host" to "host".
  headers.SetOutHeader("host", "b");
  EXPECT_EQ(headers.GetCount(), 1u);
  EXPECT_EQ(headers.GetInHeader("HOST"), "b");
  EXPECT_EQ(headers.GetValueAt(headers.GetHeadPosition()).m_sNameA, "host");
  EXPECT_EQ(headers.GetInHeader("absent"), "");
}

TEST(HttpHeadersTest, RepeatedEntriesNewestFirstAndCopies) {
  CTavHttpHeaders headers;
  // SetOutHeaderNU does not replace an equal key, so "Via" and "via" both stay. Among equal keys
  // the later one comes first in the walk, and a lookup returns that one, here "2".
  headers.SetOutHeaderNU("Via", "1");
  headers.SetOutHeaderNU("via", "2");
  headers.SetOutHeaderNU("Accept", "*/*");
  EXPECT_EQ(Walk(headers), "Accept=*/*|via=2|Via=1|");
  EXPECT_EQ(headers.GetInHeader("VIA"), "2");

  // Copy construction keeps both Via entries, unlike the assignment further down, so the two are
  // not interchangeable for repeated headers.
  CTavHttpHeaders copy(headers);
  EXPECT_EQ(Walk(copy), Walk(headers));

  CTavHttpHeaders assigned;
  assigned.SetOutHeader("Old", "x");
  assigned = headers;  // one entry per key: the last walked (the oldest)
  EXPECT_EQ(Walk(assigned), "Accept=*/*|Via=1|");

  headers.RemoveHeader("VIA");
  EXPECT_EQ(Walk(headers), "Accept=*/*|");
  headers.Empty();
  EXPECT_TRUE(headers.IsEmpty());
}

TEST(HttpHeadersTest, ParseLinesSimple) {
  struct Case {
    const char* label;
    const char* text;
    const char* expected;
  } cases[] = {
      {"crlf, lf, no blank after colon", "A: 1\r\nB: 2\nC:3", "A=1|B=2|"},
      {"value holds a colon", "Location: http://x/y", "Location=http://x/y|"},
      {"empty lines and empty value", "\r\n\nX: \nY: v\r\n", "Y=v|"},
      {"repeat replaces", "K: 1\nk: 2", "k=2|"},
  };
  // A line needs a blank after its colon, so "C:3" gives no entry; "X: " gives none because its
  // value is empty. A repeated key behaves as in SetOutHeader: "k: 2" replaces "K: 1".
  for (const Case& c : cases) {
    CTavHttpHeaders headers;
    headers.ParseLinesSimple(c.text);
    EXPECT_EQ(Walk(headers), c.expected) << c.label;
  }
}

TEST(HttpHeadersTest, AddHeadersMergesByKey) {
  CTavHttpHeaders target;
  target.SetOutHeader("A", "old");
  CTavHttpHeaders other;
  other.SetOutHeader("a", "new");
  other.SetOutHeader("B", "2");
  target.AddHeaders(other);
  target.AddHeader(CTavHttpHeader("C", "3"));
  EXPECT_EQ(Walk(target), "a=new|B=2|C=3|");
}

TEST(HttpHeaderTextTest, Neutralize) {
  struct Case {
    const char* in;
    bool markup;
    const char* out;
  } cases[] = {
      {"a\tb\r\nc", false, "a_b__c"},
      {"a\tb", true, "a_b"},
      {"<a=b>", false, "<a=b>"},
      {"<a=b>", true, "_a_b_"},
      {"\x7f\xc3\xa9", true, "\x7f\xc3\xa9"},
  };
  // Each control character in the table turns into one underscore, so CR LF becomes two and can no
  // longer end a header line. With `markup` set, "<", "=" and ">" go too: "<a=b>" becomes "_a_b_".
  // Byte 0x7f and the UTF-8 bytes stay as they are.
  for (const Case& c : cases) {
    Str s(c.in);
    TavNeutralizeNonAllowedHttpHeadChars(s, c.markup);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(HttpHeaderTextTest, LengthText) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {{-1, "[unknown]"}, {-2, "[chunked]"},      {0, "0"},
               {999, "999"},      {1234567, "1,234,567"}, {1000, "1,000"}};
  for (const Case& c : cases) EXPECT_EQ(TavHttpLengthStr(c.n), c.text) << c.n;
}

TEST(HttpHeaderTextTest, LogTextsRedactSecrets) {
  CTavHttpHeaders headers;
  const char* secrets[][2] = {{"Authorization", "Basic dXNlcjpwdw=="},
                              {"Proxy-Authorization", "Bearer abc"},
                              {"cookie", "sid=s3cr3t"},
                              {"Set-Cookie", "sid=s3cr3t2"},
                              {"x-tav-session", "sess-value"},
                              {"X-Access-Token", "tok-value"},
                              {"pass-hash", "0123456789abcdef"},
                              {"otp-value", "246810"},
                              {"x-tav-acct-privatekey", "privkey-text"},
                              {"ticket", "ticket-value"}};
  for (auto& pair : secrets) headers.SetOutHeaderNU(pair[0], pair[1]);
  headers.SetOutHeaderNU("Host", "h.example");
  headers.SetOutHeaderNU("cache-control", "no-cache");

  Str sOut;
  Str sLen;
  TavFormatOutHttpHeadersForLogging(headers, 1234, sOut, sLen);
  Str sIn;
  TavFormatInHttpHeadersForLogging(headers, sIn);
  // GetShortStrA redacts as well, so Walk cannot be used to compare the values of such headers.
  // The search covers the whole text, so a value printed under another name is found too.
  for (const Str& text : {sOut, sIn, headers.GetShortStrA()}) {
    for (auto& pair : secrets) {
      EXPECT_LT(text.Find(pair[1]), 0) << pair[0] << " leaked in " << text.GetRawString();
    }
    // A formatter that wrote nothing would pass the search above; this plain header has to come
    // through.
    EXPECT_GE(text.Find("Host=h.example|"), 0);
  }
  EXPECT_EQ(sLen, "1,234");
  EXPECT_LT(sIn.Find("cache-control"), 0);
  EXPECT_GE(sOut.Find("cache-control=no-cache|"), 0);
}

TEST(HttpHeaderTextTest, LogTextsArePrintable) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("X-A", "a\tb");
  Str sOut;
  Str sLen;
  TavFormatOutHttpHeadersForLogging(headers, -2, sOut, sLen);
  EXPECT_EQ(sOut, "X-A=a\\tb|");
  EXPECT_EQ(sLen, "[chunked]");
  // The incoming formatter appends, so text already in the string survives. The tab comes out as a
  // backslash and a "t", which keeps the log text printable.
  Str sIn("pre|");
  TavFormatInHttpHeadersForLogging(headers, sIn);
  EXPECT_EQ(sIn, "pre|X-A=a\\tb|");
}

TEST(HttpTargetTest, DefaultsAndTimeouts) {
  TavHttpConnectoid target;
  EXPECT_EQ(target.m_nRetries, 1);
  EXPECT_EQ(target.m_nConnectTimeoutSec, 0);
  EXPECT_EQ(target.m_nSendTimeoutSec, 90);
  EXPECT_EQ(target.m_nRecvTimeoutSec, 90);
  EXPECT_EQ(target.m_nRecvTimeoutAfterFirstByteSec, 0);
  EXPECT_EQ(target.m_nSslFlags, 0x330u);
  EXPECT_TRUE(target.m_bAllowIPv6);
  EXPECT_TRUE(target.m_bUseProxy);
  EXPECT_FALSE(target.m_bKeepCookies);

  target.SetTimeoutRetries(30, 3);
  EXPECT_EQ(target.m_nRetries, 3);
  for (int n : {target.m_nConnectTimeoutSec, target.m_nSendTimeoutSec, target.m_nRecvTimeoutSec,
                target.m_nRecvTimeoutAfterFirstByteSec}) {
    EXPECT_EQ(n, 30);
  }
  target.m_sHostA = "h";
  // Empty brings back defaults rather than zeros: the send timeout returns from 30 to 90.
  target.Empty();
  EXPECT_TRUE(target.m_sHostA.IsEmpty());
  EXPECT_EQ(target.m_nSendTimeoutSec, 90);
}

TEST(HttpTxnTest, EmptyRestoresDefaults) {
  TavHttpTxn txn;
  // Values are moved off their defaults first; otherwise the checks after Empty would hold even if
  // it did nothing.
  txn.m_nStatus = 404;
  txn.m_bCheckStatus = false;
  txn.m_reqHeaders.SetOutHeader("A", "1");
  txn.m_respHeaders.InsertEntry("content-type", CTavHttpHeader("Content-Type", "text/plain"));
  txn.m_respCookies.m_map["a"].m_sValueA = "1";
  // The count is given because the body holds a NUL: 4 bytes are kept, where a C string would end
  // after 2.
  txn.SetSendBinString("ab\0c", 4);
  EXPECT_EQ(txn.m_nSendBodyLen, 4);
  EXPECT_EQ(txn.m_sSendBodyStrA.GetLength(), 4);
  EXPECT_EQ(txn.GetRecvHeader("CONTENT-TYPE"), "text/plain");

  txn.Empty();
  EXPECT_EQ(txn.m_nStatus, 0);
  EXPECT_EQ(txn.m_nReqBodyMode, TavBody_Str);
  EXPECT_EQ(txn.m_nRespBodyLen, 0);
  EXPECT_EQ(txn.m_pSendBody, nullptr);
  EXPECT_TRUE(txn.m_bAddStdHeaders && txn.m_bCheckStatus && txn.m_bFollowRedirects &&
              txn.m_bRetryAfterNetErr && txn.m_bRecvUntilClose);
  EXPECT_FALSE(txn.m_bCheckSeqNo || txn.m_bRespBodyComplete);
  EXPECT_TRUE(txn.m_reqHeaders.IsEmpty() && txn.m_respHeaders.IsEmpty());
  EXPECT_TRUE(txn.m_respCookies.m_map.IsEmpty());
  EXPECT_TRUE(txn.m_sSendBodyStrA.IsEmpty());

  txn.SetSendBinString("x", -5);  // a negative count is no body, not a refused length
  EXPECT_EQ(txn.m_nSendBodyLen, 0);
}

}  // namespace

TEST(HttpReplyNumberTest, ReadsRequiredAndOptionalFields) {
  const struct {
    const char* pszLabel;
    const char* pszValue;  // null: header absent
    bool bRequired;
    bool bOk;
    uint32_t nValue;
    int nErr;
    const char* pszErr;
  } cases[] = {
      {"plain", "1700000000", true, true, 1700000000u, 0, ""},
      {"largest", "4294967295", true, true, 4294967295u, 0, ""},
      {"absent required", nullptr, true, false, 0, 9, "field 'n' is missing in response"},
      {"absent optional", nullptr, false, true, 0, 0, ""},
      {"too large", "4294967296", true, false, 0, 6, "uinteger overflow 32-bit: 4294967296"},
      {"not a number", "12x", true, false, 0, 6, "bad UInt32(A) number in n: 12x: x"},
  };
  // A missing field fails, with kind 9, only when it is required; a malformed one is kind 6.
  // 4294967295 is the largest 32-bit value, and one more is refused instead of wrapping to 0.
  for (const auto& c : cases) {
    TavHttpTxn txn;
    if (c.pszValue != nullptr) txn.m_respHeaders.SetOutHeader("n", c.pszValue);
    // 77 is no expected result, so the failing and absent cases prove that the reader itself
    // writes 0.
    uint32_t nValue = 77;
    TavTermErr err;
    Str sErr;
    EXPECT_EQ(QzParseUInt32(txn, "n", c.bRequired, nValue, err, sErr), c.bOk) << c.pszLabel;
    EXPECT_EQ(nValue, c.nValue) << c.pszLabel;
    if (!c.bOk) {
      EXPECT_EQ(static_cast<int>(static_cast<TavErrType>(err)), c.nErr) << c.pszLabel;
      EXPECT_EQ(sErr, c.pszErr) << c.pszLabel;
    }
  }
}

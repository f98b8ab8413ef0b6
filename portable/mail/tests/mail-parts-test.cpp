// mail-parts-test.cpp: the pieces the SMTP senders are made of: reading
// SMTP replies (tables of lines, and over the wire from the recording
// peer), the enhanced status code and the retry judgement, the provider
// settings, the message record, and the sender, display-name and
// encoded-word rules of mail headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "portable/mail/tav-email-message.h"
#include "portable/mail/tav-mail-addr.h"
#include "portable/mail/tav-mail-lines.h"
#include "portable/mail/tav-smtp.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(SmtpReply, LineTable) {
  const struct {
    const char* pszLabel;
    std::vector<const char*> lines;
    bool bComplete;  // the last line ends the reply
    int nCode;
    const char* pszText;
  } cases[] = {
      {"one line", {"220 mx.example ESMTP"}, true, 220, "mx.example ESMTP"},
      {"multi-line",
       {"250-mx.example", "250-STARTTLS", "250 AUTH LOGIN"},
       true,
       250,
       "mx.example\nSTARTTLS\nAUTH LOGIN"},
      {"text line first", {"hello there", "554 no"}, true, 554, "hello there\nno"},
      {"bare code skipped", {"250", "250 ok"}, true, 250, "ok"},
      {"continuation only", {"250-more"}, false, 250, "more"},
      {"letters for a code", {"2x0 odd"}, false, 0, "2x0 odd"},
      {"fourth not blank or dash", {"250:odd"}, false, 0, "250:odd"},
      {"4xx", {"451 4.7.1 greylisted, try again"}, true, 451, "4.7.1 greylisted, try again"},
      {"empty text", {"354 "}, true, 354, ""},
  };
  for (const auto& c : cases) {
    int nCode = 0;
    CStr sText;
    bool bDone = false;
    for (const char* p : c.lines) bDone = TavSmtpReplyTakeLine(p, nCode, sText);
    EXPECT_EQ(c.bComplete, bDone) << c.pszLabel;
    EXPECT_EQ(c.nCode, nCode) << c.pszLabel;
    EXPECT_EQ(c.pszText, S(sText)) << c.pszLabel;
  }
}

// The recording peer's greeting, read by the reply reader over a socket.
TEST(SmtpReply, MultiLineGreetingOverTheWire) {
  if (!HaveProgram("/usr/bin/python3") || !RunToEnd({"/usr/bin/python3", "-c", "import aiosmtpd"}))
    GTEST_SKIP() << "no python3-aiosmtpd";
  CTempDir dir;
  CPeerProcess peer;
  int nPort = 0;
  const std::string sScript =
      std::filesystem::path(__FILE__).parent_path().string() + "/smtp-peer.py";
  ASSERT_TRUE(peer.Start(
      {"/usr/bin/python3", sScript, "--port-file", dir.File("port"), "--transcript", dir.File("t"),
       "--maildir", dir.File("m"), "--greeting", "220-first line\\nnot coded\\n220 last line"},
      nPort, dir.File("port")));
  vSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(
      sock.ConnectSock("127.0.0.1", "", nPort, "", false, false, 0, 5, 5, 5, nullptr, err, sErr))
      << sErr.GetRawString();
  int nCode = 0;
  CStr sText;
  ASSERT_TRUE(TavReadRespLine(sock, true, nCode, sText, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(220, nCode);
  EXPECT_EQ("first line\nnot coded\nlast line", S(sText));
  ASSERT_TRUE(TavSendReqLine(sock, "QUIT", true, err, sErr));
  ASSERT_TRUE(TavReadRespLine(sock, false, nCode, sText, err, sErr));
  EXPECT_EQ(221, nCode);
  EXPECT_FALSE(TavReadRespLine(sock, false, nCode, sText, err, sErr));
  EXPECT_EQ(TavTErr_Network, err.m_eErr);
  EXPECT_NE(-1, sErr.Find("socket closed (EOF)")) << sErr.GetRawString();
}

TEST(SmtpClassify, EnhancedCodeTable) {
  const struct {
    const char* pszIn;
    int nExt;
    const char* pszOut;
  } cases[] = {
      {"5.1.1 <bob@x.example> User unknown", 511, " User unknown"},
      {"5.1.1 <bob@x.example>: Recipient 5.1.1 rejected\n(see [help])", 511,
       ": Recipient rejected"},
      {"5.1.10 bad", 0, "5.1.10 bad"},
      {"4.2.2", 0, "4.2.2"},
      {"mailbox full", 0, "mailbox full"},
      {"4.2.2 Mailbox  full", 422, "Mailbox full"},
  };
  for (const auto& c : cases) {
    CStr s(c.pszIn);
    int nExt = 0;
    TavGetRemDupExtSmtpCode(s, nExt);
    EXPECT_EQ(c.nExt, nExt) << c.pszIn;
    EXPECT_EQ(c.pszOut, S(s)) << c.pszIn;
  }
}

TEST(SmtpClassify, RetryTable) {
  const struct {
    const char* pszLabel;
    TavErrType eErr;
    const char* pszErr;
    int bFast, nMain, nExt, nSec;
    bool bRetry;
  } cases[] = {
      {"greylisted 451", TavTErr_Closing, "451 greylisted", 0, 451, 471, 10, true},
      {"plain 4xx", TavTErr_Closing, "421 busy", 0, 421, 0, 10, true},
      {"452 with 4.2.2", TavTErr_Closing, "452 no room", 0, 452, 422, 10, false},
      {"main code 422", TavTErr_Closing, "422 x", 0, 422, 0, 10, false},
      {"550", TavTErr_Closing, "550 try again later", 0, 550, 511, 10, false},
      {"attr1", TavTErr_Closing, "Please try again later attr1", 0, 450, 0, 10, false},
      {"mailbox full upper case", TavTErr_Closing, "MAILBOX FULL", 0, 452, 0, 10, false},
      {"quota", TavTErr_Closing, "user over quota", 0, 452, 0, 10, false},
      {"network, 7199 s", TavTErr_Network, "connect failed", 0, 0, 0, 7199, true},
      {"network, 7200 s", TavTErr_Network, "connect failed", 0, 0, 0, 7200, false},
      {"network, fast", TavTErr_Network, "connect failed", 1, 0, 0, 10, false},
      {"not network", TavTErr_Failure, "bad", 0, 0, 0, 10, false},
      {"host not found", TavTErr_Network, "Host not found", 0, 0, 0, 10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bRetry, TavIsSmtpErrMsgRetriable(TavTermErr(c.eErr), c.pszErr, c.bFast, c.nMain,
                                                 c.nExt, "mx.example", c.nSec))
        << c.pszLabel;
  }
}

TEST(SmtpClassify, ProviderSettings) {
  TavSMTPOAuthProviderSettings st;
  CStr sErr;
  for (int n : {0, 3}) {
    EXPECT_FALSE(
        GetSMTPProviderSettings(static_cast<CTavSmtpServer::SmtpOAuthProvider>(n), st, sErr));
    EXPECT_EQ("unsupported provider " + std::to_string(n), S(sErr));
    EXPECT_TRUE(st.m_sSmtpHostA.IsEmpty());
    EXPECT_EQ(0, st.m_nSmtpPort);
  }
  for (auto e : {CTavSmtpServer::OAuthGoogle, CTavSmtpServer::OAuthMicrosoft365}) {
    TavSMTPOAuthProviderSettings p;
    ASSERT_TRUE(GetSMTPProviderSettings(e, p, sErr));
    EXPECT_EQ(587, p.m_nSmtpPort);
    EXPECT_TRUE(p.m_bStartTls);
    EXPECT_NE(-1, p.m_sRedirectUriA.Find("/oauth2_redir"));
    EXPECT_NE(-1, p.m_sScopesA.Find(p.m_sSendScopeA));
  }
}

TEST(EmailMessage, FreshRecord) {
  TavConstructedEmailMessage m;
  EXPECT_EQ(TavTErr_None, m.m_err.m_eErr);
  EXPECT_EQ(0, m.m_nRespCodeMain);
  EXPECT_EQ(0, m.m_nRespCodeExt);
  EXPECT_FALSE(m.m_bRetriable);
  EXPECT_FALSE(m.m_bBodyHasHeaders);
  EXPECT_TRUE(m.m_asAttachments.IsEmpty());
  EXPECT_TRUE(m.m_sToA.IsEmpty() && m.m_sMessageIdA.IsEmpty() && m.m_sErrA.IsEmpty());
}

TEST(MailHeaders, SenderTable) {
  const struct {
    const char* pszIn;
    const char* pszName;
    const char* pszEmail;
  } cases[] = {
      {"\"Jones, Bob\" <Bob@X.example>", "\"Jones, Bob\"", "Bob@X.example"},
      {"Server Alerts <alerts@x.example>>", "Server Alerts", "alerts@x.example"},
      {"alerts@x.example", "", "alerts@x.example"},
      {"Just A Name", "Just A Name", ""},
      {"\"Quoted\" no address", "", ""},
  };
  for (const auto& c : cases) {
    CStr sName = "old", sEmail = "old";
    TavGetNameEmailFromSender(c.pszIn, sName, sEmail);
    if (std::string(c.pszIn) == "\"Quoted\" no address") {
      EXPECT_EQ(c.pszIn, S(sName));  // no "@": the whole text is the name
    } else {
      EXPECT_EQ(c.pszName, S(sName)) << c.pszIn;
    }
    EXPECT_EQ(c.pszEmail, S(sEmail)) << c.pszIn;
  }
  EXPECT_EQ("bob@x.example", S(TavGetEmailFromSender("\"B\" <Bob@X.example>")));
}

TEST(MailHeaders, DisplayNameTable) {
  const struct {
    const char* pszName;
    bool bOk;
    const char* pszOut;  // or the error text
  } cases[] = {
      {"Bob Jones", true, "Bob Jones"},
      {"Jones, Bob", true, "\"Jones, Bob\""},
      {"a<b", true, "=?utf-8?q?a=3Cb?="},
      {"J\xc3\xb6rg", true, "=?utf-8?q?J=C3=B6rg?="},
      {"bad \xc3(", false, "Bad UTF-8 encoding in name"},
      {"say \"hi\"", false, "Invalid character in name"},
      {"tab\there", false, "Invalid character in name"},
  };
  for (const auto& c : cases) {
    CStr sOut = "x", sErr;
    TavTermErr err;
    EXPECT_EQ(c.bOk, TavEncodeDisplayNameForEmail(c.pszName, sOut, err, sErr)) << c.pszName;
    EXPECT_EQ(c.pszOut, c.bOk ? S(sOut) : S(sErr)) << c.pszName;
    if (!c.bOk) {
      EXPECT_EQ(TavTErr_Failure, err.m_eErr);
    }
  }
  TavTermErr err;
  CStr sErr;
  EXPECT_EQ("\"Jones, Bob\" <b@x.example>",
            S(TavMakeEmailWithName("b@x.example", "Jones, Bob", err, sErr)));
  EXPECT_EQ("b@x.example", S(TavMakeEmailWithName("b@x.example", "", err, sErr)));
  EXPECT_EQ("b@x.example", S(TavMakeEmailWithName("b@x.example", "a\"b", err, sErr)));
  EXPECT_EQ("=20", S(TavEncodeStr_Q(" ")));
  EXPECT_EQ(0, _CheckEmailDisplayNameWord("Bob"));
  EXPECT_EQ(1, _CheckEmailDisplayNameWord("Bob,"));
  EXPECT_EQ(2, _CheckEmailDisplayNameWord("\xc3\xb6"));
  EXPECT_EQ(3, _CheckEmailDisplayNameWord("a\"b"));
}

TEST(MailHeaders, EncodedWordTable) {
  const struct {
    const char* pszIn;
    const char* pszOut;
  } cases[] = {
      {"pre =?utf-8?B?R3LDtsOfZQ==?= post",
       "pre Gr\xc3\xb6\xc3\x9f"
       "e post"},
      {"=?UTF-8?q?a_b=3Dc?=", "a b=c"},
      {"=?iso-8859-1?q?J=F6rg?=", "J\xc3\xb6rg"},
      {"=?no-such-set?b?YWJj?= tail", "=?no-such-set?b?YWJj?= tail"},
      {"=?utf-8?q?x?= =?utf-8?q?y?=", "x y"},
      {"no words at all", "no words at all"},
  };
  for (const auto& c : cases) {
    CStr s(c.pszIn);
    TavDecodeUtf8_BQ(s);
    EXPECT_EQ(c.pszOut, S(s)) << c.pszIn;
  }
}

TEST(MailHeaders, HostLabelsAndIpTexts) {
  CStr s(" my.Host!name ");
  QzNormalizeHost(s);
  EXPECT_EQ("my-Host-name", S(s));
  EXPECT_TRUE(QzIsIpV4Addr("10.0.0.1"));
  EXPECT_TRUE(QzIsIpV4Addr("999.1"));
  EXPECT_FALSE(QzIsIpV4Addr("1.2.3.4.5"));
  EXPECT_FALSE(QzIsIpV4Addr(""));
  EXPECT_FALSE(QzIsIpV4Addr("a.b"));
}

TEST(MailText, HeadersAndBody) {
  TavMailHeaderMap headers;
  CStr sReceived, sBody, sErr;
  bool bSeveralFrom = false;
  TavTermErr err;
  ASSERT_TRUE(
      TavReadHeadersAndBody("Received: one\r\nFrom: a@x.example\r\nSubject: a\r\n b\r\n"
                            "Received: two\r\nFrom: b@x.example\r\nno colon here\r\n"
                            "\r\nbody line\nsecond: not a header",
                            headers, sReceived, false, bSeveralFrom, sBody, err, sErr));
  CStr v;
  EXPECT_TRUE(headers.Lookup("subject", v));
  EXPECT_EQ("a b", S(v));
  EXPECT_TRUE(headers.Lookup("from|1", v));
  EXPECT_EQ("b@x.example", S(v));
  EXPECT_TRUE(headers.Lookup("received|1", v));
  EXPECT_EQ("two", S(sReceived));
  EXPECT_TRUE(bSeveralFrom);
  EXPECT_EQ("body line\r\nsecond: not a header\r\n", S(sBody));
  CStr sValue = "kept";
  ASSERT_TRUE(
      TavFindHeaderLineInBody("a: 1\r\n\r\nX-Tag:  found \r\n", "x-tag", sValue, err, sErr));
  EXPECT_EQ("found", S(sValue));
  sValue = "kept";
  ASSERT_TRUE(TavFindHeaderLineInBody("a: 1\r\n", "x-tag", sValue, err, sErr));
  EXPECT_EQ("kept", S(sValue));
}

TEST(MailText, MultipartBodies) {
  const struct {
    const char* pszBody;
    std::vector<std::string> parts;
  } cases[] = {
      {"preamble\r\n--B1\r\npart one\r\n--B1\r\npart two\r\n--B1--\r\nepilogue\r\n",
       {"part one\r\n", "part two\r\n"}},
      {"--B1\r\npart one\r\n--B1\r\nunclosed\r\n", {"part one\r\n"}},
  };
  for (const auto& c : cases) {
    TavMailHeaderMap headers;
    headers["content-type"] = "Multipart/Mixed; charset=x; boundary=\"B1\"";
    TAV::CTavList<CStr> parts(10);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavParseBodyIntoMimeParts(c.pszBody, headers, parts, err, sErr));
    std::vector<std::string> got;
    for (auto pos = parts.GetHeadPosition(); pos;) got.push_back(S(parts.GetNext(pos)));
    EXPECT_EQ(c.parts, got) << c.pszBody;
  }
  TavMailHeaderMap plain;
  plain["content-type"] = "text/plain";
  TAV::CTavList<CStr> parts(10);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavParseBodyIntoMimeParts("x", plain, parts, err, sErr));
  EXPECT_EQ("not multipart content-type: text/plain", S(sErr));
}

}  // namespace

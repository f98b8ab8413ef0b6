// SMS through the SMS service stand-in: the request as the service sees
// it, the country table's refusals and cost limit, the service's error
// answers and delivery reports with the delivery wait (its sleeps and the
// clock are the test's), the statistics, and the record's Tix form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/mail/sms/tav-sms.h"
#include "portable/sys/tav-time.h"
#include "testsupport/sms-standin.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CSmsStandin;

namespace {

// Passes the length along with the pointer, so a text with a zero byte inside is compared whole
// and not cut at that byte.
std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// The clock that the SMS code reads through Now(). Only RecordSleep moves it on, so waiting takes
// no real time and each run sees the same seconds.
int64_t g_nNow = 1'800'000'000;
int64_t Now() { return g_nNow; }
std::vector<int> g_sleeps;
// When true, the next RecordSleep still records its seconds and moves the clock, then reports a
// user stop.
bool g_bStopInSleep = false;
// Stands in for the real sleep. It must advance g_nNow, because a delivery wait measured by the
// clock would otherwise see no time pass. Returning false with err and sErr filled is how a sleep
// tells its caller to give up.
bool RecordSleep(int nSeconds, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  g_sleeps.push_back(nSeconds);
  g_nNow += nSeconds;
  if (g_bStopInSleep) {
    err = TavTErr_UserStop;
    sErr = "stopped";
    return false;
  }
  return true;
}

// The hooks, the clock, the recorded sleeps and the statistics are process-wide, while m_sms and
// m_svc are new for each test. SetUp therefore resets everything shared before a test looks at it.
class Sms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sms.Start());
    m_svc.m_url = C(m_sms.Url());
    m_svc.m_method = "POST";
    m_svc.m_headers.SetOutHeader("Authorization", "Basic QUMxOnRva2Vu");
    m_svc.m_headers.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
    // The text around the placeholders is already form-encoded: %2B is a plus sign, so the service
    // reads From as +15005550006.
    m_svc.m_body = "To=%phone%&From=%2B15005550006&Body=%text%";
    // An earlier test may have moved the clock on through RecordSleep, so the start value is set
    // again here.
    g_nNow = 1'800'000'000;
    TavSetCurrentTimeSource(&Now);
    TavSmsSetSleep(&RecordSleep);
    g_sleeps.clear();
    g_bStopInSleep = false;
    TavSmsResetStats();
  }
  void TearDown() override {
    TavSmsSetSleep(nullptr);
    TavSetCurrentTimeSource(nullptr);
    m_sms.Stop();
  }
  // The result is kept as a plain int so that the case tables can list numbers and a failed check
  // prints them.
  struct Outcome {
    bool bOk;
    int nResult;
    std::string sErr;
  };
  Outcome Send(const std::string& sPhone, const std::string& sText = "hello", int nWait = 0,
               bool bUs = false) {
    TavHttpTxn txn;
    TavSendSMSResultCode result = TavSmsResult_None;
    TavTermErr err;
    CStr sErr;
    const bool bOk =
        TavSendSMSviaTwilio(m_svc, C(sPhone), bUs, C(sText), nWait, txn, result, nullptr, err, sErr);
    // A refusal, a service error and a failed delivery all have to come back as one of these two
    // error kinds. Checking it here covers the failing sends of all the tests.
    if (!bOk) {
      EXPECT_TRUE(err == TavTErr_Closing || err == TavTErr_UserStop) << Std(sErr);
    }
    return {bOk, static_cast<int>(result), Std(sErr)};
  }
  // One call fills both CSV texts, and this helper keeps the first. A row is code, country,
  // messages and cost, so "+44,UK,1,4" is one message at a cost of 4.
  std::string Countries() {
    CStr sCountries, sRejected;
    TavSmsGetStatsAsCSV(sCountries, sRejected);
    return Std(sCountries);
  }
  std::string Rejected() {
    CStr sCountries, sRejected;
    TavSmsGetStatsAsCSV(sCountries, sRejected);
    return Std(sRejected);
  }
  CSmsStandin m_sms;
  TwilioService m_svc;
};

TEST_F(Sms, TheServiceGetsTheNumberAndTextAsTheRecordSays) {
  // The phone loses its outer blanks but keeps the inner ones. The text loses its UTF-8 byte order
  // mark, and a lone \n becomes \r\n while an existing \r\n is not doubled. The literal is split
  // after \xBF because the letter a would otherwise be read as another hex digit.
  const Outcome o = Send("  +44 20 7946 0000 ", "\xEF\xBB\xBF" "a\r\nb\nc");
  ASSERT_TRUE(o.bOk) << o.sErr;
  EXPECT_EQ(o.nResult, TavSmsResult_Accepted);
  EXPECT_EQ(m_sms.m_lastForm["To"], "+44 20 7946 0000");
  EXPECT_EQ(m_sms.m_lastForm["From"], "+15005550006");
  EXPECT_EQ(m_sms.m_lastForm["Body"], "a\r\nb\r\nc");
  EXPECT_EQ(m_sms.m_lastHeaders["date"], "");
  EXPECT_EQ(m_sms.m_lastHeaders["user-agent"], "");
  EXPECT_EQ(m_sms.m_lastHeaders["connection"], "");
  EXPECT_EQ(m_sms.m_lastHeaders["host"], "127.0.0.1:" + std::to_string(m_sms.Port()));
  EXPECT_EQ(m_sms.m_nPolls, 0);
  EXPECT_EQ(Countries(), "+44,UK,1,4\n");
  // The record's description for logs never shows the service's key.
  EXPECT_EQ(Std(m_svc.StrA()).find("QUMxOnRva2Vu"), std::string::npos) << Std(m_svc.StrA());
}

TEST_F(Sms, NumbersAndCountriesThatAreRefusedBeforeSending) {
  struct Case {
    const char* phone;
    bool bUs;
    int nResult;
    std::string sErr;
  };
  // The rows cover a missing plus, a zero after the plus, a code with no country, and a known
  // country that is not served. The last two set bUs but are still refused: 212555010 has nine
  // digits, and 212555010a has ten characters of which one is a letter.
  const Case cases[] = {
      {"442079460000", false, 1,
       "Phone number must start with +CountryCode (such as +1 for USA): 442079460000"},
      {"+0442079460000", false, 1,
       "Phone number must start with +CountryCode (such as +44 for UK), not with +0: "
       "+0442079460000"},
      {"+999123", false, 3, "Cannot send SMS to Country of: +999123"},
      {"+6591234567", false, 3, "Cannot send SMS to Singapore (+65)"},
      {"212555010", true, 1,
       "Phone number must start with +CountryCode (such as +1 for USA): 212555010"},
      {"212555010a", true, 1,
       "Phone number must start with +CountryCode (such as +1 for USA): 212555010a"},
  };
  for (const Case& c : cases) {
    const Outcome o = Send(c.phone, "x", 0, c.bUs);
    EXPECT_FALSE(o.bOk) << c.phone;
    EXPECT_EQ(o.nResult, c.nResult) << c.phone;
    EXPECT_EQ(o.sErr, c.sErr) << c.phone;
  }
  // This has to come before the accepted send below, which fills the form and the country counts.
  EXPECT_TRUE(m_sms.m_lastForm.empty()) << "nothing reached the service";
  EXPECT_EQ(Countries(), "") << "nothing was counted";
  EXPECT_NE(Rejected().find("+6591234567,Cannot send SMS to Singapore (+65)\n"), std::string::npos);

  // A ten-digit number becomes North American for the lookup; the body
  // keeps what the caller wrote.
  const Outcome us = Send("(212) 555-0100", "x", 0, true);
  ASSERT_TRUE(us.bOk) << us.sErr;
  EXPECT_EQ(m_sms.m_lastForm["To"], "(212) 555-0100");
  EXPECT_EQ(Countries(), "+1,US Canada,1,1\n");
  // The longest code wins: +1242 is the Bahamas, not +1.
  ASSERT_TRUE(Send("+12425550100").bOk);
  // The row for +1 still shows one message, so the second send was counted under +1242 alone, at a
  // cost of 9.
  EXPECT_EQ(Countries(), "+1,US Canada,1,1\n+1242,Bahamas,1,9\n");
}

TEST_F(Sms, ACountrysCostLimitStopsSendingThere) {
  // At 9 per message, 55 messages cost 495 and pass, while the 56th would bring the sum to 504 and
  // is refused.
  for (int i = 1; i <= 55; ++i) ASSERT_TRUE(Send("+12425550100").bOk) << i;
  for (int i = 56; i <= 57; ++i) {
    const Outcome o = Send("+12425550100");
    EXPECT_FALSE(o.bOk);
    EXPECT_EQ(o.nResult, TavSmsResult_Refused);
    EXPECT_EQ(o.sErr, "SMS Limit exceeded (contact support): +12425550100");
  }
  // Refused attempts are counted too: 57 times 9 is 513. The sum therefore keeps growing after the
  // limit is reached.
  EXPECT_EQ(Countries(), "+1242,Bahamas,57,513\n");
  EXPECT_EQ(Rejected(), "") << "a cost refusal is not recorded as a rejected number";
  EXPECT_EQ(TavSmsWeeklySent(), 57);
}

TEST_F(Sms, TheServicesErrorAnswersBecomeResultsAndTexts) {
  // Builds the XML error answer of the service. An empty message leaves out the whole Message
  // element, which is how the cases reach the built-in texts.
  auto error = [](const std::string& sCode, const std::string& sMessage) {
    return "<TwilioResponse><RestException><Code>" + sCode + "</Code>" +
           (sMessage.empty() ? "" : "<Message>" + sMessage + "</Message>") +
           "<Status>400</Status></RestException></TwilioResponse>";
  };
  struct Case {
    const char* name;
    int nStatus;
    std::string sBody;
    int nResult;
    std::string sErr;
  };
  const std::string sUk = "+442079460000";
  // The service's own text is used for 21211 but not for 21408, where the country's name takes its
  // place. Errors without a text of their own carry the prefix twice, because the inner text
  // already starts with the same words.
  const std::vector<Case> cases = {
      {"invalid number", 400, error("21211", ""), 1,
       "Cannot send SMS: \"" + sUk + "\" is not a valid phone number"},
      {"invalid number with the service's text", 400, error("21211", "The 'To' number is bad"), 1,
       "Cannot send SMS: The 'To' number is bad"},
      {"region", 400, error("21408", "Permission denied"), 3,
       "Cannot send SMS: We cannot send SMS to UK (+44)"},
      {"unsubscribed", 400, error("21610", ""), 2,
       "Cannot send SMS: Number \"" + sUk +
           "\" is unsubscribed. Please respond with word \"START\" to one of our previous messages"},
      {"a code the table does not list", 400, error("12345", ""), 5,
       "Cannot send SMS: Cannot send SMS to " + sUk + ", status=[400]: ErrCode [12345]"},
      {"empty server error", 500, "", 5,
       "Cannot send SMS: Cannot send SMS to " + sUk + ": unexpected Twilio server response: "},
  };
  for (const Case& c : cases) {
    m_sms.m_nCreateStatus = c.nStatus;
    m_sms.m_sCreateBody = c.sBody;
    const Outcome o = Send(sUk);
    EXPECT_FALSE(o.bOk) << c.name;
    EXPECT_EQ(o.nResult, c.nResult) << c.name;
    EXPECT_EQ(o.sErr, c.sErr) << c.name;
  }
  // All six failures were for one number and leave one row. The row holds the inner text, without
  // the "Cannot send SMS: " that the caller's error gets in front.
  EXPECT_EQ(Rejected(), sUk + ",Cannot send SMS to " + sUk + ": unexpected Twilio server response: \n")
      << "the latest failure of a number replaces the earlier ones";

  // A wrong key: the service's 401 with a code the table does not list.
  m_sms.m_nCreateStatus = 0;
  m_svc.m_headers.SetOutHeader("Authorization", "Basic d3Jvbmc=");
  const Outcome o = Send(sUk);
  EXPECT_EQ(o.nResult, TavSmsResult_Failed);
  EXPECT_EQ(o.sErr, "Cannot send SMS: Cannot send SMS to " + sUk + ", status=[401]: ErrCode [20003]");
}

TEST_F(Sms, TheDeliveryWaitPollsUntilAFinalStatusOrItsTime) {
  m_sms.m_statuses = {"queued", "sent", "sent", "sent", "sent", "sent"};
  Outcome o = Send("+442079460000", "x", 10);
  EXPECT_TRUE(o.bOk) << o.sErr;
  EXPECT_EQ(o.nResult, TavSmsResult_Accepted);
  // The pause doubles from 1 to 4 seconds and then stays there. After 1, 2 and 4 the clock has
  // moved 7 seconds, less than 10, so one more full pause follows and the wait ends at 11. The
  // last pause is not shortened to the 3 seconds left.
  EXPECT_EQ(g_sleeps, (std::vector<int>{1, 2, 4, 4}));
  EXPECT_EQ(m_sms.m_nPolls, 4);

  g_sleeps.clear();
  m_sms.m_nPolls = 0;
  m_sms.m_statuses = {"queued", "sent", "delivered"};
  o = Send("+442079460000", "x", 10);
  EXPECT_TRUE(o.bOk) << o.sErr;
  EXPECT_EQ(o.nResult, TavSmsResult_Delivered);
  // Three statuses take only two pauses. With one poll after each pause, "queued" belongs to the
  // answer to the send itself, and the polls read "sent" and "delivered".
  EXPECT_EQ(g_sleeps, (std::vector<int>{1, 2}));

  // Without a wait one answer is enough.
  g_sleeps.clear();
  o = Send("+442079460000", "x", 0);
  EXPECT_EQ(o.nResult, TavSmsResult_Accepted);
  EXPECT_TRUE(g_sleeps.empty());

  // A stop during the wait ends it.
  g_bStopInSleep = true;
  o = Send("+442079460000", "x", 10);
  EXPECT_FALSE(o.bOk);
  // The result stays Accepted although the call fails, because the service had taken the message
  // before the wait was stopped. A caller must not read this failure as "not sent".
  EXPECT_EQ(o.nResult, TavSmsResult_Accepted);
  EXPECT_EQ(o.sErr, "stopped");
}

TEST_F(Sms, FailedDeliveriesNameTheirReason) {
  struct Case {
    const char* code;
    const char* message;
    int nResult;
    std::string sErr;
  };
  // An empty message brings the built-in text for the code, and so does "Unknown error" for 30008,
  // while any other carrier text is passed on. A code without a built-in text, such as 39999, gets
  // the general sentence with its number.
  const Case cases[] = {
      {"30003", "", 5, "Cannot send SMS: Unreachable destination handset"},
      {"30453", "", 3, " SMS Pumping Protection blocked your call, wait 24 hours before sending again"},
      // A text that says "SMS" itself goes without the prefix.
      {"30008", "Unknown error", 5,
       "Unknown error. Check that the phone you were sending to is turned on and "
       "can receive SMS. Ensure that the phone is not roaming off network. We cannot guarantee "
       "message delivery on roaming phones."},
      {"30008", "Carrier said no", 5, "Cannot send SMS: Carrier said no"},
      {"39999", "", 5, "SMS provider error (code 39999)"},
  };
  for (const Case& c : cases) {
    m_sms.m_statuses = {"queued", "failed"};
    m_sms.m_sErrorCode = c.code;
    m_sms.m_sErrorMessage = c.message;
    // The wait must not be 0 here, since the failed status is only learned by polling.
    const Outcome o = Send("+442079460000", "x", 10);
    EXPECT_FALSE(o.bOk) << c.code;
    EXPECT_EQ(o.nResult, c.nResult) << c.code;
    EXPECT_EQ(o.sErr, c.sErr) << c.code;
  }
}

TEST_F(Sms, StatisticsAndTheRecordsForms) {
  CStr sHtml;
  TavSmsGetStats(sHtml);
  EXPECT_NE(Std(sHtml).find("<tr><td colspan=2>TOTAL</td><td align=right>0</td><td align=right>0</td>"),
            std::string::npos)
      << Std(sHtml);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Send("+442079460000").bOk);
  // Refused before sending, so it adds a row to the table of rejected numbers and none to the
  // countries.
  Send("+6591234567");
  sHtml.Empty();
  TavSmsGetStats(sHtml);
  const std::string s = Std(sHtml);
  EXPECT_NE(s.find("<tr><td>+44</td><td align=right>UK</td><td align=right>3</td><td "
                   "align=right>12</td>"),
            std::string::npos)
      << s;
  // The same report holds both tables, the sent messages by country and the rejected numbers with
  // their reasons.
  EXPECT_NE(s.find("<tr><td>+6591234567</td><td align=left>Cannot send SMS to Singapore (+65)</td>"),
            std::string::npos)
      << s;
  TavSmsResetStats();
  EXPECT_EQ(Countries(), "");
  EXPECT_EQ(Rejected(), "");
  EXPECT_EQ(TavSmsWeeklySent(), 0);

  EXPECT_EQ(Std(TavPhoneNumberLast4digits("+12125550100")), "XXX 0100");
  EXPECT_EQ(Std(TavPhoneNumberLast4digits("123")), "123");

  CStr sTix;
  TavTermErr err;
  CStr sErr;
  {
    // The inner block closes and releases the writer before sTix is read below.
    TAV::CTavAutoPtr<TavStream> pOut;
    TavOpenStrWrite(sTix, pOut);
    ASSERT_TRUE(m_svc.PutTix(*pOut, false, 1, err, sErr)) << Std(sErr);
    pOut->Close(err, sErr);
  }
  // rfind with position 0 can only match at the start, so this checks that the text begins with
  // the tag, spelled exactly so.
  EXPECT_EQ(Std(sTix).rfind("<TwillioService>\n", 0), 0u) << Std(sTix);
  // An empty record, so the values compared below can only have come from the text.
  TwilioService back;
  TAV::CTavAutoPtr<TavStream> pIn;
  TavOpenStrRead(sTix, pIn);
  ASSERT_TRUE(back.GetTix(*pIn, err, sErr)) << Std(sErr) << "\n" << Std(sTix);
  EXPECT_EQ(Std(back.m_url), Std(m_svc.m_url));
  EXPECT_EQ(Std(back.m_method), "POST");
  EXPECT_EQ(Std(back.m_body), Std(m_svc.m_body));
  EXPECT_EQ(Std(back.m_headers.GetInHeader("Content-Type")), "application/x-www-form-urlencoded");
  // Unlike the StrA text, the Tix form carries the authorization header in full, because a record
  // read back must be able to log in.
  EXPECT_EQ(Std(back.m_headers.GetInHeader("Authorization")), "Basic QUMxOnRva2Vu");
}

}  // namespace

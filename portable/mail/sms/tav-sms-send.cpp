// tav-sms-send.cpp: one SMS through the SMS service's REST API, with the
// country test, the delivery wait and the service's error codes
// (tav-sms.h).
//
// Texts and result classes:
//   no leading "+"       "Phone number must start with +CountryCode (such as +1 for USA): " 1
//   leading "+0"         "... (such as +44 for UK), not with +0: "                          1
//   no country           "Cannot send SMS to Country of: " + number                         3
//   country not allowed  "Cannot send SMS to <name> (<code>)"                                3
//   cost limit reached   "SMS Limit exceeded (contact support): " + number                  3
//   transport failures   the HTTP layer's text and kind                           0 (4 polling)
//   error answers        "Cannot send SMS: " + the table's text                    from the table
//   delivery failures    the table's text ("Cannot send SMS: " unless it says "SMS")  table or 5
#include <atomic>
#include <initializer_list>
#include <utility>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-html.h"
#include "portable/formats/tav-tix.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-conn.h"
#include "portable/mail/sms/tav-sms-internal.h"
#include "portable/net/tav-socket.h"

using CStr = TAV::CStringT<char>;

namespace {

// Sends one text message through the service's HTTP interface and turns the outcome into a result
// code, an error kind and a text. TavSendSMSviaTwilio fills the body template, checks the number
// against the country table and counts it under g_csSMS, then releases the lock before it talks to
// the server. Its loop makes the sending request first and, if the caller wants to wait, polls the
// message's address with growing pauses. CTwilioReader extracts fields from the XML answers, and
// GetTwilioErrorInfo maps service codes to results and texts. TwilioService also loads and stores
// its own configuration as a Tix object.
constexpr char kTixTag[] = "TwillioService";
// Shared by refusals made here and by those of the service, so a caller who needs to tell them
// apart must look at the result code instead.
constexpr TavErrType kRefused = TavTErr_Closing;  // kind 9

// One known service error. The text shown comes from m_text if that is set, else from the
// service's own message, else from m_defaultText.
struct TwilioErrorInfo {
  int m_code;
  TavSendSMSResultCode m_result;
  const char* m_text;
  const char* m_defaultText;
};

// Searched from the top by code, and codes missing here are reported as TavSmsResult_Failed. Texts
// may contain %phone% and %country%, which the caller replaces through Filled after the lookup.
const TwilioErrorInfo g_twilio_errors[] = {
    {21211, TavSmsResult_BadNumber, "", "\"%phone%\" is not a valid phone number"},
    {21614, TavSmsResult_BadNumber, "", "\"%phone%\" is not a mobile phone number"},
    {21610, TavSmsResult_Unsubscribed, "",
     "Number \"%phone%\" is unsubscribed. Please respond with word \"START\" to one of our "
     "previous messages"},
    {21408, TavSmsResult_Refused, "We cannot send SMS to %country%",
     "Permission to send an SMS has not been enabled for the region indicated by the 'To' number"},
    {30003, TavSmsResult_Failed, "", "Unreachable destination handset"},
    {30005, TavSmsResult_Failed, "",
     "The destination number you are trying to reach is unknown and may no longer exist"},
    {30006, TavSmsResult_Failed, "", "Landline or unreachable carrier"},
    {30008, TavSmsResult_Failed, "",
     "Unknown error. Check that the phone you were sending to is turned on and can receive SMS. "
     "Ensure that the phone is not roaming off network. We cannot guarantee message delivery on "
     "roaming phones."},
    {30018, TavSmsResult_Refused, "", "Destination carrier requires sender ID pre-registration"},
    {30024, TavSmsResult_Refused, "", "Destination carrier requires sender ID pre-registration"},
    {30453, TavSmsResult_Refused, "",
     " SMS Pumping Protection blocked your call, wait 24 hours before sending again"},
};

// Atomic because it may be replaced while other threads are inside a send.
std::atomic<TavSmsSleepFunc> g_pfnSleep{nullptr};

void Log(ICopyCallbacks* pCallbacks, int nLevel, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(static_cast<eLogLevel>(nLevel), sText, nullptr);
}

// Returns whether the table lists nCode, but sets result and sText in both cases. bShowLog becomes
// true just for an unlisted code that came without a message, where the generated text carries
// nothing but the number.
bool GetTwilioErrorInfo(int nCode, const CStr& sServiceMessage, TavSendSMSResultCode& result,
                        CStr& sText, bool& bShowLog) {
  result = TavSmsResult_Accepted;
  bShowLog = false;
  for (const TwilioErrorInfo& row : g_twilio_errors) {
    if (row.m_code != nCode) continue;
    result = row.m_result;
    // A fixed row text beats the service's message, as for 21408, where the country name is put
    // in. For 30008 the bare message "Unknown error" counts as no message, so the longer advice in
    // the table is used.
    if (row.m_text[0] != '\0')
      sText = row.m_text;
    else if (sServiceMessage.IsEmpty() || (nCode == 30008 && sServiceMessage == "Unknown error"))
      sText = row.m_defaultText;
    else
      sText = sServiceMessage;
    return true;
  }
  result = TavSmsResult_Failed;
  if (sServiceMessage.IsEmpty()) {
    sText.Format("SMS provider error (code %d)", nCode);
    bShowLog = true;
  } else {
    sText = sServiceMessage;
  }
  return false;
}

// Reads leading digits and stops at the first other character, so "30008" gives 30008 and an empty
// string gives 0, which the callers treat as no code. The bound is tested before each step:
// 99999999 may take one more digit, and the result never exceeds 999999999, which fits an int.
int Number(const CStr& s) {
  long long n = 0;
  for (int i = 0; i < s.GetLength() && s[i] >= '0' && s[i] <= '9' && n < 100000000; ++i)
    n = n * 10 + (s[i] - '0');
  return static_cast<int>(n);
}

CStr Printable(const CStr& s, int nMax) { return GfPrintableA(s.Left(nMax)); }

// Takes g_csSMS itself, so it must be called without the lock. The checks in TavSendSMSviaTwilio
// that already hold it write to the map directly.
void Reject(const CStr& sNumber, const CStr& sText) {
  std::lock_guard<std::mutex> lock(g_csSMS);
  g_SMS_RejectedNumbers.SetAt(sNumber, sText);
}

// Reads the text of the children of `sOuter` inside "TwilioResponse".
class CTwilioReader : public CExpatLikeXMLParser {
 public:
  // Keeps pointers to the caller's strings, which must outlive the reader. Both ParseXml methods
  // pass their own members and use the reader as a local, which satisfies this.
  CTwilioReader(const char* pszOuter, std::initializer_list<std::pair<const char*, CStr*>> fields)
      : m_sOuter(pszOuter), m_fields(fields) {}
  // Picks the target string for the text that follows. Matching the whole path keeps a "Status"
  // deeper in the document from overwriting the wanted one. The target is emptied on each match,
  // so a repeated element leaves its last value.
  void onStart(const CStr& sName, const TavXmlAttrMap&) override {
    m_pCurrent = nullptr;
    if (!ElementIs("TwilioResponse/" + m_sOuter + "/" + sName)) return;
    for (const auto& f : m_fields)
      if (sName.CompareNoCase(f.first) == 0) {
        m_pCurrent = f.second;
        m_pCurrent->Empty();
      }
  }
  void onEnd(const CStr&) override { m_pCurrent = nullptr; }
  // Appends because a parser of this kind may deliver the text of one element in several pieces.
  void onCharData(const CStr& sText) override {
    if (m_pCurrent) *m_pCurrent += sText;
  }
  // Success means that the XML could be parsed, not that the wanted fields were there. A
  // well-formed answer of another shape leaves them as they were, so callers have to cope with
  // empty values.
  bool Read(const CStr& sBody, TavTermErr& err, CStr& sErr) {
    CStr sCopy = sBody;
    TAV::CTavAutoPtr<TavStream> pStream;
    TavOpenStrRead(sCopy, pStream);
    return Parse(*pStream, nullptr, err, sErr);
  }

 private:
  CStr m_sOuter;
  std::vector<std::pair<const char*, CStr*>> m_fields;
  CStr* m_pCurrent = nullptr;
};

CStr Filled(CStr sText, const CStr& sNumber, const CStr& sCountry) {
  sText.Replace("%phone%", sNumber.GetRawString());
  sText.Replace("%country%", sCountry.GetRawString());
  return sText;
}

// Loads the pointer once, so the null test and the call see the same function even if
// TavSmsSetSleep runs in between. A false return ends the send with the err and sErr it was given.
bool Sleep(int nSeconds, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (TavSmsSleepFunc pfn = g_pfnSleep.load()) return pfn(nSeconds, pCallbacks, err, sErr);
  return TavSleepSecStoppable(nSeconds, pCallbacks, err, sErr);
}

// Clears whatever the previous exchange left in txn, so the body and the URI have to be set after
// this call. The configured headers are added again for each request, polls included.
void PrepareRequest(TavHttpTxn& txn, const TwilioService& service, const CStr& sMethod) {
  txn.Empty();
  txn.m_sMethodA = sMethod;
  txn.m_reqHeaders.AddHeaders(service.m_headers);
  txn.m_bAddStdHeaders = false;
}

}  // namespace

void TavSmsSetSleep(TavSmsSleepFunc pfn) { g_pfnSleep = pfn; }

// Headers go through GetShortStrA, the form meant for logs. PutTix writes their values in full, so
// its output is no substitute here.
CStr TwilioService::StrA() const {
  CStr s;
  s.Format("m_url=%s m_method=%s m_headers=%s m_body=", m_url.GetRawString(),
           m_method.GetRawString(), m_headers.GetShortStrA().GetRawString());
  return s + GfPrintableA(m_body);
}

bool TwilioService::PutTix(TavStream& stream, bool bWriteAll, int nIndent, TavTermErr& err,
                           CStr& sErr) const {
  CStr sHeaders;
  for (__POSITION* pos = m_headers.GetHeadPosition(); pos;) {
    const auto* p = m_headers.GetNext(pos);
    // The newline goes before each header but the first, so two headers become "A: 1\nB: 2" with
    // no empty line at the end.
    if (!sHeaders.IsEmpty()) sHeaders += "\n";
    sHeaders += p->m_value.m_sNameA + ": " + p->m_value.m_sValueA;
  }
  const CStr sOpen = CStr("<") + kTixTag + ">\n";
  if (!stream.PutStr(sOpen, err, sErr)) return false;
  const std::pair<const char*, const CStr*> fields[] = {
      {"url", &m_url}, {"method", &m_method}, {"headers", &sHeaders}, {"body", &m_body}};
  // Empty fields are skipped unless bWriteAll is set. A write error returns at once, leaving an
  // object without its closing tag in the stream.
  for (const auto& f : fields)
    if ((bWriteAll || !f.second->IsEmpty()) &&
        !PutTixCStringA(stream, f.first, nIndent, *f.second, err, sErr))
      return false;
  return stream.PutStr(CStr("</") + kTixTag + ">\n", err, sErr);
}

// Reads fields in any order up to the closing tag. Fields absent from the stream keep their
// present values, and a failure part way can leave some members already changed.
bool TwilioService::GetTix(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(stream, kTixTag, err, sErr)) return false;
  const CStr sClose = CStr("</") + kTixTag + ">";
  CStr sHeaders;
  bool bHaveHeaders = false;
  for (;;) {
    CStr sToken;
    bool bQuoted = false;
    if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
    if (bQuoted) {
      err = TavTErr_Failure;
      sErr = "string where token expected: " + sToken;
      return false;
    }
    if (sToken.IsEmpty()) {
      sErr = "Unexpected EOF";
      continue;
    }
    if (sToken == sClose) break;
    CStr* pField = sToken == "url"       ? &m_url
                   : sToken == "method"  ? &m_method
                   : sToken == "headers" ? &sHeaders
                   : sToken == "body"    ? &m_body
                                         : nullptr;
    // Unknown fields are skipped with their values, so a record with additional fields still
    // loads.
    if (!pField) {
      if (!GetTixSkip(stream, sToken.GetRawString(), err, sErr)) return false;
      continue;
    }
    if (!GetTixCStringA(stream, *pField, err, sErr)) return false;
    if (pField == &sHeaders) bHaveHeaders = true;
  }
  // Headers are collected in a local string and parsed after the closing tag, so an object without
  // a "headers" field leaves m_headers untouched.
  if (bHaveHeaders) m_headers.ParseLinesSimple(sHeaders);
  return true;
}

bool TwilioErrorResponse::ParseXml(const CStr& sBody, TavTermErr& err, CStr& sErr) {
  CTwilioReader r("RestException", {{"Code", &m_code},
                                    {"Message", &m_message},
                                    {"MoreInfo", &m_moreInfo},
                                    {"Status", &m_status}});
  return r.Read(sBody, err, sErr);
}

bool TwilioMessageResponse::ParseXml(const CStr& sBody, TavTermErr& err, CStr& sErr) {
  CTwilioReader r("Message", {{"Sid", &m_sid},
                              {"Status", &m_status},
                              {"ErrorMessage", &m_errorMessage},
                              {"ErrorCode", &m_errorCode},
                              {"Uri", &m_uri}});
  return r.Read(sBody, err, sErr);
}

// Gives "XXX 0000" for "+442079460000". Exactly four characters still get the prefix, so "1234"
// becomes "XXX 1234".
CStr TavPhoneNumberLast4digits(const CStr& phone) {
  if (phone.GetLength() < 4) return phone;
  return "XXX " + phone.Right(4);
}

// Works in stages: body, country test, cost limit, request, then polling. The later stages depend
// on the earlier ones having filled sNumber, country and sCode. After an exchange, txn holds the
// latest one, which is the last poll if there was any.
bool TavSendSMSviaTwilio(const TwilioService& service, const CStr& phone, bool bImplyUsNumber,
                         const CStr& text, int nWaitDeliverySec, TavHttpTxn& txn,
                         TavSendSMSResultCode& result, ICopyCallbacks* pCallbacks, TavTermErr& err,
                         CStr& sErr) {
  result = TavSmsResult_None;
  CStr sNumber = phone;
  sNumber.Trim();

  CStr sBody = service.m_body;
  sBody.Replace("%phone%", QzEncodeFormValue(sNumber).GetRawString());
  CStr sText = text;
  while (sText.GetLength() >= 3 && sText.Left(3) == "\xEF\xBB\xBF") sText = sText.Mid(3);
  // Carriage returns are removed first so that "\r\n" and "\n" both end up as "\r\n". Without that
  // step an existing "\r\n" would turn into "\r\r\n".
  sText.Replace("\r", "");
  sText.Replace("\n", "\r\n");
  sBody.Replace("%text%", QzEncodeFormValue(sText).GetRawString());
  Log(pCallbacks, 2, "Send SMS to " + sNumber + ": " + GfPrintableA(sBody));

  // Separators are dropped just for counting, so "(212) 555-0100" counts as ten digits and is
  // taken as a US number. Nine or eleven digits do not qualify and are refused below for the
  // missing "+".
  if (bImplyUsNumber && (sNumber.IsEmpty() || sNumber[0] != '+')) {
    CStr sDigits = sNumber;
    for (const char* psz : {" ", "-", "(", ")"}) sDigits.Replace(psz, "");
    bool bTen = sDigits.GetLength() == 10;
    for (int i = 0; bTen && i < 10; ++i) bTen = sDigits[i] >= '0' && sDigits[i] <= '9';
    if (bTen) {
      const CStr sUs = "+1" + sNumber;
      Log(pCallbacks, 2, "  Implied US phone number: " + phone + " -> " + sUs);
      sNumber = sUs;
    }
  }

  TavSmsCountry country;
  CStr sCode;
  {
    // A unique_lock, because refuse has to release it before logging: the log callback is the
    // caller's code and should not run while the module state is locked.
    std::unique_lock<std::mutex> lock(g_csSMS);
    if (g_SMS_Countries.GetCount() == 0) TavInitSMScountries();
    // Records the refusal while the lock is still held and returns false, so each check can end
    // the send with a single return statement.
    auto refuse = [&](TavSendSMSResultCode eResult, const CStr& sWhy, bool bLog) {
      err = kRefused;
      sErr = sWhy;
      result = eResult;
      g_SMS_RejectedNumbers.SetAt(sNumber, sErr);
      lock.unlock();
      if (bLog) Log(pCallbacks, 1, sErr);
      return false;
    };
    if (sNumber.IsEmpty() || sNumber[0] != '+')
      return refuse(TavSmsResult_BadNumber,
                    "Phone number must start with +CountryCode (such as +1 for USA): " + sNumber,
                    false);
    if (sNumber.GetLength() >= 2 && sNumber[1] == '0')
      return refuse(TavSmsResult_BadNumber,
                    "Phone number must start with +CountryCode (such as +44 for UK), not with +0: " +
                        sNumber,
                    false);
    // Finds the longest code that starts the number. "+16715550100" matches "+1" and then "+1671",
    // and ends as Guam whatever order the map yields them in.
    const TAV::CRBMap<CStr, TavSmsCountry>::CPair* pBest = nullptr;
    for (__POSITION* pos = g_SMS_Countries.GetHeadPosition(); pos;) {
      const auto* p = g_SMS_Countries.GetNext(pos);
      if (StrLeftEqNoCase(sNumber, p->m_key) &&
          (!pBest || p->m_key.GetLength() > pBest->m_key.GetLength()))
        pBest = p;
    }
    if (!pBest)
      return refuse(TavSmsResult_Refused, "Cannot send SMS to Country of: " + sNumber, true);
    if (!pBest->m_value.m_allowed)
      return refuse(TavSmsResult_Refused,
                    "Cannot send SMS to " + pBest->m_value.m_name + " (" + pBest->m_key + ")",
                    true);
    // Looked up again because the loop gave a const pair. The key comes from the same map under
    // the same lock, so the entry is there.
    auto* pEntry = g_SMS_Countries.Lookup(pBest->m_key);
    pEntry->m_value.m_total += pEntry->m_value.m_cost;
    pEntry->m_value.m_count += 1;
    ++g_nTotalSmsSent;
    ++g_nWeeklySmsSent;
    if (g_WeeklySmsCountStartedTime.IsNull()) g_WeeklySmsCountStartedTime = CTime::GetCurrentTime();
    // Copied so that the cost test and the messages below can run without the lock. The copy's
    // total includes this message, and concurrent sends each see their own total.
    country = pEntry->m_value;
    sCode = pEntry->m_key;
  }
  const CStr sCountry = country.m_name + " (" + sCode + ")";
  CStr sLine;
  sLine.Format("Send SMS to Code %s: cost=%d total=%d", sCode.GetRawString(), country.m_cost,
               country.m_total);
  Log(pCallbacks, 2, sLine);
  // At cost 4 and limit 2000, a total of 1996 passes and 2000 does not. The message has been
  // counted by now, so further attempts keep raising the total until a reset.
  if (country.m_total >= country.m_limit) {
    sLine.Format("SMS Cost Exceeded Limit Code=%s Country=%s Number=%s: count=%d total=%d limit=%d",
                 sCode.GetRawString(), country.m_name.GetRawString(), sNumber.GetRawString(),
                 country.m_count, country.m_total, country.m_limit);
    Log(pCallbacks, 0, sLine);
    err = kRefused;
    sErr = "SMS Limit exceeded (contact support): " + sNumber;
    result = TavSmsResult_Refused;
    return false;
  }

  TavHttpConnectoid target;
  target.m_sUrlA = service.m_url;
  target.m_bKeepCookies = false;
  target.m_nConnectTimeoutSec = 5;
  target.m_nSendTimeoutSec = 90;
  target.m_nRecvTimeoutSec = 90;
  target.m_nRecvTimeoutAfterFirstByteSec = 120;
  PrepareRequest(txn, service, service.m_method);
  // Must follow PrepareRequest, which empties txn and would discard the body.
  txn.m_sSendBodyStrA = sBody;
  TavHttpConnection conn;
  if (!TavHttpOpenConn(target, conn, txn, pCallbacks, err, sErr)) return false;

  const CTime tStart = CTime::GetCurrentTime();
  int nDelay = 1;
  // Pass 0 is the sending request and later passes are status polls over the same connection. Both
  // kinds of answer go through the same checks.
  for (int nAttempt = 0;; ++nAttempt) {
    // Network errors and stop requests end the send here, with result still None on the first pass
    // and Accepted during polling. Other failures go on to the status test, where the answer's
    // body may explain them.
    if (!TavHttpSendReceive(conn, txn, err, sErr) && (TavErrNetwork(err) || TavErrFullStop(err)))
      return false;
    sLine.Format("Send SMS: #%d HTTP response %d: %s", nAttempt, txn.m_nStatus,
                 GfPrintableA(txn.m_sRecvBodyStrA).GetRawString());
    Log(pCallbacks, 5, sLine);
    const CStr& sAnswer = txn.m_sRecvBodyStrA;

    if (txn.m_nStatus != 200 && txn.m_nStatus != 201) {
      TwilioErrorResponse answer;
      TavTermErr errXml;
      CStr sXmlErr, sWhy;
      if (answer.ParseXml(sAnswer, errXml, sXmlErr)) {
        const int nCode = Number(answer.m_code);
        bool bShowLog = false;
        if (!GetTwilioErrorInfo(nCode, answer.m_message, result, sWhy, bShowLog)) {
          // The table did not list the code, so the text is built anew with the number and status.
          // Code 0 covers XML that parsed but held no usable error code, and then the start of the
          // answer is quoted instead.
          if (nCode != 0)
            sWhy.Format("Cannot send SMS to %s, status=[%s]: ErrCode [%d]", sNumber.GetRawString(),
                        answer.m_status.GetRawString(), nCode);
          else
            sWhy.Format("Cannot send SMS to %s: unexpected Twilio server response: %s",
                        sNumber.GetRawString(), Printable(sAnswer, 500).GetRawString());
          if (bShowLog) Log(pCallbacks, 0, "ERR Send SMS: " + sWhy);
        }
        sWhy = Filled(sWhy, sNumber, sCountry);
      } else {
        sWhy.Format("Cannot parse Twilio server response: %s: %s", sXmlErr.GetRawString(),
                    Printable(sAnswer, 200).GetRawString());
        Log(pCallbacks, 1, "ERR Send SMS: " + sWhy);
      }
      err = kRefused;
      Reject(sNumber, sWhy);
      sErr = "Cannot send SMS: " + sWhy;
      return false;
    }

    TwilioMessageResponse answer;
    TavTermErr errXml;
    CStr sXmlErr;
    if (!answer.ParseXml(sAnswer, errXml, sXmlErr)) {
      CStr sWhy;
      sWhy.Format("ERR Send SMS: Cannot parse Twilio server response: %s: %s",
                  sXmlErr.GetRawString(), Printable(sAnswer, 1000).GetRawString());
      Log(pCallbacks, 1, sWhy);
      err = kRefused;
      Reject(sNumber, "Sending to " + country.m_name + " at " + sCode + ": " + sWhy);
      sErr = "Cannot send SMS: " + sXmlErr;
      return false;
    }
    if (answer.m_status == "delivered" || answer.m_status == "read") {
      result = TavSmsResult_Delivered;
      return true;
    }
    if (answer.m_status == "undelivered" || answer.m_status == "failed" ||
        answer.m_status == "canceled") {
      sLine.Format("ERR Send SMS: cannot send SMS, status=[%s]: %s", answer.m_status.GetRawString(),
                   Printable(sAnswer, 1000).GetRawString());
      Log(pCallbacks, 1, sLine);
      const int nCode = Number(answer.m_errorCode);
      CStr sWhy;
      bool bShowLog = false;
      // Unlike the branch for HTTP errors, this one keeps the text chosen by GetTwilioErrorInfo
      // and writes the additional log line just when the service gave no message of its own.
      if (!GetTwilioErrorInfo(nCode, answer.m_errorMessage, result, sWhy, bShowLog) && bShowLog) {
        sLine.Format("ERR Send SMS: cannot send SMS, status=[%s]: Twilio error code [%d]: %s",
                     answer.m_status.GetRawString(), nCode, Printable(sAnswer, 1000).GetRawString());
        Log(pCallbacks, 0, sLine);
      }
      sWhy = Filled(sWhy, sNumber, sCountry);
      err = kRefused;
      Reject(sNumber, sWhy);
      // Avoids saying it twice: "We cannot send SMS to UK (+44)" stays as it is, while "Landline
      // or unreachable carrier" gets the prefix.
      sErr = sWhy.Find("SMS") >= 0 ? sWhy : "Cannot send SMS: " + sWhy;
      return false;
    }
    // Any other status means the service has taken the message. Setting this before the wait keeps
    // the result at Accepted if the sleep is stopped or a later poll cannot be completed.
    result = TavSmsResult_Accepted;
    const int64_t nElapsed = CTime::GetCurrentTime().GetTime() - tStart.GetTime();
    // Elapsed time is tested before a pause, not during it, so the wait can overrun. With 5
    // seconds allowed, the pauses of 1, 2 and 4 seconds end the wait at about 7.
    if (nWaitDeliverySec <= 0 || answer.m_uri.IsEmpty() || nElapsed >= nWaitDeliverySec) {
      // TavHttpSendReceive may have left an error that was not fatal, and success must not be
      // returned with it still set.
      err = TavTErr_None;
      sErr.Empty();
      return true;
    }
    if (!Sleep(nDelay, pCallbacks, err, sErr)) return false;
    if (nDelay < 4) nDelay *= 2;
    PrepareRequest(txn, service, "GET");
    // Set after PrepareRequest for the same reason as the body. The address comes from the latest
    // answer, and an answer without one has already ended the loop above.
    txn.m_sUriA = answer.m_uri;
  }
}

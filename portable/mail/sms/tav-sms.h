// tav-sms.h: short messages through an SMS service's REST API (Twilio's
// message resource), with the country table that decides where messages
// may go and what they may cost, and the statistics of what was sent and
// refused.
//
//   TwilioService svc;  // the caller's configuration: URL, method, headers,
//                       // body template with "%phone%" and "%text%"
//   TavSendSMSResultCode result;
//   TavHttpTxn txn;
//   if (!TavSendSMSviaTwilio(svc, "+44 20 7946 0000", false, "Your code: 123456",
//                            0, txn, result, pCallbacks, err, sErr)) ...
//
// No endpoint, account or key is built in: the record is configuration.
// Its headers (the service's Authorization among them) never reach a log:
// `StrA` writes secret headers as "[redacted]".
//
// Costs, totals and limits are whole numbers of one unit that is only
// added and compared. The country table is filled by the first send after
// start or after a reset; every message that passes the country test is
// counted, also when it is then refused for its cost or fails.
//
// Thread-safety: every function may be called from any thread; the module
// state is guarded by one lock, never held during the network exchange.
// A send blocks for the exchange and the delivery wait.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"
#include "portable/streams/tav-stream.h"

// The request a send makes.
class TwilioService {
 public:
  // "m_url=.. m_method=.. m_headers=.. m_body=" and the printable body.
  TAV::CStringT<char> StrA() const;
  // The Tix object "TwillioService" with "url", "method", "headers" (one
  // "name: value" line per header) and "body"; with `bWriteAll` false only
  // the fields that are not empty.
  bool PutTix(TavStream& stream, bool bWriteAll, int nIndent, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_url;     // the message-creation endpoint
  TAV::CStringT<char> m_method;  // the sending request's method
  CTavHttpHeaders m_headers;     // sent with every request of an exchange
  TAV::CStringT<char> m_body;    // template: "%phone%" and "%text%" replaced
};

enum TavSendSMSResultCode : int {
  TavSmsResult_None = 0,          // not sent, transport failure or unreadable answer
  TavSmsResult_BadNumber = 1,     // malformed, invalid or not a mobile number
  TavSmsResult_Unsubscribed = 2,  // the recipient unsubscribed
  TavSmsResult_Refused = 3,       // country, cost limit, region, registration or traffic
  TavSmsResult_Accepted = 4,      // accepted, delivery not confirmed (yet)
  TavSmsResult_Failed = 5,        // not delivered, or an error the table does not list
  TavSmsResult_Delivered = 6,     // delivered or read
};

// An error answer's "RestException" fields.
struct TwilioErrorResponse {
  TAV::CStringT<char> m_code, m_message, m_moreInfo, m_status;
  bool ParseXml(const TAV::CStringT<char>& sBody, TavTermErr& err, TAV::CStringT<char>& sErr);
};

// A message answer's "Message" fields.
struct TwilioMessageResponse {
  TAV::CStringT<char> m_status, m_errorCode, m_errorMessage, m_uri, m_sid;
  bool ParseXml(const TAV::CStringT<char>& sBody, TavTermErr& err, TAV::CStringT<char>& sErr);
};

// Sends `text` to `phone`; true when the service accepted (result 4) or
// delivered (result 6) it. `bImplyUsNumber` makes a ten-digit number
// without "+" a North American one; `nWaitDeliverySec` > 0 polls the
// message resource for its delivery report (waits of 1, 2, 4, 4 ... s,
// stoppable through the callbacks) until that many seconds have passed.
// Every refusal and failure found here is kind 9; the texts and result
// classes are in the implementation file.
bool TavSendSMSviaTwilio(const TwilioService& service, const TAV::CStringT<char>& phone,
                         bool bImplyUsNumber, const TAV::CStringT<char>& text,
                         int nWaitDeliverySec, TavHttpTxn& txn, TavSendSMSResultCode& result,
                         ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// "XXX " and the last four characters (a shorter number unchanged).
TAV::CStringT<char> TavPhoneNumberLast4digits(const TAV::CStringT<char>& phone);

// ---------------------------------------------------------------------------
// Countries and statistics

// One country of the table.
struct TavSmsCountry {
  using tav_relocatable = std::true_type;  // a string and plain values
  TavSmsCountry() = default;
  TavSmsCountry(int nAllowed, const char* pszName, int nCost, int nLimit)
      : m_allowed(nAllowed != 0), m_name(pszName), m_cost(nCost), m_limit(nLimit) {}
  bool m_allowed = false;
  TAV::CStringT<char> m_name;
  int m_cost = 0;
  int m_count = 0;  // messages counted since the table was filled
  int m_total = 0;  // their summed cost
  int m_limit = 0;  // the total at or above which sending is refused
};

// Fills the table (185 countries). REQUIRES: the module lock held
// (`TavSendSMSviaTwilio` calls it).
void TavInitSMScountries();
// Appends the HTML statistics (countries counted, rejected numbers).
void TavSmsGetStats(TAV::CStringT<char>& sHtml);
// The country statistics "code,name,count,total" and the rejected numbers
// "number,text", one line each.
void TavSmsGetStatsAsCSV(TAV::CStringT<char>& sCountries, TAV::CStringT<char>& sRejected);
// Starts a new counting period: both tables emptied, the weekly count 0.
void TavSmsResetStats();
// The counters: since start, and since the last reset.
int64_t TavSmsTotalSent();
int32_t TavSmsWeeklySent();

// Replaces the delivery wait's sleep (tests; null: a stoppable sleep).
using TavSmsSleepFunc = bool (*)(int nSeconds, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);
void TavSmsSetSleep(TavSmsSleepFunc pfn);

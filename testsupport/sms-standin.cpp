// sms-standin.cpp: the SMS service stand-in (sms-standin.h).
#include "testsupport/sms-standin.h"

#include "testsupport/standin-form.h"

namespace zemo::test {
namespace {

// Plays a message API with two calls, a POST that creates a message and GETs that poll its status.
// Requests enter through one wildcard route, must carry the expected authorization, and then step
// through m_statuses: creation answers its first entry, polls the following ones. Replies are
// built from public fields that the test sets beforehand.
std::string S(const TAV::CStringT<char>& s) { return std::string(s.GetRawString(), s.GetLength()); }

}  // namespace

CSmsStandin::CSmsStandin() : CStandinServer("SMS") {
  SetRoute("*", [this](CStandinRequest& r) { return Route(r); });
}

std::string CSmsStandin::Url() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + "/2010-04-01/Accounts/AC1/Messages";
}

std::string CSmsStandin::MessageXml(const std::string& sStatus) const {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<TwilioResponse><Message><Sid>SM1</Sid>"
         "<Status>" + sStatus + "</Status><ErrorCode>" + m_sErrorCode + "</ErrorCode>"
         "<ErrorMessage>" + m_sErrorMessage + "</ErrorMessage><Uri>" + kMessagePath +
         "</Uri></Message></TwilioResponse>";
}

bool CSmsStandin::Route(CStandinRequest& r) {
  const std::string sMethod = S(r.txn.m_sMethodA);
  r.txn.m_outHeaders.SetOutHeader("Content-Type", "application/xml");
  // Copied before the authorization check, so a request refused with 401 leaves its headers here
  // too.
  for (const char* psz : {"authorization", "date", "user-agent", "connection", "host"})
    m_lastHeaders[psz] = r.Header(psz);
  if (r.Header("authorization") != m_sAuthorization) {
    return r.Reply(401, "Unauthorized",
                   "<TwilioResponse><RestException><Code>20003</Code><Message>Authenticate"
                   "</Message><Status>401</Status></RestException></TwilioResponse>");
  }
  if (sMethod == "POST" && r.sPath == "/2010-04-01/Accounts/AC1/Messages") {
    m_lastForm = StandinFormFields(r.txn.m_sRecvBodyStrA);
    m_sLastBody = S(r.txn.m_sRecvBodyStrA);
    // Polling restarts at the second entry, because the creation answer uses the first; m_statuses
    // must not be empty.
    m_nNext = 1;
    if (m_nCreateStatus != 0)
      return r.Reply(m_nCreateStatus, m_nCreateStatus >= 500 ? "Server Error" : "Bad Request",
                     m_sCreateBody);
    return r.Reply(201, "Created", MessageXml(m_statuses.front()));
  }
  if (sMethod == "GET" && r.sPath == kMessagePath) {
    ++m_nPolls;
    // With three statuses, polls 1, 2 and 3 read indexes 1, 2 and 2; with one status the index
    // stays 0.
    const std::string sStatus = m_statuses[std::min(m_nNext, m_statuses.size() - 1)];
    ++m_nNext;
    return r.Reply(200, "OK", MessageXml(sStatus));
  }
  return r.Reply(404, "Not Found", "<TwilioResponse/>");
}

}  // namespace zemo::test

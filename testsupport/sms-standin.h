// sms-standin.h: a stand-in for the SMS service's REST API (Twilio's
// message resource), which lies outside the system.
//
//   CSmsStandin sms;
//   ASSERT_TRUE(sms.Start());
//   svc.m_url = sms.Url();  // POST creates a message
//   sms.m_statuses = {"queued", "sent", "delivered"};  // create, then polls
//
// Routes (one port on 127.0.0.1, chosen by the kernel):
//   POST /2010-04-01/Accounts/AC1/Messages: needs "Authorization" equal to
//        `m_sAuthorization` (else 401 with error code 20003); the form's
//        "To" and "Body" are recorded; the answer is `m_nCreateStatus` with
//        `m_sCreateBody` when that is set, else 201 and a message answer
//        whose Status is the first of `m_statuses`.
//   GET  /2010-04-01/Accounts/AC1/Messages/SM1: the next of `m_statuses`
//        (the last repeats), with `m_sErrorCode` and `m_sErrorMessage`.
//
// Thread-safety: configure before the client sends; the recorded values
// are read after it returns.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CSmsStandin : public CStandinServer {
 public:
  CSmsStandin();
  // The message-creation URL.
  std::string Url() const;
  static constexpr const char* kMessagePath = "/2010-04-01/Accounts/AC1/Messages/SM1";

  std::string m_sAuthorization = "Basic QUMxOnRva2Vu";
  int m_nCreateStatus = 0;
  std::string m_sCreateBody;
  std::vector<std::string> m_statuses = {"queued"};
  std::string m_sErrorCode, m_sErrorMessage;

  // Recorded.
  std::map<std::string, std::string> m_lastForm;
  std::string m_sLastBody;
  std::map<std::string, std::string> m_lastHeaders;
  int m_nPolls = 0;

 private:
  bool Route(CStandinRequest& r);
  std::string MessageXml(const std::string& sStatus) const;
  size_t m_nNext = 0;
};

}  // namespace zemo::test

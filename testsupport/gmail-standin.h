// gmail-standin.h: a stand-in for Google's mail API (the "send" method's
// upload form), which lies outside the system.
//
//   CGmailStandin api;
//   ASSERT_TRUE(api.Start());
//   TavSetGmailApiUrl(api.Url());
//   api.m_sToken = "access-2";  // the token it accepts
//
// POST /upload/gmail/v1/users/me/messages/send with "Authorization:
// Bearer <m_sToken>" and "Content-Type: message/rfc822" records the
// message and answers 200 {"id":"m1"}; another token gets 401 with the
// API's error object. `m_nFail` answers that status (with an error object)
// to every upload instead.
#pragma once

#include <string>
#include <vector>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CGmailStandin : public CStandinServer {
 public:
  CGmailStandin();
  std::string Url() const;  // "http://127.0.0.1:<port>"

  std::string m_sToken = "access-2";
  int m_nFail = 0;
  // Recorded.
  std::vector<std::string> m_messages;
  std::vector<std::string> m_tokens;  // the bearer token of each upload

 private:
  bool Route(CStandinRequest& r);
};

}  // namespace zemo::test

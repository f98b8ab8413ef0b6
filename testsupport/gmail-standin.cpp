// gmail-standin.cpp: the mail API stand-in (gmail-standin.h).
#include "testsupport/gmail-standin.h"

namespace zemo::test {

CGmailStandin::CGmailStandin() : CStandinServer("Gmail") {
  SetRoute("*", [this](CStandinRequest& r) { return Route(r); });
}

std::string CGmailStandin::Url() const { return "http://127.0.0.1:" + std::to_string(Port()); }

bool CGmailStandin::Route(CStandinRequest& r) {
  r.txn.m_outHeaders.SetOutHeader("Content-Type", "application/json");
  if (r.sPath != "/upload/gmail/v1/users/me/messages/send" ||
      std::string(r.txn.m_sMethodA.GetRawString()) != "POST")
    return r.Reply(404, "Not Found", "{}");
  const std::string sAuth = r.Header("authorization");
  m_tokens.push_back(sAuth.rfind("Bearer ", 0) == 0 ? sAuth.substr(7) : sAuth);
  if (m_nFail != 0)
    return r.Reply(m_nFail, "Refused",
                   "{\"error\":{\"code\":" + std::to_string(m_nFail) +
                       ",\"message\":\"Backend Error\",\"status\":\"UNAVAILABLE\"}}");
  if (sAuth != "Bearer " + m_sToken)
    return r.Reply(401, "Unauthorized",
                   "{\"error\":{\"code\":401,\"message\":\"Invalid Credentials\","
                   "\"status\":\"UNAUTHENTICATED\",\"errors\":[{\"reason\":\"authError\"}]}}");
  if (r.Header("content-type") != "message/rfc822")
    return r.Reply(400, "Bad Request", "{\"error\":{\"code\":400,\"message\":\"type\"}}");
  m_messages.emplace_back(r.txn.m_sRecvBodyStrA.GetRawString(), r.txn.m_sRecvBodyStrA.GetLength());
  return r.Reply(200, "OK", "{\"id\":\"m1\",\"threadId\":\"t1\"}");
}

}  // namespace zemo::test

// mediator-standin-webui.cpp: the management site's login route.
#include "testsupport/mediator-standin-webui.h"

#include "portable/formats/tav-url.h"

namespace zemo::test {

// Both form fields must match and the method must be POST, otherwise the refusal text is sent. The
// known pair gets the session and device ids as a form-style list. The device id is form-encoded
// because its default "D 7&8" holds an '&' that would otherwise end the value early.
void AttachManageSiteRoutes(CStandinServer& server, const CManageSiteLogin& login,
                            const std::string& sPrefix) {
  server.SetRoute(sPrefix + "/manage-login", [&login](CStandinRequest& r) {
    TavFormDataMap form;
    TavTermErr e;
    TAV::CStringT<char> sWhy;
    ParseFormData(r.txn.m_sRecvBodyStrA, form, e, sWhy);
    const bool bOk = r.txn.m_sMethodA == "POST" && form["userid"] == login.sUserId.c_str() &&
                     form["password"] == login.sPassword.c_str();
    if (!bOk) return r.Reply(200, "OK", "login refused\n");
    return r.Reply(200, "OK",
                   "  med_session_id=" + login.sSessionId + "&qztp_deviceid=" +
                       std::string(QzEncodeFormValue(login.sDeviceId.c_str()).GetRawString()) +
                       "\n");
  });
}

}  // namespace zemo::test

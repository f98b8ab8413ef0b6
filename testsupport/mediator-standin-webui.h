// mediator-standin-webui.h: the management site's routes that the server's
// web interface calls, for a `CStandinServer`:
//   "<prefix>/manage-login"  POST form "userid", "password", ...: for the known
//                    pair the body "med_session_id=<id>&qztp_deviceid=<dev>",
//                    for any other "login refused" (status 200, as a site
//                    page would answer).
#pragma once

#include <string>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

struct CManageSiteLogin {
  std::string sUserId, sPassword;
  std::string sSessionId = "S-manage-1", sDeviceId = "D 7&8";
};

// `login` must outlive the server. `sPrefix` is the path of the site's
// manage URL ("/manage" for "http://127.0.0.1:<port>/manage").
void AttachManageSiteRoutes(CStandinServer& server, const CManageSiteLogin& login,
                            const std::string& sPrefix = "/manage");

}  // namespace zemo::test

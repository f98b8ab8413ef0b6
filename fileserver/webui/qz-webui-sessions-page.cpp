// qz-webui-sessions-page.cpp: the "Sessions" page, the client sessions
// connected to the file server now, grouped by user in ascending order of
// the user id. Locks follow the registry's order (qz-server-sessions.h):
// the table lock alone to copy a user's reference, the user's lock alone
// to copy its session references, then one session lock at a time.
#include <set>
#include <string>
#include <vector>

#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr SessionRow(const CStr& sUser, QmDirectOrReceiverSession& s) {
  QzCritSecLock hold(s.SessionLock, "/connect_status");
  CStr sRow;
  sRow.Format("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s %s</td></tr>\n",
              MakeHtmlTextA(sUser).GetRawString(), MakeHtmlTextA(s.SessionId).GetRawString(),
              MakeHtmlTextA(s.PeerAddress).GetRawString(),
              MakeHtmlTextA(s.ClientComputer).GetRawString(),
              MakeHtmlTextA(s.LastVerb).GetRawString(), MakeHtmlTextA(s.LastUri).GetRawString());
  return sRow;
}

}  // namespace

bool QzWebIfaceHttpConnectServer::ServeConnectStatus(TavHttpServerTxn& txn, CPageArgs& a,
                                                     vSocket& sock, TavTermErr& err, CStr& sErr) {
  std::set<std::string> ids;
  {
    QzCritSecLock hold(g_file_server_users_lock, "/connect_status");
    for (__POSITION* pos = g_file_server_users.GetStartPosition(); pos != nullptr;)
      ids.insert(g_file_server_users.GetNextKey(pos).GetRawString());
  }
  CStr sRows;
  for (const std::string& sId : ids) {
    CRefCountingPtr<QmDirectOrReceiverUser> spUser;
    {
      QzCritSecLock hold(g_file_server_users_lock, "/connect_status");
      if (!g_file_server_users.Lookup(sId.c_str(), spUser)) continue;
    }
    std::vector<CRefCountingPtr<QmDirectOrReceiverSession>> sessions;
    {
      QzCritSecLock hold(spUser->UserLock, "/connect_status");
      for (__POSITION* pos = spUser->Sessions.GetStartPosition(); pos != nullptr;)
        sessions.push_back(spUser->Sessions.GetNextValue(pos));
    }
    for (auto& sp : sessions)
      if (sp) sRows += SessionRow(sId.c_str(), *sp);
  }
  QzWebVars vars;
  AddWebUINotifications(g_server, vars);
  vars.SetAt("connect_user_list", sRows);
  return ServeTemplate(txn, a.sFolder, "/connect_status.html", "", true, vars, sock, err, sErr);
}

// zm-client-actions.h: the client actions relay. A program of the user
// (the file explorer, the share program, the server's tools, a second
// start of the client itself) hands a named action with its parameters to
// the running client `zemo`.
//
//   socket  $XDG_RUNTIME_DIR/zemo/client.sock  (folder 0700, socket 0600;
//           the receiver serves only callers of its own user id)
//   file    "client_action" in the client's profile: the action of a sender
//           that found no client; the client takes it at launch
//
// One message per connection, lines of text ending in "\n":
//   "ZemoClientActionName=<name>"
//   "ZemoClientActionParams.<key>=<value>"     (any number)
//   ""                                         (the end)
// A value's "%", "\n" and "\r" travel as "%25", "%0A", "%0D", and a key's
// "=" as "%3D". The receiver
// answers "ok\n" once it has taken the action. The file holds the same
// lines.
//
// Thread-safety: the sender functions are plain; one `ZmClientActionsReceiver`
// is driven by one thread (the client's main thread).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

enum EnZemoClientAction {
  enZemoClientAction_ShowDashboard = 0,
  enZemoClientAction_SetupAccount = 1,
  enZemoClientAction_LogOff = 2,
  enZemoClientAction_ShareFolder = 3,
  enZemoClientAction_CreatePublicLinkToFile = 4,
  enZemoClientAction_RDP = 5,
  enZemoClientAction_VNC = 6,
  enZemoClientAction_Unknown = 7,
  enZemoClientAction_ReloadServerSettings = 8,
};

using ZmClientActionParams = std::map<std::string, std::string>;

// The action table: name (compared case-sensitively) and number.
const std::vector<std::pair<const char*, int>>& ZmClientActionsDescr();
// The number of `sName`, 7 when it is not in the table.
int ZmFindClientActionByName(const std::string& sName);

// "$XDG_RUNTIME_DIR/zemo"; empty without XDG_RUNTIME_DIR.
std::string ZmClientActionsFolder();
std::string ZmClientActionsSocketPath();

// Message form (see above).
std::string ZmEncodeClientAction(const std::string& sName, const ZmClientActionParams& params);
// False for a text without the name line.
bool ZmDecodeClientAction(const std::string& sText, std::string& sName,
                          ZmClientActionParams& params);

// Hands the action to the running client. False with the reason: an
// unknown name ("ZemoClientActions: unknown action <name>", checked before
// anything is sent), no client listening, or no answer.
bool ZmSendClientAction(const std::string& sName, const ZmClientActionParams& params,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// The sender's whole road: to the running client, else the action written
// to "client_action" in `sProfile` (owner-only, through a temporary file)
// and the client started (`sClientExe`; empty: "zemo" on the PATH). False
// with "Failed to run the Zemo app: <reason>" when it cannot be started.
bool ZmCallClientToPerformAction(const std::string& sName, const ZmClientActionParams& params,
                                 const std::string& sProfile, const std::string& sClientExe,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);

// The client's command line: the first argument that names an action,
// then the caller's identifier and process id text; `nAction` 7 and both
// texts empty when none names one.
void ZmParseArgumentsForAction(int argc, const char* const* argv, int& nAction,
                               std::string& sCaller, std::string& sCallerPid);

// The receiving side inside the client.
class ZmClientActionsReceiver {
 public:
  // A known action (its number and parameters).
  using PerformFn = std::function<void(int nAction, const ZmClientActionParams& params)>;
  // A message the client shows as an error.
  using ErrorFn = std::function<void(const std::string& sText)>;

  ZmClientActionsReceiver(PerformFn perform, ErrorFn error);
  ~ZmClientActionsReceiver();
  ZmClientActionsReceiver(const ZmClientActionsReceiver&) = delete;
  ZmClientActionsReceiver& operator=(const ZmClientActionsReceiver&) = delete;

  // Listens on the socket (a stale socket of a client that is gone is
  // replaced; the caller holds the instance lock), then takes the action
  // waiting in "client_action" of `sProfile`. False with the reason when
  // the socket cannot be made.
  bool OnClientApplicationDidLoad(const std::string& sProfile, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);
  // Stops listening and removes the socket.
  void OnClientApplicationWillUnload();
  // The listening socket (-1 when not listening): readable when a sender
  // connects.
  int Fd() const { return m_fd; }
  // Serves every connection waiting now (never blocks for long: a sender
  // that does not finish its message within two seconds is dropped).
  void OnReadable();
  // Takes the action of the file: a known name deletes the file first and
  // is performed; an unknown one is reported and the file stays. Nothing
  // happens without a file.
  void TakeActionFromFile(const std::string& sProfile);

 private:
  void Serve(int fdConn);
  void Dispatch(const std::string& sText, const char* pszWhere, bool& bKnown);

  PerformFn m_perform;
  ErrorFn m_error;
  int m_fd = -1;
  std::string m_sPath;
};

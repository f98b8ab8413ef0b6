// zm-install.h: the client's install steps and privileged commands, and
// the control of the local server's service.
//
// A privileged install step runs the client's own executable again with
// administrator rights (pkexec, so polkit asks) and one command word with
// its arguments. The child writes first "childpid = <pid>" and then its
// answer; a step succeeds only when the child's exit status is 0 and the
// last line of its answer is exactly "INSTALL-OK" (a marker somewhere in
// the middle, or a child that printed it and then failed, is a failure).
//
//   ZmInstall inst;
//   if (!inst.CreateLocalServerAccount(err, sErr)) ...
//
// The client's one elevated command is "--create-local-account": it adds
// the local server account of the user pkexec names (PKEXEC_UID), with the
// password the client chose and passed on the child's input, to the
// daemon's users as root (the daemon's files stay root's: their owner is
// never changed) and answers the account's user id and computer id; the
// client then saves the bookmark "LocalAcct.tic" in its profile with its
// own keys. While the daemon runs, the users go
// through its management interface instead when the client holds the
// credentials of one of its administrators; without them the daemon is
// stopped, the users written by the elevated command and the daemon
// started again.
//
// The local server is the systemd unit "zemo-server.service": its state is
// read with systemctl, starting and stopping run systemctl through the
// privileged helper (zemo-priv-helper).
//
// Thread-safety: plain functions; the seams are set by tests before use.
#pragma once

#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Runs `args` (program first, no shell) with `sInput` on its standard input
// (none when empty) and gives its standard output and error, in the order
// written, and its wait status. Always true (its callers look at the
// output and the status, never at the result); a
// program that cannot start gives status 127 << 8.
bool do_command(const std::vector<std::string>& args, const std::string& sInput,
                std::string& sOutput, int* pStatus = nullptr);

// The privileged launcher put before the executable: {"/usr/bin/pkexec"}
// by default; tests set their own (empty: run the executable directly).
void ZmSetAuthorizeLauncher(const std::vector<std::string>& launcher);
// The executable the privileged steps run ("" restores /proc/self/exe).
void ZmSetInstallerExecutable(const std::string& sExe);

// Runs the executable with `cmd` through the launcher; `sOutput` is the
// answer after the "childpid = " line, `nStatus` the child's wait status.
// False: "Cannot get authorization rights" (the launcher could not run,
// or polkit refused: pkexec's 126 and 127) or "wrong child pid format".
bool do_authorize_command(const std::vector<std::string>& cmd, const std::string& sPrompt,
                          std::string& sOutput, int& nStatus, std::string& sErr,
                          const std::string& sInput = "");

// The success rule of a step's answer (above). Failure: kind 6, the answer
// with every "\r\n" (and "\n") made one blank, or "exit status <n>: " and
// that text.
bool ZmInstallAnswerOk(const std::string& sAnswer, int nStatus, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

// The elevated side in `main`: handles "--create-local-account" (ends the
// process) and returns for any other command line.
void ZmElevatedInstall(int argc, char** argv);

class ZmInstall {
 public:
  // One command word and its arguments, with the success rule.
  // `sInput` goes to the child's input; `pAnswer` receives its answer.
  bool Install(const std::vector<std::string>& cmd, TavTermErr& err, TAV::CStringT<char>& sErr,
               const std::string& sInput = "", std::string* pAnswer = nullptr);
  // The local server account for this user (see above); true at once when
  // the client's copy of the server's users already holds it.
  bool CreateLocalServerAccount(TavTermErr& err, TAV::CStringT<char>& sErr);
};

// The caption of a computer URL: "qztp://office.zemo/file://" -> "office".
std::string captionFromUrl(const std::string& sUrl);
std::string descriptionFromError(const std::string& sErr);

// The local server's service.
inline constexpr const char* kZmServerServiceName = "zemo-server.service";
// Starts it when it is installed and not running; true for a successful
// query (a failed start is not reported).
bool ZmTryStartQzServerService(TavTermErr& err, TAV::CStringT<char>& sErr);
bool ZmStartQzServerService(TavTermErr& err, TAV::CStringT<char>& sErr);
bool ZmStopQzServerService(bool bFlag, TavTermErr& err, TAV::CStringT<char>& sErr);
// The service control seam: runs systemctl with these arguments with
// administrator rights; its exit status in `nStatus`. Null: through the
// privileged helper.
using ZmPrivSystemctlFn = bool (*)(const std::vector<std::string>& args, int& nStatus,
                                   std::string& sErr);
void ZmSetPrivSystemctl(ZmPrivSystemctlFn pFn);
// The running state seam (tests): null reads systemctl.
using ZmServiceStateFn = bool (*)(bool& bInstalled, bool& bRunning, std::string& sErr);
void ZmSetServiceState(ZmServiceStateFn pFn);
// The proxy settings to the running daemon.
bool QzNotifyZmServerOfProxyChanges(const class CTavProxyInfo& proxy, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);

// qz-webui-ticket.cpp: the support ticket pages. The administrator starts
// a ticket with the server's diagnostic files; the submission runs as a
// task on the connection's task context and the page ("/support_ticket")
// shows its progress, reloading itself every second, until the support
// system has opened the ticket, whose page the browser is then sent to.
//
// One submission state exists per process, shared by every browser:
//   0 idle (the create form) -> 1 running -> 2 ready (the next page request
//   sends the browser to the ticket and returns to 0) or 3 error (shown
//   until a reset). A reset may come while a submission runs; that
//   submission still sets 2 or 3 when it ends.
// The four values live under `g_TicketInfoLock`, each access a short hold;
// the idle test and the start share one hold, so at most one submission
// runs.
//
// The worker belongs to the process, not to the connection that started
// the submission: a browser closes its connection right after the form's
// answer, and a task context that dies with the connection cancels a task
// its worker has not taken yet, which would leave the page "in progress"
// for ever. The one worker also runs submissions one after another (a
// reset lets a second start while the first still runs).
//
// The ticket is filed for the signed-in user's account: its id, password
// and computer id go to the sender for this one submission, not into the
// process's signed-in account record.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-temp-path.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-task-context.h"
#include "portable/sys/tav-tasks.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

enum : int { kIdle = 0, kRunning = 1, kReady = 2, kFailed = 3 };

QzAutoCriticalSection g_TicketInfoLock("g_TicketInfoLock");
int g_TicketState = kIdle;
CStr g_sTicketLastMessageA;
CStr g_sTicketError;
CStr g_sTicketUrlA;

// The submissions' worker: made on first use and kept to the end of the
// process (never destroyed, so that no exit waits for a submission).
TavTaskExecContext& TicketTasks() {
  static TavTaskExecContext* pContext = new TavTaskExecContext(1, 1);
  return *pContext;
}

// The account of the running submission, read by the sender's hook.
std::mutex g_accountLock;
QzSupportAccount g_ticketAccount;

void TicketAccount(QzSupportAccount& acct) {
  std::lock_guard<std::mutex> hold(g_accountLock);
  acct = g_ticketAccount;
}

void SetOutcome(int nState, const CStr& sError) {
  QzCritSecLock hold(g_TicketInfoLock, "CTicketSubmitAction");
  g_TicketState = nState;
  g_sTicketError = sError;
}

// The progress sink: level-0 lines become the page's message.
class WebUITicketProgress : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    if (nLevel > 0) return;
    QzCritSecLock hold(g_TicketInfoLock, "WebUITicketProgress");
    g_sTicketLastMessageA = sText;
  }
};

// The ticket's address; the browser is sent there, so only a web address
// without blanks or control characters is taken.
bool WebUITicketUrlFunc(const CStr& sUrl, const CStr&, CStr& sErr) {
  bool bWeb = StrLeftEqNoCase(sUrl, "https://") || StrLeftEqNoCase(sUrl, "http://");
  for (int i = 0; i < sUrl.GetLength(); ++i)
    if (static_cast<unsigned char>(sUrl[i]) <= 0x20 || sUrl[i] == 0x7f) bWeb = false;
  if (!bWeb) {
    sErr = "the support system named a ticket address that is not a web address";
    return false;
  }
  QzCritSecLock hold(g_TicketInfoLock, "WebUITicketUrlFunc");
  g_sTicketUrlA = sUrl;
  return true;
}

// What goes into the diagnostic file: the profile, the log folder and
// the web application's folder beside the profile.
void ListAttachments() {
  CStr sProfile, sLogs;
  {
    QzCritSecLock hold(g_server.Lock(), "CTicketSubmitAction");
    sProfile = g_server.ProfileFolder;
    sLogs = g_server.Settings.m_sGeneralLogFolder;
  }
  QzTicket_AddFile(sProfile);
  if (!sLogs.IsEmpty() && sLogs != sProfile) QzTicket_AddFile(sLogs);
  CStr sParent = sProfile;
  while (sParent.GetLength() > 1 && sParent[sParent.GetLength() - 1] == '/')
    sParent = sParent.Left(sParent.GetLength() - 1);
  const int nSlash = sParent.ReverseFind('/');
  if (nSlash < 0) return;
  const CStr sWeb = sParent.Left(nSlash) + "/qzweb";
  struct stat st;
  if (lstat(sWeb.GetRawString(), &st) == 0 && S_ISDIR(st.st_mode)) QzTicket_AddFile(sWeb);
}

// Hands the user's account to the sender for this submission; false when
// the user is gone.
bool UseAccountOf(const CStr& sUserId, TavTermErr& err, CStr& sErr) {
  QzServAccount user;
  if (!g_server.GetUser(sUserId, user, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  std::lock_guard<std::mutex> hold(g_accountLock);
  g_ticketAccount.sUserId = user.UserID;
  g_ticketAccount.sPassword = user.GetPwd();
  g_ticketAccount.sCompId = user.ComputerId;
  return true;
}

void ForgetAccount() {
  std::lock_guard<std::mutex> hold(g_accountLock);
  g_ticketAccount = QzSupportAccount();
}

// The sender's settings for this server, and the head of the system
// information file.
QzSupportTicketSettings PrepareSender(const CStr& sUserId) {
  QzSupportTicketSettings settings = QzGetSupportTicketSettings();
  settings.sProductVersion = g_sWebUIServerVersion;
  settings.pAccount = TicketAccount;
  QzSetSupportTicketSettings(settings);
  QzSetSupportApplicationInfo("Zemo Server " + g_sWebUIServerVersion + "\r\nOS: " + g_sOSversionA +
                              "\r\nAsked by: " + sUserId + "\r\n");
  return settings;
}

class CTicketSubmitAction : public CTavActionBase {
 public:
  explicit CTicketSubmitAction(const CStr& sUserId) : m_sUserId(sUserId) {}

  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err, CStr& sErr) override {
    {
      QzCritSecLock hold(g_TicketInfoLock, "CTicketSubmitAction");
      g_sTicketError.Empty();
      g_sTicketUrlA.Empty();
    }
    WebUITicketProgress progress;
    TavHttpFileOp op;
    op.m_pCallbacks = &progress;
    progress.cbLog(0, "Initializing", nullptr);
    if (!UseAccountOf(m_sUserId, err, sErr)) {
      SetOutcome(kFailed, sErr);
      return false;
    }
    CStr sTemp;
    if (!QzGetTempFolderPath("", sTemp, err, sErr)) {
      ForgetAccount();
      sErr = "failed to get temp folder location: " + sErr;
      SetOutcome(kFailed, sErr);
      return false;
    }
    // The archive holds the logs, and the temporary folder is shared with
    // every user and with other servers: it is made in a folder of its own
    // (owner-only, a unique name), never at a name another could place or
    // another server could make in the same second.
    std::string sPrivate = std::string(sTemp.GetRawString()) + "/qz-server-ticket-XXXXXX";
    if (mkdtemp(sPrivate.data()) == nullptr) {
      ForgetAccount();
      err = TavTErr_Failure;
      sErr = "failed to make a folder for the diagnostic file in " + sTemp;
      SetOutcome(kFailed, sErr);
      return false;
    }
    const CStr sZip = CStr(sPrivate.c_str()) + "/qz-server" +
                      CTime::GetCurrentTime().FormatLocalA("-%Y-%m-%d-%H-%M-%S") + ".zip";
    ListAttachments();
    const QzSupportTicketSettings settings = PrepareSender(m_sUserId);
    const bool bOk = QzSendTicket(sZip, settings.sProductServerUrl, "", "", "", op,
                                  WebUITicketUrlFunc, err, sErr);
    ForgetAccount();
    // The archive holds the logs: it does not stay behind a failure either.
    QzDeleteFileNoRc(sZip);
    rmdir(sPrivate.c_str());
    QzServerAppendToLogFmt(bOk ? 2 : 1, "Web UI: support ticket by %s: %s",
                           m_sUserId.GetRawString(), bOk ? "sent" : sErr.GetRawString());
    SetOutcome(bOk ? kReady : kFailed, bOk ? CStr() : sErr);
    return bOk;
  }

 private:
  CStr m_sUserId;
};

}  // namespace

bool QzWebIfaceHttpConnectServer::ServeSupportTicketPage(TavHttpServerTxn& txn, CPageArgs& a,
                                                         vSocket& sock, TavTermErr& err,
                                                         CStr& sErr) {
  QzWebVars vars;
  for (const char* psz : {"createstyle", "inprogressstyle", "readystyle", "errorstyle"})
    vars.SetAt(psz, "display:none");
  int nState;
  CStr sMessage, sError, sUrl;
  {
    QzCritSecLock hold(g_TicketInfoLock, "/support_ticket");
    nState = g_TicketState;
    sMessage = g_sTicketLastMessageA;
    sError = g_sTicketError;
    sUrl = g_sTicketUrlA;
  }
  if (nState == kReady) {
    {
      QzCritSecLock hold(g_TicketInfoLock, "/support_ticket-2");
      g_TicketState = kIdle;
      g_sTicketUrlA.Empty();
      g_sTicketLastMessageA.Empty();
      g_sTicketError.Empty();
    }
    CTavHttpHeaders h;
    h.SetOutHeader("Location", sUrl + (sUrl.Find('?') >= 0 ? "&reload=1" : "?reload=1"));
    return txn.SendRespHeader(303, "See Other", h, sock, err, sErr);
  }
  if (nState == kIdle) vars.SetAt("createstyle", "display:block");
  if (nState == kRunning) {
    vars.SetAt("inprogressstyle", "display:block");
    vars.SetAt("progressmessage", MakeHtmlTextA(sMessage));
    vars.SetAt("refreshmeta", "<meta http-equiv=\"refresh\" content=\"1;url=/support_ticket\">");
  }
  if (nState == kFailed) {
    vars.SetAt("errorstyle", "display:block");
    vars.SetAt("errormsg", MakeHtmlTextA(sError));
  }
  vars.SetAt("menubar-active-tab", "/help");
  return ServeTemplate(txn, a.sFolder, "/support_ticket.html", "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::StartSupportTicket(TavHttpServerTxn& txn, CPageArgs& a,
                                                     vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (!a.form["cancel"].IsEmpty()) return QzWebRedirect(txn, "/account", sock, err, sErr);
  bool bStarted = true;
  {
    QzCritSecLock hold(g_TicketInfoLock, "/do_support_ticket");
    if (g_TicketState == kIdle) {
      TavTaskExecContext::TaskPtr task =
          TicketTasks().CreateTask(new CTicketSubmitAction(a.sUserId));
      bStarted = task != nullptr;
      if (bStarted) {
        task->Start();
        g_TicketState = kRunning;
      }
    }
  }
  if (!bStarted) return ServeErrorPage(txn, "Failed to start task", "help", sock, err, sErr);
  return QzWebRedirect(txn, "/support_ticket", sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ResetSupportTicket(TavHttpServerTxn& txn, CPageArgs&,
                                                     vSocket& sock, TavTermErr& err, CStr& sErr) {
  {
    QzCritSecLock hold(g_TicketInfoLock, "/do_reset_support_ticket");
    g_TicketState = kIdle;
    g_sTicketUrlA.Empty();
    g_sTicketError.Empty();
  }
  return QzWebRedirect(txn, "/support_ticket", sock, err, sErr);
}

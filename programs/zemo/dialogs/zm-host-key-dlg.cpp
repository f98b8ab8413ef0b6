// zm-host-key-dlg.cpp: the SSH host key question (see zm-host-key-dlg.h).
#include "programs/zemo/dialogs/zm-host-key-dlg.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "portable/sys/tav-log.h"
#include "ssh/ssh-options.h"

using CStr = TAV::CStringT<char>;

namespace {

std::function<void(CZmHostKeyDlg&)>& ShownHook() {
  static std::function<void(CZmHostKeyDlg&)> s_fn;
  return s_fn;
}

CStr Esc(const CStr& s) {
  CStr r;
  for (int i = 0; i < s.GetLength(); ++i) {
    switch (s[i]) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += s[i];
    }
  }
  return r;
}

CStr Markup(const CStr& sServer, const CStr& sType, const CStr& sOld, const CStr& sNew) {
  const bool bChanged = !sOld.IsEmpty();
  CStr s =
      "<html>\n<head>\n<title>Zemo</title>\n<style>\n"
      ".title { font-size: 17px; font-weight: bold; }\n"
      ".warning { color: #B00020; }\n"
      ".fp { font-family: monospace; }\n"
      "</style>\n</head>\n<body>\n"
      "<table gaps=\"12\" cellpadding=\"18\">\n";
  if (bChanged) {
    s += "<tr><td id=\"host_key_title\" class=\"title warning\">SSH host key changed</td></tr>\n";
    s += "<tr><td id=\"host_key_text\" style=\"width:520px;word-wrap:break-word\">The host key "
         "that " +
         Esc(sServer) +
         " shows is not the one recorded for it. Someone may be intercepting the connection, or "
         "the server was set up again. Accept the new key only if its administrator confirms "
         "this fingerprint.</td></tr>\n";
    s += "<tr><td>Recorded fingerprint:</td></tr>\n";
    s += "<tr><td id=\"host_key_old_fingerprint\" class=\"fp\">" + Esc(sOld) + "</td></tr>\n";
    s += "<tr><td>Offered fingerprint (" + Esc(sType) + "):</td></tr>\n";
    s += "<tr><td id=\"host_key_fingerprint\" class=\"fp\">" + Esc(sNew) + "</td></tr>\n";
    s += "<tr><td><table gaps=\"8\"><tr>"
         "<td><button id=\"host_key_accept\" onclick=\"OnAcceptKey\">Accept the New Key</button>"
         "</td><td><button id=\"host_key_refuse\" onclick=\"OnRefuseKey\" default=\"1\">Refuse"
         "</button></td></tr></table></td></tr>\n";
  } else {
    s += "<tr><td id=\"host_key_title\" class=\"title\">Unknown SSH server</td></tr>\n";
    s += "<tr><td id=\"host_key_text\" style=\"width:520px;word-wrap:break-word\">" + Esc(sServer) +
         " has not been connected to before. Connect only if this is the fingerprint of its " +
         Esc(sType) + " host key:</td></tr>\n";
    s += "<tr><td id=\"host_key_fingerprint\" class=\"fp\">" + Esc(sNew) + "</td></tr>\n";
    s += "<tr><td><table gaps=\"8\"><tr>"
         "<td><button id=\"host_key_accept\" onclick=\"OnAcceptKey\">Accept and Connect</button>"
         "</td><td><button id=\"host_key_refuse\" onclick=\"OnRefuseKey\">Cancel</button></td>"
         "</tr></table></td></tr>\n";
  }
  s += "</table>\n</body>\n</html>\n";
  return s;
}

bool RunDialog(const CStr& sHost, int nPort, const CStr& sType, const CStr& sOld,
               const CStr& sNew) {
  CZmHostKeyDlg dlg(sHost, nPort, sType, sOld, sNew);
  if (ShownHook()) {
    auto* pPoll = new QTimer;
    QObject::connect(pPoll, &QTimer::timeout, pPoll, [&dlg, pPoll] {
      if (!dlg.IsElementInitialized() || !dlg.IsWindowVisible()) return;
      pPoll->stop();
      pPoll->deleteLater();
      dlg.OnShown();
    });
    pPoll->start(5);
  }
  return dlg.DoModal() == 1;
}

bool Ask(const CStr& sHost, int nPort, const CStr& sType, const CStr& sOld, const CStr& sNew) {
  QApplication* pApp = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (pApp == nullptr) {
    g_lf.WriteDateLogFmtA("SSH host key of %s (%s %s): no window system to ask, refused\n",
                          CZmHostKeyDlg::ServerName(sHost, nPort).GetRawString(),
                          sType.GetRawString(), sNew.GetRawString());
    return false;
  }
  if (QThread::currentThread() == pApp->thread()) return RunDialog(sHost, nPort, sType, sOld, sNew);
  bool bYes = false;
  QMetaObject::invokeMethod(
      pApp, [&] { bYes = RunDialog(sHost, nPort, sType, sOld, sNew); },
      Qt::BlockingQueuedConnection);
  return bYes;
}

}  // namespace

CZmHostKeyDlg::CZmHostKeyDlg(const CStr& sHost, int nPort, const CStr& sKeyType,
                             const CStr& sOldFingerprint, const CStr& sNewFingerprint)
    : m_bChanged(!sOldFingerprint.IsEmpty()) {
  TavTermErr err;
  CStr sErr;
  const bool rc = LoadFromHtml(
      Markup(ServerName(sHost, nPort), sKeyType, sOldFingerprint, sNewFingerprint), err, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 0);
}

CZmHostKeyDlg::~CZmHostKeyDlg() = default;

CStr CZmHostKeyDlg::ServerName(const CStr& sHost, int nPort) {
  if (nPort == 22) return sHost;
  CStr s;
  s.Format("[%s]:%d", sHost.GetRawString(), nPort);
  return s;
}

void CZmHostKeyDlg::SetShownHook(std::function<void(CZmHostKeyDlg&)> fn) {
  ShownHook() = std::move(fn);
}

void CZmHostKeyDlg::OnShown() {
  if (ShownHook()) ShownHook()(*this);
}

void CZmHostKeyDlg::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent*, bool& bPassOn) {
  if (sEventId == "OnAcceptKey") {
    bPassOn = false;
    EndDialog(1);
  } else if (sEventId == "OnRefuseKey") {
    bPassOn = false;
    EndDialog(2);
  }
}

bool ZmAskNewHostKey(const CStr& sHost, int nPort, const CStr& sKeyType, const CStr& sFingerprint) {
  return Ask(sHost, nPort, sKeyType, CStr(), sFingerprint);
}

bool ZmAskChangedHostKey(const CStr& sHost, int nPort, const CStr& sKeyType,
                         const CStr& sOldFingerprint, const CStr& sNewFingerprint) {
  if (sOldFingerprint.IsEmpty()) return false;
  return Ask(sHost, nPort, sKeyType, sOldFingerprint, sNewFingerprint);
}

void ZmInstallHostKeyDialog() {
  TavSSHHostKeyPrompts prompts;
  prompts.pfnNewHostKey = &ZmAskNewHostKey;
  prompts.pfnChangedHostKey = &ZmAskChangedHostKey;
  TavSSHSetHostKeyPrompts(prompts);
}

// zm-remote-connection-dlg.cpp: the remote session's connecting window
// (zm-remote-connection-dlg.h).
#include "programs/zemo/dialogs/zm-remote-connection-dlg.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "filesys/qz-file-sys-lib.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "qztp/qz-client-tunnels.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_connectLock;
CRemoteDesktopConnectionDialog::ConnectFn g_fnConnect;

// Two black crossing lines: the icon of a type without its own.
const char kNoIcon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"30\" viewBox=\"0 0 30 30\">"
    "<path d=\"M6 6L24 24M6 24L24 6\" stroke=\"black\" stroke-width=\"2\" fill=\"none\"/></svg>";

// The buttons stand at the right of their row: the column before them
// takes the free width (it holds a blank: the layout widens no column
// without content).
const char kMarkup[] =
    "<html><head><title>Remote Connection</title>"
    "<const name=\"image.svg\"><!-- _icon_ --></const>"
    "<style>"
    ".dlg-body { padding: 18px; gaps: 9px; background-color: white; min-width: 380px; }"
    ".dlg-button { min-width: 80px; min-height: 24px; }"
    ".error_message { padding: 9px; color: rgb(255,0,0); }"
    "</style></head><body class='dlg-body' onload='OnLoad'><table width='100%' gaps='9'>"
    "<tr><td colspan='3' cellwidth='flexy'><table gaps='9'><tr>"
    "<td><img id='pImage' src='const://?name=image.svg' width='48' height='48'></td>"
    "<td cellwidth='flexy'><table gaps='4'><tr><td id='pUrlLabel'>Connecting to:</td></tr>"
    "<tr><td id='pUrl' style='word-wrap: normal'>-</td></tr></table></td></tr></table></td></tr>"
    "<tr><td id='pErrorMessage' colspan='3' class='error_message' cellwidth='flexy'>-</td></tr>"
    "<tr><td cellwidth='flexy'>\xC2\xA0</td><td><button id='pCancelButton' class='dlg-button' "
    "onclick='OnCancel' default='true'>Cancel</button></td><td><button id='pCloseButton' "
    "class='dlg-button' onclick='OnClose'>Close</button></td></tr>"
    "</table></body></html>";

const char* IconName(int nType) {
  switch (nType) {
    case 1:
      return "remote-desktop";
    case 2:
      return "remote-vnc";
    case 3:
      return "remote-web";
    default:
      return nullptr;
  }
}

}  // namespace

void CRemoteDesktopConnectionDialog::SetConnectFn(ConnectFn fn) {
  std::lock_guard<std::mutex> lock(g_connectLock);
  g_fnConnect = std::move(fn);
}

CStr CRemoteDesktopConnectionDialog::SessionIconSvg(int nType) {
  const char* pszName = IconName(nType);
  if (pszName == nullptr) return kNoIcon;
  const CStr sBase = TavGetResourcePath(pszName);
  if (sBase.IsEmpty()) return kNoIcon;
  const int fd = open((sBase + ".svg").GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoIcon;
  char buf[8192];
  size_t nGot = 0;
  while (nGot < sizeof buf) {
    const ssize_t n = read(fd, buf + nGot, sizeof buf - nGot);
    if (n <= 0) break;
    nGot += static_cast<size_t>(n);
  }
  close(fd);
  if (nGot == 0) return kNoIcon;
  return CStr(buf, static_cast<int>(nGot));
}

CStr CRemoteDesktopConnectionDialog::Markup(int nType) {
  CStr s = kMarkup;
  s.Replace("<!-- _icon_ -->", SessionIconSvg(nType).GetRawString());
  return s;
}

CRemoteDesktopConnectionDialog::CRemoteDesktopConnectionDialog() {
  NoStandardButton(kTavWindowMiniaturizeButton);
}

CRemoteDesktopConnectionDialog::~CRemoteDesktopConnectionDialog() {
  // A worker still running is told to stop through its tunnel; the task
  // context the base destroys waits for it.
  if (!m_bTaskStopped) {
    if (TavClientTunnelPtr p = GetClientSideTunnel(m_ci.m_sUrlA, m_nType))
      p->Callbacks()->cbSetStop(true, "User Cancel");
  }
}

void CRemoteDesktopConnectionDialog::OnBeforeWindowCreate() {
  // The markup is built as the window is made (the caller has filled the
  // session's type by then), before the window takes its size from it.
  if (!m_bLoaded) {
    TavTermErr err;
    CStr sErr;
    m_bLoaded = LoadFromHtml(Markup(m_nType), err, sErr);
    if (!m_bLoaded) {
      TAV_SOFTASSERT(false);
      g_lf.WriteDateLogFmtA("CRemoteDesktopConnectionDialog: %s\n", sErr.GetRawString());
    }
  }
  CTavUIHtmlAsyncT<CTavUINewHtmlDialog>::OnBeforeWindowCreate();
}

bool CRemoteDesktopConnectionDialog::ConnectFunc(ITavUIHtmlContainer*, void* pData, TavTermErr& err,
                                                 CStr& sErr) {
  auto* pDlg = static_cast<CRemoteDesktopConnectionDialog*>(pData);
  if (pDlg == nullptr) {
    TAV_SOFTASSERT(false);
    err = TavTErr_Failure;
    sErr = "NULL dialog";
    return false;
  }
  ConnectFn fn;
  {
    std::lock_guard<std::mutex> lock(g_connectLock);
    fn = g_fnConnect;
  }
  const CStr sFolder = g_QzFs_sProfileFolder;
  if (fn)
    return fn(pDlg->m_nType, pDlg->m_ci, pDlg->m_product, pDlg->m_sExtraArgs, sFolder, err, sErr);
  return TavConnectRemoteDesktopTunnel(pDlg->m_nType, pDlg->m_ci, pDlg->m_product,
                                       pDlg->m_sExtraArgs, sFolder, err, sErr);
}

void CRemoteDesktopConnectionDialog::ConnectDoneFunc(bool bOk, TavTermErr err, const CStr& sErr) {
  m_bTaskStopped = true;
  if (bOk || err == TavTErr_UserStop) {
    EndDialog(1);
    return;
  }
  SetText("pErrorMessage", sErr);
  SetVisible("pErrorMessage", true);
  SetVisible("pCancelButton", false);
  SetVisible("pCloseButton", true);
  AdjustWindowPos(32);
}

void CRemoteDesktopConnectionDialog::CloseDialog() {
  if (m_bTaskStopped) {
    EndDialog(2);
    return;
  }
  // Connecting: the tunnel is told to stop once it exists (the worker then
  // ends as stopped and the dialog closes with it).
  if (TavClientTunnelPtr p = GetClientSideTunnel(m_ci.m_sUrlA, m_nType))
    p->Callbacks()->cbSetStop(true, "User Cancel");
}

void CRemoteDesktopConnectionDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent,
                                                     bool& bPassOn) {
  if (sId == CStr("OnLoad")) {
    if (m_bStarted) return;
    m_bStarted = true;
    SetText("pUrl", m_ci.m_sUrlA);
    SetVisible("pCloseButton", false);
    SetVisible("pErrorMessage", false);
    m_bTaskStopped = false;
    StartAsync(
        &CRemoteDesktopConnectionDialog::ConnectFunc,
        [this](ITavUIAsyncUpdateTarget*, bool bOk, TavTermErr err, CStr sErr) {
          ConnectDoneFunc(bOk, err, sErr);
        },
        this);
    return;
  }
  if (sId == CStr("OnCancel")) {
    CloseDialog();
    return;
  }
  if (sId == CStr("OnClose")) {
    TAV_SOFTASSERT(m_bTaskStopped);
    EndDialog(1);
    return;
  }
  if (sId == CStr("OnCmd") && pEvent != nullptr) {
    bPassOn = false;  // the dialog ends only through the steps below
    if (pEvent->m_nCommandId == 2) CloseDialog();
    if (pEvent->m_nCommandId == 1 && m_bTaskStopped) EndDialog(1);
    return;
  }
}

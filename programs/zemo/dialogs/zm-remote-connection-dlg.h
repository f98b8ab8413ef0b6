// zm-remote-connection-dlg.h: `CRemoteDesktopConnectionDialog`, the small
// window that says "Connecting to:" and the computer's URL while a worker
// opens the session's tunnel and starts its program (remote desktop, VNC
// or the web proxy browser, zm-remote-tunnels.h). It closes by itself when
// the session started; a failure is shown in red with a Close button.
//
//   CRemoteDesktopConnectionDialog dlg;
//   dlg.m_nType = 2;                       // 1 RDP, 2 VNC, 3 web proxy
//   dlg.m_ci = ci;                         // the computer's connection
//   QzSetupZemoProduct(dlg.m_product);
//   dlg.m_sExtraArgs = sBrowserCommand;    // web proxy only
//   dlg.DoModal(nParent);
//
// Cancel (or Escape) while connecting stops the tunnel once it exists: the
// worker ends as stopped and the dialog with 1; before the tunnel exists
// it does nothing. After the worker ended, Escape ends the dialog with 2,
// Close and Return with 1.
//
// The session icon is "remote-desktop", "remote-vnc" or "remote-web" of
// the program's resources (at most 8192 bytes), else two crossing lines.
//
// Thread-safety: GUI thread; the worker reads only the fields the caller
// filled before `DoModal`.
#pragma once

#include <functional>

#include "qztp/qztp-conn-info.h"
#include "qztp/qztp-product.h"
#include "ui/markup/tav-ui-html-async.h"
#include "ui/markup/ttables-html-dialog.h"

class CRemoteDesktopConnectionDialog : public CTavUIHtmlAsyncT<CTavUINewHtmlDialog> {
 public:
  CRemoteDesktopConnectionDialog();
  ~CRemoteDesktopConnectionDialog() override;

  void OnBeforeWindowCreate() override;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // The worker: opens the tunnel and starts the session's program.
  static bool ConnectFunc(ITavUIHtmlContainer* pProxy, void* pData, TavTermErr& err, CStr& sErr);
  void ConnectDoneFunc(bool bOk, TavTermErr err, const CStr& sErr);
  void CloseDialog();

  // The markup with the session type's icon in place.
  static CStr Markup(int nType);
  // The icon's SVG text of a session type.
  static CStr SessionIconSvg(int nType);

  // What the worker runs in place of `TavConnectRemoteDesktopTunnel`
  // (tests; null: the real one).
  using ConnectFn =
      std::function<bool(int nType, const QztpConnInfo& ci, const QztpProduct& product,
                         const CStr& sExtraArgs, const CStr& sFolder, TavTermErr& err, CStr& sErr)>;
  static void SetConnectFn(ConnectFn fn);

  bool IsTaskStopped() const { return m_bTaskStopped; }
  bool IsLoaded() const { return m_bLoaded; }

  bool m_bTaskStopped = true;
  QztpProduct m_product;
  int32_t m_nType = 0;
  QztpConnInfo m_ci;
  CStr m_sExtraArgs;

 private:
  bool m_bLoaded = false;
  bool m_bStarted = false;
};

// zm-server-setting-dlgs.h: the local server's web proxy and VNC server
// setting dialogs.
//
// `CWebProxyServerSettingDialog`: one check box ("pWebProxy"); OK ends
// with 1 and leaves the box's state in `m_bWebProxy`, Cancel ends with 2.
// `CVNCServerSettingDialog`: on or off, a dynamic or static port (1 to
// 49151), an optional password and the screen lock after the last
// connection (minutes, -1 none); turning the server off and on again
// keeps what was entered. OK checks the port first. `ZmVNCServerSetup`
// does not open it: screen sharing of this computer is the desktop's own.
//
//   CVNCServerSettingDialog dlg;
//   dlg.m_bVNCServer = true;
//   if (dlg.DoModal() == 1) Store(dlg.m_nStaticPort, dlg.m_sPassword);
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>

#include "portable/core/tav-copy-callbacks.h"
#include "ui/markup/ttables-html-dialog.h"

class CWebProxyServerSettingDialog : public CTavUINewHtmlDialog {
 public:
  CWebProxyServerSettingDialog();
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  void OnCreate() override;

  bool m_bWebProxy = false;

 private:
  bool m_bLoaded = false;
};

class CVNCServerSettingDialog : public CTavUINewHtmlDialog {
 public:
  CVNCServerSettingDialog();
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  void OnCreate() override;

  void InitVNCControls();
  void GetVNCSettings();
  // False (focus on "pStaticPort", the range text) for a port outside
  // 0 (dynamic) and 1 to 49151.
  bool CheckVNCControls(CStr& sErr);
  // `CheckVNCControls`, with a warning box on failure.
  bool Submit();

  bool m_bVNCServer = false;
  int32_t m_nStaticPort = 0;      // 0: dynamic
  TAV::CStringT<char> m_sPassword;  // empty: none
  int32_t m_nLockTimeout = 5;     // minutes; -1: no lock

 private:
  bool m_bLoaded = false;
};

// The web proxy set-up: the dialog with the local server's
// "WebProxyServer"; a confirmed change goes to the running daemon
// ("ChangeServerSettings" of its management interface, as the local
// account), which is then restarted under a progress window ("Wait server
// start") and waited for (30 seconds at most). True also when nothing
// changed or the dialog was cancelled. `sFolder` and `pCallbacks` are not
// used.
bool ZmWebProxySetup(const TAV::CStringT<char>& sFolder, ICopyCallbacks* pCallbacks,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
// Restarts the local daemon through its management interface and waits
// until it answers again, at most `nSeconds`.
bool ZmRestartLocalServer(int nSeconds, TavTermErr& err, TAV::CStringT<char>& sErr);

// Always false, kind 6: "VNC server has not been implemented yet".
bool ZmVNCServerSetup(const TAV::CStringT<char>& sFolder, ICopyCallbacks* pCallbacks,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

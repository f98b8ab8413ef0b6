// qz-setup-proxy-dlg.h: `CSetupProxyOptionsDialog`, the markup dialog with
// which a user behind a proxy sets the program's proxy before any account
// exists (the welcome page's "Connection Proxy Options").
//
// Three choices ("pNoProxyMode", "pSystemMode", "pManualMode"), the proxy
// host and port ("pHostName", "pHostPort") and its credentials
// ("pAuthLogin", "pAuthPassword"). Test sends one HTTPS request to the
// mediator's host through the settings typed; when it goes through and the
// user agrees, they become the program's proxy settings and are stored
// ("proxy.tix" in the client's profile folder, `m_sProfileFolder`; empty:
// the XDG profile folder) and the dialog ends with 1. A failed test puts the
// settings in effect before back and says why; Cancel ends with 2.
//
//   CSetupProxyOptionsDialog dlg;
//   if (dlg.DoModal(hParent) == 1) ...
//
// Main (GUI) thread only.
#pragma once

#include "portable/http/tav-http-proxy.h"
#include "ui/markup/ttables-html-dialog.h"

class CSetupProxyOptionsDialog : public CTavUINewHtmlDialog {
 public:
  CSetupProxyOptionsDialog();
  ~CSetupProxyOptionsDialog() override;

  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // Fills `info` from the dialog and tests it (see above).
  bool CheckConnection(CTavProxyInfo& info);

  CStr m_sProfileFolder;
  bool m_bLoaded = false;
  CStr m_sLoadErr;  // why the markup did not load

 private:
  void EnableFields(bool bHost, bool bAuth);
  bool m_bEnding = false;  // the dialog ends itself: its own command passes
};

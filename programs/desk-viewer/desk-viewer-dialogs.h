// desk-viewer-dialogs.h: the viewer's markup dialogs: the connection
// dialog (connects on a worker thread, shows attempts and the error), the
// options dialog (sign-in and session forms), the session information
// and the monitor selection.
//
// A modal run ends with 1 for OK (or connected), 2 for cancel; the
// connection dialog ends with 3 when it was closed after an error.
//
// Thread-safety: main (GUI) thread only; the connection dialog's worker
// touches the dialog only through posted texts.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "programs/desk-viewer/desk-viewer-options.h"
#include "rfb/rfb-types.h"
#include "ui/markup/ttables-html-dialog.h"

class TavVncClientCore;

// Escapes a text for markup.
TAV::CStringT<char> TavVncHtmlEscape(const TAV::CStringT<char>& s);

class CVNCConnectionDialog : public CTavUINewHtmlDialog, public ICopyCallbacks {
 public:
  CVNCConnectionDialog(TavVncClientCore* core, const CStr& sHost, uint32_t nPort, int nMaxAttempts);
  ~CVNCConnectionDialog() override;
  bool Load(TavTermErr& err, CStr& sErr);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // Queues `sText` as an event of the window thread.
  void PostText(const CStr& sText);

  TavTermErr m_nErr = TavTErr_None;
  CStr m_sErr;
  // The seconds an attempt takes at least (tests set 0).
  int m_nMinAttemptMs = 1000;

 private:
  void ShowAttempt(int n);
  void OnWorkDone(bool bOk, TavTermErr err, const CStr& sErr);

  TavVncClientCore* m_pCore;
  CStr m_sHost;
  uint32_t m_nPort;
  int m_nMaxAttempts;
  std::atomic<int> m_nAttempt{0};
  std::thread m_worker;
  bool m_bStarted = false;
};

class CVNCOptionsDialog : public CTavUINewHtmlDialog {
 public:
  CVNCOptionsDialog(const CClientVNCOptions& opt, bool bSignIn)
      : m_options(opt), m_bSignIn(bSignIn) {}
  bool Load(TavTermErr& err, CStr& sErr);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  void AddAuthMethod(uint32_t nType, bool bNeedsUser, const CStr& sName);
  void ShowDisplayOptions(bool bShow);
  void SaveControls();
  void FillControls();

  CClientVNCOptions m_options;
  CStr m_sMessage;
  bool m_bSignIn;
  bool m_bNeedsUserName = false;
  bool m_bDisplayShown = true;
  struct AuthMethod {
    uint32_t type;
    bool needsUser;
    CStr name;
  };
  std::vector<AuthMethod> m_methods;
};

class CVNCSessionInfoDialog : public CTavUINewHtmlDialog {
 public:
  explicit CVNCSessionInfoDialog(TavVncClientCore* core);
  bool Load(TavTermErr& err, CStr& sErr);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  void AddRow(const CStr& sLabel, const CStr& sValue) { m_rows.push_back({sLabel, sValue}); }
  size_t RowCount() const { return m_rows.size(); }

  std::vector<std::pair<CStr, CStr>> m_rows;
};

class CVNCMonitorSelectionDialog : public CTavUINewHtmlDialog {
 public:
  CVNCMonitorSelectionDialog(const std::vector<TAV_VNC::Rect>& monitors, int32_t nSelected)
      : m_monitors(monitors), m_nSelected(nSelected) {}
  bool Load(TavTermErr& err, CStr& sErr);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  std::vector<TAV_VNC::Rect> m_monitors;
  int32_t m_nSelected;
};

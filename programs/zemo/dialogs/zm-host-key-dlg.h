// zm-host-key-dlg.h: `CZmHostKeyDlg`, the question the client asks when an
// SSH server (a static server's files, terminal or tunnels) shows a host
// key that the known-hosts file "~/.zemo/sshhostkeys.txt" does not hold:
//  - a key seen for the first time: the server, the key type and its
//    SHA256 fingerprint; "Accept and Connect" records it, "Cancel" refuses;
//  - a key that differs from the recorded one: a warning with both
//    fingerprints; "Refuse" (the default) refuses, "Accept the New Key"
//    replaces the record.
//
// Element ids: "host_key_title", "host_key_text", "host_key_fingerprint",
// "host_key_old_fingerprint" (changed keys only), "host_key_accept"
// ("OnAcceptKey", result 1) and "host_key_refuse" ("OnRefuseKey", result 2).
//
// `ZmAskNewHostKey` and `ZmAskChangedHostKey` run the dialog on the thread
// of the program's QApplication (the SSH connection runs on a worker,
// which waits); without a QApplication they refuse and write a line to the
// log. `ZmInstallHostKeyDialog` makes them the SSH prompts of the program
// (`TavSSHSetHostKeyPrompts`, ssh/ssh-options.h).
//
// Thread-safety: the dialog on the GUI thread; the two functions from any
// thread.
#pragma once

#include <functional>

#include "ui/markup/tav-ui-html-dialog.h"

class CZmHostKeyDlg : public CTavUIHtmlDialog {
 public:
  using CStr = TAV::CStringT<char>;
  // `sOldFingerprint` empty: a key seen for the first time.
  CZmHostKeyDlg(const CStr& sHost, int nPort, const CStr& sKeyType, const CStr& sOldFingerprint,
                const CStr& sNewFingerprint);
  ~CZmHostKeyDlg() override;
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;
  bool IsChangedKey() const { return m_bChanged; }
  // "host" or "[host]:port" as the known-hosts file names it.
  static CStr ServerName(const CStr& sHost, int nPort);

  // Tests: called with each dialog once it is up (inside its modal loop).
  static void SetShownHook(std::function<void(CZmHostKeyDlg&)> fn);
  void OnShown();

 private:
  bool m_bChanged;
};

bool ZmAskNewHostKey(const TAV::CStringT<char>& sHost, int nPort,
                     const TAV::CStringT<char>& sKeyType, const TAV::CStringT<char>& sFingerprint);
bool ZmAskChangedHostKey(const TAV::CStringT<char>& sHost, int nPort,
                         const TAV::CStringT<char>& sKeyType,
                         const TAV::CStringT<char>& sOldFingerprint,
                         const TAV::CStringT<char>& sNewFingerprint);
void ZmInstallHostKeyDialog();

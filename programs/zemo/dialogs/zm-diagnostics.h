// zm-diagnostics.h: `CZemoDiagnosticsBase`, the diagnostics console: an
// output area ("output") and a one-line command input ("command") over
// the mounter's mount points.
//
// Basic commands ("help", "clear", "list", "select [<url>|clear]",
// "test-hang [<url>]", "test-recover [<url>]") ignore case; anything else
// runs on the selected mount point: "clean <n>", "readahead on|off",
// "cache on|off", "diskcache on|off", "cachefolder", "unmount",
// "speed_test <path>", "readahead_restart", "sleep" and the self-test sets
// ("test_eof <path>", "test_fs_move <a>;<b>", ... "test_all a;b;c;d"),
// which report through the mount point's diagnostic information. While a
// mount point is selected, `UpdateInfo` shows only its information.
// Return runs the input, Escape empties it, Up brings the last command
// back and Down empties it.
//
// The console is a modeless markup window; closing it prints
// "Diagnostics Inactive" and hides it (the selection and the last command
// stay).
//
//   CZemoDiagnosticsBase diag;
//   diag.Create(0); diag.ShowWindow(1); diag.ShowMessage(true, "Diagnostics Active");
//   diag.UpdateInfo(sUrl, sText);  // from the mount point updates
//
// Thread-safety: GUI thread only.
#pragma once

#include "ui/markup/ttables-html-dialog.h"

class CZemoDiagnosticsBase : public CTavUINewHtmlDialog {
 public:
  CZemoDiagnosticsBase();

  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  bool OnClose() override;

  // Appends to "output"; a framed text as "\n***", the text, "***\n".
  void ShowMessage(bool bFramed, const CStr& sText);
  // The information of a mount point, unless another one is selected.
  void UpdateInfo(const CStr& sUrl, const CStr& sInfo);
  // A basic command, else a mount point command; false with the text to
  // show.
  bool ExecuteCommand(const CStr& sCommand, CStr& sErr);
  // A mount point command on the selected mount point.
  void ExecuteLegacyCommand(const CStr& sCommand);

  const CStr& Selection() const { return m_sSelectedUrl; }
  const CStr& LastCommand() const { return m_sLastCommand; }
  bool IsLoaded() const { return m_bLoaded; }

 private:
  void OnInputKey(CTavUIEvent* pEvent);
  bool CommandHasFocus();
  CStr m_sSelectedUrl;
  CStr m_sLastCommand;
  bool m_bLoaded = false;
};

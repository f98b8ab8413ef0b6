// zm-device-prop-dlg.h: `CDevicePropDialog`, "Device Properties": a
// computer's name (the last component of its path), its location (the
// whole path or URL) and, once `ShowServerInfo` told them, its comment,
// with "Copy info to clipboard" ("Server: name=%s comment=%s") and Close.
// The computer lists open it for their menu entry Properties.
//
// Element ids: "device_name", "device_location", "device_comment_row" (the
// comment's label and "device_comment"), "device_copy" ("OnCopyInfo", disabled until the
// computer is known), "device_close" ("OnCloseBtn").
//
// Thread-safety: the GUI thread only.
#pragma once

#include "ui/markup/tav-ui-html-dialog.h"

class CDevicePropDialog : public CTavUIHtmlDialog {
 public:
  using CStr = TAV::CStringT<char>;
  explicit CDevicePropDialog(const CStr& sPath);
  ~CDevicePropDialog() override;
  void ShowServerInfo(const CStr& sName, const CStr& sComment);
  bool OnCopyInfo();
  bool OnCloseBtn();
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // The text the copy button puts on the clipboard.
  CStr InfoText();
};

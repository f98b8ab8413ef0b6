// zm-request-storage-dlg.h: `CRequestStorageDlg`, "Add ZEMO Storage": the
// one storage size on offer (10 GB; the 100 GB+ row disabled) and "Add",
// which asks the maker's management service to provision it for the
// signed-in account and reports its answer ("OK:..." is success; any other
// body is shown as text, `FormatHTMLError`).
//
// The request runs off the GUI thread (the dashboard's asynchronous
// actions): meanwhile "request_progress" shows "Requesting storage...",
// both buttons are disabled and the window goes on answering; the dialog
// ends with 1 once the answer was shown. Cancel (or the window's close
// button) ends it with 2 without a request. A request still out when the
// dialog goes is let finish and its answer dropped.
//
// Element ids: "option1", "option2", "request_button" ("OnRequest"),
// "cancel_button" ("OnCancel"), "request_progress".
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "ui/markup/tav-ui-html-dialog.h"

class CHtmlListAsyncActions;

class CRequestStorageDlg : public CTavUIHtmlDialog {
 public:
  using CStr = TAV::CStringT<char>;
  CRequestStorageDlg();
  ~CRequestStorageDlg() override;
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // Starts the request (none while one is out).
  void RequestStorage();
  bool IsRequesting() const { return m_bRequesting; }
  // Paragraphs to lines, runs of blanks to one, no blanks at line ends.
  static CStr FormatHTMLError(const CStr& sText);
  // The form body sent (the account's fields, "sizegb=10", "talkless=1").
  static CStr BuildRequestBody();

  // The management service's base address (default "https://my.zemo.net").
  static void SetServiceBase(const CStr& sBase);
  // Tests: the answer's text and icon style instead of a message box.
  static void SetMessageHook(std::function<void(const CStr& sText, unsigned nStyle)> fn);

 private:
  void Show(const CStr& sText, unsigned nStyle);
  bool m_bRequesting = false;
  std::unique_ptr<CHtmlListAsyncActions> m_pAsync;
};

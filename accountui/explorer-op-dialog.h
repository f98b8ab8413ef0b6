// explorer-op-dialog.h: `CExplorerOpDialog`, the modeless window of one
// long file operation of the account tree (download, upload, delete, new
// folder, rename, paste, folder encryption or compression), which is at
// the same time the operation's progress record.
//
// The operation's worker reports into the record (log lines, counters,
// bytes, errors) and asks two questions through it: an item exists at the
// destination (`foItemAskOverwrite`) and an item failed, may the
// operation go on (`foItemAskContinue`). A question is a rendezvous: the
// worker stores it under the progress lock, increments its counter and
// polls it every 200 ms; the window's 500 ms timer (`UpdateGUI`) asks the
// user, stores the answer and decrements the counter. The overwrite
// question is served before a continue question.
//
// The window shows the source and destination, a progress bar, the
// current step, counters with speed and time left, the last log line and
// the errors; "Stop" (or the cancel command) asks the operation to stop
// and closes the window on the next tick. A run that ends without errors
// closes the window by itself; one with errors stays at 100 % with the
// error list, "Copy errors to clipboard" and "Close".
//
// Once the window has closed nothing answers: the record then answers a
// pending question with 1 (stop), and the worker's finalize wait and
// question waits end at once (`ReleaseWaits`).
//
// Element ids: groups "pFromGroup" ("pFrom") and "pToGroup" ("pTo"),
// "pProgress", "pStatus", "pCounters", "pLog", "pErrorPane" with the
// list "pErrors", the button panes "pStopPane" ("pStop") and "pClosePane"
// ("pCopyErrors", "pClose").
//
// Ownership: the account tree model owns the dialog (as the task's
// record) and deletes it once the task has ended and the window closed.
// Thread-safety: the window on the main thread; the worker only through
// `cbLog`, the two questions, `StopAndCloseGUI` and the progress base.
#pragma once

#include <atomic>
#include <ctime>

#include "accountui/account-tree-progress.h"
#include "accountui/account-ui-html-dialog.h"

class CExplorerOpDialog : public CAccountUiHtmlDialog, public CAccountTreeOpProgress {
 public:
  // The clock of the rates and the time left (seconds); a test sets it.
  using NowFunc = time_t (*)(time_t*);

  // Builds the window content, takes the next timer id, starts the 500 ms
  // timer and the progress accounting.
  CExplorerOpDialog(const TAV::CStringT<char>& sName, const TAV::CStringT<char16_t>& sTitle);
  ~CExplorerOpDialog() override;

  void HideFrom();
  void HideTo();

  bool OnStop();
  bool OnCloseBtn();
  bool OnCopyErrorsBtn();
  // Command 2 (cancel) sets the user stop and keeps the window; others go
  // to the dialog base.
  int OnDialogCommand(int nCommand) override;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // --- Worker side
  // Levels above 3 are dropped; otherwise the log gets the line, and
  // below level 3 the window shows it as its last log line.
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;
  uint32_t foItemAskOverwrite(const TAV::CStringT<char>& sSrcUrl, const CFileInfo& src,
                              const TAV::CStringT<char>& sDstUrl, const CFileInfo& dst,
                              TAV::CStringT<char>& sNewName) override;
  int foItemAskContinue(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sMsg) override;
  // A hard stop with the reason, the user stop and close requested, and
  // `UpdateGUI` at once (on the main thread).
  void StopAndCloseGUI(const TAV::CStringT<char>& sReason) override;

  // The timer's step; false once the window has closed or after a
  // question.
  bool UpdateGUI();

  // The timer id of this dialog (the first dialog's is 20002).
  int GetTimerId() const { return m_nTimerId; }
  static std::atomic<int32_t> timer_id;
  NowFunc m_pfnNow = &::time;  // seconds now, called with null (a seam for tests)

  // --- For tests and the opener
  TAV::CStringT<char> m_sName;       // given by the opener, not shown
  TAV::CStringT<char16_t> m_sTitle;  // the window title and the stem of the progress title
  std::atomic<int> m_nOverwriteQuestions{0};
  std::atomic<int> m_nContinueQuestions{0};
  int GetErrorCount() const { return m_nErrorsShown; }

 private:
  bool Load(TavTermErr& err, CStr& sErr);
  bool AskOverwrite();
  bool AskContinue();
  bool RegularUpdate();
  void CloseWindow();
  void ShowIfHidden(const char* pszId, bool& bLayoutChanged);

  int m_nTimerId;
  bool m_bCloseRequested = false;  // under m_csProgress
  TAV::CStringT<char> m_sLastLogLine;
  // The overwrite question (under m_csProgress).
  TAV::CStringT<char> m_sOverwriteItem;
  CFileInfo m_srcInfo, m_dstInfo;
  bool m_bHaveSrcInfo = false, m_bHaveDstInfo = false;
  uint32_t m_nOverwriteAnswer = 1;
  // The continue question (under m_csProgress).
  TAV::CStringT<char16_t> m_sContinuePath, m_sContinueMsg;
  int m_nContinueAnswer = 1;
  // The window's state (main thread).
  int m_nErrorsShown = 0;
  TAV::CStringT<char> m_sErrorsText;  // the listed errors, a line each
  CAsyncTask* m_pErrorsOf = nullptr;  // the job whose error list is shown
  bool m_bClosed = false;
  bool m_bMarquee = true;
  bool m_bClosePane = false;
};

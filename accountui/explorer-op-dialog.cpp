// explorer-op-dialog.cpp: the file operation progress window and its
// questions.
#include "accountui/explorer-op-dialog.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <thread>

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "accountui/explorer-overwrite-dialog.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/qt/tav-ui-progress.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// Ids are handed out as the old value plus one, starting with 20002. This counter is separate from
// the one of the properties window.
std::atomic<int32_t> CExplorerOpDialog::timer_id{20001};

namespace {

// False for a record with no name, size -1 and both times 0. The overwrite question then leaves
// that side's size and date empty instead of formatting unset numbers.
bool IsGiven(const CFileInfo& info) {
  return !info.sNameA.IsEmpty() || info.size != -1 || info.tMod_s != 0 || info.tCre_s != 0;
}

// Blocks the worker until the window lowers the counter or is gone, looking every 200 ms. The
// caller tells the two cases apart by testing the counter afterwards. It must not run on the GUI
// thread, whose timer is what lowers the counter.
void WaitWhilePositive(const std::atomic<int>& n, const CAccountTreeOpProgress& rec) {
  while (n.load() > 0 && !rec.IsGuiGone())
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

bool OnGuiThread() {
  QCoreApplication* pApp = QCoreApplication::instance();
  return pApp == nullptr || QThread::currentThread() == pApp->thread();
}

}  // namespace

CExplorerOpDialog::CExplorerOpDialog(const CStr& sName, const CStrW& sTitle)
    : m_sName(sName), m_sTitle(sTitle), m_nTimerId(timer_id.fetch_add(1) + 1) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) TAV_SOFTASSERT(false);
  SetInitialSizeMin(480, -1);
  SetInitialSizeMax(512, -1);
  SetWindowTitle(sTitle.GetRawString());
  // Every 500 ms UpdateGUI carries the worker's state to the window and answers its questions; the
  // worker methods only leave data behind for it.
  InitTimer(true, static_cast<unsigned long>(m_nTimerId), 500, false,
            new CTavSimpleEventHandlerT<CExplorerOpDialog>(this, &CExplorerOpDialog::UpdateGUI));
  InitFileCopyProgress(true);
}

// A window still open closes first: the widgets of a markup dialog must
// not outlive its open window.
CExplorerOpDialog::~CExplorerOpDialog() {
  if (!m_bClosed) CloseWindow();
}

// Creates the page with its optional parts present but hidden, so that RegularUpdate can reveal
// them by id when there is something to show.
bool CExplorerOpDialog::Load(TavTermErr& err, CStr& sErr) {
  const CStr sStatus = AccountUiEscape(AccountUiText("Browse_Status_Connecting", "Connecting..."));
  const CStr s =
      CStr("<html><head><title>") + AccountUiEscape(GfUnicodeToUtf8(m_sTitle)) +
      "</title><style>"
      "body { background-color: white; padding: 20px; width: flexy; }"
      "div { width: flexy; }"
      "progress { width: flexy; min-height: 20px; }"
      ".big { font-size: 17px; padding-bottom: 4px; }"
      ".block { padding-bottom: 12px; }"
      ".log { color: rgb(110,110,110); }"
      ".err { color: rgb(204,0,0); padding-top: 4px; padding-bottom: 4px; }"
      ".buttons { text-align: right; }"
      "button { min-width: 80px; min-height: 24px; }"
      "</style></head><body cellpadding='20px' rowgap='6'>"
      "<div id='pFromGroup' class='block'><div class='big'>" +
      AccountUiEscape(AccountUiText("Explorer_Op_From", "From:")) +
      "</div><div id='pFrom' cellwidth='flexy'>*</div></div>"
      "<div id='pToGroup' class='block'><div class='big'>" +
      AccountUiEscape(AccountUiText("Explorer_Op_To", "To:")) +
      "</div><div id='pTo' cellwidth='flexy'>*</div></div>"
      "<table cellwidth='flexy'><tr><td cellwidth='flexy'><progress id='pProgress' max='100' "
      "style='min-width: 440px'></progress></td></tr></table>"
      "<div class='block'><div id='pStatus' cellwidth='flexy'>" +
      sStatus +
      "</div><div id='pCounters' cellwidth='flexy'>*</div>"
      "<div id='pLog' class='log' cellwidth='flexy'>*</div></div>"
      "<div id='pErrorPane' class='block'><div id='pErrors' cellwidth='flexy'></div></div>"
      "<div id='pStopPane' class='buttons' align='right' cellwidth='flexy'><button id='pStop' "
      "onclick='OnStop'>" +
      AccountUiEscape(AccountUiText("Btn_Stop", "Stop")) +
      "</button></div><div id='pClosePane' class='buttons' align='right' cellwidth='flexy'><button "
      "id='pCopyErrors' "
      "onclick='OnCopyErrors'>" +
      AccountUiEscape(AccountUiText("Btn_CopyErrToClipboard", "Copy errors to clipboard")) +
      "</button><button id='pClose' onclick='OnCloseBtn'>" +
      AccountUiEscape(AccountUiText("Cmd_Close", "Close")) + "</button></div></body></html>";
  if (!LoadFromHtml(s, err, sErr)) return false;
  for (const char* pszId : {"pCounters", "pLog", "pErrorPane", "pClosePane"})
    SetVisible(pszId, false);
  SetText("pFrom", "");
  SetText("pTo", "");
  // The bar runs without a value until RegularUpdate has a percentage. The cast gives null if the
  // widget is absent or of another type, and the bar is then skipped.
  if (auto* pBar = dynamic_cast<CTavUIProgressBar*>(GetWidget("pProgress"))) pBar->StartMarqueu(0);
  return true;
}

// Hides caption and text together. RegularUpdate sets only the inner text and never shows the
// group again, so the choice lasts.
void CExplorerOpDialog::HideFrom() { SetVisible("pFromGroup", false); }
void CExplorerOpDialog::HideTo() { SetVisible("pToGroup", false); }

// Only raises a flag under the lock shared with the worker. A later tick of RegularUpdate closes
// the window, so it is not torn down inside its own button event.
bool CExplorerOpDialog::OnStop() {
  QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::OnStop");
  m_bUserStop = true;
  return true;
}

// Like OnStop it leaves the closing to the timer, but it does not mark the operation as stopped by
// the user.
bool CExplorerOpDialog::OnCloseBtn() {
  QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::OnCloseBtn");
  m_bCloseRequested = true;
  return true;
}

// m_sErrorsText is the unescaped copy of the error list, one line per error, that RegularUpdate
// builds along with the visible one.
bool CExplorerOpDialog::OnCopyErrorsBtn() {
  CAccountTreeUtils::CopyStrToClipboard(GetHandle(), GfUtf8ToUnicode(m_sErrorsText));
  return true;
}

int CExplorerOpDialog::OnDialogCommand(int nCommand) {
  // Treated like the Stop button: the flag is set and the base class does not see the command, so
  // closing stays with RegularUpdate.
  if (nCommand == 2) {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::OnDialogCommand");
    m_bUserStop = true;
    return 1;
  }
  return CTavUINewHtmlDialog::OnDialogCommand(nCommand);
}

// Maps the onclick names of Load's page to the methods; an unknown id is left for others.
void CExplorerOpDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool& bPassOn) {
  if (sId == CStr("OnStop")) {
    bPassOn = false;
    OnStop();
  } else if (sId == CStr("OnCloseBtn")) {
    bPassOn = false;
    OnCloseBtn();
  } else if (sId == CStr("OnCopyErrors")) {
    bPassOn = false;
    OnCopyErrorsBtn();
  }
}

// --- Worker side

void CExplorerOpDialog::cbLog(eLogLevel nLevel, const CStr& sText, void*) {
  // Levels above 3 are dropped, level 3 goes to the log only, and lower levels also reach the
  // window.
  if (nLevel > 3) return;
  g_lf.WriteDateLogFmtA("%s\n", sText.GetRawString());
  if (nLevel == 3) return;
  QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::cbLog");
  // Only the newest line is kept. Lines that arrive between two ticks overwrite each other here,
  // though the log has them.
  m_sLastLogLine = sText;
}

// Asks on the worker thread by leaving the question in shared fields, raising a counter and
// waiting. AskOverwrite shows the dialog on the GUI thread, stores the answer and lowers the
// counter.
uint32_t CExplorerOpDialog::foItemAskOverwrite(const CStr& sSrcUrl, const CFileInfo& src,
                                               const CStr&, const CFileInfo& dst, CStr& sNewName) {
  sNewName.Empty();
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::foItemAskOverwrite");
    // Preset to stop, so the answer is defined before the user has given one.
    m_nOverwriteAnswer = 1;
    m_sOverwriteItem = sSrcUrl;
    m_bHaveSrcInfo = IsGiven(src);
    m_bHaveDstInfo = IsGiven(dst);
    m_srcInfo = m_bHaveSrcInfo ? src : CFileInfo();
    m_dstInfo = m_bHaveDstInfo ? dst : CFileInfo();
  }
  // Raised only after the fields are complete, because UpdateGUI takes a positive counter as the
  // sign that they can be read.
  m_nOverwriteQuestions.fetch_add(1);
  WaitWhilePositive(m_nOverwriteQuestions, *this);
  QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::foItemAskOverwrite-2");
  if (m_nOverwriteQuestions.load() > 0) return 1;  // the window went: stop
  // AskOverwrite has by now replaced the source URL in this field with the name from the dialog,
  // if the user confirmed it.
  sNewName = m_sOverwriteItem;
  return m_nOverwriteAnswer;
}

// The same exchange as foItemAskOverwrite with its own counter and fields. It returns 5 to go on
// and 1 to stop.
int CExplorerOpDialog::foItemAskContinue(const CStr& sPath, const CStr& sMsg) {
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::foItemAskContinue");
    m_nContinueAnswer = 1;
    m_sContinuePath = GfUtf8ToUnicode(sPath);
    m_sContinueMsg = GfUtf8ToUnicode(sMsg);
  }
  m_nContinueQuestions.fetch_add(1);
  WaitWhilePositive(m_nContinueQuestions, *this);
  QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::foItemAskContinue-2");
  // Still positive means that the wait ended because the window went, not because of an answer.
  if (m_nContinueQuestions.load() > 0) return 1;
  return m_nContinueAnswer;
}

// Both flags are set before UpdateGUI runs, since RegularUpdate closes on either. The lock is
// released first because the update takes it again.
void CExplorerOpDialog::StopAndCloseGUI(const CStr& sReason) {
  cbSetStop(true, sReason);
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::StopAndCloseGUI");
    m_bUserStop = true;
    m_bCloseRequested = true;
  }
  if (OnGuiThread()) {
    UpdateGUI();
    return;
  }
  // On another thread the update is queued to the window's thread; Qt discards it if the window is
  // destroyed before it runs.
  QPointer<QWidget> w = GetWindow();
  if (w)
    QMetaObject::invokeMethod(
        w, [this] { UpdateGUI(); }, Qt::QueuedConnection);
}

// --- The timer

bool CExplorerOpDialog::UpdateGUI() {
  if (m_bClosed) return false;
  // Questions come before the regular update because the worker is blocked until they are
  // answered. A tick that finds a question does nothing else.
  if (m_nOverwriteQuestions.load() > 0) return AskOverwrite();
  if (m_nContinueQuestions.load() != 0) return AskContinue();
  return RegularUpdate();
}

// Copies the question under the lock, shows it without the lock, then stores the answer under the
// lock again. Holding it during the modal dialog would block the worker side, for example cbLog,
// for as long as the user thinks.
bool CExplorerOpDialog::AskOverwrite() {
  // The question's own modal loop lets the timer fire again: it must not
  // ask a second time meanwhile.
  static thread_local bool bAsking = false;
  if (bAsking) return true;
  CStrW sSrcSize, sSrcDate, sDstSize, sDstDate;
  CStr sItem;
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::UpdateGUI");
    if (m_bHaveSrcInfo) {
      sSrcSize = Count64ToStringThou3(m_srcInfo.size);
      sSrcDate = CTimeToStrLocalFmtd(CTime(int64_t(m_srcInfo.tMod_s)));
    }
    if (m_bHaveDstInfo) {
      sDstSize = Count64ToStringThou3(m_dstInfo.size);
      sDstDate = CTimeToStrLocalFmtd(CTime(int64_t(m_dstInfo.tMod_s)));
    }
    sItem = m_sOverwriteItem;
  }
  bAsking = true;
  CExplorerOverwriteDialog dlg(GfUtf8ToUnicode(sItem), sSrcSize, sSrcDate, sDstSize, sDstDate,
                               CAccountTreeUtils::GetFileIconName(sItem));
  const int nResult = dlg.DoModal(GetHandle());
  bAsking = false;
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::UpdateGUI-2");
    // Only result 6 takes the answer and name from the dialog. Any other way out counts as a stop
    // of the whole operation, and RegularUpdate then closes the window.
    if (nResult == 6) {
      m_nOverwriteAnswer = dlg.m_nAnswer;
      m_sOverwriteItem = GfUnicodeToUtf8(dlg.m_sName);
    } else {
      m_bUserStop = true;
      m_nOverwriteAnswer = 1;
    }
  }
  // This releases the worker, so it has to come after the answer is stored; earlier, the worker
  // could read the preset 1. The worker notices within about 200 ms.
  m_nOverwriteQuestions.fetch_sub(1);
  return false;
}

// Works like AskOverwrite, with its own guard against the timer firing inside the modal loop.
bool CExplorerOpDialog::AskContinue() {
  static thread_local bool bAsking = false;
  if (bAsking) return true;
  CStrW sPath, sMsg;
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::UpdateGUI-3");
    sPath = m_sContinuePath;
    sMsg = m_sContinueMsg;
  }
  // Path and message come from the operation and are escaped, so characters such as < in them do
  // not become markup.
  const CStr sExtra = CStr("<div style='width:504px'><div id='pErrPath' style='width:flexy'>") +
                      AccountUiEscape(GfUnicodeToUtf8(sPath)) +
                      ":</div><div id='pErrMsg' style='width:flexy; color:rgb(204,0,0)'>" +
                      AccountUiEscape(GfUnicodeToUtf8(sMsg)) + "</div></div>";
  bAsking = true;
  CConfirmDialog dlg("error", sPath + u": ERROR", u"Do you want to continue?", sExtra);
  const int nResult = dlg.DoModal(GetHandle());
  bAsking = false;
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::UpdateGUI-3b");
    // Result 6 becomes 5, go on; anything else becomes 1. Unlike a refused overwrite question this
    // does not set m_bUserStop: the worker gets the 1 and ends by itself.
    m_nContinueAnswer = nResult == 6 ? 5 : 1;
  }
  // Last, for the same reason as in AskOverwrite: the waiting worker reads the answer as soon as
  // this drops.
  m_nContinueQuestions.fetch_sub(1);
  return false;
}

// The flag is only ever set, never cleared, so several calls can share it and RegularUpdate
// adjusts the window once at the end.
void CExplorerOpDialog::ShowIfHidden(const char* pszId, bool& bLayoutChanged) {
  CTavUIElementBase* p = GetWidget(pszId);
  if (p != nullptr && !p->IsVisible()) {
    SetVisible(pszId, true);
    bLayoutChanged = true;
  }
}

// Gathers the state under locks, then updates the elements without them. The task pointer is
// fetched in a block of its own, so the error list's lock is not taken while m_csProgress is held.
bool CExplorerOpDialog::RegularUpdate() {
  // 1. New errors of the task, from the first one not listed yet.
  TAV::CTavList<CFileErr> newErrors{10};
  // The errors are read from the job even after it was detached: items
  // that failed in a run that still succeeded are listed too. (The job
  // lives as long as this record: the model owns both.)
  CAsyncTask* pTask;
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::UpdateGUI-task");
    if (m_pTask != nullptr) m_pErrorsOf = m_pTask;
    pTask = m_pErrorsOf;
  }
  if (pTask != nullptr) {
    QzCritSecLock lock(pTask->m_csErrList, "CExplorerOpDialog::UpdateGUI-4");
    int i = 0;
    for (__POSITION* pos = pTask->m_errList.GetHeadPosition(); pos != nullptr; ++i) {
      const CFileErr& e = pTask->m_errList.GetNext(pos);
      // Errors already listed are skipped by position: with 3 shown and 5 in the list, positions 3
      // and 4 are new. This relies on the task appending to the list without removing entries.
      if (i >= m_nErrorsShown) newErrors.AddTail(e);
    }
  }
  // m_pfnNow, when set, replaces the system clock, which makes the rate calculation below
  // repeatable.
  const time_t tNow = m_pfnNow != nullptr ? m_pfnNow(nullptr) : time(nullptr);
  bool bFinished, bUserStop, bClose;
  CStr sSrc, sDst, sOpText, sLog, sCounters;
  // Stays at 100 when the job has finished, as the block that reads m_percent is then skipped.
  int nPercent = 100;
  {
    QzCritSecLock lock(m_csProgress, "CExplorerOpDialog::UpdateGUI-5");
    // A detached job counts as finished, just like one that no longer runs.
    bFinished = m_pTask == nullptr || !m_pTask->m_bRunning;
    bUserStop = m_bUserStop;
    bClose = m_bCloseRequested;
    sSrc = m_sSrcText;
    sDst = m_sDstText;
    if (m_op != enQzFileOpCalledFromFs) sOpText = GetFileOpNameA(m_op) + " " + m_item_path;
    sLog = m_sLastLogLine;
    // Moved out and cleared under the lock, so the message is listed once and not again on the
    // next tick. Its empty path makes it appear as "Operation failed: ...".
    if (!m_sFinalErrMsg.IsEmpty()) {
      newErrors.AddTail(CFileErr(CStr(), m_sFinalErrMsg, 2));
      m_sFinalErrMsg.Empty();
    }
    if (!bFinished) {
      if (m_op == enQzFileOpCopying || m_op == enQzFileOpMoving) {
        int64_t nDone = 0;
        // With an unknown or zero total no byte progress is computed and the counter shows zero
        // done.
        if (m_bytes_total > 0) {
          nDone = m_pTask != nullptr ? m_pTask->UpdateByteProgress() : m_bytes_items_done;
          // Keeps the display from passing the total: 120 done of 100 counts as 100.
          if (nDone > m_bytes_total) nDone = m_bytes_total;
          ProcessByteProgress(nDone);
        }
        sCounters.Format("%s done of %s", Count64ToStringKMG10A(nDone).GetRawString(),
                         Count64ToStringKMG10A(m_bytes_total).GetRawString());
        CStr sSpeed;
        sSpeed.Format(", %s/s", Count64ToStringKMG10A(m_speed).GetRawString());
        sCounters += sSpeed;
      } else if (m_op == enQzFileOpDeleting && m_items_total > 0) {
        const int64_t d = m_folders_done + m_files_done;
        // Deleting is measured in items, not bytes: 30 folders and files of 120 give 25 percent.
        m_percent = uint32_t(100.0f * float(d) / float(m_items_total));
        sCounters.Format("%lld Folders and %lld Files of %lld items done",
                         static_cast<long long>(m_folders_done),
                         static_cast<long long>(m_files_done),
                         static_cast<long long>(m_items_total));
        const int64_t nElapsed = int64_t(tNow) - m_start_time.GetTime();
        // The first second is left out, which also avoids dividing by zero. With 30 of 120 items
        // done after 10 seconds the rate is 3.00 items/s and the 90 remaining take 30 seconds.
        if (nElapsed >= 1) {
          const float fRate = float(d) / float(nElapsed);
          CStr sRate;
          sRate.Format(", %.2f items/s", double(fRate));
          sCounters += sRate;
          m_secs_left = 0;
          // Below this rate the division would give a huge or infinite time, so the value stays 0
          // and no remaining time is shown.
          if (fRate >= 0.001f) m_secs_left = int64_t(float(m_items_total - d) / fRate);
        }
      } else if (m_op == enQzFileOpListing) {
        sCounters.Format("Counting: %lld Folders + %lld Files",
                         static_cast<long long>(m_folders_done),
                         static_cast<long long>(m_files_done));
      }
      nPercent = int(m_percent);
      // Remaining times of 0 or 1 second, and those above the upper limit, are not shown.
      if (m_secs_left >= 2 && m_secs_left <= 2147483646) {
        sCounters += CStr(", ") + TavFormatTimeSpanA(CTimeSpan(m_secs_left)) + " left";
      }
    }
  }
  // 4. The new errors join the list.
  for (__POSITION* pos = newErrors.GetHeadPosition(); pos != nullptr;) {
    const CFileErr& e = newErrors.GetNext(pos);
    const CStr sText = (e.m_sPath.IsEmpty() ? CStr("Operation failed")
                                            : QzConvertOfficalUrlToDisplayA(e.m_sPath)) +
                       ": " + e.m_sMsg;
    // Escaped for the page, while m_sErrorsText keeps the plain text for the clipboard. Listing
    // comes before the closing test below, so an error found in this very tick still keeps a
    // finished window open.
    AddChild("pErrors", CStr("<div class='err'>") + AccountUiEscape(sText) + "</div>");
    m_sErrorsText += sText + "\n";
    m_nErrorsShown++;
  }
  // 5. The task's finalization waits for this tick.
  if (m_nFinalizeCounter.load() > 0) m_nFinalizeCounter.fetch_sub(1);
  // 6. Done, stopped or closed.
  if (bClose || bUserStop || (bFinished && m_nErrorsShown == 0)) {
    // A close or stop request closes at once, even with errors listed. A finished job closes by
    // itself only without errors; otherwise the window stays for the user to read them.
    CloseWindow();
    return false;
  }
  // 7. The window.
  bool bLayout = false;
  if (!sSrc.IsEmpty()) {
    SetText("pFrom", QzConvertOfficalUrlToDisplayA(sSrc));
    bLayout = true;
  }
  if (!sDst.IsEmpty()) {
    SetText("pTo", QzConvertOfficalUrlToDisplayA(sDst));
    bLayout = true;
  }
  if (!sOpText.IsEmpty()) {
    ShowIfHidden("pStatus", bLayout);
    SetText("pStatus", sOpText);
  }
  if (!sLog.IsEmpty()) {
    ShowIfHidden("pLog", bLayout);
    SetText("pLog", sLog);
  }
  if (!sCounters.IsEmpty()) {
    ShowIfHidden("pCounters", bLayout);
    SetText("pCounters", sCounters);
  }
  auto* pBar = dynamic_cast<CTavUIProgressBar*>(GetWidget("pProgress"));
  // A negative percentage means there is none yet, so the bar keeps running and the title stays as
  // it was.
  if (nPercent >= 0) {
    if (pBar != nullptr && m_bMarquee) pBar->StopMarquee();
    m_bMarquee = false;
    SetProgressValue("pProgress", nPercent);
    CStr sTitle;
    sTitle.Format("%s - %d%% complete", GfUnicodeToUtf8(m_sTitle).GetRawString(), nPercent);
    // The title then reads like "Copy - 40% complete, 2 errors".
    if (m_nErrorsShown > 0) {
      CStr sErrs;
      sErrs.Format(", %d errors", m_nErrorsShown);
      sTitle += sErrs;
    }
    SetWindowTitle(GfUtf8ToUnicode(sTitle).GetRawString());
  }
  if (m_nErrorsShown > 0) {
    ShowIfHidden("pErrorPane", bLayout);
    // Done once, guarded by m_bClosePane: after the end there is nothing to stop, so the Stop
    // button gives way to Copy errors and Close.
    if (bFinished && !m_bClosePane) {
      if (pBar != nullptr && m_bMarquee) pBar->StopMarquee();
      m_bMarquee = false;
      SetProgressValue("pProgress", 100);
      SetVisible("pStopPane", false);
      SetVisible("pClosePane", true);
      m_bClosePane = true;
      bLayout = true;
    }
  }
  // One adjustment for all changes of this tick, after the texts and panes are final.
  if (bLayout) AdjustWindowPos(32);
  return true;
}

// Closing: the timer stops, and nothing waits for this window any more.
void CExplorerOpDialog::CloseWindow() {
  // Set before the rest, so a tick that arrives during closing returns from UpdateGUI at once and
  // the destructor does not close a second time.
  m_bClosed = true;
  KillInterval(static_cast<unsigned long>(m_nTimerId));
  ReleaseWaits();
  Close();
}

// support-progress-dialog.cpp: the support ticket's progress window.
#include "supportui/support-progress-dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-table-pane.h"

using CStr = TAV::CStringT<char>;

// Keeps a two-line window up to date while the ticket is sent on the same thread. Each new text
// goes through SetText, which then runs the event loop briefly; that redraws the window and also
// lets the upload timer fire. The timer's handler turns the byte counts into a percentage and
// sends it through cbLog back to SetText, so these calls can nest. QzSendTicketWithProgress sets
// this up and takes it down in order.
CProgressDlg::CProgressDlg() : CTavUIDialog(nullptr) { Populate(); }

CProgressDlg::~CProgressDlg() = default;

bool CProgressDlg::Populate() {
  EnableElementsTransparency(true);
  SetInitialSizeMin(600, -1);
  NoStandardButtons();
  auto* pPane = new CTavUITablePane();
  m_pMessage = (new CTavUIStatic(u"Progress messsage"))->Font(&m_messageFont);
  pPane->Layout()
      .RowGap(8)
      ->AddRow((new CTavUIStatic(u"Preparing Support Ticket"))->Font(&m_titleFont))
      ->FlexyWidth()
      ->EndRow()
      ->AddRow(m_pMessage)
      ->FlexyWidth()
      ->EndRow();
  element()
      ->Layout()
      .AddRow(pPane)
      ->FlexyWidth()
      ->TopPadding(5)
      ->LeftPadding(5)
      ->BottomPadding(5)
      ->EndLayout();
  return true;
}

void CProgressDlg::SetText(const char16_t* pszText) {
  m_pMessage->SetText(pszText);
  RunEventsFor(50);
}

TAV::CStringT<char16_t> CProgressDlg::GetText() const {
  return m_pMessage != nullptr ? m_pMessage->GetText() : TAV::CStringT<char16_t>();
}

void CProgressDlg::RunEventsFor(int nMs) {
  QDeadlineTimer until(nMs);
  do {
    // Each pass gets only the time still left, so several passes together keep to nMs and do not
    // each start a new period.
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                static_cast<int>(until.remainingTime()));
  } while (!until.hasExpired());
}

CTicketProgressDialog::CTicketProgressDialog() = default;

CTicketProgressDialog::~CTicketProgressDialog() {
  if (m_pTimer != nullptr) m_pTimer->stop();
}

void CTicketProgressDialog::QzOnTimer() {
  // Without a total there is no share to show, and the division below would be by zero.
  if (m_pWatched->m_nTotal == 0) return;
  int64_t nDone = 0;
  m_pWatched->CollectProgress(nDone);
  // Rounds down: 500 of 2000 bytes gives 25, and 1999 of 2000 gives 99.
  uint64_t nPct = static_cast<uint64_t>(nDone) * 100 / static_cast<uint64_t>(m_pWatched->m_nTotal);
  if (nDone < 0 || m_pWatched->m_nTotal < 0) nPct = 0;
  if (nPct > 100) nPct = 100;
  // A share already shown would hide the step lines that came after it.
  if (static_cast<int>(nPct) == m_nShownPct) return;
  // Stored before cbLog, because showing the text runs the event loop and the timer may call this
  // method again; the nested call then sees the same share and returns.
  m_nShownPct = static_cast<int>(nPct);
  CStr s;
  s.Format("%02d%% of diagnostic file uploaded", static_cast<int>(nPct));
  cbLog(0, s, nullptr);
}

void CTicketProgressDialog::cbLog(eLogLevel nLevel, const CStr& sText, void*) {
  if (nLevel > 0) return;
  SetText(GfUtf8ToUnicode(sText).GetRawString());
}

void CTicketProgressDialog::StartTimer(int nMs) {
  if (nMs <= 0) {
    if (m_pTimer != nullptr) m_pTimer->stop();
    return;
  }
  if (m_pTimer == nullptr) {
    m_pTimer = std::make_unique<QTimer>();
    // Connected once, when the timer is made; a later StartTimer only restarts it with the new
    // interval.
    QObject::connect(m_pTimer.get(), &QTimer::timeout, [this] { QzOnTimer(); });
  }
  m_pTimer->start(nMs);
}

bool QzSendTicketWithProgress(long nParent, const CStr& sZip, const CStr& sServerUrl,
                              const CStr& sSubject, const CStr& sMessage, const CStr& sPrefix,
                              QzTicketUrlFn pOpener, TavTermErr& err, CStr& sErr) {
  CTicketProgressDialog dlg;
  dlg.Create(nParent);
  dlg.ShowWindow(1);
  CProgressDlg::RunEventsFor(50);
  TavHttpFileOp& op = dlg.UploadOperation();
  op.m_pCallbacks = &dlg;
  dlg.cbLog(0, "Initializing", nullptr);
  dlg.StartTimer(500);
  const bool bOk =
      QzSendTicket(sZip, sServerUrl, sSubject, sMessage, sPrefix, op, pOpener, err, sErr);
  // The timer stops and the callbacks are detached before the window is destroyed, as both lead to
  // SetText. This runs after success and failure alike.
  dlg.StartTimer(0);
  op.m_pCallbacks = nullptr;
  dlg.DestroyWindow();
  return bOk;
}

// support-progress-dialog.h: the small window that tells the user what a
// support ticket is doing while it is sent: the title line "Preparing
// Support Ticket" and one message line with the latest progress line of
// the ticket steps (`CProgressDlg`, a general two-line progress dialog;
// `CTicketProgressDialog`, which is the steps' `ICopyCallbacks`).
//
// The steps run on the main thread, so each new message lets the event
// loop run for 0.05 s to draw it. The dialog is modeless and has no
// buttons: a ticket is not cancelled from it.
//
//   CTicketProgressDialog dlg;
//   dlg.Create(hParent); dlg.ShowWindow(1);
//   dlg.RunEventsFor(50);
//   op.m_pCallbacks = &dlg;               // the steps' progress lines
//   dlg.WatchOperation(&op);              // the upload percentage
//   dlg.cbLog(0, "Initializing", nullptr);
//   QzSendTicket(sZip, sServer, "", "", "", op, pOpener, err, sErr);
//
// `QzSendTicketWithProgress` runs that whole sequence.
//
// Main (GUI) thread only.
#pragma once

#include <memory>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/services/qz-support-ticket.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-font.h"
#include "ui/qt/tav-ui-static.h"

class QTimer;

class CProgressDlg : public CTavUIDialog {
 public:
  CProgressDlg();
  ~CProgressDlg() override;

  // Builds the two lines; true.
  bool Populate();
  // Shows the text in the message line (replacing what was there) and lets
  // the event loop run for 0.05 s so that the window redraws.
  void SetText(const char16_t* pszText);
  // The text of the message line.
  TAV::CStringT<char16_t> GetText() const;
  // Nothing here; a subclass shows a periodic state.
  virtual void QzOnTimer() {}

  // Runs the event loop for `nMs` milliseconds (at least one pass).
  static void RunEventsFor(int nMs);

 protected:
  CTavUIQtFont m_titleFont{u"", -16};
  CTavUIQtFont m_messageFont{u"", -12};
  CTavUIStatic* m_pMessage = nullptr;  // owned by the element tree
};

class CTicketProgressDialog : public CProgressDlg, public ICopyCallbacks {
 public:
  CTicketProgressDialog();
  ~CTicketProgressDialog() override;

  // "%02d%% of diagnostic file uploaded" of the watched operation; nothing
  // while its total is 0 or when that share is the one it showed last.
  void QzOnTimer() override;
  // Lines of level 0 or below replace the message; others are dropped.
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;

  // The operation whose percentage `QzOnTimer` shows: the dialog's own
  // until another is given (null: the dialog's own again).
  void WatchOperation(TavFileOp* pOp) {
    m_pWatched = pOp != nullptr ? pOp : &m_upload;
    m_nShownPct = -1;
  }
  TavHttpFileOp& UploadOperation() { return m_upload; }
  // Calls `QzOnTimer` every `nMs` milliseconds while the event loop runs
  // (the ticket steps let it run with each message); 0 stops it.
  void StartTimer(int nMs);

 private:
  TavHttpFileOp m_upload;
  TavFileOp* m_pWatched = &m_upload;
  int m_nShownPct = -1;
  std::unique_ptr<QTimer> m_pTimer;
};

// The client's support command: shows the progress dialog over `nParent`,
// sends the ticket through the dialog's own operation (its percentage shown
// every 0.5 s while the upload runs) and closes the dialog. The result and
// the failure texts are `QzSendTicket`'s.
bool QzSendTicketWithProgress(long nParent, const TAV::CStringT<char>& sZip,
                              const TAV::CStringT<char>& sServerUrl,
                              const TAV::CStringT<char>& sSubject,
                              const TAV::CStringT<char>& sMessage,
                              const TAV::CStringT<char>& sPrefix, QzTicketUrlFn pOpener,
                              TavTermErr& err, TAV::CStringT<char>& sErr);

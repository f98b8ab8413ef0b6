// support-ticket-window.h: `SupportTicket`, a modal window of the shared
// library for sending a support ticket: the application's icon, an
// information line, an activity indicator with a progress line, and the
// buttons Send and Cancel. The owner fills a zip archive through the
// window (`addFile`, `addFileWOPaths`, which run the zip tool), shows it
// (`showWithParentWindow`) and, after Send, sends the archive as a ticket
// (`sendTicketFileToServer`, over `QzSendTicket`).
//
//   auto pTicket = SupportTicket::createTicketWithFile("/tmp/ticket.zip");
//   pTicket->setSupportTicketDelegate(pOwner);   // told when shown, closing
//   pTicket->addFileWOPaths(sLogFolder);
//   pTicket->enableSendButton();
//   pTicket->showWithParentWindow(hParent);
//   if (pTicket->result() == 1) pTicket->sendTicketFileToServer(sServer, "", "");
//
// Send is off until the owner enables it. Closing by Cancel (or the
// window's close button, or Escape) leaves `result` 0; Send makes it 1.
//
// Thread-safety: the window lives on the main (GUI) thread. The five
// display methods (`startAnimation`, `stopAnimation`, `enableSendButton`,
// `setInfoMessage`, `setProgressMessage`) may be called from any thread:
// each queues its change on the main thread and returns at once (a change
// queued for a window that has gone is dropped). `addFileWOPaths` may run
// on any thread; `addFile` and `sendTicketFileToServer` belong on the
// main thread. The three block their caller until the tool or the ticket
// exchange has finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "portable/core/tav-string.h"
#include "ui/qt/tav-ui-dialog.h"

class CTavUIButton;
class CTavUIPicture;
class CTavUIProgressBar;
class CTavUIStatic;
class QObject;
class SupportTicket;

// The owner's side; both calls come on the main thread.
class SupportTicketDelegate {
 public:
  virtual ~SupportTicketDelegate() = default;
  // The window became the active window for the first time.
  virtual void supportTicketWindowDidShow(SupportTicket* pTicket) = 0;
  // The window is closing (every time).
  virtual void supportTicketWindowWillClose(SupportTicket* pTicket) = 0;
};

class SupportTicket : public CTavUIDialog {
 public:
  using CStr = TAV::CStringT<char>;

  // A window for the archive at `sZip`.
  static std::unique_ptr<SupportTicket> createTicketWithFile(const CStr& sZip);
  SupportTicket();
  ~SupportTicket() override;

  CStr zipFilePath() const;
  void setZipFilePath(const CStr& sZip);
  // 1 after Send, 0 after Cancel (0 from the start).
  int64_t result() const { return m_nResult.load(); }
  void setSupportTicketDelegate(std::shared_ptr<SupportTicketDelegate> pDelegate) {
    m_pDelegate = std::move(pDelegate);
  }

  // Runs the window modally, as a sheet on the parent when one is given;
  // returns when it has closed.
  void showWithParentWindow(long nParent);
  // Adds a file or folder to the archive with its relative paths ("zip
  // -r"); sets the progress line "Compressing file <path>" directly.
  bool addFile(const CStr& sPath);
  // Adds a file or folder to the archive, every file under its bare name
  // ("zip -r -j"); the progress line is queued.
  bool addFileWOPaths(const CStr& sPath);
  // Sends the archive as a ticket (no subject, message or name prefix, the
  // ticket page opened in the browser). An empty text on success; none on
  // failure, after the message "Submitting Glimfora Support Ticket" that
  // names the archive and the support address. `sUrl` and `sVersion` are
  // accepted for the callers and not used.
  std::optional<CStr> sendTicketFileToServer(const CStr& sServerUrl, const CStr& sUrl,
                                             const CStr& sVersion);

  // The buttons' actions: the result, the progress line emptied, closed.
  void onSend();
  void onCancel();
  // Closes the window and ends its modal run.
  void dismiss();

  void startAnimation();
  void stopAnimation();
  void enableSendButton();
  void setInfoMessage(const CStr& sText);
  void setProgressMessage(const CStr& sText);

  // The window's events: the first activation tells the delegate
  // `supportTicketWindowDidShow`; every close `supportTicketWindowWillClose`.
  void windowDidBecomeKey();
  void windowWillClose();

  // For the owner's checks and tests.
  CStr InfoMessage() const;
  CStr ProgressMessage() const;
  bool IsSendEnabled() const;
  bool IsAnimating() const;
  CTavUIButton* SendButton() const { return m_pSendButton; }
  CTavUIButton* CancelButton() const { return m_pCancelButton; }

  // Where the failure message goes; a message box unless a test sets one.
  using AlertFn = void (*)(QWidget* pParent, const CStr& sMessage, const CStr& sInformative);
  static void SetAlertFn(AlertFn pfn);

 protected:
  void OnShowWindow(bool bFirst) override;
  void OnCreate() override;

 private:
  bool OnSendClicked();
  bool OnCancelClicked();
  // Runs `fn` on the main thread later, unless the window has gone by then.
  void Queue(std::function<void(SupportTicket*)> fn);
  void Refit();

  CTavUIPicture* m_pIcon = nullptr;  // the element tree owns the elements
  CTavUIStatic* m_pMessageLabel = nullptr;
  CTavUIProgressBar* m_pProgressBar = nullptr;
  CTavUIStatic* m_pProgressLabel = nullptr;
  CTavUIButton* m_pSendButton = nullptr;
  CTavUIButton* m_pCancelButton = nullptr;

  mutable std::mutex m_pathLock;
  CStr m_sZipFilePath;
  std::atomic<int64_t> m_nResult{0};
  bool m_bFirstTime = true;
  bool m_bAnimating = false;
  std::shared_ptr<SupportTicketDelegate> m_pDelegate;
  std::shared_ptr<SupportTicket*> m_pAlive;  // cleared by the destructor
  QObject* m_pCloseWatch = nullptr;          // owned by the window
};

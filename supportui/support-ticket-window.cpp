// support-ticket-window.cpp: the support ticket window.
#include "supportui/support-ticket-window.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "portable/core/tav-string-util.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/services/tav-oauth.h"
#include "supportui/mac-sys-info.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

using CStr = TAV::CStringT<char>;

namespace {

// Runs the support ticket window, in which files are packed into an archive and the ticket is sent
// or cancelled. The info, progress, animation and send-button setters pass their work through
// Queue to the GUI thread, and the archive path has its own lock, so a worker thread can use them.
// A delegate hears of the first showing and, through an event filter, of the window being hidden.
// Send and Cancel each record a result, which dismiss turns into the dialog's end code.
void ShowAlert(QWidget* pParent, const CStr& sMessage, const CStr& sInformative) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(sMessage.GetRawString()),
                  QString::fromUtf8(sMessage.GetRawString()), QMessageBox::NoButton, pParent);
  box.setObjectName("support-ticket-alert");
  box.setInformativeText(QString::fromUtf8(sInformative.GetRawString()));
  box.addButton("OK", QMessageBox::AcceptRole)->setObjectName("support-ticket-alert-ok");
  box.exec();
}

// Shared by all ticket windows and never null, since SetAlertFn puts ShowAlert back when given
// null; callers need no test.
SupportTicket::AlertFn g_pfnAlert = ShowAlert;

// Hands the ticket page to the desktop's browser.
bool OpenTicketPage(const CStr& sUrl, const CStr&, CStr& sErr) {
  // Only the error text goes back to the caller; the error code ends here.
  TavTermErr err;
  return TavOpenUrlInDefaultBrowser(sUrl, err, sErr);
}

// Tells the window when its window closes.
class CCloseWatch : public QObject {
 public:
  // The watched window is the Qt parent, so it deletes the watch. The watch can therefore outlive
  // the ticket, which is why Forget exists.
  CCloseWatch(QObject* pWindow, SupportTicket* pTicket) : QObject(pWindow), m_pTicket(pTicket) {}
  void Forget() { m_pTicket = nullptr; }

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    // Every way out hides the window (a sheet that ends is only hidden);
    // a window being minimised is not closing.
    if (pEvent->type() == QEvent::Hide && m_pTicket != nullptr) {
      auto* pWindow = qobject_cast<QWidget*>(pObject);
      if (pWindow != nullptr && !pWindow->isMinimized()) m_pTicket->windowWillClose();
    }
    // The event is passed on, so the window still handles its own hiding.
    return QObject::eventFilter(pObject, pEvent);
  }

 private:
  SupportTicket* m_pTicket;
};

QImage AppIcon() {
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
  return icon.pixmap(48, 48).toImage();
}

}  // namespace

void SupportTicket::SetAlertFn(AlertFn pfn) { g_pfnAlert = pfn != nullptr ? pfn : ShowAlert; }

std::unique_ptr<SupportTicket> SupportTicket::createTicketWithFile(const CStr& sZip) {
  auto p = std::make_unique<SupportTicket>();
  p->setZipFilePath(sZip);
  return p;
}

// m_pAlive holds a shared cell with this window's address. Queue hands out weak references to it,
// which tell a late call whether the window still exists.
SupportTicket::SupportTicket()
    : CTavUIDialog(u"Support Ticket"), m_pAlive(std::make_shared<SupportTicket*>(this)) {
  NoStandardButtons();
  SetInitialSizeMin(480, -1);
  m_pIcon = (new CTavUIPicture())->SetImage(new CTavUIQtImage(AppIcon()));
  m_pMessageLabel = new CTavUIStatic(u"");
  m_pProgressBar = new CTavUIProgressBar();
  m_pProgressBar->MinHeight(16);
  m_pProgressLabel = new CTavUIStatic(u"");
  m_pSendButton = new CTavUIButton(u"Send");
  m_pSendButton->OnClick(this, &SupportTicket::OnSendClicked);
  m_pSendButton->Default();
  // Stays disabled until enableSendButton's queued call has run.
  m_pSendButton->SetEnabled(false);
  m_pCancelButton = new CTavUIButton(u"Cancel");
  m_pCancelButton->OnClick(this, &SupportTicket::OnCancelClicked);
  auto* pButtons = new CTavUITablePane();
  // The empty stretching cell takes the spare width and pushes both buttons to the right.
  pButtons->Layout()
      .Add(new CTavUIStatic(u""))
      ->FlexyWidth()
      ->Add(m_pCancelButton)
      ->Width(90)
      ->Add(m_pSendButton)
      ->Width(90)
      ->LeftPadding(8)
      ->EndLayout();
  // The icon has the first column to itself; the later rows skip it, so the bar, the progress line
  // and the buttons line up under the message.
  element()
      ->Layout()
      .Gaps(10)
      ->Add(m_pIcon)
      ->AlignTop()
      ->Padding(14, 14, 0, 0)
      ->Add(m_pMessageLabel)
      ->FlexyWidth()
      ->Padding(0, 14, 14, 0)
      ->EndRow()
      ->SkipColumns(1)
      ->Add(m_pProgressBar)
      ->FlexyWidth()
      ->RightPadding(14)
      ->EndRow()
      ->SkipColumns(1)
      ->Add(m_pProgressLabel)
      ->FlexyWidth()
      ->RightPadding(14)
      ->EndRow()
      ->SkipColumns(1)
      ->Add(pButtons)
      ->FlexyWidth()
      ->Padding(0, 4, 14, 14)
      ->EndLayout();
}

void SupportTicket::Refit() {
  // The lines may have grown or shrunk: the window's height follows them.
  if (IsWindow()) AdjustWindowPos(8 | 32);
}

SupportTicket::~SupportTicket() {
  // The watch belongs to the Qt window and may still see a hide event later; after Forget it no
  // longer calls into this object.
  if (m_pCloseWatch != nullptr) static_cast<CCloseWatch*>(m_pCloseWatch)->Forget();
  // Expires the weak references, so calls that are queued but have not run yet do nothing.
  m_pAlive.reset();
}

CStr SupportTicket::zipFilePath() const {
  // The copy is made under the lock, so the caller's text cannot change when another thread sets a
  // new path.
  std::lock_guard<std::mutex> hold(m_pathLock);
  return m_sZipFilePath;
}

void SupportTicket::setZipFilePath(const CStr& sZip) {
  std::lock_guard<std::mutex> hold(m_pathLock);
  m_sZipFilePath = sZip;
}

void SupportTicket::showWithParentWindow(long nParent) {
  if (nParent != 0)
    DoModalSheet(nParent);
  else
    DoModal(0);
}

bool SupportTicket::addFile(const CStr& sPath) {
  // Sets the label directly and not through Queue, so this method belongs on the GUI thread,
  // unlike addFileWOPaths.
  m_pProgressLabel->SetTextA(("Compressing file " + sPath).GetRawString());
  Refit();
  return QZZIPAdditions::sharedInstance()->AddToZip(zipFilePath(), sPath);
}

bool SupportTicket::addFileWOPaths(const CStr& sPath) {
  // Queued, so a worker thread may call this method; the zip run then holds up that thread and not
  // the window.
  setProgressMessage("Compressing file " + sPath);
  return QZZIPAdditions::sharedInstance()->AddToZipWOPaths(zipFilePath(), sPath);
}

// Success is an empty string and failure is no value, so callers must test whether there is a
// value, not whether the text is empty. The last two parameters are not used.
std::optional<CStr> SupportTicket::sendTicketFileToServer(const CStr& sServerUrl, const CStr&,
                                                          const CStr&) {
  TavHttpFileOp op;
  TavTermErr err;
  CStr sErr;
  // Read once, so the archive that is sent and the one named in the alert are the same even if the
  // path changes meanwhile.
  const CStr sZip = zipFilePath();
  if (QzSendTicket(sZip, sServerUrl, "", "", "", op, OpenTicketPage, err, sErr)) return CStr();
  CStr sInfo;
  sInfo.Format("Cannot send file with logs %s:\nPlease send us report by e-mail to %s",
               sZip.GetRawString(), QzGetSupportTicketSettings().sSupportEmail.GetRawString());
  // The default alert is a message box that runs until it is closed, so this call needs the GUI
  // thread and blocks there. It shows the archive and the support address, not the text in sErr.
  g_pfnAlert(GetWindow(), "Submitting Glimfora Support Ticket", sInfo);
  return std::nullopt;
}

void SupportTicket::onSend() {
  m_nResult = 1;
  m_pProgressLabel->SetText(u"");
  dismiss();
}

void SupportTicket::onCancel() {
  m_nResult = 0;
  m_pProgressLabel->SetText(u"");
  dismiss();
}

// Reads m_nResult, so onSend and onCancel must set it first: 1 ends the dialog with 1, and 0 ends
// it with 2.
void SupportTicket::dismiss() { EndDialog(m_nResult == 1 ? 1 : 2); }

bool SupportTicket::OnSendClicked() {
  onSend();
  return true;
}

bool SupportTicket::OnCancelClicked() {
  onCancel();
  return true;
}

void SupportTicket::Queue(std::function<void(SupportTicket*)> fn) {
  std::weak_ptr<SupportTicket*> pWeak = m_pAlive;
  // Using qApp as the context runs the call on the GUI thread. The queued connection defers it
  // even when the caller is already there, so a setter returns before its change shows.
  QMetaObject::invokeMethod(
      qApp,
      [pWeak, fn] {
        // The lock keeps only the cell with the address alive, not the window. The window must
        // therefore be destroyed on the GUI thread, where it cannot vanish in the middle of a
        // call.
        if (auto p = pWeak.lock()) fn(*p);
      },
      Qt::QueuedConnection);
}

void SupportTicket::startAnimation() {
  Queue([](SupportTicket* p) {
    // The flag changes inside the queued call, so IsAnimating still gives the old answer right
    // after startAnimation returns.
    p->m_bAnimating = true;
    p->m_pProgressBar->StartMarqueu(0);
  });
}

void SupportTicket::stopAnimation() {
  Queue([](SupportTicket* p) {
    p->m_bAnimating = false;
    p->m_pProgressBar->StopMarquee();
  });
}

void SupportTicket::enableSendButton() {
  Queue([](SupportTicket* p) { p->m_pSendButton->SetEnabled(true); });
}

void SupportTicket::setInfoMessage(const CStr& sText) {
  // The text is captured by value because the caller's string may be gone when the call runs.
  Queue([sText](SupportTicket* p) {
    p->m_pMessageLabel->SetTextA(sText.GetRawString());
    p->Refit();
  });
}

void SupportTicket::setProgressMessage(const CStr& sText) {
  Queue([sText](SupportTicket* p) {
    p->m_pProgressLabel->SetTextA(sText.GetRawString());
    p->Refit();
  });
}

void SupportTicket::windowDidBecomeKey() {
  if (!m_bFirstTime) return;
  // Cleared before the delegate is called, so a second showing caused by the delegate does not
  // report again.
  m_bFirstTime = false;
  if (m_pDelegate != nullptr) m_pDelegate->supportTicketWindowDidShow(this);
}

void SupportTicket::windowWillClose() {
  // Not limited to one call: hiding, showing and hiding the window again tells the delegate twice.
  if (m_pDelegate != nullptr) m_pDelegate->supportTicketWindowWillClose(this);
}

void SupportTicket::OnShowWindow(bool bFirst) {
  CTavUIDialog::OnShowWindow(bFirst);
  windowDidBecomeKey();
}

void SupportTicket::OnCreate() {
  CTavUIDialog::OnCreate();
  // The Qt window is fetched after the base class's OnCreate; without one, no watch is installed
  // and the delegate hears of no closing.
  if (QWidget* pWindow = GetWindow()) {
    auto* pWatch = new CCloseWatch(pWindow, this);
    pWindow->installEventFilter(pWatch);
    m_pCloseWatch = pWatch;
  }
}

// Reads the label itself, so a text that is still queued is not returned yet.
CStr SupportTicket::InfoMessage() const { return m_pMessageLabel->GetTextA(); }
CStr SupportTicket::ProgressMessage() const { return m_pProgressLabel->GetTextA(); }
bool SupportTicket::IsSendEnabled() const { return m_pSendButton->IsEnabled(); }
bool SupportTicket::IsAnimating() const { return m_bAnimating; }

// tav-ui-dialog-modal.cpp: modal dialogs, sheets and modal sessions, on the
// modal service of tav-window.h.
//
// `DoModal` runs a nested loop over an application-modal panel; the loop
// ends through the modal service (a closes-window button, `EndDialog`,
// the close button or Escape via the delegate's `windowWillClose`,
// `AbortModal`, `EndModalLoopKeepWindow`). A sheet is a window-modal panel
// over a visible parent whose completion gets the end code; without a
// visible parent it runs as `DoModal`. A session is an application-modal
// panel without a loop, checked in steps on the main loop.
#include <QApplication>
#include <QScreen>

#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-window.h"

namespace {

// How often a modal session looks at its window.
constexpr int kSessionStepMs = 100;

}  // namespace

int CTavUIDialog::DoModal(long nParent) {
  if (CTavUIDialog* pRunning = GetModalDialog()) {
    if (pRunning->NeedStopModalLoopBeforeRunningNewOne()) pRunning->StopModal();
  }
  QWidget* pParent = toNSWindow(nParent);
  if (!pParent || !pParent->isVisible()) {
    pParent = nullptr;
    nParent = 0;
  }
  m_hParent = nParent;
  m_bModeless = false;
  OnBeforeWindowCreate();
  int nMask = GetStyleMask();
  for (const CStandardButton& b : m_standardButtons) {
    if (!b.bShown) nMask &= ~b.nMaskBit;
  }
  TavUIDialogWindow* pWindow = MakeWindow(true, nMask, pParent);
  AdoptWindow(pWindow);
  const TavSize size = CalculateWindowSize(nMask);
  QRect rc(0, 0, size.Width(), size.Height());
  CenterRect(rc, pParent, pParent ? nullptr : GetMenuActionScreen());
  pWindow->setGeometry(rc);
  ApplySizeLimits();
  if (m_hWnd != 0) OnCreate();
  pWindow->setWindowModality(Qt::ApplicationModal);
  const int nResponse = CTavModalService::RunModal(pWindow);
  if (m_bModeless) {
    // Kept as a modeless window: it must not block the others any more.
    if (m_pWindow && m_pWindow->windowModality() != Qt::NonModal) {
      const bool bVisible = m_pWindow->isVisible();
      m_pWindow->hide();
      m_pWindow->setWindowModality(Qt::NonModal);
      if (bVisible) m_pWindow->show();
    }
  } else {
    OnDialogCommand(nResponse);
  }
  ForgetAboutMenuActionScreen();
  return nResponse;
}

void CTavUIDialog::DoSheet(long nParent, std::function<void(long)> completion) {
  QWidget* pParent = toNSWindow(nParent);
  if (!pParent || !pParent->isVisible()) {
    const int nResponse = DoModal(nParent);
    if (completion) completion(nResponse);
    return;
  }
  m_hParent = nParent;
  m_bModeless = false;
  OnBeforeWindowCreate();
  const int nMask = GetStyleMask();
  TavUIDialogWindow* pWindow = MakeWindow(true, nMask, pParent);
  AdoptWindow(pWindow);
  const TavSize size = CalculateWindowSize(nMask);
  QRect rc(0, 0, size.Width(), size.Height());
  CenterRect(rc, pParent, nullptr);
  pWindow->setGeometry(rc);
  ApplySizeLimits();
  if (m_hWnd != 0) OnCreate();
  if (m_bModalSession) EndModalSession();
  CTavModalService::BeginSheet(pWindow, pParent->window(), [this, completion](int nCode) {
    OnDialogCommand(nCode);
    if (completion) completion(nCode);
  });
}

int CTavUIDialog::DoModalSheet(long nParent) {
  QWidget* pParent = toNSWindow(nParent);
  if (!pParent || !pParent->isVisible()) {
    // The sheet ran as a modal dialog whose window is gone by now: its
    // answer is the answer.
    long nResponse = 2;
    DoSheet(nParent, [&nResponse](long n) { nResponse = n; });
    return static_cast<int>(nResponse);
  }
  DoSheet(nParent, nullptr);
  const int nResponse = m_pWindow ? CTavModalService::RunModal(m_pWindow) : LoopCode();
  OnDialogCommand(nResponse);
  ForgetAboutMenuActionScreen();
  return nResponse;
}

void CTavUIDialog::RunModalSheetForWindow(long nParent) {
  NoTitle();
  if (!m_pWindow) Create(0);
  m_bModeless = false;
  if (m_pWindow) CTavModalService::BeginSheet(m_pWindow, toNSWindow(nParent), nullptr);
}

void CTavUIDialog::StartModalSession() {
  m_hParent = 0;
  m_bModeless = false;
  OnBeforeWindowCreate();
  const int nMask = GetStyleMask();
  TavUIDialogWindow* pWindow = MakeWindow(true, nMask, nullptr);
  AdoptWindow(pWindow);
  const TavSize size = CalculateWindowSize(nMask);
  QRect rc(0, 0, size.Width(), size.Height());
  CenterRect(rc, nullptr, nullptr);
  pWindow->setGeometry(rc);
  ApplySizeLimits();
  if (m_hWnd != 0) OnCreate();
  if (m_bModalSession) EndModalSession();
  pWindow->setWindowModality(Qt::ApplicationModal);
  pWindow->show();
  pWindow->activateWindow();
  m_bModalSession = true;
  m_bRestoreKeyWindowForModalSession = true;
  RunModalSession();
}

void CTavUIDialog::RunModalSession() {
  if (!m_bModalSession) return;
  if (m_bRestoreKeyWindowForModalSession && !QApplication::activeWindow() && m_pWindow) {
    m_pWindow->activateWindow();
  }
  // The session goes on while its window is up.
  if (!m_pWindow || !m_pWindow->isVisible()) {
    EndModalSession();
    return;
  }
  QTimer::singleShot(kSessionStepMs, m_windowDelegate, [this] { RunModalSession(); });
}

void CTavUIDialog::EndModalSession() {
  if (m_pWindow) {
    m_pWindow->hide();
    m_pWindow->setWindowModality(Qt::NonModal);
  }
  m_bModalSession = false;
  m_bRestoreKeyWindowForModalSession = false;
}

void CTavUIDialog::StopModal() {
  if (m_bModeless) return;
  QPointer<TavUIDialogWindow> pWindow = m_pWindow;
  CloseWndOrSheet();
  if (pWindow && pWindow == CTavModalService::ModalWindow()) {
    CTavModalService::StopModal(LoopCode());
  }
  Cleanup();
}

void CTavUIDialog::AbortModal() {
  if (m_bModeless) return;
  CloseWndOrSheet();
  Cleanup();
  CTavModalService::AbortModal();
}

bool CTavUIDialog::EndModalLoopKeepWindow() {
  if (m_bModeless || !m_pWindow || m_pWindow != CTavModalService::ModalWindow()) return false;
  m_bModeless = true;
  CTavModalService::StopModal(kTavModalStopResponse);
  return true;
}

// tav-ui-dialog-window.cpp: the dialog window widgets and their delegates.
#include "ui/qt/tav-ui-dialog-window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>

#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-window.h"

// ------------------------------------------------------------- delegates

TavUIDialogDelegate::TavUIDialogDelegate(CTavUIDialog* pDialog) : m_dlg(pDialog) {
  m_resignKeyTimer.setSingleShot(true);
  // An interval of 0 fires on the next turn of the loop. Several deactivations before that restart
  // the one timer and so give a single `performDidResignKey`, and stopping it takes the call back.
  m_resignKeyTimer.setInterval(0);
  connect(&m_resignKeyTimer, &QTimer::timeout, this, &TavUIDialogDelegate::performDidResignKey);
}

TavUIDialogDelegate::~TavUIDialogDelegate() = default;

void TavUIDialogDelegate::windowDidUpdate() {
  if (m_bInitialized) return;
  // Set before the call, so an update that arrives while `OnInit` is still running does not start
  // it again.
  m_bInitialized = true;
  if (m_dlg) m_dlg->OnInit(0, 0);
}

bool TavUIDialogDelegate::windowShouldClose() { return m_dlg && m_dlg->OnClose(); }

void TavUIDialogDelegate::windowWillClose(QWidget*) {
  if (m_dlg) m_dlg->Cleanup();
}

void TavUIDialogDelegate::windowDidBecomeKey() {
  // The flag is still false at the first activation, so `OnShowWindow` gets true then and false on
  // later ones.
  if (m_dlg) m_dlg->OnShowWindow(!windowWasShownFirstTime);
  windowWasShownFirstTime = true;
}

void TavUIDialogDelegate::windowDidResignKey() { m_resignKeyTimer.start(); }

void TavUIDialogDelegate::cancelPendingResignKey() { m_resignKeyTimer.stop(); }

void TavUIDialogDelegate::performDidResignKey() {
  // The dialog may have been cut off or lost its window since the timer was started.
  if (!m_dlg || !m_dlg->IsWindow()) return;
  CTavUIEvent blur(3, false, 0, 0, false);
  if (CTavUITablePane* pRoot = m_dlg->ContentView()->currentElement()) pRoot->FireEvent(&blur);
  if (!m_dlg->GetCloseOnDeactivate()) return;
  QPointer<TavUIDialogDelegate> pSelf(this);
  QTimer::singleShot(100, this, [pSelf] {
    if (!pSelf) return;
    // The dialog is read again through the delegate instead of being captured, because
    // `setDialogInvalidated` may have cleared it during the 100 ms. The window and the
    // close-on-deactivate setting are checked anew for the same reason.
    CTavUIDialog* pDialog = pSelf->m_dlg;
    if (!pDialog || !pDialog->IsWindow() || !pDialog->GetCloseOnDeactivate()) return;
    QWidget* pWindow = pDialog->GetWindow();
    if (pWindow && pWindow->isActiveWindow()) return;
    pDialog->Close();
  });
}

void TavUIDialogDelegate::windowWillMiniaturize() {
  if (m_dlg) m_dlg->OnMiniaturize();
}

void TavUIDialogDelegate::windowDidDeminiaturize() {
  if (m_dlg) m_dlg->OnDeminiaturize();
}

void TavUIDialogDelegate::windowWillResize(QWidget*) {}

void TavUIModalDialogDelegate::windowWillClose(QWidget* pWindow) {
  // The loop is stopped only when it runs on this very window; closing any other window goes
  // straight to the base class.
  if (pWindow && pWindow == CTavModalService::ModalWindow()) {
    // The code is read before the base class runs `Cleanup`. A result of 1 ends the loop with 1,
    // while -1, also used when there is no dialog, ends it with 2.
    int nCode = m_dlg ? m_dlg->GetDlgResultCode() : -1;
    if (nCode < 0) nCode = 2;
    CTavModalService::StopModal(nCode);
    pWindow->setVisible(false);
  }
  TavUIDialogDelegate::windowWillClose(pWindow);
}

void TavUIModalDialogDelegate::windowWillResize(QWidget*) {
  if (m_dlg) m_dlg->OnBeforeResize();
}

// --------------------------------------------------------------- windows

TavUIDialogWindow::TavUIDialogWindow(QWidget* pParent) : QWidget(pParent, Qt::Window) {
  // The signal covers the whole application, hence the window test. The check is queued so that it
  // runs after Qt has finished moving the focus. Focus going to another window or to nothing
  // triggers no check, so the last responder is kept.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
    if (pNow && pNow->window() == this) {
      QMetaObject::invokeMethod(this, &TavUIDialogWindow::checkFirstResponder,
                                Qt::QueuedConnection);
    }
  });
}

TavUIDialogWindow::~TavUIDialogWindow() {
  // The content belongs to the dialog, also when a parent window takes
  // this one down with it.
  if (m_pContent) {
    // Qt deletes the children of a widget that is being destroyed, so the content must have no
    // parent before the base destructor runs.
    m_pContent->hide();
    m_pContent->setParent(nullptr);
  }
}

void TavUIDialogWindow::setContentView(QWidget* pContent) {
  m_pContent = pContent;
  if (!pContent) return;
  pContent->setParent(this);
  pContent->setGeometry(rect());
  // `setParent` hides a widget, so it has to be shown again explicitly.
  pContent->show();
}

bool TavUIDialogWindow::closeWindow() {
  // `close()` delivers the close event before it returns, so the flag is set exactly while
  // `closeEvent` needs it.
  m_bProgramClose = true;
  const bool bClosed = close();
  m_bProgramClose = false;
  return bClosed;
}

bool TavUIDialogWindow::event(QEvent* pEvent) {
  switch (pEvent->type()) {
    case QEvent::Show:
      // Show events come again after each hide; the flag lets only the first one through.
      if (!m_bUpdated) {
        m_bUpdated = true;
        QPointer<TavUIDialogWindow> pSelf(this);
        QTimer::singleShot(0, this, [pSelf] {
          if (pSelf && pSelf->m_pDelegate) pSelf->m_pDelegate->windowDidUpdate();
        });
      }
      break;
    case QEvent::WindowActivate:
      if (m_pDelegate) m_pDelegate->windowDidBecomeKey();
      break;
    case QEvent::WindowDeactivate:
      if (m_pDelegate) m_pDelegate->windowDidResignKey();
      break;
    default:
      break;
  }
  return QWidget::event(pEvent);
}

void TavUIDialogWindow::closeEvent(QCloseEvent* pEvent) {
  // A refused close keeps the window up and makes `close()` return false. User and program closes
  // that pass both end in `windowWillClose`.
  if (!m_bProgramClose && m_pDelegate && !m_pDelegate->windowShouldClose()) {
    pEvent->ignore();
    return;
  }
  pEvent->accept();
  if (m_pDelegate) m_pDelegate->windowWillClose(this);
}

void TavUIDialogWindow::keyReleaseEvent(QKeyEvent* pEvent) {
  // `OnClose` is asked here. The dismissal then goes through `closeWindow`, which does not ask a
  // second time.
  if (pEvent->key() == Qt::Key_Escape && m_pDelegate && m_pDelegate->windowShouldClose()) {
    dismissWithEscape();
  }
  QWidget::keyReleaseEvent(pEvent);
}

void TavUIDialogWindow::dismissWithEscape() { closeWindow(); }

void TavUIPanel::dismissWithEscape() {
  if (CTavModalService::IsSheet(this)) {
    CTavModalService::EndSheet(this, 0);
    // Hiding sends no close event, so this path does not itself reach `windowWillClose`, unlike
    // the `closeWindow` below.
    hide();
    return;
  }
  closeWindow();
}

void TavUIDialogWindow::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // Equal limits mark a fixed-size window, as `AdjustWindowPos` sets them, and its resizes are not
  // reported.
  if (m_pDelegate && minimumSize() != maximumSize()) m_pDelegate->windowWillResize(this);
  if (m_pContent) m_pContent->setGeometry(rect());
}

void TavUIDialogWindow::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() != QEvent::WindowStateChange || !m_pDelegate) return;
  // Maximizing and going full screen send the same event type, so the remembered state picks out
  // real changes: normal to maximized calls neither hook.
  if (isMinimized() && !m_bMinimized) {
    m_bMinimized = true;
    m_pDelegate->windowWillMiniaturize();
  } else if (!isMinimized() && m_bMinimized) {
    m_bMinimized = false;
    m_pDelegate->windowDidDeminiaturize();
  }
}

// ---------------------------------------------------------- focus tracking

namespace {

bool HasResponderSlots(QWidget* pWidget) {
  const QMetaObject* pMeta = pWidget->metaObject();
  // Both slots must be known to the meta-object system, inherited ones included; a plain C++
  // method of that name is not found.
  return pMeta->indexOfMethod("onFocus()") >= 0 && pMeta->indexOfMethod("onBlur()") >= 0;
}

}  // namespace

void TavUIDialogWindow::checkFirstResponder() {
  QWidget* pFocus = focusWidget();
  QWidget* pResponder = pFocus;
  // The window itself is never tested. If no ancestor qualifies, the focused widget is recorded as
  // it is, and `focusResponder` and `blurResponder` pass over it.
  for (QWidget* p = pFocus; p && p != this; p = p->parentWidget()) {
    if (HasResponderSlots(p)) {
      pResponder = p;
      break;
    }
  }
  // Focus moving between two children of the same responder ends here, without a blur and focus
  // pair.
  if (pResponder == m_pLastResponder) return;
  QPointer<QWidget> pLast = m_pLastResponder;
  // Stored before the slots run, so a check made from within `onBlur` already compares with the
  // new responder.
  m_pLastResponder = pResponder;
  if (pLast) blurResponder(pLast);
  if (pResponder) focusResponder(pResponder);
}

bool TavUIDialogWindow::focusResponder(QWidget* pResponder) {
  if (!pResponder || !HasResponderSlots(pResponder)) return false;
  // The direct connection runs the slot before this returns; the answer is whether it could be
  // called.
  return QMetaObject::invokeMethod(pResponder, "onFocus", Qt::DirectConnection);
}

bool TavUIDialogWindow::blurResponder(QWidget* pResponder) {
  if (!pResponder || !HasResponderSlots(pResponder)) return false;
  return QMetaObject::invokeMethod(pResponder, "onBlur", Qt::DirectConnection);
}

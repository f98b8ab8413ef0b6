// tav-ui-dialog.cpp: the dialog's windows, show codes, closing and hooks
// (modal runs are in tav-ui-dialog-modal.cpp, placement and frame memory
// in tav-ui-dialog-place.cpp).
#include "ui/qt/tav-ui-dialog.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QThread>

#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-window.h"

namespace {

// Head of a singly linked list threaded through m_pNextDialog. The constructor pushes at the
// front, so walks meet the newest dialog first, and a dialog stays listed after its window has
// closed, until its destructor runs. There is no lock, so it belongs to the GUI thread.
CTavUIDialog* g_listRoot = nullptr;

// The length is passed on, so a zero unit inside the text does not end it.
QString ToQString(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

}  // namespace

QWidget* toNSWindow(long nHandle) {
  return nHandle == 0 ? nullptr : TavWindowFromNumber(static_cast<int>(nHandle));
}

CTavUIDialog::CTavUIDialog(const char16_t* pszTitle, unsigned nStyle, unsigned nExStyle)
    : CTavUIDialogBase(pszTitle, nStyle, nExStyle) {
  AddToList();
}

// Leaving the list comes first, so GetModalDialog cannot hand out a dialog that is half destroyed.
// Virtual calls made from here on, such as OnWindowDestroyed inside DestroyWindow, reach this
// class's versions, because the subclass part is already gone.
CTavUIDialog::~CTavUIDialog() {
  RemoveFromList();
  {
    // The base's destructor deletes the content view with every view in it.
    CTavUIViewsGoNowScope viewsGoNow(m_contentView);
    DestroyWindow();
  }
  // The delegate is told before the window is deleted, and is itself deleted after the window that
  // was given a pointer to it.
  if (m_windowDelegate) m_windowDelegate->setDialogInvalidated();
  // Null after Cleanup, which leaves the window to deleteLater; this deletes a window that the
  // dialog still holds.
  delete m_pWindow.data();
  delete m_windowDelegate;
}

// A dialog must not be added while it is listed: at the head, its next pointer would then point to
// itself and a walk would not end.
void CTavUIDialog::AddToList() {
  m_pNextDialog = g_listRoot;
  g_listRoot = this;
}

void CTavUIDialog::RemoveFromList() {
  // Walks the links rather than the dialogs, so taking out the head needs no case of its own. A
  // dialog that is not listed changes nothing.
  for (CTavUIDialog** pp = &g_listRoot; *pp; pp = &(*pp)->m_pNextDialog) {
    if (*pp == this) {
      *pp = m_pNextDialog;
      m_pNextDialog = nullptr;
      return;
    }
  }
}

// An application-modal window decides the answer alone: if it belongs to no listed dialog the
// result is null, and sheets are not looked at. Without one, the newest dialog shown as a sheet is
// returned.
CTavUIDialog* CTavUIDialog::GetModalDialog() {
  if (QWidget* pModal = CTavModalService::ModalWindow()) {
    for (CTavUIDialog* p = g_listRoot; p; p = p->m_pNextDialog) {
      if (p->m_pWindow && p->m_pWindow == pModal) return p;
    }
    return nullptr;
  }
  for (CTavUIDialog* p = g_listRoot; p; p = p->m_pNextDialog) {
    if (p->m_pWindow && CTavModalService::IsSheet(p->m_pWindow)) return p;
  }
  return nullptr;
}

// ------------------------------------------------------------ slot bodies

void CTavUIDialog::SetMinSize(const TavSize& size) {
  CTavUIDialogBase::SetMinSize(size);
  m_szInitialMin = size;
  // Without a window there is nothing to limit yet; Create sets the limits later through
  // ApplySizeLimits.
  if (m_pWindow) m_pWindow->setMinimumSize(size.Width(), size.Height());
}

void CTavUIDialog::Topmost(bool bTopmost) {
  CTavUIDialogBase::Topmost(bTopmost);
  // ApplyWindowHints rebuilds the whole flag set from the stored state, so the base has to store
  // the new value first.
  if (m_pWindow) ApplyWindowHints(m_pWindow);
}

void CTavUIDialog::SetWindowTitle(const char16_t* pszTitle) {
  CTavUIDialogBase::SetWindowTitle(pszTitle);
  if (m_pWindow) m_pWindow->setWindowTitle(ToQString(m_strTitle));
}

void CTavUIDialog::SetResize(bool bResize) {
  CTavUIDialogBase::SetResize(bResize);
  // Before the elements are initialised the base's value is enough, since Create applies the
  // limits itself once the window has its size.
  if (IsElementInitialized()) ApplySizeLimits();
}

void CTavUIDialog::NoStandardButton(TavWindowButton button) {
  for (CStandardButton& b : m_standardButtons) {
    if (b.button != button) continue;
    // The hints are rebuilt when the state really changes, as new window flags make Qt hide and
    // show the window again.
    if (b.bShown) {
      b.bShown = false;
      if (m_pWindow) ApplyWindowHints(m_pWindow);
    }
    return;
  }
}

void CTavUIDialog::StandardButton(TavWindowButton button) {
  for (CStandardButton& b : m_standardButtons) {
    if (b.button != button) continue;
    if (!b.bShown) {
      b.bShown = true;
      if (m_pWindow) ApplyWindowHints(m_pWindow);
    }
    return;
  }
}

void CTavUIDialog::SetNonactivatingPanel(bool b) {
  CTavUIDialogBase::SetNonactivatingPanel(b);
  if (m_pWindow) m_pWindow->setAttribute(Qt::WA_ShowWithoutActivating, b);
}

int CTavUIDialog::GetStyleMask() {
  int nMask = CTavUIDialogBase::GetStyleMask();
  // A dialog that is not modeless and has a parent handle loses its minimise bit. Create therefore
  // sets m_hParent and m_bModeless before it asks for the mask.
  if (!m_bModeless && m_hParent != 0) nMask &= ~kTavStyleMaskMiniaturizable;
  return nMask;
}

void CTavUIDialog::SetDefaultWindowPos() { AdjustWindowPos(m_nDefaultWindowPosFlags); }

// 60 is 63 without its two lowest bits (63 - 1 - 2), so a docked window passes the same flags
// except those two.
void CTavUIDialog::UpdateWindowSize() { AdjustWindowPos(IsDocked() ? 60 : 63); }

int CTavUIDialog::OnDialogCommand(int nId) {
  // Recorded before the sink fires, so a handler that ends a sheet through CloseWndOrSheet already
  // passes this id on by way of LoopCode, and a handler that sets another code has the last word.
  if (m_pWindow && m_pWindow->delegate()) m_nDlgResultCode = nId;
  CTavUIEvent event(8, false, 0, 0, false);
  event.m_nCommandId = nId;
  m_onDialogCommand.Invoke(&event);
  return 0;
}

void CTavUIDialog::OnElementsInitialized() {
  m_onElementsInitialized.Invoke();
  if (m_pWindow) TavRecalculateKeyViewLoop(m_pWindow);
}

// A window stays with its transient parent while minimised here; nothing
// to detach.
void CTavUIDialog::OnMiniaturize() {}
void CTavUIDialog::OnDeminiaturize() {}

int CTavUIDialog::OnInit(unsigned, long) {
  OnElementsInitialized();
  // Set after the sink has run: a handler still sees IsElementInitialized() as false, so its
  // SetResize is stored without touching the window's limits.
  m_bElementsInitialized = true;
  StartCustomTimers();
  // A modeless window is not activated here; ShowWindow does that, according to its show code.
  if (m_pWindow && !m_bModeless && !(GetStyleMask() & kTavStyleMaskNonactivatingPanel)) {
    m_pWindow->activateWindow();
  }
  // The focus goes to the child the tree already names as focused, and otherwise to the root pane.
  // Without a root nothing takes it.
  if (CTavUITablePane* pRoot = m_contentView ? m_contentView->currentElement() : nullptr) {
    if (ITavUIElement* pFocused = pRoot->GetFocusedChild()) {
      pFocused->SetFocus();
    } else {
      pRoot->SetFocus();
    }
  }
  return 0;
}

// ---------------------------------------------------------------- windows

void CTavUIDialog::ApplyWindowHints(QWidget* pWindow) {
  // With CustomizeWindowHint Qt adds no title-bar buttons by itself, so each one has to be asked
  // for below.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (IsStandardButtonShown(kTavWindowCloseButton)) flags |= Qt::WindowCloseButtonHint;
  if (IsStandardButtonShown(kTavWindowMiniaturizeButton)) flags |= Qt::WindowMinimizeButtonHint;
  if (IsStandardButtonShown(kTavWindowZoomButton)) flags |= Qt::WindowMaximizeButtonHint;
  // Title-bar hints would take the frameless hint back.
  if (m_bNoBorder) flags = Qt::Window | Qt::FramelessWindowHint;
  // Added after the frameless case, which replaces the flags, so that a borderless window can be
  // topmost too.
  if (m_bTopmost) flags |= Qt::WindowStaysOnTopHint;
  // setWindowFlags hides a visible widget. Equal flags are therefore skipped, and the visibility
  // is read beforehand so the window can be shown again.
  if (pWindow->windowFlags() != flags) {
    const bool bVisible = pWindow->isVisible();
    pWindow->setWindowFlags(flags);
    if (bVisible) pWindow->show();
  }
  pWindow->setAttribute(Qt::WA_ShowWithoutActivating, m_bNonactivatingPanel);
}

TavUIDialogWindow* CTavUIDialog::MakeWindow(bool bPanel, int, QWidget* pParent) {
  QWidget* pParentWindow = pParent ? pParent->window() : nullptr;
  TavUIDialogWindow* pWindow =
      bPanel ? new TavUIPanel(pParentWindow) : new TavUIDialogWindow(pParentWindow);
  ApplyWindowHints(pWindow);
  pWindow->setWindowTitle(m_bNoTitle ? QString() : ToQString(m_strTitle));
  // A provisional size; Create replaces it once the content has been measured.
  pWindow->resize(100, 100);
  return pWindow;
}

TavUIModalDialogDelegate* CTavUIDialog::CreateWindowDelegate() {
  return new TavUIModalDialogDelegate(this);
}

void CTavUIDialog::AdoptWindow(TavUIDialogWindow* pWindow) {
  delete m_pWindow.data();
  m_pWindow = pWindow;
  // Arms CloseWndOrSheet for this window, which it closes once.
  m_bCloseNeeded = true;
  // A handle other than 0 is what IsWindow and DestroyWindow take for an open window.
  m_hWnd = TavWindowNumber(pWindow);
  pWindow->setContentView(m_contentView);
  // Installing the content gives it the window's rectangle, which
  // initialises and lays out the tree (so sizes can be asked).
  m_contentView->updateLayout();
  TavRecalculateKeyViewLoop(pWindow);
  delete m_windowDelegate;
  m_windowDelegate = CreateWindowDelegate();
  pWindow->setDelegate(m_windowDelegate);
}

void CTavUIDialog::CenterRect(QRect& rc, QWidget* pParent, QScreen* pScreen) {
  QRect area;
  if (pParent) {
    area = pParent->window()->geometry();
  } else {
    if (!pScreen) pScreen = QGuiApplication::primaryScreen();
    if (pScreen) area = pScreen->availableGeometry();
  }
  // With neither parent nor screen the area is still null and rc keeps its place. Otherwise a 400
  // by 300 window in a 1920 by 1080 area at 0, 0 moves to (1920 - 400) / 2 = 760 and (1080 - 300)
  // / 2 = 390.
  if (area.isNull()) return;
  rc.moveTo(area.x() + (area.width() - rc.width()) / 2,
            area.y() + (area.height() - rc.height()) / 2);
}

void CTavUIDialog::ApplySizeLimits() {
  if (!m_pWindow) return;
  const TavSize max = m_bHasMaxSize ? GetPreferredSize() : TavSize();
  if (m_bHasMaxSize) {
    m_pWindow->setMaximumSize(max.Width(), max.Height());
  } else {
    // QWIDGETSIZE_MAX is Qt's value for no limit; it undoes a maximum or a fixed size set by an
    // earlier call.
    m_pWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (m_bHasMinSize) {
    const TavSize min = GetMinSize();
    m_pWindow->setMinimumSize(min.Width(), min.Height());
  } else {
    m_pWindow->setMinimumSize(0, 0);
  }
  // Freezes the size the window has now, so the caller must have sized it first; in Create an
  // earlier call would fix the provisional 100 by 100. setFixedSize overwrites both limits above,
  // which the next call sets afresh if resizing is allowed again.
  if (!m_bResize) m_pWindow->setFixedSize(m_pWindow->size());
}

bool CTavUIDialog::Create(long nParent) {
  m_hParent = nParent;
  m_bModeless = true;
  // Fired before the mask and the panel flag are read, so a handler can still change the window's
  // style.
  OnBeforeWindowCreate();
  const int nMask = GetStyleMask();
  QWidget* pParent = toNSWindow(nParent);
  TavUIDialogWindow* pWindow = MakeWindow(m_bNonactivatingPanel, nMask, pParent);
  // Has to come before AdoptWindow, whose layout pass initialises the element tree.
  if (!m_bElementsInitialized) OnBeforeElementsInitialize();
  AdoptWindow(pWindow);
  const TavSize size = CalculateWindowSize(nMask);
  QRect rc(0, 0, size.Width(), size.Height());
  if (IsDocked()) {
    const TavRect docked =
        CalculateDockedWindowRect(TavRect::FromDoubles(0, 0, rc.width(), rc.height()));
    rc = QRect(docked.Left(), docked.Top(), docked.Width(), docked.Height());
  } else {
    // The remembered menu screen is used up here only for a window without a parent; with a parent
    // it stays stored.
    QScreen* pScreen = pParent ? nullptr : GetAndForgetAboutMenuActionScreen();
    CenterRect(rc, pParent, pScreen);
  }
  pWindow->setGeometry(rc);
  ApplySizeLimits();
  // If something run by the layout has destroyed the window, the handle is 0 and m_pWindow is
  // null: OnCreate is not fired and the answer is false.
  if (m_hWnd != 0) OnCreate();
  return m_pWindow != nullptr;
}

// Lays out and sizes the content as Create does, but makes no window, so m_hWnd is not set. The
// dialog goes on owning the view it returns.
QWidget* CTavUIDialog::CreateContentView() {
  m_bModeless = false;
  OnBeforeWindowCreate();
  m_contentView->updateLayout();
  const TavSize size = CalculateWindowSize(GetStyleMask());
  m_contentView->setGeometry(0, 0, size.Width(), size.Height());
  m_bCloseNeeded = true;
  return m_contentView;
}

bool CTavUIDialog::IsWindowVisible() const { return m_pWindow && m_pWindow->isVisible(); }

void CTavUIDialog::ShowWindow(int nCode) {
  if (QThread::currentThread() != qApp->thread()) {
    // The calling thread waits until the GUI thread has run the call. The GUI thread must not be
    // waiting for that thread, or neither goes on.
    QMetaObject::invokeMethod(
        qApp, [this, nCode] { ShowWindow(nCode); }, Qt::BlockingQueuedConnection);
    return;
  }
  if (!m_pWindow) return;
  switch (nCode) {
    case 0:
    case 6:
    case 11:
      m_pWindow->hide();
      break;
    case 1:
    case 2:
    case 3:
    case 5:
    case 9:
    case 10:
      // The sink fires before the window appears; hiding does not fire it.
      OnShowWindow(false);
      m_pWindow->setAttribute(Qt::WA_ShowWithoutActivating, m_bNonactivatingPanel);
      m_pWindow->show();
      if (!m_bNonactivatingPanel) m_pWindow->activateWindow();
      break;
    case 4:
    case 7:
    case 8:
      OnShowWindow(false);
      // Set for this one show, then put back to the dialog's own setting.
      m_pWindow->setAttribute(Qt::WA_ShowWithoutActivating, true);
      m_pWindow->show();
      m_pWindow->setAttribute(Qt::WA_ShowWithoutActivating, m_bNonactivatingPanel);
      break;
    default:
      break;
  }
}

void CTavUIDialog::SetFocus() {
  if (!m_pWindow) return;
  m_pWindow->show();
  m_pWindow->activateWindow();
}

bool CTavUIDialog::Close() {
  // Read first, because DestroyWindow sets the handle to 0. The answer tells whether there was a
  // window to close.
  const bool bHad = IsWindow();
  DestroyWindow();
  return bHad;
}

bool CTavUIDialog::EndDialog(int nCode) {
  // Stored before closing, since the closing path reads it through LoopCode.
  SetDlgResultCode(nCode);
  return Close();
}

void CTavUIDialog::DestroyWindow() {
  // For a dialog that is not modeless this only stops the run; the steps below are for modeless
  // windows.
  if (!m_bModeless) {
    StopModal();
    return;
  }
  if (m_hWnd == 0) return;
  // Cleared before the notice, so a handler that closes the dialog again returns at the check
  // above, and Cleanup does not send the notice twice.
  m_hWnd = 0;
  OnWindowDestroyed();
  // The frame has to be saved while the window still exists; Cleanup lets go of it.
  if (!m_sAutosaveName.IsEmpty()) SaveFrameSize();
  CloseWndOrSheet();
  Cleanup();
}

void CTavUIDialog::CloseWndOrSheet() {
  if (!m_pWindow) return;
  if (CTavModalService::IsSheet(m_pWindow)) {
    CTavModalService::EndSheet(m_pWindow, LoopCode());
    return;
  }
  if (m_bCloseNeeded) {
    // Cleared before the call, so that closing cannot come back here and close the window a second
    // time.
    m_bCloseNeeded = false;
    m_pWindow->closeWindow();
  }
}

void CTavUIDialog::Cleanup() {
  StopCustomTimers(false);
  // Still set when the caller did not come through DestroyWindow; the notice is then sent from
  // here.
  if (m_hWnd != 0) {
    m_hWnd = 0;
    OnWindowDestroyed();
  }
  // Lets a later Create fire OnBeforeElementsInitialize again.
  m_bElementsInitialized = false;
  if (m_contentView) {
    m_contentView->uninitializeElements(true);
    // The content stays with the dialog; the window goes.
    m_contentView->hide();
    // Qt deletes a widget's children with it, so the content has to leave the window before the
    // window is deleted.
    m_contentView->setParent(nullptr);
  }
  if (m_windowDelegate) m_windowDelegate->cancelPendingResignKey();
  // The member is cleared first, so code run by hide() finds no window. deleteLater is used
  // because this may run inside one of the window's own events.
  if (TavUIDialogWindow* pWindow = m_pWindow) {
    m_pWindow = nullptr;
    pWindow->setDelegate(nullptr);
    pWindow->hide();
    pWindow->deleteLater();
  }
}

int CTavUIDialog::PostMessage(unsigned nMessage) {
  if (nMessage != 16) return 0;
  if (m_bModeless) {
    DestroyWindow();
  } else {
    StopModal();
  }
  // Queued, so the quit request runs after the current event handler has returned.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  return 1;
}

void CTavUIDialog::SetMenu(QMenu* pMenu) {
  if (!m_pWindow || !pMenu) return;
  QMenuBar* pBar = GetMenuBar();
  if (!pBar) {
    pBar = new QMenuBar(m_pWindow);
    pBar->setObjectName(QStringLiteral("tavDialogMenuBar"));
  }
  pBar->clear();
  // The entries still belong to pMenu: the bar only shows them, and they vanish from it when their
  // owner deletes them.
  pBar->addActions(pMenu->actions());
  pBar->adjustSize();
}

QMenuBar* CTavUIDialog::GetMenuBar() const {
  // Looking only at direct children keeps a menu bar inside the content from being taken for the
  // window's.
  return m_pWindow ? m_pWindow->findChild<QMenuBar*>(QStringLiteral("tavDialogMenuBar"),
                                                     Qt::FindDirectChildrenOnly)
                   : nullptr;
}

void CTavUIDialog::ShowTitleBar() {
  if (!m_bNoTitle) return;
  m_bNoTitle = false;
  if (m_pWindow) m_pWindow->setWindowTitle(ToQString(m_strTitle));
}

void CTavUIDialog::SetWindowIcon(CTavUIImage* pImage) {
  if (!m_pWindow || !pImage) return;
  auto* pQtImage = dynamic_cast<CTavUIQtImage*>(pImage);
  if (pQtImage && !pQtImage->GetImage().isNull()) {
    m_pWindow->setWindowIcon(QIcon(QPixmap::fromImage(pQtImage->GetImage())));
  }
}

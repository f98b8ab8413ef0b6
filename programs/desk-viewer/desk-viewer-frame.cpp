// desk-viewer-frame.cpp: the viewer window, its desktop view and toolbar.
#include "programs/desk-viewer/desk-viewer-frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "programs/desk-viewer/desk-viewer-dialogs.h"
#include "rfb/rfb-keysyms.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// Passes the length along with the pointer, so a text with a zero character inside is taken whole;
// FromQString does the same the other way.
QString ToQString(const CStrW& s) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.GetRawString()), s.GetLength());
}

CStrW FromQString(const QString& s) {
  return CStrW(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int>(s.size()));
}

QString Text(unsigned nId) { return QString::fromUtf8(TavVncText(nId).GetRawString()); }

// The key codes of the keyboard tables for the keys without a character.
int KeyCodeOfQtKey(int nKey) {
  switch (nKey) {
    case Qt::Key_Return:
      return 36;
    case Qt::Key_Enter:
      return 76;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab. Both give the code of Tab, because Shift itself reaches the
    // server through OnModifiers.
    case Qt::Key_Backtab:
      return 48;
    case Qt::Key_Backspace:
      return 51;
    case Qt::Key_Escape:
      return 53;
    case Qt::Key_Delete:
      return 117;
    case Qt::Key_Insert:
      return 114;
    case Qt::Key_Home:
      return 115;
    case Qt::Key_End:
      return 119;
    case Qt::Key_PageUp:
      return 116;
    case Qt::Key_PageDown:
      return 121;
    case Qt::Key_Left:
      return 123;
    case Qt::Key_Right:
      return 124;
    case Qt::Key_Down:
      return 125;
    case Qt::Key_Up:
      return 126;
    case Qt::Key_F1:
      return 122;
    case Qt::Key_F2:
      return 120;
    case Qt::Key_F3:
      return 99;
    case Qt::Key_F4:
      return 118;
    case Qt::Key_F5:
      return 96;
    case Qt::Key_F6:
      return 97;
    case Qt::Key_F7:
      return 98;
    case Qt::Key_F8:
      return 100;
    case Qt::Key_F9:
      return 101;
    case Qt::Key_F10:
      return 109;
    case Qt::Key_F11:
      return 103;
    case Qt::Key_F12:
      return 111;
    // No table code: SendKeyEvent then takes the symbols from the text of the key event.
    default:
      return -1;
  }
}

// The keys that the view hands to OnModifiers as a state instead of to SendKeyEvent as a key.
// OnModifiers sends symbols for Shift, Control and Alt only, so the others in this list send none
// by that path.
bool IsModifierKey(int nKey) {
  return nKey == Qt::Key_Shift || nKey == Qt::Key_Control || nKey == Qt::Key_Alt ||
         nKey == Qt::Key_Meta || nKey == Qt::Key_AltGr || nKey == Qt::Key_CapsLock;
}

// The toolbar's commands in order, with their icons and tooltip texts.
struct ToolDef {
  // Goes to OnToolbarCommand, is the key in m_actions and forms the object name, such as
  // "tool_11". The row order alone sets the place on the toolbar, so ids need not ascend.
  int id;
  QStyle::StandardPixmap icon;
  // An alternateTip of 0 means the command has one text; otherwise UpdateToolbar shows it while
  // IsCommandAlternate holds.
  unsigned tip, alternateTip;
};
const ToolDef kTools[] = {
    {1, QStyle::SP_ArrowUp, 15028, 0},
    {2, QStyle::SP_ArrowDown, 15029, 0},
    {3, QStyle::SP_BrowserReload, 15031, 15030},
    {4, QStyle::SP_MessageBoxWarning, 15032, 0},
    {5, QStyle::SP_MessageBoxInformation, 15034, 0},
    {6, QStyle::SP_FileDialogDetailedView, 15011, 0},
    {11, QStyle::SP_ComputerIcon, 15054, 0},
    {10, QStyle::SP_DialogNoButton, 15033, 0},
    {7, QStyle::SP_TitleBarMinButton, 15050, 0},
    {8, QStyle::SP_TitleBarNormalButton, 15052, 15051},
    {12, QStyle::SP_DialogApplyButton, 15059, 15060},
    {9, QStyle::SP_DialogCloseButton, 15053, 0},
};

}  // namespace

// --- the desktop image

void TavVncQtImage::Resize(int32_t width, int32_t height) {
  // A new QImage of a given size has undefined pixels, so it is filled black before the first
  // copy.
  m_image = QImage(width, height, QImage::Format_RGB32);
  m_image.fill(Qt::black);
}

// Copies one rectangle of the frame buffer into the 32-bit image and converts the pixel format
// where needed. Without an image or a buffer it does nothing.
void TavVncQtImage::CopyFromFB(const FrameBuffer* fb, const TAV_VNC::Rect& rIn) {
  if (m_image.isNull() || !fb->getBuffer()) return;
  const TAV_VNC::Dimension d = fb->getDimension();
  // Clips to the frame buffer and to the image, since the two can differ in size. With a buffer
  // 1920 wide and an image 1280 wide, a rectangle from -10 to 1500 becomes 0 to 1280. The right
  // and bottom edges are exclusive.
  const int32_t l = std::max(rIn.left, 0), t = std::max(rIn.top, 0);
  const int32_t r = std::min({rIn.right, d.width, int32_t(m_image.width())});
  const int32_t b = std::min({rIn.bottom, d.height, int32_t(m_image.height())});
  if (l >= r || t >= b) return;
  const PixelFormat pf = fb->getPixelFormat();
  const uint32_t bpp = fb->getBytesPerPixel();
  // With eight bits per color at shifts 16, 8 and 0 a pixel already has the layout of
  // Format_RGB32, so just the top byte must be set to 0xFF.
  const bool bDirect = bpp == 4 && pf.redMax == 255 && pf.greenMax == 255 && pf.blueMax == 255 &&
                       pf.redShift == 16 && pf.greenShift == 8 && pf.blueShift == 0;
  // Stretches a color value to 0..255 in integer arithmetic: with a maximum of 31, 16 gives 16 *
  // 255 / 31 = 131 and 31 gives 255. A maximum of 0 gives 0 instead of a division by zero.
  auto scale = [](uint32_t v, uint32_t max) { return max ? v * 255 / max : 0; };
  for (int32_t y = t; y < b; ++y) {
    auto* pDst = reinterpret_cast<uint32_t*>(m_image.scanLine(y)) + l;
    const uint8_t* pSrc = fb->getBufferPtr(l, y);
    if (bDirect) {
      for (int32_t x = l; x < r; ++x, pSrc += 4, ++pDst) {
        uint32_t v;
        // memcpy because the source row need not be aligned for a 32-bit read.
        std::memcpy(&v, pSrc, 4);
        *pDst = 0xFF000000u | (v & 0xFFFFFFu);
      }
      continue;
    }
    for (int32_t x = l; x < r; ++x, pSrc += bpp, ++pDst) {
      uint32_t v = 0;
      if (bpp == 1) {
        v = *pSrc;
      } else if (bpp == 2) {
        uint16_t s;
        std::memcpy(&s, pSrc, 2);
        v = s;
      } else {
        std::memcpy(&v, pSrc, 4);
      }
      *pDst = 0xFF000000u | (scale((v >> pf.redShift) & pf.redMax, pf.redMax) << 16) |
              (scale((v >> pf.greenShift) & pf.greenMax, pf.greenMax) << 8) |
              scale((v >> pf.blueShift) & pf.blueMax, pf.blueMax);
    }
  }
}

// Like the two draw methods below, this needs m_pPainter, which PaintInto sets for the length of
// one DrawFB call; outside of it the call does nothing.
void TavVncQtImage::FillBackground(const TAV_VNC::Rect& r) {
  if (m_pPainter)
    m_pPainter->fillRect(QRect(r.left, r.top, int(r.getWidth()), int(r.getHeight())), Qt::black);
}

void TavVncQtImage::DrawUnscaled(const TAV_VNC::Rect& src, int32_t x, int32_t y) {
  if (m_pPainter)
    m_pPainter->drawImage(QPoint(x, y), m_image,
                          QRect(src.left, src.top, int(src.getWidth()), int(src.getHeight())));
}

void TavVncQtImage::DrawScaled(const TAV_VNC::Rect& src, const TAV_VNC::Rect& dst) {
  if (!m_pPainter) return;
  m_pPainter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  m_pPainter->drawImage(QRect(dst.left, dst.top, int(dst.getWidth()), int(dst.getHeight())),
                        m_image,
                        QRect(src.left, src.top, int(src.getWidth()), int(src.getHeight())));
}

// --- the desktop view

TavVncDesktopView::TavVncDesktopView(TavVncClientFrame* frame) : m_pFrame(frame) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt reports moves only while a button is held, and the remote pointer would
  // not follow a plain move.
  setMouseTracking(true);
  // Qt no longer erases the background, so painting must cover the whole exposed rectangle, the
  // borders around the desktop included.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TavVncDesktopView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  m_pFrame->PaintInto(&p, e->rect());
}

void TavVncDesktopView::keyPressEvent(QKeyEvent* e) {
  if (IsModifierKey(e->key()))
    m_pFrame->OnModifiers(e->modifiers());
  else
    m_pFrame->SendKeyEvent(e->key(), e->nativeScanCode(), e->text(), true);
}

void TavVncDesktopView::keyReleaseEvent(QKeyEvent* e) {
  if (IsModifierKey(e->key()))
    m_pFrame->OnModifiers(e->modifiers());
  else
    m_pFrame->SendKeyEvent(e->key(), e->nativeScanCode(), e->text(), false);
}

namespace {

// Builds the RFB button mask: left 1, middle 2, right 4. Qt numbers middle 4 and right 2, so a
// plain cast would swap the two.
uint8_t MaskOf(Qt::MouseButtons b) {
  return static_cast<uint8_t>(((b & Qt::LeftButton) ? 1 : 0) | ((b & Qt::MiddleButton) ? 2 : 0) |
                              ((b & Qt::RightButton) ? 4 : 0));
}

}  // namespace

void TavVncDesktopView::mousePressEvent(QMouseEvent* e) {
  m_pFrame->SendPointerAt(e->position().toPoint(), MaskOf(e->buttons()), 0);
}

// buttons() is the state after the event, so the released button is already missing from the mask,
// and the server learns of the release from that.
void TavVncDesktopView::mouseReleaseEvent(QMouseEvent* e) {
  m_pFrame->SendPointerAt(e->position().toPoint(), MaskOf(e->buttons()), 0);
}

void TavVncDesktopView::mouseMoveEvent(QMouseEvent* e) {
  m_pFrame->OnPointerMove(e->position().toPoint(), MaskOf(e->buttons()));
}

// No more moves arrive once the pointer is outside, so a cursor hidden by OnPointerMove must be
// restored here.
void TavVncDesktopView::leaveEvent(QEvent* e) {
  m_pFrame->UpdateLocalCursor();
  QWidget::leaveEvent(e);
}

// Turns wheel steps into clicks of the RFB wheel buttons, 8 for positive and 16 for negative
// steps. A notch is 120 units: a delta of -240 gives n = -2, so mask 16 and a count of 2. The
// horizontal delta is used when the vertical one gives no step.
void TavVncDesktopView::wheelEvent(QWheelEvent* e) {
  int n = e->angleDelta().y() / 120;
  if (n == 0) n = e->angleDelta().x() / 120;
  if (n == 0) return;
  const uint8_t mask = static_cast<uint8_t>(MaskOf(e->buttons()) | (n > 0 ? 8 : 16));
  m_pFrame->SendPointerAt(e->position().toPoint(), mask, std::abs(n));
}

// --- the frame

TavVncClientFrame::TavVncClientFrame() : TavVncClientCore(&m_image) { m_lastActivity = m_fnNow(); }

TavVncClientFrame::~TavVncClientFrame() {
  // The workflow stops first, while the window that PostVNCMessage posts to still exists. Deleting
  // the window then deletes its children: the scroll area with the view, the toolbar, the timer
  // and the event filters.
  StopWorkflow();
  delete m_pWindow.data();
}

// Lends the painter to the image while DrawFB calls back into its draw methods. QRect::right() and
// bottom() are the last pixel inside, while Rect has exclusive edges, hence the + 1.
void TavVncClientFrame::PaintInto(QPainter* p, const QRect& r) {
  m_image.m_pPainter = p;
  DrawFB(TAV_VNC::Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
  m_image.m_pPainter = nullptr;
}

// Builds the window hidden, or takes over the closed one for a new session. Event 7 shows it
// later. A call while the window is still open fails with an error.
bool TavVncClientFrame::CreateViewerWindow(TavTermErr& err, CStr& sErr) {
  if (m_pView && m_bWindowClosed) {
    // The next session of the program's loop (after new sign-in options)
    // takes the closed window again; it shows with the first image.
    m_bWindowClosed = false;
    // Puts the per-session state back to its start: the next event 7 activates the window anew,
    // and keys held in the last session are forgotten. The point -1,-1 keeps SendPointerAt from
    // taking a first pointer event at 0,0 for a repeat.
    m_bActivated = false;
    m_bWaitingForMonitorSize = false;
    m_nLastMask = 0;
    m_lastPoint = TAV_VNC::Point{-1, -1};
    m_keysDown.clear();
    {
      // Both values change in one hold of the lock, so a thread that takes the same lock sees them
      // either both old or both reset.
      std::lock_guard<std::recursive_mutex> l(m_windowLock);
      m_image.m_bCreated = false;
      m_fbSize = TAV_VNC::Dimension();
    }
    if (m_pTimer) m_pTimer->start();
    return true;
  }
  if (m_pView) {
    err = TavTErr_Failure;
    sErr = "VNC window is already created";
    return false;
  }
  m_pWindow = new QMainWindow;
  // Closing must only hide the window, because a later session uses it again and the frame deletes
  // it itself.
  m_pWindow->setAttribute(Qt::WA_DeleteOnClose, false);
  m_pWindow->setWindowTitle(QStringLiteral("VNC"));
  m_pWindow->resize(1024, 768);
  m_pScroll = new QScrollArea(m_pWindow);
  m_pScroll->setFrameShape(QFrame::NoFrame);
  m_pScroll->setAlignment(Qt::AlignCenter);
  m_pScroll->setStyleSheet(QStringLiteral("QScrollArea { background: black; }"));
  m_pView = new TavVncDesktopView(this);
  m_pScroll->setWidget(m_pView);
  m_pScroll->setWidgetResizable(true);
  m_pWindow->setCentralWidget(m_pScroll);
  m_pToolbar = new QToolBar(QStringLiteral("VNC"), m_pWindow);
  m_pToolbar->setMovable(false);
  m_pToolbar->setObjectName(QStringLiteral("vnc_toolbar"));
  for (const ToolDef& t : kTools) {
    QAction* a = m_pToolbar->addAction(m_pWindow->style()->standardIcon(t.icon), Text(t.tip));
    a->setObjectName(QStringLiteral("tool_%1").arg(t.id));
    const int nId = t.id;
    // The window is the context object, so the connection goes away with it. The toolbar is
    // updated after each command because a command can change what is enabled or which tip
    // applies.
    QObject::connect(a, &QAction::triggered, m_pWindow, [this, nId] {
      OnToolbarCommand(nId);
      UpdateToolbar();
    });
    m_actions[t.id] = a;
  }
  m_pWindow->addToolBar(Qt::TopToolBarArea, m_pToolbar);
  // The close button ends the session as "Close session" does.
  class CloseFilter : public QObject {
   public:
    CloseFilter(TavVncClientFrame* f, QObject* parent) : QObject(parent), m_f(f) {}
    bool eventFilter(QObject*, QEvent* e) override {
      // The flag keeps an already closed session from being closed a second time.
      if (e->type() == QEvent::Close && !m_f->IsWindowClosed()) {
        m_f->Close(0, "normal, user closes app");
      } else if (e->type() == QEvent::Resize) {
        // The filter runs before the widget handles its own resize event. The zero timer puts
        // OnResized behind the layout, so it reads the new viewport size.
        QTimer::singleShot(0, m_f->Window(), [f = m_f] { f->OnResized(); });
      }
      // The event goes on to the widget; the filter only listens.
      return false;
    }
    TavVncClientFrame* m_f;
  };
  m_pWindow->installEventFilter(new CloseFilter(this, m_pWindow));
  // The viewport can change size without the window doing so, for example when a scroll bar
  // appears, so it is watched too.
  m_pScroll->viewport()->installEventFilter(new CloseFilter(this, m_pWindow));
  // Changes are only counted here. OnTimerTick compares the count with m_nClipboardSeen and reads
  // the clipboard at most once per tick, however often it changed.
  QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, m_pWindow,
                   [this] { ++m_nClipboardChanges; });
  m_pTimer = new QTimer(m_pWindow);
  m_pTimer->setInterval(1000);
  QObject::connect(m_pTimer, &QTimer::timeout, m_pWindow, [this] { OnTimerTick(); });
  m_pTimer->start();
  m_bWindowClosed = false;
  UpdateToolbar();
  return true;
}

QAction* TavVncClientFrame::ToolbarAction(int nId) const {
  auto it = m_actions.find(nId);
  return it == m_actions.end() ? nullptr : it->second;
}

void TavVncClientFrame::UpdateToolbar() {
  for (const ToolDef& t : kTools) {
    QAction* a = ToolbarAction(t.id);
    if (!a) continue;
    a->setEnabled(IsCommandEnabled(t.id));
    const QString tip = Text(t.alternateTip && IsCommandAlternate(t.id) ? t.alternateTip : t.tip);
    a->setText(tip);
    a->setToolTip(tip);
  }
}

// Hides the window and stops the timer but deletes nothing, so CreateViewerWindow can take the
// window again. With m_bQuitOnClose the application's event loop ends too.
void TavVncClientFrame::CloseViewerWindow() {
  if (m_pTimer) m_pTimer->stop();
  m_bWindowClosed = true;
  if (m_pWindow) m_pWindow->hide();
  if (m_bQuitOnClose) QCoreApplication::exit(0);
}

// Takes view coordinates with exclusive right and bottom edges. An empty rectangle stands for the
// whole view, which is how callers here ask for a full repaint.
void TavVncClientFrame::InvalidateViewRect(const TAV_VNC::Rect& r) {
  if (!m_pView) return;
  if (r.right > r.left && r.bottom > r.top)
    m_pView->update(QRect(r.left, r.top, int(r.getWidth()), int(r.getHeight())));
  else
    m_pView->update();
}

// Hands an event from any thread to the window's thread: it is queued under m_msgLock, and a
// queued call then runs DrainEvents there. Events keep their order. Without a window the event is
// dropped.
void TavVncClientFrame::PostVNCMessage(const ViewerEvent& e) {
  QPointer<QMainWindow> w = m_pWindow;
  if (!w) return;
  {
    std::lock_guard<std::mutex> l(m_msgLock);
    m_queue.push_back(e);
  }
  QMetaObject::invokeMethod(
      w, [this] { DrainEvents(); }, Qt::QueuedConnection);
}

// Empties the whole queue, so after three quick posts the first call may handle all three and the
// later ones find nothing. The lock is released before OnVNCEvent, since a handler that posts
// again would otherwise block on the non-recursive mutex.
void TavVncClientFrame::DrainEvents() {
  for (;;) {
    ViewerEvent e;
    {
      std::lock_guard<std::mutex> l(m_msgLock);
      if (m_queue.empty()) return;
      e = m_queue.front();
      m_queue.pop_front();
    }
    OnVNCEvent(e);
  }
}

void TavVncClientFrame::OnVNCEvent(const ViewerEvent& e) {
  switch (e.kind) {
    case 0:
    case 3:
      // Only the first ending counts: events still queued after the window is closed must not
      // replace the recorded error or close again.
      if (!m_bWindowClosed) {
        m_sLastError = e.text;
        Close(e.param, e.text);
      }
      break;
    case 2: {
      CStr sName = m_pViewer ? m_pViewer->getRemoteDesktopName() : CStr();
      QString sTitle = QString::fromUtf8(sName.GetRawString());
      if (!sTitle.isEmpty()) sTitle += QStringLiteral(" - ");
      if (m_pWindow) m_pWindow->setWindowTitle(sTitle + QStringLiteral("VNC"));
      UpdateToolbar();
      break;
    }
    case 4:
      if (m_pWindow) m_pWindow->activateWindow();
      QApplication::beep();
      break;
    case 5:
      if (m_options.m_bClipboard && m_bClipboardAllowed) {
        // The text is kept after the line-end conversion, in the form placed on the clipboard, so
        // that OnTimerTick can recognize it and not send it back to the server.
        m_sLastServerCut = ToCrLfText(GfUtf8ToUnicode(e.text));
        QApplication::clipboard()->setText(ToQString(m_sLastServerCut));
        // Our own change is not news for the next tick.
        m_nClipboardSeen = m_nClipboardChanges;
      }
      break;
    case 6:
      // Before activation the window is not shown and its view not yet sized, so updates need no
      // repaint; event 7 invalidates the whole view anyway.
      if (m_bActivated) InvalidateFBRect(e.rect);
      break;
    case 7: {
      // A server showing one of several monitors first announces the whole
      // desktop; the size of the monitor in use follows in a second event.
      if (m_bConnected && !m_bActivated && !m_bWaitingForMonitorSize && m_pViewer &&
          m_pViewer->m_bTavVncServerConnected && m_pViewer->selectedMonitor != 0 &&
          m_pViewer->monitors.size() >= 2) {
        m_bWaitingForMonitorSize = true;
        Log(3, "Frame buffer is not created, wait the size of the used monitor");
        break;
      }
      Log(3, "Frame buffer is created: [%dx%d]", e.rect.right, e.rect.bottom);
      if (!m_bActivated) {
        m_bActivated = true;
        const int32_t* p = m_options.m_aWinPos;
        // Four zeros mean that no window place is set, and the window is then fitted to the
        // desktop.
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
          SizeWindowToDesktop();
        else if (m_pWindow)
          m_pWindow->setGeometry(p[0], p[1], p[2], p[3]);
        if (m_pWindow) m_pWindow->show();
        Log(3, "Frame is activated");
        // ToggleFullScreen returns at once unless m_bActivated is set, so this must come after the
        // activation. It sets the mode back to 3 itself.
        if (m_options.m_nWinMode == 3) {
          m_options.m_nWinMode = 0;
          ToggleFullScreen();
        }
      } else if (m_options.m_nWinMode != 3) {
        SizeWindowToDesktop();
      }
      UpdateDocumentView();
      InvalidateViewRect(TAV_VNC::Rect());
      UpdateToolbar();
      break;
    }
    default:
      break;
  }
}

// Gives the window the scaled desktop size plus the toolbar height, limited to the screen's free
// area. A 1920x1080 desktop with a 32-pixel toolbar on a free area of 1920x1040 gives 1920x1040.
// The 1920x1080 default serves when there is no screen.
void TavVncClientFrame::SizeWindowToDesktop() {
  if (!m_pWindow) return;
  const TAV_VNC::Dimension d = FBSize();
  const TavVncViewScale vs = ViewScale();
  int w = d.width, h = d.height;
  if (vs.Scale() > 0) {
    w = vs.ScaledScreenWidth();
    h = vs.ScaledScreenHeight();
  }
  QRect work(0, 0, 1920, 1080);
  if (QScreen* s = QGuiApplication::primaryScreen()) work = s->availableGeometry();
  const int extraH = m_pToolbar ? m_pToolbar->sizeHint().height() : 0;
  w = std::min(w, work.width());
  h = std::min(h + extraH, work.height());
  m_pWindow->resize(w, h);
}

// Fits the view to the scale and tells the core its size through SetViewSize. A scale of 0 or less
// makes the view exactly the viewport. It must run after each change of scale, desktop or window
// size.
void TavVncClientFrame::UpdateDocumentView() {
  if (!m_pScroll || !m_pView) return;
  const TavVncViewScale vs = ViewScale();
  const QSize viewport = m_pScroll->viewport()->size();
  if (vs.Scale() <= 0) {
    m_pScroll->setWidgetResizable(true);
    SetViewSize(viewport.width(), viewport.height());
  } else {
    // The view is the whole scaled desktop (at least the viewport); the
    // scroll area moves it.
    const int w = std::max(vs.ScaledScreenWidth(), viewport.width());
    const int h = std::max(vs.ScaledScreenHeight(), viewport.height());
    // Must come before the resize, since a resizable scroll area would set the view's size itself.
    // With an 800x600 scaled desktop in a 1000x500 viewport the view becomes 1000x600 and scrolls
    // vertically.
    m_pScroll->setWidgetResizable(false);
    m_pView->resize(w, h);
    SetViewSize(w, h);
  }
}

void TavVncClientFrame::OnResized() {
  UpdateDocumentView();
  InvalidateViewRect(TAV_VNC::Rect());
}

// Goes by the window's real state and not by m_nWinMode, then stores the outcome there: 3 for full
// screen, 0 for normal.
void TavVncClientFrame::ToggleFullScreen() {
  if (!m_bActivated || !m_pWindow) return;
  if (m_pWindow->isFullScreen()) {
    m_pWindow->showNormal();
    m_options.m_nWinMode = 0;
  } else {
    m_pWindow->showFullScreen();
    m_options.m_nWinMode = 3;
  }
  UpdateToolbar();
}

void TavVncClientFrame::SetScale(int32_t nScale) {
  if (nScale == 0) return;
  ApplyScale(nScale);
  m_options.m_nScale = nScale;
  UpdateDocumentView();
  InvalidateViewRect(TAV_VNC::Rect());
  UpdateToolbar();
}

int TavVncClientFrame::RunConnectionDialog(int nMaxAttempts, TavTermErr& err, CStr& sErr) {
  // A function set here replaces the dialog completely, with the same results.
  if (m_fnConnectionDialog) return m_fnConnectionDialog(nMaxAttempts, err, sErr);
  CVNCConnectionDialog dlg(this, m_sHost, m_nPort, nMaxAttempts);
  TavTermErr e;
  CStr s;
  if (!dlg.Load(e, s)) {
    err = e;
    sErr = s;
    // The same result as for a dialog closed after an error, so a failed load is handled like a
    // failed connection.
    return 3;
  }
  const int n = dlg.DoModal(0);
  err = dlg.m_nErr;
  sErr = dlg.m_sErr;
  return n;
}

bool TavVncClientFrame::RunOptionsDialog(CClientVNCOptions& opt) {
  CVNCOptionsDialog dlg(opt, false);
  TavTermErr err;
  CStr sErr;
  // The dialog works on its own copy, so `opt` stays as it was on cancel or a failed load.
  // RunMonitorDialog treats `nId` the same way.
  if (!dlg.Load(err, sErr) || dlg.DoModal(0) != 1) return false;
  opt = dlg.m_options;
  return true;
}

void TavVncClientFrame::RunSessionInfoDialog() {
  CVNCSessionInfoDialog dlg(this);
  TavTermErr err;
  CStr sErr;
  if (dlg.Load(err, sErr)) dlg.DoModal(0);
}

bool TavVncClientFrame::RunMonitorDialog(const std::vector<TAV_VNC::Rect>& monitors, int32_t& nId) {
  CVNCMonitorSelectionDialog dlg(monitors, nId);
  TavTermErr err;
  CStr sErr;
  if (!dlg.Load(err, sErr) || dlg.DoModal(0) != 1) return false;
  nId = dlg.m_nSelected;
  return true;
}

void TavVncClientFrame::SendCtrlAltDel() {
  // Presses left Control, left Alt and Delete, then releases them in reverse, so both modifiers
  // are down for the whole Delete stroke.
  for (uint32_t s : {0xFFE3u, 0xFFE9u, 0xFFFFu}) OnKeySym(s, true);
  for (uint32_t s : {0xFFFFu, 0xFFE9u, 0xFFE3u}) OnKeySym(s, false);
}

void TavVncClientFrame::LockRemote() {
  // Presses and releases "l" while the left Super key is held, the usual shortcut to lock a
  // desktop.
  OnKeySym(0xFFEB, true);
  OnKeySym(0x6C, true);
  OnKeySym(0x6C, false);
  OnKeySym(0xFFEB, false);
}

void TavVncClientFrame::Minimize() {
  if (m_pWindow) m_pWindow->showMinimized();
}

// Sends a key as one or more key symbols and remembers them in m_keysDown until its release. Keys
// in the table go first, so Return is sent as a key and not as its control character.
void TavVncClientFrame::SendKeyEvent(int nQtKey, quint32 nScanCode, const QString& sText,
                                     bool bDown) {
  // Set before the check, so input counts as activity even while it is not forwarded.
  m_lastActivity = m_fnNow();
  if (!m_bInputsAllowed) return;
  // Scan code and Qt key together tell apart two keys with the same Qt key, such as a digit on the
  // main row and on the keypad.
  const quint64 nKey = (quint64(nScanCode) << 32) | quint32(nQtKey);
  if (!bDown) {
    auto it = m_keysDown.find(nKey);
    if (it == m_keysDown.end()) return;
    // Releases the symbols of the press, not those of the release text. If "A" is typed with Shift
    // and Shift goes up first, the release text is "a", but "A" is what must be released. A key
    // with no recorded press sends nothing.
    for (uint32_t s : it->second) OnKeySym(s, false);
    m_keysDown.erase(it);
    return;
  }
  std::vector<uint32_t> syms;
  const int nCode = KeyCodeOfQtKey(nQtKey);
  uint32_t sym = 0;
  if (nCode >= 0 && KeySymTables::KeySymFromKeyCode(static_cast<uint32_t>(nCode), sym)) {
    syms.push_back(sym);
  } else {
    // The characters the key gives without Control (Control turns letters
    // into control characters; the server applies its own Control).
    QString s = sText;
    bool bPrintable = !s.isEmpty();
    for (QChar c : s)
      if (c.unicode() < 0x20 || c.unicode() == 0x7F) bPrintable = false;
    if (!bPrintable) {
      s.clear();
      // Control+C arrives as text 0x03, which is not printable, so the Qt key 0x43 gives "C" and
      // then "c". Lower case is used because a capital would suggest Shift.
      if (nQtKey >= 0x20 && nQtKey < 0x7F) s = QChar(nQtKey).toLower();
    }
    for (QChar c : s) {
      KeySymTables::KeySymFromUnicode(static_cast<char16_t>(c.unicode()), sym);
      syms.push_back(sym);
    }
  }
  auto it = m_keysDown.find(nKey);
  if (it != m_keysDown.end()) syms = it->second;  // auto-repeat: the same symbols
  for (uint32_t s : syms) OnKeySym(s, true);
  if (!syms.empty()) m_keysDown[nKey] = syms;
}

// Sends a press or release for each modifier whose bit differs from the last known state, so a
// repeated state sends nothing. From Shift to Shift+Control only 0xFFE3 goes down.
void TavVncClientFrame::OnModifiers(Qt::KeyboardModifiers mods) {
  m_lastActivity = m_fnNow();
  if (!m_bInputsAllowed) return;
  static const struct {
    Qt::KeyboardModifier bit;
    uint32_t sym;
  } kMods[] = {
      {Qt::ShiftModifier, 0xFFE1}, {Qt::ControlModifier, 0xFFE3}, {Qt::AltModifier, 0xFFE9}};
  if (mods == m_modifiers) return;
  for (const auto& m : kMods)
    if ((mods & m.bit) != (m_modifiers & m.bit)) OnKeySym(m.sym, (mods & m.bit) != 0);
  m_modifiers = mods;
}

void TavVncClientFrame::OnPointerMove(const QPoint& viewPoint, uint8_t nMask) {
  // The remote cursor is in the desktop image: the system's own would be
  // a second one over it.
  if (m_bNoRemoteCursor && m_pView != nullptr) {
    TAV_VNC::Point p{viewPoint.x(), viewPoint.y()};
    // ViewPointToFB changes its argument, so it gets a copy; SendPointerAt converts the original
    // point again.
    const bool bInside = ViewPointToFB(p);
    if (bInside && m_bLocalCursorVisible) {
      m_pView->setCursor(Qt::BlankCursor);
      m_bLocalCursorVisible = false;
    } else if (!bInside && !m_bLocalCursorVisible) {
      UpdateLocalCursor();
    }
  }
  SendPointerAt(viewPoint, nMask, 0);
}

void TavVncClientFrame::UpdateLocalCursor() {
  if (m_bLocalCursorVisible) return;
  if (m_pView != nullptr) m_pView->unsetCursor();
  m_bLocalCursorVisible = true;
}

// Sends the pointer in desktop coordinates. False means it was not sent, because of no connection,
// blocked input or a point outside the desktop; a repeat of the last state sends nothing but
// returns true.
bool TavVncClientFrame::SendPointerAt(const QPoint& viewPoint, uint8_t nMask, int nCount) {
  m_lastActivity = m_fnNow();
  if (!m_bConnected || !m_bInputsAllowed) return false;
  TAV_VNC::Point p{viewPoint.x(), viewPoint.y()};
  if (!ViewPointToFB(p)) return false;
  if (nMask == m_nLastMask && p.x == m_lastPoint.x && p.y == m_lastPoint.y) return true;
  // 0xE7 clears the wheel bits 8 and 16. The stored mask therefore never equals a wheel mask, and
  // turning the wheel on one spot is not dropped as a repeat.
  m_nLastMask = nMask & 0xE7;
  m_lastPoint = p;
  if ((nMask & 24) == 0) {
    SendPointer(nMask, p);
  } else {
    // Each wheel step is a press and a release. The second mask has the wheel bit cleared but
    // keeps held buttons, so a drag goes on while scrolling.
    for (int i = 0; i < nCount; ++i) {
      SendPointer(nMask, p);
      SendPointer(m_nLastMask, p);
    }
  }
  return true;
}

// Runs once a second: sends a changed local clipboard to the server, then checks for inactivity.
void TavVncClientFrame::OnTimerTick() {
  if (m_options.m_bClipboard && m_nClipboardChanges != m_nClipboardSeen) {
    const QString s = QApplication::clipboard()->text();
    if (!s.isNull()) {
      const CStrW sText = FromQString(s);
      if (!(sText == m_sLastServerCut)) {
        SendClipboard(ToLfText(sText));
        // Once other text was sent, the old server text is no longer an echo; if the user copies
        // it again later, it must be sent.
        m_sLastServerCut.Empty();
      }
    }
    // Set even when there was no text or nothing was sent, so the same content is not read again
    // on each tick.
    m_nClipboardSeen = m_nClipboardChanges;
  }
  const int32_t nTimeout = m_options.m_nCloseInactiveMinutes;
  if (nTimeout != 0 && !m_bWindowClosed) {
    // Whole minutes, rounded down, and the limit must be exceeded: with 10 set, 659 seconds count
    // as 10 and stay open, 660 count as 11 and close.
    const long nIdle = static_cast<long>((m_fnNow() - m_lastActivity) / 60);
    if (nIdle > nTimeout) {
      CStr s;
      s.Format("after %d minutes of user inactivity", nTimeout);
      Close(0, s);
    }
  }
}

// shell-terminal-frame.cpp: drawing, keys, mouse and window of the terminal.
#include "programs/shell-terminal/shell-terminal-frame.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QWheelEvent>

#include "portable/core/tav-string-util.h"
#include "programs/shell-terminal/shell-terminal-options-dlg.h"
#include "terminal/tav-ssh-keys.h"

using CStr = TAV::CStringT<char>;

namespace {

// The top-level window: closing it ends the session, moving it is kept.
class TavSSHWindow : public QWidget {
 public:
  explicit TavSSHWindow(TavSSHClientFrame* pFrame) : m_pFrame(pFrame) {}
  std::function<void()> onClose;
  std::function<void()> onMove;

 protected:
  // The close is accepted at once, while the handler queues the rest of the shutdown for a later
  // turn of the event loop.
  void closeEvent(QCloseEvent* e) override {
    if (onClose) onClose();
    e->accept();
  }
  void moveEvent(QMoveEvent*) override {
    if (onMove) onMove();
  }
  // A change of activation runs the move handler too, because that handler also stores whether the
  // window is active, and the blink timer reads this.
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange && onMove) onMove();
    QWidget::changeEvent(e);
  }

 private:
  TavSSHClientFrame* m_pFrame;
};

// Unpacks 0xRRGGBB; 0x102030 becomes red 16, green 32, blue 48.
QColor Rgb(uint32_t v) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

// Sets word bounds for double clicks. Code 0 is an unwritten cell and counts as a separator. The
// characters - . / _ are not in the set, so /tmp/a-b.txt is taken as one word.
bool IsSeparator(uint64_t c) {
  static const char kSeps[] = " \"':,;()[]{}<>!@#$%^&*+=?|";
  if (c == 0) return true;
  for (const char* p = kSeps; *p; ++p)
    if (c == static_cast<unsigned char>(*p)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The view

TavSSHMainView::TavSSHMainView(TavSSHClientFrame* pFrame) : m_pFrame(pFrame) {
  setFocusPolicy(Qt::StrongFocus);
  // The frame's image covers the whole view, so the toolkit need not erase the background before
  // each paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves are reported only while a button is held, which is all that drag selection needs.
  setMouseTracking(false);
}

void TavSSHMainView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  m_pFrame->PaintView(p);
}

void TavSSHMainView::resizeEvent(QResizeEvent*) { m_pFrame->ResizeToWindow(width(), height()); }

void TavSSHMainView::keyPressEvent(QKeyEvent* e) { m_pFrame->OnKeyEvent(e); }

void TavSSHMainView::wheelEvent(QWheelEvent* e) {
  // One usual wheel notch is 120 units, hence 3 lines. The sign is turned below because wheel up
  // is positive but must lower the top line.
  int nLines = e->angleDelta().y() / 40;
  if (nLines != 0) m_pFrame->OnWheel(-nLines);
  e->accept();
}

// Event times, not the clock: the toolkit stamps each input event.
bool TavSSHMainView::SoonAfterDouble(const QMouseEvent* e) const {
  // A negative time means that no double click is pending. Both values are in milliseconds.
  return m_nLastDoubleMs >= 0 && static_cast<qint64>(e->timestamp()) - m_nLastDoubleMs <=
                                     QApplication::doubleClickInterval();
}

// A press soon after a double click is the third click. It is not passed on, since OnMousePress
// would clear the selected word; the release then reports 3 clicks and selects the line.
void TavSSHMainView::mousePressEvent(QMouseEvent* e) {
  m_bTriple = e->button() == Qt::LeftButton && SoonAfterDouble(e);
  // The stored time is used up here, so a fourth click starts a new run.
  m_nLastDoubleMs = -1;
  if (!m_bTriple) m_pFrame->OnMousePress(e->position().toPoint(), e->button());
}

void TavSSHMainView::mouseMoveEvent(QMouseEvent* e) {
  m_pFrame->OnMouseMove(e->position().toPoint());
}

void TavSSHMainView::mouseReleaseEvent(QMouseEvent* e) {
  // The release that ends a double click keeps the word it selected.
  if (e->button() == Qt::LeftButton && (m_bTriple || !m_bAfterDouble))
    m_pFrame->OnMouseRelease(e->position().toPoint(), m_bTriple ? 3 : 1);
  m_bTriple = false;
  m_bAfterDouble = false;
}

// The toolkit sends this event in place of the second press, so the word is selected while the
// button is still down. m_bAfterDouble then makes the coming release do nothing.
void TavSSHMainView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The toolkit may report the third click of a quick run as another
  // double click.
  if (SoonAfterDouble(e)) {
    // Only the flag is set here; the release that follows passes the count of 3.
    m_bTriple = true;
    m_nLastDoubleMs = -1;
    return;
  }
  m_nLastDoubleMs = static_cast<qint64>(e->timestamp());
  m_bAfterDouble = true;
  m_pFrame->OnMouseRelease(e->position().toPoint(), 2);
}

// ---------------------------------------------------------------------------
// The frame

TavSSHClientFrame::TavSSHClientFrame()
    : m_pConn(std::make_unique<TavSSHTerminalConnection>(this, &m_progress)) {}

// The timer and the connection stop before the objects they use go away. The painter must end
// before the image it paints on is destroyed, and deleting the window also deletes the view and
// scroll bar, which its layout made its children.
TavSSHClientFrame::~TavSSHClientFrame() {
  m_blinkTimer.stop();
  m_pConn->Stop();
  m_pPainter.reset();
  delete m_pWindow;
}

// Builds the window once per frame; a second call fails and leaves the first window as it is.
// Options must be stored before the font is made, and the font before the default size is
// computed, because each step reads the one before.
bool TavSSHClientFrame::CreateWindow(const CClientSSHOptions& opt, const QString& sTitle,
                                     TavTermErr& err, CStr& sErr) {
  if (m_pWindow) {
    err = TavTErr_Failure;
    sErr = "SSH window is already created";
    return false;
  }
  m_pConn->m_options = opt;
  m_bDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  UpdateColors();
  CreateFont();
  auto* pWindow = new TavSSHWindow(this);
  m_pWindow = pWindow;
  pWindow->setWindowTitle(sTitle);
  pWindow->onClose = [this] { OnSessionEnd("user closes app"); };
  // Keeps the live geometry in the connection's options, in the order x, y, width, height that is
  // read back below.
  pWindow->onMove = [this, pWindow] {
    QRect r = pWindow->geometry();
    int32_t* p = m_pConn->m_options.m_aWinPos;
    p[0] = r.x();
    p[1] = r.y();
    p[2] = r.width();
    p[3] = r.height();
    m_bWindowKey = pWindow->isActiveWindow();
  };
  auto* pLayout = new QHBoxLayout(pWindow);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->setSpacing(0);
  m_pView = new TavSSHMainView(this);
  m_pScroll = new QScrollBar(Qt::Vertical);
  pLayout->addWidget(m_pView, 1);
  pLayout->addWidget(m_pScroll);
  QObject::connect(m_pScroll, &QScrollBar::valueChanged, m_pView,
                   [this](int v) { OnScrollBar(v); });
  // Default room for 80 columns and 24 rows, plus 16 pixels of width for the scroll bar. With
  // cells of 8 by 16 this is 656 by 384 and the margins.
  QRect rc(100, 100, 2 * kMargin + 80 * m_nCellWidth + 16, 2 * kMargin + 24 * m_nLineHeight);
  const int32_t* pos = opt.m_aWinPos;
  // Four zeros mean that no position was stored; one nonzero value is enough to use all four.
  if (pos[0] || pos[1] || pos[2] || pos[3]) rc = QRect(pos[0], pos[1], pos[2], pos[3]);
  // Fit the rectangle to the screen whose centre lies nearest to it.
  QScreen* pBest = nullptr;
  // Distance is the sum of the horizontal and vertical offsets between centres. A screen at 65535
  // or more is not taken, and the primary screen is used if none qualifies.
  long nBest = 65535;
  for (QScreen* s : QGuiApplication::screens()) {
    QPoint d = s->geometry().center() - rc.center();
    long n = std::abs(d.x()) + std::abs(d.y());
    if (n < nBest) {
      nBest = n;
      pBest = s;
    }
  }
  if (!pBest) pBest = QGuiApplication::primaryScreen();
  if (pBest) {
    QRect g = pBest->availableGeometry();
    // Size is cut first, so that the moves below can succeed. Left and top are corrected last and
    // so win. On a screen spanning 0 to 1919, a window at x 1800 and 700 wide has its right edge
    // moved to 1919 and starts at 1220.
    rc.setWidth(std::min(rc.width(), g.width()));
    rc.setHeight(std::min(rc.height(), g.height()));
    if (rc.right() > g.right()) rc.moveRight(g.right());
    if (rc.bottom() > g.bottom()) rc.moveBottom(g.bottom());
    if (rc.left() < g.left()) rc.moveLeft(g.left());
    if (rc.top() < g.top()) rc.moveTop(g.top());
  }
  pWindow->setGeometry(rc);
  pWindow->setMinimumWidth(50 * m_nCellWidth + 2 * kMargin);
  m_blinkTimer.setInterval(530);
  // With the view as context, the timer's connection ends when the view is destroyed.
  QObject::connect(&m_blinkTimer, &QTimer::timeout, m_pView, [this] { OnTimer(); });
  m_blinkTimer.start();
  pWindow->show();
  m_pView->setFocus();
  // Sets the grid and image from the view's present size without relying on a resize event having
  // arrived.
  ResizeToWindow(m_pView->width(), m_pView->height());
  return true;
}

// A failure is both shown in the terminal and returned to the caller in err and sErr.
bool TavSSHClientFrame::Connect(TavTermErr& err, CStr& sErr) {
  if (m_pConn->StartConnect(err, sErr)) return true;
  m_pConn->ShowMessage("Connection is not established: " + sErr + "\r\n");
  return false;
}

bool TavSSHClientFrame::TestMode(const CStr& sFile, TavTermErr& err, CStr& sErr) {
  // Zero columns means the terminal has no size yet, so text could not be laid out; 80 by 24 is
  // used then.
  if (m_pConn->Columns() == 0) m_pConn->Resize(80, 24);
  if (!m_pConn->ShowTextFile(sFile, err, sErr)) {
    // Separate error variables keep the first error intact for the caller while it is being
    // displayed.
    TavTermErr e2;
    CStr s2;
    m_pConn->FeedString("Test mode: error: " + sErr + "\r\n", e2, s2);
    m_pConn->DrawAll(e2, s2);
    return false;
  }
  UpdateScrollSize();
  return true;
}

void TavSSHClientFrame::ShowOptions() {
  CSSHOptionsDialog dlg(m_pConn->m_options);
  TavTermErr err;
  CStr sErr;
  if (!dlg.Load(err, sErr)) return;
  // A dialog result other than 1, or options equal to the present ones, ends here without a
  // redraw.
  if (dlg.DoModal(0) != 1 || dlg.m_options == m_pConn->m_options) return;
  // Must be compared before the assignment below, which overwrites the old size.
  bool bFont = dlg.m_options.m_nFontSize != m_pConn->m_options.m_nFontSize;
  m_pConn->m_options = dlg.m_options;
  if (bFont) {
    CreateFont();
    // A new font changes the cell size, so the same window holds another number of columns and
    // rows.
    ResizeToWindow(m_pView->width(), m_pView->height());
  }
  UpdateColors();
  // The resize above may have drawn with the old colours, so the drawing is repeated after
  // UpdateColors.
  Redraw();
}

void TavSSHClientFrame::Paste() {
  QString s = QApplication::clipboard()->text();
  TavTermErr err;
  CStr sErr;
  QByteArray u = s.toUtf8();
  if (!m_pConn->Paste(CStr(u.constData(), static_cast<int>(u.size())), err, sErr))
    ShowError("Paste: ", sErr);
}

void TavSSHClientFrame::Copy() {
  CStr s = SelectedText();
  // An empty selection leaves the clipboard's present content alone.
  if (!s.IsEmpty())
    QApplication::clipboard()->setText(QString::fromUtf8(s.GetRawString(), s.GetLength()));
}

void TavSSHClientFrame::ShowError(const char* pszPrefix, const CStr& sErr) {
  m_progress.cbLog(1, CStr(pszPrefix) + sErr, nullptr);
  // Errors from showing the error are dropped, so that a failure here does not lead to another
  // ShowError.
  TavTermErr e2;
  CStr s2;
  m_pConn->FeedString(CStr("\r\n") + pszPrefix + sErr + "\r\n", e2, s2);
  m_pConn->DrawAll(e2, s2);
}

void TavSSHClientFrame::CreateFont() {
  QFont base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  base.setFamilies({"DejaVu Sans Mono", "Liberation Mono", "Monospace"});
  base.setStyleHint(QFont::Monospace);
  base.setFixedPitch(true);
  int nSize = std::max(6, m_pConn->m_options.m_nFontSize);
  // Size times 4/3 turns points into pixels at 96 dots per inch: 12 gives 16, and the minimum of 6
  // gives 8.
  base.setPixelSize(nSize * 4 / 3);
  // The index is the low four attribute bits of a symbol. Bit 0 gives bold and bit 1 italic; the
  // other two do not change the font, so entries 1 and 5 are alike. Sixteen entries keep every
  // value masked with 0x0F in range.
  for (int i = 0; i < 16; ++i) {
    m_fonts[i] = base;
    m_fonts[i].setBold(i & 1);
    m_fonts[i].setItalic(i & 2);
  }
  QFontMetrics fm(base);
  m_nLineHeight = fm.ascent() + fm.descent() + fm.leading();
  // This is the distance from the cell's bottom up to the baseline. With ascent 15, descent 4 and
  // no leading, the height is 19 and text is drawn at 19 - 4 = 15 below the cell's top.
  m_nBaseline = fm.descent() + fm.leading();
  // At least 1, because the width is a divisor in ResizeToWindow and CellAt.
  m_nCellWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('A')));
}

// Theme 2 is dark, theme 0 follows the lightness of the system palette, and other values are
// light.
void TavSSHClientFrame::UpdateColors() {
  int nTheme = m_pConn->m_options.m_nColorTheme;
  m_bDark = nTheme == 2 ||
            (nTheme == 0 && QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
}

void TavSSHClientFrame::ResizeToWindow(int nWidth, int nHeight) {
  if (!m_pView) return;
  // Partial cells are left out: 645 usable pixels at 8 per cell give 80 columns. The minimum of 1
  // holds for windows smaller than the margins.
  int nCols = std::max(1, (nWidth - 2 * kMargin) / m_nCellWidth);
  int nRows = std::max(1, (nHeight - 2 * kMargin) / m_nLineHeight);
  TavTermErr err;
  CStr sErr;
  // Before a connection exists a failure is expected to matter to nobody, so it is logged only
  // while connected.
  if (!m_pConn->SetWindowSize(nCols, nRows, err, sErr) && m_pConn->IsConnected())
    m_progress.cbLog(1, "PTY SetWindowSize failed: " + sErr, nullptr);
  // The new image has undefined pixels until DrawAll below fills it. Its sides are at least 1,
  // since an image with a zero side is null and BeginDraw refuses it.
  m_image = QImage(std::max(1, nWidth), std::max(1, nHeight), QImage::Format_RGB32);
  UpdateScrollSize();
  if (!m_pConn->DrawAll(err, sErr))
    m_progress.cbLog(1, "PTY DrawTerminal failed: " + sErr, nullptr);
}

void TavSSHClientFrame::Bell() { QApplication::beep(); }

void TavSSHClientFrame::Invalidate() {
  if (m_pView) m_pView->update();
}

// Opens a painter on the stored image, not on the widget, so drawing can happen outside a paint
// event. ClearBackground and DrawLine do nothing without this painter, and EndDraw closes it.
bool TavSSHClientFrame::BeginDraw(TavTermErr& err, CStr& sErr) {
  if (m_image.isNull()) {
    err = TavTErr_Failure;
    sErr = "CreateBitmap failed: img";
    return false;
  }
  m_pPainter = std::make_unique<QPainter>(&m_image);
  return true;
}

void TavSSHClientFrame::ClearBackground() {
  if (m_pPainter) m_pPainter->fillRect(m_image.rect(), Rgb(TavSSHDefaultBg(m_bDark)));
}

bool TavSSHClientFrame::IsSelected(size_t nLine, int nCol) const {
  if (m_nSelLine < 0) return false;
  long l = static_cast<long>(nLine);
  if (l < m_nStartLine || l > m_nEndLine) return false;
  if (l == m_nStartLine && nCol < m_nStartCol) return false;
  if (l == m_nEndLine && nCol > m_nEndCol) return false;
  return true;
}

void TavSSHClientFrame::DrawSym(QPainter& p, const TavSSHTermSym& sym, int nRow, int nCol,
                                bool bSelected) {
  QRect cell(kMargin + nCol * m_nCellWidth, kMargin + nRow * m_nLineHeight, m_nCellWidth,
             m_nLineHeight);
  if (sym.attr & TavSym_Concealed) {
    p.fillRect(cell, Rgb(TavSSHDefaultBg(m_bDark)));
    return;
  }
  TavSSHColorSettings cs{m_bDark, m_pConn->m_options.m_nColorMode};
  uint32_t fg, bg;
  TavSSHResolveColors(sym, cs, fg, bg);
  // Colours are swapped before the faint step, so the dimming falls on the colour the text is
  // really drawn in.
  if ((sym.attr & TavSym_Inverse) || bSelected) std::swap(fg, bg);
  // Halves each channel on its own: 0xC08040 becomes 0x604020.
  if (sym.attr & TavSym_Faint)
    fg = ((((fg >> 16) & 0xFF) / 2) << 16) | ((((fg >> 8) & 0xFF) / 2) << 8) | ((fg & 0xFF) / 2);
  p.fillRect(cell, Rgb(bg));
  if (sym.code == 0 || sym.code == ' ') return;
  p.setPen(Rgb(fg));
  p.setFont(m_fonts[sym.attr & 0x0F]);
  // Codes above 0xFFFF need two UTF-16 units, which fromUcs4 produces; the rest fit one QChar.
  QString s = sym.code > 0xFFFF ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&sym.code), 1)
                                : QString(QChar(static_cast<char16_t>(sym.code)));
  p.drawText(cell.x(), cell.y() + m_nLineHeight - m_nBaseline, s);
}

// nCount is the column to stop before, not a length from nFirstCol. A null line is drawn as blank
// cells.
void TavSSHClientFrame::DrawLine(int nRow, const TavSSHTermLine* pLine, int nFirstCol, int nCount) {
  if (!m_pPainter) return;
  // Selection is kept in buffer lines, so the screen row is shifted by the top of the view.
  size_t nLine = m_pConn->ViewTop() + static_cast<size_t>(nRow);
  int nUsed = pLine ? static_cast<int>(pLine->Used()) : 0;
  for (int c = nFirstCol; c < nCount; ++c) {
    if (c < nUsed) {
      DrawSym(*m_pPainter, pLine->At(c), nRow, c, IsSelected(nLine, c));
    } else {
      QRect cell(kMargin + c * m_nCellWidth, kMargin + nRow * m_nLineHeight, m_nCellWidth,
                 m_nLineHeight);
      m_pPainter->fillRect(
          cell, Rgb(IsSelected(nLine, c) ? TavSSHDefaultFg(m_bDark) : TavSSHDefaultBg(m_bDark)));
    }
  }
}

bool TavSSHClientFrame::EndDraw(TavTermErr&, CStr&) {
  m_pPainter.reset();
  return true;
}

void TavSSHClientFrame::UpdateScrollSize() {
  if (!m_pScroll) return;
  // Setting the range and value makes the scroll bar emit valueChanged; the flag makes OnScrollBar
  // ignore it.
  m_bUpdatingScroll = true;
  int nTotal = static_cast<int>(m_pConn->TotalLines());
  // The largest value is the top line that shows the last full page: 1000 lines with 24 rows give
  // 976.
  m_pScroll->setRange(0, std::max(0, nTotal - m_pConn->Rows()));
  m_pScroll->setPageStep(std::max(1, m_pConn->Rows()));
  m_pScroll->setValue(static_cast<int>(m_pConn->ViewTop()));
  m_bUpdatingScroll = false;
}

void TavSSHClientFrame::UpdateCursor() {
  int nRow, nCol;
  bool bShow = m_pConn->GetCursorScreenPos(nRow, nCol) &&
               m_pConn->State() != TavSSHTerminalConnection::St_Failed && m_pConn->CursorVisible();
  m_bCursorShown = bShow;
  // The position is read only if GetCursorScreenPos succeeded; otherwise -1 marks a hidden cursor.
  m_nCursorRow = bShow ? nRow : -1;
  // A cursor at column 80 of an 80-column screen is shown in the last cell, 79.
  m_nCursorCol = bShow ? std::min(nCol, m_pConn->Columns() - 1) : -1;
  if (m_pScroll && !m_bUpdatingScroll) UpdateScrollSize();
  Invalidate();
}

// The cursor is painted over the finished image and never stored in it, so a blink needs no new
// drawing of the text.
void TavSSHClientFrame::PaintView(QPainter& p) {
  if (!m_image.isNull()) p.drawImage(0, 0, m_image);
  UpdateCursor();
  if (m_bCursorShown && m_bBlinkOn && m_nCursorRow >= 0) {
    // The cursor cell in the default colours swapped.
    const TavSSHTermLine* pLine = m_pConn->GetLine(m_pConn->ViewTop() + m_nCursorRow);
    TavSSHTermSym sym = g_TavSSHBlankSym;
    // Past the used part of the line there is no symbol to read, and the blank one stays.
    if (pLine && static_cast<size_t>(m_nCursorCol) < pLine->Used()) sym = pLine->At(m_nCursorCol);
    QRect cell(kMargin + m_nCursorCol * m_nCellWidth, kMargin + m_nCursorRow * m_nLineHeight,
               m_nCellWidth, m_nLineHeight);
    p.fillRect(cell, Rgb(TavSSHDefaultFg(m_bDark)));
    if (sym.code > ' ') {
      p.setPen(Rgb(TavSSHDefaultBg(m_bDark)));
      p.setFont(m_fonts[sym.attr & 0x0F]);
      p.drawText(cell.x(), cell.y() + m_nLineHeight - m_nBaseline,
                 QString::fromUcs4(reinterpret_cast<const char32_t*>(&sym.code), 1));
    }
  }
}

void TavSSHClientFrame::SetTitle(const TAV::CStringT<char16_t>& sTitle) {
  if (m_pWindow)
    m_pWindow->setWindowTitle(QString::fromUtf16(sTitle.GetRawString(), sTitle.GetLength()));
}

bool TavSSHClientFrame::PostSSHMessage(TavTermErr& err, CStr& sErr) {
  QPointer<TavSSHMainView> pView = m_pView;
  if (!pView) {
    err = TavTErr_Failure;
    sErr = "Cannot post SSH message";
    return false;
  }
  // The queued call handles input on the view's thread in a later turn of the event loop, not
  // inside the caller. It is dropped if the view is destroyed first.
  QMetaObject::invokeMethod(
      pView,
      [this] {
        TavTermErr e;
        CStr s;
        if (!m_pConn->ProcessInput(e, s))
          m_progress.cbLog(1, "Msg is not processed: " + s, nullptr);
        UpdateScrollSize();
      },
      Qt::QueuedConnection);
  return true;
}

// Ending is queued, so that a caller such as the window's close handler can return before the
// window is hidden and the event loop told to exit. Without a view the application object serves
// as context.
void TavSSHClientFrame::OnSessionEnd(const CStr& sReason) {
  CStr s = "Application is closing";
  if (!sReason.IsEmpty()) s += " by reason: " + sReason;
  m_progress.cbLog(0, s, nullptr);
  if (!m_pView) {
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return;
  }
  // The view is the call's context: a frame destroyed meanwhile drops it.
  QMetaObject::invokeMethod(
      m_pView,
      [this] {
        m_blinkTimer.stop();
        m_bEnded = true;
        if (m_pWindow) m_pWindow->hide();
        QCoreApplication::exit(0);
      },
      Qt::QueuedConnection);
}

void TavSSHClientFrame::Redraw() {
  TavTermErr err;
  CStr sErr;
  m_pConn->DrawAll(err, sErr);
}

void TavSSHClientFrame::OnTimer() {
  // The cursor blinks only in an active window; otherwise it stays in its last phase.
  if (!m_bWindowKey && !(m_pWindow && m_pWindow->isActiveWindow())) return;
  m_bBlinkOn = !m_bBlinkOn;
  Invalidate();
}

void TavSSHClientFrame::OnScrollBar(int nValue) {
  if (m_bUpdatingScroll || nValue < 0) return;
  if (m_pConn->SetViewTop(static_cast<size_t>(nValue))) Redraw();
}

void TavSSHClientFrame::OnWheel(int nLines) {
  if (m_pConn->ScrollView(nLines) != 0) {
    UpdateScrollSize();
    Redraw();
  }
}

// A key takes one of three ways: Ctrl+Shift+V and Ctrl+Shift+C are handled here, special keys go
// to OnKey as codes, and the rest goes to OnChar as characters.
void TavSSHClientFrame::OnKeyEvent(QKeyEvent* e) {
  Qt::KeyboardModifiers km = e->modifiers();
  int m = ((km & Qt::ShiftModifier) ? TavMod_Shift : 0) |
          ((km & Qt::AltModifier) ? TavMod_Command : 0) |
          ((km & Qt::ControlModifier) ? TavMod_Control : 0);
  int k = e->key();
  // Shift is required, so plain Ctrl+C and Ctrl+V still reach the session.
  if ((km & Qt::ControlModifier) && (km & Qt::ShiftModifier) && !(km & Qt::AltModifier)) {
    if (k == Qt::Key_V) return Paste();
    if (k == Qt::Key_C) return Copy();
  }
  bool bPad = km & Qt::KeypadModifier;
  int nCode = -1;
  uint32_t nChar = 0;
  switch (k) {
    case Qt::Key_Return:
      nChar = 13;
      break;
    case Qt::Key_Enter:
      if (bPad)
        nCode = TavKey_KeypadEnter;
      else
        nChar = 13;
      break;
    case Qt::Key_Tab:
      nChar = 9;
      break;
    // The toolkit reports Shift+Tab as a key of its own, so it is turned back into a tab with the
    // Shift modifier.
    case Qt::Key_Backtab:
      nChar = 9;
      m |= TavMod_Shift;
      break;
    case Qt::Key_Backspace:
      nChar = 8;
      break;
    case Qt::Key_Escape:
      nChar = 27;
      break;
    case Qt::Key_Left:
      nCode = TavKey_Left;
      break;
    case Qt::Key_Right:
      nCode = TavKey_Right;
      break;
    case Qt::Key_Down:
      nCode = TavKey_Down;
      break;
    case Qt::Key_Up:
      nCode = TavKey_Up;
      break;
    case Qt::Key_Home:
      nCode = TavKey_Home;
      break;
    case Qt::Key_End:
      nCode = TavKey_End;
      break;
    case Qt::Key_Help:
    case Qt::Key_Insert:
      nCode = TavKey_Help;
      break;
    case Qt::Key_Delete:
      nCode = TavKey_ForwardDelete;
      break;
    case Qt::Key_PageUp:
      nCode = TavKey_PageUp;
      break;
    case Qt::Key_PageDown:
      nCode = TavKey_PageDown;
      break;
    default:
      break;
  }
  static const int kFKeys[20] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                 103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
  // The toolkit's function keys are consecutive, so the distance from F1 is the index: F1 gives
  // 122 and F5 gives 96.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F20) nCode = kFKeys[k - Qt::Key_F1];
  // Only for keys not yet resolved, so keypad Enter and keypad arrows keep the codes set above.
  if (bPad && nCode < 0 && nChar == 0) {
    // Indexed by digit. The row is not continuous: 7 gives 89 but 8 gives 91, as 90 is already the
    // code of F20.
    static const int kPadDigits[10] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
      nCode = kPadDigits[k - Qt::Key_0];
    else if (k == Qt::Key_Period)
      nCode = 65;
    else if (k == Qt::Key_Asterisk)
      nCode = 67;
    else if (k == Qt::Key_Plus)
      nCode = 69;
    else if (k == Qt::Key_Slash)
      nCode = 75;
    else if (k == Qt::Key_Minus)
      nCode = 78;
    else if (k == Qt::Key_Clear)
      nCode = 71;
  }
  TavTermErr err;
  CStr sErr;
  if (nCode >= 0) {
    if (!m_pConn->OnKey(nCode, m, err, sErr)) ShowError("OnKey: ", sErr);
    return;
  }
  if (nChar != 0) {
    if (!m_pConn->OnChar(nChar, m, err, sErr)) ShowError("OnVChar: ", sErr);
    return;
  }
  // The characters without the control and meta modifiers (Shift applies).
  std::u32string chars;
  // With Control or Alt held the event's text may be a control character or empty, so the key
  // value is used. Letters arrive as capitals and are lowered unless Shift is held: Ctrl+C sends
  // 'c' with the Control modifier.
  if ((m & (TavMod_Control | TavMod_Command)) && k >= 0x20 && k < 0x7F) {
    char32_t c = static_cast<char32_t>(k);
    if (c >= 'A' && c <= 'Z' && !(m & TavMod_Shift)) c = c - 'A' + 'a';
    chars += c;
  } else {
    // Ordinary text follows the keyboard layout. Whole code points are taken, and control
    // characters are left out.
    for (char32_t c : e->text().toUcs4())
      if (c >= 0x20 && c != 0x7F) chars += c;
  }
  for (char32_t c : chars)
    if (!m_pConn->OnChar(c, m, err, sErr)) {
      ShowError("OnChar: ", sErr);
      return;
    }
}

void TavSSHClientFrame::CellAt(const QPoint& pt, size_t& nLine, int& nCol) const {
  nCol = std::max(0, (pt.x() - kMargin) / m_nCellWidth);
  int nRow = std::max(0, (pt.y() - kMargin) / m_nLineHeight);
  nLine = m_pConn->ViewTop() + static_cast<size_t>(nRow);
}

// A negative m_nSelLine means no selection; the columns then have no meaning.
void TavSSHClientFrame::ClearSelection() { m_nSelLine = m_nStartLine = m_nEndLine = -1; }

void TavSSHClientFrame::OnMousePress(const QPoint& pt, Qt::MouseButton button) {
  if (button == Qt::RightButton) return Paste();
  if (button != Qt::LeftButton) return;
  bool bHad = m_nSelLine >= 0;
  ClearSelection();
  if (bHad) Redraw();
  size_t nLine;
  int nCol;
  CellAt(pt, nLine, nCol);
  m_bDragging = true;
  // The pressed cell is the anchor and, for now, the whole selection. It is not drawn until the
  // mouse moves.
  m_nSelLine = m_nStartLine = m_nEndLine = static_cast<long>(nLine);
  m_nSelCol = m_nStartCol = m_nEndCol = nCol;
  m_pressPoint = pt;
}

void TavSSHClientFrame::OnMouseMove(const QPoint& pt) {
  if (!m_bDragging || m_nSelLine < 0) return;
  size_t nLine;
  int nCol;
  CellAt(pt, nLine, nCol);
  long l = static_cast<long>(nLine);
  if (l < m_nSelLine || (l == m_nSelLine && nCol < m_nSelCol)) {
    m_nStartLine = l, m_nStartCol = nCol, m_nEndLine = m_nSelLine, m_nEndCol = m_nSelCol;
  } else {
    m_nStartLine = m_nSelLine, m_nStartCol = m_nSelCol, m_nEndLine = l, m_nEndCol = nCol;
  }
  Redraw();
}

// Extends both ways over cells of the same kind as the clicked one, so a click on a space selects
// the run of separators. In "ls -la /tmp" a click on column 4 selects columns 3 to 5, "-la".
void TavSSHClientFrame::SelectWord(size_t nLine, int nCol) {
  const TavSSHTermLine* p = m_pConn->GetLine(nLine);
  if (!p || p->Used() == 0) return;
  int nUsed = static_cast<int>(p->Used());
  // A click to the right of the text counts as one on its last cell.
  nCol = std::min(nCol, nUsed - 1);
  bool bSep = IsSeparator(p->At(nCol).code);
  int a = nCol, b = nCol;
  while (a > 0 && IsSeparator(p->At(a - 1).code) == bSep) --a;
  while (b + 1 < nUsed && IsSeparator(p->At(b + 1).code) == bSep) ++b;
  m_nSelLine = m_nStartLine = m_nEndLine = static_cast<long>(nLine);
  m_nSelCol = m_nStartCol = a;
  m_nEndCol = b;
}

void TavSSHClientFrame::SelectLine(size_t nLine) {
  const TavSSHTermLine* p = m_pConn->GetLine(nLine);
  m_nSelLine = m_nStartLine = m_nEndLine = static_cast<long>(nLine);
  m_nSelCol = m_nStartCol = 0;
  // An empty line gives -1, which selects no cell, so nothing is copied.
  m_nEndCol = p ? static_cast<int>(p->Used()) - 1 : 0;
}

// Finishes a click or a drag. Words, lines and dragged ranges are copied to the clipboard at once;
// a single click that moved at most 3 pixels, both directions added, just clears the selection.
void TavSSHClientFrame::OnMouseRelease(const QPoint& pt, int nClicks) {
  m_bDragging = false;
  size_t nLine;
  int nCol;
  CellAt(pt, nLine, nCol);
  if (nClicks >= 3) {
    SelectLine(nLine);
  } else if (nClicks == 2) {
    SelectWord(nLine, nCol);
  } else if ((pt - m_pressPoint).manhattanLength() <= 3) {
    ClearSelection();
    Redraw();
    return;
  }
  Copy();
  Redraw();
}

CStr TavSSHClientFrame::SelectedText() const {
  CStr s;
  if (m_nSelLine < 0) return s;
  for (long l = m_nStartLine; l <= m_nEndLine; ++l) {
    const TavSSHTermLine* p = m_pConn->GetLine(static_cast<size_t>(l));
    if (!p) break;
    int a = l == m_nStartLine ? m_nStartCol : 0;
    int b = l == m_nEndLine ? m_nEndCol : static_cast<int>(p->Used()) - 1;
    // The end may lie past the text, as mouse columns are not limited to it; an empty line gives
    // -1 and adds no characters.
    b = std::min(b, static_cast<int>(p->Used()) - 1);
    for (int c = a; c <= b; ++c) {
      CStr u;
      uint64_t code = p->At(c).code;
      // Unwritten cells become spaces, so the text after them keeps its column.
      if (CharToUtf8(code ? static_cast<uint32_t>(code) : ' ', u)) s += u;
    }
    const TavSSHTermLine* pNext = m_pConn->GetLine(static_cast<size_t>(l + 1));
    // No line break is added after the last line, nor where the next line has a Wrap() of 2, which
    // is joined to this one as its continuation.
    if (l < m_nEndLine && !(pNext && pNext->Wrap() == 2)) s += '\n';
  }
  return s;
}

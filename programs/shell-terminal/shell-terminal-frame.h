// shell-terminal-frame.h: the terminal window over Qt.
//
// `TavSSHClientFrame` draws a `TavSSHTerminalConnection` into an off-screen
// image, one cell at a time in a monospaced font with sixteen variants
// (bold, italic), and shows it in a window with a vertical scroll bar over
// the scroll-back. It turns the window's keys into the terminal's key codes
// (`terminal/tav-ssh-keys.h`), the wheel and the scroll bar into view moves,
// the left button into a selection copied to the clipboard (double click: a
// word, triple click: a line), the right button into a paste, and a resize
// into a new terminal size. The cursor blinks every 0.53 s while the window
// is active. On Linux, Alt plays the part of the Command key (Meta), and
// Ctrl+Shift+C and Ctrl+Shift+V copy and paste.
//
// Thread-safety: main thread only, except `PostSSHMessage`, which the
// connection thread calls to have the main thread process its messages.
#pragma once

#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "terminal/tav-ssh-connection.h"

class TavSSHClientFrame;

class TavSSHMainView : public QWidget {
 public:
  explicit TavSSHMainView(TavSSHClientFrame* pFrame);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  bool SoonAfterDouble(const QMouseEvent* e) const;
  TavSSHClientFrame* m_pFrame;
  // A press soon after a double click makes a triple click.
  qint64 m_nLastDoubleMs = -1;
  bool m_bTriple = false;
  bool m_bAfterDouble = false;
};

class TavSSHClientFrame : public TavSSHBaseFrame {
 public:
  using CStr = TAV::CStringT<char>;
  static constexpr int kMargin = 8;

  TavSSHClientFrame();
  ~TavSSHClientFrame() override;

  bool CreateWindow(const CClientSSHOptions& opt, const QString& sTitle, TavTermErr& err,
                    CStr& sErr);
  bool Connect(TavTermErr& err, CStr& sErr);
  bool TestMode(const CStr& sFile, TavTermErr& err, CStr& sErr);
  void ShowOptions();
  void Paste();
  void Copy();

  QWidget* Window() const { return m_pWindow; }
  TavSSHTerminalConnection& Terminal() { return *m_pConn; }
  TavSSHProgress& Progress() { return m_progress; }
  const CClientSSHOptions& Options() const { return m_pConn->m_options; }
  bool Ended() const { return m_bEnded; }
  int CellWidth() const { return m_nCellWidth; }
  int LineHeight() const { return m_nLineHeight; }

  // TavSSHBaseFrame
  void Bell() override;
  void Invalidate() override;
  bool BeginDraw(TavTermErr& err, CStr& sErr) override;
  void ClearBackground() override;
  void DrawLine(int nRow, const TavSSHTermLine* pLine, int nFirstCol, int nCount) override;
  bool EndDraw(TavTermErr& err, CStr& sErr) override;
  void UpdateScrollSize() override;
  void UpdateCursor() override;
  void SetTitle(const TAV::CStringT<char16_t>& sTitle) override;
  bool PostSSHMessage(TavTermErr& err, CStr& sErr) override;
  void OnSessionEnd(const CStr& sReason) override;

  // From the view.
  void ResizeToWindow(int nWidth, int nHeight);
  void OnKeyEvent(QKeyEvent* pEvent);
  void OnWheel(int nLines);
  void OnMousePress(const QPoint& pt, Qt::MouseButton button);
  void OnMouseMove(const QPoint& pt);
  void OnMouseRelease(const QPoint& pt, int nClicks);
  void PaintView(QPainter& p);
  // The selected text (lines of the combined list from start to end).
  CStr SelectedText() const;
  // Selects the word (run of separators or of other symbols) around a cell.
  void SelectWord(size_t nLine, int nCol);
  void SelectLine(size_t nLine);
  void ClearSelection();

 private:
  void CreateFont();
  void UpdateColors();
  void DrawSym(QPainter& p, const TavSSHTermSym& sym, int nRow, int nCol, bool bSelected);
  bool IsSelected(size_t nLine, int nCol) const;
  void CellAt(const QPoint& pt, size_t& nLine, int& nCol) const;
  void Redraw();
  void OnTimer();
  void OnScrollBar(int nValue);
  void ShowError(const char* pszPrefix, const CStr& sErr);

  TavSSHProgress m_progress;
  std::unique_ptr<TavSSHTerminalConnection> m_pConn;
  QWidget* m_pWindow = nullptr;
  TavSSHMainView* m_pView = nullptr;
  QScrollBar* m_pScroll = nullptr;
  QTimer m_blinkTimer;
  QImage m_image;
  std::unique_ptr<QPainter> m_pPainter;
  QFont m_fonts[16];
  int m_nCellWidth = 7, m_nLineHeight = 14, m_nBaseline = 3;
  bool m_bDark = false;
  bool m_bWindowKey = false;
  bool m_bBlinkOn = true;
  bool m_bCursorShown = false;
  int m_nCursorRow = -1, m_nCursorCol = -1;
  bool m_bDragging = false;
  bool m_bUpdatingScroll = false;
  long m_nSelLine = -1;  // anchor line, -1 = no selection
  int m_nSelCol = 0;
  long m_nStartLine = -1, m_nEndLine = -1;
  int m_nStartCol = 0, m_nEndCol = 0;
  QPoint m_pressPoint;
  bool m_bEnded = false;
};

// desk-viewer-frame.h: `TavVncClientFrame`, the viewer window over Qt.
//
// The frame derives from the client core and implements its window
// operations: a main window with a toolbar (`QToolBar`, the commands of
// the core's toolbar model) over a scroll area that holds the desktop view.
// The view paints the desktop image (`TavVncQtImage`, the frame buffer's
// pixels converted to 32-bit RGB on the update notifier's thread) at the
// view's scale with QPainter; its key and mouse events become RFB key and
// pointer events; a one-second timer polls the clipboard and ends an idle
// session. Events of the RFB core's threads reach the window thread
// through the frame's queue and a queued call.
//
//   TavVncClientFrame frame;
//   frame.Connect(host, port, nullptr, err, sErr);
//   frame.CreateViewerWindow(err, sErr);
//   frame.Start(options, err, sErr);
//   app.exec();                       // `CloseViewerWindow` quits the loop
//
// Thread-safety: window thread, except `PostVNCMessage` and the core's
// callbacks.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <ctime>
#include <deque>
#include <functional>
#include <map>

#include "programs/desk-viewer/desk-viewer-core.h"

class QAction;
class QPainter;
class QScrollArea;
class QTimer;
class QToolBar;

class TavVncQtImage : public TavVncDrawing {
 public:
  void Resize(int32_t width, int32_t height) override;
  void CopyFromFB(const FrameBuffer* fb, const TAV_VNC::Rect& r) override;
  void FillBackground(const TAV_VNC::Rect& viewRect) override;
  void DrawUnscaled(const TAV_VNC::Rect& src, int32_t x, int32_t y) override;
  void DrawScaled(const TAV_VNC::Rect& src, const TAV_VNC::Rect& dst) override;

  QImage m_image;                  // under the core's window lock
  QPainter* m_pPainter = nullptr;  // while the view paints
};

class TavVncClientFrame;

class TavVncDesktopView : public QWidget {
 public:
  explicit TavVncDesktopView(TavVncClientFrame* frame);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab goes to the server

 private:
  TavVncClientFrame* m_pFrame;
};

class TavVncClientFrame : public TavVncClientCore {
 public:
  TavVncClientFrame();
  ~TavVncClientFrame() override;

  bool CreateViewerWindow(TavTermErr& err, CStr& sErr) override;
  void CloseViewerWindow() override;
  void InvalidateViewRect(const TAV_VNC::Rect& r) override;
  void PostVNCMessage(const ViewerEvent& e) override;
  void OnVNCEvent(const ViewerEvent& e) override;
  void ToggleFullScreen() override;
  void SetScale(int32_t nScale) override;
  int RunConnectionDialog(int nMaxAttempts, TavTermErr& err, CStr& sErr) override;
  bool RunOptionsDialog(CClientVNCOptions& opt) override;
  void RunSessionInfoDialog() override;
  bool RunMonitorDialog(const std::vector<TAV_VNC::Rect>& monitors, int32_t& nId) override;
  // Shows the system cursor again where the frame had hidden it.
  void UpdateLocalCursor() override;
  void SendCtrlAltDel() override;
  void Minimize() override;
  void LockRemote() override;

  // Input from the view (window thread).
  void SendKeyEvent(int nQtKey, quint32 nScanCode, const QString& sText, bool bDown);
  void OnModifiers(Qt::KeyboardModifiers mods);
  // A view point with the buttons held (RFB mask) and a wheel count.
  bool SendPointerAt(const QPoint& viewPoint, uint8_t nMask, int nCount);
  // A move: while the desktop image carries the remote cursor, the system
  // cursor is hidden over the image and shown outside it; then the move
  // is sent.
  void OnPointerMove(const QPoint& viewPoint, uint8_t nMask);
  // The one-second tick: clipboard, then inactivity.
  void OnTimerTick();
  // Key and pointer events do this; so may a test after setting the clock.
  void NoteActivity() { m_lastActivity = m_fnNow(); }
  void OnResized();
  void PaintInto(QPainter* p, const QRect& r);
  // The text of the error that ended the session, if any.
  CStr m_sLastError;
  // Runs the queued events now (tests; the queued call does the same).
  void DrainEvents();

  QMainWindow* Window() const { return m_pWindow; }
  TavVncDesktopView* View() const { return m_pView; }
  QToolBar* Toolbar() const { return m_pToolbar; }
  QAction* ToolbarAction(int nId) const;
  bool IsWindowClosed() const { return m_bWindowClosed; }
  bool IsActivated() const { return m_bActivated; }
  bool IsLocalCursorVisible() const { return m_bLocalCursorVisible; }
  // The first size change waits for the size of the monitor in use.
  bool IsWaitingForMonitorSize() const { return m_bWaitingForMonitorSize; }

  // The clock of the inactivity timeout (seconds); tests set it.
  std::function<time_t()> m_fnNow = [] { return time(nullptr); };
  // Quit the application's loop when the window closes.
  bool m_bQuitOnClose = false;
  // The connection dialog's modal run; tests may replace it.
  std::function<int(int, TavTermErr&, CStr&)> m_fnConnectionDialog;

 private:
  void SizeWindowToDesktop();
  void UpdateDocumentView();
  void UpdateToolbar();

  TavVncQtImage m_image;
  QPointer<QMainWindow> m_pWindow;
  QScrollArea* m_pScroll = nullptr;
  TavVncDesktopView* m_pView = nullptr;
  QToolBar* m_pToolbar = nullptr;
  std::map<int, QAction*> m_actions;
  QTimer* m_pTimer = nullptr;
  std::mutex m_msgLock;
  std::deque<ViewerEvent> m_queue;
  bool m_bActivated = false;
  bool m_bWaitingForMonitorSize = false;
  bool m_bWindowClosed = false;
  bool m_bLocalCursorVisible = true;
  Qt::KeyboardModifiers m_modifiers;
  std::map<quint64, std::vector<uint32_t>> m_keysDown;  // key -> symbols sent on press
  uint8_t m_nLastMask = 0;
  TAV_VNC::Point m_lastPoint{-1, -1};
  TAV::CStringT<char16_t> m_sLastServerCut;
  uint64_t m_nClipboardChanges = 0, m_nClipboardSeen = 0;
  time_t m_lastActivity = 0;
};

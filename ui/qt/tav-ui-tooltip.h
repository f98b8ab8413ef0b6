// tav-ui-tooltip.h: `TavTooltip`, the one tooltip window of the process
// that the toolkit's text fields and push buttons show their tooltips in
// (instead of Qt's own tooltips, where their configuration says so).
//
// A view asks with `showForView` on every mouse move while a tooltip is
// due; half a second after the first request for a view, a frameless
// window with the word-wrapped text comes up just below the view (its left
// edge 2 points right of the view's, its top 2 points below the view's
// bottom), 400 points wide, kept inside the screen's available area
// horizontally (not vertically). Requests for the view whose tooltip is
// pending or shown change nothing; a request for another view restarts
// the delay for it, and a tooltip still shown for the old view stays until
// the new one replaces it. `hide` hides at once and cancels a pending one.
//
// The delay is a timer of the main loop, so tooltips also come up while a
// modal loop runs or a menu is open.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>

class TavTooltip : public QObject {
  Q_OBJECT

 public:
  // The delay before a tooltip comes up.
  static constexpr int kDelayMs = 500;

  // The instance, made on first use and kept for the process.
  static TavTooltip* sharedInstance();
  bool valid() const { return m_pWindow && m_pLabel; }
  QLabel* titleLabel() const { return m_pLabel; }
  QWidget* popoverWindow() const { return m_pWindow; }
  QWidget* viewToShowPopupWindowFor() const { return m_pView; }
  bool isPending() const { return m_timer.isActive(); }
  // The delay of the pending request (0 when none).
  int pendingDelayMs() const { return m_timer.isActive() ? m_timer.interval() : 0; }

  // The size the text needs: 380 wide, the heights of its lines (split at
  // "\n") word-wrapped within 380 added up.
  static QSize textSizeForString(const QString& sText);
  // The tooltip's frame in screen coordinates; sets the label's frame.
  QRect tooltipFrameForView(QWidget* pView, const QString& sText, QWidget* pWindow);
  void showForView(QWidget* pView, const QString& sText, QWidget* pWindow);
  void hide();

 private:
  TavTooltip();
  void showPending();

  QPointer<QWidget> m_pWindow;
  QPointer<QLabel> m_pLabel;
  QPointer<QWidget> m_pView;
  QPointer<QWidget> m_pParentWindow;
  QString m_sText;
  QTimer m_timer;
};

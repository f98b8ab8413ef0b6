// tav-view.h: `TavView`, the widget that carries a native element, with
// `CTavKeyHandlingView`, `IActionDelegate` and `ActionReciever`.
//
// A `TavView` paints the element's background (colour, gradient, image,
// SVG source) and then lets the element draw; it passes its mouse events to
// its event handler (`TavEventHandler`, tav-event-handler.h), and leaves
// an event it did not handle to its parent widget (`ignore()`); a view
// whose element has no mouse listener lets every click fall through. It
// defers its element's relayout after layout and scroll changes: a burst
// of requests within 10 ms leads to one update.
//
// The view keeps a plain pointer to its element, cut by the element's
// `DestroyViews` (and its destructor) before the view goes; every deferred
// step checks it.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-geometry.h"

class CTavUIElementNativeBase;
class ITavUIElement;
class TavEventHandler;

class TavView : public QWidget {
  Q_OBJECT

 public:
  explicit TavView(QWidget* pParent = nullptr);
  ~TavView() override;

  CTavUIElementNativeBase* tavUIElement() const { return m_pElement; }
  void setTavUIElement(CTavUIElementNativeBase* pElement);
  TavEventHandler* eventHandler() const { return m_pHandler; }
  // The element that receives the events (through the handler).
  void setOwner(ITavUIElement* pOwner);

  // Backgrounds, painted in this order over the whole view. Stored only
  // when they differ from the current ones (the gradient always).
  void setBackgroundImage(const QImage& image);
  void setBackgroundImageData(const TAV::CStringT<char>& sSvg, int nWidthOrMode,
                              int nHeightOrMode);
  void setBackgroundColor(const QColor& color);
  // Invalid colours mean none; a gradient needs a start and an end.
  void setBackgroundGradient(const QColor& start, const QColor& middle, const QColor& end,
                             double dAngle);
  const QColor& backgroundColor() const { return m_bgColor; }
  const QImage& backgroundImage() const { return m_bgImage; }
  const TAV::CStringT<char>& backgroundImageData() const { return m_sBgImageData; }
  int backgroundWidthOrMode() const { return m_nBgWidthOrMode; }
  int backgroundHeightOrMode() const { return m_nBgHeightOrMode; }
  // A painted border of the width and corner radius (an invalid colour:
  // none).
  void setBorder(const QColor& color, double dWidth = 1.0, double dRadius = 4.0);
  const QColor& borderColor() const { return m_borderColor; }
  // The cursor shown over the view.
  void setViewCursor(const QCursor& cursor);

  // Delayed element update: one `doUpdateElement` 10 ms after the last
  // request; the scroll form first resets the element's cached position.
  void onLayoutChanged();
  void onScrollChanged();
  void cancelDelayedUpdateElement();
  bool isUpdatePending() const { return m_updateTimer.isActive(); }
  void doUpdateElement();

  // Repaints the view and every widget inside it.
  void setNeedsDisplayWithSubViews();
  static void setNeedsDisplayWithSubViewsForView(QWidget* pView);

  bool hasContextMenu() const { return m_bHasContextMenu; }
  void setHasContextMenu(bool b) { m_bHasContextMenu = b; }
  bool forceMouseTracking() const { return m_bForceMouseTracking; }
  void setForceMouseTracking(bool b);
  // Whether the element needs hover events (forced, or a pane that tracks).
  bool wantsMouseTracking() const;
  // Re-evaluates tracking; tells the handler whether the pointer is inside.
  void updateTrackingAreas();

  // The painter of the current paint event (for elements that draw), or null.
  QPainter* currentPainter() const { return m_pPainter; }

  // The raster of an SVG background of the given size; the resource
  // layer installs it (none: SVG backgrounds paint nothing).
  using SvgRasterizer = QImage (*)(const TAV::CStringT<char>& sSvg, int nWidthOrMode,
                                   int nHeightOrMode, int nWidth, int nHeight);
  static void SetSvgRasterizer(SvgRasterizer pf);

 protected:
  bool event(QEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void moveEvent(QMoveEvent* pEvent) override;

 private:
  // Whether the view takes mouse events at all (its element listens).
  bool acceptsMouse() const;
  // Hands a press no listener took to the enclosing views, nearest first,
  // until one takes it (this view keeps the mouse grab).
  void PassPressToAncestors(QMouseEvent* pEvent);

  QImage m_bgImage;
  TAV::CStringT<char> m_sBgImageData;
  int m_nBgWidthOrMode = 0;
  int m_nBgHeightOrMode = 0;
  QColor m_bgColor;
  QColor m_bgGradientStart;
  QColor m_bgGradientMiddle;
  QColor m_bgGradientEnd;
  double m_dBgGradientAngle = 0;
  bool m_bHasCursor = false;
  QColor m_borderColor;
  double m_dBorderWidth = 1.0;
  double m_dBorderRadius = 4.0;
  CTavUIElementNativeBase* m_pElement = nullptr;  // not owned
  TavEventHandler* m_pHandler;                    // owned (a child object)
  bool m_bResetCacheOnUpdateElement = false;
  bool m_bHasContextMenu = false;
  bool m_bForceMouseTracking = false;
  QTimer m_updateTimer;
  QPainter* m_pPainter = nullptr;
};

// A `TavView` that also passes key presses to its event handler.
class CTavKeyHandlingView : public TavView {
  Q_OBJECT

 public:
  explicit CTavKeyHandlingView(QWidget* pParent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;
};

// How native widgets call back into their element (buttons, splitters).
class IActionDelegate {
 public:
  // True when the click was handled.
  virtual bool OnButtonClick() { return false; }
  virtual void OnSplitterResized() {}
  virtual void OnLButtonDown(TavPoint pt) { (void)pt; }
  virtual bool respondsToClick() { return true; }

 protected:
  ~IActionDelegate() = default;
};

// The target through which buttons report clicks to an `IActionDelegate`,
// and a splitter its resizing. A secondary target gets the click when the
// delegate does not handle it.
class ActionReciever : public QObject {
  Q_OBJECT

 public:
  // REQUIRES: pDelegate is not null (reports "delegate", level 1).
  explicit ActionReciever(IActionDelegate* pDelegate, QObject* pParent = nullptr);

  using Action = void (*)(QObject* pTarget, QObject* pSender);
  void setTarget(QObject* pTarget) { m_pTarget = pTarget; }
  QObject* target() const { return m_pTarget; }
  void setAction(Action pfAction) { m_pfAction = pfAction; }
  Action action() const { return m_pfAction; }
  bool respondsToClick() const;

 public slots:
  // A click of the sender: ignored while the sender is hidden or its
  // window is not shown.
  void onClick(QObject* pSender);
  void splitViewDidResizeSubviews();

 private:
  IActionDelegate* m_pDelegate;  // not owned
  QPointer<QObject> m_pTarget;
  Action m_pfAction = nullptr;
};

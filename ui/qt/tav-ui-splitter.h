// tav-ui-splitter.h: `CTavUISplitter`, the draggable divider between two
// table columns (vertical) or rows (horizontal), and `TavSplitter`, its line.
//
// A press on the line starts tracking when a mouse listener (the table
// layout's splitter support) claims the press with the capture flag; Qt's
// mouse grab then brings every move to the line until the release. Each
// move proposes an offset from the line's centre (vertical: right is
// positive; horizontal: down is positive) to the splitter-notification
// listeners, which may change it; when one of them answers true a move
// event with that offset is fired.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "ui/core/tav-ui-table-layout.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-view.h"

using ITavUISplitterListener =
    ITavDelegate_Ret3T<ITavReference, bool, ITavUIElement*, CTavUITableLayout::EnSplitterNotifyCode,
                       int*>;

class TavSplitter : public QWidget {
  Q_OBJECT

 public:
  explicit TavSplitter(QWidget* pParent = nullptr);

  void setMaster(IActionDelegate* pMaster) { m_pMaster = pMaster; }
  bool isEnabledForTracking() const { return m_bEnabled; }
  void setEnabledForTracking(bool b) { m_bEnabled = b; }
  bool vertical() const { return m_bVertical; }
  void setVertical(bool b);
  double lineWidth() const { return m_dLineWidth; }
  void setLineWidth(double d) {
    m_dLineWidth = d;
    update();
  }
  const QColor& lineColor() const { return m_lineColor; }
  void setLineColor(const QColor& c) {
    m_lineColor = c;
    update();
  }
  // The drag in progress (set by the element when a listener claimed it).
  void setTracking(bool b) { m_bTracking = b; }
  bool isTracking() const { return m_bTracking; }

 signals:
  void dragMoved(QPoint ptGlobal);
  void dragEnded();

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;

 private:
  bool m_bEnabled = true;
  IActionDelegate* m_pMaster = nullptr;  // not owned; cleared by the element
  bool m_bVertical = true;
  double m_dLineWidth = 10.0;
  QColor m_lineColor;
  bool m_bTracking = false;
};

class CTavUISplitter : public CTavUIElementNativeBase,
                       public IActionDelegate,
                       public CTavUIElementBaseSettingsT<CTavUISplitter> {
 public:
  explicit CTavUISplitter(bool bVertical);

  CTavUISplitter* SplitterNotify(ITavUISplitterListener* pListener);
  template <class T>
  CTavUISplitter* OnSplitterNotify(T* pTarget,
                                   bool (T::*pMethod)(ITavUIElement*,
                                                      CTavUITableLayout::EnSplitterNotifyCode,
                                                      int*)) {
    return SplitterNotify(new CTav3ArgsEventHandlerT<T, ITavUIElement*,
                                                     CTavUITableLayout::EnSplitterNotifyCode,
                                                     int*>(pTarget, pMethod));
  }
  bool Notify(CTavUITableLayout::EnSplitterNotifyCode code, int* pOffset);
  void SetLineWidth(double d);
  void SetForegroundColor(const QColor* pColor) override;
  void StartTracking(TavPoint pt) { OnLButtonDown(pt); }
  // Starts a drag: the start notification and the press event.
  void OnLButtonDown(TavPoint pt) override;
  // A move of the drag to the global point; the release.
  void OnDragMoved(const QPoint& ptGlobal);
  void OnDragEnded();
  QWidget* GetView() override { return nullptr; }
  TavSplitter* GetSplitterView() const { return m_view; }

 protected:
  ~CTavUISplitter() override;
  bool CreateViews(QWidget* pParentView) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;

 private:
  // Fires a left-button mouse event; answers the event as listeners left it.
  CTavUIEvent FireMouse(int nMouseCode, bool bDown, bool bCapture, int nX, int nY);

  CTavEventSinkT<CRefCountingPtr<ITavUISplitterListener>> m_splitterSink;
  bool m_bVertical;
  double m_lineWidth = 10.0;
  QPointer<TavSplitter> m_view;
};

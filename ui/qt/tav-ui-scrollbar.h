// tav-ui-scrollbar.h: `CTavUIScrollBar`, one native scroller keeping a
// classic scroll state (a range, a page size and a position, integers in
// the owner's units). Its scroller is a `TavScroller` (tav-scroller.h).
//
// The owner sets the state (`SetScrollInfo`); the scroll bar turns it into
// the knob's size and place, and reports page clicks and knob drags to its
// listeners (`OnScroll`) with the position read back from the scroller.
// The scroller update is queued after the current event (several quick
// updates apply in order, the last wins), so page events are reported
// after the click has been handled; a queued update of a scroll bar that
// is gone is dropped. The scroller lies in the parent view along its right
// (vertical) or bottom (horizontal) edge, with the corner view filled in
// when the parent holds two; the element has no background view.
//
// Main (GUI) thread only.
#pragma once

#include <QPointer>
#include <QScrollBar>

#include "ui/core/tav-ui-delegates.h"
#include "ui/qt/tav-scroller.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

class CTavUIScrollBar : public CTavUIElementNativeBase, public CTavUIElementBaseSettingsT<CTavUIScrollBar> {
 public:
  struct Orientation {
    static Orientation Vertical() { return Orientation{true}; }
    static Orientation Horizontal() { return Orientation{false}; }
    bool bVertical;
  };

  struct Info;
  struct StateVars {
    enum Type { TypePos = 1, TypeRange = 2, TypePageSize = 4 };
    StateVars() = default;
    explicit StateVars(int nPos) : position(nPos) {}
    StateVars(int nPos, int nRange, unsigned nPageSize)
        : range(nRange), pageSize(nPageSize), position(nPos) {}
    int range = 0;
    unsigned pageSize = 0;
    int position = 0;
    // Takes the fields the info names, then keeps the position at most the
    // range (no lower bound) and the page size at least 20 and at most the
    // range (as unsigned numbers).
    void SetSubset(const Info& info);
  };

  struct Info {
    Info() : fieldMask(7) {}
    Info(const StateVars& v, int nMask) : vars(v), fieldMask(nMask) {}
    static Info Pos(int p) { return Info(StateVars(p), StateVars::TypePos); }
    static Info PosAndRange(int p, int r) { return Info(StateVars(p, r, 0), 3); }
    static Info PosAndPageSize(int p, unsigned s) { return Info(StateVars(p, 0, s), 5); }
    static Info All(int p, int r, unsigned s) { return Info(StateVars(p, r, s), 7); }
    bool HasVar(StateVars::Type type) const { return (fieldMask & type) != 0; }
    StateVars vars;
    int fieldMask;
  };

  enum EnScrollEvents { ScrollPrevPage = 0, ScrollNextPage = 1, ScrollThumbPos = 2 };
  enum EnUpdateScrollerControlReason { ReasonSetInfo = 0, ReasonNextPage = 1, ReasonPrevPage = 2 };

  using ScrollListener = ITavDelegate_Ret2T<ITavReference, bool, EnScrollEvents, int>;

  explicit CTavUIScrollBar(Orientation orientation);

  // Appends a listener; every listener is called, whatever the others answer.
  CTavUIScrollBar* OnScroll(ScrollListener* pListener);
  template <class T>
  CTavUIScrollBar* OnScroll(T* pObject, bool (T::*pMethod)(EnScrollEvents, int)) {
    return OnScroll(new CTav2ArgsEventHandlerT<T, EnScrollEvents, int>(pObject, pMethod));
  }

  // Copies the state into `info.vars` (the mask stays).
  void GetScrollInfo(Info& info) const { info.vars = m_vars; }
  // Applies the info's fields, then updates the scroller (no event).
  void SetScrollInfo(const Info& info);
  void DrawEdgeBorder(bool b) { m_bDrawEdgeBorder = b; }
  static int GetRegularScrollerWidth();
  int GetScrollerWidth() const { return GetRegularScrollerWidth(); }

  QWidget* GetView() override { return m_scroller; }
  TavScroller* Scroller() const { return m_scroller; }
  TavRect GetPosition() override;
  // Places the scroller on `rc` (one pixel further along x or y without
  // the edge border); the flag is not used.
  void UpdateLayout(const TavRect& rc, bool bVisible) override;
  void SetVisible(bool bVisible) override;
  bool IsVisible() override;

 protected:
  ~CTavUIScrollBar() override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  // The knob's resolution in the scroller's integer range.
  static constexpr int kSteps = 100000;

  void InvokeOnScroll(EnScrollEvents event);
  void OnScrollerPrevPageAction();
  void OnScrollerNextPageAction();
  void UpdateScrollerControl(EnUpdateScrollerControlReason reason);
  // The scroller's value as 0 to 1.
  double ScrollerValue() const;
  QRect CalcScrollerFrameInParent(QWidget* pParent) const;
  void OnAction(int nAction);
  void OnValueChanged();

  CTavEventSinkT<CRefCountingPtr<ScrollListener>> m_scrollSink;
  QPointer<TavScroller> m_scroller;  // in the parent view; deleted with the scroll bar
  bool m_bVertical;
  StateVars m_vars;
  bool m_bDrawEdgeBorder = true;
  bool m_bIgnoreScrollValueChange = false;  // while the scroll bar sets the scroller itself
};

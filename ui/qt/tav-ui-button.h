// tav-ui-button.h: the button elements' common part and the push button.
//
// Every button element (push button, check box, radio button, image
// button) is a `CTavUIButtonBase<T>`, T being the concrete class so that
// the fluent setters return it. The template only adds the setters; the
// behaviour is `CTavUIButtonCore`'s, one class for all four:
//
// - Views: the first `CreateViews` makes the widget (`CreateButtonView`,
//   or a `TavPushButton` when the element is push-like at that moment)
//   and keeps it for the element's life; it fills the element's own view
//   and is moved into the new view when the views are made again.
// - Clicks: the widget's `clicked` goes to an `ActionReciever`, which
//   drops clicks of hidden widgets and calls `OnButtonClick`: every click
//   listener runs, in order; the push button with an id from 1 to 7
//   ("IDOK" ... "IDNO") closes its window when none handled it. A click
//   fires no element event.
// - Style: enabled state, push-like (checkable; a `TavPushButton` gets the
//   four colours), Default (Return clicks it, below), the check state and
//   the focus policy (Focusable).
// - Check state: `SetCheck` writes the element's and the widget's state; a
//   push-like button is shown pressed (`setDown`) after the current event,
//   with the state of that moment. `GetCheck` reads a checkable widget.
//
// Return and the default button: a Return or Enter key press that reaches
// a top-level window unhandled (no focused widget and no listener took
// it; an edit's Return listener that answers true stops it) clicks the
// first visible, enabled button of that window whose element is Default.
//
//   auto* pOk = (new CTavUIButton(u"OK"))->ID(1)->Default();
//   pane->Layout().Add(pOk)->EndLayout();
//
// Main (GUI) thread only.
#pragma once

#include <memory>

#include <QAbstractButton>
#include <QPointer>

#include "ui/core/tav-ui-checkable.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-generic-text.h"
#include "ui/qt/tav-view.h"

class CTavUIButtonCore : public CTavUIGenericTextElement,
                         public ITavUICheckable,
                         public IActionDelegate {
 public:
  // --- IActionDelegate
  // Runs every click listener; true when one handled the click.
  bool OnButtonClick() override;
  // Whether the element has a click listener.
  bool respondsToClick() override;

  // --- ITavUICheckable
  void SetCheck(bool bChecked) override;
  bool GetCheck() override;

  QWidget* GetView() override { return m_button; }
  QWidget* GetControlCell() override { return m_button; }
  QAbstractButton* Button() const { return m_button; }
  void SetControlText(const char16_t* pszText) override;
  void SetControlTextA(const char* pszText) override;

  bool IsPushLike() const { return m_bPushLike; }
  bool IsToolbarButton() const { return m_bToolbarButton; }
  // The colour texts of a push-like button's face and title (read by
  // `QColorFromString`; empty: the widget's own).
  void SetPushLikeColors(const TAV::CStringT<char16_t>& sBg,
                         const TAV::CStringT<char16_t>& sBgHighlighted,
                         const TAV::CStringT<char16_t>& sFg,
                         const TAV::CStringT<char16_t>& sFgHighlighted);

 protected:
  explicit CTavUIButtonCore(const char16_t* pszText);
  explicit CTavUIButtonCore(int nTextId);
  ~CTavUIButtonCore() override;

  // The widget of a button that is not push-like.
  virtual QAbstractButton* CreateButtonView();

  bool CreateViews(QWidget* pParentView) override;
  bool DestroyViews() override;
  void UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                   const CTavUIStylePropertySet* pParentStyle) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  // Then Default and Focusable reach the widget at once.
  bool ApplyStyleChanges(const CTavUIStyleChanges& changes) override;

  void SetPushLike_(bool b);
  void SetToolbarButton_(bool b);

  QPointer<QAbstractButton> m_button;  // owned; a child of the element's view while shown
  std::unique_ptr<ActionReciever> m_receiver;
  bool m_bPushLike = false;
  bool m_bToolbarButton = false;
  TAV::CStringT<char16_t> m_sBgColor;
  TAV::CStringT<char16_t> m_sBgHighlightedColor;
  TAV::CStringT<char16_t> m_sFgColor;
  TAV::CStringT<char16_t> m_sFgHighlightedColor;

 private:
  void Construct();
  // Shows the push-like widget pressed as the check state says, after the
  // current event.
  void QueueHighlight();
};

template <class T>
class CTavUIButtonBase : public CTavUIButtonCore,
                         public CTavUIElementBaseSettingsT<T>,
                         public CTavUIStyleElementNativeSettingsT<T>,
                         public CTavUIStyleTextElementSettingsT<T>,
                         public CTavUIStyleButtonElementSettingsT<T> {
 public:
  using CTavUIButtonCore::SetProperty;

  // A push-on/push-off button painted by `TavPushButton` when set before
  // the views exist (later: the widget becomes checkable only).
  T* PushLike(bool b) {
    SetPushLike_(b);
    return static_cast<T*>(this);
  }
  // Flat until the pointer is over it; read when the views are made.
  T* ToolbarButton(bool b) {
    SetToolbarButton_(b);
    return static_cast<T*>(this);
  }
  // The check state, taken over by the widget when it is made or styled.
  T* Checked(bool b) {
    m_bChecked = b;
    return static_cast<T*>(this);
  }
  template <class O>
  T* OnClick(O* pObject, bool (O::*pfn)()) {
    return CTavUIElementBaseSettingsT<T>::OnClick(pObject, pfn);
  }

 protected:
  explicit CTavUIButtonBase(const char16_t* pszText) : CTavUIButtonCore(pszText) {}
  explicit CTavUIButtonBase(int nTextId) : CTavUIButtonCore(nTextId) {}
  ~CTavUIButtonBase() override = default;
};

class CTavUIButton : public CTavUIButtonBase<CTavUIButton> {
 public:
  explicit CTavUIButton(const char16_t* pszText);
  explicit CTavUIButton(unsigned int nTextId);

  bool IsPushButton() override { return true; }
  // The listeners' answer; when none handled the click and the id is a
  // dialog result (1 to 7), the window is closed with it.
  bool OnButtonClick() override;

 protected:
  ~CTavUIButton() override = default;
  // Then InsetLeft and InsetRight 16.
  bool CreateViews(QWidget* pParentView) override;
};

// tav-ui-check.h: `CTavUICheckBox` and `CTavUIRadioButton`, the button
// elements whose value is their check state.
//
// Both are `CTavUIButtonBase` buttons (tav-ui-button.h) over a `QCheckBox`
// and a `TavButton` (a `QRadioButton` that is never auto-exclusive). A
// radio button unchecks nobody by itself: a `CTavUIRadioGroup`
// (ui/core/tav-ui-groups.h) makes a set exclusive through `SetCheck`.
//
// Sizes rest on the default check box size (W, H): a `QCheckBox` with a
// zero-width-space title measured once per process, H at least 18. A
// check box reserves W beside its text once its views exist, is never
// lower than H and is placed vertically centred (rounded down) in a
// taller cell; a radio button without text wants (W, H).
//
// Main (GUI) thread only.
#pragma once

#include "ui/qt/tav-ui-button.h"

class CTavUICheckBox : public CTavUIButtonBase<CTavUICheckBox> {
 public:
  // A null caption becomes one zero-width space: no default title, and
  // still empty when trimmed for measuring.
  explicit CTavUICheckBox(const char16_t* pszText);
  explicit CTavUICheckBox(int nTextId);

  // The check state as a bool.
  CTavUIVariant GetValue() override;
  void SetValue(const CTavUIVariant& value) override;

  // The default check box size (W, H), measured once per process.
  static TavSize defaultCheckBoxSize();

 protected:
  ~CTavUICheckBox() override = default;
  QAbstractButton* CreateButtonView() override;
  bool CreateViews(QWidget* pParentView) override;
  TavSize DoGetMinSize() override;
  bool DoGetPreferredSize(TavSize& size) override;
  bool DoAdjustSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
};

class CTavUIRadioButton : public CTavUIButtonBase<CTavUIRadioButton> {
 public:
  explicit CTavUIRadioButton(const char16_t* pszText);
  explicit CTavUIRadioButton(unsigned int nTextId);

  CTavUIVariant GetValue() override;
  void SetValue(const CTavUIVariant& value) override;

 protected:
  ~CTavUIRadioButton() override = default;
  QAbstractButton* CreateButtonView() override;
  bool CreateViews(QWidget* pParentView) override;
  TavSize DoGetMinSize() override;
  bool DoGetPreferredSize(TavSize& size) override;
  bool DoAdjustSize(TavSize& size) override;
};

// The vertical placement of a check box of height H in a cell of height
// `nCellHeight`: the widget's top and height (its x and width are the
// cell's).
void TavCheckBoxVerticalPlacement(int nCellHeight, double dH, int& nTop, int& nHeight);

// tav-ui-setters.h: the fluent setters of elements, style sheets, styles
// and layout builders.
//
// Each template is a mix-in over the class that derives from it (CRTP): it
// holds no data and no virtual function, reaches the class through a static
// downcast and calls the class's own `SetProperty(int, const CTavUIVariant&)`
// with a property id and a value, then returns the class, so calls chain:
//
//   pane->Add(edit)->CellFlexyWidth()->CellPadding(4)->OnChange(this, &CDlg::OnEdit);
//
// What `SetProperty` does is the target's business: a live element applies
// the property at once, a sheet stores it in the rule being built, a
// layout builder in the pending cell. Bodies reach only members of the
// deriving class (dependent names), so classes of the native layer and the
// markup builder instantiate them and this header includes none of theirs.
// Setters check nothing; composite setters write their properties in the
// order their comments give, each through its own `SetProperty` call.
//
// Main (GUI) thread only.
#pragma once

#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-event.h"
#include "ui/core/tav-ui-alignment.h"
#include "ui/core/tav-ui-geometry.h"
#include "ui/core/tav-ui-resources.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/core/tav-ui-style-sheet.h"
#include "ui/core/tav-ui-variant.h"


// Symbolic font sizes and the weights the setters write.
enum : int {
  kTavUIFontSizeSmallest = 5001,
  kTavUIFontSizeSmall = 5002,
  kTavUIFontSizeNormal = 5003,
  kTavUIFontSizeLarge = 5004,
  kTavUIFontSizeLargest = 5005,
  kTavUIFontWeightNormal = 0,
  kTavUIFontWeightSemibold = 7,
  kTavUIFontWeightBold = 9,
};

// A setter writing the property of its own name, unchanged.
#define TAV_UI_SETTER(Name) \
  T* Name(const CTavUIVariant& v) { return SetProp_(EnTavUIStyleId::Name, v); }

// The step every setter ends with.
#define TAV_UI_SETTER_BASE                                   \
 protected:                                                  \
  T* Self_() { return static_cast<T*>(this); }               \
  T* SetProp_(int nId, const CTavUIVariant& v) {              \
    Self_()->SetProperty(nId, v);                            \
    return Self_();                                          \
  }                                                          \
                                                             \
 public:

// Element id and style class.
template <class T>
class CTavUIStyleSettingsT {
  TAV_UI_SETTER_BASE
  // The element's id, and the id class (character 3, "__ID__", the id).
  T* ID(int nId) {
    Self_()->SetID(nId);
    Self_()->SetClass(TavUIStyleSelectorFromID(nId));
    return Self_();
  }
  // Appends a style class.
  T* Class(const char* pszClass) {
    Self_()->SetClass(pszClass);
    return Self_();
  }
};

// Size, spacing, border, visibility, focus, font, colours, background.
template <class T>
class CTavUIStyleElementSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(Visible)
  TAV_UI_SETTER(Enabled)
  TAV_UI_SETTER(Border)
  TAV_UI_SETTER(Focusable)
  TAV_UI_SETTER(MinWidth)
  TAV_UI_SETTER(PreferredWidth)
  TAV_UI_SETTER(MinHeight)
  TAV_UI_SETTER(PreferredHeight)
  TAV_UI_SETTER(NoPreferredWidth)
  TAV_UI_SETTER(NoPreferredHeight)
  TAV_UI_SETTER(PaddingLeft)
  TAV_UI_SETTER(PaddingTop)
  TAV_UI_SETTER(PaddingRight)
  TAV_UI_SETTER(PaddingBottom)
  TAV_UI_SETTER(EnlargeWidthBy)
  TAV_UI_SETTER(EnlargeHeightBy)
  TAV_UI_SETTER(InsetLeft)
  TAV_UI_SETTER(InsetTop)
  TAV_UI_SETTER(InsetRight)
  TAV_UI_SETTER(InsetBottom)
  TAV_UI_SETTER(FontName)
  TAV_UI_SETTER(FontSize)
  TAV_UI_SETTER(FontWeight)
  TAV_UI_SETTER(FontStyle)
  TAV_UI_SETTER(BackgroundColor)
  TAV_UI_SETTER(BackgroundSysColor)
  TAV_UI_SETTER(BackgroundImageFile)
  TAV_UI_SETTER(BackgroundImageId)
  TAV_UI_SETTER(BackgroundImageData)
  TAV_UI_SETTER(BackgroundImageWidth)
  TAV_UI_SETTER(BackgroundImageHeight)
  TAV_UI_SETTER(BackgroundGradient_Start)
  TAV_UI_SETTER(BackgroundGradient_Middle)
  TAV_UI_SETTER(BackgroundGradient_End)
  TAV_UI_SETTER(BackgroundGradient_Vertical)
  TAV_UI_SETTER(ForegroundColor)
  TAV_UI_SETTER(ForegroundSysColor)
  // Enabled false.
  T* Disabled() { return SetProp_(EnTavUIStyleId::Enabled, CTavUIVariant(false)); }
  T* Border() { return SetProp_(EnTavUIStyleId::Border, CTavUIVariant(true)); }
  T* NoPreferredWidth() { return SetProp_(EnTavUIStyleId::NoPreferredWidth, CTavUIVariant(true)); }
  // MinWidth, PreferredWidth.
  T* Width(int w) {
    SetProp_(EnTavUIStyleId::MinWidth, CTavUIVariant(w));
    return SetProp_(EnTavUIStyleId::PreferredWidth, CTavUIVariant(w));
  }
  // MinHeight, PreferredHeight.
  T* Height(int h) {
    SetProp_(EnTavUIStyleId::MinHeight, CTavUIVariant(h));
    return SetProp_(EnTavUIStyleId::PreferredHeight, CTavUIVariant(h));
  }
  T* Size(int w, int h) {
    Width(w);
    return Height(h);
  }
  T* MinSize(int w, int h) {
    SetProp_(EnTavUIStyleId::MinWidth, CTavUIVariant(w));
    return SetProp_(EnTavUIStyleId::MinHeight, CTavUIVariant(h));
  }
  // MinWidth, PreferredWidth, MinHeight, PreferredHeight; ends a chain.
  void SetFixedSize(const TavSize& s) {
    SetProp_(EnTavUIStyleId::MinWidth, CTavUIVariant(s.Width()));
    SetProp_(EnTavUIStyleId::PreferredWidth, CTavUIVariant(s.Width()));
    SetProp_(EnTavUIStyleId::MinHeight, CTavUIVariant(s.Height()));
    SetProp_(EnTavUIStyleId::PreferredHeight, CTavUIVariant(s.Height()));
  }
  T* Padding(int a) { return Padding(a, a, a, a); }
  // Left h, right h, top v, bottom v.
  T* Padding(int h, int v) {
    SetProp_(EnTavUIStyleId::PaddingLeft, CTavUIVariant(h));
    SetProp_(EnTavUIStyleId::PaddingRight, CTavUIVariant(h));
    SetProp_(EnTavUIStyleId::PaddingTop, CTavUIVariant(v));
    return SetProp_(EnTavUIStyleId::PaddingBottom, CTavUIVariant(v));
  }
  T* Padding(int l, int t, int r, int b) {
    SetProp_(EnTavUIStyleId::PaddingLeft, CTavUIVariant(l));
    SetProp_(EnTavUIStyleId::PaddingTop, CTavUIVariant(t));
    SetProp_(EnTavUIStyleId::PaddingRight, CTavUIVariant(r));
    return SetProp_(EnTavUIStyleId::PaddingBottom, CTavUIVariant(b));
  }
  T* Enlarge(int a) { return Enlarge(a, a); }
  T* Enlarge(int w, int h) {
    SetProp_(EnTavUIStyleId::EnlargeWidthBy, CTavUIVariant(w));
    return SetProp_(EnTavUIStyleId::EnlargeHeightBy, CTavUIVariant(h));
  }
  T* FontSizeSmallest() { return SetProp_(EnTavUIStyleId::FontSize, CTavUIVariant(kTavUIFontSizeSmallest)); }
  T* FontSizeSmall() { return SetProp_(EnTavUIStyleId::FontSize, CTavUIVariant(kTavUIFontSizeSmall)); }
  T* FontSizeNormal() { return SetProp_(EnTavUIStyleId::FontSize, CTavUIVariant(kTavUIFontSizeNormal)); }
  T* FontSizeLarge() { return SetProp_(EnTavUIStyleId::FontSize, CTavUIVariant(kTavUIFontSizeLarge)); }
  T* FontSizeLargest() { return SetProp_(EnTavUIStyleId::FontSize, CTavUIVariant(kTavUIFontSizeLargest)); }
  T* FontWeightNormal() { return SetProp_(EnTavUIStyleId::FontWeight, CTavUIVariant(kTavUIFontWeightNormal)); }
  T* FontWeightSemibold() { return SetProp_(EnTavUIStyleId::FontWeight, CTavUIVariant(kTavUIFontWeightSemibold)); }
  T* FontWeightBold() { return SetProp_(EnTavUIStyleId::FontWeight, CTavUIVariant(kTavUIFontWeightBold)); }
};

// Properties of native widgets.
template <class T>
class CTavUIStyleElementNativeSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(ClosesWindow)
  TAV_UI_SETTER(WantArrows)
  TAV_UI_SETTER(AccName)
  TAV_UI_SETTER(AccRole)
};

template <class T>
class CTavUIStyleWindowElementSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(DefaultColours)
  T* DefaultColours() { return SetProp_(EnTavUIStyleId::DefaultColours, CTavUIVariant(true)); }
};

// Line breaking, ellipsis, prefix drawing, sizes in characters.
template <class T>
class CTavUIStyleTextElementSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(Multiline)
  TAV_UI_SETTER(WordWrap)
  TAV_UI_SETTER(CharWrap)
  TAV_UI_SETTER(EndEllipsis)
  TAV_UI_SETTER(PathEllipsis)
  TAV_UI_SETTER(WordEllipsis)
  TAV_UI_SETTER(DrawPrefix)
  TAV_UI_SETTER(MinWidthChars)
  TAV_UI_SETTER(PrefWidthChars)
  TAV_UI_SETTER(MinHeightChars)
  T* Multiline() { return SetProp_(EnTavUIStyleId::Multiline, CTavUIVariant(true)); }
  T* SingleLine() { return SetProp_(EnTavUIStyleId::Multiline, CTavUIVariant(false)); }
  // WordWrap true, then the three ellipsis properties false.
  T* WordWrap() {
    SetProp_(EnTavUIStyleId::WordWrap, CTavUIVariant(true));
    SetProp_(EnTavUIStyleId::EndEllipsis, CTavUIVariant(false));
    SetProp_(EnTavUIStyleId::PathEllipsis, CTavUIVariant(false));
    return SetProp_(EnTavUIStyleId::WordEllipsis, CTavUIVariant(false));
  }
  T* NoWordWrap() { return SetProp_(EnTavUIStyleId::WordWrap, CTavUIVariant(false)); }
  // CharWrap, Multiline, WordWrap true; the three ellipsis properties false.
  T* CharWrap() {
    SetProp_(EnTavUIStyleId::CharWrap, CTavUIVariant(true));
    SetProp_(EnTavUIStyleId::Multiline, CTavUIVariant(true));
    return WordWrap();
  }
  // EndEllipsis true; WordEllipsis, PathEllipsis, WordWrap, Multiline false.
  T* EndEllipsis() {
    SetProp_(EnTavUIStyleId::EndEllipsis, CTavUIVariant(true));
    SetProp_(EnTavUIStyleId::WordEllipsis, CTavUIVariant(false));
    SetProp_(EnTavUIStyleId::PathEllipsis, CTavUIVariant(false));
    SetProp_(EnTavUIStyleId::WordWrap, CTavUIVariant(false));
    return SetProp_(EnTavUIStyleId::Multiline, CTavUIVariant(false));
  }
  T* NoPrefix() { return SetProp_(EnTavUIStyleId::DrawPrefix, CTavUIVariant(false)); }
  // MinWidthChars n, then NoPreferredWidth true (T also mixes in the
  // element setters).
  T* WidthChars(int n) {
    SetProp_(EnTavUIStyleId::MinWidthChars, CTavUIVariant(n));
    return Self_()->NoPreferredWidth();
  }
};

// Edit fields.
template <class T>
class CTavUIStyleEditElementSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(VScroll)
  TAV_UI_SETTER(HScroll)
  TAV_UI_SETTER(ReadOnly)
  TAV_UI_SETTER(Protected)
  TAV_UI_SETTER(Number)
  TAV_UI_SETTER(AutoVScrollBar)
  TAV_UI_SETTER(AutoHScrollBar)
  TAV_UI_SETTER(NeedUpdateAfterChange)
  TAV_UI_SETTER(SelectAllOnFocus)
  T* VScroll() { return SetProp_(EnTavUIStyleId::VScroll, CTavUIVariant(true)); }
  T* Scroll(bool b) {
    SetProp_(EnTavUIStyleId::VScroll, CTavUIVariant(b));
    return SetProp_(EnTavUIStyleId::HScroll, CTavUIVariant(b));
  }
  T* ReadOnly() { return SetProp_(EnTavUIStyleId::ReadOnly, CTavUIVariant(true)); }
  T* Protected() { return SetProp_(EnTavUIStyleId::Protected, CTavUIVariant(true)); }
  T* Number() { return SetProp_(EnTavUIStyleId::Number, CTavUIVariant(true)); }
  T* AutoScrollBars(bool b) {
    SetProp_(EnTavUIStyleId::AutoHScrollBar, CTavUIVariant(b));
    return SetProp_(EnTavUIStyleId::AutoVScrollBar, CTavUIVariant(b));
  }
};

template <class T>
class CTavUIStyleButtonElementSettingsT {
  TAV_UI_SETTER_BASE
  // The default button of its dialog.
  TAV_UI_SETTER(Default)
  T* Default() { return SetProp_(EnTavUIStyleId::Default, CTavUIVariant(true)); }
};

// Gaps between the columns and rows of a table layout.
template <class T>
class CTavUIStyleTableLayoutSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(RowGap)
  TAV_UI_SETTER(ColumnGap)
  // ColumnGap, then RowGap.
  T* Gaps(int g) { return ColRowGaps(g, g); }
  T* ColRowGaps(int c, int r) {
    SetProp_(EnTavUIStyleId::ColumnGap, CTavUIVariant(c));
    return SetProp_(EnTavUIStyleId::RowGap, CTavUIVariant(r));
  }
};

// The element's cell in its parent's table layout. The length forms take a
// `CTavUILength` (its `m_mode` and `m_nValue`).
template <class T>
class CTavUIStyleTableCellLayoutSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(CellWidthLengthMode)
  TAV_UI_SETTER(CellWidthLengthValue)
  TAV_UI_SETTER(CellHeightLengthMode)
  TAV_UI_SETTER(CellHeightLengthValue)
  TAV_UI_SETTER(CellHorizontalFill)
  TAV_UI_SETTER(CellVerticalFill)
  TAV_UI_SETTER(CellHorizontalAlign)
  TAV_UI_SETTER(CellVerticalAlign)
  TAV_UI_SETTER(CellPaddingLeft)
  TAV_UI_SETTER(CellPaddingTop)
  TAV_UI_SETTER(CellPaddingRight)
  TAV_UI_SETTER(CellPaddingBottom)
  TAV_UI_SETTER(CellNextInRow)
  TAV_UI_SETTER(CellNextInColumn)
  TAV_UI_SETTER(CellSameRow)
  TAV_UI_SETTER(CellSameCol)
  TAV_UI_SETTER(CellRelativeColumns)
  TAV_UI_SETTER(CellRelativeRows)
  TAV_UI_SETTER(CellColumn)
  TAV_UI_SETTER(CellRow)
  TAV_UI_SETTER(CellColSpan)
  TAV_UI_SETTER(CellRowSpan)
  TAV_UI_SETTER(CellLastInRow)
  TAV_UI_SETTER(CellLastInColumn)
  TAV_UI_SETTER(IsColumnSplitter)
  TAV_UI_SETTER(IsRowSplitter)
  TAV_UI_SETTER(SplitterControlsNextColRow)
  TAV_UI_SETTER(SplitterControlsPrevColRow)
  TAV_UI_SETTER(LimitSplitterByMinSizeOfPrevColRow)
  TAV_UI_SETTER(LimitSplitterByMinSizeOfNextColRow)
  TAV_UI_SETTER(ProportionalSplitter)
  TAV_UI_SETTER(LimitSplitterByParentSize)
  TAV_UI_SETTER(HoldPlace)
  T* CellWidth(int px) { return CellWidthMode_(0, px); }
  template <class L>
  T* CellWidth(const L& length) {
    return CellWidthMode_(static_cast<int>(length.m_mode), length.m_nValue);
  }
  T* CellWidthPercents(int p) { return CellWidthMode_(1, p); }
  T* CellFlexyWidth() { return CellWidthMode_(2, 0); }
  T* CellWidthByContent() { return CellWidthMode_(3, 0); }
  T* CellHeight(int px) { return CellHeightMode_(0, px); }
  template <class L>
  T* CellHeight(const L& length) {
    return CellHeightMode_(static_cast<int>(length.m_mode), length.m_nValue);
  }
  T* CellHeightPercents(int p) { return CellHeightMode_(1, p); }
  T* CellFlexyHeight() { return CellHeightMode_(2, 0); }
  T* CellHeightByContent() { return CellHeightMode_(3, 0); }
  T* CellSize(int w, int h) {
    CellWidthMode_(0, w);
    return CellHeightMode_(0, h);
  }
  template <class L>
  T* CellSize(const L& w, const L& h) {
    CellWidth(w);
    return CellHeight(h);
  }
  T* CellFlexy() {
    CellWidthMode_(2, 0);
    return CellHeightMode_(2, 0);
  }
  T* CellByContent() {
    CellWidthMode_(3, 0);
    return CellHeightMode_(3, 0);
  }
  T* CellHorizFill(bool b) { return SetProp_(EnTavUIStyleId::CellHorizontalFill, CTavUIVariant(b)); }
  T* CellVertFill(bool b) { return SetProp_(EnTavUIStyleId::CellVerticalFill, CTavUIVariant(b)); }
  T* CellFill(bool h, bool v) {
    CellHorizFill(h);
    return CellVertFill(v);
  }
  T* CellFill() { return CellFill(true, true); }
  // The alignment alone; the fill is not touched.
  T* CellHorizontalAlign(EnTavUIHorizAlignment a) {
    return SetProp_(EnTavUIStyleId::CellHorizontalAlign, CTavUIVariant(static_cast<int>(a)));
  }
  T* CellVerticalAlign(EnTavUIVertAlignment a) {
    return SetProp_(EnTavUIStyleId::CellVerticalAlign, CTavUIVariant(static_cast<int>(a)));
  }
  // The fill false, then the alignment.
  T* CellHorizAlign(EnTavUIHorizAlignment a) {
    CellHorizFill(false);
    return CellHorizontalAlign(a);
  }
  T* CellVertAlign(EnTavUIVertAlignment a) {
    CellVertFill(false);
    return CellVerticalAlign(a);
  }
  // Both fills false, then both alignments.
  T* CellAlign(EnTavUIHorizAlignment h, EnTavUIVertAlignment v) {
    CellHorizFill(false);
    CellVertFill(false);
    CellHorizontalAlign(h);
    return CellVerticalAlign(v);
  }
  T* CellAlignLeft() { return CellHorizAlign(enTavUIHAlignLeft); }
  T* CellAlignRight() { return CellHorizAlign(enTavUIHAlignRight); }
  T* CellCenterHoriz() { return CellHorizAlign(enTavUIHAlignCenter); }
  T* CellAlignTop() { return CellVertAlign(enTavUIVAlignTop); }
  T* CellAlignBottom() { return CellVertAlign(enTavUIVAlignBottom); }
  T* CellCenterVert() { return CellVertAlign(enTavUIVAlignCenter); }
  T* CellCenter() { return CellAlign(enTavUIHAlignCenter, enTavUIVAlignCenter); }
  T* CellPadding(int a) { return CellPadding(a, a, a, a); }
  // Left h, top v, right h, bottom v.
  T* CellPadding(int h, int v) { return CellPadding(h, v, h, v); }
  T* CellPadding(int l, int t, int r, int b) {
    SetProp_(EnTavUIStyleId::CellPaddingLeft, CTavUIVariant(l));
    SetProp_(EnTavUIStyleId::CellPaddingTop, CTavUIVariant(t));
    SetProp_(EnTavUIStyleId::CellPaddingRight, CTavUIVariant(r));
    return SetProp_(EnTavUIStyleId::CellPaddingBottom, CTavUIVariant(b));
  }
  T* CellHorizPadding(int l, int r) {
    SetProp_(EnTavUIStyleId::CellPaddingLeft, CTavUIVariant(l));
    return SetProp_(EnTavUIStyleId::CellPaddingRight, CTavUIVariant(r));
  }
  T* CellVertPadding(int t, int b) {
    SetProp_(EnTavUIStyleId::CellPaddingTop, CTavUIVariant(t));
    return SetProp_(EnTavUIStyleId::CellPaddingBottom, CTavUIVariant(b));
  }
  // CellNextInRow false, CellSameCol false, CellRelativeColumns 0, CellColumn n.
  T* Column(int n) {
    SetProp_(EnTavUIStyleId::CellNextInRow, CTavUIVariant(false));
    SetProp_(EnTavUIStyleId::CellSameCol, CTavUIVariant(false));
    SetProp_(EnTavUIStyleId::CellRelativeColumns, CTavUIVariant(0));
    return SetProp_(EnTavUIStyleId::CellColumn, CTavUIVariant(n));
  }
  // CellNextInColumn false, CellSameRow false, CellRelativeRows 0, CellRow n.
  T* Row(int n) {
    SetProp_(EnTavUIStyleId::CellNextInColumn, CTavUIVariant(false));
    SetProp_(EnTavUIStyleId::CellSameRow, CTavUIVariant(false));
    SetProp_(EnTavUIStyleId::CellRelativeRows, CTavUIVariant(0));
    return SetProp_(EnTavUIStyleId::CellRow, CTavUIVariant(n));
  }
  T* ColumnSpan(int n) { return SetProp_(EnTavUIStyleId::CellColSpan, CTavUIVariant(n)); }
  T* RowRemainder() {
    SetProp_(EnTavUIStyleId::CellColSpan, CTavUIVariant(0));
    return SetProp_(EnTavUIStyleId::CellLastInRow, CTavUIVariant(true));
  }
  T* ColumnRemainder() {
    SetProp_(EnTavUIStyleId::CellRowSpan, CTavUIVariant(0));
    return SetProp_(EnTavUIStyleId::CellLastInColumn, CTavUIVariant(true));
  }
  T* CellLastInRow() { return SetProp_(EnTavUIStyleId::CellLastInRow, CTavUIVariant(true)); }
  T* HoldPlace() { return SetProp_(EnTavUIStyleId::HoldPlace, CTavUIVariant(true)); }

 private:
  T* CellWidthMode_(int nMode, int nValue) {
    SetProp_(EnTavUIStyleId::CellWidthLengthMode, CTavUIVariant(nMode));
    return SetProp_(EnTavUIStyleId::CellWidthLengthValue, CTavUIVariant(nValue));
  }
  T* CellHeightMode_(int nMode, int nValue) {
    SetProp_(EnTavUIStyleId::CellHeightLengthMode, CTavUIVariant(nMode));
    return SetProp_(EnTavUIStyleId::CellHeightLengthValue, CTavUIVariant(nValue));
  }
};

// Two colours of the model-view tree renderer.
template <class T>
class CTavUIStyleTreeMVCSettingsT {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(BackgroundColorForFocusedState)
  TAV_UI_SETTER(AlternativeBackgroundColor)
};

// Every property setter.
template <class T>
class CTavUIStyleAllSettingsT : public CTavUIStyleElementSettingsT<T>,
                                public CTavUIStyleElementNativeSettingsT<T>,
                                public CTavUIStyleWindowElementSettingsT<T>,
                                public CTavUIStyleTextElementSettingsT<T>,
                                public CTavUIStyleEditElementSettingsT<T>,
                                public CTavUIStyleButtonElementSettingsT<T>,
                                public CTavUIStyleTableLayoutSettingsT<T>,
                                public CTavUIStyleTableCellLayoutSettingsT<T> {};

// Elements: id and class, element properties, cell properties, and event
// listeners, cursor, font, tooltip and tag. The listener setters wrap the
// delegate in a counted pointer: a handler adapter handed over is owned by
// the element's listener list alone.
template <class T>
class CTavUIElementBaseSettingsT : public CTavUIStyleSettingsT<T>,
                                   public CTavUIStyleElementSettingsT<T>,
                                   public CTavUIStyleTableCellLayoutSettingsT<T> {
  T* Self_() { return static_cast<T*>(this); }

 public:
  T* Cursor(CTavUIImage* pImage) {
    Self_()->SetCursor(pImage);
    return Self_();
  }
  T* Font(CTavUIFont* pFont) {
    Self_()->SetFont(pFont);
    return Self_();
  }
  T* Tooltip(const char16_t* pszText) {
    Self_()->SetTooltipText(TAV::CStringT<char16_t>(pszText));
    return Self_();
  }
  T* TooltipA(const TAV::CStringT<char>& sText) {
    Self_()->SetTooltipText(GfUtf8ToUnicode(sText));
    return Self_();
  }
  // The tooltip by text id, translated when shown.
  T* TooltipTextID(int nId) {
    Self_()->SetTooltip(typename T::CStringOrID(nId));
    return Self_();
  }
  T* Tag(const char16_t* pszText) {
    Self_()->SetTag(TAV::CStringT<char16_t>(pszText));
    return Self_();
  }

  T* OnClickHandler(ITavDelegate_Ret0T<ITavReference, bool>* p) { return Simple_(1, p); }
  T* OnFocusHandler(ITavDelegate_Ret0T<ITavReference, bool>* p) { return Simple_(2, p); }
  T* OnBlurHandler(ITavDelegate_Ret0T<ITavReference, bool>* p) { return Simple_(3, p); }
  T* OnChangeHandler(ITavDelegate_Ret0T<ITavReference, bool>* p) { return Simple_(7, p); }
  T* OnMouseEventHandler(ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>* p) {
    return Event_(4, p);
  }
  T* OnKeyboardEventHandler(ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>* p) {
    return Event_(5, p);
  }
  T* OnContextMenuHandler(ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>* p) {
    return Event_(6, p);
  }
  // The general listeners, which see what no listener of the event's own
  // code handled.
  T* OnEventHandler(ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>* p) {
    Self_()->m_OnEvent.AddListener(CRefCountingPtr<ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>>(p));
    return Self_();
  }

  template <class O>
  T* OnClick(O* pObject, bool (O::*pfn)()) {
    return OnClickHandler(new CTavSimpleEventHandlerT<O>(pObject, pfn));
  }
  template <class O>
  T* OnFocus(O* pObject, bool (O::*pfn)()) {
    return OnFocusHandler(new CTavSimpleEventHandlerT<O>(pObject, pfn));
  }
  template <class O>
  T* OnBlur(O* pObject, bool (O::*pfn)()) {
    return OnBlurHandler(new CTavSimpleEventHandlerT<O>(pObject, pfn));
  }
  template <class O>
  T* OnChange(O* pObject, bool (O::*pfn)()) {
    return OnChangeHandler(new CTavSimpleEventHandlerT<O>(pObject, pfn));
  }
  template <class O>
  T* OnMouseEvent(O* pObject, bool (O::*pfn)(CTavUIEvent*)) {
    return OnMouseEventHandler(new CTav1ArgEventHandlerT<O, CTavUIEvent*>(pObject, pfn));
  }
  template <class O>
  T* OnKeyboardEvent(O* pObject, bool (O::*pfn)(CTavUIEvent*)) {
    return OnKeyboardEventHandler(new CTav1ArgEventHandlerT<O, CTavUIEvent*>(pObject, pfn));
  }
  template <class O>
  T* OnContextMenu(O* pObject, bool (O::*pfn)(CTavUIEvent*)) {
    return OnContextMenuHandler(new CTav1ArgEventHandlerT<O, CTavUIEvent*>(pObject, pfn));
  }
  template <class O>
  T* OnEvent(O* pObject, bool (O::*pfn)(CTavUIEvent*)) {
    return OnEventHandler(new CTav1ArgEventHandlerT<O, CTavUIEvent*>(pObject, pfn));
  }

 private:
  T* Simple_(int nCode, ITavDelegate_Ret0T<ITavReference, bool>* p) {
    Self_()->AddSimpleEventListener(nCode, p);
    return Self_();
  }
  T* Event_(int nCode, ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>* p) {
    Self_()->AddEventListener(nCode, p);
    return Self_();
  }
};

template <class T>
class CTavUIElementNativeSettingsT : public CTavUIElementBaseSettingsT<T>,
                                     public CTavUIStyleElementNativeSettingsT<T> {};

// Edit fields: placeholder and bezel (fields of the edit).
template <class T>
class CTavUITextElementSettingsT : public CTavUIStyleTextElementSettingsT<T> {
  T* Self_() { return static_cast<T*>(this); }

 public:
  T* CueBanner(const TAV::CStringT<char16_t>& sText) {
    Self_()->SetCueBanner(typename T::CStringOrID(sText));
    return Self_();
  }
  T* CueBanner(int nId) {
    Self_()->SetCueBanner(typename T::CStringOrID(nId));
    return Self_();
  }
  T* Bezeled(bool b) {
    Self_()->SetBezeled(b);
    return Self_();
  }
};

// Panes: group border and double buffering (fields of the pane).
template <class T>
class CTavUIPaneSettingsT {
  T* Self_() { return static_cast<T*>(this); }

 public:
  T* GroupBorder(const char16_t* pszTitle) {
    Self_()->SetGroupBorder(TAV::CStringT<char16_t>(pszTitle));
    return Self_();
  }
  T* DoubleBuffer(bool b) {
    Self_()->SetDoubleBuffer(b);
    return Self_();
  }
};

// Scroll properties of scrollable panes.
template <class T>
class CTavUIScrollablePaneSettingsT : public CTavUIPaneSettingsT<T> {
  TAV_UI_SETTER_BASE
  TAV_UI_SETTER(VScroll)
  T* VScroll() { return SetProp_(EnTavUIStyleId::VScroll, CTavUIVariant(true)); }
  TAV_UI_SETTER(HScroll)
  TAV_UI_SETTER(PrepareForHScroll)
  TAV_UI_SETTER(PrepareForVScroll)
  T* PrepareForScroll(bool b) {
    SetProp_(EnTavUIStyleId::PrepareForHScroll, CTavUIVariant(b));
    return SetProp_(EnTavUIStyleId::PrepareForVScroll, CTavUIVariant(b));
  }
};

#undef TAV_UI_SETTER
#undef TAV_UI_SETTER_BASE

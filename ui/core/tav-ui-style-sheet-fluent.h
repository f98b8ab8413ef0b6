// tav-ui-style-sheet-fluent.h: `CTavUIStyleSheet`, the sheet that dialogs
// and the markup parsers fill, its fluent vocabulary `CTavUIStyleSheetT`,
// and the style object `CTavUIStyle`.
//
// Every call returns the sheet, so a rule is one chained expression:
//
//   CTavUIStyleSheet sheet;
//   sheet.Button()->Enlarge(10, 6);                       // buttons and all inside
//   sheet.Class("info")->Descendant()->Text()->FontSizeLargest()->CellCenterVert();
//   sheet.Edit()->DisabledState()->ForegroundColor(0x808080);
//
// The property setters are those of `CTavUIStyleAllSettingsT`; each writes
// into the rule being built through `SetProperty` (the sheet's `Prop`).
// Calls in the wrong order are the sheet base's fatal assertions.
#pragma once

#include "ui/core/tav-ui-setters.h"
#include "ui/core/tav-ui-style-sheet.h"

// The built-in classes elements of the common kinds carry.
extern const char* const kTavUITextClass;            // "\3__TEXT__"
extern const char* const kTavUITableClass;           // "\3__TABLE__"
extern const char* const kTavUIButtonClass;          // "\3__BUTTON__"
extern const char* const kTavUIEditClass;            // "\3__EDIT__"
extern const char* const kTavUIPictureClass;         // "\3__PICTURE__"
extern const char* const kTavUIListClass;            // "\3__LIST__"
extern const char* const kTavUIListViewClass;        // "\3__LISTVIEW__"
extern const char* const kTavUIListViewHeaderClass;  // "\3__LVHEADER__"
extern const char* const kTavUIListViewCellClass;    // "\3__LVCELL__"

template <class T>
class CTavUIStyleSheetT : public CTavUIStyleSheetBase, public CTavUIStyleAllSettingsT<T> {
  T* Self_() { return static_cast<T*>(this); }

 public:
  T* Class(const char* pszClass) {
    CTavUIStyleSheetBase::Class(pszClass);
    return Self_();
  }
  T* All() { return Class(kTavUIUniversalClass); }
  T* Text() { return Class(kTavUITextClass); }
  T* Table() { return Class(kTavUITableClass); }
  T* Edit() { return Class(kTavUIEditClass); }
  T* Picture() { return Class(kTavUIPictureClass); }
  T* List() { return Class(kTavUIListClass); }
  T* ListView() { return Class(kTavUIListViewClass); }
  T* ListViewHeader() { return Class(kTavUIListViewHeaderClass); }
  T* ListViewCell() { return Class(kTavUIListViewCellClass); }
  // One rule for the button and for everything inside it; a state called
  // next applies to the second selector only.
  T* Button() {
    CTavUIStyleSheetBase::Class(kTavUIButtonClass);
    CTavUIStyleSheetBase::DuplicateLastSelector();
    CTavUIStyleSheetBase::Descendant();
    return Class(kTavUIUniversalClass);
  }
  T* Descendant() {
    CTavUIStyleSheetBase::Descendant();
    return Self_();
  }
  T* Child() {
    CTavUIStyleSheetBase::Child();
    return Self_();
  }
  T* InactiveState() { return State_('i'); }
  T* PressedState() { return State_('p'); }
  T* HoverState() { return State_('h'); }
  T* DisabledState() { return State_('d'); }
  T* FocusedState() { return State_('f'); }
  T* Prop(int nId, const CTavUIVariant& value) {
    CTavUIStyleSheetBase::Prop(nId, value);
    return Self_();
  }
  // What every property setter reaches; returns nothing.
  void SetProperty(int nId, const CTavUIVariant& value) { CTavUIStyleSheetBase::Prop(nId, value); }
  T* Append(const CTavUIStyleSheetBase& other) {
    CTavUIStyleSheetBase::Append(other);
    return Self_();
  }

 private:
  T* State_(char c) {
    CTavUIStyleSheetBase::PseudoClass(c);
    return Self_();
  }
};

// A style object: a property set with every property setter. It stores
// what it is given, an undefined value included.
class CTavUIStyle : public CTavUIStylePropertySet, public CTavUIStyleAllSettingsT<CTavUIStyle> {};

class CTavUIStyleSheet : public CTavUIStyleSheetT<CTavUIStyleSheet> {
 public:
  CTavUIStyleSheet() = default;
  CTavUIStyleSheet(const CTavUIStyleSheet& other) : CTavUIStyleSheetT<CTavUIStyleSheet>() {
    Copy(other);
  }
  CTavUIStyleSheet& operator=(const CTavUIStyleSheet& other) {
    if (this != &other) Copy(other);
    return *this;
  }
};

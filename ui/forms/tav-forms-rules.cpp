// tav-forms-rules.cpp: the look of built forms: caption and radio
// extension placement rules and the default style sheet that `Build`
// appends (tav-forms-builder.h).
//
// Every rule keys on the classes the builder and the field views give
// their elements. Rules appended later change what earlier ones set (the
// placement rules after the general ones, the caller's per-field rules
// after all defaults), as the toolkit sheet ranks them within a group.
#include "ui/forms/tav-forms-builder.h"

using CStr = TAV::CStringT<char>;
using Sheet = CTavUIStyleSheet;

namespace {

// The link blue: red 0x10, green 0x6B, blue 0xD0, opaque (low byte first).
const unsigned kLinkBlue = 0xFFD06B10u;

Sheet* Cls(Sheet* p, const char* psz) { return p->Class(psz); }

}  // namespace

void CTavFormBuilder::GetTwoCellPositionalRelationshipInTable(int rel, int& nFirstColumn,
                                                              int& nFirstRow, int& nSecondColumn,
                                                              int& nSecondRow) {
  nFirstColumn = 0;
  nFirstRow = 0;
  nSecondColumn = 1;
  nSecondRow = 0;
  switch (rel) {
    case enRight:
      nFirstColumn = 1;
      nSecondColumn = 0;
      break;
    case enTop:
      nSecondColumn = 0;
      nSecondRow = 1;
      break;
    case enBottom:
      nFirstRow = 1;
      nSecondColumn = 0;
      break;
    default:
      break;
  }
}

void CTavFormBuilder::CaptionPlacement(Sheet* pSheet, const CStr& sClass, int rel) {
  int c1, r1, c2, r2;
  GetTwoCellPositionalRelationshipInTable(rel, c1, r1, c2, r2);
  const char* psz = sClass.GetRawString();
  pSheet->Class(psz)->Child()->Class("TAVFORM_FIELD_CAPTION")->Column(c1)->Row(r1);
  pSheet->Class(psz)->Child()->Class("TAVFORM_FIELD_INPUT")->Column(c2)->Row(r2);
  if (rel == enLeft) {
    pSheet->Class(psz)->Child()->Class("TAVFORM_FIELD_CAPTION")->CellWidthByContent();
  } else {
    pSheet->Class(psz)->Child()->Class("TAVFORM_FIELD_CAPTION")->CellFlexyWidth();
  }
}

void CTavFormBuilder::RadioGroupExtensionPlacement(Sheet* pSheet, const CStr& sClass, int rel) {
  int c1, r1, c2, r2;
  GetTwoCellPositionalRelationshipInTable(rel, c1, r1, c2, r2);
  auto item = [&]() {
    return pSheet->Class(sClass.GetRawString())
        ->Child()
        ->Class("TAVFORM_FIELD_INPUT")
        ->Child()
        ->Class("TAVFORM_RADIOGROUP_ITEM")
        ->Child();
  };
  item()->Class("TAVFORM_RADIOGROUP_ITEM_BUTTON")->Column(c1)->Row(r1);
  item()->Class("TAVFORM_RADIOGROUP_ITEM_EXTENSION")->Column(c2)->Row(r2);
  if (rel == enLeft || rel == enRight) {
    item()->Class("TAVFORM_RADIOGROUP_ITEM_BUTTON")->CellWidthByContent();
  } else {
    item()->Class("TAVFORM_RADIOGROUP_ITEM_BUTTON")->CellFlexyWidth();
  }
}

void CTavFormBuilder::AppendDefaultStyleSheet(Sheet* p) {
  const CTavUIVariant listBackground(s_listSelectorBackgroundColor);
  const CTavUIVariant listHilited(s_listSelectorHilitedItemBackgroundColor);
  Cls(p, "TAVFORM_VGROUP")->RowGap(CTavUIVariant(4));             // 1
  Cls(p, "TAVFORM_VGROUP")->Child()->All()->CellFlexyWidth();     // 2
  Cls(p, "TAVFORM_HGROUP")->ColumnGap(CTavUIVariant(6));          // 3
  Cls(p, "TAVFORM_HGROUP")->Child()->All()->CellFlexyHeight();    // 4
  Cls(p, "TAVFORM_GROUP_SCROLLABLE")->CellFlexy()->Scroll(true);  // 5
  Cls(p, "TAVFORM_FIELD")                                         // 6
      ->Child()
      ->Class("TAVFORM_FIELD_CAPTION")
      ->CellCenterVert()
      ->CellAlignLeft()
      ->Multiline()
      ->WordWrap();
  Cls(p, "TAVFORM_FIELD_READONLY")->Disabled()->BackgroundSysColor(CTavUIVariant(24));  // 7
  Cls(p, "TAVFORM_GROUP_BOX")->PaddingLeft(CTavUIVariant(6))->PaddingRight(CTavUIVariant(6));
  CaptionPlacement(p, "TAVFORM_EDITBOX", enTop);                 // 9-11
  CaptionPlacement(p, "TAVFORM_RADIOGROUP", enTop);              // 12-14
  CaptionPlacement(p, "TAVFORM_LISTBOX", enTop);                 // 15-17
  CaptionPlacement(p, "TAVFORM_SELECT", enLeft);                 // 18-20
  CaptionPlacement(p, "TAVFORM_COMBOBOX", enLeft);               // 21-23
  CaptionPlacement(p, "TAVFORM_NUMEDITWITHSPIN", enLeft);        // 24-26
  CaptionPlacement(p, "TAVFORM_LISTSELECTOR", enTop);            // 27-29
  CaptionPlacement(p, "TAVFORM_CHECKBOXLIST", enTop);            // 30-32
  RadioGroupExtensionPlacement(p, "TAVFORM_RADIOGROUP", enTop);  // 33-35
  Cls(p, "TAVFORM_STATIC");                                      // 36
  Cls(p, "TAVFORM_BUTTON")->Descendant()->Table();
  Cls(p, "TAVFORM_LINK")->Gaps(4);
  Cls(p, "TAVFORM_BUTTON")->Enlarge(10, 3)->MinWidth(CTavUIVariant(80));  // 37
  Cls(p, "TAVFORM_EDITBOX");                                              // 38
  Cls(p, "TAVFORM_SELECT");
  Cls(p, "TAVFORM_COMBOBOX");
  Cls(p, "TAVFORM_NUMEDITWITHSPIN");
  Cls(p, "TAVFORM_RADIOGROUP");
  Cls(p, "TAVFORM_LISTBOX");
  Cls(p, "TAVFORM_LISTSELECTOR");
  Cls(p, "TAVFORM_CHECKBOXLIST")->ColRowGaps(4, 3);
  Cls(p, "TAVFORM_STATIC")->Descendant()->Picture()->CellCenterVert();                     // 39
  Cls(p, "TAVFORM_STATIC")->Descendant()->Text()->CellFlexyWidth();                        // 40
  Cls(p, "TAVFORM_BUTTON")->Descendant()->Picture()->CellCenter()->Width(16)->Height(16);  // 41
  Cls(p, "TAVFORM_BUTTON")                                                                 // 42
      ->Descendant()
      ->Text()
      ->SingleLine()
      ->NoWordWrap()
      ->CellFlexyWidth()
      ->CellCenter();
  Cls(p, "TAVFORM_LINK")->Descendant()->Picture()->CellCenterVert();  // 43
  Cls(p, "TAVFORM_LINK")                                              // 44
      ->Descendant()
      ->Text()
      ->CellFlexyWidth()
      ->ForegroundColor(CTavUIVariant(kLinkBlue))
      ->FontWeightNormal()
      ->FontStyle(CTavUIVariant(4));
  Cls(p, "TAVFORM_EDITBOX")  // 45
      ->Descendant()
      ->Edit()
      ->DefaultColours()
      ->Border()
      ->MinWidthChars(CTavUIVariant(10))
      ->CellFlexyWidth()
      ->CellCenterVert();
  Cls(p, "TAVFORM_RADIOGROUP")->Child()->Class("TAVFORM_FIELD_CAPTION");  // 46
  Cls(p, "TAVFORM_RADIOGROUP")->Child()->Class("TAVFORM_FIELD_INPUT");
  Cls(p, "TAVFORM_RADIOGROUP_ITEM");
  Cls(p, "TAVFORM_RADIOGROUP_ITEM_EXTENSION")->CellFlexyWidth();
  Cls(p, "TAVFORM_RADIOGROUP")->Descendant()->Table()->ColRowGaps(4, 3);  // 47
  Cls(p, "TAVFORM_LISTBOX")                                               // 48
      ->Descendant()
      ->List()
      ->CellFlexy()
      ->DefaultColours()
      ->MinHeight(CTavUIVariant(30))
      ->Border();
  Cls(p, "TAVFORM_COMBOBOX")->BackgroundSysColor(CTavUIVariant(5));      // 49
  Cls(p, "TAVFORM_NUMEDITWITHSPIN_EDIT")->CellVertPadding(2, 2);         // 50
  Cls(p, "TAVFORM_NUMEDITWITHSPIN_SPIN")->CellFlexyHeight()->Width(20);  // 51
  Cls(p, "TAVUI_LISTSELECTOR")                                           // 52
      ->BackgroundColor(listBackground)
      ->MinHeight(CTavUIVariant(30))
      ->Border()
      ->VScroll();
  Cls(p, "TAVUI_LISTSELECTOR_ITEM")->CellFlexyWidth()->ColumnGap(CTavUIVariant(6));  // 53
  Cls(p, "TAVFORM_LISTSELECTOR_ITEM_IMAGE");                                         // 54
  Cls(p, "TAVFORM_LISTSELECTOR_ITEM_TEXT")->CellCenterVert()->CellPadding(4, 3);
  Cls(p, "TAVUI_LISTSELECTOR_ITEM_SELECTED")  // 55
      ->ForegroundSysColor(CTavUIVariant(14))
      ->BackgroundSysColor(CTavUIVariant(13));
  Cls(p, "TAVUI_LISTSELECTOR_ITEM_HILIGHTED")->BackgroundColor(listHilited);           // 56
  Cls(p, "TAVFORM_LISTSELECTOR")->Child()->Class("TAVFORM_FIELD_INPUT")->CellFlexy();  // 57
  Cls(p, "TAVFORM_NUMEDITWITHSPIN")                                                    // 58
      ->Child()
      ->Class("TAVFORM_FIELD_CAPTION")
      ->CellCenterVert()
      ->CellFlexyWidth();
  Cls(p, "TAVFORM_NUMEDITWITHSPIN")  // 59
      ->Descendant()
      ->Class("TAVFORM_FIELD_INPUT")
      ->CellWidthByContent()
      ->CellCenterVert();
  Cls(p, "TAVFORM_NUMEDITWITHSPIN")->Descendant()->Edit()->DefaultColours()->Border();  // 60
  Cls(p, "TAVFORM_CHECKBOXLIST");                                                       // 61
  Cls(p, "TAVFORM_CHECKBOXLIST")->Child()->Class("TAVFORM_FIELD_INPUT");
  Cls(p, "TAVFORM_CHECKBOXLIST_LIST");
  Cls(p, "TAVFORM_CHECKBOXLIST_CHECKBOXPANE")->ColumnGap(CTavUIVariant(6));
  Cls(p, "TAVFORM_CHECKBOXLIST")->Child()->Class("TAVFORM_FIELD_INPUT")->CellFlexy();  // 62
  Cls(p, "TAVFORM_CHECKBOXLIST_LIST")                                                  // 63
      ->Scroll(true)
      ->CellFlexy()
      ->BackgroundSysColor(CTavUIVariant(5))
      ->Border();
  Cls(p, "TAVFORM_CHECKBOXLIST_CHECKBOXPANE")->Padding(2);  // 64
  Cls(p, "TAVFORM_CHECKBOXLIST_CHECKBOX")->CellCenter();    // 65
  Cls(p, "TAVFORM_CHECKBOXLIST_TITLE")->CellCenter();       // 66
  Cls(p, "TAVFORM_CHECKBOXLIST_COMMAND")                    // 67
      ->ForegroundColor(CTavUIVariant(kLinkBlue))
      ->FontStyle(CTavUIVariant(4))
      ->CellCenter();
  Cls(p, "TAVFORM_CHECKBOXLIST_ROW_CAPTION")->CellCenterVert()->CellFlexyWidth()->NoPrefix();  // 68
  Cls(p, "TAVFORM_CHECKBOXLIST_COLUMNWIDTHHOLDER")                                             // 69
      ->HoldPlace()
      ->Visible(CTavUIVariant(false))
      ->CellHeight(0);
}

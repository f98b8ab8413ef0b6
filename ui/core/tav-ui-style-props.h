// tav-ui-style-props.h: style property identifiers and the property set.
//
// A `CTavUIStylePropertySet` maps a property id (`EnTavUIStyleId`) to a
// `CTavUIVariant`. Besides its static values it may carry a dynamic layer:
// the values pseudo-class rules give an element in its current state
// (hover, pressed, focused, disabled). The dynamic layer is replaced as a
// whole (`SetAsDynamicStyle`) and wins over the static values in every read
// and in iteration; the static values stay underneath.
//
// Invariant: every id of the dynamic layer also has a main entry, its
// static value or an undefined placeholder. Apart from placeholders the
// main map holds only defined or inherited values. Iteration visits the
// main map in hash order.
//
// Main (GUI) thread only. A failed allocation raises the containers'
// out-of-memory exception.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-variant.h"

enum EnTavUIStyleId : int {
  Visible = 1,
  Enabled = 2,
  Border = 3,
  Focusable = 4,
  DefaultFocus = 5,
  ScaleFactor = 6,  // no name in dumps: 1/256 units applied to scaled reads
  MinWidth = 7,
  PreferredWidth = 8,
  MinHeight = 9,
  PreferredHeight = 10,
  NoPreferredWidth = 11,
  NoPreferredHeight = 12,
  PaddingLeft = 13,
  PaddingTop = 14,
  PaddingRight = 15,
  PaddingBottom = 16,
  EnlargeWidthBy = 17,
  EnlargeHeightBy = 18,
  InsetLeft = 19,
  InsetTop = 20,
  InsetRight = 21,
  InsetBottom = 22,
  FontName = 23,
  FontSize = 24,
  FontWeight = 25,
  FontStyle = 26,
  FontCodepage = 27,
  BackgroundColor = 28,
  BackgroundSysColor = 29,
  BackgroundImageFile = 30,
  BackgroundImageId = 31,
  BackgroundImageData = 32,
  BackgroundImageWidth = 33,
  BackgroundImageHeight = 34,
  BackgroundRepeat = 35,
  BackgroundGradient_Start = 36,
  BackgroundGradient_Middle = 37,
  BackgroundGradient_End = 38,
  BackgroundGradient_Vertical = 39,
  BackgroundEffect = 40,
  ForegroundColor = 41,
  ForegroundSysColor = 42,
  VScroll = 44,
  HScroll = 45,
  PrepareForHScroll = 46,  // no name in dumps
  PrepareForVScroll = 47,  // no name in dumps
  Multiline = 48,
  WordWrap = 49,
  CharWrap = 50,
  EndEllipsis = 51,
  PathEllipsis = 52,
  WordEllipsis = 53,
  DrawPrefix = 54,
  AlignRight = 55,
  MinWidthChars = 56,
  PrefWidthChars = 57,
  MinHeightChars = 58,
  PrefHeightChars = 60,
  TextSelectionStart = 61,
  TextSelectionEnd = 62,
  ReadOnly = 63,
  Protected = 64,
  NoHideSel = 65,
  Number = 66,
  MaxTextLength = 67,
  AutoVScrollBar = 68,
  AutoHScrollBar = 69,
  NeedUpdateAfterChange = 70,
  SelectAllOnFocus = 71,
  Overwrite = 72,
  Default = 75,
  ClosesWindow = 76,
  WantArrows = 77,
  ClickOnSpaceAndReturn = 78,
  AccName = 79,
  AccRole = 80,
  DefaultColours = 81,
  HandleChildWindows = 82,
  RowGap = 85,
  ColumnGap = 86,
  CellWidthLengthMode = 89,
  CellWidthLengthValue = 90,
  CellHeightLengthMode = 91,
  CellHeightLengthValue = 92,
  CellHorizontalFill = 93,
  CellVerticalFill = 94,
  CellHorizontalAlign = 95,
  CellVerticalAlign = 96,
  CellPaddingLeft = 97,
  CellPaddingTop = 98,
  CellPaddingRight = 99,
  CellPaddingBottom = 100,
  CellNextInRow = 101,
  CellNextInColumn = 102,
  CellSameRow = 103,
  CellSameCol = 104,
  CellRelativeColumns = 105,
  CellRelativeRows = 106,
  CellColumn = 107,
  CellRow = 108,
  CellColSpan = 109,
  CellRowSpan = 110,
  CellLastInRow = 111,
  CellLastInColumn = 112,
  CellResetPosition = 113,
  IsColumnSplitter = 114,
  IsRowSplitter = 115,
  SplitterControlsNextColRow = 116,
  SplitterControlsPrevColRow = 117,
  LimitSplitterByMinSizeOfPrevColRow = 118,
  LimitSplitterByMinSizeOfNextColRow = 119,
  ProportionalSplitter = 120,
  LimitSplitterByParentSize = 121,
  HoldPlace = 122,
  HtmlTextAlign = 124,
  HtmlVerticalAlign = 125,
  HtmlItemIsBlock = 126,
  HtmlItemLastInLine = 127,
  HtmlItemWidthMode = 128,
  HtmlItemAlignHorizontal = 129,
  HtmlItemAlignVertical = 130,
  BackgroundColorForFocusedState = 132,  // the tree renderer's; no name in dumps
  AlternativeBackgroundColor = 133,      // the tree renderer's; no name in dumps
};

// "%S(%d)" of the property's name and id (1 gives "Visible(1)"); empty for
// an id without a name (0, 6, 43, 131, negative ids, ...).
TAV::CStringT<char16_t> TavUITranslatePropIDToString(int nId);

class CTavUIStylePropertySet {
 public:
  using CPropMap = TAV::CTavMap<int, CTavUIVariant>;
  using CPair = CPropMap::CPair;

  CTavUIStylePropertySet();
  // Copies the main map and, when present, the dynamic layer.
  CTavUIStylePropertySet(const CTavUIStylePropertySet& other);
  CTavUIStylePropertySet& operator=(const CTavUIStylePropertySet& other);
  virtual ~CTavUIStylePropertySet();

  // Inserts or overwrites the static value; a dynamic value of the id
  // keeps precedence.
  void SetProperty(int nId, const CTavUIVariant& value);
  // The dynamic value when there is one, else the static value, else null.
  // An undefined static value without a dynamic one is returned after the
  // soft assertion "!prop_pair->m_value.IsUndefined()".
  const CTavUIVariant* GetProperty(int nId) const;
  // With a dynamic value the static one becomes a placeholder (the dynamic
  // value stays in force); otherwise the entry goes.
  void RemoveProperty(int nId);
  // Copies the other set's static values that are not undefined over this
  // set's; its dynamic layer and placeholders are not read.
  void AddOverwrite(const CTavUIStylePropertySet& other);
  // Replaces the dynamic layer with the static values of `dynamic`.
  void SetAsDynamicStyle(const CTavUIStylePropertySet& dynamic);
  // Resets `out` and copies the dynamic layer into its static values.
  void GetDynamicStyle(CTavUIStylePropertySet& out) const;
  // Empties both layers (the dynamic map is freed).
  void Reset();
  // No main entry (placeholders count as entries).
  bool IsEmpty() const { return m_props.IsEmpty(); }
  int GetCount() const { return static_cast<int>(m_props.GetCount()); }

  // Iteration over the main map; `GetNext` answers the dynamic pair for an
  // id the dynamic layer holds.
  __POSITION* GetStartPosition() const { return m_props.GetStartPosition(); }
  const CPair* GetNext(__POSITION*& pos) const;

  // "name=value; name=value (static - value)".
  TAV::CStringT<char16_t> ToString() const;
  // The id's name, or its decimal digits when it has none.
  TAV::CStringT<char16_t> PropIdToString(int nId) const;

 private:
  // Ids below this are tracked by the key mask.
  static constexpr int kMaskedIds = 192;
  // False only when neither layer has ever held the id since the last
  // reset: a look-up of such an id answers at once. Bits are set on every
  // insertion and cleared only when both layers are emptied.
  bool MayHold(int nId) const {
    if (nId < 0 || nId >= kMaskedIds) return true;
    return (m_keyMask[nId >> 6] >> (nId & 63)) & 1u;
  }
  void NoteKey(int nId) {
    if (nId >= 0 && nId < kMaskedIds) m_keyMask[nId >> 6] |= uint64_t(1) << (nId & 63);
  }
  void NoteKeys(const uint64_t* pMask) {
    for (int i = 0; i < kMaskedIds / 64; i++) m_keyMask[i] |= pMask[i];
  }

  CPropMap m_props;                   // static values by id
  TAV::CTavAutoPtr<CPropMap> m_pDyn;  // the dynamic layer; null until first set
  uint64_t m_keyMask[kMaskedIds / 64] = {0, 0, 0};
};

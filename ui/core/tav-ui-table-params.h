// tav-ui-table-params.h: the cell vocabulary of the table layout: lengths
// (`CTavUILength`) and the snapshot of one element's cell properties
// (`CTavUITableParams`, style properties 89 to 122).
//
// The table layout reads a fresh snapshot of every child whenever it
// rebuilds its grid; the box and flow layouts read some of the same
// properties straight from their elements, with the same meaning.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include "ui/core/tav-ui-alignment.h"
#include "portable/core/tav-string.h"

class ITavUIElement;

// How a cell's width or height is decided.
enum EnTavUILengthMode : int {
  enTavUILengthPixels = 0,     // a fixed number of pixels
  enTavUILengthPercents = 1,   // percent of the available length
  enTavUILengthFlexible = 2,   // a share of the free space
  enTavUILengthByContent = 3,  // the element's own size
};


class CTavUILength {
 public:
  // By content, 0.
  CTavUILength() = default;
  CTavUILength(EnTavUILengthMode mode, int nValue) : m_nValue(nValue), m_mode(mode) {}
  // Flexible, 0: what every column and row starts with.
  static CTavUILength flexible() { return CTavUILength(enTavUILengthFlexible, 0); }

  bool IsFixed() const { return m_mode == enTavUILengthPixels || m_mode == enTavUILengthPercents; }
  bool IsPercents() const { return m_mode == enTavUILengthPercents; }
  bool IsFlexible() const { return m_mode == enTavUILengthFlexible; }
  bool IsByContent() const { return m_mode == enTavUILengthByContent; }
  // Percent: value x available / 100, truncated toward zero; otherwise the value.
  int GetPixels(int nAvailable) const;
  // Mode pixels with that value.
  void SetPixels(int nValue) {
    m_mode = enTavUILengthPixels;
    m_nValue = nValue;
  }
  // "%d Pixels", "%d%", "Flexible", "By Content"; empty for another mode.
  TAV::CStringT<char16_t> ToString() const;

  int m_nValue = 0;  // pixels, or a percentage in mode 1
  EnTavUILengthMode m_mode = enTavUILengthByContent;
};

// One element's cell properties; the defaults are those of an element on
// which nothing was set.
class CTavUITableParams {
 public:
  // Reads every field from the element's effective style: lengths scaled
  // unless their mode is percent, paddings scaled, the rest as stored. A
  // property the element does not define keeps the default.
  void FromElement(const ITavUIElement* pElement);

  CTavUILength m_width;
  CTavUILength m_height;
  bool m_bCellHorizontalFill = true;
  bool m_bCellVerticalFill = true;
  int m_nCellPaddingLeft = 0;
  int m_nCellPaddingTop = 0;
  int m_nCellPaddingRight = 0;
  int m_nCellPaddingBottom = 0;
  EnTavUIHorizAlignment m_eCellHorizontalAlign = enTavUIHorizCenter;
  EnTavUIVertAlignment m_eCellVerticalAlign = enTavUIVertCenter;
  bool m_bCellNextInRow = true;
  bool m_bCellNextInColumn = false;
  bool m_bCellSameRow = true;
  bool m_bCellSameCol = false;
  int m_nCellRelativeColumns = 0;
  int m_nCellRelativeRows = 0;
  int m_nCellColumn = 0;   // negative: counted from the right
  int m_nCellRow = 0;      // negative: counted from the bottom
  int m_nCellColSpan = 1;  // 0: up to the last column
  int m_nCellRowSpan = 1;  // 0: up to the last row
  bool m_bCellLastInRow = false;
  bool m_bCellLastInColumn = false;
  bool m_bCellResetPosition = false;
  bool m_bIsColumnSplitter = false;
  bool m_bIsRowSplitter = false;
  bool m_bSplitterControlsNextColRow = false;
  bool m_bSplitterControlsPrevColRow = true;
  bool m_bLimitSplitterByMinSizeOfPrevColRow = true;
  bool m_bLimitSplitterByMinSizeOfNextColRow = true;
  bool m_bProportionalSplitter = false;
  bool m_bLimitSplitterByParentSize = true;
  bool m_bHoldPlace = false;
};

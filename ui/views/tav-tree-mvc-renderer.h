// tav-tree-mvc-renderer.h: the cell renderers of the tree and list views,
// the cell controller, and the two colour palettes.
//
// A renderer is a small reference-counted object that draws and measures
// one cell at a time. For every cell, whoever draws or measures it calls,
// in this order: `Reset`, `StateFromFlags`, `SetCellValue` (or a column's
// data function, which may also set properties), then
// `GetCellPreferredSize` or `CellRenderSafe` / `CellComposeSafe`. One
// object serves every row of its role: the style (colours, font, paddings,
// alignment) persists from cell to cell, the state flags do not. A
// renderer's controller receives the mouse and keyboard events of the
// cells it draws.
//
// Drawing goes through the draw context of the toolkit core
// (`CTavUIElementDrawContext`): its `m_pContext` is the native layer's
// painter, and a context without one draws nothing. Colours are colour
// texts resolved only when drawn: accent names, "#AABBGGRR" texts, or the
// names of the application's named colours (resources/colors.json, light
// and dark). The palettes below name the views' own colours.
//
// `CellComposeSafe` draws a cell into an offscreen image of the visible
// part's size and blends it over the view; the renderer draws into that
// image through a copy of the draw context whose painter is the image's.
//
// Renderers report nothing: a colour that resolves to nothing leaves the
// fill undone (the expander and the progress bar fall back on built-in
// colours); a cell or clip of less than one pixel draws nothing.
//
// Threads: the GUI thread only; reference counts change atomically.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-event.h"
#include "ui/core/tav-ui-geometry.h"
#include "ui/core/tav-ui-resources.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/views/tav-tree-mvc-model.h"

// The bits of the state word that `StateFromFlags` reads.
enum : unsigned {
  kTavTreeMVCStateFocused = 1,      // the row is the focused row
  kTavTreeMVCStateTracked = 2,      // the mouse is over the row
  kTavTreeMVCStateTrackedCell = 4,  // ... and over this cell
  kTavTreeMVCStateSelected = 8,     // the row's item is selected
  kTavTreeMVCStateOddRow = 16,      // the row's index is odd
  kTavTreeMVCState5 = 32,           // carried; no renderer reads it
};

// Receives the events of the cells one renderer draws. The base handles
// nothing. While a handler runs, the event's `m_pExtraData` points at the
// cell's `EventData`.
class CTavUITreeMVCController
    : public CTavReferenceCountingT<CTavUITreeMVCController, ITavReference> {
 public:
  // The context of one cell event.
  struct EventData {
    CTavUITreeMVCModel* pModel = nullptr;
    CTavUITreeMVCIter item;     // the root by default
    int32_t nModelColumn = -1;  // the column's model column
    TavSize cellSize;
    TavPoint point;                        // as the caller gives it
    ITavUIElement* pElementHit = nullptr;  // set by cell panes that took the event
  };

  // True when handled.
  virtual bool OnMouseEvent(CTavUIEvent* pEvent);
  virtual bool OnKeyboardEvent(CTavUIEvent* pEvent);
};

class CTavUITreeMVCRenderer : public ITavReference,
                              public CTavUIStyleElementSettingsT<CTavUITreeMVCRenderer>,
                              public CTavUIStyleTreeMVCSettingsT<CTavUITreeMVCRenderer> {
 public:
  CTavUITreeMVCRenderer();
  CTavUITreeMVCRenderer(const CTavUITreeMVCRenderer&) = delete;
  CTavUITreeMVCRenderer& operator=(const CTavUITreeMVCRenderer&) = delete;

  // Draws the cell; may change the rectangle (the text renderer leaves it
  // inset by its paddings). The base draws nothing.
  virtual void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context);
  virtual ~CTavUITreeMVCRenderer();
  // The cell's UTF-8 value; the base ignores it.
  virtual void SetCellValue(const TAV::CStringT<char>& sValue);
  // The preferred size of the prepared cell: true with `size` set, or false
  // (no preference) with `size` unchanged, as in the base.
  virtual bool GetCellPreferredSize(TavSize& size);
  // Clears the state flags (and, in subclasses, the cell's value).
  virtual void Reset();
  // The part of the cell that shows something: true with `rc` changed, or
  // false (the whole cell), as in the base.
  virtual bool GetComposeRect(TavRect& rc);

  void SetProperty(int nId, const CTavUIVariant& value);
  // The property's value, or null when absent.
  CTavUIVariant* GetProperty(int nId);
  // Empties the style, then copies every property of `props`.
  void CopyProperties(const CTavUIStylePropertySet& props);
  const CTavUIStylePropertySet& GetStyle() const { return m_style; }
  CTavUITreeMVCRenderer* TextAlignLeft();
  CTavUITreeMVCRenderer* TextAlignCenter();
  CTavUITreeMVCRenderer* TextAlignRight();
  // Sets the six state flags from the state word.
  void StateFromFlags(unsigned nFlags);
  CTavUITreeMVCController* GetController() const { return m_spController; }
  // The reference moves to the new controller (null: none).
  void SetController(CTavUITreeMVCController* pController) { m_spController = pController; }

  // When the property is present and defined: its text reading into
  // `sColor`, true; else false with `sColor` unchanged.
  bool GetColorStyle(int nId, TAV::CStringT<char16_t>& sColor);
  // Selected or focused rows: BackgroundColorForFocusedState; else odd
  // rows: AlternativeBackgroundColor; else BackgroundColor. Only that one
  // property is consulted.
  bool GetBackgroundColorStyle(TAV::CStringT<char16_t>& sColor);
  // Fills the rectangle with that background (replacing the pixels), if
  // any colour results.
  void FillBackground(TavRect& rc, CTavUIElementDrawContext& context);
  // Draws the cell through `CellRender`, clipped to `rcClip`.
  void CellRenderSafe(TavRect& rcCell, const TavRect& rcClip, CTavUIElementDrawContext& context);
  // Draws the cell offscreen and blends it over the view at alpha / 255.
  // `nMarginVert` and `bFlag` do not change the drawing. Nothing happens
  // when the compose rectangle or its intersection with the clip is empty.
  void CellComposeSafe(TavRect& rcCell, const TavRect& rcClip, CTavUIElementDrawContext& context,
                       int nMarginVert, bool bFlag, unsigned char alpha);
  // The system colour of the index (red in the low byte).
  static uint32_t ComputeFocusBackground(unsigned nSysColor);
  static uint32_t ComputeTrackBackground(unsigned nSysColor);

  bool m_bFocused = false;      // the row has the focus (headers: the view shows focused)
  bool m_bSelected = false;     // the row is selected
  bool m_bTracked = false;      // the mouse is over the row
  bool m_bTrackedCell = false;  // the mouse is over this cell
  bool m_bOddRow = false;       // the row's display index is odd
  bool m_bState5 = false;       // carried; no renderer reads it

 protected:
  CTavUIStylePropertySet m_style;
  CRefCountingPtr<CTavUITreeMVCController> m_spController;
};

// A renderer class with its own reference count.
template <class Impl>
using CTavUITreeMVCRendererT = CTavReferenceCountingT<Impl, CTavUITreeMVCRenderer>;

// Text in the style's font, colour and alignment, inset by the paddings.
class CTavUITreeMVCTextRenderer : public CTavUITreeMVCRendererT<CTavUITreeMVCTextRenderer> {
 public:
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
  void SetCellValue(const TAV::CStringT<char>& sValue) override { m_sValue = sValue; }
  // Empty value: true, size unchanged. Else the text's size plus the
  // paddings (the incoming size is overwritten, not used as a limit).
  bool GetCellPreferredSize(TavSize& size) override;
  void Reset() override;
  const TAV::CStringT<char>& GetValue() const { return m_sValue; }

 private:
  TAV::CStringT<char> m_sValue;
};

// The disclosure triangle: pointing down when the value is not empty.
class CTavUITreeMVCExpanderRenderer : public CTavUITreeMVCRendererT<CTavUITreeMVCExpanderRenderer> {
 public:
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
  void SetCellValue(const TAV::CStringT<char>& sValue) override { m_bExpanded = !sValue.IsEmpty(); }
  // 16 x 16.
  bool GetCellPreferredSize(TavSize& size) override;
  void Reset() override;
  bool IsExpanded() const { return m_bExpanded; }

 private:
  bool m_bExpanded = false;
};

// One-pixel strips: header separators and the view's border.
class CTavUITreeMVCDelimiterRenderer
    : public CTavUITreeMVCRendererT<CTavUITreeMVCDelimiterRenderer> {
 public:
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
};

// The frame of the focused row: a one-pixel outline inside the row in the
// ForegroundColor, else tree_mvc_focus_rect_color.
class CTavUITreeMVCFocusFrameRenderer
    : public CTavUITreeMVCRendererT<CTavUITreeMVCFocusFrameRenderer> {
 public:
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
};

// The row background of the state (`FillBackground`).
class CTavUITreeMVCFillBackgroundRenderer
    : public CTavUITreeMVCRendererT<CTavUITreeMVCFillBackgroundRenderer> {
 public:
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
};

// A bar over the cell: value "percent" or "percent;RRGGBB".
class CTavUITreeMVCProgressBarRenderer
    : public CTavUITreeMVCRendererT<CTavUITreeMVCProgressBarRenderer> {
 public:
  // Larger percentages read as this.
  static constexpr int32_t kMaxPercent = 100000;

  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
  void SetCellValue(const TAV::CStringT<char>& sValue) override;
  void Reset() override;
  // Below 1 %: the empty rectangle at (0, 0); else the right edge at left
  // + percent x width / 100. True in both cases.
  bool GetComposeRect(TavRect& rc) override;
  int GetPercent() const { return m_nPercent; }
  // The bar's colour (red in the low byte).
  uint32_t GetBarColor() const;

 private:
  int32_t m_nPercent = -1;
  TAV::CStringT<char> m_sColor;
};

// The header's sort arrow: the down chevron for the value "1", else up.
class CTavUITreeMVCSortOrderRenderer
    : public CTavUITreeMVCRendererT<CTavUITreeMVCSortOrderRenderer> {
 public:
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
  void SetCellValue(const TAV::CStringT<char>& sValue) override { m_sValue = sValue; }
  // 12 x 12.
  bool GetCellPreferredSize(TavSize& size) override;
  // The SVG text of a chevron stroked for the appearance.
  static TAV::CStringT<char> ChevronSVG(bool bDown, bool bDark);

 private:
  TAV::CStringT<char> m_sValue;  // kept across Reset
  TAV::CTavAutoPtr<CTavUIImage> m_spUp;
  TAV::CTavAutoPtr<CTavUIImage> m_spDown;
  bool m_bImagesDark = false;
};

// The drop position: a strip in tree_mvc_drop_marker_color.
class CTavUITreeMVCDropMarkerRenderer
    : public CTavUITreeMVCRendererT<CTavUITreeMVCDropMarkerRenderer> {
 public:
  void CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) override;
};

// The tree view's own colours. Each `Paint` holds the colour's name in the
// named-colour catalog: the tag in lower case, "_", the key, "_color".
struct TREE_MVC_PALETTE {
  struct Paint {
    Paint(const char* pszKey, uint32_t nColor);
    operator TAV::CStringT<char16_t>() const { return m_sName; }
    TAV::CStringT<char16_t> m_sName;
    uint32_t m_nColor;  // declared light value; drawing uses the catalog
  };
  Paint delimiter{"delimiter_color", 0xFFC8C8C8};
  Paint delimiter_focused{"delimiter_focused_color", 0xFFE4A21D};
  Paint drop_marker{"drop_marker_color", 0xFFCC6600};
  Paint focus_rect{"focus_rect_color", 0xFFE4A21D};
};

// The list view's colours; each `Paint` converts to a string variant for
// the style setters.
struct LIST_VIEW_PALETTE {
  struct Paint {
    Paint(const char* pszKey, uint32_t nColor);
    operator CTavUIVariant() const { return CTavUIVariant(m_sName); }
    TAV::CStringT<char16_t> m_sName;
    uint32_t m_nColor;
  };
  Paint background{"background_color", 0xFFFFFFFF};
  Paint focused_background{"focused_background_color", 0xFFFFE9CF};
  Paint alternative_background{"alternative_background_color", 0xFFF5F5F4};
  Paint text{"text_color", 0xFF000000};
  Paint delimiter{"delimiter_color", 0xFFC8C8C8};
  Paint delimiter_focused{"delimiter_focused_color", 0xFFE4A21D};
  Paint header_background{"header_background_color", 0xFFE0E0E0};
};

extern const TREE_MVC_PALETTE tree_mvc_default_colors;
extern const LIST_VIEW_PALETTE list_view_palette;

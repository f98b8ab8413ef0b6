// ttables-html.h: the markup document engine's elements, document and
// loader: every element of a dialog's markup tree is also the widget side of
// that element.
//
// `CTavUIDomElementBase` is the element base of the `SimpleDOM` tree
// (tav-html.h); one object is both the tree node and its widget side. It
// owns the element's widget (one reference; null for elements that get
// none: non-widget tags, `tr`, an `img` inside a `picture`) and a style that
// it applies to the widgets of its children. It sorts tags into widget
// kinds, creates the widget when the loader opens the element, passes
// attributes (style, class, cursor, sizes, alignment, values) to it, carries
// the data of non-widget children (captions, options, legends) into their
// parent's widget and places child widgets into their container's widget.
//
// `CTavUIHtmlParser` is the loader: a `SimpleDOM::Parser` whose hooks create
// each widget as its start tag completes and attach it to its parent as it
// closes, keep `<const>` blocks as document constants and collect the rules
// of `<style>` blocks; `ApplyStyle` writes the default styles and those
// rules after the parse.
//
//   CTavUIHtmlDocument doc;
//   CTavUIHtmlParser parser;
//   TavHtmlTextRange range; TavTermErr err; CStr sErr;
//   if (parser.ParseHTML(*pStream, &doc, range, err, sErr) &&
//       parser.ApplyStyle(doc, pSheet, sErr)) { ... doc.GetBodyWidget() ... }
//
// Failures return false with a reason in the trailing error text; calls
// that correct callers never make (an element of the wrong kind, an id that
// is not registered) are soft assertions with a neutral result. No widget
// type of the native layer appears here: the widgets are toolkit elements.
//
// Thread-safety: main (GUI) thread only; no locks.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/markup/tav-html-parser.h"
#include "ui/markup/tav-html.h"
#include "ui/markup/tav-ui-html-container.h"
#include "ui/markup/ttables-html-css.h"

class CTavUIEvent;
class CTavUIImage;
class CTavUIHtmlDocument;
class ITavUIHtmlHost;
class CTavUIStyleSheet;
class CTavUITableLayout;

// Each "IDS_" token of the text replaced by its localised string (kept when
// there is none), then "%%" by "%".
TAV::CStringT<char16_t> TavUIHtmlLocalizeText(const TAV::CStringT<char16_t>& sText);

class CTavUIDomElementBase : public SimpleDOM::IDomElementBase<CTavUIDomElementBase> {
 public:
  using CStr = TAV::CStringT<char>;
  using CStrW = TAV::CStringT<char16_t>;
  using CElement = SimpleDOM::Element<CTavUIDomElementBase>;
  using CNameSet = TAV::CTavList<CStr>;

  CTavUIDomElementBase();
  ~CTavUIDomElementBase() override;

  // The engine's own event ids and the document's handler; the base passes
  // every event on.
  virtual void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn);

  CTavUIElementBase* GetWidget() const { return m_pWidget; }
  void SetWidget(CTavUIElementBase* pWidget);
  CTavUIStyle& GetChildrenStyle() { return m_childrenStyle; }
  // The markup document this element belongs to, null outside one.
  CTavUIHtmlDocument* GetHtmlDocument();

  // --- Widget kinds
  bool IsTextGUI() const;
  bool IsContainerGUI() const;
  bool IsPictureGUI() const;
  bool IsControlGUI() const;
  bool IsNonGUI() const;
  bool IsGUI() const;
  bool IsMarkup() const;

  // --- Widget creation
  bool CreateGUI(CStr& sErr);
  void CreateTextGUI();
  bool CreateContainerGUI(CStr& sErr);
  bool CreatePictureGUI(CStr& sErr);
  bool CreateControlGUI(CStr& sErr);
  bool CreateHTMLFlowContainer(bool bAsTableCell, CStr& sErr);
  // The pane, forced style and listeners of a table, head, body or foot.
  bool CreateTableGUI(CStr& sErr);
  // Listeners of table parts.
  bool HandleFullTableInit(CTavUIEvent* pEvent);
  bool HandleFullTableBodyScrollChanged(int x, int y);
  bool HandleFullTableMouse(CTavUIEvent* pEvent);
  void AdjustFullTableColumns(bool bForce);

  // --- Nesting and child data
  bool IsParentAllowed(CStr& sErr);
  bool IsChildAllowed(CElement* pChild, CStr& sErr);
  bool PassChildDataToGUI(CElement* pChild, CStr& sErr);
  bool PassChildrenDataToGUI(const CStr& sColorScheme, CStr& sErr);
  CElement* AddCompanionElement(const CStr& sColorScheme, int& nCounter);
  void PassStateToCompanion(bool bApplyEnabled, bool bEnabled, bool bApplyVisible, bool bVisible);

  ITavUIHtmlHost* GetHtmlHost();
  CElement* FindTagChild(EnHtmlTag eTag);
  CElement* FindTextChild();
  CStrW GetUnicodeText() const;
  void LocalizeText();
  void LocalizeAttributes();
  void SetTooltipText(const CStrW& sText);
  bool GetImageSizes(TavSize& size, CStr& sErr);

  // --- Attributes passed to the widget
  bool PassStyleAttrToGUI(CStr& sErr);
  void InitStyleAttr();
  void PassClassAttrToGUI();
  void SetClass(const CStr& sNewValue);
  bool PassCursorAttrToGUI(CStr& sErr);
  void PropagateChildrenStyleToChildGUI(CElement* pChild);
  bool PassContainerAttrsToGUI(CStr& sErr);
  bool PassCellAttrsToGUI(CStr& sErr);
  bool PassTableCellAttrsToGUI(CStr& sErr);
  bool PassHtmlCellAttrsToGUI(CStr& sErr);
  bool PassInputSizeAttrToGUI(CStr& sErr);
  bool PassInputMinMaxAttrsToGUI(CStr& sErr);
  bool PassInputValueAttrToGUI(CStr& sErr);
  void PassDefaultAttrToGUI(CStr& sErr);
  // --- Events
  // Listeners on the widget for each non-empty event attribute; each reads
  // its attribute anew at every event and hands the id to `HandleEvent`.
  void PassEventAttrsToGUI();
  // The engine's own ids (spin arrows, the details marker and its start),
  // else the document's `HandleHtmlEvent`. True: the event is consumed.
  bool HandleEvent(const CStr& sEventId, CTavUIEvent* pEvent);
  bool HandleOnClickEvent();
  bool HandleOnChangeEvent();
  bool HandleOnFocusEvent();
  bool HandleOnBlurEvent();
  bool HandleOnContextMenuEvent(CTavUIEvent* pEvent);
  bool HandleOnMouseEvent(CTavUIEvent* pEvent);
  bool HandleOnKeyboardEvent(CTavUIEvent* pEvent);
  bool HandleOtherEvent(CTavUIEvent* pEvent);
  // The click listener of a named radio button: keeps its group to one on.
  bool OnClick();

 protected:
  CElement* Self() { return static_cast<CElement*>(this); }
  bool HandleSimple(EnHtmlAttr eAttr, int nCode);
  bool StepNumber(CTavUIEvent* pEvent, bool bUp);
  bool ToggleDetails(CTavUIEvent* pEvent);
  const CElement* Self() const { return static_cast<const CElement*>(this); }

 private:
  CRefCountingPtr<CTavUIElementBase> m_pWidget;  // one reference, null until created
  CTavUIStyle m_childrenStyle;                   // applied to each placed child widget
};

using CTavUIDomElement = SimpleDOM::Element<CTavUIDomElementBase>;

// Narrow views of one element, made on the stack; each reports a soft
// assertion when the element is of the wrong kind.
class CTavUIDomElementControlGUI {
 public:
  using CStr = TAV::CStringT<char>;
  explicit CTavUIDomElementControlGUI(CTavUIDomElement& element);
  // The `type` attribute, "text" when empty or absent (exact case).
  CStr GetInputType() const;
  // `min` as an integer, 0 when empty or not one; `max`, 2147483647.
  int GetMinValue() const;
  int GetMaxValue() const;
  // A check box or radio button takes the text as its caption.
  void SetInputText(const CStr& sText);
  // A checked radio button unchecks the other radios of its name.
  bool SyncRadioButtonGroup();

 private:
  CTavUIDomElement& m_element;
};

class CTavUIDomElementNonGUI {
 public:
  using CStr = TAV::CStringT<char>;
  explicit CTavUIDomElementNonGUI(CTavUIDomElement& element);
  // For a `label`: the `input` its `for` attribute names.
  CTavUIDomElement* GetLabelInput(CStr& sErr);

 private:
  CTavUIDomElement& m_element;
};

class CTavUIDomElementContainerGUI {
 public:
  using CStr = TAV::CStringT<char>;
  explicit CTavUIDomElementContainerGUI(CTavUIDomElement& element);
  bool AttachContainedElementGUI(CTavUIDomElement* pChild, const CStr& sPlatform,
                                 const CStr& sColorScheme, int& nCounter, CStr& sErr);
  bool DetachContainedElementGUI(CTavUIDomElement* pChild, CStr& sErr);
  bool RemoveContainedElement(CTavUIDomElement* pChild, CStr& sErr);

 private:
  CTavUIDomElement& m_element;
};

// One change the engine announces: type 0, a property of the element with
// the id changed from the old to the new value (a column's "width").
struct CTavUIDomChange {
  int m_nType = 0;
  TAV::CStringT<char> m_sId;
  TAV::CStringT<char> m_sProperty;
  CTavUIVariant m_vOldValue;
  CTavUIVariant m_vNewValue;
};

using ITavUIDomChangeListener = ITavDelegate_NoRet1T<ITavReference, const CTavUIDomChange&>;

// Table modes, heads, bodies, column widths and the column resizing of full
// tables, over one `table`, `thead`, `tbody` or `tfoot` (made on the stack).
class CTavUIDomElementTableGUI {
 public:
  using CStr = TAV::CStringT<char>;
  explicit CTavUIDomElementTableGUI(CTavUIDomElement& element);

  // "scrollable" (and "full"), "full", "full-body-scroll".
  bool IsScrollableTable() const;
  bool IsLegacyFullTable() const;
  bool IsBodyScrollFullTable() const;
  bool IsFullTable() const;
  bool IsBodyScrollFullTableHead() const;
  // A full table's first child when a thead, its second when a tbody.
  CTavUIDomElement* GetTableHead() const;
  CTavUIDomElement* GetTableBody() const;
  CTavUITableLayout* GetLayoutManager() const;
  bool GetHeadColumn(int i, CTavUIDomElement*& pCell) const;
  bool GetHeadColumnWidths(TAV::CTavArray<int>& widths) const;
  bool GetHeadColumnWidth(int i, int& nWidth, bool bFromStyle) const;
  bool SetHeadColumnWidth(int i, int nWidth);
  int GetColumnMinWidthFromCells(int nColumn) const;
  void GetDelimiterMetrics(int& nWidth, int& nMargin) const;
  bool GetHeadColumnDelimiterGeometry(int i, int nOffsetX, int& x, int& w) const;
  void LoadColumnResizeState(int& nColumn, int& nAnchorX) const;
  void StoreColumnResizeState(int nColumn, int nAnchorX);
  bool ResetChildLayoutCache();
  void AdjustFullTableColumns(bool bForce);
  bool HandleFullTableInit(CTavUIEvent* pEvent);
  bool HandleFullTableBodyScrollChanged(int x, int y);
  bool HandleFullTableMouse(CTavUIEvent* pEvent);

 private:
  CTavUIDomElement& m_element;
};

// Positions of rows and cells relative to one element with a widget.
class CTavUIDomElementGeometry {
 public:
  explicit CTavUIDomElementGeometry(CTavUIDomElement& element);
  // A row: its first cell's top left (2147483647 twice without a widget);
  // else the descendant's position summed up to this element's widget.
  TavPoint GetDescendantOrigin(CTavUIDomElement* pDescendant);
  // A row spans its cells.
  TavRect GetDescendantPosition(CTavUIDomElement* pDescendant);
  CTavUIDomElement* FindChildByPoint(int x, int y);

 private:
  CTavUIDomElement& m_element;
};

// The document's screen resolution: sizes in markup are device-independent
// pixels, 96 per inch, on every screen.
class CDPIAware {
 public:
  int GetDPIX() const { return 96; }
  int GetDPIY() const { return 96; }
};

// The markup document: the root of a dialog's tree, its named constants and
// its id-based widget interface. As an `ITavUIAsyncUpdateTarget` it is what
// `CTavUIHtmlAsyncProxy` (tav-ui-html-async.h) drives from a worker thread:
// each call then runs here, on the GUI thread, through the task context.
class CTavUIHtmlDocument : public SimpleDOM::ConstDocument<CTavUIDomElementBase>,
                           public ITavUIAsyncUpdateTarget {
 public:
  using CStr = TAV::CStringT<char>;
  using CStrW = TAV::CStringT<char16_t>;

  CTavUIHtmlDocument();
  // The task context goes first: requests of workers not yet run are
  // cancelled (a waiting worker is released), then the tree.
  ~CTavUIHtmlDocument() override;

  // The widget of a `textarea`: a multi-line edit of class "textarea",
  // read-only with a `readonly` attribute.
  virtual CRefCountingPtr<CTavUIElementBase> CreateTextAreaGUI(CTavUIDomElement& element);

  // The `body` element (the last child) and its widget, null without one.
  CTavUIDomElement* GetBody();
  CTavUIElementBase* GetBodyElement();
  // The text of the `title` element.
  CStr GetTitle();

  // --- By id. An id that no element has, or an element without a widget:
  // a soft assertion and the neutral answer (empty, false, -1) or no change.
  CTavUIDomElement* GetElement(const CStr& sId);
  CTavUIElementBase* GetWidget(const CStr& sId);
  void SetFocusById(const CStr& sId) override;
  // The step arrows of a number input follow its state.
  void SetVisible(const CStr& sId, bool bVisible) override;
  void SetEnabled(const CStr& sId, bool bEnabled) override;
  // A container's text is that of its text child (or of its first child's);
  // a row's the texts of its cells run together; a control's its value.
  CStr GetText(const CStr& sId) override;
  // Changes widgets only; an empty container gets a new text.
  void SetText(const CStr& sId, const CStr& sText) override;
  void AppendText(const CStr& sId, const CStr& sText) override;
  void AppendLine(const CStr& sId, const CStr& sText) override;
  bool GetCheckBoxCheck(const CStr& sId) override;
  void SetCheckBoxCheck(const CStr& sId, bool bCheck) override;
  // A select's items; another kind gives -1 or does nothing.
  int32_t GetItemCount(const CStr& sId) override;
  int32_t GetIndexOfSelectedItem(const CStr& sId) override;
  void SetSelectedItem(const CStr& sId, int32_t nIndex) override;
  void AddItem(const CStr& sId, const CStr& sText) override;
  void RemoveItem(const CStr& sId, int32_t nIndex) override;
  int32_t GetNumericValue(const CStr& sId) override;
  void SetNumericValue(const CStr& sId, int32_t nValue) override;
  // On another kind than a progress bar (a picture): a soft assertion, no
  // change.
  void SetProgressRange(const CStr& sId, int32_t nRange) override;
  void SetProgressValue(const CStr& sId, int32_t nValue) override;
  // The picture shows the SVG of the named const block, at its styled
  // minimum size.
  void SetImageName(const CStr& sId, const CStr& sConstName) override;
  // "cursor" sets the cursor attribute; any other name is read as one style
  // declaration and set on the widget (the style attribute stays).
  void SetHtmlProperty(const CStr& sId, const CStr& sName,
                       const CStr& sValue) override;

  // --- Editing while the dialog is open. Fragments are parsed into the
  // live tree with widgets created and placed as during loading (the style
  // blocks of the document do not reach them). Counts are -1 on misuse.
  int AddChild(const CStr& sId, const CStr& sMarkup);
  int InsertBefore(const CStr& sParentId, const CStr& sBeforeId, const CStr& sMarkup);
  int InsertRow(const CStr& sTableId, int nIndex, const CStr& sMarkup);
  int DeleteRow(const CStr& sTableId, int nIndex);
  void RemoveElement(const CStr& sId);
  // Old ids are free for the new content; on a table nothing changes.
  void ReplaceContent(const CStr& sId, const CStr& sMarkup);
  // The markup of the element's children, from the tree.
  CStr GetInnerHTML(const CStr& sId);
  void AddDomChangeListener(ITavUIDomChangeListener* pListener);
  void RemoveAllDomChangeListeners();
  void NotifyDomChange(const CTavUIDomChange& change);

  TavRect GetElementPosition(const CStr& sId);
  // The direct child of the element under the point (relative to its
  // widget), null when none.
  CTavUIDomElementBase* GetElementFromPoint(const CStr& sId, int x, int y);
  // A table's rows (a full table's body rows); -1 on misuse.
  int GetRowCount(const CStr& sId);
  // One text per cell of a row.
  void GetRowText(const CStr& sId, TAV::CTavList<CStr>& texts);
  // Scrolls the nearest scrolling table part so the element shows.
  void ScrollToElement(const CStr& sId);
  // The src of the element and every img below it, joined by ", ".
  CStr GetImageSource(const CStr& sId);
  ITavUIElement* GetElementToUpdateById(const CStr& sId) override;
  // Created on the first call, which comes from the GUI thread; kept until
  // the document goes.
  TavTaskExecContext* GetAsyncTaskContext() override;
  // Calls the most derived `HandleHtmlEvent`.
  void PassHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // Device-independent pixels to the screen's and back (dpi / 96).
  double DpiScaleX(double v) const { return m_dpi.GetDPIX() * v / 96.0; }
  double DpiScaleY(double v) const { return m_dpi.GetDPIY() * v / 96.0; }
  double DpiUnScaleX(double v) const { return 96.0 * v / m_dpi.GetDPIX(); }
  double DpiUnScaleY(double v) const { return 96.0 * v / m_dpi.GetDPIY(); }

 private:
  bool ParseInto(CTavUIDomElement* pParent, CTavUIDomElement* pAnchor, const CStr& sMarkup);
  // The text element of an element: its text child, else its first child's.
  CTavUIDomElement* TextOf(CTavUIDomElement* pElement);
  void SetElementText(CTavUIDomElement* pElement, const CStrW& sText);

 private:
  CDPIAware m_dpi;
  TAV::CTavList<CRefCountingPtr<ITavUIDomChangeListener>> m_domChangeListeners;
  std::unique_ptr<TavTaskExecContext> m_pTaskContext;  // null until asked for
};

// The loader of dialog markup (see the top of this file).
class CTavUIHtmlParser : public SimpleDOM::Parser<CTavUIDomElementBase> {
 public:
  using CStr = TAV::CStringT<char>;
  using CRuleList = TAV::CTavList<CTavUICSSRule>;

  CTavUIHtmlParser();

  void Init() override;
  bool OnElementStart(CElement* pElement, CStr& sErr) override;
  bool OnElementEnd(CElement* pElement, CStr& sErr) override;
  bool OnNonHTMLContent(TavStream& stream, CElement* pElement, CStr& sErr) override;

  bool AttachChildGuiToParent(CElement* pParent, CElement* pChild, CStr& sErr);
  // The default styles, then every collected rule in document order: id
  // rules onto the widgets, class and element rules into the sheet.
  bool ApplyStyle(CTavUIHtmlDocument& doc, CTavUIStyleSheet* pSheet, CStr& sErr);
  void ApplyDefaultStyles(CTavUIStyleSheet* pSheet);

  const CStr& GetPlatformName() const { return m_sPlatform; }
  const CStr& GetColorScheme() const { return m_sColorScheme; }
  const CRuleList& GetRules() const { return m_rules; }

  // A "platform" attribute names this build when it is empty, "linux" or
  // "mac" (any case).
  static bool PlatformApplies(CStr sPlatform);
  // A background image reference of the style turned into image data or a
  // full path.
  static bool ResolveBackgroundImage(CTavUIHtmlDocument* pDoc, CTavUIStyle& style, CStr& sErr);
  // A new image (the caller owns it) for a markup URL, or null.
  static CTavUIImage* GetImageFromSource(CTavUIHtmlDocument* pDoc, const CStr& sSource,
                                         const TavSize& size, CStr& sErr);
  // One step arrow of a number input, appended to the parent.
  static CTavUIDomElement* CreateChevron(const CStr& sSvg, const CStr& sHandler, const CStr& sFor,
                                         CTavUIDomElement* pParent, const CStr& sColorScheme,
                                         CStr& sErr);
  // Splits at single blanks into a set of non-empty names.
  static void ParseClass(const CStr& sClass, TAV::CTavList<CStr>& names);
  // Trimmed; empty reads 0; a trailing "px" in any case is dropped; the rest
  // an unsigned 32-bit decimal.
  static bool ParsePixels(const CStr& sText, int& nValue);
  // Trimmed unsigned 32-bit decimal; empty fails.
  static bool ParseInt(const CStr& sText, int& nValue);

 private:
  CStr m_sPlatform;
  CStr m_sColorScheme;
  CRuleList m_rules;
  CTavUICSSParser m_cssParser;
  int m_nCounter = 0;
};

// The attributes an element passes to its widget: the inline style, class
// lists, the cursor, gaps, padding and cell sizes, alignment, input sizes,
// limits and values, the default button.
//
// An element that has no widget (a `tr`, an `img` inside a `picture`) keeps
// its attributes in the tree only: nothing here reaches for the widget then.
#include <cmath>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-stream.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-password-edit.h"

namespace {

using CStr = TAV::CStringT<char>;
using S = EnTavUIStyleId;

// Compares whole names, with case. It is a linear search, which suits the short class lists of
// `SetClass`.
bool Contains(const TAV::CTavList<CStr>& names, const CStr& s) {
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    if (names.GetNext(pos) == s) return true;
  }
  return false;
}

void SetAll(CTavUIElementBase* pWidget, std::initializer_list<int> ids, int nValue) {
  for (int nId : ids) pWidget->SetProperty(nId, CTavUIVariant(nValue));
}

// Reads "flexy" or pixels into a mode and a value.
bool ReadLength(CStr s, int& nMode, int& nValue) {
  // Works on its own copy, so trimming doesn't alter the text that callers quote in their
  // messages. "flexy" gives mode 2 with value 0, anything else mode 0 with the parsed pixels.
  // After a false return the outputs must not be used.
  s.Trim();
  if (s == CStr("flexy")) {
    nMode = 2;
    nValue = 0;
    return true;
  }
  nMode = 0;
  return CTavUIHtmlParser::ParsePixels(s, nValue);
}

// One of three keywords (index 0, 1, 2); "middle" stands for "center" when
// allowed.
int ReadKeyword(CStr s, const char* a, const char* b, const char* c, bool bMiddle) {
  // Returns the position of the keyword, which callers write straight into the alignment property,
  // so the order of a, b and c decides the stored value. Case matters, and -1 means no match.
  s.Trim();
  if (s == CStr(a) || (bMiddle && s == CStr("middle"))) return 0;
  if (s == CStr(b)) return 1;
  if (s == CStr(c)) return 2;
  return -1;
}

}  // namespace

// Parses the inline style and writes it to the widget. The children's part goes to
// `m_childrenStyle`, which `PropagateChildrenStyleToChildGUI` hands out later, so this must have
// run before children get their share.
bool CTavUIDomElementBase::PassStyleAttrToGUI(CStr& sErr) {
  if (m_pWidget == nullptr) return true;
  CStr sStyle = GetAttribute(haStyle);
  sStyle.Trim();
  if (sStyle.IsEmpty()) return true;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sStyle, pStream);
  CTavUIStyle style;
  CTavUICSSParser parser;
  TavTermErr err;
  if (!parser.ParseDeclarationBlock(*pStream, false, true, style, m_childrenStyle, err, sErr)) {
    return false;
  }
  // Done between parsing and applying, so the widget receives the resolved image, and a failure
  // returns before any property is set on it.
  if (!CTavUIHtmlParser::ResolveBackgroundImage(GetHtmlDocument(), style, sErr)) {
    sErr = CStr("background-image: ") + sErr;
    return false;
  }
  for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = style.GetNext(pos);
    m_pWidget->SetProperty(pPair->m_key, pPair->m_value);
    // The border of a textarea is also passed to the edit as its bezel, so "border-style:none"
    // turns off both.
    if (pPair->m_key == S::Border && GetTag() == htTextarea) {
      if (auto* pEdit = dynamic_cast<CTavUIEdit*>(GetWidget())) {
        pEdit->SetBezeled(pPair->m_value.GetBool());
      }
    }
  }
  return true;
}

// Adds a forced width to the style attribute of a table's head or foot. It changes the attribute
// only, so it has to run before `PassStyleAttrToGUI` reads it, and only once, since each call
// appends again.
void CTavUIDomElementBase::InitStyleAttr() {
  if (IsText() || (GetTag() != htThead && GetTag() != htTfoot)) return;
  CTavUIDomElement* pParent = GetParent();
  // Only a table whose body alone scrolls makes its head and foot flexible, with no minimum or
  // preferred width; in other cases they are as wide as their content.
  const bool bBodyScroll = pParent != nullptr && !pParent->IsText() &&
                           pParent->GetTag() == htTable &&
                           CTavUIDomElementTableGUI(*pParent).IsBodyScrollFullTable();
  const char* pszForced =
      bBodyScroll ? "width:flexy;min-width:0px;preferred-width:none" : "width:by-content";
  // The forced part comes after the author's own declarations: "color:red" becomes
  // "color:red;width:by-content". The semicolon is added only when there is something before it,
  // so an empty style doesn't start with one.
  CStr sStyle = GetAttribute(haStyle);
  if (!sStyle.IsEmpty()) sStyle += ";";
  sStyle += pszForced;
  SetAttribute(haStyle, sStyle);
}

// Used for the first transfer of the class list, one name at a time. Later changes go through
// `SetClass`, which also takes names away.
void CTavUIDomElementBase::PassClassAttrToGUI() {
  if (m_pWidget == nullptr || !HasAttribute(haClass)) return;
  CNameSet names;
  CTavUIHtmlParser::ParseClass(GetAttribute(haClass), names);
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    m_pWidget->SetClass(names.GetNext(pos).GetRawString());
  }
}

// Replaces the class list and tells the widget only the difference. From "a b" to "b c" it adds c
// and removes a, while b stays untouched.
void CTavUIDomElementBase::SetClass(const CStr& sNewValue) {
  if (m_pWidget != nullptr) {
    CNameSet newNames, oldNames;
    CTavUIHtmlParser::ParseClass(sNewValue, newNames);
    CTavUIHtmlParser::ParseClass(GetAttribute(haClass), oldNames);
    CTavUIStyleSelector add, remove;
    for (__POSITION* pos = newNames.GetHeadPosition(); pos != nullptr;) {
      const CStr& s = newNames.GetNext(pos);
      if (!Contains(oldNames, s)) add.AddTail(s);
    }
    for (__POSITION* pos = oldNames.GetHeadPosition(); pos != nullptr;) {
      const CStr& s = oldNames.GetNext(pos);
      if (!Contains(newNames, s)) remove.AddTail(s);
    }
    // Additions and removals go in one call, so the widget is never left between the two lists.
    m_pWidget->ReplaceClasses(&add, &remove);
  }
  // Written last, because the old names are read from this attribute above. It is written without
  // a widget too, so the tree stays right for a widget created later.
  SetAttribute(haClass, sNewValue);
}

// Having no widget or no cursor attribute counts as success. `SetHtmlProperty` and `SetEnabled`
// call this again at run time, so it must stay repeatable.
bool CTavUIDomElementBase::PassCursorAttrToGUI(CStr& sErr) {
  if (m_pWidget == nullptr || !HasAttribute(haCursor)) return true;
  CStr sCursor = GetAttribute(haCursor);
  if (sCursor == CStr("ew-resize") || sCursor == CStr("ns-resize")) {
    // One resize cursor serves both directions of splitters here.
    static CTavUIQtImage s_resize(CTavUIQtImage::kCursorResizeLeftRight, 0, 0);
    // The image is a function static, made on first use and shared by all elements, so the pointer
    // stays good for as long as any widget uses it.
    m_pWidget->SetCursor(&s_resize);
  } else if (sCursor == CStr("pointer")) {
    m_pWidget->SetCursor(CTavUIQtImage::CursorHand());
  } else if (sCursor == CStr("default")) {
    m_pWidget->SetCursor(nullptr);
  } else {
    sErr.Format("unsupported 'cursor' attribute value '%s'", sCursor.GetRawString());
  }
  return true;
}

// Gives a child the properties that this element's style holds for its children, such as the cell
// alignment that comes from "text-align". It overwrites what the child's widget had for them; a
// child without a widget is skipped.
void CTavUIDomElementBase::PropagateChildrenStyleToChildGUI(CElement* pChild) {
  CTavUIElementBase* pWidget = pChild->GetWidget();
  if (pWidget == nullptr) return;
  for (__POSITION* pos = m_childrenStyle.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = m_childrenStyle.GetNext(pos);
    pWidget->SetProperty(pPair->m_key, pPair->m_value);
  }
}

bool CTavUIDomElementBase::PassContainerAttrsToGUI(CStr& sErr) {
  if (m_pWidget == nullptr) return true;
  const struct {
    EnHtmlAttr eAttr;
    const char* pszErr;
    bool bRow, bColumn;
  } gaps[] = {{haGaps, "bad gaps: %s", true, true},
              {haRowGap, "bad rowgap: %s", true, false},
              {haColumnGap, "bad columngap: %s", false, true}};
  // The table is walked in order, so the general attribute comes first and the single ones
  // override it: gaps of 8 with a rowgap of 4 give rows 4 and columns 8. A bad value stops the
  // loop but leaves the earlier gaps set.
  for (const auto& gap : gaps) {
    if (!HasAttribute(gap.eAttr)) continue;
    CStr s = GetAttribute(gap.eAttr);
    int n = 0;
    if (!CTavUIHtmlParser::ParsePixels(s, n)) {
      sErr.Format(gap.pszErr, s.GetRawString());
      return false;
    }
    if (gap.bRow) m_pWidget->SetProperty(S::RowGap, CTavUIVariant(n));
    if (gap.bColumn) m_pWidget->SetProperty(S::ColumnGap, CTavUIVariant(n));
  }
  return true;
}

bool CTavUIDomElementBase::PassCellAttrsToGUI(CStr& sErr) {
  if (m_pWidget == nullptr) return true;
  if (HasAttribute(haCellPadding)) {
    CStr s = GetAttribute(haCellPadding);
    int n = 0;
    if (!CTavUIHtmlParser::ParsePixels(s, n)) {
      sErr.Format("bad cellpadding '%s'", s.GetRawString());
      return false;
    }
    // One number serves all four sides; this attribute has no form for separate sides.
    SetAll(m_pWidget,
           {S::CellPaddingLeft, S::CellPaddingRight, S::CellPaddingTop, S::CellPaddingBottom}, n);
  }
  if (HasAttribute(haCellHeight)) {
    CStr s = GetAttribute(haCellHeight);
    int nMode = 0, n = 0;
    if (!ReadLength(s, nMode, n)) {
      sErr.Format("bad cellheight '%s'", s.GetRawString());
      return false;
    }
    // Mode and value are always written together, so a flexible height also resets an older pixel
    // value to 0.
    m_pWidget->SetProperty(S::CellHeightLengthMode, CTavUIVariant(nMode));
    m_pWidget->SetProperty(S::CellHeightLengthValue, CTavUIVariant(n));
  }
  return true;
}

namespace {

// `cellwidth`, `align` and `valign`, shared by table cells and flow items:
// each written to the properties given (a fill id of -1: none).
struct CellIds {
  int nWidthMode;
  int nHorzFill, nHorzAlign;
  int nVertFill, nVertAlign;
};

// Reads each attribute that is present and leaves the properties of absent ones alone. Values are
// applied as they are read, so a bad `valign` leaves a good `cellwidth` and `align` in place.
bool PassCellPlacement(CTavUIDomElementBase& e, CTavUIElementBase* pWidget, const CellIds& ids,
                       CStr& sErr) {
  if (e.HasAttribute(haCellWidth)) {
    int nMode = 0, n = 0;
    if (!ReadLength(e.GetAttribute(haCellWidth), nMode, n)) return false;
    pWidget->SetProperty(ids.nWidthMode, CTavUIVariant(nMode));
    // The mode has a different property for cells and flow items, but the value is the same
    // property for both, which is why it isn't part of the ids.
    pWidget->SetProperty(S::CellWidthLengthValue, CTavUIVariant(n));
  }
  const struct {
    EnHtmlAttr eAttr;
    const char *a, *b, *c;
    bool bMiddle;
    const char* pszErr;
    int nFill, nAlign;
  } aligns[] = {
      {haAlign, "center", "left", "right", false, "bad align '%s'", ids.nHorzFill, ids.nHorzAlign},
      {haVAlign, "center", "top", "bottom", true, "bad valign '%s'", ids.nVertFill,
       ids.nVertAlign}};
  // The keyword order in the table gives the stored numbers: center 0, left or top 1, right or
  // bottom 2. "middle" is accepted for `valign` only.
  for (const auto& align : aligns) {
    if (!e.HasAttribute(align.eAttr)) continue;
    CStr s = e.GetAttribute(align.eAttr);
    const int n = ReadKeyword(s, align.a, align.b, align.c, align.bMiddle);
    if (n < 0) {
      sErr.Format(align.pszErr, s.GetRawString());
      return false;
    }
    // An explicit alignment switches off the fill in its direction. Flow items have no such
    // property and pass -1, which must not reach `SetProperty`.
    if (align.nFill >= 0) pWidget->SetProperty(align.nFill, CTavUIVariant(false));
    pWidget->SetProperty(align.nAlign, CTavUIVariant(n));
  }
  return true;
}

}  // namespace

bool CTavUIDomElementBase::PassTableCellAttrsToGUI(CStr& sErr) {
  if (m_pWidget == nullptr) return true;
  const CellIds ids{S::CellWidthLengthMode, S::CellHorizontalFill, S::CellHorizontalAlign,
                    S::CellVerticalFill, S::CellVerticalAlign};
  if (!PassCellPlacement(*this, m_pWidget, ids, sErr)) return false;
  if (HasAttribute(haColSpan)) {
    CStr s = GetAttribute(haColSpan);
    int n = 0;
    // A cell covers at least one column, so 0 and negative numbers are refused along with text
    // that is no number.
    if (!CTavUIHtmlParser::ParseInt(s, n) || n <= 0) {
      sErr.Format("bad colspan '%s'", s.GetRawString());
      return false;
    }
    m_pWidget->SetProperty(S::CellColSpan, CTavUIVariant(n));
  }
  return true;
}

// The same attributes as for table cells, written to the flow item properties; `colspan` is not
// read here.
bool CTavUIDomElementBase::PassHtmlCellAttrsToGUI(CStr& sErr) {
  if (m_pWidget == nullptr) return true;
  const CellIds ids{S::HtmlItemWidthMode, -1, S::HtmlItemAlignHorizontal, -1,
                    S::HtmlItemAlignVertical};
  return PassCellPlacement(*this, m_pWidget, ids, sErr);
}

namespace {
// Converts an attribute by the number rules of style terms. On failure `n` keeps its old value and
// `sErr` says why.
bool ReadTermInt(const CStr& s, int& n, CStr& sErr) {
  CTavUICSSParser::Term term;
  term.SetString(s);
  if (!term.ToInt(sErr)) return false;
  n = term.m_nNumber;
  return true;
}
}  // namespace

// The number is checked for every element, but only a widget that casts to `CTavUIPasswordEdit`
// uses it. A size below 1 is accepted and has no effect.
bool CTavUIDomElementBase::PassInputSizeAttrToGUI(CStr& sErr) {
  CStr s = GetAttribute(haSize);
  if (s.IsEmpty()) return true;
  int n = 0;
  if (!ReadTermInt(s, n, sErr)) return false;
  auto* pEdit = dynamic_cast<CTavUIPasswordEdit*>(GetWidget());
  if (n >= 1 && pEdit != nullptr) pEdit->MinWidthChars(n);
  return true;
}

bool CTavUIDomElementBase::PassInputMinMaxAttrsToGUI(CStr& sErr) {
  int n = 0;
  CStr s = GetAttribute(haMin);
  // The minimum is only checked to be a number; it doesn't reach the widget.
  if (!s.IsEmpty() && !ReadTermInt(s, n, sErr)) {
    sErr = CStr("min: ") + sErr;
    return false;
  }
  s = GetAttribute(haMax);
  if (s.IsEmpty()) return true;
  if (!ReadTermInt(s, n, sErr)) {
    sErr = CStr("max: ") + sErr;
    return false;
  }
  // The logarithm below needs a positive number, so a maximum of 0 or less is accepted without
  // setting a width.
  if (n > 0) {
    int nChars = static_cast<int>(std::log10(static_cast<double>(n)) + 0.5);
    auto* pEdit = dynamic_cast<CTavUIPasswordEdit*>(GetWidget());
    if (nChars >= 1 && pEdit != nullptr) pEdit->MinWidthChars(nChars);
  }
  return true;
}

bool CTavUIDomElementBase::PassInputValueAttrToGUI(CStr& /*sErr*/) {
  if (m_pWidget == nullptr || !HasAttribute(haValue)) return true;
  // A second level of entities on top of the parser's, in this order.
  CStr s = GetAttribute(haValue);
  s.Replace("&quot;", "\"");
  s.Replace("&gt;", ">");
  s.Replace("&lt;", "<");
  // The ampersand has to come last. "&amp;lt;" then ends as the text "&lt;"; replaced first, it
  // would turn into "&lt;" and then into "<".
  s.Replace("&amp;", "&");
  m_pWidget->SetValue(CTavUIVariant(GfUtf8ToUnicode(s)));
  return true;
}

// Marks a button as the default one by the presence of the attribute, whatever its value. On other
// elements the attribute is ignored.
void CTavUIDomElementBase::PassDefaultAttrToGUI(CStr& /*sErr*/) {
  if (m_pWidget == nullptr || GetTag() != htButton || !HasAttribute(haDefault)) return;
  m_pWidget->SetProperty(S::Default, CTavUIVariant(true));
}

// The markup document's id-based calls: dialog code reads and changes the
// widgets of its elements by id, without holding element or widget
// pointers. The calls change widgets, never the tree, except for the text
// element `SetText` adds to an empty container and the cursor attribute of
// `SetHtmlProperty`.
#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-stream.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-html-pane.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-static.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using S = EnTavUIStyleId;

// Reports a recoverable misuse and returns, so each caller must still take its own fallback path.
// The file and line passed on are those of this helper, not of the caller, so the text alone has
// to tell which check failed.
void Soft(const char* pszWhat) { TavAssertFailedLine(__FILE__, __LINE__, 0, pszWhat, 0); }

// Tests for an input of exactly the given type, whatever that type is; the calls here ask for
// "checkbox" and "radio". The tag is compared first, so the input view is built only over an input
// element.
bool IsTextInput(CTavUIDomElement* p, const char* pszType) {
  return p->GetTag() == htInput && CTavUIDomElementControlGUI(*p).GetInputType() == CStr(pszType);
}

}  // namespace

// Builds the edit widget for a textarea. Read-only depends on the attribute being present, not on
// its value, so readonly="false" also makes the edit read-only.
CRefCountingPtr<CTavUIElementBase> CTavUIHtmlDocument::CreateTextAreaGUI(
    CTavUIDomElement& element) {
  CRefCountingPtr<CTavUIEdit> pEdit(new CTavUIEdit);
  pEdit->SetClass("textarea");
  pEdit->SetProperty(S::Multiline, CTavUIVariant(true));
  if (element.HasAttribute(haReadOnly)) pEdit->SetProperty(S::ReadOnly, CTavUIVariant(true));
  // Goes through a plain base pointer to get from one smart pointer type to the other. `pEdit`
  // still holds its reference while the returned pointer takes its own, so the widget can't be
  // freed in between.
  CTavUIElementBase* p = pEdit;
  return CRefCountingPtr<CTavUIElementBase>(p);
}

// Looks at the document's last child only. An empty document gives null silently, a last child
// that can't have children is reported, and a composite one with another tag gives null without a
// report.
CTavUIDomElement* CTavUIHtmlDocument::GetBody() {
  CTavUIDomElement* pLast = GetLastChild();
  if (pLast == nullptr) return nullptr;
  if (!pLast->IsComposite()) {
    Soft("the document's last child is not composite");
    return nullptr;
  }
  return pLast->GetTag() == htBody ? pLast : nullptr;
}

CTavUIElementBase* CTavUIHtmlDocument::GetBodyElement() {
  CTavUIDomElement* p = GetBody();
  return p != nullptr ? p->GetWidget() : nullptr;
}

// Searches for the head in three places in turn: the last top-level element itself, its direct
// children, then the document's direct children. A missing head, title or text gives an empty
// string and no report, so a document without a title is a normal case.
CTavUIHtmlDocument::CStr CTavUIHtmlDocument::GetTitle() {
  CTavUIDomElement* pHtml = GetLastChild();
  // The document's root is the html element; its head holds the title.
  CTavUIDomElement* pHead = nullptr;
  if (pHtml != nullptr && pHtml->IsTag() && pHtml->GetTag() == htHead) pHead = pHtml;
  if (pHead == nullptr && pHtml != nullptr && pHtml->IsComposite())
    pHead = pHtml->FindTagChild(htHead);
  if (pHead == nullptr) pHead = FindTagChild(htHead);
  if (pHead == nullptr) return CStr();
  CTavUIDomElement* pTitle = pHead->FindTagChild(htTitle);
  if (pTitle == nullptr) return CStr();
  // Only the title's last child is read, and only if it is a text; a title that ends in another
  // element counts as empty.
  CTavUIDomElement* pText = pTitle->GetLastChild();
  return pText != nullptr && pText->IsText() ? pText->GetText() : CStr();
}

// The reporting form of `GetElementById`. The calls below go through it, directly or by way of
// `GetWidget`, so an unknown id is reported once here and they need only test for null.
CTavUIDomElement* CTavUIHtmlDocument::GetElement(const CStr& sId) {
  CTavUIDomElement* p = GetElementById(sId);
  if (p == nullptr) Soft("no element has the id");
  return p;
}

// Null means either an unknown id or an element without a widget. Both are already reported here,
// so callers can return quietly.
CTavUIElementBase* CTavUIHtmlDocument::GetWidget(const CStr& sId) {
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr) return nullptr;
  if (p->GetWidget() == nullptr) Soft("the element has no widget");
  return p->GetWidget();
}

void CTavUIHtmlDocument::SetFocusById(const CStr& sId) {
  if (CTavUIElementBase* p = GetWidget(sId)) p->SetFocus();
}

void CTavUIHtmlDocument::SetVisible(const CStr& sId, bool bVisible) {
  CTavUIElementBase* pWidget = GetWidget(sId);
  if (pWidget == nullptr) return;
  pWidget->SetVisible(bVisible);
  // The second lookup needs no null test: `GetWidget` has just found an element under the same id.
  // Visibility travels in the last two arguments, the enabled state in the first two, as in
  // `SetEnabled`.
  GetElementById(sId)->PassStateToCompanion(false, false, true, bVisible);
}

// Changes the widget, its companion and, for a div or span, the cursor. The cursor attribute stays
// in the tree while the element is disabled, and that is what lets a later enable bring the cursor
// back.
void CTavUIHtmlDocument::SetEnabled(const CStr& sId, bool bEnabled) {
  CTavUIElementBase* pWidget = GetWidget(sId);
  if (pWidget == nullptr) return;
  CTavUIDomElement* pElement = GetElementById(sId);
  if (pElement->GetTag() == htDiv || pElement->GetTag() == htSpan) {
    // Enabling reads the cursor from the attribute again, so a value that `SetHtmlProperty` stored
    // while the element was disabled takes effect now.
    if (bEnabled && pElement->HasAttribute(haCursor)) {
      CStr sIgnored;
      pElement->PassCursorAttrToGUI(sIgnored);
    } else if (!bEnabled) {
      CTavUIImage* pCursor = nullptr;
      // The cursor is cleared only if the widget has one of its own; otherwise nothing is written.
      if (pWidget->GetCursor(pCursor) && pCursor != nullptr) pWidget->SetCursor(nullptr);
    }
  }
  pWidget->SetEnabled(bEnabled);
  pElement->PassStateToCompanion(true, bEnabled, false, false);
}

// Finds the text that stands for an element: a direct text child, or else a text child of the
// first child. It goes one level down and no further, and tries no child but the first, so the
// result may be null.
CTavUIDomElement* CTavUIHtmlDocument::TextOf(CTavUIDomElement* pElement) {
  CTavUIDomElement* pText = pElement->FindTextChild();
  if (pText == nullptr && pElement->GetFirstChild() != nullptr) {
    pText = pElement->GetFirstChild()->FindTextChild();
  }
  return pText;
}

// Reads from the widgets, not from the tree, so it returns what `SetText` or the user last put
// there. A container gives the value of its text's widget, and any other element the value of its
// own widget.
CTavUIHtmlDocument::CStr CTavUIHtmlDocument::GetText(const CStr& sId) {
  CTavUIDomElement* pElement = GetElement(sId);
  if (pElement == nullptr) return CStr();
  if (pElement->IsContainerGUI()) {
    CStrW sOut;
    auto add = [&](CTavUIDomElement* p) {
      CTavUIDomElement* pText = TextOf(p);
      // A cell without text, or whose text has no widget yet, adds nothing and isn't reported.
      if (pText != nullptr && pText->GetWidget() != nullptr) {
        sOut += pText->GetWidget()->GetValue().GetString();
      }
    };
    // A row has no text of its own, so the texts of its children are joined in order with nothing
    // between them: cells "ab" and "cd" give "abcd".
    if (pElement->GetTag() == htTr) {
      for (int i = 0; i < pElement->GetNumberOfChildren(); i++) add(pElement->GetChildAtIndex(i));
    } else {
      add(pElement);
    }
    return GfUnicodeToUtf8(sOut);
  }
  if (pElement->GetWidget() == nullptr) {
    Soft("the element has no widget");
    return CStr();
  }
  return GfUnicodeToUtf8(pElement->GetWidget()->GetValue().GetString());
}

// Picks the setter that changes the visible text of the widget. `SetText` uses it both for
// elements that are not containers and for the text child of a container.
void CTavUIHtmlDocument::SetElementText(CTavUIDomElement* pElement, const CStrW& sText) {
  CTavUIElementBase* pWidget = pElement->GetWidget();
  if (pWidget == nullptr) {
    Soft("the element has no widget");
    return;
  }
  // The value of a checkbox is its check state, as `SetCheckBoxCheck` shows, so its label has to
  // be set through `SetText`. If the widget is no generic text element, control falls through to
  // `SetValue` at the end.
  if (pElement->GetTag() == htButton || IsTextInput(pElement, "checkbox") ||
      IsTextInput(pElement, "radio")) {
    if (auto* pText = dynamic_cast<CTavUIGenericTextElement*>(pWidget)) {
      pText->SetText(sText.GetRawString());
      return;
    }
  }
  if (pElement->GetTag() == htTextarea) {
    if (auto* pEdit = dynamic_cast<CTavUIEdit*>(pWidget)) {
      pEdit->SetText(sText);
      // Replacing the text is followed by the same caret move as in `AppendText`, so both calls
      // leave the edit in the same state.
      pEdit->SetSelection(-1, -1, true);
      return;
    }
  }
  pWidget->SetValue(CTavUIVariant(sText));
}

// An element that is not a container has its own widget changed. In a container the first direct
// text child is replaced, and one is created if there is none. Other children stay as they are.
void CTavUIHtmlDocument::SetText(const CStr& sId, const CStr& sText) {
  CTavUIDomElement* pElement = GetElement(sId);
  if (pElement == nullptr) return;
  const CStrW sWide = GfUtf8ToUnicode(sText);
  if (!pElement->IsContainerGUI()) {
    SetElementText(pElement, sWide);
    return;
  }
  for (int i = 0; i < pElement->GetNumberOfChildren(); i++) {
    if (pElement->GetChildAtIndex(i)->IsText()) {
      SetElementText(pElement->GetChildAtIndex(i), sWide);
      return;
    }
  }
  // Checked before anything is created, so a container that has no widget doesn't end up with a
  // new text element in the tree.
  if (pElement->GetWidget() == nullptr) {
    Soft("the container has no widget");
    return;
  }
  // The tree keeps the UTF-8 text while the widget gets the converted one. The element is attached
  // to its parent first, then given its widget, and last the widget is placed in the layout.
  CTavUIDomElement* pText = CreateTextElement(sText);
  pElement->AppendChildElement(pText);
  CRefCountingPtr<CTavUIStatic> pStatic(new CTavUIStatic(sWide.GetRawString()));
  pStatic->SetProperty(S::DrawPrefix, CTavUIVariant(false));
  pText->SetWidget(pStatic);
  // Without a host the new text still has its element and widget; it is just not added to a line.
  if (ITavUIHtmlHost* pHost = pElement->GetHtmlHost()) pHost->AddInLine(pStatic, nullptr);
}

// Unlike `SetText`, this never creates a text element: a container without a direct text child is
// reported and left unchanged.
void CTavUIHtmlDocument::AppendText(const CStr& sId, const CStr& sText) {
  CTavUIDomElement* pTarget = GetElement(sId);
  if (pTarget == nullptr) return;
  if (pTarget->IsContainerGUI()) {
    CTavUIDomElement* pText = nullptr;
    // Stops at the first direct text child, the same one that `SetText` would replace, so the two
    // calls work on one text.
    for (int i = 0; i < pTarget->GetNumberOfChildren() && pText == nullptr; i++) {
      if (pTarget->GetChildAtIndex(i)->IsText()) pText = pTarget->GetChildAtIndex(i);
    }
    if (pText == nullptr) {
      Soft("the container has no text of its own");
      return;
    }
    pTarget = pText;
  }
  CTavUIElementBase* pWidget = pTarget->GetWidget();
  if (pWidget == nullptr) {
    Soft("the element has no widget");
    return;
  }
  CStrW sWide = GfUtf8ToUnicode(sText);
  if (!pTarget->IsText() && pTarget->GetTag() == htTextarea) {
    if (auto* pEdit = dynamic_cast<CTavUIEdit*>(pWidget)) {
      // Inserted at the end, the caret after it.
      sWide.Replace(u"\n", u"\r\n");
      pEdit->SetText(pEdit->GetText() + sWide);
      pEdit->SetSelection(-1, -1, true);
      return;
    }
  }
  // For other widgets appending means reading the whole value, joining and writing it back.
  pWidget->SetValue(CTavUIVariant(pWidget->GetValue().GetString() + sWide));
}

// The line end follows the text, so the next call starts on a new line. All of the rules of
// `AppendText` apply, including the report for a container without text.
void CTavUIHtmlDocument::AppendLine(const CStr& sId, const CStr& sText) {
  AppendText(sId, sText + "\n");
}

// An unknown id or a missing widget reads as unchecked; the caller can't tell these from a box
// that is really off, except by the report.
bool CTavUIHtmlDocument::GetCheckBoxCheck(const CStr& sId) {
  CTavUIElementBase* p = GetWidget(sId);
  return p != nullptr && p->GetValue().GetBool();
}

void CTavUIHtmlDocument::SetCheckBoxCheck(const CStr& sId, bool bCheck) {
  if (CTavUIElementBase* p = GetWidget(sId)) p->SetValue(CTavUIVariant(bCheck));
}

// The cast gives null both for a missing widget and for one that is no select, so -1 covers both,
// and 0 means a real but empty list. A widget of another type isn't reported.
int CTavUIHtmlDocument::GetItemCount(const CStr& sId) {
  auto* p = dynamic_cast<CTavUISelect*>(GetWidget(sId));
  return p != nullptr ? p->GetItemCount() : -1;
}

int CTavUIHtmlDocument::GetIndexOfSelectedItem(const CStr& sId) {
  auto* p = dynamic_cast<CTavUISelect*>(GetWidget(sId));
  return p != nullptr ? p->GetSelectedItem() : -1;
}

void CTavUIHtmlDocument::SetSelectedItem(const CStr& sId, int nIndex) {
  if (auto* p = dynamic_cast<CTavUISelect*>(GetWidget(sId))) p->SelectItem(nIndex);
}

void CTavUIHtmlDocument::AddItem(const CStr& sId, const CStr& sText) {
  if (auto* p = dynamic_cast<CTavUISelect*>(GetWidget(sId))) {
    p->AddItem(GfUtf8ToUnicode(sText), false);
  }
}

// An index outside 0 to count - 1 is ignored, so passing on the -1 that `GetIndexOfSelectedItem`
// returns for a missing list removes nothing.
void CTavUIHtmlDocument::RemoveItem(const CStr& sId, int nIndex) {
  auto* p = dynamic_cast<CTavUISelect*>(GetWidget(sId));
  if (p != nullptr && nIndex >= 0 && nIndex < p->GetItemCount()) p->DeleteItem(nIndex);
}

// The -1 for a missing widget is also a possible value, so it marks a failure only for fields that
// can't be negative.
int CTavUIHtmlDocument::GetNumericValue(const CStr& sId) {
  CTavUIElementBase* p = GetWidget(sId);
  return p != nullptr ? p->GetValue().GetInt() : -1;
}

void CTavUIHtmlDocument::SetNumericValue(const CStr& sId, int nValue) {
  if (CTavUIElementBase* p = GetWidget(sId)) p->SetValue(CTavUIVariant(nValue));
}

// The widget is kept apart from the cast result so that only a wrong type is reported here; a
// missing one was already reported by `GetWidget`.
void CTavUIHtmlDocument::SetProgressRange(const CStr& sId, int nRange) {
  CTavUIElementBase* pWidget = GetWidget(sId);
  auto* p = dynamic_cast<CTavUIProgressBar*>(pWidget);
  if (p == nullptr) {
    if (pWidget != nullptr) Soft("SetProgressRange on an element that is no progress bar");
    return;
  }
  p->SetRange(nRange);
}

void CTavUIHtmlDocument::SetProgressValue(const CStr& sId, int nValue) {
  CTavUIElementBase* pWidget = GetWidget(sId);
  auto* p = dynamic_cast<CTavUIProgressBar*>(pWidget);
  if (p == nullptr) {
    if (pWidget != nullptr) Soft("SetProgressValue on an element that is no progress bar");
    return;
  }
  p->SetStep(nValue);
}

// Draws the SVG held in a named const block into a picture, at the size its style gives. Every
// check comes before the image is created, so a failed call leaves the old picture in place.
void CTavUIHtmlDocument::SetImageName(const CStr& sId, const CStr& sConstName) {
  CTavUIElementBase* pWidget = GetWidget(sId);
  auto* p = dynamic_cast<CTavUIPicture*>(pWidget);
  if (p == nullptr) {
    if (pWidget != nullptr) Soft("SetImageName on an element that is no picture");
    return;
  }
  if (!HasConst(sConstName)) {
    Soft("SetImageName names no const block");
    return;
  }
  // A minimum the style gave (the unstyled default is no size at all).
  const CTavUIVariant* pW = p->GetStyleProp(S::MinWidth);
  const CTavUIVariant* pH = p->GetStyleProp(S::MinHeight);
  if (!pW->IsDefined() || !pH->IsDefined() || pW->GetInt() <= 0 || pH->GetInt() <= 0) {
    Soft("SetImageName on a picture without a styled minimum size");
    return;
  }
  // Copied before `SetImage`, because the minimum size is read again afterwards and compared with
  // these numbers.
  const int w = pW->GetInt(), h = pH->GetInt();
  auto* pImage = new CTavUIQtImage;
  pImage->SetSourceSVG(GetConstContent(sConstName));
  pImage->SetSizeSVG(w, h);
  p->SetImage(pImage);
  // Restores the styled size if setting the image changed it. With a styled 24 by 16, any other
  // minimum after `SetImage` is put back to 24 and 16, and the preferred size is set to match, so
  // swapping images doesn't move the layout.
  if (p->GetStyleProp(S::MinWidth)->GetInt() != w || p->GetStyleProp(S::MinHeight)->GetInt() != h) {
    for (int nId : {S::MinWidth, S::PreferredWidth}) p->SetProperty(nId, CTavUIVariant(w));
    for (int nId : {S::MinHeight, S::PreferredHeight}) p->SetProperty(nId, CTavUIVariant(h));
    p->ResetCache(2);
  }
}

// The cursor is an attribute and is stored in the tree. Any other name is parsed as one inline
// style declaration and goes to the widget only, so the element's style attribute doesn't show the
// change.
void CTavUIHtmlDocument::SetHtmlProperty(const CStr& sId, const CStr& sName, const CStr& sValue) {
  CTavUIDomElement* pElement = GetElement(sId);
  if (pElement == nullptr) return;
  if (sName.CompareNoCase("cursor") == 0) {
    // Stored before it is passed on, because `PassCursorAttrToGUI` reads the attribute, and so
    // does `SetEnabled` later.
    pElement->SetAttribute(haCursor, sValue);
    CStr sIgnored;
    pElement->PassCursorAttrToGUI(sIgnored);
    return;
  }
  CStr sText;
  sText.Format("%s:%s", sName.GetRawString(), sValue.GetRawString());
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUIStyle style, childrenStyle;
  CTavUICSSParser parser;
  TavTermErr err;
  CStr sErr;
  // What the parser puts into `childrenStyle` is not applied here; only the element's own widget
  // changes. Nothing has been written yet at this point, so a declaration that fails to parse has
  // no effect.
  if (!parser.ParseDeclarationBlock(*pStream, false, true, style, childrenStyle, err, sErr)) {
    Soft("SetHtmlProperty: the declaration does not parse");
    return;
  }
  CTavUIElementBase* pWidget = pElement->GetWidget();
  if (pWidget == nullptr) {
    Soft("the element has no widget");
    return;
  }
  // One declaration can set several properties; "padding", for example, sets all four sides, so
  // the whole style is walked.
  for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = style.GetNext(pos);
    pWidget->SetProperty(pPair->m_key, pPair->m_value);
  }
}

TavRect CTavUIHtmlDocument::GetElementPosition(const CStr& sId) {
  CTavUIElementBase* p = GetWidget(sId);
  return p != nullptr ? p->GetPosition() : TavRect();
}

// Lists the sources of the element itself, if it is an image, and of the images below it, joined
// by ", ".
CTavUIHtmlDocument::CStr CTavUIHtmlDocument::GetImageSource(const CStr& sId) {
  CTavUIDomElement* pElement = GetElement(sId);
  if (pElement == nullptr) return CStr();
  CStr sOut;
  if (pElement->GetTag() == htImg) sOut = pElement->GetAttribute(haSrc) + ", ";
  CTavUIDomElement::CList images;
  pElement->GetElementsByTag(htImg, images);
  for (__POSITION* pos = images.GetHeadPosition(); pos != nullptr;) {
    CTavUIDomElement* p = images.GetNext(pos);
    // The element was already added above, so it is skipped here in case the search returns it
    // too.
    if (p != pElement) sOut += p->GetAttribute(haSrc) + ", ";
  }
  // Every entry ends in ", ", so two images give "a.png, b.png, " and cutting two characters
  // leaves "a.png, b.png". With no image the string is empty and must not be cut.
  if (!sOut.IsEmpty()) sOut.Truncate(sOut.GetLength() - 2);
  return sOut;
}

ITavUIElement* CTavUIHtmlDocument::GetElementToUpdateById(const CStr& sId) {
  return GetWidget(sId);
}

void CTavUIHtmlDocument::PassHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) {
  HandleHtmlEvent(sEventId, pEvent, bPassOn);
}

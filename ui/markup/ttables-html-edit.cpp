// Editing the tree while the dialog is open: fragments parsed into the live
// tree, rows inserted and deleted, elements removed, content replaced, the
// markup of a subtree read back; and the change notices of the document.
#include "portable/streams/tav-stream.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-html-pane.h"

namespace {

using CStr = TAV::CStringT<char>;

// The line reported is this helper's own, whichever function calls it, so the text has to tell the
// places apart. Callers go on after it and need their own return or fallback.
void Soft(const char* pszWhat) { TavAssertFailedLine(__FILE__, __LINE__, 0, pszWhat, 0); }

// The tag is read only once the element is known to be a tag, so a text node yields false. Rows
// and cells do not count as table parts.
bool IsTablePart(CTavUIDomElement* p) {
  if (!p->IsTag()) return false;
  const EnHtmlTag e = p->GetTag();
  return e == htTable || e == htThead || e == htTbody || e == htTfoot;
}

}  // namespace

// Shared by the inserting methods: the fragment becomes children of pParent, placed before
// pAnchor, or at the end when pAnchor is null. The parser's own error text stays here; callers
// learn only success or failure, and nothing is rolled back on failure.
bool CTavUIHtmlDocument::ParseInto(CTavUIDomElement* pParent, CTavUIDomElement* pAnchor,
                                   const CStr& sMarkup) {
  // The stream is opened on this copy, which is declared first and so is destroyed after the
  // stream and the parser.
  CStr sText = sMarkup;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUIHtmlParser parser;
  TavHtmlTextRange range;
  TavTermErr err;
  CStr sErr;
  if (!parser.ParseFragment(*pStream, pParent, pAnchor, range, err, sErr)) {
    Soft("the markup fragment does not parse");
    return false;
  }
  return true;
}

// The result is the parent's child count after the insertion, not the position of the new child.
// An element with three children that gains two returns 5; a failure returns -1.
int CTavUIHtmlDocument::AddChild(const CStr& sId, const CStr& sMarkup) {
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr) return -1;
  if (!p->IsContainerGUI()) {
    Soft("AddChild on an element that is no container");
    return -1;
  }
  if (!ParseInto(p, nullptr, sMarkup)) return -1;
  return p->GetNumberOfChildren();
}

int CTavUIHtmlDocument::InsertBefore(const CStr& sParentId, const CStr& sBeforeId,
                                     const CStr& sMarkup) {
  CTavUIDomElement* pParent = GetElement(sParentId);
  if (pParent == nullptr) return -1;
  if (!pParent->IsContainerGUI()) {
    Soft("InsertBefore into an element that is no container");
    return -1;
  }
  CTavUIDomElement* pBefore = GetElementById(sBeforeId);
  // The anchor must be a direct child, a deeper descendant is not enough. A bad anchor does not
  // lose the markup: it is reported and the content goes to the end instead.
  if (pBefore == nullptr || pBefore->GetParent() != pParent) {
    Soft("InsertBefore: the anchor is not a child of the parent");
    return AddChild(sParentId, sMarkup);
  }
  if (!ParseInto(pParent, pBefore, sMarkup)) return -1;
  return pParent->GetNumberOfChildren();
}

int CTavUIHtmlDocument::InsertRow(const CStr& sTableId, int nIndex, const CStr& sMarkup) {
  CTavUIDomElement* p = GetElement(sTableId);
  if (p == nullptr) return -1;
  // Rows go only into a table or one of its sections.
  if (!IsTablePart(p)) {
    Soft("InsertRow on an element that is no table");
    return -1;
  }
  CTavUIDomElementTableGUI table(*p);
  // In a full table the rows live in the body element, so nIndex counts body rows there. Otherwise
  // it counts the children of the element itself.
  CTavUIDomElement* pTarget = table.IsFullTable() ? table.GetTableBody() : p;
  if (pTarget == nullptr) {
    Soft("InsertRow into a full table without a body");
    return -1;
  }
  // An index outside the existing rows means append. With three rows, 0 to 2 insert before that
  // row, while 3 or -1 give a null anchor and add at the end.
  CTavUIDomElement* pAnchor = nIndex >= 0 && nIndex < pTarget->GetNumberOfChildren()
                                  ? pTarget->GetChildAtIndex(nIndex)
                                  : nullptr;
  if (!ParseInto(pTarget, pAnchor, sMarkup)) return -1;
  // The first row of a full table's body lines up with the head.
  if (table.IsFullTable() && pTarget->GetNumberOfChildren() < 2) {
    pTarget->AdjustFullTableColumns(false);
  }
  return pTarget->GetNumberOfChildren();
}

int CTavUIHtmlDocument::DeleteRow(const CStr& sTableId, int nIndex) {
  CTavUIDomElement* p = GetElement(sTableId);
  if (p == nullptr) return -1;
  // Stricter than InsertRow: a head, body or foot element is refused here, only the table itself
  // will do.
  if (!p->IsTag() || p->GetTag() != htTable) {
    Soft("DeleteRow on an element that is no table");
    return -1;
  }
  CTavUIDomElementTableGUI table(*p);
  CTavUIDomElement* pTarget = table.IsFullTable() ? table.GetTableBody() : p;
  if (pTarget == nullptr) {
    Soft("DeleteRow in a full table without a body");
    return -1;
  }
  CTavUIDomElement* pRow = pTarget->GetChildAtIndex(nIndex);
  CStr sErr;
  // The null test has to come first, since an index without a row must not reach the removal. Both
  // failures give -1, so a result of 0 means the last row is gone.
  if (pRow == nullptr ||
      !CTavUIDomElementContainerGUI(*pTarget).RemoveContainedElement(pRow, sErr)) {
    Soft("DeleteRow: no such row");
    return -1;
  }
  return pTarget->GetNumberOfChildren();
}

void CTavUIHtmlDocument::RemoveElement(const CStr& sId) {
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr) return;
  // Removal goes through the parent's container wrapper, so the root, which has no parent, cannot
  // be removed this way.
  CTavUIDomElement* pParent = p->GetParent();
  if (pParent == nullptr) {
    Soft("RemoveElement on an element without a parent");
    return;
  }
  CStr sErr;
  if (!CTavUIDomElementContainerGUI(*pParent).RemoveContainedElement(p, sErr)) {
    Soft("RemoveElement failed");
  }
}

void CTavUIHtmlDocument::ReplaceContent(const CStr& sId, const CStr& sMarkup) {
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr) return;
  if (!p->IsContainerGUI()) {
    Soft("ReplaceContent on an element that is no container");
    return;
  }
  // Only the table element itself is refused; its sections pass and are treated separately below.
  if (p->GetTag() == htTable) {
    Soft("ReplaceContent on a table");
    return;
  }
  ITavUIHtmlHost* pHost = p->GetHtmlHost();
  if (pHost == nullptr) {
    Soft("ReplaceContent on a container without HTML host");
    return;
  }
  const bool bSection = IsTablePart(p);
  CStr sErr;
  // The widgets are taken out while the children still exist, because the loop reaches each widget
  // through its element. The tree nodes are destroyed only after the loop.
  for (int i = 0; i < p->GetNumberOfChildren(); i++) {
    CTavUIDomElement* pChild = p->GetChildAtIndex(i);
    if (bSection) {
      // A section's rows have no widget: their cells sit in its pane.
      CTavUIDomElementContainerGUI(*p).DetachContainedElementGUI(pChild, sErr);
    } else if (pChild->GetWidget() != nullptr) {
      pHost->RemoveHtmlElement(pChild->GetWidget());
    }
  }
  p->RemoveAndDestroyAllChildren();
  // The old content is already gone at this point, so markup that does not parse does not bring it
  // back.
  AddChild(sId, sMarkup);
}

// Joins the markup of the children in order and leaves out the element's own tag. An unknown id
// and an element without children both give an empty string.
CTavUIHtmlDocument::CStr CTavUIHtmlDocument::GetInnerHTML(const CStr& sId) {
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr) return CStr();
  CStr sOut;
  for (int i = 0; i < p->GetNumberOfChildren(); i++) {
    CStr s;
    p->GetChildAtIndex(i)->GetHTML(s);
    sOut += s;
  }
  return sOut;
}

void CTavUIHtmlDocument::AddDomChangeListener(ITavUIDomChangeListener* pListener) {
  if (pListener == nullptr) {
    Soft("a null DOM change listener");
    return;
  }
  m_domChangeListeners.AddTail(CRefCountingPtr<ITavUIDomChangeListener>(pListener));
}

void CTavUIHtmlDocument::RemoveAllDomChangeListeners() { m_domChangeListeners.RemoveAll(); }

void CTavUIHtmlDocument::NotifyDomChange(const CTavUIDomChange& change) {
  if (m_domChangeListeners.IsEmpty()) return;
  // Listeners get this copy, so the notice stays the same for all of them even if one changes the
  // object the caller passed in.
  const CTavUIDomChange copy = change;
  // A copy of the list: a listener may add or remove listeners.
  TAV::CTavList<CRefCountingPtr<ITavUIDomChangeListener>> listeners;
  for (__POSITION* pos = m_domChangeListeners.GetHeadPosition(); pos != nullptr;) {
    listeners.AddTail(m_domChangeListeners.GetNext(pos));
  }
  // The copied list holds references, which keeps a listener alive until its turn. One that is
  // removed during the round is still invoked, and one that is added waits for the next notice.
  for (__POSITION* pos = listeners.GetHeadPosition(); pos != nullptr;) {
    listeners.GetNext(pos)->Invoke(copy);
  }
}

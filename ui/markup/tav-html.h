// tav-html.h: the SimpleDOM element tree of dialog and menu markup.
//
// A parsed markup text is a small object model: a `Document` at the root,
// `TagElement`s with an attribute map (ascending attribute id), composite
// elements that own their children, `TextElement`s, and `ObjectElement`s
// that keep the raw content of `style` and `const` blocks. Every class is a
// template over the element base `TBase`, which derives from
// `IDomElementBase<TBase>`, so the widget (or menu item) side and the tree
// side of an element are one object:
//
//   class CMyBase : public SimpleDOM::IDomElementBase<CMyBase> {};
//   SimpleDOM::Document<CMyBase> doc;
//   auto* pDiv = SimpleDOM::Document<CMyBase>::CreateElement(htDiv);
//   doc.AppendChildElement(pDiv);          // the document owns it now
//   pDiv->SetAttribute(haId, "main");
//   pDiv->RegisterInDocument(sErr);        // doc.GetElementById("main") == pDiv
//
// Ownership: a composite owns its children; the document's id registry,
// `m_pDocument` and `m_pParent` own nothing. The registry never outlives
// what it points at: every operation that takes a subtree out of the tree
// (removal, destruction, emptying) first unregisters every element of that
// subtree that the registry maps to, whatever its parent's id.
//
// `GetHTML` writes markup that the parser (tav-html-parser.h) reads back to
// the same tree: attribute values and texts are escaped ("&", double quote,
// "<", ">"). `ToXmlStringDFS` appends an indented dump, one line per open
// and per end tag.
//
// Failures return false (or null) with a reason in the trailing error text;
// nothing throws. Thread-safety: none; a tree belongs to one thread.
#pragma once

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "ui/markup/tav-html-vocab.h"

namespace SimpleDOM {

template <class TBase> class Element;
template <class TBase> class Document;
template <class TBase> class IDomElementsIterator;
template <class TBase> class IDomSearchCondition;

// The element interface; every operation has a neutral default.
template <class TBase>
class IDomElementBase {
 public:
  using CStr = TAV::CStringT<char>;
  using CElement = Element<TBase>;
  using CDocument = Document<TBase>;
  using CIterHolder = TAV::CTavAutoPtr<IDomElementsIterator<TBase>>;

  virtual CDocument* GetDocument() { return nullptr; }
  virtual bool IsElementRegisterable() { return false; }
  virtual bool RegisterInDocument(CStr& /*sErr*/) { return false; }
  virtual bool UnregisterFromDocument(CStr& /*sErr*/) { return false; }
  virtual CElement* GetParent() const {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0);
    return nullptr;
  }
  virtual bool IsText() const {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0);
    return false;
  }
  virtual bool IsComposite() const {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0);
    return false;
  }
  virtual EnHtmlTag GetTag() const { return htNone; }
  virtual void SetTag(EnHtmlTag) {}
  virtual bool HasAttribute(EnHtmlAttr) const { return false; }
  virtual CStr GetAttribute(EnHtmlAttr) const { return CStr(); }
  virtual void SetAttribute(EnHtmlAttr, CStr) {}
  virtual CStr GetText() const { return CStr(); }
  virtual void SetText(const CStr&) {}
  virtual CStr GetContent() const { return CStr(); }
  virtual void SetContent(const CStr&) {}
  virtual int GetNumberOfChildren() { return 0; }
  virtual CElement* GetFirstChild() { return nullptr; }
  virtual CElement* GetLastChild() { return nullptr; }
  virtual CElement* GetChildAtIndex(int) { return nullptr; }
  virtual int GetIndexOfChild(CElement*) { return -1; }
  virtual bool GetChildrenIterator(CIterHolder&) const { return false; }
  virtual bool FindChildElement(CElement*, CIterHolder&) { return false; }
  virtual bool FindFirstMatchedChild(const IDomSearchCondition<TBase>&, CIterHolder&) {
    return false;
  }
  virtual void AppendChildElement(CElement*) {}
  virtual bool InsertChildElementBefore(CElement*, CElement*, CStr&) { return false; }
  virtual bool RemoveChildElement(CElement*, CStr&) { return false; }
  virtual CElement* RemoveChildElementAt(IDomElementsIterator<TBase>&, CStr&) { return nullptr; }
  virtual bool RemoveAndDestroyChildElementAt(IDomElementsIterator<TBase>&, CStr&) {
    return false;
  }
  virtual void RemoveAndDestroyAllChildren() {}
  virtual bool ComesFromHTML() { return true; }
  virtual void MarkAsHelperElement() {}

  virtual ~IDomElementBase() = default;
};

// Iterator over a list of elements.
template <class TBase>
class IDomElementsIterator {
 public:
  virtual ~IDomElementsIterator() = default;
  virtual bool IsValid() const = 0;
  virtual void Next() = 0;
  virtual void Prev() = 0;
  // REQUIRES: IsValid().
  virtual Element<TBase>* GetElement() = 0;
};

// Predicate for `FindFirstMatchedChild`.
template <class TBase>
class IDomSearchCondition {
 public:
  virtual ~IDomSearchCondition() = default;
  virtual bool IsTrueForElement(Element<TBase>* pElement) const = 0;
};

// Two blanks per level.
inline void AppendIndent(TAV::CStringT<char>& s, int nLevel) {
  for (int i = 0; i < nLevel; i++) s += "  ";
}

// The text with "&", '"', "<" and ">" written as entities, "&" first.
TAV::CStringT<char> HtmlEscapeForOutput(const TAV::CStringT<char>& s);

// Abstract tree node: knows its document and its parent.
template <class TBase>
class Element : public TBase {
 public:
  using CStr = TAV::CStringT<char>;
  using CList = TAV::CTavList<Element*>;

  Document<TBase>* GetDocument() override { return m_pDocument; }
  Element* GetParent() const override { return m_pParent; }
  bool IsText() const override { return false; }
  bool IsComposite() const override { return false; }

  // This element only; descendants keep theirs.
  virtual void SetDocument(Document<TBase>* pDocument) { m_pDocument = pDocument; }
  void GetElementsByTag(EnHtmlTag eTag, CList& list) {
    list.RemoveAll();
    FindElementsByTag(eTag, list);
  }
  virtual bool IsTag() const { return false; }
  // Appends the dump; `nLevel` is left as it was found.
  virtual void ToXmlStringDFS(CStr& /*s*/, int& /*nLevel*/) const {}
  virtual void FindElementsByTag(EnHtmlTag, CList&) {}
  // Replaces `s` by this element's markup.
  virtual void GetHTML(CStr& s) const = 0;
  // Calls `fn` on this element and every descendant, parents first.
  template <class F>
  void ForEachInSubtree(F& fn) {
    fn(this);
    TAV::CTavAutoPtr<IDomElementsIterator<TBase>> pIter;
    if (!this->GetChildrenIterator(pIter)) return;
    for (; pIter->IsValid(); pIter->Next()) pIter->GetElement()->ForEachInSubtree(fn);
  }

  void SetParent(Element* pParent) { m_pParent = pParent; }

 protected:
  Document<TBase>* m_pDocument = nullptr;  // not owned
  Element* m_pParent = nullptr;            // not owned

};

// An element with a tag and attributes, without children.
template <class TBase>
class TagElement : public Element<TBase> {
 public:
  using CStr = TAV::CStringT<char>;
  using CAttrMap = TAV::CRBMap<EnHtmlAttr, CStr>;

  TagElement() : m_mapAttributes(10) {}

  bool IsElementRegisterable() override {
    return this->m_pDocument != nullptr && this->m_pDocument->IsElementRegisterable(this);
  }
  bool RegisterInDocument(CStr& sErr) override {
    if (this->m_pDocument == nullptr) {
      sErr = "cannot register the element in the document: the document reference is not set "
             "in the element";
      return false;
    }
    return this->m_pDocument->RegisterElement(this, sErr);
  }
  bool UnregisterFromDocument(CStr& sErr) override {
    if (this->m_pDocument == nullptr) {
      sErr = "cannot unregister the element in the document: the document reference is not "
             "set in the element";
      return false;
    }
    return this->m_pDocument->UnregisterElement(this, sErr);
  }
  EnHtmlTag GetTag() const override { return m_eTag; }
  void SetTag(EnHtmlTag eTag) override { m_eTag = eTag; }
  bool HasAttribute(EnHtmlAttr eAttr) const override {
    return m_mapAttributes.Lookup(eAttr) != nullptr;
  }
  CStr GetAttribute(EnHtmlAttr eAttr) const override {
    const typename CAttrMap::CPair* p = m_mapAttributes.Lookup(eAttr);
    return p != nullptr ? p->m_value : CStr();
  }
  void SetAttribute(EnHtmlAttr eAttr, CStr sValue) override { m_mapAttributes.SetAt(eAttr, sValue); }
  bool ComesFromHTML() override {
    if (m_eTag == htImg) return true;
    const typename CAttrMap::CPair* p = m_mapAttributes.Lookup(haSrc);
    return p == nullptr || !(p->m_value == "parser");
  }
  void MarkAsHelperElement() override {
    if (m_eTag != htImg) SetAttribute(haSrc, CStr("parser"));
  }

  bool IsTag() const override { return true; }
  void ToXmlStringDFS(CStr& s, int& nLevel) const override {
    AppendTagString(s, nLevel, true);
    AppendTagString(s, nLevel, false);
  }
  void FindElementsByTag(EnHtmlTag eTag, typename Element<TBase>::CList& list) override {
    if (m_eTag == eTag) list.AddTail(this);
  }
  void GetHTML(CStr& s) const override {
    GetOpenTagString(s);
    if (!IsTagSelfClosing(m_eTag)) s.AppendFormat("</%s>", TagName(m_eTag).GetRawString());
  }

  // "<tag name="value" ...>", attributes in ascending id, values escaped.
  void GetOpenTagString(CStr& s) const {
    s.Format("<%s ", TagName(m_eTag).GetRawString());
    for (__POSITION* pos = m_mapAttributes.GetHeadPosition(); pos != nullptr;) {
      const typename CAttrMap::CPair* p = m_mapAttributes.GetNext(pos);
      s.AppendFormat("%s=\"%s\" ", AttributeName(p->m_key).GetRawString(),
                     HtmlEscapeForOutput(p->m_value).GetRawString());
    }
    s.Truncate(s.GetLength() - 1);
    s += ">";
  }
  CStr GetTagString() const {
    CStr s;
    GetOpenTagString(s);
    return s;
  }
  void AppendTagString(CStr& s, int nLevel, bool bOpen) const {
    AppendIndent(s, nLevel);
    if (bOpen) {
      s.AppendFormat("%s\n", GetTagString().GetRawString());
    } else {
      s.AppendFormat("</%s>\n", TagName(m_eTag).GetRawString());
    }
  }
  // Unregisters this element when the registry maps its id to it.
  void UnregisterIfRegistered(CStr& sErr) {
    if (this->m_pDocument == nullptr || !HasAttribute(haId)) return;
    if (this->m_pDocument->GetElementById(GetAttribute(haId)) == this) {
      TagElement::UnregisterFromDocument(sErr);
    }
  }

 protected:
  EnHtmlTag m_eTag = htNone;
  CAttrMap m_mapAttributes;
};

template <class TBase>
class CDomElementListIterator : public IDomElementsIterator<TBase> {
 public:
  using CChildList = TAV::CAutoPtrList<Element<TBase>>;
  explicit CDomElementListIterator(const CChildList& list)
      : m_list(list), m_pos(list.GetHeadPosition()) {}
  bool IsValid() const override { return m_pos != nullptr; }
  void Next() override { m_list.GetNext(m_pos); }
  void Prev() override { m_list.GetPrev(m_pos); }
  Element<TBase>* GetElement() override { return m_list.GetAt(m_pos); }
  __POSITION* GetPos() const { return m_pos; }

 private:
  const CChildList& m_list;
  __POSITION* m_pos;
};

// A tag element that owns an ordered list of children.
template <class TBase>
class CompositeElement : public TagElement<TBase> {
 public:
  using CStr = TAV::CStringT<char>;
  using CElement = Element<TBase>;
  using CIter = CDomElementListIterator<TBase>;
  using CIterHolder = TAV::CTavAutoPtr<IDomElementsIterator<TBase>>;

  CompositeElement() : m_listChildren(10) {}
  ~CompositeElement() override { m_listChildren.RemoveAll(); }

  bool IsComposite() const override { return true; }
  bool RegisterInDocument(CStr& sErr) override {
    if (!TagElement<TBase>::RegisterInDocument(sErr)) return false;
    for (__POSITION* pos = m_listChildren.GetHeadPosition(); pos != nullptr;) {
      CStr sIgnored;
      m_listChildren.GetNext(pos)->RegisterInDocument(sIgnored);
    }
    return true;
  }
  // The result is this element's own; the children are unregistered even
  // when this element has no id, so no descendant stays behind.
  bool UnregisterFromDocument(CStr& sErr) override {
    bool bOk = TagElement<TBase>::UnregisterFromDocument(sErr);
    for (__POSITION* pos = m_listChildren.GetHeadPosition(); pos != nullptr;) {
      CStr sIgnored;
      Document<TBase>::UnregisterSubtree(m_listChildren.GetNext(pos), sIgnored);
    }
    return bOk;
  }
  int GetNumberOfChildren() override { return static_cast<int>(m_listChildren.GetCount()); }
  CElement* GetFirstChild() override {
    return m_listChildren.IsEmpty() ? nullptr : static_cast<CElement*>(m_listChildren.GetHead());
  }
  CElement* GetLastChild() override {
    return m_listChildren.IsEmpty() ? nullptr : static_cast<CElement*>(m_listChildren.GetTail());
  }
  CElement* GetChildAtIndex(int n) override {
    if (n < 0) return nullptr;
    __POSITION* pos = m_listChildren.FindIndex(static_cast<size_t>(n));
    return pos != nullptr ? static_cast<CElement*>(m_listChildren.GetAt(pos)) : nullptr;
  }
  int GetIndexOfChild(CElement* pChild) override {
    int n = 0;
    for (__POSITION* pos = m_listChildren.GetHeadPosition(); pos != nullptr; n++) {
      if (m_listChildren.GetNext(pos) == pChild) return n;
    }
    return -1;
  }
  bool GetChildrenIterator(CIterHolder& holder) const override {
    holder.Attach(new CIter(m_listChildren));
    return true;
  }
  bool FindChildElement(CElement* pElement, CIterHolder& holder) override {
    TAV::CTavAutoPtr<CIter> pIter(new CIter(m_listChildren));
    for (; pIter->IsValid(); pIter->Next()) {
      if (pIter->GetElement() == pElement) {
        holder.Attach(pIter.Detach());
        return true;
      }
    }
    return false;
  }
  bool FindFirstMatchedChild(const IDomSearchCondition<TBase>& cond,
                             CIterHolder& holder) override {
    TAV::CTavAutoPtr<CIter> pIter(new CIter(m_listChildren));
    for (; pIter->IsValid(); pIter->Next()) {
      if (cond.IsTrueForElement(pIter->GetElement())) {
        holder.Attach(pIter.Detach());
        return true;
      }
    }
    return false;
  }
  void AppendChildElement(CElement* pChild) override {
    Adopt_(pChild);
    TAV::CTavAutoPtr<CElement> p(pChild);
    m_listChildren.AddTail(p);
  }
  bool InsertChildElementBefore(CElement* pNew, CElement* pExisting, CStr& sErr) override {
    CIterHolder holder;
    if (!FindChildElement(pExisting, holder)) {
      sErr = "Existing element not found element among children";
      return false;
    }
    Adopt_(pNew);
    TAV::CTavAutoPtr<CElement> p(pNew);
    m_listChildren.InsertBefore(static_cast<CIter*>(static_cast<IDomElementsIterator<TBase>*>(
                                                        holder))->GetPos(), p);
    return true;
  }
  bool RemoveChildElement(CElement* pElement, CStr& sErr) override {
    CIterHolder holder;
    if (!FindChildElement(pElement, holder)) {
      sErr = "Element to be removed not found among children";
      return false;
    }
    return this->RemoveChildElementAt(*holder, sErr) != nullptr;
  }
  // The element and every registered element of its subtree leave the
  // registry; the element itself goes to the caller.
  CElement* RemoveChildElementAt(IDomElementsIterator<TBase>& iter, CStr& sErr) override {
    __POSITION* pos = static_cast<CIter&>(iter).GetPos();
    CElement* pElement = m_listChildren.GetAt(pos);
    if (pElement->IsElementRegisterable()) pElement->UnregisterFromDocument(sErr);
    CStr sIgnored;
    Document<TBase>::UnregisterSubtree(pElement, sIgnored);
    m_listChildren.GetAt(pos).Detach();
    m_listChildren.RemoveAt(pos);
    return pElement;
  }
  bool RemoveAndDestroyChildElementAt(IDomElementsIterator<TBase>& iter, CStr& sErr) override {
    CElement* pElement = RemoveChildElementAt(iter, sErr);
    delete pElement;
    return true;
  }
  // Every child leaves the registry with its subtree before it is destroyed.
  void RemoveAndDestroyAllChildren() override {
    for (__POSITION* pos = m_listChildren.GetHeadPosition(); pos != nullptr;) {
      CStr sIgnored;
      Document<TBase>::UnregisterSubtree(m_listChildren.GetNext(pos), sIgnored);
    }
    m_listChildren.RemoveAll();
  }

  void ToXmlStringDFS(CStr& s, int& nLevel) const override {
    this->AppendTagString(s, nLevel, true);
    nLevel++;
    for (__POSITION* pos = m_listChildren.GetHeadPosition(); pos != nullptr;) {
      m_listChildren.GetNext(pos)->ToXmlStringDFS(s, nLevel);
    }
    nLevel--;
    this->AppendTagString(s, nLevel, false);
  }
  void FindElementsByTag(EnHtmlTag eTag, typename CElement::CList& list) override {
    TagElement<TBase>::FindElementsByTag(eTag, list);
    for (__POSITION* pos = m_listChildren.GetHeadPosition(); pos != nullptr;) {
      m_listChildren.GetNext(pos)->FindElementsByTag(eTag, list);
    }
  }
  void GetHTML(CStr& s) const override {
    this->GetOpenTagString(s);
    for (__POSITION* pos = m_listChildren.GetHeadPosition(); pos != nullptr;) {
      CStr sChild;
      m_listChildren.GetNext(pos)->GetHTML(sChild);
      s += sChild;
    }
    if (!IsTagSelfClosing(this->m_eTag)) s.AppendFormat("</%s>", TagName(this->m_eTag).GetRawString());
  }

 protected:
  void DestroyChildren_() { m_listChildren.RemoveAll(); }

 private:
  void Adopt_(CElement* pChild) {
    pChild->SetParent(this);
    pChild->SetDocument(this->m_pDocument);
  }

  TAV::CAutoPtrList<CElement> m_listChildren;
};

// A run of text.
template <class TBase>
class TextElement : public Element<TBase> {
 public:
  using CStr = TAV::CStringT<char>;
  bool IsText() const override { return true; }
  CStr GetText() const override { return m_strText; }
  void SetText(const CStr& s) override { m_strText = s; }
  void ToXmlStringDFS(CStr& s, int& nLevel) const override {
    AppendIndent(s, nLevel);
    s += m_strText;
    s += "\n";
  }
  void GetHTML(CStr& s) const override { s = HtmlEscapeForOutput(m_strText); }

 private:
  CStr m_strText;
};

// A tag element holding its content as one raw string (`style`, `const`).
template <class TBase>
class ObjectElement : public TagElement<TBase> {
 public:
  using CStr = TAV::CStringT<char>;
  CStr GetContent() const override { return m_strContent; }
  void SetContent(const CStr& s) override { m_strContent = s; }

 private:
  CStr m_strContent;
};

// The root of a parsed markup text, with the registry of elements by id.
template <class TBase>
class Document : public CompositeElement<TBase> {
 public:
  using CStr = TAV::CStringT<char>;
  using CElement = Element<TBase>;

  Document() : m_mapIds(17, 0.75f, 0.25f, 2.25f, 10) { this->m_pDocument = this; }
  ~Document() override {
    m_mapIds.RemoveAll();
    this->DestroyChildren_();
  }

  // An unattached element of the kind its tag asks for.
  static CElement* CreateElement(EnHtmlTag eTag) {
    CElement* p;
    if (IsObjectElementTag(eTag)) {
      p = new ObjectElement<TBase>;
    } else if (IsLeafElementTag(eTag)) {
      p = new TagElement<TBase>;
    } else {
      p = new CompositeElement<TBase>;
    }
    p->SetTag(eTag);
    return p;
  }
  static CElement* CreateTextElement(const CStr& sText) {
    CElement* p = new TextElement<TBase>;
    p->SetText(sText);
    return p;
  }

  virtual bool IsElementRegisterable(TagElement<TBase>* pElement) {
    return pElement->HasAttribute(haId);
  }
  virtual bool RegisterElement(TagElement<TBase>* pElement, CStr& sErr) {
    if (!pElement->HasAttribute(haId)) {
      sErr.Format("cannot register the element <%s> in document because it has no id attribute",
                  TagName(pElement->GetTag()).GetRawString());
      return false;
    }
    CStr sId = pElement->GetAttribute(haId);
    if (GetElementById(sId) != nullptr) {
      sErr.Format("duplicate element ID in document '%s'", sId.GetRawString());
      return false;
    }
    m_mapIds[sId] = pElement;
    return true;
  }
  virtual bool UnregisterElement(TagElement<TBase>* pElement, CStr& sErr) {
    if (!pElement->HasAttribute(haId)) {
      sErr.Format("cannot unregister the element <%s> in document because it has no id "
                  "attribute", TagName(pElement->GetTag()).GetRawString());
      return false;
    }
    if (!m_mapIds.RemoveKey(pElement->GetAttribute(haId))) {
      sErr.Format("cannot unregister the element <%s> because it hasn't been registered in the "
                  "document", TagName(pElement->GetTag()).GetRawString());
      return false;
    }
    return true;
  }
  virtual CElement* GetElementById(const CStr& sId) {
    CElement* p = nullptr;
    return m_mapIds.Lookup(sId, p) ? p : nullptr;
  }
  virtual bool HasConst(const CStr& /*sName*/) const { return false; }
  virtual CStr GetConstContent(const CStr& /*sName*/) const { return CStr(); }

  // Empties the registry, then destroys every child; tag and attributes stay.
  void Cleanup() {
    m_mapIds.RemoveAll();
    this->RemoveAndDestroyAllChildren();
  }
  void GetHTML(CStr& s) const override {
    CompositeElement<TBase>::GetHTML(s);
    s = CStr("<!doctype html>") + s;
  }
  // The number of ids registered, and each (id, element) pair.
  int GetRegisteredCount() const { return static_cast<int>(m_mapIds.GetCount()); }
  template <class F>
  void ForEachRegistered(F& fn) const {
    for (__POSITION* pos = m_mapIds.GetStartPosition(); pos != nullptr;) {
      const auto* p = m_mapIds.GetNext(pos);
      fn(p->m_key, p->m_value);
    }
  }

  // Takes every element of the subtree that the registry maps to out of
  // it: first through `UnregisterElement` (so an override sees each one),
  // then any entry still pointing into the subtree (an id changed after
  // registration) is dropped.
  static void UnregisterSubtree(CElement* pRoot, CStr& sErr) {
    Document* pDoc = pRoot->GetDocument();
    if (pDoc == nullptr) return;
    TAV::CTavMap<CElement*, bool> subtree;
    auto fn = [&](CElement* p) {
      subtree[p] = true;
      if (p->IsTag()) static_cast<TagElement<TBase>*>(p)->UnregisterIfRegistered(sErr);
    };
    pRoot->ForEachInSubtree(fn);
    for (__POSITION* pos = pDoc->m_mapIds.GetStartPosition(); pos != nullptr;) {
      __POSITION* posHere = pos;
      CElement* p = pDoc->m_mapIds.GetNextValue(pos);
      if (subtree.Lookup(p) != nullptr) pDoc->m_mapIds.RemoveAtPos(posHere);
    }
  }

 private:
  TAV::CTavMap<CStr, CElement*> m_mapIds;  // not owning
};

// A document that keeps the content of its `const` blocks by their `name`
// (a later block of a name replaces an earlier one); `const` elements are
// not in the id registry. The dialog and menu documents derive from it.
template <class TBase>
class ConstDocument : public Document<TBase> {
 public:
  using CStr = TAV::CStringT<char>;

  bool IsElementRegisterable(TagElement<TBase>* p) override {
    return p->GetTag() == htConst || Document<TBase>::IsElementRegisterable(p);
  }
  bool RegisterElement(TagElement<TBase>* p, CStr& sErr) override {
    if (p->GetTag() != htConst) return Document<TBase>::RegisterElement(p, sErr);
    if (!p->HasAttribute(haName)) {
      sErr = "<const> should have a name";
      return false;
    }
    m_consts[p->GetAttribute(haName)] = p->GetContent();
    return true;
  }
  bool UnregisterElement(TagElement<TBase>* p, CStr& sErr) override {
    if (p->GetTag() != htConst) return Document<TBase>::UnregisterElement(p, sErr);
    if (!p->HasAttribute(haName)) {
      sErr = "<const> should have a name";
      return false;
    }
    m_consts.RemoveKey(p->GetAttribute(haName));
    return true;
  }
  bool HasConst(const CStr& sName) const override { return m_consts.Lookup(sName) != nullptr; }
  CStr GetConstContent(const CStr& sName) const override {
    const auto* p = m_consts.Lookup(sName);
    return p != nullptr ? p->m_value : CStr();
  }
  void RemoveAllConsts() { m_consts.RemoveAll(); }

 private:
  TAV::CTavMap<CStr, CStr> m_consts;
};

}  // namespace SimpleDOM


// Element tree: the markup writer and its round trip through the parser,
// the id registry across inserting, removing and destroying subtrees, the
// child operations, and the vocabulary.
#include <gtest/gtest.h>

#include "dom-test-base.h"

namespace {

using CStr = TAV::CStringT<char>;

TEST(HtmlDom, GetHTMLWritesMarkup) {
  TestDocument doc;
  ASSERT_STREQ(ParseToDump("<html><body></body></html>", doc),
               "<html>\n  <body>\n  </body>\n</html>\n");
  CStr s;
  doc.GetHTML(s);
  EXPECT_STREQ(s, "<!doctype html><html><body></body></html>");

  TestDocument doc2;
  ParseToDump("<div><input type=\"x\"><br><p value=\"\">a &amp; \"b\" &lt;c&gt;</p></div>", doc2);
  doc2.GetFirstChild()->GetHTML(s);
  EXPECT_STREQ(s, "<input type=\"x\">");
  doc2.GetHTML(s);
  EXPECT_STREQ(s,
               "<!doctype html><div><input type=\"x\"><br>"
               "<p value=\"\">a &amp; &quot;b&quot; &lt;c&gt;</p></div>");
}

// Values with quotes, ampersands and "<" used to be written raw, so the
// markup did not parse back.
TEST(HtmlDom, RoundTripKeepsValuesAndTexts) {
  const char* const kValues[] = {
      "say \"hi\"", "it's", "a & b", "&amp;lt;", "1 < 2 > 0", "\"'<>&", " padded ", "&nbsp;",
  };
  for (const char* pszValue : kValues) {
    TestDocument doc;
    doc.SetTag(htDiv);
    TestElement* pP = TestDocument::CreateElement(htP);
    doc.AppendChildElement(pP);
    pP->SetAttribute(haValue, pszValue);
    pP->SetAttribute(haId, pszValue);
    CStr sErr;
    ASSERT_TRUE(pP->RegisterInDocument(sErr)) << sErr;
    CStr sTrimmed(pszValue);
    sTrimmed.Trim();
    pP->AppendChildElement(TestDocument::CreateTextElement(sTrimmed));

    CStr sMarkup;
    doc.GetHTML(sMarkup);
    TestDocument doc2;
    CStr sDump = ParseToDump(sMarkup, doc2);
    EXPECT_STREQ(sDump, DumpOf(doc)) << pszValue << " via " << sMarkup.GetRawString();
    TestElement* pBack = doc2.GetElementById(pszValue);
    ASSERT_NE(pBack, nullptr) << pszValue;
    EXPECT_STREQ(pBack->GetAttribute(haValue), pszValue);
    EXPECT_STREQ(pBack->GetFirstChild()->GetText(), sTrimmed);
  }
}

TEST(HtmlDom, DumpOfDivWithBr) {
  TestDocument doc;
  doc.SetTag(htDiv);
  doc.AppendChildElement(TestDocument::CreateElement(htBr));
  CStr s("x\n");
  int nLevel = 0;
  doc.ToXmlStringDFS(s, nLevel);
  EXPECT_STREQ(s, "x\n<div>\n  <br>\n  </br>\n</div>\n");
  EXPECT_EQ(nLevel, 0);
}

TEST(HtmlDom, RegistryRules) {
  TestDocument doc;
  doc.SetTag(htDiv);
  TestElement* pNoId = TestDocument::CreateElement(htDiv);
  doc.AppendChildElement(pNoId);
  TestElement* pChild = TestDocument::CreateElement(htP);
  pNoId->AppendChildElement(pChild);
  pChild->SetAttribute(haId, "c");
  CStr sErr;
  EXPECT_FALSE(pNoId->RegisterInDocument(sErr));
  EXPECT_STREQ(sErr, "cannot register the element <div> in document because it has no id attribute");
  EXPECT_EQ(doc.GetElementById("c"), nullptr);
  EXPECT_EQ(doc.GetRegisteredCount(), 0);

  EXPECT_TRUE(pChild->RegisterInDocument(sErr));
  EXPECT_FALSE(pChild->RegisterInDocument(sErr));
  EXPECT_STREQ(sErr, "duplicate element ID in document 'c'");
  EXPECT_EQ(doc.GetElementById("c"), pChild);
  EXPECT_EQ(doc.GetElementById("missing"), nullptr);
  EXPECT_EQ(doc.GetRegisteredCount(), 1);

  EXPECT_TRUE(pChild->UnregisterFromDocument(sErr));
  EXPECT_FALSE(pChild->UnregisterFromDocument(sErr));
  EXPECT_STREQ(sErr, "cannot unregister the element <p> because it hasn't been registered in the document");
  EXPECT_FALSE(pNoId->UnregisterFromDocument(sErr));
  EXPECT_STREQ(sErr, "cannot unregister the element <div> in document because it has no id attribute");

  TAV::CTavAutoPtr<TestElement> pLoose(TestDocument::CreateElement(htP));
  pLoose->SetAttribute(haId, "x");
  EXPECT_FALSE(pLoose->RegisterInDocument(sErr));
  EXPECT_STREQ(sErr, "cannot register the element in the document: the document reference is not set in the element");
}

// Ids under a parent without an id used to stay registered after the
// subtree was removed or destroyed; a lookup then reached freed memory.
TEST(HtmlDom, RegistryForgetsRemovedAndDestroyedSubtrees) {
  TestDocument doc;
  ASSERT_STREQ(ParseToDump("<div id=\"root\"><div><p id=\"a\"><b id=\"b\">x</b></p></div>"
                           "<div id=\"keep\"><i id=\"c\"></i></div><span><u id=\"d\"></u></span></div>",
                           doc).Left(5), "<div ");
  EXPECT_EQ(doc.GetRegisteredCount(), 6);

  // Removed: the detached subtree leaves the registry, then is destroyed.
  CStr sErr;
  TAV::CTavAutoPtr<TestElement> pDetached(doc.GetChildAtIndex(0));
  ASSERT_TRUE(doc.RemoveChildElement(pDetached, sErr));
  EXPECT_EQ(pDetached->GetParent(), &doc);
  EXPECT_EQ(doc.GetElementById("a"), nullptr);
  EXPECT_EQ(doc.GetElementById("b"), nullptr);
  pDetached.Free();
  EXPECT_EQ(doc.GetElementById("b"), nullptr);

  // Destroyed through an iterator.
  TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTestDomBase>> pIter;
  ASSERT_TRUE(doc.FindChildElement(doc.GetChildAtIndex(0), pIter));
  EXPECT_TRUE(doc.RemoveAndDestroyChildElementAt(*pIter, sErr));
  EXPECT_EQ(doc.GetElementById("keep"), nullptr);
  EXPECT_EQ(doc.GetElementById("c"), nullptr);

  // An id changed after registration does not keep a stale entry either.
  TestElement* pU = doc.GetElementById("d");
  ASSERT_NE(pU, nullptr);
  pU->SetAttribute(haId, "d2");
  EXPECT_TRUE(pU->RegisterInDocument(sErr));
  doc.RemoveAndDestroyAllChildren();
  EXPECT_EQ(doc.GetElementById("d"), nullptr);
  EXPECT_EQ(doc.GetElementById("d2"), nullptr);
  EXPECT_EQ(doc.GetRegisteredCount(), 1);  // the root keeps its own id
  EXPECT_EQ(doc.GetElementById("root"), &doc);

  // A new element may take a freed id.
  TestElement* pNew = TestDocument::CreateElement(htP);
  doc.AppendChildElement(pNew);
  pNew->SetAttribute(haId, "a");
  EXPECT_TRUE(pNew->RegisterInDocument(sErr)) << sErr;
  doc.Cleanup();
  EXPECT_EQ(doc.GetRegisteredCount(), 0);
  EXPECT_EQ(doc.GetTag(), htDiv);
}

TEST(HtmlDom, ChildOperations) {
  TestDocument doc;
  ParseToDump("<tr><td id=\"1\"></td><td id=\"2\"><td id=\"3\"></td></td></tr>", doc);
  EXPECT_EQ(doc.GetChildAtIndex(-1), nullptr);
  EXPECT_EQ(doc.GetChildAtIndex(2), nullptr);
  TestElement* pFirst = doc.GetChildAtIndex(0);
  TestElement* pSecond = doc.GetChildAtIndex(1);
  EXPECT_EQ(doc.GetIndexOfChild(pSecond), 1);
  EXPECT_EQ(doc.GetIndexOfChild(&doc), -1);

  TestElement::CList list;
  pSecond->GetElementsByTag(htTd, list);
  ASSERT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.GetHead(), pSecond);

  CStr sErr;
  TAV::CTavAutoPtr<TestElement> pNotChild(TestDocument::CreateElement(htTd));
  TAV::CTavAutoPtr<TestElement> pNew(TestDocument::CreateElement(htTd));
  EXPECT_FALSE(doc.InsertChildElementBefore(pNew, pNotChild, sErr));
  EXPECT_STREQ(sErr, "Existing element not found element among children");
  EXPECT_FALSE(doc.RemoveChildElement(pNotChild, sErr));
  EXPECT_STREQ(sErr, "Element to be removed not found among children");
  EXPECT_EQ(doc.GetNumberOfChildren(), 2);

  TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTestDomBase>> pIter;
  ASSERT_TRUE(doc.GetChildrenIterator(pIter));
  ASSERT_TRUE(pIter->IsValid());
  EXPECT_EQ(pIter->GetElement(), pFirst);
  pIter->Next();
  EXPECT_EQ(pIter->GetElement(), pSecond);
  pIter->Next();
  EXPECT_FALSE(pIter->IsValid());
}

TEST(HtmlDom, HelperMark) {
  TAV::CTavAutoPtr<TestElement> pImg(TestDocument::CreateElement(htImg));
  pImg->MarkAsHelperElement();
  EXPECT_TRUE(pImg->ComesFromHTML());
  EXPECT_FALSE(pImg->HasAttribute(haSrc));
  TAV::CTavAutoPtr<TestElement> pDiv(TestDocument::CreateElement(htDiv));
  EXPECT_TRUE(pDiv->ComesFromHTML());
  pDiv->MarkAsHelperElement();
  EXPECT_FALSE(pDiv->ComesFromHTML());
  EXPECT_STREQ(pDiv->GetAttribute(haSrc), "parser");
}

TEST(HtmlDom, ElementKindsByTag) {
  TAV::CTavAutoPtr<TestElement> pStyle(TestDocument::CreateElement(htStyle));
  pStyle->SetContent("x");
  EXPECT_STREQ(pStyle->GetContent(), "x");
  EXPECT_FALSE(pStyle->IsComposite());
  TAV::CTavAutoPtr<TestElement> pInput(TestDocument::CreateElement(htInput));
  EXPECT_TRUE(pInput->IsComposite());
  TAV::CTavAutoPtr<TestElement> pBr(TestDocument::CreateElement(htBr));
  EXPECT_FALSE(pBr->IsComposite());
  EXPECT_TRUE(pBr->IsTag());
}

TEST(HtmlVocabulary, EveryIdMapsBackToItself) {
  for (int n = 1; n <= htLast; n++) {
    EnHtmlTag e = static_cast<EnHtmlTag>(n);
    EXPECT_FALSE(SimpleDOM::TagName(e).IsEmpty()) << n;
    EXPECT_EQ(SimpleDOM::TagByName(SimpleDOM::TagName(e)), e) << n;
  }
  for (int n = 1; n <= haLast; n++) {
    EnHtmlAttr e = static_cast<EnHtmlAttr>(n);
    EXPECT_EQ(SimpleDOM::AttributeByName(SimpleDOM::AttributeName(e)), e) << n;
  }
  EXPECT_EQ(htLast, 51);
  EXPECT_EQ(haLast, 50);
  EXPECT_STREQ(SimpleDOM::TagName(htListViewHeader), "tav - listview - header");
  EXPECT_STREQ(SimpleDOM::AttributeName(haDelimiterWidth), "delimiter_width");
  EXPECT_EQ(SimpleDOM::TagByName("DIV"), htNone);
  EXPECT_EQ(SimpleDOM::TagByName(""), htNone);
  EXPECT_EQ(SimpleDOM::AttributeByName(""), haNone);
  EXPECT_TRUE(SimpleDOM::TagName(htNone).IsEmpty());
  EXPECT_TRUE(SimpleDOM::AttributeName(haNone).IsEmpty());
  EXPECT_TRUE(SimpleDOM::AttributeName(haPrivate1).IsEmpty());
  EXPECT_TRUE(SimpleDOM::AttributeName(haPrivate2).IsEmpty());
}

TEST(HtmlVocabulary, TagClasses) {
  struct Class {
    const char* pszName;
    bool (*pfn)(EnHtmlTag);
    const char* pszMembers;  // the members, blank-separated
  };
  const Class kClasses[] = {
      {"self-closing", SimpleDOM::IsTagSelfClosing,
       "!doctype input source img vsplitter hsplitter dialogmark br hr"},
      {"object", SimpleDOM::IsObjectElementTag, "style const"},
      {"leaf", SimpleDOM::IsLeafElementTag, "source img vsplitter hsplitter br hr"},
      {"container", SimpleDOM::IsGuiContainerElementTag,
       "body table thead tbody tfoot tr th td fieldset a details summary h1 h2 h3 h4 h5 h6 b i "
       "u em form div span p"},
      {"block", SimpleDOM::IsBlockElementTag,
       "body table fieldset details summary hr h1 h2 h3 h4 h5 h6 form div p hsplitter"},
  };
  for (const Class& c : kClasses) {
    CStr sMembers = CStr(" ") + c.pszMembers + " ";
    EXPECT_FALSE(c.pfn(htNone)) << c.pszName;
    for (int n = 1; n <= htLast; n++) {
      EnHtmlTag e = static_cast<EnHtmlTag>(n);
      bool bListed = sMembers.Find(CStr(" ") + SimpleDOM::TagName(e) + " ") >= 0;
      EXPECT_EQ(c.pfn(e), bListed) << c.pszName << ": " << SimpleDOM::TagName(e).GetRawString();
    }
  }
}

}  // namespace

namespace {

// A document that overrides `UnregisterElement` (as the dialog document
// does) hears of every element that leaves the registry with a subtree.
class CCountingDocument : public TestDocument {
 public:
  bool UnregisterElement(SimpleDOM::TagElement<CTestDomBase>* pElement,
                         TAV::CStringT<char>& sErr) override {
    m_sSeen += pElement->GetAttribute(haId) + " ";
    return TestDocument::UnregisterElement(pElement, sErr);
  }
  TAV::CStringT<char> m_sSeen;
};

TEST(HtmlDom, SubtreeUnregistrationReachesTheOverride) {
  CCountingDocument doc;
  ASSERT_STREQ(ParseToDump("<div><span><p id=\"a\"></p><b><i id=\"b\"></i></b></span></div>", doc)
                   .Left(5),
               "<div>");
  doc.RemoveAndDestroyAllChildren();
  EXPECT_STREQ(doc.m_sSeen, "a b ");
  EXPECT_EQ(doc.GetRegisteredCount(), 0);
}

}  // namespace

// The element base: counting, tree links, texts by id and the life cycle.
#include <gtest/gtest.h>

#include "portable/streams/tav-localize.h"
#include "testsupport/assert-capture.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CAssertCapture;
using zemo::test::CTestElement;
using zemo::test::CTestPane;

// Counts its own destruction.
class CCountedElement : public CTestElement {
 public:
  // The counter is borrowed, not owned: the test's int must outlive the element, since the
  // destructor writes through this pointer.
  explicit CCountedElement(int* pDeleted) : m_pDeleted(pDeleted) {}
  ~CCountedElement() override { ++*m_pDeleted; }

 private:
  int* m_pDeleted;
};

TEST(CTavUIElementBaseTest, CountStartsAtZeroAndLastReleaseDestroys) {
  int nDeleted = 0;
  // The raw pointer is kept beside the smart pointer so the count can be read directly. sp takes
  // it from 0 to 1, so AddRef answers 2 and Release 1. Leaving the inner scope drops the last
  // reference, and only then does nDeleted become 1.
  auto* p = new CCountedElement(&nDeleted);
  {
    CRefCountingPtr<ITavUIElement> sp(p);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(nDeleted, 0);
  }
  EXPECT_EQ(nDeleted, 1);
}

TEST(CTavUIElementBaseTest, TreeLevelsAndTop) {
  CRefCountingPtr<CTestPane> spRoot(new CTestPane());
  CRefCountingPtr<CTestPane> spMiddle(new CTestPane());
  CRefCountingPtr<CTestElement> spLeaf(new CTestElement());
  spRoot->AddElement(spMiddle);
  spMiddle->AddElement(spLeaf);
  EXPECT_EQ(spRoot->GetTreeLevel(), 0);
  // Levels count the parent links above an element: the root has none, spMiddle has one and spLeaf
  // has two.
  EXPECT_EQ(spLeaf->GetTreeLevel(), 2);
  EXPECT_EQ(TavUIGetTopParentElement(spLeaf), spRoot);
  EXPECT_EQ(TavUIGetTopParentElement(spRoot), spRoot);
  // The links are cut while the three elements are still alive. An element destroyed with its
  // parent link set raises the assertion that DestroyedWithParentLinkIsSoftAssertion checks.
  spRoot->DisconnectChildren();
  spMiddle->DisconnectChildren();
}

TEST(CTavUIElementBaseTest, SetParentWithTheCurrentParentResetsNothing) {
  CRefCountingPtr<CTestPane> spRoot(new CTestPane());
  CRefCountingPtr<CTestElement> spLeaf(new CTestElement());
  spRoot->AddElement(spLeaf);
  // The pane has to be valid first, otherwise IsUptodate could not show that the repeated
  // SetParentElement left the layout alone.
  spRoot->UpdateLayout(TavRect(0, 0, 10, 10), true);
  // Taken after AddElement and UpdateLayout, so whatever those two calls added to the counter does
  // not disturb the comparison.
  const int nBefore = spRoot->m_nLayoutChanged;
  spLeaf->SetParentElement(spRoot);
  EXPECT_EQ(spRoot->m_nLayoutChanged, nBefore);
  EXPECT_TRUE(spRoot->IsUptodate());
  spRoot->DisconnectChildren();
}

TEST(CTavUIElementBaseTest, DestroyedWithParentLinkIsSoftAssertion) {
  CAssertCapture capture;
  CRefCountingPtr<CTestPane> spRoot(new CTestPane());
  {
    // The parent is handed to the constructor and the link is not cleared afterwards, so the end
    // of this scope destroys the leaf while it still points to spRoot.
    CRefCountingPtr<CTestElement> spLeaf(new CTestElement(spRoot));
  }
  ASSERT_EQ(capture.Exprs().size(), 1u);
  EXPECT_EQ(capture.Exprs()[0], "m_pParentElement==NULL");
  EXPECT_EQ(capture.Levels()[0], 0);
}

int g_nTranslations = 0;
// Covers three outcomes: 7 has a text, 8 is known but its text is empty, and any other id is
// unknown and answers false. The call counter is a global because the translator is installed as a
// plain function pointer; the fixture resets it before each test.
bool Translate(unsigned int nId, TAV::CStringT<char16_t>& s) {
  g_nTranslations++;
  if (nId == 7) {
    s = u"seven";
    return true;
  }
  if (nId == 8) {
    s = u"";
    return true;
  }
  return false;
}

// Installs Translate around each test. The translator is static state of CTavUIElementBase, so it
// has to be put back or later tests would resolve their ids through it.
class CStringOrIDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pfOld = CTavUIElementBase::GetTextIDTranslator();
    CTavUIElementBase::SetTextIDTranslator(&Translate);
    g_nTranslations = 0;
  }
  void TearDown() override {
    CAssertCapture capture;  // restoring "no translator" is reported
    CTavUIElementBase::SetTextIDTranslator(m_pfOld);
  }
  CTavUIElementBase::TextIdTranslator m_pfOld = nullptr;
};

TEST_F(CStringOrIDTest, TranslationIsAskedOnceWhileKnown) {
  CTavUIElementBase::CStringOrID text(7);
  EXPECT_TRUE(text.GetString() == u"seven");
  EXPECT_TRUE(text.GetString() == u"seven");
  // The second GetString is served from the stored text, so only one call reaches Translate.
  EXPECT_EQ(g_nTranslations, 1);
  CTavUIElementBase::CStringOrID unknown(9);
  EXPECT_TRUE(unknown.GetString().IsEmpty());
  EXPECT_TRUE(unknown.GetString().IsEmpty());
  // A failed lookup is not remembered: both reads of id 9 ask again, which takes the counter from
  // 1 to 3.
  EXPECT_EQ(g_nTranslations, 3);
}

TEST_F(CStringOrIDTest, AssignReportsChangesOfTheResolvedText) {
  CTavUIElementBase::CStringOrID text(TAV::CStringT<char16_t>(u"seven"));
  EXPECT_FALSE(text.SetString(u"seven"));
  // The return value compares resolved texts, not ids. Here false still means that the id was
  // stored, as the next check shows.
  EXPECT_FALSE(text.SetID(7));  // the id translates to the same text
  EXPECT_EQ(text.GetID(), 7u);
  EXPECT_TRUE(text.SetString(u"other"));
  EXPECT_FALSE(CTavUIElementBase::CStringOrID(8).IsEmpty());  // empty translation, still an id
  EXPECT_TRUE(CTavUIElementBase::CStringOrID(0).IsEmpty());
}

TEST(CTavUIElementBaseTest, TextsByIdFromTheStringTable) {
  static const char* const kTexts[] = {"", "300", "Str_UiOk", "&OK"};
  CLocalizedString::InitLocalization(kTexts, 4);
  auto pfOld = CTavUIElementBase::GetTextIDTranslator();
  CTavUIElementBase::SetTextIDTranslator(&QzTranslateIDToString);
  CTavUIElementBase::CStringOrID text(300);
  // The table text is "&OK"; the ampersand is gone from the translated result.
  EXPECT_TRUE(text.GetString() == u"OK");
  CTavUIElementBase::CStringOrID missing(301);
  EXPECT_TRUE(missing.GetString().IsEmpty());
  CAssertCapture capture;  // restoring "no translator" is reported
  CTavUIElementBase::SetTextIDTranslator(pfOld);
}

TEST(CTavUIElementBaseTest, NullTranslatorIsFatalAssertion) {
  CAssertCapture capture;
  auto pfOld = CTavUIElementBase::GetTextIDTranslator();
  CTavUIElementBase::SetTextIDTranslator(nullptr);
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"pfIdTranslator != NULL"}));
  // The null was installed despite the assertion, so resolving an id now reports a second message
  // and gives an empty text instead of calling through the pointer.
  CTavUIElementBase::CStringOrID text(5);
  EXPECT_TRUE(text.GetString().IsEmpty());
  EXPECT_EQ(capture.Exprs().back(), "TAVUI not initialized - SetTextIDTranslator must be called");
  CTavUIElementBase::SetTextIDTranslator(pfOld);
}

TEST(CTavUIElementBaseTest, ValueOnElementWithoutValue) {
  CAssertCapture capture;
  CRefCountingPtr<CTestElement> sp(new CTestElement());
  EXPECT_TRUE(sp->GetValue().IsUndefined());
  sp->SetValue(CTavUIVariant(3));
  // The getter and the setter report once each, both at level 1. The getter ran first, so its
  // message is at index 0.
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1}));
  EXPECT_EQ(capture.Exprs()[0], "FALSE && \"Getting value from element that can not have value\"");
}

TEST(CTavUIElementBaseTest, UninitializeFiresOnlyWhenInitialized) {
  struct CWatch {
    int n = 0;
    bool On(CTavUIEvent* p) {
      if (p->m_nEventCode == 11) n++;
      return false;
    }
  } watch;
  CRefCountingPtr<CTestElement> sp(new CTestElement());
  // The handler keeps a raw pointer to watch. Because watch is declared before sp, it is destroyed
  // after the element that can call it.
  sp->m_OnEvent.AddListener(new CTav1ArgEventHandlerT<CWatch, CTavUIEvent*>(&watch, &CWatch::On));
  sp->Uninitialize(false);
  EXPECT_EQ(watch.n, 0);
  EXPECT_EQ(sp->m_nLayoutChanged, 0);  // nothing was valid: nobody is told
  sp->Initialize();
  // Makes the layout valid, so the following Uninitialize has something to invalidate and
  // m_nLayoutChanged rises from 0 to 1.
  sp->UpdateLayout(TavRect(0, 0, 5, 5), true);
  sp->Uninitialize(false);
  EXPECT_EQ(watch.n, 1);
  EXPECT_EQ(sp->m_nLayoutChanged, 1);
  EXPECT_FALSE(sp->IsInitialized());
  EXPECT_FALSE(sp->IsUptodate());
}

}  // namespace

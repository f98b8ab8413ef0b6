// The child list: insertion, removal, exchange and moves keep one
// reference per child.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/assert-capture.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CAssertCapture;
using zemo::test::CTestElement;

// These tests check the order of a container's children and the references it holds on them. The
// fixture keeps its own counted pointer to each of four elements, so a child taken out of the
// container stays alive and can be inserted again. Order turns the child list into letters for
// comparison, and an assertion capture records failed checks while the test runs on.
class CContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& sp : m_aElements) sp = new CTestElement();
  }
  // The children as letters: A, B, C, D for the four elements.
  std::string Order() const {
    std::string s;
    for (int i = 0; i < m_container.GetCount(); i++) {
      for (int k = 0; k < 4; k++) {
        // A child outside the four adds no letter, and one held twice appears twice.
        if (m_container.GetItem(i) == m_aElements[k]) s += static_cast<char>('A' + k);
      }
    }
    return s;
  }
  void AddABC() {
    // D stays outside, as the element to insert or to miss.
    for (int k = 0; k < 3; k++) m_container.AddElement(m_aElements[k]);
  }
  CRefCountingPtr<CTestElement> m_aElements[4];
  CTavUIContainer m_container;
};

TEST_F(CContainerTest, InsertBefore) {
  AddABC();
  CAssertCapture capture;
  EXPECT_EQ(m_container.InsertBefore(m_aElements[3], m_aElements[0]), 0);
  EXPECT_EQ(Order(), "DABC");
  m_container.RemoveElement(m_aElements[3]);
  // A null reference element means append: the index returned is the old count, 3, and no
  // assertion is raised.
  EXPECT_EQ(m_container.InsertBefore(m_aElements[3], nullptr), 3);
  EXPECT_TRUE(capture.Exprs().empty());
  m_container.RemoveElement(m_aElements[3]);
  CRefCountingPtr<CTestElement> spStranger(new CTestElement());
  // A reference element that is not a child also appends, but raises the "FALSE" assertion.
  EXPECT_EQ(m_container.InsertBefore(m_aElements[3], spStranger), 3);
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"FALSE"}));
  EXPECT_EQ(Order(), "ABCD");
}

TEST_F(CContainerTest, MoveElement) {
  struct {
    const char* pszLabel;
    int nFrom, nTo;
    const char* pszOrder;
  } const aCases[] = {
      {"front to back", 0, 2, "BCA"},
      {"back to front", 2, 0, "CAB"},
      {"no move", 1, 1, "ABC"},
      {"middle to front", 1, 0, "BAC"},
  };
  for (const auto& c : aCases) {
    // The cases share one container, so each starts again from ABC.
    m_container.RemoveAll();
    AddABC();
    // The target is the index after the move: A from 0 to 2 gives BCA.
    m_container.MoveElement(c.nFrom, c.nTo);
    EXPECT_EQ(Order(), c.pszOrder) << c.pszLabel;
  }
}

TEST_F(CContainerTest, ExchangeKeepsOneReferenceEach) {
  CTestElement* pA = new CTestElement();
  CTestElement* pB = new CTestElement();
  m_container.AddElement(pA);  // the container holds the only references
  m_container.AddElement(pB);
  m_container.ExchangeElements(pA, pB);
  EXPECT_EQ(m_container.GetItem(0), pB);
  // AddRef returns the new count, so 2 means the container's single reference plus this one.
  EXPECT_EQ(pA->AddRef(), 2);
  pA->Release();
  EXPECT_EQ(pB->AddRef(), 2);
  pB->Release();

  CAssertCapture capture;
  // The same element twice, a null and a non-child each raise one assertion and leave B in front.
  m_container.ExchangeElements(pA, pA);
  m_container.ExchangeElements(pA, nullptr);
  m_container.ExchangeElements(pA, m_aElements[0]);
  EXPECT_EQ(capture.Exprs().size(), 3u);
  EXPECT_EQ(m_container.GetItem(0), pB);
}

TEST_F(CContainerTest, RemoveElementRemovesTheFirstOccurrenceOnly) {
  AddABC();
  m_container.AddElement(m_aElements[0]);
  m_container.RemoveElement(m_aElements[0]);
  EXPECT_EQ(Order(), "BCA");
  m_container.RemoveElement(m_aElements[3]);  // absent: nothing
  EXPECT_EQ(Order(), "BCA");
  // Three children remain, so index 3 is the first one past the end.
  EXPECT_THROW(m_container.GetItem(3), TAV::CTavInvalidArgException);
  m_container.RemoveAll();
  EXPECT_EQ(m_container.GetCount(), 0);
  EXPECT_EQ(m_aElements[0]->AddRef(), 2);  // only the fixture's pointer holds it
  m_aElements[0]->Release();
}

}  // namespace

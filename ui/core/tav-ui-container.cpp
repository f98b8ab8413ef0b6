// tav-ui-container.cpp: the ordered child list of a container element.
#include "ui/core/tav-ui-container.h"

#include "portable/core/tav-base.h"
#include "ui/core/tav-ui-element.h"

CTavUIContainer::~CTavUIContainer() {}

ITavUIElement* CTavUIContainer::GetItem(int nIndex) const {
  return m_children.GetAt(static_cast<size_t>(nIndex));
}

int CTavUIContainer::AddElement(ITavUIElement* pElement) {
  return static_cast<int>(m_children.Add(CRefCountingPtr<ITavUIElement>(pElement)));
}

int CTavUIContainer::InsertBefore(ITavUIElement* pElement, ITavUIElement* pOther) {
  for (int i = 0; i < m_children.GetSize(); i++) {
    if (m_children[i] == pOther) {
      m_children.InsertAt(static_cast<size_t>(i), CRefCountingPtr<ITavUIElement>(pElement));
      return i;
    }
  }
  if (pOther != nullptr) TAV_ASSERT_EX(false, 0, "FALSE", 0);
  return AddElement(pElement);
}

void CTavUIContainer::RemoveElement(ITavUIElement* pElement) {
  for (int i = 0; i < m_children.GetSize(); i++) {
    if (m_children[i] == pElement) {
      // Hold the child until the entry is gone: its release may reach
      // this container again.
      CRefCountingPtr<ITavUIElement> spHold(m_children[i]);
      m_children.RemoveAt(static_cast<size_t>(i));
      return;
    }
  }
}

void CTavUIContainer::RemoveAll() { m_children.RemoveAll(); }

void CTavUIContainer::ExchangeElements(ITavUIElement* pA, ITavUIElement* pB) {
  if (pA == nullptr || pB == nullptr || pA == pB) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  int nA = -1;
  int nB = -1;
  for (int i = 0; i < m_children.GetSize() && (nA < 0 || nB < 0); i++) {
    if (nA < 0 && m_children[i] == pA) nA = i;
    else if (nB < 0 && m_children[i] == pB) nB = i;
  }
  if (nA < 0 || nB < 0) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  // A byte swap of the two entries: each element keeps its one reference
  // and is never released in between.
  CRefCountingPtr<ITavUIElement>* pData = m_children.GetData();
  ITavUIElement* pFirst = pData[nA].Detach();
  ITavUIElement* pSecond = pData[nB].Detach();
  pData[nA] = pSecond;
  pData[nB] = pFirst;
  pFirst->Release();
  pSecond->Release();
}

void CTavUIContainer::MoveElement(int nFrom, int nTo) {
  if (nFrom == nTo) return;
  CRefCountingPtr<ITavUIElement> spHold(m_children.GetAt(static_cast<size_t>(nFrom)));
  m_children.RemoveAt(static_cast<size_t>(nFrom));
  m_children.InsertAt(static_cast<size_t>(nTo), spHold);
}

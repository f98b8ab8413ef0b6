// tav-ui-element.cpp: identity, tree links, life cycle and texts given by
// string or id of the element base.
#include "ui/core/tav-ui-element.h"

#include "portable/core/tav-base.h"

// Resolves text ids through one class-wide translator, follows and changes the uncounted parent
// links, and takes an element back to its uninitialised state. The translator must be registered
// before a text given by id is first read. Reparenting and uninitialising both go through
// `ResetCache`, so sizes measured under the old state are not kept.
CTavUIElementBase::TextIdTranslator CTavUIElementBase::m_pfTextIdTranslator = nullptr;
bool CTavUIElementBase::m_bDefaultLayoutIsRTL = false;

ITavUIElement* TavUIGetTopParentElement(ITavUIElement* pElement) {
  // A null element skips the loop and comes back as null.
  while (pElement != nullptr && pElement->GetParentElement() != nullptr) {
    pElement = pElement->GetParentElement();
  }
  return pElement;
}

// --- CStringOrID

const TAV::CStringT<char16_t>& CTavUIElementBase::CStringOrID::GetString() const {
  // An id with an empty text counts as not translated yet. Once filled, the text stays, even if
  // another translator is registered later.
  if (m_nId != 0 && m_sText.IsEmpty()) {
    TextIdTranslator pfTranslate = CTavUIElementBase::GetTextIDTranslator();
    TAV_ASSERT_EX(pfTranslate != nullptr, 0,
                  "TAVUI not initialized - SetTextIDTranslator must be called", 1);
    if (pfTranslate != nullptr) {
      // The local string keeps whatever a failing translator wrote out of the cache.
      TAV::CStringT<char16_t> sText;
      if (pfTranslate(m_nId, sText)) m_sText = sText;
    }
  }
  return m_sText;
}

bool CTavUIElementBase::CStringOrID::IsEqualString(const CStringOrID& other) const {
  return GetString().Compare(other.GetString()) == 0 &&
         GetString().GetLength() == other.GetString().GetLength();
}

bool CTavUIElementBase::CStringOrID::Assign(const CStringOrID& other) {
  // Compared before the members are overwritten. Replacing an id that translates to "Open" by the
  // string "Open" returns false, yet the id still becomes 0.
  const bool bChanged = !IsEqualString(other);
  m_nId = other.m_nId;
  m_sText = other.m_sText;
  return bChanged;
}

// --- The element base

CTavUIElementBase::CTavUIElementBase(ITavUIElement* pParent)
    : m_pParentElement(pParent), m_adjustCache(17, 0.75f, 0.25f, 2.25f, 10), m_styleSelector(10) {}

CTavUIElementBase::~CTavUIElementBase() {
  TAV_ASSERT_EX(m_pParentElement == nullptr, 0, "m_pParentElement==NULL", 0);
}

void CTavUIElementBase::SetTextIDTranslator(TextIdTranslator pfIdTranslator) {
  TAV_ASSERT_EX(pfIdTranslator != nullptr, 0, "pfIdTranslator != NULL", 1);
  m_pfTextIdTranslator = pfIdTranslator;
}

bool CTavUIElementBase::GetCursor(CTavUIImage*& pCursor) {
  if (m_pCursor == nullptr) return false;
  pCursor = m_pCursor;
  return true;
}

void CTavUIElementBase::SetCursor(CTavUIImage* pCursor) {
  m_pCursor = pCursor;
  if (m_pCursor != nullptr) m_pCursor->Init();
}

void CTavUIElementBase::SetParentElement(ITavUIElement* pParent) {
  if (pParent == m_pParentElement) return;
  ResetCache(0);  // still tells the old parent
  m_pParentElement = pParent;
  // The new parent is told directly, since this element's own caches were already dropped above.
  if (m_pParentElement != nullptr) m_pParentElement->ResetCache(0);
}

int CTavUIElementBase::GetTreeLevel() const {
  int nLevel = 0;
  for (ITavUIElement* p = m_pParentElement; p != nullptr; p = p->GetParentElement()) nLevel++;
  return nLevel;
}

bool CTavUIElementBase::EnsureInitialized() {
  TAV_ASSERT_EX(false, 0, "FALSE", 0);
  return true;
}

void CTavUIElementBase::Uninitialize(bool) {
  // Fired before the flags are cleared, so listeners still see an initialised element; a repeated
  // call fires nothing.
  if (m_bInitialized) FireSimpleEvent(enEvent_Uninitialized, false);
  ResetCache(0);
  ResetFocusState(false);
  m_bInitialized = false;
  m_bLaidOutVisible = false;
  m_bLayoutValid = false;
  m_bPositionValid = false;
  m_bPreferredSizeValid = false;
  m_bMinSizeValid = false;
  m_bUptodate = false;
  m_nLastEffectiveLayoutDirection = 0;
  m_bHovered = false;
  m_bPressed = false;
}

CTavUIVariant CTavUIElementBase::GetValue() {
  TAV_ASSERT_EX(false, 0, "FALSE && \"Getting value from element that can not have value\"", 1);
  // The assertion only reports, so callers receive a default-constructed variant.
  return CTavUIVariant();
}

void CTavUIElementBase::SetValue(const CTavUIVariant&) {
  TAV_ASSERT_EX(false, 0, "FALSE && \"Getting value from element that can not have value\"", 1);
}

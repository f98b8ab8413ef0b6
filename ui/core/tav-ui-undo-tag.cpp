// tav-ui-undo-tag.cpp: the undo tag, which may hold a counted element.
#include "ui/core/tav-ui-undo-tag.h"

#include "ui/core/tav-ui-element.h"


// Builds, copies and compares undo tags. The type decides which of the key fields counts, and
// equality looks only at the field that the type selects. Copying carries the type and the fields
// together, so a copied element tag refers to the same element.
CTavUIUndoTag::CTavUIUndoTag() : m_type(enNone), m_nValue(0) {}
CTavUIUndoTag::CTavUIUndoTag(int nValue) : m_type(enInt), m_nValue(nValue) {}
CTavUIUndoTag::CTavUIUndoTag(const TAV::CStringT<char16_t>& sText)
    : m_type(enString), m_sText(sText), m_nValue(0) {}
CTavUIUndoTag::CTavUIUndoTag(ITavUIElement* pElement)
    : m_type(enElement), m_nValue(0), m_spElement(pElement) {}
CTavUIUndoTag::CTavUIUndoTag(EnType type) : m_type(type), m_nValue(0) {}
CTavUIUndoTag::CTavUIUndoTag(const CTavUIUndoTag& other)
    : m_type(other.m_type),
      m_sText(other.m_sText),
      m_nValue(other.m_nValue),
      m_spElement(other.m_spElement) {}
CTavUIUndoTag& CTavUIUndoTag::operator=(const CTavUIUndoTag& other) {
  m_type = other.m_type;
  m_sText = other.m_sText;
  m_nValue = other.m_nValue;
  m_spElement = other.m_spElement;
  return *this;
}
CTavUIUndoTag::~CTavUIUndoTag() {}

bool CTavUIUndoTag::operator==(const CTavUIUndoTag& other) const {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case enInt:
      return m_nValue == other.m_nValue;
    case enString:
      return m_sText.GetLength() == other.m_sText.GetLength() &&
             m_sText.Compare(other.m_sText) == 0;
    case enElement:
      // Element tags match by identity: two elements with equal contents are still different
      // subjects.
      return m_spElement == static_cast<ITavUIElement*>(other.m_spElement);
    default:
      // A none tag does not even equal itself, so it cannot be found by comparison.
      return false;
  }
}

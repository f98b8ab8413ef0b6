// tav-ui-element-dump.cpp: the element's HTML table for the element tree
// dump (tav-ui-dump.h writes it).
#include "ui/core/tav-ui-dump.h"
#include "ui/core/tav-ui-element.h"

TAV::CStringT<char16_t> CTavUIElementBase::ToString() const {
  return TavUIDumpElementBase(*this, GetOwnStyle(), m_bPositionValid, m_pBackgroundImage);
}

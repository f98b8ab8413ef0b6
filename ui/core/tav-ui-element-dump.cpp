// tav-ui-element-dump.cpp: the element's HTML table for the element tree
// dump.
#include "ui/core/tav-ui-element.h"

// TODO: the table of the element dump (identity, sizes, style, listeners,
// tooltip and help) is written with the dump itself; until then an element
// describes itself with an empty fragment.
TAV::CStringT<char16_t> CTavUIElementBase::ToString() const { return TAV::CStringT<char16_t>(); }

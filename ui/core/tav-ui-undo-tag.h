// tav-ui-undo-tag.h: `CTavUIUndoTag`, the subject of an undo record.
//
// Every element carries one (`SetUndoTag`); the undo queue keeps one per
// record. A tag is none, an int key, a string key or an element; an element
// tag holds a counted reference to its element. Tags of different types
// are unequal; two none tags are never equal.
//
// The undo data and queue interfaces are declared with the undo queue; the
// element only passes pointers to them.
#pragma once

#include <type_traits>

#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"

class ITavUIElement;
class ITavUIUndoData;
class ITavUIUndoQueue;

class CTavUIUndoTag {
 public:
  using tav_relocatable = std::true_type;

  enum EnType : int { enNone = 0, enInt = 1, enString = 2, enElement = 3 };

  CTavUIUndoTag();
  explicit CTavUIUndoTag(int nValue);
  explicit CTavUIUndoTag(const TAV::CStringT<char16_t>& sText);
  explicit CTavUIUndoTag(ITavUIElement* pElement);
  explicit CTavUIUndoTag(EnType type);
  CTavUIUndoTag(const CTavUIUndoTag& other);
  CTavUIUndoTag& operator=(const CTavUIUndoTag& other);
  ~CTavUIUndoTag();

  bool operator==(const CTavUIUndoTag& other) const;
  bool operator!=(const CTavUIUndoTag& other) const { return !(*this == other); }

  EnType GetType() const { return m_type; }
  const TAV::CStringT<char16_t>& GetText() const { return m_sText; }
  int GetValue() const { return m_nValue; }
  ITavUIElement* GetElement() const { return m_spElement; }

 private:
  EnType m_type;
  TAV::CStringT<char16_t> m_sText;           // key of a string tag
  int m_nValue;                              // key of an int tag
  CRefCountingPtr<ITavUIElement> m_spElement;  // element of an element tag
};

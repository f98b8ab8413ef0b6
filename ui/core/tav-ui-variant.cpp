// tav-ui-variant.cpp: the readings and comparisons of `CTavUIVariant`.
#include "ui/core/tav-ui-variant.h"

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string-util.h"

// Every reading switches on the type tag first, so a scalar or text that does not belong to the
// current type never shows. Compare is built on the readings and converts unlike types to a common
// one, while IsIdentical demands the same tag before it looks at the value. Hash follows the
// value's own type.
const CTavUIVariant CTavUIVariant::varUndefined;
const CTavUIVariant CTavUIVariant::varInherit(CTavUIVariant::enInherited);

CTavUIVariant::CTavUIVariant(const CTavUIVariant& other)
    : m_type(other.m_type), m_sText(other.m_sText) {
  // For the other types the scalar keeps its member initializer, 0.
  if (m_type == enInt || m_type == enBool) m_nValue = other.m_nValue;
}

CTavUIVariant::CTavUIVariant(const char* psz) : m_type(enString), m_sText(GfUtf8ToUnicode(psz)) {}

CTavUIVariant& CTavUIVariant::operator=(const CTavUIVariant& other) {
  if (other.m_type == enInt || other.m_type == enBool) m_nValue = other.m_nValue;
  if (other.m_type == enString) m_sText = other.m_sText;
  // The tag is written last: if copying the text throws, a target that held an int still reads as
  // that int.
  m_type = other.m_type;
  return *this;
}

int CTavUIVariant::GetInt() const {
  switch (m_type) {
    case enInt:
      return m_nValue;
    case enBool:
      return (m_nValue & 1) != 0 ? 1 : 0;
    case enString:
      // Parsing stops without a report, so the texts "0" and "abc" both give 0.
      return tav_wcstoi(m_sText, nullptr, 10);
    default:
      return 0;
  }
}

bool CTavUIVariant::GetBool() const {
  switch (m_type) {
    case enInt:
      return m_nValue != 0;
    case enBool:
      return (m_nValue & 1) != 0;
    case enString:
      // Only emptiness counts: the text "0" is true here although GetInt gives 0 for it.
      return !m_sText.IsEmpty();
    default:
      return false;
  }
}

TAV::CStringT<char16_t> CTavUIVariant::GetString() const {
  TAV::CStringT<char16_t> s;
  switch (m_type) {
    case enInt:
      s.Format(u"%d", m_nValue);
      break;
    case enBool:
      s = (m_nValue & 1) != 0 ? u"true" : u"false";
      break;
    case enString:
      s = m_sText;
      break;
    default:
      break;
  }
  return s;
}

int CTavUIVariant::Compare(const CTavUIVariant& other) const {
  // One text turns both sides into text: int 10 sorts before text "9". Equality is therefore not
  // transitive: undefined equals int 0 and the empty text, but int 0 reads as "0" and differs from
  // the empty text.
  if (m_type == enString || other.m_type == enString) {
    return GetString().Compare(other.GetString());
  }
  // Undefined and inherited count as 0 here, and true equals int 1.
  if (m_type == enInt || other.m_type == enInt) {
    // A 32-bit difference, as the ordering has always been; only its sign
    // is read, and callers compare small values.
    return static_cast<int>(static_cast<uint32_t>(GetInt()) - static_cast<uint32_t>(other.GetInt()));
  }
  if (m_type == enBool || other.m_type == enBool) {
    return (GetBool() ? 1 : 0) - (other.GetBool() ? 1 : 0);
  }
  // Reached only when neither side holds a value, so undefined and inherited compare equal;
  // IsIdentical tells them apart.
  return 0;
}

bool CTavUIVariant::IsIdentical(const CTavUIVariant& other) const {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case enUndefined:
      return true;
    case enInt:
      return m_nValue == other.m_nValue;
    case enBool:
      return GetBool() == other.GetBool();
    case enString:
      return m_sText.Compare(other.m_sText) == 0;
    default:
      return false;
  }
}

uint32_t CTavUIVariant::Hash() const {
  switch (m_type) {
    case enInt:
      // Undefined, int 0 and false compare equal and all hash to 0.
      return static_cast<uint32_t>(m_nValue);
    case enBool:
      return GetBool() ? 1 : 0;
    case enString:
      return TAV::CElementTraits<TAV::CStringT<char16_t>>::Hash(m_sText);
    default:
      return 0;
  }
}

// The prefix keeps the type visible: int 1 gives "int:1", the text gives "string:1".
TAV::CStringT<char16_t> CTavUIVariant::ToString() const {
  TAV::CStringT<char16_t> s;
  switch (m_type) {
    case enInherited:
      s = u"inherited";
      break;
    case enInt:
      s.Format(u"int:%d", m_nValue);
      break;
    case enBool:
      s = GetBool() ? u"bool:true" : u"bool:false";
      break;
    case enString:
      s = u"string:";
      s += m_sText;
      break;
    default:
      s = u"undefined";
      break;
  }
  return s;
}

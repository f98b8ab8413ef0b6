// tav-ui-variant.h: `CTavUIVariant`, the value type of the toolkit.
//
// A variant holds nothing (undefined), the inherited marker (the parent
// element's value applies), an int, a bool or a UTF-16 text, and reads as
// any of these by fixed rules: an int reads as the decimal text, a text as
// the number at its start (12abc gives 12) and as true when it is not
// empty, so the text "false" reads as true. Every style property and the
// value of every value-carrying control is a variant.
//
// Copy construction copies the type, the text and the scalar of the source
// type; assignment copies the scalar for ints and bools and the text for
// texts, then the type: members that the source does not use keep what the
// target held (they are not visible through the readings).
//
// Plain value; the two shared constants are read-only after start-up.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-string.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-traits.h"

class CTavUIVariant {
 public:
  using tav_relocatable = std::true_type;

  enum EnType : int32_t {
    enUndefined = 0,
    enInherited = 1,
    enInt = 2,
    enBool = 3,
    enString = 4,
  };

  // The two shared constants: no value, and the inherited marker.
  static const CTavUIVariant varUndefined;
  static const CTavUIVariant varInherit;

  CTavUIVariant() = default;
  explicit CTavUIVariant(EnType type) : m_type(type) {}
  CTavUIVariant(const CTavUIVariant& other);
  CTavUIVariant(const TAV::CStringT<char16_t>& s) : m_type(enString), m_sText(s) {}
  CTavUIVariant(const char16_t* psz) : m_type(enString), m_sText(psz) {}
  // UTF-8 text, converted to UTF-16.
  CTavUIVariant(const char* psz);
  CTavUIVariant(int n) : m_type(enInt), m_nValue(n) {}
  // Stored bit for bit: the largest unsigned value reads back as -1.
  CTavUIVariant(unsigned int n) : m_type(enInt), m_nValue(static_cast<int32_t>(n)) {}
  CTavUIVariant(bool b) : m_type(enBool), m_nValue(b ? 1 : 0) {}
  CTavUIVariant& operator=(const CTavUIVariant& other);

  EnType GetType() const { return m_type; }
  bool IsUndefined() const { return m_type == enUndefined; }
  bool IsInherited() const { return m_type == enInherited; }
  // Neither undefined nor inherited.
  bool IsDefined() const { return m_type != enUndefined && m_type != enInherited; }
  bool IsInt() const { return m_type == enInt; }
  bool IsBool() const { return m_type == enBool; }
  bool IsString() const { return m_type == enString; }

  // int: the int; bool: 0 or 1; text: the decimal number at its start
  // (blanks and a sign allowed; 0 when no digit comes first); else 0.
  int GetInt() const;
  // int: not 0; bool: the bool; text: not empty; else false.
  bool GetBool() const;
  // int: "%d"; bool: "true" or "false"; text: the text; else empty.
  TAV::CStringT<char16_t> GetString() const;
  operator int() const { return GetInt(); }
  operator bool() const { return GetBool(); }
  operator TAV::CStringT<char16_t>() const { return GetString(); }
  bool operator==(bool b) const { return GetBool() == b; }

  // Ordering: when either side is a text, the ordinal comparison of both
  // string forms; else when either is an int, the difference of the ints;
  // else when either is a bool, the difference of the bools; else 0. Only
  // the sign means anything.
  int Compare(const CTavUIVariant& other) const;
  bool IsEqual(const CTavUIVariant& other) const { return Compare(other) == 0; }
  bool operator==(const CTavUIVariant& other) const { return IsEqual(other); }
  bool operator!=(const CTavUIVariant& other) const { return !IsEqual(other); }
  // Same type and same value; two undefined values are identical, two
  // inherited markers are not.
  bool IsIdentical(const CTavUIVariant& other) const;
  // The int, the bool as 0 or 1, the text's string hash, 0 otherwise.
  uint32_t Hash() const;

  // "undefined", "inherited", "int:%d", "bool:true", "string:%s".
  TAV::CStringT<char16_t> ToString() const;

 private:
  EnType m_type = enUndefined;
  int32_t m_nValue = 0;               // the int, or the bool in its lowest bit
  TAV::CStringT<char16_t> m_sText;    // the text of type 4
};

namespace TAV {

// Variants as map keys: `Hash` and `operator==`. An int and the text of its
// digits are equal but hash apart, so a map finds a key only under the type
// it was stored with.
template <>
class CElementTraits<CTavUIVariant> : public CElementTraitsBase<CTavUIVariant> {
 public:
  static uint32_t Hash(const CTavUIVariant& v) { return v.Hash(); }
  static bool CompareElements(const CTavUIVariant& a, const CTavUIVariant& b) { return a == b; }
};

}  // namespace TAV

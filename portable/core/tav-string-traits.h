// tav-string-traits.h: element traits of the string classes.
//
// `CStringElementTraits` hashes and compares strings by content,
// case-sensitively; it is what `CElementTraits` of `CStringT<char>` and
// `CStringT<char16_t>` stands for (tav-traits.h), so include this header
// wherever a container of strings uses its default traits.
// `CStringElementTraitsI` does the same ignoring case: ASCII letters only
// for 8-bit strings (UTF-8 sequences are never case-mapped), the Unicode
// tables for 16-bit strings. Under either traits, strings that compare
// equal hash alike.
//
// The hash is h = h * 33 + c over the characters up to the first NUL, in
// wrapping 32-bit arithmetic, starting at 0. An 8-bit character counts as a
// signed byte (0x80 to 0xFF add c - 256), a 16-bit one as its code unit.
// Characters after an embedded NUL take no part, although the comparisons
// do see them: such strings hash alike and differ.
//
// Copying and relocation are those of `CElementTraitsBase`: a relocated
// string moves its one block pointer and keeps its reference count.
//
// Thread-safety: stateless; callable from any thread for strings that
// thread may read.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"
#include "portable/core/tav-traits.h"

namespace TAV {

// The value a character adds to the string hash.
template <typename X>
constexpr uint32_t TavStringHashCharValue(X ch) {
  if constexpr (sizeof(X) == 1) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
  } else {
    return static_cast<uint32_t>(ch);
  }
}

// Case-sensitive traits of a string class S.
template <typename S>
class CStringElementTraits : public CElementTraitsBase<S> {
 public:
  static uint32_t Hash(const S& str) {
    uint32_t nHash = 0;
    for (const auto* pch = str.GetRawString(); *pch != 0; pch++) {
      nHash = nHash * 33 + TavStringHashCharValue(*pch);
    }
    return nHash;
  }
  // Equal lengths and equal characters.
  static bool CompareElements(const S& str1, const S& str2) { return str1.IsEqual(str2); }
  // The string class's Compare of str1 with str2's characters: negative,
  // zero or positive.
  static int CompareElementsOrdered(const S& str1, const S& str2) {
    return str1.Compare(str2.GetRawString());
  }
};

// Case-insensitive traits of a string class S, with the case mapping C of
// its character type.
template <typename S, typename C = CDefaultCharTraits<typename S::CharType>>
class CStringElementTraitsI : public CElementTraitsBase<S> {
 public:
  // The hash of the upper-case form of every character.
  static uint32_t Hash(const S& str) {
    uint32_t nHash = 0;
    for (const auto* pch = str.GetRawString(); *pch != 0; pch++) {
      nHash = nHash * 33 + TavStringHashCharValue(C::CharToUpper(*pch));
    }
    return nHash;
  }
  // Equal lengths and characters equal ignoring case.
  static bool CompareElements(const S& str1, const S& str2) noexcept {
    return str1.IsEqualNoCase(str2);
  }
  // The string class's CompareNoCase of str1 with str2's characters.
  static int CompareElementsOrdered(const S& str1, const S& str2) noexcept {
    return str1.CompareNoCase(str2.GetRawString());
  }
};

}  // namespace TAV

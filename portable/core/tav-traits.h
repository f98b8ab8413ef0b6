// tav-traits.h: element traits, how containers copy, move, hash and compare.
//
// Every container of the library (array, list, hash map and set, ordered
// maps) takes an element-traits class besides its element or key type. The
// traits hold no state; all their operations are static:
//   - `CElementTraitsBase`: `CopyElements`, `RelocateElements`, and
//     `INARGTYPE`, the type in which containers take an element;
//   - `CDefaultHashTraits`: `Hash`, the low 32 bits of the key as a number;
//   - `CDefaultCompareTraits`: `CompareElements` (==) and
//     `CompareElementsOrdered` (-1, 0, 1 by the built-in operators);
//   - `CElementTraits`: the three together, the default of every container;
//   - `CDefaultCharTraits`: `CharToUpper` of one 8-bit (ASCII letters only)
//     or 16-bit (Unicode tables) character, for the case-insensitive
//     string traits.
// Other subsystems specialise `CElementTraits` for their own key types; a
// container needs nothing of a specialisation beyond those five operations
// and `INARGTYPE`.
//
// `CElementTraits` of a string class `CStringT<X>` is the case-sensitive
// `CStringElementTraits` of that class, defined with the case-insensitive
// `CStringElementTraitsI` in tav-string-traits.h: include that header where
// a container of strings uses its default traits.
//
// Elements are relocated by one byte move, so element types must be
// bitwise relocatable (`TavIsRelocatable_v`, tav-base.h); containers refuse
// other types at compile time.
//
// Thread-safety: the traits are stateless and callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-ctype.h"

namespace TAV {

// True for the primitive types that containers take by value; every other
// type (other integers, enumerations, other pointer types, records, strings)
// is taken by const reference.
template <typename T>
inline constexpr bool TavIsPassedByValue_v =
    std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, unsigned int> || std::is_same_v<T, long> ||
    std::is_same_v<T, unsigned long> || std::is_same_v<T, long long> ||
    std::is_same_v<T, unsigned long long> || std::is_same_v<T, double> || std::is_same_v<T, void*>;

// Copying and moving of elements.
template <typename T>
class CElementTraitsBase {
 public:
  // The type in which container operations take an element.
  using INARGTYPE = std::conditional_t<TavIsPassedByValue_v<T>, T, const T&>;

  // Assigns pSrc[i] to pDest[i] with T's assignment for i = 0 .. nElements-1
  // in ascending order. REQUIRES: the destination elements are constructed.
  static void CopyElements(T* pDest, const T* pSrc, size_t nElements) {
    for (size_t i = 0; i < nElements; i++) pDest[i] = pSrc[i];
  }

  // Moves nElements elements from pSrc to pDest as one byte move; the ranges
  // may overlap. No constructor, destructor or assignment of T runs: the
  // source slots are left as raw memory, to be reused or freed without
  // destroying them.
  static void RelocateElements(T* pDest, T* pSrc, size_t nElements) {
    static_assert(TavIsRelocatable_v<T>,
                  "element type is not relocatable by a byte move (see TavIsRelocatable)");
    if (nElements != 0) {
      std::memmove(static_cast<void*>(pDest), static_cast<const void*>(pSrc),
                   nElements * sizeof(T));
    }
  }
};

// True when `ETraits` moves elements of T by the byte move of
// `CElementTraitsBase` (its own or inherited), so that a container may let
// the heap move them (`realloc`) instead of relocating them itself. False
// for traits with a relocation of their own.
template <typename T, class ETraits>
inline constexpr bool TavRelocatesByByteMove_v =
    &ETraits::RelocateElements == &CElementTraitsBase<T>::RelocateElements;

// The default hash: the key converted to a 64-bit unsigned machine word,
// cut to its low 32 bits, without mixing. Works for integers, enumerations,
// pointers and record types that convert to an integer.
template <typename T>
class CDefaultHashTraits {
 public:
  static uint32_t Hash(const T& key) noexcept {
    if constexpr (std::is_pointer_v<T>) {
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    } else {
      return static_cast<uint32_t>(static_cast<unsigned long long>(key));
    }
  }
};

// The default equality and order, by T's own operators.
template <typename T>
class CDefaultCompareTraits {
 public:
  // True when a == b.
  static bool CompareElements(const T& a, const T& b) { return a == b; }
  // -1 when a < b, 0 when a == b, 1 otherwise.
  static int CompareElementsOrdered(const T& a, const T& b) {
    if (a < b) return -1;
    if (a == b) return 0;
    return 1;
  }
};

// The traits every container uses unless told otherwise.
template <typename T>
class CElementTraits : public CElementTraitsBase<T>,
                       public CDefaultHashTraits<T>,
                       public CDefaultCompareTraits<T> {};

// Case mapping of one character of type X (char or char16_t).
template <typename X>
class CDefaultCharTraits;

template <>
class CDefaultCharTraits<char> {
 public:
  // 'a' to 'z' become 'A' to 'Z'; every other byte, 0x80 to 0xFF included,
  // is returned unchanged, so UTF-8 sequences are never case-mapped. This
  // matches the ASCII-only folding of the 8-bit string comparisons.
  static char CharToUpper(char ch) { return ::CharToUpper(ch); }
};

template <>
class CDefaultCharTraits<char16_t> {
 public:
  // The Unicode upper-case mapping of one UTF-16 unit.
  static char16_t CharToUpper(char16_t ch) { return ::WCharToUpper(ch); }
};

template <typename X>
class CStringT;
template <typename S>
class CStringElementTraits;  // tav-string-traits.h

// Strings hash and compare by content, case-sensitively.
template <typename X>
class CElementTraits<CStringT<X>> : public CStringElementTraits<CStringT<X>> {};

}  // namespace TAV

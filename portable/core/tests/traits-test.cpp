// traits-test.cpp: element traits: the default hash and order, the string
// hashes and comparisons, character case mapping, element passing and
// relocation.
#include "portable/core/tav-traits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

namespace {

using TAV::CDefaultCharTraits;
using TAV::CElementTraits;
using TAV::CStringElementTraits;
using TAV::CStringElementTraitsI;
using TAV::CStringT;
using StrA = CStringT<char>;
using StrW = CStringT<char16_t>;

// Relocation by a byte move is refused for types that point into
// themselves, and accepted for the string class, a single block pointer.
static_assert(!TAV::TavIsRelocatable_v<std::string>);
static_assert(!TAV::TavIsRelocatable_v<std::function<void()>>);
static_assert(TAV::TavIsRelocatable_v<StrA>);
static_assert(TAV::TavIsRelocatable_v<StrW>);

// Primitive types are passed by value, every other type by const reference.
enum Colour { kRed };
static_assert(std::is_same_v<CElementTraits<bool>::INARGTYPE, bool>);
static_assert(std::is_same_v<CElementTraits<unsigned short>::INARGTYPE, unsigned short>);
static_assert(std::is_same_v<CElementTraits<unsigned long long>::INARGTYPE, unsigned long long>);
static_assert(std::is_same_v<CElementTraits<double>::INARGTYPE, double>);
static_assert(std::is_same_v<CElementTraits<void*>::INARGTYPE, void*>);
static_assert(std::is_same_v<CElementTraits<short>::INARGTYPE, const short&>);
static_assert(std::is_same_v<CElementTraits<char16_t>::INARGTYPE, const char16_t&>);
static_assert(std::is_same_v<CElementTraits<int*>::INARGTYPE, int* const&>);
static_assert(std::is_same_v<CElementTraits<Colour>::INARGTYPE, const Colour&>);
static_assert(std::is_same_v<CElementTraits<StrA>::INARGTYPE, const StrA&>);

// The default traits of the string classes are the string traits.
static_assert(std::is_base_of_v<CStringElementTraits<StrA>, CElementTraits<StrA>>);
static_assert(std::is_base_of_v<CStringElementTraits<StrW>, CElementTraits<StrW>>);

struct Id {  // a key record that converts to an integer
  long long n;
  operator long long() const { return n; }
};

TEST(TraitsTest, DefaultHashIsTheLow32Bits) {
  int anchor = 0;
  const uintptr_t nAddr = reinterpret_cast<uintptr_t>(&anchor);
  struct Case {
    const char* label;
    uint32_t nHash;
    uint32_t nExpected;
  };
  const Case cases[] = {
      {"int -1", CElementTraits<int>::Hash(-1), 4294967295u},
      {"int 7", CElementTraits<int>::Hash(7), 7},
      {"unsigned char", CElementTraits<unsigned char>::Hash(200), 200},
      {"unsigned short", CElementTraits<unsigned short>::Hash(65535), 65535},
      {"unsigned int", CElementTraits<unsigned int>::Hash(4000000000u), 4000000000u},
      {"long long above 2^32", CElementTraits<long long>::Hash(4294967301LL), 5},
      {"unsigned long long", CElementTraits<unsigned long long>::Hash(5), 5},
      {"long, high half ignored", CElementTraits<long>::Hash(0x1234567800000009L), 9},
      {"pointer", CElementTraits<int*>::Hash(&anchor), static_cast<uint32_t>(nAddr)},
      {"null pointer", CElementTraits<const char*>::Hash(nullptr), 0},
      {"record converting to an integer", CElementTraits<Id>::Hash(Id{(1LL << 32) + 3}), 3},
      {"enumeration", CElementTraits<Colour>::Hash(kRed), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.nHash, c.nExpected) << c.label;
}

TEST(TraitsTest, DefaultCompareUsesTheTypesOwnOperators) {
  struct Case {
    const char* label;
    int nOrder;
    int nExpected;
  };
  const Case cases[] = {
      {"unsigned max after 0", CElementTraits<unsigned int>::CompareElementsOrdered(4294967295u, 0),
       1},
      {"int -1 before 0", CElementTraits<int>::CompareElementsOrdered(-1, 0), -1},
      {"equal", CElementTraits<long long>::CompareElementsOrdered(5, 5), 0},
      {"signed char order", CElementTraits<char>::CompareElementsOrdered('\x80', 'a'), -1},
      {"unsigned char order", CElementTraits<unsigned char>::CompareElementsOrdered(0x80, 'a'), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.nOrder, c.nExpected) << c.label;
  EXPECT_TRUE(CElementTraits<int>::CompareElements(3, 3));
  EXPECT_FALSE(CElementTraits<int>::CompareElements(3, -3));
}

TEST(TraitsTest, CharToUpper) {
  struct CaseA {
    char ch, expected;
  };
  const CaseA casesA[] = {{'a', 'A'}, {'z', 'Z'},       {'A', 'A'},       {'{', '{'},  {'`', '`'},
                          {'5', '5'}, {'\xE9', '\xE9'}, {'\xFF', '\xFF'}, {'\0', '\0'}};
  for (const CaseA& c : casesA) {
    EXPECT_EQ(CDefaultCharTraits<char>::CharToUpper(c.ch), c.expected)
        << "byte " << static_cast<int>(static_cast<unsigned char>(c.ch));
  }
  struct CaseW {
    char16_t ch, expected;
  };
  const CaseW casesW[] = {{u'a', u'A'},     {u'Z', u'Z'},     {0x00E9, 0x00C9},
                          {0x00FF, 0x0178}, {0x10D0, 0x10A0}, {0x00DF, 0x00DF}};
  for (const CaseW& c : casesW) {
    EXPECT_EQ(CDefaultCharTraits<char16_t>::CharToUpper(c.ch), c.expected)
        << "unit " << static_cast<int>(c.ch);
  }
}

TEST(TraitsTest, StringHashes) {
  using TraitsA = CStringElementTraits<StrA>;
  using TraitsAI = CStringElementTraitsI<StrA>;
  using TraitsW = CStringElementTraits<StrW>;
  using TraitsWI = CStringElementTraitsI<StrW>;
  struct Case {
    const char* label;
    uint32_t nHash;
    uint32_t nExpected;
  };
  const Case cases[] = {
      {"empty", TraitsA::Hash(StrA()), 0},
      {"empty, no case", TraitsAI::Hash(StrA("")), 0},
      {"empty 16-bit", TraitsW::Hash(StrW()), 0},
      {"ab", TraitsA::Hash(StrA("ab")), 3299},
      {"abc", TraitsA::Hash(StrA("abc")), 108966},
      {"ABC", TraitsA::Hash(StrA("ABC")), 73030},
      {"abc, no case", TraitsAI::Hash(StrA("abc")), 73030},
      {"ABC, no case", TraitsAI::Hash(StrA("ABC")), 73030},
      {"UTF-8 e-acute as signed bytes", TraitsA::Hash(StrA("\xC3\xA9")), 4294965196u},
      {"UTF-8 e-acute, not case-mapped", TraitsAI::Hash(StrA("\xC3\xA9")), 4294965196u},
      {"16-bit e-acute", TraitsW::Hash(StrW(u"\u00E9")), 233},
      {"16-bit e-acute, no case", TraitsWI::Hash(StrW(u"\u00E9")), 0xC9},
      {"16-bit unit above 0x7FFF", TraitsW::Hash(StrW(u"\uFFFF")), 65535},
      {"16-bit ab", TraitsW::Hash(StrW(u"ab")), 3299},
      {"16-bit aB, no case", TraitsWI::Hash(StrW(u"aB")), TraitsW::Hash(StrW(u"AB"))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.nHash, c.nExpected) << c.label;

  // Characters after an embedded NUL take no part in the hash, yet make the
  // strings differ (here by their lengths, which equality looks at first).
  const StrA strX("ab", 2);
  const StrA strY("ab\0y", 4);
  EXPECT_EQ(TraitsA::Hash(strX), TraitsA::Hash(strY));
  EXPECT_EQ(TraitsAI::Hash(strX), TraitsAI::Hash(strY));
  EXPECT_FALSE(TraitsA::CompareElements(strX, strY));
  EXPECT_FALSE(TraitsAI::CompareElements(strX, strY));
}

TEST(TraitsTest, StringComparisons) {
  using TraitsA = CElementTraits<StrA>;
  using TraitsAI = CStringElementTraitsI<StrA>;
  using TraitsW = CElementTraits<StrW>;
  using TraitsWI = CStringElementTraitsI<StrW>;
  struct Case {
    const char* label;
    bool bEqual;
    int nOrder;
    bool bExpectEqual;
    int nExpectedSign;
  };
  auto sign = [](int n) { return (n > 0) - (n < 0); };
  const Case cases[] = {
      {"same", TraitsA::CompareElements("abc", "abc"),
       TraitsA::CompareElementsOrdered("abc", "abc"), true, 0},
      {"case differs", TraitsA::CompareElements("ABC", "abc"),
       TraitsA::CompareElementsOrdered("ABC", "abc"), false, -1},
      {"case differs, no case", TraitsAI::CompareElements("ABC", "abc"),
       TraitsAI::CompareElementsOrdered("ABC", "abc"), true, 0},
      {"shorter first", TraitsA::CompareElements("ab", "abc"),
       TraitsA::CompareElementsOrdered("ab", "abc"), false, -1},
      {"byte above 127 after ASCII", TraitsA::CompareElements("\xC3", "z"),
       TraitsA::CompareElementsOrdered("\xC3", "z"), false, 1},
      {"UTF-8 letters are not folded", TraitsAI::CompareElements("\xC3\x89", "\xC3\xA9"),
       TraitsAI::CompareElementsOrdered("\xC3\x89", "\xC3\xA9"), false, -1},
      {"16-bit letters are folded", TraitsWI::CompareElements(u"\u00C9", u"\u00E9"),
       TraitsWI::CompareElementsOrdered(u"\u00C9", u"\u00E9"), true, 0},
      {"16-bit ordinal", TraitsW::CompareElements(u"b", u"a"),
       TraitsW::CompareElementsOrdered(u"b", u"a"), false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bEqual, c.bExpectEqual) << c.label;
    EXPECT_EQ(sign(c.nOrder), c.nExpectedSign) << c.label;
  }
}

TEST(TraitsTest, RelocationMovesStringsWithoutTouchingTheirCounts) {
  const StrA str("a string long enough to own its block");
  ASSERT_FALSE(str.GetData()->IsNil());
  {
    TAV::CTavArray<StrA> array;
    for (int i = 0; i < 40; i++) array.Add(str);  // several growths move the copies
    EXPECT_EQ(str.GetData()->m_nRefs, 41);
    array.InsertAt(0, str, 3);
    array.RemoveAt(1, 20);
    EXPECT_EQ(str.GetData()->m_nRefs, 24);
    EXPECT_EQ(array.IndexOf(str), 0);
  }
  EXPECT_EQ(str.GetData()->m_nRefs, 1);

  // A raw relocation: the source slots become raw memory, not destroyed.
  alignas(StrA) unsigned char from[2 * sizeof(StrA)];
  alignas(StrA) unsigned char to[2 * sizeof(StrA)];
  StrA* pFrom = reinterpret_cast<StrA*>(from);
  StrA* pTo = reinterpret_cast<StrA*>(to);
  ::new (pFrom) StrA(str);
  ::new (pFrom + 1) StrA(str);
  TAV::CElementTraitsBase<StrA>::RelocateElements(pTo, pFrom, 2);
  EXPECT_EQ(str.GetData()->m_nRefs, 3);
  EXPECT_TRUE(pTo[1].IsEqual(str));
  pTo[0].~StrA();
  pTo[1].~StrA();
  EXPECT_EQ(str.GetData()->m_nRefs, 1);
}

TEST(TraitsTest, CopyElementsAssignsInOrder) {
  const int src[] = {1, 2, 3};
  int dest[] = {0, 0, 0, 9};
  CElementTraits<int>::CopyElements(dest, src, 3);
  EXPECT_EQ(dest[0], 1);
  EXPECT_EQ(dest[2], 3);
  EXPECT_EQ(dest[3], 9);
  // Overlapping relocation toward higher addresses keeps every element.
  CElementTraits<int>::RelocateElements(dest + 1, dest, 3);
  EXPECT_EQ(dest[1], 1);
  EXPECT_EQ(dest[3], 3);
}

}  // namespace

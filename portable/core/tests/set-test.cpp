// set-test.cpp: the hash set `CTavSet` and the string and number instances
// of the hash map and set that the rest of the system uses.
#include "portable/core/tav-set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

namespace {

using StrA = TAV::CStringT<char>;
using StrW = TAV::CStringT<char16_t>;
using TraitsAI = TAV::CStringElementTraitsI<StrA>;
using TraitsWI = TAV::CStringElementTraitsI<StrW>;

template <typename K, class KT>
std::set<std::string> Items(const CTavSet<K, KT>& set) {
  std::set<std::string> items;
  for (__POSITION* pos = set.GetStartPosition(); pos != nullptr;) {
    items.insert(std::string(set.GetNextKey(pos).GetRawString()));
  }
  return items;
}

TEST(HashSet, AddFindAndRemove) {
  CTavSet<StrA> set;
  EXPECT_FALSE(set.Find("a"));
  set.AddItem("a");
  set.AddItem("b");
  set.AddItem("a");
  EXPECT_EQ(set.GetCount(), 2u) << "a present item stays one entry";
  EXPECT_TRUE(set.Find("a"));
  EXPECT_FALSE(set.Find("A")) << "ordinal traits keep letter case apart";
  EXPECT_EQ(set.Lookup("a")->m_value, 0);
  EXPECT_TRUE(set.RemoveKey("a"));
  EXPECT_FALSE(set.Find("a"));
  set.SetAt("c");  // the map's form adds an item too
  EXPECT_EQ(Items(set), (std::set<std::string>{"b", "c"}));
}

// A lookup in an empty set must not allocate the bin array: sets are made
// in numbers and most stay empty.
TEST(HashSet, FindOnAnEmptySetAllocatesNothing) {
  struct CProbe : CTavSet<int> {
    bool HasBins() const { return this->m_ppBins != nullptr; }
  } set;
  EXPECT_FALSE(set.Find(3));
  EXPECT_FALSE(set.HasBins());
}

TEST(HashSet, CopyAndAssignment) {
  CTavSet<StrA> src;
  for (const char* psz : {"x", "y", "z"}) src.AddItem(psz);
  CTavSet<StrA> copy(src);
  EXPECT_EQ(Items(copy), Items(src));

  // The target keeps its own bin count: assigning into a 101-bin set.
  struct CProbe : CTavSet<StrA> {
    uint32_t Bins() const { return this->m_nBins; }
    using CTavSet<StrA>::operator=;
  } target;
  target.InitHashTable(101);
  target.AddItem("old");
  target = src;
  EXPECT_EQ(Items(target), Items(src));
  EXPECT_EQ(target.Bins(), 101u);

  const CTavSet<StrA> empty;
  target = empty;
  EXPECT_TRUE(target.IsEmpty());
  EXPECT_EQ(target.Bins(), 101u);

  target = src;
  target = target;  // no-op, not an emptying
  EXPECT_EQ(target.GetCount(), 3u);
}

TEST(HashSet, CaseInsensitiveItems) {
  CTavSet<StrA, TraitsAI> set;
  set.AddItem("Accept");
  set.AddItem("ACCEPT");
  EXPECT_EQ(set.GetCount(), 1u);
  EXPECT_TRUE(set.Find("accept"));
  CTavSet<StrW, TraitsWI> wide;
  wide.AddItem(u"\u00c9t\u00e9");
  EXPECT_TRUE(wide.Find(u"\u00e9T\u00c9")) << "16-bit folding follows the Unicode tables";
}

TEST(HashSet, NumberItems) {
  CTavSet<int> ints;
  CTavSet<unsigned> uints;
  CTavSet<uint64_t> ids;
  for (int i = -5; i < 5; i++) ints.AddItem(i);
  uints.AddItem(7u);
  ids.AddItem(1ull << 32);
  ids.AddItem(1);  // same low 32 bits but one: a different item
  ids.AddItem(uint64_t(1) | (1ull << 32));
  EXPECT_EQ(ints.GetCount(), 10u);
  EXPECT_TRUE(uints.Find(7u));
  EXPECT_EQ(ids.GetCount(), 3u);
  EXPECT_TRUE(ids.Find(1ull << 32));
  EXPECT_FALSE(ids.Find(0));
}

// Map instances: keys that share their low 32 bits fall into one bin and
// are still told apart; case-insensitive keys reach one entry.
TEST(HashMapInstances, KeysAndValues) {
  TAV::CTavMap<uint64_t, StrA> byId;
  byId[5] = "five";
  byId[5 | (1ull << 40)] = "other";
  EXPECT_EQ(byId.GetCount(), 2u);
  EXPECT_STREQ(byId.Lookup(5)->m_value.GetRawString(), "five");
  EXPECT_STREQ(byId.Lookup(5 | (1ull << 40))->m_value.GetRawString(), "other");

  TAV::CTavMap<StrA, int, TraitsAI> folded;
  TAV::CTavMap<StrA, int> ordinal;
  for (const char* psz : {"Host", "HOST", "host"}) {
    folded[psz]++;
    ordinal[psz]++;
  }
  EXPECT_EQ(folded.GetCount(), 1u);
  EXPECT_EQ(folded["hOsT"], 3);
  EXPECT_EQ(ordinal.GetCount(), 3u);

  // Removing an entry releases its strings at once.
  StrA sValue = "shared";
  TAV::CTavMap<StrA, StrA> names;
  names.SetAt("k", sValue);
  EXPECT_TRUE(sValue.GetData()->IsShared());
  EXPECT_TRUE(names.RemoveKey("k"));
  EXPECT_FALSE(sValue.GetData()->IsShared());

  TAV::CTavMap<StrW, bool, TraitsWI> flags;
  flags[u"On"] = true;
  bool b = false;
  EXPECT_TRUE(flags.Lookup(u"ON", b));
  EXPECT_TRUE(b);
  TAV::CTavMap<unsigned, StrA> texts;
  texts.SetAt(3u, "three");
  TAV::CTavMap<StrA, void*> ptrs;
  ptrs.SetAt("p", &b);
  EXPECT_EQ(ptrs.Lookup("p")->m_value, &b);
}

}  // namespace

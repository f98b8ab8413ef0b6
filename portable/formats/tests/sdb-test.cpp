// sdb-test.cpp: the key-value tree model: key order, node operations,
// deep copy, key paths and the walks.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-sdb.h"

namespace {

using Tree = CTavKeyValueTree;
using Var = CTavKeyValueTree::CVariant;
using Val = CTavKeyValueTree::CValue;
using CWStr = TAV::CStringT<char16_t>;

std::string Utf8(const CWStr& s) {
  TAV::CStringT<char> s8 = GfUnicodeToUtf8(s);
  return std::string(s8, s8.GetLength());
}

Var Cs(const char16_t* psz) { return Var(CWStr(psz), true); }
Var Ci(const char16_t* psz) { return Var(CWStr(psz), false); }

TEST(KeyValueTree, KeyOrderAcrossTypes) {
  const unsigned char ff[] = {0xFF}, zz[] = {0, 0};
  // In ascending order.
  const Var ordered[] = {Var(int64_t{-7}), Var(5),      Var(ff, 1), Var(zz, 2),
                         Cs(u"Name"),      Cs(u"name"), Ci(u"5"),   Ci(u"zeta")};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(ordered[i].Compare(ordered[i + 1]), 0) << i;
    EXPECT_GT(ordered[i + 1].Compare(ordered[i]), 0) << i;
  }
  EXPECT_EQ(Ci(u"Name").Compare(Ci(u"nAME")), 0);
  EXPECT_NE(Cs(u"Name").Compare(Ci(u"Name")), 0);
  Tree tree;
  tree[Ci(u"Name")].m_value = Val(1);
  EXPECT_EQ(tree[Ci(u"name")].m_value.m_var.m_n, 1);
  tree[Var(5)].m_value = Val(2);
  tree[Ci(u"5")].m_value = Val(3);
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_EQ(tree.GetKeyAt(tree.GetHeadPosition()).m_nType, Var::kInt);
}

TEST(KeyValueTree, TextsAndEmptiness) {
  const unsigned char ab[] = {0x01, 0xAB};
  EXPECT_EQ(Utf8(Var(-5).ToString()), "-5");
  EXPECT_EQ(Utf8(Var(ab, 2).ToString()), "bin:[01AB]");
  EXPECT_EQ(Utf8(Var(CTavKeyValueTree::CBinaryValue()).ToString()), "bin:(null)");
  EXPECT_EQ(Utf8(Var(ab, 0).ToString()), "bin:[]");
  EXPECT_EQ(Utf8(Var("abc").ToString()), "'abc'");
  EXPECT_TRUE(Var(0).IsEmpty());
  EXPECT_FALSE(Var(1).IsEmpty());
  EXPECT_TRUE(Ci(u"").IsEmpty());
  EXPECT_TRUE(Var(ab, 0).IsEmpty());
  // Copies share the bytes.
  Var a(ab, 2);
  Var b = a;
  EXPECT_EQ(a.m_bin.GetData(), b.m_bin.GetData());
  b.m_bin.Set(ab, 1);
  EXPECT_EQ(a.m_bin.GetSize(), 2u);
}

TEST(KeyValueTree, SetAtCopyAndPaths) {
  Tree tree;
  tree[Var(1)][Var(2)].m_value = Val(22);
  tree.SetAt(Var(1), Val(10));
  EXPECT_EQ(tree[Var(1)].m_value.m_var.m_n, 10);
  EXPECT_FALSE(tree[Var(1)].HaveChildren());  // the grandchild is gone

  Tree src, dst;
  src[Ci(u"both")].m_value = Val(1);
  src[Ci(u"both")][Ci(u"s")].m_value = Val(2);
  dst[Ci(u"both")][Ci(u"old")].m_value = Val(3);
  dst[Ci(u"mine")].m_value = Val(4);
  dst.Copy(src);
  EXPECT_EQ(dst[Ci(u"mine")].m_value.m_var.m_n, 4);
  EXPECT_EQ(dst[Ci(u"both")].m_value.m_var.m_n, 1);
  EXPECT_EQ(dst[Ci(u"both")][Ci(u"s")].m_value.m_var.m_n, 2);
  EXPECT_EQ(dst[Ci(u"both")].Lookup(Ci(u"old")), nullptr);
  EXPECT_EQ(dst[Ci(u"both")][Ci(u"s")].m_pParent, &dst[Ci(u"both")]);

  const Var path[] = {Ci(u"a"), Ci(u"b"), Ci(u"c")};
  int nMatched = -1;
  EXPECT_EQ(tree.FindPath(path, 3, 0, nMatched, false), nullptr);
  EXPECT_EQ(nMatched, 0);
  auto* pPair = tree.CreatePath(path, 2);
  ASSERT_NE(pPair, nullptr);
  EXPECT_EQ(pPair->first.Compare(Ci(u"b")), 0);
  pPair = tree.FindPath(path, 3, 0, nMatched, false);
  ASSERT_NE(pPair, nullptr);
  EXPECT_EQ(pPair->first.Compare(Ci(u"b")), 0);  // the deepest node reached
  tree.Clear();
  EXPECT_FALSE(tree.HaveChildren());
  EXPECT_EQ(tree.m_value.m_nAttr, 0u);
  EXPECT_EQ(tree.m_value.m_var.m_n, 0);
}

TEST(KeyValueTree, DepthFirstWalk) {
  Tree tree;
  TAV::CAllDepthFirstIterT<Tree::CNode, Var> empty(tree);
  EXPECT_TRUE(empty.AtEnd());
  tree[Ci(u"a")][Ci(u"c")];
  tree[Ci(u"a")][Ci(u"b")];
  tree[Ci(u"d")];
  std::string sWalk;
  TAV::CAllDepthFirstIterT<Tree::CNode, Var> it(tree);
  for (; !it.AtEnd(); it.Next()) {
    sWalk += Utf8(it.GetKey()->m_s) + std::to_string(it.GetLevel()) + " ";
  }
  EXPECT_EQ(sWalk, "a0 b1 c1 d0 ");
  it.Reset();
  EXPECT_FALSE(it.AtEnd());
  it.Stop();
  EXPECT_TRUE(it.AtEnd());
  TAV::CLevelIterT<Tree::CNode, Var> level(tree[Ci(u"a")]);
  EXPECT_EQ(Utf8(level.GetKey()->m_s), "b");
  level.Next();
  EXPECT_EQ(Utf8(level.GetKey()->m_s), "c");
  level.Next();
  EXPECT_TRUE(level.AtEnd());
}

}  // namespace

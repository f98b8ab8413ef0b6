// sdb-ops-test.cpp: timestamps of tree nodes, the merge by timestamp, and
// searching and sorting timestamped nodes.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-sdb-ops.h"

namespace {

using Ops = CTavKeyValueTreeOperations;
using Tree = CTavKeyValueTree;
using Var = CTavKeyValueTree::CVariant;
using Val = CTavKeyValueTree::CValue;

const Var kTs("ts");

// A child `key` of `node` with the value `n` and the timestamp `ts`.
Tree::CNode& Stamped(Tree::CNode& node, const char* pszKey, int64_t n, int64_t ts) {
  Tree::CNode& child = node[Var(pszKey)];
  child.m_value = Val(n);
  child[kTs].m_value = Val(ts);
  return child;
}

int64_t ValueOf(Tree::CNode& node, const char* pszKey) {
  return node[Var(pszKey)].m_value.m_var.m_n;
}

TEST(KeyValueTreeOps, Timestamps) {
  Tree tree;
  int64_t n = 42;
  EXPECT_FALSE(Ops::GetTimeStamp(tree, n, kTs));
  tree[kTs].m_value = Val(0, Var("text"));
  EXPECT_FALSE(Ops::GetTimeStamp(tree, n, kTs));
  tree[kTs].m_value = Val(7);
  tree[kTs][Var(1)];
  EXPECT_FALSE(Ops::GetTimeStamp(tree, n, kTs));
  EXPECT_EQ(n, 42);
  tree[kTs].RemoveAll();
  ASSERT_TRUE(Ops::GetTimeStamp(tree, n, kTs));
  EXPECT_EQ(n, 7);

  Tree t2;
  Ops::SetValueWithTimestamp(t2, {}, Val(1), 5, kTs);
  EXPECT_FALSE(t2.HaveChildren());
  Ops::SetValueWithTimestamp(t2, {Var("a"), Var("b")}, Val(9), 100, kTs);
  EXPECT_EQ(t2[Var("a")][Var("b")].m_value.m_var.m_n, 9);
  ASSERT_TRUE(Ops::GetTimeStamp(t2[Var("a")][Var("b")], n, kTs));
  EXPECT_EQ(n, 100);
}

TEST(KeyValueTreeOps, MergeKeepsTheNewerRecord) {
  Tree dst, src;
  Stamped(dst, "newer-src", 1, 100)[Var("own")].m_value = Val(5);
  Stamped(src, "newer-src", 2, 200);
  Stamped(dst, "newer-dst", 1, 200);
  Stamped(src, "newer-dst", 2, 100);
  Stamped(dst, "equal", 1, 50);
  Stamped(src, "equal", 2, 50)[Var("extra")].m_value = Val(3);
  Stamped(dst, "only-dst", 1, 10);
  src[Var("only-dst")].m_value = Val(2);
  Stamped(src, "missing", 4, 400)[Var("deep")].m_value = Val(6);

  EXPECT_TRUE(Ops::MergeByTimestamp(dst, src, kTs));
  int64_t n = 0;
  EXPECT_EQ(ValueOf(dst, "newer-src"), 2);
  ASSERT_TRUE(Ops::GetTimeStamp(dst[Var("newer-src")], n, kTs));
  EXPECT_EQ(n, 200);
  EXPECT_EQ(dst[Var("newer-src")][Var("own")].m_value.m_var.m_n, 5);  // kept
  EXPECT_EQ(ValueOf(dst, "newer-dst"), 1);
  EXPECT_EQ(ValueOf(dst, "equal"), 1);
  EXPECT_EQ(dst[Var("equal")][Var("extra")].m_value.m_var.m_n, 3);  // copied in
  EXPECT_EQ(ValueOf(dst, "only-dst"), 1);
  EXPECT_EQ(ValueOf(dst, "missing"), 4);
  ASSERT_TRUE(Ops::GetTimeStamp(dst[Var("missing")], n, kTs));
  EXPECT_EQ(n, 400);
  EXPECT_EQ(dst[Var("missing")][Var("deep")].m_value.m_var.m_n, 6);
  // Merging again changes nothing.
  EXPECT_FALSE(Ops::MergeByTimestamp(dst, src, kTs));

  Tree older, newer;
  Stamped(older, "x", 1, 200);
  Stamped(newer, "x", 2, 100);
  EXPECT_FALSE(Ops::MergeByTimestamp(older, newer, kTs));
}

TEST(KeyValueTreeOps, SearchSortAndPaths) {
  Tree tree;
  Stamped(tree, "a", 0, 5);
  Stamped(tree[Var("g")], "b", 0, 1);
  Stamped(tree, "c", 0, 3);
  Stamped(tree, "d", 0, 5);
  Ops::CNodeList nodes;
  Ops::GetNodesWithTimestamp(tree, nodes, kTs);
  ASSERT_EQ(nodes.GetCount(), 4u);
  ASSERT_TRUE(Ops::SortByTimestamp(nodes, kTs));
  std::string sOrder;
  for (__POSITION* pos = nodes.GetHeadPosition(); pos != nullptr;) {
    int64_t n = 0;
    Ops::GetTimeStamp(*nodes.GetNext(pos), n, kTs);
    sOrder += std::to_string(n);
  }
  EXPECT_EQ(sOrder, "1355");
  nodes.AddTail(&tree[Var("g")]);  // not timestamped
  const Tree::CNode* pFirst = nodes.GetHead();
  EXPECT_FALSE(Ops::SortByTimestamp(nodes, kTs));
  EXPECT_EQ(nodes.GetHead(), pFirst);

  const Tree::CNode* pNode = nullptr;
  ASSERT_TRUE(Ops::GetExtreme(tree, pNode, true, kTs));
  EXPECT_EQ(pNode, &tree[Var("a")]);  // "a" comes before "d" in pre-order
  ASSERT_TRUE(Ops::GetExtreme(tree, pNode, false, kTs));
  EXPECT_EQ(pNode, &tree[Var("g")][Var("b")]);
  Tree empty;
  EXPECT_FALSE(Ops::GetExtreme(empty, pNode, true, kTs));

  const Var a("a"), five(5);
  Ops::CKeyList keys;
  EXPECT_TRUE(Ops::PathToString(keys).IsEmpty());
  keys.AddTail(&a);
  keys.AddTail(&five);
  TAV::CStringT<char> s = GfUnicodeToUtf8(Ops::PathToString(keys));
  EXPECT_EQ(std::string(s.GetRawString()), "'a'>5");
}

}  // namespace

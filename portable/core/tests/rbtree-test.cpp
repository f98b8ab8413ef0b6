// rbtree-test.cpp: tests of the red-black tree `TAV::CRBTree`.
//
// The random tests replay a fixed-seed sequence of insertions and removals
// against std::multimap and check the red-black properties, the links and
// the count after every step with `CheckTree`. The other tests pin the
// order among equal keys, the search for the next greater key, node reuse
// and block handling, and the behaviour when an element copy raises.
#include "portable/core/tav-rbtree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TAV::CRBTree;

// A tree with its internals open to the checks.
template <typename K, typename V>
class CTestTree : public CRBTree<K, V> {
 public:
  using Base = CRBTree<K, V>;
  using CNode = typename Base::CNode;
  using Base::Base;

  // The `this->` is required: the base class depends on the template parameters, so its members
  // are not found by an unqualified name.
  CNode* Nil() const { return this->m_pNil; }
  CNode* Root() const { return this->m_pRoot; }
  int CountBlocks() const {
    int n = 0;
    for (TAV::CTavPlex* p = this->m_pBlocks; p != nullptr; p = p->m_pNextBlock) n++;
    return n;
  }

  // Checks the subtree below `pNode`: links, order, colours. Returns its
  // black height (the sentinel counts 1), or -1 after reporting a failure.
  int CheckSubtree(const CNode* pNode, uint64_t& nNodes) const {
    if (pNode == Nil()) return 1;
    // Counts entries only, since the sentinel has already returned above. `CheckTree` compares the
    // total with the tree's own count.
    nNodes++;
    const bool bRed = pNode->m_eColor == CNode::RB_RED;
    // The sentinel stands in for every missing child, so its parent link cannot match each of them
    // and is not compared. A child link must never be null, because a leaf points to the sentinel.
    for (const CNode* pChild : {pNode->m_pLeft, pNode->m_pRight}) {
      if (pChild == nullptr) return Fail("null child link");
      if (pChild != Nil() && pChild->m_pParent != pNode) return Fail("bad parent link");
      if (bRed && pChild->m_eColor == CNode::RB_RED) return Fail("red node with red child");
    }
    // Both comparisons let equal keys pass on either side, since rebalancing can move an equal key
    // from one side of a node to the other.
    if (pNode->m_pLeft != Nil() && pNode->m_pLeft->m_key > pNode->m_key) return Fail("order");
    if (pNode->m_pRight != Nil() && pNode->m_pRight->m_key < pNode->m_key) return Fail("order");
    const int nLeft = CheckSubtree(pNode->m_pLeft, nNodes);
    const int nRight = CheckSubtree(pNode->m_pRight, nNodes);
    // A failure below has already been reported, so it is only passed up. Comparing the heights
    // here would report the same fault again.
    if (nLeft < 0 || nRight < 0) return -1;
    if (nLeft != nRight) return Fail("unequal black heights");
    // A red node adds nothing to the height. A red leaf returns 1 and a black leaf returns 2.
    return nLeft + (bRed ? 0 : 1);
  }

  // The whole-tree invariants; reports every broken one as a test failure.
  void CheckTree() const {
    // Before the first insertion there is no sentinel and the root is null, which is a valid empty
    // state. An emptied tree differs: its root is the sentinel.
    if (Nil() == nullptr) {
      EXPECT_EQ(Root(), nullptr);
      EXPECT_EQ(this->GetCount(), 0u);
      return;
    }
    EXPECT_EQ(Nil()->m_eColor, CNode::RB_BLACK) << "sentinel must stay black";
    EXPECT_EQ(Root()->m_eColor, CNode::RB_BLACK) << "root must be black";
    if (Root() != Nil()) {
      EXPECT_EQ(Root()->m_pParent, Nil()) << "root's parent";
    }
    uint64_t nNodes = 0;
    CheckSubtree(Root(), nNodes);
    EXPECT_EQ(nNodes, this->GetCount());
  }

 private:
  static int Fail(const char* pszWhat) {
    // This failure is not fatal, so the test goes on. The returned -1 lets `CheckSubtree` report
    // and leave in a single statement.
    ADD_FAILURE() << "tree invariant broken: " << pszWhat;
    return -1;
  }
};

using IntTree = CTestTree<int, int>;

// The (key, value) sequence of a walk from head to tail.
template <typename Tree>
std::vector<std::pair<int, int>> Walk(const Tree& tree) {
  std::vector<std::pair<int, int>> v;
  for (__POSITION* pos = tree.GetHeadPosition(); pos != nullptr;) {
    const auto* pPair = tree.GetNext(pos);
    v.emplace_back(pPair->m_key, pPair->m_value);
  }
  return v;
}

// The same walked from tail to head, then reversed.
template <typename Tree>
std::vector<std::pair<int, int>> WalkBackwards(const Tree& tree) {
  std::vector<std::pair<int, int>> v;
  for (__POSITION* pos = tree.GetTailPosition(); pos != nullptr;) {
    const auto* pPair = tree.GetPrev(pos);
    // Inserting at the front undoes the backward order, so both walks can be compared with the
    // same expected list.
    v.insert(v.begin(), {pPair->m_key, pPair->m_value});
  }
  return v;
}

TEST(RBTreeTest, NeverFilledTreeHoldsNothing) {
  IntTree tree;
  EXPECT_EQ(tree.GetHeadPosition(), nullptr);
  EXPECT_EQ(tree.GetTailPosition(), nullptr);
  EXPECT_EQ(tree.Find(5), nullptr);
  EXPECT_EQ(tree.FindFirstKeyAfter(5), nullptr);
  EXPECT_FALSE(tree.RemoveAt(nullptr));
  // Clearing a tree that was never filled must not create the sentinel or a block, as the last two
  // checks confirm.
  tree.RemoveAll();
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(tree.Nil(), nullptr);
  EXPECT_EQ(tree.CountBlocks(), 0);
}

TEST(RBTreeTest, EqualKeysComeNewestFirst) {
  IntTree tree;
  tree.RBInsert(7, 70);
  tree.RBInsert(5, 1);
  tree.RBInsert(3, 30);
  tree.RBInsert(5, 2);
  tree.RBInsert(5, 3);
  // The three entries with key 5 were inserted as 1, 2, 3 and are expected as 3, 2, 1. `Find` must
  // return the first of them in walking order, the one with value 3.
  const std::vector<std::pair<int, int>> expected = {{3, 30}, {5, 3}, {5, 2}, {5, 1}, {7, 70}};
  EXPECT_EQ(Walk(tree), expected);
  EXPECT_EQ(WalkBackwards(tree), expected);
  ASSERT_NE(tree.Find(5), nullptr);
  EXPECT_EQ(tree.Find(5)->m_value, 3);
  EXPECT_EQ(tree.Find(4), nullptr);
  tree.CheckTree();
}

TEST(RBTreeTest, FindFirstKeyAfterGivesNextGreaterKey) {
  IntTree tree;
  // The key 3 is there twice: a search after 3 must skip both entries and reach 7, and a search
  // after 2 must find a 3.
  for (int k : {1, 3, 3, 7}) tree.RBInsert(k, k * 10);
  const struct {
    const char* label;
    int key;
    bool found;
    int expected;
  } cases[] = {
      {"equal key with duplicates", 3, true, 7},
      {"between keys", 4, true, 7},
      {"before all", 0, true, 1},
      {"equal to smallest", 1, true, 3},
      {"below a duplicate", 2, true, 3},
      {"equal to largest", 7, false, 0},
      {"after all", 9, false, 0},
  };
  for (const auto& c : cases) {
    __POSITION* pos = tree.FindFirstKeyAfter(c.key);
    // A fatal check, because `GetKeyAt` below needs a real position whenever a result is expected.
    ASSERT_EQ(pos != nullptr, c.found) << c.label;
    if (c.found) {
      EXPECT_EQ(tree.GetKeyAt(pos), c.expected) << c.label;
    }
    // For these keys `FindPrefix` must land on the same position as `FindFirstKeyAfter`, including
    // nullptr when there is no greater key.
    EXPECT_EQ(static_cast<__POSITION*>(tree.FindPrefix(c.key)), pos) << c.label;
  }
}

TEST(RBTreeTest, PositionAccessorsAndAssocWalk) {
  IntTree tree;
  for (int k : {2, 1, 3}) tree.RBInsert(k, k * 100);
  // One position is carried through three different calls, each of which returns the current entry
  // and then advances. Key 1 is read as a pair, key 2 as a key and key 3 as the value 300, after
  // which the position is nullptr.
  __POSITION* pos = tree.GetHeadPosition();
  EXPECT_EQ(tree.GetKeyAt(pos), 1);
  tree.GetValueAt(pos) = 111;
  EXPECT_EQ(tree.GetAt(pos)->m_value, 111);
  int key = 0, value = 0;
  tree.GetNextAssoc(pos, key, value);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(value, 111);
  EXPECT_EQ(tree.GetNextKey(pos), 2);
  EXPECT_EQ(tree.GetNextValue(pos), 300);
  EXPECT_EQ(pos, nullptr) << "GetNext family past the last entry ends the walk";
}

TEST(RBTreeTest, RemovalDuringWalkAfterAdvancing) {
  IntTree tree;
  for (int k = 0; k < 40; k++) tree.RBInsert(k, k);
  std::vector<int> seen;
  for (__POSITION* pos = tree.GetHeadPosition(); pos != nullptr;) {
    // The current position is saved before `GetNext` moves `pos` on. Removing `cur` is then
    // allowed, because the node that `pos` refers to stays in place; removing before advancing
    // would leave the walk on a freed node.
    __POSITION* cur = pos;
    seen.push_back(tree.GetNext(pos)->m_key);
    if (seen.back() % 2 == 0) tree.RemoveAt(cur);
  }
  ASSERT_EQ(seen.size(), 40u);
  for (int k = 0; k < 40; k++) EXPECT_EQ(seen[k], k);
  EXPECT_EQ(tree.GetCount(), 20u);
  for (const auto& [k, v] : Walk(tree)) EXPECT_EQ(k % 2, 1);
  tree.CheckTree();
}

TEST(RBTreeTest, RemovingNodeWithTwoChildrenKeepsSuccessorPosition) {
  IntTree tree;
  // Inserted in this order the keys form a full tree with 4 at the root, 2 and 6 below it and the
  // others as leaves. The node to be removed thus has two children, and its successor is the leaf
  // 5.
  for (int k : {4, 2, 6, 1, 3, 5, 7}) tree.RBInsert(k, k);
  __POSITION* pos4 = tree.Find(4);
  __POSITION* pos5 = tree.Find(5);
  auto* pNode4 = tree.Find(4);
  ASSERT_NE(pNode4->m_pLeft, tree.Nil());
  ASSERT_NE(pNode4->m_pRight, tree.Nil());
  EXPECT_TRUE(tree.RemoveAt(pos4));
  // Copying the successor's entry into the removed node would leave `pos5` pointing at a freed
  // slot. The tree has to relink the successor node itself, so the old position must still lead to
  // key 5.
  EXPECT_EQ(static_cast<__POSITION*>(tree.Find(5)), pos5);
  EXPECT_EQ(tree.GetKeyAt(pos5), 5);
  tree.CheckTree();
}

TEST(RBTreeTest, EmptiedByRemovalKeepsBlocksUntilRemoveAll) {
  // The argument is the number of nodes per block, so the first ten insertions share one block and
  // the eleventh needs a second.
  IntTree tree(10);
  std::vector<__POSITION*> positions;
  for (int k = 0; k < 11; k++) {
    positions.push_back(tree.RBInsert(k, k));
    EXPECT_EQ(tree.CountBlocks(), k < 10 ? 1 : 2) << "after insertion " << k + 1;
  }
  auto* pNil = tree.Nil();
  // Removing entries one by one puts their slots on the free list but releases no block, so the
  // count stays at 2 with no entries left.
  for (__POSITION* pos : positions) tree.RemoveAt(pos);
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.Root(), pNil);
  EXPECT_EQ(tree.CountBlocks(), 2);
  for (int k = 0; k < 11; k++) tree.RBInsert(k, k);
  EXPECT_EQ(tree.CountBlocks(), 2) << "freed slots come before new blocks";
  // In contrast to single removals this releases the blocks. The sentinel is kept and becomes the
  // root again, so pointers to it stay valid.
  tree.RemoveAll();
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.CountBlocks(), 0);
  EXPECT_EQ(tree.Root(), pNil);
  tree.RBInsert(1, 1);
  EXPECT_EQ(tree.Nil(), pNil) << "the same sentinel serves after RemoveAll";
  EXPECT_EQ(tree.CountBlocks(), 1);
  tree.CheckTree();
}

TEST(RBTreeTest, FreedSlotsAreReusedLastFreedFirst) {
  IntTree tree;
  auto* pA = tree.RBInsert(1, 1);
  auto* pB = tree.RBInsert(2, 2);
  tree.RBInsert(3, 3);
  tree.RBDelete(pA);
  tree.RBDelete(pB);
  // The free list is last in, first out: `pB` was freed after `pA`, so its slot is handed out
  // first.
  EXPECT_EQ(tree.RBInsert(4, 4), pB);
  EXPECT_EQ(tree.RBInsert(5, 5), pA);
  EXPECT_EQ(tree.CountBlocks(), 1);
}

// Counts live objects; its copy raises while `s_bThrow` is set.
struct CTracked {
  static inline int s_nLive = 0;
  static inline bool s_bThrow = false;
  int n;
  CTracked(int v = 0) : n(v) { s_nLive++; }
  CTracked(const CTracked& o) : n(o.n) {
    // Raised before the counter goes up. A constructor that throws gets no matching destructor
    // call, so counting first would leave `s_nLive` one too high.
    if (s_bThrow) throw std::runtime_error("copy refused");
    s_nLive++;
  }
  // Assignment needs no counting, because both objects are already alive.
  CTracked& operator=(const CTracked&) = default;
  ~CTracked() { s_nLive--; }
};

TEST(RBTreeTest, ThrowingValueCopyLeavesTreeUnchanged) {
  CTracked::s_nLive = 0;
  {
    // The inner scope ends the tree's life before the final count, so entries released by its
    // destructor are included.
    CTestTree<int, CTracked> tree;
    auto* pFirst = tree.RBInsert(1, CTracked(1));
    CTracked::s_bThrow = true;
    // The temporary is built from an int and does not raise; the exception comes from copying it
    // into the new node. The temporary is destroyed as the exception leaves, so only the first
    // entry remains alive.
    EXPECT_THROW(tree.RBInsert(2, CTracked(2)), std::runtime_error);
    CTracked::s_bThrow = false;
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(CTracked::s_nLive, 1);
    EXPECT_EQ(tree.Find(2), nullptr);
    tree.CheckTree();
    // New slots in a block are handed out in ascending order, so the entry after `pFirst` sits
    // right next to it. Landing there shows that the failed insertion did not use up its slot.
    EXPECT_EQ(tree.RBInsert(3, CTracked(3)), pFirst + 1)
        << "the slot stayed first on the free list";
  }
  EXPECT_EQ(CTracked::s_nLive, 0) << "every entry destroyed exactly once";
}

TEST(RBTreeTest, EntriesAreDestroyedOnRemovalAndDestruction) {
  CTracked::s_nLive = 0;
  {
    CTestTree<int, CTracked> tree;
    // Five keys with five entries each, so the single removal below takes one of five equal
    // entries and the count falls by exactly one.
    for (int k = 0; k < 25; k++) tree.RBInsert(k % 5, CTracked(k));
    EXPECT_EQ(CTracked::s_nLive, 25);
    tree.RemoveAt(tree.Find(3));
    EXPECT_EQ(CTracked::s_nLive, 24);
    tree.RemoveAll();
    EXPECT_EQ(CTracked::s_nLive, 0);
    // These entries are left in the tree on purpose, so that its destructor has to destroy them.
    for (int k = 0; k < 7; k++) tree.RBInsert(k, CTracked(k));
  }
  EXPECT_EQ(CTracked::s_nLive, 0);
}

// Replays insertions and removals against std::multimap. The oracle keeps
// equal keys newest first by inserting before the first equal key. Values
// are unique ids, so the positions recorded at insertion can be checked to
// still reach their own entries: nodes never move.
void RunRandomOracle(unsigned nSeed, int nSteps, int nKeyRange, uint64_t nBlockSize) {
  SCOPED_TRACE("seed " + std::to_string(nSeed));
  std::mt19937 rng(nSeed);
  IntTree tree(nBlockSize);
  std::multimap<int, int> oracle;
  std::map<int, __POSITION*> positions;  // id -> position
  int nNextId = 0;
  for (int step = 0; step < nSteps; step++) {
    // An empty oracle forces an insertion, since there is nothing to remove and the `%
    // oracle.size()` below would divide by zero. At 55 percent insertions the tree tends to grow
    // slowly.
    const bool bInsert = oracle.empty() || rng() % 100 < 55;
    if (bInsert) {
      const int key = static_cast<int>(rng() % nKeyRange);
      positions[nNextId] = tree.RBInsert(key, nNextId);
      // The hint makes the multimap insert right before the first equal key. A plain insert would
      // go after the last equal key and give the opposite order from the tree.
      oracle.emplace_hint(oracle.lower_bound(key), key, nNextId);
      nNextId++;
    } else {
      auto it = oracle.begin();
      std::advance(it, rng() % oracle.size());
      // The id is read through `it` here and in the next line, so the oracle entry can be erased
      // only afterwards.
      ASSERT_TRUE(tree.RemoveAt(positions[it->second]));
      positions.erase(it->second);
      oracle.erase(it);
    }
    tree.CheckTree();
    if (::testing::Test::HasFailure()) return;  // one broken step says it all
    ASSERT_EQ(tree.GetCount(), oracle.size()) << "step " << step;
    // Gives values from -1 to nKeyRange, while keys run from 0 to nKeyRange - 1. With a range of 8
    // the probes -1 and 8 are never present, so misses below and above all keys are tried too.
    const int probe = static_cast<int>(rng() % (nKeyRange + 2)) - 1;
    auto lower = oracle.lower_bound(probe);
    auto* pFound = tree.Find(probe);
    if (lower == oracle.end() || lower->first != probe) {
      EXPECT_EQ(pFound, nullptr) << "step " << step;
    } else if (pFound != nullptr) {
      // Values are unique ids, so this checks that `Find` returned the newest of several equal
      // entries and not just one with the right key.
      EXPECT_EQ(pFound->m_value, lower->second) << "step " << step;
    } else {
      ADD_FAILURE() << "Find missed key " << probe << " at step " << step;
    }
    auto upper = oracle.upper_bound(probe);
    __POSITION* after = tree.FindFirstKeyAfter(probe);
    if (upper == oracle.end()) {
      EXPECT_EQ(after, nullptr) << "step " << step;
    } else if (after != nullptr) {
      // The entry found must be the first of its group as well, the newest one with the next
      // greater key.
      EXPECT_EQ(tree.GetValueAt(after), upper->second) << "step " << step;
    } else {
      ADD_FAILURE() << "FindFirstKeyAfter missed " << probe << " at step " << step;
    }
  }
  const std::vector<std::pair<int, int>> expected(oracle.begin(), oracle.end());
  EXPECT_EQ(Walk(tree), expected);
  EXPECT_EQ(WalkBackwards(tree), expected);
  // Ids of removed entries were dropped from `positions`, so each position left must still reach
  // the entry it was given for.
  for (const auto& [id, pos] : positions) EXPECT_EQ(tree.GetValueAt(pos), id);
}

TEST(RBTreeTest, RandomOperationsMatchMultimap) {
  // The key ranges set how often keys repeat, and the last run, with one node per block, needs a
  // new block whenever no freed slot is left.
  const struct {
    unsigned seed;
    int steps;
    int keyRange;
    uint64_t blockSize;
  } runs[] = {
      {1, 3000, 50, 10},      // many equal keys
      {2, 3000, 100000, 10},  // nearly unique keys
      {3, 1500, 8, 1},        // heavy duplicates, one node per block
  };
  for (const auto& r : runs) RunRandomOracle(r.seed, r.steps, r.keyRange, r.blockSize);
}

}  // namespace

// tav-sdb.h: the key-value tree, an in-memory hierarchical store of typed
// values.
//
// Every node holds one value (`CTavKeyValueTree::CValue`: an attribute word
// and a variant); its children are addressed by typed keys (integers, byte
// strings, UTF-16 strings compared with or without case) and kept in key
// order. tav-sdb-file.h stores such a tree in a chunked file and
// tav-sdb-ops.h merges trees by the timestamps of their nodes.
//
//   CTavKeyValueTree tree;
//   tree[CTavKeyValueTree::CVariant("servers")][CTavKeyValueTree::CVariant(5)]
//       .m_value = CTavKeyValueTree::CValue(42);
//
// Key order: all integers, then all byte strings (shorter first, then by
// unsigned bytes), then the case-sensitive strings (by UTF-16 units), then
// the case-insensitive ones. So the integer 5 and the string "5" are two
// keys, and "Name" and "name" are one key when both ignore case.
//
// Thread-safety: a tree belongs to one thread at a time. Byte blocks are
// shared between variants by an atomic reference count and never written
// after they were filled, so trees on different threads may share them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "portable/core/tav-string.h"

namespace TAV {

// A tree node: its value, its parent (not owned; null for a root) and its
// children, an ordered map from key to owned child, made on first need.
// `KTraits::CompareElementsOrdered` (a, b) orders the keys.
template <typename K, typename V, typename KTraits>
class CTavTree {
  struct KeyLess {
    bool operator()(const K& a, const K& b) const {
      return KTraits::CompareElementsOrdered(a, b) < 0;
    }
  };

 public:
  using CChildren = std::map<K, std::unique_ptr<CTavTree>, KeyLess>;
  using CPair = typename CChildren::value_type;
  // A position among the children; false past the last one.
  struct Position {
    typename CChildren::const_iterator it, end;
    explicit operator bool() const { return it != end; }
  };

  CTavTree() = default;
  // Copies the value and the parent pointer, not the children.
  CTavTree(const CTavTree& other) : m_value(other.m_value), m_pParent(other.m_pParent) {}
  // Copies the value and the parent pointer and removes the children.
  CTavTree& operator=(const CTavTree& other) {
    if (this != &other) {
      m_value = other.m_value;
      m_pParent = other.m_pParent;
      m_pChildren.reset();
    }
    return *this;
  }
  virtual ~CTavTree() = default;

  // The child with this key, made with the default value when missing.
  CTavTree& operator[](const K& key) {
    auto& p = GetChildren()[key];
    if (!p) {
      p = std::make_unique<CTavTree>();
      p->m_pParent = this;
    }
    return *p;
  }
  // A new child with the value, or the existing child's value replaced and
  // its descendants removed.
  CTavTree& SetAt(const K& key, const V& value) {
    CTavTree& child = (*this)[key];
    child.m_value = value;
    child.RemoveAll();
    return child;
  }
  // The key and child, or null.
  CPair* Lookup(const K& key) {
    if (!m_pChildren) return nullptr;
    auto it = m_pChildren->find(key);
    return it == m_pChildren->end() ? nullptr : &*it;
  }
  const CPair* Lookup(const K& key) const { return const_cast<CTavTree*>(this)->Lookup(key); }

  bool HaveChildren() const { return m_pChildren && !m_pChildren->empty(); }
  size_t GetCount() const { return m_pChildren ? m_pChildren->size() : 0; }
  CChildren& GetChildren() {
    if (!m_pChildren) m_pChildren = std::make_unique<CChildren>();
    return *m_pChildren;
  }
  // Null when the node never had children.
  const CChildren* GetChildrenIfAny() const { return m_pChildren.get(); }

  Position GetHeadPosition() const {
    if (!m_pChildren) return Position{s_empty.end(), s_empty.end()};
    return Position{m_pChildren->begin(), m_pChildren->end()};
  }
  // The child at `pos`; `pos` moves to the next one.
  CTavTree& GetNext(Position& pos) const { return *(pos.it++)->second; }
  CTavTree& GetAt(Position pos) const { return *pos.it->second; }
  const K& GetKeyAt(Position pos) const { return pos.it->first; }

  // Removes every child and their descendants; the value stays.
  void RemoveAll() { m_pChildren.reset(); }

  // Deep copy of `source` onto this node: its value, then for each of its
  // children `SetAt` here and a recursive copy. Children the source lacks
  // stay.
  void Copy(const CTavTree& source) {
    if (&source == this) return;
    m_value = source.m_value;
    if (!source.m_pChildren) return;
    for (const auto& [key, pChild] : *source.m_pChildren) {
      CTavTree& mine = SetAt(key, pChild->m_value);
      if (pChild->HaveChildren()) mine.Copy(*pChild);
    }
  }

  // Follows `nKeys` keys of `pPath` from depth `nDepth`: the pair of the
  // deepest node reached (null when not even the first key matched);
  // `nMatched` tells how many keys matched. With `bCreate` missing nodes
  // are made.
  CPair* FindPath(const K* pPath, int nKeys, int nDepth, int& nMatched, bool bCreate) {
    nMatched = nDepth;
    if (nDepth >= nKeys) return nullptr;
    CPair* pPair = Lookup(pPath[nDepth]);
    if (pPair == nullptr) {
      if (!bCreate) return nullptr;
      (*this)[pPath[nDepth]];
      pPair = Lookup(pPath[nDepth]);
    }
    CPair* pDeeper = pPair->second->FindPath(pPath, nKeys, nDepth + 1, nMatched, bCreate);
    return pDeeper != nullptr ? pDeeper : pPair;
  }
  // `FindPath` from depth 0 creating the nodes: the pair of the last key.
  CPair* CreatePath(const K* pPath, int nKeys) {
    int nMatched = 0;
    return FindPath(pPath, nKeys, 0, nMatched, true);
  }

  V m_value{};
  CTavTree* m_pParent = nullptr;

 private:
  static inline const CChildren s_empty{};
  std::unique_ptr<CChildren> m_pChildren;
};

// The walk over tree nodes.
template <typename TTree, typename K>
class ITavTree_Iter {
 public:
  virtual ~ITavTree_Iter() = default;
  virtual void Reset() = 0;
  virtual TTree* GetNode() const = 0;
  virtual const K* GetKey() const = 0;
  virtual bool AtEnd() const = 0;
  virtual void Next() = 0;
  virtual void Stop() = 0;
  virtual int GetLevel() const = 0;
};

// The children of one node in key order; level 0.
template <typename TTree, typename K>
class CLevelIterT : public ITavTree_Iter<TTree, K> {
 public:
  explicit CLevelIterT(const TTree& node) : m_pNode(&node) { Reset(); }
  void Reset() override { m_pos = m_pNode->GetHeadPosition(); }
  TTree* GetNode() const override { return AtEnd() ? nullptr : &m_pNode->GetAt(m_pos); }
  const K* GetKey() const override { return AtEnd() ? nullptr : &m_pNode->GetKeyAt(m_pos); }
  bool AtEnd() const override { return !m_pos; }
  void Next() override {
    if (!AtEnd()) ++m_pos.it;
  }
  void Stop() override { m_pos.it = m_pos.end; }
  int GetLevel() const override { return 0; }

 private:
  const TTree* m_pNode;
  typename TTree::Position m_pos;
};

// Every descendant of a node in pre-order (a node before its children,
// siblings in key order); the start node itself is not visited. The level
// is the depth below the start node less one.
template <typename TTree, typename K>
class CAllDepthFirstIterT : public ITavTree_Iter<TTree, K> {
 public:
  explicit CAllDepthFirstIterT(const TTree& start) : m_pStart(&start) { Reset(); }
  void Reset() override {
    m_stack.clear();
    m_stack.push_back(m_pStart->GetHeadPosition());
    if (!m_stack.back()) m_stack.clear();
  }
  TTree* GetNode() const override { return AtEnd() ? nullptr : m_stack.back().it->second.get(); }
  const K* GetKey() const override { return AtEnd() ? nullptr : &m_stack.back().it->first; }
  bool AtEnd() const override { return m_stack.empty(); }
  void Next() override {
    if (AtEnd()) return;
    TTree* pNode = GetNode();
    typename TTree::Position child = pNode->GetHeadPosition();
    if (child) {
      m_stack.push_back(child);
      return;
    }
    while (!m_stack.empty()) {
      ++m_stack.back().it;
      if (m_stack.back()) return;
      m_stack.pop_back();
    }
  }
  void Stop() override { m_stack.clear(); }
  int GetLevel() const override { return static_cast<int>(m_stack.size()) - 1; }

 private:
  const TTree* m_pStart;
  std::vector<typename TTree::Position> m_stack;
};

}  // namespace TAV

// A handle to a shared, immutable byte block, or null (size 0, no data).
class CTavKvBinaryValue {
 public:
  CTavKvBinaryValue() = default;
  CTavKvBinaryValue(const CTavKvBinaryValue& other);
  CTavKvBinaryValue(const void* pData, uint64_t nSize);
  CTavKvBinaryValue& operator=(const CTavKvBinaryValue& other);
  ~CTavKvBinaryValue() { ReleaseData(); }

  // A new block with a copy of the bytes.
  void Set(const void* pData, uint64_t nSize);
  // A new block of `nSize` zero bytes; its writable bytes. Fill them before
  // the handle is copied.
  unsigned char* GetCleanBuffer(uint64_t nSize);
  // The handle becomes null.
  void ReleaseData();
  uint64_t GetSize() const;
  const unsigned char* GetData() const;
  // Shorter first; equal lengths by the first differing unsigned byte.
  int Compare(const CTavKvBinaryValue& other) const;
  // "[01AB]" in upper-case hex, "[]" for no bytes, "(null)" for null.
  TAV::CStringT<char16_t> ToString() const;

 private:
  struct Block {
    std::atomic<int32_t> nRefs;
    uint64_t nSize;
    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
  };
  Block* m_pBlock = nullptr;
};

// A key or value: an integer (type 0), a byte string (1), a case-sensitive
// (2) or case-insensitive (3) UTF-16 string.
struct CTavKeyValueTree_CVariant {
  enum : int32_t { kInt = 0, kBinary = 1, kString = 2, kStringNoCase = 3 };

  CTavKeyValueTree_CVariant() = default;
  CTavKeyValueTree_CVariant(int32_t n) : m_n(n) {}
  CTavKeyValueTree_CVariant(int64_t n) : m_n(n) {}
  CTavKeyValueTree_CVariant(const CTavKvBinaryValue& bin) : m_nType(kBinary), m_bin(bin) {}
  CTavKeyValueTree_CVariant(const void* pData, uint64_t nSize)
      : m_nType(kBinary), m_bin(pData, nSize) {}
  CTavKeyValueTree_CVariant(const TAV::CStringT<char16_t>& s, bool bCaseSensitive = false)
      : m_nType(bCaseSensitive ? kString : kStringNoCase), m_s(s) {}
  // A case-insensitive string from NUL-terminated UTF-8.
  CTavKeyValueTree_CVariant(const char* pszUtf8);

  // Negative, 0 or positive by the key order.
  int Compare(const CTavKeyValueTree_CVariant& other) const;
  // The integer 0, a byte string of no bytes, an empty string.
  bool IsEmpty() const;
  // For diagnostics: "'text'" (printable), "-5", "bin:[01AB]".
  TAV::CStringT<char16_t> ToString() const;

  int32_t m_nType = kInt;
  CTavKvBinaryValue m_bin;
  int64_t m_n = 0;
  TAV::CStringT<char16_t> m_s;
};

// A node's content: an attribute word the tree keeps but does not
// interpret, and the variant.
struct CTavKeyValueTree_CValue {
  CTavKeyValueTree_CValue() = default;
  CTavKeyValueTree_CValue(int64_t n) : m_var(n) {}
  CTavKeyValueTree_CValue(uint32_t nAttr, const CTavKeyValueTree_CVariant& var)
      : m_nAttr(nAttr), m_var(var) {}

  uint32_t m_nAttr = 0;
  CTavKeyValueTree_CVariant m_var;
};

struct CTavKeyValueTree_CKeyTraits {
  static bool CompareElements(const CTavKeyValueTree_CVariant& a,
                              const CTavKeyValueTree_CVariant& b) {
    return a.Compare(b) == 0;
  }
  static int CompareElementsOrdered(const CTavKeyValueTree_CVariant& a,
                                    const CTavKeyValueTree_CVariant& b) {
    const int n = a.Compare(b);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
  }
};

// The tree of typed keys and values; this object is its root.
class CTavKeyValueTree : public TAV::CTavTree<CTavKeyValueTree_CVariant, CTavKeyValueTree_CValue,
                                              CTavKeyValueTree_CKeyTraits> {
 public:
  using CBinaryValue = CTavKvBinaryValue;
  using CVariant = CTavKeyValueTree_CVariant;
  using CValue = CTavKeyValueTree_CValue;
  using CKeyTraits = CTavKeyValueTree_CKeyTraits;
  using CNode = TAV::CTavTree<CVariant, CValue, CKeyTraits>;

  // A root with the default value and no children.
  CTavKeyValueTree() = default;
  // Removes every child and sets the root's value back to the default.
  void Clear();
};

// The keys from the root down to a node.
using CTavKeyValueTreePath = std::vector<CTavKeyValueTree::CVariant>;

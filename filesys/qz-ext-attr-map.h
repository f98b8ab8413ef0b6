// qz-ext-attr-map.h: `CTavBlob` and `CMapCStringAtoCTavBlob`, the extended
// attributes of one item as they travel between file systems, and their
// summary and comparison (`QzExtAttrHashA`, `QzIsExtAttrEqual`).
//
// `QzFileSys::GetExtendedAttrs` fills and `SetExtendedAttrs` reads an
// ordered map from attribute name to its bytes: iterated in ascending name
// order (bytes compared, letter case counting), one value per name. The
// interface only declares the map (filesys/qz-file-sys-types.h); this is
// its definition until the core library has its own ordered maps, when it
// moves there unchanged.
//
// Thread-safety: none; a map belongs to one caller.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-rbtree.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Bytes with their length; may hold zero bytes anywhere.
class CTavBlob {
 public:
  CTavBlob() = default;
  CTavBlob(const void* pData, size_t nLen)
      : m_bytes(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + nLen) {}

  const uint8_t* GetData() const { return m_bytes.data(); }
  size_t GetLength() const { return m_bytes.size(); }
  bool operator==(const CTavBlob& other) const { return m_bytes == other.m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

class CMapCStringAtoCTavBlob {
 public:
  using CStr = TAV::CStringT<char>;
  using CTree = TAV::CRBTree<CStr, CTavBlob, TAV::CStringElementTraits<CStr>>;

  CMapCStringAtoCTavBlob() = default;
  CMapCStringAtoCTavBlob(const CMapCStringAtoCTavBlob&) = delete;
  CMapCStringAtoCTavBlob& operator=(const CMapCStringAtoCTavBlob&) = delete;

  size_t GetCount() const { return static_cast<size_t>(m_tree.GetCount()); }
  bool IsEmpty() const { return m_tree.IsEmpty(); }
  void RemoveAll() { m_tree.RemoveAll(); }
  // The value of `sName`, or null.
  const CTavBlob* Lookup(const CStr& sName) const {
    const CTree::CNode* pNode = m_tree.Find(sName);
    return pNode == nullptr ? nullptr : &pNode->m_value;
  }
  // Stores `blob` under `sName`, replacing a value it had.
  void SetAt(const CStr& sName, const CTavBlob& blob) {
    CTree::CNode* pNode = m_tree.Find(sName);
    if (pNode != nullptr) {
      pNode->m_value = blob;
    } else {
      m_tree.RBInsert(sName, blob);
    }
  }
  // Walks the entries in ascending name order: start with
  // `GetHeadPosition`, each `GetNext` returns an entry (`m_key`,
  // `m_value`) and moves `pos` on; null after the last.
  __POSITION* GetHeadPosition() const { return m_tree.GetHeadPosition(); }
  const CTree::CPair* GetNext(__POSITION*& pos) const { return m_tree.GetNext(pos); }

 private:
  CTree m_tree;
};

// A summary of the attributes: the MD5 digest, as 32 lower-case hex
// digits, of each entry's name bytes followed by its value bytes, entries
// in name order, with no separator (so "a"="bc" and "ab"="c" hash alike:
// the hash tells contents apart only together with the names). Empty for
// an empty map.
TAV::CStringT<char> QzExtAttrHashA(const CMapCStringAtoCTavBlob& attrs);
// True when both maps hold the same names with the same bytes.
bool QzIsExtAttrEqual(const CMapCStringAtoCTavBlob& a, const CMapCStringAtoCTavBlob& b);

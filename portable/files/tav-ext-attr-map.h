// tav-ext-attr-map.h: `CMapCStringAtoCTavBlob`, the extended
// attributes of one item as they travel between file systems, and their
// summary and comparison (`QzExtAttrHashA`, `QzIsExtAttrEqual`).
//
// `QzFileSys::GetExtendedAttrs` fills and `SetExtendedAttrs` reads an
// ordered map from attribute name to its bytes (`CTavBlob`,
// portable/core/tav-blob.h): iterated in ascending name order (bytes
// compared, letter case counting), one value per name. The interface only
// declares the map (filesys/qz-file-sys-types.h).
//
// Thread-safety: none; a map belongs to one caller.
#pragma once

#include <cstdint>

#include "portable/core/tav-blob.h"
#include "portable/core/tav-rbtree.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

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

  // The Tic form (tav-ext-attr-tic.cpp), which travels between computers in
  // the file server's extended-attribute verbs: "[m(", then per entry in
  // name order a line feed, the name as a Tic string and the value as a
  // blob ("!", length, "<", the bytes with every byte below 0x20, above
  // 0x7E or a backslash as a backslash and two upper-case hex digits,
  // ">"), then ")]". The empty map is "[m()]".
  bool PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const;
  // Reads the form above: "]" ends, "m" empties the map and reads its
  // entries (a repeated name replaces the earlier value; `sErr` then holds
  // "TIC_GET_OBJ_RBMAP_STRA: key already in map: " + name, also on
  // success), any other tag is skipped. Failures: the Tic primitives'
  // (kind 6), the blob's ("bad hex char c1", "bad hex char c2", "Posn %d:
  // blob delimiter wrong: %c"), the stream's.
  bool GetTic(TavStream& stream, TavTermErr& err, CStr& sErr);
  // "name=value; " per entry, the value in printable form.
  CStr StrA() const;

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

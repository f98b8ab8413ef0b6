// tav-sdb-ops.h: timestamped records in key-value trees and the merge in
// which the newer record wins.
//
// A node is timestamped when it has a child under the caller's timestamp
// key whose value is an integer and which has no children itself; that
// integer is the node's timestamp (signed, larger is newer, the unit is the
// caller's). The timestamp child is an ordinary child: stored, copied and
// walked like any other.
//
//   CTavKeyValueTreeOperations::SetValueWithTimestamp(tree, path, value, nNow, kTs);
//   CTavKeyValueTreeOperations::MergeByTimestamp(mine, theirs, kTs);
//
// A merge never deletes: a timestamped node comes whole from the newer
// side, untimestamped nodes merge child by child, and children missing in
// the destination are copied in.
//
// Thread-safety: none; the caller owns the trees on one thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-list.h"
#include "portable/formats/tav-sdb.h"

class CTavKeyValueTreeOperations {
 public:
  using CNode = CTavKeyValueTree::CNode;
  using CVariant = CTavKeyValueTree::CVariant;
  using CNodeList = TAV::CTavList<const CNode*>;
  using CKeyList = TAV::CTavList<const CVariant*>;

  // True with the timestamp when the node is timestamped; `nTimestamp` is
  // untouched otherwise.
  static bool GetTimeStamp(const CNode& node, int64_t& nTimestamp, const CVariant& tsKey);
  // Creates the path's nodes (nothing for an empty path), gives the last
  // one's timestamp child the timestamp (its own children stay) and the
  // node the value.
  static void SetValueWithTimestamp(CTavKeyValueTree& tree, const CTavKeyValueTreePath& path,
                                    const CTavKeyValueTree::CValue& value, int64_t nTimestamp,
                                    const CVariant& tsKey);
  // Merges the source's children into the destination's; true when the
  // destination changed. The two roots are never compared.
  static bool MergeByTimestamp(CTavKeyValueTree& dst, const CTavKeyValueTree& src,
                               const CVariant& tsKey);
  static bool MergeNodeByTimestamp(CNode& dst, const CNode& src, const CVariant& tsKey);
  // Every timestamped descendant in pre-order (the root excluded).
  static void GetNodesWithTimestamp(const CTavKeyValueTree& tree, CNodeList& nodes,
                                    const CVariant& tsKey);
  // Orders the list from the oldest to the newest (not stable); false, and
  // the list unchanged, when a node of it is not timestamped.
  static bool SortByTimestamp(CNodeList& nodes, const CVariant& tsKey);
  // The newest (or oldest) timestamped descendant; the first met in
  // pre-order wins a tie. False when there is none (`pNode` untouched).
  static bool GetExtreme(const CTavKeyValueTree& tree, const CNode*& pNode, bool bNewest,
                         const CVariant& tsKey);
  // The keys' texts joined by ">": "'a'>5".
  static TAV::CStringT<char16_t> PathToString(const CKeyList& keys);
};

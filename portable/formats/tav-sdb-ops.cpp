// tav-sdb-ops.cpp: timestamps of tree nodes, the merge by timestamp,
// searching and sorting timestamped nodes.
#include "portable/formats/tav-sdb-ops.h"

#include <algorithm>
#include <vector>

using Ops = CTavKeyValueTreeOperations;
using CNode = Ops::CNode;
using CVariant = Ops::CVariant;

bool Ops::GetTimeStamp(const CNode& node, int64_t& nTimestamp, const CVariant& tsKey) {
  const CNode::CPair* pPair = node.Lookup(tsKey);
  if (pPair == nullptr) return false;
  const CNode& ts = *pPair->second;
  if (ts.m_value.m_var.m_nType != CVariant::kInt || ts.HaveChildren()) return false;
  nTimestamp = ts.m_value.m_var.m_n;
  return true;
}

void Ops::SetValueWithTimestamp(CTavKeyValueTree& tree, const CTavKeyValueTreePath& path,
                                const CTavKeyValueTree::CValue& value, int64_t nTimestamp,
                                const CVariant& tsKey) {
  if (path.empty()) return;
  CNode::CPair* pPair = tree.CreatePath(path.data(), static_cast<int>(path.size()));
  CNode& node = *pPair->second;
  node[tsKey].m_value = CTavKeyValueTree::CValue(0, CVariant(nTimestamp));
  node.m_value = value;
}

bool Ops::MergeByTimestamp(CTavKeyValueTree& dst, const CTavKeyValueTree& src,
                           const CVariant& tsKey) {
  return MergeNodeByTimestamp(dst, src, tsKey);
}

bool Ops::MergeNodeByTimestamp(CNode& dst, const CNode& src, const CVariant& tsKey) {
  bool bChanged = false;
  for (auto pos = src.GetHeadPosition(); pos;) {
    const CVariant& key = src.GetKeyAt(pos);
    const CNode& sc = src.GetNext(pos);
    CNode::CPair* pPair = dst.Lookup(key);
    if (pPair == nullptr) {
      dst[key].Copy(sc);
      bChanged = true;
      continue;
    }
    CNode& dc = *pPair->second;
    int64_t nDst = 0, nSrc = 0;
    const bool bDst = GetTimeStamp(dc, nDst, tsKey), bSrc = GetTimeStamp(sc, nSrc, tsKey);
    if (bDst != bSrc) continue;
    if (bDst && nDst < nSrc) {
      dc.m_value = sc.m_value;
      dc[tsKey].m_value.m_var = CVariant(nSrc);
      bChanged = true;
    } else if (!bDst || nDst == nSrc) {
      bChanged = MergeNodeByTimestamp(dc, sc, tsKey) || bChanged;
    }
  }
  return bChanged;
}

void Ops::GetNodesWithTimestamp(const CTavKeyValueTree& tree, CNodeList& nodes,
                                const CVariant& tsKey) {
  nodes.RemoveAll();
  int64_t n = 0;
  for (TAV::CAllDepthFirstIterT<CNode, CVariant> it(tree); !it.AtEnd(); it.Next()) {
    if (GetTimeStamp(*it.GetNode(), n, tsKey)) nodes.AddTail(it.GetNode());
  }
}

bool Ops::SortByTimestamp(CNodeList& nodes, const CVariant& tsKey) {
  struct Record {
    __POSITION* pos;
    int64_t nTimestamp;
  };
  std::vector<Record> records;
  for (__POSITION* pos = nodes.GetHeadPosition(); pos != nullptr;) {
    Record r{pos, -1};
    if (!GetTimeStamp(*nodes.GetNext(pos), r.nTimestamp, tsKey)) return false;
    records.push_back(r);
  }
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.nTimestamp < b.nTimestamp; });
  for (auto it = records.rbegin(); it != records.rend(); ++it) nodes.MoveToHead(it->pos);
  return true;
}

bool Ops::GetExtreme(const CTavKeyValueTree& tree, const CNode*& pNode, bool bNewest,
                     const CVariant& tsKey) {
  const CNode* pBest = nullptr;
  int64_t nBest = 0, n = 0;
  for (TAV::CAllDepthFirstIterT<CNode, CVariant> it(tree); !it.AtEnd(); it.Next()) {
    if (!GetTimeStamp(*it.GetNode(), n, tsKey)) continue;
    if (pBest == nullptr || (bNewest ? n > nBest : n < nBest)) {
      pBest = it.GetNode();
      nBest = n;
    }
  }
  if (pBest == nullptr) return false;
  pNode = pBest;
  return true;
}

TAV::CStringT<char16_t> Ops::PathToString(const CKeyList& keys) {
  TAV::CStringT<char16_t> s;
  for (__POSITION* pos = keys.GetHeadPosition(); pos != nullptr;) {
    if (pos != keys.GetHeadPosition()) s += u'>';
    s += keys.GetNext(pos)->ToString();
  }
  return s;
}

// tav-ip-tree.cpp: the address-statistics tree; see tav-ip-tree.h.
#include "portable/ipinfo/tav-ip-tree.h"

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <string>

#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

struct Tree {
  QzAutoCriticalSection lock{"TavIpAddrTree"};
  std::map<std::string, std::unique_ptr<TavIpAddrNode>> nodes;  // by name
  size_t nAddresses = 0;
};

Tree& TheTree() {
  static Tree* p = new Tree;  // lives to the end, for threads still ending
  return *p;
}

// The address in its normal text and its chain of parent names, nearest
// first; false when the text is no address.
bool Chain(const CStr& sAddr, std::string& sNorm, std::vector<std::string>& parents) {
  std::string s(sAddr.GetRawString());
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  if (s.rfind("::ffff:", 0) == 0 && s.find('.') != std::string::npos) s = s.substr(7);
  unsigned char buf[16];
  char szText[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) {
    inet_ntop(AF_INET, buf, szText, sizeof(szText));
    sNorm = szText;
    const std::string a = std::to_string(buf[0]), b = std::to_string(buf[1]),
                      c = std::to_string(buf[2]);
    parents = {a + "." + b + "." + c + ".*", a + "." + b + ".*", a + ".*", "*"};
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) {
    inet_ntop(AF_INET6, buf, szText, sizeof(szText));
    sNorm = szText;
    parents = {"IPv6", "*"};
    return true;
  }
  return false;
}

TavIpAddrNode* Node(Tree& t, const std::string& sName, TavIpAddrNode* pParent, bool& bMade) {
  auto& slot = t.nodes[sName];
  bMade = !slot;
  if (!slot) {
    slot = std::make_unique<TavIpAddrNode>();
    slot->sName = sName.c_str();
    slot->pParent = pParent;
  }
  return slot.get();
}

int Depth(const TavIpAddrNode* p) {
  int n = 0;
  for (; p->pParent != nullptr; p = p->pParent) n++;
  return n;
}

}  // namespace

TavIpAddrNode* TavLookupCreateIpAddrInTree(const CStr& sAddr, bool bCreate, bool& bIsNew,
                                           ICopyCallbacks* pCallbacks, void*) {
  bIsNew = false;
  std::string sNorm;
  std::vector<std::string> parents;
  if (!Chain(sAddr, sNorm, parents)) return nullptr;
  Tree& t = TheTree();
  TavIpAddrNode* pNode = nullptr;
  {
    QzCritSecLock hold(t.lock, "TavLookupCreateIpAddrInTree");
    auto it = t.nodes.find(sNorm);
    if (it != t.nodes.end()) return it->second.get();
    if (!bCreate) return nullptr;
    TavIpAddrNode* pParent = nullptr;
    bool bMade = false;
    for (auto p = parents.rbegin(); p != parents.rend(); ++p) pParent = Node(t, *p, pParent, bMade);
    pNode = Node(t, sNorm, pParent, bMade);
    pNode->tFirstSeen = CTime::GetCurrentTime().GetTime();
    t.nAddresses++;
    bIsNew = true;
  }
  if (pCallbacks) pCallbacks->cbLog(eLogLevel(3), CStr("New IP Address: ") + sNorm.c_str(), nullptr);
  return pNode;
}

void TavIpTreeAddTxn(TavIpAddrNode* pNode, int64_t nIn, int64_t nOut) {
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  Tree& t = TheTree();
  QzCritSecLock hold(t.lock, "TavIpTreeAddTxn");
  for (TavIpAddrNode* p = pNode; p != nullptr; p = p->pParent) {
    p->nTxns++;
    p->nBytesIn += nIn;
    p->nBytesOut += nOut;
    p->tLastSeen = tNow;
  }
}

std::vector<TavIpAddrFigures> TavIpTreeSnapshot() {
  std::vector<TavIpAddrFigures> out;
  Tree& t = TheTree();
  QzCritSecLock hold(t.lock, "TavIpTreeSnapshot");
  for (const auto& [sName, p] : t.nodes) {
    TavIpAddrFigures f;
    f.sName = p->sName;
    f.nDepth = Depth(p.get());
    f.nTxns = p->nTxns;
    f.nBytesIn = p->nBytesIn;
    f.nBytesOut = p->nBytesOut;
    f.tFirstSeen = p->tFirstSeen;
    f.tLastSeen = p->tLastSeen;
    out.push_back(f);
  }
  return out;
}

size_t TavIpTreeAddressCount() {
  Tree& t = TheTree();
  QzCritSecLock hold(t.lock, "TavIpTreeAddressCount");
  return t.nAddresses;
}

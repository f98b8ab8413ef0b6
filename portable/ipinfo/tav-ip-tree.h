// tav-ip-tree.h: the address-statistics tree of a server: per client
// address, and per network above it, how many transactions and bytes it
// brought and took.
//
// An IPv4 address "a.b.c.d" has the parents "a.b.c.*", "a.b.*" and "a.*",
// below the root "*"; any other address text that is an IPv6 address has
// the parent "IPv6". Counting a transaction on a node counts it on every
// parent too, so a network's figures are its addresses' sums.
//
// Nodes are made on first sight and never removed while the process runs:
// a node pointer stays valid. Texts that are no address (a name, garbage)
// get no node.
//
// Thread-safety: every function takes the tree's lock; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

struct TavIpAddrNode {
  TAV::CStringT<char> sName;        // the address or network ("10.1.2.*")
  TavIpAddrNode* pParent = nullptr;  // null for the root
  // Guarded by the tree's lock (use the functions below).
  int64_t nTxns = 0;
  int64_t nBytesIn = 0;
  int64_t nBytesOut = 0;
  int64_t tFirstSeen = 0;  // seconds since 1970
  int64_t tLastSeen = 0;
};

// The node of `sAddr` ("1.2.3.4", "::1", "[::1]", "::ffff:1.2.3.4" counts as
// its IPv4 address), made with its parents when `bCreate` and absent;
// `bIsNew` tells whether it was made now. Null when the text is no
// address (or it is absent and `bCreate` is false). `pCallbacks` (may be
// null) gets "New IP Address: " + address at level 3; `pContext` is not used.
TavIpAddrNode* TavLookupCreateIpAddrInTree(const TAV::CStringT<char>& sAddr, bool bCreate,
                                           bool& bIsNew, ICopyCallbacks* pCallbacks,
                                           void* pContext);
// Counts one transaction of `nIn` and `nOut` bytes on the node and its
// parents, seen now.
void TavIpTreeAddTxn(TavIpAddrNode* pNode, int64_t nIn, int64_t nOut);

// A copy of one node's figures, for pages.
struct TavIpAddrFigures {
  TAV::CStringT<char> sName;
  int nDepth = 0;  // 0 for the root
  int64_t nTxns = 0, nBytesIn = 0, nBytesOut = 0, tFirstSeen = 0, tLastSeen = 0;
};
// Every node in name order (root first), with its figures as they are now.
std::vector<TavIpAddrFigures> TavIpTreeSnapshot();
// The number of address nodes (networks not counted).
size_t TavIpTreeAddressCount();

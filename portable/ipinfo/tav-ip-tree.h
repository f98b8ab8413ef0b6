// tav-ip-tree.h: the IPv4 statistics tree of a server: one level per
// octet below the root `g_IPaddr_tree_root` ("10" -> "10.1" -> "10.1.2" ->
// "10.1.2.3"); every node keeps the byte totals and the request count of
// all addresses below it, and an address node (level 4) keeps the
// address's access statistics (`TavIPaddrStats`) with its accesses of the
// last hour.
//
// Nodes are made on first sight and never removed while the process runs:
// a node pointer stays valid. A text that is an IPv6 address (not an
// IPv4-mapped one) gets an address node below the node "IPv6", which hangs
// from the root but is not in its child map (walks over the octets do not
// see it; the root's totals include it). Other texts get no node.
//
// Thread-safety: any thread. A node's child map and statistics are guarded
// by its `m_cs` (recursive); the totals and request counts are atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

struct TavIPaddrAggrNode;

// One access of an address, in its access list (oldest first).
struct TavIpAccessData {
  TavIpAccessData* m_pNext = nullptr;
  CTime m_tStart;               // when the request was received
  TavThreadId m_tidWorking;     // the thread working on it; null once committed
  TAV::CStringT<char> m_sSite;  // the authenticated user, when any
  TAV::CStringT<char> m_sVerb;
  TAV::CStringT<char> m_sUri;  // path and "?" query
  int32_t m_nCode = 0;         // response status
  int32_t m_nWeight = 0;
  bool m_bNetErr = false;  // the handler failed
  bool m_bBlocked = false;
  TAV::CStringT<char> m_sReason;   // response reason text
  TAV::CStringT<char> m_sOutBody;  // the declared response body length, "1,234"
  int64_t m_nXferBytes = 0;        // bytes received plus sent
  TAV::CStringT<char> m_sUserAgent;
};

// Access statistics of one address. Guarded by its node's `m_cs`.
struct TavIPaddrStats {
  TavIPaddrStats() = default;
  TavIPaddrStats(const TavIPaddrStats&) = delete;
  TavIPaddrStats& operator=(const TavIPaddrStats&) = delete;
  ~TavIPaddrStats();

  TavIPaddrAggrNode* m_pNode = nullptr;
  TAV::CStringT<char> m_sUserAgent;  // the last one seen
  // Sums of the weights of the accesses within the last 1, 60 and 3600 s.
  int64_t m_nWtLast_SEC = 0, m_nWtLast_MIN = 0, m_nWtLast_HOUR = 0;
  int64_t m_nBytes_Last_HOUR = 0;
  int32_t m_nOK_HR = 0, m_nErr_HR = 0;  // accesses of the hour window
  // The access list, oldest first; `m_ppAccessTail` is the link where the
  // next access goes. Each window cursor is the link that holds the
  // window's first access (the tail link when none is inside).
  TavIpAccessData* m_pAccessHead = nullptr;
  TavIpAccessData** m_ppAccessTail = &m_pAccessHead;
  TavIpAccessData** m_pp_last_SEC_start = &m_pAccessHead;
  TavIpAccessData** m_pp_last_MIN_start = &m_pAccessHead;
  TavIpAccessData** m_pp_last_HOUR_start = &m_pAccessHead;
  bool m_bBlocked = false, m_bWasBlocked = false, m_bHuman = false;
  TAV::CStringT<char> m_sAction;
};

struct TavIPaddrAggrNode {
  TavIPaddrAggrNode() = default;
  TavIPaddrAggrNode(const TavIPaddrAggrNode&) = delete;
  TavIPaddrAggrNode& operator=(const TavIPaddrAggrNode&) = delete;

  // The octets from the first level down ("10.1"; the address on level 4;
  // empty for the root).
  TAV::CStringT<char> m_sIpPrefix;
  // Byte totals and request count of every address below the node.
  std::atomic<int64_t> m_nTotalRecd{0}, m_nTotalSent{0}, m_nRequests{0};
  TavIPaddrAggrNode* m_pParent = nullptr;  // null for the root
  // Octet -> child, null until the first child. Guarded by `m_cs`.
  TAV::CRBMap<uint32_t, TavIPaddrAggrNode*>* m_pChildren = nullptr;
  TavIPaddrStats* m_pStats = nullptr;  // address nodes only; guarded by `m_cs`
  QzAutoCriticalSection m_cs{"TavIPaddrAggrNode"};
};

extern TavIPaddrAggrNode g_IPaddr_tree_root;

// The node of `sAddr` at the level of its number of dotted parts ("10.1"
// is level 2; "" the root; "::ffff:1.2.3.4" counts as the IPv4 address),
// null when the text is no address or prefix, or the node is absent and
// `bCreate` false. `bCreate` makes missing nodes and an address node's
// statistics; `bCountRequest` adds one to the request count of every level
// of the address; `bAttachDb` would attach the address database's matches
// (there is no database yet: ignored). `bStatsCreated` is true only when
// this call made the address's `TavIPaddrStats`; then "New IP Address: "
// and the address are logged at level 3 through `pCallbacks` (may be null).
TavIPaddrAggrNode* TavLookupCreateIpAddrInTree(const TAV::CStringT<char>& sAddr, bool bCreate,
                                               bool bCountRequest, bool bAttachDb,
                                               bool& bStatsCreated, ICopyCallbacks* pCallbacks,
                                               void* pContext);

// Appends a new access starting at `tStart` to the node's access list,
// worked on by the calling thread when `bWorking`; null when the node or
// its statistics are missing.
TavIpAccessData* TavAddNewIpAccessToAccessList(TavIPaddrAggrNode* pNode, bool bWorking,
                                               CTime tStart, ICopyCallbacks* pCallbacks);
// Commits the access: its weight and bytes go into the windows' sums, the
// windows move on to 1, 60 and 3600 s before its start (taking back off
// what the accesses they leave had added; the hour window also their bytes
// and their one success or error), finished accesses older than the hour
// are freed (not while the address is or was blocked), and the access is
// no longer being worked on. A node without statistics: soft assertion.
void TavCommitIpAccessToAccessList(TavIPaddrAggrNode* pNode, TavIpAccessData* pAccess,
                                   int32_t nWeight, int64_t nBytes, ICopyCallbacks* pCallbacks);

// The number of addresses whose statistics exist.
int64_t TavIpTreeAddressCount();

// Appends the page of one level of the tree: `sTitle`, a lookup form, the
// node of `sAddr` (the root when empty) with its request count and byte
// totals, links to its children (base path + "/ip-addrs-tree/" + prefix)
// with theirs, and for an address its hour figures and accesses. An
// address without a node gets "No such IP address: " + the address.
void TavAddIpAddrLevelToBody(const TAV::CStringT<char>& sTitle, const TAV::CStringT<char>& sAddr,
                             const TAV::CStringT<char>& sBasePath, ICopyCallbacks* pCallbacks,
                             TAV::CStringT<char>& sPage);

// Appends the list of the addresses that `sFilter` selects, each with its
// markers ("*" blocked, "W" was blocked, "H" human), the weights of its
// last second, minute and hour, its successes, errors and bytes of the
// hour, its newest access (short local time), user-agent and action, in
// ascending numeric order, linked to their tree pages (base path +
// "/ip-addrs-tree/" + address). Filters: "/ip-addrs-all" every address
// with statistics; "/ip-addrs-active" those whose newest access started
// within the last hour; "/ip-addrs-errors" those with errors in the hour;
// "/ip-addrs-blocked" the blocked ones; "/ip-addrs-blklist" the blocked
// addresses as a plain text block, one a line, for a static list. Another
// filter appends "Unknown IP address list: " and returns false. `sSecond`
// is reserved (callers pass an empty text). Every value is HTML-escaped.
// Takes one node lock at a time; IPv6 addresses are not listed.
bool TavFilteredIPaddrListToBody(const TAV::CStringT<char>& sFilter,
                                 const TAV::CStringT<char>& sSecond,
                                 const TAV::CStringT<char>& sBasePath, ICopyCallbacks* pCallbacks,
                                 TAV::CStringT<char>& sPage);

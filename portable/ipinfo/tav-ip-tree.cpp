// tav-ip-tree.cpp: the IPv4 statistics tree; see tav-ip-tree.h.
#include "portable/ipinfo/tav-ip-tree.h"

#include <arpa/inet.h>

#include <map>
#include <string>
#include <vector>

#include "portable/core/tav-string-util-display.h"
#include "portable/http/tav-http-server-txn.h"

using CStr = TAV::CStringT<char>;

// Keeps request statistics per IP address in a tree keyed by octets and renders them as HTML
// pages. A lookup splits the text into octets, walks down from the root one locked child map at a
// time and hands back a node; IPv6 texts go to a separate map. A request is then appended to the
// node's access list and later committed with its weight and bytes, which also moves the time
// windows on and frees old accesses. The page functions only read what lookups and commits have
// left. Nodes are never deleted, so a node pointer may be used without holding its parent's lock.
TavIPaddrAggrNode g_IPaddr_tree_root;

namespace {

// Counts IPv4 and IPv6 addresses alike, raised once per address at the moment its statistics are
// made.
std::atomic<int64_t> g_nAddresses{0};

// The IPv6 addresses, below their own node (see the header).
struct IPv6Nodes {
  // The root is its parent but does not list it as a child, so climbing from an IPv6 address
  // passes through here while walks down from the root miss it.
  TavIPaddrAggrNode top;
  // Keyed by the text inet_ntop writes; guarded by the lock of `top`, not by one of its own.
  std::map<std::string, TavIPaddrAggrNode*> nodes;
  IPv6Nodes() {
    top.m_sIpPrefix = "IPv6";
    top.m_pParent = &g_IPaddr_tree_root;
  }
};
// C++ runs the initialiser of a local static once even when several threads arrive together, so no
// lock is needed here.
IPv6Nodes& V6() {
  static IPv6Nodes* p = new IPv6Nodes;  // lives to the end, for threads still ending
  return *p;
}

// The octets of a dotted IPv4 address or prefix: 0 to 4 decimal parts of
// at most 255, no empty part; false otherwise.
bool Octets(const std::string& s, std::vector<uint32_t>& octets) {
  octets.clear();
  // The empty text succeeds with no octets, which is how "" selects the root.
  if (s.empty()) return true;
  size_t i = 0;
  while (true) {
    size_t j = i;
    // At most three digits are taken per part, so n stays below 1000 and cannot overflow. In
    // "1234" the scan stops before the 4, which is no dot, and the text is refused.
    uint32_t n = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - i < 3) n = n * 10 + (s[j++] - '0');
    // An empty part shows as j == i, as in "1..2" or after the last dot of "10."; the size test
    // refuses a fifth part before it is stored.
    if (j == i || n > 255 || octets.size() == 4) return false;
    octets.push_back(n);
    if (j == s.size()) return true;
    if (s[j] != '.') return false;
    i = j + 1;
  }
}

// Search and insert happen under one hold of the parent's lock, so two threads asking for the same
// new octet end up with the same node.
TavIPaddrAggrNode* Child(TavIPaddrAggrNode* pParent, uint32_t nOctet, bool bCreate) {
  QzCritSecLock hold(pParent->m_cs, "TavLookupCreateIpAddrInTree");
  if (pParent->m_pChildren != nullptr) {
    TavIPaddrAggrNode* p = nullptr;
    if (pParent->m_pChildren->Lookup(nOctet, p)) return p;
  }
  if (!bCreate) return nullptr;
  if (pParent->m_pChildren == nullptr)
    pParent->m_pChildren = new TAV::CRBMap<uint32_t, TavIPaddrAggrNode*>;
  auto* p = new TavIPaddrAggrNode;
  // Only the root has no parent, so its children get a bare "10" without a leading dot; octet 1
  // below that gives "10.1".
  p->m_sIpPrefix = pParent->m_pParent == nullptr
                       ? CStr().Format("%u", nOctet)
                       : pParent->m_sIpPrefix + CStr().Format(".%u", nOctet);
  p->m_pParent = pParent;
  // The node enters the map only after its prefix and parent are set, so whoever finds it there
  // sees it filled in.
  pParent->m_pChildren->SetAt(nOctet, p);
  return p;
}

// Same find-or-make pattern as Child, but flat: one map and one lock for all IPv6 addresses, with
// no levels for prefixes.
TavIPaddrAggrNode* IPv6Node(const std::string& sNorm, bool bCreate) {
  IPv6Nodes& v = V6();
  QzCritSecLock hold(v.top.m_cs, "TavLookupCreateIpAddrInTree");
  auto it = v.nodes.find(sNorm);
  if (it != v.nodes.end()) return it->second;
  if (!bCreate) return nullptr;
  auto* p = new TavIPaddrAggrNode;
  p->m_sIpPrefix = sNorm.c_str();
  p->m_pParent = &v.top;
  v.nodes[sNorm] = p;
  return p;
}

}  // namespace

// The statistics own their accesses. The next pointer is read before the delete, since it lives
// inside the access being freed.
TavIPaddrStats::~TavIPaddrStats() {
  while (m_pAccessHead != nullptr) {
    TavIpAccessData* p = m_pAccessHead;
    m_pAccessHead = p->m_pNext;
    delete p;
  }
}

TavIPaddrAggrNode* TavLookupCreateIpAddrInTree(const CStr& sAddr, bool bCreate, bool bCountRequest,
                                               bool, bool& bStatsCreated,
                                               ICopyCallbacks* pCallbacks, void*) {
  // Cleared first so that every early return leaves it false.
  bStatsCreated = false;
  std::string s(sAddr.GetRawString());
  // Takes the brackets off a URL-style IPv6 host such as "[2001:db8::1]".
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  // Drops the 7 characters of "::ffff:" so a mapped address shares the node of its IPv4 form. The
  // dot is required because the rest must read as dotted octets.
  if (s.rfind("::ffff:", 0) == 0 && s.find('.') != std::string::npos) s = s.substr(7);
  std::vector<uint32_t> octets;
  TavIPaddrAggrNode* pNode = nullptr;
  bool bAddress = false;
  if (Octets(s, octets)) {
    pNode = &g_IPaddr_tree_root;
    for (size_t i = 0; i < octets.size() && pNode != nullptr; i++)
      pNode = Child(pNode, octets[i], bCreate);
    // Shorter texts are prefixes such as "10.1"; they get a node but no statistics.
    bAddress = octets.size() == 4;
  } else {
    unsigned char buf[16];
    char szText[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, s.c_str(), buf) != 1) return nullptr;
    // Writing the parsed bytes back as text gives one spelling per address, so differently written
    // forms of the same IPv6 address share one map key.
    inet_ntop(AF_INET6, buf, szText, sizeof(szText));
    pNode = IPv6Node(szText, bCreate);
    bAddress = true;
  }
  if (pNode == nullptr) return nullptr;
  if (bAddress && bCreate) {
    QzCritSecLock hold(pNode->m_cs, "TavLookupCreateIpAddrInTree");
    // Tested under the node's lock, so of several threads meeting a new address just one makes the
    // statistics, raises the counter and reports bStatsCreated.
    if (pNode->m_pStats == nullptr) {
      pNode->m_pStats = new TavIPaddrStats;
      pNode->m_pStats->m_pNode = pNode;
      bStatsCreated = true;
      g_nAddresses++;
    }
  }
  if (bCountRequest)
    for (TavIPaddrAggrNode* p = pNode; p != nullptr && p->m_pParent != nullptr; p = p->m_pParent)
      p->m_nRequests++;
  // The node's lock is already released here, so the callback does not run under it.
  if (bStatsCreated && pCallbacks)
    pCallbacks->cbLog(eLogLevel(3), "New IP Address: " + pNode->m_sIpPrefix, nullptr);
  return pNode;
}

TavIpAccessData* TavAddNewIpAccessToAccessList(TavIPaddrAggrNode* pNode, bool bWorking,
                                               CTime tStart, ICopyCallbacks*) {
  if (pNode == nullptr) return nullptr;
  QzCritSecLock hold(pNode->m_cs, "TavAddNewIpAccessToAccessList");
  TavIPaddrStats* st = pNode->m_pStats;
  if (st == nullptr) return nullptr;
  auto* p = new TavIpAccessData;
  p->m_tStart = tStart;
  if (bWorking) p->m_tidWorking = TavGetCurrThreadId();
  // In an empty list every window begins at the head link, so the new access falls inside all
  // three.
  if (st->m_pAccessHead == nullptr)
    st->m_pp_last_SEC_start = st->m_pp_last_MIN_start = st->m_pp_last_HOUR_start =
        &st->m_pAccessHead;
  *st->m_ppAccessTail = p;
  // The tail is the address of the last next pointer. A cursor of an empty window rests on that
  // same link, so storing the new access through it puts the access in that window without
  // touching the cursor.
  st->m_ppAccessTail = &p->m_pNext;
  return p;
}

void TavCommitIpAccessToAccessList(TavIPaddrAggrNode* pNode, TavIpAccessData* pAccess,
                                   int32_t nWeight, int64_t nBytes, ICopyCallbacks* pCallbacks) {
  if (pNode == nullptr || pAccess == nullptr) {
    TAV_SOFTASSERT(false);
    return;
  }
  QzCritSecLock hold(pNode->m_cs, "TavCommitIpAccessToAccessList");
  TavIPaddrStats* st = pNode->m_pStats;
  if (st == nullptr) {
    TAV_SOFTASSERT(false);
    return;
  }
  // The new weight is added before the windows move, and line by line the loop below then takes
  // off what has become too old.
  st->m_nWtLast_SEC += nWeight;
  st->m_nWtLast_MIN += nWeight;
  st->m_nWtLast_HOUR += nWeight;
  // Kept in the access because the same amounts must be subtracted when it leaves a window.
  pAccess->m_nWeight = nWeight;
  pAccess->m_nXferBytes = nBytes;
  st->m_nBytes_Last_HOUR += nBytes;
  // Windows are measured back from this access's start, not from the clock, so the sums stay as
  // they are until the next commit.
  const int64_t tStart = pAccess->m_tStart.GetTime();
  const struct {
    TavIpAccessData*** pppCursor;
    int64_t* pnSum;
    int64_t nSec;
  } windows[] = {{&st->m_pp_last_SEC_start, &st->m_nWtLast_SEC, 1},
                 {&st->m_pp_last_MIN_start, &st->m_nWtLast_MIN, 60},
                 {&st->m_pp_last_HOUR_start, &st->m_nWtLast_HOUR, 3600}};
  const bool bLog5 = pCallbacks != nullptr && pCallbacks->cbShouldLog(eLogLevel(5));
  // Each window has its own cursor into the one shared list, so an access leaves the three windows
  // at different commits and is subtracted once from each sum.
  for (const auto& w : windows) {
    TavIpAccessData**& pp = *w.pppCursor;
    // The comparison is strict: with a start of 4631 the hour limit is 1031, so an access of 1030
    // leaves and one of 1031 stays. The walk stops at the first access young enough, relying on
    // the oldest-first order.
    while (*pp != nullptr && (*pp)->m_tStart.GetTime() < tStart - w.nSec) {
      TavIpAccessData* p = *pp;
      *w.pnSum -= p->m_nWeight;
      // Bytes and the success and error counts exist for the hour only, so the shorter windows
      // leave them alone.
      if (w.nSec == 3600) {
        st->m_nBytes_Last_HOUR -= p->m_nXferBytes;
        if (p->m_bNetErr)
          st->m_nErr_HR--;
        else
          st->m_nOK_HR--;
        if (bLog5)
          pCallbacks->cbLog(
              eLogLevel(5),
              CStr().Format("TxtWt-- ip_stat=%p m_nBytes_Last_HOUR=%lld m_nWtLast_HOUR=%d "
                            "m_nOK_HR=%d m_nErr_HR=%d",
                            static_cast<void*>(st), static_cast<long long>(st->m_nBytes_Last_HOUR),
                            static_cast<int>(st->m_nWtLast_HOUR), st->m_nOK_HR, st->m_nErr_HR),
              nullptr);
      }
      // pp refers to the cursor in the statistics, so this step moves the stored cursor itself.
      pp = &p->m_pNext;
    }
  }
  // For an address that is or was blocked the list is kept whole, though its windows still move
  // on.
  if (!st->m_bBlocked && !st->m_bWasBlocked) {
    while (st->m_pAccessHead != nullptr) {
      TavIpAccessData* p = st->m_pAccessHead;
      // Freeing goes strictly from the head and stops at an access still worked on, the one being
      // committed, or the first of the hour window. One unfinished access therefore keeps
      // everything behind it. The committed one must survive because it is written to below.
      if (p->m_tidWorking.IsNotNull() || p == pAccess || *st->m_pp_last_HOUR_start == p) break;
      st->m_pAccessHead = p->m_pNext;
      // A cursor on the freed access's link moves to the head link, which
      // now holds the same next access.
      for (TavIpAccessData*** ppp : {&st->m_pp_last_SEC_start, &st->m_pp_last_MIN_start,
                                     &st->m_pp_last_HOUR_start, &st->m_ppAccessTail})
        if (*ppp == &p->m_pNext) *ppp = &st->m_pAccessHead;
      delete p;
    }
  }
  // Once this is null, a later commit on the node may free the access, so the pointer should not
  // be used afterwards without the node's lock.
  pAccess->m_tidWorking.SetNull();
}

int64_t TavIpTreeAddressCount() { return g_nAddresses.load(); }

void TavAddIpAddrLevelToBody(const CStr& sTitle, const CStr& sAddr, const CStr& sBasePath,
                             ICopyCallbacks*, CStr& sPage) {
  const CStr sBase = TavHtmlEscapeA(sBasePath);
  sPage.AppendFormat(
      "<p><h2>%s</h2>\n<form action=%s/ip-addrs-tree><input type=text size=16 "
      "name=ipaddr value='%s'></form>\n",
      TavHtmlEscapeA(sTitle).GetRawString(), sBase.GetRawString(),
      TavHtmlEscapeA(sAddr).GetRawString());
  // Looks up without creating or counting, so viewing a page leaves the tree unchanged.
  bool bNew = false;
  TavIPaddrAggrNode* p =
      TavLookupCreateIpAddrInTree(sAddr, false, false, false, bNew, nullptr, nullptr);
  if (p == nullptr) {
    sPage += "<p>No such IP address: " + TavHtmlEscapeA(sAddr) + "\n";
    return;
  }
  // Reads only the prefix, which is fixed once the node is reachable, and atomic totals, so a
  // child's row needs no lock on the child.
  auto Row = [&](const TavIPaddrAggrNode* n, bool bLink) {
    const CStr sName = n->m_sIpPrefix.IsEmpty() ? CStr("*") : TavHtmlEscapeA(n->m_sIpPrefix);
    sPage.AppendFormat(
        "<tr><td>%s%s%s</td><td align=right>%s</td><td align=right>%s</td><td "
        "align=right>%s</td></tr>\n",
        bLink ? (CStr("<a href='") + sBase + "/ip-addrs-tree/" + sName + "'>").GetRawString() : "",
        sName.GetRawString(), bLink ? "</a>" : "",
        Count64ToStringThou3A(n->m_nRequests.load()).GetRawString(),
        Count64ToStringThou3A(n->m_nTotalRecd.load()).GetRawString(),
        Count64ToStringThou3A(n->m_nTotalSent.load()).GetRawString());
  };
  sPage +=
      "<p><table border=1>\n<tr><td>IP addr</td><td>Requests</td><td>Bytes Recd</td>"
      "<td>Bytes Sent</td></tr>\n";
  Row(p, false);
  QzCritSecLock hold(p->m_cs, "TavAddIpAddrLevelToBody");
  if (p->m_pChildren != nullptr)
    for (__POSITION* pos = p->m_pChildren->GetHeadPosition(); pos != nullptr;)
      Row(p->m_pChildren->GetNext(pos)->m_value, true);
  sPage += "</table>\n";
  const TavIPaddrStats* st = p->m_pStats;
  // Prefix nodes end here; what follows exists for single addresses only.
  if (st == nullptr) return;
  sPage.AppendFormat(
      "<p><table border=1>\n<tr><td>Weight last sec/min/hour</td><td>%lld / %lld "
      "/ %lld</td></tr>\n<tr><td>Bytes last hour</td><td>%s</td></tr>\n<tr><td>OK "
      "/ Errors last hour</td><td>%d / %d</td></tr>\n<tr><td>User-Agent</td><td>%s"
      "</td></tr>\n</table>\n",
      static_cast<long long>(st->m_nWtLast_SEC), static_cast<long long>(st->m_nWtLast_MIN),
      static_cast<long long>(st->m_nWtLast_HOUR),
      Count64ToStringThou3A(st->m_nBytes_Last_HOUR).GetRawString(), st->m_nOK_HR, st->m_nErr_HR,
      TavHtmlEscapeA(st->m_sUserAgent).GetRawString());
  sPage +=
      "<p><table border=1>\n<tr><td>Start</td><td>Verb</td><td>URI</td><td>Code</td>"
      "<td>Weight</td><td>Bytes</td><td>Body</td><td>Error</td><td>Site</td></tr>\n";
  // Starts at the hour cursor, not the head, so older accesses still held in the list are not
  // shown.
  for (const TavIpAccessData* a = *st->m_pp_last_HOUR_start; a != nullptr; a = a->m_pNext)
    sPage.AppendFormat(
        "<tr><td>%s</td><td>%s</td><td>%s</td><td>%d</td><td>%d</td><td>%s</td>"
        "<td>%s</td><td>%d</td><td>%s</td></tr>\n",
        a->m_tStart.FormatLocalA("%y%m%d-%H%M%S").GetRawString(),
        TavHtmlEscapeA(a->m_sVerb).GetRawString(), TavHtmlEscapeA(a->m_sUri).GetRawString(),
        a->m_nCode, a->m_nWeight, Count64ToStringThou3A(a->m_nXferBytes).GetRawString(),
        TavHtmlEscapeA(a->m_sOutBody).GetRawString(), a->m_bNetErr ? 1 : 0,
        TavHtmlEscapeA(a->m_sSite).GetRawString());
  sPage += "</table>\n";
}

namespace {

// The address nodes below `pNode` in ascending order, each child map read
// under its own node's lock only (nodes are never removed).
void CollectAddressNodes(TavIPaddrAggrNode* pNode, int nLevel,
                         std::vector<TavIPaddrAggrNode*>& out) {
  if (nLevel == 4) {
    out.push_back(pNode);
    return;
  }
  // Copying the pointers lets the lock go before the descent, so no two node locks are held
  // together.
  std::vector<TavIPaddrAggrNode*> children;
  {
    QzCritSecLock hold(pNode->m_cs, "TavFilteredIPaddrListToBody");
    if (pNode->m_pChildren != nullptr)
      for (__POSITION* pos = pNode->m_pChildren->GetHeadPosition(); pos != nullptr;)
        children.push_back(pNode->m_pChildren->GetNext(pos)->m_value);
  }
  for (TavIPaddrAggrNode* p : children) CollectAddressNodes(p, nLevel + 1, out);
}

}  // namespace

bool TavFilteredIPaddrListToBody(const CStr& sFilter, const CStr&, const CStr& sBasePath,
                                 ICopyCallbacks*, CStr& sPage) {
  enum { kAll, kActive, kErrors, kBlocked, kBlkList } nFilter;
  if (sFilter == "/ip-addrs-all") {
    nFilter = kAll;
  } else if (sFilter == "/ip-addrs-active") {
    nFilter = kActive;
  } else if (sFilter == "/ip-addrs-errors") {
    nFilter = kErrors;
  } else if (sFilter == "/ip-addrs-blocked") {
    nFilter = kBlocked;
  } else if (sFilter == "/ip-addrs-blklist") {
    nFilter = kBlkList;
  } else {
    sPage += "<p>Unknown IP address list: " + TavHtmlEscapeA(sFilter) + "\n";
    return false;
  }
  std::vector<TavIPaddrAggrNode*> nodes;
  CollectAddressNodes(&g_IPaddr_tree_root, 0, nodes);
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  const CStr sBase = TavHtmlEscapeA(sBasePath);
  // Indexed by nFilter, so the order must match the enum above.
  static const char* const kTitles[] = {"All", "Active", "Errors", "Blocked", "BlkList"};
  // Rows are collected first because the heading, printed before them, carries their number.
  CStr sRows;
  int nListed = 0;
  for (TavIPaddrAggrNode* p : nodes) {
    QzCritSecLock hold(p->m_cs, "TavFilteredIPaddrListToBody");
    const TavIPaddrStats* st = p->m_pStats;
    // A node can already be in the tree while the thread that made it has not yet added its
    // statistics.
    if (st == nullptr) continue;
    const TavIpAccessData* pNewest = nullptr;
    // The newest access is the last in the list; the tail pointer gives only a link, not the
    // access, hence the walk.
    for (const TavIpAccessData* a = st->m_pAccessHead; a != nullptr; a = a->m_pNext) pNewest = a;
    bool bListed = true;
    switch (nFilter) {
      case kAll:
        break;
      case kActive:
        // Measured against the clock, unlike the window figures, which move only with commits.
        bListed = pNewest != nullptr && pNewest->m_tStart.GetTime() >= tNow - 3600;
        break;
      case kErrors:
        bListed = st->m_nErr_HR > 0;
        break;
      case kBlocked:
      // Both filters select the same addresses and differ only in how they are printed.
      case kBlkList:
        bListed = st->m_bBlocked;
        break;
    }
    if (!bListed) continue;
    ++nListed;
    const CStr sAddr = TavHtmlEscapeA(p->m_sIpPrefix);
    if (nFilter == kBlkList) {
      sRows += sAddr + "\n";
      continue;
    }
    CStr sMarks;
    if (st->m_bBlocked) sMarks += "*";
    if (st->m_bWasBlocked) sMarks += "W";
    if (st->m_bHuman) sMarks += "H";
    sRows.AppendFormat(
        "<tr><td><a href='%s/ip-addrs-tree/%s'>%s</a></td><td>%s</td><td align=right>%lld</td>"
        "<td align=right>%lld</td><td align=right>%lld</td><td align=right>%d</td>"
        "<td align=right>%d</td><td align=right>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>\n",
        sBase.GetRawString(), sAddr.GetRawString(), sAddr.GetRawString(), sMarks.GetRawString(),
        static_cast<long long>(st->m_nWtLast_SEC), static_cast<long long>(st->m_nWtLast_MIN),
        static_cast<long long>(st->m_nWtLast_HOUR), st->m_nOK_HR, st->m_nErr_HR,
        Count64ToStringThou3A(st->m_nBytes_Last_HOUR).GetRawString(),
        pNewest != nullptr ? pNewest->m_tStart.FormatLocalA("%y%m%d-%H%M%S").GetRawString() : "",
        TavHtmlEscapeA(st->m_sUserAgent).GetRawString(),
        TavHtmlEscapeA(st->m_sAction).GetRawString());
  }
  sPage.AppendFormat("<p><h2>IP addrs: %s (%d)</h2>\n", kTitles[nFilter], nListed);
  if (nFilter == kBlkList) {
    sPage += "<pre>\n" + sRows + "</pre>\n";
    return true;
  }
  sPage +=
      "<p><table border=1>\n<tr><td>IP addr</td><td>Marks</td><td>Wt sec</td><td>Wt min</td>"
      "<td>Wt hour</td><td>OKs</td><td>Errs</td><td>Bytes hour</td><td>Last</td>"
      "<td>User-Agent</td><td>Action</td></tr>\n";
  sPage += nListed == 0 ? CStr("<tr><td>(NONE)</td></tr>\n") : sRows;
  sPage += "</table>\n";
  return true;
}

// tav-resolve.cpp: the system road (getaddrinfo, getnameinfo), the DNS road
// over libresolv for host addresses and reverse lookups, and the cache.
//
// Cache policy. Each entry remembers its last answer or failure with the
// time it was fetched; a lookup serves it while it is fresh and otherwise
// asks again, holding the entry's lock so that concurrent callers of one
// name share one query. A network failure (kind 4) is asked again twice,
// 1 and 2 seconds apart. Keys come from outside (host names of mail and
// of connections), so the map is bounded: when a new entry takes it past
// kTavResolveCacheLimit, the least recently used entry that no lookup holds
// goes. The entries are kept in the order of their last use, so finding
// the one to drop takes constant time whatever the cache holds; an entry a
// lookup is refreshing is passed over (moved to the recent end) and at most
// a few are tried, so a burst of held entries lets the map pass its limit
// by that burst, never more.
#include "portable/net/tav-resolve.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "portable/core/tav-core-hooks.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-host-names.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-resolv.h"
#include "portable/net/tav-resolve-cache.h"

// While this is empty, TavResolveIpName ignores bUseOwnNS and takes the system road. A non-empty
// text reaches TavNameServerSet, which accepts nothing but a dotted IPv4 address. No lock guards
// it.
TAV::CStringT<char> g_sOurNameServer;

namespace {

using CStr = TAV::CStringT<char>;
using namespace tav_resolve_internal;

// Entries tried for eviction per new entry past the limit.
constexpr int kEvictTries = 8;

// A cache slot: the entry and its place in the use order.
struct CacheSlot {
  // Lookups work on their own copy of this pointer, so its use count tells whether the entry is
  // busy: 1 means that the map alone refers to it.
  std::shared_ptr<NsResolveCacheElt> pElt;
  // The node in g_nsr_use that points back to this slot's key. Splicing a list node leaves its
  // iterators valid, so this needs no update when the entry moves to the recent end.
  std::list<const std::string*>::iterator itUse;
};

// Guards g_nsr_cache and g_nsr_use together, since each refers into the other. It does not cover
// what is inside an entry; that is the work of the entry's m_nsr_lock.
QzAutoCriticalSection g_nsr_lock("g_nsr_lock");
std::unordered_map<std::string, CacheSlot> g_nsr_cache;
// The keys of g_nsr_cache from the least to the most recently used; they
// point into the map's nodes, which keep their place across rehashes.
std::list<const std::string*> g_nsr_use;

void RealSleep(int nSeconds) { TAV::TavCoreSleepMilliSec(nSeconds * 1000); }
// Atomic, so a replacement of the function and a lookup about to sleep do not race on the pointer
// itself.
std::atomic<void (*)(int)> g_pfnRetrySleep{&RealSleep};

// Drops the least recently used entry that no lookup holds (use count 1),
// trying at most kEvictTries from the old end. Under g_nsr_lock.
void DropOldestEntry() {
  // The loop may end with nothing dropped, when the entries it tries are all in use or the list is
  // empty. The caller then adds its new entry all the same.
  for (int i = 0; i < kEvictTries && !g_nsr_use.empty(); i++) {
    auto itKey = g_nsr_use.begin();
    // The result is used without a check against end(), which relies on the rule that every key in
    // g_nsr_use has its slot in the map. Code that adds or removes entries must change both.
    auto it = g_nsr_cache.find(**itKey);
    // The count cannot rise from 1 during this test: new copies are taken from the map in
    // FindOrCreateEntry, which needs the lock held here.
    if (it->second.pElt.use_count() == 1) {
      // The list node points at the key inside the map's node, so both go together; a node left
      // behind would hold a dangling pointer.
      g_nsr_use.erase(itKey);
      g_nsr_cache.erase(it);
      return;
    }
    // Moving the held entry to the recent end puts the next candidate at begin(), so each pass
    // looks at another entry while the list has one.
    g_nsr_use.splice(g_nsr_use.end(), g_nsr_use, itKey);
  }
}

CStr JoinList(const TavTextList& list) {
  CStr s;
  for (size_t i = 0; i < list.GetCount(); i++) {
    if (i) s += ",";
    s += list[i];
  }
  return s;
}

CStr KindText(const TavTermErr& err) {
  CStr s;
  s.Format("%d", static_cast<int>(err.m_eErr));
  return s;
}

// Uses the parser purely as a test: the address, error kind and text go to locals, so a name that
// is no address leaves no trace in the caller's error.
bool IsDottedIPv4(const CStr& s) {
  uint32_t nAddr = 0;
  TavTermErr err;
  CStr sErr;
  return TavParseIPv4(s, nAddr, err, sErr);
}

}  // namespace

namespace tav_resolve_internal {

// Returns the entry for the key, creating an empty one if needed, and marks it as just used. The
// returned pointer keeps the entry from being evicted while the caller has it. The map lock ends
// with this function, so the cached lookups wait on an entry's own lock without blocking lookups
// of other names.
std::shared_ptr<NsResolveCacheElt> FindOrCreateEntry(const CStr& sKey, const char* pszTag) {
  QzCritSecLock lock(g_nsr_lock, pszTag);
  // Built with an explicit length, so the key does not depend on where a terminator stands.
  std::string key(sKey.GetRawString(), sKey.GetLength());
  auto it = g_nsr_cache.find(key);
  if (it != g_nsr_cache.end()) {
    g_nsr_use.splice(g_nsr_use.end(), g_nsr_use, it->second.itUse);
    return it->second.pElt;
  }
  // Room is made before the insertion: with 10000 entries one is dropped and the new one brings
  // the count back to 10000. A key that was found returned above and evicts nothing.
  if (g_nsr_cache.size() >= kTavResolveCacheLimit) DropOldestEntry();
  auto pElt = std::make_shared<NsResolveCacheElt>();
  // The slot goes in with an empty iterator because the list must point at the key stored in the
  // map, and that address exists only after the insertion. The next line completes the pair, still
  // under the lock.
  auto itNew = g_nsr_cache.emplace(std::move(key), CacheSlot{pElt, {}}).first;
  itNew->second.itUse = g_nsr_use.insert(g_nsr_use.end(), &itNew->first);
  return pElt;
}

int64_t AgeMinutes(const CTime& t) {
  // A time that was never set counts as extremely old, so a new entry is stale under any limit.
  // Half the maximum leaves room for a caller to add to the age without overflow.
  if (t.IsNull()) return INT64_MAX / 2;
  // Whole minutes, rounded down: 599 seconds give 9 and are still fresh under a limit of 10, while
  // 600 seconds give 10 and are stale.
  return (CTime::GetCurrentTime().GetTime() - t.GetTime()) / 60;
}

void Log(ICopyCallbacks* pCallbacks, int nLevel, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(nLevel, sText, nullptr);
}

void RetrySleep(int nSeconds) { g_pfnRetrySleep.load()(nSeconds); }

void CopyList(const TavTextList& from, TavTextList& to) {
  // Replaces the target's contents, so a cached lookup that makes several passes does not pile up
  // the results of earlier ones.
  to.RemoveAll();
  for (size_t i = 0; i < from.GetCount(); i++) to.Add(from[i]);
}

}  // namespace tav_resolve_internal

void TavResolveSetRetrySleep(void (*pfnSleepSec)(int)) {
  // Null puts the real sleep back, so the stored pointer can be called without a check.
  g_pfnRetrySleep = pfnSleepSec ? pfnSleepSec : &RealSleep;
}

size_t TavResolveCacheSize() {
  QzCritSecLock lock(g_nsr_lock, "TavResolveCacheSize");
  return g_nsr_cache.size();
}

bool TavResolveCacheHoldsHost(const CStr& sName) {
  QzCritSecLock lock(g_nsr_lock, "TavResolveCacheHoldsHost");
  // The same key that TavResolveHostNameCached builds, final dot included: after a lookup of
  // "example.org." a question for "example.org" says no. Asking does not change the use order.
  CStr sKey = sName + ":A";
  return g_nsr_cache.count(std::string(sKey.GetRawString(), sKey.GetLength())) != 0;
}

void TavResolveCacheClear() {
  QzCritSecLock lock(g_nsr_lock, "TavResolveCacheClear");
  // The list goes first, as its elements point at keys owned by the map.
  g_nsr_use.clear();
  g_nsr_cache.clear();
}

CStr TavMakeAbsoluteName(const CStr& sName) {
  // The final dot marks the name as complete, so the resolver does not try it with the configured
  // search domains: "mail.example.org" becomes "mail.example.org.", while "localhost" stays as it
  // is. An empty name has no dot and leaves at the first test, so the index of the last character
  // is valid.
  if (sName.Find('.') < 0 || IsIPAddress(sName) || sName[sName.GetLength() - 1] == '.')
    return sName;
  return sName + ".";
}

// ---------------------------------------------------------------------------
// The system road

CStr TavGaiErrorText(int nCode) {
  static const struct {
    int nCode;
    const char* pszText;
  } kTexts[] = {
      {EAI_ADDRFAMILY, "Address family for NAME not supported"},
      {EAI_AGAIN, "Name Server failed (Try Again)"},
      {EAI_BADFLAGS, "Invalid value for ai_flags"},
      {EAI_FAIL, "A nonrecoverable failure in name resolution occurred"},
      {EAI_FAMILY, "The ai_family member is not supported"},
      {EAI_MEMORY, "Memory allocation failure"},
      {EAI_NODATA, "Cannot resolve IP name into IP address (No Data)"},
      {EAI_NONAME, "Cannot resolve IP name (bad name or no connection)"},
      {EAI_SERVICE,
       "The pServiceName parameter is not supported for the specified ai_socktype member"},
      {EAI_SOCKTYPE, "The ai_socktype member is not supported"},
      {0, nullptr},
  };
  // The null text of the last row ends the loop, so new codes must go above it.
  for (int i = 0; kTexts[i].pszText; i++)
    if (kTexts[i].nCode == nCode) return kTexts[i].pszText;
  CStr s;
  s.Format("getaddrinfo error %d", nCode);
  return s;
}

bool TavResolveIpName(const CStr& sNameIn, int nPort, bool bUseOwnNS, bool bAllowIPv6, int,
                      TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (sNameIn.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "empty IP name";
    return false;
  }
  if (nPort == 0) {
    TAV_ASSERT_EX(false, 0, "portable/tav-resolve", 0);
    nPort = 80;
  }
  if (IsIPAddress(sNameIn)) {
    list.Add(sNameIn);
    return true;
  }
  if (g_sOurNameServer.IsEmpty()) bUseOwnNS = false;
  // Both roads get the absolute form, so on the DNS road the cache key carries the final dot as
  // well.
  CStr sName = TavMakeAbsoluteName(sNameIn);
  if (bUseOwnNS) {
    TavTextList addrs;
    if (!TavResolveHostNameCached(sName, g_sOurNameServer, bAllowIPv6, addrs, pCallbacks, err,
                                  sErr))
      return false;
    // The DNS road gives bare IPv6 texts, and the brackets are added here so that both roads
    // return one form: "2001:db8::1" becomes "[2001:db8::1]". A name that does not exist leaves
    // addrs empty and ends at the check for no records below.
    for (size_t i = 0; i < addrs.GetCount(); i++)
      list.Add(addrs[i].Find(':') >= 0 ? "[" + addrs[i] + "]" : addrs[i]);
  } else {
    addrinfo hints = {};
    // Leaves out address families for which this machine has no address configured.
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_family = bAllowIPv6 ? AF_UNSPEC : AF_INET;
    // Fixing the socket type and protocol makes getaddrinfo give an address once; without them it
    // repeats the address for stream, datagram and raw sockets.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    CStr sPort;
    sPort.Format("%d", nPort);
    addrinfo* pList = nullptr;
    int nRc = getaddrinfo(sName, sPort, &hints, &pList);
    if (nRc != 0) {
      err = TavTErr_Network;
      sErr = TavGaiErrorText(nRc) + "; name=" + sName + "; port=" + sPort;
      return false;
    }
    bool bLog = pCallbacks && pCallbacks->cbShouldLog(4);
    for (addrinfo* p = pList; p; p = p->ai_next) {
      if (p->ai_family != AF_INET && p->ai_family != AF_INET6) {
        TAV_SOFTASSERT(p->ai_family == AF_INET || p->ai_family == AF_INET6);
        continue;
      }
      // On Linux an IPv4 socket address takes 16 bytes and an IPv6 one 28, so a longer block is
      // neither. This return must free the list itself.
      if (p->ai_addrlen > 28) {
        sErr.Format("bad block len %d > %d while resolving name %s", static_cast<int>(p->ai_addrlen),
                    28, sName.GetRawString());
        err = TavTErr_Failure;
        freeaddrinfo(pList);
        return false;
      }
      char ach[INET6_ADDRSTRLEN] = {};
      bool b6 = p->ai_family == AF_INET6;
      const void* pAddr =
          b6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr)
             : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr);
      if (!inet_ntop(p->ai_family, pAddr, ach, sizeof(ach))) continue;
      CStr sAddr = b6 ? "[" + CStr(ach) + "]" : CStr(ach);
      list.Add(sAddr);
      if (bLog) Log(pCallbacks, 4, (b6 ? " IPresolvev6: " : " IPresolvev4: ") + sName + " -> " + sAddr);
    }
    freeaddrinfo(pList);
  }
  if (list.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "No records returned resolving " + sName;
    return false;
  }
  return true;
}

bool TavResolveIpAddr(const CStr& sAddr, CStr& sHost, TavTermErr& err, CStr& sErr) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(25);
  addr.sin_addr.s_addr = inet_addr(sAddr);
  char ach[256] = {};
  // Without the flag that demands a name, an address that has none comes back as its numeric text
  // and counts as success. No service buffer is passed, so the port does not show in the result.
  int nRc = getnameinfo(reinterpret_cast<sockaddr*>(&addr), sizeof(addr), ach, 254, nullptr, 0, 0);
  if (nRc != 0) {
    err = TavTErr_Network;
    sErr = TavGaiErrorText(nRc) + "; name=" + sAddr;
    return false;
  }
  sHost = ach;
  return true;
}

// ---------------------------------------------------------------------------
// The DNS road

bool TavNameServerSet(const CStr& sNameServer, int nTimeoutSec, struct __tav_res_state& stateOut,
                      TavTermErr& err, CStr& sErr) {
  // Starts from a cleared state, so nothing of an earlier query remains in a reused structure. The
  // state is cleared even when the call then fails.
  stateOut = __tav_res_state();
  struct __res_state& state = stateOut.res;
  if (!sNameServer.IsEmpty()) {
    uint32_t nAddr = 0;
    CStr sParseErr;
    if (!TavParseIPv4(sNameServer, nAddr, err, sParseErr)) {
      err = TavTErr_Failure;
      sErr = "TavNameServerSet: bad name server: " + sNameServer;
      return false;
    }
    if (QzIsIpAddrAlien(sNameServer)) {
      err = TavTErr_Failure;
      sErr = "TavNameServerSet: alien DNS server addr: " + sNameServer;
      return false;
    }
  }
  if (sNameServer.IsEmpty()) {
    // On this path the timing and retries come from the system's configuration, and nTimeoutSec
    // has no effect.
    if (tav_res_ninit(&stateOut) == 0) return true;
    err = TavTErr_Network;
    sErr = "TavNameServerSet: cannot read the resolver configuration";
    return false;
  }
  state.retrans = nTimeoutSec > 0 ? nTimeoutSec : 5;
  state.retry = 3;
  // RES_INIT marks the state as already set up, so that the resolver uses the one server below and
  // does not load its configuration over it.
  state.options = RES_INIT | RES_DEFAULT;
  // A predictable id lets an off-path sender forge answers.
  state.id = static_cast<unsigned short>(tav_res_randomid());
  stateOut.initstamp = tav__res_initstamp;
  state.ndots = 1;
  // Zero is a valid descriptor, so sockets not yet open must be marked -1; otherwise closing the
  // state could close an unrelated descriptor 0.
  state._vcsock = -1;
  for (int i = 0; i < MAXNS; i++) {
    state._u._ext.nssocks[i] = -1;
    state._u._ext.nsaddrs[i] = nullptr;
  }
  state.nscount = 1;
  sockaddr_in& ns = state.nsaddr_list[0];
  ns.sin_family = AF_INET;
  ns.sin_port = htons(53);
  inet_pton(AF_INET, sNameServer, &ns.sin_addr);
  return true;
}

// Decides whether a failed query is really an answer. True means that the server replied and has
// no such record: sErr then holds a note, err is untouched and the caller reports success with an
// empty list. The difference between the two false kinds matters to the cached lookup, which asks
// again after TavTErr_Network alone.
bool TavDnsErrCodeToStr(int nHErrno, const CStr& sName, const char* pszType, TavTermErr& err,
                        CStr& sErr) {
  switch (nHErrno) {
    case HOST_NOT_FOUND:
      sErr = "Zero entries";
      return true;
    case NO_DATA:
      sErr = "No data - Zero entries";
      return true;
    case TRY_AGAIN:
      err = TavTErr_Network;
      sErr = "Try again";
      return false;
    case NO_RECOVERY:
      err = TavTErr_Failure;
      sErr = "No Recovery";
      return false;
    default:
      err = TavTErr_Failure;
      sErr.Format("tav_res_nquery unknown error %d for ipaddr %s type %s", nHErrno,
                  sName.GetRawString(), pszType);
      return false;
  }
}

bool TavParseDnsResponses(const unsigned char* pAnswer, int nLen, const CStr& sName, const char*,
                          TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          CStr& sErr) {
  ns_msg msg;
  if (ns_initparse(pAnswer, nLen, &msg) < 0) {
    err = TavTErr_Network;
    sErr = "TavParseDnsResponses: cannot tav_ns_initparse (corrupt message) for " + sName;
    return false;
  }
  for (int i = 0; i < ns_msg_count(msg, ns_s_an); i++) {
    ns_rr rr;
    // A record that cannot be read is passed over, and the rest of the answer still counts.
    if (ns_parserr(&msg, ns_s_an, i, &rr) < 0 || ns_rr_class(rr) != ns_c_in) continue;
    char ach[INET6_ADDRSTRLEN] = {};
    // The length check comes before the conversion because inet_ntop reads a fixed 16 bytes here,
    // and 4 for an A record, whatever length the record states.
    if (ns_rr_type(rr) == ns_t_aaaa && ns_rr_rdlen(rr) == 16) {
      inet_ntop(AF_INET6, ns_rr_rdata(rr), ach, sizeof(ach));
      Log(pCallbacks, 5, "    Add IPv6 resolved to " + CStr(ach));
    } else if (ns_rr_type(rr) == ns_t_a && ns_rr_rdlen(rr) == 4) {
      inet_ntop(AF_INET, ns_rr_rdata(rr), ach, sizeof(ach));
      Log(pCallbacks, 5, "    Add IPv4 resolved to" + CStr(ach));
    } else {
      // Other types, such as the CNAME records that often stand before the addresses of an alias,
      // are normal in an answer and are no error.
      continue;
    }
    list.Add(CStr(ach));
  }
  return true;
}

bool TavResolveHostNameRaw(const CStr& sName, const CStr& sNameServer, bool bAllowIPv6,
                           TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           CStr& sErr) {
  list.RemoveAll();
  if (IsDottedIPv4(sName)) {
    list.Add(sName);
    return true;
  }
  // Names without a dot pass TavMakeAbsoluteName unchanged, so "localhost" arrives here without a
  // final dot and matches.
  if (sName.CompareNoCase("localhost") == 0) {
    list.Add("127.0.0.1");
    return true;
  }
  struct __tav_res_state state;
  if (!TavNameServerSet(sNameServer, 20, state, err, sErr)) return false;
  // 65536 bytes hold any DNS message, whose length field over TCP has 16 bits. The buffer is on
  // the heap to spare the thread's stack.
  std::unique_ptr<unsigned char[]> pA(new unsigned char[65536]);
  int nLenA = tav_res_nquery(&state, sName, ns_c_in, ns_t_a, pA.get(), 65536, nullptr, 0,
                             nullptr, pCallbacks);
  // Saved at once, since the AAAA query below uses the same state and may overwrite the code.
  int nErrA = state.res.res_h_errno;
  std::unique_ptr<unsigned char[]> pAAAA;
  int nLenAAAA = -1;
  if (bAllowIPv6 && nLenA >= 0) {
    pAAAA.reset(new unsigned char[65536]);
    nLenAAAA = tav_res_nquery(&state, sName, ns_c_in, ns_t_aaaa, pAAAA.get(), 65536, nullptr, 0,
                              nullptr, pCallbacks);
  }
  // Both queries share the state, and this one call ends it before any of the returns below.
  tav__res_iclose(&state, true);
  if (nLenA < 0) return TavDnsErrCodeToStr(nErrA, sName, "IN", err, sErr);
  if (!TavParseDnsResponses(pA.get(), nLenA, sName, "Result-1", list, pCallbacks, err, sErr)) {
    sErr = "Parsing Result-1: " + sErr;
    return false;
  }
  // A failed AAAA query leaves a negative length and is no error: the addresses from the A answer
  // stand alone.
  if (nLenAAAA >= 0 &&
      !TavParseDnsResponses(pAAAA.get(), nLenAAAA, sName, "Result-2", list, pCallbacks, err,
                            sErr)) {
    sErr = "Parsing Result-2: " + sErr;
    return false;
  }
  return true;
}

// Serves the entry or refreshes it, then copies the result out. With a network that stays down,
// pass 0 asks and sleeps 1 second, pass 1 asks and sleeps 2, and pass 2 asks and gives up: three
// queries and 3 seconds of sleep, besides the time of the queries themselves.
bool TavResolveHostNameCached(const CStr& sName, const CStr& sNameServer, bool bAllowIPv6,
                              TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                              CStr& sErr) {
  static const char kTag[] = "TavResolveHostNameCached";
  list.RemoveAll();
  std::shared_ptr<NsResolveCacheElt> pElt = FindOrCreateEntry(sName + ":A", kTag);
  for (int nTry = 0;; nTry++) {
    // Taken anew in each pass and held to its end, the sleep included. A caller that was waiting
    // on the lock finds the time just set, and so takes the result without a query of its own.
    QzCritSecLock lock(pElt->m_nsr_lock, kTag);
    // A retry must ask whatever the age, because the failed pass before it has just set timeA and
    // the entry looks fresh. For a new entry the value of ok does not matter, as its age is past
    // both limits.
    bool bAsk = nTry > 0 || AgeMinutes(pElt->timeA) >= (pElt->ok ? 10 : 5);
    if (bAsk) {
      Log(pCallbacks, 5,
          CStr("  TavResolveHostName IpV6=") + (bAllowIPv6 ? "1" : "0") + " of " + sName);
      pElt->addrs.RemoveAll();
      // Cleared before the query because a success does not set the error kind; the kind of an
      // earlier failure would otherwise stay beside the new answer.
      pElt->err = TavTErr_None;
      pElt->errText.Empty();
      pElt->ok = TavResolveHostNameRaw(sName, sNameServer, bAllowIPv6, pElt->addrs, pCallbacks,
                                       pElt->err, pElt->errText);
      // Set after the query, and for failures too, so the minutes count from the moment the result
      // was known and a failing name is not asked for again at once.
      pElt->timeA = CTime::GetCurrentTime();
    }
    err = pElt->err;
    sErr = pElt->errText;
    // The caller gets its own list, filled under the lock, so a later refresh of the entry cannot
    // change it.
    CopyList(pElt->addrs, list);
    CStr sHead = "TavResolveHostNameCached: IpAddr " + sName;
    if (pElt->ok) {
      Log(pCallbacks, 2, sHead + " -> OK " + JoinList(list));
      return true;
    }
    // A failure served from the cache is final: only a fresh one is retried.
    if (err != TavTErr_Network || nTry >= 2 || !bAsk) {
      Log(pCallbacks, 2, sHead + " -> Final ERROR-" + KindText(err) + ": " + sErr);
      return false;
    }
    Log(pCallbacks, 2, sHead + " -> Retry after ERROR-" + KindText(err) + ": " + sErr);
    RetrySleep(nTry + 1);
  }
}

bool TavParsePtrAnswer(const unsigned char* pAnswer, int nLen, const CStr& sAddr, bool bPrivate,
                       TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  ns_msg msg;
  if (ns_initparse(pAnswer, nLen, &msg) < 0) {
    err = TavTErr_Network;
    sErr = "TavReverseLookupHostRaw: cannot tav_ns_initparse (corrupt message) for " + sAddr;
    return false;
  }
  for (int i = 0; i < ns_msg_count(msg, ns_s_an); i++) {
    ns_rr rr;
    if (ns_parserr(&msg, ns_s_an, i, &rr) < 0 || ns_rr_type(rr) != ns_t_ptr) continue;
    char achName[1025];
    // Names in DNS messages may be shortened by pointers to earlier parts of the message, so the
    // expansion needs the start and end of the whole message, not just this record's data.
    if (ns_name_uncompress(ns_msg_base(msg), ns_msg_end(msg), ns_rr_rdata(rr), achName,
                           sizeof(achName)) < 0)
      continue;
    CStr sName(achName);
    // For a private address "printer.office.example" becomes "printer".
    if (bPrivate && sName.Find('.') >= 0) sName = sName.Left(sName.Find('.'));
    if (sName == sAddr) {
      Log(pCallbacks, 5, "    TavReverseLookupHostRaw: skip fake resolved " + sName);
      continue;
    }
    list.Add(sName);
  }
  return true;
}

bool TavReverseLookupHostRaw(const CStr& sAddr, const CStr& sNameServer, int nTimeoutSec,
                             TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                             CStr& sErr) {
  list.RemoveAll();
  uint32_t nAddr = 0;
  CStr sParseErr;
  if (!TavParseIPv4(sAddr, nAddr, err, sParseErr)) {
    err = TavTErr_Failure;
    sErr = "TavReverseLookupHost: not IP addr: " + sAddr;
    return false;
  }
  if (QzIsIpAddrAlien(sAddr)) {
    err = TavTErr_Failure;
    sErr = "TavReverseLookupHost: alien IP addr: " + sAddr;
    return false;
  }
  const unsigned char* pOct = reinterpret_cast<const unsigned char*>(&nAddr);
  char achQuery[40];
  snprintf(achQuery, sizeof(achQuery), "%d.%d.%d.%d.in-addr.arpa", pOct[3], pOct[2], pOct[1],
           pOct[0]);
  struct __tav_res_state state;
  if (!TavNameServerSet(sNameServer, nTimeoutSec, state, err, sErr)) return false;
  std::unique_ptr<unsigned char[]> pAnswer(new unsigned char[16384]);
  int nLen = tav_res_nquery(&state, achQuery, ns_c_in, ns_t_ptr, pAnswer.get(), 16384, nullptr,
                            0, nullptr, pCallbacks);
  tav__res_iclose(&state, true);
  // Every failed query gets kind 6 here, whatever its cause, so the cached lookup does not repeat
  // it. The kind 4 failures that it does repeat are an unreadable configuration and a corrupt
  // answer.
  if (nLen < 0) {
    err = TavTErr_Failure;
    sErr = "Host not found: " + sAddr;
    return false;
  }
  if (!TavParsePtrAnswer(pAnswer.get(), nLen, sAddr, QzIsIpAddrPrivate(sAddr), list, pCallbacks,
                         err, sErr))
    return false;
  if (list.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "IP addr resolved to nothing: " + sAddr;
    return false;
  }
  return true;
}

// Works like TavResolveHostNameCached, with the same passes and sleeps, but on the entry's timeRev
// and hostNames, and with one limit for successes and failures alike.
bool TavReverseLookupHostCached(const CStr& sAddr, const CStr& sNameServer, int nTimeoutSec,
                                TavTextList& list, ICopyCallbacks* pCallbacks, void*,
                                TavTermErr& err, CStr& sErr) {
  static const char kTag[] = "TavReverseLookupHostCached";
  list.RemoveAll();
  std::shared_ptr<NsResolveCacheElt> pElt = FindOrCreateEntry(sAddr + ":REV", kTag);
  for (int nTry = 0;; nTry++) {
    QzCritSecLock lock(pElt->m_nsr_lock, kTag);
    // Thirty minutes hold for failures as well, so an address without a name is not asked for
    // again within that time.
    bool bAsk = nTry > 0 || AgeMinutes(pElt->timeRev) >= 30;
    if (bAsk) {
      pElt->hostNames.RemoveAll();
      pElt->err = TavTErr_None;
      pElt->errText.Empty();
      pElt->ok = TavReverseLookupHostRaw(sAddr, sNameServer, nTimeoutSec, pElt->hostNames,
                                         pCallbacks, pElt->err, pElt->errText);
      pElt->timeRev = CTime::GetCurrentTime();
    }
    err = pElt->err;
    sErr = pElt->errText;
    CopyList(pElt->hostNames, list);
    CStr sHead = "TavReverseLookupHostRaw: IpAddr " + sAddr;
    if (pElt->ok) {
      // The reversed names are for the log line alone; the caller's list keeps them as they were
      // resolved.
      TavTextList reversed;
      for (size_t i = 0; i < list.GetCount(); i++) reversed.Add(TavReverseHostOrEmail(list[i]));
      Log(pCallbacks, 2, sHead + " -> OK " + JoinList(reversed));
      return true;
    }
    CStr sWhy = "ERROR-" + KindText(err) + ": " + sErr;
    if (err != TavTErr_Network || nTry >= 2 || !bAsk) {
      Log(pCallbacks, 2, sHead + " -> Final " + sWhy);
      Log(pCallbacks, 2, ": IpAddr " + sAddr + " -> " + sWhy);
      return false;
    }
    Log(pCallbacks, 2, sHead + " -> Retry after " + sWhy);
    RetrySleep(nTry + 1);
  }
}

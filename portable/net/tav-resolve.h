// tav-resolve.h: name resolution, the process-wide DNS answer cache and the
// mail-related record lookups (MX, TXT, SPF, DKIM).
//
// Two roads. `TavResolveIpName` asks the system (getaddrinfo) for the
// addresses of a host; every outgoing vSocket connection resolves this way.
// The DNS road sends its own queries (tav-resolv.h: built here, sent by
// glibc's libresolv), to the
// system's name servers (an empty name-server text) or to one chosen IPv4
// name server, and keeps every answer and every failure in one cache:
//
//   TAV::CTavArray<TAV::CStringT<char>> addrs;
//   if (!TavResolveHostNameCached("mail.example.org", g_sOurNameServer, false, addrs,
//                                 pCallbacks, err, sErr))
//     return false;           // kind 4: the network; 6: a final negative answer
//   if (addrs.IsEmpty()) ...  // the name does not exist: success, nothing
//
// Cache (`g_nsr_cache`): key = the name exactly as given + ":A", ":REV",
// ":MX", ":TXT", ":SPF" or ":DKIM". Host addresses are fresh for 10
// minutes after a success and 5 after a failure; reverse lookups for 30
// minutes; MX, TXT, SPF and DKIM for 10 minutes (SPF and DKIM are looked up
// again after a failure). A cached lookup that fails with a network error
// (kind 4) asks again after 1 and then 2 seconds, holding the entry. Past
// 10,000 entries the entries that are stale for every kind are dropped, so
// outside names cannot grow the cache without bound.
//
// Thread-safety: every function may be called from any thread. The map is
// guarded by "g_nsr_lock", held only to find or create an entry; each
// entry has its own lock, held for its whole refresh, so callers of one
// name wait for one query while other names go on in parallel.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

struct __tav_res_state;

using TavTextList = TAV::CTavArray<TAV::CStringT<char>>;

// The name server the system's own lookups prefer; empty (the system's
// configured servers) unless a program sets it before other threads run.
extern TAV::CStringT<char> g_sOurNameServer;

// One MX answer.
struct NamePriority {
  using tav_relocatable = std::true_type;
  uint32_t priority = 0;     // the MX preference
  bool bUsed = false;        // set by nobody; kept for the record's shape
  TAV::CStringT<char> name;  // the mail exchanger's host name
};
using TavMxList = TAV::CTavArray<NamePriority>;

// A name with a dot that is not an IP address and does not end in "."
// gets a final "."; others are returned unchanged.
TAV::CStringT<char> TavMakeAbsoluteName(const TAV::CStringT<char>& sName);

// ---------------------------------------------------------------------------
// The system road

// The addresses of `sName` for a TCP connection to `nPort`, appended to
// `list` in the system's order: IPv4 dotted, IPv6 in brackets (only with
// `bAllowIPv6`). An address text is its own answer. With `bUseOwnNS` and a
// non-empty g_sOurNameServer, the DNS road is used instead. `nUnused` has
// no effect. Failure: kind 6 "empty IP name"; kind 4 with the getaddrinfo
// text + "; name=" + the absolute name + "; port=" + port; kind 6 "No
// records returned resolving " + name when nothing was found. Port 0 is a
// soft assertion and counts as 80.
bool TavResolveIpName(const TAV::CStringT<char>& sName, int nPort, bool bUseOwnNS,
                      bool bAllowIPv6, int nUnused, TavTextList& list, ICopyCallbacks* pCallbacks,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// The host name of dotted IPv4 `sAddr` through getnameinfo (its numeric
// form when it has none). Failure: kind 4, the table text + "; name=".
bool TavResolveIpAddr(const TAV::CStringT<char>& sAddr, TAV::CStringT<char>& sHost,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// The text of a getaddrinfo error code, "getaddrinfo error %d" for others.
TAV::CStringT<char> TavGaiErrorText(int nCode);

// ---------------------------------------------------------------------------
// The DNS road

// Prepares `state` for one query: an empty `sNameServer` takes the
// system's configuration (/etc/resolv.conf); otherwise the one dotted IPv4
// server on port 53, `nTimeoutSec` per try (5 when not positive), 3 tries
// and a query id from the strong random generator. Failure: kind 6
// "TavNameServerSet: bad name server: " / "...: alien DNS server addr: "
// + the text, or kind 4 when the configuration cannot be read. After
// success the caller ends with tav__res_iclose(&state, true).
bool TavNameServerSet(const TAV::CStringT<char>& sNameServer, int nTimeoutSec, struct __tav_res_state& state,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// Maps a failed query's h_errno: HOST_NOT_FOUND ("Zero entries") and
// NO_DATA ("No data - Zero entries") are true (an empty answer, kind
// unchanged); TRY_AGAIN is kind 4 "Try again"; NO_RECOVERY kind 6 "No
// Recovery"; others kind 6 "tav_res_nquery unknown error %d for ipaddr %s
// type %s".
bool TavDnsErrCodeToStr(int nHErrno, const TAV::CStringT<char>& sName, const char* pszType,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// Appends the A and AAAA addresses of answer `pAnswer` to `list` (records
// of class IN whose data has the type's length). Failure: kind 4 "cannot
// tav_ns_initparse (corrupt message)".
bool TavParseDnsResponses(const unsigned char* pAnswer, int nLen, const TAV::CStringT<char>& sName,
                          const char* pszLabel, TavTextList& list, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

// The readers of the other answers (MX names with their preference, TXT
// records each the join of its character-strings, PTR names): records of
// other types are passed over; an answer that does not parse fails with
// kind 4. Appended to `list`.
bool TavParseMxAnswer(const unsigned char* pAnswer, int nLen, const TAV::CStringT<char>& sName,
                      TavMxList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
bool TavParseTxtAnswer(const unsigned char* pAnswer, int nLen, const TAV::CStringT<char>& sName,
                       TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// PTR names of the answer for `sAddr` (only the first label of each when
// `bPrivate`); the address itself is passed over.
bool TavParsePtrAnswer(const unsigned char* pAnswer, int nLen, const TAV::CStringT<char>& sAddr,
                       bool bPrivate, TavTextList& list, ICopyCallbacks* pCallbacks,
                       TavTermErr& err, TAV::CStringT<char>& sErr);

// Host addresses through the DNS road (IPv6 without brackets, only with
// `bAllowIPv6`). A dotted IPv4 name is its own answer, "localhost" (any
// case) 127.0.0.1. A name that does not exist succeeds with nothing.
bool TavResolveHostNameRaw(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sNameServer,
                           bool bAllowIPv6, TavTextList& list, ICopyCallbacks* pCallbacks,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavResolveHostNameCached(const TAV::CStringT<char>& sName,
                              const TAV::CStringT<char>& sNameServer, bool bAllowIPv6,
                              TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// The PTR names of dotted IPv4 `sAddr` (for a private address only the
// first label). Failure: kind 6 "TavReverseLookupHost: not IP addr: ",
// "...: alien IP addr: ", "Host not found: ", "IP addr resolved to
// nothing: " + the address; kind 4 for an unreadable answer. `pUnused`
// has no effect.
bool TavReverseLookupHostRaw(const TAV::CStringT<char>& sAddr, const TAV::CStringT<char>& sNameServer,
                             int nTimeoutSec, TavTextList& list, ICopyCallbacks* pCallbacks,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavReverseLookupHostCached(const TAV::CStringT<char>& sAddr,
                                const TAV::CStringT<char>& sNameServer, int nTimeoutSec,
                                TavTextList& list, ICopyCallbacks* pCallbacks, void* pUnused,
                                TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Mail-related records (tav-resolve-mail.cpp)

// MX records in the order of the answer (no sorting); none: success, empty.
bool TavGetMxRecordsOfHostRaw(const TAV::CStringT<char>& sHost, const TAV::CStringT<char>& sNS,
                              TavMxList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
bool TavGetMxRecordsOfHostCached(const TAV::CStringT<char>& sHost, const TAV::CStringT<char>& sNS,
                                 TavMxList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);
// TXT records, each the join of its character-strings, trimmed; appended
// (raw) or replacing (cached). None: success, empty.
bool TavGetTxtRecorsdOfHostRaw(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sNS,
                               TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
bool TavGetTxtRecordsOfHostCached(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sNS,
                                  TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);
// The SPF record of a domain without its "v=spf1 " / "spf2.0/pra " tag,
// several joined by a blank, appended to `sRecord`. None: kind 6 "no SPF
// records for " + domain.
bool TavGetOneSpfRecordOfHost(const TAV::CStringT<char>& sDomain, const TAV::CStringT<char>& sNS,
                              TAV::CStringT<char>& sRecord, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, TAV::CStringT<char>& sErr);

// The SPF macros of one message ("%{s}" -> value ...), read only.
using TavSpfMacros = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

// Evaluates a domain's SPF record into the permitted sources it names,
// appended to `result` (ip4 texts, a-term addresses, MX host names, "@"
// + ptr domain, whole exists terms). Includes and redirects nest; an
// include of the domain itself fails with kind 6 "Recursivity on " +
// domain; depth 30 fails with kind 11 "recursivity too deep"; more than
// 10 DNS-querying terms (include, redirect, a, mx, ptr, exists) over the
// whole evaluation fail with kind 11 "too many DNS lookups" (RFC 7208).
// `pnLookups` counts them across the nesting (null: a fresh count).
bool TavGetSpfRecsOfHostRaw(const TAV::CStringT<char>& sDomain, const TAV::CStringT<char>& sNS,
                            const TavSpfMacros& macros, int nDepth, TavTextList& result,
                            ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr,
                            int* pnLookups = nullptr);
// The same from depth 0. Only an evaluation that used no macro is cached
// (for 10 minutes): one that did depends on the message.
bool TavGetSpfRecordsOfHostCached(const TAV::CStringT<char>& sDomain, const TAV::CStringT<char>& sNS,
                                  const TavSpfMacros& macros, TavTextList& result,
                                  ICopyCallbacks* pCallbacks, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);
// The DKIM key record (selector + "._domainkey." + domain): all its TXT
// records joined.
bool TavGetDkimRecordRaw(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sNS,
                         TAV::CStringT<char>& sRecord, ICopyCallbacks* pCallbacks, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
bool TavGetDkimRecordCached(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sNS,
                            TAV::CStringT<char>& sRecord, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// For tests and benchmarks

// The sleep between retries of a cached lookup (default: a real sleep of
// that many seconds). Install before other threads run.
void TavResolveSetRetrySleep(void (*pfnSleepSec)(int nSeconds));
// Entries in the cache now.
size_t TavResolveCacheSize();
// Whether the cache holds the host-address entry of `sName`.
bool TavResolveCacheHoldsHost(const TAV::CStringT<char>& sName);
// Removes every entry (no lookup may run meanwhile).
void TavResolveCacheClear();
// The entry count past which the least recently used entry is dropped.
inline constexpr size_t kTavResolveCacheLimit = 10000;

// tav-resolv.h: the system's own DNS stub resolver pieces, in the style of
// the BIND resolver library with every public name prefixed `tav_`.
//
// The state record `__tav_res_state` wraps glibc's `res_state`: glibc keeps
// the name servers, time-outs, retry count and option bits (the BIND values:
// 0x1 initialised, 0x40 recursion desired, 0x80 default domain, 0x200 search
// the domain list, 0x100000 EDNS0, 0x800000 DNSSEC) and sends the message
// (`res_nsend`: one server after another, id and question of the answer
// checked); every query message is built here, by `tav_res_nmkquery` and,
// with EDNS0 or DNSSEC, `tav__res_nopt`.
//
// Query ids come from the strong random generator, never from the time of
// day or the process id: an off-path sender that could guess the id of a
// query could forge its answer.
//
// Results follow the C resolver convention: a length or 0, -1 on failure,
// with the resolver's code (HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY,
// NO_DATA of <netdb.h>) in the state's `res_h_errno` and in `tav_h_errno`.
//
//   __tav_res_state st;
//   tav_res_ninit(&st);                        // /etc/resolv.conf, RES_OPTIONS
//   unsigned char ans[4096];
//   int n = tav_res_nquery(&st, "www.example.org", ns_c_in, ns_t_a, ans, sizeof(ans),
//                          nullptr, 0, nullptr, nullptr);
//   tav__res_iclose(&st, true);
//
// Thread-safety: a state record belongs to one thread at a time. The calls
// without a state argument share `tav_res`, and `tav_h_errno`,
// `tav_hostalias` and `inet_nsap_ntoa` with a null buffer use process-wide
// storage without a lock: one thread at a time. The system's own lookups
// (tav-resolve.h) use a state record of their own per query.
#pragma once

#include <resolv.h>

#include <cstddef>

class ICopyCallbacks;

// The resolver state: glibc's record plus the stamp of the configuration
// it was initialised from.
struct __tav_res_state {
  struct __res_state res = {};  // servers, time-outs, options, id, h_errno, sockets
  unsigned initstamp = 0;       // tav__res_initstamp when last initialised
};

// The option bits that these pieces read (the BIND values).
inline constexpr unsigned long kTavResInit = 0x1;
inline constexpr unsigned long kTavResRecurse = 0x40;
inline constexpr unsigned long kTavResDefNames = 0x80;
inline constexpr unsigned long kTavResDnsRch = 0x200;
inline constexpr unsigned long kTavResNoIp6DotInt = 0x80000;
inline constexpr unsigned long kTavResUseEdns0 = 0x100000;
inline constexpr unsigned long kTavResUseDnssec = 0x800000;
inline constexpr unsigned long kTavResDefault = 0x802C0;
// The query type that asks for A and AAAA in one call (two messages).
inline constexpr int kTavQueryAandAAAA = 439;

// The process-wide state of the calls without a state argument, the last
// resolver code and the configuration stamp (moved on by
// tav_res_configuration_changed, so that every state re-reads it).
extern __tav_res_state tav_res;
extern int tav_h_errno;
extern unsigned tav__res_initstamp;
void tav_res_configuration_changed();

// ---------------------------------------------------------------------------
// The state

// Initialises `state` afresh (`tav__res_vinit(state, 0)`). 0, or -1.
int tav_res_ninit(__tav_res_state* state);
// Reads /etc/resolv.conf (unless the state already names its servers:
// `nscount` > 0 with `preInit`) and RES_OPTIONS through glibc; keeps
// `preInit`'s retransmission time, retry count and options when set; sets
// the initialised bit and a random id. 0, or -1 (the configuration cannot
// be read).
int tav__res_vinit(__tav_res_state* state, int preInit);
// Closes the state's sockets; with `freeAddrs` also forgets its servers.
void tav__res_iclose(__tav_res_state* state, bool freeAddrs);
// A random 16-bit query id from the strong random generator.
unsigned tav_res_randomid();
// 0 when `state` is initialised from the current configuration, else
// initialises it (see the first step of every global-state call).
int tav__res_maybe_init(__tav_res_state* state, int preInit);

// ---------------------------------------------------------------------------
// Building messages

// Builds a message of opcode `op` (QUERY 0, IQUERY 1, NOTIFY 4) for
// `dname`, class `cls`, type `type` into `buf`: its length, or -1 (buffer
// under 12 bytes or too small, a name that does not compress, another
// opcode). RD is set from the recursion bit. `extra` is not used.
int tav_res_nmkquery(__tav_res_state* state, int op, const char* dname, int cls, int type,
                     const unsigned char* data, int dataLen, const unsigned char* extra,
                     unsigned char* buf, int buflen, ICopyCallbacks* callbacks);
// Appends the EDNS0 OPT record at `offset` (advertised payload
// `answerSize`, at most 65535; the DO bit with the DNSSEC option) and
// counts it in ARCOUNT: the new length, or -1 when under 11 bytes remain.
int tav__res_nopt(__tav_res_state* state, int offset, unsigned char* buf, int buflen,
                  int answerSize);
// The dotted `name` in wire form, compressed against `dnptrs` (up to the
// `lastdnptr` end; the first entry is the message start). Length or -1.
int tav_ns_name_compress(const char* name, unsigned char* dst, size_t dstSize,
                         const unsigned char** dnptrs, const unsigned char** lastdnptr);
// The texts of a class and a type ("IN", "AAAA"; a number for others), in
// storage that the next call may reuse.
const char* tav_p_class(int cls);
const char* tav_p_type(int type);

// ---------------------------------------------------------------------------
// Querying

// Sends one query for `name` and waits for its answer: the answer's
// length, or -1 (HOST_NOT_FOUND for NXDOMAIN, NO_DATA for an empty
// answer, TRY_AGAIN when no server answered or one failed, NO_RECOVERY
// otherwise). With `type` kTavQueryAandAAAA the A answer goes to `answer`
// and the AAAA answer to `answer2` (its length in `*answerLen2`, -1 when
// it failed); the EDNS0 record then advertises half of `anslen`.
int tav_res_nquery(__tav_res_state* state, const char* name, int cls, int type,
                   unsigned char* answer, int anslen, unsigned char* answer2, int anslen2,
                   int* answerLen2, ICopyCallbacks* callbacks);
// `name` through the search path: as given when it has `ndots` dots or
// ends in "."; otherwise with each search domain in turn, then as given.
int tav_res_nsearch(__tav_res_state* state, const char* name, int cls, int type,
                    unsigned char* answer, int anslen);
// `name` + "." + `domain` (or `name` alone when `domain` is null).
int tav_res_nquerydomain(__tav_res_state* state, const char* name, const char* domain, int cls,
                         int type, unsigned char* answer, int anslen);
// The alias of a dotless `name` in the file that HOSTALIASES names (each
// line "alias target"), copied into `buf` (at most size - 1 bytes); null
// when there is none or the state's no-aliases option is set.
const char* tav_res_hostalias(__tav_res_state* state, const char* name, char* buf, size_t size);

// ---------------------------------------------------------------------------
// Texts

// A TTL as weeks, days, hours, minutes and seconds ("1H", "1d1h", "0S"):
// the length written, or -1 when `dstlen` is too small.
int tav_ns_format_ttl(unsigned long secs, char* dst, unsigned long dstlen);
// The same form read back (letters in either case, or plain seconds): 0
// with the seconds in `*dst`, or -1 with tav_h_errno 22.
int tav_ns_parse_ttl(const char* src, unsigned long* dst);

namespace TAV {
// The names of the 16 opcodes ("QUERY", "IQUERY", ... "ZONEREF").
extern const char* const _res_opcodes[16];
// NSAP addresses: hexadecimal pairs, '.', '+' and '/' skipped. The bytes
// written (0 for invalid text); the text of at most 255 bytes (in a static
// buffer when `ascii` is null).
unsigned int inet_nsap_addr(const char* ascii, unsigned char* bytes, int maxlen);
char* inet_nsap_ntoa(int count, const unsigned char* bytes, char* ascii);
}  // namespace TAV

// ---------------------------------------------------------------------------
// The same on the process-wide state `tav_res` (initialised on first use;
// a failed initialisation gives -1 with tav_h_errno -1)

int tav_res_init();
int tav_res_mkquery(int op, const char* dname, int cls, int type, const unsigned char* data,
                    int dataLen, const unsigned char* extra, unsigned char* buf, int buflen,
                    ICopyCallbacks* callbacks);
int tav_res_query(const char* name, int cls, int type, unsigned char* answer, int answerSize,
                  unsigned char* answer2, int answerSize2, int* replyLen2,
                  ICopyCallbacks* callbacks);
int tav_res_search(const char* name, int cls, int type, unsigned char* answer, int answerSize);
int tav_res_querydomain(const char* name, const char* domain, int cls, int type,
                        unsigned char* answer, int answerSize);
void tav_res_close();
const char* tav_hostalias(const char* name);

// tav-resolv-core.cpp: the resolver state over glibc's `res_state`, the
// query, search and domain paths, host aliases, name compression and the
// class and type texts.
//
// glibc reads the configuration (/etc/resolv.conf and RES_OPTIONS, in
// res_ninit) and sends the finished message (res_nsend: each server in
// turn, retransmissions, the answer's id and question checked, TCP after a
// truncated answer); the message itself is always ours, so that its id is
// drawn from the strong random generator and its EDNS0 record says what
// the caller's buffer can take.
#include <arpa/nameser.h>
#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-random.h"
#include "portable/net/tav-resolv.h"

__tav_res_state tav_res;
int tav_h_errno = 0;
unsigned tav__res_initstamp = 1;

void tav_res_configuration_changed() { tav__res_initstamp++; }

namespace {

void SetHErrno(__tav_res_state* state, int nCode) {
  state->res.res_h_errno = nCode;
  tav_h_errno = nCode;
}

// Closes the sockets that res_nsend keeps open between queries.
void CloseSockets(__tav_res_state* state) {
  if (state->res._vcsock >= 0) {
    close(state->res._vcsock);
    state->res._vcsock = -1;
  }
  // glibc's private flags of an open stream socket (RES_F_VC, RES_F_CONN).
  state->res._flags &= ~0x3u;
  for (int i = 0; i < MAXNS; i++) {
    if (state->res._u._ext.nssocks[i] >= 0) close(state->res._u._ext.nssocks[i]);
    state->res._u._ext.nssocks[i] = -1;
  }
}

// One query message for `type`, sent and checked; see tav_res_nquery.
int QueryOne(__tav_res_state* state, const char* name, int cls, int type, unsigned char* answer,
             int anslen, int nEdnsSize, ICopyCallbacks* callbacks) {
  unsigned char query[NS_MAXDNAME + QFIXEDSZ + HFIXEDSZ + 1 + RRFIXEDSZ];
  int n = tav_res_nmkquery(state, ns_o_query, name, cls, type, nullptr, 0, nullptr, query,
                           sizeof(query), callbacks);
  if (n > 0 && (state->res.options & (kTavResUseEdns0 | kTavResUseDnssec)))
    n = tav__res_nopt(state, n, query, sizeof(query), nEdnsSize);
  if (n <= 0) {
    SetHErrno(state, NO_RECOVERY);
    return -1;
  }
  int nLen = res_nsend(&state->res, query, n, answer, anslen);
  if (nLen < 0) {
    SetHErrno(state, TRY_AGAIN);
    return -1;
  }
  if (nLen < HFIXEDSZ) {
    SetHErrno(state, NO_RECOVERY);
    return -1;
  }
  int nRcode = answer[3] & 0xf;
  int nAnswers = answer[6] << 8 | answer[7];
  if (nRcode == ns_r_noerror && nAnswers > 0) return nLen;
  switch (nRcode) {
    case ns_r_nxdomain: SetHErrno(state, HOST_NOT_FOUND); break;
    case ns_r_servfail: SetHErrno(state, TRY_AGAIN); break;
    case ns_r_noerror: SetHErrno(state, NO_DATA); break;
    default: SetHErrno(state, NO_RECOVERY); break;
  }
  return -1;
}

}  // namespace

unsigned tav_res_randomid() {
  uint16_t nId = 0;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (TavGenerateRandomBytes(&nId, sizeof(nId), err, sErr)) return nId;
  // The kernel's generator directly; without any strong source no query
  // may go out with a guessable id.
  if (getrandom(&nId, sizeof(nId), 0) == static_cast<ssize_t>(sizeof(nId))) return nId;
  abort();
}

int tav_res_ninit(__tav_res_state* state) { return tav__res_vinit(state, 0); }

int tav__res_vinit(__tav_res_state* state, int preInit) {
  struct __res_state& res = state->res;
  bool bOwnServers = preInit && res.nscount > 0;
  if (!bOwnServers) {
    int nRetrans = res.retrans, nRetry = res.retry;
    unsigned long nOptions = res.options;
    if (res_ninit(&res) != 0) return -1;
    if (preInit) {
      // The caller's values stand where the configuration left glibc's
      // defaults; options that the configuration or RES_OPTIONS added stay.
      if (nRetrans > 0 && res.retrans == RES_TIMEOUT) res.retrans = nRetrans;
      if (nRetry > 0 && res.retry == RES_DFLRETRY) res.retry = nRetry;
      if (nOptions) res.options = nOptions | (res.options & ~(RES_DEFAULT | kTavResInit));
    }
  }
  res.id = static_cast<unsigned short>(tav_res_randomid());
  res.options |= kTavResInit;
  state->initstamp = tav__res_initstamp;
  return 0;
}

void tav__res_iclose(__tav_res_state* state, bool freeAddrs) {
  if (!freeAddrs) {
    CloseSockets(state);
    return;
  }
  // res_nclose also releases what res_ninit attached to the state.
  res_nclose(&state->res);
  state->res.nscount = 0;
  state->res.options &= ~kTavResInit;
}

int tav__res_maybe_init(__tav_res_state* state, int preInit) {
  struct __res_state& res = state->res;
  if (res.options & kTavResInit) {
    if (state->initstamp == tav__res_initstamp) return 0;
    if (res.nscount > 0) tav__res_iclose(state, true);
    return tav__res_vinit(state, 1);
  }
  if (!preInit) return tav_res_ninit(state);
  if (res.retrans == 0) res.retrans = RES_TIMEOUT;
  if (res.retry == 0) res.retry = 4;
  res.options = kTavResDefault;
  if (res.id == 0) res.id = static_cast<unsigned short>(tav_res_randomid());
  return tav__res_vinit(state, 1);
}

int tav_res_nquery(__tav_res_state* state, const char* name, int cls, int type,
                   unsigned char* answer, int anslen, unsigned char* answer2, int anslen2,
                   int* answerLen2, ICopyCallbacks* callbacks) {
  if (type != kTavQueryAandAAAA)
    return QueryOne(state, name, cls, type, answer, anslen, anslen, callbacks);
  if (answerLen2) *answerLen2 = -1;
  int nLen = QueryOne(state, name, cls, ns_t_a, answer, anslen, anslen / 2, callbacks);
  int nHErrno = state->res.res_h_errno;
  if (answer2 && anslen2 > 0) {
    int nLen2 = QueryOne(state, name, cls, ns_t_aaaa, answer2, anslen2, anslen / 2, callbacks);
    if (answerLen2) *answerLen2 = nLen2;
  }
  if (nLen < 0) SetHErrno(state, nHErrno);
  return nLen;
}

int tav_res_nquerydomain(__tav_res_state* state, const char* name, const char* domain, int cls,
                         int type, unsigned char* answer, int anslen) {
  char achName[NS_MAXDNAME];
  size_t nName = strlen(name);
  if (!domain) {
    if (nName >= sizeof(achName)) {
      SetHErrno(state, NO_RECOVERY);
      return -1;
    }
    memcpy(achName, name, nName + 1);
    if (nName > 1 && achName[nName - 1] == '.') achName[nName - 1] = 0;
  } else if (nName + 1 + strlen(domain) >= sizeof(achName)) {
    SetHErrno(state, NO_RECOVERY);
    return -1;
  } else {
    size_t nDomain = strlen(domain);
    memcpy(achName, name, nName);
    achName[nName] = '.';
    memcpy(achName + nName + 1, domain, nDomain + 1);
  }
  return tav_res_nquery(state, achName, cls, type, answer, anslen, nullptr, 0, nullptr, nullptr);
}

int tav_res_nsearch(__tav_res_state* state, const char* name, int cls, int type,
                    unsigned char* answer, int anslen) {
  if (!name || !*name) {
    SetHErrno(state, NO_RECOVERY);
    return -1;
  }
  unsigned nDots = 0;
  for (const char* p = name; *p; p++) nDots += *p == '.';
  size_t nName = strlen(name);
  if (name[nName - 1] == '.')
    return tav_res_nquerydomain(state, name, nullptr, cls, type, answer, anslen);
  char achAlias[NS_MAXDNAME];
  const char* pszAlias = nDots == 0 ? tav_res_hostalias(state, name, achAlias, sizeof(achAlias))
                                    : nullptr;
  if (pszAlias) return tav_res_nquery(state, pszAlias, cls, type, answer, anslen, nullptr, 0,
                                      nullptr, nullptr);
  bool bTriedAsIs = false;
  if (nDots >= state->res.ndots) {
    int n = tav_res_nquerydomain(state, name, nullptr, cls, type, answer, anslen);
    if (n >= 0) return n;
    bTriedAsIs = true;
  }
  unsigned long nOpt = state->res.options;
  if ((nDots == 0 && (nOpt & kTavResDefNames)) || (nDots > 0 && (nOpt & kTavResDnsRch))) {
    for (int i = 0; i <= MAXDNSRCH && state->res.dnsrch[i]; i++) {
      int n = tav_res_nquerydomain(state, name, state->res.dnsrch[i], cls, type, answer, anslen);
      if (n >= 0) return n;
      int nCode = state->res.res_h_errno;
      if (nCode != HOST_NOT_FOUND && nCode != NO_DATA) return -1;
    }
  }
  if (!bTriedAsIs) return tav_res_nquerydomain(state, name, nullptr, cls, type, answer, anslen);
  return -1;
}

const char* tav_res_hostalias(__tav_res_state* state, const char* name, char* buf, size_t size) {
  if (state->res.options & RES_NOALIASES || size == 0) return nullptr;
  // Not for a set-id program: the environment of its caller must not steer it.
  const char* pszFile = secure_getenv("HOSTALIASES");
  if (!pszFile) return nullptr;
  FILE* pFile = fopen(pszFile, "re");
  if (!pFile) return nullptr;
  char achLine[1100];
  const char* pszFound = nullptr;
  while (!pszFound && fgets(achLine, sizeof(achLine), pFile)) {
    char* pSave = nullptr;
    char* pszKey = strtok_r(achLine, " \t\r\n", &pSave);
    if (!pszKey || strcasecmp(pszKey, name) != 0) continue;
    char* pszTarget = strtok_r(nullptr, " \t\r\n", &pSave);
    if (!pszTarget) break;
    snprintf(buf, size, "%s", pszTarget);
    pszFound = buf;
  }
  fclose(pFile);
  return pszFound;
}

int tav_ns_name_compress(const char* name, unsigned char* dst, size_t dstSize,
                         const unsigned char** dnptrs, const unsigned char** lastdnptr) {
  return ns_name_compress(name, dst, dstSize, dnptrs, lastdnptr);
}

namespace {
struct CNamedValue {
  int n;
  const char* psz;
};
const CNamedValue kClasses[] = {{ns_c_in, "IN"}, {ns_c_chaos, "CHAOS"}, {ns_c_hs, "HS"},
                                {ns_c_none, "NONE"}, {ns_c_any, "ANY"}};
const CNamedValue kTypes[] = {
    {ns_t_a, "A"},         {ns_t_ns, "NS"},       {ns_t_cname, "CNAME"}, {ns_t_soa, "SOA"},
    {ns_t_null, "NULL"},   {ns_t_ptr, "PTR"},     {ns_t_hinfo, "HINFO"}, {ns_t_mx, "MX"},
    {ns_t_txt, "TXT"},     {ns_t_aaaa, "AAAA"},   {ns_t_srv, "SRV"},     {ns_t_naptr, "NAPTR"},
    {ns_t_opt, "OPT"},     {ns_t_ds, "DS"},       {ns_t_rrsig, "RRSIG"}, {ns_t_nsec, "NSEC"},
    {ns_t_dnskey, "DNSKEY"}, {ns_t_tlsa, "TLSA"}, {64, "SVCB"},          {65, "HTTPS"},
    {99, "SPF"},           {ns_t_ixfr, "IXFR"},   {ns_t_axfr, "AXFR"},   {ns_t_any, "ANY"},
    {257, "CAA"}};

template <size_t N>
const char* NameOrNumber(const CNamedValue (&table)[N], int n) {
  for (const CNamedValue& v : table)
    if (v.n == n) return v.psz;
  thread_local char s_ach[16];
  snprintf(s_ach, sizeof(s_ach), "%d", n);
  return s_ach;
}
}  // namespace

const char* tav_p_class(int cls) { return NameOrNumber(kClasses, cls); }
const char* tav_p_type(int type) { return NameOrNumber(kTypes, type); }

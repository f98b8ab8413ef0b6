// tav-resolv-query.cpp: the pieces of the resolver that build query
// messages (RFC 1035 header and question, the EDNS0 OPT record of RFC
// 6891), the TTL and NSAP text forms, and the calls on the process-wide
// state. The state record, querying and searching are in
// tav-resolv-core.cpp.
#include <arpa/nameser.h>
#include <netdb.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-resolv.h"

namespace TAV {
const char* const _res_opcodes[16] = {"QUERY", "IQUERY", "CQUERYM", "CQUERYU", "NOTIFY", "UPDATE",
                                      "6",     "7",      "8",       "9",       "10",     "11",
                                      "12",    "13",     "ZONEINIT", "ZONEREF"};
}  // namespace TAV

namespace {

void Put16(unsigned char* p, unsigned n) {
  p[0] = static_cast<unsigned char>(n >> 8);
  p[1] = static_cast<unsigned char>(n);
}

void Put32(unsigned char* p, unsigned long n) {
  p[0] = static_cast<unsigned char>(n >> 24);
  p[1] = static_cast<unsigned char>(n >> 16);
  p[2] = static_cast<unsigned char>(n >> 8);
  p[3] = static_cast<unsigned char>(n);
}

// A fresh id for each message: a random one, never 0 (the state's id is
// only the starting point of its sequence, itself random).
unsigned NextQueryId(__tav_res_state* state) {
  unsigned nId;
  do nId = tav_res_randomid();
  while ((nId & 0xffff) == 0);
  state->res.id = static_cast<unsigned short>(state->res.id + nId);
  if (state->res.id == 0) state->res.id = 1;
  return state->res.id;
}

// Writes `dname`, the type and the class at `cp`; the bytes written or -1.
int PutQuestion(const char* dname, int cls, int type, unsigned char* cp, int nLeft,
                const unsigned char** dnptrs) {
  if (nLeft < 4) return -1;
  int n = tav_ns_name_compress(dname, cp, nLeft - 4, dnptrs, dnptrs + 20);
  if (n < 0) return -1;
  Put16(cp + n, static_cast<unsigned>(type));
  Put16(cp + n + 2, static_cast<unsigned>(cls));
  return n + 4;
}

}  // namespace

int tav_res_nmkquery(__tav_res_state* state, int op, const char* dname, int cls, int type,
                     const unsigned char* data, int dataLen, const unsigned char*,
                     unsigned char* buf, int buflen, ICopyCallbacks* callbacks) {
  if (callbacks && op >= 0 && op < 16) {
    TAV::CStringT<char> sLine;
    sLine.Format(">> res_nmkquery(%s, %s, %s, %s)", TAV::_res_opcodes[op], dname ? dname : "",
                 tav_p_class(cls), tav_p_type(type));
    callbacks->cbLog(4, sLine, nullptr);
  }
  if (!buf || buflen < HFIXEDSZ) return -1;
  memset(buf, 0, HFIXEDSZ);
  Put16(buf, NextQueryId(state));
  buf[2] = static_cast<unsigned char>((op & 0xf) << 3);
  if (state->res.options & kTavResRecurse) buf[2] |= 0x01;
  unsigned char* cp = buf + HFIXEDSZ;
  int nLeft = buflen - HFIXEDSZ;
  const unsigned char* dnptrs[21] = {buf, nullptr};
  switch (op) {
    case ns_o_query:
    case ns_o_notify: {
      if (!dname) return -1;
      int nNeed = QFIXEDSZ + ((op == ns_o_notify && data) ? RRFIXEDSZ : 0);
      if (nLeft < nNeed) return -1;
      int n = PutQuestion(dname, cls, type, cp, nLeft - (nNeed - QFIXEDSZ), dnptrs);
      if (n < 0) return -1;
      cp += n;
      nLeft -= n;
      Put16(buf + 4, 1);  // QDCOUNT
      if (op == ns_o_notify && data) {
        n = tav_ns_name_compress(reinterpret_cast<const char*>(data), cp, nLeft - RRFIXEDSZ,
                                 dnptrs, dnptrs + 20);
        if (n < 0) return -1;
        cp += n;
        Put16(cp, ns_t_null);
        Put16(cp + 2, static_cast<unsigned>(cls));
        Put32(cp + 4, 0);
        Put16(cp + 8, 0);
        cp += RRFIXEDSZ;
        Put16(buf + 10, 1);  // ARCOUNT
      }
      break;
    }
    case ns_o_iquery:
      if (dataLen < 0 || nLeft < 1 + RRFIXEDSZ + dataLen) return -1;
      *cp++ = 0;  // the empty name
      Put16(cp, static_cast<unsigned>(type));
      Put16(cp + 2, static_cast<unsigned>(cls));
      Put32(cp + 4, 0);
      Put16(cp + 8, static_cast<unsigned>(dataLen));
      cp += RRFIXEDSZ;
      if (dataLen > 0) memcpy(cp, data, dataLen);
      cp += dataLen;
      Put16(buf + 6, 1);  // ANCOUNT
      break;
    default:
      return -1;
  }
  return static_cast<int>(cp - buf);
}

int tav__res_nopt(__tav_res_state* state, int offset, unsigned char* buf, int buflen,
                  int answerSize) {
  if (!buf || offset < HFIXEDSZ || buflen - offset < 1 + RRFIXEDSZ) return -1;
  unsigned char* cp = buf + offset;
  *cp++ = 0;  // the root name
  Put16(cp, ns_t_opt);
  Put16(cp + 2, static_cast<unsigned>(answerSize > 65535 ? 65535 : answerSize < 0 ? 0 : answerSize));
  cp[4] = 0;  // extended RCODE
  cp[5] = 0;  // version
  Put16(cp + 6, (state->res.options & kTavResUseDnssec) ? 0x8000 : 0);
  Put16(cp + 8, 0);  // no options
  unsigned nAr = (buf[10] << 8 | buf[11]) + 1;
  Put16(buf + 10, nAr);
  return offset + 1 + RRFIXEDSZ;
}

// ---------------------------------------------------------------------------
// TTL texts

int tav_ns_format_ttl(unsigned long secs, char* dst, unsigned long dstlen) {
  static const struct {
    unsigned long nUnit;
    char ch;
  } kUnits[] = {{604800, 'W'}, {86400, 'D'}, {3600, 'H'}, {60, 'M'}, {1, 'S'}};
  char* p = dst;
  unsigned long nLeft = dstlen;
  int nUnitsWritten = 0;
  for (const auto& u : kUnits) {
    unsigned long n = secs / u.nUnit;
    secs %= u.nUnit;
    bool bLastAndNothing = u.nUnit == 1 && nUnitsWritten == 0;
    if (n == 0 && !bLastAndNothing) continue;
    char ach[32];
    int nLen = snprintf(ach, sizeof(ach), "%lu%c", n, u.ch);
    if (nLen < 0 || static_cast<unsigned long>(nLen) + 1 > nLeft) return -1;
    memcpy(p, ach, nLen + 1);
    p += nLen;
    nLeft -= nLen;
    nUnitsWritten++;
  }
  if (nUnitsWritten > 1)
    for (char* q = dst; q < p; q++) *q = static_cast<char>(tolower(static_cast<unsigned char>(*q)));
  return static_cast<int>(p - dst);
}

int tav_ns_parse_ttl(const char* src, unsigned long* dst) {
  unsigned long nTotal = 0, nCount = 0;
  bool bDigits = false, bUnit = false;
  for (const char* p = src; *p; p++) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (!isascii(ch) || !isprint(ch)) goto invalid;
    if (isdigit(ch)) {
      nCount = nCount * 10 + (ch - '0');
      bDigits = true;
      continue;
    }
    if (!bDigits) goto invalid;
    switch (toupper(ch)) {
      case 'W': nCount *= 604800; break;
      case 'D': nCount *= 86400; break;
      case 'H': nCount *= 3600; break;
      case 'M': nCount *= 60; break;
      case 'S': break;
      default: goto invalid;
    }
    nTotal += nCount;
    nCount = 0;
    bDigits = false;
    bUnit = true;
  }
  if (bDigits) {
    if (bUnit) goto invalid;  // digits after a unit need a letter of their own
    nTotal = nCount;
  } else if (!bUnit) {
    goto invalid;  // the empty text
  }
  *dst = nTotal;
  return 0;
invalid:
  tav_h_errno = 22;
  return -1;
}

// ---------------------------------------------------------------------------
// NSAP texts

namespace TAV {

unsigned int inet_nsap_addr(const char* ascii, unsigned char* bytes, int maxlen) {
  if (ascii[0] == '0' && (ascii[1] == 'x' || ascii[1] == 'X')) return 0;
  int nLen = 0;
  const char* p = ascii;
  while (*p && nLen < maxlen) {
    char c = *p++;
    if (c == '.' || c == '+' || c == '/') continue;
    if (!isxdigit(static_cast<unsigned char>(c))) return 0;
    char c2 = *p++;
    if (!c2 || !isxdigit(static_cast<unsigned char>(c2))) return 0;
    char ach[3] = {c, c2, 0};
    bytes[nLen++] = static_cast<unsigned char>(strtoul(ach, nullptr, 16));
  }
  return static_cast<unsigned int>(nLen);
}

char* inet_nsap_ntoa(int count, const unsigned char* bytes, char* ascii) {
  static char s_achText[255 * 3];
  char* pStart = ascii ? ascii : s_achText;
  char* p = pStart;
  if (count > 255) count = 255;
  for (int i = 0; i < count; i++) {
    static const char kHex[] = "0123456789ABCDEF";
    *p++ = kHex[bytes[i] >> 4];
    *p++ = kHex[bytes[i] & 0xf];
    if ((i % 2) == 0 && i + 1 < count) *p++ = '.';
  }
  *p = 0;
  return pStart;
}

}  // namespace TAV

// ---------------------------------------------------------------------------
// The process-wide state

namespace {
// The first step of every global-state call; false after a failed
// initialisation (reported in the state and tav_h_errno).
bool MaybeInitGlobal() {
  if (tav__res_maybe_init(&tav_res, 1) != -1) return true;
  tav_res.res.res_h_errno = -1;
  tav_h_errno = -1;
  return false;
}
}  // namespace

int tav_res_init() {
  if (tav_res.res.retrans == 0) tav_res.res.retrans = RES_TIMEOUT;
  if (tav_res.res.retry == 0) tav_res.res.retry = 4;
  if (!(tav_res.res.options & kTavResInit)) tav_res.res.options = kTavResDefault;
  if (tav_res.res.id == 0) tav_res.res.id = static_cast<unsigned short>(tav_res_randomid());
  return tav__res_vinit(&tav_res, 1);
}

int tav_res_mkquery(int op, const char* dname, int cls, int type, const unsigned char* data,
                    int dataLen, const unsigned char* extra, unsigned char* buf, int buflen,
                    ICopyCallbacks* callbacks) {
  if (!MaybeInitGlobal()) return -1;
  return tav_res_nmkquery(&tav_res, op, dname, cls, type, data, dataLen, extra, buf, buflen,
                          callbacks);
}

int tav_res_query(const char* name, int cls, int type, unsigned char* answer, int answerSize,
                  unsigned char* answer2, int answerSize2, int* replyLen2,
                  ICopyCallbacks* callbacks) {
  if (!MaybeInitGlobal()) return -1;
  return tav_res_nquery(&tav_res, name, cls, type, answer, answerSize, answer2, answerSize2,
                        replyLen2, callbacks);
}

int tav_res_search(const char* name, int cls, int type, unsigned char* answer, int answerSize) {
  if (!MaybeInitGlobal()) return -1;
  return tav_res_nsearch(&tav_res, name, cls, type, answer, answerSize);
}

int tav_res_querydomain(const char* name, const char* domain, int cls, int type,
                        unsigned char* answer, int answerSize) {
  if (!MaybeInitGlobal()) return -1;
  return tav_res_nquerydomain(&tav_res, name, domain, cls, type, answer, answerSize);
}

void tav_res_close() {
  if (tav_res.res.options & kTavResInit) tav__res_iclose(&tav_res, false);
}

const char* tav_hostalias(const char* name) {
  static char s_achAlias[1025];
  return tav_res_hostalias(&tav_res, name, s_achAlias, sizeof(s_achAlias));
}

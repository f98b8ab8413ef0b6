// tav-smb-nbns.cpp: NetBIOS name service packets and the DNS A query of
// name resolution (tav-smb-nbns.h).
#include "smb/discovery/tav-smb-nbns.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-random.h"
#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-resolv.h"

using Str = TAV::CStringT<char>;

namespace {

void PutU16(unsigned char* p, int v) {
  p[0] = static_cast<unsigned char>((v >> 8) & 0xFF);
  p[1] = static_cast<unsigned char>(v & 0xFF);
}
void PutU32(unsigned char* p, int v) {
  PutU16(p, (v >> 16) & 0xFFFF);
  PutU16(p + 2, v & 0xFFFF);
}
int GetU16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
int GetU32(const unsigned char* p) {
  return static_cast<int>((static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

void FreeNmb(tav_smb_nmb_packet* nmb) {
  free(nmb->answers);
  free(nmb->nsrecs);
  free(nmb->additional);
  nmb->answers = nmb->nsrecs = nmb->additional = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text functions

size_t tav_smb_fstrcpy(char* dest, const char* src) {
  if (src == nullptr) {
    dest[0] = 0;
    return 0;
  }
  size_t n = strlen(src);
  size_t nCopy = n > 255 ? 255 : n;
  memcpy(dest, src, nCopy);
  dest[nCopy] = 0;
  return n;
}

void tav_smb_strupper_m(char* s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

char* tav_smb_strchr_m(const char* s, char c) { return const_cast<char*>(strchr(s, c)); }

size_t tav_smb_push_ascii(void* dest, const char* src, size_t dest_len, int flags) {
  size_t nMax = (flags & 1) ? (dest_len > 0 ? dest_len - 1 : 0) : dest_len;
  size_t n = 0;
  char* d = static_cast<char*>(dest);
  for (; n < nMax && src[n]; n++) {
    char c = src[n];
    if ((flags & 2) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    d[n] = c;
  }
  return n;
}

size_t tav_smb_rep_strlcpy(char* d, const char* s, size_t bufsize) {
  if (bufsize == 0) return 0;
  size_t len = strlen(s);
  size_t ret = len;
  if (len >= bufsize) len = bufsize - 1;
  memcpy(d, s, len);
  d[len] = 0;
  return ret;
}

void tav_smb_trim_char(char* s, char cfront, char cback) {
  size_t n = strlen(s);
  size_t nFront = 0;
  if (cfront)
    while (nFront < n && s[nFront] == cfront) nFront++;
  if (nFront) {
    memmove(s, s + nFront, n - nFront + 1);
    n -= nFront;
  }
  if (cback)
    while (n > 0 && s[n - 1] == cback) s[--n] = 0;
}

// ---------------------------------------------------------------------------
// Names

int tav_smb_generate_trn_id() {
  Str sNonce;
  TavGenerateNonce("tav-smb", sNonce);
  uint32_t n = TavCrc32(sNonce.GetRawString(), static_cast<uint64_t>(sNonce.GetLength()));
  return static_cast<int>(n % 0x7FFF);
}

void tav_smb_make_nmb_name(tav_smb_nmb_name* n, const char* name, int type, const char* scope) {
  memset(n, 0, sizeof(*n));
  char work[256];
  tav_smb_fstrcpy(work, name);
  tav_smb_strupper_m(work);
  tav_smb_push_ascii(n->name, work, 16, 1);
  n->name_type = static_cast<unsigned int>(type & 0xFF);
  tav_smb_rep_strlcpy(n->scope, scope ? scope : "", sizeof(n->scope));
}

void tav_smb_put_name(char* dest, const char* name, int pad, unsigned int name_type) {
  size_t n = strnlen(name, 15);
  memcpy(dest, name, n);
  for (size_t i = n; i < 15; i++) dest[i] = static_cast<char>(pad);
  dest[15] = static_cast<char>(name_type & 0xFF);
}

int tav_smb_put_nmb_name(char* buf, size_t buflen, int offset, tav_smb_nmb_name* name) {
  size_t nScope = strnlen(name->scope, sizeof(name->scope) - 1);
  int ret = 34 + (nScope ? static_cast<int>(nScope) + 1 : 0);
  if (buf == nullptr) return ret;
  char buf1[16];
  tav_smb_put_name(buf1, name->name, strcmp(name->name, "*") == 0 ? 0 : ' ', name->name_type);
  auto Fits = [&](size_t nAt) { return nAt < buflen; };
  size_t o = static_cast<size_t>(offset);
  if (!Fits(o)) return 0;
  buf[o] = 0x20;
  for (int m = 0; m < 16; m++) {
    if (!Fits(o + 2 + 2 * m)) return 0;
    unsigned char c = static_cast<unsigned char>(buf1[m]);
    buf[o + 1 + 2 * m] = static_cast<char>('A' + (c >> 4));
    buf[o + 2 + 2 * m] = static_cast<char>('A' + (c & 0xF));
  }
  if (!Fits(o + 33)) return 0;
  buf[o + 33] = 0;
  if (nScope) {
    // The scope text with its terminator after the zero byte; each dot and
    // the zero byte before the first label become label lengths.
    if (o + 34 + nScope >= buflen) return 0;
    memcpy(buf + o + 34, name->scope, nScope + 1);
    size_t nLenAt = o + 33;
    for (size_t i = 0;; i++) {
      char c = name->scope[i];
      if (c == '.' || c == 0) {
        size_t nLabel = (o + 34 + i) - nLenAt - 1;
        if (nLenAt + 1 >= buflen) return 0;
        buf[nLenAt] = static_cast<char>(nLabel & 0xFF);
        if (c == 0) break;
        nLenAt = o + 34 + i;
      }
    }
  }
  return ret;
}

int tav_smb_put_res_rec(char* buf, size_t buflen, int offset, tav_smb_res_rec* recs, int count) {
  int ret = 0;
  for (int i = 0; i < count; i++) {
    int l = tav_smb_put_nmb_name(buf, buflen, offset, &recs[i].rr_name);
    offset += l;
    ret += l;
    if (buf) {
      unsigned char* p = reinterpret_cast<unsigned char*>(buf + offset);
      PutU16(p, recs[i].rr_type);
      PutU16(p + 2, recs[i].rr_class);
      PutU32(p + 4, recs[i].ttl);
      PutU16(p + 8, recs[i].rdlength);
      memcpy(p + 10, recs[i].rdata, static_cast<size_t>(recs[i].rdlength));
    }
    offset += 10 + recs[i].rdlength;
    ret += 10 + recs[i].rdlength;
  }
  return ret;
}

int tav_smb_put_compressed_name_ptr(unsigned char* buf, int offset, tav_smb_res_rec* rec,
                                    int ptr_offset) {
  int ret = 0;
  if (buf) {
    buf[offset] = static_cast<unsigned char>(0xC0 | ((ptr_offset >> 8) & 0xFF));
    buf[offset + 1] = static_cast<unsigned char>(ptr_offset & 0xFF);
  }
  offset += 2;
  ret += 2;
  if (buf) {
    PutU16(buf + offset, rec->rr_type);
    PutU16(buf + offset + 2, rec->rr_class);
    PutU32(buf + offset + 4, rec->ttl);
    PutU16(buf + offset + 8, rec->rdlength);
    memcpy(buf + offset + 10, rec->rdata, static_cast<size_t>(rec->rdlength));
  }
  ret += 10 + rec->rdlength;
  return ret;
}

// ---------------------------------------------------------------------------
// Building

int tav_smb_build_nmb(char* buf, size_t len, tav_smb_packet_struct* p) {
  tav_smb_nmb_packet* nmb = &p->packet.nmb;
  unsigned char* ubuf = reinterpret_cast<unsigned char*>(buf);
  int offset = 0;
  if (len && len < 12) return 0;
  if (ubuf) {
    PutU16(ubuf, nmb->header.name_trn_id);
    ubuf[offset + 2] = static_cast<unsigned char>((nmb->header.opcode & 0xF) << 3);
    if (nmb->header.response) ubuf[offset + 2] |= 0x80;
    if (nmb->header.nm_flags.authoritative && nmb->header.response) ubuf[offset + 2] |= 0x04;
    if (nmb->header.nm_flags.trunc) ubuf[offset + 2] |= 0x02;
    if (nmb->header.nm_flags.recursion_desired) ubuf[offset + 2] |= 0x01;
    if (nmb->header.nm_flags.recursion_available && nmb->header.response) ubuf[offset + 3] |= 0x80;
    if (nmb->header.nm_flags.bcast) ubuf[offset + 3] |= 0x10;
    ubuf[offset + 3] |= static_cast<unsigned char>(nmb->header.rcode & 0xF);
    PutU16(ubuf + 4, nmb->header.qdcount);
    PutU16(ubuf + 6, nmb->header.ancount);
    PutU16(ubuf + 8, nmb->header.nscount);
    PutU16(ubuf + 10, nmb->header.arcount);
  }
  offset += 12;
  if (nmb->header.qdcount) {
    int nName = tav_smb_put_nmb_name(nullptr, 0, offset, &nmb->question.question_name);
    if (len && static_cast<size_t>(offset + nName + 4) > len) return 0;
    if (buf) {
      if (!tav_smb_put_nmb_name(buf, len ? len : static_cast<size_t>(offset + nName + 4), offset,
                                &nmb->question.question_name))
        return 0;
      PutU16(ubuf + offset + nName, nmb->question.question_type);
      PutU16(ubuf + offset + nName + 2, nmb->question.question_class);
    }
    offset += nName + 4;
  }
  struct {
    int count;
    tav_smb_res_rec* recs;
  } sections[2] = {{nmb->header.ancount, nmb->answers}, {nmb->header.nscount, nmb->nsrecs}};
  for (auto& s : sections) {
    if (!s.count) continue;
    int n = tav_smb_put_res_rec(nullptr, 0, offset, s.recs, s.count);
    if (len && static_cast<size_t>(offset + n) > len) return 0;
    if (buf)
      tav_smb_put_res_rec(buf, len ? len : static_cast<size_t>(offset + n), offset, s.recs,
                          s.count);
    offset += n;
  }
  int op = nmb->header.opcode;
  if (!nmb->header.response && (op == 5 || op == 6 || op == 8 || op == 9 || op == 15) &&
      nmb->header.arcount == 1) {
    int n = tav_smb_put_compressed_name_ptr(nullptr, offset, nmb->additional, 12);
    if (len && static_cast<size_t>(offset + n) > len) return 0;
    if (buf) tav_smb_put_compressed_name_ptr(ubuf, offset, nmb->additional, 12);
    offset += n;
  } else if (nmb->header.arcount) {
    int n = tav_smb_put_res_rec(nullptr, 0, offset, nmb->additional, nmb->header.arcount);
    if (len && static_cast<size_t>(offset + n) > len) return 0;
    if (buf)
      tav_smb_put_res_rec(buf, len ? len : static_cast<size_t>(offset + n), offset, nmb->additional,
                          nmb->header.arcount);
    offset += n;
  }
  return offset;
}

int tav_smb_build_packet(char* buf, size_t buflen, tav_smb_packet_struct* p) {
  if (p->packet_type != TAV_SMB_NMB_PACKET) return 0;
  return tav_smb_build_nmb(buf, buflen, p);
}

// ---------------------------------------------------------------------------
// Parsing

bool tav_smb_handle_name_ptrs(const unsigned char* ubuf, int* offset, int length, bool* got_pointer,
                              int* ret) {
  int loop_count = 0;
  while ((ubuf[*offset] & 0xC0) == 0xC0) {
    if (!*got_pointer) (*ret) += 2;
    *got_pointer = true;
    if (*offset > length - 2) return false;
    *offset = ((ubuf[*offset] & ~0xC0) << 8) | ubuf[(*offset) + 1];
    if (loop_count++ == 10 || *offset < 0 || *offset > (length - 2)) return false;
  }
  return true;
}

int tav_smb_parse_nmb_name(const char* inbuf, int ofs, int length, tav_smb_nmb_name* name) {
  const unsigned char* ubuf = reinterpret_cast<const unsigned char*>(inbuf);
  int ret = 0;
  bool got_pointer = false;
  int offset = ofs;
  if (length - offset < 2) return 0;
  if (!tav_smb_handle_name_ptrs(ubuf, &offset, length, &got_pointer, &ret)) return 0;
  int m = ubuf[offset];
  if (m != 32) return 0;
  if (offset + 34 > length) return 0;
  memset(name, 0, sizeof(*name));
  offset++;
  unsigned char raw[16];
  for (int n = 0; n < 16; n++) {
    int c1 = ubuf[offset + 2 * n] - 'A';
    int c2 = ubuf[offset + 2 * n + 1] - 'A';
    if (c1 < 0 || c1 > 15 || c2 < 0 || c2 > 15) return 0;
    raw[n] = static_cast<unsigned char>((c1 << 4) | c2);
  }
  offset += 32;
  name->name_type = raw[15];
  memcpy(name->name, raw, 15);
  name->name[15] = 0;
  for (int n = 14; n > 0 && name->name[n] == ' '; n--) name->name[n] = 0;
  if (!got_pointer) ret += 34;
  // The scope labels up to the zero byte.
  size_t nScope = 0;
  int nLabels = 0;
  for (;;) {
    if (offset >= length) return 0;
    bool bWasPtr = got_pointer;
    bool bPtrNow = false;
    if ((ubuf[offset] & 0xC0) == 0xC0) {
      bool bGot = got_pointer;
      if (!tav_smb_handle_name_ptrs(ubuf, &offset, length, &bGot, &ret)) return 0;
      got_pointer = bGot;
      bPtrNow = true;
    }
    (void)bWasPtr;
    int lab = ubuf[offset];
    if (lab == 0) {
      if (bPtrNow) return 0;
      break;
    }
    if (++nLabels > 10) return 0;
    if (offset + 1 + lab + 1 > length) return 0;
    if (nScope + (nScope ? 1 : 0) + static_cast<size_t>(lab) + 1 > sizeof(name->scope)) return 0;
    if (nScope) name->scope[nScope++] = '.';
    memcpy(name->scope + nScope, ubuf + offset + 1, static_cast<size_t>(lab));
    nScope += static_cast<size_t>(lab);
    name->scope[nScope] = 0;
    if (!got_pointer) ret += lab + 1;
    offset += lab + 1;
  }
  return ret;
}

bool tav_smb_parse_alloc_res_rec(const char* inbuf, int* offset, int length, tav_smb_res_rec** recs,
                                 int count) {
  *recs = nullptr;
  if (count > kTavSmbMaxRecords) return false;
  *recs =
      static_cast<tav_smb_res_rec*>(calloc(static_cast<size_t>(count), sizeof(tav_smb_res_rec)));
  if (!*recs) return false;
  const unsigned char* ubuf = reinterpret_cast<const unsigned char*>(inbuf);
  for (int i = 0; i < count; i++) {
    int l = tav_smb_parse_nmb_name(inbuf, *offset, length, &(*recs)[i].rr_name);
    (*offset) += l;
    if (!l || (*offset) + 10 > length) {
      free(*recs);
      *recs = nullptr;
      return false;
    }
    (*recs)[i].rr_type = GetU16(ubuf + *offset);
    (*recs)[i].rr_class = GetU16(ubuf + *offset + 2);
    (*recs)[i].ttl = GetU32(ubuf + *offset + 4);
    (*recs)[i].rdlength = GetU16(ubuf + *offset + 8);
    (*offset) += 10;
    if ((*recs)[i].rdlength > kTavSmbMaxRdata || (*offset) + (*recs)[i].rdlength > length) {
      free(*recs);
      *recs = nullptr;
      return false;
    }
    memcpy((*recs)[i].rdata, inbuf + (*offset), static_cast<size_t>((*recs)[i].rdlength));
    (*offset) += (*recs)[i].rdlength;
  }
  return true;
}

bool tav_smb_parse_nmb(const char* inbuf, int length, tav_smb_nmb_packet* nmb) {
  memset(nmb, 0, sizeof(*nmb));
  if (length < 12) return false;
  const unsigned char* ubuf = reinterpret_cast<const unsigned char*>(inbuf);
  nmb->header.name_trn_id = GetU16(ubuf);
  nmb->header.response = (ubuf[2] & 0x80) != 0;
  nmb->header.opcode = (ubuf[2] >> 3) & 0xF;
  nmb->header.nm_flags.authoritative = (ubuf[2] & 0x04) != 0;
  nmb->header.nm_flags.trunc = (ubuf[2] & 0x02) != 0;
  nmb->header.nm_flags.recursion_desired = (ubuf[2] & 0x01) != 0;
  nmb->header.nm_flags.recursion_available = (ubuf[3] & 0x80) != 0;
  nmb->header.nm_flags.bcast = (ubuf[3] & 0x10) != 0;
  nmb->header.rcode = ubuf[3] & 0xF;
  nmb->header.qdcount = GetU16(ubuf + 4);
  nmb->header.ancount = GetU16(ubuf + 6);
  nmb->header.nscount = GetU16(ubuf + 8);
  nmb->header.arcount = GetU16(ubuf + 10);
  int offset = 12;
  if (nmb->header.qdcount) {
    int l = tav_smb_parse_nmb_name(inbuf, 12, length, &nmb->question.question_name);
    if (!l) return false;
    offset = 12 + l;
    if (length - offset < 4) return false;
    nmb->question.question_type = GetU16(ubuf + offset);
    nmb->question.question_class = GetU16(ubuf + offset + 2);
    offset += 4;
  }
  if (nmb->header.ancount &&
      !tav_smb_parse_alloc_res_rec(inbuf, &offset, length, &nmb->answers, nmb->header.ancount))
    return false;
  if (nmb->header.nscount &&
      !tav_smb_parse_alloc_res_rec(inbuf, &offset, length, &nmb->nsrecs, nmb->header.nscount)) {
    FreeNmb(nmb);
    return false;
  }
  if (nmb->header.arcount &&
      !tav_smb_parse_alloc_res_rec(inbuf, &offset, length, &nmb->additional, nmb->header.arcount)) {
    FreeNmb(nmb);
    return false;
  }
  return true;
}

bool tav_smb_parse_dgram(const char* inbuf, int length, tav_smb_dgram_packet* dgram) {
  memset(dgram, 0, sizeof(*dgram));
  if (length < 14) return false;
  const unsigned char* ubuf = reinterpret_cast<const unsigned char*>(inbuf);
  dgram->header.msg_type = ubuf[0];
  int flags = ubuf[1];
  dgram->header.flags.node_type = (flags >> 2) & 3;
  dgram->header.flags.more = (flags & 1) != 0;
  dgram->header.flags.first = (flags & 2) != 0;
  dgram->header.dgm_id = GetU16(ubuf + 2);
  memcpy(&dgram->header.source_ip, ubuf + 4, 4);
  dgram->header.source_port = GetU16(ubuf + 8);
  dgram->header.dgm_length = GetU16(ubuf + 10);
  dgram->header.packet_offset = GetU16(ubuf + 12);
  int offset = 14;
  int t = dgram->header.msg_type;
  if (t == 0x10 || t == 0x11 || t == 0x12) {
    offset += tav_smb_parse_nmb_name(inbuf, offset, length, &dgram->source_name);
    offset += tav_smb_parse_nmb_name(inbuf, offset, length, &dgram->dest_name);
  }
  if (offset >= length || (length - offset > kTavSmbMaxDgramData)) return false;
  dgram->datasize = length - offset;
  memcpy(dgram->data, inbuf + offset, static_cast<size_t>(dgram->datasize));
  return true;
}

tav_smb_packet_struct* tav_smb_parse_packet(const char* buf, int length,
                                            tav_smb_packet_type packet_type, in_addr ip, int port) {
  tav_smb_packet_struct* p =
      static_cast<tav_smb_packet_struct*>(calloc(1, sizeof(tav_smb_packet_struct)));
  if (!p) return nullptr;
  p->ip = ip;
  p->port = port;
  p->timestamp = time(nullptr);
  p->packet_type = packet_type;
  bool ok = false;
  if (packet_type == TAV_SMB_NMB_PACKET)
    ok = tav_smb_parse_nmb(buf, length, &p->packet.nmb);
  else if (packet_type == TAV_SMB_DGRAM_PACKET)
    ok = tav_smb_parse_dgram(buf, length, &p->packet.dgram);
  if (!ok) {
    tav_smb_free_packet(p);
    return nullptr;
  }
  return p;
}

void tav_smb_free_packet(tav_smb_packet_struct* p) {
  if (!p) return;
  if (p->packet_type == TAV_SMB_NMB_PACKET) FreeNmb(&p->packet.nmb);
  free(p);
}

// ---------------------------------------------------------------------------
// Entry points

long PrepareNBNSNameQuery(const Str& sName, int& nTrnId, TAV::CTavArray<unsigned char>& arr) {
  nTrnId = tav_smb_generate_trn_id();
  tav_smb_packet_struct p;
  memset(&p, 0, sizeof(p));
  p.packet_type = TAV_SMB_NMB_PACKET;
  tav_smb_nmb_packet& nmb = p.packet.nmb;
  tav_smb_make_nmb_name(&nmb.question.question_name, sName.GetRawString(), 0x00, "");
  nmb.header.name_trn_id = nTrnId;
  nmb.header.nm_flags.bcast = true;
  nmb.header.nm_flags.recursion_desired = true;
  nmb.header.qdcount = 1;
  nmb.question.question_type = 0x20;
  nmb.question.question_class = 1;
  arr.SetCount(8192);
  memset(arr.GetData(), 0, 8192);
  int n = tav_smb_build_packet(reinterpret_cast<char*>(arr.GetData()), 8192, &p);
  return n < 1 ? 0 : n;
}

long PrepareMDNSNameQuery(const Str& sName, TAV::CTavArray<unsigned char>& arr) {
  arr.SetCount(8192);
  __tav_res_state state;
  int n = tav_res_nmkquery(&state, 0, sName.GetRawString(), 1, 1, nullptr, 0, nullptr,
                           arr.GetData(), 8192, nullptr);
  return n < 0 ? 0 : n;
}

bool ParseNBNSNameQueryResponse(const Str& sDatagram, CTavSet<int> ids, Str& sName,
                                TAV::CTavList<Str>& addrs, Str& sErr) {
  sName.Empty();
  addrs.RemoveAll();
  in_addr none{};
  tav_smb_packet_struct* p = tav_smb_parse_packet(sDatagram.GetRawString(), sDatagram.GetLength(),
                                                  TAV_SMB_NMB_PACKET, none, 0);
  if (!p) {
    sErr = "tav_smb_parse_packet() failed";
    return false;
  }
  bool bOk = false;
  tav_smb_nmb_packet& nmb = p->packet.nmb;
  if (!ids.Find(nmb.header.name_trn_id)) {
    sErr = "not our transaction ID";
  } else if (nmb.header.ancount == 0 || nmb.answers == nullptr) {
    sErr = "no answer in response";
  } else {
    const tav_smb_res_rec& rec = nmb.answers[0];
    sName = rec.rr_name.name;
    if (rec.rdlength > kTavSmbMaxRdata || rec.rdlength % 6 != 0) {
      sErr.Format("bad resource record length %d", rec.rdlength);
    } else {
      for (int i = 0; i + 6 <= rec.rdlength; i += 6) {
        uint32_t a = static_cast<uint32_t>(GetU32(rec.rdata + i + 2));
        addrs.AddTail(TavIpAddrDwordToText(a));
      }
      bOk = true;
    }
  }
  tav_smb_free_packet(p);
  return bOk;
}

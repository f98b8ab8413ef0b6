// tav-smb-nbns.h: NetBIOS name service packets (RFC 1001 and 1002) and the
// DNS A query that SMB server name resolution sends by mDNS and LLMNR.
//
//   int nTrnId = 0;
//   TAV::CTavArray<unsigned char> arr;
//   long n = PrepareNBNSNameQuery("FILESRV", nTrnId, arr);  // 50 bytes, broadcast
//   ... send arr[0..n) to the subnet's broadcast address, port 137 ...
//   CTavSet<int> ids; ids.AddItem(nTrnId);
//   ParseNBNSNameQueryResponse(sDatagram, ids, sName, addrs, sErr);
//
// Beneath the three entry points lies a small C-style library (`tav_smb_`
// prefix) over plain records and byte buffers: builders take a buffer and
// its length and return the bytes written, 0 when the packet does not fit,
// and only measure when given no buffer; parsers never read outside the
// length given and free what they allocated on failure. Multi-byte fields
// are big-endian on the wire.
//
// Thread-safety: no state of its own; the transaction ids draw on the
// process-wide nonce counter.
#pragma once

#include <netinet/in.h>
#include <time.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-set.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Largest RDATA of a resource record and largest datagram user data.
inline constexpr int kTavSmbMaxRdata = 576;
inline constexpr int kTavSmbMaxDgramData = 574;
// Most records a section may announce.
inline constexpr int kTavSmbMaxRecords = 1024;

struct tav_smb_nmb_name {
  char name[16];           // NUL-terminated, at most 15 significant bytes
  char scope[64];          // dotted scope, NUL-terminated; empty for none
  unsigned int name_type;  // the 16th byte (suffix)
};

struct tav_smb_res_rec {
  tav_smb_nmb_name rr_name;
  int rr_type;
  int rr_class;
  int ttl;
  int rdlength;
  unsigned char rdata[kTavSmbMaxRdata];
};

struct tav_smb_nmb_packet {
  struct {
    int name_trn_id;
    int opcode;
    bool response;
    struct {
      bool bcast;
      bool recursion_available;
      bool recursion_desired;
      bool trunc;
      bool authoritative;
    } nm_flags;
    int rcode;
    int qdcount;
    int ancount;
    int nscount;
    int arcount;
  } header;
  struct {
    tav_smb_nmb_name question_name;
    int question_type;
    int question_class;
  } question;
  tav_smb_res_rec* answers;
  tav_smb_res_rec* nsrecs;
  tav_smb_res_rec* additional;
};

struct tav_smb_dgram_packet {
  struct {
    int msg_type;
    struct {
      int node_type;
      bool more;
      bool first;
    } flags;
    int dgm_id;
    in_addr source_ip;
    int source_port;
    int dgm_length;
    int packet_offset;
  } header;
  tav_smb_nmb_name source_name;
  tav_smb_nmb_name dest_name;
  int datasize;
  char data[kTavSmbMaxRdata];
};

enum tav_smb_packet_type { TAV_SMB_NMB_PACKET = 0, TAV_SMB_DGRAM_PACKET = 1 };

struct tav_smb_packet_struct {
  tav_smb_packet_struct* next;
  tav_smb_packet_struct* prev;
  bool locked;
  in_addr ip;
  int port;
  time_t timestamp;
  tav_smb_packet_type packet_type;
  union {
    tav_smb_nmb_packet nmb;
    tav_smb_dgram_packet dgram;
  } packet;
};

// ---------------------------------------------------------------------------
// Entry points

// A broadcast NAME QUERY REQUEST for `sName` (type 0x00, no scope) into
// `arr` (resized to 8192 bytes); the id drawn goes to `nTrnId`. The
// query's length, 0 when it could not be built.
long PrepareNBNSNameQuery(const TAV::CStringT<char>& sName, int& nTrnId,
                          TAV::CTavArray<unsigned char>& arr);
// A DNS query (opcode QUERY, RD clear, one question: `sName`, type A,
// class IN) into `arr` (resized to 8192 bytes); its length or 0.
long PrepareMDNSNameQuery(const TAV::CStringT<char>& sName, TAV::CTavArray<unsigned char>& arr);
// Reads a name query response: its transaction id must be one of `ids`;
// the first answer gives the NetBIOS name and the addresses (6-byte
// entries of flags and an IPv4 address, dotted, in order). Failures:
// "tav_smb_parse_packet() failed", "not our transaction ID", "no answer in
// response", "bad resource record length %d".
bool ParseNBNSNameQueryResponse(const TAV::CStringT<char>& sDatagram, CTavSet<int> ids,
                                TAV::CStringT<char>& sName,
                                TAV::CTavList<TAV::CStringT<char>>& addrs,
                                TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// The packet library

int tav_smb_generate_trn_id();
void tav_smb_make_nmb_name(tav_smb_nmb_name* n, const char* name, int type, const char* scope);
int tav_smb_build_packet(char* buf, size_t buflen, tav_smb_packet_struct* p);
int tav_smb_build_nmb(char* buf, size_t len, tav_smb_packet_struct* p);
int tav_smb_put_nmb_name(char* buf, size_t buflen, int offset, tav_smb_nmb_name* name);
int tav_smb_put_res_rec(char* buf, size_t buflen, int offset, tav_smb_res_rec* recs, int count);
int tav_smb_put_compressed_name_ptr(unsigned char* buf, int offset, tav_smb_res_rec* rec,
                                    int ptr_offset);
void tav_smb_put_name(char* dest, const char* name, int pad, unsigned int name_type);
// A new packet record (free with `tav_smb_free_packet`), or null.
tav_smb_packet_struct* tav_smb_parse_packet(const char* buf, int length,
                                            tav_smb_packet_type packet_type, in_addr ip, int port);
void tav_smb_free_packet(tav_smb_packet_struct* p);
bool tav_smb_parse_nmb(const char* inbuf, int length, tav_smb_nmb_packet* nmb);
bool tav_smb_parse_dgram(const char* inbuf, int length, tav_smb_dgram_packet* dgram);
int tav_smb_parse_nmb_name(const char* inbuf, int ofs, int length, tav_smb_nmb_name* name);
bool tav_smb_parse_alloc_res_rec(const char* inbuf, int* offset, int length, tav_smb_res_rec** recs,
                                 int count);
bool tav_smb_handle_name_ptrs(const unsigned char* ubuf, int* offset, int length, bool* got_pointer,
                              int* ret);

size_t tav_smb_fstrcpy(char* dest, const char* src);
void tav_smb_strupper_m(char* s);
char* tav_smb_strchr_m(const char* s, char c);
size_t tav_smb_push_ascii(void* dest, const char* src, size_t dest_len, int flags);
size_t tav_smb_rep_strlcpy(char* d, const char* s, size_t bufsize);
void tav_smb_trim_char(char* s, char cfront, char cback);

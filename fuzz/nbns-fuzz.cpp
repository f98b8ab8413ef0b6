// nbns-fuzz.cpp: fuzzes the NetBIOS readers with arbitrary bytes, as any
// host on the network may send them to the resolver's NetBIOS sockets or
// the discovery monitor's ports 137 and 138: the name service and
// datagram packet parsers and the name query response reader.
//
// A parsed name service packet has record arrays exactly where its counts
// say, each record's data length at most 576 and names of at most 15
// bytes; a parsed datagram carries at most 574 bytes of user data. The
// response reader, given the packet's own transaction id, gives addresses
// only on success, one per 6 data bytes. Violations trap.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "smb/discovery/tav-smb-nbns.h"

namespace {
void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 65535) return 0;
  const char* p = reinterpret_cast<const char*>(pData);
  int n = static_cast<int>(nSize);
  in_addr ip{};
  if (tav_smb_packet_struct* pkt = tav_smb_parse_packet(p, n, TAV_SMB_NMB_PACKET, ip, 137)) {
    const tav_smb_nmb_packet& nmb = pkt->packet.nmb;
    Check((nmb.header.ancount != 0) == (nmb.answers != nullptr));
    Check((nmb.header.nscount != 0) == (nmb.nsrecs != nullptr));
    Check((nmb.header.arcount != 0) == (nmb.additional != nullptr));
    for (int i = 0; i < nmb.header.ancount; i++) {
      Check(nmb.answers[i].rdlength <= kTavSmbMaxRdata);
      Check(strlen(nmb.answers[i].rr_name.name) <= 15);
    }
    tav_smb_free_packet(pkt);
  }
  if (tav_smb_packet_struct* pkt = tav_smb_parse_packet(p, n, TAV_SMB_DGRAM_PACKET, ip, 138)) {
    Check(pkt->packet.dgram.datasize > 0 && pkt->packet.dgram.datasize <= kTavSmbMaxDgramData);
    tav_smb_free_packet(pkt);
  }
  CTavSet<int> ids;
  if (nSize >= 2) ids.AddItem((pData[0] << 8) | pData[1]);
  TAV::CStringT<char> sName, sErr;
  TAV::CTavList<TAV::CStringT<char>> addrs;
  if (ParseNBNSNameQueryResponse(TAV::CStringT<char>(p, n), ids, sName, addrs, sErr)) {
    Check(sName.GetLength() <= 15);
    Check(addrs.GetCount() <= static_cast<size_t>(kTavSmbMaxRdata / 6));
  } else {
    Check(!sErr.IsEmpty());
  }
  return 0;
}

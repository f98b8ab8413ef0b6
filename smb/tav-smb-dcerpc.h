// tav-smb-dcerpc.h: the DCE/RPC units of share enumeration: the 16-byte
// common header, the bind request and its acknowledgement, the srvsvc
// NetShareEnumAll (operation 15, level 1) request and response in NDR, and
// the packet template that joins a header and one body. The file service
// carries the packets in IOCTL pipe transceives on the "srvsvc" pipe of
// IPC$ (tav-smb2-fileservice.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "smb/tav-smb2-fileservice.h"
#include "smb/tav-smb2-message.h"

// Builds and parses the packets that bind to an RPC interface and fetch a server's share list.
// TavDceRpcPacket owns one header and one body unit and joins them: Write measures both, stores
// the total length in the header and writes header, then body, and Read takes them apart in the
// same order. Body units that are sent override Write and those that are received override Read,
// while the header does both. Each unit's constructor calls its Init, which restores the defaults,
// so an object can be reused.
enum EnDceRpcPacketType : uint8_t {
  DCERPC_REQUEST = 0,
  DCERPC_RESPONSE = 2,
  DCERPC_BIND = 11,
  DCERPC_BIND_ACK = 12,
};

class TavDceRpcHeader : public TavSmbProtocolUnit {
 public:
  static constexpr unsigned long kSize = 16;
  TavDceRpcHeader() { Init(); }
  void Init() {
    // 255 is none of the four packet types above. The packet template replaces it with its own
    // type on every Write.
    m_nPacketType = 255;
    m_nFlags = 0;
    m_nCallId = 1;
    m_nFragLength = 0;
    m_nAuthLength = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint8_t m_nPacketType;
  uint8_t m_nFlags;
  uint32_t m_nCallId;
  uint16_t m_nFragLength;
  uint16_t m_nAuthLength;
};

struct TavDceRpcSyntaxID {
  TavPortGUID m_uuid{};
  uint32_t m_nVersion = 0;
};

// The bind request and its acknowledgement each hold exactly one of these, so one bind covers a
// single interface.
struct TavDceRpcContext {
  uint16_t m_nContextId = 0;
  uint16_t m_nAckResult = 0;
  TavDceRpcSyntaxID m_abstract;
  TavDceRpcSyntaxID m_transfer;
  TAV::CStringT<char> StrA() const;
};

class TavDceRpcBindRequest : public TavSmbProtocolUnit {
 public:
  TavDceRpcBindRequest() { Init(); }
  void Init() {
    m_nMaxXmitFrag = m_nMaxRecvFrag = 4280;
    m_nAssocGroup = 0;
    m_context = TavDceRpcContext();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nMaxXmitFrag, m_nMaxRecvFrag;
  uint32_t m_nAssocGroup;
  TavDceRpcContext m_context;
};

class TavDceRpcBindResponse : public TavSmbProtocolUnit {
 public:
  TavDceRpcBindResponse() { Init(); }
  void Init() {
    m_nMaxXmitFrag = m_nMaxRecvFrag = 0;
    m_nAssocGroup = 0;
    m_sSecondaryAddress.Empty();
    m_context = TavDceRpcContext();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nMaxXmitFrag, m_nMaxRecvFrag;
  uint32_t m_nAssocGroup;
  TAV::CStringT<char> m_sSecondaryAddress;
  TavDceRpcContext m_context;
};

class NetShareEnumAllRequest : public TavSmbProtocolUnit {
 public:
  NetShareEnumAllRequest() { Init(); }
  void Init() {
    m_sServerUNC.Empty();
    m_nResumeHandle = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TAV::CStringT<char> m_sServerUNC;
  uint32_t m_nResumeHandle;
};

class NetShareEnumAllResponse : public TavSmbProtocolUnit {
 public:
  NetShareEnumAllResponse() { Init(); }
  void Init() {
    m_nContextId = 0;
    m_nCancelCount = 0;
    m_nLevel = 0;
    m_stub.clear();
    m_shares.clear();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nContextId;
  uint8_t m_nCancelCount;
  uint32_t m_nLevel;
  std::vector<unsigned char> m_stub;  // kept when the answer continues in further fragments
  std::vector<TavSmbShareDescriptor> m_shares;
};

// Unit must be default constructible and offer Init, Write, Read and StrA, as the units above do.
// Type takes effect in Write alone.
template <class Unit, EnDceRpcPacketType Type>
class TavDceRpcPacket : public TavSmbProtocolUnit {
 public:
  TavDceRpcPacket() { Init(); }
  void Init() {
    m_header.Init();
    m_payload.Init();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override {
    m_header.m_nPacketType = Type;
    nWritten = 0;
    err = TavTErr_None;
    unsigned long nHeader = 0, nBody = 0;
    TavTermErr e2;
    TAV::CStringT<char> s2;
    // A sizing pass: given a null buffer, each unit must still report the length it needs. The
    // return values are ignored and the errors go to e2 and s2, so nothing from this pass reaches
    // the caller's err and sErr.
    m_header.Write(nullptr, 0, nHeader, e2, s2);
    m_payload.Write(nullptr, 0, nBody, e2, s2);
    unsigned long nTotal = nHeader + nBody;
    if (!BufferWriteCheck(pBuf, nTotal, nSize, nWritten, err, sErr)) return false;
    // m_nFragLength has 16 bits: 65535 still fits, but 65536 would be cast to 0, which Read takes
    // as a packet without a body.
    if (nTotal >= 0x10000) {
      err = TavTErr_Failure;
      sErr = "fragment too large";
      return false;
    }
    // Has to be set before the header is written, because the length travels inside the header.
    m_header.m_nFragLength = static_cast<uint16_t>(nTotal);
    unsigned long nH = 0, nB = 0;
    if (!m_header.Write(pBuf, nSize, nH, err, sErr)) {
      TavSmbPrefix(sErr, "write DCE/RPC header: ");
      return false;
    }
    // A unit that writes another length than it measured would shift the body and make the
    // fragment length just stored wrong.
    if (!AfterWriteCheck("TavDceRpcPacket header", nHeader, nH, err, sErr)) return false;
    if (!m_payload.Write(pBuf + nH, nSize - nH, nB, err, sErr)) {
      TavSmbPrefix(sErr, "write DCE/RPC payload: ");
      return false;
    }
    if (!AfterWriteCheck("TavDceRpcPacket payload", nTotal, nH + nB, err, sErr)) return false;
    nWritten = nTotal;
    return true;
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override {
    Init();
    err = TavTErr_None;
    nRead = 0;
    unsigned long nH = 0;
    if (!m_header.Read(pBuf, nSize, nH, err, sErr)) {
      TavSmbPrefix(sErr, "parsing header: ");
      return false;
    }
    // Counted before the body is parsed, so nRead covers the header even when the body fails.
    nRead = nH;
    // Without a body the payload stays as Init left it, and the packet still counts as read.
    if (m_header.m_nFragLength == 0) return true;
    unsigned long nB = 0;
    // The body may use whatever follows the header in the buffer: of 100 bytes, a 16-byte header
    // leaves 84.
    bool b = m_payload.Read(pBuf + nH, nSize - nH, nB, err, sErr);
    nRead += nB;
    return b;
  }
  TAV::CStringT<char> StrA() const override {
    TAV::CStringT<char> s;
    s.Format("\n=>DCERPC %s\n%s", m_header.StrA().GetRawString(), m_payload.StrA().GetRawString());
    return s;
  }
  TavDceRpcHeader m_header;
  Unit m_payload;
};

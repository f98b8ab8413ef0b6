// tav-smb-dcerpc.cpp: DCE/RPC units and the share listing over srvsvc.
#include "smb/tav-smb-dcerpc.h"

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"

using Str = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, Str& sErr, const Str& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}
// Every %d, %x or %u of these texts takes an int.
Str Fmt(const char* pszFmt, long long a, long long b = 0) {
  Str s;
  s.Format(pszFmt, static_cast<int>(a), static_cast<int>(b));
  return s;
}

void PutSyntax(const TavDceRpcSyntaxID& id, unsigned char*& p, unsigned long& n) {
  TavSmbProtocolUnit::PutGUID(id.m_uuid, p, n);
  TavSmbProtocolUnit::Put32(id.m_nVersion, p, n);
}

}  // namespace

bool TavDceRpcHeader::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                            TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, kSize, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(5, p, nWritten);
  Put8(0, p, nWritten);
  Put8(m_nPacketType, p, nWritten);
  Put8(m_nFlags, p, nWritten);
  Put32(0x00000010, p, nWritten);
  Put16(m_nFragLength, p, nWritten);
  Put16(m_nAuthLength, p, nWritten);
  Put32(m_nCallId, p, nWritten);
  return AfterWriteCheck("TavDceRpcHeader", kSize, nWritten, err, sErr);
}

bool TavDceRpcHeader::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                           TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < kSize) return Fail(err, sErr, Fmt("remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint8_t nVersion = Get8(p, nRead);
  if (nVersion != 5) return Fail(err, sErr, Fmt("unsupported DCE/RPC version %d", nVersion));
  Get8(p, nRead);
  m_nPacketType = Get8(p, nRead);
  m_nFlags = Get8(p, nRead);
  uint32_t nRep = Get32(p, nRead);
  if (nRep != 0x00000010) return Fail(err, sErr, Fmt("unsupported DCE/RPC data representation %x", nRep));
  m_nFragLength = Get16(p, nRead);
  m_nAuthLength = Get16(p, nRead);
  m_nCallId = Get32(p, nRead);
  return true;
}

Str TavDceRpcHeader::StrA() const {
  Str s;
  s.Format("PacketType=0x%02x Flags=0x%02x FragLength=0x%04x AuthLength=0x%04x CallID=0x%08x",
           m_nPacketType, m_nFlags, m_nFragLength, m_nAuthLength, m_nCallId);
  return s;
}

Str TavDceRpcContext::StrA() const {
  Str s;
  s.Format("ContextID=%d\n  AckResult=%d\n  AbstractSyntax=(%s,%d)\n  TransferSyntax=(%s,%d)",
           m_nContextId, m_nAckResult, TavGuidToStrA(m_abstract.m_uuid).GetRawString(),
           static_cast<int>(m_abstract.m_nVersion), TavGuidToStrA(m_transfer.m_uuid).GetRawString(),
           static_cast<int>(m_transfer.m_nVersion));
  return s;
}

bool TavDceRpcBindRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                 unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, 56, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(m_nMaxXmitFrag, p, nWritten);
  Put16(m_nMaxRecvFrag, p, nWritten);
  Put32(m_nAssocGroup, p, nWritten);
  Put32(1, p, nWritten);
  Put16(m_context.m_nContextId, p, nWritten);
  Put8(1, p, nWritten);
  Put8(0, p, nWritten);
  PutSyntax(m_context.m_abstract, p, nWritten);
  PutSyntax(m_context.m_transfer, p, nWritten);
  return AfterWriteCheck("TavDceRpcBindRequest", 56, nWritten, err, sErr);
}

Str TavDceRpcBindRequest::StrA() const {
  Str s;
  s.Format("MaxXmitFrag=%d\nMaxRecvFrag=%d\nAssocGroupID=%d\nContext=\n%s", m_nMaxXmitFrag,
           m_nMaxRecvFrag, static_cast<int>(m_nAssocGroup), m_context.StrA().GetRawString());
  return s;
}

bool TavDceRpcBindResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                 TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 12) return Fail(err, sErr, Fmt("remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  m_nMaxXmitFrag = Get16(p, nRead);
  m_nMaxRecvFrag = Get16(p, nRead);
  m_nAssocGroup = Get32(p, nRead);
  uint16_t nAddr = Get16(p, nRead);
  if (nSize - nRead < nAddr) return Fail(err, sErr, Fmt("bad secondary address length %d", nAddr));
  m_sSecondaryAddress = Str(reinterpret_cast<const char*>(p), nAddr);
  p += nAddr;
  nRead += nAddr;
  while (nRead % 4) {
    ++p;
    ++nRead;
  }
  if (nRead >= nSize) return Fail(err, sErr, "missing response results");
  uint8_t nResults = Get8(p, nRead);
  if (nResults == 0) return Fail(err, sErr, "zero response result count");
  while (nRead % 4) {
    ++p;
    ++nRead;
  }
  if (nSize < nRead + 24) return Fail(err, sErr, "buffer too small for context #1");
  m_context.m_nAckResult = Get16(p, nRead);
  Get16(p, nRead);
  GetGUID(m_context.m_transfer.m_uuid, p, nRead);
  m_context.m_transfer.m_nVersion = Get32(p, nRead);
  return true;
}

Str TavDceRpcBindResponse::StrA() const {
  Str s;
  s.Format("MaxXmitFrag=%d\nMaxRecvFrag=%d\nAssocGroupID=%d\nSecondaryAddress=%s\nContext=%s",
           m_nMaxXmitFrag, m_nMaxRecvFrag, static_cast<int>(m_nAssocGroup),
           m_sSecondaryAddress.GetRawString(), m_context.StrA().GetRawString());
  return s;
}

bool NetShareEnumAllRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                   unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  std::vector<unsigned char> w;
  if (!TavSmbToUtf16LE(m_sServerUNC, w)) {
    Str s;
    s.Format("failed to encode server UNC '%s'", m_sServerUNC.GetRawString());
    return Fail(err, sErr, s);
  }
  const unsigned long nUnits = w.size() / 2 + 1;
  const unsigned long m = (nUnits + 1) & ~1UL;
  const unsigned long nNeeded = 2 * m + 52;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put32(static_cast<uint32_t>(2 * m + 44), p, nWritten);
  Put16(0, p, nWritten);
  Put16(15, p, nWritten);
  Put32(0x00000200, p, nWritten);
  Put32(static_cast<uint32_t>(nUnits), p, nWritten);
  Put32(0, p, nWritten);
  Put32(static_cast<uint32_t>(nUnits), p, nWritten);
  PutBlob(w.data(), w.size(), p, nWritten);
  Put16(0, p, nWritten);
  if (nUnits % 2) Put16(0, p, nWritten);
  Put32(1, p, nWritten);
  Put32(1, p, nWritten);
  Put32(0x00020004, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0xFFFFFFFF, p, nWritten);
  Put32(m_nResumeHandle, p, nWritten);
  return AfterWriteCheck("NetShareEnumAllRequest", nNeeded, nWritten, err, sErr);
}

Str NetShareEnumAllRequest::StrA() const {
  Str s;
  s.Format("ServerUNC=%s\nResumeHandle=%d", m_sServerUNC.GetRawString(),
           static_cast<int>(m_nResumeHandle));
  return s;
}

bool NetShareEnumAllResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                   TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 8) return Fail(err, sErr, Fmt("remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint32_t nHint = Get32(p, nRead);
  m_nContextId = Get16(p, nRead);
  m_nCancelCount = Get8(p, nRead);
  Get8(p, nRead);
  if (nHint == 0) return Fail(err, sErr, "empty response stub");
  if (nHint > nSize - 8) {
    m_stub.assign(pBuf, pBuf + nSize);
    m_stub[7] = 0;
    nRead = nSize;
    return true;
  }
  if (nHint < 24) return Fail(err, sErr, "bad AllocHint, not enough to hold array prefix");
  unsigned long nEnd = nSize;
  auto need = [&](const char* pszWhat, int i) {
    if (nEnd - nRead >= 4) return true;
    Str s;
    s.Format("unexpected end of buffer (reading Share %d:%s)", i, pszWhat);
    Fail(err, sErr, s);
    return false;
  };
  if (nEnd - nRead < 24) return Fail(err, sErr, "bad AllocHint, not enough to hold array prefix");
  m_nLevel = Get32(p, nRead);
  uint32_t nCtr = Get32(p, nRead);
  if (nCtr != 1) return Fail(err, sErr, Fmt("Bad Ctr (expected 1, got %d)", nCtr));
  Get32(p, nRead);
  uint32_t nEntries = Get32(p, nRead);
  if (nEntries == 0) return true;
  Get32(p, nRead);
  uint32_t nMax = Get32(p, nRead);
  if (nMax == 0) return true;
  m_shares.clear();
  for (uint32_t i = 0; i < nMax; ++i) {
    if (!need("Name Referent ID", i)) return false;
    Get32(p, nRead);
    if (!need("Share Type", i)) return false;
    TavSmbShareDescriptor d;
    d.m_nType = Get32(p, nRead);
    if (!need("Comment Referent ID", i)) return false;
    Get32(p, nRead);
    m_shares.push_back(d);
  }
  for (uint32_t i = 0; i < nMax; ++i) {
    for (int k = 0; k < 2; ++k) {
      const char* pszWhat = k == 0 ? "Name" : "Comment";
      Str sWhat;
      sWhat.Format("%s Max Count", pszWhat);
      if (!need(sWhat, i)) return false;
      uint32_t nCount = Get32(p, nRead);
      sWhat.Format("%s Offset", pszWhat);
      if (!need(sWhat, i)) return false;
      uint32_t nOffset = Get32(p, nRead);
      if (nOffset != 0) {
        Str s;
        s.Format("unsupported Offset (%d) in Share %d:%s", static_cast<int>(nOffset),
                 static_cast<int>(i), pszWhat);
        return Fail(err, sErr, s);
      }
      sWhat.Format("%s Actual Count", pszWhat);
      if (!need(sWhat, i)) return false;
      Get32(p, nRead);
      if (nEnd - nRead < 2UL * nCount) {
        Str s;
        s.Format("unexpected end of buffer (reading Share %d:%s string data)", static_cast<int>(i),
                 pszWhat);
        return Fail(err, sErr, s);
      }
      Str sText = nCount ? TavSmbFromUtf16LE(p, nCount) : Str();
      (k == 0 ? m_shares[i].m_sName : m_shares[i].m_sComment) = sText;
      p += 2UL * nCount;
      nRead += 2UL * nCount;
      if (nCount % 2 && nEnd - nRead >= 2) {
        p += 2;
        nRead += 2;
      }
    }
  }
  return true;
}

Str NetShareEnumAllResponse::StrA() const {
  Str s;
  s.Format("ContextID=0x%04x\nCancelCount=0x%02x\nLevel=0x%08x", m_nContextId, m_nCancelCount,
           m_nLevel);
  return s;
}

// ---------------------------------------------------------------------------
// The listing over the srvsvc pipe

bool TavSMB2FileService::ListShares(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                    std::vector<TavSmbShareDescriptor>& shares, TavTermErr& err,
                                    Str& sErr) {
  shares.clear();
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  if (!Open(nTreeId, proxy, "srvsvc", 0x3, 0x3, 1, 0, 0, 65536, fd, fi, bDfs, err, sErr)) {
    TavSmbPrefix(sErr, "pipe create failed: ");
    return false;
  }
  struct Closer {
    TavSMB2FileService* svc;
    uint32_t nTree;
    TavSmbConnectionProxy& proxy;
    TavSmbFileDescriptor& fd;
    ~Closer() {
      TavTermErr e;
      Str s;
      svc->Close(nTree, proxy, fd, e, s);
    }
  } closer{this, nTreeId, proxy, fd};
  TavDceRpcPacket<TavDceRpcBindRequest, DCERPC_BIND> bind;
  bind.m_header.m_nFlags = 3;
  Str sGuidErr;
  if (!TavStrToGuid(u"4b324fc8-1670-01d3-1278-5a47bf6ee188", bind.m_payload.m_context.m_abstract.m_uuid,
                    sGuidErr)) {
    TAV_SOFTASSERT(!"srvsvc uuid");
    return Fail(err, sErr, "failed to convert SRVSVC UUID");
  }
  TavPortGUID ndr;
  if (!TavStrToGuid(u"8a885d04-1ceb-11c9-9fe8-08002b104860", ndr, sGuidErr)) {
    TAV_SOFTASSERT(!"ndr uuid");
    return Fail(err, sErr, "failed to convert NDR32 UUID");
  }
  bind.m_payload.m_context.m_abstract.m_nVersion = 3;
  bind.m_payload.m_context.m_transfer.m_uuid = ndr;
  bind.m_payload.m_context.m_transfer.m_nVersion = 2;
  TavDceRpcPacket<TavDceRpcBindResponse, DCERPC_BIND_ACK> ack;
  uint32_t nStatus = 0;
  if (!IoCtl(nTreeId, fd.FileId, 0x11C017, 4280, 1, proxy, &bind, &ack, nStatus, err, sErr)) {
    TavSmbPrefix(sErr, "DCE/RPC bind failed: ");
    return false;
  }
  const TavDceRpcContext& ctx = ack.m_payload.m_context;
  if (ctx.m_nAckResult != 0) return Fail(err, sErr, Fmt("DCE/RPC bind not accepted (AckRes=%x)", ctx.m_nAckResult));
  if (!TavIsEqualGuid(ctx.m_transfer.m_uuid, ndr) || ctx.m_transfer.m_nVersion != 2) {
    Str s;
    s.Format("DCE/RPC: unsupported transfer syntax (uuid=%s, ver=%d)",
             TavGuidToStrA(ctx.m_transfer.m_uuid).GetRawString(),
             static_cast<int>(ctx.m_transfer.m_nVersion));
    return Fail(err, sErr, s);
  }
  TavDceRpcPacket<NetShareEnumAllRequest, DCERPC_REQUEST> req;
  req.m_header.m_nFlags = 3;
  req.m_header.m_nCallId = bind.m_header.m_nCallId + 1;
  req.m_payload.m_sServerUNC = "\\\\";
  req.m_payload.m_sServerUNC += proxy.GetNBServerName();
  TavDceRpcPacket<NetShareEnumAllResponse, DCERPC_RESPONSE> resp;
  if (!IoCtl(nTreeId, fd.FileId, 0x11C017, 4280, 1, proxy, &req, &resp, nStatus, err, sErr)) {
    TavSmbPrefix(sErr, "NetShareEnumAll failed: ");
    return false;
  }
  if (resp.m_payload.m_stub.empty()) {
    shares = resp.m_payload.m_shares;
    return true;
  }
  std::vector<unsigned char> stub = resp.m_payload.m_stub;
  const uint32_t nUnit = std::max<uint32_t>(1024, ack.m_payload.m_nMaxXmitFrag + 24);
  std::vector<unsigned char> buf(nUnit);
  for (;;) {
    Str s;
    if (!ReadFileSend(nTreeId, proxy, fd, 0, nUnit, err, s)) {
      sErr.Format("NetShareEnumAll: re-assembly: send (unit size %d): %s", nUnit, s.GetRawString());
      return false;
    }
    uint32_t nGot = 0;
    if (!ReadFileReceive(proxy, buf.data(), nUnit, nGot, err, s)) {
      sErr.Format("NetShareEnumAll: re-assembly: receive (unit size %d): %s", nUnit, s.GetRawString());
      return false;
    }
    TavDceRpcHeader h;
    unsigned long n = 0;
    if (!h.Read(buf.data(), nGot, n, err, sErr)) {
      TavSmbPrefix(sErr, "NetShareEnumAll: re-assembly: bad header: ");
      return false;
    }
    if (h.m_nFragLength < 24)
      return Fail(err, sErr, Fmt("NetShareEnumAll: re-assembly: frag_length too small (%d)", h.m_nFragLength));
    if (h.m_nFragLength > nGot)
      return Fail(err, sErr, Fmt("NetShareEnumAll: re-assembly: frag_length too large (%d)", h.m_nFragLength));
    stub.insert(stub.end(), buf.begin() + 24, buf.begin() + h.m_nFragLength);
    if (h.m_nFlags & 0x02) {
      NetShareEnumAllResponse whole;
      // The joined stub: its hint now covers every fragment's bytes.
      uint32_t nHint = static_cast<uint32_t>(stub.size() - 8);
      std::memcpy(stub.data(), &nHint, 4);
      if (!whole.Read(stub.data(), stub.size(), n, err, sErr)) {
        TavSmbPrefix(sErr, "re-assembled PDU: ");
        return false;
      }
      shares = whole.m_shares;
      return true;
    }
  }
}

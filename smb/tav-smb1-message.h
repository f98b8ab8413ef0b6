// tav-smb1-message.h: the SMB1 (CIFS) header, the envelope that joins a
// header and a command body, and the bodies of the first two exchanges of
// an SMB1 connection (NEGOTIATE and SESSION_SETUP_ANDX).
//
// Every SMB1 message begins with the 4-byte NetBIOS session header and the
// 32-byte SMB1 header (`TavCIFSHeader`, 36 bytes). The envelope
// `TavCIFSMessage<Body, Command>` stamps the command and the NetBIOS length
// when it writes, and when it reads checks the reply flag and the command
// and reads the body only for the statuses that carry one (0, more
// processing required, buffer overflow):
//
//   TavCIFSMessage<TavCIFSCloseRequest, SMB_COM_CLOSE> req;
//   req.m_header.m_nFlags = 0x18; req.m_header.m_nFlags2 = 0xC807; req.m_header.m_nTid = tid;
//   req.m_payload.m_nFid = fid;
//   TavCIFSMessage<TavCIFSCloseResponse, SMB_COM_CLOSE> resp;
//   proxy.SendReceive(&req, &resp, err, sErr);
//   if (resp.m_header.m_nStatus != 0) ...
//
// The shared connection stamps UID, MID and PID into the serialised header
// when it sends. Body offsets count from the WordCount byte behind the
// 32-byte SMB1 header; names travel as UTF-16LE.
//
// Thread-safety: a message belongs to the thread of its operation.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "smb/tav-smb-auth.h"
#include "smb/tav-smb-unit.h"
#include "smb/tav-smb2-message.h"

enum EnTavCIFSCommandCode : uint8_t {
  SMB_COM_DELETE_DIRECTORY = 0x01,
  SMB_COM_CLOSE = 0x04,
  SMB_COM_RENAME = 0x07,
  SMB_COM_TRANSACTION = 0x25,
  SMB_COM_IOCTL = 0x27,
  SMB_COM_READ_ANDX = 0x2E,
  SMB_COM_WRITE_ANDX = 0x2F,
  SMB_COM_TRANSACTION2 = 0x32,
  SMB_COM_TREE_DISCONNECT = 0x71,
  SMB_COM_NEGOTIATE = 0x72,
  SMB_COM_SESSION_SETUP_ANDX = 0x73,
  SMB_COM_TREE_CONNECT_ANDX = 0x75,
  SMB_COM_NT_TRANSACT = 0xA0,
  SMB_COM_NT_CREATE_ANDX = 0xA2,
};

// Statuses whose reply carries a body that the envelope reads.
inline constexpr uint32_t kCIFSStatusMoreProcessing = 0xC0000016;
inline constexpr uint32_t kCIFSStatusBufferOverflow = 0x80000005;

// The name of an SMB1 command ("CLOSE", "READ_ANDX", ..., "UNKNOWN").
const char* TavCIFSCommandName(uint32_t nCommand);

// The NetBIOS session length and the 32-byte SMB1 header: 36 bytes.
class TavCIFSHeader : public TavSmbProtocolUnit {
 public:
  static constexpr unsigned long kSize = 36;
  TavCIFSHeader() { Init(); }
  void Init();
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint32_t GetPid() const { return (uint32_t(m_nPidHigh) << 16) | m_nPidLow; }

  uint32_t m_nNetBIOSLength;
  uint8_t m_nCommand;
  uint32_t m_nStatus;
  uint8_t m_nFlags;
  uint16_t m_nFlags2;
  uint16_t m_nPidHigh;
  uint16_t m_nTid;
  uint16_t m_nPidLow;
  uint16_t m_nUid;
  uint16_t m_nMid;
};

template <class Unit, EnTavCIFSCommandCode Cmd>
class TavCIFSMessage : public TavSmbProtocolUnit {
 public:
  TavCIFSMessage() { Init(); }
  void Init() {
    m_header.Init();
    m_payload.Init();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override {
    m_header.m_nCommand = Cmd;
    nWritten = 0;
    err = TavTErr_None;
    unsigned long nHeader = 0, nBody = 0;
    TavTermErr e2;
    TAV::CStringT<char> s2;
    m_header.Write(nullptr, 0, nHeader, e2, s2);
    m_payload.Write(nullptr, 0, nBody, e2, s2);
    if (e2 != kTavErrBufferTooSmall) {
      // The body cannot be measured (a name that does not convert...).
      err = e2;
      sErr = s2;
      TavSmbPrefix(sErr, "write payload: ");
      return false;
    }
    unsigned long nTotal = nHeader + nBody;
    if (!pBuf || nSize < nTotal) {
      err = kTavErrBufferTooSmall;
      sErr = "buffer too small";
      nWritten = nTotal;
      return false;
    }
    m_header.m_nNetBIOSLength = static_cast<uint32_t>(nTotal - 4);
    unsigned long nH = 0, nB = 0;
    if (!m_header.Write(pBuf, nSize, nH, err, sErr)) {
      TavSmbPrefix(sErr, "write SMB1 header: ");
      return false;
    }
    if (nH != nHeader) {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      err = TavTErr_Failure;
      sErr.Format("header written (%d) != header size (%d)", static_cast<int>(nH),
                  static_cast<int>(nHeader));
      return false;
    }
    if (!m_payload.Write(pBuf + nH, nSize - nH, nB, err, sErr)) {
      TavSmbPrefix(sErr, "write payload: ");
      return false;
    }
    if (nH + nB != nTotal) {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      err = TavTErr_Failure;
      sErr.Format("written (%d) != total size (%d)", static_cast<int>(nH + nB),
                  static_cast<int>(nTotal));
      return false;
    }
    nWritten = nTotal;
    return true;
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override {
    err = TavTErr_None;
    nRead = 0;
    if (!m_header.Read(pBuf, nSize, nRead, err, sErr)) {
      TavSmbPrefix(sErr, "parsing header: ");
      return false;
    }
    if (!(m_header.m_nFlags & 0x80)) {
      err = TavTErr_Failure;
      sErr = "no reply flag in response";
      return false;
    }
    if (m_header.m_nCommand != Cmd) {
      err = TavTErr_Failure;
      sErr.Format("reply command mismatch: expected %d got %d", static_cast<int>(Cmd),
                  static_cast<int>(m_header.m_nCommand));
      return false;
    }
    uint32_t s = m_header.m_nStatus;
    if (s == 0 || s == kCIFSStatusMoreProcessing || s == kCIFSStatusBufferOverflow) {
      unsigned long nBody = 0;
      // Calls the body class's own Read (a request body has the base's).
      return m_payload.Unit::Read(pBuf + TavCIFSHeader::kSize, nSize - TavCIFSHeader::kSize, nBody,
                                  err, sErr);
    }
    return true;
  }
  TAV::CStringT<char> StrA() const override { return m_sText; }
  uint64_t GetMessageID() const override { return m_header.GetPid(); }
  void SetMessageID(uint64_t n) override {
    m_header.m_nPidHigh = static_cast<uint16_t>(n >> 16);
    m_header.m_nPidLow = static_cast<uint16_t>(n);
  }

  TavCIFSHeader m_header;
  Unit m_payload;
  TAV::CStringT<char> m_sText;
};

// NEGOTIATE request: the dialect strings in list order.
class TavCIFSNegotiateRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSNegotiateRequest() { Init(); }
  void Init() { m_dialects.clear(); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  std::vector<TAV::CStringT<char>> m_dialects;
};

// NEGOTIATE response of the NT LM 0.12 dialect.
class TavCIFSNegotiateResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSNegotiateResponse() { Init(); }
  void Init();
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;

  uint16_t m_nDialectIndex;
  uint8_t m_nSecurityMode;
  uint16_t m_nMaxMpxCount;
  uint32_t m_nMaxBufferSize;
  uint32_t m_nSessionKey;
  uint32_t m_nCapabilities;
  TavPortGUID m_serverGuid;
  TAV::CTavList<TAV::CStringT<char>> m_mechTypes;
  unsigned char m_challenge[8];
};

// SESSION_SETUP_ANDX request: WordCount 12 (extended security: the token
// in SPNEGO) or 13 (NTLMv1: account name and 24-byte response).
class TavCIFSSessionSetupRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSSessionSetupRequest() { Init(); }
  void Init();
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;

  TAV::CStringT<char> m_sAuthMech;
  // The raw mechanism token, wrapped in SPNEGO when written...
  TAV::CTavArray<unsigned char> m_authToken;
  bool m_bInitialToken;
  // ...unless the method already gave the SPNEGO blob: then it goes as is.
  TAV::CTavArray<unsigned char> m_securityBlob;
  uint16_t m_nMaxMpxCount;
  uint16_t m_nMaxBufferSize;
  uint32_t m_nCapabilities;
  uint8_t m_nWordCount;
  unsigned char m_ntlmV1Response[24];
  TAV::CStringT<char> m_sAccountName;
};

class TavCIFSSessionSetupResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSSessionSetupResponse() { Init(); }
  void Init();
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;

  uint16_t m_nAction;
  TAV::CStringT<char> m_sNativeOS;
  TAV::CStringT<char> m_sNativeLanMan;
  TAV::CStringT<char> m_sPrimaryDomain;
  TAV::CStringT<char> m_sSupportedMech;
  // The blob as received (for a method that parses SPNEGO itself).
  TAV::CTavArray<unsigned char> m_securityBlob;
  TAV::CTavArray<unsigned char> m_securityToken;
  EnTavSPNEGOResult m_eNegResult;
};

// UTF-8 to UTF-16 code units for the SMB1 bodies: false with "failed to
// encode full share path '%s'" (kind 6) when the text does not convert.
bool TavCIFSEncodeName(const TAV::CStringT<char>& s, TAV::CStringT<char16_t>& w, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// Writes the units of `w` little-endian, then one zero unit.
void TavCIFSPutName(const TAV::CStringT<char16_t>& w, unsigned char*& p, unsigned long& n);

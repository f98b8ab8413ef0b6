// tav-smb2-message.h: the SMB2 header with its 4-byte transport length, the
// SMB2 error response, and the template that joins a header and a body
// into one message unit. The SMB1 header and messages are
// tav-smb1-message.h's.
//
//   TavSmb2Message<TavSmb2CloseRequest, SMB2_CLOSE> req;
//   req.m_header.m_nTreeId = nTree;            // the operation's fields
//   req.m_payload.m_fileId = fid;
//   ... the transport sizes it with a dry Write, writes, signs, sends.
//   TavSmb2Message<TavSmb2CloseResponse, SMB2_CLOSE> resp;
//   resp.Read(buf, n, nRead, err, sErr);       // checks header and command
//   if (resp.GetStatus() != 0) ... resp.m_errorData holds the error body
//
// Thread-safety: a message belongs to the thread of its operation.
#pragma once

#include <cstdint>
#include <vector>

#include "smb/tav-smb-unit.h"

enum EnTavSmb23CommandCode : uint16_t {
  SMB2_NEGOTIATE = 0,
  SMB2_SESSION_SETUP = 1,
  SMB2_LOGOFF = 2,
  SMB2_TREE_CONNECT = 3,
  SMB2_TREE_DISCONNECT = 4,
  SMB2_CREATE = 5,
  SMB2_CLOSE = 6,
  SMB2_READ = 8,
  SMB2_WRITE = 9,
  SMB2_IOCTL = 11,
  SMB2_ECHO = 13,
  SMB2_QUERY_DIRECTORY = 14,
  SMB2_CHANGE_NOTIFY = 15,
  SMB2_QUERY_INFO = 16,
  SMB2_SET_INFO = 17,
};

inline constexpr uint32_t kSmb2FlagResponse = 0x00000001;
inline constexpr uint32_t kSmb2FlagSigned = 0x00000008;
inline constexpr uint32_t kSmb2ProtocolId = 0xFE534D42;
inline constexpr uint32_t kSmb1ProtocolId = 0xFF534D42;
inline constexpr uint32_t kSmb3TransformProtocolId = 0xFD534D42;
inline constexpr uint32_t kNtStatusMoreProcessing = 0xC0000016;
inline constexpr uint32_t kNtStatusPending = 0x00000103;

// The transport length and the 64-byte SMB2 header: 68 bytes.
class TavSmb2Header : public TavSmbProtocolUnit {
 public:
  static constexpr unsigned long kSize = 68;
  TavSmb2Header() { Init(); }
  void Init();
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;

  // The 4 bytes at offset 4 big-endian, 0 for fewer than 8 bytes.
  static uint32_t GetProtocolId(const std::vector<unsigned char>& arr);
  // Copies up to 16 bytes of the signature into the message at offset 52.
  static void PatchSignature(const unsigned char* pSig, size_t nSig, unsigned char* pMessage);

  uint32_t m_nStreamProtocolLength;
  uint16_t m_nCreditCharge;
  uint32_t m_nStatus;
  uint16_t m_nCommand;
  uint16_t m_nCreditRequest;
  uint32_t m_nFlags;
  uint64_t m_nMessageId;
  uint32_t m_nTreeId;
  uint64_t m_nSessionId;
  unsigned char m_signature[16];
};

// The SMB2 ERROR response body (read only).
class TavSmb2ErrorData : public TavSmbProtocolUnit {
 public:
  TavSmb2ErrorData() { Init(); }
  void Init() {
    m_nErrorContextCount = 0;
    m_data.clear();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;

  uint8_t m_nErrorContextCount;
  std::vector<unsigned char> m_data;
};

// The name of a command ("READ"), "UNKNOWN(0x%08x)" for others.
TAV::CStringT<char> TavSmb2CommandName(uint32_t nCommand);

// Prefixes `sPrefix` to `sErr`.
inline void TavSmbPrefix(TAV::CStringT<char>& sErr, const char* pszPrefix) {
  TAV::CStringT<char> s(pszPrefix);
  s += sErr;
  sErr = s;
}

template <class Unit, EnTavSmb23CommandCode Cmd>
class TavSmb2Message : public TavSmbProtocolUnit {
 public:
  TavSmb2Message() { Init(); }
  void Init() {
    m_header.Init();
    m_payload.Init();
    m_errorData.Init();
    m_sText.Empty();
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
    unsigned long nTotal = nHeader + nBody;
    if (!BufferWriteCheck(pBuf, nTotal, nSize, nWritten, err, sErr)) return false;
    m_header.m_nStreamProtocolLength = static_cast<uint32_t>(nTotal - 4);
    unsigned long nH = 0;
    if (!m_header.Write(pBuf, nSize, nH, err, sErr)) {
      TavSmbPrefix(sErr, "write SMB2 header: ");
      return false;
    }
    if (!AfterWriteCheck("TavSmb2Message header", nHeader, nH, err, sErr)) return false;
    unsigned long nB = 0;
    if (!m_payload.Write(pBuf + nH, nSize - nH, nB, err, sErr)) {
      TavSmbPrefix(sErr, "write SMB2 payload: ");
      return false;
    }
    if (!AfterWriteCheck("TavSmb2Message payload", nTotal, nH + nB, err, sErr)) return false;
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
      TavSmbPrefix(sErr, "parsing SMB2 header: ");
      return false;
    }
    if (!(m_header.m_nFlags & kSmb2FlagResponse)) {
      err = TavTErr_Failure;
      sErr = "no response flag in response";
      return false;
    }
    if (m_header.m_nCommand != Cmd) {
      err = TavTErr_Failure;
      sErr.Format("response command mismatch: expected %d got %d", static_cast<int>(Cmd),
                  static_cast<int>(m_header.m_nCommand));
      return false;
    }
    nRead = nH;
    if (m_header.m_nStatus == 0 || m_header.m_nStatus == kNtStatusMoreProcessing) {
      unsigned long nB = 0;
      bool b = m_payload.Read(pBuf + nH, nSize - nH, nB, err, sErr);
      nRead = nH + nB;
      return b;
    }
    if (nSize > nH) {
      TavTermErr e2;
      TAV::CStringT<char> s2;
      unsigned long nB = 0;
      if (!m_errorData.Read(pBuf + nH, nSize - nH, nB, e2, s2)) m_errorData.Init();
      nRead = nH + nB;
    }
    return true;
  }

  TAV::CStringT<char> StrA() const override { return m_sText; }
  uint64_t GetMessageID() const override { return m_header.m_nMessageId; }
  uint32_t GetStatus() const override { return m_header.m_nStatus; }
  uint16_t GetCreditCharge() const override {
    return m_header.m_nCreditCharge ? m_header.m_nCreditCharge : 1;
  }

  TavSmb2Header m_header;
  Unit m_payload;
  TavSmb2ErrorData m_errorData;
  TAV::CStringT<char> m_sText;
};

// The SMB1 header and messages, which the first, multi-protocol NEGOTIATE
// sends to every server.
#include "smb/tav-smb1-message.h"

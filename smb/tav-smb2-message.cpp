// tav-smb2-message.cpp: the SMB2 header and the error response.
#include "smb/tav-smb2-message.h"

#include <cstring>

#include "portable/core/tav-string-util-hex.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;

namespace {
// Returns false so that a parser can set both error outputs and leave in a single return
// statement.
bool Fail(TavTermErr& err, Str& sErr, const Str& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}
}  // namespace

Str TavSmb2CommandName(uint32_t nCommand) {
  // The numbers are those of EnTavSmb23CommandCode. Values absent from that enum, such as 7, 10
  // and 12, reach the default and print as UNKNOWN(0x00000007) and so on.
  switch (nCommand) {
    case 0: return "NEGOTIATE";
    case 1: return "SESSION_SETUP";
    case 2: return "LOGOFF";
    case 3: return "TREE_CONNECT";
    case 4: return "TREE_DISCONNECT";
    case 5: return "CREATE";
    case 6: return "CLOSE";
    case 8: return "READ";
    case 9: return "WRITE";
    case 11: return "IOCTL";
    case 13: return "ECHO";
    case 14: return "QUERY_DIRECTORY";
    case 15: return "NOTIFY";
    case 16: return "GET_INFO";
    case 17: return "SET_INFO";
    default: {
      Str s;
      s.Format("UNKNOWN(0x%08x)", nCommand);
      return s;
    }
  }
}

void TavSmb2Header::Init() {
  // A length of 0 marks a header not ready for sending, and Write refuses it.
  // TavSmb2Message::Write fills it in once the body size is known.
  m_nStreamProtocolLength = 0;
  m_nCreditCharge = 0;
  m_nStatus = 0;
  m_nCommand = 0;
  m_nCreditRequest = 0;
  m_nFlags = 0;
  m_nMessageId = 0;
  m_nTreeId = 0;
  m_nSessionId = 0;
  std::memset(m_signature, 0, sizeof(m_signature));
}

bool TavSmb2Header::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                          TavTermErr& err, Str& sErr) {
  // This has to precede the length checks: the message template first calls with a null buffer to
  // learn the size, while the length is still 0.
  if (!BufferWriteCheck(pBuf, kSize, nSize, nWritten, err, sErr)) return false;
  if (m_nStreamProtocolLength == 0) return Fail(err, sErr, "StreamProtocolLength cannot be 0");
  // The transport prefix has a zero byte followed by a 24-bit length, so 0xFFFFFF is the largest
  // value that fits.
  if (m_nStreamProtocolLength >= 0x1000000) {
    Str s;
    s.Format("StreamProtocolLength (%d) too big", static_cast<int>(m_nStreamProtocolLength));
    return Fail(err, sErr, s);
  }
  nWritten = 0;
  unsigned char* p = pBuf;
  Put32BE(m_nStreamProtocolLength, p, nWritten);
  // Written big-endian so that the bytes on the wire are FE 53 4D 42; the fields after it are
  // little-endian.
  Put32BE(kSmb2ProtocolId, p, nWritten);
  Put16(64, p, nWritten);
  Put16(m_nCreditCharge, p, nWritten);
  // A request has no status, so zero is sent here and m_nStatus is ignored.
  Put32(0, p, nWritten);
  Put16(m_nCommand, p, nWritten);
  Put16(m_nCreditRequest, p, nWritten);
  Put32(m_nFlags, p, nWritten);
  Put32(0, p, nWritten);
  Put64(m_nMessageId, p, nWritten);
  Put32(0, p, nWritten);
  Put32(m_nTreeId, p, nWritten);
  Put64(m_nSessionId, p, nWritten);
  // Starts at byte 52 of the buffer, 4 for the prefix plus 48 header bytes, the place
  // PatchSignature overwrites once the signature is known.
  PutBlob(m_signature, 16, p, nWritten);
  return AfterWriteCheck("TavSmb2Header", kSize, nWritten, err, sErr);
}

bool TavSmb2Header::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                         TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  Str s;
  if (!pBuf || nSize < kSize) {
    s.Format("bad SMB2 header (expected at least %d bytes)", static_cast<int>(kSize));
    return Fail(err, sErr, s);
  }
  const unsigned char* p = pBuf;
  m_nStreamProtocolLength = Get32BE(p, nRead);
  if (m_nStreamProtocolLength >= 0x1000000) {
    s.Format("SMB2 Zero field is not zero (%x)", m_nStreamProtocolLength);
    return Fail(err, sErr, s);
  }
  uint32_t nMagic = Get32BE(p, nRead);
  if (nMagic != kSmb2ProtocolId) {
    s.Format("SMB2 Magic missing (%x)", nMagic);
    return Fail(err, sErr, s);
  }
  uint16_t nStruct = Get16(p, nRead);
  // The 64 does not count the 4-byte prefix, whereas kSize, at 68, does.
  if (nStruct != 64) {
    s.Format("SMB2 bad header length (%d)", static_cast<int>(nStruct));
    return Fail(err, sErr, s);
  }
  m_nCreditCharge = Get16(p, nRead);
  m_nStatus = Get32(p, nRead);
  m_nCommand = Get16(p, nRead);
  m_nCreditRequest = Get16(p, nRead);
  m_nFlags = Get32(p, nRead);
  // The value is dropped, but the read is needed to advance p and nRead to the message id.
  Get32(p, nRead);
  m_nMessageId = Get64(p, nRead);
  Get32(p, nRead);
  m_nTreeId = Get32(p, nRead);
  m_nSessionId = Get64(p, nRead);
  GetBlob(m_signature, 16, p, nRead);
  return true;
}

Str TavSmb2Header::StrA() const {
  Str s;
  s.Format("0x%08x Command=", m_nStreamProtocolLength);
  s += TavSmb2CommandName(m_nCommand);
  // The same four bytes mean a status only in a response, so the flag decides whether the credit
  // charge or the status is shown.
  if (!(m_nFlags & kSmb2FlagResponse)) {
    s.AppendFormat(" CreditCharge=0x%04x", m_nCreditCharge);
  } else if (m_nStatus == 0) {
    s += " Status=OK";
  } else {
    TavTermErr e;
    s.AppendFormat(" Status=%s", TavSmbNtStatusString(m_nStatus, e).GetRawString());
  }
  s.AppendFormat(
      " CreditsRequestedOrGranted=0x%04x Flags=0x%08x MessageID=%llu TreeID=0x%08x "
      "SessionID=0x%016llx",
      m_nCreditRequest, m_nFlags, static_cast<unsigned long long>(m_nMessageId), m_nTreeId,
      static_cast<unsigned long long>(m_nSessionId));
  return s;
}

uint32_t TavSmb2Header::GetProtocolId(const std::vector<unsigned char>& arr) {
  // Prefix and protocol id take 8 bytes together. The result lets a caller tell SMB1, SMB2 and
  // encrypted messages apart before it picks a parser.
  if (arr.size() < 8) return 0;
  const unsigned char* p = arr.data() + 4;
  unsigned long n = 0;
  return Get32BE(p, n);
}

void TavSmb2Header::PatchSignature(const unsigned char* pSig, size_t nSig,
                                   unsigned char* pMessage) {
  // A longer MAC is cut, so a 32-byte HMAC-SHA256 contributes its first 16 bytes; a shorter one
  // leaves the remaining bytes of the field as they were.
  std::memcpy(pMessage + 52, pSig, nSig < 16 ? nSig : 16);
}

// If this fails, TavSmb2Message::Read empties the object and still succeeds, so the caller gets
// the server's status even with a malformed error body.
bool TavSmb2ErrorData::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                            TavTermErr& err, Str& sErr) {
  nRead = 0;
  Str s;
  if (nSize < 8) {
    s.Format("SMB2 error response: remaining buffer too small (%d)", static_cast<int>(nSize));
    return Fail(err, sErr, s);
  }
  const unsigned char* p = pBuf;
  uint16_t nStruct = Get16(p, nRead);
  // SMB2 counts 8 fixed bytes plus one byte of the variable part, which gives 9.
  if (nStruct != 9) {
    s.Format("SMB2 error response: bad StructureSize (%d != 9)", static_cast<int>(nStruct));
    return Fail(err, sErr, s);
  }
  m_nErrorContextCount = Get8(p, nRead);
  Get8(p, nRead);
  uint32_t nByteCount = Get32(p, nRead);
  // nSize is at least 8 here, so the subtraction cannot wrap.
  if (nByteCount > nSize - 8) {
    s.Format("SMB2 error response: bad ByteCount (%d > %d)", static_cast<int>(nByteCount),
             static_cast<int>(nSize - 8));
    return Fail(err, sErr, s);
  }
  if (nByteCount == 0) return true;
  unsigned long nKeep = nByteCount;
  // With contexts present, the data begins with an 8-byte context header of length and id. Only
  // the first context's data is kept: in a body of 24 bytes it may be at most 24 - 16 = 8 bytes
  // long.
  if (m_nErrorContextCount != 0) {
    if (nSize - 8 < 8) {
      s.Format("SMB2 error response: bad error context: buffer too small (%d)",
               static_cast<int>(nSize - 8));
      return Fail(err, sErr, s);
    }
    uint32_t nLen = Get32(p, nRead);
    Get32(p, nRead);
    if (nLen > nSize - 16) {
      s.Format("SMB2 error response: bad error context: bad ErrorDataLength (%d > %d)",
               static_cast<int>(nLen), static_cast<int>(nSize - 16));
      return Fail(err, sErr, s);
    }
    if (nLen == 0) return true;
    nKeep = nLen;
  }
  m_data.assign(p, p + nKeep);
  nRead += nKeep;
  return true;
}

Str TavSmb2ErrorData::StrA() const {
  return TavByteArrayToHexStrA(m_data.data(), static_cast<int>(m_data.size()), true);
}

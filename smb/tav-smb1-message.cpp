// tav-smb1-message.cpp: the SMB1 header, the NEGOTIATE and
// SESSION_SETUP_ANDX bodies.
#include "smb/tav-smb1-message.h"

#include <cstring>

#include "portable/core/tav-string-util-hex.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, Str& sErr, const Str& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}

// Reads UTF-16LE units up to and including a zero unit (or the end) and
// converts the units before it. At most 32768 units are kept.
Str ReadNativeString(const unsigned char* pBuf, unsigned long nSize, unsigned long& p) {
  TAV::CStringT<char16_t> w;
  std::vector<char16_t> units;
  while (p + 2 <= nSize) {
    char16_t c = static_cast<char16_t>(pBuf[p] | (pBuf[p + 1] << 8));
    p += 2;
    if (c == 0) break;
    if (units.size() < 32768) units.push_back(c);
  }
  if (units.empty()) return Str();
  return GfUnicodeToUtf8(units.data(), static_cast<int>(units.size()));
}

}  // namespace

const char* TavCIFSCommandName(uint32_t nCommand) {
  switch (nCommand) {
    case 1:
      return "DELETE_DIRECTORY";
    case 4:
      return "CLOSE";
    case 7:
      return "RENAME";
    case 37:
      return "TRANSACTION";
    case 39:
      return "IOCTL";
    case 46:
      return "READ_ANDX";
    case 47:
      return "WRITE_ANDX";
    case 50:
      return "TRANSACTION2";
    case 113:
      return "TREE_DISCONNECT";
    case 114:
      return "NEGOTIATE";
    case 115:
      return "SESSION_SETUP_ANDX";
    case 117:
      return "TREE_CONNECT_ANDX";
    case 160:
      return "NT_TRANSACT";
    case 162:
      return "NT_CREATE_ANDX";
    default:
      return "UNKNOWN";
  }
}

bool TavCIFSEncodeName(const Str& s, TAV::CStringT<char16_t>& w, TavTermErr& err, Str& sErr) {
  w = GfUtf8ToUnicode(s);
  if (!s.IsEmpty() && w.IsEmpty()) {
    Str t;
    t.Format("failed to encode full share path '%s'", s.GetRawString());
    return Fail(err, sErr, t);
  }
  return true;
}

void TavCIFSPutName(const TAV::CStringT<char16_t>& w, unsigned char*& p, unsigned long& n) {
  const char16_t* pw = w.GetRawString();
  for (int i = 0; i < w.GetLength(); ++i) TavSmbProtocolUnit::Put16(pw[i], p, n);
  TavSmbProtocolUnit::Put16(0, p, n);
}

// ---------------------------------------------------------------------------
// Header

void TavCIFSHeader::Init() {
  m_nNetBIOSLength = 0;
  m_nCommand = SMB_COM_NEGOTIATE;
  m_nStatus = 0;
  m_nFlags = 0;
  m_nFlags2 = 0;
  m_nPidHigh = 0;
  m_nTid = 0;
  m_nPidLow = 0;
  m_nUid = 0;
  m_nMid = 0;
}

bool TavCIFSHeader::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                          TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, kSize, nSize, nWritten, err, sErr)) return false;
  Str s;
  if (m_nNetBIOSLength == 0) return Fail(err, sErr, "NetBIOS length field cannot be 0");
  if (m_nNetBIOSLength >= 0x1000000) {
    s.Format("NetBIOS length (%d) too large", static_cast<int>(m_nNetBIOSLength));
    return Fail(err, sErr, s);
  }
  nWritten = 0;
  unsigned char* p = pBuf;
  Put32BE(m_nNetBIOSLength, p, nWritten);
  Put32BE(kSmb1ProtocolId, p, nWritten);
  Put8(m_nCommand, p, nWritten);
  Put32(m_nStatus, p, nWritten);
  Put8(m_nFlags, p, nWritten);
  Put16(m_nFlags2, p, nWritten);
  Put16(m_nPidHigh, p, nWritten);
  Put64(0, p, nWritten);  // security features
  Put16(0, p, nWritten);  // reserved
  Put16(m_nTid, p, nWritten);
  Put16(m_nPidLow, p, nWritten);
  Put16(m_nUid, p, nWritten);
  Put16(m_nMid, p, nWritten);
  return AfterWriteCheck("TavCIFSHeader", kSize, nWritten, err, sErr);
}

bool TavCIFSHeader::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                         TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  if (!pBuf || nSize < kSize)
    return Fail(err, sErr, "bad SMB1 header (expected at least 35 bytes)");
  const unsigned char* p = pBuf;
  Str s;
  m_nNetBIOSLength = Get32BE(p, nRead);
  if (m_nNetBIOSLength >> 24) {
    s.Format("NetBIOS message type is not 0 (%x)", m_nNetBIOSLength);
    return Fail(err, sErr, s);
  }
  uint32_t nMagic = Get32BE(p, nRead);
  if (nMagic != kSmb1ProtocolId) {
    s.Format("SMB1 Magic missing (%x)", nMagic);
    return Fail(err, sErr, s);
  }
  m_nCommand = Get8(p, nRead);
  m_nStatus = Get32(p, nRead);
  m_nFlags = Get8(p, nRead);
  m_nFlags2 = Get16(p, nRead);
  m_nPidHigh = Get16(p, nRead);
  Get64(p, nRead);
  Get16(p, nRead);
  m_nTid = Get16(p, nRead);
  m_nPidLow = Get16(p, nRead);
  m_nUid = Get16(p, nRead);
  m_nMid = Get16(p, nRead);
  return true;
}

Str TavCIFSHeader::StrA() const {
  Str s;
  s.Format("0x%08x %s", m_nNetBIOSLength, TavCIFSCommandName(m_nCommand));
  if (m_nFlags & 0x80) {
    s.AppendFormat("(0x%02x) NtStatus=", m_nCommand);
    if (m_nStatus == 0) {
      s += "OK";
    } else {
      TavTermErr e;
      s += TavSmbNtStatusString(m_nStatus, e);
    }
  }
  s.AppendFormat(" Flags=0x%02x Flags2=0x%02x TID=0x%04x PID=0x%08x UID=0x%04x MID=0x%08x",
                 m_nFlags, m_nFlags2, m_nTid, GetPid(), m_nUid, m_nMid);
  return s;
}

// ---------------------------------------------------------------------------
// NEGOTIATE

bool TavCIFSNegotiateRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                    unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  unsigned long nBytes = 0;
  for (const Str& s : m_dialects) nBytes += 1 + s.GetLength() + 1;
  unsigned long nNeeded = 1 + 2 + nBytes;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(0, p, nWritten);  // WordCount
  Put16(static_cast<uint16_t>(nBytes), p, nWritten);
  for (const Str& s : m_dialects) {
    Put8(0x02, p, nWritten);
    PutBlob(s.GetRawString(), s.GetLength() + 1, p, nWritten);
  }
  return AfterWriteCheck("TavCIFSNegotiateRequest", nNeeded, nWritten, err, sErr);
}

Str TavCIFSNegotiateRequest::StrA() const {
  Str s = "Dialects=";
  for (const Str& d : m_dialects) {
    s += d;
    s += " ";
  }
  return s;
}

void TavCIFSNegotiateResponse::Init() {
  m_nDialectIndex = 0xFFFF;
  m_nSecurityMode = 0;
  m_nMaxMpxCount = 0;
  m_nMaxBufferSize = 0;
  m_nSessionKey = 0;
  m_nCapabilities = 0;
  TavNullifyGuid(m_serverGuid);
  m_mechTypes.RemoveAll();
  std::memset(m_challenge, 0, sizeof(m_challenge));
}

bool TavCIFSNegotiateResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                    TavTermErr& err, Str& sErr) {
  nRead = 0;
  Str s;
  if (nSize < 3) {
    s.Format("CIFS negotiate response: remaining buffer too small (%zu)",
             static_cast<size_t>(nSize));
    return Fail(err, sErr, s);
  }
  const unsigned char* p = pBuf;
  uint8_t nWordCount = Get8(p, nRead);
  if (nWordCount == 0) return true;
  if (nSize < 4) {
    s.Format("CIFS negotiate: unexpected end of buffer (reading DialectIndex), WordCount=%d",
             nWordCount);
    return Fail(err, sErr, s);
  }
  m_nDialectIndex = Get16(p, nRead);
  if (m_nDialectIndex != 0) return true;
  if (nSize < 37) {
    s.Format("CIFS negotiate: bad buffer length (WordCount=%d, effective length=%zu)", nWordCount,
             static_cast<size_t>(nSize));
    return Fail(err, sErr, s);
  }
  m_nSecurityMode = Get8(p, nRead);
  m_nMaxMpxCount = Get16(p, nRead);
  Get16(p, nRead);  // MaxNumberVcs
  m_nMaxBufferSize = Get32(p, nRead);
  Get32(p, nRead);  // MaxRawSize
  m_nSessionKey = Get32(p, nRead);
  m_nCapabilities = Get32(p, nRead);
  p += 10;  // SystemTime, ServerTimeZone
  nRead += 10;
  uint8_t nChallengeLength = Get8(p, nRead);
  uint16_t nByteCount = Get16(p, nRead);
  if (37 + static_cast<unsigned long>(nByteCount) > nSize || nByteCount < 16) {
    m_mechTypes.AddTail("NTLMSSP");
    return true;
  }
  if (nChallengeLength == 0) {
    GetGUID(m_serverGuid, p, nRead);
    if (nSize - 53 < 2) {
      m_mechTypes.AddTail("NTLMSSP");
      m_mechTypes.AddTail("NEGOEX");
      return true;
    }
    if (!TavSPNEGOParser::ParseNegTokenInit(pBuf + 53, nSize - 53, m_mechTypes, err, sErr)) {
      TavSmbPrefix(sErr, "failed to parse negTokenInit: ");
      err = TavTErr_Failure;
      return false;
    }
    return true;
  }
  if (nChallengeLength > 8) {
    s.Format("NTLM1 challenge length too long (%d). Can't be more then 8", nChallengeLength);
    return Fail(err, sErr, s);
  }
  std::memcpy(m_challenge, pBuf + 37, nChallengeLength);
  return true;
}

Str TavCIFSNegotiateResponse::StrA() const {
  Str s;
  s.Format(
      "DialectIndex=0x%04x\nSecurityMode=0x%02x\nMaxMpxCount=%d\nMaxBufferSize=%d\n"
      "SessionKey=0x%08x\n",
      m_nDialectIndex, m_nSecurityMode, m_nMaxMpxCount, static_cast<int>(m_nMaxBufferSize),
      m_nSessionKey);
  s.AppendFormat("Capabilities=0x%08x\nServerGUID=%s\n", m_nCapabilities,
                 TavGuidToStrA(m_serverGuid).GetRawString());
  s += "MechTypes=";
  __POSITION* pos = m_mechTypes.GetHeadPosition();
  while (pos) s.AppendFormat("%s ", m_mechTypes.GetNext(pos).GetRawString());
  return s;
}

// ---------------------------------------------------------------------------
// SESSION_SETUP_ANDX

void TavCIFSSessionSetupRequest::Init() {
  m_sAuthMech.Empty();
  m_authToken.RemoveAll();
  m_bInitialToken = true;
  m_securityBlob.RemoveAll();
  m_nMaxMpxCount = 0;
  m_nMaxBufferSize = 0;
  m_nCapabilities = 0;
  m_nWordCount = 0;
  std::memset(m_ntlmV1Response, 0, sizeof(m_ntlmV1Response));
  m_sAccountName.Empty();
}

bool TavCIFSSessionSetupRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  Str s;
  if (m_nWordCount == 12) {
    TAV::CTavArray<unsigned char> blob;
    if (m_securityBlob.GetCount() != 0) {
      blob.SetCount(m_securityBlob.GetCount());
      std::memcpy(blob.GetData(), m_securityBlob.GetData(), m_securityBlob.GetCount());
    } else if (!TavSmbNtlm2Auth::ComposeSecurityBuffer(m_bInitialToken, m_authToken, blob, err,
                                                       sErr)) {
      TavSmbPrefix(sErr, "compose SecurityBuffer: ");
      return false;
    }
    unsigned long n = blob.GetCount();
    if (n == 0) return Fail(err, sErr, "empty SecurityBuffer");
    if (n >= 0x10000) {
      s.Format("SecurityBuffer too large (%d)", static_cast<int>(n));
      return Fail(err, sErr, s);
    }
    unsigned long nPad = (n % 2 == 0) ? 1 : 0;
    unsigned long nNeeded = 31 + n + nPad;
    if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
    nWritten = 0;
    unsigned char* p = pBuf;
    Put8(12, p, nWritten);
    Put8(0xFF, p, nWritten);
    Put8(0, p, nWritten);
    Put16(0, p, nWritten);
    Put16(m_nMaxBufferSize, p, nWritten);
    Put16(m_nMaxMpxCount, p, nWritten);
    Put16(0, p, nWritten);  // VcNumber
    Put32(0, p, nWritten);  // SessionKey
    Put16(static_cast<uint16_t>(n), p, nWritten);
    Put32(0, p, nWritten);
    Put32(m_nCapabilities, p, nWritten);
    Put16(static_cast<uint16_t>(n + nPad + 4), p, nWritten);
    PutBlob(blob.GetData(), n, p, nWritten);
    if (nPad) Put8(0, p, nWritten);
    Put16(0, p, nWritten);  // NativeOS
    Put16(0, p, nWritten);  // NativeLanMan
    return AfterWriteCheck("TavCIFSSessionSetupRequest", nNeeded, nWritten, err, sErr);
  }
  if (m_nWordCount == 13) {
    TAV::CStringT<char16_t> w;
    if (!TavCIFSEncodeName(m_sAccountName, w, err, sErr)) return false;
    unsigned long m = static_cast<unsigned long>(w.GetLength());
    unsigned long nNeeded = 86 + 2 * m;
    if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
    nWritten = 0;
    unsigned char* p = pBuf;
    Put8(13, p, nWritten);
    Put8(0xFF, p, nWritten);
    Put8(0, p, nWritten);
    Put16(0, p, nWritten);
    Put16(m_nMaxBufferSize, p, nWritten);
    Put16(m_nMaxMpxCount, p, nWritten);
    Put16(0, p, nWritten);
    Put32(0, p, nWritten);
    Put16(24, p, nWritten);
    Put16(24, p, nWritten);
    Put32(0, p, nWritten);
    Put32(m_nCapabilities, p, nWritten);
    Put16(static_cast<uint16_t>(57 + 2 * m), p, nWritten);
    PutBlob(m_ntlmV1Response, 24, p, nWritten);
    PutBlob(m_ntlmV1Response, 24, p, nWritten);
    Put8(0, p, nWritten);
    TavCIFSPutName(w, p, nWritten);
    Put16(0, p, nWritten);  // PrimaryDomain
    Put16(0, p, nWritten);  // NativeOS
    Put16(0, p, nWritten);  // NativeLanMan
    return AfterWriteCheck("TavCIFSSessionSetupRequest", nNeeded, nWritten, err, sErr);
  }
  s.Format("Wrong WordCount (%d). Must be 12 or 13.", m_nWordCount);
  return Fail(err, sErr, s);
}

Str TavCIFSSessionSetupRequest::StrA() const {
  Str s;
  // The token itself stays out of the text: it carries the logon.
  s.Format(
      "AuthMech=%s\nAuthToken=(%d bytes)\nMaxMpxCount=%d\nMaxBufferSize=%d\n"
      "Capabilities=0x%08x",
      m_sAuthMech.GetRawString(), static_cast<int>(m_authToken.GetCount()), m_nMaxMpxCount,
      m_nMaxBufferSize, m_nCapabilities);
  return s;
}

void TavCIFSSessionSetupResponse::Init() {
  m_nAction = 0;
  m_sNativeOS.Empty();
  m_sNativeLanMan.Empty();
  m_sPrimaryDomain.Empty();
  m_sSupportedMech.Empty();
  m_securityBlob.RemoveAll();
  m_securityToken.RemoveAll();
  m_eNegResult = TavSPNEGO_RequestMic;
}

bool TavCIFSSessionSetupResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  Str s;
  if (nSize < 3) {
    s.Format("CIFS session setup response: remaining buffer too small (%d)",
             static_cast<int>(nSize));
    return Fail(err, sErr, s);
  }
  const unsigned char* p = pBuf;
  uint8_t nWordCount = Get8(p, nRead);
  if (nWordCount == 0) return true;
  if (nWordCount != 3 && nWordCount != 4) {
    s.Format("CIFS/SMB1 session setup: wrong WordCount (WordCount=%d). MUST be 3 or 4.",
             nWordCount);
    return Fail(err, sErr, s);
  }
  if ((nWordCount == 4 && nSize < 53) || (nWordCount == 3 && nSize < 15)) {
    s.Format("CIFS/SMB1 session setup: bad buffer length (WordCount=%d, effective length=%d)",
             nWordCount, static_cast<int>(nSize));
    return Fail(err, sErr, s);
  }
  p += 4;
  nRead += 4;
  m_nAction = Get16(p, nRead);
  unsigned long pos;
  if (nWordCount == 4) {
    uint16_t nBlob = Get16(p, nRead);
    uint16_t nByteCount = Get16(p, nRead);
    pos = 11;
    if (pos + nByteCount > nSize) {
      s.Format("CIFS session setup: bad byte count (%d)", nByteCount);
      return Fail(err, sErr, s);
    }
    if (nBlob > nSize - pos) {
      s.Format("bad session setup response SecurityBufferLength (%d)", nBlob);
      return Fail(err, sErr, s);
    }
    if (nBlob) {
      m_securityBlob.SetCount(nBlob);
      std::memcpy(m_securityBlob.GetData(), pBuf + pos, nBlob);
      if (!TavSPNEGOParser::ParseNegTokenTarg(pBuf + pos, nBlob, m_eNegResult, m_sSupportedMech,
                                              m_securityToken, err, sErr)) {
        TavSmbPrefix(sErr, "failed to parse negTokenTarg: ");
        err = TavTErr_Failure;
        return false;
      }
    }
    pos += nBlob;
  } else {
    uint16_t nByteCount = Get16(p, nRead);
    pos = 9;
    if (pos + nByteCount > nSize) {
      s.Format("SMB1 session setup: bad byte count (%d)", nByteCount);
      return Fail(err, sErr, s);
    }
  }
  if (pos % 2) ++pos;
  m_sNativeOS = ReadNativeString(pBuf, nSize, pos);
  if (pos % 2) ++pos;
  m_sNativeLanMan = ReadNativeString(pBuf, nSize, pos);
  nRead = pos;
  return true;
}

Str TavCIFSSessionSetupResponse::StrA() const {
  Str s;
  s.Format("Action=0x%04x\nNativeOS=%s\nNativeLanMan=%s\nPrimaryDomain=%s\n", m_nAction,
           m_sNativeOS.GetRawString(), m_sNativeLanMan.GetRawString(),
           m_sPrimaryDomain.GetRawString());
  s.AppendFormat("SecurityToken=%s\n",
                 TavByteArrayToHexStrA(m_securityToken.GetData(),
                                       static_cast<int>(m_securityToken.GetCount()), true)
                     .GetRawString());
  s += "negResult=";
  switch (m_eNegResult) {
    case TavSPNEGO_AcceptCompleted:
      s += "accept-completed";
      break;
    case TavSPNEGO_AcceptIncomplete:
      s += "accept-incomplete";
      break;
    case TavSPNEGO_Reject:
      s += "reject";
      break;
    default:
      s.AppendFormat("!!bad (%d)", static_cast<int>(m_eNegResult));
      break;
  }
  return s;
}

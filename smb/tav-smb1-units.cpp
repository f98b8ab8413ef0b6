// tav-smb1-units.cpp: the command bodies of the SMB1 file service.
#include "smb/tav-smb1-units.h"

#include <cstring>

#include "portable/core/tav-string-util-hex.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-time-convert.h"
#include "smb/tav-smb-connection.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;

namespace {

// The code is fixed to the general failure; places that report another one set err and sErr by
// hand.
bool Fail(TavTermErr& err, Str& sErr, const Str& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}

// The arguments go to a printf-style Format, so strings are passed as GetRawString() and unsigned
// long sizes are cast to int to match %d.
template <class... A>
Str Fmt(const char* psz, A... a) {
  Str s;
  s.Format(psz, a...);
  return s;
}

uint32_t UnixOf(const _FILETIME& t) {
  FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
  return FileTimeToUnixTime(ft);
}

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1
// and low 2 give 0x100000002.
uint64_t U64(const _FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Moves the cursor and the byte count together, as the Get and Put helpers do. It looks at no
// limit, so the caller must have checked the size first.
void Skip(const unsigned char*& p, unsigned long& n, unsigned long k) {
  p += k;
  n += k;
}

void PutZeros(unsigned long k, unsigned char*& p, unsigned long& n) {
  std::memset(p, 0, k);
  p += k;
  n += k;
}

// The 33-byte TRANSACTION2 word block with its three name/pad bytes.
void PutTrans2Words(uint16_t nTotalParams, uint16_t nTotalData, uint16_t nMaxParams,
                    uint16_t nMaxData, uint16_t nFlags, uint16_t nParamOffset, uint16_t nDataCount,
                    uint16_t nDataOffset, uint16_t nSetup, uint16_t nByteCount, unsigned char*& p,
                    unsigned long& n) {
  using U = TavSmbProtocolUnit;
  // Fifteen words are the 14 fixed ones plus one setup word: 1 + 30 + 2 bytes of count make 33,
  // and the three zero bytes make 36. Behind the 32-byte SMB header the parameters therefore start
  // at 68, the offset the callers pass, and their sizes start from 36.
  U::Put8(15, p, n);
  U::Put16(nTotalParams, p, n);
  U::Put16(nTotalData, p, n);
  U::Put16(nMaxParams, p, n);
  U::Put16(nMaxData, p, n);
  U::Put8(0, p, n);  // MaxSetupCount
  U::Put8(0, p, n);
  U::Put16(nFlags, p, n);
  U::Put32(0, p, n);  // Timeout
  U::Put16(0, p, n);
  // Total and present count are the same value, since the parameters go out in one message.
  U::Put16(nTotalParams, p, n);  // ParameterCount
  U::Put16(nParamOffset, p, n);
  U::Put16(nDataCount, p, n);
  U::Put16(nDataOffset, p, n);
  U::Put8(1, p, n);  // SetupCount
  U::Put8(0, p, n);
  U::Put16(nSetup, p, n);
  // The caller must include the three zero bytes that follow, hence the P + 3 in the calls.
  U::Put16(nByteCount, p, n);
  PutZeros(3, p, n);
}

bool EncodeOrFail(const Str& s, WStr& w, TavTermErr& err, Str& sErr) {
  return TavCIFSEncodeName(s, w, err, sErr);
}

}  // namespace

Str GetTrans2SubcommandName(uint16_t n) {
  switch (n) {
    case 1:
      return "FIND_FIRST2";
    case 2:
      return "FIND_NEXT2";
    case 3:
      return "QUERY_FS_INFO";
    case 7:
      return "QUERY_FILE_INFO";
    case 8:
      return "SET_FILE_INFO";
    default:
      return Fmt("UNKNOWN (0x%04x)", n);
  }
}

// The subcommand matters for level 260 alone, which means "set end of file" under subcommand 8 and
// a directory listing otherwise.
Str GetLevelOfInterestName(uint16_t nSubcommand, uint16_t nLevel) {
  switch (nLevel) {
    case 259:
      return "FS_SIZE";
    case 260:
      return nSubcommand == 8 ? "SET_FILE_END" : "FIND_FILE_BOTH_DIR";
    case 1004:
      return "BASIC";
    case 1005:
      return "STANDARD";
    default:
      return Fmt("UNKNOWN (0x%04x)", nLevel);
  }
}

// ---------------------------------------------------------------------------
// Tree connect and disconnect

bool TavCIFSTreeDisonnectRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                        unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // An empty word block and an empty byte block: 1 + 2 bytes. The writers here share this pattern:
  // work out the exact size, check the room before the first byte, then compare the size with what
  // was written.
  if (!BufferWriteCheck(pBuf, 3, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(0, p, nWritten);
  Put16(0, p, nWritten);
  return AfterWriteCheck("TavCIFSTreeDisonnectRequest", 3, nWritten, err, sErr);
}

bool TavCIFSTreeConnectRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                      unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  Str sPath = Fmt("\\\\%s\\%s", m_sServer.GetRawString(), m_sShare.GetRawString());
  WStr w;
  if (!EncodeOrFail(sPath, w, err, sErr)) return false;
  // Counts UTF-16 units of the encoded path, not bytes of sPath, as the two differ for names
  // outside ASCII.
  unsigned long c = static_cast<unsigned long>(w.GetLength());
  // 11 bytes of words and byte count, 1 of password, 2c + 2 of path with its terminator and 6 of
  // service name. For \\srv\pub c is 9, so the body has 38 bytes and the byte count below is 9 +
  // 18 = 27.
  unsigned long nNeeded = 20 + 2 * c;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(4, p, nWritten);
  Put8(0xFF, p, nWritten);
  Put8(0, p, nWritten);
  Put16(0, p, nWritten);
  Put16(0x0008, p, nWritten);
  Put16(1, p, nWritten);  // PasswordLength
  Put16(static_cast<uint16_t>(9 + 2 * c), p, nWritten);
  // The single password byte also does the work of a pad: the path then starts at 32 + 12 = 44, an
  // even offset as Unicode strings need.
  Put8(0, p, nWritten);  // Password
  TavCIFSPutName(w, p, nWritten);
  // The length 6 takes in the literal's terminating zero. Five question marks ask for a share of
  // any service type.
  PutBlob("?????", 6, p, nWritten);
  return AfterWriteCheck("TavCIFSTreeConnectRequest", nNeeded, nWritten, err, sErr);
}

Str TavCIFSTreeConnectRequest::StrA() const {
  return Fmt("Path=\\\\%s\\%s", m_sServer.GetRawString(), m_sShare.GetRawString());
}

bool TavCIFSTreeConnectResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                      unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 3)
    return Fail(err, sErr,
                Fmt("TreeConnectAndX response: remaining buffer too small (%d)", (int)nSize));
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  // Fewer than three words, as in an error reply without a body, is accepted and leaves the fields
  // as they were. The result alone therefore does not prove that the share was connected.
  if (wc < 3) return true;
  if (wc != 3 && wc != 7)
    return Fail(err, sErr, Fmt("TreeConnectAndX response: unexpected WordCount (%d)", wc));
  // One count byte plus two per word: 7 bytes for the short form, 15 for the one that adds both
  // access masks.
  unsigned long nNeed = wc == 7 ? 15 : 7;
  if (nSize < nNeed)
    return Fail(err, sErr,
                Fmt("TreeConnectAndX response: remaining buffer too small (%d)", (int)nSize));
  Skip(p, nRead, 4);
  m_nOptionalSupport = Get16(p, nRead);
  if (wc == 7) {
    m_nMaxShareAccessRights = Get32(p, nRead);
    m_nGuestMaxShareAccessRights = Get32(p, nRead);
  }
  return true;
}

Str TavCIFSTreeConnectResponse::StrA() const {
  return Fmt(
      "OptionalSupport=0x%04x\nMaxShareAccessRights=0x%08x\nGuestMaxShareAccessRights=0x%08x",
      m_nOptionalSupport, m_nMaxShareAccessRights, m_nGuestMaxShareAccessRights);
}

// ---------------------------------------------------------------------------
// NT create, close, read, write

void TavCIFSNtCreateRequest::Init() {
  m_nCreateFlags = m_nRootFID = m_nAccessMask = 0;
  m_nAllocSize = 0;
  m_nFileAttr = m_nShareAccess = m_nDisposition = m_nCreateOptions = m_nImpersonation = 0;
  m_nSecurityFlag = 0;
  m_sFileName.Empty();
}

bool TavCIFSNtCreateRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                   unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  WStr w;
  if (!EncodeOrFail(m_sFileName, w, err, sErr)) return false;
  // One more unit for the terminator, which TavCIFSPutName writes too.
  unsigned long nUnits = static_cast<unsigned long>(w.GetLength()) + 1;
  // 1 + 48 bytes of words, 2 of byte count and 1 of pad make 52. For a name of three characters
  // nUnits is 4: the body has 60 bytes, the name length is 8 and the byte count 9, since only the
  // latter includes the pad.
  unsigned long nNeeded = 52 + 2 * nUnits;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(24, p, nWritten);
  Put8(0xFF, p, nWritten);
  Put8(0, p, nWritten);
  Put16(0, p, nWritten);
  Put8(0, p, nWritten);
  Put16(static_cast<uint16_t>(2 * nUnits), p, nWritten);
  Put32(m_nCreateFlags, p, nWritten);
  Put32(m_nRootFID, p, nWritten);
  Put32(m_nAccessMask, p, nWritten);
  Put64(m_nAllocSize, p, nWritten);
  Put32(m_nFileAttr, p, nWritten);
  Put32(m_nShareAccess, p, nWritten);
  Put32(m_nDisposition, p, nWritten);
  Put32(m_nCreateOptions, p, nWritten);
  Put32(m_nImpersonation, p, nWritten);
  Put8(m_nSecurityFlag, p, nWritten);
  Put16(static_cast<uint16_t>(2 * nUnits + 1), p, nWritten);
  // Without it the name would start at the odd offset 32 + 51 = 83.
  Put8(0, p, nWritten);  // pad
  TavCIFSPutName(w, p, nWritten);
  return AfterWriteCheck("TavCIFSNtCreateRequest", nNeeded, nWritten, err, sErr);
}

Str TavCIFSNtCreateRequest::StrA() const {
  return Fmt(
      "FileName=%s\nCreateFlags=0x%08x\nRootFID=0x%08x\nAccessMask=0x%08x\n"
      "AllocSize=0x%016llx\nFileAttr=0x%08x\nShareAccess=0x%08x\nDisposition=0x%08x\n"
      "CreateOptions=0x%08x\nImpersonation=0x%08x\nSecurityFlag=0x%02x",
      m_sFileName.GetRawString(), m_nCreateFlags, m_nRootFID, m_nAccessMask,
      (unsigned long long)m_nAllocSize, m_nFileAttr, m_nShareAccess, m_nDisposition,
      m_nCreateOptions, m_nImpersonation, m_nSecurityFlag);
}

void TavCIFSNtCreateResponse::Init() {
  m_nOpLockLevel = 0;
  m_nFID = 0;
  m_nCreateAction = 0;
  ClearFILETIME(m_creationTime);
  ClearFILETIME(m_lastAccessTime);
  ClearFILETIME(m_lastWriteTime);
  ClearFILETIME(m_changeTime);
  m_nFileAttributes = 0;
  m_nAllocationSize = m_nEndOfFile = 0;
  m_nFileType = m_nIPCState = 0;
  m_nIsDirectory = 0;
}

bool TavCIFSNtCreateResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                   TavTermErr& err, Str& sErr) {
  // Cleared first because the empty reply below returns success without reading a field, and a
  // reused object would still show the previous file.
  Init();
  nRead = 0;
  Str sShort = Fmt("CIFS NT create response: remaining buffer too small (%d)", (int)nSize);
  if (nSize < 3) return Fail(err, sErr, sShort);
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  // An error reply has no words. The zeros left by Init then mean "nothing was sent", so the
  // header's status has to be looked at before the FID is used.
  if (wc == 0) return true;
  if (wc != 34) return Fail(err, sErr, Fmt("CIFS NT create response: bad word count (%d)", wc));
  // 1 + 2 * 34 + 2 = 71 bytes, which covers the reads below up to and including the byte count.
  if (nSize < 71) return Fail(err, sErr, sShort);
  Skip(p, nRead, 4);
  m_nOpLockLevel = Get8(p, nRead);
  m_nFID = Get16(p, nRead);
  m_nCreateAction = Get32(p, nRead);
  GetFILETIME(m_creationTime, p, nRead);
  GetFILETIME(m_lastAccessTime, p, nRead);
  GetFILETIME(m_lastWriteTime, p, nRead);
  GetFILETIME(m_changeTime, p, nRead);
  m_nFileAttributes = Get32(p, nRead);
  m_nAllocationSize = Get64(p, nRead);
  m_nEndOfFile = Get64(p, nRead);
  m_nFileType = Get16(p, nRead);
  m_nIPCState = Get16(p, nRead);
  m_nIsDirectory = Get8(p, nRead);
  uint16_t nByteCount = Get16(p, nRead);
  // The byte block is not read, but it must lie within the message. The sum is made in unsigned
  // long, so a count near 0xFFFF does not wrap.
  if (71 + static_cast<unsigned long>(nByteCount) > nSize)
    return Fail(err, sErr, Fmt("CIFS NT create response: bad byte count (%d)", nByteCount));
  return true;
}

bool TavCIFSCloseRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, 9, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(3, p, nWritten);
  Put16(m_nFID, p, nWritten);
  // In the last-write time of a CLOSE this value tells the server to leave the file's time alone.
  Put32(0xFFFFFFFF, p, nWritten);
  Put16(0, p, nWritten);
  return AfterWriteCheck("TavCIFSCloseRequest", 9, nWritten, err, sErr);
}

bool TavCIFSReadAndXRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                   unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, 27, nSize, nWritten, err, sErr)) return false;
  // The clamp is written back to the member, so the caller can see how much was really asked for.
  // A bare cast would turn 0x10000 into a request for 0 bytes.
  if (m_nDataLength > 0xFFFE) m_nDataLength = 0xFFFE;
  uint16_t nCount = static_cast<uint16_t>(m_nDataLength);
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(12, p, nWritten);
  Put8(0xFF, p, nWritten);
  Put8(0, p, nWritten);
  // With 0xFF as the next command nothing is chained, so this offset is a filler that the server
  // ignores.
  Put16(0xDEDE, p, nWritten);
  Put16(m_nFID, p, nWritten);
  // The 64-bit offset travels in halves: for 0x100002000 this field holds 0x2000 and the high
  // field further down holds 1.
  Put32(static_cast<uint32_t>(m_nOffset), p, nWritten);
  Put16(nCount, p, nWritten);
  Put16(nCount, p, nWritten);
  Put32(0, p, nWritten);
  Put16(nCount, p, nWritten);
  Put32(static_cast<uint32_t>(m_nOffset >> 32), p, nWritten);
  Put16(0, p, nWritten);
  return AfterWriteCheck("TavCIFSReadAndXRequest", 27, nWritten, err, sErr);
}

bool TavCIFSReadAndXResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                   TavTermErr& err, Str& sErr) {
  nRead = 0;
  // The data is copied straight to the caller's buffer, so m_pDest and m_nCapacity must be set
  // before the response is received.
  if (!m_pDest) return Fail(err, sErr, "CIFS ReadAndX response: remaining buffer not initialized");
  if (nSize < 27)
    return Fail(err, sErr,
                Fmt("CIFS ReadAndX response: remaining buffer too small (%d)", (int)nSize));
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  if (wc != 12)
    return Fail(err, sErr, Fmt("CIFS Read AndX response: bad word count (%d)/ Must be 12", wc));
  Skip(p, nRead, 6);
  m_nDataCompactionMode = Get16(p, nRead);
  Skip(p, nRead, 2);
  uint16_t nLow = Get16(p, nRead);
  // Read only to step over it; the start of the data is worked out from the byte count instead.
  Get16(p, nRead);  // DataOffset
  uint32_t nHigh = Get32(p, nRead);
  m_nDataLength = static_cast<uint32_t>((uint64_t(nHigh) << 16) & 0xFFFFFFFF) + nLow;
  // Only the low 16 bits count (the shift keeps DataLengthHigh's reserved half).
  m_nDataLength &= 0xFFFF;
  Skip(p, nRead, 6);
  uint16_t nByteCount = Get16(p, nRead);
  // The byte block may hold one pad byte in front of the data. With 4096 bytes of data a byte
  // count of 4096 or 4097 is good, and in the second case one byte is skipped below.
  if (nByteCount != m_nDataLength && nByteCount != m_nDataLength + 1)
    return Fail(err, sErr,
                Fmt("CIFS Read AndX response: bad byte count (%d) or DataLength (%d)", nByteCount,
                    (int)m_nDataLength));
  Skip(p, nRead, nByteCount - m_nDataLength);
  if (m_nDataLength > nSize - nRead)
    return Fail(err, sErr, "CIFS ReadAndX response: remaining buffer too small");
  // The length comes from the server, which need not keep to what was asked, so it is held against
  // the caller's capacity before the copy.
  if (m_nDataLength > m_nCapacity)
    return Fail(err, sErr,
                Fmt("CIFS ReadAndX response: %d bytes of data for a buffer of %d",
                    (int)m_nDataLength, (int)m_nCapacity));
  std::memcpy(m_pDest, p, m_nDataLength);
  nRead += m_nDataLength;
  return true;
}

bool TavCIFSWriteRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                TavTermErr& err, Str& sErr) {
  // 1 + 28 bytes of words, 2 of byte count and 1 of pad come before the data. That puts the data
  // at 32 + 32 = 64, the DataOffset written below.
  unsigned long nNeeded = 32 + m_nDataLength;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(14, p, nWritten);
  Put8(0xFF, p, nWritten);
  Put8(0, p, nWritten);
  Put16(0xDEDE, p, nWritten);
  Put16(m_nFID, p, nWritten);
  Put32(static_cast<uint32_t>(m_nOffset), p, nWritten);
  Put32(0xFFFFFFFF, p, nWritten);
  Put16(0, p, nWritten);  // WriteMode
  Put16(0, p, nWritten);  // Remaining
  Put16(0, p, nWritten);  // DataLengthHigh
  // DataLengthHigh is sent as 0 and the byte count adds one for the pad, so m_nDataLength must not
  // exceed 0xFFFE. The SMB1 transfer unit of 0xF000 stays below that.
  Put16(static_cast<uint16_t>(m_nDataLength), p, nWritten);
  Put16(64, p, nWritten);
  Put32(static_cast<uint32_t>(m_nOffset >> 32), p, nWritten);
  Put16(static_cast<uint16_t>(m_nDataLength + 1), p, nWritten);
  Put8(0xEE, p, nWritten);
  // An empty write leaves m_pData alone, so it needs no buffer then.
  if (m_nDataLength) PutBlob(m_pData, m_nDataLength, p, nWritten);
  return AfterWriteCheck("TavCIFSWriteRequest", nNeeded, nWritten, err, sErr);
}

bool TavCIFSWriteResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                TavTermErr& err, Str& sErr) {
  nRead = 0;
  // Seven bytes reach as far as the count field; the rest of the six words is neither needed nor
  // checked.
  if (nSize < 7)
    return Fail(err, sErr, Fmt("CIFS Write response: remaining buffer too small (%d)", (int)nSize));
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  if (wc != 6)
    return Fail(err, sErr, Fmt("CIFS Write response: word count wrong  (%d). Must be 6", wc));
  Skip(p, nRead, 4);
  m_nCount = Get16(p, nRead);
  return true;
}

// ---------------------------------------------------------------------------
// TRANSACTION2 queries

bool TavCIFSTrans2Request::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                 TavTermErr& err, Str& sErr) {
  // Only the file system query (3) and the query by open file (7) are built here; listing and
  // setting have classes of their own.
  if (m_nSubcommand != 3 && m_nSubcommand != 7)
    return Fail(err, sErr, "wrong subcommand for Trans2");
  // Subcommand 3 sends just the level, 2 bytes. Subcommand 7 puts the FID before it, 4 bytes.
  uint16_t P = m_nSubcommand == 3 ? 2 : 4;
  unsigned long nNeeded = 36 + P;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  uint16_t nMaxP, nMaxD;
  // The limits tell the server how much it may return. They must not be less than what
  // TavCIFSTrans2Response needs: 24 bytes for level 259, 36 for 1004 and 22 for 1005.
  switch (m_nLevelOfInterest) {
    case 259:
      nMaxP = 0, nMaxD = 560;
      break;
    case 1004:
      nMaxP = 2, nMaxD = 40;
      break;
    case 1005:
      nMaxP = 2, nMaxD = 24;
      break;
    default:
      return Fail(err, sErr, "wrong LevelOfInterest for Trans2");
  }
  nWritten = 0;
  unsigned char* p = pBuf;
  PutTrans2Words(P, 0, nMaxP, nMaxD, m_nFlags, 68, 0, 0, m_nSubcommand, P + 3, p, nWritten);
  if (m_nSubcommand == 3) {
    Put16(m_nLevelOfInterest, p, nWritten);
  } else {
    Put16(m_nFID, p, nWritten);
    Put16(m_nLevelOfInterest, p, nWritten);
  }
  return AfterWriteCheck("TavCIFSTrans2Request", nNeeded, nWritten, err, sErr);
}

Str TavCIFSTrans2Request::StrA() const {
  return Fmt("Subcommand=%s\nPath=%s\nLevelOfInterest=%s\nFlags=0x%04x\nFID=0x%04x",
             GetTrans2SubcommandName(m_nSubcommand).GetRawString(), m_sPath.GetRawString(),
             GetLevelOfInterestName(m_nSubcommand, m_nLevelOfInterest).GetRawString(), m_nFlags,
             m_nFID);
}

void TavCIFSTrans2Response::Init() {
  // No branch of Read parses the pair 3 and 1004, so these defaults yield no data. Both members
  // have to be set to match the request before the reply is read.
  m_nSubcommand = 3;
  m_nLevelOfInterest = 1004;
  ClearFILETIME(m_creationTime);
  ClearFILETIME(m_lastAccessTime);
  ClearFILETIME(m_lastWriteTime);
  ClearFILETIME(m_changeTime);
  m_nFileAttributes = 0;
  m_nFirstSize = m_nSecondSize = 0;
  m_nIsDirectory = 0;
}

bool TavCIFSTrans2Response::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                 TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 20)
    return Fail(err, sErr,
                Fmt("CIFS Trans2 response: remaining buffer too small (%d)", (int)nSize));
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  if (wc != 10)
    return Fail(err, sErr, Fmt("CIFS Trans2 response: word count wrong  (%d). Must be 10", wc));
  if (nSize < 23)
    return Fail(err, sErr,
                Fmt("CIFS Trans2 response: remaining buffer too small (%d)", (int)nSize));
  Skip(p, nRead, 12);
  uint16_t D = Get16(p, nRead);
  uint16_t O = Get16(p, nRead);
  Skip(p, nRead, 4);
  uint16_t B = Get16(p, nRead);
  // O counts from the SMB header, and the byte block starts at 32 + 23 = 55, so the gap is the
  // parameters and padding before the data. With O = 60 and D = 40 the gap is 5, B must be 45 and
  // the data starts at 28 in pBuf.
  uint16_t nGap = static_cast<uint16_t>(O - 55);
  // Compared as int, so that a byte count smaller than the gap gives a negative number and not a
  // large unsigned one.
  if (static_cast<int>(B) - static_cast<int>(nGap) != static_cast<int>(D))
    return Fail(err, sErr,
                Fmt("CIFS Trans2 response: byte count (%d) or data_count (%d) wrong. Must be: "
                    "byte_count - data_count = %d",
                    B, D, nGap));
  unsigned long nData = 23 + static_cast<unsigned long>(nGap);
  // Stays 0 for a pair that is not parsed; then only the framing has been checked. The other
  // values are the exact number of bytes the matching branch below reads.
  unsigned long nNeed = 0;
  if (m_nSubcommand == 3 && m_nLevelOfInterest == 259) nNeed = 24;
  if (m_nSubcommand == 7 && m_nLevelOfInterest == 1004) nNeed = 36;
  if (m_nSubcommand == 7 && m_nLevelOfInterest == 1005) nNeed = 22;
  if (nNeed && (D < nNeed || nData + nNeed > nSize))
    return Fail(err, sErr,
                Fmt("CIFS Trans2 response: data block too short for %s (%d bytes)",
                    GetLevelOfInterestName(m_nSubcommand, m_nLevelOfInterest).GetRawString(), D));
  p = pBuf + nData;
  nRead = nData;
  if (m_nSubcommand == 3 && m_nLevelOfInterest == 259) {
    uint64_t nTotal = Get64(p, nRead);
    uint64_t nFree = Get64(p, nRead);
    uint32_t nSectors = Get32(p, nRead);
    uint32_t nBytes = Get32(p, nRead);
    uint32_t nUnit = nSectors * nBytes;
    // The limit is one more than the largest count whose product still fits 64 bits. With 8
    // sectors of 512 bytes the unit is 4096 and the limit 2^52, so the two multiplications below
    // do not overflow. A unit of 0 skips the division and is refused in the next test.
    uint64_t nLimit = nUnit ? (~uint64_t(0)) / nUnit + 1 : 0;
    if (nUnit == 0 || nTotal >= nLimit || nFree >= nLimit) {
      err = static_cast<TavErrType>(9);
      sErr =
          Fmt("CIFS Trans2 response: wrong responded allocation size or free size or num "
              "sectors in unit or num bytes in sector.\nResponded data: Allocation Size = %d "
              "units, Free Units = %d units, Sectors per unit = %d, byte per sector = %d",
              (int)nTotal, (int)nFree, (int)nSectors, (int)nBytes);
      return false;
    }
    // The meaning of the two sizes depends on the level: total and free bytes of the volume here,
    // allocated size and end of file for level 1005.
    m_nFirstSize = nTotal * nUnit;
    m_nSecondSize = nFree * nUnit;
  } else if (m_nSubcommand == 7 && m_nLevelOfInterest == 1004) {
    GetFILETIME(m_creationTime, p, nRead);
    GetFILETIME(m_lastAccessTime, p, nRead);
    GetFILETIME(m_lastWriteTime, p, nRead);
    GetFILETIME(m_changeTime, p, nRead);
    // Only the low 16 bits are kept, as in the folder listing, so attributes from both sources can
    // be compared.
    m_nFileAttributes = Get32(p, nRead) & 0xFFFF;
  } else if (m_nSubcommand == 7 && m_nLevelOfInterest == 1005) {
    m_nFirstSize = Get64(p, nRead);
    m_nSecondSize = Get64(p, nRead);
    // Steps over the link count (4 bytes) and the delete-pending flag (1 byte) to reach the
    // directory flag.
    Skip(p, nRead, 5);
    m_nIsDirectory = Get8(p, nRead);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Folder listing

bool TavCIFSFindFileAndFolderRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                            unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  WStr w;
  if (!EncodeOrFail(m_sPath, w, err, sErr)) return false;
  unsigned long N = static_cast<unsigned long>(w.GetLength()) + 1;
  // Both layouts have 12 fixed bytes before the name. For the path \dir\* N is 7, so P is 26, the
  // body has 62 bytes and the byte count is 29.
  uint16_t P = static_cast<uint16_t>(12 + 2 * N);
  unsigned long nNeeded = 36 + P;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  // A FIND_NEXT2 reply has 8 bytes of parameters, a FIND_FIRST2 reply 10, as it also brings the
  // search ID. Read counts on the same difference when it locates the data.
  PutTrans2Words(P, 0, m_nSubcommand == 2 ? 8 : 10, 0x4000, m_nFlags, 68, 0, 0,
                 static_cast<uint16_t>(m_nSubcommand), P + 3, p, nWritten);
  // The same members serve two layouts with another order. To continue a search, the caller puts
  // the search ID into m_nSearchAttr and the resume key into m_nStorageType.
  if (m_nSubcommand == 2) {
    Put16(m_nSearchAttr, p, nWritten);  // SID
    Put16(m_nSearchCount, p, nWritten);
    Put16(260, p, nWritten);
    Put32(m_nStorageType, p, nWritten);  // ResumeKey
    Put16(m_nSearchFlags, p, nWritten);
  } else {
    Put16(m_nSearchAttr, p, nWritten);
    Put16(m_nSearchCount, p, nWritten);
    Put16(m_nSearchFlags, p, nWritten);
    Put16(260, p, nWritten);
    Put32(m_nStorageType, p, nWritten);
  }
  TavCIFSPutName(w, p, nWritten);
  return AfterWriteCheck("TavCIFSFindFileAndFolderRequest", nNeeded, nWritten, err, sErr);
}

Str TavCIFSFindFileAndFolderRequest::StrA() const {
  Str s = Fmt("Subcommand=%s\nPath=%s\n",
              GetTrans2SubcommandName(static_cast<uint16_t>(m_nSubcommand)).GetRawString(),
              m_sPath.GetRawString());
  s.AppendFormat(
      "Flags=0x%04x\nSearchAttr=0x%04x\nSearchCount=0x%04x\nSearchFlags=0x%04x\n"
      "StorageType=0x%08x",
      m_nFlags, m_nSearchAttr, m_nSearchCount, m_nSearchFlags, m_nStorageType);
  return s;
}

// Walks the chain of listing records in a complete data block of L bytes and appends to entries,
// which the caller must have emptied. sLastName becomes the name of the last entry kept, and stays
// empty if the block held only "." and "..".
bool TavCIFSFindFileAndFolderResponse::CIFSParseFileInfoBuffer(const unsigned char* pBuf,
                                                               unsigned long L,
                                                               std::vector<CFileInfo>& entries,
                                                               Str& sLastName, TavTermErr& err,
                                                               Str& sErr) {
  sLastName.Empty();
  unsigned long nOff = 0;
  for (;;) {
    // A record has 94 fixed bytes before its name: 68 are read below and the other 26 belong to
    // the short name, which is not used. An empty block fails here too, as 94 > 0.
    if (nOff + 94 > L)
      return Fail(
          err, sErr,
          Fmt("unexpected end of buffer (incomplete FileInfo record) at position %d", (int)nOff));
    const unsigned char* p = pBuf + nOff;
    unsigned long n = 0;
    uint32_t nNext = Get32(p, n);
    Skip(p, n, 4);
    _FILETIME tCre, tWrite, t;
    GetFILETIME(tCre, p, n);
    // The times come as creation, access, write and change; t only takes up the two that are not
    // used.
    GetFILETIME(t, p, n);
    GetFILETIME(tWrite, p, n);
    GetFILETIME(t, p, n);
    int64_t nEof = GetS64(p, n);
    if (nEof < 0) return Fail(err, sErr, Fmt("bad EndOfFile (%lld < 0)", (long long)nEof));
    Skip(p, n, 8);
    uint32_t nAttrs = Get32(p, n);
    uint32_t nNameLen = Get32(p, n);
    Get32(p, n);  // EaSize
    // Summed in 64 bits, because the name length comes from the server and could wrap a 32-bit
    // unsigned long.
    if (nOff + 94 + static_cast<uint64_t>(nNameLen) > L)
      return Fail(err, sErr,
                  Fmt("unexpected end of buffer (incomplete FileName record) at position %d",
                      (int)(nOff + 94)));
    const unsigned char* pName = pBuf + nOff + 94;
    int nUnits = static_cast<int>(nNameLen / 2);
    std::vector<char16_t> units(static_cast<size_t>(nUnits));
    // Each unit is put together from its bytes, low byte first, so the name needs no alignment and
    // the host's byte order does not matter. An odd last byte of the name is ignored.
    for (int i = 0; i < nUnits; ++i)
      units[static_cast<size_t>(i)] = static_cast<char16_t>(pName[2 * i] | (pName[2 * i + 1] << 8));
    Str sName = nUnits ? GfUnicodeToUtf8(units.data(), nUnits) : Str();
    // One nameless record fails the whole listing, and so does a name whose conversion yields
    // nothing.
    if (sName.IsEmpty())
      return Fail(err, sErr, Fmt("empty filename at position %d", (int)(nOff + 94)));
    if (sName != "." && sName != "..") {
      entries.emplace_back();
      CFileInfo& fi = entries.back();
      fi.sNameA = sName;
      uint32_t a = nAttrs & 0xFFFF;
      // The link bit is tested before the directory bit because a linked folder has both: 0x410
      // gives SetLink(true, false), 0x400 alone SetLink(false, true).
      if (a & 0x400)
        fi.SetLink((a & 0x10) != 0, (a & 0x10) == 0);
      else if (a & 0x10)
        fi.SetFolder();
      else
        fi.SetFile();
      // Must come after the tests above, which work on the Windows bits.
      QzAttrWindowsToTav(a, true);
      fi.dwBitAttrs = a;
      fi.size = nEof;
      fi.tCre_s = UnixOf(tCre);
      fi.tMod_s = UnixOf(tWrite);
    }
    // Offsets are relative to the current record and 0 marks the last one. An offset that leads to
    // L or beyond also ends the walk, without an error: with L = 300 a step of 100 from 200 stops
    // here and keeps what was read.
    if (nNext != 0 && nOff + nNext < L) {
      nOff += nNext;
      continue;
    }
    break;
  }
  if (!entries.empty()) sLastName = entries.back().sNameA;
  return true;
}

bool TavCIFSFindFileAndFolderResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                            unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  m_entries.clear();
  if (nSize < 20)
    return Fail(
        err, sErr,
        Fmt("CIFS FindFileAndFolder response: remaining buffer too small (%d)", (int)nSize));
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  if (wc != 10)
    return Fail(err, sErr,
                Fmt("CIFS FindFileAndFolder response: word count wrong  (%d). Must be 10", wc));
  Skip(p, nRead, 2);
  uint16_t T = Get16(p, nRead);
  Skip(p, nRead, 8);
  uint16_t D = Get16(p, nRead);
  // D is the part in this message and T the size of the whole block, so D < T means that more
  // messages follow.
  if (D > T)
    return Fail(err, sErr,
                Fmt("CIFS FindFileAndFolder response: invalid Total data count (%d) or Data count "
                    "(%d). The Total data count must be greater or equal the Data count",
                    T, D));
  // The byte block starts at 23 and one pad byte puts the parameters at 24. Ten bytes of them end
  // at 34 and are padded to 36; eight end at 32 and need no pad.
  unsigned long nData = m_nSubcommand == 1 ? 36 : 32;
  // Also covers the parameter reads below, which end at 30 at the latest, while nData is at least
  // 32.
  if (nData + D > nSize)
    return Fail(err, sErr,
                Fmt("CIFS FindFileAndFolder response: %d bytes of data past the message (%d)", D,
                    (int)nSize));
  p = pBuf + 24;
  nRead = 24;
  uint16_t nEnd;
  // Only the first reply carries a search ID. The next ones leave m_nSearchID as it is, so the
  // value has to be kept by whoever continues the search.
  if (m_nSubcommand == 1) {
    m_nSearchID = Get16(p, nRead);
    Get16(p, nRead);
    nEnd = Get16(p, nRead);
  } else {
    Get16(p, nRead);
    nEnd = Get16(p, nRead);
  }
  m_bNotEndOfSearch = nEnd == 0;
  // An empty block is fine only at the end of a search. Without the end flag it falls through to
  // the parser, which reports an incomplete record.
  if (T == 0 && !m_bNotEndOfSearch) return true;
  if (T == D) return CIFSParseFileInfoBuffer(pBuf + nData, D, m_entries, m_sLastName, err, sErr);
  // A record may straddle two messages, so the parts are joined before anything is parsed. With T
  // = 0x3000 and D = 0x1000 the continuation is asked for 0x2000 bytes at displacement 0x1000.
  std::vector<unsigned char> block(T, 0);
  std::memcpy(block.data(), pBuf + nData, D);
  if (!ReadContination(block.data() + D, T - D, D, err, sErr)) return false;
  if (!CIFSParseFileInfoBuffer(block.data(), T, m_entries, m_sLastName, err, sErr)) {
    TavSmbPrefix(sErr, "continuation: ");
    return false;
  }
  return true;
}

// Receives further messages until the block is full, without sending anything itself. The sum of
// nMissing and nDisplacement stays equal to the total size, and the continuation's Read relies on
// that.
bool TavCIFSFindFileAndFolderResponse::ReadContination(unsigned char* pDest, uint32_t nMissing,
                                                       uint32_t nDisplacement, TavTermErr& err,
                                                       Str& sErr) {
  if (!m_pProxy) return Fail(err, sErr, "CIFS FindFileAndFolder response: no connection");
  while (nMissing > 0) {
    TavCIFSMessage<TavCIFSFindFileAndFolderContinuationResponse, SMB_COM_TRANSACTION2> more;
    more.m_payload.m_pDest = pDest;
    // In goes the number of bytes still missing; after the receive the same member holds the
    // number delivered. Both casts fit, as the total came from a 16-bit field.
    more.m_payload.m_nExpected = static_cast<uint16_t>(nMissing);
    more.m_payload.m_nDisplacement = static_cast<uint16_t>(nDisplacement);
    if (!m_pProxy->ReceiveResponse(&more, err, sErr)) {
      TavSmbPrefix(sErr, "(FIND NEXT): ");
      return false;
    }
    if (more.m_header.m_nStatus != 0) {
      TavTermErr e;
      sErr = TavSmbNtStatusString(more.m_header.m_nStatus, e);
      TavSmbPrefix(sErr, "(Not zero status FIND NEXT): ");
      err = static_cast<TavErrType>(9);
      return false;
    }
    uint32_t nGot = more.m_payload.m_nExpected;
    // An empty part would leave nMissing unchanged and let the loop go on for as long as the
    // server sends such messages.
    if (nGot == 0) return Fail(err, sErr, "(FIND NEXT): a further message without data");
    // Does not drop below zero, because Read refuses a part larger than m_nExpected.
    nMissing -= nGot;
    nDisplacement += nGot;
    pDest += nGot;
  }
  return true;
}

Str TavCIFSFindFileAndFolderResponse::StrA() const {
  return Fmt("Subcommand=%s\nLastName=%s\nNotEndOfSearch=%d\nSearchID=0x%04x\nItemCount=%d",
             GetTrans2SubcommandName(static_cast<uint16_t>(m_nSubcommand)).GetRawString(),
             m_sLastName.GetRawString(), m_bNotEndOfSearch ? 1 : 0, m_nSearchID,
             (int)m_entries.size());
}

bool TavCIFSFindFileAndFolderContinuationResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                                        unsigned long& nRead, TavTermErr& err,
                                                        Str& sErr) {
  nRead = 0;
  const char* k = "CIFS FindFileAndFolderContinuation response: ";
  if (!m_pDest) return Fail(err, sErr, "CIFS FindFileAndFolder response: no space for data");
  // 23 bytes up to the end of the byte count plus one pad byte: a continuation has no parameters,
  // so its data starts at 24.
  if (nSize < 24) return Fail(err, sErr, Fmt("%sremaining buffer too small (%d)", k, (int)nSize));
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  if (wc != 10) return Fail(err, sErr, Fmt("%sword count wrong  (%d). Must be 10", k, wc));
  Skip(p, nRead, 2);
  uint16_t T = Get16(p, nRead);
  // What is missing plus what is already there must give the total of the first message. After
  // 0x1000 of 0x3000 bytes this is 0x2000 + 0x1000.
  unsigned nWant = unsigned(m_nExpected) + m_nDisplacement;
  if (T != nWant)
    return Fail(err, sErr, Fmt("%sinvalid Total DataCount  (%d). Must be %d", k, T, (int)nWant));
  Skip(p, nRead, 8);
  uint16_t D = Get16(p, nRead);
  if (D > T)
    return Fail(err, sErr,
                Fmt("%sinvalid Total data count (%d) or Data count (%d). The Total data count "
                    "must be greater or equal the Data count",
                    k, T, D));
  Get16(p, nRead);
  uint16_t nDisp = Get16(p, nRead);
  // Parts must come in order and without holes, since m_pDest already points to the place for
  // exactly this displacement.
  if (nDisp != m_nDisplacement)
    return Fail(err, sErr,
                Fmt("%sinvalid Data Displacement (%d). The Data Displacement must be equal (%d)", k,
                    nDisp, m_nDisplacement));
  if (24 + static_cast<unsigned long>(D) > nSize)
    return Fail(err, sErr,
                Fmt("%sinvalid buffer size (%d) or Data count (%d). The buffer size must be "
                    "greater or equal the Data count",
                    k, (int)(nSize - 24), D));
  // Guards the copy: m_pDest has room for m_nExpected bytes and no more.
  if (D > m_nExpected)
    return Fail(err, sErr, Fmt("%s%d bytes of data where %d were missing", k, D, m_nExpected));
  std::memcpy(m_pDest, pBuf + 24, D);
  m_nExpected = D;
  nRead = 24 + D;
  return true;
}

// ---------------------------------------------------------------------------
// Set information, rename, delete directory

void TavCIFSSetInfoRequest::Init() {
  m_nFID = 0;
  m_nLevelOfInterest = 0;
  m_nEndOfFile = 0;
  ClearFILETIME(m_createTime);
  ClearFILETIME(m_lastAccessTime);
  ClearFILETIME(m_lastWriteTime);
  ClearFILETIME(m_changeTime);
  m_nAttributes = 0;
}

bool TavCIFSSetInfoRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                  TavTermErr& err, Str& sErr) {
  // Level 260 sends 8 bytes of size and 4 of zeros. Any other level gets the layout with four
  // times, attributes and 4 zeros: 32 + 4 + 4 = 40.
  uint16_t D = m_nLevelOfInterest == 260 ? 12 : 40;
  unsigned long nNeeded = 44 + D;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  // The 6 bytes of parameters at 68 end at 74, and two pad bytes put the data at 76, a multiple of
  // 4. The byte count D + 11 is 3 zeros, 6, 2 and D; for level 260 that is 23 in a body of 56
  // bytes.
  PutTrans2Words(6, D, 2, 0, 0, 68, D, 76, 8, D + 11, p, nWritten);
  Put16(m_nFID, p, nWritten);
  Put16(m_nLevelOfInterest, p, nWritten);
  // The first of these two words is the last parameter, the second is the pad before the data.
  Put16(0, p, nWritten);
  Put16(0, p, nWritten);
  if (m_nLevelOfInterest == 260) {
    Put64(m_nEndOfFile, p, nWritten);
  } else {
    Put64(U64(m_createTime), p, nWritten);
    Put64(U64(m_lastAccessTime), p, nWritten);
    Put64(U64(m_lastWriteTime), p, nWritten);
    Put64(U64(m_changeTime), p, nWritten);
    Put32(m_nAttributes, p, nWritten);
  }
  // Shared by both layouts as the last four bytes counted in D.
  Put32(0, p, nWritten);
  return AfterWriteCheck("TavCIFSSetInfoRequest", nNeeded, nWritten, err, sErr);
}

Str TavCIFSSetInfoRequest::StrA() const {
  // The fixed 8 makes level 260 print as SET_FILE_END and not as a listing level.
  Str s = Fmt("FID=0x%04x\nLevelOfInterest=%s\n", m_nFID,
              GetLevelOfInterestName(8, m_nLevelOfInterest).GetRawString());
  if (m_nLevelOfInterest == 260) {
    s.AppendFormat("EndOfFile=%llu", (unsigned long long)m_nEndOfFile);
  } else if (m_nLevelOfInterest == 1004) {
    for (const _FILETIME* t : {&m_createTime, &m_lastAccessTime, &m_lastWriteTime, &m_changeTime})
      s.AppendFormat("0x%08x%08x\n", t->dwHighDateTime, t->dwLowDateTime);
    s.AppendFormat("Attributes=0x%08x", m_nAttributes);
  }
  return s;
}

bool TavCIFSSetInfoResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                  TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 20)
    return Fail(err, sErr,
                Fmt("CIFS SetInfo response: remaining buffer too small (%d)", (int)nSize));
  // Only the shape of the reply is checked here. Whether the change was made is told by the
  // header's status, and nRead stays 0.
  if (pBuf[0] != 10)
    return Fail(err, sErr,
                Fmt("CIFS SetInfo response: word count wrong  (%d). Must be 10", pBuf[0]));
  return true;
}

bool TavCIFSRenameRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                 TavTermErr& err, Str& sErr) {
  WStr wOld, wNew;
  if (!EncodeOrFail(m_sOldName, wOld, err, sErr) || !EncodeOrFail(m_sNewName, wNew, err, sErr))
    return false;
  unsigned long P = static_cast<unsigned long>(wOld.GetLength()) + 1;
  unsigned long Q = static_cast<unsigned long>(wNew.GetLength()) + 1;
  // 5 bytes of words and byte count, a format byte before each name and one pad byte make 8.
  // Renaming "a" to "b" gives P = Q = 2, a body of 16 bytes and a byte count of 11.
  unsigned long nNeeded = 8 + 2 * P + 2 * Q;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  // Comes after the room check, so a buffer that is too small is reported first, even when a name
  // is empty.
  if (m_sOldName.IsEmpty() || m_sNewName.IsEmpty())
    return Fail(err, sErr, "old or new name is empty");
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(1, p, nWritten);
  Put16(m_nAttributes, p, nWritten);
  Put16(static_cast<uint16_t>(nNeeded - 5), p, nWritten);
  Put8(0x04, p, nWritten);
  TavCIFSPutName(wOld, p, nWritten);
  Put8(0x04, p, nWritten);
  // The old name starts at the even offset 38 without help. The second format byte makes the
  // position odd, and this pad puts it right for the new name.
  Put8(0, p, nWritten);
  TavCIFSPutName(wNew, p, nWritten);
  return AfterWriteCheck("TavCIFSRenameRequest", nNeeded, nWritten, err, sErr);
}

Str TavCIFSRenameRequest::StrA() const {
  return Fmt("Attributes=0x%04x\nOldName=%s\nNewName=%s", m_nAttributes, m_sOldName.GetRawString(),
             m_sNewName.GetRawString());
}

bool TavCIFSDelDirRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                 TavTermErr& err, Str& sErr) {
  WStr w;
  if (!EncodeOrFail(m_sFolderPath, w, err, sErr)) return false;
  unsigned long N = static_cast<unsigned long>(w.GetLength()) + 1;
  // 1 + 2 bytes of counts, the format byte and the name with its terminator. The name starts at 32
  // + 4 = 36, so no pad is needed; the byte count leaves out the first three bytes.
  unsigned long nNeeded = 2 * N + 4;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  if (m_sFolderPath.IsEmpty()) return Fail(err, sErr, "path is empty");
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(0, p, nWritten);
  Put16(static_cast<uint16_t>(2 * N + 1), p, nWritten);
  Put8(0x04, p, nWritten);
  TavCIFSPutName(w, p, nWritten);
  return AfterWriteCheck("TavCIFSDelDirRequest", nNeeded, nWritten, err, sErr);
}

Str TavCIFSDelDirRequest::StrA() const { return "FolderPath=" + m_sFolderPath; }

// ---------------------------------------------------------------------------
// Change notification

bool TavCIFSNtTransRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                  TavTermErr& err, Str& sErr) {
  // 1 + 46 bytes of words, 2 of byte count and 3 of pad. With the header this gives 84, the
  // parameter offset written below although the request has no parameters.
  if (!BufferWriteCheck(pBuf, 52, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(23, p, nWritten);
  Put8(0, p, nWritten);
  Put16(0, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  // The change records come back as parameters, not as data, so this limit is the one that has to
  // be large.
  Put32(0x10000, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  Put32(84, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  // Four setup words, 8 bytes: the filter, the FID, the watch-tree byte and one zero byte.
  Put8(4, p, nWritten);
  Put16(m_nFunction, p, nWritten);
  Put32(m_nCompletionFilter, p, nWritten);
  Put16(m_nFID, p, nWritten);
  Put8(1, p, nWritten);  // WatchTree
  Put8(0, p, nWritten);
  Put16(3, p, nWritten);
  PutZeros(3, p, nWritten);
  return AfterWriteCheck("TavCIFSNtTransRequest", 52, nWritten, err, sErr);
}

Str TavCIFSNtTransRequest::StrA() const {
  if (m_nFunction == 4)
    return Fmt("Function=NT_NOTIFY\nFID=0x%04x\nCompletionFilter=0x%08x", m_nFID,
               m_nCompletionFilter);
  return Fmt("Function=UNKNOWN(0x%04x)\n", m_nFunction);
}

bool TavCIFSNtTransResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                  TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 36)
    return Fail(err, sErr,
                Fmt("CIFS Nt Trans Response: remaining buffer too small (%d)", (int)nSize));
  const unsigned char* p = pBuf;
  uint8_t wc = Get8(p, nRead);
  // An error reply without words counts as read and leaves the list untouched, so the header's
  // status has to tell the two cases apart.
  if (wc == 0) return true;
  if (wc != 18)
    return Fail(err, sErr,
                Fmt("CIFS Nt Trans Response: wrong WordCount (WordCount=%d). MUST be 18.", wc));
  if (nSize < 39)
    return Fail(err, sErr,
                Fmt("CIFS Nt Trans Response: bad buffer length (WordCount=%d, effective length=%d)",
                    wc, (int)nSize));
  Skip(p, nRead, 3);
  uint32_t nTotalParams = Get32(p, nRead);
  Skip(p, nRead, 4);
  uint32_t nParams = Get32(p, nRead);
  // The records are parsed from this one message, so a reply split over several is refused.
  if (nTotalParams != nParams)
    return Fail(err, sErr,
                Fmt("CIFS Nt Trans Response: bad Total Parameter Count or Parameter Count (Total "
                    "Parameter Count = %d, Parameter Count = %d)",
                    (int)nTotalParams, (int)nParams));
  Skip(p, nRead, 21);
  uint16_t nByteCount = Get16(p, nRead);
  // The byte block must hold the parameters and lie within the message. The subtraction cannot
  // wrap, as nSize is at least 39 here.
  if (nByteCount < nParams || nByteCount > nSize - 39)
    return Fail(err, sErr,
                Fmt("CIFS Nt Trans Response: bad byte count or Parameter Count (byte count = %d, "
                    "Parameter Count = %d)",
                    nByteCount, (int)nParams));
  // The parameters are taken from the end of the byte block: with a byte count of 35 and 32 bytes
  // of parameters, 3 bytes of padding are skipped.
  Skip(p, nRead, nByteCount - nParams);
  if (!m_pList) return true;
  // The parameters end with the byte block; the connection's spare byte
  // behind the message is not part of them.
  unsigned long nRemaining = nParams;
  unsigned char* q = pBuf + nRead;
  while (nRemaining != 0) {
    // The record is added first and filled in place, so each error path below has to remove it
    // again. Records read before a bad one stay in the list.
    m_pList->AddTail();
    TavSmbFileNotifyInformation& info = m_pList->GetTail();
    unsigned long n = 0;
    if (!info.Read(q, nRemaining, n, err, sErr)) {
      m_pList->RemoveTailNoReturn();
      TavSmbPrefix(sErr, "reading FILE_NOTIFY_INFORMATION: ");
      return false;
    }
    uint32_t nNext = info.m_nNextEntryOffset;
    if (nNext == 0) return true;
    if (nNext % 4) {
      m_pList->RemoveTailNoReturn();
      return Fail(err, sErr,
                  Fmt("CIFS CHANGE_NOTIFY response: bad NextEntryOffset (%d is not multiple of 4)",
                      (int)nNext));
    }
    // An offset equal to the rest is allowed and ends the loop with success. With 48 bytes left, a
    // step of 16 leaves 32.
    if (nNext > nRemaining) {
      m_pList->RemoveTailNoReturn();
      return Fail(err, sErr,
                  Fmt("CIFS CHANGE_NOTIFY response: bad NextEntryOffset (%d) per effective "
                      "remaining length",
                      (int)nNext));
    }
    q += nNext;
    nRemaining -= nNext;
  }
  return true;
}

Str TavCIFSNtTransResponse::StrA() const {
  if (!m_pList) return Str();
  return Fmt("EntryCount=%d", (int)m_pList->GetCount());
}

// ---------------------------------------------------------------------------
// DCE/RPC over the srvsvc pipe

bool TavCIFSBindRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                               TavTermErr& err, Str& sErr) {
  TavDceRpcPacket<TavDceRpcBindRequest, DCERPC_BIND> pdu;
  pdu.m_header.m_nFlags = m_nPacketFlags;
  pdu.m_header.m_nCallId = m_nCallID;
  pdu.m_payload.m_context = m_context;
  unsigned long nPdu = 0;
  TavTermErr e;
  Str s;
  // A trial run without a buffer, made only for the size in nPdu. It is expected to fail, so its
  // error goes to locals and does not touch err or sErr.
  pdu.Write(nullptr, 0, nPdu, e, s);
  // The same 32 bytes as in TavCIFSWriteRequest, because the bind travels as a WRITE_ANDX to the
  // pipe. The packet then starts at 64 from the header.
  unsigned long nNeeded = 32 + nPdu;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(14, p, nWritten);
  Put8(0xFF, p, nWritten);
  Put8(0, p, nWritten);
  Put16(0, p, nWritten);
  Put16(m_nFID, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  Put16(m_nWriteMode, p, nWritten);
  Put16(static_cast<uint16_t>(nPdu), p, nWritten);
  Put16(0, p, nWritten);
  Put16(static_cast<uint16_t>(nPdu), p, nWritten);
  Put16(64, p, nWritten);
  Put32(0, p, nWritten);
  // One more than the packet, for the pad byte that follows.
  Put16(static_cast<uint16_t>(nPdu + 1), p, nWritten);
  Put8(0, p, nWritten);
  unsigned long nW = 0;
  if (!pdu.Write(p, nSize - nWritten, nW, err, sErr)) return false;
  nWritten += nW;
  if (nWritten != nNeeded) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return Fail(err, sErr, Fmt("written (%d) != required (%d)", (int)nWritten, (int)nNeeded));
  }
  return true;
}

Str TavCIFSBindRequest::StrA() const {
  return Fmt(
      "FID=0x%04x\nWriteMode=0x%04x\nVersion=0x%04x\nPacketType=0x%02x\nPacketFlags=0x%02x\n"
      "DataRepresentation=0x%08x\nCallID=0x%08x",
      m_nFID, m_nWriteMode, m_nVersion, m_nPacketType, m_nPacketFlags, m_nDataRepresentation,
      m_nCallID);
}

bool TavCIFSBindResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                               TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 15)
    return Fail(err, sErr, Fmt("CIFS Bind response: remaining buffer too small (%d)", (int)nSize));
  // Six words are the reply to the write that carried the bind. The pipe's own answer to the bind
  // is not in this message.
  if (pBuf[0] != 6)
    return Fail(err, sErr, Fmt("CIFS Bind response: word count wrong  (%d). Must be 6", pBuf[0]));
  return true;
}

bool TavCIFSShareEnumAllRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  unsigned long L = 0;
  TavTermErr e;
  Str s;
  m_packet.Write(nullptr, 0, L, e, s);
  // "Buffer too small" is the result wanted from the trial run, as it comes with the size in L.
  // Any other error means that the packet itself cannot be built.
  if (e != kTavErrBufferTooSmall) {
    err = e;
    sErr = s;
    return false;
  }
  // 33 bytes of words, 2 of byte count, 1 of pad, 12 of pipe name and 4 zeros. The packet then
  // starts at 32 + 52 = 84, the offset given twice below, for the empty parameters and for the
  // data.
  unsigned long nNeeded = 52 + L;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(16, p, nWritten);
  Put16(0, p, nWritten);
  Put16(static_cast<uint16_t>(L), p, nWritten);
  Put16(0, p, nWritten);
  Put16(1024, p, nWritten);
  Put8(0, p, nWritten);
  Put8(0, p, nWritten);
  Put16(m_nFlags, p, nWritten);
  Put32(m_nTimeout, p, nWritten);
  Put16(0, p, nWritten);
  Put16(0, p, nWritten);
  Put16(84, p, nWritten);
  Put16(static_cast<uint16_t>(L), p, nWritten);
  Put16(84, p, nWritten);
  Put8(2, p, nWritten);
  Put8(0, p, nWritten);
  Put16(0x26, p, nWritten);
  Put16(m_nFID, p, nWritten);
  // 17 is the pad, the name and the 4 zeros. With a packet of 60 bytes the byte count is 77 and
  // the body has 112 bytes.
  Put16(static_cast<uint16_t>(L + 17), p, nWritten);
  Put8(0, p, nWritten);
  for (char16_t c : {u'\\', u'P', u'I', u'P', u'E', u'\\'}) Put16(c, p, nWritten);
  // Two bytes end the UTF-16 name, the other two bring the data to a multiple of 4.
  PutZeros(4, p, nWritten);
  unsigned long nW = 0;
  if (!m_packet.Write(p, L, nW, err, sErr)) return false;
  nWritten += nW;
  return AfterWriteCheck("TavCIFSShareEnumAllRequest", nNeeded, nWritten, err, sErr);
}

bool TavCIFSShareEnumAllResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 25)
    return Fail(err, sErr,
                Fmt("CIFS ShareEnumAll response: remaining buffer too small (%d)", (int)nSize));
  // The last byte is left out because the connection keeps one spare byte behind the message. A
  // size of 125 gives 100 bytes of data, and the smallest size allowed, 25, gives none.
  m_data.assign(pBuf + 24, pBuf + nSize - 1);
  nRead = 24;
  return true;
}

// tav-smb2-negotiate.cpp: NEGOTIATE, negotiate contexts and SESSION_SETUP.
#include "smb/tav-smb2-negotiate.h"

#include "portable/core/tav-string-util-hex.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-random.h"
#include "portable/sys/tav-time-convert.h"
#include "smb/tav-smb-auth.h"
#include "smb/tav-smb2-message.h"

#include <cstring>

using Str = TAV::CStringT<char>;

namespace {
// The kind can be chosen because the context readers pass TavTErr_None; their false return is what
// counts, and TavSmb23NegotiateResponse::Read then replaces the kind with TavTErr_Failure.
bool Fail(TavTermErr& err, Str& sErr, const Str& s, TavErrType e = TavTErr_Failure) {
  err = e;
  sErr = s;
  return false;
}
// Rounds up to a multiple of 8 and leaves multiples alone: 46 becomes 48, 48 stays 48.
unsigned long Align8(unsigned long n) { return (n + 7) & ~7UL; }
// Removes a single occurrence at the end, which the StrA methods use to drop the separator after
// their last item.
void CutSuffix(Str& s, const char* psz) {
  int n = static_cast<int>(strlen(psz));
  if (s.GetLength() >= n && strcmp(s.GetRawString() + s.GetLength() - n, psz) == 0)
    s.Truncate(s.GetLength() - n);
}
}  // namespace

Str TavSmbDialectToString(int32_t n) {
  switch (n) {
    case 0x0202: return "2.0.2";
    case 0x0210: return "2.10";
    case 0x0300: return "3.0";
    case 0x0302: return "3.0.2";
    case 0x0310: return "3.1.0";
    case 0x0311: return "3.1.1";
    default: return "unknown";
  }
}

Str TavSmbEncryptionAlgorithmToString(int32_t n) {
  switch (n) {
    case 1: return "AES128-CCM";
    case 2: return "AES128-GCM";
    case 3: return "AES256-CCM";
    case 4: return "AES256-GCM";
    default: {
      Str s;
      s.Format("unknown (%d)", n);
      return s;
    }
  }
}

bool TavSmb3PreauthIntegrityCapabilities::Write(unsigned char* pBuf, unsigned long nSize,
                                                unsigned long& nWritten, TavTermErr& err,
                                                Str& sErr) {
  // Two 16-bit counts, two bytes per hash, then the salt. One hash with a 32-byte salt gives 4 + 2
  // + 32 = 38, and 46 with the context header.
  unsigned long nData = 4 + 2 * m_hashAlgorithms.size() + m_salt.size();
  unsigned long nNeeded = 8 + nData;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(GetContextID(), p, nWritten);
  // The length field covers the data alone, without the 8 bytes of type, length and reserved space
  // that Write puts in front.
  Put16(static_cast<uint16_t>(nData), p, nWritten);
  Put32(0, p, nWritten);
  Put16(static_cast<uint16_t>(m_hashAlgorithms.size()), p, nWritten);
  Put16(static_cast<uint16_t>(m_salt.size()), p, nWritten);
  for (int32_t h : m_hashAlgorithms) Put16(static_cast<uint16_t>(h), p, nWritten);
  PutBlob(m_salt.data(), m_salt.size(), p, nWritten);
  return AfterWriteCheck("TavSmb3PreauthIntegrityCapabilities", nNeeded, nWritten, err, sErr);
}

// Not the mirror image of Write: ReadNegotiateContextList has already consumed the 8-byte context
// header, so the buffer starts at the hash count.
bool TavSmb3PreauthIntegrityCapabilities::Read(unsigned char* pBuf, unsigned long nSize,
                                               unsigned long& nRead, TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  Str s;
  if (nSize < 4) {
    s.Format("SMB2_PREAUTH_INTEGRITY_CAPABILITIES: buffer too small (%d) for "
             "HashAlgorithmCount+SaltLength",
             static_cast<int>(nSize));
    return Fail(err, sErr, s, TavTErr_None);
  }
  const unsigned char* p = pBuf;
  uint16_t nCount = Get16(p, nRead);
  uint16_t nSalt = Get16(p, nRead);
  // Checked once before the loop, since both counts come from the server. One hash and a 32-byte
  // salt need 38 bytes; trailing extra bytes are accepted.
  if (nSize < 4UL + 2UL * nCount + nSalt) {
    s.Format("SMB2_PREAUTH_INTEGRITY_CAPABILITIES: buffer too small (%d), HashAlgorithmCount=%d, "
             "SaltLength=%d",
             static_cast<int>(nSize), nCount, nSalt);
    return Fail(err, sErr, s, TavTErr_None);
  }
  for (int i = 0; i < nCount; ++i) m_hashAlgorithms.push_back(Get16(p, nRead));
  m_salt.assign(p, p + nSalt);
  nRead += nSalt;
  return true;
}

Str TavSmb3PreauthIntegrityCapabilities::StrA() const {
  Str s = "PREAUTH_INTEGRITY_CAPABILITIES: HashAlgorithms=(";
  for (int32_t h : m_hashAlgorithms) {
    if (h == 1)
      s += "SHA-512 ";
    else
      s.AppendFormat("Unknown (%d)", h);
  }
  CutSuffix(s, " ");
  s.AppendFormat(") SaltLength=%d", static_cast<int>(m_salt.size()));
  return s;
}

// Call this before the context is written or cloned, because Write takes the salt length from
// m_salt and would send an empty salt otherwise. The parameters are unused and the result is true
// in every case.
bool TavSmb3PreauthIntegrityCapabilities::GenerateSalt(TavTermErr& err, Str& sErr) {
  (void)err;
  (void)sErr;
  Str sNonce;
  TavGenerateNonce("tav-smb-preauth", sNonce);
  // SHA-256 yields 32 bytes and the hash function writes through the raw pointer, so the vector
  // must have its full size beforehand.
  m_salt.resize(32);
  QzSha256HashAsBin(sNonce.GetRawString(), static_cast<unsigned>(sNonce.GetLength()),
                    m_salt.data());
  return true;
}

bool TavSmb3EncryptionCapabilities::Write(unsigned char* pBuf, unsigned long nSize,
                                          unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // Two ciphers make 2 + 4 = 6 bytes of data and 14 with the context header.
  unsigned long nData = 2 + 2 * m_ciphers.size();
  unsigned long nNeeded = 8 + nData;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(GetContextID(), p, nWritten);
  Put16(static_cast<uint16_t>(nData), p, nWritten);
  Put32(0, p, nWritten);
  Put16(static_cast<uint16_t>(m_ciphers.size()), p, nWritten);
  // The order of the list is preserved on the wire, where SMB 3.1.1 reads it as the client's order
  // of preference.
  for (int32_t c : m_ciphers) Put16(static_cast<uint16_t>(c), p, nWritten);
  return AfterWriteCheck("TavSmb3EncryptionCapabilities", nNeeded, nWritten, err, sErr);
}

bool TavSmb3EncryptionCapabilities::Read(unsigned char* pBuf, unsigned long nSize,
                                         unsigned long& nRead, TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  Str s;
  if (nSize < 2) {
    s.Format("SMB2_ENCRYPTION_CAPABILITIES: buffer too small (%d) for CipherCount",
             static_cast<int>(nSize));
    return Fail(err, sErr, s, TavTErr_None);
  }
  const unsigned char* p = pBuf;
  uint16_t nCount = Get16(p, nRead);
  // A count of 1 needs 4 bytes. The 16-bit count is widened by the UL operands, so the product
  // cannot overflow.
  if (nSize < 2UL + 2UL * nCount) {
    s.Format("SMB2_ENCRYPTION_CAPABILITIES: buffer too small (%d) for given CipherCount (%d)",
             static_cast<int>(nSize), nCount);
    return Fail(err, sErr, s, TavTErr_None);
  }
  for (int i = 0; i < nCount; ++i) m_ciphers.push_back(Get16(p, nRead));
  return true;
}

Str TavSmb3EncryptionCapabilities::StrA() const {
  Str s = "ENCRYPTION_CAPABILITIES: Ciphers=(";
  for (int32_t c : m_ciphers) {
    s += TavSmbEncryptionAlgorithmToString(c);
    s += " ";
  }
  CutSuffix(s, " ");
  s += ")";
  return s;
}

// Replaces the former contexts with clones and skips null entries, so the request owns its objects
// and the caller's list can change or go away afterwards.
void TavSmb23NegotiateRequest::SetNegotiateContexts(const TavSmb3ContextList& list) {
  m_contexts.clear();
  for (const auto& c : list)
    if (c) m_contexts.emplace_back(c->Clone());
}

bool TavSmb23NegotiateRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                     unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // The dialect list follows the 36 fixed bytes directly, so five dialects end at 46. The contexts
  // come after it.
  unsigned long nFixed = 36 + 2 * m_dialects.size();
  bool bContexts = false;
  // Contexts exist only in SMB 3.1.1. Without 0x0311 among the dialects they are left out, even if
  // some have been set, and their offset and count go out as 0.
  for (int32_t d : m_dialects)
    if (d == 0x0311) bContexts = !m_contexts.empty();
  std::vector<unsigned long> sizes;
  unsigned long nTotal = nFixed;
  if (bContexts) {
    // Sizing pass using null-buffer writes. Padding is added before a context and not after the
    // last: with five dialects, a 46-byte and a 14-byte context, 46 is padded to 48, then 94 to
    // 96, and the total is 110.
    for (auto& c : m_contexts) {
      unsigned long n = 0;
      TavTermErr e2;
      Str s2;
      c->Write(nullptr, 0, n, e2, s2);
      nTotal = Align8(nTotal) + n;
      sizes.push_back(n);
    }
  }
  if (!BufferWriteCheck(pBuf, nTotal, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(36, p, nWritten);
  Put16(static_cast<uint16_t>(m_dialects.size()), p, nWritten);
  Put16(m_nSecurityMode, p, nWritten);
  Put16(0, p, nWritten);
  Put32(m_nCapabilities, p, nWritten);
  PutGUID(m_clientGuid, p, nWritten);
  // SMB2 offsets count from the start of the 64-byte header, not of this body. With five dialects
  // the first context is at 64 + 48 = 112.
  Put32(bContexts ? static_cast<uint32_t>(64 + Align8(nFixed)) : 0, p, nWritten);
  Put16(bContexts ? static_cast<uint16_t>(m_contexts.size()) : 0, p, nWritten);
  Put16(0, p, nWritten);
  for (int32_t d : m_dialects) Put16(static_cast<uint16_t>(d), p, nWritten);
  if (bContexts) {
    // Writes the padding that the sizing pass counted. Aligning within the body is enough, because
    // the 64 header bytes before it are themselves a multiple of 8. If the two passes differed,
    // the size check at the end would catch it.
    for (size_t i = 0; i < m_contexts.size(); ++i) {
      while (nWritten % 8) Put8(0, p, nWritten);
      unsigned long n = 0;
      if (!m_contexts[i]->Write(p, nSize - nWritten, n, err, sErr)) {
        TAV_ASSERT_EX(false, 0, "FALSE", 0);
        return Fail(err, sErr, "failed to write negotiate context");
      }
      // The context received p by value, so pointer and count must be moved on here by hand.
      p += n;
      nWritten += n;
    }
  }
  return AfterWriteCheck("TavSmb23NegotiateRequest", nTotal, nWritten, err, sErr);
}

Str TavSmb23NegotiateRequest::StrA() const {
  Str s = "Dialects=";
  for (int32_t d : m_dialects) s.AppendFormat("0x%04x ", d);
  s.AppendFormat("\nClientGUID=%s\nSecurityMode=0x%04x\nCapabilities=0x%08x\n",
                 TavGuidToStrA(m_clientGuid).GetRawString(), m_nSecurityMode, m_nCapabilities);
  // Prints the stored contexts whether or not the dialect list causes Write to send them.
  for (const auto& c : m_contexts) s.AppendFormat("NegotiateContext: %s\n", c->StrA().GetRawString());
  CutSuffix(s, "\n");
  return s;
}

void TavSmb23NegotiateResponse::Init() {
  m_nSecurityMode = 0;
  m_nDialectRevision = 0;
  TavNullifyGuid(m_serverGuid);
  m_nCapabilities = m_nMaxTransactSize = m_nMaxReadSize = m_nMaxWriteSize = 0;
  ClearFILETIME(m_systemTime);
  ClearFILETIME(m_serverStartTime);
  m_mechList.clear();
  m_contexts.clear();
}

// Does not reset the object itself; TavSmb2Message::Read does that through Init. Reading twice
// without Init would append to m_mechList and m_contexts.
bool TavSmb23NegotiateResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                     unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  Str s;
  // The fixed part is 64 bytes long. The structure size checked below is 65 because SMB2 counts
  // one byte of the variable part as well.
  if (nSize < 64) {
    s.Format("SMB2 negotiate response: remaining buffer too small (%d)", static_cast<int>(nSize));
    return Fail(err, sErr, s);
  }
  const unsigned char* p = pBuf;
  uint16_t nStruct = Get16(p, nRead);
  if (nStruct != 65) {
    s.Format("SMB2 negotiate response: bad StructureSize (%d)", nStruct);
    return Fail(err, sErr, s);
  }
  m_nSecurityMode = Get16(p, nRead);
  m_nDialectRevision = Get16(p, nRead);
  // Meaningful only for dialect 0x0311, so it is not examined until the dialect has been tested
  // further down.
  uint16_t nContextCount = Get16(p, nRead);
  GetGUID(m_serverGuid, p, nRead);
  m_nCapabilities = Get32(p, nRead);
  m_nMaxTransactSize = Get32(p, nRead);
  m_nMaxReadSize = Get32(p, nRead);
  m_nMaxWriteSize = Get32(p, nRead);
  GetFILETIME(m_systemTime, p, nRead);
  GetFILETIME(m_serverStartTime, p, nRead);
  uint16_t nSecOffset = Get16(p, nRead);
  uint16_t nSecLength = Get16(p, nRead);
  uint32_t nCtxOffset = Get32(p, nRead);
  // Lowest place where a context list may begin. It is the end of the fixed part until a security
  // buffer moves it further.
  unsigned long nSecEnd = 64;
  if (nSecLength) {
    // Converts from header-based to body-based, so the usual offset 128 becomes 64. The signed
    // type lets an offset below 64 turn negative and fail the test rather than wrap to a huge
    // number.
    long nStart = static_cast<long>(nSecOffset) - 64;
    if (nStart < 64 || static_cast<unsigned long>(nStart) >= nSize) {
      s.Format("bad SecurityBufferOffset (%d)", nSecOffset);
      return Fail(err, sErr, s);
    }
    // The start alone was checked above; this keeps the end inside the buffer as well.
    if (static_cast<unsigned long>(nStart) + nSecLength > nSize) {
      s.Format("bad SecurityBufferLength (%d)", nSecLength);
      return Fail(err, sErr, s);
    }
    TAV::CTavList<Str> mechs;
    // The buffer is the server's SPNEGO offer. Only the mechanism names are kept, for the summary
    // and for choosing an authentication method.
    if (!TavSPNEGOParser::ParseNegTokenInit(pBuf + nStart, nSecLength, mechs, err, sErr)) {
      Str t = "failed to parse negTokenInit: ";
      t += sErr;
      return Fail(err, sErr, t);
    }
    for (auto pos = mechs.GetHeadPosition(); pos;) m_mechList.push_back(mechs.GetNext(pos));
    nSecEnd = nStart + nSecLength;
  }
  // Reports the whole buffer as consumed, including any padding or bytes that were not
  // interpreted.
  nRead = nSize;
  // For older dialects the field is reserved, so whatever the server put there must not be taken
  // as an offset.
  if (nCtxOffset == 0 || m_nDialectRevision < 0x0311) return true;
  long nCtxStart = static_cast<long>(nCtxOffset) - 64;
  // The list may not overlap the security buffer. If that is 120 bytes at body position 64, it
  // ends at 184, and the header-based context offset must be at least 248. An offset exactly at
  // the end passes here and then fails in the list reader unless the count is 0.
  if (nCtxStart < static_cast<long>(nSecEnd) || static_cast<unsigned long>(nCtxStart) > nSize) {
    s.Format("bad NegotiateContextOffset (%d)", static_cast<int>(nCtxOffset));
    return Fail(err, sErr, s);
  }
  unsigned long nList = 0;
  if (!ReadNegotiateContextList(pBuf + nCtxStart, nSize - nCtxStart, nContextCount, nList, err,
                                sErr)) {
    Str t = "bad NegotiateContextList: ";
    t += sErr;
    return Fail(err, sErr, t);
  }
  return true;
}

// Walks the list by position, checking padding, context header and data in turn before touching
// them, since the count and the lengths come from the server.
bool TavSmb23NegotiateResponse::ReadNegotiateContextList(const unsigned char* p,
                                                         unsigned long nRemain, uint16_t nCount,
                                                         unsigned long& nRead, TavTermErr& err,
                                                         Str& sErr) {
  nRead = 0;
  unsigned long nPos = 0;
  Str s;
  for (int i = 0; i < nCount; ++i) {
    // Padding is expected only between contexts. A list that ends right after its last data byte
    // is valid, so nothing is skipped after the final one.
    if (i > 0) {
      unsigned long nAligned = Align8(nPos);
      if (nAligned > nRemain) {
        s.Format("bad NegotiateContextCount (%d): not enough buffer to read padding", nCount);
        return Fail(err, sErr, s);
      }
      nPos = nAligned;
    }
    if (nPos + 8 > nRemain) {
      s.Format("bad NegotiateContextCount (%d): not enough buffer to read NEGOTIATE_CONTEXT header",
               nCount);
      return Fail(err, sErr, s);
    }
    const unsigned char* q = p + nPos;
    unsigned long n = 0;
    uint16_t nType = Get16(q, n);
    uint16_t nLen = Get16(q, n);
    // The data length leaves out the 8 header bytes, hence the extra 8. A context with 38 bytes of
    // data ends at 46, and the next begins at 48.
    if (nPos + 8 + nLen > nRemain) {
      s.Format("bad NegotiateContextCount (%d): not enough buffer to read NEGOTIATE_CONTEXT data",
               nCount);
      return Fail(err, sErr, s);
    }
    // Stays empty for a type other than 1 or 2. Such a context is passed over by its length, so a
    // server may send further types without breaking the negotiation.
    std::unique_ptr<TavSmb3NegotiateContext> ctx;
    if (nType == 1)
      ctx.reset(new TavSmb3PreauthIntegrityCapabilities());
    else if (nType == 2)
      ctx.reset(new TavSmb3EncryptionCapabilities());
    if (ctx) {
      unsigned long nc = 0;
      // Read takes a non-const pointer, but the two context readers only copy from it. nLen limits
      // them to their own context.
      if (!ctx->Read(const_cast<unsigned char*>(p) + nPos + 8, nLen, nc, err, sErr)) return false;
      m_contexts.push_back(std::move(ctx));
    }
    // Moves by the declared length, not by what the reader consumed, so extra bytes within a
    // context do not shift the following one.
    nPos += 8 + nLen;
  }
  nRead = nPos;
  return true;
}

Str TavSmb23NegotiateResponse::StrA() const {
  Str s;
  s.Format("SecurityMode=0x%04x\nDialectRevision=0x%04x\nServerGUID=%s\nCapabilities=0x%08x\n",
           m_nSecurityMode, m_nDialectRevision, TavGuidToStrA(m_serverGuid).GetRawString(),
           m_nCapabilities);
  s.AppendFormat("MaxTransactSize=0x%08x\nMaxReadSize=0x%08x\nMaxWriteSize=0x%08x\n",
                 m_nMaxTransactSize, m_nMaxReadSize, m_nMaxWriteSize);
  s.AppendFormat("SystemTime=0x%08x%08x\nServerStartTime=0x%08x%08x\n",
                 m_systemTime.dwHighDateTime, m_systemTime.dwLowDateTime,
                 m_serverStartTime.dwHighDateTime, m_serverStartTime.dwLowDateTime);
  s += "MechTypes=";
  for (const Str& m : m_mechList) s.AppendFormat("%s ", m.GetRawString());
  s += "\nNegotiateContextList=\n";
  for (const auto& c : m_contexts) s.AppendFormat("%s\n", c->StrA().GetRawString());
  CutSuffix(s, "\n");
  return s;
}

Str TavSmb23NegotiateResponse::GetSummaryStr() const {
  Str s;
  s.Format("SMB %x; Server GUID: %s", m_nDialectRevision,
           TavGuidToStrA(m_serverGuid).GetRawString());
  // A time that converts to 0 or cannot be formatted is omitted, as a server may leave its start
  // time at zero. The fields are copied one by one because the two time structures are different
  // types.
  auto appendTime = [&s](const char* pszLabel, const _FILETIME& t) {
    FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
    uint32_t nUnix = FileTimeToUnixTime(ft);
    Str sTime, sMsg;
    if (nUnix != 0 && QzUnixTimeToInetTime(nUnix, sTime, sMsg))
      s.AppendFormat("; %s %s", pszLabel, sTime.GetRawString());
  };
  appendTime("BOOT", m_serverStartTime);
  appendTime("NEG:", m_systemTime);
  if (!m_mechList.empty()) {
    s += "; AUTH: ";
    for (size_t i = 0; i < m_mechList.size(); ++i) {
      if (i) s += ", ";
      s += m_mechList[i];
    }
  }
  // The bits are tested separately, so a mode of 3 prints both notes.
  if (m_nSecurityMode & 1) s += "; Signing Enabled";
  if (m_nSecurityMode & 2) s += "; Signing Required";
  return s;
}

bool TavSmb2SessionSetupRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // Tested ahead of the sizing check, so a dry call fails too. The message template ignores that
  // result, counts 0 bytes for the body, and reports this text when it comes to the real write.
  if (m_securityBuffer.empty()) return Fail(err, sErr, "empty SecurityBuffer");
  // The length field has 16 bits, which makes 65535 the largest token.
  if (m_securityBuffer.size() >= 65536) {
    Str s;
    s.Format("SecurityBuffer too large (%d)", static_cast<int>(m_securityBuffer.size()));
    return Fail(err, sErr, s);
  }
  // The fixed fields add up to 2 + 1 + 1 + 4 + 4 + 2 + 2 + 8 = 24, and the token follows without
  // padding.
  unsigned long nNeeded = 24 + m_securityBuffer.size();
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(25, p, nWritten);
  Put8(0, p, nWritten);
  Put8(0, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  // Token offset from the start of the SMB2 header: 64 + 24 = 88. It must change along with the
  // fixed part.
  Put16(88, p, nWritten);
  Put16(static_cast<uint16_t>(m_securityBuffer.size()), p, nWritten);
  Put64(0, p, nWritten);
  PutBlob(m_securityBuffer.data(), m_securityBuffer.size(), p, nWritten);
  return AfterWriteCheck("TavSmb2SessionSetupRequest", nNeeded, nWritten, err, sErr);
}

Str TavSmb2SessionSetupRequest::StrA() const {
  return TavByteArrayToHexStrA(m_securityBuffer.data(), static_cast<int>(m_securityBuffer.size()),
                               true);
}

// Runs for success and also for kNtStatusMoreProcessing, the status under which the server sends
// the token for the next authentication round.
bool TavSmb2SessionSetupResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  Str s;
  if (nSize < 8) {
    s.Format("SMB2 session setup response: remaining buffer too small (%d)",
             static_cast<int>(nSize));
    return Fail(err, sErr, s);
  }
  const unsigned char* p = pBuf;
  uint16_t nStruct = Get16(p, nRead);
  if (nStruct != 9) {
    s.Format("SMB2 session setup response: bad StructureSize (%d)", nStruct);
    return Fail(err, sErr, s);
  }
  m_nSessionFlags = Get16(p, nRead);
  uint16_t nOff = Get16(p, nRead);
  uint16_t nLen = Get16(p, nRead);
  // A reply without a token is valid; m_securityBuffer then stays as Init left it and nRead is 8.
  if (nOff == 0 || nLen == 0) return true;
  long nStart = static_cast<long>(nOff) - 64;
  // The token may not start inside the 8 fixed bytes, so the smallest header-based offset is 72.
  if (nStart < 8 || static_cast<unsigned long>(nStart) >= nSize) {
    s.Format("bad SecurityBufferOffset (%d)", nOff);
    return Fail(err, sErr, s);
  }
  if (static_cast<unsigned long>(nStart) + nLen > nSize) {
    s.Format("bad SecurityBufferLength (%d)", nLen);
    return Fail(err, sErr, s);
  }
  // Copied out, so the token remains available after the receive buffer is reused.
  m_securityBuffer.assign(pBuf + nStart, pBuf + nStart + nLen);
  nRead = nStart + nLen;
  return true;
}

Str TavSmb2SessionSetupResponse::StrA() const {
  Str s;
  s.Format("SessionFlags=0x%04x\n", m_nSessionFlags);
  s += TavByteArrayToHexStrA(m_securityBuffer.data(), static_cast<int>(m_securityBuffer.size()),
                             true);
  return s;
}

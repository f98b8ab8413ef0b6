// tav-ntlm.cpp: the NTLMv2 messages (see tav-ntlm.h).
#include "portable/http/tav-ntlm.h"

#include <openssl/crypto.h>

#include <cstring>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util-hex.h"
#include "portable/core/tav-string-util.h"
#include "portable/core/tav-utf.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-password.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/net/tav-tls-lib.h"
#include "portable/sys/tav-time.h"

namespace {

using Bytes = TAV::CTavArray<unsigned char>;

const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

void Append(Bytes& arr, const unsigned char* p, size_t n) {
  if (n == 0) return;
  size_t nAt = arr.GetCount();
  arr.SetCount(nAt + n);
  std::memcpy(arr.GetData() + nAt, p, n);
}

void Append(Bytes& arr, const Bytes& other) { Append(arr, other.GetData(), other.GetCount()); }

void Assign(Bytes& arr, const unsigned char* p, size_t n) {
  arr.RemoveAll();
  Append(arr, p, n);
}

void Cleanse(Bytes& arr) {
  if (arr.GetCount() > 0) OPENSSL_cleanse(arr.GetData(), arr.GetCount());
}

// The UTF-16 units of a text of nBytes bytes at p, ending early at a zero
// unit.
TAV::CStringT<char16_t> ReadUtf16(const unsigned char* p, uint32_t nBytes) {
  TAV::CStringT<char16_t> s;
  for (uint32_t i = 0; i + 1 < nBytes; i += 2) {
    char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    if (c == 0) break;
    s.AppendChar(c);
  }
  return s;
}

// Units of s on the wire (little-endian UTF-16); -1 when it does not convert.
int Utf16Units(const TAV::CStringT<char16_t>& s) {
  if (s.IsEmpty()) return 0;
  EnTavUtfConversionResult eRes = EnTavUtfConversionResult(0);
  int nErrPos = -1;
  int n = TavWCharToUtf16LE(s.GetRawString(), s.GetLength(), nullptr, 0, &eRes, &nErrPos, 0);
  if (n < 0 || nErrPos >= 0 || eRes != EnTavUtfConversionResult(0)) return -1;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// AV pairs

TavNtlmAVPair::TavNtlmAVPair() : m_nAvId(0xFFFF), m_nFlags(0), m_ftTimeStamp{0, 0} {}

TavNtlmAVPair::TavNtlmAVPair(const TavNtlmAVPair& other) : TavNtlmAVPair() { CopyFrom(other); }

TavNtlmAVPair& TavNtlmAVPair::operator=(const TavNtlmAVPair& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void TavNtlmAVPair::CopyFrom(const TavNtlmAVPair& other) {
  m_nAvId = other.m_nAvId;
  m_sValueW = other.m_sValueW;
  m_nFlags = other.m_nFlags;
  m_ftTimeStamp = other.m_ftTimeStamp;
  m_arrBytes.Copy(other.m_arrBytes);
}

int TavNtlmAVPair::GetBufferSize() const {
  switch (m_nAvId) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9: {
      int n = Utf16Units(m_sValueW);
      return n < 0 ? 0 : 4 + 2 * n;
    }
    case 6:
      return 8;
    case 7:
      return 12;
    case 8:
    case 10:
      return 4 + m_arrBytes.GetSize();
    default:
      return 0;
  }
}

int TavNtlmAVPair::Write(unsigned char* pOut) const {
  if (pOut == nullptr) return 0;
  int nSize = GetBufferSize();
  if (nSize < 4 || nSize - 4 >= 65535) return 0;
  unsigned char* p = pOut;
  tav_poke_num_LE(static_cast<uint16_t>(m_nAvId), p);
  tav_poke_num_LE(static_cast<uint16_t>(nSize - 4), p + 2);
  p += 4;
  switch (m_nAvId) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
      // The units measured, never more (a zero unit ends the text).
      for (int i = 0; i < (nSize - 4) / 2 && i < m_sValueW.GetLength(); i++) {
        tav_poke_num_LE(static_cast<uint16_t>(m_sValueW[i]), p);
        p += 2;
      }
      break;
    case 6:
      tav_poke_num_LE(m_nFlags, p);
      p += 4;
      break;
    case 7:
      tav_poke_num_LE(m_ftTimeStamp.dwLowDateTime, p);
      tav_poke_num_LE(m_ftTimeStamp.dwHighDateTime, p + 4);
      p += 8;
      break;
    default:  // 8, 10
      if (m_arrBytes.GetCount() > 0) std::memcpy(p, m_arrBytes.GetData(), m_arrBytes.GetCount());
      p += m_arrBytes.GetCount();
      break;
  }
  return static_cast<int>(p - pOut);
}

TAV::CStringT<char16_t> TavNtlmAVPair::ToStr() const {
  // The pairs whose value is a name, and those whose value is bytes.
  static const char16_t* const kTextNames[] = {nullptr,          u"NetBIOSComputerName",
                                               u"NetBIOSDomainName", u"DNSComputerName",
                                               u"DNSDomainName",   u"DNSTreeName"};
  TAV::CStringT<char16_t> s;
  switch (m_nAvId) {
    case 0:
      s = u"End-of-List";
      break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      s.Format(u"%s: %s", kTextNames[m_nAvId], m_sValueW.GetRawString());
      break;
    case 9:
      s.Format(u"TargetName: %s", m_sValueW.GetRawString());
      break;
    case 6:
      s.Format(u"Flags: 0x%x", m_nFlags);
      break;
    case 7: {
      s = u"Timestamp: ";
      uint64_t n =
          (static_cast<uint64_t>(m_ftTimeStamp.dwHighDateTime) << 32) | m_ftTimeStamp.dwLowDateTime;
      TAV::CStringT<char> sTime, sMsg;
      const uint64_t kEpoch = 116444736000000000ULL;
      uint64_t nSecs = n >= kEpoch ? (n - kEpoch) / 10000000ULL : 0;
      if (n >= kEpoch && nSecs <= 0xFFFFFFFFULL &&
          QzUnixTimeToInetTime(static_cast<uint32_t>(nSecs), sTime, sMsg))
        s += GfUtf8ToUnicode(sTime);
      else
        s += u"bad time";
      break;
    }
    case 8:
    case 10:
      s = m_nAvId == 8 ? u"SingleHostData: " : u"ChannelBinding: ";
      s += TavByteArrayToHexStr(m_arrBytes.GetData(), m_arrBytes.GetSize(), true);
      break;
    default:
      s = u"Invalid";
      break;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The exchange

TavNtlmV2Auth::TavNtlmV2Auth()
    : m_nServerFlags(0),
      m_nServerVersionMajor(0),
      m_nServerVersionMinor(0),
      m_nServerVersionBuild(0),
      m_nServerNtlmRevision(0),
      m_avPairs(10) {
  Init();
}

void TavNtlmV2Auth::Init() {
  m_sUserNameW.Empty();
  m_sDomainW.Empty();
  m_sPasswordW.Empty();
  m_arrServerChallenge.RemoveAll();
  m_sTargetNameW.Empty();
  m_arrSavedNegotiate.RemoveAll();
  m_arrSavedChallenge.RemoveAll();
  m_nServerFlags = 0;
  m_nServerVersionMajor = 0;
  m_nServerVersionMinor = 0;
  m_nServerVersionBuild = 0;
  m_nServerNtlmRevision = 0;
}

void TavNtlmV2Auth::PutSignature(unsigned char*& p) {
  std::memcpy(p, kSignature, 8);
  p += 8;
}

void TavNtlmV2Auth::PutFieldDescriptor(uint32_t nLength, uint32_t nOffset, unsigned char*& p) {
  tav_poke_num_LE(static_cast<uint16_t>(nLength), p);
  tav_poke_num_LE(static_cast<uint16_t>(nLength), p + 2);
  tav_poke_num_LE(nOffset, p + 4);
  p += 8;
}

void TavNtlmV2Auth::PutVersion(unsigned char*& p) {
  p[0] = 10;
  p[1] = 0;
  tav_poke_num_LE(static_cast<uint16_t>(19041), p + 2);
  p[4] = p[5] = p[6] = 0;
  p[7] = 15;
  p += 8;
}

void TavNtlmV2Auth::GetNegotiateMessage(uint32_t nExtraFlags, Bytes& arrOut) {
  unsigned char msg[kTavNtlmNegotiateSize] = {};
  unsigned char* p = msg;
  PutSignature(p);
  tav_poke_num_LE(static_cast<uint32_t>(1), p);
  tav_poke_num_LE(kTavNtlmV2Flags | nExtraFlags, p + 4);
  p += 8;
  PutFieldDescriptor(0, 0, p);
  PutFieldDescriptor(0, 0, p);
  PutVersion(p);
  Assign(arrOut, msg, sizeof msg);
  m_arrSavedNegotiate.Copy(arrOut);
}

bool TavNtlmV2Auth::ParseChallengeHeader(const Bytes& arrIn, uint32_t& nServerFlags,
                                         uint32_t& nTargetNameLen, uint32_t& nTargetNameOffset,
                                         uint32_t& nTargetInfoLen, uint32_t& nTargetInfoOffset,
                                         uint32_t& nHeaderSize, TAV::CStringT<char>& sErr) {
  if (arrIn.GetCount() < static_cast<size_t>(kTavNtlmChallengeHeaderSize)) {
    sErr.Format("input too small (expected >= %d bytes, got %d", kTavNtlmChallengeHeaderSize,
                arrIn.GetSize());
    return false;
  }
  const unsigned char* p = arrIn.GetData();
  if (p[7] != 0) {
    sErr = "no zero terminator in signature";
    return false;
  }
  if (std::memcmp(p, kSignature, 7) != 0) {
    sErr.Format("bad signature (%s)",
                TAV::CStringT<char>(reinterpret_cast<const char*>(p), 7).GetRawString());
    return false;
  }
  uint32_t nType = tav_peek_num_LE<uint32_t>(p + 8);
  if (nType != 2) {
    sErr.Format("bad MessageType (%d)", static_cast<int>(nType));
    return false;
  }
  nTargetNameLen = tav_peek_num_LE<uint16_t>(p + 12);
  nTargetNameOffset = tav_peek_num_LE<uint32_t>(p + 16);
  nServerFlags = tav_peek_num_LE<uint32_t>(p + 20);
  nTargetInfoLen = tav_peek_num_LE<uint16_t>(p + 40);
  nTargetInfoOffset = tav_peek_num_LE<uint32_t>(p + 44);
  nHeaderSize = kTavNtlmChallengeHeaderSize;
  return true;
}

bool TavNtlmV2Auth::ParseAVPairs(const unsigned char* pBytes, uint16_t nLength,
                                 TAV::CStringT<char>& sErr) {
  uint32_t p = 0;
  const uint32_t nLen = nLength;
  while (p < nLen) {
    if (!(p + 2 < nLen)) {
      sErr = "unexpected buffer end before AVPair::AvId";
      return false;
    }
    uint16_t nId = tav_peek_num_LE<uint16_t>(pBytes + p);
    p += 2;
    if (nId == 0) return true;
    if (!(p + 2 < nLen)) {
      sErr = "unexpected buffer end before AVPair::AvLen";
      return false;
    }
    uint32_t nAvLen = tav_peek_num_LE<uint16_t>(pBytes + p);
    p += 2;
    if (!(p + nAvLen < nLen)) {
      sErr = "unexpected buffer end before AVPair::Value";
      return false;
    }
    const unsigned char* v = pBytes + p;
    TavNtlmAVPair pair;
    pair.m_nAvId = nId;
    switch (nId) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 9:
        pair.m_sValueW = ReadUtf16(v, nAvLen);
        break;
      case 6:
        // A value shorter than its number reads its missing bytes as zero.
        pair.m_nFlags = tav_peek_num_LE<uint32_t>(v, nAvLen < 4 ? static_cast<int>(nAvLen) : 4);
        break;
      case 7: {
        int nLow = nAvLen < 4 ? static_cast<int>(nAvLen) : 4;
        int nHigh = nAvLen <= 4 ? 0 : (nAvLen < 8 ? static_cast<int>(nAvLen) - 4 : 4);
        pair.m_ftTimeStamp.dwLowDateTime = nLow > 0 ? tav_peek_num_LE<uint32_t>(v, nLow) : 0;
        pair.m_ftTimeStamp.dwHighDateTime = nHigh > 0 ? tav_peek_num_LE<uint32_t>(v + 4, nHigh) : 0;
        break;
      }
      case 8:
      case 10:
        Assign(pair.m_arrBytes, v, nAvLen);
        break;
      default:
        sErr.Format("bad AVPair::AvId %d", static_cast<int>(nId));
        return false;
    }
    m_avPairs.AddTail(pair);
    p += nAvLen;
  }
  return true;
}

bool TavNtlmV2Auth::ParseChallengeMessage(const Bytes& arrIn, TAV::CStringT<char>& sErr) {
  m_arrSavedChallenge.Copy(arrIn);
  m_arrServerChallenge.RemoveAll();
  m_nServerVersionMajor = m_nServerVersionMinor = m_nServerNtlmRevision = 0;
  m_nServerVersionBuild = 0;
  m_sTargetNameW.Empty();
  m_avPairs.RemoveAll();

  uint32_t nFlags = 0, nNameLen = 0, nNameOff = 0, nInfoLen = 0, nInfoOff = 0, nHeader = 0;
  if (!ParseChallengeHeader(arrIn, nFlags, nNameLen, nNameOff, nInfoLen, nInfoOff, nHeader, sErr))
    return false;
  const unsigned char* p = arrIn.GetData();
  const uint64_t nSize = arrIn.GetCount();
  m_nServerFlags = nFlags;
  if (nFlags & kTavNtlmFlagRequestTarget) {
    if (!(nNameOff < nSize)) {
      sErr = "bad TargetNameBufferOffset: out of response bounds";
      return false;
    }
    if (static_cast<uint64_t>(nNameOff) + nNameLen > nSize) {
      sErr = "bad TargetNameLength";
      return false;
    }
  }
  if (nFlags & kTavNtlmFlagTargetInfo) {
    if (nInfoOff < nHeader) {
      sErr = "bad TargetInfoBufferOffset: overlaps header";
      return false;
    }
    if (!(nInfoOff < nSize)) {
      sErr = "bad TargetInfoBufferOffset";
      return false;
    }
    if (static_cast<uint64_t>(nInfoOff) + nInfoLen > nSize) {
      sErr = "bad TargetInfoLength";
      return false;
    }
    if (!ParseAVPairs(p + nInfoOff, static_cast<uint16_t>(nInfoLen), sErr)) {
      m_avPairs.RemoveAll();
      return false;
    }
  }
  if (nFlags & kTavNtlmFlagRequestTarget) m_sTargetNameW = ReadUtf16(p + nNameOff, nNameLen);
  Assign(m_arrServerChallenge, p + 24, 8);
  m_nServerVersionMajor = p[48];
  m_nServerVersionMinor = p[49];
  m_nServerVersionBuild = tav_peek_num_LE<uint16_t>(p + 50);
  m_nServerNtlmRevision = p[55];
  return true;
}

bool TavNtlmV2Auth::GenerateNonces(Bytes& arrClientChallenge, Bytes& arrExportedKey,
                                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  arrClientChallenge.SetCount(8);
  arrExportedKey.SetCount(16);
  TAV::CStringT<char> sInit;
  if (!OpenSSL_Init_Global(err, sInit)) {
    sErr = "openssl init failed: " + sInit;
    return false;
  }
  if (!TavGenerateRandomBytes(arrClientChallenge.GetData(), 8, err, sErr)) return false;
  if (!TavGenerateRandomBytes(arrExportedKey.GetData(), 16, err, sErr)) return false;
  return true;
}

bool TavNtlmV2Auth::PutStringUTF16LE(const TAV::CStringT<char16_t>& s, Bytes& arrOut,
                                     TAV::CStringT<char>& sErr) {
  arrOut.RemoveAll();
  if (s.IsEmpty()) return true;
  EnTavUtfConversionResult eRes = EnTavUtfConversionResult(0);
  int nErrPos = -1;
  int n = TavWCharToUtf16LE(s.GetRawString(), s.GetLength(), nullptr, 0, &eRes, &nErrPos, 0);
  if (n < 0) {
    sErr = "bad UTF-16 LE size";
    return false;
  }
  if (nErrPos >= 0 || eRes != EnTavUtfConversionResult(0)) {
    sErr.Format("failed to convert to UTF-16 LE (nSourceErrorPos=%d)", nErrPos);
    return false;
  }
  if (n == 0) return true;
  TAV::CTavArray<char16_t> units;
  units.SetCount(static_cast<size_t>(n) + 1);
  nErrPos = -1;
  int nDone = TavWCharToUtf16LE(s.GetRawString(), s.GetLength(), units.GetData(), n + 1, &eRes,
                                &nErrPos, 0);
  if (nDone != n || nErrPos >= 0 || eRes != EnTavUtfConversionResult(0)) {
    sErr.Format("failed to convert to UTF-16 LE (nSourceErrorPos=%d)", nErrPos);
    return false;
  }
  // The units are little-endian in memory already; copy their bytes.
  arrOut.SetCount(static_cast<size_t>(n) * 2);
  std::memcpy(arrOut.GetData(), units.GetData(), static_cast<size_t>(n) * 2);
  return true;
}

bool TavNtlmV2Auth::ComputeNTOWFv2(unsigned char* pOut, TAV::CStringT<char>& sErr) const {
  Bytes arrPwd, arrText;
  TAV::CStringT<char> sInner;
  if (!PutStringUTF16LE(m_sPasswordW, arrPwd, sInner)) {
    sErr = "NTOWFv2 Password: " + sInner;
    return false;
  }
  unsigned char hash[16];
  bool bMd4 =
      TavMd4HashAsBin(arrPwd.GetData(), static_cast<unsigned int>(arrPwd.GetCount()), hash, sInner);
  Cleanse(arrPwd);
  if (!bMd4) {
    TAV_ASSERT_EX(false, 0, "MD4", 1);
    sErr = "failed to compute MD4(Password)";
    return false;
  }
  TAV::CStringT<char16_t> sUserDomain = m_sUserNameW;
  sUserDomain.MakeUpper();
  sUserDomain += m_sDomainW;
  if (!PutStringUTF16LE(sUserDomain, arrText, sInner)) {
    OPENSSL_cleanse(hash, sizeof hash);
    sErr = "NTOWFv2 UsernameDomain: " + sInner;
    return false;
  }
  uint32_t n = TavMd5Hmac(hash, sizeof hash, arrText.GetData(),
                          static_cast<uint32_t>(arrText.GetCount()), pOut);
  OPENSSL_cleanse(hash, sizeof hash);
  if (n != 16) {
    TAV_ASSERT_EX(false, 0, "HMAC_MD5", 1);
    sErr = "failed to compute HMAC_MD5";
    return false;
  }
  return true;
}

void TavNtlmV2Auth::CompleteAVPairs() {
  const uint32_t nFlags = (m_nServerFlags & kTavNtlmFlagAlwaysSign) ? 0x00000002 : 0;
  bool bHaveFlags = false, bHaveTime = false;
  for (__POSITION* pos = m_avPairs.GetHeadPosition(); pos != nullptr;) {
    TavNtlmAVPair& pair = m_avPairs.GetNext(pos);
    if (pair.m_nAvId == 6) {
      pair.m_nFlags = nFlags;
      bHaveFlags = true;
    } else if (pair.m_nAvId == 7) {
      bHaveTime = true;
    }
  }
  if (!bHaveFlags) {
    TavNtlmAVPair pair;
    pair.m_nAvId = 6;
    pair.m_nFlags = nFlags;
    m_avPairs.AddTail(pair);
  }
  if (!bHaveTime) {
    TavNtlmAVPair pair;
    pair.m_nAvId = 7;
    pair.m_ftTimeStamp = UnixTimeToFileTime(CTime::GetCurrentTime().GetTime());
    m_avPairs.AddTail(pair);
  }
}

bool TavNtlmV2Auth::PutAVPairs(Bytes& arrOut, TAV::CStringT<char>& sErr) const {
  int nTotal = 0, nIndex = 0;
  for (__POSITION* pos = m_avPairs.GetHeadPosition(); pos != nullptr; nIndex++) {
    int n = m_avPairs.GetNext(pos).GetBufferSize();
    if (n == 0) {
      sErr.Format("failed to compute buffer size for pair %d", nIndex);
      return false;
    }
    nTotal += n;
  }
  arrOut.RemoveAll();
  arrOut.SetCount(static_cast<size_t>(nTotal) + 4);
  int nWritten = 0;
  nIndex = 0;
  for (__POSITION* pos = m_avPairs.GetHeadPosition(); pos != nullptr; nIndex++) {
    const TavNtlmAVPair& pair = m_avPairs.GetNext(pos);
    if (nWritten + pair.GetBufferSize() > nTotal) break;  // sizes changed under us
    int n = pair.Write(arrOut.GetData() + nWritten);
    if (n == 0) {
      sErr.Format("failed to write pair %d", nIndex);
      return false;
    }
    nWritten += n;
  }
  std::memset(arrOut.GetData() + nWritten, 0, 4);
  if (nWritten + 4 != static_cast<int>(arrOut.GetCount())) {
    sErr.Format("write size mismatch (expected %d got %d)", arrOut.GetSize(), nWritten + 4);
    return false;
  }
  return true;
}

bool TavNtlmV2Auth::ComputeTemp(Bytes& arrTemp, FILETIME& ftTimeStamp,
                                TAV::CStringT<char>& sErr) const {
  ftTimeStamp = FILETIME{0, 0};
  for (__POSITION* pos = m_avPairs.GetHeadPosition(); pos != nullptr;) {
    const TavNtlmAVPair& pair = m_avPairs.GetNext(pos);
    if (pair.m_nAvId == 7) {
      ftTimeStamp = pair.m_ftTimeStamp;
      break;
    }
  }
  Bytes arrPairs;
  TAV::CStringT<char> sInner;
  if (!PutAVPairs(arrPairs, sInner)) {
    sErr = "failed to serialize AVPairs" + sInner;
    return false;
  }
  unsigned char head[28] = {};
  head[0] = 1;
  head[1] = 1;
  tav_poke_num_LE(ftTimeStamp.dwLowDateTime, head + 8);
  tav_poke_num_LE(ftTimeStamp.dwHighDateTime, head + 12);
  if (m_arrClientChallenge.GetCount() >= 8)
    std::memcpy(head + 16, m_arrClientChallenge.GetData(), 8);
  Assign(arrTemp, head, sizeof head);
  Append(arrTemp, arrPairs);
  const unsigned char zero[4] = {};
  Append(arrTemp, zero, 4);
  return true;
}

void TavNtlmV2Auth::PutAuthenticateHeader(bool bAnonymous, uint32_t nPayloadOffset,
                                          const Bytes& arrLm, const Bytes& arrNt,
                                          const Bytes& arrDomain, const Bytes& arrUser,
                                          const Bytes& arrWorkstation, const Bytes& arrEncryptedKey,
                                          Bytes& arrHeader) {
  arrHeader.RemoveAll();
  arrHeader.SetCount(kTavNtlmAuthenticateHeaderSize);
  std::memset(arrHeader.GetData(), 0, kTavNtlmAuthenticateHeaderSize);
  unsigned char* p = arrHeader.GetData();
  PutSignature(p);
  tav_poke_num_LE(static_cast<uint32_t>(3), p);
  p += 4;
  uint32_t nOffset = nPayloadOffset;
  PutFieldDescriptor(static_cast<uint32_t>(arrLm.GetCount()), nOffset, p);
  nOffset += static_cast<uint32_t>(arrLm.GetCount());
  if (bAnonymous) {
    PutFieldDescriptor(0, 0, p);
  } else {
    PutFieldDescriptor(static_cast<uint32_t>(arrNt.GetCount()), nOffset, p);
  }
  nOffset += static_cast<uint32_t>(arrNt.GetCount());
  PutFieldDescriptor(static_cast<uint32_t>(arrDomain.GetCount()), nOffset, p);
  nOffset += static_cast<uint32_t>(arrDomain.GetCount());
  PutFieldDescriptor(static_cast<uint32_t>(arrUser.GetCount()), nOffset, p);
  nOffset += static_cast<uint32_t>(arrUser.GetCount());
  PutFieldDescriptor(static_cast<uint32_t>(arrWorkstation.GetCount()), nOffset, p);
  nOffset += static_cast<uint32_t>(arrWorkstation.GetCount());
  PutFieldDescriptor(static_cast<uint32_t>(arrEncryptedKey.GetCount()), nOffset, p);
  tav_poke_num_LE(kTavNtlmV2Flags, p);
  p += 4;
  PutVersion(p);
  // The MIC (16 bytes at offset 72) stays zero until it is computed.
}

bool TavNtlmV2Auth::ComputeMIC(const Bytes& arrMessage, int nHeaderSize, unsigned char* pMic,
                               TAV::CStringT<char>& sErr) const {
  if (nHeaderSize < kTavNtlmMicOffset + 16 || arrMessage.GetSize() < nHeaderSize ||
      m_arrExportedSessionKey.IsEmpty()) {
    TAV_ASSERT_EX(false, 0, "MIC input", 0);
    sErr = "failed to compute MIC: ";
    return false;
  }
  Bytes arrAll;
  Append(arrAll, m_arrSavedNegotiate);
  Append(arrAll, m_arrSavedChallenge);
  size_t nAt = arrAll.GetCount();
  Append(arrAll, arrMessage);
  std::memset(arrAll.GetData() + nAt + kTavNtlmMicOffset, 0, 16);
  uint32_t n = TavMd5Hmac(m_arrExportedSessionKey.GetData(),
                          static_cast<uint32_t>(m_arrExportedSessionKey.GetCount()),
                          arrAll.GetData(), static_cast<uint32_t>(arrAll.GetCount()), pMic);
  if (n != 16) {
    TAV_ASSERT_EX(false, 0, "HMAC_MD5 MIC", 0);
    sErr = "failed to compute MIC: ";
    return false;
  }
  return true;
}

bool TavNtlmV2Auth::ComputeResponse(const unsigned char* pNtowf, const Bytes& arrTemp,
                                    unsigned char* pProof, Bytes& arrEncryptedKey,
                                    TAV::CStringT<char>& sErr) {
  // NTProofStr = HMAC-MD5(NTOWFv2, ServerChallenge | temp).
  Bytes arrProofIn;
  Append(arrProofIn, m_arrServerChallenge);
  Append(arrProofIn, arrTemp);
  if (TavMd5Hmac(pNtowf, 16, arrProofIn.GetData(), static_cast<uint32_t>(arrProofIn.GetCount()),
                 pProof) != 16) {
    TAV_ASSERT_EX(false, 0, "NTProofStr", 1);
    sErr = "failed to compute NTProofStr";
    return false;
  }
  // SessionBaseKey = HMAC-MD5(NTOWFv2, NTProofStr), the key exchange key.
  unsigned char baseKey[16];
  if (TavMd5Hmac(pNtowf, 16, pProof, 16, baseKey) != 16) {
    TAV_ASSERT_EX(false, 0, "KeyExchangeKey", 1);
    sErr = "failed to compute KeyExchangeKey";
    return false;
  }
  Assign(m_arrSessionBaseKey, baseKey, 16);
  OPENSSL_cleanse(baseKey, sizeof baseKey);
  arrEncryptedKey.Copy(m_arrExportedSessionKey);
  TAV::CStringT<char> sInner;
  if (!QzEncryptDecryptRC4(m_arrSessionBaseKey, arrEncryptedKey, sInner)) {
    sErr = "failed to compute ExportedSessionKey: " + sInner;
    return false;
  }
  return true;
}

bool TavNtlmV2Auth::GetAuthenticateMessage(Bytes& arrOut, TAV::CStringT<char>& sErr) {
  if (m_arrServerChallenge.IsEmpty()) {
    sErr = "empty server challenge";
    return false;
  }
  if (m_arrSavedNegotiate.IsEmpty()) {
    sErr = "empty previous NEGOTIATE_MESSAGE";
    return false;
  }
  if (m_arrSavedChallenge.IsEmpty()) {
    sErr = "empty previous CHALLENGE_MESSAGE";
    return false;
  }
  Bytes arrChallenge, arrKey;
  TavTermErr err;
  TAV::CStringT<char> sInner;
  if (!GenerateNonces(arrChallenge, arrKey, err, sInner)) {
    sErr = "failed to generate nonces: " + sInner;
    return false;
  }
  bool bOk =
      GetAuthenticateMessageWithNonces(arrChallenge.GetData(), arrKey.GetData(), arrOut, sErr);
  Cleanse(arrKey);
  return bOk;
}

bool TavNtlmV2Auth::GetAuthenticateMessageWithNonces(const unsigned char* pClientChallenge,
                                                     const unsigned char* pExportedKey,
                                                     Bytes& arrOut, TAV::CStringT<char>& sErr) {
  if (m_arrServerChallenge.IsEmpty()) {
    sErr = "empty server challenge";
    return false;
  }
  if (m_arrSavedNegotiate.IsEmpty()) {
    sErr = "empty previous NEGOTIATE_MESSAGE";
    return false;
  }
  if (m_arrSavedChallenge.IsEmpty()) {
    sErr = "empty previous CHALLENGE_MESSAGE";
    return false;
  }
  const bool bAnonymous = m_sUserNameW.IsEmpty() && m_sPasswordW.IsEmpty();
  Assign(m_arrClientChallenge, pClientChallenge, 8);
  Assign(m_arrExportedSessionKey, pExportedKey, 16);

  unsigned char ntowf[16];
  TAV::CStringT<char> sInner;
  if (!ComputeNTOWFv2(ntowf, sInner)) {
    sErr = "failed to compute NTOWFv2: " + sInner;
    return false;
  }
  CompleteAVPairs();
  Bytes arrTemp;
  FILETIME ftTime;
  if (!ComputeTemp(arrTemp, ftTime, sErr)) {
    OPENSSL_cleanse(ntowf, sizeof ntowf);
    return false;
  }
  unsigned char proof[16];
  Bytes arrEncryptedKey;
  bool bResponse = ComputeResponse(ntowf, arrTemp, proof, arrEncryptedKey, sErr);
  OPENSSL_cleanse(ntowf, sizeof ntowf);
  if (!bResponse) return false;

  Bytes arrLm, arrNt, arrDomain, arrUser, arrWorkstation;
  arrLm.SetCount(24);
  std::memset(arrLm.GetData(), 0, 24);
  if (!bAnonymous) {
    Append(arrNt, proof, 16);
    Append(arrNt, arrTemp);
    if (!PutStringUTF16LE(m_sDomainW, arrDomain, sInner)) {
      sErr = "failed to pack DomainName: " + sInner;
      return false;
    }
  }
  if (!PutStringUTF16LE(m_sUserNameW, arrUser, sInner)) {
    sErr = "failed to pack UserName: " + sInner;
    return false;
  }
  if (!PutStringUTF16LE(GfUtf8ToUnicode(QzGetComputerName()), arrWorkstation, sInner)) {
    sErr = "failed to pack Workstation: " + sInner;
    return false;
  }
  Bytes arrMessage;
  PutAuthenticateHeader(bAnonymous, kTavNtlmAuthenticateHeaderSize, arrLm, arrNt, arrDomain,
                        arrUser, arrWorkstation, arrEncryptedKey, arrMessage);
  Append(arrMessage, arrLm);
  Append(arrMessage, arrNt);
  Append(arrMessage, arrDomain);
  Append(arrMessage, arrUser);
  Append(arrMessage, arrWorkstation);
  Append(arrMessage, arrEncryptedKey);
  unsigned char mic[16];
  if (!ComputeMIC(arrMessage, kTavNtlmAuthenticateHeaderSize, mic, sErr)) return false;
  std::memcpy(arrMessage.GetData() + kTavNtlmMicOffset, mic, 16);
  arrOut.Copy(arrMessage);
  return true;
}

// ---------------------------------------------------------------------------
// NTLMv1

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace {

void DesEncrypt8(const unsigned char* pKey7, const unsigned char* pIn, unsigned char* pOut) {
  unsigned char key[8];
  GetDESKey(pKey7, key);
  DES_cblock cb;
  std::memcpy(cb, key, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&cb, &ks);
  DES_cblock in, out;
  std::memcpy(in, pIn, 8);
  DES_ecb_encrypt(&in, &out, &ks, DES_ENCRYPT);
  std::memcpy(pOut, out, 8);
  OPENSSL_cleanse(&ks, sizeof ks);
  OPENSSL_cleanse(cb, sizeof cb);
  OPENSSL_cleanse(key, sizeof key);
}

}  // namespace

void GetDESKey(const unsigned char* pIn, unsigned char* pOut) {
  pOut[0] = pIn[0];
  for (int i = 1; i < 7; ++i)
    pOut[i] = static_cast<unsigned char>((pIn[i - 1] << (8 - i)) | (pIn[i] >> i));
  pOut[7] = static_cast<unsigned char>(pIn[6] << 1);
  DES_cblock cb;
  std::memcpy(cb, pOut, 8);
  DES_set_odd_parity(&cb);
  std::memcpy(pOut, cb, 8);
}

bool GetMD4Hash(const TAV::CStringT<char16_t>& sPassword, unsigned char* pOut) {
  if (!pOut) return false;
  int n = sPassword.GetLength();
  if (n > 1023) n = 1023;
  TAV::CTavArray<unsigned char> arr;
  arr.SetCount(static_cast<size_t>(n) * 2);
  const char16_t* p = sPassword.GetRawString();
  for (int i = 0; i < n; ++i) {
    arr[static_cast<size_t>(i) * 2] = static_cast<unsigned char>(p[i] & 0xFF);
    arr[static_cast<size_t>(i) * 2 + 1] = static_cast<unsigned char>(p[i] >> 8);
  }
  TAV::CStringT<char> sErr;
  static const unsigned char kEmpty = 0;
  bool b = TavMd4HashAsBin(n ? arr.GetData() : &kEmpty, static_cast<unsigned int>(n) * 2, pOut,
                           sErr);
  if (n) OPENSSL_cleanse(arr.GetData(), arr.GetCount());
  return b;
}

bool GetLmHash(const TAV::CStringT<char16_t>& sPassword, unsigned char* pOut) {
  if (!pOut || sPassword.GetLength() > 14) return false;
  TAV::CStringT<char> s = GfUnicodeToUtf8(sPassword);
  unsigned char pw[14] = {};
  for (int i = 0; i < 14 && i < s.GetLength() && s.GetRawString()[i]; ++i) {
    char c = s.GetRawString()[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    pw[i] = static_cast<unsigned char>(c);
  }
  static const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  DesEncrypt8(pw, kMagic, pOut);
  DesEncrypt8(pw + 7, kMagic, pOut + 8);
  OPENSSL_cleanse(pw, sizeof pw);
  return true;
}

bool GetLmResp(const unsigned char* pHash, const unsigned char* pChallenge, unsigned char* pOut) {
  if (!pHash || !pChallenge || !pOut) return false;
  unsigned char k[21] = {};
  std::memcpy(k, pHash, 16);
  DesEncrypt8(k, pChallenge, pOut);
  DesEncrypt8(k + 7, pChallenge, pOut + 8);
  DesEncrypt8(k + 14, pChallenge, pOut + 16);
  OPENSSL_cleanse(k, sizeof k);
  return true;
}

#pragma GCC diagnostic pop

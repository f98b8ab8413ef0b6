// tav-compat.cpp: the variant test, local time and dates, CRC-16 and the
// date-keyed scrambler.
//
// The scrambler derives, for a local date D ("%Y%m%d") and the secret word
// W, a tag MD5("tag:" D W) and a key MD5("key:" D W); the text is XORed with
// the key stream MD5(key, block number) block by block. The server side
// uses the same derivation, so neither may change.
#include "portable/core/tav-compat.h"

#include <sys/time.h>

#include <cstring>

#include "portable/core/tav-core-crypto.h"
#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"

namespace {

const char kDefaultSecretWord[] = "Zemo-dml-scramble-1";
TAV::CStringT<char> g_sSecretWord;

const TAV::CStringT<char>& SecretWord() {
  static const TAV::CStringT<char> sDefault(kDefaultSecretWord);
  return g_sSecretWord.IsEmpty() ? sDefault : g_sSecretWord;
}

// The reflected CRC-16/ARC table, made once.
struct Crc16Table {
  unsigned short a[256];
  Crc16Table() {
    for (unsigned int i = 0; i < 256; ++i) {
      unsigned int c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xA001 : c >> 1;
      a[i] = static_cast<unsigned short>(c);
    }
  }
};
const Crc16Table crc16_lookup;

// The local date `nDays` from today as "%Y%m%d".
TAV::CStringT<char> LocalDay(int nDays) {
  const time_t now = time(nullptr);
  struct tm tmNow = {};
  localtime_r(&now, &tmNow);
  tmNow.tm_mday += nDays;
  tmNow.tm_hour = 12;  // away from daylight-saving changes
  tmNow.tm_isdst = -1;
  const time_t t = mktime(&tmNow);
  struct tm tmDay = {};
  localtime_r(&t, &tmDay);
  char sz[16] = {};
  strftime(sz, sizeof sz, "%Y%m%d", &tmDay);
  return TAV::CStringT<char>(sz);
}

bool Md5Of(const TAV::CStringT<char>& s, unsigned char* pDigest, TAV::CStringT<char>& sErr) {
  return TavCoreMd5(s.GetRawString(), static_cast<unsigned int>(s.GetLength()), pDigest, sErr);
}

// The tag and key of a date.
bool DayKeys(const TAV::CStringT<char>& sDay, unsigned char* pTag, unsigned char* pKey,
             TAV::CStringT<char>& sErr) {
  return Md5Of("tag:" + sDay + SecretWord(), pTag, sErr) &&
         Md5Of("key:" + sDay + SecretWord(), pKey, sErr);
}

// XORs `nLen` bytes with the key stream of `pKey`.
bool Transform(unsigned char* p, int nLen, const unsigned char* pKey, TAV::CStringT<char>& sErr) {
  for (int iBlock = 0; iBlock * 16 < nLen; ++iBlock) {
    unsigned char seed[20];
    memcpy(seed, pKey, 16);
    const uint32_t n = static_cast<uint32_t>(iBlock);
    seed[16] = static_cast<unsigned char>(n >> 24);
    seed[17] = static_cast<unsigned char>(n >> 16);
    seed[18] = static_cast<unsigned char>(n >> 8);
    seed[19] = static_cast<unsigned char>(n);
    unsigned char stream[16];
    if (!TavCoreMd5(seed, sizeof seed, stream, sErr)) return false;
    for (int k = 0; k < 16 && iBlock * 16 + k < nLen; ++k) p[iBlock * 16 + k] ^= stream[k];
  }
  return true;
}

// The key of the day whose tag starts `pBlock`, trying tomorrow back to
// five days ago.
bool FindDayKey(const unsigned char* pBlock, unsigned char* pKey, TAV::CStringT<char>& sErr) {
  for (int nDay = 1; nDay >= -5; --nDay) {
    unsigned char tag[16];
    TAV::CStringT<char> sDigestErr;
    if (!DayKeys(LocalDay(nDay), tag, pKey, sDigestErr)) {
      sErr = "Bad MD5 hash: ";
      return false;
    }
    if (memcmp(tag, pBlock, 16) == 0) return true;
  }
  sErr = "Decode: cannot find pattern";
  return false;
}

}  // namespace

CComBSTR::CComBSTR(const char* pszUtf8) : m_str(GfUtf8ToUnicode(pszUtf8)) {}

bool TavVariantIsTrue(const CComVariant* pVariant) {
  if (pVariant == nullptr) return false;
  if (pVariant->m_nKind == CComVariant::kValue) return pVariant->m_nValue != 0;
  if (pVariant->m_nKind != CComVariant::kText) return false;
  const char16_t* psz = pVariant->m_sText.GetRawString();
  return psz != nullptr && (tav_wcsicmp(psz, u"true") == 0 || tav_wcsicmp(psz, u"t") == 0);
}

void GetLocalTime(SYSTEMTIME* pTime) {
  if (pTime == nullptr) return;
  memset(pTime, 0, sizeof *pTime);
  struct timeval tv = {};
  gettimeofday(&tv, nullptr);
  const time_t t = tv.tv_sec;
  struct tm tmLocal = {};
  if (localtime_r(&t, &tmLocal) == nullptr) return;
  pTime->wYear = static_cast<uint16_t>(tmLocal.tm_year + 1900);
  pTime->wMonth = static_cast<uint16_t>(tmLocal.tm_mon + 1);
  pTime->wDayOfWeek = static_cast<uint16_t>(tmLocal.tm_wday);
  pTime->wDay = static_cast<uint16_t>(tmLocal.tm_mday);
  pTime->wHour = static_cast<uint16_t>(tmLocal.tm_hour);
  pTime->wMinute = static_cast<uint16_t>(tmLocal.tm_min);
  pTime->wSecond = static_cast<uint16_t>(tmLocal.tm_sec);
  pTime->wMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
}

time_t TavDateWithYearMonthDay(int nYear, int nMonth, int nDay) {
  struct tm tmDay = {};
  tmDay.tm_year = nYear - 1900;
  tmDay.tm_mon = nMonth - 1;
  tmDay.tm_mday = nDay;
  tmDay.tm_isdst = -1;
  return mktime(&tmDay);
}

bool TavDateComponents(time_t t, struct tm& tmOut) { return localtime_r(&t, &tmOut) != nullptr; }

unsigned short crc16_update_block(const void* pData, int nLength, unsigned short nCrc) {
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  for (int i = 0; i < nLength; ++i) {
    nCrc = static_cast<unsigned short>((nCrc >> 8) ^ crc16_lookup.a[(nCrc ^ p[i]) & 0xFF]);
  }
  return nCrc;
}

void TavSetDmlSecretWord(const TAV::CStringT<char>& sWord) { g_sSecretWord = sWord; }

bool dml_encode(TAV::CStringT<char> sPlain, TAV::CStringT<char>& sEncoded,
                TAV::CStringT<char>& sErr) {
  const int n = sPlain.GetLength();
  TAV::CStringT<char> sBlock;
  unsigned char* p = reinterpret_cast<unsigned char*>(sBlock.GetBufferSetLength(n + 32));
  unsigned char key[16];
  if (p == nullptr || !DayKeys(LocalDay(0), p, key, sErr) || !Md5Of(sPlain, p + 16, sErr)) {
    return false;
  }
  memcpy(p + 32, sPlain.GetRawString(), static_cast<size_t>(n));
  if (!Transform(p + 32, n, key, sErr)) return false;
  sEncoded = TavCoreBase64Encode(p, n + 32, false);
  return true;
}

bool dml_decode(const TAV::CStringT<char>& sEncoded, TAV::CStringT<char>& sPlain,
                TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sBlock;
  if (!TavCoreBase64Decode(sEncoded.GetRawString(), sEncoded.GetLength(), sBlock) ||
      sBlock.GetLength() < 32) {
    sErr = "Decode: cannot decode received from server or string too short: ";
    return false;
  }
  unsigned char* p =
      reinterpret_cast<unsigned char*>(sBlock.GetBufferSetLength(sBlock.GetLength()));
  unsigned char key[16];
  if (!FindDayKey(p, key, sErr)) return false;
  const int n = sBlock.GetLength() - 32;
  unsigned char digest[16];
  TAV::CStringT<char> sDigestErr;
  if (!Transform(p + 32, n, key, sDigestErr)) {
    sErr = "Bad MD5 hash: ";
    return false;
  }
  const TAV::CStringT<char> sText(reinterpret_cast<const char*>(p + 32), n);
  if (!Md5Of(sText, digest, sDigestErr)) {
    sErr = "Bad MD5 hash2: ";
    return false;
  }
  if (memcmp(digest, p + 16, 16) != 0) {
    sErr = "Bad compare CRC: ";
    return false;
  }
  sPlain = sText;
  return true;
}

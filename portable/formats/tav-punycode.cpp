// tav-punycode.cpp: Punycode labels (RFC 3492) and the "xn--" form of
// domain names and URL hosts.
#include "portable/formats/tav-punycode.h"

#include <cstring>
#include <vector>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

constexpr int kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr int kInitialBias = 72, kInitialN = 128;
constexpr long long kMaxInt = 2147483647;

int DigitValue(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

bool IsBasicLabelChar(unsigned c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

int Threshold(int k, int nBias) {
  if (k <= nBias) return kTMin;
  if (k >= nBias + kTMax) return kTMax;
  return k - nBias;
}

bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// Code points to UTF-16.
CWStr ToUtf16(const std::vector<long long>& points) {
  CWStr s;
  for (long long cp : points) {
    if (cp >= 0x10000) {
      s.AppendChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      s.AppendChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      s.AppendChar(static_cast<char16_t>(cp));
    }
  }
  return s;
}

// Reads one delta at `pos` into `i`; `bEnd` is set when the delta's first
// character has no digit value (the end of decoding).
bool ReadDelta(const char* pch, int nLength, int& pos, long long& i, int nBias, bool& bEnd,
               TavTermErr& err, CStr& sErr) {
  long long w = 1;
  for (int k = kBase;; k += kBase) {
    if (pos >= nLength) return Fail(err, sErr, "Punycode decoding error: incomplete string");
    const int nDigit = DigitValue(static_cast<unsigned char>(pch[pos]));
    if (nDigit < 0) {
      if (k == kBase) {
        bEnd = true;
        return true;
      }
      return Fail(err, sErr, "Punycode decoding error: bad digit");
    }
    pos++;
    if (nDigit * w > kMaxInt - i)
      return Fail(err, sErr, "Punycode decoding error: integer overflow");
    i += nDigit * w;
    const int t = Threshold(k, nBias);
    if (nDigit < t) return true;
    if (w > kMaxInt / (kBase - t))
      return Fail(err, sErr, "Punycode decoding error: integer overflow");
    w *= kBase - t;
  }
}

}  // namespace

unsigned _adapt_bias(unsigned long long nDelta, unsigned long long nNumPoints, bool bFirstTime) {
  nDelta = bFirstTime ? nDelta / kDamp : nDelta / 2;
  nDelta += nDelta / nNumPoints;
  unsigned k = 0;
  while (nDelta > ((kBase - kTMin) * kTMax) / 2) {
    nDelta /= kBase - kTMin;
    k += kBase;
  }
  return static_cast<unsigned>(k + (kBase - kTMin + 1) * nDelta / (nDelta + kSkew));
}

bool _encode_var_int(unsigned nBias, unsigned long long nDelta, CStr& sOut) {
  auto put = [&sOut](unsigned long long d) {
    if (d > 35) return false;
    sOut.AppendChar(static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)));
    return true;
  };
  unsigned long long q = nDelta;
  for (int k = kBase;; k += kBase) {
    const unsigned long long t =
        static_cast<unsigned long long>(Threshold(k, static_cast<int>(nBias)));
    if (q < t) break;
    if (!put(t + (q - t) % (kBase - t))) return false;
    q = (q - t) / (kBase - t);
  }
  return put(q);
}

bool TavDecodePunycodeStr(const char* pch, int nLength, CWStr& sOut, TavTermErr& err, CStr& sErr) {
  sOut.Empty();
  int iDelim = -1;
  for (int j = 1; j < nLength && IsBasicLabelChar(static_cast<unsigned char>(pch[j])); j++) {
    if (pch[j] == '-') iDelim = j;
  }
  std::vector<long long> points;
  for (int j = 0; j < iDelim; j++) points.push_back(static_cast<unsigned char>(pch[j]));
  int pos = iDelim >= 0 ? iDelim + 1 : 0;
  int iRest = iDelim >= 0 ? iDelim : 0;
  long long n = kInitialN, i = 0;
  int nBias = kInitialBias;
  while (pos < nLength) {
    const long long nOld = i;
    bool bEnd = false;
    if (!ReadDelta(pch, nLength, pos, i, nBias, bEnd, err, sErr)) return false;
    if (bEnd) break;
    const long long nCount = static_cast<long long>(points.size()) + 1;
    nBias = static_cast<int>(_adapt_bias(static_cast<unsigned long long>(i - nOld),
                                         static_cast<unsigned long long>(nCount), nOld == 0));
    if (i / nCount > kMaxInt - n)
      return Fail(err, sErr, "Punycode decoding error: integer overflow");
    n += i / nCount;
    i %= nCount;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
      return Fail(err, sErr, "Punycode decoding error: invalid code point");
    points.insert(points.begin() + i, n);
    i++;
    iRest = pos;
  }
  sOut = ToUtf16(points);
  for (int j = iRest; j < nLength; j++) sOut.AppendChar(static_cast<unsigned char>(pch[j]));
  return true;
}

namespace {

// UTF-16 units to code points; a pair joins into one.
std::vector<unsigned long long> ToCodePoints(const char16_t* pch, int nLength) {
  std::vector<unsigned long long> points;
  for (int j = 0; j < nLength; j++) {
    unsigned long long cp = pch[j];
    if (cp >= 0xD800 && cp <= 0xDBFF && j + 1 < nLength && pch[j + 1] >= 0xDC00 &&
        pch[j + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (pch[j + 1] - 0xDC00);
      j++;
    }
    points.push_back(cp);
  }
  return points;
}

int Length16(const char16_t* pch, int nLength) {
  if (nLength >= 0) return nLength;
  int n = 0;
  while (pch[n] != 0) n++;
  return n;
}

}  // namespace

bool TavEncodeStrToPunycode(const char16_t* pch, int nLength, CStr& sOut, TavTermErr& err,
                            CStr& sErr) {
  sOut.Empty();
  const std::vector<unsigned long long> points = ToCodePoints(pch, Length16(pch, nLength));
  unsigned long long h = 0;
  for (unsigned long long cp : points) {
    if (cp < 0x80) {
      sOut.AppendChar(static_cast<char>(cp));
      h++;
    }
  }
  if (h > 0) sOut.AppendChar('-');
  unsigned long long n = kInitialN, delta = 0;
  unsigned nBias = kInitialBias;
  bool bFirst = true;
  const unsigned long long kMax = ~0ULL;
  while (h < points.size()) {
    unsigned long long m = kMax;
    for (unsigned long long cp : points) {
      if (cp >= n && cp < m) m = cp;
    }
    if ((m - n) > (kMax - delta) / (h + 1))
      return Fail(err, sErr, "Cannot encode to PUNYCODE: overflow");
    delta += (m - n) * (h + 1);
    n = m;
    for (unsigned long long cp : points) {
      if (cp < n && ++delta == 0) return Fail(err, sErr, "Cannot encode to PUNYCODE: overflow");
      if (cp != n) continue;
      const bool rc = _encode_var_int(nBias, delta, sOut);
      TAV_SOFTASSERT(rc);
      if (!rc) return Fail(err, sErr, "Cannot encode to PUNYCODE: overflow");
      nBias = _adapt_bias(delta, h + 1, bFirst);
      bFirst = false;
      delta = 0;
      h++;
    }
    delta++;
    n++;
  }
  return true;
}

bool TavDecodeDomain(const char* pch, int nLength, bool& bChanged, CWStr& sOut, TavTermErr& err,
                     CStr& sErr) {
  if (nLength < 0) nLength = static_cast<int>(strlen(pch));
  bChanged = false;
  CWStr sResult;
  for (int iStart = 0; iStart < nLength;) {
    int iEnd = iStart;
    while (iEnd < nLength && pch[iEnd] != '.') iEnd++;
    const int nLabel = iEnd - iStart;
    const char* pLabel = pch + iStart;
    // Only the IDNA prefix marks an encoded label.
    if (nLabel > 4 && pLabel[0] == 'x' && pLabel[1] == 'n' && pLabel[2] == '-' &&
        pLabel[3] == '-') {
      CWStr sLabel;
      if (!TavDecodePunycodeStr(pLabel + 4, nLabel - 4, sLabel, err, sErr)) return false;
      if (!bChanged) {
        for (int j = 0; j < iStart; j++) sResult.AppendChar(static_cast<unsigned char>(pch[j]));
      } else if (!sResult.IsEmpty()) {
        sResult.AppendChar(u'.');
      }
      sResult += sLabel;
      bChanged = true;
    } else if (bChanged) {
      sResult.AppendChar(u'.');
      for (int j = 0; j < nLabel; j++) sResult.AppendChar(static_cast<unsigned char>(pLabel[j]));
    }
    iStart = iEnd + 1;
  }
  if (bChanged) sOut = sResult;
  return true;
}

bool TavDecodeDomain(const CStr& sName, CWStr& sOut, TavTermErr& err, CStr& sErr) {
  bool bChanged = false;
  if (!TavDecodeDomain(sName.GetRawString(), sName.GetLength(), bChanged, sOut, err, sErr))
    return false;
  if (!bChanged) sOut = GfUtf8ToUnicode(sName);
  return true;
}

bool TavEncodeDomain(const char16_t* pch, int nLength, bool& bChanged, CStr& sOut, TavTermErr& err,
                     CStr& sErr) {
  nLength = Length16(pch, nLength);
  bChanged = false;
  CStr sResult;
  for (int iStart = 0; iStart < nLength;) {
    int iEnd = iStart;
    bool bWide = false;
    for (; iEnd < nLength && pch[iEnd] != u'.'; iEnd++) {
      if (pch[iEnd] >= 0x80) {
        bWide = true;
      } else if (!IsBasicLabelChar(pch[iEnd])) {
        return Fail(err, sErr, "Bad domain name");
      }
    }
    if (bWide) {
      CStr sLabel;
      if (!TavEncodeStrToPunycode(pch + iStart, iEnd - iStart, sLabel, err, sErr)) return false;
      if (!bChanged) {
        for (int j = 0; j < iStart; j++) sResult.AppendChar(static_cast<char>(pch[j]));
      } else if (!sResult.IsEmpty()) {
        sResult.AppendChar('.');
      }
      sResult += "xn--";
      sResult += sLabel;
      bChanged = true;
    } else if (bChanged) {
      sResult.AppendChar('.');
      for (int j = iStart; j < iEnd; j++) sResult.AppendChar(static_cast<char>(pch[j]));
    }
    iStart = iEnd + 1;
  }
  if (bChanged) sOut = sResult;
  return true;
}

bool TavEncodeDomain(const CWStr& sName, CStr& sOut, TavTermErr& err, CStr& sErr) {
  bool bChanged = false;
  if (!TavEncodeDomain(sName.GetRawString(), sName.GetLength(), bChanged, sOut, err, sErr))
    return false;
  if (!bChanged) sOut = GfUnicodeToUtf8(sName);
  return true;
}

namespace {

// The host range of URL text: [iStart, iEnd).
template <typename TString>
void FindUrlHost(const TString& sUrl, int& iStart, int& iEnd) {
  iStart = 0;
  const int nLen = sUrl.GetLength();
  for (int j = 0; j + 2 < nLen; j++) {
    if (sUrl[j] == ':' && sUrl[j + 1] == '/' && sUrl[j + 2] == '/') {
      iStart = j + 3;
      break;
    }
  }
  iEnd = iStart;
  while (iEnd < nLen && sUrl[iEnd] != ':' && sUrl[iEnd] != '/' && sUrl[iEnd] != '?' &&
         sUrl[iEnd] != '#') {
    iEnd++;
  }
}

}  // namespace

void TavDecodePunycodeDomainInUrlA(CStr& sUrl) {
  int iStart = 0, iEnd = 0;
  FindUrlHost(sUrl, iStart, iEnd);
  bool bChanged = false;
  CWStr sHost;
  TavTermErr err;
  CStr sErr;
  if (!TavDecodeDomain(sUrl.GetRawString() + iStart, iEnd - iStart, bChanged, sHost, err, sErr) ||
      !bChanged) {
    return;
  }
  sUrl = sUrl.Left(iStart) + GfUnicodeToUtf8(sHost) + sUrl.Mid(iEnd);
}

void TavDecodePunycodeDomainInUrlW(CWStr& sUrl) {
  int iStart = 0, iEnd = 0;
  FindUrlHost(sUrl, iStart, iEnd);
  const CStr sHost8 = GfUnicodeToUtf8(sUrl.GetRawString() + iStart, iEnd - iStart);
  bool bChanged = false;
  CWStr sHost;
  TavTermErr err;
  CStr sErr;
  if (!TavDecodeDomain(sHost8.GetRawString(), sHost8.GetLength(), bChanged, sHost, err, sErr) ||
      !bChanged) {
    return;
  }
  sUrl = sUrl.Left(iStart) + sHost + sUrl.Mid(iEnd);
}

void TavEncodeDomainInUrlToPunycode(CStr& sUrl) {
  int iStart = 0, iEnd = 0;
  FindUrlHost(sUrl, iStart, iEnd);
  CWStr sHost;
  CStr sErr;
  if (!GfUtf8ToUnicode(sUrl.GetRawString() + iStart, iEnd - iStart, sHost, sErr)) return;
  bool bChanged = false;
  CStr sAscii;
  TavTermErr err;
  if (!TavEncodeDomain(sHost.GetRawString(), sHost.GetLength(), bChanged, sAscii, err, sErr) ||
      !bChanged) {
    return;
  }
  sUrl = sUrl.Left(iStart) + sAscii + sUrl.Mid(iEnd);
}

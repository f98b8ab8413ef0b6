// tav-domain-names.cpp: domain name shapes, IPv4 ranges and prefixes, the
// registrable domain of a host, and reversed host names.
#include <libpsl.h>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-host-names.h"
#include "portable/formats/tav-punycode.h"

namespace {

using CStr = TAV::CStringT<char>;

// The dot limit counts separators, while the suffix limit counts labels; the suffix search
// therefore cuts the name at the ninth '.' from the right, which leaves nine labels after it.
constexpr int kMaxDomainLength = 253, kMaxDomainDots = 100, kMaxSuffixLabels = 9;

bool IsAsciiAlnum(unsigned ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// The character type and the letter test are parameters so that the three public checks share one
// set of rules. Edges are tested for the whole text, not for each label, so "a.-b" passes while
// "-a.b" fails.
template <typename T, typename TIsAlnum>
bool IsDomainShape(const TAV::CStringT<T>& s, TIsAlnum isAlnum) {
  const int n = s.GetLength();
  // The empty text must leave here, since the edge test below reads s[0] and s[n - 1].
  if (n == 0 || n > kMaxDomainLength) return false;
  int nDots = 0;
  for (int i = 0; i < n; i++) {
    const T ch = s[i];
    if (ch == '.') {
      nDots++;
    } else if (ch != '-' && !isAlnum(ch)) {
      return false;
    }
  }
  auto isEdge = [](T ch) { return ch == '-' || ch == '.'; };
  return !isEdge(s[0]) && !isEdge(s[n - 1]) && nDots <= kMaxDomainDots;
}

const psl_ctx_t* SuffixList() {
  // Built on the first call and kept for the life of the process; the initialisation of a local
  // static runs once even when several threads arrive together.
  static const psl_ctx_t* s_pList = [] {
    psl_ctx_t* p = psl_latest(nullptr);
    return p != nullptr ? static_cast<const psl_ctx_t*>(p) : psl_builtin();
  }();
  return s_pList;
}

// The name for the suffix search: lower-cased, "xn--" labels decoded.
CStr LowerDecodedName(const CStr& sHost) {
  CStr sName = sHost.ToLower();
  TAV::CStringT<char16_t> sWide;
  TavTermErr err;
  CStr sErr;
  bool bChanged = false;
  // A failed decode is no failure here: the error is dropped and the lower-cased name is used as
  // it stands. The decoded text is lower-cased again because the first pass saw only its ASCII
  // form.
  if (TavDecodeDomain(sName.GetRawString(), sName.GetLength(), bChanged, sWide, err, sErr) &&
      bChanged) {
    sName = GfUnicodeToUtf8(sWide.ToLower());
  }
  return sName;
}

// The position of the suffix in `sName` after the fall-back of a name whose
// suffix is unknown or the whole name; -1 when the whole name is the answer.
int SuffixStart(const CStr& sName) {
  int p = TavFindDomainPublicSuffix(sName);
  // Below 2 there is no label before the suffix: -1 is no suffix, 0 the whole name, 1 leaves room
  // for a '.' only. The last label then serves as suffix, so "co.uk" gives 3 ("uk"); "localhost"
  // and ".com" have no '.' past the first character and give -1.
  if (p < 2) {
    const int iDot = sName.ReverseFind('.');
    if (iDot <= 0) return -1;
    p = iDot + 1;
  }
  return p;
}

// The '.' before the label that precedes the suffix at `p`, or -1.
int LabelDot(const CStr& sName, int p) {
  // The character at p - 1 is the '.' in front of the suffix, so the search begins one before it.
  // For "h.b.co.uk" and p = 4 it finds the '.' at 1.
  for (int i = p - 2; i >= 0; i--) {
    if (sName[i] == '.') return i;
  }
  return -1;
}

}  // namespace

bool IsIPv4AddressRange(const CStr& sText) {
  if (sText.IsEmpty()) return false;
  int nDots = 0, nDashes = 0;
  for (int i = 0; i < sText.GetLength(); i++) {
    const char ch = sText[i];
    if (ch == '.') {
      nDots++;
    } else if (ch == '-') {
      nDashes++;
    } else if (ch < '0' || ch > '9') {
      return false;
    }
  }
  return nDots <= 3 && nDashes <= 3;
}

CStr TavIpAddrPrefix(const CStr& sAddress, int nCount) {
  if (nCount <= 0) return CStr();
  int nSeen = 0;
  for (int i = 0; i < sAddress.GetLength(); i++) {
    if (sAddress[i] == '.' && ++nSeen == nCount) return sAddress.Left(i);
  }
  return sAddress;
}

bool TavIsValidDomainName(const CStr& sText) {
  // Bytes of non-ASCII UTF-8 characters fail this test, so an international name passes only in
  // its "xn--" form.
  return IsDomainShape(sText, [](char ch) { return IsAsciiAlnum(static_cast<unsigned char>(ch)); });
}

bool TavIsValidDomainName(const TAV::CStringT<char16_t>& sText) {
  return IsDomainShape(sText, [](char16_t ch) { return IsAsciiAlnum(ch); });
}

bool TavIsValidDomainDisplayName(const TAV::CStringT<char16_t>& sText) {
  return IsDomainShape(sText, [](char16_t ch) { return IsWCharAlphaNumeric(ch); });
}

int TavFindDomainPublicSuffix(const CStr& sName) {
  const CStr sLower = sName.ToLower();
  // Only the last nine labels are looked at.
  int iFrom = 0, nDots = 0;
  // With ten labels, as in "a.b.c.d.e.f.g.h.i.com", the ninth '.' from the right is at 1 and the
  // search text begins at 2.
  for (int i = sLower.GetLength() - 1; i >= 0; i--) {
    if (sLower[i] == '.' && ++nDots == kMaxSuffixLabels) {
      iFrom = i + 1;
      break;
    }
  }
  const CStr sTail = sLower.Mid(iFrom);
  const char* pszSuffix = psl_unregistrable_domain(SuffixList(), sTail.GetRawString());
  if (pszSuffix == nullptr) return -1;
  // libpsl returns a pointer into the text it was given, so the difference is an offset in
  // `sTail`, which must still be alive here; adding `iFrom` turns it into a position in the full
  // name.
  return iFrom + static_cast<int>(pszSuffix - sTail.GetRawString());
}

CStr TavGetDomainFromHostName(const CStr& sHost) {
  if (IsIPAddress(sHost)) return sHost;
  const CStr sName = LowerDecodedName(sHost);
  const int p = SuffixStart(sName);
  if (p < 0) return sName;
  const int iDot = LabelDot(sName, p);
  return iDot < 0 ? sName : sName.Mid(iDot + 1);
}

void TavGetDomainFromHostName(const CStr& sHost, CStr& sName, CStr& sSuffix) {
  if (IsIPAddress(sHost)) {
    sName = sHost;
    sSuffix.Empty();
    return;
  }
  const CStr sFull = LowerDecodedName(sHost);
  const int p = SuffixStart(sFull);
  if (p < 0) {
    const bool bLeadingDot = !sFull.IsEmpty() && sFull[0] == '.';
    sName = bLeadingDot ? CStr() : sFull;
    sSuffix = bLeadingDot ? sFull : CStr();
    return;
  }
  const int iDot = LabelDot(sFull, p);
  // With "h.b.co.uk", p = 4 and iDot = 1: one character from 2 is "b", and the suffix from 3 keeps
  // its '.'. Without an earlier '.', iDot is -1 and the name starts at 0. A bare public suffix is
  // split too: "co.uk" gives "co" and ".uk".
  sName = sFull.Mid(iDot + 1, p - 1 - (iDot + 1));
  sSuffix = sFull.Mid(p - 1);
}

CStr TavReverseHostOrEmail(const CStr& sText) {
  const int iAt = sText.Find('@');
  const CStr sHost = iAt < 0 ? sText : sText.Mid(iAt + 1);
  // The labels joined by '.' in reverse order; empty labels keep their place.
  CStr sOut;
  int iEnd = sHost.GetLength();
  // The walk goes on to -1, as if a '.' stood before the text, so that the first label is also
  // written; `iEnd` is the '.' that closed the current label.
  for (int i = iEnd - 1; i >= -1; i--) {
    if (i >= 0 && sHost[i] != '.') continue;
    sOut += sHost.Mid(i + 1, iEnd - (i + 1));
    if (i >= 0) sOut += '.';
    iEnd = i;
  }
  if (iAt >= 0) {
    sOut += '!';
    sOut += sText.Left(iAt);
  }
  return sOut.MakeLower();
}

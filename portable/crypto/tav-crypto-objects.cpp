// tav-crypto-objects.cpp: the text set's copy and the certificate
// description's texts.
#include "portable/crypto/tav-crypto-objects.h"

// Clears the target first, so passing the set itself would lose every member; the assignment
// operator rules that out before it calls.
void TavStringSet::CopyFrom(const TavStringSet& other) {
  m_map.RemoveAll();
  for (__POSITION* pos = other.GetStartPosition(); pos != nullptr;) Add(other.GetNext(pos));
}

namespace {

TAV::CStringT<char16_t> FormatCertDate(const CTime& t) {
  TAV::CStringT<char16_t> s = t.FormatGmt(u"%a, %d %b %Y %X GMT");
  // An empty text from FormatGmt is the sign that the date could not be broken down; a time of
  // 4102444800 would then read "beyond 2038 (4102444800)".
  if (s.IsEmpty()) s.Format(u"beyond 2038 (%lld)", static_cast<long long>(t.GetTime()));
  return s;
}

const char* UsageName(const TAV::CStringT<char>& sOid) {
  static const struct {
    const char* pszOid;
    const char* pszName;
  } s_aNames[] = {
      {"1.3.6.1.5.5.7.3.1", "Server Authentication"},
      {"1.3.6.1.5.5.7.3.2", "Client Authentication"},
      {"1.3.6.1.5.5.7.3.3", "Code Signing"},
      {"1.3.6.1.5.5.7.3.4", "Secure E-Mail"},
      {"1.3.6.1.5.5.7.3.8", "Timestamp Signing"},
      {"1.3.6.1.5.5.7.3.9", "OCSP Signing"},
  };
  for (const auto& entry : s_aNames) {
    // The whole identifier must match; the names are literals, so the caller never frees the
    // result.
    if (sOid == entry.pszOid) return entry.pszName;
  }
  return "Other";
}

}  // namespace

TAV::CStringT<char> TavCertificateDesc::GetSummary() const {
  TAV::CStringT<char16_t> sBefore = FormatCertDate(m_tNotBefore);
  TAV::CStringT<char16_t> sAfter = FormatCertDate(m_tNotAfter);
  TAV::CStringT<char> s;
  s.Format("DisplayName='%s' NotBefore='%S' NotAfter='%S'",
           static_cast<const char*>(m_sDisplayName), static_cast<const char16_t*>(sBefore),
           static_cast<const char16_t*>(sAfter));
  return s;
}

TAV::CStringT<char> TavCertificateDesc::GetIntendedUsageStr() const {
  TAV::CStringT<char> s;
  for (__POSITION* pos = m_setIntendedUsage.GetStartPosition(); pos != nullptr;) {
    s += UsageName(m_setIntendedUsage.GetNext(pos));
    s += ", ";
  }
  // Cuts the separator after the last name: "Code Signing, OCSP Signing, " has 28 characters and
  // loses those from 26 on. An empty set has length 0 and skips this.
  if (s.GetLength() > 1) s.Delete(s.GetLength() - 2, 2);
  return s;
}

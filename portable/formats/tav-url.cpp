// tav-url.cpp: the members of `UrlParts` (comparison, ports, rebuilding and
// resolution) and the URL text functions of the `Qz` family. The parser
// itself lives in tav-url-parse.cpp.
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

// The index of the first occurrence of the ASCII text `pszNeedle` in `str`
// at or after `iStart`, or -1. Looks at every character up to the length,
// so a NUL inside the string does not hide what follows it.
template <typename T>
int FindAscii(const TAV::CStringT<T>& str, const char* pszNeedle, int iStart) {
  const int nNeedle = static_cast<int>(tav_strlen(pszNeedle));
  const int nLength = str.GetLength();
  const T* p = str.GetRawString();
  for (int i = iStart; i + nNeedle <= nLength; ++i) {
    int j = 0;
    while (j < nNeedle && p[i + j] == static_cast<T>(pszNeedle[j])) ++j;
    if (j == nNeedle) return i;
  }
  return -1;
}

template <typename T>
TAV::CStringT<T> ServerOfUrl(const TAV::CStringT<T>& sUrl) {
  const int iMarker = FindAscii(sUrl, "://", 0);
  const int iStart = iMarker < 0 ? 0 : iMarker + 3;
  const int iSlash = sUrl.Find(static_cast<T>('/'), iStart);
  return iSlash < 0 ? sUrl.Mid(iStart) : sUrl.Mid(iStart, iSlash - iStart);
}

template <typename T>
TAV::CStringT<T> PrefixOfUrl(const TAV::CStringT<T>& sUrl) {
  const int iMarker = FindAscii(sUrl, "://", 0);
  return iMarker < 0 ? TAV::CStringT<T>() : sUrl.Left(iMarker + 3);
}

// The first '/' at least three characters past the start of the first
// "://", or past index 0 when there is none; -1 when there is no such '/'.
int FindDirSlash(const CStr& sUrl) {
  const int iMarker = FindAscii(sUrl, "://", 0);
  return sUrl.Find('/', iMarker < 0 ? 3 : iMarker + 3);
}

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

}  // namespace

// ---------------------------------------------------------------------------
// UrlParts

UrlParts::UrlParts(const CStr& sScheme, const CStr& sServer, int nPort, const CStr& sPath,
                   const CStr& sExtra)
    : m_sScheme(sScheme), m_sServer(sServer), m_nPort(nPort), m_sPath(sPath), m_sExtra(sExtra) {}

bool UrlParts::IsEqual(const UrlParts& other) const {
  return m_sScheme.IsEqual(other.m_sScheme) && m_sServer.IsEqual(other.m_sServer) &&
         m_nPort == other.m_nPort && m_sPath.IsEqual(other.m_sPath) &&
         m_sExtra.IsEqual(other.m_sExtra);
}

bool UrlParts::IsEqualNoCase(const UrlParts& other) const {
  return m_sScheme.IsEqualNoCase(other.m_sScheme) && m_sServer.IsEqualNoCase(other.m_sServer) &&
         m_nPort == other.m_nPort && m_sPath.IsEqualNoCase(other.m_sPath) &&
         m_sExtra.IsEqualNoCase(other.m_sExtra);
}

void UrlParts::SetParts(const CStr& sScheme, const CStr& sServer, int nPort, const CStr& sPath,
                        const CStr& sExtra) {
  m_sScheme = sScheme;
  m_sServer = sServer;
  SetPortNumber(nPort);
  m_sPath = sPath;
  m_sExtra = sExtra;
}

void UrlParts::SetParts(const CStr& sScheme, const CStr& sServer) {
  m_sScheme = sScheme;
  m_sServer = sServer;
  m_nPort = 0;
  m_sPath.Empty();
  m_sExtra.Empty();
}

void UrlParts::SetPortNumber(int nPort) { m_nPort = GetNormalizedPort(m_sScheme, nPort); }

int UrlParts::GetNormalizedPort(const CStr& sScheme, int nPort) {
  if ((nPort == 80 && sScheme.IsEqual("http")) || (nPort == 443 && sScheme.IsEqual("https")) ||
      (nPort == 21 && sScheme.IsEqual("ftp"))) {
    return 0;
  }
  return nPort;
}

int UrlParts::GetEffectivePort() const {
  if (m_nPort != 0) return m_nPort;
  if (m_sScheme.IsEqual("https")) return 443;
  if (m_sScheme.IsEqual("http")) return 80;
  if (m_sScheme.IsEqual("ftp")) return 21;
  if (m_sScheme.IsEqual("ftps")) return 990;
  // Asking for the default port of a scheme that has none known here is the
  // caller's mistake, but one that must not end the program.
  TAV_ASSERT_EX(false, 0, "false", 0);
  return 80;
}

CStr UrlParts::GetServerRootUrl() const {
  CStr sUrl;
  if (!m_sScheme.IsEmpty()) {
    sUrl.Append(m_sScheme);
    sUrl.AppendChar(':');
  }
  if (m_sServer.IsEmpty()) return sUrl;
  sUrl.Append("//");
  const bool bBrackets = m_sServer.Find(':') >= 0;
  if (bBrackets) sUrl.AppendChar('[');
  sUrl.Append(m_sServer);
  if (bBrackets) sUrl.AppendChar(']');
  if (m_nPort != 0) sUrl.AppendFormat(":%d", m_nPort);
  return sUrl;
}

CStr UrlParts::GetUrl() const {
  CStr sUrl = GetServerRootUrl();
  if (!m_sServer.IsEmpty() && !m_sPath.IsEmpty() && m_sPath[0] != '/') sUrl.AppendChar('/');
  sUrl.Append(m_sPath);
  sUrl.Append(m_sExtra);
  return sUrl;
}

CStr UrlParts::GetPathAndExtra() const {
  CStr s = m_sPath;
  s.Append(m_sExtra);
  return s;
}

bool UrlParts::IsRelativePath(const CStr& sScheme, const CStr& sPath) {
  if (sPath.IsEmpty() || sPath[0] == '/') return false;
  if (sPath.GetLength() >= 2 && sScheme.IsEqual("file")) {
    if (IsAsciiLetter(sPath[0]) && sPath[1] == ':') return false;
    if (sPath[0] == '\\' && sPath[1] == '\\') return false;
  }
  return true;
}

bool UrlParts::IsRelative() const {
  if (m_sScheme.IsEmpty() || m_sServer.IsEmpty()) return true;
  return IsRelativePath(m_sScheme, m_sPath);
}

void UrlParts::ResolveFrom(const UrlParts& base) { ResolveWith(base, true); }

void UrlParts::ResolveReferenceFrom(const UrlParts& base) { ResolveWith(base, false); }

void UrlParts::ResolveWith(const UrlParts& base, bool bBaseIsFolder) {
  if (m_sScheme.IsEmpty()) m_sScheme = base.m_sScheme;
  if (m_sServer.IsEmpty()) {
    m_sServer = base.m_sServer;
    m_nPort = base.m_nPort;
  }
  if (!IsRelativePath(m_sScheme, m_sPath)) return;
  CStr sPath = base.m_sPath;
  if (!bBaseIsFolder) {
    const int iSlash = sPath.ReverseFind('/');
    sPath = iSlash < 0 ? CStr() : sPath.Left(iSlash);
  }
  // A base folder written with its trailing '/' ("/a/") must not give
  // "/a//c": a doubled separator names another path on many servers.
  if (sPath.IsEmpty() || sPath[sPath.GetLength() - 1] != '/') sPath.AppendChar('/');
  sPath.Append(m_sPath);
  m_sPath = sPath;
}

// ---------------------------------------------------------------------------
// Text functions

CStr QzGetServerOfUrl(const CStr& sUrl) { return ServerOfUrl(sUrl); }

TAV::CStringT<char16_t> QzGetServerOfUrl(const TAV::CStringT<char16_t>& sUrl) {
  return ServerOfUrl(sUrl);
}

CStr QzGetServerNoPortOfUrl(const CStr& sUrl) {
  const CStr sServer = QzGetServerOfUrl(sUrl);
  const int iColon = sServer.Find(':');
  return iColon < 0 ? sServer : sServer.Left(iColon);
}

CStr QzGetPrefixServerOfUrl(const CStr& sUrl) {
  const int iSlash = FindDirSlash(sUrl);
  return iSlash < 0 ? sUrl : sUrl.Left(iSlash);
}

CStr QzGetDirOfUrl(const CStr& sUrl) {
  const int iSlash = FindDirSlash(sUrl);
  return iSlash < 0 ? CStr() : sUrl.Mid(iSlash);
}

TAV::CStringT<char16_t> QzGetPrefixOfUrl(const TAV::CStringT<char16_t>& sUrl) {
  return PrefixOfUrl(sUrl);
}

CStr QzGetPrefixOfUrlA(const CStr& sUrl) { return PrefixOfUrl(sUrl); }

TAV::CStringT<char16_t> QzGetPlainPrefixOfUrl(const TAV::CStringT<char16_t>& sUrl) {
  // Only the scheme decides: an "s://" further on belongs to a path or a
  // query (a proxied "http://p/?u=https://x") and must not shorten the
  // prefix to "http://p/?u=http://".
  TAV::CStringT<char16_t> sPrefix = PrefixOfUrl(sUrl);
  const int nLength = sPrefix.GetLength();
  if (nLength >= 4 && sPrefix[nLength - 4] == u's') {
    sPrefix = sPrefix.Left(nLength - 4);
    sPrefix.Append(u"://");
  }
  return sPrefix;
}

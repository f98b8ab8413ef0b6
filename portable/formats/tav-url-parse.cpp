// tav-url-parse.cpp: `TavParseUrl`, the one URL parser of the system.
//
// The parser makes a single left-to-right pass over the bytes, as a list of
// named steps: the scheme, the authority marker "//", then either the
// "file" or "otpauth" rule or the authority (user information, host, port),
// and last the path and the extra. Each step works on byte positions into
// the input and copies out only the fields it fills, so a URL costs a few
// small string copies and no scanning twice.
//
// Two safety rules shape the error texts. A URL may carry a password in its
// user information, and callers pass these texts up into logs and dialogs:
// the password is replaced by "***" before the URL is quoted. And the URL
// is outside input, so it is quoted in the system's printable form, where
// carriage returns, NULs, escape sequences and other control bytes become
// visible text.
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool IsAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsAsciiAlnum(char ch) { return IsAsciiLetter(ch) || IsAsciiDigit(ch); }

// Where the scheme scan ended.
constexpr int kNoScheme = -1;     // parsing starts at position 0
constexpr int kLeadingColon = 0;  // ':' as the very first byte

// The index of the ':' that ends the scheme (above 0), `kNoScheme`, or
// `kLeadingColon`.
int FindSchemeColon(const char* p, int n) {
  for (int i = 0; i < n; ++i) {
    const char ch = p[i];
    if (IsAsciiLetter(ch)) continue;
    if (IsAsciiDigit(ch) || ch == '+' || ch == '-' || ch == '.') {
      if (i == 0) return kNoScheme;
      continue;
    }
    return ch == ':' ? i : kNoScheme;
  }
  return kNoScheme;
}

bool IsAuthorityMarker(const char* p, int n, int i) {
  return n - i >= 2 && p[i] == '/' && p[i + 1] == '/';
}

// The end of the authority that starts at `i`: the first '/', '?' or
// backslash, or '#' outside "[...]". `iLastAt` receives the last '@' before
// it (-1 when none) and `nAts` the count of '@'.
int FindAuthorityEnd(const char* p, int n, int i, int& iLastAt, int& nAts) {
  bool bBracketed = false;
  iLastAt = -1;
  nAts = 0;
  for (; i < n; ++i) {
    const char ch = p[i];
    if (ch == '/' || ch == '?' || ch == '\\' || (ch == '#' && !bBracketed)) break;
    if (ch == '[') {
      bBracketed = true;
    } else if (ch == ']') {
      bBracketed = false;
    } else if (ch == '@') {
      iLastAt = i;
      ++nAts;
    }
  }
  return i;
}

// One run of the parser: the input, the record it fills and the error
// outputs, with the steps as members.
class CUrlParser {
 public:
  CUrlParser(const CStr& sText, UrlParts& parts, TavTermErr& err, CStr& sErr)
      : m_sText(sText),
        m_p(sText.GetRawString()),
        m_n(sText.GetLength()),
        m_parts(parts),
        m_err(err),
        m_sErr(sErr) {}

  bool Parse();

 private:
  bool ParseOtpauth(int iPos);
  bool ParseAuthority(int& iPos);
  bool ParseBracketedHost(int iHost, int iEnd);
  bool ParsePlainHost(int iHost, int iEnd);
  bool ParsePort(int iStart, int iEnd);
  void ParsePathAndExtra(int iPos);

  // Fails with `pszPrefix` followed by the quoted URL.
  bool Fail(const char* pszPrefix);
  // The three texts that quote the URL inside them; positions count from 1.
  bool FailInvalidAt(int iPos);
  bool FailInvalidHostChar(unsigned char ch, int iPos);
  bool FailNoClosingBracket();

  const CStr& m_sText;
  const char* m_p;  // the input's bytes
  int m_n;          // their count
  UrlParts& m_parts;
  TavTermErr& m_err;
  CStr& m_sErr;
};

bool CUrlParser::Parse() {
  int iPos = 0;
  const int iColon = FindSchemeColon(m_p, m_n);
  if (iColon == kLeadingColon) return Fail("Bad URL: cannot start with ':': ");
  if (iColon > 0) {
    m_parts.m_sScheme = m_sText.Left(iColon).MakeLower();
    iPos = iColon + 1;
  }
  if (IsAuthorityMarker(m_p, m_n, iPos)) {
    iPos += 2;
    if (m_parts.m_sScheme.IsEqual("file")) {
      // The system's file URLs carry local paths, drive letters and share
      // names included, verbatim after "//": no authority, no extra.
      m_parts.m_sPath = m_sText.Mid(iPos);
      m_parts.m_sPath.Replace('\\', '/');
      return true;
    }
    if (m_parts.m_sScheme.IsEqual("otpauth")) return ParseOtpauth(iPos);
    if (!ParseAuthority(iPos)) return false;
  }
  ParsePathAndExtra(iPos);
  return true;
}

// "otpauth://" kind "/" label "?" query: the kind is the server, the label
// (with its '/') the path, the query (with its '?') the extra.
bool CUrlParser::ParseOtpauth(int iPos) {
  int iSep = iPos;
  while (iSep < m_n && m_p[iSep] != '/' && m_p[iSep] != '?') ++iSep;
  int iQuery = iSep;
  while (iQuery < m_n && m_p[iQuery] != '?') ++iQuery;
  if (iQuery >= m_n) {
    m_err = TavTErr_Failure;
    m_sErr = "Bad 'otpauth:' URI";
    return false;
  }
  m_parts.m_sServer = m_sText.Mid(iPos, iSep - iPos);
  m_parts.m_sPath = m_sText.Mid(iSep, iQuery - iSep);
  m_parts.m_sExtra = m_sText.Mid(iQuery);
  return true;
}

// The authority from `iPos`; moves `iPos` to its end.
bool CUrlParser::ParseAuthority(int& iPos) {
  int iLastAt, nAts;
  const int iEnd = FindAuthorityEnd(m_p, m_n, iPos, iLastAt, nAts);
  if (nAts > 1) return Fail("Bad URL: more than one '@' in user info: ");
  const int iHost = iLastAt < 0 ? iPos : iLastAt + 1;
  iPos = iEnd;
  if (iHost < iEnd && m_p[iHost] == '[') return ParseBracketedHost(iHost, iEnd);
  return ParsePlainHost(iHost, iEnd);
}

bool CUrlParser::ParseBracketedHost(int iHost, int iEnd) {
  int i = iHost + 1;
  for (; i < iEnd && m_p[i] != ']'; ++i) {
    const char ch = m_p[i];
    if (!IsAsciiAlnum(ch) && ch != ':' && ch != '.' && ch != '%' && ch != '#') {
      return FailInvalidAt(i + 1);
    }
  }
  if (i >= iEnd) return FailNoClosingBracket();
  if (i == iHost + 1) return Fail("Bad URL: IP v6 address is empty: ");
  m_parts.m_sServer = m_sText.Mid(iHost + 1, i - iHost - 1);
  const int iAfter = i + 1;
  if (iAfter >= iEnd) return true;
  if (m_p[iAfter] != ':') return FailInvalidAt(iAfter + 1);
  return ParsePort(iAfter + 1, iEnd);
}

bool CUrlParser::ParsePlainHost(int iHost, int iEnd) {
  for (int i = iHost; i < iEnd; ++i) {
    const unsigned char ch = static_cast<unsigned char>(m_p[i]);
    if (ch == ':') {
      if (i == iHost) return Fail("Bad URL: host name is empty: ");
      m_parts.m_sServer = m_sText.Mid(iHost, i - iHost);
      return ParsePort(i + 1, iEnd);
    }
    // Spaces, '$', parentheses and UTF-8 bytes occur in the names of the
    // system's own computers and shares.
    const bool bHostChar = IsAsciiAlnum(char(ch)) || ch == '-' || ch == '.' || ch == '_' ||
                           ch == ' ' || ch == '$' || ch == '(' || ch == ')' || ch >= 0x80;
    if (!bHostChar) {
      return FailInvalidHostChar(ch, i + 1);
    }
  }
  m_parts.m_sServer = m_sText.Mid(iHost, iEnd - iHost);
  return true;
}

bool CUrlParser::ParsePort(int iStart, int iEnd) {
  if (iStart >= iEnd) return Fail("Bad URL: port part is empty: ");
  int nPort = 0;
  bool bTooLarge = false;
  for (int i = iStart; i < iEnd; ++i) {
    if (!IsAsciiDigit(m_p[i])) return Fail("Bad URL: port must be a decimal number: ");
    // A port is 16 bits: a larger number is refused rather than passed on
    // to be cut, which would connect to some other port.
    if (!bTooLarge) nPort = nPort * 10 + (m_p[i] - '0');
    if (nPort > kUrlMaxPort) bTooLarge = true;
  }
  if (bTooLarge) return Fail("Bad URL: port number is out of range: ");
  m_parts.m_nPort = UrlParts::GetNormalizedPort(m_parts.m_sScheme, nPort);
  return true;
}

void CUrlParser::ParsePathAndExtra(int iPos) {
  int iExtra = iPos;
  while (iExtra < m_n && m_p[iExtra] != ';' && m_p[iExtra] != '?' && m_p[iExtra] != '#') ++iExtra;
  m_parts.m_sPath = m_sText.Mid(iPos, iExtra - iPos);
  m_parts.m_sPath.Replace('\\', '/');
  m_parts.m_sExtra = m_sText.Mid(iExtra);
}

bool CUrlParser::Fail(const char* pszPrefix) {
  m_err = TavTErr_Failure;
  m_sErr = pszPrefix;
  m_sErr.Append(TavQuoteUrlForText(m_sText));
  return false;
}

bool CUrlParser::FailInvalidAt(int iPos) {
  m_err = TavTErr_Failure;
  m_sErr.Format("Bad URL: invalid character at %d in URL: %s", iPos,
                TavQuoteUrlForText(m_sText).GetRawString());
  return false;
}

bool CUrlParser::FailInvalidHostChar(unsigned char ch, int iPos) {
  m_err = TavTErr_Failure;
  m_sErr.Format("Bad URL: invalid character %d at %d in URL: %s", int(ch), iPos,
                TavQuoteUrlForText(m_sText).GetRawString());
  return false;
}

bool CUrlParser::FailNoClosingBracket() {
  m_err = TavTErr_Failure;
  m_sErr.Format("Bad URL: invalid IP v6 address in URL: %s", TavQuoteUrlForText(m_sText).GetRawString());
  return false;
}

}  // namespace

// The password of its user information
// (after the first ':' up to the last '@' of the authority) replaced by
// "***", then in printable form.
CStr TavQuoteUrlForText(const CStr& sText) {
  const char* p = sText.GetRawString();
  const int n = sText.GetLength();
  int i = FindSchemeColon(p, n) + 1;  // past the ':', or 0 without a scheme
  if (!IsAuthorityMarker(p, n, i)) return GfPrintableA(sText);
  i += 2;
  int iLastAt, nAts;
  FindAuthorityEnd(p, n, i, iLastAt, nAts);
  int iColon = i;
  while (iColon < iLastAt && p[iColon] != ':') ++iColon;
  if (iColon + 1 >= iLastAt) return GfPrintableA(sText);
  CStr sMasked = sText;
  sMasked.Replace(iColon + 1, iLastAt - iColon - 1, "***");
  return GfPrintableA(sMasked);
}

bool TavParseUrl(const CStr& sText, UrlParts& parts, TavTermErr& err, CStr& sErr) {
  // The text may be a field of `parts` itself (a path parsed in place):
  // holding a reference of its own keeps it alive while the record is
  // reset and refilled.
  const CStr sOwnText = sText;
  parts = UrlParts();
  return CUrlParser(sOwnText, parts, err, sErr).Parse();
}

// url-fuzz.cpp: fuzzes the URL parser with arbitrary bytes.
//
// Each input is parsed as a URL. A failure must be error kind 6 with a
// "Bad " text that quotes no carriage return or NUL. A success must give a
// record the parser promises: a well-formed lower-case scheme, a port from
// 0 to 65535 that is never its scheme's default, an extra that begins with
// its separator, and (outside "otpauth", whose label is kept as written) a
// path without backslashes. The record is then rebuilt with `GetUrl`, and
// wherever the rebuilt text reads back unambiguously it must parse into
// the same record again. A relative reference resolved against the record
// keeps the record's server and ends in its own name. Violations trap.
#include <cstddef>
#include <cstdint>

#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

bool Contains(const CStr& s, char ch) { return s.Find(ch) >= 0; }

bool IsSchemeText(const CStr& s) {
  for (int i = 0; i < s.GetLength(); ++i) {
    const char ch = s[i];
    const bool bLetter = ch >= 'a' && ch <= 'z';
    const bool bOther = (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
    if (!bLetter && !(i > 0 && bOther)) return false;
  }
  return true;
}

// Whether parsing `GetUrl` must give the record back. Not where the "file"
// or "otpauth" rule read the text after "//", which `GetUrl` does not
// write back; not for a path that begins with "//" under no server,
// which reads back as an authority; and not for a bracketed server without
// ':', which `GetUrl` writes without its brackets.
bool RebuildsExactly(const UrlParts& parts, bool bOwnRule) {
  if (bOwnRule) return false;
  if (parts.m_sServer.IsEmpty() && parts.m_sPath.GetLength() >= 2 && parts.m_sPath[0] == '/' &&
      parts.m_sPath[1] == '/') {
    return false;
  }
  if (Contains(parts.m_sServer, ':')) return true;
  for (int i = 0; i < parts.m_sServer.GetLength(); ++i) {
    const char ch = parts.m_sServer[i];
    if (ch == '%' || ch == '#' || ch == '[' || ch == ']') return false;
  }
  return true;
}

// Whether the "file" or "otpauth" rule read the text: the scheme is one of
// them and "//" follows its ':'. Without "//" both read as any other URL.
bool UsesOwnRule(const UrlParts& parts, const CStr& sText, const char* pszScheme) {
  if (!parts.m_sScheme.IsEqual(pszScheme)) return false;
  const int nScheme = parts.m_sScheme.GetLength();
  return sText.Mid(nScheme + 1, 2).IsEqual("//");
}

void CheckParsed(const UrlParts& parts, bool bFile, bool bOtpauth) {
  Check(IsSchemeText(parts.m_sScheme));
  Check(parts.m_nPort >= 0 && parts.m_nPort <= kUrlMaxPort);
  Check(UrlParts::GetNormalizedPort(parts.m_sScheme, parts.m_nPort) == parts.m_nPort);
  if (!parts.m_sExtra.IsEmpty()) {
    const char ch = parts.m_sExtra[0];
    Check(bOtpauth ? ch == '?' : ch == ';' || ch == '?' || ch == '#');
  }
  if (bFile) Check(parts.m_sServer.IsEmpty() && parts.m_sExtra.IsEmpty());
  if (!bOtpauth) Check(!Contains(parts.m_sPath, '\\'));
  if (!bOtpauth && !bFile) {
    Check(!Contains(parts.m_sServer, '@') && !Contains(parts.m_sServer, '/'));
    Check(!Contains(parts.m_sPath, '?') && !Contains(parts.m_sPath, '#'));
  }
}

void CheckRebuilt(const UrlParts& parts, bool bOwnRule) {
  if (!RebuildsExactly(parts, bOwnRule)) return;
  UrlParts again;
  TavTermErr err;
  CStr sErr;
  Check(TavParseUrl(parts.GetUrl(), again, err, sErr));
  Check(again == parts);
}

bool EndsWithSlashX(const CStr& s) { return s.GetLength() >= 2 && s.Right(2).IsEqual("/x"); }

// A relative reference "x" takes the base's scheme, server and port, and
// its path ends in "/x" whatever the base path holds.
void CheckResolution(const UrlParts& parts) {
  UrlParts resolved(CStr(), CStr(), 0, CStr("x"), CStr());
  resolved.ResolveFrom(parts);
  Check(resolved.m_sScheme.IsEqual(parts.m_sScheme) && resolved.m_sServer.IsEqual(parts.m_sServer));
  Check(resolved.m_nPort == parts.m_nPort && EndsWithSlashX(resolved.m_sPath));
  UrlParts reference(CStr(), CStr(), 0, CStr("x"), CStr());
  reference.ResolveReferenceFrom(parts);
  Check(EndsWithSlashX(reference.m_sPath));
  Check(reference.m_sPath.GetLength() <= resolved.m_sPath.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 1 << 16) return 0;
  const CStr sText(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  UrlParts parts;
  TavTermErr err;
  CStr sErr;
  if (!TavParseUrl(sText, parts, err, sErr)) {
    Check(err == TavTErr_Failure);
    Check(sErr.Left(4).IsEqual("Bad "));
    Check(!Contains(sErr, '\r') && !Contains(sErr, '\0'));
    return 0;
  }
  const bool bFile = UsesOwnRule(parts, sText, "file");
  const bool bOtpauth = UsesOwnRule(parts, sText, "otpauth");
  CheckParsed(parts, bFile, bOtpauth);
  CheckRebuilt(parts, bFile || bOtpauth);
  CheckResolution(parts);
  return 0;
}

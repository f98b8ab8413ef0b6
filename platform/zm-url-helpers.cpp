// zm-url-helpers.cpp: URL, scheme and path helpers (zm-url-helpers.h).
#include "platform/zm-url-helpers.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-path.h"

#ifndef ZEMO_MOBILEME_HOST
#define ZEMO_MOBILEME_HOST "idisk.me.com"
#endif

namespace QZAddition {

namespace {

using U16 = std::u16string;

U16 ToU(const WStr& s) { return U16(s.GetRawString(), size_t(s.GetLength())); }
WStr FromU(const U16& s) { return WStr(s.data(), int(s.size())); }

bool StartsWith(const U16& s, const U16& p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const U16& s, const U16& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

U16 Lower(const U16& s) {
  U16 out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  return out;
}

bool HasPrefixCI(const WStr& s, const char16_t* p) {
  return StartsWith(ToU(WStr(s).MakeLower()), Lower(U16(p)));
}
bool HasPrefix(const WStr& s, const char16_t* p) { return StartsWith(ToU(s), U16(p)); }

// The path components: a leading "/" is a component of its own, empty ones
// (repeated slashes) are dropped, a trailing slash gives a last "/".
std::vector<U16> PathComponents(const U16& s) {
  std::vector<U16> out;
  if (s.empty()) return out;
  size_t i = 0;
  if (s[0] == u'/') {
    out.push_back(u"/");
    while (i < s.size() && s[i] == u'/') i++;
  }
  while (i < s.size()) {
    const size_t j = s.find(u'/', i);
    if (j == U16::npos) {
      out.push_back(s.substr(i));
      break;
    }
    out.push_back(s.substr(i, j - i));
    i = j;
    while (i < s.size() && s[i] == u'/') i++;
    if (i >= s.size()) out.push_back(u"/");
  }
  return out;
}

// Repeated slashes as one and no trailing slash ("/" stays).
U16 CollapseSlashes(const U16& s) {
  U16 out;
  for (char16_t c : s) {
    if (c == u'/' && !out.empty() && out.back() == u'/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == u'/') out.pop_back();
  return out;
}

U16 LastPathComponent(const U16& s) {
  const U16 c = CollapseSlashes(s);
  if (c == u"/") return c;
  const size_t j = c.rfind(u'/');
  return j == U16::npos ? c : c.substr(j + 1);
}

U16 DeletingLastPathComponent(const U16& s) {
  const U16 c = CollapseSlashes(s);
  if (c == u"/") return c;
  const size_t j = c.rfind(u'/');
  if (j == U16::npos) return U16();
  return j == 0 ? U16(u"/") : c.substr(0, j);
}

U16 AppendingPathComponent(const U16& s, const U16& sComp) {
  if (s.empty()) return CollapseSlashes(sComp);
  return CollapseSlashes(s + u"/" + sComp);
}

U16 EnvValue(const U16& sName) {
  const TAV::CStringT<char> n = GfUnicodeToUtf8(FromU(sName));
  const char* v = getenv(n.GetRawString());
  return v ? ToU(GfUtf8ToUnicode(v)) : U16();
}

bool HasEnv(const U16& sName) {
  const TAV::CStringT<char> n = GfUnicodeToUtf8(FromU(sName));
  return !sName.empty() && getenv(n.GetRawString()) != nullptr;
}

// "~" and "~user" at the start, then ".", "..", repeated and trailing
// slashes.
U16 StandardizePath(const U16& sIn) {
  U16 s = sIn;
  if (!s.empty() && s[0] == u'~') {
    const size_t j = s.find(u'/');
    const U16 sUser = s.substr(1, j == U16::npos ? U16::npos : j - 1);
    U16 sHome;
    if (sUser.empty()) {
      sHome = EnvValue(u"HOME");
    } else {
      const TAV::CStringT<char> n = GfUnicodeToUtf8(FromU(sUser));
      if (const passwd* pw = getpwnam(n.GetRawString())) sHome = ToU(GfUtf8ToUnicode(pw->pw_dir));
    }
    if (!sHome.empty()) s = sHome + (j == U16::npos ? U16() : s.substr(j));
  }
  const bool bAbsolute = !s.empty() && s[0] == u'/';
  std::vector<U16> parts;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(u'/', i);
    if (j == U16::npos) j = s.size();
    const U16 part = s.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == u".") continue;
    if (part == u".." && bAbsolute) {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  U16 out = bAbsolute ? U16(u"/") : U16();
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) out += u'/';
    out += parts[k];
  }
  return out;
}

// The components of a share URL, first to last.
std::vector<U16> ShareComponents(const U16& s) {
  std::vector<U16> rev;
  U16 cur = s;
  for (;;) {
    const U16 last = LastPathComponent(cur);
    if (last.empty() || last == u"/") break;
    rev.push_back(last);
    cur = DeletingLastPathComponent(cur);
  }
  return std::vector<U16>(rev.rbegin(), rev.rend());
}

// The UTF-8 bytes of `s`, each one that `keep` refuses as "%" and two
// upper-case hex digits.
template <typename Keep>
U16 EscapeUtf8(const WStr& s, Keep keep) {
  static const char kHex[] = "0123456789ABCDEF";
  const TAV::CStringT<char> u8 = GfUnicodeToUtf8(s);
  U16 out;
  for (int i = 0; i < u8.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(u8[i]);
    if (keep(c)) {
      out += char16_t(c);
    } else {
      out += u'%';
      out += char16_t(kHex[c >> 4]);
      out += char16_t(kHex[c & 15]);
    }
  }
  return out;
}

// The legacy escaping of URL texts: every byte outside printable ASCII and
// the characters a URL may not hold raw.
U16 PercentEscapeUtf8(const WStr& s) {
  return EscapeUtf8(s, [](unsigned char c) {
    return c > 0x20 && c < 0x7F && !strchr("\"%<>\\^`{|}[]", c);
  });
}

// A credential made safe to stand before "@": every byte but the
// unreserved ones escaped, so that nothing in it can end the user, the
// password or the authority.
U16 EscapeCredential(const WStr& s) {
  return EscapeUtf8(s, [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == '-' || c == '.' || c == '_' || c == '~';
  });
}

}  // namespace

WStr mobileMePrefix() { return WStr(u"http://") + GfUtf8ToUnicode(ZEMO_MOBILEME_HOST); }

WStr getScheme(const WStr& s) {
  const U16 u = ToU(s);
  const size_t j = u.find(u"://");
  return j == U16::npos ? WStr() : FromU(u.substr(0, j + 3));
}

WStr getHost(const WStr& s) {
  const WStr sScheme = getScheme(s);
  if (sScheme.IsEmpty() || HasPrefixCI(sScheme, filePrefix) || sScheme == s) return WStr();
  const std::vector<U16> parts = PathComponents(ToU(s).substr(size_t(sScheme.GetLength())));
  return parts.empty() ? WStr() : FromU(parts[0]);
}

bool isFullUrl(const WStr& s) {
  const WStr sScheme = getScheme(s);
  return !sScheme.IsEmpty() && sScheme != s;
}

std::optional<WStr> urlPathEnv(const WStr& s, bool bExpand) {
  if (!isFullUrl(s)) return std::nullopt;
  const int n = getScheme(s).GetLength() + getHost(s).GetLength();
  return stringByStandardizingPathEnv(s.Mid(n), bExpand);
}
std::optional<WStr> urlPath(const WStr& s) { return urlPathEnv(s, true); }

std::optional<WStr> stringByDeletingUrlSchemeEnv(const WStr& s, bool bExpand) {
  if (!isFullUrl(s)) return std::nullopt;
  return stringByStandardizingPathEnv(s.Mid(getScheme(s).GetLength()), bExpand);
}
std::optional<WStr> stringByDeletingUrlScheme(const WStr& s) {
  return stringByDeletingUrlSchemeEnv(s, true);
}

WStr stringByStandardizingUrlEnv(const WStr& s, bool bExpand) {
  if (!isFullUrl(s)) return WStr();
  return getScheme(s) + getHost(s) + *urlPathEnv(s, bExpand);
}

WStr stringByStandardizingPathEnv(const WStr& s, bool bExpand) {
  U16 u = ToU(s);
  if (bExpand) {
    TAV::CStringT<char> a = GfUnicodeToUtf8(s);
    QzExpandPath(a);
    u = ToU(GfUtf8ToUnicode(a.GetRawString()));
  }
  u = StandardizePath(u);
  if (u.find(u'$') == U16::npos) return FromU(u);
  U16 out;
  for (const U16& part : PathComponents(u)) {
    const bool bVar = part.size() > 1 && part[0] == u'$' && HasEnv(part.substr(1));
    out = AppendingPathComponent(out, bVar ? EnvValue(part.substr(1)) : part);
  }
  return FromU(out);
}

WStr urlByDeletingLastPathComponent(const WStr& s) {
  const WStr sScheme = getScheme(s);
  if (sScheme.IsEmpty() && !hasSlashPrefix(s)) return WStr();
  if (sScheme == s) return hasSlashPrefix(s) ? WStr(u"/") : WStr();
  const WStr sRest = sScheme.IsEmpty() ? s : s.Mid(sScheme.GetLength());
  if (sRest == u"/") return sScheme;
  const U16 u = ToU(s);
  const U16 head = u.substr(0, u.rfind(u'/') + 1);
  if (EndsWith(head, u"//")) return FromU(head);
  return removeFinalSlash(FromU(head));
}

WStr lastUrlComponent(const WStr& s) {
  const WStr sScheme = getScheme(s);
  if (sScheme.IsEmpty() && !hasSlashPrefix(s)) return WStr();
  if (sScheme == s) return hasSlashPrefix(s) ? s.Mid(1) : WStr();
  const WStr sRest = sScheme.IsEmpty() ? s : s.Mid(sScheme.GetLength());
  if (sRest == u"/") return WStr(u"/");
  const U16 u = ToU(s);
  return FromU(u.substr(u.rfind(u'/') + 1));
}

bool hasPrefixCaseInsensitive(const WStr& s, const WStr& sPrefix) {
  return StartsWith(Lower(ToU(s)), Lower(ToU(sPrefix)));
}
bool isEmailAddress(const WStr& s) { return s.Find(u'@') >= 0; }
bool isSlash(const WStr& s) { return s == u"/"; }
bool hasSlashPrefix(const WStr& s) { return !s.IsEmpty() && s[0] == u'/'; }
bool hasSlashSuffix(const WStr& s) { return !s.IsEmpty() && s[s.GetLength() - 1] == u'/'; }
WStr getSlash() { return WStr(u"/"); }
WStr getBackSlash() { return WStr(u"\\"); }
WStr getAfpPrefixLong() { return WStr(afpPrefixLong); }

std::vector<WStr> separateByLines(const WStr& s) {
  std::vector<WStr> out;
  const U16 u = ToU(s);
  size_t i = 0;
  for (;;) {
    const size_t j = u.find(u'\n', i);
    out.push_back(FromU(u.substr(i, j == U16::npos ? U16::npos : j - i)));
    if (j == U16::npos) break;
    i = j + 1;
  }
  return out;
}

WStr stringByReplacingOccurrencesOfStringTigerComp(const WStr& s, const WStr& sTarget,
                                                   const WStr& sReplacement) {
  if (sTarget.IsEmpty()) return s;
  const U16 u = ToU(s), t = ToU(sTarget), r = ToU(sReplacement);
  U16 out;
  size_t i = 0;
  for (;;) {
    const size_t j = u.find(t, i);
    if (j == U16::npos) break;
    out += u.substr(i, j - i);
    out += r;
    i = j + t.size();
  }
  out += u.substr(i);
  return FromU(out);
}

bool isLastPathComponentPrefix(const WStr&) { return false; }
std::optional<WStr> passwordFromUrl(const WStr&) { return std::nullopt; }

bool isFileLocalHost(const WStr& s) { return HasPrefixCI(s, filePrefix); }
bool isFinderPath(const WStr& s) { return HasPrefixCI(s, finderPrefix); }
bool isFTPPath(const WStr& s) { return HasPrefixCI(s, ftpPrefix); }
bool isFTPSPath(const WStr& s) { return HasPrefixCI(s, ftpsPrefix); }
bool isSFTPPath(const WStr& s) { return HasPrefixCI(s, sftpPrefix); }
bool isWebDavPath(const WStr& s) {
  return HasPrefixCI(s, webDavPrefix1) || HasPrefixCI(s, webDavPrefix2) ||
         HasPrefixCI(s, webDavPrefix3);
}
bool isAmazonPath(const WStr& s) { return HasPrefixCI(s, s3sPrefix) || HasPrefixCI(s, s3Prefix); }
bool isSMBPathLong(const WStr& s) { return HasPrefixCI(s, smbPrefixLong); }
bool isAFPPathLong(const WStr& s) { return HasPrefixCI(s, afpPrefixLong); }
bool isSMBPath(const WStr& s) { return HasPrefixCI(s, smbPrefix) || HasPrefixCI(s, cifsPrefix); }
bool isAFPPath(const WStr& s) { return HasPrefixCI(s, afpPrefix); }
bool isQZTPPath(const WStr& s) { return HasPrefixCI(s, qztpPrefix); }
bool isQZTPSPath(const WStr& s) { return HasPrefixCI(s, qztpsPrefix); }
bool isQZStoragePath(const WStr& s) { return HasPrefixCI(s, qzstorePrefix); }
bool isMobileMePath(const WStr& s) { return hasPrefixCaseInsensitive(s, mobileMePrefix()); }
bool isAppleSupportedNetworkPath(const WStr& s) { return isSMBPath(s) || isAFPPath(s); }

bool isGooglePath(const WStr& s) { return HasPrefix(s, gdocsPrefix); }
bool isGoogleV2Path(const WStr& s) { return HasPrefix(s, gdV2Prefix); }
bool isGoogleDocsPath(const WStr& s) { return HasPrefix(s, gDocsPrefix); }
bool isGoogleTDPath(const WStr& s) { return HasPrefix(s, gdTDPrefix); }
bool isACDPath(const WStr& s) { return HasPrefix(s, acdPrefix); }
bool isSkyDrivePath(const WStr& s) { return HasPrefix(s, sdPrefix) || HasPrefix(s, sdsPrefix); }
bool isOneDrivePath(const WStr& s) { return HasPrefix(s, oneDrivePrefix); }
bool isOneDriveV2Path(const WStr& s) { return HasPrefix(s, oneDriveV2Prefix); }
bool isMSGraphPath(const WStr& s) { return HasPrefix(s, msGraphPrefix); }
bool isSharePointPath(const WStr& s) { return HasPrefix(s, sharePointPrefix); }
bool isSharePoint2013Path(const WStr& s) { return HasPrefix(s, sharePoint2013Prefix); }
bool isOffice365Path(const WStr& s) { return HasPrefix(s, office365Prefix); }
bool isAdobePath(const WStr& s) { return HasPrefix(s, adobePrefix); }
bool isAzurePath(const WStr& s) {
  return HasPrefix(s, azurePrefix) || HasPrefix(s, azureSecPrefix);
}
bool isAzureFAPath(const WStr& s) { return HasPrefix(s, azureFAPrefix); }
bool isMegaPath(const WStr& s) { return HasPrefix(s, megaPrefix); }
bool isDropBoxPath(const WStr& s) { return HasPrefix(s, dropboxPrefixLong); }
bool isBoxComPath(const WStr& s) { return HasPrefix(s, boxComPrefixLong); }
bool isBackBlazePath(const WStr& s) { return HasPrefix(s, BackBlazePrefixLong); }

namespace {

// The text without the first of `prefixes` it begins with.
WStr RemoveFirst(const WStr& s, std::initializer_list<const char16_t*> prefixes, bool bCI) {
  for (const char16_t* p : prefixes) {
    if (bCI ? HasPrefixCI(s, p) : HasPrefix(s, p)) {
      return s.Mid(int(std::char_traits<char16_t>::length(p)));
    }
  }
  return s;
}

}  // namespace

WStr removeAfpPrefix(const WStr& s) { return RemoveFirst(s, {afpPrefix}, true); }
WStr removeSmbPrefix(const WStr& s) { return RemoveFirst(s, {smbPrefix}, true); }
WStr removeHttpOrHttpsPrefix(const WStr& s) {
  return RemoveFirst(s, {webDavPrefix1, webDavPrefix2}, true);
}
WStr removeFtpOrFtpsPrefix(const WStr& s) { return RemoveFirst(s, {ftpPrefix, ftpsPrefix}, true); }
WStr removeQztpOrQztpsPrefix(const WStr& s) {
  return RemoveFirst(s, {qztpPrefix, qztpsPrefix}, true);
}
WStr removeS3OrS3SPrefix(const WStr& s) { return RemoveFirst(s, {s3Prefix, s3sPrefix}, true); }
WStr removeSkyDriveOrSecureSkyDrivePrefix(const WStr& s) {
  return RemoveFirst(s, {sdPrefix, sdsPrefix}, false);
}
WStr removeAzureOrSecureAzurePrefix(const WStr& s) {
  return RemoveFirst(s, {azurePrefix, azureSecPrefix}, false);
}
WStr removeFtpPrefix(const WStr& s) { return RemoveFirst(s, {ftpPrefix}, true); }
WStr removeFtpsPrefix(const WStr& s) { return RemoveFirst(s, {ftpsPrefix}, true); }
WStr removeFileLocalHostPrefix(const WStr& s) {
  return RemoveFirst(s, {fullFilePrefix, filePrefix}, true);
}
WStr removeSlashPrefix(const WStr& s) {
  return (!s.IsEmpty() && (s[0] == u'/' || s[0] == u'\\')) ? s.Mid(1) : s;
}

std::optional<WStr> prepareCorrectNetworkPath(const WStr& s) {
  if (!isAppleSupportedNetworkPath(s) || s.GetLength() < 5) return std::nullopt;
  for (const char16_t* p : {smbPrefix, afpPrefix}) {
    const WStr sLong = WStr(p) + u"//";
    if (HasPrefix(s, p) && !HasPrefix(s, sLong.GetRawString())) return sLong + s.Mid(5);
  }
  return std::nullopt;
}

WStr networkPathWithUsersCorrection(const WStr& s) {
  bool bSmb = false;
  WStr r = s;
  if (HasPrefixCI(r, afpPrefix)) {
    r = r.Mid(4);
  } else if (HasPrefixCI(r, smbPrefix)) {
    r = r.Mid(4);
    bSmb = true;
  }
  r = removeSlashPrefix(removeSlashPrefix(r));
  return WStr(bSmb ? smbPrefixLong : afpPrefixLong) + r;
}

WStr networkServerConnectAddressFromFullUrl(const WStr& s) {
  const std::vector<U16> parts = ShareComponents(ToU(s));
  U16 joined;
  for (size_t i = 0; i < parts.size() && i < 3; i++) {
    if (i > 0) joined += u'/';
    joined += parts[i];
  }
  return networkPathWithUsersCorrection(FromU(joined));
}

WStr networkInsidePathFromUrl(const WStr& s) {
  const std::vector<U16> parts = ShareComponents(ToU(s));
  U16 out = u"/";
  for (size_t i = 3; i < parts.size(); i++) out = AppendingPathComponent(out, parts[i]);
  return FromU(out);
}

WStr networkWithUserName(const WStr& s, const WStr& sUser, const WStr& sPassword,
                         bool bSemicolon) {
  static const struct {
    const char16_t* prefix;
    const char16_t* longPrefix;
  } kSchemes[] = {{u"afp:", u"afp://"},   {u"smb:", u"smb://"},   {u"http:", u"http://"},
                  {u"https:", u"https://"}, {u"ftp:", u"ftp://"}, {u"sftp:", u"sftp://"},
                  {u"ftps:", u"ftps://"}};
  WStr sRest = s;
  WStr sLong;
  for (const auto& k : kSchemes) {
    if (HasPrefixCI(s, k.prefix)) {
      sRest = s.Mid(int(std::char_traits<char16_t>::length(k.prefix)));
      sLong = k.longPrefix;
      break;
    }
  }
  sRest = removeSlashPrefix(removeSlashPrefix(sRest));
  const U16 creds =
      EscapeCredential(sUser) + (bSemicolon ? u";" : u":") + EscapeCredential(sPassword) + u"@";
  return sLong + FromU(creds) + FromU(PercentEscapeUtf8(sRest));
}

std::optional<WStr> serverNameFromAFPPath(const WStr& s) {
  if (!HasPrefixCI(s, afpPrefixLong) || s.GetLength() == 6) return std::nullopt;
  const U16 rest = ToU(s).substr(6);
  return FromU(rest.substr(0, rest.find(u'/')));
}

std::optional<WStr> usernameFromUrl(const WStr& s) {
  const U16 u = ToU(s);
  const size_t j = u.find(u":/");
  if (j == U16::npos) return std::nullopt;
  U16 rest = ToU(removeSlashPrefix(FromU(u.substr(j + 2))));
  rest = rest.substr(0, rest.find(u'/'));
  const size_t at = rest.find(u'@');
  if (at == U16::npos) return std::nullopt;
  const U16 creds = rest.substr(0, at);
  size_t cut = creds.find(u':');
  if (cut == U16::npos) cut = creds.find(u';');
  return FromU(creds.substr(0, cut));
}

std::optional<WStr> removeUserNameAndPasswordFromUrl(const WStr& s) {
  const U16 u = ToU(s);
  size_t j = u.find(u"://");
  size_t nSep = 3;
  if (j == U16::npos) {
    j = u.find(u":/");
    nSep = 2;
  }
  if (j == U16::npos) return std::nullopt;
  const size_t at = u.find(u'@');
  if (at == U16::npos) return s;
  return FromU(u.substr(0, j + nSep) + u.substr(at + 1));
}

WStr addFinalSlash(const WStr& s) {
  if (s == u"/") return s;
  WStr r = s;
  QzAddTailSlash(r);
  return r;
}

WStr removeFinalSlash(const WStr& s) {
  if (s == u"/") return s;
  WStr r = s;
  QzRemoveTailSlash(r);
  return r;
}

std::optional<WStr> subPathOfPath(const WStr& sBase, const WStr& sPath) {
  if (!hasSlashPrefix(sBase) || !hasSlashPrefix(sPath) || sBase == sPath) return std::nullopt;
  if (sBase == u"/") return sPath;
  const U16 base = ToU(removeFinalSlash(sBase)), path = ToU(sPath);
  if (base.size() < path.size() && StartsWith(path, base) && path[base.size()] == u'/') {
    return FromU(path.substr(base.size()));
  }
  return std::nullopt;
}

WStr lastPathComponentNoPrefix(const WStr& s) {
  WStr sPath = s;
  const WStr sTail = QzBiteOffPathTail(sPath);
  return sTail.IsEmpty() ? s : sTail;
}

WStr stringByAppendingPathComponentNoPrefix(const WStr& s, const WStr& sComponent) {
  return hasSlashSuffix(s) ? s + sComponent : s + u"/" + sComponent;
}

WStr stringByNormalizingFileName(const WStr& s) {
  bool bChanged = false;
  const TAV::CStringT<char> a = QzNormalizePath(GfUnicodeToUtf8(s), true, false, bChanged);
  return GfUtf8ToUnicode(a.GetRawString());
}

}  // namespace QZAddition

int GetSeparatorRevPos(const TAV::CStringT<char16_t>& sPath, int& nSkip) {
  const int n = sPath.ReverseFind(u'/');
  nSkip = n >= 0 ? 1 : 0;
  return n >= 0 ? n : 0;
}

TAV::CStringT<char16_t> QzBiteOffPathTail(TAV::CStringT<char16_t>& sPath) {
  const int n = sPath.ReverseFind(u'/');
  if (n < 0) {
    TAV::CStringT<char16_t> sTail = sPath;
    sPath.Empty();
    return sTail;
  }
  TAV::CStringT<char16_t> sTail = sPath.Mid(n + 1);
  sPath = sPath.Left(n);
  return sTail;
}

TAV::CStringT<char16_t> QzAppendPathTail(const TAV::CStringT<char16_t>& sHead,
                                         const TAV::CStringT<char16_t>& sTail) {
  const bool bSlash = sHead.GetLength() > 1 && sHead.Mid(1).Find(u'/') >= 0;
  return bSlash ? sHead + u"/" + sTail : sHead + sTail;
}

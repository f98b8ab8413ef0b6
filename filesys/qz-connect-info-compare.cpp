// qz-connect-info-compare.cpp: whether two connection descriptions name
// the same connection with the same settings, and the one-line report of
// what changed between two of them (qz-connect-info.h).
//
// The report never shows a secret: passwords, tokens, keys, the client
// certificate and the OAuth client id and secret appear as MD5 digests.
#include "filesys/qz-connect-info.h"

#include "portable/crypto/tav-digest.h"

namespace {

using CStr = TAV::CStringT<char>;
using CI = QzConnectInfo;

// The members compared after the URL, user id and password; the first
// three only when tokens are not ignored.
struct CCompared {
  // In each entry one of these three pointers is set and the other two are null. The set pointer
  // both selects the member and tells its type, so one table can mix strings, flags and numbers.
  CStr CI::*pText;
  bool CI::*pFlag;
  int32_t CI::*pInt;
};

// These two wrap a string or flag member. A number has no such helper, so its entry spells out the
// two null pointers before its own.
constexpr CCompared T(CStr CI::*p) { return {p, nullptr, nullptr}; }
constexpr CCompared F(bool CI::*p) { return {nullptr, p, nullptr}; }

// The certificate flag is grouped with the tokens. Two connections that differ only in
// `m_bIgnoreBadCerts` therefore count as the same when tokens are ignored.
const CCompared kTokens[] = {T(&CI::m_sRefreshTokenA), T(&CI::m_sAccessTokenA),
                             F(&CI::m_bIgnoreBadCerts)};
// These are compared whether or not tokens are ignored. A setting takes part in the comparison
// only through an entry here, and the order decides just which difference is met first, not the
// result.
const CCompared kSettings[] = {T(&CI::m_sPrivateKeyA),
                               F(&CI::m_bUseProxy),
                               F(&CI::m_bWinInet),
                               F(&CI::m_bEncodeUTF8),
                               T(&CI::m_sStorageClassA),
                               F(&CI::m_bHostBasedAddr),
                               F(&CI::m_bUseV2signature),
                               F(&CI::m_bReducedRedundancy),
                               F(&CI::m_bInfrequentAccess),
                               F(&CI::m_bServerSideEncryption),
                               F(&CI::m_bRequireCheckSum),
                               F(&CI::m_bCacheFileModTime),
                               F(&CI::m_bUsGovCloud),
                               T(&CI::m_sAccessPolicyA),
                               T(&CI::m_sServerEncrKeyA),
                               F(&CI::m_bImplicitMode),
                               F(&CI::m_bActiveMode),
                               F(&CI::m_bUseMDTM),
                               F(&CI::m_bUseMLSD),
                               F(&CI::m_bUseEPSV),
                               F(&CI::m_bUseListLA),
                               F(&CI::m_bMoveLevelOnly),
                               F(&CI::m_bDataConnSessionReuse),
                               T(&CI::m_sPrivateKeyPath),
                               F(&CI::m_bGroupReadPerms),
                               F(&CI::m_bGraphDirectoryReadPerms),
                               F(&CI::m_bGraphMultiTenantReadPerms),
                               T(&CI::m_sGeoLocationA),
                               T(&CI::m_sClientCertA),
                               F(&CI::m_bDisableStrictKex),
                               F(&CI::m_bDisableConveyor),
                               F(&CI::m_bQztpPlainDirect),
                               {nullptr, nullptr, &CI::m_nUpDownThreads},
                               T(&CI::m_sOAuthClientIdA),
                               T(&CI::m_sOAuthClientSecretA),
                               T(&CI::m_sOAuthRedirectUriA),
                               F(&CI::m_bExportNativeDocs)};

// The null tests run in the order text, flag, number, and the last is used unchecked. An entry
// with all three pointers null would dereference a null member pointer, so a table must never hold
// one.
bool Same(const CI& a, const CI& b, const CCompared& m) {
  if (m.pText != nullptr) return (a.*m.pText).IsEqual(b.*m.pText);
  if (m.pFlag != nullptr) return a.*m.pFlag == b.*m.pFlag;
  return a.*m.pInt == b.*m.pInt;
}

// Taking the table by reference to an array lets the compiler deduce its length `N`, so tables can
// grow without a count to keep in step. The first difference ends the loop.
template <size_t N>
bool AllSame(const CI& a, const CI& b, const CCompared (&members)[N]) {
  for (const CCompared& m : members) {
    if (!Same(a, b, m)) return false;
  }
  return true;
}

}  // namespace

bool QzCompareConns(const QzConnectInfo& a, const QzConnectInfo& b, bool bIgnoreTokens) {
  // The password is compared in its stored garbled form, so no plain text is produced here. The &&
  // chain stops at the first mismatch, and `bIgnoreTokens` skips the token table before any of its
  // entries is read.
  return a.m_sUrlA.IsEqual(b.m_sUrlA) && a.m_sUserIdA.IsEqual(b.m_sUserIdA) &&
         a.m_sPasswordGarbledA.IsEqual(b.m_sPasswordGarbledA) &&
         (bIgnoreTokens || AllSame(a, b, kTokens)) && AllSame(a, b, kSettings);
}

// An empty value stays empty instead of becoming the digest of an empty string, so the report can
// tell a value that was set or removed from one that was changed.
TAV::CStringT<char> TavEmptyHash(const TAV::CStringT<char>& s) {
  return s.IsEmpty() ? CStr() : QzMd5HashAsHexStr(s);
}

namespace {

// `Digest` and `DigestTight` hide the value in the same way and differ only in the arrow between
// old and new. `Number` serves flags as well as integers.
enum class EShow { Text, Digest, DigestTight, Number };

// One entry of the report.
struct CReported {
  // The label brings its own trailing space, as the value is appended straight after it.
  const char* pszLabel;
  CCompared member;
  EShow show;
  bool bSeparator;  // the entry ends with "; "
};

// The table order is the order of the report. This table is separate from the two used for
// comparing, so a new setting needs its own entry here to be reported.
const CReported kReported[] = {
    {"Url ", T(&CI::m_sUrlA), EShow::Text, true},
    {"UserId ", T(&CI::m_sUserIdA), EShow::Text, true},
    {"Password ", T(&CI::m_sPasswordGarbledA), EShow::Digest, true},
    {"RefreshToken ", T(&CI::m_sRefreshTokenA), EShow::Digest, true},
    {"AccessToken ", T(&CI::m_sAccessTokenA), EShow::Digest, true},
    {"PrivateKey ", T(&CI::m_sPrivateKeyA), EShow::Digest, true},
    {"BadCerts ", F(&CI::m_bIgnoreBadCerts), EShow::Number, false},
    {"UseProxy ", F(&CI::m_bUseProxy), EShow::Number, false},
    {"WinInet ", F(&CI::m_bWinInet), EShow::Number, false},
    {"StorageClass ", T(&CI::m_sStorageClassA), EShow::Text, false},
    {"HostBasedAddr ", F(&CI::m_bHostBasedAddr), EShow::Number, false},
    {"UseV2signature ", F(&CI::m_bUseV2signature), EShow::Number, false},
    {"ReducedRedundancy ", F(&CI::m_bReducedRedundancy), EShow::Number, false},
    {"InfrequentAccess ", F(&CI::m_bInfrequentAccess), EShow::Number, false},
    {"ServerSideEncryption ", F(&CI::m_bServerSideEncryption), EShow::Number, false},
    {"RequireCheckSum ", F(&CI::m_bRequireCheckSum), EShow::Number, false},
    {"CacheFileModTime ", F(&CI::m_bCacheFileModTime), EShow::Number, false},
    {"ServerEncrKey ", T(&CI::m_sServerEncrKeyA), EShow::Text, false},
    {"UsGovCloud ", F(&CI::m_bUsGovCloud), EShow::Number, false},
    {"AccessPolicy ", T(&CI::m_sAccessPolicyA), EShow::Text, false},
    {"ImplicitMode ", F(&CI::m_bImplicitMode), EShow::Number, false},
    {"ActiveMode ", F(&CI::m_bActiveMode), EShow::Number, false},
    {"UseMDTM ", F(&CI::m_bUseMDTM), EShow::Number, false},
    {"UseMLSD ", F(&CI::m_bUseMLSD), EShow::Number, false},
    {"UseEPSV ", F(&CI::m_bUseEPSV), EShow::Number, false},
    {"UseListLA ", F(&CI::m_bUseListLA), EShow::Number, false},
    {"MoveLevelOnly ", F(&CI::m_bMoveLevelOnly), EShow::Number, false},
    {"DataConnSessionReuse ", F(&CI::m_bDataConnSessionReuse), EShow::Number, false},
    {"PvtKeyPath ", T(&CI::m_sPrivateKeyPath), EShow::Text, false},
    {"GraphGroupReadAll ", F(&CI::m_bGroupReadPerms), EShow::Number, false},
    {"GraphDirectoryReadPerms ", F(&CI::m_bGraphDirectoryReadPerms), EShow::Number, false},
    {"GraphMultiTenantReadPerms ", F(&CI::m_bGraphMultiTenantReadPerms), EShow::Number, false},
    {"GraphLocation ", T(&CI::m_sGeoLocationA), EShow::Text, false},
    {"ClientCert ", T(&CI::m_sClientCertA), EShow::DigestTight, false},
    {"DisableStrictKex ", F(&CI::m_bDisableStrictKex), EShow::Number, false},
    {"DisableConveyor ", F(&CI::m_bDisableConveyor), EShow::Number, false},
    {"QztpPlainDirect ", F(&CI::m_bQztpPlainDirect), EShow::Number, false},
    {"UploadChunksThreads ", {nullptr, nullptr, &CI::m_nUpDownThreads}, EShow::Number, false},
    {"OAuthClientID ", T(&CI::m_sOAuthClientIdA), EShow::Digest, false},
    {"OAuthClientSecret ", T(&CI::m_sOAuthClientSecretA), EShow::Digest, false},
    {"OAuthRedirectUri ", T(&CI::m_sOAuthRedirectUriA), EShow::Text, false},
    {"ExportNativeDocs ", F(&CI::m_bExportNativeDocs), EShow::Number, false},
};

bool Differs(const CI& a, const CI& b, const CReported& r) {
  // The location is a name whose letter case carries no meaning.
  if (r.member.pText == &CI::m_sGeoLocationA) {
    // `Same` compares this member by exact text, so two locations that differ only in letter case
    // are unequal for `QzCompareConns` but add nothing to the report.
    return !a.m_sGeoLocationA.IsEqualNoCase(b.m_sGeoLocationA);
  }
  return !Same(a, b, r.member);
}

CStr Shown(const CI& ci, const CReported& r) {
  CStr s;
  if (r.member.pText != nullptr) {
    const CStr& sValue = ci.*r.member.pText;
    // Any text entry not marked `Text` is hashed, so the plain value appears only where the table
    // asks for it.
    return r.show == EShow::Text ? sValue : TavEmptyHash(sValue);
  }
  // A flag is written as 1 or 0 and an integer in decimal. As in `Same`, the integer pointer is
  // used when the other two are null.
  s.Format("%d", r.member.pFlag != nullptr ? (ci.*r.member.pFlag ? 1 : 0) : ci.*r.member.pInt);
  return s;
}

}  // namespace

// Walks the table once and appends label, old value, arrow and new value for each entry that
// differs; the result is empty when none does. A URL changed from a to b with the proxy switched
// on gives "Url a -> b; UseProxy 0 -> 1".
TAV::CStringT<char> QzConnWhatDiffers(const QzConnectInfo& oldCi, const QzConnectInfo& newCi) {
  CStr sReport;
  for (const CReported& r : kReported) {
    if (!Differs(oldCi, newCi, r)) continue;
    sReport += r.pszLabel;
    sReport += Shown(oldCi, r);
    sReport += r.show == EShow::DigestTight ? "->" : " -> ";
    sReport += Shown(newCi, r);
    // An entry without the separator is followed directly by the next label: switching on both
    // proxy and WinInet gives "UseProxy 0 -> 1WinInet 0 -> 1". Code that splits the report cannot
    // rely on "; " between all entries.
    if (r.bSeparator) sReport += "; ";
  }
  return sReport;
}

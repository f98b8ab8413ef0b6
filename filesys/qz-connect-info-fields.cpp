// qz-connect-info-fields.cpp: the table of stored members of a connection
// description with their tags and keys in the three record forms
// (qz-connect-info-fields.h, FORMAT.md).
#include "filesys/qz-connect-info-fields.h"

#include <strings.h>

namespace qz_conn_forms {

namespace {

using CI = QzConnectInfo;

constexpr CConnField Text(CStr CI::*p, unsigned char chTic, const char* pszTix,
                          const char* pszJson) {
  return {EKind::Text, p, nullptr, nullptr, chTic, pszTix, pszJson, false};
}
constexpr CConnField Flag(bool CI::*p, unsigned char chTic, const char* pszTix, const char* pszJson,
                          bool bDefault = false) {
  return {EKind::Flag, nullptr, p, nullptr, chTic, pszTix, pszJson, bDefault};
}

// "UseProxy" is read by the Tix reader but never written: it is not in the
// Tix column and the reader knows it by name.
const CConnField kFields[] = {
    Text(&CI::m_sUrlA, 'R', "Url", "sUrlA"),
    Text(&CI::m_sUserIdA, '1', "UserId", "sUserIdA"),
    Text(&CI::m_sPasswordGarbledA, 'j', "PasswordEncrypted", nullptr),
    Text(&CI::m_sPasswordEncLocA, 'J', nullptr, nullptr),
    Text(&CI::m_sPasswordEncMasterA, 'P', nullptr, "sPasswordEncMasterA"),
    Text(&CI::m_sRefreshTokenA, 'H', "RefreshToken", "sRefreshTokenA"),
    Text(&CI::m_sRefreshTokenEncLocA, 'K', nullptr, nullptr),
    Text(&CI::m_sRefreshTokenEncMasterA, 'O', nullptr, "sRefreshTokenEncMasterA"),
    Text(&CI::m_sAccessTokenA, 'G', "AccessToken", nullptr),
    Text(&CI::m_sAccessTokenEncLocA, 0x91, nullptr, nullptr),
    Text(&CI::m_sAccessTokenEncMasterA, 0x90, nullptr, nullptr),
    Text(&CI::m_sApiScopeA, 0x8F, "ApiScope", nullptr),
    Text(&CI::m_sPrivateKeyA, 0x8E, "PrivateKeyText", nullptr),
    Text(&CI::m_sPrivateKeyEncLocA, 0x8C, nullptr, nullptr),
    Text(&CI::m_sPrivateKeyEncMasterA, 0x8D, nullptr, "sPrivateKeyEncMasterA"),
    Text(&CI::m_sPrivateKeyPath, 'k', "PrivateKey", "sPrivateKeyPath"),
    Text(&CI::m_sUserEmailA, 'E', "UserEmail", "sUserEmailA"),
    Text(&CI::m_sDisplayNameA, 'B', "DisplayName", "sDisplayNameA"),
    Flag(&CI::m_bIgnoreBadCerts, 'b', "BadCerts", "bIgnoreBadCerts"),
    Flag(&CI::m_bUseProxy, 'z', nullptr, "bUseProxy", true),
    Flag(&CI::m_bWinInet, 'l', "WinInet", "bWinInet"),
    Flag(&CI::m_bEncodeUTF8, 'c', "Utf8", "bEncodeUTF8", true),
    Flag(&CI::m_bHostBasedAddr, 'w', "HostBasedAddr", "bHostBasedAddr", true),
    Flag(&CI::m_bUseV2signature, 'Z', "UseV2signature", "bUseV2signature"),
    Flag(&CI::m_bReducedRedundancy, 'n', "ReducedRedundancy", "bReducedRedundancy"),
    Flag(&CI::m_bInfrequentAccess, 'N', "InfrequentAccess", "bInfrequentAccess"),
    Flag(&CI::m_bServerSideEncryption, 'o', "ServerSideEncryption", "bServerSideEncryption"),
    Flag(&CI::m_bUsGovCloud, '9', "AwsUsGovCloud", "bUsGovCloud"),
    Flag(&CI::m_bRequireCheckSum, 0x81, "RequireCheckSum", "bRequireCheckSum"),
    Flag(&CI::m_bCacheFileModTime, 0x8B, "CacheFileModTime", "bCacheFileModTime"),
    Text(&CI::m_sStorageClassA, 0x89, "StorageClass", "sStorageClassA"),
    Text(&CI::m_sAccessPolicyA, '3', "AccessPolicy", "sAccessPolicyA"),
    Text(&CI::m_sServerEncrKeyA, '7', "ServerEncrKey", "sServerEncrKeyA"),
    Flag(&CI::m_bCnICloud, 0x88, nullptr, "bCnICloud"),
    Flag(&CI::m_bImplicitMode, 't', "ImplicitMode", "bImplicitMode"),
    Flag(&CI::m_bActiveMode, 'a', "ActiveMode", "bActiveMode"),
    Flag(&CI::m_bUseEPSV, 0x85, "UseEPSV", "bUseEPSV"),
    Flag(&CI::m_bUseMDTM, 'm', "UseMDTM", "bUseMDTM"),
    Flag(&CI::m_bUseMLSD, 'M', "UseMLSD", "bUseMLSD", true),
    Flag(&CI::m_bUseListLA, 'L', "UseLISTla", "bUseListLA"),
    Flag(&CI::m_bMoveLevelOnly, '8', "MoveLevelOnly", "bMoveLevelOnly"),
    Flag(&CI::m_bDataConnSessionReuse, 'X', "DataConnSessionReuse", "bDataConnSessionReuse", true),
    Flag(&CI::m_bGroupReadPerms, 'y', "GraphGroupReadPermissions", "bGraphGroupReadPermissions"),
    Flag(&CI::m_bGraphDirectoryReadPerms, 0x93, "GraphDirectoryReadPermissions",
         "bGraphDirectoryReadPerms"),
    Flag(&CI::m_bGraphMultiTenantReadPerms, 0x94, "GraphMultiTenantReadPermissions",
         "bGraphMultiTenantReadPerms"),
    Text(&CI::m_sGeoLocationA, 'Y', "GraphLocation", "sGeoLocationA"),
    Text(&CI::m_sClientCertA, 0x95, "ClientCert", "sClientCertA"),
    Flag(&CI::m_bDisableStrictKex, 0x96, "DisableStrictKex", "bDisableStrictKex"),
    Flag(&CI::m_bDisableConveyor, 0x97, "DisableConveyor", "bDisableConveyor"),
    Flag(&CI::m_bQztpPlainDirect, 0x80, "QztpPlainDirect", "bQztpPlainDirect"),
    {EKind::Int, nullptr, nullptr, &CI::m_nUpDownThreads, 0x87, "UploadChunksThreads",
     "nUploadChunksThreads", false},
    Flag(&CI::m_bExportNativeDocs, 0x92, "ExportNativeDocs", "bExportNativeDocs"),
    Text(&CI::m_sOAuthClientIdA, 0x82, nullptr, "sOAuthClientIdA"),
    Text(&CI::m_sOAuthClientSecretA, 0x83, nullptr, "sOAuthClientSecretA"),
    Text(&CI::m_sOAuthRedirectUriA, 0x84, nullptr, "sOAuthRedirectUriA"),
};

template <typename Match>
const CConnField* Find(const Match& match) {
  for (const CConnField& f : kFields) {
    if (match(f)) return &f;
  }
  return nullptr;
}

}  // namespace

const CConnField* FindByTic(unsigned char chTag) {
  return Find([chTag](const CConnField& f) { return f.chTic == chTag; });
}

const CConnField* FindByTix(const CStr& sKey) {
  return Find([&sKey](const CConnField& f) { return f.pszTix != nullptr && sKey == f.pszTix; });
}

const CConnField* FindByJson(const CStr& sKey) {
  return Find([&sKey](const CConnField& f) { return f.pszJson != nullptr && sKey == f.pszJson; });
}

void ConvertStorageClassFlags(QzConnectInfo& ci) {
  if (ci.m_bReducedRedundancy) ci.m_sStorageClassA = "REDUCED_REDUNDANCY";
  if (ci.m_bInfrequentAccess) ci.m_sStorageClassA = "STANDARD_IA";
  ci.m_bReducedRedundancy = false;
  ci.m_bInfrequentAccess = false;
}

bool StartsWithNoCase(const CStr& s, const char* pszPrefix) {
  const size_t nLen = strlen(pszPrefix);
  return static_cast<size_t>(s.GetLength()) >= nLen &&
         strncasecmp(s.GetRawString(), pszPrefix, nLen) == 0;
}

}  // namespace qz_conn_forms

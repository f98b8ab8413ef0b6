// qz-connect-info-text.cpp: the texts of a connection description (the
// summary for lists and the diagnostic line) and its making from an
// account record.
//
// The diagnostic line never carries a clear secret: secrets show as "..."
// or, when asked, as the garbled password and MD5 digests of the others.
#include "filesys/qz-connect-info.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/formats/tav-url.h"

QzConnectInfo QzAccountToConnectInfo(const QzAccountInfo& acct) {
  QzConnectInfo ci;
  ci.m_sUrlA = acct.Url;
  ci.m_sUserIdA = acct.UserId;
  ci.m_sPasswordGarbledA = acct.PasswordEnc;
  ci.m_sUserEmailA = acct.UserEmail;
  ci.m_sDisplayNameA = acct.DisplayName;
  return ci;
}

TAV::CStringT<char> QzConnectInfo::GetSummary() const {
  TAV::CStringT<char> sPrefix = QzGetPrefixOfUrlA(m_sUrlA);
  TAV::CStringT<char> sServer = QzGetServerOfUrl(m_sUrlA);
  // With neither part there is nothing to name, and the record is shown
  // as the main account rather than as a lone "@".
  TAV::CStringT<char> sUserAtServer;
  if (!m_sUserIdA.IsEmpty() || !sServer.IsEmpty()) sUserAtServer = m_sUserIdA + "@" + sServer;
  TAV::CStringT<char> sSummary;
  if (sPrefix == "qztps://") {
    if (m_sUrlA.Find(".zemo") < 0) {
      sSummary = sUserAtServer;
    } else {
      sSummary = m_sUserEmailA.IsEmpty() ? m_sUserIdA : m_sUserEmailA;
    }
  } else if (sPrefix == "onefile://") {
    sSummary = m_sPrivateKeyPath.Mid(m_sPrivateKeyPath.ReverseFind('/') + 1);
  } else if (sPrefix == "icloud://" || sPrefix == "iphotos://") {
    sSummary = m_sUserIdA;
  } else if (!m_sUserEmailA.IsEmpty()) {
    sSummary = m_sUserEmailA;
  } else if (!m_sDisplayNameA.IsEmpty()) {
    sSummary = m_sDisplayNameA;
  } else {
    sSummary = sUserAtServer;
  }
  return sSummary.IsEmpty() ? TAV::CStringT<char>("Main Account") : sSummary;
}

namespace {

int Flag(bool b) { return b ? 1 : 0; }

// " <name>=..." or, when secrets are shown, " hash(<name>)=<MD5 of value>".
void AppendSecret(TAV::CStringT<char>& s, const char* pszName, const TAV::CStringT<char>& sValue,
                  bool bShow) {
  if (bShow) {
    s.AppendFormat(" hash(%s)=%s", pszName, QzMd5HashAsHexStr(sValue).GetRawString());
  } else {
    s.AppendFormat(" %s=...", pszName);
  }
}

void AppendFtp(const QzConnectInfo& ci, TAV::CStringT<char>& s) {
  if (ci.m_bSSL) {
    s.AppendFormat(" TLS IgnoreBadCerts=%d Implicit=%d ", Flag(ci.m_bIgnoreBadCerts),
                   Flag(ci.m_bImplicitMode));
  } else {
    s += " plain";
  }
  s += ci.m_bActiveMode ? " Active" : " Passive";
  s.AppendFormat(" UTF8=%d MDTM=%d MLSD=%d EPSV=%d ", Flag(ci.m_bEncodeUTF8), Flag(ci.m_bUseMDTM),
                 Flag(ci.m_bUseMLSD), Flag(ci.m_bUseEPSV));
  if (ci.m_bUseListLA) s += "ListLA ";
  if (ci.m_bMoveLevelOnly) s += "MoveLevelOnly ";
  if (!ci.m_bDataConnSessionReuse) s += "NoDataConnSessionReuse ";
}

void AppendSftp(const QzConnectInfo& ci, TAV::CStringT<char>& s) {
  s.AppendFormat(" utf8=%d bc=%d", Flag(ci.m_bEncodeUTF8), Flag(ci.m_bIgnoreBadCerts));
  if (!ci.m_sPrivateKeyPath.IsEmpty()) s += " pkp=" + ci.m_sPrivateKeyPath;
  if (!ci.m_sClientCertA.IsEmpty()) s += " client_cert=" + ci.m_sClientCertA;
  s.AppendFormat(" DisableStrictKex=%d DisableConveyor=%d", Flag(ci.m_bDisableStrictKex),
                 Flag(ci.m_bDisableConveyor));
}

void AppendS3(const QzConnectInfo& ci, TAV::CStringT<char>& s, bool bShowSecrets) {
  if (!ci.m_bHostBasedAddr) s += " NotHostBased(URLbased)";
  if (ci.m_bUseV2signature) s += " UseV2signature";
  if (ci.m_bUsGovCloud) s += " UsGovCloud";
  if (!ci.m_sAccessPolicyA.IsEmpty()) s += " AccessPolicy=" + ci.m_sAccessPolicyA;
  if (ci.m_bReducedRedundancy) s += " ReducedRedundancy";
  if (ci.m_bInfrequentAccess) s += " InfrequentAccess";
  if (ci.m_bServerSideEncryption) {
    // The encryption key is a secret like the others: shown only on request.
    s += " ServerSideEncryption Key=";
    if (bShowSecrets) {
      s += ci.m_sServerEncrKeyA;
    } else if (!ci.m_sServerEncrKeyA.IsEmpty()) {
      s += "...";
    }
  }
  if (ci.m_bRequireCheckSum) s += " RequireCheckSum";
  if (ci.m_bCacheFileModTime) s += " CacheFileModTime";
  s.AppendFormat(" ChunksThreads=%d", ci.m_nUpDownThreads);
}

void AppendMsGraph(const QzConnectInfo& ci, TAV::CStringT<char>& s) {
  if (ci.m_bGroupReadPerms) s += " Group.Read.All";
  if (ci.m_bGraphDirectoryReadPerms) s += " Directory.Read.All";
  if (ci.m_bGraphMultiTenantReadPerms) s += " MultiTenantOrganization.Read.All";
  if (!ci.m_sGeoLocationA.IsEmpty()) s += " NationalCloud=" + ci.m_sGeoLocationA;
}

// The options of the backend the URL names; the first matching prefix wins.
void AppendDetails(const QzConnectInfo& ci, TAV::CStringT<char>& s, bool bShowSecrets) {
  const TAV::CStringT<char>& u = ci.m_sUrlA;
  if (StrLeftEq(u, "file://")) {
    s.AppendFormat(" LockedFiles=%d", Flag(ci.m_nonper.m_bCopyLockedFiles));
  } else if (StrLeftEq(u, "azure")) {
    s.AppendFormat(" ChunksThreads=%d StorageClass=%s", ci.m_nUpDownThreads,
                   ci.m_sStorageClassA.GetRawString());
  } else if (StrLeftEq(u, "backblaze")) {
    s.AppendFormat(" ChunksThreads=%d", ci.m_nUpDownThreads);
  } else if (StrLeftEq(u, "ftp")) {
    AppendFtp(ci, s);
  } else if (StrLeftEq(u, "http")) {
    s.AppendFormat(" ssl=%d bc=%d utf8=%d", Flag(ci.m_bSSL), Flag(ci.m_bIgnoreBadCerts),
                   Flag(ci.m_bEncodeUTF8));
  } else if (StrLeftEq(u, "sftp")) {
    AppendSftp(ci, s);
  } else if (StrLeftEq(u, "s3")) {
    AppendS3(ci, s, bShowSecrets);
  } else if (StrLeftEq(u, "gcs")) {
    s.AppendFormat(" Location=%s ChunksThreads=%d", ci.m_sGeoLocationA.GetRawString(),
                   ci.m_nUpDownThreads);
  } else if (StrLeftEq(u, "msgraph")) {
    AppendMsGraph(ci, s);
  } else if (StrLeftEq(u, "qztp")) {
    if (ci.m_bQztpPlainDirect) s += " PlainDirect";
  } else if (StrLeftEq(u, "gteamdrive://")) {
    s.AppendFormat(" ExportNativeDocs=%d", Flag(ci.m_bExportNativeDocs));
  }
}

}  // namespace

TAV::CStringT<char> QzConnectInfo::StrA(bool bShowSecrets, bool bDetails) const {
  TAV::CStringT<char> s;
  const TAV::CStringT<char> sUrl = bShowSecrets ? m_sUrlA : TavQuoteUrlForText(m_sUrlA);
  s.Format("%s user=%s", sUrl.GetRawString(), m_sUserIdA.GetRawString());
  if (!m_sPasswordGarbledA.IsEmpty() || !m_sPasswordEncLocA.IsEmpty() ||
      !m_sPasswordEncMasterA.IsEmpty()) {
    s.AppendFormat(" pass=%s", bShowSecrets ? m_sPasswordGarbledA.GetRawString() : "...");
  }
  if (!m_sRefreshTokenA.IsEmpty()) AppendSecret(s, "RefreshToken", m_sRefreshTokenA, bShowSecrets);
  if (!m_sAccessTokenA.IsEmpty() || !m_sAccessTokenEncLocA.IsEmpty() ||
      !m_sAccessTokenEncMasterA.IsEmpty()) {
    AppendSecret(s, "AccessToken", m_sAccessTokenA, bShowSecrets);
  }
  if (!m_sPrivateKeyA.IsEmpty() || !m_sPrivateKeyEncLocA.IsEmpty() ||
      !m_sPrivateKeyEncMasterA.IsEmpty()) {
    AppendSecret(s, "PrivateKey", m_sPrivateKeyA, bShowSecrets);
  }
  if (bDetails) AppendDetails(*this, s, bShowSecrets);
  return s;
}

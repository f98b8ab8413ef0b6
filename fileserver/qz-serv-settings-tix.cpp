// qz-serv-settings-tix.cpp: the Tix form of the server settings, the
// object "ServerSettings" of "settings.tix" (FORMAT.md).
//
// One table lists every persisted key in writer order with its kind and
// field; the writer walks it, and the reader looks keys up in it, so the
// two always agree on names. Names that only older files use are mapped
// to their field in a second table.
#include <cstring>

#include "fileserver/qz-serv-settings.h"
#include "fileserver/qz-server-log.h"
#include "portable/formats/tav-tix.h"

using CStr = TAV::CStringT<char>;

namespace {

enum class EKind { Str, Int, Bool };

struct CField {
  const char* pszKey;
  EKind eKind;
  void* (*pfnField)(QzServSettings& s);
};

#define STR(key, member)                                                  \
  {                                                                       \
    key, EKind::Str, [](QzServSettings& s) -> void* { return &s.member; } \
  }
#define INT(key, member)                                                  \
  {                                                                       \
    key, EKind::Int, [](QzServSettings& s) -> void* { return &s.member; } \
  }
#define BOOL(key, member)                                                  \
  {                                                                        \
    key, EKind::Bool, [](QzServSettings& s) -> void* { return &s.member; } \
  }

const CField kFields[] = {
    STR("LogFolder", m_sGeneralLogFolder),
    STR("LogPrefix", m_sLogPrefix),
    STR("AccessLogFolder", m_sAccessLogFolder),
    STR("AccessLogPrefix", m_sAccessLogPrefix),
    INT("LogLevel", m_eLogLevel),
    INT("ConsoleLevel", m_nConsoleLevel),
    INT("RetainLogDays", m_nRetainLogDays),
    BOOL("CheckNewVersion", m_bCheckNewVersion),
    BOOL("InstallNewVersion", AutoInstNewVer_Cons),
    BOOL("InstallNewVerBsns", AutoInstNewVer_Bsns),
    INT("MaxConnections", m_nMaxConnections),
    INT("ReportFreeSpaceBelowPct", m_nReportFreeSpaceBelowPct),
    BOOL("PreventSleep", m_bPreventSleep),
    BOOL("RequestAuthentication", m_bRequestAuthentication),
    BOOL("OfferBasicAuth", m_bOfferBasicAuth),
    BOOL("OfferDigestAuth", m_bOfferDigestAuth),
    BOOL("Plain-Allow", m_SSLParams.m_bPlainAllowed),
    BOOL("SSL-Allow", m_SSLParams.m_bSSLAllowed),
    STR("SslPathRemote", m_sSslPathRemote),
    STR("SslPathLocal", m_sSslPathLocal),
    STR("SSLCertificatePath", m_sSSLCertificatePath),
    STR("SSLPrivateKeyPath", m_sSSLPrivateKeyPath),
    STR("SSLCertChainPath", m_sSSLCertChainPath),
    STR("SSL-AllowedCiphers", m_sSSLAllowedCiphers),
    BOOL("QztpFileServer", m_bQztpFileServer),
    BOOL("DirectOnly", m_bDirectOnlyServer),
    BOOL("UserForwarder", m_bUserForwarder),
    INT("QztpUdpPort", m_nQztpUdpPort),
    INT("QztpFilePort", m_nQztpFilePort),
    BOOL("QztpFilePortDynamic", m_bQztpFilePortDynamic),
    INT("QztpFilePort_2", m_nQztpFilePort_2),
    STR("ListenOnlyIpAddr", m_sListenOnlyIpAddrA),
    STR("ReportIpName", m_sReportIpNameA),
    BOOL("QztpFileLocalOnly", m_bQztpFileLocalOnly),
    BOOL("GlobalDiscovery", m_bGlobalDiscovery),
    BOOL("QztpMapExtPortViaUpnp", m_bQztpMapExtPortViaUpnp),
    INT("QztpExtPort", m_nQztpExtPort),
    BOOL("QztpManageServer", m_bQztpManageServer),
    BOOL("WebUiServer", m_bWebUiServer),
    INT("WebUiPort", m_nWebUiPort),
    BOOL("WebUiLocalOnly", m_bWebUiLocalOnly),
    STR("WebUiSetupMode", m_sWebUiSetupMode),
    BOOL("DavServer", m_bDavServer),
    INT("DavPort", m_nDavPort),
    BOOL("DavLocalOnly", m_bDavLocalOnly),
    INT("Version", m_nVersion),
    STR("HolderAppPath", m_sHolderAppPath),
    STR("SMBConfPath", m_sSMBConfPath),
    BOOL("TavSMB", m_bTavSmb_Server),
    STR("SMBSharePrefix", m_sSMBSharePrefix),
    BOOL("VNCServer", m_bVNCServer),
    INT("VNCPort", m_nVNCPort),
    STR("VNCAuthPasswd", m_sVNCAuthPasswordEncLocA),
    INT("VNCLockSession", m_nVNCLockSessionTimeOut),
    BOOL("WebProxyServer", m_bWebProxyServer),
    BOOL("RunJobServer", m_bRunJobServer),
    STR("JobServerSysUser", m_sJobServerSysUser),
    STR("JobServerSysGroup", m_sJobServerSysGroup),
    BOOL("AllowOwnerChange", m_bAllowOwnerChange),
    BOOL("QztpAllowPlainRemote", m_bQztpAllowPlainRemote),
    STR("TrustedReverseProxies", m_sTrustedRevProxies),
    STR("DiagnosticPathToken", m_sDiagnosticPathToken),
};

// Names older files use for the same fields.
const CField kOlderNames[] = {
    BOOL("BasicAuth", m_bOfferBasicAuth),
    BOOL("DigestAuth", m_bOfferDigestAuth),
};

#undef STR
#undef INT
#undef BOOL

const CField* FindField(const CStr& sKey) {
  for (const CField& f : kFields) {
    if (sKey == f.pszKey) return &f;
  }
  for (const CField& f : kOlderNames) {
    if (sKey == f.pszKey) return &f;
  }
  return nullptr;
}

bool PutField(TavStream& s, const CField& f, QzServSettings& rec, int nLevel, TavTermErr& err,
              CStr& sErr) {
  void* p = f.pfnField(rec);
  switch (f.eKind) {
    case EKind::Str:
      return PutTixCStringA(s, f.pszKey, nLevel, *static_cast<CStr*>(p), err, sErr);
    case EKind::Int:
      return PutTixInt32No(s, f.pszKey, nLevel, *static_cast<int32_t*>(p), err, sErr);
    case EKind::Bool:
      return PutTixBool(s, f.pszKey, nLevel, *static_cast<bool*>(p), err, sErr) &&
             s.PutStr("\n", err, sErr);
  }
  return false;
}

bool GetField(TavStream& s, const CField& f, QzServSettings& rec, TavTermErr& err, CStr& sErr) {
  void* p = f.pfnField(rec);
  switch (f.eKind) {
    case EKind::Str:
      return GetTixCStringA(s, *static_cast<CStr*>(p), err, sErr);
    case EKind::Int:
      return GetTixInt32No(s, *static_cast<int32_t*>(p), err, sErr);
    case EKind::Bool:
      return GetTixBool(s, f.pszKey, *static_cast<bool*>(p), err, sErr);
  }
  return false;
}

// The hand-prepared members, after the record's own keys.
bool PutKept(TavStream& s, const QzServSettings& rec, bool bWriteAll, int nLevel, TavTermErr& err,
             CStr& sErr) {
  if (rec.m_bHasProxyServer && !(TavStreamWriteByte(s, ' ', 2 * nLevel, err, sErr) &&
                                 s.PutStr("ProxyServer = ", err, sErr) &&
                                 rec.m_ProxyServer.PutTix(s, bWriteAll, nLevel + 1, err, sErr))) {
    return false;
  }
  if (rec.m_bHasSmtpServer &&
      !(TavStreamWriteByte(s, ' ', 2 * nLevel, err, sErr) && s.PutStr("SmtpServer = ", err, sErr) &&
        rec.m_SmtpServer.PutTix(s, bWriteAll, nLevel + 1, err, sErr))) {
    return false;
  }
  return !rec.m_bHasAlertEmail ||
         PutTixCStringA(s, "AlertEmail", nLevel, rec.m_sAlertEmail, err, sErr);
}

// A hand-prepared member; false in `bKnown` for any other key.
bool GetKept(TavStream& s, const CStr& sKey, QzServSettings& rec, bool& bKnown, TavTermErr& err,
             CStr& sErr) {
  bKnown = true;
  if (sKey == "ProxyServer") {
    rec.m_ProxyServer = CTavProxyInfo();
    rec.m_bHasProxyServer = true;
    return rec.m_ProxyServer.GetTix(s, err, sErr);
  }
  if (sKey == "SmtpServer") {
    rec.m_bHasSmtpServer = true;
    return rec.m_SmtpServer.GetTix(s, err, sErr);
  }
  if (sKey == "AlertEmail") {
    rec.m_bHasAlertEmail = true;
    return GetTixCStringA(s, rec.m_sAlertEmail, err, sErr);
  }
  bKnown = false;
  return true;
}

// What a successful read hands to the process.
void ApplyKept(const QzServSettings& rec) {
  {
    // The server log reads and fills in the alert mail state under this lock.
    QzCritSecLock alertLock(g_ServerLock, "QzServSettings::GetTix");
    if (rec.m_bHasSmtpServer) g_AlertSmtpServer = rec.m_SmtpServer;
    if (rec.m_bHasAlertEmail) g_sAlertEmailA = rec.m_sAlertEmail;
  }
  if (!rec.m_bHasProxyServer || rec.m_ProxyServer.m_sHost.IsEmpty()) return;
  QzCritSecLock lock(g_proxy_lock, "QzServSettings::GetTix");
  if (g_proxy_info.m_bServerSettingsApplied) return;
  TavTermErr err;
  CStr sErr;
  // A failed system query leaves connections direct, as for any proxy set.
  TavSetEffectiveProxy(rec.m_ProxyServer, nullptr, err, sErr);
  g_proxy_info.m_bServerSettingsApplied = true;
}

}  // namespace

bool QzServSettings::PutTix(TavStream& s, bool bWriteAll, int nLevel, TavTermErr& err,
                            CStr& sErr) const {
  QzServSettings& rec = const_cast<QzServSettings&>(*this);  // the fields are only read
  if (!s.PutStr("<ServerSettings>\n", err, sErr)) return false;
  for (const CField& f : kFields) {
    if (!PutField(s, f, rec, nLevel, err, sErr)) return false;
  }
  return PutKept(s, *this, bWriteAll, nLevel, err, sErr) &&
         s.PutStr("</ServerSettings>\n", err, sErr);
}

bool QzServSettings::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "ServerSettings", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</ServerSettings>") break;
    bool bOk = true;
    bool bKnown = false;
    if (const CField* pField = FindField(sKey)) {
      bOk = GetField(s, *pField, *this, err, sErr);
    } else if (bOk = GetKept(s, sKey, *this, bKnown, err, sErr); !bKnown) {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
  ApplyKept(*this);
  return true;
}

// qz-serv-settings.cpp: the server settings record's initial values and
// its server modes.
#include "fileserver/qz-serv-settings.h"

using CStr = TAV::CStringT<char>;

QzServSettings::QzServSettings() { Init(); }

void QzServSettings::Init() {
  m_sGeneralLogFolder.Empty();
  m_sLogPrefix.Empty();
  m_sAccessLogFolder.Empty();
  m_sAccessLogPrefix.Empty();
  m_eLogLevel = 2;
  m_nRetainLogDays = 20;
  m_nConsoleLevel = 0;
  m_bCheckNewVersion = true;
  AutoInstNewVer_Cons = true;
  AutoInstNewVer_Bsns = false;
  m_nMaxConnections = 0;
  m_nReportFreeSpaceBelowPct = 10;
  m_bPreventSleep = false;
  m_bRequestAuthentication = true;
  m_bOfferDigestAuth = true;
  m_bOfferBasicAuth = false;
  m_SSLParams = TavSSLserverParams();
  m_bUserForwarder = false;
  m_bDirectOnlyServer = false;
  m_bQztpFileServer = true;
  m_bQztpFilePortDynamic = true;
  m_nQztpFilePort = 43333;
  m_nQztpFilePort_2 = 0;
  m_nQztpUdpPort = 1333;
  m_sListenOnlyIpAddrA.Empty();
  m_bQztpFileLocalOnly = true;
  m_bQztpMapExtPortViaUpnp = false;
  m_nQztpExtPort = 0;
  m_bGlobalDiscovery = false;
  m_bQztpManageServer = true;
  m_bWebUiServer = true;
  m_nWebUiPort = 21000;
  m_bWebUiLocalOnly = true;
  m_sWebUiSetupMode.Empty();
  m_bDavServer = false;
  m_nDavPort = 22222;
  m_bDavLocalOnly = true;
  m_bRunJobServer = false;
  m_sJobServerSysUser.Empty();
  m_sJobServerSysGroup.Empty();
  m_bAllowOwnerChange = false;
  m_nVersion = 0;
  m_sSMBConfPath.Empty();
  m_sSMBSharePrefix.Empty();
  m_bTavSmb_Server = true;
  m_bVNCServer = false;
  m_nVNCPort = 0;
  m_sVNCAuthPasswordEncLocA.Empty();
  m_nVNCLockSessionTimeOut = 5;
  m_bWebProxyServer = true;
  m_bQztpAllowPlainRemote = false;
  m_sTrustedRevProxies.Empty();
  m_sDiagnosticPathToken.Empty();
  m_sEffectiveLogFolder.Empty();
  m_bBrowserSetupDone = false;
  m_nFileMode = 0x80000000u | 0644;
  m_nFolderMode = 0x80000000u | 0755;
  m_sSpare.Empty();
  m_bHasProxyServer = false;
  m_ProxyServer = CTavProxyInfo();
  m_bHasSmtpServer = false;
  m_SmtpServer = CTavSmtpServer();
  m_bHasAlertEmail = false;
  m_sAlertEmail.Empty();
}

void QzServSettings::SetServerMode(bool bServeFiles, bool bDirectAddr, bool bSetDiscovery) {
  m_bQztpFileServer = true;
  m_sListenOnlyIpAddrA.Empty();
  m_sReportIpNameA.Empty();
  m_bQztpFileLocalOnly = !bServeFiles;
  if (bSetDiscovery) {
    bool bMediator = bServeFiles && !bDirectAddr;
    m_bQztpMapExtPortViaUpnp = bMediator;
    m_bGlobalDiscovery = bMediator;
    m_bUserForwarder = false;
    m_bDirectOnlyServer = !bMediator;
  }
  if (!bServeFiles) {
    m_bVNCServer = false;
    m_bWebProxyServer = false;
  }
}

void QzServSettings::CopyServerModeFrom(const QzServSettings& o) {
  m_bQztpFileServer = o.m_bQztpFileServer;
  m_bQztpFileLocalOnly = o.m_bQztpFileLocalOnly;
  m_bGlobalDiscovery = o.m_bGlobalDiscovery;
  m_bUserForwarder = o.m_bUserForwarder;
  m_bDirectOnlyServer = o.m_bDirectOnlyServer;
  m_bQztpMapExtPortViaUpnp = o.m_bQztpMapExtPortViaUpnp;
  m_sListenOnlyIpAddrA = o.m_sListenOnlyIpAddrA;
  m_sReportIpNameA = o.m_sReportIpNameA;
  m_bWebUiServer = o.m_bWebUiServer;
  m_bCheckNewVersion = o.m_bCheckNewVersion;
  AutoInstNewVer_Cons = o.AutoInstNewVer_Cons;
  AutoInstNewVer_Bsns = o.AutoInstNewVer_Bsns;
  m_bTavSmb_Server = o.m_bTavSmb_Server;
  m_sGeneralLogFolder = o.m_sGeneralLogFolder;
  m_eLogLevel = o.m_eLogLevel;
  m_nRetainLogDays = o.m_nRetainLogDays;
  m_bVNCServer = o.m_bVNCServer;
  m_nVNCPort = o.m_nVNCPort;
  m_sVNCAuthPasswordEncLocA = o.m_sVNCAuthPasswordEncLocA;
  m_nVNCLockSessionTimeOut = o.m_nVNCLockSessionTimeOut;
  m_bWebProxyServer = o.m_bWebProxyServer;
}

bool QzServSettings::EqualsServerMode(const QzServSettings& o, CStr& sDiffs) const {
  sDiffs.Empty();
  auto Note = [&sDiffs](bool bDiffers, const char* pszName) {
    if (bDiffers) sDiffs += pszName;
  };
  Note(m_bQztpFileServer != o.m_bQztpFileServer, "m_bQztpFileServer;");
  Note(m_bQztpFileLocalOnly != o.m_bQztpFileLocalOnly, "m_bQztpFileLocalOnly;");
  Note(m_bGlobalDiscovery != o.m_bGlobalDiscovery, "m_bGlobalDiscovery;");
  Note(m_bUserForwarder != o.m_bUserForwarder, "m_bUserForwarder;");
  Note(m_bDirectOnlyServer != o.m_bDirectOnlyServer, "m_bDirectOnlyServer;");
  Note(m_bQztpMapExtPortViaUpnp != o.m_bQztpMapExtPortViaUpnp, "m_bQztpMapExtPortViaUpnp;");
  Note(m_sListenOnlyIpAddrA != o.m_sListenOnlyIpAddrA, "m_sListenOnlyIpAddrA;");
  Note(m_sReportIpNameA != o.m_sReportIpNameA, "m_sReportIpNameA;");
  Note(m_bWebUiServer != o.m_bWebUiServer, "m_bWebUiServer;");
  Note(m_bCheckNewVersion != o.m_bCheckNewVersion, "m_bCheckNewVersion;");
  Note(AutoInstNewVer_Cons != o.AutoInstNewVer_Cons, "AutoInstNewVer_Cons;");
  Note(AutoInstNewVer_Bsns != o.AutoInstNewVer_Bsns, "AutoInstNewVer_Bsns;");
  Note(m_bTavSmb_Server != o.m_bTavSmb_Server, "m_bTavSmb_Server;");
  Note(m_sGeneralLogFolder != o.m_sGeneralLogFolder, "m_sGeneralLogFolder;");
  Note(m_eLogLevel != o.m_eLogLevel, "m_eLogLevel;");
  Note(m_nRetainLogDays != o.m_nRetainLogDays, "m_nRetainLogDays;");
  Note(m_bVNCServer != o.m_bVNCServer, "m_bVNCServer;");
  Note(m_nVNCPort != o.m_nVNCPort, "m_nVNCPort;");
  Note(m_sVNCAuthPasswordEncLocA != o.m_sVNCAuthPasswordEncLocA, "m_sVNCAuthPasswordEncLocA;");
  Note(m_nVNCLockSessionTimeOut != o.m_nVNCLockSessionTimeOut, "m_nVNCLockSessionTimeOut;");
  Note(m_bWebProxyServer != o.m_bWebProxyServer, "m_bWebProxyServer;");
  return sDiffs.IsEmpty();
}

bool QzServSettings::InitSmbFileOwnerMap(CStr& sErr) {
  (void)sErr;
  return true;
}

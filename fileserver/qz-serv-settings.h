// qz-serv-settings.h: `QzServSettings`, the configuration of the server
// daemon on this computer: logging, updates, connection limits, HTTP
// authentication, TLS, the file server's ports and reachability, the web
// interface, WebDAV, VNC, web proxy and job servers, and SMB sharing.
//
// One instance lives in the settings-and-users store
// (qz-server-settings-and-users.h), which loads it from and saves it to
// "settings.tix"; the desktop programs build others and send them to the
// running daemon. The Tix form, the object "ServerSettings", is written
// down with an example in fileserver/FORMAT.md.
//
// Reading takes every key the writer writes. The two authentication offers
// are written as "OfferBasicAuth" and "OfferDigestAuth" and read under
// those names and under the older "BasicAuth" and "DigestAuth". Three
// members come from files prepared by hand and are applied to the process
// when read: "ProxyServer" (the process's proxy, unless the server
// settings applied one already), "SmtpServer" (the alert mail server
// `g_AlertSmtpServer`) and "AlertEmail" (`g_sAlertEmailA`). The record also
// keeps what it read of them and writes it back, so a save never drops
// them.
//
// Thread-safety: none; the store's instance is used under the store's
// lock. Reading applies the three members above to process-wide state
// (the proxy under its own lock).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/mail/tav-smtp-server.h"
#include "portable/net/tav-tls-server-params.h"
#include "portable/streams/tav-stream.h"

class QzServSettings {
 public:
  // Every field empty or zero, then `Init`.
  QzServSettings();

  // Back to the initial values, except the eight strings that survive a
  // reset: the two TLS paths, the certificate, key and chain paths, the
  // cipher list, the reported address and the holder application's path.
  // The TLS parameters are replaced by fresh ones; the kept hand-prepared
  // members (proxy, alert mail) are forgotten.
  void Init();

  // Writes the "ServerSettings" object, tags not indented, keys at
  // `nLevel`; every key is written (callers pass write-all). False with the
  // stream's error or the mail settings' encryption error.
  bool PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  // Reads a "ServerSettings" object (an optional "=" before it). Unknown
  // keys are skipped. Failures: the Tix reader's errors, "string where
  // token expected: " + token, "Unexpected EOF"; the record then holds what
  // was read before the failure and nothing is applied to the process.
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Switches to a server mode of the setup dialogs: files served to other
  // devices (`bServeFiles`) or local use only; with `bSetDiscovery` also
  // the discovery group, for direct addressing or through the mediator.
  void SetServerMode(bool bServeFiles, bool bDirectAddr, bool bSetDiscovery);
  // Copies the server-mode group (the fields `EqualsServerMode` compares).
  void CopyServerModeFrom(const QzServSettings& other);
  // Empties `sDiffs`, then appends the member name and ";" of every field of
  // the server-mode group that differs from `other`; true when none does.
  bool EqualsServerMode(const QzServSettings& other, TAV::CStringT<char>& sDiffs) const;
  // Nothing to prepare on this system: true.
  bool InitSmbFileOwnerMap(TAV::CStringT<char>& sErr);

  // Persisted fields, in the order of the record (Tix keys in FORMAT.md).
  TAV::CStringT<char> m_sGeneralLogFolder;        // "LogFolder"; empty: the profile folder
  TAV::CStringT<char> m_sLogPrefix;               // "LogPrefix"
  TAV::CStringT<char> m_sAccessLogFolder;         // "AccessLogFolder"
  TAV::CStringT<char> m_sAccessLogPrefix;         // "AccessLogPrefix"
  int32_t m_eLogLevel;                            // "LogLevel", 0 to 5
  int32_t m_nRetainLogDays;                       // "RetainLogDays"
  int32_t m_nConsoleLevel;                        // "ConsoleLevel", 0 to 5
  bool m_bCheckNewVersion;                        // "CheckNewVersion"
  bool AutoInstNewVer_Cons;                       // "InstallNewVersion"
  bool AutoInstNewVer_Bsns;                       // "InstallNewVerBsns"
  int32_t m_nMaxConnections;                      // "MaxConnections"; 0 becomes 512 on loading
  int32_t m_nReportFreeSpaceBelowPct;             // "ReportFreeSpaceBelowPct"
  bool m_bPreventSleep;                           // "PreventSleep"
  bool m_bRequestAuthentication;                  // "RequestAuthentication"
  bool m_bOfferDigestAuth;                        // "OfferDigestAuth" (read also as "DigestAuth")
  bool m_bOfferBasicAuth;                         // "OfferBasicAuth" (read also as "BasicAuth")
  TAV::CStringT<char> m_sSslPathLocal;            // "SslPathLocal", kept unchanged
  TAV::CStringT<char> m_sSslPathRemote;           // "SslPathRemote", kept unchanged
  TAV::CStringT<char> m_sSSLCertificatePath;      // "SSLCertificatePath"
  TAV::CStringT<char> m_sSSLPrivateKeyPath;       // "SSLPrivateKeyPath"
  TAV::CStringT<char> m_sSSLCertChainPath;        // "SSLCertChainPath"
  TAV::CStringT<char> m_sSSLAllowedCiphers;       // "SSL-AllowedCiphers"
  TavSSLserverParams m_SSLParams;                 // "SSL-Allow", "Plain-Allow"
  bool m_bUserForwarder;                          // "UserForwarder"
  bool m_bDirectOnlyServer;                       // "DirectOnly"
  bool m_bQztpFileServer;                         // "QztpFileServer"
  bool m_bQztpFilePortDynamic;                    // "QztpFilePortDynamic"
  int32_t m_nQztpFilePort;                        // "QztpFilePort"
  int32_t m_nQztpFilePort_2;                      // "QztpFilePort_2"; 0: none
  int32_t m_nQztpUdpPort;                         // "QztpUdpPort"
  TAV::CStringT<char> m_sListenOnlyIpAddrA;       // "ListenOnlyIpAddr"
  TAV::CStringT<char> m_sReportIpNameA;           // "ReportIpName"
  bool m_bQztpFileLocalOnly;                      // "QztpFileLocalOnly"
  bool m_bQztpMapExtPortViaUpnp;                  // "QztpMapExtPortViaUpnp"
  int32_t m_nQztpExtPort;                         // "QztpExtPort"; 0: none
  bool m_bGlobalDiscovery;                        // "GlobalDiscovery"
  bool m_bQztpManageServer;                       // "QztpManageServer"
  bool m_bWebUiServer;                            // "WebUiServer"
  int32_t m_nWebUiPort;                           // "WebUiPort"
  bool m_bWebUiLocalOnly;                         // "WebUiLocalOnly"
  TAV::CStringT<char> m_sWebUiSetupMode;          // "WebUiSetupMode"
  bool m_bDavServer;                              // "DavServer"
  int32_t m_nDavPort;                             // "DavPort"
  bool m_bDavLocalOnly;                           // "DavLocalOnly"
  bool m_bRunJobServer;                           // "RunJobServer"
  TAV::CStringT<char> m_sJobServerSysUser;        // "JobServerSysUser"
  TAV::CStringT<char> m_sJobServerSysGroup;       // "JobServerSysGroup"
  bool m_bAllowOwnerChange;                       // "AllowOwnerChange": clients may give items
                                                  // any owner the system lets the server set
  int32_t m_nVersion;                             // "Version"; a save sets 1
  TAV::CStringT<char> m_sHolderAppPath;           // "HolderAppPath"
  TAV::CStringT<char> m_sSMBConfPath;             // "SMBConfPath"
  TAV::CStringT<char> m_sSMBSharePrefix;          // "SMBSharePrefix"
  bool m_bTavSmb_Server;                          // "TavSMB"
  bool m_bVNCServer;                              // "VNCServer"
  int32_t m_nVNCPort;                             // "VNCPort"
  TAV::CStringT<char> m_sVNCAuthPasswordEncLocA;  // "VNCAuthPasswd", as the setting holds it
  int32_t m_nVNCLockSessionTimeOut;               // "VNCLockSession"
  bool m_bWebProxyServer;                         // "WebProxyServer"
  TAV::CStringT<char> m_sTrustedRevProxies;       // "TrustedReverseProxies": addresses
                                                  // whose "x-forwarded-for" is believed
  bool m_bQztpAllowPlainRemote;                   // "QztpAllowPlainRemote": plain (no TLS)
                                                  // requests served from peers that are not
                                                  // on loopback; off: TLS only from them
  TAV::CStringT<char> m_sDiagnosticPathToken;     // "DiagnosticPathToken": completes the
                                                  // diagnostic paths; empty: no such paths

  // Not in the file.
  TAV::CStringT<char> m_sEffectiveLogFolder;  // the log folder, or the profile folder
  bool m_bBrowserSetupDone;                   // set by the web interface's browser setup
  uint32_t m_nFileMode;                       // 0644 with bit 31
  uint32_t m_nFolderMode;                     // 0755 with bit 31
  TAV::CStringT<char> m_sSpare;               // cleared by Init

  // Hand-prepared members, kept so that a save writes back what was read.
  bool m_bHasProxyServer;             // a "ProxyServer" member was read
  CTavProxyInfo m_ProxyServer;        // its value
  bool m_bHasSmtpServer;              // a "SmtpServer" member was read
  CTavSmtpServer m_SmtpServer;        // its value
  bool m_bHasAlertEmail;              // an "AlertEmail" member was read
  TAV::CStringT<char> m_sAlertEmail;  // its value
};

// qztp-product.cpp: the product setups, the mediator address settings and
// the mediator's HTTP target.
#include "qztp/qztp-product.h"

#include <cstdlib>

#include "portable/files/tav-file-query.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-root-certs.h"
#include "portable/sys/tav-lock.h"

namespace {

struct CMediatorSetting {
  TAV::CStringT<char> sHost;
  int32_t nPort;
};

QzAutoCriticalSection& SettingsLock() {
  static QzAutoCriticalSection cs("QztpProductSettings");
  return cs;
}

// Index 0: Zemo, 1: Quorvane. Guarded by `SettingsLock`.
CMediatorSetting& Setting(QztpProductKind kind) {
  static CMediatorSetting settings[2] = {{kQzZemoMediatorHost, 443},
                                         {kQzQuorvaneMediatorHost, 443}};
  return settings[kind == QztpProductKind::Zemo ? 0 : 1];
}

struct CBootstrap {
  TAV::CStringT<char> sUser = "quorvane";
  TAV::CStringT<char> sPassword = "qz4vrnx";
};

// Guarded by `SettingsLock`.
CBootstrap& Bootstrap() {
  static CBootstrap bootstrap;
  return bootstrap;
}

void TakeMediator(QztpProductKind kind, QztpProduct& product) {
  QzCritSecLock lock(SettingsLock(), "TakeMediator");
  const CMediatorSetting& setting = Setting(kind);
  product.m_sMediatorHostA = setting.sHost;
  product.m_nMediatorPort = setting.nPort;
}

}  // namespace

void QztpProduct::GetClientMediatorConn(TavHttpConnectoid& conn, const TAV::CStringT<char>& sPath,
                                        const TAV::CStringT<char>& sUser,
                                        const TAV::CStringT<char>& sPassword,
                                        bool bUseProxy) const {
  conn.m_sHostA = m_sMediatorHostA;
  conn.m_sUrlA.Format("https://%s:%d/%s", static_cast<const char*>(m_sMediatorHostA),
                      m_nMediatorPort, static_cast<const char*>(sPath));
  conn.m_sUserIdA = sUser;
  conn.m_sPasswordA = sPassword;
  conn.m_nPort = m_nMediatorPort;
  conn.m_bSSL = true;
  conn.m_bSkipCertCheck = false;
  conn.m_bUseProxy = bUseProxy;
}

void QzSetupZemoProduct(QztpProduct& product) {
  TakeMediator(QztpProductKind::Zemo, product);
  product.m_sProductWordA = "zemo";
  product.m_sManageUrlA = kQzManageUrl;
  product.m_sDisplayNameA = "Zemo";
  product.m_sMediatorTagA = "ZEMO-Med-TAG";
  product.m_nDefaultServerPort = 43333;
  product.m_sMediatorDisplayNameA = "Zemo Mediator";
  product.m_bOwnLook = true;
}

void QzSetupQuorvaneProduct(QztpProduct& product) {
  TakeMediator(QztpProductKind::Quorvane, product);
  product.m_sProductWordA = "quorvane";
  product.m_sManageUrlA = kQzManageUrl;
  product.m_sDisplayNameA = "Quorvane";
  product.m_sMediatorTagA = "Quorvane-Med-TAG";
  product.m_nDefaultServerPort = 33333;
  product.m_sMediatorDisplayNameA = "Quorvane Mediator";
  product.m_bOwnLook = false;
}

void QzSetupDefaultProduct(QztpProduct& product) { QzSetupZemoProduct(product); }

bool QzSetProductMediator(QztpProductKind kind, const TAV::CStringT<char>& sHost, int32_t nPort,
                          TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (sHost.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "the mediator host must not be empty";
    return false;
  }
  if (nPort < 1 || nPort > 65535) {
    err = TavTErr_Failure;
    sErr.Format("bad mediator port %d", nPort);
    return false;
  }
  QzCritSecLock lock(SettingsLock(), "QzSetProductMediator");
  Setting(kind) = {sHost, nPort};
  return true;
}

void QzResetProductMediators() {
  QzCritSecLock lock(SettingsLock(), "QzResetProductMediators");
  Setting(QztpProductKind::Zemo) = {kQzZemoMediatorHost, 443};
  Setting(QztpProductKind::Quorvane) = {kQzQuorvaneMediatorHost, 443};
}

bool QzConfigureMediatorFromEnv(bool& bMediatorSet, TavTermErr& err, TAV::CStringT<char>& sErr) {
  bMediatorSet = false;
  const char* pszRoots = getenv(kQzExtraRootCaVar);
  if (pszRoots != nullptr && *pszRoots != '\0') {
    if (!TavIsFile(pszRoots)) {
      err = TavTErr_Failure;
      sErr.Format("%s '%s': no such file", kQzExtraRootCaVar, pszRoots);
      return false;
    }
    g_ssl_root_ca_files.m_sTest = pszRoots;
    g_ssl_custom_root_ca_names = "TEST";
  }
  const char* pszMediator = getenv(kQzMediatorVar);
  if (pszMediator == nullptr || *pszMediator == '\0') return true;
  const TAV::CStringT<char> sValue(pszMediator);
  TAV::CStringT<char> sHost = sValue;
  int nPort = 443;
  const int nColon = sValue.ReverseFind(':');
  if (nColon >= 0) {
    sHost = sValue.Left(nColon);
    const TAV::CStringT<char> sPort = sValue.Mid(nColon + 1);
    char* pEnd = nullptr;
    const long n = strtol(sPort.GetRawString(), &pEnd, 10);
    nPort = sPort.IsEmpty() || *pEnd != '\0' || n < 1 || n > 65535 ? -1 : static_cast<int>(n);
  }
  if (!QzSetProductMediator(QztpProductKind::Zemo, sHost, nPort, err, sErr)) {
    sErr = TAV::CStringT<char>(kQzMediatorVar) + " '" + sValue + "': " + sErr;
    return false;
  }
  bMediatorSet = true;
  return true;
}

void QzGetBootstrapCredentials(TAV::CStringT<char>& sUser, TAV::CStringT<char>& sPassword) {
  QzCritSecLock lock(SettingsLock(), "QzGetBootstrapCredentials");
  sUser = Bootstrap().sUser;
  sPassword = Bootstrap().sPassword;
}

bool QzSetBootstrapCredentials(const TAV::CStringT<char>& sUser,
                               const TAV::CStringT<char>& sPassword, TavTermErr& err,
                               TAV::CStringT<char>& sErr) {
  if (sUser.IsEmpty() || sPassword.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "the bootstrap credentials must not be empty";
    return false;
  }
  QzCritSecLock lock(SettingsLock(), "QzSetBootstrapCredentials");
  Bootstrap().sUser = sUser;
  Bootstrap().sPassword = sPassword;
  return true;
}

TAV::CStringT<char> QzMakePublicLinkUrl(const TAV::CStringT<char>& sLinkId, bool bFolder) {
  QztpProduct product;
  QzSetupDefaultProduct(product);
  if (bFolder) {
    UrlParts parts;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    TAV::CStringT<char> sHost = "my.zemo.net";
    if (TavParseUrl(product.m_sManageUrlA, parts, err, sErr) && !parts.m_sServer.IsEmpty())
      sHost = parts.m_sServer;
    return "https://" + sHost + "/manage/user-pub-folders?linkid=" + sLinkId;
  }
  return "https://" + product.m_sMediatorHostA + "/link?linkid=" + sLinkId;
}


// zm-server-certs.cpp: the certificate paths, the mediator setting, the
// certificate renewal at start and the new-certificate command.
#include "programs/zemo-server/zm-server-certs.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "fileserver/qz-server-cert.h"
#include "platform/zm-computer-ids.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/http/tav-cert-download.h"
#include "portable/net/tav-root-certs.h"
#include "portable/net/tav-server-tree.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/sys/tav-console.h"
#include "portable/sys/tav-time.h"
#include "programs/zemo-server/zm-server-loop.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {
std::mutex g_resourcesMutex;
CStr g_sResourcesFolder;  // guarded by g_resourcesMutex
std::atomic<bool> g_bMediatorConfigured{false};

constexpr uint32_t kMaxChainFile = 16384;

const char* Z(const CStr& s) { return s.GetRawString(); }

CStr FolderOf(const CStr& sPath) {
  int n = sPath.ReverseFind('/');
  return n < 0 ? CStr() : n == 0 ? CStr("/") : sPath.Left(n);
}

// No renewal: a verified chain that differs from the chain file replaces it.
void KeepChainFile(const CStr& sChainPath, CStr sChain) {
  if (sChainPath.IsEmpty()) {
    ZmLogAndConsole(2, "=== SSL: empty certificate chain path");
    return;
  }
  CStr sFile;
  TavTermErr err;
  CStr sErr;
  if (!QzReadFileIntoString(sChainPath, kMaxChainFile, sFile, err, sErr)) {
    g_lf.WriteDateLogFmtA("=== SSL: failed to read certificate chain: %s\n", Z(sErr));
    sFile.Empty();
  }
  sFile.Trim();
  sChain.Trim();
  if (sFile == sChain) return;
  ZmLogAndConsole(2, CStr("=== SSL: write new certificate chain at ") + sChainPath);
  if (!QzWriteOwnerOnlyFileFromString(sChainPath, sChain + "\n", err, sErr))
    ZmLogAndConsole(1, "=== SSL: failed to write certificate chain");
}

// The new-certificate command's folder (see the header); empty: none.
CStr CommandFolder(QzServerSettingsAndUsers& server) {
  CStr sCert, sKey, sChain;
  ZmGetServerCertPaths(server, sCert, sKey, sChain);
  CStr sFolder = FolderOf(sCert);
  if (sFolder.IsEmpty()) return sFolder;
  CStr sRes = ZmGetResourcesFolder();
  while (sRes.GetLength() > 1 && sRes[sRes.GetLength() - 1] == '/')
    sRes = sRes.Left(sRes.GetLength() - 1);
  if (!sRes.IsEmpty() && sRes != sFolder) sFolder = sRes;
  return sFolder.Right(1) == "/" ? sFolder : sFolder + "/";
}

// Writes one file of the command; false after printing the failure.
bool WriteForCommand(const CStr& sPath, const CStr& sText, const char* pszFailure) {
  TavTermErr err;
  CStr sErr;
  if (QzWriteOwnerOnlyFileFromString(sPath, sText, err, sErr)) return true;
  TavConsolePrintA(pszFailure, Z(sErr));
  return false;
}

bool FindCommandUser(const CStr& sUser, QzServAccount& found) {
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    CStr sId;
    QzServAccount acct;
    users.GetNextAssoc(pos, sId, acct);
    if (acct.UserID.CompareNoCase(Z(sUser)) == 0 || acct.EMail.CompareNoCase(Z(sUser)) == 0) {
      found = acct;
      return true;
    }
  }
  return false;
}

// Key, certificate and chain for the user from the mediator, checked.
bool ObtainForCommand(const QzServAccount& user, CStr& sKeyPem, CStr& sCertPem, CStr& sChainPem,
                      TavTermErr& err, CStr& sErr) {
  QzAccountInfo acct;
  QzConvertServerAcctToClientAcct(user, acct);
  TavGetOsComputerIds();
  QztpProduct product;
  QzSetupDefaultProduct(product);
  return TavQzAccountGetNewCertificate(product, acct, sKeyPem, sCertPem, sChainPem, err, sErr) &&
         QzCheckIssuedServerCert(sKeyPem, sCertPem, CTime::GetCurrentTime(), err, sErr);
}

}  // namespace

void ZmSetResourcesFolder(const CStr& sFolder) {
  std::lock_guard<std::mutex> hold(g_resourcesMutex);
  g_sResourcesFolder = sFolder;
}

CStr ZmGetResourcesFolder() {
  std::lock_guard<std::mutex> hold(g_resourcesMutex);
  return g_sResourcesFolder;
}

bool ZmConfigureMediator(TavTermErr& err, CStr& sErr) {
  const char* pszSuffix = getenv(kZmServerNameSuffixVar);
  if (pszSuffix != nullptr && *pszSuffix != '\0') {
    if (pszSuffix[0] != '.' || pszSuffix[1] == '\0') {
      err = TavTErr_Failure;
      sErr.Format("%s '%s': not a dot and a name", kZmServerNameSuffixVar, pszSuffix);
      return false;
    }
    QzSetServerNameSuffix(pszSuffix);
  }
  if (const char* pszSupport = getenv(kZmSupportServerVar); pszSupport != nullptr && *pszSupport) {
    const CStr sUrl(pszSupport);
    if (!StrLeftEqNoCase(sUrl, "https://") && !StrLeftEqNoCase(sUrl, "http://")) {
      err = TavTErr_Failure;
      sErr.Format("%s '%s': not a web address", kZmSupportServerVar, pszSupport);
      return false;
    }
    QzSupportTicketSettings support = QzGetSupportTicketSettings();
    support.sProductServerUrl = sUrl;
    QzSetSupportTicketSettings(support);
  }
  bool bSet = false;
  if (!QzConfigureMediatorFromEnv(bSet, err, sErr)) return false;
  if (bSet) g_bMediatorConfigured.store(true);
  return true;
}

bool ZmIsMediatorConfigured() { return g_bMediatorConfigured.load(); }

void ZmGetServerCertPaths(QzServerSettingsAndUsers& server, CStr& sCert, CStr& sKey, CStr& sChain) {
  server.ComputeOfficial();
  CStr sRemote, sLocal;
  {
    QzCritSecLock hold(server.Lock(), "ZmGetServerCertPaths");
    sCert = server.Settings.m_sSSLCertificatePath;
    sKey = server.Settings.m_sSSLPrivateKeyPath;
    sChain = server.Settings.m_sSSLCertChainPath;
    sRemote = server.Settings.m_sSslPathRemote;
    sLocal = server.Settings.m_sSslPathLocal;
  }
  if (server.OfficialStorage.load()) {
    // An official storage server keeps the copies its operator publishes;
    // a file that cannot be had keeps its local copy.
    for (CStr* pPath : {&sCert, &sKey, &sChain}) {
      const CStr sName = *pPath;
      TavTermErr err;
      CStr sErr;
      if (!TavDownloadCertFileAndCheckDiff(sRemote, sLocal, sName, *pPath,
                                           &g_server_tree_root.m_progress, err, sErr))
        g_lf.WriteDateLogFmtA("TavDownloadCertFileAndCheckDiff: ERR: %s", sErr.GetRawString());
    }
    return;
  }
  CStr sRes = ZmGetResourcesFolder();
  if (sRes.IsEmpty()) return;
  if (sCert.IsEmpty()) sCert = sRes + "/zemo-server.crt";
  if (sKey.IsEmpty()) sKey = sRes + "/zemo-server.key";
  if (sChain.IsEmpty()) sChain = sRes + "/zemo-server-chain.crt";
}

void ZmRenewServerCertificate(QzServerSettingsAndUsers& server) {
  if (!ZmIsMediatorConfigured()) {
    ZmLogAndConsole(2, "=== SSL: no certificate update, reason: no mediator is configured");
    return;
  }
  CStr sCert, sKey, sChainPath, sUser, sReason, sChain;
  ZmGetServerCertPaths(server, sCert, sKey, sChainPath);
  int nWait = 0;
  if (!QzServerNeedsNewCertificate(sCert, sKey, server, sUser, sReason, sChain, nWait)) {
    ZmLogAndConsole(2, CStr("=== SSL: no certificate update, reason: ") + sReason);
    if (!sChain.IsEmpty()) KeepChainFile(sChainPath, sChain);
    return;
  }
  ZmLogAndConsole(2, CStr("=== SSL: will update certificate, reason: ") + sReason);
  if (nWait > 0) {
    ZmLogAndConsole(2, CStr().Format("=== SSL: wait for %d seconds before upgrade because of "
                                     "previous failed attempt",
                                     nWait));
    for (int i = 0; i < nWait && g_server_tree_root.m_eServerState.load() != 2; ++i)
      QzSleepSec(1, false);
  }
  TavTermErr err;
  CStr sErr;
  if (!QzGenerateNewServerCert(sUser, FolderOf(sCert), server, err, sErr))
    ZmLogAndConsole(1, CStr("=== SSL: failed to update certificate: ") + sErr);
}

int ZmNewCertificateCommand(const CStr& sUser) {
  if (sUser.IsEmpty()) {
    TavConsolePrintA("FAILED: empty user ID\n");
    return 1;
  }
  TavTermErr err;
  CStr sErr;
  if (!g_server.LoadSettingsAndUsers("zemo-server", err, sErr))
    g_lf.WriteDateLogFmtA("Commands: cannot load server settings: err=%s\n", Z(sErr));
  QzServAccount user;
  if (!FindCommandUser(sUser, user)) {
    TavConsolePrintA("FAILED: user '%s' not found on server user list\n", Z(sUser));
    return 1;
  }
  CStr sFolder = CommandFolder(g_server);
  if (sFolder.IsEmpty()) {
    TavConsolePrintA("FAILED: empty cert base path\n");
    return 1;
  }
  CStr sKeyPem, sCertPem, sChainPem;
  if (!ObtainForCommand(user, sKeyPem, sCertPem, sChainPem, err, sErr)) {
    TavConsolePrintA("FAILED: %s\n", Z(sErr));
    return 1;
  }
  CStr sCert, sKey, sChain;
  QzGetServerCertFileNames(sFolder, CTime::GetCurrentTime(), sCert, sKey, sChain, "zm-server-");
  if (!WriteForCommand(sKey, sKeyPem, "FAILED: writing private key %s\n") ||
      !WriteForCommand(sCert, sCertPem, "FAILED: writing certificate %s\n") ||
      !WriteForCommand(sChain, sChainPem, "FAILED: writing certificate chain %s\n"))
    return 1;
  {
    QzCritSecLock hold(g_server.Lock(), "/new-certificate");
    g_server.Settings.m_sSSLPrivateKeyPath = sKey;
    g_server.Settings.m_sSSLCertificatePath = sCert;
    g_server.Settings.m_sSSLCertChainPath = sChain;
  }
  if (!g_server.SaveSettings("/new-certificate", err, sErr)) {
    TavConsolePrintA("FAILED to write settings: err=%s\n", Z(sErr));
    return 1;
  }
  return 0;
}

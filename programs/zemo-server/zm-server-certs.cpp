// zm-server-certs.cpp: the certificate paths and the new-certificate
// command.
#include "programs/zemo-server/zm-server-certs.h"

#include <mutex>

#include "portable/sys/tav-console.h"

using CStr = TAV::CStringT<char>;

namespace {
std::mutex g_resourcesMutex;
CStr g_sResourcesFolder;  // guarded by g_resourcesMutex
}  // namespace

void ZmSetResourcesFolder(const CStr& sFolder) {
  std::lock_guard<std::mutex> hold(g_resourcesMutex);
  g_sResourcesFolder = sFolder;
}

CStr ZmGetResourcesFolder() {
  std::lock_guard<std::mutex> hold(g_resourcesMutex);
  return g_sResourcesFolder;
}

void ZmGetServerCertPaths(QzServerSettingsAndUsers& server, CStr& sCert, CStr& sKey, CStr& sChain) {
  server.ComputeOfficial();
  {
    QzCritSecLock hold(server.Lock(), "ZmGetServerCertPaths");
    sCert = server.Settings.m_sSSLCertificatePath;
    sKey = server.Settings.m_sSSLPrivateKeyPath;
    sChain = server.Settings.m_sSSLCertChainPath;
  }
  CStr sRes = ZmGetResourcesFolder();
  if (sRes.IsEmpty()) return;
  if (sCert.IsEmpty()) sCert = sRes + "/zemo-server.crt";
  if (sKey.IsEmpty()) sKey = sRes + "/zemo-server.key";
  if (sChain.IsEmpty()) sChain = sRes + "/zemo-server-chain.crt";
}

int ZmNewCertificateCommand(const CStr& sUser) {
  if (sUser.IsEmpty()) {
    TavConsolePrintA("FAILED: empty user ID\n");
    return 1;
  }
  TavTermErr err;
  CStr sErr;
  g_server.LoadSettingsAndUsers("zemo-server", err, sErr);
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  bool bFound = false;
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr && !bFound;) {
    CStr sId;
    QzServAccount acct;
    users.GetNextAssoc(pos, sId, acct);
    bFound = acct.UserID.CompareNoCase(sUser.GetRawString()) == 0 ||
             acct.EMail.CompareNoCase(sUser.GetRawString()) == 0;
  }
  if (!bFound) {
    TavConsolePrintA("FAILED: user '%s' not found on server user list\n", sUser.GetRawString());
    return 1;
  }
  CStr sCert, sKey, sChain;
  ZmGetServerCertPaths(g_server, sCert, sKey, sChain);
  if (sCert.IsEmpty()) {
    TavConsolePrintA("FAILED: empty cert base path\n");
    return 1;
  }
  // The mediator's certificate service has no client in this system yet.
  TavConsolePrintA("FAILED: %s\n",
                   "obtaining a certificate from the mediator is not supported yet");
  return 1;
}

// qz-webui-file-services.cpp: the explorer's method services of a user.
#include "fileserver/qz-webui-file-services.h"

#include <vector>

#include "fileservices/qz-account-service.h"
#include "fileservices/qz-file-op-service.h"
#include "fileservices/qz-file-service.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-file-sys-lib.h"

using CStr = TAV::CStringT<char>;

bool QzWebUiServicesAllowed(const QzServAccount& acct) {
  if (!g_server.OfficialComputed.load()) g_server.ComputeOfficial();
  if (g_server.OfficialForwarder.load() || g_server.OfficialStorage.load()) return false;
  if (acct.IsLocalAcct() || !acct.RegisterWithMediator) return false;
  bool bSetup = false;
  {
    QzCritSecLock hold(g_server.Lock(), "QzWebUiServicesAllowed");
    bSetup = g_server.Settings.m_bBrowserSetupDone;
  }
  return acct.IsAdmin || bSetup;
}

void QzEnsureWebUiServices(QmDirectOrReceiverUser& user, const QzServAccount& acct) {
  if (!user.Services.IsEmpty() || !QzWebUiServicesAllowed(acct)) return;
  std::vector<CStr> folders;
  if (!acct.HomeFolder.IsEmpty()) folders.push_back(acct.HomeFolder);
  const QzServAccountHomeMap::CMap& map = acct.HomeMapping.Map();
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const CStr& sDir = map.GetNextValue(pos);
    if (!sDir.IsEmpty()) folders.push_back(sDir);
  }
  // The accounts come first, and only in a program that has an account
  // manager; they are only read.
  IAccountManager* pAm = g_pGetAccountManager != nullptr ? g_pGetAccountManager() : nullptr;
  if (pAm != nullptr) {
    auto* pAccts = new AccountManagerService(*pAm, acct.GetPwd());
    pAccts->Limiter().LimitFileSystems({"file://", "smbd://"});
    pAccts->m_bReadOnly = true;
    user.Services.AddService(pAccts);
  }
  auto* pFiles = new QzFileService("/web-ui/svg/", acct.GetPwd(), nullptr);
  pFiles->Limiter().LimitFileSystems({"file://", "smbd://"});
  pFiles->Limiter().LimitLocalFolders(folders);
  pFiles->Limiter().SetReadOnly(acct.ReadOnly);
  user.Services.AddService(pFiles);
  auto* pOps = new QzFileOpService(acct.GetPwd());
  pOps->Limiter().LimitFileSystems({"file://", "smbd://"});
  pOps->Limiter().LimitLocalFolders(folders);
  pOps->Limiter().SetReadOnly(acct.ReadOnly);
  user.Services.AddService(pOps);
  user.FileOpService = pOps;
}

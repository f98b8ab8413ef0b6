// zm-gui-mount-list-entry.cpp: the display record of a dashboard row (see
// zm-gui-mount-list-entry.h).
#include "programs/zemo/dashboard/zm-gui-mount-list-entry.h"

#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-client-tunnels.h"

using CStr = TAV::CStringT<char>;

void ZmGuiMountListEntry::Init() {
  m_sName.Empty();
  m_sUrl.Empty();
  m_sNewName.Empty();
  m_sPreviousName.Empty();
  m_bBeingRemoved = false;
  m_status = eZmMsOnlineUnMounted;
  m_tLastSeen = 0;
  m_err = TavTErr_None;
  m_sErr.Empty();
  m_cDriveLetter = 0;
  m_bThisComputer = false;
  m_sSharingUserId.Empty();
  m_sSharingUserEmail.Empty();
  m_bReadOnly = false;
  m_bSiblingProduct = false;
  m_nRdpPort = m_nVncPort = m_nWebPort = 0;
  m_bRdpConnected = m_bVncConnected = m_bWebConnected = false;
  m_sComment.Empty();
}

CStr ZmGuiMountListEntry::ShortName(const CStr& sName) {
  const int n = sName.Find('.');
  return n >= 0 ? sName.Left(n) : sName;
}

void ZmGuiMountListEntry::SetServerData(const ZemoMountedServer& s) {
  m_bSiblingProduct = s.m_eKind == 3;
  m_sUrl = s.m_sUrl;
  m_sName = ShortName(s.m_sName);
  m_status = s.m_eState == eZmMsOnlineUnMounted ? eZmMsOnlineUnMounted : eZmMsOffline;
  for (const auto& kv : s.m_mountPoints) {
    if (!kv.second) continue;
    m_err = kv.second->m_mp_state.m_err;
    m_sErr = kv.second->m_mp_state.m_sErr;
  }
  m_bThisComputer = s.m_bThisComputer;
  m_sSharingUserId = s.m_sSharedBy;
  m_sSharingUserEmail = s.m_sSharedByName;
  m_bReadOnly = s.m_bReadOnly;
  m_tLastSeen = s.m_tOfflineSince.GetTime();
  int32_t* ports[3] = {&m_nRdpPort, &m_nVncPort, &m_nWebPort};
  bool* connected[3] = {&m_bRdpConnected, &m_bVncConnected, &m_bWebConnected};
  for (int i = 0; i < 3; i++) {
    *ports[i] = s.m_servicePorts[i];
    *connected[i] = QzTunnelFindByServer(s.m_sUrl, i + 1, true) != nullptr;
  }
  m_sComment = s.m_sDescription;
  if (s.m_eKind == 2) {
    m_sNewName = s.m_sNewName;
    m_sPreviousName = s.m_sOldName;
    m_bBeingRemoved = s.IsRemovalStarted();
  }
}

void ZmGuiMountListEntry::SetMountData(ZemoMountPoint& mp) {
  m_sName = ShortName(mp.m_sName);
  m_status = mp.m_mp_state.m_mount_status;
  m_cDriveLetter = mp.m_mp_state.m_cDiskLetter;
}

bool ZmGetServerGuiInfo(const CStr& sUrl, ZmGuiMountListEntry& entry) {
  entry.m_status = eZmMsOffline;
  entry.m_bThisComputer = false;
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  ZemoFindMountPointOrServerNoCase(sUrl, &pMp, &pServer);
  if (pServer != nullptr) entry.m_tLastSeen = pServer->m_tOfflineSince.GetTime();
  if (pMp != nullptr) {
    const ZemoMountPointState st = pMp->GetState(false);
    entry.m_status = st.m_mount_status;
    entry.m_err = st.m_err;
    entry.m_bThisComputer = pMp->m_bThisComputer;
    return true;
  }
  g_lf.WriteDateLogFmtA("GetServerGuiInfo: Cannot get mount point for: %s\n", sUrl.GetRawString());
  return pServer != nullptr;
}

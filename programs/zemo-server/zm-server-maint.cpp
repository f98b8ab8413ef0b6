// zm-server-maint.cpp: the daemon's maintenance node and its update check.
#include "programs/zemo-server/zm-server-maint.h"

#include <ctime>

#include "fileserver/qz-server-log.h"
#include "portable/files/tav-mount.h"
#include "portable/formats/tav-registry.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo-server/zm-app-info.h"
#include "programs/zemo-server/zm-server-update.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr char16_t kRoot[] = u"HKEY_LOCAL_MACHINE";
constexpr char16_t kKey[] = u"Software\\Zemo\\Zemo";
constexpr uint32_t kCheckEverySec = 3600;
constexpr int kCycleSec = 60;

void Note(const CStr& sText) {
  TavSetKeyValueSilent(sText, kRoot, kKey, u"ServerAutoUpdateInstall", kTavRegKeyReadWrite);
}

void DropNote() { GfDeleteValueSilent(kRoot, kKey, u"ServerAutoUpdateInstall", kTavRegKeyReadWrite); }

uint32_t SystemNow() { return static_cast<uint32_t>(time(nullptr)); }

}  // namespace

ZemoServerMaintainer::ZemoServerMaintainer(QzServerSettingsAndUsers& server, ZmMaintClock pNow)
    : TavServerTreeNode("ZemoServer Maint"),
      m_server(server),
      m_pNow(pNow != nullptr ? pNow : &SystemNow) {}

bool ZemoServerMaintainer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  for (;;) {
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) break;
    Cycle(m_pNow());
    if (!WaitCheckStop(kCycleSec, err, sErr)) break;
  }
  GfDeleteValueSilent(kRoot, kKey, u"ServerAutoUpdate", kTavRegKeyReadWrite);
  DropNote();
  return true;
}

void ZemoServerMaintainer::Cycle(uint32_t nNow) {
  CheckDue(nNow);
  CStr sInfo;
  TavLogAssembleAppInfo("Periodic", sInfo);
  TavSetLogAppInfo(sInfo);
}

void ZemoServerMaintainer::CheckDue(uint32_t nNow) {
  {
    QzCritSecLock hold(m_server.Lock(), "ZemoServerMaintainer");
    if (!m_server.Settings.m_bCheckNewVersion) return;
  }
  GfSetKeyValueSilent(1u, kRoot, kKey, u"ServerAutoUpdate", kTavRegKeyReadWrite);
  uint32_t nLast = 0;
  GfGetKeyValueSilent(nLast, kRoot, kKey, u"LastUpdateCheck", kTavRegKeyRead);
  // Without sign: a stored time in the future is due as well.
  if (nNow - nLast < kCheckEverySec) return;
  RunCheck(nNow);
}

void ZemoServerMaintainer::RunCheck(uint32_t nNow) {
  bool bTooLow = false;
  CStr sDisk;
  QzCheckSystemDiskFreeSpace(true, bTooLow, sDisk);
  GfSetKeyValueSilent(nNow, kRoot, kKey, u"LastUpdateCheck", kTavRegKeyReadWrite);
  const ZmUpdateCheckFunc pCheck = g_pZmUpdateCheck.load();
  if (pCheck == nullptr) return;  // no update source in this installation
  const bool bTest = TavGetIntValueSilent(kRoot, kKey, u"ServerAutoUpdateTest", 0) == 1;
  ZmUpdateOffer offer;
  TavTermErr err;
  CStr sErr;
  if (!pCheck(bTest, m_pCallbacks, offer, err, sErr)) {
    g_lf.WriteDateLogFmtA("AutoUpdate: update check failed: %s\n", sErr.GetRawString());
    DropNote();
    return;
  }
  if (!offer.m_bNewer) {
    DropNote();
    return;
  }
  bool bInstall;
  CStr sProfile;
  {
    QzCritSecLock hold(m_server.Lock(), "ZemoServerMaintainer");
    bInstall = m_server.Settings.AutoInstNewVer_Cons;
    sProfile = m_server.ProfileFolder;
  }
  const ZmUpdatePolicy policy = ZmReadUpdatePolicy(sProfile, bInstall);
  ZmUpdateResult result;
  CStr sNote;
  g_lf.WriteDateLogFmtA("AutoUpdate: Checking %s\n", offer.m_sUrl.GetRawString());
  if (!ZmHandleUpdateOffer(offer, policy, m_pCallbacks, result, sNote, err, sErr)) {
    g_lf.WriteDateLogFmtA("AutoUpdate: refused: %s\n", sErr.GetRawString());
    return;
  }
  if (result == ZmUpdateResult::kInstalled) {
    g_lf.WriteDateLogFmtA("AutoUpdate: installed %d.%d.%d\n", offer.m_nVersion[0],
                          offer.m_nVersion[1], offer.m_nVersion[2]);
    DropNote();
    return;
  }
  if (result == ZmUpdateResult::kAnnounced)
    g_lf.WriteDateLogFmtA(
        "AutoUpdate: no installer available to download. Send message to GUI, to open url: %s\n",
        sNote.GetRawString());
  else
    g_lf.WriteDateLogFmtA(
        "AutoUpdate: inform GUI about downloaded Installer via ServerAutoUpdateInstall\n");
  Note(sNote);
}

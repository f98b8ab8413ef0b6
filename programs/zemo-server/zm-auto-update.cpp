// zm-auto-update.cpp: the update checker's filler for this product and the
// daemon's update source.
#include "programs/zemo-server/zm-auto-update.h"

#include "filesys/qz-account-info.h"
#include "portable/formats/tav-registry.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-os-info.h"
#include "programs/zemo-server/zm-server-options.h"

using CStr = TAV::CStringT<char>;

std::atomic<CAutoUpdateVersionSource> g_pAutoUpdateVersionSource{nullptr};

namespace {

constexpr char kGetVersionFailed[] = "GetVersion failed: ";

}  // namespace

void ZmFillProdInfo(TavProductInfo& info, bool, const CStr& sTag) {
  info.m_aVersion[0] = kZmVerMajor;
  info.m_aVersion[1] = kZmVerMinor;
  info.m_aVersion[2] = kZmVerPatch;
  info.m_aVersion[3] = kZmVerBuild;
  info.m_aOsVersion[0] = g_osver[3];
  info.m_aOsVersion[1] = g_osver[0];
  info.m_aOsVersion[2] = g_osver[1];
  info.m_aOsVersion[3] = g_osver[2];
  info.m_sFieldUA.Empty();
  info.m_sAcctUserIdA = g_QzAcct_conn.UserId;
  info.m_sAcctDisplayNameA = g_QzAcct_conn.DisplayName;
  info.m_sAcctEmailA = g_QzAcct_conn.UserEmail;
  info.m_sFieldXA = sTag;
  info.m_sLanguageA = g_sLang.Left(2);
  info.m_sExeNameA = g_sExeNameA;
}

void ZmFillupAutoUpdate(CAutoUpdate& au) {
  au.m_prod_info.m_sProductNameAU = "zemo-linux";
  uint32_t nTest = 0;
  GfGetKeyValueSilent(nTest, u"HKEY_LOCAL_MACHINE", u"Software\\Zemo\\Zemo",
                      u"ServerAutoUpdateTest", kTavRegKeyRead);
  CStr sSite = QzGetSupportTicketSettings().sProductServerUrl;
  while (sSite.GetLength() > 0 && sSite[sSite.GetLength() - 1] == '/')
    sSite.Truncate(sSite.GetLength() - 1);
  au.m_sCheckVersionUrlA = sSite + (nTest != 0 ? "/zemo-version-test.txt" : "/zemo-version.txt");
  ZmFillProdInfo(au.m_prod_info, false, "-----");
}

bool ZmCheckForUpdate(bool bTest, ICopyCallbacks* pCallbacks, ZmUpdateOffer& offer, TavTermErr& err,
                      CStr& sErr) {
  CAutoUpdate au;
  ZmFillupAutoUpdate(au);
  const CAutoUpdateVersionSource pSource = g_pAutoUpdateVersionSource.load();
  if (pSource == nullptr) {
    err = TavTErr_Failure;
    sErr = CStr(kGetVersionFailed) + "no version source in this program";
    return false;
  }
  if (!pSource(au, bTest, pCallbacks, err, sErr)) {
    if (sErr.Left(static_cast<int>(sizeof(kGetVersionFailed)) - 1) != kGetVersionFailed)
      sErr = kGetVersionFailed + sErr;
    return false;
  }
  offer = ZmUpdateOffer();
  offer.m_bNewer = au.m_bDoUpdate;
  if (au.m_bDoUpdate) {
    for (int i = 0; i < 3; ++i) offer.m_nVersion[i] = au.m_aNewVersion[i];
    offer.m_sUrl = au.m_sInstallerUrlA;
  }
  return true;
}

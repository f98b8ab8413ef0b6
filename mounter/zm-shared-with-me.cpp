// zm-shared-with-me.cpp: renaming a folder another user shares with the
// user, and giving up access to it, through the mediator's grants (see
// zm-mounted-servers.h).
//
// Both changes go to the mediator first; the server record only notes
// that a change is under way (its new name, its removal stage), and the
// next review, which the changes ask for at once, finds the folder under
// its new name or no longer listed. The servers' lock is not held while
// the mediator is asked, so the review and the dashboard go on meanwhile;
// the record is looked up again afterwards (the review may have removed
// it).
#include <strings.h>

#include "mounter/zm-mounted-servers.h"
#include "qztp/qz-mediator-shares.h"

using CStr = TAV::CStringT<char>;

namespace {

// Under the servers' lock and the server's own: `fn` on the server of
// `sUrl`. False with "Unable to get server with URL: %s" when none.
template <typename F>
bool WithServer(const CStr& sUrl, const char* pszTag, TavTermErr& err, CStr& sErr, F fn) {
  QzCritSecLock lock(g_ListedServersCS, pszTag);
  ZemoMountedServer* pServer = nullptr;
  ZemoFindMountPointOrServer(sUrl, nullptr, &pServer);
  if (pServer == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("Unable to get server with URL: %s", sUrl.GetRawString());
    return false;
  }
  QzCritSecLock server(pServer->m_server_cs, pszTag);
  return fn(*pServer);
}

bool NoGrant(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr.Format("Cannot get folder grant with URL: %s", sUrl.GetRawString());
  return false;
}

}  // namespace

bool ZemoRenameSharedWithMeFolder(const CStr& sUrl, const CStr& sNewName, TavTermErr& err,
                                  CStr& sErr) {
  if (!WithServer(sUrl, "ZemoRenameSharedWithMeFolder", err, sErr,
                  [&](ZemoMountedServer& s) { return s.Rename(sNewName, err, sErr); }))
    return false;
  const CStr sName = ZemoGetServerNameOfUrl(sUrl);
  QztpProduct product;
  QzSetupZemoProduct(product);
  TAV::CTavList<QmUserFolderGrant> grants;
  if (!TavQzAccountGetShared(product, g_QzAcct_conn, true, grants, err, sErr)) return false;
  for (__POSITION* pos = grants.GetHeadPosition(); pos != nullptr;) {
    QmUserFolderGrant grant = grants.GetNext(pos);
    if (grant.m_sToServerA.IsEmpty() || grant.m_sToServerA != sName) continue;
    grant.m_bActive = true;
    if (!TavQzAccountUpdateShare(product, g_QzAcct_conn, grant, true, sNewName, err, sErr))
      return false;
    g_bAccelerateServerReview = true;
    return true;
  }
  return NoGrant(sUrl, err, sErr);
}

bool ZemoRemoveSharedWithMeFolder(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  if (!WithServer(sUrl, "ZemoRemoveSharedWithMeFolder", err, sErr, [&](ZemoMountedServer& s) {
        return s.SetRemovalStage(ZemoMountedServer::eRemovalStarted, err, sErr);
      }))
    return false;
  QztpProduct product;
  QzSetupDefaultProduct(product);
  TAV::CTavList<QmUserFolderGrant> grants;
  if (!TavQzAccountGetShared(product, g_QzAcct_conn, true, grants, err, sErr)) return false;
  for (__POSITION* pos = grants.GetHeadPosition(); pos != nullptr;) {
    const QmUserFolderGrant& grant = grants.GetNext(pos);
    const CStr sGrantUrl = ZemoComputeFolderGrantMountPointUrl(
        grant.m_sToUserIdA, grant.m_sToServerA, product.m_sProductWordA);
    if (strcasecmp(sGrantUrl.GetRawString(), sUrl.GetRawString()) != 0) continue;
    if (!TavQzAccountDeleteShared(product, g_QzAcct_conn, grant, err, sErr)) return false;
    // The review may have dropped the record meanwhile: then nothing is
    // left to mark.
    TavTermErr e2;
    CStr s2;
    WithServer(sUrl, "ZemoRemoveSharedWithMeFolder", e2, s2, [&](ZemoMountedServer& s) {
      return s.SetRemovalStage(ZemoMountedServer::eRemovalFinished, e2, s2);
    });
    g_bAccelerateServerReview = true;
    return true;
  }
  return NoGrant(sUrl, err, sErr);
}

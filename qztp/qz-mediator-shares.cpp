// qz-mediator-shares.cpp: shared folders and public links at the mediator.
#include "qztp/qz-mediator-shares.h"

#include "portable/http/tav-http-txn.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-mediator-account-internal.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;

namespace {

void SetIf(TavHttpTxn& txn, const char* pszName, const CStr& sValue) {
  if (!sValue.IsEmpty()) txn.m_reqHeaders.SetOutHeader(pszName, sValue);
}
void SetFlag(TavHttpTxn& txn, const char* pszName, bool b) {
  txn.m_reqHeaders.SetOutHeader(pszName, b ? "1" : "0");
}

// One operation: the identity headers, the caller's, then the transaction.
template <typename FHeaders>
bool Run(const QztpProduct& product, const QzAccountInfo& acct, const char* pszPath,
         const char* pszVerb, TavHttpTxn& txn, FHeaders addHeaders, TavTermErr& err, CStr& sErr) {
  QzAddQztpHeaders(txn, pszVerb, acct.UserId, acct.CompId);
  addHeaders(txn);
  if (QzMedAcctSend(product, pszPath, acct.UserId, acct.GetPwd(), txn, err, sErr)) return true;
  g_lf.WriteDateLogFmtA("%s: err=%s\n", pszPath, sErr.GetRawString());
  return false;
}

// The body's records appended to `list`.
template <typename TRecord>
bool ReadRecords(CStr sBody, TAV::CTavList<TRecord>& list, TavTermErr& err, CStr& sErr) {
  TavStrStream stream(sBody);
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    TRecord rec;
    if (!rec.GetTic(stream, err, sErr)) {
      if (err == TavTErr_EndOfData) err = TavTErr_Failure;  // a cut record is damage
      return false;
    }
    list.AddTail(rec);
  }
  return true;
}

}  // namespace

bool TavQzAccountGetShared(const QztpProduct& product, const QzAccountInfo& acct, bool bSharedToMe,
                           TAV::CTavList<QmUserFolderGrant>& grants, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  return Run(
             product, acct, "get-shared", "GETSHARED", txn,
             [&](TavHttpTxn& t) { SetFlag(t, "shared-to-me", bSharedToMe); }, err, sErr) &&
         ReadRecords(txn.m_sRecvBodyStrA, grants, err, sErr);
}

bool TavQzAccountAddShared(const QztpProduct& product, const QzAccountInfo& acct,
                           QmUserFolderGrant& grant, bool bForceCreate, TavTermErr& err,
                           CStr& sErr) {
  TavHttpTxn txn;
  if (!Run(
          product, acct, "add-shared", "ADDSHARED", txn,
          [&](TavHttpTxn& t) {
            SetIf(t, "fr-comp", grant.m_sFrCompIdA);
            SetIf(t, "fr-folder", grant.m_sFrFolderA);
            SetIf(t, "to-email", grant.m_sToEmailA);
            SetIf(t, "to-server", grant.m_sToServerA);
            SetIf(t, "to-folder", grant.m_sToFolderA);
            SetFlag(t, "read-only", grant.m_bReadOnly);
            SetFlag(t, "force-create", bForceCreate);
          },
          err, sErr))
    return false;
  grant.m_sToServerA = txn.GetRecvHeader("to-server");
  return true;
}

bool TavQzAccountGetShareNameProposal(const QztpProduct& product, const QzAccountInfo& acct,
                                      QmUserFolderGrant& grant, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  if (!Run(
          product, acct, "propose", "ADDSHARED", txn,
          [&](TavHttpTxn& t) {
            SetIf(t, "fr-comp", grant.m_sFrCompIdA);
            SetIf(t, "fr-folder", grant.m_sFrFolderA);
            SetIf(t, "to-email", grant.m_sToEmailA);
            SetFlag(t, "force-create", true);
          },
          err, sErr))
    return false;
  grant.m_sToServerA = txn.GetRecvHeader("to-server");
  return true;
}

bool TavQzAccountUpdateShare(const QztpProduct& product, const QzAccountInfo& acct,
                             const QmUserFolderGrant& grant, bool bSharedToMe,
                             const CStr& sNewServerName, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  return Run(
      product, acct, "update-shared", "UPDATESHARED", txn,
      [&](TavHttpTxn& t) {
        SetFlag(t, "shared-to-me", bSharedToMe);
        SetIf(t, "fr-user", grant.m_sFrUserIdA);
        SetIf(t, "fr-comp", grant.m_sFrCompIdA);
        SetIf(t, "fr-folder", grant.m_sFrFolderA);
        SetIf(t, "to-user", grant.m_sToUserIdA);
        SetIf(t, "to-comp", grant.m_sToServerA);
        SetIf(t, "to-comp-new", sNewServerName);
        SetFlag(t, "read-only", grant.m_bReadOnly);
        SetFlag(t, "can-share", grant.m_bCanShare);
        SetFlag(t, "grant-active", grant.m_bActive);
      },
      err, sErr);
}

bool TavQzAccountDeleteShared(const QztpProduct& product, const QzAccountInfo& acct,
                              const QmUserFolderGrant& grant, TavTermErr& err, CStr& sErr) {
  if (grant.m_sToUserIdA.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Empty ToUserId";
    return false;
  }
  TavHttpTxn txn;
  return Run(
      product, acct, "delete-shared", "DELETESHARED", txn,
      [&](TavHttpTxn& t) {
        SetIf(t, "fr-comp", grant.m_sFrCompIdA);
        SetIf(t, "fr-folder", grant.m_sFrFolderA);
        SetIf(t, "to-user", grant.m_sToUserIdA);
        SetIf(t, "to-comp", grant.m_sToServerA);
        SetIf(t, "to-folder", grant.m_sToFolderA);
      },
      err, sErr);
}

bool TavQzAccountAddPubLink(const QztpProduct& product, const QzAccountInfo& acct,
                            const CStr& sCompId, const CStr& sItemPath, bool bIsFolder,
                            int nDurationMin, CStr& sLinkId, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  if (!Run(
          product, acct, "add-pub-link", "ADDPUBLINK", txn,
          [&](TavHttpTxn& t) {
            SetIf(t, "fr-comp", sCompId);
            SetIf(t, "fr-item-path", sItemPath);
            SetFlag(t, "is-folder", bIsFolder);
            CStr sMin;
            sMin.Format("%d", nDurationMin);
            t.m_reqHeaders.SetOutHeader("duration-min", sMin);
          },
          err, sErr))
    return false;
  sLinkId = txn.GetRecvHeader("link-id");
  return true;
}

bool TavQzAccountDeletePubLink(const QztpProduct& product, const QzAccountInfo& acct,
                               const CStr& sLinkId, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  return Run(
      product, acct, "delete-pub-link", "DELETEPUBLINK", txn,
      [&](TavHttpTxn& t) { SetIf(t, "link-id", sLinkId); }, err, sErr);
}

bool TavQzAccountGetPubLinks(const QztpProduct& product, const QzAccountInfo& acct,
                             TAV::CTavList<QmPublicLinkGrant>& links, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  return Run(
             product, acct, "get-publinks", "GETPUBLINKS", txn, [](TavHttpTxn&) {}, err, sErr) &&
         ReadRecords(txn.m_sRecvBodyStrA, links, err, sErr);
}

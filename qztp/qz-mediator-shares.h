// qz-mediator-shares.h: the mediator operations on shared folders (folder
// grants between accounts) and public links: list, add, propose a name,
// change and delete grants; add, delete and list public links.
//
// Each is one HTTPS transaction as the account operations of
// qz-mediator-account.h: the account's user id and password in the target,
// its computer id and the identity headers in the request, the verb as the
// method and in "verb", the mediator's "reason" and "x-tav-err" on a
// failure. Flags travel as "0" and "1", numbers as signed decimal text; a
// header whose value is empty is not sent.
//
// Lists: the reply body is a concatenation of Tic records; each is read
// into a fresh record and appended to the caller's list (which is not
// emptied first). An empty body adds nothing. A record that does not read
// fails the call with the reader's error; the records before it stay.
//
//   TAV::CTavList<QmUserFolderGrant> grants;
//   if (!TavQzAccountGetShared(product, acct, true, grants, err, sErr)) ...
//
// Thread-safety: synchronous, no locks, no state.
#pragma once

#include "filesys/qz-account-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "qztp/qm-public-link-grant.h"
#include "qztp/qm-user-folder-grant.h"
#include "qztp/qztp-product.h"

// "get-shared", GETSHARED: the grants made to this account (`bSharedToMe`)
// or by it ("shared-to-me").
bool TavQzAccountGetShared(const QztpProduct& product, const QzAccountInfo& acct, bool bSharedToMe,
                           TAV::CTavList<QmUserFolderGrant>& grants, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// "add-shared", ADDSHARED: "fr-comp", "fr-folder", "to-email", "to-server",
// "to-folder", "read-only" from the grant and "force-create"; the reply's
// "to-server" becomes the grant's target server name (absent: emptied).
bool TavQzAccountAddShared(const QztpProduct& product, const QzAccountInfo& acct,
                           QmUserFolderGrant& grant, bool bForceCreate, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// "propose", ADDSHARED: "fr-comp", "fr-folder", "to-email" and
// "force-create" 1; the proposed name into the target server name.
bool TavQzAccountGetShareNameProposal(const QztpProduct& product, const QzAccountInfo& acct,
                                      QmUserFolderGrant& grant, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);
// "update-shared", UPDATESHARED: "shared-to-me", "fr-user", "fr-comp",
// "fr-folder", "to-user", "to-comp" (the target server name), "to-comp-new"
// (`sNewServerName`; empty: not sent), "read-only", "can-share",
// "grant-active".
bool TavQzAccountUpdateShare(const QztpProduct& product, const QzAccountInfo& acct,
                             const QmUserFolderGrant& grant, bool bSharedToMe,
                             const TAV::CStringT<char>& sNewServerName, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// "delete-shared", DELETESHARED: "fr-comp", "fr-folder", "to-user",
// "to-comp", "to-folder". A grant without target user fails at once (kind
// 6, "Empty ToUserId").
bool TavQzAccountDeleteShared(const QztpProduct& product, const QzAccountInfo& acct,
                              const QmUserFolderGrant& grant, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// "add-pub-link", ADDPUBLINK: "fr-comp", "fr-item-path", "is-folder",
// "duration-min"; the reply's "link-id" into `sLinkId`.
bool TavQzAccountAddPubLink(const QztpProduct& product, const QzAccountInfo& acct,
                            const TAV::CStringT<char>& sCompId,
                            const TAV::CStringT<char>& sItemPath, bool bIsFolder, int nDurationMin,
                            TAV::CStringT<char>& sLinkId, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
// "delete-pub-link", DELETEPUBLINK: "link-id".
bool TavQzAccountDeletePubLink(const QztpProduct& product, const QzAccountInfo& acct,
                               const TAV::CStringT<char>& sLinkId, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
// "get-publinks", GETPUBLINKS: the account's public links.
bool TavQzAccountGetPubLinks(const QztpProduct& product, const QzAccountInfo& acct,
                             TAV::CTavList<QmPublicLinkGrant>& links, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// qz-mediator-account-internal.h: the steps the account operations share
// (qz-mediator-account*.cpp). Include qz-mediator-account.h instead.
#pragma once

#include "filesys/qz-account-info.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"
#include "qztp/qztp-product.h"

// Runs `txn` (its headers set by the caller) against the operation `sPath`
// of the product's mediator with the given credentials, proxy allowed, on
// a new connection. A failure takes the mediator's reason and error kind
// (`QzAddTavErrCodeReason`) and returns false.
bool QzMedAcctSend(const QztpProduct& product, const TAV::CStringT<char>& sPath,
                   const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sPassword,
                   TavHttpTxn& txn, TavTermErr& err, TAV::CStringT<char>& sErr);

// The mediator tag check of a successful reply (`QzCheckMediatorTag`). When
// it fails while `err` still says no error, `err` becomes 9 (server_err):
// a reply that is not the mediator's is never a failure without a kind.
bool QzMedAcctCheckTag(const QztpProduct& product, const TavHttpTxn& txn, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

// The account fields of a successful retrieval or sign-in: the tag check,
// then "email", "name" and "x-tav-acct-privatekey" into the record (absent:
// emptied) and the required "acctcreated" into `AcctCreated`. When
// "acctcreated" fails, the three fields stay copied.
bool QzMedAcctTakeAccount(const QztpProduct& product, const TavHttpTxn& txn, QzAccountInfo& acct,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

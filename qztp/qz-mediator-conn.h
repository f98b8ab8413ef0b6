// qz-mediator-conn.h: how every request to the mediator is addressed and
// stamped with this device's identity.
//
// A mediator operation is one HTTPS transaction: the target comes from
// `QzMediatorConn` (this program's product) or
// `QztpProduct::GetClientMediatorConn` (a given product), the request
// carries the operation's verb as its method and in "verb", and the
// identity headers of `QzAddQztpHeaders`. The same header function stamps
// the transfer protocol's own requests.
//
//   TavHttpConnectoid conn;
//   QzMediatorConn(conn, "comp-coords", sUser, sPassword, true);
//   TavHttpTxn txn;
//   QzAddQztpHeaders(txn, "GET", sUser, sCompId);
//   if (!DoTavHttpTxnAndClose(txn, conn, nullptr, err, sErr)) {
//     QzAddTavErrCodeReason(txn, err, sErr);   // "reason", "x-tav-err"
//     return false;
//   }
//
// Replies that must come from the mediator itself carry the product's
// mediator tag in "med-tag"; `QzCheckMediatorTag` checks it.
//
// No function here logs; credentials only travel inside the target.
//
// Thread-safety: no state; the identity texts (portable/sys/tav-os-ids.h)
// are written at start-up and only read here.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"
#include "qztp/qztp-product.h"

// Error kinds of the transfer protocol, by their names.
inline constexpr TavErrType kQzErrAuthRejected = static_cast<TavErrType>(2);
inline constexpr TavErrType kQzErrNeedsCustomGuiAuth = static_cast<TavErrType>(3);
inline constexpr TavErrType kQzErrConnectivity = static_cast<TavErrType>(4);
inline constexpr TavErrType kQzErrConnectFinal = static_cast<TavErrType>(5);
inline constexpr TavErrType kQzErrLocal = static_cast<TavErrType>(6);
inline constexpr TavErrType kQzErrServer = static_cast<TavErrType>(9);
inline constexpr TavErrType kQzErrDiskFull = static_cast<TavErrType>(10);
inline constexpr TavErrType kQzErrMemoryFull = static_cast<TavErrType>(11);
inline constexpr TavErrType kQzErrMustRetry = static_cast<TavErrType>(12);
inline constexpr TavErrType kQzErrUserStop = static_cast<TavErrType>(13);
inline constexpr TavErrType kQzErrDisconnected = static_cast<TavErrType>(14);

// The kinds that end a transport call at once wherever they occur:
// connect_final, disk_full, memory_full, user_stop, disconnected.
bool QzIsFinalErr(TavErrType e);

// Fills `conn` for one operation of this program's own product (the
// default product, `QzSetupDefaultProduct`): as
// `QztpProduct::GetClientMediatorConn`. Cannot fail.
void QzMediatorConn(TavHttpConnectoid& conn, const TAV::CStringT<char>& sPath,
                    const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sPassword,
                    bool bUseProxy);

// Sets the method of `txn` to `sVerb` and the request headers "verb"
// (`sVerb`), "user" (`sUser`), "fr-computer" (`sCompId`), "fr-os-name-ver",
// "fr-os-comp-name", "fr-os-compid", "fr-os-serial", "fr-disk-serial",
// "fr-netmacaddr", "fr-os-user-name" and "fr-os-user-email" (the identity
// texts). A header whose value is empty is not set (an earlier value of
// it stays); a set one replaces an earlier value.
void QzAddQztpHeaders(TavHttpTxn& txn, const TAV::CStringT<char>& sVerb,
                      const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sCompId);

// True when the reply's "med-tag" equals `product.m_sMediatorTagA` byte
// for byte. Otherwise false and `sErr` = "Not Mediator Response: " and the
// printable form of the first 512 bytes of the reply body; `err` is left
// as it is.
bool QzCheckMediatorTag(const QztpProduct& product, const TavHttpTxn& txn,
                        TAV::CStringT<char>& sErr);

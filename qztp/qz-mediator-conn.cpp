// qz-mediator-conn.cpp: the mediator target, the identity headers and the
// mediator tag check.
#include "qztp/qz-mediator-conn.h"

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-os-ids.h"

using CStr = TAV::CStringT<char>;

namespace {
// The part of a reply body that a "Not Mediator Response" text shows.
constexpr int kShownBody = 512;
}  // namespace

bool QzIsFinalErr(TavErrType e) {
  return e == kQzErrConnectFinal || e == kQzErrDiskFull || e == kQzErrMemoryFull ||
         e == kQzErrUserStop || e == kQzErrDisconnected;
}

void QzMediatorConn(TavHttpConnectoid& conn, const CStr& sPath, const CStr& sUser,
                    const CStr& sPassword, bool bUseProxy) {
  QztpProduct product;
  QzSetupDefaultProduct(product);
  product.GetClientMediatorConn(conn, sPath, sUser, sPassword, bUseProxy);
}

void QzAddQztpHeaders(TavHttpTxn& txn, const CStr& sVerb, const CStr& sUser, const CStr& sCompId) {
  txn.m_sMethodA = sVerb;
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("verb", sVerb);
  h.SetOutHeader("user", sUser);
  h.SetOutHeader("fr-computer", sCompId);
  h.SetOutHeader("fr-os-name-ver", g_sOSversionA);
  h.SetOutHeader("fr-os-comp-name", g_sOsCompNameA);
  h.SetOutHeader("fr-os-compid", g_sOsCompIdA);
  h.SetOutHeader("fr-os-serial", g_sOsCompSerialA);
  h.SetOutHeader("fr-disk-serial", g_sOsDiskSerialA);
  h.SetOutHeader("fr-netmacaddr", g_sOsNetMacAddrA);
  h.SetOutHeader("fr-os-user-name", g_sOsUserNameA);
  h.SetOutHeader("fr-os-user-email", g_sOsUserEmailA);
}

bool QzCheckMediatorTag(const QztpProduct& product, const TavHttpTxn& txn, CStr& sErr) {
  const CTavHttpHeader* pTag = txn.m_respHeaders.Lookup("med-tag");
  if (pTag != nullptr && pTag->m_sValueA.IsEqual(product.m_sMediatorTagA)) return true;
  sErr = "Not Mediator Response: " + GfPrintableA(txn.m_sRecvBodyStrA.Left(kShownBody));
  return false;
}

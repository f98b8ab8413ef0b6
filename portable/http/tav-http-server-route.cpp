// tav-http-server-route.cpp: the shape of a transfer-protocol request
// (`QzGetNormalizeUrlVerb`).
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-server-txn.h"

void QzGetNormalizeUrlVerb(TavHttpServerTxn& txn) {
  if (txn.m_sVerbA.CompareNoCase("POST") != 0) return;
  TAV::CStringT<char> sVerb = txn.m_sUriA;
  if (!sVerb.IsEmpty() && sVerb[0] == '/') sVerb = sVerb.Mid(1);
  txn.m_sVerbA = sVerb;
  txn.m_sUriA = GfUrlUnEscape8(txn.GetInHeader("uri"));
}

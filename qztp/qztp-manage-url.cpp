// qztp-manage-url.cpp: signing a server user in at the management site.
#include "qztp/qztp-manage-url.h"

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/sys/tav-os-ids.h"

using CStr = TAV::CStringT<char>;

CStr QztpManageQueryValue(const CStr& sText) {
  static const char kHex[] = "0123456789ABCDEF";
  CStr s;
  for (int i = 0; i < sText.GetLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(sText[i]);
    if (c <= 0x20 || c == 0x7f || c == '&' || c == '=' || c == '#' || c == '+' || c == '%') {
      s += '%';
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

bool QztpGetManageUrl(const QztpProduct& product, const CStr& sUserId, const CStr& sPassword,
                      const CStr& sCompId, const CStr& sRedirect, CStr& sUrl, TavTermErr& err,
                      CStr& sErr) {
  const CStr sManage = product.m_sManageUrlA;
  if (sUserId.IsEmpty()) {
    sUrl = sManage;
    return false;
  }
  TavHttpConnectoid target;
  target.m_sUrlA = sManage + "/manage-login";
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_reqHeaders.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
  txn.m_sSendBodyStrA =
      "userid=" + QzEncodeFormValue(sUserId) + "&password=" + QzEncodeFormValue(sPassword) +
      "&qzcompid=" + QzEncodeFormValue(sCompId) + "&osnamever=" + QzEncodeFormValue(g_sOSversionA) +
      "&oscompid=" + QzEncodeFormValue(g_sOsCompIdA) +
      "&oscompname=" + QzEncodeFormValue(g_sOsCompNameA) +
      "&oscompserial=" + QzEncodeFormValue(g_sOsCompSerialA) +
      "&osdiskserial=" + QzEncodeFormValue(g_sOsDiskSerialA);
  txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
  if (!DoTavHttpTxnAndCloseTryBoth(txn, target, nullptr, err, sErr)) return false;
  CStr sBody = txn.m_sRecvBodyStrA;
  sBody.Trim();
  if (!StrLeftEqNoCase(sBody, "med_session_id=")) {
    sBody.Trim("\n");
    sErr = "Server Says: \n" + sBody;
    sUrl = sManage;
    return false;
  }
  TavFormDataMap fields;
  TavTermErr e;
  CStr sWhy;
  ParseFormData(sBody, fields, e, sWhy);
  sUrl = sManage + "/qz-login?userid=" + QztpManageQueryValue(sUserId) +
         "&redirect=" + QztpManageQueryValue(sRedirect) +
         "&med_session_id=" + QztpManageQueryValue(fields["med_session_id"]) +
         "&qztp_deviceid=" + QztpManageQueryValue(fields["qztp_deviceid"]);
  return true;
}

// qztp-manage-url.cpp: signing a server user in at the management site.
#include "qztp/qztp-manage-url.h"

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/sys/tav-os-ids.h"
#include "qztp/qz-mediator-conn.h"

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

namespace {

// The value of the login page's hidden "login_nonce" input; empty when
// the page holds none.
CStr IssuedNonce(const CStr& sPage) {
  const int nName = sPage.Find("name=\"login_nonce\"");
  if (nName < 0) return CStr();
  const int nValue = sPage.Find("value=\"", nName);
  const int nTagEnd = sPage.Find('>', nName);
  if (nValue < 0 || (nTagEnd >= 0 && nValue > nTagEnd)) return CStr();
  const int nStart = nValue + 7;
  const int nEnd = sPage.Find('"', nStart);
  return nEnd < 0 ? CStr() : sPage.Mid(nStart, nEnd - nStart);
}

}  // namespace

void QzGetServerWebUIUrl(const CStr& sUserId, const CStr& sPassword, int nPort, CStr& sUrl) {
  sUrl.Empty();
  CStr sBase;
  sBase.Format("http://localhost:%d", nPort);
  const CStr sFallback = sBase + "/account";
  sUrl = sFallback;
  if (sUserId.IsEmpty()) return;
  // The interface accepts only a nonce its own login page issued, posted
  // with the login cookie that page set.
  CStr sNonce, sLoginCookie;
  {
    TavHttpConnectoid target;
    target.m_sUrlA = sBase + "/login";
    target.m_sHostA = "localhost";
    target.m_nPort = nPort;
    TavHttpTxn txn;
    txn.m_sMethodA = "GET";
    txn.m_bFollowRedirects = false;
    TavTermErr err;
    CStr sErr;
    if (!DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) return;
    sNonce = IssuedNonce(txn.m_sRecvBodyStrA);
    if (sNonce.IsEmpty()) return;
    // "ZmServerLogin=<key>; Path=/; ...": the pair before the attributes.
    sLoginCookie = txn.m_respHeaders.GetInHeader("set-cookie");
    const int nEnd = sLoginCookie.Find(';');
    if (nEnd >= 0) sLoginCookie = sLoginCookie.Left(nEnd);
    if (!StrLeftEq(sLoginCookie, "ZmServerLogin=")) sLoginCookie.Empty();
  }
  TavHttpConnectoid target;
  target.m_sUrlA = sBase + "/do_login";
  target.m_sHostA = "localhost";
  target.m_nPort = nPort;
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_bFollowRedirects = false;
  txn.m_reqHeaders.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
  if (!sLoginCookie.IsEmpty()) txn.m_reqHeaders.SetOutHeader("Cookie", sLoginCookie);
  txn.m_sSendBodyStrA = "auth_method=plain&login_nonce=" + QzEscapeUrlPC(sNonce) +
                        "&userid_or_email=" + QzEscapeUrlPC(sUserId) +
                        "&password=" + QzEscapeUrlPC(sPassword) + "&login_submit=LOG+IN";
  txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
  TavTermErr err;
  CStr sErr;
  if (!DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) return;
  const CStr sLocation = txn.m_respHeaders.GetInHeader("location");
  if (StrLeftEqNoCase(sLocation, "/login_set?")) sUrl = sBase + sLocation;
}

bool QzVerifySignedSessionIdRemote(const QztpProduct& product, const CStr& sSigned,
                                   TavTermErr& err, CStr& sErr) {
  TavHttpConnectoid target;
  product.GetClientMediatorConn(target, "verify-session-sig?s=" + QztpManageQueryValue(sSigned),
                                CStr(), CStr(), true);
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "GET", CStr(), CStr());
  if (DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) return true;
  const CStr sReason = txn.GetRecvHeader("reason");
  if (!sReason.IsEmpty()) sErr = sReason;
  return false;
}

void TranslateQztpRemotePath(const CStr& sPath, const CStr&, CStr& sOut, ICopyCallbacks*) {
  sOut = sPath;
}

// qz-oauth2-server.cpp: the loopback server that receives the browser's
// OAuth2 redirect (qz-oauth2-consent.h).
//
// Each connection runs on its own thread. The first redirect of a flow
// writes the record and raises the stop flag; the flag tells later ones
// apart, under one lock, so two redirects at once never write the record
// together and the first one is the one the flow reads.
#include <mutex>

#include "backends/http/qz-oauth2-consent.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-time-convert.h"

std::atomic<bool> g_bUnattendedMode{false};
std::atomic<bool> g_bStopOAuthServer{false};

namespace {

using CStr = TAV::CStringT<char>;

std::mutex g_redirectLock;  // serialises the writes of the record

// Why the redirect is refused (empty: granted); fills the record's codes.
CStr ReadRedirect(const CStr& sQuery, OAuth2Params& params) {
  TavFormDataMap form;
  TavTermErr errForm;
  CStr sFormErr;
  if (!ParseFormData(sQuery, form, errForm, sFormErr))
    return "OAuth2: Cannot parse request: " + sFormErr;
  CStr sError, sDescr;
  form.Lookup(CStr("error"), sError);
  if (!sError.IsEmpty()) {
    form.Lookup(CStr("error_description"), sDescr);
    sDescr = QzUnencodeFormValue(sDescr);
    return sDescr.IsEmpty() ? "OAuth2: error reported: " + sError : sDescr;
  }
  CStr sState, sLocation, sCode;
  form.Lookup(CStr("state"), sState);
  form.Lookup(CStr("locationid"), sLocation);
  form.Lookup(CStr("code"), sCode);
  params.m_sState = sState;
  params.m_sLocationId = sLocation;
  params.m_sCode = sCode;
  if (sCode.IsEmpty()) return "No auth code in response: " + sQuery;
  return CStr();
}

}  // namespace

QzOAuth2HttpAcceptServer::QzOAuth2HttpAcceptServer(const CStr& sName) : TavHttpAcceptServer(sName) {
  m_bLocalOnly = true;
}

QzOAuth2HttpAcceptServer::~QzOAuth2HttpAcceptServer() = default;

bool QzOAuth2HttpAcceptServer::AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) {
  return AcceptFork_AddServer(new QzOAuth2HttpConnectServer(GetName()), accepted, err, sErr);
}

QzOAuth2HttpConnectServer::QzOAuth2HttpConnectServer(const CStr& sName)
    : TavHttpConnectServer(sName) {}

QzOAuth2HttpConnectServer::~QzOAuth2HttpConnectServer() = default;

bool QzOAuth2HttpConnectServer::ProcessRequest(TavHttpServerTxn& txn, vSocket& sock,
                                               QzServAuthSession&, TavTermErr& err, CStr& sErr) {
  auto* pParams = static_cast<OAuth2Params*>(m_pOwnerContext);
  CStr sQuery;
  if (!pParams || pParams->m_sRedirectPrefix.IsEmpty() ||
      !StrLeftEqNoCaseRem(txn.m_sUriA, pParams->m_sRedirectPrefix, sQuery)) {
    txn.m_outHeaders.Empty();
    txn.m_outHeaders.SetOutHeader("Connection", "close");
    txn.m_sSendBodyStrA.Empty();
    txn.SetResponseA(404, "Not Found");
    return txn.SendStoredResponse(sock, err, sErr);
  }
  CStr sResult;
  {
    std::lock_guard<std::mutex> lock(g_redirectLock);
    if (g_bStopOAuthServer) {
      // The flow has its answer already: a second redirect changes nothing.
      sResult = "Access denied: the authorization was answered already";
    } else {
      OAuth2Params scratch = *pParams;
      const CStr sDenied = ReadRedirect(sQuery, scratch);
      scratch.m_sResult = sDenied.IsEmpty() ? CStr(kQzOAuth2Granted) : "Access denied: " + sDenied;
      *pParams = scratch;
      sResult = scratch.m_sResult;
    }
  }
  CStr sNow, sTimeErr;
  QzUnixTimeToInetTime(static_cast<uint32_t>(time(nullptr)), sNow, sTimeErr);
  txn.m_outHeaders.SetOutHeader("Content-Type", "text/html");
  txn.m_outHeaders.SetOutHeader("Last-Modified", sNow);
  txn.m_outHeaders.SetOutHeader("Date", sNow);
  txn.m_outHeaders.SetOutHeader("Cache-control", "no-cache,no-store,max-age=0,must-revalidate");
  txn.m_outHeaders.SetOutHeader("Connection", "close");
  txn.m_sSendBodyStrA.Format(
      "<html><head><title>Quorvane Authorization</title></head><body><meta charset=utf-8><h1>%s"
      "</body></html>",
      static_cast<const char*>(sResult));
  txn.SetResponseA(200, "OK");
  const bool bSent = txn.SendStoredResponse(sock, err, sErr);
  g_bStopOAuthServer = true;
  return bSent;
}

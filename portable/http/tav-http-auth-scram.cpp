// tav-http-auth-scram.cpp: the client half of the SCRAM scheme "TavAuth":
// the values of the client's "Authorization" header and the reading of the
// server's challenge and final-message headers.
//
// The exchange itself (messages, keys, checks) is TavScramAuthClient's;
// this half only wraps its messages in header parameters and keeps the
// session id the server's challenge gave. Nonces are 16 bytes of the
// strong generator in URL-safe Base64 (22 characters), fresh for every
// message, so that no two requests carry the same proof.

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-scram-header.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Fail(int nKind, const char* pszText, TavTermErr& err, CStr& sErr) {
  err = static_cast<TavErrType>(nKind);
  sErr = pszText;
  return false;
}

}  // namespace

void TavHttpScramAuthClient::Empty() {
  m_client.Empty();
  m_sid.Empty();
}

bool TavHttpScramAuthClient::GetAuthRequestHeader(const CStr& sUser, const CStr& sPassword,
                                                  CStr& sValue, TavTermErr& err, CStr& sErr) {
  sValue.Empty();
  CStr sMessage, sNonce;
  switch (m_client.GetState()) {
    case TavScramAuthClient::enServerFirstMessageRecieved:
      if (!m_client.MakeClientFinalMessage(sMessage, err, sErr)) return false;
      sValue = TavScramHeaderValue(m_sid, sMessage);
      return true;
    case TavScramAuthClient::enClientFinalMessageSent:
    case TavScramAuthClient::enServerFinalMessageRecieved:
    case TavScramAuthClient::enServerVerified:
      if (!TavScramNewToken(sNonce, err, sErr)) {
        m_client.SetError();
        return false;
      }
      if (!m_client.MakeClientNextMessage(sNonce, sMessage, err, sErr)) return false;
      sValue = TavScramHeaderValue(m_sid, sMessage);
      return true;
    default:
      if (!TavScramNewToken(sNonce, err, sErr)) return false;
      sMessage = m_client.MakeClientFirstMessage(sUser, sPassword, sNonce);
      sValue.Format("TavAuth realm=\"%s\",data=\"%s\"", static_cast<const char*>(m_realm),
                    static_cast<const char*>(TavBase64Encode(sMessage, false)));
      return true;
  }
}

bool TavHttpScramAuthClient::ParseServerResponse(const QzAuthMethod& method, TavTermErr& err,
                                                 CStr& sErr) {
  const CStr sRealm = method.GetParam("realm");
  const CStr sSid = method.GetParam("sid");
  const CStr sData = method.GetParam("data");
  CStr sMessage;
  if (!sData.IsEmpty() && !TavBase64Decode8(sData, sMessage))
    return Fail(2, "TavAuth: bad request - bad base64 encoding", err, sErr);
  if (!sRealm.IsEmpty()) {
    Empty();
    if (!CheckRealm(sRealm, err, sErr)) return false;
    return Fail(12, "[TavAuth: sending first client message]", err, sErr);
  }
  switch (m_client.GetState()) {
    case TavScramAuthClient::enClientFirstMessageSent:
      if (!m_client.ParseServerFirstMessage(sMessage, err, sErr)) return false;
      m_sid = sSid;
      return Fail(12, "[TavAuth: sending final client message]", err, sErr);
    case TavScramAuthClient::enClientFinalMessageSent:
    case TavScramAuthClient::enServerVerified:
      if (!CheckSession(sSid, err, sErr)) return false;
      return m_client.ParseServerFinalMessage(sMessage, err, sErr) &&
             m_client.VerifyServer(err, sErr);
    default:
      return Fail(2, "Unathorized", err, sErr);
  }
}

bool TavHttpScramAuthClient::CheckRealm(const CStr& sRealm, TavTermErr& err, CStr& sErr) const {
  if (m_realm.IsEmpty() || StrEqBytes(m_realm, sRealm)) return true;
  err = TavTErr_Refused;
  sErr = "Wrong realm: " + GfPrintableA(sRealm.Left(80));
  return false;
}

bool TavHttpScramAuthClient::CheckSession(const CStr& sSid, TavTermErr& err, CStr& sErr) const {
  if (StrEqBytes(sSid, m_sid)) return true;
  return Fail(2, "Session expired", err, sErr);
}

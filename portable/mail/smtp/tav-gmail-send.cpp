// tav-gmail-send.cpp: mail through Google's mail API (tav-gmail-send.h).
#include "portable/mail/smtp/tav-gmail-send.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "portable/core/tav-string-util-mail.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-record.h"
#include "portable/http/tav-http-backoff.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tav-http-send.h"
#include "portable/mail/tav-mail-addr.h"
#include "portable/mail/tav-smtp.h"
#include "portable/net/tav-socket.h"
#include "portable/services/tav-oauth.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr char kSendPath[] = "/upload/gmail/v1/users/me/messages/send";
constexpr int kAttempts = 5;
constexpr int kPieceBytes = 32775;  // a multiple of 3: no Base64 fill inside a file

std::mutex g_urlLock;
CStr g_sApiUrl = "https://gmail.googleapis.com";

bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

CStr NoLineEnds(CStr s, const char* pszBy) {
  s.Replace("\r", pszBy);
  s.Replace("\n", pszBy);
  return s;
}

CStr Base64Lines(const unsigned char* p, int n) {
  const CStr sB64 = TavBase64EncodeBinary(p, n, false);
  CStr sOut;
  for (int i = 0; i < sB64.GetLength(); i += 76) sOut += sB64.Mid(i, 76) + "\r\n";
  return sOut;
}

// Sends what is pending as one chunk.
bool SendPending(TavHttpConnection& conn, TavHttpTxn& txn, CStr& sPending, TavTermErr& err,
                 CStr& sErr) {
  if (sPending.IsEmpty()) return true;
  const bool bOk = TavHttpSendBodyStr(conn, txn, sPending, err, sErr);
  sPending.Empty();
  return bOk;
}

bool SendAttachment(TavHttpConnection& conn, TavHttpTxn& txn, const CStr& sBoundary,
                    const CStr& sPath, CStr& sPending, TavTermErr& err, CStr& sErr) {
  const int fd = open(sPath.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int nErr = errno;
    return Fail(err, sErr, TavTErr_Failure, "cannot open " + sPath + ": " + strerror(nErr));
  }
  const int nSlash = sPath.ReverseFind('/');
  const CStr sName = nSlash < 0 ? sPath : sPath.Mid(nSlash + 1);
  CStr sType, sTypeErr;
  if (!TavConvertExtensionToMimeType(sName, sType, sTypeErr)) sType = "application/octet-stream";
  sPending += "--" + sBoundary + "\r\nContent-Type: " + sType +
              "\r\nContent-Disposition: attachment; filename=\"" + NoLineEnds(sName, "_") +
              "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  TAV::CTavArray<unsigned char> buf;
  buf.SetCount(kPieceBytes);
  bool bOk = true;
  for (;;) {
    int nHave = 0;
    while (nHave < kPieceBytes) {
      const ssize_t n = read(fd, buf.GetData() + nHave, static_cast<size_t>(kPieceBytes - nHave));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int nErr = errno;
        sErr = CStr("reading attachment file: ") + strerror(nErr);
        err = TavTErr_Failure;
        bOk = false;
        break;
      }
      if (n == 0) break;
      nHave += static_cast<int>(n);
    }
    if (!bOk || nHave == 0) break;
    sPending += Base64Lines(buf.GetData(), nHave);
    if (!SendPending(conn, txn, sPending, err, sErr)) {
      bOk = false;
      break;
    }
    if (nHave < kPieceBytes) break;
  }
  close(fd);
  if (bOk) sPending += "\r\n";
  return bOk;
}

}  // namespace

void TavSetGmailApiUrl(const CStr& sUrl) {
  std::lock_guard<std::mutex> lock(g_urlLock);
  g_sApiUrl = sUrl;
}

CStr TavGetGmailApiUrl() {
  std::lock_guard<std::mutex> lock(g_urlLock);
  return g_sApiUrl;
}

CStr TavGmailHtmlText(const CStr& sBody) {
  if (sBody.Find("<html") >= 0 || sBody.Find("<HTML") >= 0) return sBody;
  CStr s = sBody;
  s.Replace("&", "&amp;");
  s.Replace("<", "&lt;");
  s.Replace(">", "&gt;");
  s.Replace("\"", "&quot;");
  s.Replace("'", "&#39;");
  s.Replace("\r\n", "<br>");
  s.Replace("\r", "<br>");
  s.Replace("\n", "<br>");
  return "<!doctype html><html><body>" + s + "</body></html>";
}

CStr TavGmailQuotedPrintableLines(const CStr& sText) {
  CStr sOut, sLine;
  for (int i = 0; i < sText.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(sText[i]);
    CStr sPiece;
    if (ch < 0x20 || ch >= 0x80 || ch == '=')
      sPiece.Format("=%02X", ch);
    else
      sPiece = CStr(static_cast<char>(ch), 1);
    if (sLine.GetLength() + sPiece.GetLength() > 75) {
      sOut += sLine + "=\r\n";
      sLine.Empty();
    }
    sLine += sPiece;
  }
  if (!sLine.IsEmpty()) sOut += sLine + "\r\n";
  return sOut;
}

bool MakeEMailRFC2822Headers(const CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                             CStr& sHeaders, CStr& sBoundary, TavTermErr& err, CStr& sErr) {
  sHeaders.Empty();
  CStr sName, sAddr;
  if (server.m_eOAuthProv != CTavSmtpServer::OAuthNone)
    sAddr = server.m_sOAuthEmail;
  else
    TavGetNameEmailFromSender(server.m_sSenderStrA, sName, sAddr);
  sHeaders += "From: " + (sName.IsEmpty() ? CStr() : NoLineEnds(sName, " ") + " ") + "<" +
              NoLineEnds(sAddr, "") + ">\r\n";
  CStr sToName;
  if (!msg.m_sToNameA.IsEmpty() && !TavEncodeDisplayNameForEmail(msg.m_sToNameA, sToName, err, sErr))
    return false;
  sHeaders += "To: " + (sToName.IsEmpty() ? CStr() : sToName + " ") + "<" +
              NoLineEnds(msg.m_sToA, "") + ">\r\n";
  sHeaders += "Subject: " + TavEncodeQuotedPrintable(NoLineEnds(msg.m_sSubjectA, "_")) + "\r\n";
  CStr sNonce;
  TavGenerateNonce("tav-sendmail", sNonce);
  msg.m_sMessageIdA = sNonce + "@" + NoLineEnds(QzGetComputerName(), "_");
  sHeaders += "Message-ID: <" + msg.m_sMessageIdA + ">\r\n";
  sHeaders += "MIME-Version: 1.0\r\n";
  TavGenerateNonce("tav-sendmail", sBoundary);
  sHeaders += "Content-Type: multipart/mixed; boundary=\"" + sBoundary + "\"\r\n";
  sHeaders += "Content-Disposition: inline\r\n";
  CStr sAgent;
  sAgent.Format("User-Agent: TavSmtp/%d.%d.%d.%d\r\n\r\n", 12, 11, 12, 2);
  sHeaders += sAgent;
  return true;
}

bool DecodeGmailError(const CStr& sBody, int& nCode, CStr& sMessage, CStr& sStatus,
                      TavTermErr& err, CStr& sErr) {
  nCode = 0;
  sMessage.Empty();
  sStatus.Empty();
  CStr sCopy = sBody;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sCopy, pStream);
  TavStream& s = *pStream;
  return TavJsonReadObjectMembers(
      s, 0, false,
      [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
        if (sName != "error" || chFirst != '{') return true;
        bRead = true;
        return TavJsonReadObjectMembers(
            s, 1, false,
            [&](const CStr& sInner, unsigned char ch, bool& bInner) {
              if (sInner == "code" && TavJsonStartsNumber(ch)) {
                bInner = true;
                int64_t n = 0;
                if (!GetJsonInt64Value(s, false, n, err, sErr)) return false;
                nCode = static_cast<int>(n);
                return true;
              }
              if ((sInner == "message" || sInner == "status") && TavJsonStartsString(ch)) {
                bInner = true;
                return GetJsonQuotedStringValue(s, false, sInner == "message" ? sMessage : sStatus,
                                                err, sErr);
              }
              return true;
            },
            err, sErr);
      },
      err, sErr);
}

bool GmailAPISend(const CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                  ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sPending, sBoundary;
  if (!MakeEMailRFC2822Headers(server, msg, sPending, sBoundary, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  sPending += "--" + sBoundary +
              "\r\nContent-Type: text/html; charset=\"UTF-8\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
              TavGmailQuotedPrintableLines(TavGmailHtmlText(msg.m_sBodyA)) + "\r\n";

  TavHttpConnectoid target;
  target.m_sUrlA = TavGetGmailApiUrl() + kSendPath;
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_reqHeaders.SetOutHeader("Content-Type", "message/rfc822");
  txn.m_reqHeaders.SetOutHeader("Authorization", "Bearer " + server.m_sAccessTokenA);
  txn.m_nReqBodyMode = TavBody_CallSeq;
  txn.m_nSendBodyLen = -2;
  TavHttpConnection conn;
  if (!TavHttpOpenConn(target, conn, txn, pCallbacks, err, sErr)) return false;
  if (!TavHttpSendHeaderSmallBody(conn, txn, err, sErr)) return false;
  if (!SendPending(conn, txn, sPending, err, sErr)) return false;
  for (size_t i = 0; i < msg.m_asAttachments.GetCount(); ++i)
    if (!SendAttachment(conn, txn, sBoundary, msg.m_asAttachments[i], sPending, err, sErr))
      return false;
  sPending += "--" + sBoundary + "--\r\n";
  if (!SendPending(conn, txn, sPending, err, sErr)) return false;
  // The response reader ends the chunked body and flushes it.
  const bool bOk = TavHttpRecvHeaderSmallBody(conn, txn, err, sErr);
  if (bOk && txn.m_nStatus >= 200 && txn.m_nStatus <= 299) return true;
  if (txn.m_nStatus == 0) return false;
  int nCode = 0;
  CStr sMessage, sStatus, sJsonErr;
  TavTermErr errJson;
  if (DecodeGmailError(txn.m_sRecvBodyStrA, nCode, sMessage, sStatus, errJson, sJsonErr) &&
      nCode != 0)
    sErr.Format("code=%d status=%s: %s", nCode, sStatus.GetRawString(), sMessage.GetRawString());
  else if (bOk)
    sErr.Format("Gmail send: HTTP %d", txn.m_nStatus);
  if (nCode == 401 || txn.m_nStatus == 401)
    err = TavTErr_Refused;
  else if (err == TavTErr_None)
    err = TavTErr_Closing;
  return false;
}

bool TavSendConMailViaGmailAPI(CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                               ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavSMTPOAuthProviderSettings provider;
  if (!GetSMTPProviderSettings(server.m_eOAuthProv, provider, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  QzExpBackoff backoff;
  backoff.m_pCallbacks = pCallbacks;
  int nAttempts = 0;
  while (nAttempts < kAttempts) {
    if (server.m_sAccessTokenA.IsEmpty()) {
      TavHttpConnectoid tokens;
      tokens.m_sUrlA = provider.m_sTokenUrlA;
      if (tokens.m_sUrlA.IsEmpty() || tokens.m_sUrlA.Right(1) != "/") tokens.m_sUrlA += "/";
      tokens.m_sUrlA += "token";
      CStr sAccess, sExpires, sScope;
      bool bInvalidGrant = false;
      if (!TavOAuth2TokenSwap(tokens, provider.m_sClientIdA, provider.m_sClientSecretA,
                              provider.m_sRedirectUriA, CStr(), server.m_sRefreshTokenA, sAccess,
                              sExpires, sScope, bInvalidGrant, pCallbacks, err, sErr)) {
        sErr = "OAuth2: " + sErr;
        if (bInvalidGrant) err = TavTErr_Refused;
        return false;
      }
      server.m_sAccessTokenA = sAccess;
    }
    if (GmailAPISend(server, msg, pCallbacks, err, sErr)) return true;
    if (TavErrNetworkRetry(err)) {
      if (backoff.m_tStart.IsNull()) backoff.m_tStart = CTime::GetCurrentTime();
      if (!backoff.Wait("Gmail send", sErr, err, sErr)) return false;
      ++nAttempts;
    } else if (err == TavTErr_Refused) {
      server.m_sAccessTokenA.Empty();
      ++nAttempts;
    } else {
      return false;
    }
  }
  sErr = "number of send attempts exceeded after: " + sErr;
  return false;
}

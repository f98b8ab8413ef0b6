// tav-smtp-send.cpp: the SMTP dialogue of one mail; see tav-smtp-send.h.
#include "portable/mail/smtp/tav-smtp-send.h"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/mail/smtp/tav-gmail-send.h"
#include "portable/mail/smtp/tav-mime-parts.h"
#include "portable/mail/tav-mail-addr.h"
#include "portable/mail/tav-mail-lines.h"
#include "portable/mail/tav-smtp.h"
#include "portable/services/tav-oauth.h"
#include "portable/mail/tav-smtp.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr OneLine(const CStr& s) {
  std::string out(s.GetRawString());
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return CStr(out.c_str());
}

CStr EncodeHeaderWord(const CStr& s) {
  const CStr sLine = OneLine(s);
  for (int i = 0; i < sLine.GetLength(); i++) {
    if (static_cast<unsigned char>(sLine[i]) >= 0x80) {
      return "=?UTF-8?B?" + TavBase64Encode(sLine, false) + "?=";
    }
  }
  return sLine;
}

// The body as SMTP DATA: CR LF line ends, a leading dot doubled.
std::string DataBody(const CStr& sBody, bool bStuff) {
  std::string out;
  const std::string in(sBody.GetRawString());
  bool bLineStart = true;
  for (size_t i = 0; i < in.size(); i++) {
    const char c = in[i];
    if (c == '\r') continue;
    if (bStuff && bLineStart && c == '.') out += '.';
    if (c == '\n') {
      out += "\r\n";
      bLineStart = true;
      continue;
    }
    out += c;
    bLineStart = false;
  }
  if (!bLineStart) out += "\r\n";
  return out;
}

// An address header's value: the display name of "Name <addr>" (quotes
// around it dropped) encoded for a header, then the bare address; the bare
// address alone when there is no name or it cannot be encoded.
CStr HeaderAddress(const CStr& sGiven, const CStr& sBare) {
  CStr sName, sAddr;
  TavGetNameEmailFromSender(OneLine(sGiven), sName, sAddr);
  if (sName.GetLength() >= 2 && sName[0] == '"' && sName[sName.GetLength() - 1] == '"')
    sName = sName.Mid(1, sName.GetLength() - 2);
  TavTermErr err;
  CStr sErr;
  return TavMakeEmailWithName(sBare, sName, err, sErr);
}

class SmtpDialogue {
 public:
  SmtpDialogue(ICopyCallbacks* pCallbacks) : m_pCallbacks(pCallbacks) {}
  ~SmtpDialogue() { m_sock.DisconnectOnly(true); }

  vSocket m_sock;
  CStr m_sExtensions;  // the EHLO reply's lines, upper case

  bool m_bLogLines = false;  // every command (but a login) and reply to the log file
  int m_nLastCode = 0;       // code of the last reply read (0: none yet)
  int m_nExtCode = 0;        // enhanced code of a refused RCPT or of the final reply

  // Reads one (multi-line) reply; true with its code and its text.
  bool Reply(int& nCode, CStr& sText, TavTermErr& err, CStr& sErr) {
    m_nLastCode = 0;
    if (!TavReadRespLine(m_sock, m_bLogLines, nCode, sText, err, sErr)) return false;
    m_nLastCode = nCode;
    Log("S: " + sText);
    if (m_bCollect) {
      m_sExtensions = sText;
      m_sExtensions.MakeUpper();
    }
    return true;
  }
  // Sends `sCmd` (the log shows `sShown`) and wants a reply of `nWant`
  // (its first digit when `nWant` < 10). A command that carries a secret
  // (`sShown` differs) never goes to the log file.
  bool Command(const CStr& sCmd, const CStr& sShown, int nWant, const char* pszStep,
               TavTermErr& err, CStr& sErr) {
    Log("C: " + sShown);
    if (!TavSendReqLine(m_sock, sCmd, m_bLogLines && sCmd == sShown, err, sErr)) {
      sErr = CStr("SMTP ") + pszStep + ": " + sErr;
      return false;
    }
    return Expect(nWant, pszStep, err, sErr);
  }
  bool Expect(int nWant, const char* pszStep, TavTermErr& err, CStr& sErr) {
    int nCode = 0;
    CStr sText;
    if (!Reply(nCode, sText, err, sErr)) {
      sErr = CStr("SMTP ") + pszStep + ": " + sErr;
      return false;
    }
    const bool bFinal = std::string(pszStep) == "end of DATA";
    const bool bOk = nWant < 10 ? nCode / 100 == nWant : nCode == nWant;
    if (bFinal || (!bOk && std::string(pszStep) == "RCPT TO")) {
      CStr sTidy = sText;
      TavGetRemDupExtSmtpCode(sTidy, m_nExtCode);
    }
    if (!bOk) {
      err = nCode == 535 || nCode == 534 ? TavTErr_Refused : TavTErr_Failure;
      sText.Replace('\n', ' ');
      sErr.Format("SMTP %s: %03d %s", pszStep, nCode, sText.GetRawString());
    }
    return bOk;
  }
  bool Ehlo(const CStr& sClientHost, TavTermErr& err, CStr& sErr) {
    m_sExtensions.Empty();
    m_bCollect = true;
    const bool bOk = Command("EHLO " + sClientHost, "EHLO " + sClientHost, 250, "EHLO", err, sErr);
    m_bCollect = false;
    return bOk;
  }
  bool Offers(const char* pszExt) const {
    const std::string s(m_sExtensions.GetRawString());
    return s.find(std::string("\n") + pszExt) != std::string::npos || s.rfind(pszExt, 0) == 0;
  }

  void Log(const CStr& s) {
    if (m_pCallbacks) m_pCallbacks->cbLog(eLogLevel(4), "SMTP " + s, nullptr);
  }

 private:
  ICopyCallbacks* m_pCallbacks;
  bool m_bCollect = false;
};

// The client host as announced: the settings' (else this computer's
// name) trimmed, in lower case, every byte that an address may not hold
// made "-" (so no line break can reach the EHLO line).
CStr ClientHostName(const CTavSmtpServer& server) {
  CStr sHost = server.m_sClientHostA;
  if (sHost.IsEmpty()) {
    char szHost[HOST_NAME_MAX + 1] = {};
    sHost = gethostname(szHost, sizeof(szHost) - 1) == 0 && szHost[0] != 0 ? szHost : "localhost";
  }
  QzNormalizeEmail(sHost);
  return sHost;
}

// A new message identifier: the local time as yymmddHHMMSS and 16 random
// bytes as 32 lower-case hex digits.
CStr NewMessageId(const CTime& t) {
  CStr s = t.FormatLocalA("%y%m%d%H%M%S");
  unsigned char ab[16];
  TavGenerateRandomBytes(ab, sizeof(ab));
  for (unsigned char b : ab) s.AppendFormat("%02x", b);
  return s;
}

// AUTH LOGIN: the user and the password each as its own Base64 line;
// neither line goes to a log.
bool Login(SmtpDialogue& d, const CTavSmtpServer& server, TavTermErr& err, CStr& sErr) {
  const CStr& sUser = server.m_sUserIdA;
  if (!d.Command("AUTH LOGIN", "AUTH LOGIN", 334, "AUTH LOGIN", err, sErr) ||
      !d.Command(TavBase64Encode(sUser, false), "<user " + sUser + ">", 334, "AUTH LOGIN", err,
                 sErr) ||
      !d.Command(TavBase64Encode(server.m_sPasswordClearA, false), "<password>", 235, "AUTH", err,
                 sErr)) {
    if (err != TavTErr_Network) err = TavTErr_Refused;
    return false;
  }
  return true;
}

// XOAUTH2 with the account's access token, refreshed when there is none;
// a refused token is refreshed once and tried again on this connection.
// A provider that answers a refusal with a 334 challenge (its error in
// Base64) gets the empty line that ends the exchange, so its final reply is
// read before the next command. The token never goes to a log.
bool XOAuth2Login(SmtpDialogue& d, CTavSmtpServer& server,
                  const TavSMTPOAuthProviderSettings& provider, ICopyCallbacks* pCallbacks,
                  TavTermErr& err, CStr& sErr) {
  if (server.m_sOAuthUserIdA.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "XOAUTH2: empty User ID (need to sign in)";
    return false;
  }
  CStr sToken = server.m_sAccessTokenA, sRefused;
  for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
    if (sToken.IsEmpty()) {
      TavHttpConnectoid tokens;
      tokens.m_sUrlA = provider.m_sTokenUrlA;
      if (tokens.m_sUrlA.IsEmpty() || tokens.m_sUrlA.Right(1) != "/") tokens.m_sUrlA += "/";
      tokens.m_sUrlA += "token";
      CStr sExpires, sScope;
      bool bInvalidGrant = false;
      if (!TavOAuth2TokenSwap(tokens, provider.m_sClientIdA, provider.m_sClientSecretA,
                              provider.m_sRedirectUriA, CStr(), server.m_sRefreshTokenA, sToken,
                              sExpires, sScope, bInvalidGrant, pCallbacks, err, sErr)) {
        sErr = "XOAUTH2: " + sErr;
        if (bInvalidGrant) err = TavTErr_Refused;
        return false;
      }
      server.m_sAccessTokenA = sToken;
    }
    const CStr sArg = "user=" + server.m_sOAuthUserIdA + "\x01" "auth=Bearer " + sToken + "\x01\x01";
    d.Log(CStr("C: AUTH XOAUTH2 <token>"));
    if (!TavSendReqLine(d.m_sock, "AUTH XOAUTH2 " + TavBase64Encode(sArg, false), false, err,
                        sErr)) {
      sErr = "SMTP AUTH XOAUTH2: " + sErr;
      return false;
    }
    int nCode = 0;
    CStr sText;
    if (!d.Reply(nCode, sText, err, sErr)) {
      sErr = "SMTP AUTH XOAUTH2: " + sErr;
      return false;
    }
    if (nCode == 235) return true;
    sRefused += (sRefused.IsEmpty() ? "" : " ") + sText;
    if (nCode == 334) {
      if (!TavSendReqLine(d.m_sock, CStr(), false, err, sErr) || !d.Reply(nCode, sText, err, sErr)) {
        sErr = "SMTP AUTH XOAUTH2: " + sErr;
        return false;
      }
      sRefused += " " + sText;
    }
    sToken.Empty();
  }
  err = TavTErr_Refused;
  sErr = "Not Authenticated (XOAUTH2): " + sRefused;
  TavTermErr e;
  CStr s;
  d.Command("QUIT", "QUIT", 2, "QUIT", e, s);
  return false;
}

// The one TLS rule of the dialogue, run right after the first EHLO and
// before anything else is sent. A connection that is TLS from the first
// byte is secure already. Otherwise, unless the settings say "no TLS" for
// this server (`m_bStartTls` off), STARTTLS must be offered, accepted and
// completed; when it is not (a server without it, a refusal, a failed
// handshake, or an attacker who stripped it from the EHLO reply) the
// session ends here, before any login or mail, with kind 5.
bool SecureTheSession(SmtpDialogue& d, const CTavSmtpServer& server, const CStr& sHost,
                      bool bStartTls, const CStr& sClientHost, TavTermErr& err, CStr& sErr) {
  if (server.m_bSSL || !bStartTls) return true;
  if (!d.Offers("STARTTLS")) {
    err = TavTErr_TlsFailure;
    sErr = "SMTP STARTTLS: the server does not offer STARTTLS, and the settings ask for TLS";
    return false;
  }
  if (!d.Command("STARTTLS", "STARTTLS", 220, "STARTTLS", err, sErr)) {
    if (err != TavTErr_Network) err = TavTErr_TlsFailure;
    return false;
  }
  if (!TavSocketSwitchClientToSecure(d.m_sock, sHost, "", err, sErr)) {
    sErr = "SMTP STARTTLS: " + sErr;
    return false;
  }
  return d.Ehlo(sClientHost, err, sErr);
}

}  // namespace

CStr TavSmtpBareAddress(const CStr& sAddr) {
  std::string s(sAddr.GetRawString());
  if (s.find_first_of("\r\n") != std::string::npos) return CStr();
  const size_t nOpen = s.rfind('<');
  if (nOpen != std::string::npos) {
    const size_t nClose = s.find('>', nOpen);
    if (nClose == std::string::npos) return CStr();
    s = s.substr(nOpen + 1, nClose - nOpen - 1);
  }
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty() || s.find_first_of("\r\n <>") != std::string::npos) return CStr();
  return CStr(s.c_str());
}

namespace {

// The "filename" parameter of an attachment: quoted when the name is
// printable ASCII without quote or backslash, else in the RFC 2231 form
// (UTF-8, percent-encoded), so that no name can break the header.
CStr FileNameParam(const CStr& sName) {
  bool bPlain = true;
  for (int i = 0; i < sName.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(sName[i]);
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') bPlain = false;
  }
  if (bPlain) return "filename=\"" + sName + "\"";
  CStr s = "filename*=utf-8''";
  for (int i = 0; i < sName.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(sName[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      s.AppendChar(static_cast<char>(c));
    } else {
      s.AppendFormat("%%%02X", c);
    }
  }
  return s;
}

// The header block `sHead` as a multipart/mixed mail: the text part, then
// one part per file in list order (".txt" and ".html" quoted-printable,
// others Base64, the content type by the file's extension), then the
// closing line. The terminating "." line is the caller's.
bool SendWithAttachments(vSocket& sock, const std::string& sHead, const CStr& sBody,
                         const TAV::CTavArray<CStr>& files, TavTermErr& err, CStr& sErr) {
  CStr sBoundary, sUnused;
  TavMIMEgenBoundary(sBoundary, sUnused);
  const CStr sHeader = CStr(sHead.c_str()) +
                       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
                       sBoundary + "\"\r\n\r\n";
  if (!sock.SendString(sHeader, err, sErr) ||
      !TavSendMIMEpartString(sock, sBoundary, "text/plain; charset=UTF-8", "",
                             DataBody(sBody, false).c_str(), err, sErr)) {
    sErr = "SMTP DATA: " + sErr;
    return false;
  }
  for (size_t i = 0; i < files.GetCount(); i++) {
    const CStr sName = QzGetFileNameOfIntFilePathA(files[i]);
    CStr sExt = QzGetFileExt(sName), sType, sTypeErr;
    sExt.MakeLower();
    if (!TavConvertExtensionToMimeType(sName, sType, sTypeErr)) sType = "application/octet-stream";
    const CStr sDisp = "attachment; " + FileNameParam(sName);
    const bool bOk =
        sExt == ".txt" || sExt == ".html"
            ? TavSendMIMEpartFileQuotedPrintable(sock, sBoundary, sType, sDisp, files[i], err, sErr)
            : TavSendMIMEpartFileBase64(sock, sBoundary, sType, sDisp, files[i], err, sErr);
    if (!bOk) {
      sErr = "SMTP attachment " + sName + ": " + sErr;
      return false;
    }
  }
  return sock.SendString("--" + sBoundary + "--\r\n", err, sErr);
}

// The whole exchange of one mail; `nMain` and `nExt` get the code of the
// last reply read and the enhanced code of a refused RCPT or of the final
// reply.
bool SendOne(CTavSmtpServer& server, const CStr& sRecipient, const CStr& sSender,
             const CStr& sBody, const CStr& sSubject, const TAV::CTavArray<CStr>* pAttachments,
             bool bLogLines, ICopyCallbacks* pCallbacks, int& nMain, int& nExt, CStr& sMessageId,
             TavTermErr& err, CStr& sErr) {
  nMain = nExt = 0;
  // An OAuth2 account logs in at its provider's submission server.
  TavSMTPOAuthProviderSettings provider;
  CStr sHost = server.m_sHostA;
  int nServerPort = server.m_nPort;
  bool bStartTls = server.m_bStartTls;
  if (server.m_bUseOAuth2) {
    if (!GetSMTPProviderSettings(server.m_eOAuthProv, provider, sErr)) {
      err = TavTErr_Failure;
      return false;
    }
    sHost = provider.m_sSmtpHostA;
    nServerPort = provider.m_nSmtpPort;
    bStartTls = provider.m_bStartTls;
  }
  const CStr sTo = TavSmtpBareAddress(sRecipient);
  const CStr sFromAddr = TavSmtpBareAddress(server.m_bUseOAuth2 ? server.m_sOAuthEmail : sSender);
  const CStr sEnvelope = server.m_bUseOAuth2 || server.m_sMailFromA.IsEmpty()
                             ? sFromAddr
                             : TavSmtpBareAddress(server.m_sMailFromA);
  for (const CStr* p : {&sTo, &sFromAddr, &sEnvelope}) {
    if (p->IsEmpty()) {
      err = TavTErr_Failure;
      sErr = "bad mail address: " + OneLine(p == &sTo ? sRecipient : sSender);
      return false;
    }
  }
  SmtpDialogue d(pCallbacks);
  d.m_bLogLines = bLogLines;
  struct CCodes {
    SmtpDialogue& d;
    int& nMain;
    int& nExt;
    ~CCodes() {
      nMain = d.m_nLastCode;
      nExt = d.m_nExtCode;
    }
  } codes{d, nMain, nExt};
  const uint32_t nPort = nServerPort > 0 ? static_cast<uint32_t>(nServerPort) : 25;
  if (!d.m_sock.ConnectSock(sHost, "", nPort, "", server.m_bSSL, false, 0, 30, 60, 60,
                            pCallbacks, err, sErr)) {
    sErr = "SMTP connect: " + sErr;
    return false;
  }
  const CStr sClientHost = ClientHostName(server);
  if (!d.Expect(220, "greeting", err, sErr) || !d.Ehlo(sClientHost, err, sErr) ||
      !SecureTheSession(d, server, sHost, bStartTls, sClientHost, err, sErr)) {
    return false;
  }
  if (server.m_bUseOAuth2) {
    if (!XOAuth2Login(d, server, provider, pCallbacks, err, sErr)) return false;
  } else if (!server.m_sUserIdA.IsEmpty() && !Login(d, server, err, sErr)) {
    return false;
  }
  if (!d.Command("MAIL FROM:<" + sEnvelope + ">", "MAIL FROM:<" + sEnvelope + ">", 250, "MAIL FROM",
                 err, sErr) ||
      !d.Command("RCPT TO:<" + sTo + ">", "RCPT TO:<" + sTo + ">", 2, "RCPT TO", err, sErr) ||
      !d.Command("DATA", "DATA", 354, "DATA", err, sErr)) {
    return false;
  }
  std::string sMail;
  const CStr sShownSender = server.m_bUseOAuth2 ? sFromAddr : sSender;
  sMail += "From: " + std::string(HeaderAddress(sShownSender, sFromAddr).GetRawString()) + "\r\n";
  sMail += "To: " + std::string(HeaderAddress(sRecipient, sTo).GetRawString()) + "\r\n";
  sMail += "Subject: " + std::string(EncodeHeaderWord(sSubject).GetRawString()) + "\r\n";
  const CTime tNow = CTime::GetCurrentTime();
  sMessageId = NewMessageId(tNow);
  sMail += "Message-ID: <" + std::string(sMessageId.GetRawString()) + "@" +
           sClientHost.GetRawString() + ">\r\n";
  sMail +=
      "Date: " + std::string(tNow.FormatGmtA("%d %b %Y %H:%M:%S +0000").GetRawString()) + "\r\n";
  if (pAttachments == nullptr || pAttachments->IsEmpty()) {
    sMail +=
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n";
    sMail += DataBody(sBody, true);
  } else if (!SendWithAttachments(d.m_sock, sMail, sBody, *pAttachments, err, sErr)) {
    return false;
  } else {
    sMail.clear();
  }
  sMail += ".\r\n";
  if (!d.m_sock.SendBuf(sMail.data(), static_cast<uint32_t>(sMail.size()), err, sErr) ||
      !d.m_sock.Flush(err, sErr)) {
    sErr = "SMTP DATA: " + sErr;
    return false;
  }
  if (!d.Expect(250, "end of DATA", err, sErr)) return false;
  TavTermErr e;
  CStr s;
  const int nFinal = d.m_nLastCode;
  d.Command("QUIT", "QUIT", 2, "QUIT", e, s);  // the mail is accepted already
  d.m_nLastCode = nFinal;
  return true;
}

}  // namespace

bool TavSendEmailViaSmtp(const CTavSmtpServer& server, const CStr& sRecipient, const CStr& sSender,
                         const CStr& sBody, const CStr& sSubject, ICopyCallbacks* pCallbacks,
                         TavTermErr& err, CStr& sErr) {
  if (server.m_bUseOAuth2 && server.m_eOAuthProv == CTavSmtpServer::OAuthGoogle) {
    // Google's accounts send through its mail API; the tokens it refreshes
    // stay with this call's copy of the settings.
    CTavSmtpServer copy = server;
    TavConstructedEmailMessage msg;
    TavGetNameEmailFromSender(sRecipient, msg.m_sToNameA, msg.m_sToA);
    msg.m_sSubjectA = sSubject;
    msg.m_sBodyA = sBody;
    if (!sSender.IsEmpty()) copy.m_sSenderStrA = sSender;
    return TavSendConMailViaGmailAPI(copy, msg, pCallbacks, err, sErr);
  }
  int nMain = 0, nExt = 0;
  CStr sMessageId;
  CTavSmtpServer copy = server;  // a refreshed token lives for this call
  return SendOne(copy, sRecipient, sSender, sBody, sSubject, nullptr, false, pCallbacks, nMain,
                 nExt, sMessageId, err, sErr);
}

bool TavSendConMailMsgViaSmtp(CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                              bool bLogLines, ICopyCallbacks* pCallbacks, TavTermErr& err,
                              CStr& sErr) {
  if (server.m_bUseOAuth2 && server.m_eOAuthProv == CTavSmtpServer::OAuthGoogle) {
    const bool bSent = TavSendConMailViaGmailAPI(server, msg, pCallbacks, err, sErr);
    msg.m_err = bSent ? TavTermErr() : err;
    msg.m_sErrA = bSent ? CStr() : sErr;
    return bSent;
  }
  if (server.m_sClientHostA.IsEmpty()) server.m_sClientHostA = QzGetComputerName();
  QzNormalizeEmail(server.m_sClientHostA);
  const CTime tStart = CTime::GetCurrentTime();
  const CStr sTo = msg.m_sToNameA.IsEmpty() ? msg.m_sToA : msg.m_sToNameA + " <" + msg.m_sToA + ">";
  int nMain = 0, nExt = 0;
  const bool bOk = SendOne(server, sTo, server.m_sSenderStrA, msg.m_sBodyA, msg.m_sSubjectA,
                           &msg.m_asAttachments, bLogLines, pCallbacks, nMain, nExt,
                           msg.m_sMessageIdA, err, sErr);
  const int nSec = static_cast<int>((CTime::GetCurrentTime() - tStart).GetTotalSeconds());
  msg.m_err = bOk ? TavTermErr() : err;
  msg.m_sErrA = bOk ? CStr() : sErr;
  msg.m_nRespCodeMain = nMain;
  msg.m_nRespCodeExt = nExt;
  if (bOk) return true;
  msg.m_bRetriable = TavIsSmtpErrMsgRetriable(err, sErr, 1, nMain, nExt, server.m_sHostA, nSec);
  if (msg.m_bRetriable) {
    g_lf.WriteDateLogFmtA("  TavSendConMailMsgViaSmtp: OK nRespCodeMain=%d msg=%s\n", nMain,
                          sErr.GetRawString());
    return true;
  }
  g_lf.WriteDateLogFmtA("  TavSendConMailMsgViaSmtp: nRespCodeMain=%d ERR=%s\n", nMain,
                        sErr.GetRawString());
  return false;
}

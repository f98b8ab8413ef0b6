// tav-smtp-send.cpp: the SMTP dialogue of one mail; see tav-smtp-send.h.
#include "portable/mail/tav-smtp-send.h"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "portable/crypto/tav-encode.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tav-socket.h"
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
std::string DataBody(const CStr& sBody) {
  std::string out;
  const std::string in(sBody.GetRawString());
  bool bLineStart = true;
  for (size_t i = 0; i < in.size(); i++) {
    const char c = in[i];
    if (c == '\r') continue;
    if (bLineStart && c == '.') out += '.';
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

class SmtpDialogue {
 public:
  SmtpDialogue(ICopyCallbacks* pCallbacks) : m_pCallbacks(pCallbacks) {}
  ~SmtpDialogue() { m_sock.DisconnectOnly(true); }

  vSocket m_sock;
  CStr m_sExtensions;  // the EHLO reply's lines, upper case

  // Reads one (multi-line) reply; true with its code.
  bool Reply(int& nCode, CStr& sLast, TavTermErr& err, CStr& sErr) {
    for (;;) {
      CStr sLine;
      bool bEnd = false;
      if (!m_sock.RecvLine(sLine, 4096, bEnd, err, sErr)) return false;
      if (bEnd && sLine.IsEmpty()) {
        err = TavTErr_Network;
        sErr = "the server closed the connection";
        return false;
      }
      Log("S: " + sLine);
      if (sLine.GetLength() < 3) continue;
      nCode = atoi(sLine.Left(3).GetRawString());
      sLast = sLine;
      if (m_bCollect) m_sExtensions += sLine.Mid(4).ToUpper() + "\n";
      if (sLine.GetLength() == 3 || sLine[3] != '-') return true;
    }
  }
  // Sends `sCmd` (the log shows `sShown`) and wants a reply of `nWant`
  // (its first digit when `nWant` < 10).
  bool Command(const CStr& sCmd, const CStr& sShown, int nWant, const char* pszStep,
               TavTermErr& err, CStr& sErr) {
    Log("C: " + sShown);
    if (!m_sock.SendLine(sCmd, err, sErr)) {
      sErr = CStr("SMTP ") + pszStep + ": " + sErr;
      return false;
    }
    return Expect(nWant, pszStep, err, sErr);
  }
  bool Expect(int nWant, const char* pszStep, TavTermErr& err, CStr& sErr) {
    int nCode = 0;
    CStr sLast;
    if (!Reply(nCode, sLast, err, sErr)) {
      sErr = CStr("SMTP ") + pszStep + ": " + sErr;
      return false;
    }
    const bool bOk = nWant < 10 ? nCode / 100 == nWant : nCode == nWant;
    if (!bOk) {
      err = nCode == 535 || nCode == 534 ? TavTErr_Refused : TavTErr_Failure;
      sErr = CStr("SMTP ") + pszStep + ": " + sLast;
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
    return s.find(std::string("\n") + pszExt) != std::string::npos ||
           s.rfind(pszExt, 0) == 0;
  }

 private:
  void Log(const CStr& s) {
    if (m_pCallbacks) m_pCallbacks->cbLog(eLogLevel(4), "SMTP " + s, nullptr);
  }
  ICopyCallbacks* m_pCallbacks;
  bool m_bCollect = false;
};

CStr ClientHostName(const CTavSmtpServer& server) {
  if (!server.m_sClientHostA.IsEmpty()) return OneLine(server.m_sClientHostA);
  char szHost[HOST_NAME_MAX + 1] = {};
  if (gethostname(szHost, sizeof(szHost) - 1) == 0 && szHost[0] != 0) return szHost;
  return "localhost";
}

bool Login(SmtpDialogue& d, const CTavSmtpServer& server, TavTermErr& err, CStr& sErr) {
  const CStr& sUser = server.m_sUserIdA;
  const CStr& sPwd = server.m_sPasswordClearA;
  std::string sPlain;
  sPlain += '\0';
  sPlain += sUser.GetRawString();
  sPlain += '\0';
  sPlain += sPwd.GetRawString();
  const CStr sToken = TavBase64Encode(CStr(sPlain.data(), static_cast<int>(sPlain.size())), false);
  return d.Command("AUTH PLAIN " + sToken, "AUTH PLAIN <secret of " + sUser + ">", 235, "AUTH",
                   err, sErr);
}

// The one TLS rule of the dialogue, run right after the first EHLO and
// before anything else is sent. A connection that is TLS from the first
// byte is secure already. Otherwise, unless the settings say "no TLS" for
// this server (`m_bStartTls` off), STARTTLS must be offered, accepted and
// completed; when it is not (a server without it, a refusal, a failed
// handshake, or an attacker who stripped it from the EHLO reply) the
// session ends here, before any login or mail, with kind 5.
bool SecureTheSession(SmtpDialogue& d, const CTavSmtpServer& server, const CStr& sClientHost,
                      TavTermErr& err, CStr& sErr) {
  if (server.m_bSSL || !server.m_bStartTls) return true;
  if (!d.Offers("STARTTLS")) {
    err = TavTErr_TlsFailure;
    sErr = "SMTP STARTTLS: the server does not offer STARTTLS, and the settings ask for TLS";
    return false;
  }
  if (!d.Command("STARTTLS", "STARTTLS", 220, "STARTTLS", err, sErr)) {
    if (err != TavTErr_Network) err = TavTErr_TlsFailure;
    return false;
  }
  if (!TavSocketSwitchClientToSecure(d.m_sock, server.m_sHostA, "", err, sErr)) {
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

bool TavSendEmailViaSmtp(const CTavSmtpServer& server, const CStr& sRecipient, const CStr& sSender,
                         const CStr& sBody, const CStr& sSubject, ICopyCallbacks* pCallbacks,
                         TavTermErr& err, CStr& sErr) {
  if (server.m_bUseOAuth2) {
    err = TavTErr_Failure;
    sErr = "SMTP: OAuth2 mail logins are not offered";
    return false;
  }
  const CStr sTo = TavSmtpBareAddress(sRecipient);
  const CStr sFromAddr = TavSmtpBareAddress(sSender);
  const CStr sEnvelope =
      server.m_sMailFromA.IsEmpty() ? sFromAddr : TavSmtpBareAddress(server.m_sMailFromA);
  for (const CStr* p : {&sTo, &sFromAddr, &sEnvelope}) {
    if (p->IsEmpty()) {
      err = TavTErr_Failure;
      sErr = "bad mail address: " + OneLine(p == &sTo ? sRecipient : sSender);
      return false;
    }
  }
  SmtpDialogue d(pCallbacks);
  const uint32_t nPort = server.m_nPort > 0 ? static_cast<uint32_t>(server.m_nPort) : 25;
  if (!d.m_sock.ConnectSock(server.m_sHostA, "", nPort, "", server.m_bSSL, false, 0, 30, 60, 60,
                            pCallbacks, err, sErr)) {
    sErr = "SMTP connect: " + sErr;
    return false;
  }
  const CStr sClientHost = ClientHostName(server);
  if (!d.Expect(220, "greeting", err, sErr) || !d.Ehlo(sClientHost, err, sErr) ||
      !SecureTheSession(d, server, sClientHost, err, sErr)) {
    return false;
  }
  if (!server.m_sUserIdA.IsEmpty() && !Login(d, server, err, sErr)) return false;
  if (!d.Command("MAIL FROM:<" + sEnvelope + ">", "MAIL FROM:<" + sEnvelope + ">", 250, "MAIL FROM",
                 err, sErr) ||
      !d.Command("RCPT TO:<" + sTo + ">", "RCPT TO:<" + sTo + ">", 2, "RCPT TO", err, sErr) ||
      !d.Command("DATA", "DATA", 354, "DATA", err, sErr)) {
    return false;
  }
  std::string sMail;
  sMail += "From: " + std::string(OneLine(sSender).GetRawString()) + "\r\n";
  sMail += "To: " + std::string(sTo.GetRawString()) + "\r\n";
  sMail += "Subject: " + std::string(EncodeHeaderWord(sSubject).GetRawString()) + "\r\n";
  sMail += "Date: " +
           std::string(CTime::GetCurrentTime().FormatLocalA("%a, %d %b %Y %H:%M:%S %z").GetRawString()) +
           "\r\n";
  sMail += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n";
  sMail += DataBody(sBody);
  sMail += ".\r\n";
  if (!d.m_sock.SendBuf(sMail.data(), static_cast<uint32_t>(sMail.size()), err, sErr) ||
      !d.m_sock.Flush(err, sErr)) {
    sErr = "SMTP DATA: " + sErr;
    return false;
  }
  if (!d.Expect(250, "end of DATA", err, sErr)) return false;
  TavTermErr e;
  CStr s;
  d.Command("QUIT", "QUIT", 2, "QUIT", e, s);  // the mail is accepted already
  return true;
}

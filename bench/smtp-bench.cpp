// smtp-bench.cpp: the cost of sending one mail of 10 KiB with our SMTP
// client (`TavSendEmailViaSmtp`: connect, greeting, EHLO, STARTTLS, EHLO,
// AUTH LOGIN, MAIL, RCPT, DATA, QUIT, a new connection per mail) beside
// `swaks` sending the same mail the same way (a process per mail: that is
// how a script sends one), both to one recording SMTP server on loopback
// (portable/mail/tests/smtp-peer.py on python3-aiosmtpd: STARTTLS with a
// self-signed certificate for "localhost", AUTH LOGIN, each mail written
// into a Maildir).
//  - "smtp send 10 KiB mail": one mail per iteration.
// Our client checks the server's certificate (trusted for this run);
// swaks does not check it. Times are real times; the aim is std/tav 3.
// Skips without /usr/bin/python3 with aiosmtpd, openssl or swaks.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/bench-peers.h"
#include "portable/mail/smtp/tav-smtp-send.h"
#include "portable/mail/tav-smtp-server.h"
#include "testsupport/peer-process.h"
#include "testsupport/tls-trust.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pw-1";
constexpr const char* kSender = "server@host.example";
constexpr const char* kRecipient = "admin@example.com";
constexpr const char* kSubject = "Nightly report";

// The recording server, its certificate and the mail both senders send.
class CSmtpPeers {
 public:
  static CSmtpPeers& Get() {
    static CSmtpPeers s;
    return s;
  }
  const std::string& Problem() const { return m_sProblem; }
  std::string F(const std::string& s) const { return m_dir.Path() + "/" + s; }
  int Port() const { return m_nPort; }
  const CStr& Body() const { return m_sBody; }

 private:
  CSmtpPeers() {
    using zemo::test::HaveProgram;
    using zemo::test::RunToEnd;
    if (!HaveProgram("/usr/bin/swaks")) {
      m_sProblem = "swaks is not installed";
      return;
    }
    if (!HaveProgram("/usr/bin/python3") || !HaveProgram("/usr/bin/openssl") ||
        !RunToEnd({"/usr/bin/python3", "-c", "import aiosmtpd"})) {
      m_sProblem = "no /usr/bin/python3 with aiosmtpd, or no openssl";
      return;
    }
    if (!m_dir.Make("zemo-smtp-bench")) {
      m_sProblem = "no temporary folder";
      return;
    }
    if (!RunToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   F("key.pem"), "-out", F("cert.pem"), "-subj", "/CN=localhost", "-addext",
                   "subjectAltName=DNS:localhost", "-days", "2"})) {
      m_sProblem = "openssl cannot make the server's certificate";
      return;
    }
    std::string sWhy;
    if (!zemo::test::TrustCertificateFile(F("cert.pem").c_str(), sWhy)) {
      m_sProblem = "cannot trust the server's certificate: " + sWhy;
      return;
    }
    const std::string sScript = ZEMO_SMTP_PEER_SCRIPT;
    if (!m_peer.Start({"/usr/bin/python3", sScript, "--port-file", F("port"), "--transcript",
                       "/dev/null", "--maildir", F("maildir"), "--cert", F("cert.pem"), "--key",
                       F("key.pem"), "--starttls", "--user", kUser, "--password", kPassword},
                      m_nPort, F("port"))) {
      m_sProblem = "the recording SMTP server does not start";
      return;
    }
    // 10 KiB of text in lines of 78 characters and CR LF.
    std::string sBody;
    for (int i = 0; sBody.size() < 10240; i++) {
      std::string sLine = "line " + std::to_string(i) + " ";
      while (sLine.size() < 78) sLine += static_cast<char>('a' + (sLine.size() + i) % 26);
      sBody += sLine + "\r\n";
    }
    sBody.resize(10240 - 2);
    sBody += "\r\n";
    m_sBody = sBody.c_str();
    // swaks sends the same headers and body as a whole message.
    std::ofstream(F("mail.txt"), std::ios::binary)
        << "From: " << kSender << "\r\nTo: " << kRecipient << "\r\nSubject: " << kSubject
        << "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        << sBody;
  }

  zemo::bench::CTempDir m_dir;
  zemo::test::CPeerProcess m_peer;
  int m_nPort = 0;
  CStr m_sBody;
  std::string m_sProblem;
};

bool SendOurs(CSmtpPeers& p, std::string& sWhy) {
  CTavSmtpServer server;
  server.m_sHostA = "localhost";
  server.m_nPort = p.Port();
  server.m_bSSL = false;
  server.m_bStartTls = true;
  server.m_sUserIdA = kUser;
  server.m_sPasswordClearA = kPassword;
  server.m_sClientHostA = "bench.test";
  TavTermErr err;
  CStr sErr;
  if (TavSendEmailViaSmtp(server, kRecipient, kSender, p.Body(), kSubject, nullptr, err, sErr))
    return true;
  sWhy = std::string("ours: ") + sErr.GetRawString();
  return false;
}

bool SendSwaks(CSmtpPeers& p) {
  std::string sData = "@";  // swaks reads the message from the file
  sData += p.F("mail.txt");
  return zemo::test::RunToEnd(
      {"/usr/bin/swaks",  "--server", "localhost", "--port",      std::to_string(p.Port()),
       "--tls",           "--auth",   "LOGIN",     "--auth-user", kUser,
       "--auth-password", kPassword,  "--helo",    "bench.test",  "--from",
       kSender,           "--to",     kRecipient,  "--data",      sData,
       "--silent",        "2"},
      "/dev/null");
}

void BM_SmtpSend(benchmark::State& state, bool bStd) {
  CSmtpPeers& p = CSmtpPeers::Get();
  if (!p.Problem().empty()) return state.SkipWithError(p.Problem().c_str());
  for (auto _ : state) {
    std::string sWhy;
    if (bStd ? !SendSwaks(p) : !SendOurs(p, sWhy))
      return state.SkipWithError(bStd ? "swaks failed" : sWhy.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

const bool g_bRegistered = [] {
  for (bool bStd : {false, true}) {
    const std::string sName = std::string("smtp send 10 KiB mail/") + (bStd ? "std" : "tav");
    benchmark::RegisterBenchmark(sName.c_str(), [=](benchmark::State& s) { BM_SmtpSend(s, bStd); })
        ->UseRealTime()
        ->Iterations(40)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

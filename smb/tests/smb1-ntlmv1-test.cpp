// An SMB1 server without extended security takes only the NTLMv1 logon:
// the file client uses it only when the server's own setting
// (`SetAllowNtlmV1`) allows it. Samba always offers extended security, so
// a small stand-in on a loopback port plays such a server: it answers the
// NEGOTIATE with an 8-byte challenge and checks the 24-byte response of
// the SESSION_SETUP_ANDX against the password as a server does.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/http/tav-ntlm.h"
#include "smb/tav-smb-file-client.h"

using Str = TAV::CStringT<char>;
using Bytes = std::vector<unsigned char>;

namespace {

class CNtlmV1Server {
 public:
  explicit CNtlmV1Server(std::u16string sPassword) : m_sPassword(std::move(sPassword)) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 4) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    m_nPort = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~CNtlmV1Server() {
    m_bStop = true;
    shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
  }
  int Port() const { return m_nPort; }
  int Logons() const { return m_nLogons; }
  int Refused() const { return m_nRefused; }

 private:
  static bool ReadAll(int fd, unsigned char* p, size_t n) {
    while (n) {
      ssize_t r = recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  static void Send(int fd, const Bytes& req, uint32_t nStatus, const Bytes& body) {
    Bytes out(req.begin(), req.begin() + 36);
    uint32_t nLen = static_cast<uint32_t>(32 + body.size());
    out[1] = static_cast<unsigned char>(nLen >> 16);
    out[2] = static_cast<unsigned char>(nLen >> 8);
    out[3] = static_cast<unsigned char>(nLen);
    for (int i = 0; i < 4; ++i) out[9 + i] = static_cast<unsigned char>(nStatus >> (8 * i));
    out[13] |= 0x80;
    out[32] = 0x01;  // UID 1
    out.insert(out.end(), body.begin(), body.end());
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }
  static void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  }
  static void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  static void PutText(Bytes& b, const char* psz) {
    for (; *psz; ++psz) Put16(b, static_cast<unsigned char>(*psz));
    Put16(b, 0);
  }

  void Serve(int fd) {
    for (;;) {
      Bytes req(4);
      if (!ReadAll(fd, req.data(), 4)) return;
      size_t n = (size_t(req[1]) << 16) | (size_t(req[2]) << 8) | req[3];
      req.resize(4 + n);
      if (n < 33 || !ReadAll(fd, req.data() + 4, n)) return;
      const unsigned char nCmd = req[8];
      if (nCmd == 0x72) {  // NEGOTIATE: NT LM 0.12 without extended security
        Bytes b;
        b.push_back(17);
        Put16(b, 0);
        b.push_back(3);
        Put16(b, 50);
        Put16(b, 1);
        Put32(b, 65535);
        Put32(b, 65536);
        Put32(b, 0);
        Put32(b, 0x0000E3FD);
        b.insert(b.end(), 10, 0);
        b.push_back(8);
        Bytes tail(kChallenge, kChallenge + 8);
        PutText(tail, "WORKGROUP");
        Put16(b, static_cast<uint16_t>(tail.size()));
        b.insert(b.end(), tail.begin(), tail.end());
        Send(fd, req, 0, b);
      } else if (nCmd == 0x73) {  // SESSION_SETUP_ANDX
        const unsigned char* body = req.data() + 36;
        bool bOk = false;
        if (req.size() >= 36 + 77 && body[0] == 13) {
          unsigned char hash[16], want[24];
          GetMD4Hash(TAV::CStringT<char16_t>(m_sPassword.c_str()), hash);
          GetLmResp(hash, kChallenge, want);
          bOk = std::memcmp(body + 53, want, 24) == 0;
        }
        (bOk ? m_nLogons : m_nRefused)++;
        Bytes b = {3, 0xFF, 0, 0, 0, 0, 0};
        Bytes strings = {0};
        PutText(strings, "Unix");
        PutText(strings, "Stand-in");
        Put16(b, static_cast<uint16_t>(strings.size()));
        b.insert(b.end(), strings.begin(), strings.end());
        Send(fd, req, bOk ? 0 : 0xC000006D, b);
      } else {
        Send(fd, req, 0xC0000002, Bytes{0, 0, 0});  // not implemented
      }
    }
  }
  void Run() {
    while (!m_bStop) {
      int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      Serve(c);
      close(c);
    }
  }

  static constexpr unsigned char kChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  std::u16string m_sPassword;
  int m_fd = -1;
  int m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nLogons{0}, m_nRefused{0};
  std::thread m_thread;
};

class CLogCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const TAV::CStringT<char>& s, void*) override {
    m_lines.push_back(s.GetRawString());
  }
  std::vector<std::string> m_lines;
};

}  // namespace

TEST(Smb1NtlmV1, OnlyTheServersSettingLetsTheLogonUseNtlmV1) {
  CNtlmV1Server server(u"Password");
  ASSERT_NE(server.Port(), 0);
  for (bool bAllow : {false, true}) {
    SCOPED_TRACE(bAllow ? "allowed" : "not allowed");
    CLogCallbacks log;
    TavSmbFileClient client;
    client.SetUserID("User");
    client.SetPassword("Password");
    client.SetServerPort(static_cast<uint16_t>(server.Port()));
    client.SetSocketTimeout(20);
    client.SetAllowNtlmV1(bAllow);
    TavTermErr err;
    Str sErr;
    bool bOk = client.ConnectSmbInitial("127.0.0.1", &log, err, sErr);
    ASSERT_EQ(bOk, bAllow) << sErr.GetRawString();
    bool bLogged = false;
    for (const std::string& s : log.m_lines)
      bLogged = bLogged || s.find(bAllow ? "retrying with NTLMv1" : "NTLMv1 is not allowed") !=
                               std::string::npos;
    EXPECT_TRUE(bLogged);
    if (bAllow) {
      EXPECT_TRUE(client.Proxy().IsSMB1());
      EXPECT_NE(strstr(client.GetServerInfo().GetRawString(), "NTLMv1"), nullptr);
    } else {
      EXPECT_NE(strstr(sErr.GetRawString(), "no extended security"), nullptr)
          << sErr.GetRawString();
    }
  }
  EXPECT_EQ(server.Logons(), 1);
  // The wrong password is refused with its status text.
  TavSmbConnectionProxy proxy;
  proxy.m_nPort = static_cast<uint16_t>(server.Port());
  proxy.m_sUserName = "User";
  proxy.m_sPassword = "wrong";
  proxy.m_bNtlmV1Fallback = true;
  proxy.SetTimeout(20);
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(proxy.Connect("127.0.0.1", nullptr, err, sErr));
  EXPECT_NE(strstr(sErr.GetRawString(), "(0xc000006d)"), nullptr) << sErr.GetRawString();
  EXPECT_EQ(server.Refused(), 1);
}

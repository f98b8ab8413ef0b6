// socks5-test.cpp: the SOCKS5 client against the SOCKS5 server and against
// scripted proxies, over loopback connections on kernel-chosen ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "portable/net/tav-listen-socket.h"
#include "portable/net/tav-socks5.h"

namespace {

using CStr = TAV::CStringT<char>;
using Bytes = std::vector<unsigned char>;

// Drives the SOCKS5 client and server over loopback TCP, and checks the request builder and the
// encoding helpers without a socket. The fixture runs the server side on its own thread while the
// test body plays the client, so a case starts the pair, exchanges bytes, joins the thread and
// then compares. What the thread records is read after the join. The sockets are fixture members,
// so a test that loops over a table disconnects the client and reinitialises the listener after
// each case.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Replaces the contents instead of appending, so when a test calls it twice on one array the last
// list is the one offered.
void SetMethods(TAV::CTavArray<unsigned char>& a, std::initializer_list<unsigned char> l) {
  a.RemoveAll();
  for (unsigned char c : l) a.Add(c);
}

// A client socket connected to a server socket that `serve` drives on its
// own thread; `Join` waits for it.
class Socks5Pair : public ::testing::Test {
 protected:
  void Start(std::function<void(vSocket&)> serve) {
    // The port stays zero from the initialiser, which asks the kernel for a free one; GetSockName
    // then reads back the number the client must connect to.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(
        m_listen.BindToPort(reinterpret_cast<sockaddr*>(&addr), sizeof(addr), nullptr, err, sErr))
        << S(sErr);
    QzSockAddr bound{};
    ASSERT_TRUE(m_listen.GetSockName(bound, err, sErr)) << S(sErr);
    // The callable is copied into the thread because this function returns while the thread still
    // runs. The captured fixture must outlive the thread too, which the join in TearDown ensures.
    m_server = std::thread([this, serve] {
      vSocket conn;
      TavTermErr e;
      CStr s;
      // If the accept fails, `serve` is not run and whatever it should have filled in keeps its
      // defaults.
      if (m_listen.AcceptSock(conn, 0, 10, 10, e, s)) serve(conn);
    });
    ASSERT_TRUE(m_client.ConnectSock("127.0.0.1", "", ntohs(bound.in4.sin_port), "", false, false,
                                     0, 5, 10, 10, nullptr, err, sErr))
        << S(sErr);
  }
  // A proxy that reads the greeting (3 bytes), answers with the first two
  // bytes of `reply`, and when more follow reads the 10-byte CONNECT and
  // answers with the rest; then it closes.
  void StartScripted(Bytes reply) {
    // The script bytes are captured by value, since the caller's vector may be gone before the
    // thread sends them.
    Start([this, reply](vSocket& conn) {
      TavTermErr e;
      CStr s;
      // Thirteen bytes hold the 3-byte greeting followed by the 10-byte CONNECT for an IPv4
      // target, so one comparison covers both messages.
      m_got.assign(13, 0);
      // An empty reply still consumes the greeting before falling through to the close, which is
      // how the client is made to meet the end of the stream instead of a version byte.
      bool bOk = conn.RecvBuf(m_got.data(), 3, e, s) && !reply.empty() &&
                 conn.SendBuf(reply.data(), std::min<size_t>(2, reply.size()), e, s) &&
                 conn.Flush(e, s);
      // A two-byte script ends the exchange at the greeting, so it must not wait here for a
      // CONNECT.
      if (bOk && reply.size() > 2 && conn.RecvBuf(m_got.data() + 3, 10, e, s)) {
        conn.SendBuf(reply.data() + 2, reply.size() - 2, e, s);
        conn.Flush(e, s);
      }
      conn.DisconnectNice();
    });
  }
  // A joined thread is no longer joinable, so TearDown can call this again after a test has
  // already done so.
  void Join() {
    if (m_server.joinable()) m_server.join();
  }
  // The client closes first to release a server thread that still waits for its bytes; joining
  // first could block for good. The join itself is needed even after a failed assertion, because
  // destroying a joinable std::thread terminates the process.
  void TearDown() override {
    m_client.DisconnectSilent();
    Join();
  }

  vListenSocket m_listen;
  vSocket m_client;
  std::thread m_server;
  Bytes m_got;
  TavTermErr m_err;
  CStr m_sErr;
};

// The server thread writes here through a reference, so the object must stay alive and unread
// until Join returns. The two flags tell at which step the server stopped.
struct ServerResult {
  bool bHello = false, bConnect = false;
  CStr sHost, sErr;
  uint32_t nPort = 0;
};

// The server half: hello (with credentials when `sUser` is set), connect.
std::function<void(vSocket&)> RealServer(ServerResult& r, const char* pszUser,
                                         const char* pszPass) {
  // The strings are captured as bare pointers, so they must outlive the thread; the tests pass
  // literals or null.
  return [&r, pszUser, pszPass](vSocket& conn) {
    TavTermErr e;
    r.bHello = pszUser ? TavServerSocks5HelloAuth(conn, pszUser, pszPass, e, r.sErr)
                       : TavServerSocks5Hello(conn, e, r.sErr);
    // The request is read only after a successful hello, so bConnect implies bHello.
    if (r.bHello) r.bConnect = TavServerSocks5Connect(conn, r.sHost, r.nPort, e, r.sErr);
  };
}

// The target asked for and the host seen differ when the input carries more than an address:
// `[fe80::1%eth0]` arrives as `fe80::1`, because the 16 address bytes of a SOCKS5 request have no
// room for brackets or a zone.
struct RoundTripCase {
  const char* pszLabel;
  const char* pszUser;      // server demands credentials when set
  const char* pszTarget;    // what the client asks for
  const char* pszSeenHost;  // what the server reports
};

TEST_F(Socks5Pair, ClientAndServerAgreeOnTargets) {
  const RoundTripCase cases[] = {
      {"no-auth IPv4", nullptr, "10.0.0.1", "10.0.0.1"},
      {"no-auth name", nullptr, "example.org", "example.org"},
      {"no-auth IPv6", nullptr, "2001:db8::7", "2001:db8::7"},
      {"bracketed IPv6", nullptr, "[fe80::1%eth0]", "fe80::1"},
      {"user/pass name", "alice", "files.example.org", "files.example.org"},
      {"user/pass IPv4", "alice", "192.0.2.33", "192.0.2.33"},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    ServerResult r;
    Start(RealServer(r, c.pszUser, "s3cret"));
    // Neither expected method is 99, so the check below cannot pass on a value the client left
    // untouched.
    uint8_t nChosen = 99;
    TAV::CTavArray<unsigned char> methods;
    // Method 0 is no authentication and 2 is username and password. Both are offered to a server
    // that demands credentials, so ending up with 2 is the server's choice.
    SetMethods(methods, {0, 2});
    if (!c.pszUser) SetMethods(methods, {0});
    ASSERT_TRUE(TavSocks5Hello(m_client, methods, nChosen, m_err, m_sErr, "alice", "s3cret"))
        << S(m_sErr);
    EXPECT_EQ(nChosen, c.pszUser ? 2 : 0);
    EXPECT_TRUE(TavSocks5Connect(m_client, c.pszTarget, 8443, m_err, m_sErr)) << S(m_sErr);
    Join();
    EXPECT_TRUE(r.bConnect) << S(r.sErr);
    EXPECT_EQ(S(r.sHost), c.pszSeenHost);
    EXPECT_EQ(r.nPort, 8443u);
    m_client.DisconnectSilent();
    m_listen.Disconnect();
    m_listen.Init();
  }
}

TEST_F(Socks5Pair, WrongPasswordIsRefusedOnBothSides) {
  ServerResult r;
  Start(RealServer(r, "alice", "s3cret"));
  uint8_t nChosen = 0;
  TAV::CTavArray<unsigned char> methods;
  // Offering only method 2 forces the exchange into the password step.
  SetMethods(methods, {2});
  EXPECT_FALSE(TavSocks5Hello(m_client, methods, nChosen, m_err, m_sErr, "alice", "guess"));
  EXPECT_EQ(S(m_sErr), "proxy refused the username or password");
  EXPECT_EQ(m_err.m_eErr, kTavSocks5ErrAuth);
  // The rejected password must not be echoed in the error text.
  EXPECT_EQ(S(m_sErr).find("guess"), std::string::npos);
  EXPECT_FALSE(m_client.IsSockConnected());
  Join();
  EXPECT_FALSE(r.bHello);
  EXPECT_EQ(S(r.sErr), "Auth: bad username or password");
}

// The scripted proxy picks method 2, which the client offered, but the call leaves out the
// credentials. The client has to give up by itself, with the same error kind as for a wrong
// password.
TEST_F(Socks5Pair, ProxyDemandingPasswordWithoutCredentialsFails) {
  StartScripted({5, 2});
  uint8_t nChosen = 0;
  TAV::CTavArray<unsigned char> methods;
  SetMethods(methods, {0, 2});
  EXPECT_FALSE(TavSocks5Hello(m_client, methods, nChosen, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "proxy requires a username and password");
  EXPECT_EQ(m_err.m_eErr, kTavSocks5ErrAuth);
}

// The length of `reply` decides how far a case gets: up to two bytes answer the greeting, and the
// rest answer the CONNECT.
struct ScriptCase {
  const char* pszLabel;
  Bytes reply;  // the proxy's bytes after the greeting and request
  bool bOk;
  const char* pszErr;
};

// Greeting (3 bytes, method 0) then a CONNECT for 10.0.0.1 (10 bytes).
TEST_F(Socks5Pair, ClientReadsProxyReplies) {
  const ScriptCase cases[] = {
      {"IPv4 bound", {5, 0, 5, 0, 0, 1, 1, 2, 3, 4, 0, 80}, true, ""},
      {"IPv6 bound",
       {5, 0, 5, 0, 0, 4, 0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
       true,
       ""},
      {"name bound", {5, 0, 5, 0, 0, 3, 2, 'h', 'x', 0, 80}, true, ""},
      {"refused", {5, 0, 5, 5, 0, 1}, false, "connection refused"},
      {"unknown code", {5, 0, 5, 42}, false, "unknown error 42"},
      {"closed after greeting", {}, false, "unexpected EOF after version number"},
      {"not socks5", {4, 0}, false, "bad SOCKS version number 4 (not a SOCKS5 proxy?)"},
      {"no acceptable", {5, 0xFF}, false, "unsupported authentication method"},
      {"unoffered method", {5, 7}, false, "proxy server returns bad authentication method 7"},
      {"bad bound type", {5, 0, 5, 0, 0, 9}, false, "unrecognized address type 9"},
      {"cut in port", {5, 0, 5, 0, 0, 1, 1, 2, 3, 4, 0}, false, "unexpected EOF in BND.PORT"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // In "cut in port" the second part is 9 bytes: 5, 0, 0, 1, four address bytes and one port
    // byte. The client needs a tenth, so the close lands inside the port field.
    StartScripted(c.reply);
    uint8_t nChosen = 0;
    TAV::CTavArray<unsigned char> methods;
    SetMethods(methods, {0});
    // A failed hello skips the connect, so m_sErr still holds the message of the step that failed.
    bool bOk = TavSocks5Hello(m_client, methods, nChosen, m_err, m_sErr) &&
               TavSocks5Connect(m_client, "10.0.0.1", 443, m_err, m_sErr);
    EXPECT_EQ(bOk, c.bOk) << S(m_sErr);
    if (!c.bOk) {
      EXPECT_EQ(S(m_sErr), c.pszErr);
    }
    // Index 3 is the reply code of the CONNECT answer, after two greeting bytes and the version. A
    // nonzero code, such as 5 or 42, must make the client close its socket itself, so this is
    // checked before the test disconnects it.
    if (c.reply.size() > 3 && c.reply[3] != 0) {
      EXPECT_FALSE(m_client.IsSockConnected());
    }
    m_client.DisconnectSilent();  // the proxy's graceful close waits for ours
    Join();
    if (c.reply.size() > 2) {
      const Bytes sent = {5, 1, 0, 5, 1, 0, 1, 10, 0, 0, 1, 1, 0xBB};
      EXPECT_EQ(m_got, sent);
    }
    m_client.DisconnectSilent();
    m_listen.Disconnect();
    m_listen.Init();
  }
}

// `request` is what a raw client sends, greeting and CONNECT back to back, and `bOk` is compared
// with the outcome of the connect step. An empty `expectReply` means that no reply bytes are read.
struct GreetingCase {
  const char* pszLabel;
  Bytes request;
  bool bOk;
  const char* pszErr;
  Bytes expectReply;
};

TEST_F(Socks5Pair, ServerChecksGreetingAndRequest) {
  // A CONNECT whose name has the largest length one byte can state. The last two bytes are port
  // 0x1F90, or 8080.
  Bytes longName = {5, 1, 0, 3, 255};
  for (int i = 0; i < 255; i++) longName.push_back('a' + i % 26);
  longName.push_back(0x1F);
  longName.push_back(0x90);
  const GreetingCase cases[] = {
      {"methods 2,0",
       {5, 2, 2, 0, 5, 1, 0, 1, 1, 2, 3, 4, 0, 22},
       true,
       "",
       {5, 0, 5, 0, 0, 1, 1, 2, 3, 4, 0, 22}},
      {"only method 2", {5, 1, 2}, false, "Handshake: SSH_SOCKS5_NOAUTH not found", {}},
      {"no methods", {5, 0, 5, 1, 0, 3, 1, 'h', 0, 1}, true, "", {5, 0, 5, 0, 0, 3, 1, 'h', 0, 1}},
      {"bad version", {4, 1, 0}, false, "Handshake: unsupported SOCKS num: 4", {}},
      {"BIND", {5, 1, 0, 5, 2, 0, 1}, false, "Connect: wrong command: 2", {5, 0}},
      {"bad type", {5, 1, 0, 5, 1, 0, 7}, false, "Connect: unsupported address type: 7", {5, 0}},
  };
  // A successful answer repeats the address and port of the request, so the expected reply is the
  // request with command 1 turned into reply code 0.
  Bytes longReply = longName;
  longReply[1] = 0;
  std::vector<GreetingCase> all(std::begin(cases), std::end(cases));
  Bytes longReq = {5, 1, 0};
  longReq.insert(longReq.end(), longName.begin(), longName.end());
  Bytes longExpect = {5, 0};
  longExpect.insert(longExpect.end(), longReply.begin(), longReply.end());
  all.push_back({"255-byte name", longReq, true, "", longExpect});
  for (const GreetingCase& c : all) {
    SCOPED_TRACE(c.pszLabel);
    ServerResult r;
    Start(RealServer(r, nullptr, nullptr));
    // The CONNECT is sent without waiting for the method choice, so the server must leave the
    // bytes behind the greeting for its next step.
    ASSERT_TRUE(m_client.SendBuf(c.request.data(), c.request.size(), m_err, m_sErr));
    ASSERT_TRUE(m_client.Flush(m_err, m_sErr));
    // Joining before reading works because the longest reply is 264 bytes, which the socket
    // buffers hold until the client asks for them.
    Join();
    EXPECT_EQ(r.bConnect, c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(S(r.sErr), c.pszErr);
    }
    // For "BIND" and "bad type" the expected 5, 0 is the greeting answer alone: the hello had
    // succeeded and the request was then rejected without a reply.
    Bytes reply(c.expectReply.size());
    if (!reply.empty()) {
      ASSERT_TRUE(m_client.RecvBuf(reply.data(), reply.size(), m_err, m_sErr));
    }
    EXPECT_EQ(reply, c.expectReply);
    m_client.DisconnectSilent();
    m_listen.Disconnect();
    m_listen.Init();
  }
}

struct PrepareCase {
  const char* pszDest;
  bool bOk;
  Bytes head;  // the bytes after version, command and reserved, before the port
};

// Only a complete address is sent in binary, as type 1 or 4. `10.0.0` has three parts, so it goes
// out as a name: type 3, length 6, then its characters.
TEST(Socks5Request, DestinationForms) {
  // One character more than the length byte of a name can express.
  static const std::string sLong(256, 'a');
  const PrepareCase cases[] = {
      {"10.0.0.1", true, {1, 10, 0, 0, 1}},
      {"10.0.0", true, {3, 6, '1', '0', '.', '0', '.', '0'}},
      {"h.io", true, {3, 4, 'h', '.', 'i', 'o'}},
      {"::1", true, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"host:80", false, {}},
      {"", false, {}},
      {sLong.c_str(), false, {}},
  };
  for (const PrepareCase& c : cases) {
    SCOPED_TRACE(c.pszDest);
    TAV::CTavArray<unsigned char> req;
    TavTermErr err;
    CStr sErr;
    // The two bytes of port 0x1234 differ, so a swapped byte order would show.
    ASSERT_EQ(TavSocks5PrepareRequest(5, 1, c.pszDest, 0x1234, req, err, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(err.m_eErr, TavTErr_Failure);
      continue;
    }
    Bytes got(req.GetData(), req.GetData() + req.GetCount());
    Bytes want = {5, 1, 0};
    want.insert(want.end(), c.head.begin(), c.head.end());
    want.push_back(0x12);
    want.push_back(0x34);
    EXPECT_EQ(got, want);
  }
}

// The number fills the given width from the most significant byte: four bytes become 0, 0, 0xAB,
// 0xCD and overwrite the nines, while a width of one keeps just the low byte 0xCD.
TEST(Socks5Request, PokeAndDecode) {
  unsigned char ab[4] = {9, 9, 9, 9};
  tav_poke_num_BE(0xABCD, ab, 4);
  EXPECT_EQ(Bytes(ab, ab + 4), (Bytes{0, 0, 0xAB, 0xCD}));
  tav_poke_num_BE(0xABCD, ab, 1);
  EXPECT_EQ(ab[0], 0xCD);
  CStr s;
  // Code 8 is the highest reply code that SOCKS5 assigns, so 9 must fall through to the numbered
  // text.
  TavSocks5ErrorDecode(8, s);
  EXPECT_EQ(S(s), "address type not supported");
  TavSocks5ErrorDecode(9, s);
  EXPECT_EQ(S(s), "unknown error 9");
}

}  // namespace

// rfb-caps-test.cpp: the Tight security type and the capability lists of
// the server initialisation, over a server that sends a fixed byte script:
// tunnelling and authentication lists, the vendor (TavVNC) handshake with
// its monitor list, and the capability container on its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rfb/rfb-caps.h"
#include "rfb/tests/rfb-test-peers.h"

using namespace rfbtest;
using Bytes = std::vector<uint8_t>;

namespace {

// Integers go out in network byte order, high byte first: Put16(b, 0x0102) appends 1, then 2.
void Put16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(Bytes& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
// One capability record is 16 bytes on the wire: a 32-bit code, 4 vendor characters and 8
// signature characters, none of them terminated. The lengths are fixed here, so `vendor` must hold
// at least 4 characters and `sig` at least 8.
void PutCap(Bytes& b, uint32_t code, const char* vendor, const char* sig) {
  Put32(b, code);
  b.insert(b.end(), vendor, vendor + 4);
  b.insert(b.end(), sig, sig + 8);
}

// Sends `script` whole at once (a server's bytes do not depend on the
// client's here) and drains what the client sends until it closes.
class CByteServer {
 public:
  explicit CByteServer(Bytes script) : m_script(std::move(script)) {
    // The socket listens before the thread exists, so a client may connect as soon as the
    // constructor returns; until accept() runs, the connection waits in the queue.
    m_listen = zemo::test::ListenLoopback(1, m_port);
    m_thread = std::thread([this] {
      const int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) return;
      size_t at = 0;
      while (at < m_script.size()) {
        // send() may take only part of the script, hence the loop. MSG_NOSIGNAL turns a client
        // that has already gone into an error return; without it SIGPIPE would end the whole test
        // process.
        const ssize_t n = send(fd, m_script.data() + at, m_script.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
      }
      char buf[4096];
      // Reading on until the client closes also keeps this end open, so the client does not meet
      // an end of stream right behind the script.
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) m_received.insert(m_received.end(), buf, buf + n);
      close(fd);
    });
  }
  // The thread uses m_listen, so it must be finished before the descriptor is closed. The tests
  // declare the server before the session, which means that the session is destroyed first.
  ~CByteServer() {
    Join();
    close(m_listen);
  }
  // Returns only once a client has connected and closed again. Calling it twice is allowed, since
  // the destructor joins too.
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  int Port() const { return m_port; }
  // The thread appends without a lock, so read this only after Join().
  const Bytes& Received() const { return m_received; }

 private:
  Bytes m_script, m_received;
  int m_listen = -1, m_port = 0;
  std::thread m_thread;
};

// Version 3.8, security type 16 with no tunnels and no authentication,
// the security result, a 32 by 16 desktop and the Tight capability lists.
Bytes TightStart(const std::vector<std::tuple<uint32_t, const char*, const char*>>& server,
                 const std::vector<std::tuple<uint32_t, const char*, const char*>>& client) {
  // The 12-byte version line, then a list of one security type: 16.
  Bytes b = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 16};
  Put32(b, 0);  // tunnels
  Put32(b, 0);  // authentication types: None
  Put32(b, 0);  // security result
  Put16(b, 32);
  Put16(b, 16);
  // The 16-byte pixel format: 32 bits per pixel, depth 24, little-endian, true colour, three
  // maxima of 255, shifts 16, 8 and 0, and three padding bytes.
  b.insert(b.end(), {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
  Put32(b, 2);
  b.insert(b.end(), {'c', 'p'});
  // Four 16-bit fields: the counts of server messages, client messages and encodings, then
  // padding. The records below must follow in the order of the counts, because nothing else
  // separates the lists.
  Put16(b, uint16_t(server.size()));
  Put16(b, uint16_t(client.size()));
  Put16(b, 0);
  Put16(b, 0);
  for (const auto& [c, v, s] : server) PutCap(b, c, v, s);
  for (const auto& [c, v, s] : client) PutCap(b, c, v, s);
  return b;
}

class CVendorListener : public ServerMessageListener {
 public:
  bool OnServerMessage(uint32_t, TAV_VNC::RfbInputGate*, TavTermErr&, TAV::CStringT<char>&) override {
    return true;
  }
};

// Called between Connect() and Run(), so that the registrations are in place before the server's
// lists are read. 0xFC000450 and 0xFC000451 share vendor and signature and differ only in the
// code.
void RegisterVendor(RemoteViewerCore& core, CVendorListener* l) {
  core.addServerMsgHandler(l, 0xFC000410, "TAVS", "KEEPALRQ", TAV_VNC::StringStorage());
  core.addServerMsgHandler(l, 0xFC000450, "TAVS", "MULMONRQ", TAV_VNC::StringStorage());
  core.addServerMsgHandler(l, 0xFC001001, "TAVS", "BGIMG_RQ", TAV_VNC::StringStorage());
  core.addClientMsgCapability(0xFC000450, "TAVS", "MULMONRQ", TAV_VNC::StringStorage());
  core.addClientMsgCapability(0xFC000451, "TAVS", "MULMONRQ", TAV_VNC::StringStorage());
}

struct VendorCase {
  const char* name;
  // Also decides whether the script contains the vendor handshake at all.
  bool withSelect;      // the server lists 0xFC000451
  uint16_t version;     // of the vendor handshake
  const char* error;
  bool vendor;          // m_bTavVncServerConnected
  int32_t width;        // of the desktop
};

class RfbTightCaps : public ::testing::TestWithParam<VendorCase> {};

TEST_P(RfbTightCaps, VendorHandshake) {
  const VendorCase& c = GetParam();
  std::vector<std::tuple<uint32_t, const char*, const char*>> client = {{0xFC000450, "TAVS", "MULMONRQ"}};
  if (c.withSelect) client.emplace_back(0xFC000451, "TAVS", "MULMONRQ");
  // The third server entry is registered nowhere on the client; it must be passed over without
  // upsetting the lists that follow.
  Bytes b = TightStart({{0xFC000410, "TAVS", "KEEPALRQ"}, {0xFC000450, "TAVS", "MULMONRQ"},
                        {0xFC000999, "XXXX", "UNKNOWN_"}},
                       client);
  if (c.withSelect) {
    Put32(b, 0xFC000400);
    Put16(b, c.version);
    Put32(b, 0xFC000450);
    // Two monitors, each as left, top, right and bottom. Together they span 0 to 3840 by 0 to
    // 1080, which is the desktop size expected below.
    Put16(b, 2);
    for (int32_t v : {0, 0, 1920, 1080, 1920, 0, 3840, 1080}) Put32(b, uint32_t(v));
  }
  b.push_back(0x77);  // ends the working phase
  CByteServer server(b);
  CListener l;
  CSession s(&l);
  CVendorListener vendor;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
  RegisterVendor(s.Core(), &vendor);
  s.Run();
  ASSERT_TRUE(s.WaitEnded());
  // For version 1 the complaint about 0x77 also shows that everything before it was consumed to
  // the exact byte; a wrong length would name another message.
  EXPECT_EQ(s.ErrText(), c.error) << c.name;
  EXPECT_EQ(s.Core().m_bTavVncServerConnected, c.vendor) << c.name;
  EXPECT_EQ(s.Core().selectedSecurityType, 1u);
  // With another version the session ends at the handshake, so the monitor list behind it is never
  // applied although the vendor flag is already set.
  if (c.vendor && c.version == 1) {
    EXPECT_EQ(s.Core().serverKind, 1u);
    EXPECT_EQ(s.Core().desktopSize.width, 3840);
    EXPECT_EQ(s.Core().desktopSize.height, 1080);
    EXPECT_EQ(s.Core().getMonitors().size(), 2u);
    // Without 0xFC001001 from the server the background mode is refused.
    TavTermErr e2;
    TAV::CStringT<char> s2;
    EXPECT_FALSE(s.Core().setBackgroundMode(1, e2, s2));
    EXPECT_STREQ(s2, "Unsupported method");
  }
  // The server thread reads until the client closes, so the session has to end before Join(), and
  // Join() has to come before Received().
  s.End();
  server.Join();
  const Bytes& got = server.Received();
  // The client's answer to the vendor handshake: 0xFC000400, version 1,
  // then the monitor selection 0xFC000451 with monitor 0.
  const Bytes answer = {0xFC, 0, 4, 0, 0, 1, 0xFC, 0, 4, 0x51, 0, 0};
  const bool answered = std::search(got.begin(), got.end(), answer.begin(), answer.end()) != got.end();
  EXPECT_EQ(answered, c.vendor && c.version == 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rfb, RfbTightCaps,
    ::testing::Values(VendorCase{"TavVnc", true, 1, "VNC message 0x77 is not supported", true, 3840},
                      VendorCase{"NoMonitorSelection", false, 1, "VNC message 0x77 is not supported", false, 32},
                      VendorCase{"NewerServer", true, 2, "Server uses new version, please update your client",
                                 true, 32},
                      VendorCase{"OlderServer", true, 0, "Client uses new version, please update your server",
                                 true, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RfbTightCaps, TunnelOtherThanNoneRefused) {
  // Types 2 and 16 are both offered. The expected text can only come up if the client picks 16.
  Bytes b = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 2, 2, 16};
  Put32(b, 1);
  PutCap(b, 1, "TGHT", "SOMETUNN");
  CByteServer server(b);
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
  s.Run();
  ASSERT_TRUE(s.WaitEnded());
  EXPECT_EQ(s.ErrText(), "Viewer support only default tunneling tight-authentication");
}

TEST(RfbTightCaps, ServerVersionsAndEmptyOffer) {
  struct Case {
    const char* version;
    const char* error;
  };
  // The first version is well formed but too old; the second has the right length and the wrong
  // layout, and its error text keeps one of the two newlines.
  for (const Case& c : {Case{"RFB 003.002\n", "Unsupported protocol: RFB 003.002"},
                        Case{"RFB 03.008\n\n", "Unsupported protocol: RFB 03.008\n"},
                        Case{"RFB 003.008\n", "Authentication failure"}}) {
    Bytes b(c.version, c.version + 12);
    b.push_back(0);  // 3.8: no security type offered
    CByteServer server(b);
    CListener l;
    CSession s(&l);
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
    s.Run();
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.ErrText(), c.error) << c.version;
    s.End();
    server.Join();
    // The reply is always 3.803, whatever the server said.
    if (server.Received().size() >= 12) {
      // A session that ended before the client sent its version leaves fewer than 12 bytes, and
      // then nothing is compared.
      EXPECT_EQ(std::string(server.Received().begin(), server.Received().begin() + 12), "RFB 003.803\n");
    }
  }
}

TEST(RfbCapsContainer, ConfirmsOnlyWhatWasRegistered) {
  CapsContainer c;
  c.add(5, "TGHT", "NAMENAME", TAV_VNC::StringStorage(u"five"));
  // Code, vendor and signature must all match the registered entry: here the code differs, in the
  // next line the vendor.
  EXPECT_FALSE(c.enable(MakeCapability(6, "TGHT", "NAMENAME")));
  EXPECT_FALSE(c.enable(MakeCapability(5, "XXXX", "NAMENAME")));
  EXPECT_FALSE(c.isEnabled(5));
  EXPECT_TRUE(c.enable(MakeCapability(5, "TGHT", "NAMENAME")));
  EXPECT_TRUE(c.isEnabled(5));
  EXPECT_EQ(c.getEnabledCount(), 1u);
  EXPECT_EQ(c.getEnabledCode(0), 5u);
  // An index past the enabled entries gives 0.
  EXPECT_EQ(c.getEnabledCode(7), 0u);
}

}  // namespace

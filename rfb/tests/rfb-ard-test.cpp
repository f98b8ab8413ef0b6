// rfb-ard-test.cpp: Apple Remote Desktop authentication against the
// stand-in server (testsupport/ard-standin.h), and its message checks on
// their own.
#include <gtest/gtest.h>

#include <cstring>

#include "rfb/rfb-ard-auth.h"
#include "rfb/tests/rfb-test-peers.h"
#include "testsupport/ard-standin.h"

using namespace rfbtest;
using zemo::test::CArdStandin;
using Bytes = std::vector<uint8_t>;

namespace {

class CCredentials : public TavVncAuthCore {
 public:
  CCredentials(std::string u, std::string p) : m_user(std::move(u)), m_password(std::move(p)) {}
  bool getCredentials(TAV::CStringT<char>& u, TAV::CStringT<char>& p) override {
    u = m_user.c_str();
    p = m_password.c_str();
    return true;
  }

 private:
  std::string m_user, m_password;
};

struct ArdCase {
  const char* name;
  std::string user, password;      // what the viewer sends
  std::string serverUser, serverPassword;
  uint16_t keyLength;
  bool accepted;
};

class RfbArd : public ::testing::TestWithParam<ArdCase> {};

TEST_P(RfbArd, AgainstTheStandIn) {
  const ArdCase& c = GetParam();
  CArdStandin server({c.serverUser, c.serverPassword, {30}, c.keyLength});
  CListener l;
  CSession s(&l);
  CCredentials creds(c.user, c.password);
  TavVncAppleRemoteDesktopAuthHandler handler(&creds);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
  handler.registerCapability(&s.Core());
  s.Run();
  ASSERT_TRUE(s.WaitEnded());
  s.End();  // the stand-in waits for the viewer to close
  server.Join();
  EXPECT_EQ(server.ReceivedUser(), c.user) << c.name;
  EXPECT_EQ(server.ReceivedPassword(), c.password) << c.name;
  EXPECT_EQ(s.Core().selectedSecurityType, 30u);
  EXPECT_EQ(s.Core().serverKind, 2u) << "an Apple server";
  if (c.accepted) {
    EXPECT_TRUE(server.Accepted());
    EXPECT_EQ(s.Core().getRemoteDesktopName(), TAV::CStringT<char>("ard"));
    EXPECT_EQ(s.ErrText(), "vSocket::PhysRecvBuf: EOF") << "the stand-in closes after its initialisation";
  } else {
    EXPECT_EQ(s.Err(), TavTErr_Refused);
    EXPECT_EQ(s.ErrText(), "Authentication failure");
    EXPECT_EQ(s.Core().protocolStage.load(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rfb, RfbArd,
    ::testing::Values(ArdCase{"Right", "alice", "pa55 word", "alice", "pa55 word", 128, true},
                      ArdCase{"WrongPassword", "alice", "guess", "alice", "pa55 word", 128, false},
                      ArdCase{"Utf8Name63Bytes", std::string(61, 'n') + "\xC3\xA9", "x",
                              std::string(61, 'n') + "\xC3\xA9", "x", 128, true},
                      ArdCase{"KeyOf256Bytes", "bob", "secret", "bob", "secret", 256, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RfbArdAuth, TwoRunsSendDifferentBlocks) {
  Bytes blocks[2];
  for (Bytes& b : blocks) {
    CArdStandin server({"u", "p", {30}, 128});
    CListener l;
    CSession s(&l);
    CCredentials creds("u", "p");
    TavVncAppleRemoteDesktopAuthHandler handler(&creds);
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
    handler.registerCapability(&s.Core());
    s.Run();
    ASSERT_TRUE(s.WaitEnded());
    s.End();
    server.Join();
    ASSERT_TRUE(server.Accepted());
    b = server.EncryptedBlock();
    // The filler after each text is random, not zero.
    const Bytes& plain = server.PlainBlock();
    EXPECT_NE(Bytes(plain.begin() + 2, plain.begin() + 64), Bytes(62, 0));
  }
  EXPECT_NE(blocks[0], blocks[1]);
}

// A source that hands out one byte per read, as a server whose message
// arrives in many segments.
class COneByOne : public TAV_VNC::InputStream {
 public:
  explicit COneByOne(Bytes b) : m_b(std::move(b)) {}
  bool read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, TAV_VNC::CStr& sErr) override {
    done = 0;
    if (m_at >= m_b.size()) {
      err = TavTErr_Failure;
      sErr = "End of stream reached";
      return false;
    }
    if (n) *static_cast<uint8_t*>(p) = m_b[m_at++], done = 1;
    return true;
  }
  uint64_t available() override { return 0; }
  size_t Consumed() const { return m_at; }

 private:
  Bytes m_b;
  size_t m_at = 0;
};

class CSink : public TAV_VNC::OutputStream {
 public:
  bool write(const void* p, uint64_t n, uint64_t& done, TavTermErr&, TAV_VNC::CStr&) override {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    done = n;
    return true;
  }
  bool flush(TavTermErr&, TAV_VNC::CStr&) override { return true; }
  Bytes bytes;
};

struct MessageCase {
  const char* name;
  Bytes message;
  const char* error;  // null: succeeds
  size_t consumed;    // bytes read before the verdict
};

Bytes ServerMessage(uint16_t nKey, size_t nBody) {
  Bytes b = {0, 2, uint8_t(nKey >> 8), uint8_t(nKey)};
  for (size_t i = 0; i < nBody; ++i) b.push_back(uint8_t(i == 0 ? 0xC1 : (i * 31) | 1));
  return b;
}

class RfbArdMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(RfbArdMessage, ChecksTheServerMessage) {
  const MessageCase& c = GetParam();
  COneByOne src(c.message);
  TAV_VNC::RfbInputGate in(&src);
  CSink sink;
  TAV_VNC::RfbOutputGate out(&sink);
  CCredentials creds("user", "pw");
  TavVncAppleRemoteDesktopAuthHandler handler(&creds);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  const bool ok = handler.authenticate(&in, &out, err, sErr);
  if (!c.error) {
    EXPECT_TRUE(ok) << c.name << ": " << static_cast<const char*>(sErr);
    EXPECT_EQ(sink.bytes.size(), 128u + (c.message.size() - 4) / 2) << c.name;
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, TavTErr_Refused) << c.name;
    EXPECT_STREQ(sErr, c.error) << c.name;
    EXPECT_TRUE(sink.bytes.empty()) << c.name << ": nothing is written after a failure";
  }
  EXPECT_EQ(src.Consumed(), c.consumed) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rfb, RfbArdMessage,
    ::testing::Values(
        // Arriving a byte at a time, the message is still read whole.
        MessageCase{"Key128InPieces", ServerMessage(128, 256), nullptr, 260},
        MessageCase{"Key1024", ServerMessage(1024, 2048), nullptr, 2052},
        MessageCase{"Key127", ServerMessage(127, 254), "ARD: key is too short", 4},
        MessageCase{"Key1025", ServerMessage(1025, 2050), "ARD: key is too long", 4},
        MessageCase{"PrimeCut", ServerMessage(128, 100), "ARD: p is too short", 104},
        MessageCase{"PublicKeyCut", ServerMessage(128, 200), "ARD: A is too short", 204},
        MessageCase{"GeneratorCut", Bytes{0}, "ARD: g is too short", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RfbArdAuth, LongCredentialsRefused) {
  for (const auto& [user, password, error] :
       {std::tuple<std::string, std::string, const char*>{std::string(64, 'u'), "p", "ARD: username is too long"},
        {"u", std::string(64, 'p'), "ARD: password is too long"}}) {
    COneByOne src(ServerMessage(128, 256));
    TAV_VNC::RfbInputGate in(&src);
    CSink sink;
    TAV_VNC::RfbOutputGate out(&sink);
    CCredentials creds(user, password);
    TavVncAppleRemoteDesktopAuthHandler handler(&creds);
    TavTermErr err;
    TAV::CStringT<char> sErr;
    EXPECT_FALSE(handler.authenticate(&in, &out, err, sErr));
    EXPECT_STREQ(sErr, error);
    EXPECT_TRUE(sink.bytes.empty());
  }
}

}  // namespace

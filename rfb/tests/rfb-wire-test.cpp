// rfb-wire-test.cpp: sessions against a scripted server on loopback, for
// what a real server does not send: a connection closed in the middle of
// an update, and rectangles, tiles, palettes, runs and zlib blocks that
// do not fit the frame buffer or the message. Each must end the session
// with its error (or be cut to its rectangle) without touching memory
// outside the buffers (the sanitizers watch) and without drawing a broken
// rectangle.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "rfb/tests/rfb-test-peers.h"

using namespace rfbtest;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(Bytes& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
void PutRect(Bytes& b, uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t enc) {
  Put16(b, x);
  Put16(b, y);
  Put16(b, w);
  Put16(b, h);
  Put32(b, uint32_t(enc));
}
// An update message header with `n` rectangles.
Bytes Update(uint16_t n) {
  Bytes b = {0, 0};
  Put16(b, n);
  return b;
}
// One zlib block in the stream state of `z` (sync-flushed, as servers do).
Bytes Deflate(z_stream& z, const Bytes& in) {
  Bytes out(in.size() * 2 + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  return out;
}

// A server of one connection: the 3.8 handshake with security None, a
// 64 by 48 true-colour desktop, then `script`; then it closes (or, with
// `bLinger`, waits for the client to close first).
class CScriptedServer {
 public:
  explicit CScriptedServer(Bytes script, bool bLinger = false) : m_script(std::move(script)) {
    Start(bLinger);
  }
  // Sends `script`, runs `between` (on the server's thread), then sends `rest`.
  CScriptedServer(Bytes script, std::function<void()> between, Bytes rest)
      : m_script(std::move(script)), m_between(std::move(between)), m_rest(std::move(rest)) {
    Start(false);
  }
  ~CScriptedServer() {
    m_thread.join();
    if (m_listen >= 0) close(m_listen);
  }
  int Port() const { return m_port; }

 private:
  void Start(bool bLinger) {
    m_listen = zemo::test::ListenLoopback(1, m_port);
    m_thread = std::thread([this, bLinger] { Serve(bLinger); });
  }
  void Serve(bool bLinger) {
    const int fd = accept(m_listen, nullptr, nullptr);
    if (fd < 0) return;
    Bytes hello = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1};
    char buf[65536];
    Send(fd, Bytes(hello.begin(), hello.begin() + 12));
    ReadN(fd, buf, 12);
    Send(fd, Bytes{1, 1});
    ReadN(fd, buf, 1);
    Bytes init;
    Put32(init, 0);  // security result
    Send(fd, init);
    ReadN(fd, buf, 1);  // shared flag
    Bytes si;
    Put16(si, 64);
    Put16(si, 48);
    si.insert(si.end(), {32, 24, 0, 1});
    Put16(si, 255);
    Put16(si, 255);
    Put16(si, 255);
    si.insert(si.end(), {16, 8, 0, 0, 0, 0});
    Put32(si, 4);
    si.insert(si.end(), {'t', 'e', 's', 't'});
    Send(fd, si);
    // SetEncodings (4 + 4 n bytes) and the first update request (10).
    ReadN(fd, buf, 4);
    const int n = (uint8_t(buf[2]) << 8) | uint8_t(buf[3]);
    ReadN(fd, buf, size_t(n) * 4 + 10);
    Send(fd, m_script);
    if (m_between) m_between();
    Send(fd, m_rest);
    if (bLinger)
      while (read(fd, buf, sizeof buf) > 0) {
      }
    close(fd);
  }
  static void Send(int fd, const Bytes& b) {
    size_t at = 0;
    while (at < b.size()) {
      const ssize_t n = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += size_t(n);
    }
  }
  static void ReadN(int fd, char* p, size_t n) {
    while (n) {
      const ssize_t r = read(fd, p, n);
      if (r <= 0) return;
      p += r;
      n -= size_t(r);
    }
  }

  Bytes m_script;
  std::function<void()> m_between;
  Bytes m_rest;
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
};

struct Outcome {
  TavTermErr err;
  std::string text;
  std::vector<uint32_t> pixels;
};

Outcome RunScript(const Bytes& script) {
  CScriptedServer server(script);
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  Outcome o;
  if (!s.Connect(server.Port(), err, sErr)) {
    o.text = static_cast<const char*>(sErr);
    return o;
  }
  s.Run();
  s.WaitEnded();
  o.err = s.Err();
  o.text = s.ErrText();
  o.pixels = s.Pixels();
  return o;
}

size_t NonBlack(const std::vector<uint32_t>& px) {
  size_t n = 0;
  for (uint32_t v : px) n += v != 0;
  return n;
}

// A rectangle in ZRLE whose inflated data is `tile` (one zlib stream).
Bytes ZrleRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const Bytes& tile) {
  z_stream z{};
  deflateInit(&z, 6);
  const Bytes packed = Deflate(z, tile);
  deflateEnd(&z);
  Bytes b;
  PutRect(b, x, y, w, h, kEncZrle);
  Put32(b, uint32_t(packed.size()));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

struct FaultCase {
  const char* name;
  Bytes script;
  const char* error;   // the session's error text
  size_t litPixels;    // pixels drawn before the error
};

class RfbWireFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RfbWireFaults, EndsTheSessionWithItsError) {
  const FaultCase& c = GetParam();
  const Outcome o = RunScript(c.script);
  EXPECT_EQ(o.text, c.error) << c.name;
  EXPECT_EQ(NonBlack(o.pixels), c.litPixels) << c.name;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes RawRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, size_t nBytes) {
  Bytes b;
  PutRect(b, x, y, w, h, kEncRaw);
  b.insert(b.end(), nBytes, 0xFF);
  return b;
}

Bytes HextileNoBackground() {
  Bytes b;
  PutRect(b, 0, 0, 16, 16, kEncHextile);
  b.push_back(0);  // neither background nor subrectangles
  return b;
}

Bytes ZrleRunTooLong() {
  Bytes tile = {128, 0x11, 0x22, 0x33, 255, 255, 3};  // a run of 514 in a 4-pixel tile
  return ZrleRect(0, 0, 2, 2, tile);
}

Bytes ZrleOversizedBlock() {
  // 1 by 1 pixel may inflate to at most one tile's bound: 200,000 bytes do not fit.
  return ZrleRect(0, 0, 1, 1, Bytes(200000, 0));
}

Bytes ZrleShortBlock() {
  Bytes tile = {0, 1, 2, 3};  // a raw 2 by 2 tile needs 12 bytes of CPIXELs
  return ZrleRect(0, 0, 2, 2, tile);
}

Bytes TightShortData() {
  // A copy-filter 4 by 4 rectangle needs 48 bytes; the block inflates to 20.
  z_stream z{};
  deflateInit(&z, 6);
  const Bytes packed = Deflate(z, Bytes(20, 0x7F));
  deflateEnd(&z);
  Bytes b;
  PutRect(b, 0, 0, 4, 4, kEncTight);
  b.push_back(0x00);
  b.push_back(uint8_t(packed.size()));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Rfb, RfbWireFaults,
    ::testing::Values(
        FaultCase{"ClosedMidUpdate", Concat({Update(1), RawRect(0, 0, 16, 16, 100)}),
                  "vSocket::PhysRecvBuf: EOF", 0},
        FaultCase{"ClosedAfterFirstRect",
                  Concat({Update(2), RawRect(0, 0, 2, 2, 16), RawRect(0, 0, 16, 16, 10)}),
                  "vSocket::PhysRecvBuf: EOF", 4},
        FaultCase{"EmptyRawRect", Concat({Update(1), RawRect(3, 3, 0, 5, 0)}),
                  "Error in protocol: empty raw rectangle", 0},
        FaultCase{"RectOutsideFrameBuffer", Concat({Update(1), RawRect(60, 40, 10, 10, 400)}),
                  "Error in protocol: incorrect size of rectangle", 0},
        FaultCase{"RectWrappingPast16Bits", Concat({Update(1), RawRect(65530, 0, 10, 1, 40)}),
                  "Error in protocol: incorrect size of rectangle", 0},
        FaultCase{"HextileWithoutBackground", Concat({Update(1), HextileNoBackground()}),
                  "Server error in HexTile encoding: background color not accepted", 0},
        FaultCase{"ZrleRunPastTile", Concat({Update(1), ZrleRunTooLong()}),
                  "Bad data received from the server: ZRLE run length is too long in plain RLE tile.", 0},
        FaultCase{"ZrleBlockPastBound", Concat({Update(1), ZrleOversizedBlock()}),
                  "Not enough buffer size for data decompression", 0},
        FaultCase{"ZrleBlockShort", Concat({Update(1), ZrleShortBlock()}), "End of stream reached", 0},
        FaultCase{"TightDataShort", Concat({Update(1), TightShortData()}),
                  "Error in protocol: incomplete data of tight-decoder", 0},
        FaultCase{"ServerPseudoEncoding", Concat({Update(1), [] {
                                                   Bytes b;
                                                   PutRect(b, 0, 0, 0, 0, -23);
                                                   return b;
                                                 }()}),
                  "Pseudo encoding -23 is not supported", 0},
        FaultCase{"DesktopBeyondAnyScreen", Concat({Update(1), [] {
                                                     Bytes b;
                                                     PutRect(b, 0, 0, 20000, 100, kEncDesktopSize);
                                                     return b;
                                                   }()}),
                  "Failed to set property frame buffer. Dimension: (20000, 100), Pixel format: "
                  "[bits-per-pixel: 32, depth: 24, big-endian-flag: 0, true-color-flag: is set, "
                  "red-max: 255, green-max: 255, blue-max: 255, red-shift: 16, green-shift: 8, "
                  "blue-shift: 0]",
                  0},
        FaultCase{"UnknownMessage", Bytes{0x77}, "VNC message 0x77 is not supported", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RfbWire, RreSubrectanglesStayInsideTheirRectangle) {
  Bytes b = Update(1);
  PutRect(b, 8, 8, 4, 4, kEncRre);
  Put32(b, 1);
  Put32(b, 0x00000000);  // background black
  b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0});  // white (pixels are little-endian), reaching far past
  Put16(b, 2);
  Put16(b, 2);
  Put16(b, 40);
  Put16(b, 40);
  const Outcome o = RunScript(Concat({b, {0x77}}));
  EXPECT_EQ(NonBlack(o.pixels), 4u);  // (10..11, 10..11) only
  EXPECT_EQ(o.pixels[10 * 64 + 10], 0xFFFFFFu);
  EXPECT_EQ(o.pixels[12 * 64 + 12], 0u);
}

TEST(RfbWire, TightPaletteIndexBeyondPaletteLeavesPixel) {
  Bytes b = Update(1);
  PutRect(b, 0, 0, 3, 1, kEncTight);
  b.push_back(0x40);  // basic compression, stream 0, explicit filter
  b.push_back(1);     // palette
  b.push_back(2);     // three entries
  b.insert(b.end(), {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF});
  b.insert(b.end(), {0, 9, 2});  // 3 indices, under 12 bytes: not compressed
  const Outcome o = RunScript(Concat({b, {0x77}}));
  EXPECT_EQ(o.pixels[0], 0xFF0000u);
  EXPECT_EQ(o.pixels[1], 0u);
  EXPECT_EQ(o.pixels[2], 0x0000FFu);
}

TEST(RfbWire, LastRectEndsTheUpdate) {
  Bytes b = Update(3);
  Bytes r = RawRect(0, 0, 1, 1, 4);
  b.insert(b.end(), r.begin(), r.end());
  PutRect(b, 0, 0, 0, 0, kEncLastRect);
  // What follows is the next message, not a third rectangle.
  const Outcome o = RunScript(Concat({b, {2, 0x77}}));
  EXPECT_EQ(o.text, "VNC message 0x77 is not supported");
  EXPECT_EQ(NonBlack(o.pixels), 1u);
}

// Records the rectangles the listener is told about whose top-left pixel
// was drawn (not black) when it was told.
class CDrawnListener : public CListener {
 public:
  void OnFrameBufferUpdate(const FrameBuffer* fb, const TAV_VNC::Rect& r) override {
    uint32_t v = 0;
    if (fb->getBuffer() && fb->containsRect(r) && !r.isEmpty())
      memcpy(&v, fb->getBufferPtr(r.left, r.top), sizeof v);
    if (v) {
      std::lock_guard<std::mutex> l(m_rectLock);
      m_rects.push_back(r);
    }
    Notify();
  }
  bool Drawn(const TAV_VNC::Rect& want) {
    std::lock_guard<std::mutex> l(m_rectLock);
    for (const TAV_VNC::Rect& r : m_rects)
      if (r.left == want.left && r.top == want.top && r.right >= want.right &&
          r.bottom >= want.bottom)
        return true;
    return false;
  }

 private:
  std::mutex m_rectLock;
  std::vector<TAV_VNC::Rect> m_rects;
};

// The rectangles of an update message are handed to the listener together,
// but what was drawn is shown while the rest of the message is still on its
// way: the server sends the second rectangle only once the listener has
// seen the first (the wait is bounded, as a safety net).
TEST(RfbWire, RectanglesShownWhileTheRestOfTheUpdateIsAwaited) {
  CDrawnListener l;
  const TAV_VNC::Rect first(0, 0, 2, 2);
  std::atomic<bool> bShownEarly{false};
  CScriptedServer server(
      Concat({Update(2), RawRect(0, 0, 2, 2, 16)}),
      [&] { bShownEarly = l.WaitUntil([&] { return l.Drawn(first); }, 10); },
      Concat({RawRect(4, 4, 2, 2, 16), {0x77}}));
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
  s.Run();
  ASSERT_TRUE(s.WaitEnded(30));
  EXPECT_TRUE(bShownEarly);
  EXPECT_EQ(s.ErrText(), "VNC message 0x77 is not supported");
  EXPECT_EQ(NonBlack(s.Pixels()), 8u);
}

// A standard server cut text is ISO 8859-1 (a Latin-1 byte used to end the
// session as a failed UTF-8 conversion); valid UTF-8 there is kept.
TEST(RfbWire, StandardCutTextIsLatin1OrValidUtf8) {
  CScriptedServer server(Bytes{3, 0, 0, 0, 0, 0, 0, 1, 0xE9, 3, 0, 0, 0, 0, 0, 0, 2, 0xC3, 0xA9, 0x77});
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
  s.Run();
  ASSERT_TRUE(s.WaitEnded());
  ASSERT_EQ(l.CutTexts().size(), 2u) << s.ErrText();
  EXPECT_EQ(l.CutTexts()[0], "\xC3\xA9");
  EXPECT_EQ(l.CutTexts()[1], "\xC3\xA9");
  EXPECT_EQ(s.ErrText(), "VNC message 0x77 is not supported");
}

TEST(RfbWire, Utf8CutTextPassedAsItIs) {
  CScriptedServer server(Bytes{0xFC, 0, 2, 0, 0, 0, 0, 1, 0xE9, 0x77});
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(server.Port(), err, sErr));
  s.Run();
  ASSERT_TRUE(s.WaitEnded());
  ASSERT_EQ(l.CutTexts().size(), 1u);
  EXPECT_EQ(l.CutTexts()[0], "\xE9");
}

}  // namespace

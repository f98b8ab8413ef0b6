// rfb-xvnc-test.cpp: sessions against a real Xvnc: each security type,
// the first frame against the server's own framebuffer in every encoding
// the server offers, CopyRect for a moved area, keys and pointer clicks
// reaching an X client of the server's display.
#include <gtest/gtest.h>
#include <poll.h>

#include "rfb/tests/rfb-test-peers.h"

// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace rfbtest;

namespace {

// Both dimensions go to Xvnc at start and also size the click window and the pixel allowance, so
// test coordinates must stay within 256 by 192.
constexpr int kWidth = 256, kHeight = 192;

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, ahead
// of anything that starts the server.
#define NEED_XVNC() \
  if (!CXvnc::Installed()) GTEST_SKIP() << "Xvnc is not installed"

// A session that has received a first frame equal to the server's screen
// within `nTolerance` per channel for all but `nAllowed` pixels.
bool FrameMatches(CXvnc& x, CSession& s, CListener& l, int nTolerance, size_t nAllowed) {
  // The server's screen is read once, before the wait, while the session's pixels are read again
  // at each check. Drawing therefore has to be finished before the call, and each later change
  // needs a new call.
  const std::vector<uint32_t> want = x.ReadScreen();
  return l.WaitUntil([&] { return CountDifferent(s.Pixels(), want, nTolerance) <= nAllowed; });
}

// One encoding to prefer, with how far the decoded picture may stray: `tolerance` is per colour
// channel, `allowedPercent` the share of pixels that may exceed it.
struct EncodingCase {
  const char* name;
  int32_t preferred;
  int jpegQuality;  // -1: none
  int tolerance;
  size_t allowedPercent;
};

class XvncEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(XvncEncodings, FirstFrameEqualsServerFramebuffer) {
  NEED_XVNC();
  const EncodingCase& c = GetParam();
  // Server, listener and session are declared in this order so that they are destroyed in reverse:
  // the session goes before the listener it points to, and both before the server.
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  x.DrawPattern();
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(x.Port(), err, sErr)) << static_cast<const char*>(sErr);
  // Preferences are set between Connect and Run, so they are in place before the session starts to
  // exchange messages.
  s.Core().setPreferredEncoding(c.preferred, err, sErr);
  s.Core().setCompressionLevel(6, err, sErr);
  if (c.jpegQuality >= 0) s.Core().setJpegQuality(c.jpegQuality, err, sErr);
  // The server closes on a client that cannot take its cursor.
  l.forcedEncodings = {c.preferred, kEncDesktopSize, kEncLastRect, kEncRichCursor};
  // The quality level travels as a pseudo-encoding number counted up from level 0, so quality 6 is
  // kEncJpegQuality0 + 6.
  if (c.jpegQuality >= 0) l.forcedEncodings.push_back(kEncJpegQuality0 + c.jpegQuality);
  s.Run();
  // Integer division rounds down: 256 * 192 * 5 / 100 gives 2457 pixels for TightJpeg, and 0 for
  // the exact encodings.
  const size_t nAllowed = size_t(kWidth) * kHeight * c.allowedPercent / 100;
  EXPECT_TRUE(FrameMatches(x, s, l, c.tolerance, nAllowed))
      << c.name << ": " << CountDifferent(s.Pixels(), x.ReadScreen(), c.tolerance)
      << " pixels differ; session: " << s.ErrText();
  // An area of few colours changes next: an incremental update that every
  // encoder takes on (a noisy full frame may go out as Raw whatever the
  // client prefers).
  x.DrawBlocks(40, 100, 120, 64);
  EXPECT_TRUE(FrameMatches(x, s, l, c.tolerance, nAllowed))
      << c.name << " after a change: " << CountDifferent(s.Pixels(), x.ReadScreen(), c.tolerance);
  // Checked only after both frames, since the preferred encoding may first appear in the second
  // one.
  EXPECT_TRUE(l.Encodings().count(c.preferred)) << c.name << " was not used";
  for (int32_t e : l.Encodings())
    EXPECT_TRUE(e == c.preferred || e == kEncRaw || IsPseudoEncoding(e))
        << c.name << ": the server sent encoding " << e;
  // Stage 5 is the running session, the same value the input test waits for before it sends keys;
  // a refused password stops at 3.
  EXPECT_EQ(s.Core().protocolStage.load(), 5u);
  if (c.jpegQuality >= 0) {  // JPEG is lossy: an exact frame means it was never used
    EXPECT_GT(CountDifferent(s.Pixels(), x.ReadScreen(), 0), 0u) << "no JPEG rectangle arrived";
  }
}

// The first five must reproduce the screen exactly. TightJpeg may differ by 80 per channel, with 5
// percent of the pixels beyond even that.
INSTANTIATE_TEST_SUITE_P(
    Rfb, XvncEncodings,
    ::testing::Values(EncodingCase{"Raw", kEncRaw, -1, 0, 0}, EncodingCase{"RRE", kEncRre, -1, 0, 0},
                      EncodingCase{"Hextile", kEncHextile, -1, 0, 0},
                      EncodingCase{"ZRLE", kEncZrle, -1, 0, 0},
                      EncodingCase{"Tight", kEncTight, -1, 0, 0},
                      EncodingCase{"TightJpeg", kEncTight, 6, 80, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's screen is still compared at 8 bits per channel. One step of a 5-bit channel is 255
// / 31, about 8.2, hence the tolerance of 9.
TEST(RfbXvnc, HighColourFormatAsked) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  x.DrawPattern();
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(x.Port(), err, sErr));
  s.Core().setPreferredEncoding(kEncZrle, err, sErr);
  s.Core().setPixelFormat(PixelFormat::makeHighColor());
  s.Run();
  // 5 and 6 bits per channel: within what the scaling loses.
  EXPECT_TRUE(FrameMatches(x, s, l, 9, 0)) << CountDifferent(s.Pixels(), x.ReadScreen(), 9);
  // The session is still running here, so the frame buffer is read under its lock.
  TAV_VNC::AutoLock lk(&s.Core().fbLock);
  EXPECT_EQ(s.Core().frameBuffer.getPixelFormat(), PixelFormat::makeHighColor());
}

struct AuthCase {
  const char* name;
  const char* serverPassword;
  const char* clientPassword;
  bool succeeds;
};

class XvncAuth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(XvncAuth, VncAuthentication) {
  NEED_XVNC();
  const AuthCase& c = GetParam();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight, c.serverPassword));
  x.DrawPattern();
  CListener l;
  CSession s(&l);
  CPasswordHandler handler(c.clientPassword);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(x.Port(), err, sErr));
  // The handler has to be registered before Run, because the security type is chosen during the
  // handshake.
  handler.registerCapability(&s.Core());
  s.Run();
  if (c.succeeds) {
    EXPECT_TRUE(FrameMatches(x, s, l, 0, 0)) << s.ErrText();
    // 2 is VNC authentication in the RFB protocol, the number that also appears in the error of
    // the test without a handler.
    EXPECT_EQ(s.Core().selectedSecurityType, 2u);
  } else {
    // A refused session ends by itself; its error and stage are read only after that.
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.Err(), TavTErr_Refused);
    EXPECT_EQ(s.ErrText(), "Authentication failure");
    EXPECT_EQ(s.Core().protocolStage.load(), 3u);
  }
}

// The wrong password differs only in its eighth character, the last one that counts, so a
// comparison that stopped earlier would show up here.
INSTANTIATE_TEST_SUITE_P(Rfb, XvncAuth,
                         ::testing::Values(AuthCase{"Right", "s3cret!x", "s3cret!x", true},
                                           AuthCase{"Wrong", "s3cret!x", "s3cret!y", false},
                                           // The server keeps 8 bytes: so does the viewer.
                                           AuthCase{"LongerThanEight", "abcdefgh", "abcdefghXYZ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no password handler registered, the session cannot take up type 2 and ends with the offered
// types listed in its error.
TEST(RfbXvnc, NoneWhenServerOffersOnlyVncAuthWithoutHandler) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight, "pw123456"));
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(x.Port(), err, sErr));
  s.Run();
  ASSERT_TRUE(s.WaitEnded());
  EXPECT_EQ(s.ErrText(), "No security types supported: (2)");
}

TEST(RfbXvnc, MovedAreaArrivesAsCopyRect) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  x.DrawPattern();
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(x.Port(), err, sErr));
  l.forcedEncodings = {kEncCopyRect, kEncZrle, kEncRichCursor};
  s.Run();
  // The client must hold the whole first frame before the move: CopyRect carries no pixels, only a
  // source position in the client's own frame buffer.
  ASSERT_TRUE(FrameMatches(x, s, l, 0, 0));
  Display* d = x.X();
  Window root = DefaultRootWindow(d);
  XGCValues v;
  // Without IncludeInferiors, child windows would clip copying on the root window.
  v.subwindow_mode = IncludeInferiors;
  GC gc = XCreateGC(d, root, GCSubwindowMode, &v);
  // The source spans (10, 10) to (110, 90) and the target (120, 90) to (220, 170): they do not
  // overlap, and both lie on the screen.
  XCopyArea(d, root, root, gc, 10, 10, 100, 80, 120, 90);
  XFreeGC(d, gc);
  // XSync returns once the server has processed the copy, so the next FrameMatches reads the
  // screen with the area already moved.
  XSync(d, False);
  EXPECT_TRUE(FrameMatches(x, s, l, 0, 0));
  EXPECT_TRUE(l.Encodings().count(kEncCopyRect)) << "the move did not arrive as CopyRect";
}

// Reads X events of `w` until `pred` is satisfied or ten seconds pass.
template <typename P>
bool ReadEventsUntil(Display* d, P pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    // Xlib may already have queued events that poll on the socket would no longer report, so the
    // queue is drained first. Events that `pred` turns down are dropped, and later calls do not
    // see them.
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (pred(e)) return true;
    }
    // The wait is cut into 200 ms slices so that the deadline is checked even when no event comes.
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 200);
  }
  return false;
}

TEST(RfbXvnc, KeysAndPointerReachTheServersClient) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  Display* d = x.X();
  // Placed at (0, 0) without a border and as large as the screen, so window coordinates equal the
  // screen coordinates the viewer sends.
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 0, 0);
  XSelectInput(d, w, KeyPressMask | ButtonPressMask | ExposureMask);
  XMapRaised(d, w);
  // X refuses the input focus to a window that is not viewable; the Expose event shows that it is.
  ASSERT_TRUE(ReadEventsUntil(d, [](XEvent& e) { return e.type == Expose; }));
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  CListener l;
  CSession s(&l);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(s.Connect(x.Port(), err, sErr));
  s.Run();
  // Input is sent only once the handshake is over.
  ASSERT_TRUE(l.WaitUntil([&] { return s.Core().protocolStage.load() == 5; }));
  // Keysyms of Latin-1 characters equal their codes. '!' is sent without a Shift key, so on a
  // layout where it is shifted the server has to supply the modifier.
  for (uint32_t sym : {uint32_t('h'), uint32_t('i'), uint32_t('!')}) {
    ASSERT_TRUE(s.Core().sendKeyboardEvent(true, sym, err, sErr)) << static_cast<const char*>(sErr);
    ASSERT_TRUE(s.Core().sendKeyboardEvent(false, sym, err, sErr));
  }
  std::string typed;
  EXPECT_TRUE(ReadEventsUntil(d, [&](XEvent& e) {
    if (e.type != KeyPress) return false;
    char buf[8];
    KeySym ks;
    // XLookupString does not terminate the text, so its count is used. A modifier key yields 0
    // characters and adds nothing to `typed`.
    const int n = XLookupString(&e.xkey, buf, sizeof buf, &ks, nullptr);
    typed.append(buf, size_t(n));
    return typed.size() >= 3;
  }));
  EXPECT_EQ(typed, "hi!");
  // The button mask goes 0, 1, 0: move to the point, press the left button (bit 0), release it.
  ASSERT_TRUE(s.Core().sendPointerEvent(0, TAV_VNC::Point{37, 51}, err, sErr));
  ASSERT_TRUE(s.Core().sendPointerEvent(1, TAV_VNC::Point{37, 51}, err, sErr));
  ASSERT_TRUE(s.Core().sendPointerEvent(0, TAV_VNC::Point{37, 51}, err, sErr));
  // -1 lies outside the window, so a click that never arrives cannot pass for a position.
  int bx = -1, by = -1;
  unsigned button = 0;
  // Key events still queued from the typing are passed over here.
  EXPECT_TRUE(ReadEventsUntil(d, [&](XEvent& e) {
    if (e.type != ButtonPress) return false;
    bx = e.xbutton.x;
    by = e.xbutton.y;
    button = e.xbutton.button;
    return true;
  }));
  EXPECT_EQ(bx, 37);
  EXPECT_EQ(by, 51);
  EXPECT_EQ(button, 1u);
}

}  // namespace

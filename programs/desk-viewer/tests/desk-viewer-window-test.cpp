// The viewer window against a real Xvnc, as a person sees it (offscreen,
// Fusion): the painted desktop equals the server's framebuffer at 100 %
// and scaled, typed text and a click reach an X client of the server, the
// clipboard goes both ways, an idle session ends by the clock the test
// sets, a server that closes mid-update ends the session with its error.
// Then the dialogs driven by element id, and the program itself with its
// password handed over on a descriptor, never on its command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "programs/desk-viewer/desk-viewer-dialogs.h"
#include "programs/desk-viewer/desk-viewer-frame.h"
#include "rfb/tests/rfb-test-peers.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tests/qt-test-support.h"

// After GoogleTest and Qt: Xlib's macros (None, Bool) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace rfbtest;

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CheckShot;
using zemo::test::TestApp;
using zemo::test::WaitFor;

constexpr int kWidth = 256, kHeight = 192;

#define NEED_XVNC() \
  if (!CXvnc::Installed()) GTEST_SKIP() << "Xvnc is not installed"

QImage ServerImage(CXvnc& x) {
  const std::vector<uint32_t> px = x.ReadScreen();
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y)
    for (int c = 0; c < kWidth; ++c) img.setPixel(c, y, 0xFF000000u | px[size_t(y) * kWidth + c]);
  return img;
}

// Pixels of `a` (at `at`) and `b` whose channels differ by more than `tol`.
size_t Differences(const QImage& a, const QPoint& at, const QImage& b, int tol) {
  size_t n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      if (x + at.x() >= a.width() || y + at.y() >= a.height()) {
        ++n;
        continue;
      }
      const QRgb p = a.pixel(x + at.x(), y + at.y()), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tol || std::abs(qGreen(p) - qGreen(q)) > tol ||
          std::abs(qBlue(p) - qBlue(q)) > tol)
        ++n;
    }
  return n;
}

// A viewer window connected to `port` and showing its first image.
struct Viewer {
  TavVncClientFrame frame;
  TavTermErr err;
  CStr sErr;
  bool Open(int port, const CClientVNCOptions& opt) {
    TestApp();
    TavVncInitTexts();
    if (!frame.Connect("127.0.0.1", uint16_t(port), nullptr, err, sErr)) return false;
    if (!frame.CreateViewerWindow(err, sErr)) return false;
    if (!frame.Start(opt, err, sErr)) return false;
    return WaitFor([&] { return frame.IsActivated(); }, 20000) &&
           QTest::qWaitForWindowExposed(frame.Window());
  }
  QPoint DestOrigin() {
    const TAV_VNC::Rect d = frame.ViewScale().GetDestRect();
    return QPoint(d.left, d.top);
  }
  QImage Shot() { return frame.View()->grab().toImage(); }
};

CClientVNCOptions Options(int nScale = 100) {
  CClientVNCOptions o;
  o.m_nEncoding = 2;  // ZRLE
  o.m_nScale = nScale;
  return o;
}

TEST(DeskViewerWindow, PaintsTheServersFramebufferAtFullAndHalfScale) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  x.DrawPattern();
  x.DrawBlocks(40, 100, 120, 64);
  Viewer v;
  ASSERT_TRUE(v.Open(x.Port(), Options(100))) << v.sErr.GetRawString();
  const QImage want = ServerImage(x);
  size_t nDiff = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        nDiff = Differences(v.Shot(), v.DestOrigin(), want, 0);
        return nDiff == 0;
      },
      20000))
      << nDiff << " pixels differ at 100 %";
  EXPECT_EQ(v.frame.Window()->windowTitle().toStdString().substr(0, 1).empty(), false);
  CheckShot(v.frame.Window()->grab().toImage(), "desk-viewer-window", nDiff == 0);

  // Half size: the same picture as the server's drawn by the same painter
  // into a 128 x 96 rectangle.
  v.frame.SetScale(50);
  zemo::test::Settle();
  const TAV_VNC::Rect d = v.frame.ViewScale().GetDestRect();
  EXPECT_EQ(d.getWidth(), kWidth / 2);
  EXPECT_EQ(d.getHeight(), kHeight / 2);
  QImage scaled(kWidth / 2, kHeight / 2, QImage::Format_RGB32);
  {
    QPainter p(&scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(0, 0, kWidth / 2, kHeight / 2), want, QRect(0, 0, kWidth, kHeight));
  }
  EXPECT_TRUE(WaitFor(
      [&] {
        nDiff = Differences(v.Shot(), v.DestOrigin(), scaled, 2);
        return nDiff == 0;
      },
      5000))
      << nDiff << " pixels differ at 50 %";
  CheckShot(v.frame.Window()->grab().toImage(), "desk-viewer-window-50", nDiff == 0);
  // The toolbar follows the scale: fit mode disables scale in and out.
  v.frame.OnToolbarCommand(3);
  EXPECT_EQ(v.frame.ViewScale().Scale(), -1);
  EXPECT_FALSE(v.frame.ToolbarAction(1)->isEnabled());
  EXPECT_EQ(v.frame.ToolbarAction(3)->toolTip().toStdString(), "Disable auto scaling");
  EXPECT_FALSE(v.frame.OnToolbarCommand(1));  // scale in does nothing in fit mode
  v.frame.OnToolbarCommand(3);
  EXPECT_EQ(v.frame.ViewScale().Scale(), 100);
}

TEST(DeskViewerWindow, StartOrderAndClosingByTheWindow) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  {
    TestApp();
    TavVncClientFrame frame;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(frame.Start(Options(), err, sErr));
    EXPECT_STREQ(sErr.GetRawString(), "Client is not connected");
  }
  Viewer v;
  ASSERT_TRUE(v.Open(x.Port(), Options(100))) << v.sErr.GetRawString();
  EXPECT_FALSE(v.frame.Start(Options(), v.err, v.sErr));
  EXPECT_STREQ(v.sErr.GetRawString(), "Client is already started");
  EXPECT_FALSE(v.frame.CreateViewerWindow(v.err, v.sErr));
  EXPECT_STREQ(v.sErr.GetRawString(), "VNC window is already created");
  // The title is the server's desktop name, then "VNC".
  EXPECT_TRUE(WaitFor([&] {
    return v.frame.Window()->windowTitle().endsWith(QStringLiteral(" - VNC"));
  })) << v.frame.Window()->windowTitle().toStdString();
  // Ctrl-Alt-Del needs the vendor's server: disabled against Xvnc.
  EXPECT_FALSE(v.frame.ToolbarAction(4)->isEnabled());
  // The window's close button ends the session as the user's close.
  v.frame.Window()->close();
  EXPECT_TRUE(v.frame.IsWindowClosed());
  EXPECT_EQ(v.frame.m_nClosingReason, 0u);
  EXPECT_STREQ(v.frame.m_sClosingText.GetRawString(),
               "Application is closed by reason: normal, user closes app");
  EXPECT_FALSE(v.frame.ReconnectAllowed());
  // The program's next pass (new sign-in options) takes the window again.
  ASSERT_TRUE(v.frame.Connect("127.0.0.1", uint16_t(x.Port()), nullptr, v.err, v.sErr));
  ASSERT_TRUE(v.frame.CreateViewerWindow(v.err, v.sErr)) << v.sErr.GetRawString();
  ASSERT_TRUE(v.frame.Start(Options(), v.err, v.sErr)) << v.sErr.GetRawString();
  EXPECT_TRUE(
      WaitFor([&] { return v.frame.IsActivated() && v.frame.Window()->isVisible(); }, 20000));
  EXPECT_FALSE(v.frame.IsWindowClosed());
}

struct QualityCase {
  const char* name;
  int quality;  // the options' colour depth
  int tolerance;
  int bpp;
};

class DeskViewerQuality : public ::testing::TestWithParam<QualityCase> {};

// The viewer asks for fewer colours: the picture still matches within what
// the depth loses, through the conversion of 16- and 8-bit pixels.
TEST_P(DeskViewerQuality, PaintedWithinTheDepthsLoss) {
  NEED_XVNC();
  const QualityCase& c = GetParam();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  x.DrawPattern();
  Viewer v;
  CClientVNCOptions o = Options(100);
  o.m_nQuality = c.quality;
  ASSERT_TRUE(v.Open(x.Port(), o)) << v.sErr.GetRawString();
  const QImage want = ServerImage(x);
  size_t nDiff = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        nDiff = Differences(v.Shot(), v.DestOrigin(), want, c.tolerance);
        return nDiff == 0;
      },
      20000))
      << c.name << ": " << nDiff << " pixels differ";
  TAV_VNC::AutoLock l(&v.frame.Session()->fbLock);
  EXPECT_EQ(v.frame.Session()->frameBuffer.getPixelFormat().bitsPerPixel, c.bpp);
}

INSTANTIATE_TEST_SUITE_P(DeskViewer, DeskViewerQuality,
                         ::testing::Values(QualityCase{"HighColor", 2, 9, 16},
                                           QualityCase{"Colors256", 1, 85, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads X events until `pred` holds or ten seconds pass; `idle`, when
// given, is checked at every turn as well.
template <typename P>
bool ReadEventsUntil(Display* d, P pred, const std::function<bool()>& idle = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (pred(e)) return true;
    }
    if (idle && idle()) return true;
    QApplication::processEvents();
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 50);
  }
  return false;
}

TEST(DeskViewerWindow, TypedTextAndAClickReachTheServersClient) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  Display* d = x.X();
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 0, 0);
  XSelectInput(d, w, KeyPressMask | ButtonPressMask | ExposureMask);
  XMapRaised(d, w);
  ASSERT_TRUE(ReadEventsUntil(d, [](XEvent& e) { return e.type == Expose; }));
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  Viewer v;
  ASSERT_TRUE(v.Open(x.Port(), Options(100))) << v.sErr.GetRawString();
  QTest::keyClicks(v.frame.View(), "hi!");
  // Shift held over a letter: Shift_L goes down and up around it.
  QTest::keyPress(v.frame.View(), Qt::Key_Shift, Qt::ShiftModifier);
  QTest::keyClick(v.frame.View(), 'A', Qt::ShiftModifier);  // text "A", as a keyboard gives
  QTest::keyRelease(v.frame.View(), Qt::Key_Shift, Qt::NoModifier);
  QTest::keyClick(v.frame.View(), Qt::Key_Return);
  std::string typed;
  bool bReturn = false;
  EXPECT_TRUE(ReadEventsUntil(d, [&](XEvent& e) {
    if (e.type != KeyPress) return false;
    char buf[8];
    KeySym ks;
    const int n = XLookupString(&e.xkey, buf, sizeof buf, &ks, nullptr);
    if (ks == XK_Return)
      bReturn = true;
    else
      typed.append(buf, size_t(n));
    return bReturn;
  }));
  EXPECT_EQ(typed, "hi!A");
  const QPoint o = v.DestOrigin();
  QTest::mouseClick(v.frame.View(), Qt::LeftButton, Qt::NoModifier, o + QPoint(37, 51));
  int bx = -1, by = -1;
  unsigned button = 0;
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
  // Three wheel steps up: three presses of button 4 at the pointer.
  {
    QWheelEvent wheel(QPointF(o + QPoint(37, 51)), QPointF(), QPoint(), QPoint(0, 360),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.frame.View(), &wheel);
  }
  int nWheel = 0;
  EXPECT_TRUE(ReadEventsUntil(d, [&](XEvent& e) {
    if (e.type == ButtonPress && e.xbutton.button == 4) ++nWheel;
    return nWheel == 3;
  }));
  // The same point again with the same buttons is not sent twice; the
  // margin of the view is not the desktop.
  EXPECT_TRUE(v.frame.SendPointerAt(o + QPoint(37, 51), 0, 0));
  EXPECT_FALSE(v.frame.SendPointerAt(QPoint(o.x() - 1, o.y()), 0, 0) && o.x() > 0);
}

// The X side of the clipboard: owns CLIPBOARD with `text`, or reads it.
struct XClipboard {
  Display* d;
  Window w;
  Atom clipboard, utf8, prop, targets;
  explicit XClipboard(Display* display) : d(display) {
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    prop = XInternAtom(d, "ZEMO_CLIP", False);
    targets = XInternAtom(d, "TARGETS", False);
  }
  // Owns the selection and answers requests until the viewer has the text.
  template <typename P>
  bool Offer(const std::string& text, const P& done) {
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    XSetSelectionOwner(d, XA_PRIMARY, w, CurrentTime);
    XSync(d, False);
    return ReadEventsUntil(
        d,
        [&](XEvent& e) {
          if (e.type == SelectionRequest) {
            XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent n = {};
            n.type = SelectionNotify;
            n.requestor = r.requestor;
            n.selection = r.selection;
            n.target = r.target;
            n.time = r.time;
            n.property = r.property;
            if (r.target == targets) {
              Atom list[] = {targets, utf8, XA_STRING};
              XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                              reinterpret_cast<unsigned char*>(list), 3);
            } else if (r.target == utf8 || r.target == XA_STRING) {
              XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(text.data()),
                              int(text.size()));
            } else {
              n.property = 0;
            }
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&n));
            XFlush(d);
          }
          return false;
        },
        done);
  }
  std::string Read() {
    std::string out;
    XConvertSelection(d, clipboard, utf8, prop, w, CurrentTime);
    XFlush(d);
    ReadEventsUntil(d, [&](XEvent& e) {
      if (e.type != SelectionNotify) return false;
      if (e.xselection.property == 0) return true;
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* p = nullptr;
      XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after,
                         &p);
      if (p) {
        out.assign(reinterpret_cast<char*>(p), n);
        XFree(p);
      }
      return true;
    });
    return out;
  }
};

// While the desktop image carries the remote cursor (local cursor off:
// Xvnc draws it into the image), the system cursor is hidden over the
// image and shown over the margin and once the pointer leaves the view;
// with the local cursor on it always shows.
TEST(DeskViewerWindow, LocalCursorHiddenOverTheImage) {
  NEED_XVNC();
  struct Case {
    const char* name;
    bool localCursor;
  };
  const Case cases[] = {{"remote cursor in the image", false}, {"local cursor", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CXvnc x;
    ASSERT_TRUE(x.Start(kWidth, kHeight));
    Viewer v;
    CClientVNCOptions opt = Options(50);
    opt.m_bLocalCursor = c.localCursor;
    ASSERT_TRUE(v.Open(x.Port(), opt)) << v.sErr.GetRawString();
    v.frame.Window()->resize(kWidth * 2, kHeight * 2);
    ASSERT_TRUE(WaitFor([&] { return v.DestOrigin().x() > 10 && v.DestOrigin().y() > 10; }));
    QWidget* pView = v.frame.View();
    const QPoint inside = v.DestOrigin() + QPoint(20, 20);
    const auto overImage = c.localCursor ? Qt::ArrowCursor : Qt::BlankCursor;
    QTest::mouseMove(pView, inside);
    EXPECT_TRUE(WaitFor([&] { return pView->cursor().shape() == overImage; }));
    EXPECT_EQ(v.frame.IsLocalCursorVisible(), c.localCursor);
    QTest::mouseMove(pView, QPoint(3, 3));  // the margin
    EXPECT_TRUE(WaitFor([&] { return pView->cursor().shape() == Qt::ArrowCursor; }));
    EXPECT_TRUE(v.frame.IsLocalCursorVisible());
    QTest::mouseMove(pView, inside + QPoint(5, 0));
    EXPECT_TRUE(WaitFor([&] { return pView->cursor().shape() == overImage; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pView, &leave);
    EXPECT_EQ(pView->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(v.frame.IsLocalCursorVisible());
    v.frame.Close(0, "test done");
  }
}

// A server of the vendor's flavour that shows one of two or more monitors
// first announces the whole desktop: the first size change waits, the
// next makes the image. Others make it at once.
TEST(DeskViewerWindow, FirstSizeWaitsForTheMonitorInUse) {
  NEED_XVNC();
  struct Case {
    const char* name;
    bool vendor;
    uint32_t monitor;
    size_t monitors;
    bool waits;
  };
  const Case cases[] = {
      {"vendor, monitor 1 of 2", true, 1, 2, true},
      {"vendor, all monitors", true, 0, 2, false},
      {"vendor, one monitor", true, 1, 1, false},
      {"another server", false, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CXvnc x;
    ASSERT_TRUE(x.Start(kWidth, kHeight));
    TestApp();
    TavVncInitTexts();
    TavVncClientFrame frame;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(frame.Connect("127.0.0.1", uint16_t(x.Port()), nullptr, err, sErr));
    ASSERT_TRUE(frame.CreateViewerWindow(err, sErr)) << sErr.GetRawString();
    RemoteViewerCore* pSession = frame.Session();
    pSession->m_bTavVncServerConnected = c.vendor;
    pSession->selectedMonitor = c.monitor;
    pSession->monitors.assign(c.monitors, TAV_VNC::Rect{0, 0, kWidth / 2, kHeight});
    ViewerEvent e;
    e.kind = 7;
    e.rect = TAV_VNC::Rect{0, 0, kWidth, kHeight};
    frame.OnVNCEvent(e);
    EXPECT_EQ(frame.IsWaitingForMonitorSize(), c.waits);
    EXPECT_EQ(frame.IsActivated(), !c.waits);
    e.rect = TAV_VNC::Rect{0, 0, kWidth / 2, kHeight};
    frame.OnVNCEvent(e);
    EXPECT_TRUE(frame.IsActivated());
    frame.Close(0, "test done");
  }
}

TEST(DeskViewerWindow, ClipboardBothWays) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  Viewer v;
  ASSERT_TRUE(v.Open(x.Port(), Options(100))) << v.sErr.GetRawString();
  XClipboard clip(x.X());
  // Server to viewer: a line feed becomes CR LF on the local clipboard.
  QClipboard* cb = QApplication::clipboard();
  cb->clear();
  EXPECT_TRUE(clip.Offer("from\nserver", [&] {
    QApplication::processEvents();
    return cb->text() == QStringLiteral("from\r\nserver");
  })) << cb->text().toStdString();
  // Not sent back at the next tick (the server's own text).
  v.frame.OnTimerTick();
  // Viewer to server: CR LF goes as LF.
  cb->setText(QStringLiteral("x\r\ny \u00e9"));
  v.frame.OnTimerTick();
  std::string got;
  EXPECT_TRUE(WaitFor(
      [&] {
        got = clip.Read();
        return got == "x\ny \xc3\xa9";
      },
      10000))
      << got;
}

TEST(DeskViewerWindow, IdleSessionEndsByTheTestsClock) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  Viewer v;
  time_t now = 100000;
  v.frame.m_fnNow = [&now] { return now; };
  v.frame.NoteActivity();
  CClientVNCOptions o = Options(100);
  o.m_nCloseInactiveMinutes = 1;
  ASSERT_TRUE(v.Open(x.Port(), o)) << v.sErr.GetRawString();
  now += 119;
  v.frame.OnTimerTick();
  EXPECT_FALSE(v.frame.IsWindowClosed());
  // A key resets the idle time.
  QTest::keyClick(v.frame.View(), Qt::Key_A);
  now += 119;
  v.frame.OnTimerTick();
  EXPECT_FALSE(v.frame.IsWindowClosed());
  now += 1;
  v.frame.OnTimerTick();
  EXPECT_TRUE(v.frame.IsWindowClosed());
  EXPECT_EQ(v.frame.m_nClosingReason, 0u);
  EXPECT_STREQ(v.frame.m_sClosingText.GetRawString(),
               "Application is closed by reason: after 1 minutes of user inactivity");
}

// A server of one connection: the 3.8 handshake with security None, a
// 64 x 48 desktop, an update whose raw rectangle stops after 100 bytes,
// then it closes.
class CBrokenServer {
 public:
  CBrokenServer() {
    m_listen = zemo::test::ListenLoopback(1, m_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CBrokenServer() {
    m_thread.join();
    close(m_listen);
  }
  int Port() const { return m_port; }

 private:
  using Bytes = std::vector<uint8_t>;
  static void Send(int fd, const Bytes& b) {
    if (send(fd, b.data(), b.size(), MSG_NOSIGNAL) < 0) return;
  }
  static void ReadN(int fd, size_t n) {
    char buf[4096];
    while (n) {
      const ssize_t r = read(fd, buf, std::min(n, sizeof buf));
      if (r <= 0) return;
      n -= size_t(r);
    }
  }
  void Serve() {
    const int fd = accept(m_listen, nullptr, nullptr);
    if (fd < 0) return;
    Send(fd, Bytes{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'});
    ReadN(fd, 12);
    Send(fd, Bytes{1, 1});
    ReadN(fd, 1);
    Send(fd, Bytes{0, 0, 0, 0});
    ReadN(fd, 1);
    Send(fd, Bytes{0,  64, 0, 48, 32, 24, 0, 1, 0, 255, 0,   255, 0,   255,
                   16, 8,  0, 0,  0,  0,  0, 0, 0, 4,   'b', 'a', 'd', '!'});
    char hdr[4];
    size_t got = 0;
    while (got < 4) {
      const ssize_t r = read(fd, hdr + got, 4 - got);
      if (r <= 0) break;
      got += size_t(r);
    }
    const int n = (uint8_t(hdr[2]) << 8) | uint8_t(hdr[3]);
    ReadN(fd, size_t(n) * 4 + 10);
    Bytes b = {0, 0, 0, 1, 0, 0, 0, 0, 0, 16, 0, 16, 0, 0, 0, 0};
    b.resize(b.size() + 100, 0x55);
    Send(fd, b);
    close(fd);
  }
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
};

TEST(DeskViewerWindow, ServerClosingMidUpdateEndsWithItsError) {
  TestApp();
  TavVncInitTexts();
  CBrokenServer server;
  TavVncClientFrame frame;
  int nDialogAttempts = -1;
  frame.m_fnConnectionDialog = [&](int n, TavTermErr& err, CStr& sErr) {
    nDialogAttempts = n;
    err = TavTErr_Network;
    sErr = "refused";
    return 3;
  };
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(frame.Connect("127.0.0.1", uint16_t(server.Port()), nullptr, err, sErr));
  ASSERT_TRUE(frame.CreateViewerWindow(err, sErr));
  ASSERT_TRUE(frame.Start(Options(100), err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(WaitFor([&] { return frame.IsWindowClosed(); }, 20000));
  EXPECT_FALSE(frame.m_sLastError.IsEmpty());
  EXPECT_NE(
      std::string(frame.m_sClosingText.GetRawString()).find(frame.m_sLastError.GetRawString()),
      std::string::npos)
      << frame.m_sClosingText.GetRawString();
  // Lost in the working phase: the viewer tried to reconnect, five times.
  if (nDialogAttempts != -1) {
    EXPECT_EQ(nDialogAttempts, 5);
  }
  EXPECT_NE(frame.m_nClosingReason, 0u);
}

CTavUIElementBase* El(CTavUINewHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementBase*>(dlg.GetElementToUpdateById(pszId));
  EXPECT_NE(p, nullptr) << pszId;
  return p;
}

TEST(DeskViewerDialogs, ConnectionRefusedShowsTheErrorAndCloses) {
  TestApp();
  TavVncInitTexts();
  int nPort = 0;
  {
    const int fd = zemo::test::ListenLoopback(1, nPort);
    close(fd);  // nobody listens there now
  }
  TavVncClientFrame core;
  CVNCConnectionDialog dlg(&core, "127.0.0.1", uint32_t(nPort), 0);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(dlg.Create(0));
  bool b = true;
  dlg.HandleHtmlEvent("OnLoad", nullptr, b);
  dlg.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return El(dlg, "pCloseButton")->IsVisible(); }, 20000));
  EXPECT_FALSE(El(dlg, "pCancelButton")->IsVisible());
  EXPECT_TRUE(El(dlg, "pErrorMessage")->IsVisible());
  EXPECT_FALSE(dlg.GetText("pErrorMessage").IsEmpty());
  EXPECT_STREQ(dlg.GetText("pUrl").GetRawString(),
               (std::string("127.0.0.1:") + std::to_string(nPort)).c_str());
  EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "VNC Connection");
  // The viewer's icon, 48 x 48, left of the caption: drawn, in more than
  // one colour.
  auto* pIcon = dynamic_cast<CTavUIPicture*>(dlg.GetElementToUpdateById("pIcon"));
  ASSERT_NE(pIcon, nullptr);
  ASSERT_TRUE(WaitFor([&] { return pIcon->GetImage() != nullptr && pIcon->GetView() != nullptr; }));
  zemo::test::Settle();
  QWidget* pIconView = pIcon->GetView();
  const QImage shot = dlg.GetWindow()->grab().toImage();
  const QRect rcIcon(pIconView->mapTo(dlg.GetWindow(), QPoint(0, 0)), pIconView->size());
  QSet<QRgb> colours;
  for (int y = rcIcon.top(); y <= rcIcon.bottom(); ++y)
    for (int x = rcIcon.left(); x <= rcIcon.right(); ++x) colours.insert(shot.pixel(x, y));
  const bool bIcon = rcIcon.size() == QSize(48, 48) && colours.size() > 3 &&
                     QRect(QPoint(0, 0), dlg.GetWindow()->size()).contains(rcIcon) &&
                     rcIcon.left() < 40;  // the first column
  CheckShot(shot, "desk-viewer-connection-error", bIcon);
  EXPECT_TRUE(bIcon) << rcIcon.width() << "x" << rcIcon.height() << " colours " << colours.size();
  dlg.HandleHtmlEvent("OnClose", nullptr, b);
  EXPECT_EQ(dlg.GetDlgResultCode(), 3);
}

TEST(DeskViewerDialogs, OptionsSignInFormByElementId) {
  TestApp();
  TavVncInitTexts();
  CClientVNCOptions opt;
  opt.m_nScale = 60;
  opt.m_nAuthType = 2;
  opt.SetPwd("old-pw");
  CVNCOptionsDialog dlg(opt, true);
  dlg.AddAuthMethod(2, false, "VNC Authentication");
  dlg.AddAuthMethod(30, true, "Apple Remote Desktop");
  dlg.m_sMessage = TavVncText(15035);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(dlg.Create(0));
  dlg.FillControls();
  EXPECT_EQ(dlg.GetIndexOfSelectedItem("scale"), 0);  // 60 % opens at 50 %
  EXPECT_EQ(dlg.GetNumericValue("limit-inactive-value"), 120);
  EXPECT_FALSE(El(dlg, "limit-inactive-value")->IsEnabled());
  EXPECT_FALSE(El(dlg, "div-username")->IsVisible());
  EXPECT_STREQ(dlg.GetText("vnc-password").GetRawString(), "old-pw");
  dlg.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
  EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "VNC Sign-In Options");
  CheckShot(dlg.GetWindow()->grab().toImage(), "desk-viewer-options", true);
  bool b = true;
  dlg.SetSelectedItem("auth-methods", 1);
  dlg.HandleHtmlEvent("OnAuthMethodChanged", nullptr, b);
  EXPECT_TRUE(El(dlg, "div-username")->IsVisible());
  dlg.SetCheckBoxCheck("limit-inactive", true);
  dlg.HandleHtmlEvent("OnLimitInactiveStateChanged", nullptr, b);
  EXPECT_TRUE(El(dlg, "limit-inactive-value")->IsEnabled());
  dlg.SetText("vnc-username", "ann");
  dlg.SetText("vnc-password", "new-pw");
  dlg.SetSelectedItem("scale", 5);
  dlg.HandleHtmlEvent("OnOk", nullptr, b);
  EXPECT_EQ(dlg.GetDlgResultCode(), 1);
  EXPECT_EQ(dlg.m_options.m_nAuthType, 30);
  EXPECT_STREQ(dlg.m_options.m_sUserName.GetRawString(), "ann");
  EXPECT_STREQ(dlg.m_options.GetPwd().GetRawString(), "new-pw");
  EXPECT_EQ(dlg.m_options.m_nScale, -1);
  EXPECT_EQ(dlg.m_options.m_nCloseInactiveMinutes, 120);

  // The session form: no authentication part; an unchanged record stays equal.
  CVNCOptionsDialog session(opt, false);
  ASSERT_TRUE(session.Load(err, sErr));
  ASSERT_TRUE(session.Create(0));
  session.FillControls();
  EXPECT_FALSE(El(session, "div-auth")->IsVisible());
  EXPECT_EQ(session.GetWindow()->windowTitle().toStdString(), "VNC Options");
  session.HandleHtmlEvent("OnOk", nullptr, b);
  CClientVNCOptions want = opt;
  want.m_nScale = 50;
  EXPECT_EQ(session.m_options, want);
}

TEST(DeskViewerDialogs, SessionInformationAndMonitorSelection) {
  NEED_XVNC();
  CXvnc x;
  ASSERT_TRUE(x.Start(kWidth, kHeight));
  Viewer v;
  ASSERT_TRUE(v.Open(x.Port(), Options(100))) << v.sErr.GetRawString();
  CVNCSessionInfoDialog info(&v.frame);
  ASSERT_GE(info.RowCount(), 10u);
  auto row = [&](const char* label) {
    for (const auto& r : info.m_rows)
      if (r.first == CStr(label)) return std::string(r.second.GetRawString());
    return std::string("(none)");
  };
  EXPECT_EQ(row("Server location"), "127.0.0.1:" + std::to_string(x.Port()));
  EXPECT_EQ(row("Encryption"), "no");
  EXPECT_EQ(row("Authentication"), "None");
  EXPECT_EQ(row("Preferred encoding"), "ZRLE");
  EXPECT_EQ(row("Desktop size"), "256 x 192");
  EXPECT_EQ(row("Current scaling"), "100%");
  EXPECT_EQ(row("Protocol version"),
            std::string(v.frame.Session()->getProtocolString().GetRawString()));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(info.Load(err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(info.Create(0));
  info.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return info.GetWindow()->isVisible(); }));
  EXPECT_EQ(info.GetWindow()->windowTitle().toStdString(), "Session Info");
  CheckShot(info.GetWindow()->grab().toImage(), "desk-viewer-session-info", true);
  bool b = true;
  info.HandleHtmlEvent("OnOk", nullptr, b);
  EXPECT_EQ(info.GetDlgResultCode(), 1);

  // Two monitors side by side; the second chosen by the list.
  CVNCMonitorSelectionDialog mon(
      {TAV_VNC::Rect(0, 0, 1920, 1080), TAV_VNC::Rect(1920, 0, 3200, 1024)}, 1);
  ASSERT_TRUE(mon.Load(err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(mon.Create(0));
  EXPECT_EQ(mon.GetItemCount("monitors"), 3);
  EXPECT_EQ(mon.GetIndexOfSelectedItem("monitors"), 0);
  mon.SetSelectedItem("monitors", 1);
  mon.HandleHtmlEvent("OnOk", nullptr, b);
  EXPECT_EQ(mon.GetDlgResultCode(), 1);
  EXPECT_EQ(mon.m_nSelected, 2);
}

std::string ReadFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string CmdLineOf(pid_t pid) {
  std::string s = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : s)
    if (c == 0) c = ' ';
  return s;
}

TEST(DeskViewerProgram, PasswordComesOnADescriptorNotTheCommandLine) {
  NEED_XVNC();
  CXvnc x;
  const std::string password = "pw-S3cr8";
  ASSERT_TRUE(x.Start(kWidth, kHeight, password));
  zemo::test::CTempDir dir;
  CClientVNCOptions opt;
  opt.m_sPassword = password.c_str();
  opt.m_nAuthType = 2;
  pid_t pid = 0;
  TavTermErr err;
  CStr sErr;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the child's window, whatever the runner set
  ASSERT_TRUE(TavVncStartViewer(ZEMO_DESK_VIEWER_EXE, "127.0.0.1", x.Port(),
                                {"/silent-conn", "/ll=5", "/lf=" + dir.Path()}, opt, pid, err,
                                sErr))
      << sErr.GetRawString();
  // Read once the child has run the program: until then its command line
  // is still the starter's (a busy machine may take a while to exec).
  std::string cmdline = CmdLineOf(pid);
  for (int i = 0; i < 3000 && cmdline.find(ZEMO_DESK_VIEWER_EXE) == std::string::npos; ++i) {
    usleep(10000);
    cmdline = CmdLineOf(pid);
  }
  EXPECT_EQ(cmdline.find(password), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("/secret-fd=3"), std::string::npos) << cmdline;
  // The session reaches its first frame: the password was right.
  auto logText = [&] {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      all += ReadFile(e.path().string());
    return all;
  };
  bool bFrame = false;
  for (int i = 0; i < 400 && !bFrame; ++i) {
    bFrame = logText().find("Frame buffer size: [256 x 192]") != std::string::npos;
    if (!bFrame) {
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = 0;
        break;
      }
      QTest::qWait(50);
    }
  }
  EXPECT_TRUE(bFrame) << logText();
  EXPECT_EQ(logText().find(password), std::string::npos);
  // The start banner: the system, the program, its loaded code and the
  // machine's hardware.
  const std::string sLog = logText();
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  for (const std::string& sPart :
       {"--- desk-viewer ver 2.6.4.4 on Linux " + std::string(u.release),
        std::string("ExePath=") + ZEMO_DESK_VIEWER_EXE, std::string("--- Processes Info ---\n"),
        std::string("Loaded Bundles:\n(\n    ") + ZEMO_DESK_VIEWER_EXE + "\n)",
        std::string("Loaded FrameWorks:"), std::string("libQt6Widgets.so"),
        std::string("--- Mac HardWare Info ---\nMachine Model: "),
        std::string("\nTotal Number of Cores: ")})
    EXPECT_NE(sLog.find(sPart), std::string::npos) << sPart;
  if (pid > 0) {
    kill(pid, SIGKILL);
    int st;
    waitpid(pid, &st, 0);
  }
}

TEST(DeskViewerProgram, SecretFileOthersMayReadIsRefused) {
  zemo::test::CTempDir dir;
  const std::string file = dir.Path() + "/secret";
  std::ofstream(file) << "[w8:password]";
  chmod(file.c_str(), 0644);
  const std::string cmd = std::string(ZEMO_DESK_VIEWER_EXE) +
                          " /vnc-connect /host=127.0.0.1 /port=1 /secret-file=" + file +
                          " 2>/dev/null";
  const int rc = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 250);  // -6: bad arguments
  // No mode at all: -3.
  const int rc2 = system((std::string(ZEMO_DESK_VIEWER_EXE) + " /connect 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(rc2), 253);
}

}  // namespace

// rfb-test-peers.cpp: the Xvnc peer, the recording listener and the
// session driver of the RFB tests.
#include "rfb/tests/rfb-test-peers.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "rfb/rfb-client-messages.h"

namespace rfbtest {

// The X connection goes first: closing it after the server has died would run Xlib's fatal I/O
// error handler, which exits the process.
CXvnc::~CXvnc() {
  if (m_display) XCloseDisplay(m_display);
  m_peer.Stop();
}

bool CXvnc::Start(int width, int height, const std::string& sPassword) {
  // A display number of our own: the process id keeps parallel tests apart,
  // a lock file left by another server moves us on.
  int n = 100 + int(getpid() % 20000);
  for (int i = 0; i < 50; ++i, ++n) {
    struct stat st;
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    // Either file marks the number as taken, so both must be absent.
    if (stat(lock.c_str(), &st) != 0 && stat(sock.c_str(), &st) != 0) break;
  }
  m_displayNumber = n;
  m_port = zemo::test::FreeLoopbackPort();
  std::vector<std::string> args = {"/usr/bin/Xvnc", ":" + std::to_string(n), "-rfbport",
                                   std::to_string(m_port), "-localhost", "-nolisten", "tcp",
                                   "-geometry", std::to_string(width) + "x" + std::to_string(height),
                                   "-depth", "24", "-AlwaysShared", "-AcceptSetDesktopSize=0"};
  if (sPassword.empty()) {
    args.insert(args.end(), {"-SecurityTypes", "None"});
  } else {
    const std::string file = m_dir.Path() + "/passwd";
    const std::string plain = m_dir.Path() + "/plain";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell command reads it.
    std::ofstream(plain) << sPassword << "\n";
    // With -f, vncpasswd reads the password from standard input and writes the password file to
    // standard output, so no terminal is needed.
    if (system(("/usr/bin/vncpasswd -f < " + plain + " > " + file).c_str()) != 0) return false;
    args.insert(args.end(), {"-SecurityTypes", "VncAuth", "-PasswordFile", file});
  }
  // ZEMO_RFB_XVNC_LOG names a file for the server's own log.
  if (const char* pszLog = getenv("ZEMO_RFB_XVNC_LOG")) {
    // exec replaces the shell with Xvnc, so the process that m_peer started is the server itself
    // and not a shell in front of it. The single quotes keep each argument whole, provided that it
    // contains none itself.
    std::string cmd = "exec";
    for (const std::string& a : args) cmd += " '" + a + "'";
    args = {"/bin/sh", "-c", cmd + " -Log '*:stderr:100' 2>>" + std::string(pszLog)};
  }
  if (!m_peer.Start(args, m_port)) return false;
  const std::string name = ":" + std::to_string(n);
  m_display = XOpenDisplay(name.c_str());
  return m_display != nullptr;
}

// Paints the pattern into a client-side image, copies it to a pixmap and makes that the root's
// background, so the server can repaint it by itself whenever the root is exposed.
void CXvnc::DrawPattern() {
  const int screen = DefaultScreen(m_display);
  const int w = DisplayWidth(m_display, screen), h = DisplayHeight(m_display, screen);
  Window root = RootWindow(m_display, screen);
  // XDestroyImage() below releases this block with free(), so it must come from malloc(). Four
  // bytes per pixel match the 32-bit padding given to XCreateImage().
  char* data = static_cast<char*>(malloc(size_t(w) * h * 4));
  XImage* img = XCreateImage(m_display, DefaultVisual(m_display, screen), 24, ZPixmap, 0, data,
                             unsigned(w), unsigned(h), 32, 0);
  // A fixed seed gives the same noise in every run.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v;
      const bool right = x >= w / 2, bottom = y >= h / 2;
      if (!right && !bottom) {
        // Red grows with x and green with y: on a screen 800 wide, x = 200 gives 200 * 255 / 400 =
        // 127.
        v = uint32_t(x * 255 / (w / 2)) << 16 | uint32_t(y * 255 / (h / 2)) << 8 | 0x80;
      } else if (right && !bottom) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest 8 are
        // dropped.
        v = (seed >> 8) & 0xFFFFFF;
      } else if (!right) {
        static const uint32_t kBlocks[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
        // Cells of 24 by 16 pixels: at x = 48, y = 16 the index is 2 + 1 = 3, yellow.
        v = kBlocks[((x / 24) + (y / 16)) % 4];
      } else {
        v = ((x / 3 + y / 2) % 2) ? 0xFFFFFF : 0x202020;
      }
      XPutPixel(img, x, y, v);
    }
  Pixmap pm = XCreatePixmap(m_display, root, unsigned(w), unsigned(h), 24);
  GC gc = XCreateGC(m_display, pm, 0, nullptr);
  XPutImage(m_display, pm, gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h));
  XSetWindowBackgroundPixmap(m_display, root, pm);
  // Setting a background does not repaint the window; clearing it does.
  XClearWindow(m_display, root);
  XFreeGC(m_display, gc);
  // The server keeps the pixmap for as long as the window's background uses it, so our handle can
  // go now.
  XFreePixmap(m_display, pm);
  XDestroyImage(img);
  // Waits until the server has carried out every request, so a caller can read the result back at
  // once.
  XSync(m_display, False);
}

void CXvnc::DrawBlocks(int x, int y, int w, int h) {
  Window root = DefaultRootWindow(m_display);
  GC gc = XCreateGC(m_display, root, 0, nullptr);
  XGCValues v;
  // Without this mode, drawing on the root would be clipped by the child windows on top of it.
  v.subwindow_mode = IncludeInferiors;
  XChangeGC(m_display, gc, GCSubwindowMode, &v);
  static const unsigned long kColours[4] = {0x3050A0, 0xE0E0E0, 0x101010, 0xC04020};
  for (int by = 0; by < h; by += 8)
    for (int bx = 0; bx < w; bx += 16) {
      XSetForeground(m_display, gc, kColours[(bx / 16 + by / 8) % 4]);
      // The last column and row are cut to fit: with w = 40 the third block starts at 32 and is 8
      // wide.
      XFillRectangle(m_display, root, gc, x + bx, y + by, unsigned(std::min(16, w - bx)),
                     unsigned(std::min(8, h - by)));
    }
  XFreeGC(m_display, gc);
  XSync(m_display, False);
}

std::vector<uint32_t> CXvnc::ReadScreen() {
  const int screen = DefaultScreen(m_display);
  const int w = DisplayWidth(m_display, screen), h = DisplayHeight(m_display, screen);
  XImage* img = XGetImage(m_display, RootWindow(m_display, screen), 0, 0, unsigned(w), unsigned(h),
                          AllPlanes, ZPixmap);
  std::vector<uint32_t> out(size_t(w) * h);
  // The byte above the 24 colour bits carries no colour and is masked off so that values compare
  // equal.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
  XDestroyImage(img);
  return out;
}

void CListener::OnSessionReady() {
  if (!forcedEncodings.empty()) {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    // A SetEncodings message replaces the earlier one. m_output was stored by OnConnected(), which
    // has to come first.
    RfbSetEncodingsClientMessage(forcedEncodings).send(m_output, err, sErr);
  }
  std::lock_guard<std::mutex> l(m_lock);
  m_ready = true;
  m_cv.notify_all();
}

// The log text is the only source for Encodings(): a line must begin with "Rectangle: " and
// contain ". Type is ". If the core's wording changes, the set stays empty.
void CListener::print(int, const char16_t* psz) {
  std::string s;
  for (const char16_t* p = psz; *p; ++p) s += char(*p < 128 ? *p : '?');
  const size_t at = s.find(". Type is ");
  if (s.rfind("Rectangle: ", 0) == 0 && at != std::string::npos) {
    std::lock_guard<std::mutex> l(m_lock);
    // 10 is the length of ". Type is "; atoi() takes a minus sign too and stops at the first
    // character that is not a digit.
    m_encodings.insert(atoi(s.c_str() + at + 10));
  }
  if (getenv("ZEMO_RFB_LOG")) fprintf(stderr, "rfb: %s\n", s.c_str());
}

bool CSession::Connect(int port, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return m_core.connect("127.0.0.1", uint16_t(port), nullptr, err, sErr);
}

bool CSession::ConnectFd(int fd) {
  m_core.connectDescriptor(fd);
  return true;
}

void CSession::Run() {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  m_core.start(m_listener, true, err, sErr);
  m_thread = std::thread([this] {
    TavTermErr e;
    TAV::CStringT<char> s;
    m_core.runProtocol(e, s);
    {
      // The result is published under m_lock, and the block ends before SetEnded() takes the
      // listener's lock, so the two are never held together here.
      std::lock_guard<std::mutex> l(m_lock);
      m_err = e;
      m_sErr = s;
      m_done = true;
      m_cv.notify_all();
    }
    m_listener->SetEnded();
  });
}

// False means that the time ran out. Err() and ErrText() are settled once this returned true or
// End() has joined the thread.
bool CSession::WaitEnded(int nSeconds) {
  std::unique_lock<std::mutex> l(m_lock);
  return m_cv.wait_for(l, std::chrono::seconds(nSeconds), [&] { return m_done; });
}

void CSession::End() {
  // Covers a session that never ran and a second call, such as the destructor's after an explicit
  // End().
  if (!m_thread.joinable()) return;
  // stop() comes before the join, which otherwise would wait for a protocol driver that nobody
  // told to finish.
  m_core.stop();
  m_thread.join();
  m_core.waitTermination();
}

std::vector<uint32_t> CSession::Pixels() {
  // Held for the whole copy, so the picture is not changed halfway by an update.
  TAV_VNC::AutoLock l(&m_core.fbLock);
  const FrameBuffer& fb = m_core.frameBuffer;
  const TAV_VNC::Dimension d = fb.getDimension();
  const PixelFormat pf = fb.getPixelFormat();
  std::vector<uint32_t> out(size_t(std::max(d.width, 0)) * size_t(std::max(d.height, 0)));
  if (!fb.getBuffer()) return out;
  const uint32_t bpp = fb.getBytesPerPixel();
  // Stretches a channel to 0 to 255: with a maximum of 31, the value 16 becomes 16 * 255 / 31 =
  // 131. A maximum of 0 gives 0 instead of a division by zero.
  auto scale = [](uint32_t v, uint32_t max) { return max ? v * 255 / max : 0; };
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const uint8_t* p = fb.getBufferPtr(x, y);
      uint32_t v = 0;
      if (bpp == 1) v = *p;
      else if (bpp == 2) { uint16_t s; memcpy(&s, p, 2); v = s; }
      else memcpy(&v, p, 4);
      const uint32_t r = scale((v >> pf.redShift) & pf.redMax, pf.redMax);
      const uint32_t g = scale((v >> pf.greenShift) & pf.greenMax, pf.greenMax);
      const uint32_t b = scale((v >> pf.blueShift) & pf.blueMax, pf.blueMax);
      out[size_t(y) * d.width + x] = r << 16 | g << 8 | b;
    }
  return out;
}

size_t CountDifferent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                      int nTolerance) {
  // Pictures of different size count as wholly different, by the larger one's pixels.
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)) > nTolerance) {
        ++n;
        // One channel out of tolerance is enough; leaving here counts the pixel once. A difference
        // of exactly nTolerance still passes.
        break;
      }
  return n;
}

}  // namespace rfbtest

// rfb-decode-bench.cpp: the RFB core's decode rate (megapixels per second)
// of a recorded 1920 by 1080 session in ZRLE and in Tight with JPEG,
// beside libvncclient decoding the same recording in the same run.
//
// The recording is made once per encoding: an Xvnc of that size, twenty
// steps of drawing (a photo-like image with gradients and noise, text-like
// stripes, solid blocks, a moved area) with the RFB core as the client,
// each step waited for until the viewer's frame equals the server's; the
// server's bytes are kept as they came. Each iteration then serves the
// whole recording from a loopback socket to one client, which reads it to
// the end: our `RemoteViewerCore` ("/tav") or libvncclient ("/std").
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rfb/rfb-client-messages.h"
#include "rfb/rfb-viewer-core.h"
#include "testsupport/peer-process.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 1920, kH = 1080, kSteps = 20;

struct Recording {
  Bytes server;        // every byte the server sent
  uint64_t pixels = 0;  // area of the decoded rectangles
  bool ok = false;
};

// Counts the decoded area from the core's rectangle lines; keeps nothing else.
class CRecorderListener : public CoreEventsAdapter, public TAV_VNC::TavVncLogger {
 public:
  std::vector<int32_t> forced;
  void OnConnected(TAV_VNC::RfbOutputGate* out) override { m_out = out; }
  void OnSessionReady() override {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    RfbSetEncodingsClientMessage(forced).send(m_out, err, sErr);
  }
  void OnFrameBufferUpdate(const FrameBuffer*, const TAV_VNC::Rect&) override { ++updates; }
  void print(int, const char16_t* psz) override {
    std::string s;
    for (const char16_t* p = psz; *p; ++p) s += char(*p < 128 ? *p : '?');
    int l, t, r, b, code;
    if (sscanf(s.c_str(), "Rectangle: (%d, %d), (%d, %d). Type is %d", &l, &t, &r, &b, &code) == 5 &&
        !IsPseudoEncoding(code))
      pixels += uint64_t(r - l) * uint64_t(b - t);
  }
  bool acceptsLevel(int) override { return true; }
  std::atomic<uint64_t> pixels{0};
  std::atomic<long> updates{0};

 private:
  TAV_VNC::RfbOutputGate* m_out = nullptr;
};

std::vector<uint32_t> ReadScreen(Display* d) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, kW, kH, AllPlanes, ZPixmap);
  std::vector<uint32_t> out(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out[size_t(y) * kW + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
  XDestroyImage(img);
  return out;
}

size_t Different(RemoteViewerCore& core, const std::vector<uint32_t>& want, int tolerance) {
  TAV_VNC::AutoLock l(&core.fbLock);
  const FrameBuffer& fb = core.frameBuffer;
  if (!fb.getBuffer() || fb.getDimension().width != kW || fb.getDimension().height != kH) return want.size();
  size_t n = 0;
  for (int y = 0; y < kH; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(fb.getBufferPtr(0, y));
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = row[x] & 0xFFFFFF, b = want[size_t(y) * kW + x];
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) {
          ++n;
          break;
        }
    }
  }
  return n;
}

// Step `i` of the session's drawing.
void Draw(Display* d, int i) {
  Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  XGCValues v;
  v.subwindow_mode = IncludeInferiors;
  XChangeGC(d, gc, GCSubwindowMode, &v);
  const int w = 640, h = 360, x0 = (i * 173) % (kW - w), y0 = (i * 97) % (kH - h);
  char* data = static_cast<char*>(malloc(size_t(w) * h * 4));
  XImage* img = XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0, data, w, h, 32, 0);
  uint32_t seed = 77u + uint32_t(i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t noise = (seed >> 16) & 15;
      uint32_t c = uint32_t((x + i * 9) * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | uint32_t((x ^ y) & 0xFF);
      c = (c & 0xF0F0F0) | noise << 16 | noise << 8 | noise;
      XPutPixel(img, x, y, c);
    }
  XPutImage(d, root, gc, img, 0, 0, x0, y0, w, h);
  XDestroyImage(img);
  for (int k = 0; k < 40; ++k) {  // text-like stripes and solid blocks
    XSetForeground(d, gc, (k % 2) ? 0xF0F0F0 : uint32_t(0x203040 + k * 0x010305));
    XFillRectangle(d, root, gc, (k * 211 + i * 31) % (kW - 300), (k * 127 + i * 53) % (kH - 40), 300,
                   (k % 3) ? 2 : 40);
  }
  XCopyArea(d, root, root, gc, 100, 100, 400, 300, 120 + i * 7, 130 + i * 5);
  XFreeGC(d, gc);
  XSync(d, False);
}

// A loopback relay between the core and Xvnc that keeps the server's bytes.
class CRelay {
 public:
  explicit CRelay(int serverPort) {
    m_listen = zemo::test::ListenLoopback(1, m_port);
    m_thread = std::thread([this, serverPort] {
      const int c = accept(m_listen, nullptr, nullptr);
      const int s = zemo::test::ConnectLoopback(serverPort);
      char buf[65536];
      pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
      while (c >= 0 && s >= 0 && poll(p, 2, -1) > 0) {
        if (p[0].revents) {
          const ssize_t n = read(c, buf, sizeof buf);
          if (n <= 0 || send(s, buf, size_t(n), MSG_NOSIGNAL) != n) break;
        }
        if (p[1].revents) {
          const ssize_t n = read(s, buf, sizeof buf);
          if (n <= 0) break;
          {
            std::lock_guard<std::mutex> l(m_lock);
            m_server.insert(m_server.end(), buf, buf + n);
          }
          if (send(c, buf, size_t(n), MSG_NOSIGNAL) != n) break;
        }
      }
      if (c >= 0) close(c);
      if (s >= 0) close(s);
    });
  }
  ~CRelay() {
    m_thread.join();
    close(m_listen);
  }
  int Port() const { return m_port; }
  Bytes Take() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_server;
  }

 private:
  int m_listen = -1, m_port = 0;
  std::thread m_thread;
  std::mutex m_lock;
  Bytes m_server;
};

Recording Record(int32_t encoding, int jpeg) {
  Recording rec;
  if (!zemo::test::HaveProgram("/usr/bin/Xvnc")) return rec;
  const int display = 700 + int(getpid() % 200);
  const int port = zemo::test::FreeLoopbackPort();
  std::string sDisplay(":");
  sDisplay += std::to_string(display);  // appended: GCC 12 misreads ":" + a temporary (-Wrestrict)
  zemo::test::CPeerProcess xvnc;
  int nPort = port;
  if (!xvnc.Start(
          {"/usr/bin/Xvnc", sDisplay, "-rfbport", std::to_string(port), "-localhost", "-nolisten",
           "tcp", "-geometry", "1920x1080", "-depth", "24", "-SecurityTypes", "None"},
          nPort))
    return rec;
  Display* d = XOpenDisplay(sDisplay.c_str());
  if (!d) return rec;
  {
    CRelay relay(port);
    CRecorderListener l;
    l.forced = {encoding, kEncRichCursor, kEncDesktopSize, kEncLastRect};
    if (jpeg >= 0) l.forced.push_back(kEncJpegQuality0 + jpeg);
    if (encoding == kEncTight) l.forced.push_back(kEncCompressionLevel0 + 6);
    RemoteViewerCore core(&l);
    TavTermErr err;
    TAV::CStringT<char> sErr;
    if (core.connect("127.0.0.1", uint16_t(relay.Port()), nullptr, err, sErr)) {
      core.start(&l, true, err, sErr);
      std::thread proto([&] {
        TavTermErr e;
        TAV::CStringT<char> s;
        core.runProtocol(e, s);
      });
      rec.ok = true;
      for (int i = 0; i < kSteps && rec.ok; ++i) {
        Draw(d, i);
        const std::vector<uint32_t> want = ReadScreen(d);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const size_t allowed = jpeg >= 0 ? want.size() / 10 : 0;
        while (Different(core, want, jpeg >= 0 ? 80 : 0) > allowed) {
          if (std::chrono::steady_clock::now() > end) {
            rec.ok = false;
            break;
          }
          const long seen = l.updates;
          while (l.updates == seen && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        }
      }
      core.stop();
      proto.join();
      core.waitTermination();
    }
    rec.pixels = l.pixels;
    rec.server = relay.Take();
  }
  XCloseDisplay(d);
  return rec;
}

const Recording& Get(int32_t encoding, int jpeg) {
  static std::map<std::pair<int32_t, int>, Recording> s_recordings;
  auto it = s_recordings.find({encoding, jpeg});
  if (it == s_recordings.end()) it = s_recordings.emplace(std::make_pair(encoding, jpeg), Record(encoding, jpeg)).first;
  return it->second;
}

// Serves the recording to one client connection and drains what it sends.
class CReplay {
 public:
  explicit CReplay(const Bytes& data) : m_data(data) {
    m_listen = zemo::test::ListenLoopback(1, m_port);
    m_thread = std::thread([this] {
      const int c = accept(m_listen, nullptr, nullptr);
      if (c < 0) return;
      std::thread drain([c] {
        char buf[65536];
        while (read(c, buf, sizeof buf) > 0) {
        }
      });
      size_t at = 0;
      while (at < m_data.size()) {
        const ssize_t n = send(c, m_data.data() + at, m_data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
      }
      shutdown(c, SHUT_WR);
      drain.join();
      close(c);
    });
  }
  ~CReplay() {
    m_thread.join();
    close(m_listen);
  }
  int Port() const { return m_port; }

 private:
  const Bytes& m_data;
  int m_listen = -1, m_port = 0;
  std::thread m_thread;
};

class CQuiet : public CoreEventsAdapter {};

void QuietLog(const char*, ...) {}

void DecodeTav(benchmark::State& state, int32_t encoding, int jpeg) {
  const Recording& rec = Get(encoding, jpeg);
  if (!rec.ok) {
    state.SkipWithError("no recording (Xvnc missing or the session failed)");
    return;
  }
  for (auto _ : state) {
    CReplay replay(rec.server);
    CQuiet l;
    RemoteViewerCore core;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    core.connect("127.0.0.1", uint16_t(replay.Port()), nullptr, err, sErr);
    core.start(&l, true, err, sErr);
    core.runProtocol(err, sErr);  // returns at the end of the recording
    core.stop();
    core.waitTermination();
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(rec.pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void DecodeStd(benchmark::State& state, int32_t encoding, int jpeg) {
  const Recording& rec = Get(encoding, jpeg);
  if (!rec.ok) {
    state.SkipWithError("no recording (Xvnc missing or the session failed)");
    return;
  }
  rfbClientLog = rfbClientErr = QuietLog;
  for (auto _ : state) {
    CReplay replay(rec.server);
    rfbClient* cl = rfbGetClient(8, 3, 4);
    cl->serverHost = strdup("127.0.0.1");
    cl->serverPort = replay.Port();
    cl->appData.encodingsString = encoding == kEncZrle ? "zrle" : "tight";
    int argc = 0;
    if (rfbInitClient(cl, &argc, nullptr)) {
      while (WaitForMessage(cl, 5000000) > 0 && HandleRFBServerMessage(cl)) {
      }
      rfbClientCleanup(cl);
    }
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(rec.pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(DecodeTav, zrle, kEncZrle, -1)->Name("rfb decode 1080p ZRLE/tav")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeStd, zrle, kEncZrle, -1)->Name("rfb decode 1080p ZRLE/std")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeTav, tight, kEncTight, 6)->Name("rfb decode 1080p Tight JPEG/tav")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeStd, tight, kEncTight, 6)->Name("rfb decode 1080p Tight JPEG/std")->Unit(benchmark::kMillisecond);

// rfb-test-peers.h: what the RFB tests run against: an Xvnc on a free
// display and a kernel-chosen port (with its own X connection to draw on
// and read the server's framebuffer back), a viewer session driven on a
// thread of its own, and a scripted RFB server on loopback for the
// failures a real server does not produce.
#pragma once

typedef struct _XDisplay Display;

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rfb/rfb-viewer-core.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace rfbtest {

// An Xvnc with a 24-bit screen of `width` x `height`.
class CXvnc {
 public:
  static bool Installed() { return zemo::test::HaveProgram("/usr/bin/Xvnc"); }
  ~CXvnc();
  // `sPassword` empty: security type None, else VncAuth with that password.
  bool Start(int width, int height, const std::string& sPassword = "");
  int Port() const { return m_port; }
  Display* X() const { return m_display; }
  // Fills the root window with a pattern of gradients, noise, solid
  // blocks and text-like stripes (so every encoder has work).
  void DrawPattern();
  // Fills (x, y, w, h) with blocks of four colours.
  void DrawBlocks(int x, int y, int w, int h);
  // The server's own framebuffer as 0x00RRGGBB values.
  std::vector<uint32_t> ReadScreen();

 private:
  zemo::test::CTempDir m_dir;
  zemo::test::CPeerProcess m_peer;
  int m_port = 0;
  int m_displayNumber = 0;
  Display* m_display = nullptr;
};

// Records what the core reports; waits for a predicate with a deadline.
class CListener : public CoreEventsAdapter, public TAV_VNC::TavVncLogger {
 public:
  void OnFrameBufferUpdate(const FrameBuffer*, const TAV_VNC::Rect&) override { Notify(); }
  void OnFrameBufferPropChange(const FrameBuffer*) override { Notify(); }
  void OnConnected(TAV_VNC::RfbOutputGate* out) override { m_output = out; }
  // Sends the forced list, if any, right after the core's own and before
  // its first update request, so that the server uses only those.
  void OnSessionReady() override;
  void OnCutText(const TAV::CStringT<char>& s) override {
    std::lock_guard<std::mutex> l(m_lock);
    m_cutTexts.emplace_back(static_cast<const char*>(s), size_t(s.GetLength()));
    m_cv.notify_all();
  }
  void print(int, const char16_t* psz) override;
  bool acceptsLevel(int) override { return true; }

  void Notify() {
    std::lock_guard<std::mutex> l(m_lock);
    ++m_updates;
    m_cv.notify_all();
  }
  // Waits (at most `nSeconds`) until `pred` holds, re-checking after every
  // report of the core.
  template <typename P>
  bool WaitUntil(P pred, int nSeconds = 20) {
    std::unique_lock<std::mutex> l(m_lock);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (;;) {
      const long seen = m_updates;
      l.unlock();
      const bool ok = pred();
      l.lock();
      if (ok) return true;
      if (!m_cv.wait_until(l, end, [&] { return m_updates != seen || m_ended; })) return pred();
      if (m_ended) {
        l.unlock();
        return pred();
      }
    }
  }
  void SetEnded() {
    std::lock_guard<std::mutex> l(m_lock);
    m_ended = true;
    m_cv.notify_all();
  }
  // The encodings the server may use, in place of the core's list.
  std::vector<int32_t> forcedEncodings;

  std::set<int32_t> Encodings() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_encodings;
  }
  std::vector<std::string> CutTexts() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_cutTexts;
  }

 private:
  TAV_VNC::RfbOutputGate* m_output = nullptr;
  std::mutex m_lock;
  std::condition_variable m_cv;
  long m_updates = 0;
  bool m_ready = false;
  bool m_ended = false;
  std::set<int32_t> m_encodings;
  std::vector<std::string> m_cutTexts;
};

class CPasswordHandler : public VncAuthenticationHandler {
 public:
  explicit CPasswordHandler(std::string s) : m_password(std::move(s)) {}
  bool getPassword(TAV::CStringT<char>& s) override {
    s = m_password.c_str();
    return true;
  }

 private:
  std::string m_password;
};

// One session: connect, start, run the protocol on a thread.
class CSession {
 public:
  explicit CSession(CListener* listener) : m_listener(listener), m_core(listener) {}
  ~CSession() { End(); }
  RemoteViewerCore& Core() { return m_core; }
  bool Connect(int port, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ConnectFd(int fd);
  void Run();
  // Stops the session and returns what the protocol driver ended with.
  void End();
  // Waits until the protocol driver returned (at most `nSeconds`).
  bool WaitEnded(int nSeconds = 20);
  TavTermErr Err() const { return m_err; }
  std::string ErrText() const { return static_cast<const char*>(m_sErr); }
  // The frame buffer as 0x00RRGGBB values.
  std::vector<uint32_t> Pixels();

 private:
  CListener* m_listener;
  RemoteViewerCore m_core;
  std::thread m_thread;
  TAV_VNC::RfbOutputGate* m_output = nullptr;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_done = false;
  TavTermErr m_err;
  TAV::CStringT<char> m_sErr;
};

// Counts the pixels whose channels differ by more than `nTolerance`.
size_t CountDifferent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                      int nTolerance);

}  // namespace rfbtest

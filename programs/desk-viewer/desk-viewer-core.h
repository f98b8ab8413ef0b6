// desk-viewer-core.h: `TavVncClientCore`, the window-neutral half of the
// viewer window.
//
// The core owns one RFB session (`RemoteViewerCore`) and its protocol
// thread, keeps the options in force, answers the RFB core's callbacks
// (log, passwords, vendor server messages, session events), turns them
// into `ViewerEvent` records posted to the window thread, decides what
// happens when a session ends (reconnect, ask again, close) and carries out
// the toolbar's commands. The window frame derives from it and supplies
// the window operations.
//
// Threads: the protocol thread calls the password, server-message and
// session callbacks; the update notifier's thread calls the frame-buffer
// callbacks with the RFB core's frame-buffer lock held. None of them
// touches the window: they post events. The window lock ("window lock"
// below) guards the started flag, the drawing object, the view scale and
// the stored size and pixel format between those threads and the window
// thread's painting. `Connect`, `Start`, `Close` and the commands run on
// the window thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "programs/desk-viewer/desk-viewer-options.h"
#include "programs/desk-viewer/desk-viewer-view-scale.h"
#include "rfb/rfb-ard-auth.h"
#include "rfb/rfb-viewer-core.h"

struct ViewerEvent {
  uint32_t kind = 0;  // 0 error, 1 connected, 2 ready, 3 disconnect, 4 bell, 5 cut text,
                      // 6 update, 7 size change
  uint32_t param = 0;
  TAV::CStringT<char> text;
  TAV_VNC::Rect rect;
};

// The desktop image: the frame buffer's pixels converted for painting, and
// the painting operations in view pixels. The copy runs under the window
// lock on the notifier's thread; the painting on the window thread.
class TavVncDrawing {
 public:
  virtual ~TavVncDrawing() = default;
  // Makes the image `width` x `height` (black).
  virtual void Resize(int32_t width, int32_t height) = 0;
  virtual void CopyFromFB(const FrameBuffer* fb, const TAV_VNC::Rect& r) = 0;
  virtual void FillBackground(const TAV_VNC::Rect& viewRect) = 0;
  virtual void DrawUnscaled(const TAV_VNC::Rect& src, int32_t x, int32_t y) = 0;
  virtual void DrawScaled(const TAV_VNC::Rect& src, const TAV_VNC::Rect& dst) = 0;
  bool m_bCreated = false;
};

// The toolbar's commands 1 to 12.
class TavVncToolbarEventHandler {
 public:
  virtual bool OnToolbarCommand(int nId) = 0;
  virtual bool IsCommandEnabled(int nId) = 0;
  virtual bool IsCommandAlternate(int nId) = 0;

 protected:
  ~TavVncToolbarEventHandler() = default;
};

class TavVncClientCore : public TAV_VNC::TavVncLogger,
                         public VncAuthenticationHandler,
                         public TavVncAuthCore,
                         public ServerMessageListener,
                         public CoreEventsAdapter,
                         public TavVncToolbarEventHandler {
 public:
  using CStr = TAV::CStringT<char>;

  explicit TavVncClientCore(TavVncDrawing* drawing);
  ~TavVncClientCore() override;

  // Window operations of the frame.
  virtual bool CreateViewerWindow(TavTermErr& err, CStr& sErr) = 0;
  virtual void CloseViewerWindow() = 0;
  virtual void InvalidateViewRect(const TAV_VNC::Rect& r) = 0;
  // Any thread.
  virtual void PostVNCMessage(const ViewerEvent& e) = 0;
  virtual void OnVNCEvent(const ViewerEvent& e) = 0;
  virtual void ToggleFullScreen() = 0;
  virtual void SetScale(int32_t nScale) = 0;
  virtual void UpdateLocalCursor() {}
  // The connection dialog over the window: 1 connected, 2 cancelled, 3
  // closed after an error (`nMaxAttempts` 0: a first connection).
  virtual int RunConnectionDialog(int nMaxAttempts, TavTermErr& err, CStr& sErr) = 0;
  // The options dialog in session form over `opt`; true on OK.
  virtual bool RunOptionsDialog(CClientVNCOptions& opt) = 0;
  virtual void RunSessionInfoDialog() {}
  virtual bool RunMonitorDialog(const std::vector<TAV_VNC::Rect>&, int32_t&) { return false; }
  virtual void SendCtrlAltDel() {}
  virtual void Minimize() {}
  virtual void LockRemote() {}

  bool Connect(const CStr& sHost, uint16_t nPort, ICopyCallbacks* pCallbacks, TavTermErr& err,
               CStr& sErr);
  void SetConnectCallbacks(ICopyCallbacks* pCallbacks);
  bool Start(const CClientVNCOptions& opt, TavTermErr& err, CStr& sErr);
  bool ApplyOptions(const CClientVNCOptions& opt, TavTermErr& err, CStr& sErr);
  void Close(uint32_t nReason, const CStr& sReason);
  void SetCursorMode(bool bLocalCursor);

  // Painting (window thread).
  void DrawFB(const TAV_VNC::Rect& r);
  void PaintBorders(const TAV_VNC::Rect& dst, const TAV_VNC::Rect& r);
  void InvalidateFBRect(const TAV_VNC::Rect& r);
  bool ViewPointToFB(TAV_VNC::Point& p);
  // The view's size in pixels (from the window).
  void SetViewSize(int32_t w, int32_t h);
  TavVncViewScale ViewScale();

  // Input (window thread).
  void OnKeySym(uint32_t nKeySym, bool bPressed);
  void SendPointer(uint8_t nButtons, const TAV_VNC::Point& fbPoint);
  void SendClipboard(const TAV::CStringT<char16_t>& sText);

  // Queries.
  size_t SecurityTypeCount() const;
  uint32_t SecurityType(size_t i) const;
  uint32_t SelectedSecurityType() const;
  bool ReconnectAllowed() const { return m_bReconnectAllowed; }
  RemoteViewerCore* Session() { return m_pViewer.get(); }
  const CClientVNCOptions& Options() const { return m_options; }
  CClientVNCOptions& MutableOptions() { return m_options; }
  const CStr& Host() const { return m_sHost; }
  uint16_t Port() const { return m_nPort; }
  bool IsStarted();
  bool InputsAllowed() const { return m_bInputsAllowed; }
  bool ClipboardAllowed() const { return m_bClipboardAllowed; }
  TAV_VNC::Dimension FBSize();

  static CStr AuthTypeName(uint32_t nType);
  static CStr DescribePixelFormat(const PixelFormat& pf);
  static TAV::CStringT<char16_t> ToLfText(const TAV::CStringT<char16_t>& s);
  static TAV::CStringT<char16_t> ToCrLfText(const TAV::CStringT<char16_t>& s);
  static void SetViewerLogLevel(uint32_t nValue);

  // TavVncLogger.
  void print(int nLevel, const char16_t* psz) override;
  bool acceptsLevel(int nLevel) override;
  // VncAuthenticationHandler, TavVncAuthCore.
  bool getPassword(CStr& sPassword) override;
  bool getCredentials(CStr& sUser, CStr& sPassword) override;
  // ServerMessageListener.
  bool OnServerMessage(uint32_t code, TAV_VNC::RfbInputGate* in, TavTermErr& err,
                       CStr& sErr) override;
  // CoreEventsAdapter.
  void OnBell() override;
  void OnCutText(const CStr& sUtf8) override;
  void OnConnected(TAV_VNC::RfbOutputGate* out) override;
  void OnSessionReady() override;
  void OnDisconnect() override;
  void OnError(TavTermErr err, const CStr& sText) override;
  void OnFrameBufferUpdate(const FrameBuffer* fb, const TAV_VNC::Rect& r) override;
  void OnFrameBufferPropChange(const FrameBuffer* fb) override;
  // TavVncToolbarEventHandler.
  bool OnToolbarCommand(int nId) override;
  bool IsCommandEnabled(int nId) override;
  bool IsCommandAlternate(int nId) override;

  uint32_t m_nClosingReason = 0;
  CStr m_sClosingText;

 protected:
  // Writes one log line through the process log at `nLevel`.
  void Log(int nLevel, const char* pszFormat, ...);
  void StopWorkflow();
  void ApplyScale(int32_t nScale);

  CClientVNCOptions m_options;
  CStr m_sHost;
  uint16_t m_nPort = 0;
  std::atomic<bool> m_bReconnectAllowed{true};
  std::atomic<bool> m_bConnected{false}, m_bStarted{false}, m_bClosing{false};
  bool m_bNoRemoteCursor = false;
  int32_t m_nSelectedMonitor = -2;
  TAV_VNC::Dimension m_fbSize;
  PixelFormat m_fbFormat;
  bool m_bInputsAllowed = false, m_bClipboardAllowed = false;
  std::recursive_mutex m_windowLock;
  TavVncDrawing* m_pDrawing;
  TavVncViewScale m_viewScale;
  int32_t m_nViewW = 0, m_nViewH = 0;
  std::unique_ptr<RemoteViewerCore> m_pViewer;
  std::thread m_workflow;
  TavVncAppleRemoteDesktopAuthHandler m_ardHandler;
  bool m_bToolbarPinned = false;
};

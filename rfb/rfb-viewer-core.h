// rfb-viewer-core.h: `RemoteViewerCore`, the client side of one RFB
// session.
//
// The core connects, runs the version handshake, negotiates the security
// type, authenticates, reads the server's initialisation, announces its
// encodings and then reads server messages until the session ends,
// decoding every rectangle into its frame buffer. The application
// implements `CoreEventsAdapter`, registers its authentication handlers
// and vendor capabilities, and calls the send operations from its threads.
//
//   RemoteViewerCore core(&logger);
//   if (!core.connect("127.0.0.1", 5901, nullptr, err, sErr)) ...
//   core.addAuthHandler(...);          // or handler.registerCapability(&core)
//   core.start(&listener, true, err, sErr);
//   core.runProtocol(err, sErr);       // on the protocol thread; returns on failure
//   core.stop(); core.waitTermination();
//
// Threads: the protocol thread alone reads the input gate; the update
// notifier's thread calls the listener's frame-buffer operations under
// `fbLock`; any thread may send once the listener saw `OnConnected`. Each
// flag below has its own lock, held only to read or write it. Errors are
// kind 2 (authentication failed), 4 (network) and 6 (anything else);
// `protocolStage` tells an authentication failure (3) from a lost
// connection (5).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "portable/net/tav-socket.h"
#include "rfb/rfb-auth.h"
#include "rfb/rfb-caps.h"
#include "rfb/rfb-core-events.h"
#include "rfb/rfb-decoders.h"
#include "rfb/rfb-update-notifier.h"

class TcpConnection {
 public:
  explicit TcpConnection(TAV_VNC::LogWriter* log) : m_log(log) {}
  virtual ~TcpConnection();

  // Throws `Exception` "Tcp-connection already bound" the second time.
  void bind(const TAV::CStringT<char>& host, uint16_t port);
  bool connect(ICopyCallbacks* callbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Over a connected descriptor (owned from now on), for a peer reached
  // another way than by host and port.
  void attach(int fd);
  // Throw `Exception` before the connection is established.
  TAV_VNC::RfbInputGate* getInput();
  TAV_VNC::RfbOutputGate* getOutput();
  void setCallbacks(ICopyCallbacks* callbacks) { m_socket.SetCallbacks(callbacks); }
  // Called on the reading thread before a read waits for the peer
  // (`SocketStream::setBeforeWait`); set before connecting.
  void setBeforeWait(std::function<void()> f) { m_beforeWait = std::move(f); }
  void close();

 private:
  void makeGates();

  TAV::CStringT<char> m_host;
  uint16_t m_port = 0;
  vSocket m_socket;
  std::unique_ptr<TAV_VNC::SocketStream> m_stream;
  std::unique_ptr<TAV_VNC::ReadAheadInputStream> m_readAhead;
  std::unique_ptr<TAV_VNC::RfbInputGate> m_input;
  std::unique_ptr<TAV_VNC::RfbOutputGate> m_output;
  std::function<void()> m_beforeWait;
  bool m_bound = false, m_connecting = false, m_connected = false;
  TAV_VNC::LogWriter* m_log;
  TAV_VNC::LocalMutex m_lock;
};

class RemoteViewerCore : public CapabilitiesManager {
 public:
  explicit RemoteViewerCore(TAV_VNC::TavVncLogger* logger = nullptr);
  ~RemoteViewerCore() override;
  RemoteViewerCore(const RemoteViewerCore&) = delete;
  RemoteViewerCore& operator=(const RemoteViewerCore&) = delete;

  bool connect(const TAV::CStringT<char>& host, uint16_t port, ICopyCallbacks* callbacks,
               TavTermErr& err, TAV::CStringT<char>& sErr);
  // The same over a descriptor that is connected already (owned from now on).
  void connectDescriptor(int fd);
  void setSocketStopCallbacks(ICopyCallbacks* callbacks) { tcpConnection.setCallbacks(callbacks); }
  bool start(CoreEventsAdapter* adapter, bool sharedFlag, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Returns only on failure (or after `stop`), with the error. Turns an
  // `Exception` into kind 6 with its text.
  bool runProtocol(TavTermErr& err, TAV::CStringT<char>& sErr);
  void stop();
  void waitTermination();

  void setPixelFormat(const PixelFormat& pf);
  void refreshFrameBuffer();
  bool sendFbUpdateRequest(bool incremental, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool sendKeyboardEvent(bool down, uint32_t keySym, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool sendPointerEvent(uint8_t buttonMask, const TAV_VNC::Point& pos, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  bool sendCutText(const TAV::CStringT<char16_t>& text, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool sendEncodings(TavTermErr& err, TAV::CStringT<char>& sErr);
  void setPreferredEncoding(int32_t code, TavTermErr& err, TAV::CStringT<char>& sErr);
  void allowCopyRect(bool allow, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool setCompressionLevel(int level, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool setJpegQuality(int quality, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool enableCursorShapeUpdates(bool enable, TavTermErr& err, TAV::CStringT<char>& sErr);
  void ignoreCursorShapeUpdates(bool ignore);
  TAV::CStringT<char> getProtocolString() const;
  TAV::CStringT<char> getRemoteDesktopName() const { return remoteDesktopName; }

  // TavVNC vendor operations.
  bool requestMonitorList(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool readMonitorList(TAV_VNC::RfbInputGate* in, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool selectMonitor(uint32_t index, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool setBackgroundMode(uint8_t mode, TavTermErr& err, TAV::CStringT<char>& sErr);
  std::vector<TAV_VNC::Rect> getMonitors() const { return monitors; }

  // CapabilitiesManager.
  void addAuthHandler(AuthHandler* h, uint32_t code, const char* vendor, const char* name,
                      const TAV_VNC::StringStorage& desc) override;
  void addServerMsgHandler(ServerMessageListener* l, uint32_t code, const char* vendor,
                           const char* name, const TAV_VNC::StringStorage& desc) override;
  void addClientMsgCapability(uint32_t code, const char* vendor, const char* name,
                              const TAV_VNC::StringStorage& desc) override;
  void addEncoding(Decoder* d, int32_t priority, uint32_t code, const char* vendor,
                   const char* name, const TAV_VNC::StringStorage& desc) override;
  void getEnabledClientMsgCapabilities(std::vector<uint32_t>& out) override;
  void getEnabledServerMsgCapabilities(std::vector<uint32_t>& out) override;
  void getEnabledEncodingCapabilities(std::vector<uint32_t>& out) override;

  // Read by the application.
  uint32_t serverKind = 0;
  TAV_VNC::Dimension desktopSize;
  PixelFormat serverPixelFormat;
  std::atomic<int32_t> lastEncoding{0};
  uint32_t selectedSecurityType = 0;
  uint32_t preferredSecurityType = 0xFFFFFFFF;
  std::vector<uint32_t> supportedSecurityTypes;
  bool m_bTavVncServerConnected = false;
  uint32_t selectedMonitor = 0;
  uint8_t backgroundMode = 0;
  std::vector<TAV_VNC::Rect> monitors;
  std::atomic<uint32_t> protocolStage{0};

  // The picture; read it under `fbLock`.
  TAV_VNC::LocalMutex fbLock;
  FrameBuffer frameBuffer;

 private:
  bool handshake(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool negotiateSecurity(uint32_t& type, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool initTight(uint32_t& type, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool authenticate(uint32_t type, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool initialise(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool readTightServerInit(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool tavVncHandshake(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool readCapability(RfbCapabilityInfo& c, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool workingPhase(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool receiveUpdate(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool receivePseudo(int32_t code, const TAV_VNC::Rect& r, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool onCutText(bool utf8, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool checkPixelFormatChange(bool& bChanged, TavTermErr& err, TAV::CStringT<char>& sErr);
  // REQUIRES: `fbLock` held. Throws `Exception` on failure.
  void setFbProperties(const TAV_VNC::Dimension& d, const PixelFormat& pf);
  bool isConnectedNow(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool changeLevels(int32_t base, int level, bool jpeg, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV_VNC::LogWriter logWriter;
  TcpConnection tcpConnection;
  TAV_VNC::RfbInputGate* input = nullptr;
  TAV_VNC::RfbOutputGate* output = nullptr;
  CoreEventsAdapter* adapter = nullptr;
  DecoderTable decoderStore;
  FrameBuffer decodingFrameBuffer;
  FbUpdateNotifier fbUpdateNotifier;

  CapsContainer authCaps, clientMsgCaps, serverMsgCaps, encodingCaps;
  std::map<uint32_t, AuthHandler*> authHandlers;
  std::map<uint32_t, ServerMessageListener*> serverMsgHandlers;
  std::map<uint32_t, std::unique_ptr<Decoder>> encodingDecoders;
  std::map<uint32_t, int32_t> encodingPriorities;

  TAV_VNC::LocalMutex startLock;
  bool isStarted = false;
  TAV_VNC::LocalMutex connectedLock;
  bool isConnected = false;
  TAV_VNC::LocalMutex pixelFormatLock;
  bool pixelFormatChangePending = false;
  PixelFormat newPixelFormat;
  TAV_VNC::LocalMutex refreshLock;
  bool refreshRequested = false;
  TAV_VNC::LocalMutex requestLock;
  bool updateRequestAllowed = true;
  bool sharedFlag = false;
  int32_t majorVersion = 3, minorVersion = 8;
  bool tightEnabled = false;
  TAV::CStringT<char> remoteDesktopName;
  bool utf8CutTextSupported = false;
  UpdateRequestSender updateRequestSender;
};

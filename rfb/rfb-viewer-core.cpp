// rfb-viewer-core.cpp: the connection, the version handshake, the
// security negotiation and the authentication of an RFB session, and the
// capability registry.
#include "rfb/rfb-viewer-core.h"

#include <algorithm>
#include <cstring>

using TAV_VNC::AutoLock;
using TAV_VNC::Exception;
using CStr = TAV::CStringT<char>;

namespace {
bool Fail(TavTermErr& err, CStr& sErr, TavErrType kind, const char* psz) {
  err = kind;
  sErr = psz;
  return false;
}

const char* SecurityName(uint32_t t) {
  switch (t) {
    case 1: return "None";
    case 2: return "VNC";
    case 16: return "Tight";
    default: return "Unknown type";
  }
}
}  // namespace

// --- TcpConnection ----------------------------------------------------------

TcpConnection::~TcpConnection() {
  m_output.reset();
  m_input.reset();
  m_readAhead.reset();
  m_stream.reset();
}

void TcpConnection::bind(const CStr& host, uint16_t port) {
  AutoLock l(&m_lock);
  if (m_bound) throw Exception(u"Tcp-connection already bound");
  m_host = host;
  m_port = port;
  m_bound = true;
}

void TcpConnection::makeGates() {
  m_log->info(u"Initialization of socket stream and input/output gates...");
  m_stream = std::make_unique<TAV_VNC::SocketStream>(&m_socket);
  m_stream->setBeforeWait(m_beforeWait);
  m_readAhead = std::make_unique<TAV_VNC::ReadAheadInputStream>(m_stream.get());
  m_input = std::make_unique<TAV_VNC::RfbInputGate>(m_readAhead.get());
  m_output = std::make_unique<TAV_VNC::RfbOutputGate>(m_stream.get());
}

bool TcpConnection::connect(ICopyCallbacks* callbacks, TavTermErr& err, CStr& sErr) {
  AutoLock l(&m_lock);
  m_connecting = true;
  if (!m_input) {
    m_socket.Init();
    if (!m_socket.ConnectSockWithRetry(m_host, "", m_port, "", false, false, 0, 1, 0, 0, 0,
                                       callbacks, err, sErr)) {
      m_connecting = false;
      return false;
    }
    makeGates();
  }
  m_connecting = false;
  m_connected = true;
  return true;
}

void TcpConnection::attach(int fd) {
  AutoLock l(&m_lock);
  m_socket.Init();
  m_socket.AttachToSocket(fd, nullptr, 0, 0);
  m_host = "descriptor";
  m_port = 1;
  m_bound = true;
  makeGates();
  m_connected = true;
}

TAV_VNC::RfbInputGate* TcpConnection::getInput() {
  AutoLock l(&m_lock);
  if (!m_input) throw Exception(u"Connecting has not been established");
  return m_input.get();
}

TAV_VNC::RfbOutputGate* TcpConnection::getOutput() {
  AutoLock l(&m_lock);
  if (!m_output) throw Exception(u"Connection has not been established");
  return m_output.get();
}

void TcpConnection::close() {
  AutoLock l(&m_lock);
  if (!m_host.IsEmpty() && m_port != 0 && m_stream) m_stream->close();
  m_bound = m_connecting = m_connected = false;
}

// --- construction and lifecycle ---------------------------------------------

RemoteViewerCore::RemoteViewerCore(TAV_VNC::TavVncLogger* logger)
    : logWriter(logger),
      tcpConnection(&logWriter),
      decoderStore(&logWriter),
      fbUpdateNotifier(&frameBuffer, &fbLock, &logWriter),
      updateRequestSender(&fbLock, &frameBuffer, &logWriter) {
  decoderStore.add(new RawDecoder(&logWriter), 0);
  decoderStore.add(new CopyRectDecoder(&logWriter), 10);
  decoderStore.add(new RreDecoder(&logWriter), 1);
  decoderStore.add(new HexTileDecoder(&logWriter), 4);
  decoderStore.add(new TightDecoder(&logWriter), 9);
  decoderStore.add(new ZrleDecoder(&logWriter), 9);
  decoderStore.add(new DesktopSizeDecoder(&logWriter), -1);
  decoderStore.add(new LastRectDecoder(&logWriter), -1);
  decoderStore.add(new PointerPosDecoder(&logWriter), -1);
  decoderStore.add(new RichCursorDecoder(&logWriter), -1);
  // What the decoders drew is shown before the protocol thread waits for
  // more of the server's data.
  tcpConnection.setBeforeWait([this] { fbUpdateNotifier.flushBatch(); });
  clientMsgCaps.add(0xFC000200, "TGHT", "UTF8CUTC", TAV_VNC::StringStorage(u"UTF-8 clipboard"));
  clientMsgCaps.add(0xFC000201, "TGHT", "UTF8CUTE",
                    TAV_VNC::StringStorage(u"enable UTF-8 clipboard"));
}

RemoteViewerCore::~RemoteViewerCore() {
  stop();
  waitTermination();
}

bool RemoteViewerCore::connect(const CStr& host, uint16_t port, ICopyCallbacks* callbacks,
                               TavTermErr& err, CStr& sErr) {
  logWriter.info(u"Protocol stage is \"Connection establishing\".");
  try {
    tcpConnection.bind(host, port);
  } catch (const Exception& e) {
    err = TavTErr_Failure;
    sErr = e.getMessageUtf8();
    return false;
  }
  if (!tcpConnection.connect(callbacks, err, sErr)) return false;
  input = tcpConnection.getInput();
  output = tcpConnection.getOutput();
  updateRequestSender.setOutput(output);
  logWriter.info(u"Connection is established");
  return true;
}

void RemoteViewerCore::connectDescriptor(int fd) {
  tcpConnection.attach(fd);
  input = tcpConnection.getInput();
  output = tcpConnection.getOutput();
  updateRequestSender.setOutput(output);
}

bool RemoteViewerCore::start(CoreEventsAdapter* a, bool shared, TavTermErr& err, CStr& sErr) {
  logWriter.info(u"Starting remote viewer core...");
  if (!a) return Fail(err, sErr, TavTErr_Failure, "empty adapter");
  {
    AutoLock l(&startLock);
    if (isStarted) return Fail(err, sErr, TavTErr_Failure, "Remote viewer core is already started");
    isStarted = true;
  }
  sharedFlag = shared;
  adapter = a;
  fbUpdateNotifier.setAdapter(a);
  fbUpdateNotifier.resume();
  updateRequestSender.resume();
  return true;
}

void RemoteViewerCore::stop() {
  updateRequestSender.terminate();
  tcpConnection.close();
  fbUpdateNotifier.terminate();
  {
    AutoLock l(&startLock);
    isStarted = false;
  }
  AutoLock l(&connectedLock);
  isConnected = false;
}

void RemoteViewerCore::waitTermination() {
  updateRequestSender.wait();
  fbUpdateNotifier.wait();
  tcpConnection.close();
}

CStr RemoteViewerCore::getProtocolString() const {
  CStr s;
  s.Format("RFB %03d.%03d\n", majorVersion, minorVersion);
  return s;
}

bool RemoteViewerCore::runProtocol(TavTermErr& err, CStr& sErr) {
  try {
    if (!input || !output) return Fail(err, sErr, TavTErr_Failure, "Connection has not been established");
    protocolStage = 1;
    if (!handshake(err, sErr)) return false;
    protocolStage = 2;
    uint32_t type = 0;
    if (!negotiateSecurity(type, err, sErr)) return false;
    protocolStage = 3;
    if (!authenticate(type, err, sErr)) return false;
    if (!initialise(err, sErr)) return false;
    return workingPhase(err, sErr);
  } catch (const Exception& e) {
    err = TavTErr_Failure;
    sErr = e.getMessageUtf8();
    return false;
  }
}

// --- handshake, security, authentication ------------------------------------

bool RemoteViewerCore::handshake(TavTermErr& err, CStr& sErr) {
  char v[13] = {};
  if (!input->readFully(v, 12, err, sErr)) return false;
  tightEnabled = false;
  auto digits = [&](int at) {
    return isdigit(uint8_t(v[at])) && isdigit(uint8_t(v[at + 1])) && isdigit(uint8_t(v[at + 2]));
  };
  const bool bForm = memcmp(v, "RFB ", 4) == 0 && digits(4) && v[7] == '.' && digits(8) && v[11] == '\n';
  const int major = bForm ? atoi(CStr(v + 4, 3)) : 0;
  const int minor = bForm ? atoi(CStr(v + 8, 3)) : 0;
  if (!bForm || major < 3 || (major == 3 && minor < 3)) {
    CStr shown(v, 11);
    err = TavTErr_Failure;
    sErr.Format("Unsupported protocol: %s", static_cast<const char*>(shown));
    return false;
  }
  majorVersion = 3;
  if (major > 3) minorVersion = 8;
  else minorVersion = minor >= 8 ? 8 : minor == 7 ? 7 : 3;
  logWriter.info(u"Server sent protocol version: %.11S", v);
  return output->writeFully("RFB 003.803\n", 12, err, sErr) && output->flush(err, sErr);
}

bool RemoteViewerCore::negotiateSecurity(uint32_t& type, TavTermErr& err, CStr& sErr) {
  logWriter.info(u"Negotiating security type...");
  std::vector<uint32_t> offered;
  if (minorVersion >= 7) {
    uint8_t n;
    if (!input->readUInt8(n, err, sErr)) return false;
    for (int i = 0; i < n; ++i) {
      uint8_t t;
      if (!input->readUInt8(t, err, sErr)) return false;
      offered.push_back(t);
    }
  } else {
    uint32_t t;
    if (!input->readUInt32(t, err, sErr)) return false;
    if (t) offered.push_back(t);
  }
  logWriter.info(u"List of security type is read");
  if (offered.empty()) {
    logWriter.error(u"Error in negotiate about of security: only security type is 0");
    type = 0;
    return true;
  }
  supportedSecurityTypes.clear();
  bool bApple = false;
  for (uint32_t t : offered) {
    if (authHandlers.count(t)) supportedSecurityTypes.push_back(t);
    if (t >= 30 && t <= 36) bApple = true;
  }
  if (bApple) {
    serverKind = 2;
    if (preferredSecurityType == 0xFFFFFFFF) preferredSecurityType = 30;
  }
  logWriter.info(u"Selecting auth-handler");
  auto has = [&](uint32_t t) { return std::find(offered.begin(), offered.end(), t) != offered.end(); };
  type = 0xFFFFFFFF;
  if (has(16)) {
    type = 16;
  } else if (preferredSecurityType != 0xFFFFFFFF && authHandlers.count(preferredSecurityType) &&
             has(preferredSecurityType)) {
    type = preferredSecurityType;
  } else {
    for (uint32_t t : offered)
      if (authHandlers.count(t) || t == 1) {
        type = t;
        break;
      }
  }
  if (type == 0xFFFFFFFF) {
    err = TavTErr_Failure;
    sErr = "No security types supported:";
    for (uint32_t t : offered) sErr.AppendFormat(" (%d)", int(t));
    return false;
  }
  logWriter.info(u"Security type is selected: %d", int(type));
  if (type == 16) return initTight(type, err, sErr);
  if (minorVersion >= 7)
    return output->writeUInt8(uint8_t(type), err, sErr) && output->flush(err, sErr);
  return true;
}

bool RemoteViewerCore::readCapability(RfbCapabilityInfo& c, TavTermErr& err, CStr& sErr) {
  if (!input->readUInt32(c.code, err, sErr) || !input->readFully(c.vendorSignature, 4, err, sErr) ||
      !input->readFully(c.nameSignature, 8, err, sErr))
    return false;
  const CStr vendor(c.vendorSignature, 4), name(c.nameSignature, 8);
  logWriter.detail(u"code: 0x%X, vendor: %S, signature: %S", c.code, static_cast<const char*>(vendor),
                   static_cast<const char*>(name));
  return true;
}

bool RemoteViewerCore::initTight(uint32_t& type, TavTermErr& err, CStr& sErr) {
  logWriter.info(u"Tight capabilities is enable");
  tightEnabled = true;
  if (!output->writeUInt8(16, err, sErr) || !output->flush(err, sErr)) return false;
  logWriter.info(u"Initialization of tight-tunneling...");
  uint32_t n;
  if (!input->readUInt32(n, err, sErr)) return false;
  bool bAcceptable = false;
  for (uint32_t i = 0; i < n; ++i) {
    RfbCapabilityInfo c;
    if (!readCapability(c, err, sErr)) return false;
    if (c.code == 0 || (!memcmp(c.vendorSignature, "SICR", 4) && !memcmp(c.nameSignature, "SCHANNEL", 8)))
      bAcceptable = true;
  }
  if (n > 0) {
    if (!bAcceptable) {
      logWriter.critical(u"Viewer support only default tunneling tight-authentication");
      return Fail(err, sErr, TavTErr_Failure, "Viewer support only default tunneling tight-authentication");
    }
    if (!output->writeUInt32(0, err, sErr) || !output->flush(err, sErr)) return false;
  }
  logWriter.info(u"Tunneling is init");
  logWriter.info(u"Initialization of tight-authentication...");
  if (!input->readUInt32(n, err, sErr)) return false;
  logWriter.info(u"Number of auth-types is %d", int(n));
  if (n == 0) {
    type = 1;
    return true;
  }
  logWriter.info(u"Reading authentication capability...");
  for (uint32_t i = 0; i < n; ++i) {
    RfbCapabilityInfo c;
    if (!readCapability(c, err, sErr)) return false;
    authCaps.enable(c);
  }
  logWriter.info(u"Authentication capability is read");
  logWriter.info(u"Select authentication capability");
  if (authCaps.getEnabledCount() == 0)
    return Fail(err, sErr, TavTErr_Failure,
                "No security types supported. Server sent security types, but we do not support any of their.");
  type = authCaps.getEnabledCode(0);
  logWriter.info(u"Selected type of authentication: %d", int(type));
  if (!output->writeUInt32(type, err, sErr) || !output->flush(err, sErr)) return false;
  logWriter.info(u"Tight authentication is init");
  return true;
}

bool RemoteViewerCore::authenticate(uint32_t type, TavTermErr& err, CStr& sErr) {
  selectedSecurityType = type;
  logWriter.info(u"Authentication type accepted: %S (%d)", SecurityName(type), int(type));
  if (type == 0) {
    logWriter.warning(u"Authentication failure");
    return Fail(err, sErr, TavTErr_Refused, "Authentication failure");
  }
  logWriter.info(u"Authentication...");
  auto it = authHandlers.find(type);
  if (it != authHandlers.end()) {
    if (!it->second->authenticate(input, output, err, sErr)) return false;
  } else if (type != 1) {
    err = TavTErr_Refused;
    sErr.Format("Isn't exist authentication handler for selected security type %d", int(type));
    return false;
  }
  if (type == 1 && minorVersion < 8) return true;
  uint32_t result;
  if (!input->readUInt32(result, err, sErr)) {
    if (err == TavTErr_Network) err = TavTErr_Refused;
    return false;
  }
  logWriter.info(u"Auth result is %d", int(result));
  if (result != 0) {
    logWriter.warning(u"Authentication failure");
    return Fail(err, sErr, TavTErr_Refused, "Authentication failure");
  }
  return true;
}

// --- capabilities -----------------------------------------------------------

void RemoteViewerCore::addAuthHandler(AuthHandler* h, uint32_t code, const char* vendor,
                                      const char* name, const TAV_VNC::StringStorage& desc) {
  authCaps.add(code, vendor, name, desc);
  authHandlers[code] = h;
}

void RemoteViewerCore::addServerMsgHandler(ServerMessageListener* l, uint32_t code,
                                           const char* vendor, const char* name,
                                           const TAV_VNC::StringStorage& desc) {
  serverMsgCaps.add(code, vendor, name, desc);
  serverMsgHandlers[code] = l;
}

void RemoteViewerCore::addClientMsgCapability(uint32_t code, const char* vendor, const char* name,
                                              const TAV_VNC::StringStorage& desc) {
  clientMsgCaps.add(code, vendor, name, desc);
}

void RemoteViewerCore::addEncoding(Decoder* d, int32_t priority, uint32_t code, const char* vendor,
                                   const char* name, const TAV_VNC::StringStorage& desc) {
  encodingCaps.add(code, vendor, name, desc);
  encodingDecoders[code].reset(d);
  encodingPriorities[code] = priority;
}

void RemoteViewerCore::getEnabledClientMsgCapabilities(std::vector<uint32_t>& out) {
  clientMsgCaps.getEnabledCodes(out);
}
void RemoteViewerCore::getEnabledServerMsgCapabilities(std::vector<uint32_t>& out) {
  serverMsgCaps.getEnabledCodes(out);
}
void RemoteViewerCore::getEnabledEncodingCapabilities(std::vector<uint32_t>& out) {
  encodingCaps.getEnabledCodes(out);
}

// rfb-working-phase.cpp: initialisation, the server message loop,
// framebuffer updates, pixel-format changes, update requests, the client's
// send operations and the vendor extensions of `RemoteViewerCore`.
//
// Bounds: every rectangle of an update must lie inside the frame buffer
// before a decoder sees it, a rich cursor is at most what its 16-bit size
// announces and must fit the message's pixel bytes, and text bodies (cut
// texts, the desktop name) are read as they arrive, never allocated from
// the announced length ahead of the bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "portable/core/tav-codepage.h"
#include "rfb/rfb-client-messages.h"
#include "rfb/rfb-viewer-core.h"

using TAV_VNC::AutoLock;
using TAV_VNC::Exception;
using TAV_VNC::Rect;
using CStr = TAV::CStringT<char>;

namespace {
bool Fail(TavTermErr& err, CStr& sErr, const char* psz) {
  err = TavTErr_Failure;
  sErr = psz;
  return false;
}

// Reads `n` bytes into `out` in pieces, so that a length the peer
// announces claims no memory its bytes have not filled.
bool ReadBody(TAV_VNC::RfbInputGate* in, uint64_t n, std::vector<uint8_t>& out, TavTermErr& err,
              CStr& sErr) {
  out.clear();
  uint8_t chunk[65536];
  while (n) {
    const uint64_t c = std::min<uint64_t>(n, sizeof(chunk));
    if (!in->readFully(chunk, c, err, sErr)) return false;
    out.insert(out.end(), chunk, chunk + c);
    n -= c;
  }
  return true;
}

// The largest width or height of a remote desktop.
constexpr int32_t kMaxDesktopSide = 16384;

CStr FormatPixelFormat(const PixelFormat& f) {
  CStr s;
  s.Format("[bits-per-pixel: %d, depth: %d, big-endian-flag: %d, true-color-flag: is set, red-max: %d, "
           "green-max: %d, blue-max: %d, red-shift: %d, green-shift: %d, blue-shift: %d]",
           f.bitsPerPixel, f.depth, int(f.bigEndian), f.redMax, f.greenMax, f.blueMax, f.redShift,
           f.greenShift, f.blueShift);
  return s;
}
}  // namespace

void RemoteViewerCore::setFbProperties(const TAV_VNC::Dimension& d, const PixelFormat& pf) {
  logWriter.info(u"Setting frame buffer properties...");
  logWriter.info(u"Frame buffer dimension: (%d, %d)", d.width, d.height);
  const CStr sPf = FormatPixelFormat(pf);
  logWriter.info(u"Frame buffer pixel format: %S", static_cast<const char*>(sPf));
  // The server chooses the size: one beyond any screen is refused before
  // two buffers of it are allocated and cleared.
  bool bOk = (pf.bitsPerPixel == 8 || pf.bitsPerPixel == 16 || pf.bitsPerPixel == 32) &&
             d.width >= 0 && d.height >= 0 && d.width <= kMaxDesktopSide && d.height <= kMaxDesktopSide;
  try {
    bOk = bOk && frameBuffer.setProperties(d, pf) && decodingFrameBuffer.setProperties(d, pf);
  } catch (const std::bad_alloc&) {
    bOk = false;
  }
  if (!bOk)
    throw Exception(u"Failed to set property frame buffer. Dimension: (%d, %d), Pixel format: %S",
                    d.width, d.height, static_cast<const char*>(sPf));
  frameBuffer.fillWithColor(0, 0, 0);
  decodingFrameBuffer.fillWithColor(0, 0, 0);
  refreshFrameBuffer();
  fbUpdateNotifier.onPropertiesChange();
  logWriter.info(u"Frame buffer properties set");
}

bool RemoteViewerCore::initialise(TavTermErr& err, CStr& sErr) {
  logWriter.info(u"Protocol stage is \"Is connected\".");
  adapter->OnConnected(output);
  {
    AutoLock l(&connectedLock);
    isConnected = true;
  }
  protocolStage = 4;
  logWriter.info(sharedFlag ? u"Setting share flag in on..." : u"Setting share flag is off...");
  if (!output->writeUInt8(sharedFlag ? 1 : 0, err, sErr) || !output->flush(err, sErr)) return false;
  logWriter.info(u"Shared flag is set");
  uint16_t w, h, rm, gm, bm;
  uint8_t bpp, depth, be, tc, rs, gs, bs, pad[3];
  if (!input->readUInt16(w, err, sErr) || !input->readUInt16(h, err, sErr) ||
      !input->readUInt8(bpp, err, sErr) || !input->readUInt8(depth, err, sErr) ||
      !input->readUInt8(be, err, sErr) || !input->readUInt8(tc, err, sErr) ||
      !input->readUInt16(rm, err, sErr) || !input->readUInt16(gm, err, sErr) ||
      !input->readUInt16(bm, err, sErr) || !input->readUInt8(rs, err, sErr) ||
      !input->readUInt8(gs, err, sErr) || !input->readUInt8(bs, err, sErr) ||
      !input->readFully(pad, 3, err, sErr))
    return false;
  if (tc == 0) logWriter.critical(u"Not supported palette. Flag \"True colour\" is not set.");
  desktopSize = TAV_VNC::Dimension(w, h);
  serverPixelFormat = PixelFormat();
  serverPixelFormat.bitsPerPixel = bpp;
  serverPixelFormat.depth = depth;
  serverPixelFormat.bigEndian = be != 0;
  serverPixelFormat.redMax = rm;
  serverPixelFormat.greenMax = gm;
  serverPixelFormat.blueMax = bm;
  serverPixelFormat.redShift = rs;
  serverPixelFormat.greenShift = gs;
  serverPixelFormat.blueShift = bs;
  uint32_t nName;
  std::vector<uint8_t> name;
  if (!input->readUInt32(nName, err, sErr) || !ReadBody(input, nName, name, err, sErr)) return false;
  const size_t nZero = size_t(std::find(name.begin(), name.end(), 0) - name.begin());
  remoteDesktopName = CStr(reinterpret_cast<const char*>(name.data()), int(nZero));
  logWriter.message(u"Server remote name: %S", static_cast<const char*>(remoteDesktopName));
  if (tightEnabled) {
    logWriter.info(u"Reading tight capabilities");
    if (!readTightServerInit(err, sErr)) return false;
  }
  AutoLock l(&fbLock);
  setFbProperties(desktopSize, serverPixelFormat);
  return true;
}

bool RemoteViewerCore::readTightServerInit(TavTermErr& err, CStr& sErr) {
  uint16_t nServer, nClient, nEnc, pad;
  if (!input->readUInt16(nServer, err, sErr) || !input->readUInt16(nClient, err, sErr) ||
      !input->readUInt16(nEnc, err, sErr) || !input->readUInt16(pad, err, sErr))
    return false;
  RfbCapabilityInfo c;
  logWriter.info(u"Server message types (capability):");
  for (int i = 0; i < nServer; ++i) {
    if (!readCapability(c, err, sErr)) return false;
    serverMsgCaps.enable(c);
  }
  logWriter.info(u"Client message types (capability):");
  for (int i = 0; i < nClient; ++i) {
    if (!readCapability(c, err, sErr)) return false;
    clientMsgCaps.enable(c);
  }
  logWriter.info(u"Encodings (capability):");
  for (int i = 0; i < nEnc; ++i) {
    if (!readCapability(c, err, sErr)) return false;
    if (encodingCaps.enable(c)) {
      auto it = encodingDecoders.find(c.code);
      if (it != encodingDecoders.end() && it->second)
        decoderStore.add(it->second.release(), encodingPriorities[c.code]);
    }
  }
  m_bTavVncServerConnected = serverMsgCaps.isEnabled(0xFC000410) && clientMsgCaps.isEnabled(0xFC000450) &&
                             clientMsgCaps.isEnabled(0xFC000451);
  if (!m_bTavVncServerConnected) return true;
  logWriter.warning(u"TavVNC server is detected");
  if (!tavVncHandshake(err, sErr)) return false;
  if (serverMsgCaps.isEnabled(0xFC001001)) return setBackgroundMode(backgroundMode, err, sErr);
  return true;
}

bool RemoteViewerCore::tavVncHandshake(TavTermErr& err, CStr& sErr) {
  serverKind = 1;
  uint32_t code;
  uint16_t version;
  if (!input->readUInt32(code, err, sErr)) return false;
  if (code != 0xFC000400) {
    err = TavTErr_Failure;
    sErr.Format("Wrong TavVncMessageHandler request: %u", code);
    return false;
  }
  if (!input->readUInt16(version, err, sErr)) return false;
  if (version >= 2) return Fail(err, sErr, "Server uses new version, please update your client");
  if (version == 0) return Fail(err, sErr, "Client uses new version, please update your server");
  if (!input->readUInt32(code, err, sErr)) return false;
  if (code != 0xFC000450) {
    err = TavTErr_Failure;
    sErr.Format("Wrong message sequence: %u", code);
    return false;
  }
  if (!readMonitorList(input, err, sErr)) return false;
  for (const Rect& m : monitors)
    logWriter.info(u"Monitor pos: rect={LT(%d, %d) RB(%d, %d) [%d x %d]}", m.left, m.top, m.right,
                   m.bottom, int(m.getWidth()), int(m.getHeight()));
  {
    AutoLock l(output);
    if (!output->writeUInt32(0xFC000400, err, sErr) || !output->writeUInt16(1, err, sErr)) return false;
  }
  return selectMonitor(selectedMonitor, err, sErr);
}

bool RemoteViewerCore::readMonitorList(TAV_VNC::RfbInputGate* in, TavTermErr& err, CStr& sErr) {
  monitors.clear();
  uint16_t n;
  if (!in->readUInt16(n, err, sErr)) return false;
  Rect bound;
  for (int i = 0; i < n; ++i) {
    int32_t l, t, r, b;
    if (!in->readInt32(l, err, sErr) || !in->readInt32(t, err, sErr) || !in->readInt32(r, err, sErr) ||
        !in->readInt32(b, err, sErr))
      return false;
    const Rect m(l, t, r, b);
    bound = i == 0 ? m
                   : Rect(std::min(bound.left, l), std::min(bound.top, t), std::max(bound.right, r),
                          std::max(bound.bottom, b));
    monitors.push_back(m);
  }
  // The frame buffer takes this size; a size beyond 16 bits is no screen.
  const int64_t w = bound.getWidth(), h = bound.getHeight();
  if (w < 0 || h < 0 || w > 65535 || h > 65535) return Fail(err, sErr, "Wrong monitor list");
  desktopSize = TAV_VNC::Dimension(int32_t(w), int32_t(h));
  return true;
}

bool RemoteViewerCore::isConnectedNow(TavTermErr& err, CStr& sErr) {
  AutoLock l(&connectedLock);
  if (!isConnected) return Fail(err, sErr, "Connection is not established");
  return true;
}

bool RemoteViewerCore::selectMonitor(uint32_t index, TavTermErr& err, CStr& sErr) {
  if (!isConnectedNow(err, sErr)) return false;
  if (!m_bTavVncServerConnected)
    TavAssertFailedLine("RemoteViewerCore", __LINE__, 0, "m_bTavVncServerConnected", 0);
  selectedMonitor = index;
  AutoLock l(output);
  return output->writeUInt32(0xFC000451, err, sErr) && output->writeUInt16(uint16_t(index), err, sErr) &&
         output->flush(err, sErr);
}

bool RemoteViewerCore::requestMonitorList(TavTermErr& err, CStr& sErr) {
  if (!m_bTavVncServerConnected)
    TavAssertFailedLine("RemoteViewerCore", __LINE__, 0, "m_bTavVncServerConnected", 0);
  AutoLock l(output);
  return output->writeUInt32(0xFC000450, err, sErr) && output->flush(err, sErr);
}

bool RemoteViewerCore::setBackgroundMode(uint8_t mode, TavTermErr& err, CStr& sErr) {
  if (!isConnectedNow(err, sErr)) return false;
  if (!m_bTavVncServerConnected || !serverMsgCaps.isEnabled(0xFC001001))
    return Fail(err, sErr, "Unsupported method");
  backgroundMode = mode;
  AutoLock l(output);
  return output->writeUInt32(0xFC000452, err, sErr) && output->writeUInt8(mode, err, sErr) &&
         output->flush(err, sErr);
}

bool RemoteViewerCore::workingPhase(TavTermErr& err, CStr& sErr) {
  logWriter.info(u"Protocol stage is \"Encoding select\".");
  if (!sendEncodings(err, sErr)) return false;
  utf8CutTextSupported = clientMsgCaps.isEnabled(0xFC000200);
  logWriter.info(utf8CutTextSupported
                     ? u"Server supports Utf8 Clipboard recieving."
                     : u"Server does not support Utf8 Clipboard recieving, ClientCutTextUtf8 messages disabled.");
  if (clientMsgCaps.isEnabled(0xFC000201)) {
    logWriter.info(u"Sending EnableCutTextUtf8 message.");
    AutoLock l(output);
    if (!output->writeUInt32(0xFC000201, err, sErr) || !output->flush(err, sErr)) return false;
  }
  adapter->OnSessionReady();
  logWriter.info(u"Protocol stage is \"Working phase\".");
  protocolStage = 5;
  if (!sendFbUpdateRequest(false, err, sErr)) return false;
  for (;;) {
    uint8_t b;
    if (!input->readUInt8(b, err, sErr)) return false;
    uint32_t type = b;
    if (b == 0xFC) {
      uint8_t rest[3];
      if (!input->readFully(rest, 3, err, sErr)) return false;
      type = 0xFC000000u | uint32_t(rest[0]) << 16 | uint32_t(rest[1]) << 8 | rest[2];
    }
    bool ok = true;
    if (type == 0) {
      logWriter.detail(u"Received message: FB_UPDATE");
      ok = receiveUpdate(err, sErr);
    } else if (type == 1) {
      logWriter.detail(u"Received message: SET_COLOR_MAP_ENTRIES");
      uint8_t pad;
      uint16_t first, n, v;
      ok = input->readUInt8(pad, err, sErr) && input->readUInt16(first, err, sErr) &&
           input->readUInt16(n, err, sErr);
      for (uint32_t i = 0; ok && i < uint32_t(n) * 3; ++i) ok = input->readUInt16(v, err, sErr);
    } else if (type == 2) {
      logWriter.detail(u"Received message: BELL");
      logWriter.detail(u"Bell");
      adapter->OnBell();
    } else if (type == 3) {
      logWriter.detail(u"Received message: SERVER_CUT_TEXT");
      uint8_t pad[3];
      ok = input->readFully(pad, 3, err, sErr) && onCutText(false, err, sErr);
    } else if (type == 0xFC000200) {
      logWriter.detail(u"Received message: SERVER_CUT_TEXT_UTF8");
      ok = onCutText(true, err, sErr);
    } else {
      logWriter.detail(u"VNC message 0x%X transmit to capability handler", type);
      auto it = serverMsgHandlers.find(type);
      if (it == serverMsgHandlers.end() || !it->second) {
        err = TavTErr_Failure;
        sErr.Format("VNC message 0x%X is not supported", type);
        return false;
      }
      ok = it->second->OnServerMessage(type, input, err, sErr);
    }
    if (!ok) return false;
  }
}

bool RemoteViewerCore::onCutText(bool utf8, TavTermErr& err, CStr& sErr) {
  uint32_t n;
  std::vector<uint8_t> body;
  if (!input->readUInt32(n, err, sErr) || !ReadBody(input, n, body, err, sErr)) return false;
  CStr text(reinterpret_cast<const char*>(body.data()), int(body.size()));
  logWriter.detail(u"Cut text: %S", static_cast<const char*>(text));
  if (!utf8) {
    // The standard message carries ISO 8859-1; a server that sends UTF-8
    // there is taken at its word when the bytes are valid UTF-8.
    TAV::CStringT<char16_t> wide;
    CStr sConv;
    if (!GfCodePageToUnicode(text, 0, false, wide, sConv)) {
      wide.Empty();
      for (uint8_t b : body) wide += char16_t(b);
    }
    text = GfUnicodeToCodePage(wide, 0);
  }
  adapter->OnCutText(text);
  return true;
}

bool RemoteViewerCore::receiveUpdate(TavTermErr& err, CStr& sErr) {
  // The listener is told about the message's rectangles together at its end
  // (or earlier, before a wait for the server), not woken for each.
  FbUpdateBatch batch(&fbUpdateNotifier);
  uint8_t pad;
  uint16_t n;
  if (!input->readUInt8(pad, err, sErr) || !input->readUInt16(n, err, sErr)) return false;
  logWriter.detail(u"number of rectangles: %d", n);
  for (int i = 0; i < n; ++i) {
    logWriter.detail(u"Receiving rectangle #%d...", i);
    uint16_t x, y, w, h;
    int32_t code;
    if (!input->readUInt16(x, err, sErr) || !input->readUInt16(y, err, sErr) ||
        !input->readUInt16(w, err, sErr) || !input->readUInt16(h, err, sErr) ||
        !input->readInt32(code, err, sErr))
      return false;
    const Rect r(x, y, int32_t(x) + w, int32_t(y) + h);
    logWriter.detail(u"Rectangle: (%d, %d), (%d, %d). Type is %d", r.left, r.top, r.right, r.bottom, code);
    if (code == kEncLastRect) break;
    lastEncoding = code;
    if (IsPseudoEncoding(code)) {
      logWriter.detail(u"It's pseudo encoding");
      if (!receivePseudo(code, r, err, sErr)) return false;
      continue;
    }
    bool bInside;
    {
      AutoLock l(&fbLock);
      bInside = frameBuffer.containsRect(r);
    }
    if (!bInside) return Fail(err, sErr, "Error in protocol: incorrect size of rectangle");
    auto* d = dynamic_cast<DecoderOfRectangle*>(decoderStore.get(code));
    if (!d) {
      err = TavTErr_Failure;
      sErr.Format("Decoder \"%d\" isn't exist", code);
      return false;
    }
    if (!d->process(input, &frameBuffer, &decodingFrameBuffer, r, &fbLock, &fbUpdateNotifier, err, sErr))
      return false;
  }
  {
    AutoLock l(&requestLock);
    updateRequestAllowed = true;
  }
  logWriter.detail(u"Sending of frame buffer update request...");
  return sendFbUpdateRequest(true, err, sErr);
}

bool RemoteViewerCore::receivePseudo(int32_t code, const Rect& r, TavTermErr& err, CStr& sErr) {
  if (code == kEncRichCursor) {
    logWriter.detail(u"New rich cursor");
    uint32_t bpp;
    {
      AutoLock l(&fbLock);
      bpp = frameBuffer.getBytesPerPixel();
    }
    const uint64_t w = uint64_t(r.getWidth()), h = uint64_t(r.getHeight());
    std::vector<uint8_t> pixels, mask;
    if (!ReadBody(input, w * h * bpp, pixels, err, sErr) || !ReadBody(input, (w + 7) / 8 * h, mask, err, sErr))
      return false;
    logWriter.detail(u"Setting new rich cursor...");
    fbUpdateNotifier.setNewCursor(TAV_VNC::Point{r.left, r.top}, uint16_t(w), uint16_t(h), pixels, mask);
    return true;
  }
  if (code == kEncPointerPos) {
    logWriter.detail(u"Updating pointer position: [%d, %d]", r.left, r.top);
    fbUpdateNotifier.updatePointerPos(TAV_VNC::Point{r.left, r.top});
    return true;
  }
  if (code == kEncDesktopSize) {
    logWriter.info(u"Changed size of desktop");
    AutoLock l(&fbLock);
    setFbProperties(TAV_VNC::Dimension(int32_t(r.getWidth()), int32_t(r.getHeight())),
                    frameBuffer.getPixelFormat());
    return true;
  }
  err = TavTErr_Failure;
  sErr.Format("Pseudo encoding %d is not supported", code);
  return false;
}

void RemoteViewerCore::setPixelFormat(const PixelFormat& pf) {
  logWriter.detail(u"Pixel format will changed");
  AutoLock l(&pixelFormatLock);
  newPixelFormat = pf;
  pixelFormatChangePending = true;
}

bool RemoteViewerCore::checkPixelFormatChange(bool& bChanged, TavTermErr& err, CStr& sErr) {
  bChanged = false;
  logWriter.detail(u"Check pixel format change...");
  PixelFormat pf;
  {
    AutoLock l(&pixelFormatLock);
    if (!pixelFormatChangePending) return true;
    pixelFormatChangePending = false;
    pf = newPixelFormat;
  }
  if (pf.bitsPerPixel != 8 && pf.bitsPerPixel != 16 && pf.bitsPerPixel != 32)
    return Fail(err, sErr, "Only 8, 16 or 32 bits per pixel supported");
  {
    AutoLock l(&fbLock);
    if (pf == frameBuffer.getPixelFormat()) return true;
    if (frameBuffer.getBuffer()) setFbProperties(frameBuffer.getDimension(), pf);
  }
  RfbSetPixelFormatClientMessage msg(pf);
  if (!msg.send(output, err, sErr)) return false;
  bChanged = true;
  return true;
}

void RemoteViewerCore::refreshFrameBuffer() {
  logWriter.detail(u"Frame buffer will refreshed");
  AutoLock l(&refreshLock);
  refreshRequested = true;
}

bool RemoteViewerCore::sendFbUpdateRequest(bool incremental, TavTermErr& err, CStr& sErr) {
  {
    AutoLock l(&requestLock);
    const bool bAllowed = updateRequestAllowed;
    updateRequestAllowed = false;
    if (!bAllowed) return true;
  }
  bool bFormat;
  if (!checkPixelFormatChange(bFormat, err, sErr)) return false;
  bool bRefresh;
  {
    AutoLock l(&refreshLock);
    bRefresh = refreshRequested;
    refreshRequested = false;
  }
  if (!bRefresh && !bFormat && updateRequestSender.getPeriod() > 0) {
    updateRequestSender.request();
    return true;
  }
  const bool bIncremental = incremental && !bRefresh && !bFormat;
  TAV_VNC::Dimension d;
  {
    AutoLock l(&fbLock);
    d = frameBuffer.getDimension();
  }
  logWriter.detail(bIncremental ? u"Sending frame buffer incremental update request [%dx%d]..."
                                : u"Sending frame buffer full update request [%dx%d]...",
                   d.width, d.height);
  RfbFramebufferUpdateRequestClientMessage msg(bIncremental, Rect(0, 0, d.width, d.height));
  if (!msg.send(output, err, sErr)) return false;
  logWriter.detail(u"Frame buffer update request is sent");
  return true;
}

// --- the application's send operations ---------------------------------------

bool RemoteViewerCore::sendKeyboardEvent(bool down, uint32_t keySym, TavTermErr& err, CStr& sErr) {
  if (!isConnectedNow(err, sErr)) return false;
  if (logWriter.isDetailEnabled()) {
    if (keySym >= 32 && keySym <= 127)
      logWriter.detail(u"Sending key event: %d, '%c'", int(down), char16_t(keySym));
    else
      logWriter.detail(u"Sending key event: %d, 0x%X", int(down), keySym);
  }
  RfbKeyEventClientMessage msg(down, keySym);
  return msg.send(output, err, sErr);
}

bool RemoteViewerCore::sendPointerEvent(uint8_t mask, const TAV_VNC::Point& pos, TavTermErr& err,
                                        CStr& sErr) {
  if (!isConnectedNow(err, sErr)) return false;
  logWriter.detail(u"Sending pointer event 0x%X, (%d, %d)...", mask, pos.x, pos.y);
  RfbPointerEventClientMessage msg(mask, pos);
  if (!msg.send(output, err, sErr)) return false;
  fbUpdateNotifier.updatePointerPos(pos);
  return true;
}

bool RemoteViewerCore::sendCutText(const TAV::CStringT<char16_t>& text, TavTermErr& err, CStr& sErr) {
  if (!isConnectedNow(err, sErr)) return false;
  RfbCutTextEventClientMessage msg(text);
  bool ok;
  if (utf8CutTextSupported) {
    logWriter.detail(u"Sending UTF-8 clipboard cut text: \"%s\"...", static_cast<const char16_t*>(text));
    ok = msg.sendUtf8(output, err, sErr);
  } else {
    logWriter.detail(u"Sending clipboard cut text: \"%s\"...", static_cast<const char16_t*>(text));
    ok = msg.send(output, err, sErr);
  }
  logWriter.detail(u"Clipboard cut text: \"%s\" is sent", static_cast<const char16_t*>(text));
  return ok;
}

bool RemoteViewerCore::sendEncodings(TavTermErr& err, CStr& sErr) {
  if (!isConnectedNow(err, sErr)) return false;
  RfbSetEncodingsClientMessage msg(decoderStore.getEncodings());
  return msg.send(output, err, sErr);
}

void RemoteViewerCore::setPreferredEncoding(int32_t code, TavTermErr& err, CStr& sErr) {
  decoderStore.setPreferredEncoding(code);
  sendEncodings(err, sErr);
}

void RemoteViewerCore::allowCopyRect(bool allow, TavTermErr& err, CStr& sErr) {
  decoderStore.allowCopyRect(allow);
  sendEncodings(err, sErr);
}

bool RemoteViewerCore::changeLevels(int32_t base, int level, bool jpeg, TavTermErr& err, CStr& sErr) {
  bool bChanged = false;
  for (int i = 0; i < 10; ++i)
    if (i != level && decoderStore.remove(base + i)) bChanged = true;
  if (level >= 10 || level < 0) {
    err = TavTErr_Failure;
    sErr.Format(jpeg ? "Wrong jpeg quality: %d" : "Wrong compression level: %d", level);
    return false;
  }
  Decoder* d = jpeg ? static_cast<Decoder*>(new JpegQualityLevel(&logWriter, level))
                    : static_cast<Decoder*>(new CompressionLevel(&logWriter, level));
  if (decoderStore.add(d, -1)) bChanged = true;
  if (!bChanged) return true;
  return sendEncodings(err, sErr);
}

bool RemoteViewerCore::setCompressionLevel(int level, TavTermErr& err, CStr& sErr) {
  return changeLevels(kEncCompressionLevel0, level, false, err, sErr);
}

bool RemoteViewerCore::setJpegQuality(int quality, TavTermErr& err, CStr& sErr) {
  return changeLevels(kEncJpegQuality0, quality, true, err, sErr);
}

bool RemoteViewerCore::enableCursorShapeUpdates(bool enable, TavTermErr& err, CStr& sErr) {
  bool bChanged = false;
  if (enable) {
    bChanged |= decoderStore.add(new RichCursorDecoder(&logWriter), -1);
    bChanged |= decoderStore.add(new PointerPosDecoder(&logWriter), -1);
  } else {
    bChanged |= decoderStore.remove(kEncRichCursor);
    bChanged |= decoderStore.remove(kEncPointerPos);
  }
  if (!bChanged) return true;
  return sendEncodings(err, sErr);
}

void RemoteViewerCore::ignoreCursorShapeUpdates(bool ignore) { fbUpdateNotifier.setIgnoreShapeUpdates(ignore); }

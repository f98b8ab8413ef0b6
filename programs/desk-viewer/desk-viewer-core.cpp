// desk-viewer-core.cpp: the viewer's client core.
#include "programs/desk-viewer/desk-viewer-core.h"

#include <cstdarg>
#include <cstdio>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"
#include "rfb/rfb-streams.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

std::atomic<int> g_nViewerLogLevel{3};

}  // namespace

void TavVncClientCore::SetViewerLogLevel(uint32_t nValue) {
  static const int kLevels[] = {0, 1, 3, 5, 3, 9};
  g_nViewerLogLevel = nValue <= 5 ? kLevels[nValue] : 3;
}

TavVncClientCore::TavVncClientCore(TavVncDrawing* drawing)
    : m_pDrawing(drawing), m_ardHandler(this) {}

TavVncClientCore::~TavVncClientCore() {
  if (m_workflow.joinable()) StopWorkflow();
  m_pViewer.reset();
}

void TavVncClientCore::print(int, const char16_t* psz) {
  CStr s = GfUnicodeToUtf8(CStrW(psz)) + "\n";
  g_lf.WriteDateLogA(s.GetRawString());
}

bool TavVncClientCore::acceptsLevel(int nLevel) { return nLevel <= g_nViewerLogLevel; }

void TavVncClientCore::Log(int nLevel, const char* pszFormat, ...) {
  if (!acceptsLevel(nLevel)) return;
  char buf[1024];
  va_list a;
  va_start(a, pszFormat);
  vsnprintf(buf, sizeof buf, pszFormat, a);
  va_end(a);
  CStr s = CStr(buf) + "\n";
  g_lf.WriteDateLogA(s.GetRawString());
}

CStr TavVncClientCore::AuthTypeName(uint32_t nType) {
  if (nType == 1) return "None";
  if (nType == 2) return "VNC Authentication";
  if (nType == 30) return "Apple Remote Desktop";
  CStr s;
  s.Format("unknown auth type: %d", static_cast<int>(nType));
  return s;
}

CStr TavVncClientCore::DescribePixelFormat(const PixelFormat& pf) {
  CStr s = pf.bitsPerPixel == 32   ? "True Color, "
           : pf.bitsPerPixel == 16 ? "High Color, "
           : pf.bitsPerPixel == 8  ? "Low, "
                                   : "";
  CStr t;
  t.Format("depth: %d, bpp: %d, %s", pf.depth, pf.bitsPerPixel,
           pf.bigEndian ? "big-endian" : "little-endian");
  return s + t;
}

CStrW TavVncClientCore::ToLfText(const CStrW& s) {
  CStrW out;
  for (int i = 0; i < s.GetLength(); ++i) {
    if (s[i] == u'\r' && i + 1 < s.GetLength() && s[i + 1] == u'\n') continue;
    out += s[i];
  }
  return out;
}

CStrW TavVncClientCore::ToCrLfText(const CStrW& s) {
  CStrW out;
  for (int i = 0; i < s.GetLength(); ++i) {
    if (s[i] == u'\n') out += u'\r';
    out += s[i];
  }
  return out;
}

bool TavVncClientCore::Connect(const CStr& sHost, uint16_t nPort, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, CStr& sErr) {
  if (m_bConnected) {
    err = TavTErr_Failure;
    sErr = "Client is already connected";
    return false;
  }
  m_sHost = sHost;
  m_nPort = nPort;
  m_pViewer = std::make_unique<RemoteViewerCore>(this);
  m_bClosing = false;
  m_bConnected = m_pViewer->connect(sHost, nPort, pCallbacks, err, sErr);
  return m_bConnected;
}

void TavVncClientCore::SetConnectCallbacks(ICopyCallbacks* pCallbacks) {
  if (m_pViewer) m_pViewer->setSocketStopCallbacks(pCallbacks);
}

bool TavVncClientCore::Start(const CClientVNCOptions& opt, TavTermErr& err, CStr& sErr) {
  if (!m_bConnected) {
    err = TavTErr_Failure;
    sErr = "Client is not connected";
    return false;
  }
  if (m_bStarted || m_workflow.joinable()) {
    err = TavTErr_Failure;
    sErr = "Client is already started";
    return false;
  }
  if (!ApplyOptions(opt, err, sErr)) return false;
  const TAV_VNC::StringStorage empty;
  m_pViewer->addServerMsgHandler(this, 0xFC000410, "TAVS", "KEEPALRQ", empty);
  m_pViewer->addServerMsgHandler(this, 0xFC001001, "TAVS", "BGIMG_RQ", empty);
  m_pViewer->addServerMsgHandler(this, 0xFC000450, "TAVS", "MULMONRQ", empty);
  m_pViewer->addClientMsgCapability(0xFC000450, "TAVS", "MULMONRQ", empty);
  m_pViewer->addClientMsgCapability(0xFC000451, "TAVS", "MULMONRQ", empty);
  m_pViewer->addClientMsgCapability(0xFC000452, "TAVS", "BGIMG_RQ", empty);
  m_pViewer->preferredSecurityType =
      m_options.m_nAuthType < 0 ? 0xFFFFFFFF : static_cast<uint32_t>(m_options.m_nAuthType);
  registerCapability(m_pViewer.get());
  m_ardHandler.registerCapability(m_pViewer.get());
  if (!m_pViewer->start(this, false, err, sErr)) return false;
  RemoteViewerCore* pViewer = m_pViewer.get();
  m_workflow = std::thread([this, pViewer] {
    TavTermErr e = TavTErr_None;
    CStr s;
    bool bOk = false;
    try {
      bOk = pViewer->runProtocol(e, s);
    } catch (...) {
      e = TavTErr_Failure;
      s = "Unknown error exception";
    }
    if (!bOk) OnError(e, s);
  });
  Log(9, "TavVncClientWorkflow is started");
  return true;
}

bool TavVncClientCore::ApplyOptions(const CClientVNCOptions& opt, TavTermErr& err, CStr& sErr) {
  m_bInputsAllowed = true;
  m_bClipboardAllowed = true;
  static const int32_t kEncodings[] = {0, 5, 16, 7};
  int32_t nEncoding = 7;
  if (opt.m_nEncoding >= 0 && opt.m_nEncoding <= 3)
    nEncoding = kEncodings[opt.m_nEncoding];
  else
    Log(5, "The Tight encoding is used by default: unknown type: %d", opt.m_nEncoding);
  const bool bStarted = IsStarted();
  if (m_pViewer) {
    m_pViewer->setPreferredEncoding(nEncoding, err, sErr);
    m_pViewer->allowCopyRect(true, err, sErr);
    m_pViewer->setCompressionLevel(6, err, sErr);
    m_pViewer->setJpegQuality(6, err, sErr);
    m_options.m_bLocalCursor = opt.m_bLocalCursor;
    SetCursorMode(opt.m_bLocalCursor);
    bool bSet = true;
    PixelFormat pf;
    switch (opt.m_nQuality) {
      case 1:
        pf = PixelFormat::make256Color();
        break;
      case 2:
        pf = PixelFormat::makeHighColor();
        break;
      case 3:
        pf = PixelFormat::makeTrueColor();
        break;
      case 0:
        bSet = bStarted;
        pf = m_pViewer->serverPixelFormat;
        break;
      default:
        Log(5, "The HighColor quality is used by default: unknown type: %d", opt.m_nQuality);
        pf = PixelFormat::makeHighColor();
        break;
    }
    if (bSet) m_pViewer->setPixelFormat(pf);
    int32_t nMonitor =
        m_nSelectedMonitor == -2 ? (opt.m_bAllMonitors ? 0 : -1) : m_nSelectedMonitor;
    if (!bStarted) {
      m_pViewer->selectedMonitor = static_cast<uint32_t>(nMonitor);
      m_pViewer->backgroundMode = opt.m_bShowBackground ? 1 : 0;
    } else if (m_pViewer->m_bTavVncServerConnected) {
      if (static_cast<uint32_t>(nMonitor) != m_pViewer->selectedMonitor &&
          m_pViewer->getMonitors().size() >= 2 &&
          !m_pViewer->selectMonitor(static_cast<uint32_t>(nMonitor), err, sErr))
        return false;
      TavTermErr e;
      CStr s;
      m_pViewer->setBackgroundMode(opt.m_bShowBackground ? 1 : 0, e, s);
    }
  }
  const int32_t nOld = ViewScale().Scale();
  m_options = opt;
  if (opt.m_nScale != nOld) SetScale(opt.m_nScale);
  return true;
}

void TavVncClientCore::SetCursorMode(bool bLocalCursor) {
  if (!m_pViewer) {
    Log(1, "SetCursorMode: no session");
    return;
  }
  TavTermErr err;
  CStr sErr;
  bool bEnable, bIgnore;
  if (bLocalCursor) {
    bEnable = true, bIgnore = true, m_bNoRemoteCursor = false;
  } else if (m_pViewer->m_bTavVncServerConnected) {
    bEnable = true, bIgnore = false, m_bNoRemoteCursor = true;
  } else if (m_pViewer->serverKind != 2) {
    bEnable = false, bIgnore = true, m_bNoRemoteCursor = true;
  } else {
    bEnable = true, bIgnore = true, m_bNoRemoteCursor = false;
  }
  m_pViewer->enableCursorShapeUpdates(bEnable, err, sErr);
  m_pViewer->ignoreCursorShapeUpdates(bIgnore);
  if (!m_bNoRemoteCursor) UpdateLocalCursor();
}

void TavVncClientCore::StopWorkflow() {
  if (m_pViewer) m_pViewer->stop();
  if (m_workflow.joinable()) m_workflow.join();
  if (m_pViewer) m_pViewer->waitTermination();
}

void TavVncClientCore::Close(uint32_t nReason, const CStr& sReason) {
  Log(3, "Application is closing by reason: %s", sReason.GetRawString());
  if (nReason == 0) m_bReconnectAllowed = false;
  const uint32_t nStage = m_pViewer ? m_pViewer->protocolStage.load() : 0;
  if (nReason == 4 && nStage == 3) nReason = 2;
  m_bClosing = true;
  StopWorkflow();
  m_bConnected = false;
  m_bStarted = false;
  if (nReason == 4 && nStage < 5) {
    Log(3, "Stop new attempts to reconnect to the server, stage:%d", nStage);
    m_bReconnectAllowed = false;
  } else if (nReason == 4 && m_bReconnectAllowed) {
    Log(3, "Attempts to reconnect to the server, stage:%d", nStage);
    TavTermErr err;
    CStr sErr;
    if (RunConnectionDialog(5, err, sErr) == 1) {
      TavTermErr e;
      CStr s;
      if (Start(m_options, e, s)) return;
      m_nClosingReason = e;
      m_sClosingText = s;
    } else if (!m_bReconnectAllowed) {
      return;
    }
  }
  CloseViewerWindow();
  m_nClosingReason = nReason;
  m_sClosingText.Format("Application is closed by reason: %s", sReason.GetRawString());
}

bool TavVncClientCore::IsStarted() { return m_bStarted; }

TAV_VNC::Dimension TavVncClientCore::FBSize() {
  std::lock_guard<std::recursive_mutex> l(m_windowLock);
  return m_fbSize;
}

TavVncViewScale TavVncClientCore::ViewScale() {
  std::lock_guard<std::recursive_mutex> l(m_windowLock);
  return m_viewScale;
}

void TavVncClientCore::ApplyScale(int32_t nScale) {
  std::lock_guard<std::recursive_mutex> l(m_windowLock);
  m_viewScale.SetScalePercent(nScale);
}

void TavVncClientCore::SetViewSize(int32_t w, int32_t h) {
  std::lock_guard<std::recursive_mutex> l(m_windowLock);
  m_nViewW = w;
  m_nViewH = h;
  m_viewScale.SetViewRect(TAV_VNC::Rect(0, 0, w, h));
}

void TavVncClientCore::DrawFB(const TAV_VNC::Rect& r) {
  std::lock_guard<std::recursive_mutex> l(m_windowLock);
  if (r.isEmpty() || m_nViewW == 0 || m_nViewH == 0) return;
  Log(9, "DrawFB: rect={LT(%d, %d) RB(%d, %d) [%d x %d]}", r.left, r.top, r.right, r.bottom,
      static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
  if (m_fbSize.width == 0 || m_fbSize.height == 0 || !m_pDrawing->m_bCreated) {
    m_pDrawing->FillBackground(TAV_VNC::Rect(0, 0, m_nViewW, m_nViewH));
    return;
  }
  const TAV_VNC::Rect src = m_viewScale.GetSourceRect(), dst = m_viewScale.GetDestRect();
  if (dst.left > 0 || dst.top > 0 || dst.right < m_nViewW || dst.bottom < m_nViewH)
    PaintBorders(dst, r);
  if (dst.getWidth() == src.getWidth() && dst.getHeight() == src.getHeight())
    m_pDrawing->DrawUnscaled(src, dst.left, dst.top);
  else
    m_pDrawing->DrawScaled(src, dst);
}

void TavVncClientCore::PaintBorders(const TAV_VNC::Rect& d, const TAV_VNC::Rect& r) {
  auto fill = [&](int32_t l, int32_t t, int32_t rt, int32_t b) {
    TAV_VNC::Rect x(std::max(l, std::max(r.left, 0)), std::max(t, std::max(r.top, 0)),
                    std::min(rt, std::min(r.right, m_nViewW)),
                    std::min(b, std::min(r.bottom, m_nViewH)));
    if (!x.isEmpty()) m_pDrawing->FillBackground(x);
  };
  fill(r.left, r.top, r.right, d.top);        // above
  fill(r.left, d.top, d.left, d.bottom);      // left
  fill(d.right, d.top, r.right, d.bottom);    // right
  fill(r.left, d.bottom, r.right, r.bottom);  // below
}

void TavVncClientCore::InvalidateFBRect(const TAV_VNC::Rect& r) {
  TAV_VNC::Rect v;
  {
    std::lock_guard<std::recursive_mutex> l(m_windowLock);
    const TAV_VNC::Rect s = m_viewScale.GetSourceRect();
    TAV_VNC::Rect x(std::max(r.left, s.left), std::max(r.top, s.top), std::min(r.right, s.right),
                    std::min(r.bottom, s.bottom));
    if (x.isEmpty()) return;
    v = m_viewScale.FBRectToView(x);
    const TAV_VNC::Rect d = m_viewScale.GetDestRect();
    if (v.left > 0) --v.left;
    if (v.top > 0) --v.top;
    if (v.right < d.right) ++v.right;
    if (v.bottom < d.bottom) ++v.bottom;
  }
  InvalidateViewRect(v);
}

bool TavVncClientCore::ViewPointToFB(TAV_VNC::Point& p) {
  std::lock_guard<std::recursive_mutex> l(m_windowLock);
  const TAV_VNC::Rect d = m_viewScale.GetDestRect();
  if (p.x < d.left || p.y < d.top || p.x >= d.right || p.y >= d.bottom) return false;
  p = m_viewScale.ViewPointToFB(p);
  return true;
}

void TavVncClientCore::OnKeySym(uint32_t nKeySym, bool bPressed) {
  if (!m_bConnected || !m_pViewer) return;
  TavTermErr err;
  CStr sErr;
  m_pViewer->sendKeyboardEvent(bPressed, nKeySym, err, sErr);
}

void TavVncClientCore::SendPointer(uint8_t nButtons, const TAV_VNC::Point& p) {
  if (!m_bConnected || !m_pViewer || !m_bStarted) return;
  TavTermErr err;
  CStr sErr;
  m_pViewer->sendPointerEvent(nButtons, p, err, sErr);
}

void TavVncClientCore::SendClipboard(const CStrW& sText) {
  if (!m_bConnected || !m_pViewer || !m_bStarted) return;
  TavTermErr err;
  CStr sErr;
  if (!m_pViewer->sendCutText(sText, err, sErr)) {
    m_nClosingReason = err;
    m_sClosingText = sErr;
  }
}

size_t TavVncClientCore::SecurityTypeCount() const {
  return m_pViewer ? m_pViewer->supportedSecurityTypes.size() : 0;
}

uint32_t TavVncClientCore::SecurityType(size_t i) const {
  return m_pViewer && i < m_pViewer->supportedSecurityTypes.size()
             ? m_pViewer->supportedSecurityTypes[i]
             : 0;
}

uint32_t TavVncClientCore::SelectedSecurityType() const {
  return m_pViewer ? m_pViewer->selectedSecurityType : 0;
}

bool TavVncClientCore::getPassword(CStr& sPassword) {
  sPassword = m_options.GetPwd();
  return true;
}

bool TavVncClientCore::getCredentials(CStr& sUser, CStr& sPassword) {
  sUser = m_options.m_sUserName;
  sPassword = m_options.GetPwd();
  return true;
}

bool TavVncClientCore::OnServerMessage(uint32_t code, TAV_VNC::RfbInputGate* in, TavTermErr& err,
                                       CStr& sErr) {
  Log(5, "OnServerMessage: 0x%X", code);
  if (code == 0xFC000450) return m_pViewer->readMonitorList(in, err, sErr);
  if (code == 0xFC000410) {
    uint32_t v = 0;
    return in->readUInt32(v, err, sErr);
  }
  Log(1, "vnc-core: unexpected server message 0x%X", code);
  return true;
}

void TavVncClientCore::OnBell() {
  Log(5, "OnBell");
  ViewerEvent e;
  e.kind = 4;
  PostVNCMessage(e);
}

void TavVncClientCore::OnCutText(const CStr& sUtf8) {
  Log(5, "OnCutText");
  ViewerEvent e;
  e.kind = 5;
  e.text = sUtf8;
  PostVNCMessage(e);
}

void TavVncClientCore::OnConnected(TAV_VNC::RfbOutputGate*) {
  Log(5, "OnConnected");
  std::lock_guard<std::recursive_mutex> l(m_windowLock);
  m_bStarted = true;
  ViewerEvent e;
  e.kind = 1;
  PostVNCMessage(e);
}

void TavVncClientCore::OnSessionReady() {
  SetCursorMode(m_options.m_bLocalCursor);
  ViewerEvent e;
  e.kind = 2;
  PostVNCMessage(e);
}

void TavVncClientCore::OnDisconnect() {
  if (m_bClosing) return;
  Log(5, "OnDisconnect");
  if (!m_bStarted) return;
  ViewerEvent e;
  e.kind = 3;
  e.param = 4;
  e.text = "disconnected";
  PostVNCMessage(e);
}

void TavVncClientCore::OnError(TavTermErr err, const CStr& sText) {
  Log(5, "OnError: %s", sText.GetRawString());
  if (m_bClosing) return;
  ViewerEvent e;
  e.kind = 0;
  e.param = static_cast<uint32_t>(err);
  e.text = sText;
  PostVNCMessage(e);
}

void TavVncClientCore::OnFrameBufferUpdate(const FrameBuffer* fb, const TAV_VNC::Rect& r) {
  Log(9, "OnFrameBufferUpdate: rect={LT(%d, %d) RB(%d, %d) [%d x %d]}", r.left, r.top, r.right,
      r.bottom, static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
  {
    std::lock_guard<std::recursive_mutex> l(m_windowLock);
    if (!m_pDrawing->m_bCreated) {
      Log(4, "OnFrameBufferUpdate: GDI is not created yet");
      return;
    }
    if (fb->getBitsPerPixel() != m_fbFormat.bitsPerPixel) {
      Log(4,
          "OnFrameBufferUpdate: PF is changed, curr:%d wrong:%d for {LT(%d, %d) RB(%d, %d) [%d x "
          "%d]}",
          m_fbFormat.bitsPerPixel, fb->getBitsPerPixel(), r.left, r.top, r.right, r.bottom,
          static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
      return;
    }
    m_pDrawing->CopyFromFB(fb, r);
  }
  ViewerEvent e;
  e.kind = 6;
  e.rect = r;
  PostVNCMessage(e);
}

void TavVncClientCore::OnFrameBufferPropChange(const FrameBuffer* fb) {
  Log(5, "OnFrameBufferPropChange");
  const TAV_VNC::Dimension d = fb->getDimension();
  const PixelFormat pf = fb->getPixelFormat();
  if (d.width < 1 || d.height < 1) return;
  {
    std::lock_guard<std::recursive_mutex> l(m_windowLock);
    if (d == m_fbSize && pf == m_fbFormat && m_pDrawing->m_bCreated) return;
    m_fbSize = d;
    m_fbFormat = pf;
    Log(3, "Frame buffer size: [%d x %d], bpp:%d", d.width, d.height, pf.bitsPerPixel);
    m_viewScale.SetScreenSize(d.width, d.height);
    // The image takes the new size at once and the whole picture, so that
    // the updates that follow land in it.
    m_pDrawing->Resize(d.width, d.height);
    m_pDrawing->CopyFromFB(fb, TAV_VNC::Rect(0, 0, d.width, d.height));
    m_pDrawing->m_bCreated = true;
    ViewerEvent e;
    e.kind = 7;
    e.rect = TAV_VNC::Rect(0, 0, d.width, d.height);
    PostVNCMessage(e);
  }
  if (m_pViewer && m_pViewer->m_bTavVncServerConnected) {
    TavTermErr err;
    CStr sErr;
    if (!m_pViewer->requestMonitorList(err, sErr)) {
      m_nClosingReason = err;
      m_sClosingText = sErr;
    }
  }
}

bool TavVncClientCore::OnToolbarCommand(int nId) {
  if (nId < 1 || nId > 12 || !IsCommandEnabled(nId)) return false;
  const int32_t nScale = ViewScale().Scale();
  switch (nId) {
    case 1:
      SetScale(nScale + 10);
      return true;
    case 2:
      SetScale(std::max(nScale - 10, 10));
      return true;
    case 3:
      SetScale(nScale > 0 ? -1 : 100);
      return true;
    case 4:
      SendCtrlAltDel();
      return true;
    case 5:
      RunSessionInfoDialog();
      return true;
    case 6: {
      CClientVNCOptions opt = m_options;
      opt.m_nScale = nScale;
      RunOptionsDialog(opt);
      if (opt != m_options) {
        TavTermErr err;
        CStr sErr;
        if (!ApplyOptions(opt, err, sErr)) {
          m_nClosingReason = err;
          m_sClosingText = sErr;
        }
      }
      return true;
    }
    case 7:
      Minimize();
      return true;
    case 8:
      ToggleFullScreen();
      return true;
    case 9:
      Close(0, "normal, user closes app");
      return true;
    case 10:
      LockRemote();
      return true;
    case 11: {
      if (!m_pViewer) return true;
      std::vector<TAV_VNC::Rect> monitors = m_pViewer->getMonitors();
      int32_t nId2 = m_nSelectedMonitor == -2 ? static_cast<int32_t>(m_pViewer->selectedMonitor)
                                              : m_nSelectedMonitor;
      const int32_t nOld = nId2;
      if (RunMonitorDialog(monitors, nId2) && nId2 != nOld) {
        m_nSelectedMonitor = nId2;
        TavTermErr err;
        CStr sErr;
        if (!m_pViewer->selectMonitor(static_cast<uint32_t>(nId2), err, sErr)) {
          m_nClosingReason = err;
          m_sClosingText = sErr;
        }
      }
      return true;
    }
    case 12:
      m_bToolbarPinned = !m_bToolbarPinned;
      return true;
  }
  return false;
}

bool TavVncClientCore::IsCommandEnabled(int nId) {
  const bool bServer = m_pViewer && m_pViewer->m_bTavVncServerConnected;
  switch (nId) {
    case 1:
    case 2:
      return ViewScale().Scale() > 0;
    case 4:
      return m_bInputsAllowed && m_pViewer && m_pViewer->serverKind == 1;
    case 10:
      return bServer;
    case 11:
      return bServer && m_pViewer->getMonitors().size() >= 2;
    default:
      return true;
  }
}

bool TavVncClientCore::IsCommandAlternate(int nId) {
  if (nId == 3) return ViewScale().Scale() > 0;
  if (nId == 8) return m_options.m_nWinMode != 3;
  if (nId == 12) return !m_bToolbarPinned;
  return false;
}

// tav-ui-video.cpp: loading, the refresh timer and frame drawing.
#include "ui/qt/tav-ui-video.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "portable/files/tav-file-stream.h"
#include "portable/streams/tav-stream.h"

CTavUIVideo::CTavUIVideo() : CTavUIElementNativeBase(nullptr) {}

CTavUIVideo::~CTavUIVideo() {
  StopRefreshTimer();
  Dispose();
}

CTavUIVideo* CTavUIVideo::FromFile(const TAV::CStringT<char>& sPath) {
  Dispose();
  m_sFilePath = sPath;
  m_sData.Empty();
  return this;
}

CTavUIVideo* CTavUIVideo::FromMemory(const TAV::CStringT<char>& sData) {
  Dispose();
  m_sFilePath.Empty();
  m_sData = sData;
  return this;
}

bool CTavUIVideo::Initialize(QWidget* pParentView, bool bEnabled) {
  if (IsInitialized()) return true;
  InitVideo();
  return CTavUIElementNativeBase::Initialize(pParentView, bEnabled);
}

void CTavUIVideo::InitVideo() {
  m_decoder.Init();
  TAV::CTavAutoPtr<TavStream> spStream;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (m_sData.IsEmpty()) {
    if (m_sFilePath.IsEmpty()) return;  // nothing to play
    if (!TavOpenFileRead(m_sFilePath, false, TAV::CStringT<char>(), spStream, err, sErr)) {
      SetError(sErr);
      return;
    }
  } else {
    TavOpenStrRead(m_sData, spStream);
  }
  if (!m_decoder.ReadHeader(spStream, err, sErr) || !m_decoder.ReadBody(spStream, err, sErr)) {
    SetError(sErr);
    return;
  }
  m_decoder.StartAnimation();
  const size_t nPixels = static_cast<size_t>(m_decoder.m_nWidth) * m_decoder.m_nHeight;
  m_pFrameBuffer.reset(nPixels > 0 ? new uint32_t[nPixels] : nullptr);
  m_sData.Empty();
}

void CTavUIVideo::Dispose() {
  m_sFilePath.Empty();
  m_bError = false;
  m_sErr.Empty();
  m_decoder.Init();
  // The frame image reads the buffer: both go together.
  m_frameImage = QImage();
  m_pFrameBuffer.reset();
}

void CTavUIVideo::SetError(const TAV::CStringT<char>& sText) {
  m_bError = true;
  m_sErr = sText;
}

bool CTavUIVideo::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  StartRefreshTimer();
  return true;
}

bool CTavUIVideo::DestroyViews() {
  StopRefreshTimer();
  Dispose();
  return CTavUIElementNativeBase::DestroyViews();
}

void CTavUIVideo::StartVideo() {
  m_decoder.StartAnimation();
  ResetCache(0x240);
  StartRefreshTimer();
}

void CTavUIVideo::StopVideo() {
  StopRefreshTimer();
  m_decoder.StopAnimation();
}

void CTavUIVideo::StartRefreshTimer() {
  if (m_pRefreshTimer) return;
  m_pRefreshTimer = std::make_unique<QTimer>();
  m_pRefreshTimer->setInterval(kRefreshMs);
  // The timer belongs to the video and dies with it, so a tick never
  // reaches a destroyed video; modal loops run it too.
  QObject::connect(m_pRefreshTimer.get(), &QTimer::timeout, [this] { TimerProc(); });
  m_pRefreshTimer->start();
}

void CTavUIVideo::StopRefreshTimer() { m_pRefreshTimer.reset(); }

void CTavUIVideo::TimerProc() { ResetCache(0x240); }

TavSize CTavUIVideo::ComputeSize() const {
  return TavSize(static_cast<int>(m_decoder.m_nWidth), static_cast<int>(m_decoder.m_nHeight));
}

bool CTavUIVideo::DoGetPreferredSize(TavSize& size) {
  size = ComputeSize();
  return true;
}

bool CTavUIVideo::DoAdjustSize(TavSize& size) {
  TavSize own;
  if (!GetPreferredSize(own)) own = GetMinSize();
  ApplyMinLimits(own);
  ApplyMaxLimits(own);
  size = own;
  return true;
}

void CTavUIVideo::DoDraw(TavRect&, void* pContext) {
  TAV_ASSERT_EX(pContext != nullptr, 0, "pContext", 1);
  if (pContext == nullptr) return;
  auto* pPainter = static_cast<QPainter*>(static_cast<CTavUIElementDrawContext*>(pContext)->m_pContext);
  // Nothing loaded, or a load that failed: nothing to compose, and no
  // stale frame is kept.
  if (!m_pFrameBuffer) {
    m_frameImage = QImage();
    return;
  }
  uint32_t nDelay = 0;
  TAV::CStringT<char> sErr;
  if (!m_decoder.DecodeNextFrame(m_pFrameBuffer.get(), nDelay, sErr)) {
    SetError(sErr);
    m_frameImage = QImage();
    return;
  }
  const int nWidth = static_cast<int>(m_decoder.m_nWidth);
  const int nHeight = static_cast<int>(m_decoder.m_nHeight);
  m_frameImage = QImage(reinterpret_cast<const uchar*>(m_pFrameBuffer.get()), nWidth, nHeight,
                        nWidth * 4, QImage::Format_ARGB32_Premultiplied);
  QWidget* pView = BackgroundView();
  if (pPainter != nullptr && pView != nullptr) pPainter->drawImage(QRectF(pView->rect()), m_frameImage);
}

TAV::CStringT<char16_t> CTavUIVideo::ToString() const {
  TAV::CStringT<char16_t> s;
  const QString sPath = QString::fromUtf8(m_sFilePath.GetRawString(), m_sFilePath.GetLength());
  const QString sErr = QString::fromUtf8(m_sErr.GetRawString(), m_sErr.GetLength());
  s.Format(u"CTavUIVideo: m_sFilePath=%s, m_bError=%d, m_sErr=%s, width=%d, height=%d",
           reinterpret_cast<const char16_t*>(sPath.utf16()), m_bError ? 1 : 0,
           reinterpret_cast<const char16_t*>(sErr.utf16()), static_cast<int>(m_decoder.m_nWidth),
           static_cast<int>(m_decoder.m_nHeight));
  return s;
}

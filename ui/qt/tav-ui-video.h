// tav-ui-video.h: `CTavUIVideo`, an element that plays an animated PNG
// from a file or from contents in memory, redrawn ten times a second; each
// redraw composes the frame due at the animation's clock and stretches it
// over the element. Its size is the animation's canvas size.
//
// Loading happens at `Initialize`. Every failure (the file not opened, a
// bad header or body, a frame not composed) is recorded (`ToString` shows
// it); a video that failed to load, or whose frame cannot be composed,
// draws nothing. The refresh timer runs from `CreateViews` to
// `DestroyViews` (also inside modal loops) and never calls a destroyed
// video. It draws through its background view and has no view of its own.
//
// Main (GUI) thread only.
#pragma once

#include <QImage>
#include <memory>

#include "portable/images/tav-png.h"
#include "ui/qt/tav-ui-native.h"

class QTimer;

class CTavUIVideo : public CTavUIElementNativeBase {
 public:
  static constexpr int kRefreshMs = 100;

  CTavUIVideo();

  // Forget what was loaded; the source is the file (or the data) from now.
  CTavUIVideo* FromFile(const TAV::CStringT<char>& sPath);
  CTavUIVideo* FromMemory(const TAV::CStringT<char>& sData);

  // Loads the source on the first call only, then the base's Initialize.
  bool Initialize(QWidget* pParentView, bool bEnabled) override;
  // Restarts the animation clock and the refresh timer.
  void StartVideo();
  void StopVideo();
  // One tick: a redraw request.
  void TimerProc();

  TavSize ComputeSize() const;
  QWidget* GetView() override { return BackgroundView(); }
  TAV::CStringT<char16_t> ToString() const override;
  bool HasError() const { return m_bError; }
  const TAV::CStringT<char>& GetError() const { return m_sErr; }
  bool IsRefreshing() const { return m_pRefreshTimer != nullptr; }
  bool HasFrameImage() const { return !m_frameImage.isNull(); }

  // Draws the frame due now over the background view's rectangle; the
  // context is the view's `CTavUIElementDrawContext`.
  void DoDraw(TavRect& rc, void* pContext) override;
  using CTavUIElementNativeBase::DoDraw;

 protected:
  ~CTavUIVideo() override;
  bool CreateViews(QWidget* pParentView) override;
  bool DestroyViews() override;
  TavSize DoGetMinSize() override { return ComputeSize(); }
  bool DoGetPreferredSize(TavSize& size) override;
  bool DoAdjustSize(TavSize& size) override;

 private:
  void InitVideo();
  void Dispose();
  void SetError(const TAV::CStringT<char>& sText);
  void StartRefreshTimer();
  void StopRefreshTimer();

  TAV::CStringT<char> m_sFilePath;
  TAV::CStringT<char> m_sData;           // emptied once decoded
  bool m_bError = false;
  TAV::CStringT<char> m_sErr;            // the last error
  std::unique_ptr<uint32_t[]> m_pFrameBuffer;  // canvas width × height pixels; null when not loaded
  TavApngDecoder m_decoder;              // its canvas is the video's size
  std::unique_ptr<QTimer> m_pRefreshTimer;  // while refreshing
  QImage m_frameImage;                   // over m_pFrameBuffer, no copy; null when none
};

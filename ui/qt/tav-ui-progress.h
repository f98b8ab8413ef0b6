// tav-ui-progress.h: `CTavUIProgressBar`, the toolkit's progress element:
// a `QProgressBar` over the element's background view, driven like a
// classic progress control (a range from 0, a step size, positions) with a
// marquee mode shown as a busy bar.
//
// Every change of range, step size or position leaves marquee mode, so an
// owner can start in marquee mode and then report positions; the request
// itself is remembered, so views made again come up busy. A position set
// before the views exist shows with the next `SetStep` or `NextStep`.
//
// Main (GUI) thread only.
#pragma once

#include <QPointer>
#include <QProgressBar>

#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

class CTavUIProgressBar : public CTavUIElementNativeBase, public CTavUIElementBaseSettingsT<CTavUIProgressBar> {
 public:
  // The indicator's look: a bar, or spinning (shown as a busy bar).
  enum EnIndicatorStyle { enStyleBar = 0, enStyleSpinning = 1 };

  CTavUIProgressBar();

  CTavUIProgressBar* SetRange(int nRange);
  CTavUIProgressBar* SetStepSize(int nSize);
  CTavUIProgressBar* SetStep(int nPos);
  void NextStep();
  // The interval is not used.
  CTavUIProgressBar* StartMarqueu(int nInterval);
  void StopMarquee();
  // Spinning, at `nControlSize` (0: not set); applies when the indicator
  // is made.
  CTavUIProgressBar* SetSpinningStyle(int nControlSize);

  QWidget* GetView() override { return m_indicator; }
  QProgressBar* Indicator() const { return m_indicator; }
  int GetStoredPos() const { return m_nPos; }
  bool IsMarqueeRequested() const { return m_bMarquee; }

  // True for DefaultColours.
  const CTavUIVariant& GetDefaultStyle(int nId) const override;

 protected:
  ~CTavUIProgressBar() override = default;
  bool CreateViews(QWidget* pParentView) override;

 private:
  // Shows the busy bar (or leaves it for the range).
  void SetBusy(bool bBusy);

  int m_nRange = 100;
  int m_nStepSize = 1;
  int m_nPos = 0;
  bool m_bMarquee = false;  // marquee requested (stays after a stop)
  bool m_bBusy = false;     // the busy bar is showing
  QPointer<QProgressBar> m_indicator;  // a child of the background view
  EnIndicatorStyle m_style = enStyleBar;
  int m_nControlSize = 0;
};

// tav-ui-spin.h: `CTavUISpin`, the toolkit's up-down control: a stepper
// (two auto-repeating arrow buttons) over the element's background view,
// tied to a buddy element, as a rule a numeric edit. A press writes the
// stepper's value into the buddy; editing an edit buddy moves the stepper
// to the edit's number. The value stays within the range and never wraps.
//
// Main (GUI) thread only.
#pragma once

#include <QPointer>
#include <memory>
#include <QToolButton>
#include <QWidget>

#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

// The stepper: an up and a down arrow button stacked, each repeating while
// held, stepping an integer value by 1 within its limits.
class TavStepper : public QWidget {
  Q_OBJECT

 public:
  explicit TavStepper(QWidget* pParent = nullptr);
  void setRange(int nMin, int nMax);
  int minimum() const { return m_nMin; }
  int maximum() const { return m_nMax; }
  int integerValue() const { return m_nValue; }
  // Kept within the limits.
  void setIntegerValue(int nValue);
  QToolButton* upButton() const { return m_pUp; }
  QToolButton* downButton() const { return m_pDown; }

 signals:
  // After a press has changed the value.
  void stepped();

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  void Step(int nDelta);

  QToolButton* m_pUp;
  QToolButton* m_pDown;
  int m_nMin = 0;
  int m_nMax = 0;
  int m_nValue = 0;
};

class CTavUISpin : public CTavUIElementNativeBase, public CTavUIElementBaseSettingsT<CTavUISpin> {
 public:
  CTavUISpin();

  // Stores the limits; they reach the stepper when its views are made.
  CTavUISpin* Range(int nMin, int nMax);
  // Holds the buddy; an edit buddy's changes move the stepper.
  CTavUISpin* SetBuddy(const CRefCountingPtr<ITavUIElement>& spBuddy);
  bool OnBuddyChange();
  // The buddy's value (as an integer) to the stepper.
  void CopyValueFromBuddy();
  // The stepper's value to the buddy.
  void OnStepperAction();

  QWidget* GetView() override { return m_stepper; }
  TavStepper* Stepper() const { return m_stepper; }

 protected:
  ~CTavUISpin() override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  int m_nMin = 0;
  int m_nMax = 0;
  QPointer<TavStepper> m_stepper;
  CRefCountingPtr<ITavUIElement> m_buddy;
  // Cleared at destruction: the edit's listener then does nothing.
  std::shared_ptr<CTavUISpin*> m_spSelf;
};

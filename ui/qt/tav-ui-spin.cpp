// tav-ui-spin.cpp: the stepper and the spin that ties it to its buddy.
#include "ui/qt/tav-ui-spin.h"

#include <QVBoxLayout>

#include <QResizeEvent>

#include "ui/qt/tav-ui-edit.h"

// --- The stepper

TavStepper::TavStepper(QWidget* pParent)
    : QWidget(pParent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this)) {
  // Both buttons are children of this widget, so they go with it; resizeEvent places them, as
  // there is no layout.
  m_pUp->setArrowType(Qt::UpArrow);
  m_pDown->setArrowType(Qt::DownArrow);
  for (QToolButton* p : {m_pUp, m_pDown}) {
    // A held button keeps emitting clicked, so each repeat runs Step once more.
    p->setAutoRepeat(true);
    // A press must not take the keyboard focus away from the widget that has it, such as the buddy
    // edit.
    p->setFocusPolicy(Qt::NoFocus);
  }
  QObject::connect(m_pUp, &QToolButton::clicked, this, [this] { Step(+1); });
  QObject::connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

// A reversed range collapses to its minimum, since std::clamp needs low <= high: setRange(5, 2)
// gives 5..5. The value is then clamped again, so a value of 0 becomes 10 under a range of 10..20.
void TavStepper::setRange(int nMin, int nMax) {
  m_nMin = nMin;
  m_nMax = std::max(nMin, nMax);
  setIntegerValue(m_nValue);
}

void TavStepper::setIntegerValue(int nValue) { m_nValue = std::clamp(nValue, m_nMin, m_nMax); }

void TavStepper::Step(int nDelta) {
  // At a limit the value stays: no wrapping.
  setIntegerValue(m_nValue + nDelta);
  // Emitted at a limit too, so the buddy is still written. With a maximum of 100 and a buddy
  // showing 150, the stepper holds 100, and a press on the up arrow puts 100 into the buddy.
  emit stepped();
}

void TavStepper::resizeEvent(QResizeEvent*) {
  const int nHalf = height() / 2;
  m_pUp->setGeometry(0, 0, width(), nHalf);
  // The lower button takes the odd pixel: a height of 25 gives 12 and 13, with no gap.
  m_pDown->setGeometry(0, nHalf, width(), height() - nHalf);
}

// --- The spin

namespace {

// The edit's change listener: it reaches the spin only while the spin
// lives (the spin clears the shared slot when it ends).
class CSpinBuddyDelegate : public ITavDelegate_Ret0T<ITavReference, bool> {
 public:
  bool Invoke() override { return *m_spSpin != nullptr ? (*m_spSpin)->OnBuddyChange() : false; }

 protected:
  // Shared with the spin, so the slot stays readable for as long as a listener holds it, even
  // after the spin is gone.
  std::shared_ptr<CTavUISpin*> m_spSpin;
};

class CSpinBuddyListener : public CTavReferenceCountingT<CSpinBuddyDelegate, CSpinBuddyDelegate> {
 public:
  // Assigned in the body, because an inherited member cannot stand in the initializer list.
  explicit CSpinBuddyListener(std::shared_ptr<CTavUISpin*> spSpin) { m_spSpin = std::move(spSpin); }
};

}  // namespace

CTavUISpin::CTavUISpin()
    : CTavUIElementNativeBase(nullptr), m_spSelf(std::make_shared<CTavUISpin*>(this)) {}

CTavUISpin::~CTavUISpin() { *m_spSelf = nullptr; }

CTavUISpin* CTavUISpin::Range(int nMin, int nMax) {
  m_nMin = nMin;
  m_nMax = nMax;
  return this;
}

CTavUISpin* CTavUISpin::SetBuddy(const CRefCountingPtr<ITavUIElement>& spBuddy) {
  m_buddy = spBuddy;
  ITavUIElement* pBuddy = m_buddy;
  // The cast gives null for a null buddy and for other element types. Such a buddy still receives
  // the stepper's value, but its own changes do not move the stepper.
  if (auto* pEdit = dynamic_cast<CTavUIEdit*>(pBuddy)) {
    pEdit->AddSimpleEventListener(ITavUIElement::enEvent_Change, new CSpinBuddyListener(m_spSelf));
  }
  return this;
}

bool CTavUISpin::OnBuddyChange() {
  CopyValueFromBuddy();
  return true;
}

void CTavUISpin::CopyValueFromBuddy() {
  ITavUIElement* pBuddy = m_buddy;
  if (pBuddy == nullptr || !m_stepper) return;
  // The value is clamped here and no signal is emitted, so a number out of range stays in the
  // buddy until the next press. Before the views exist nothing is copied; CreateViews calls this
  // again.
  m_stepper->setIntegerValue(pBuddy->GetValue().GetInt());
}

void CTavUISpin::OnStepperAction() {
  ITavUIElement* pBuddy = m_buddy;
  if (!m_stepper || pBuddy == nullptr) return;
  // If the buddy reports this write as a change, the round ends in CopyValueFromBuddy, which sets
  // the stepper without emitting stepped.
  pBuddy->SetValue(CTavUIVariant(m_stepper->integerValue()));
}

bool CTavUISpin::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  m_stepper = new TavStepper(pBackground);
  QObject::connect(m_stepper.data(), &TavStepper::stepped, m_stepper.data(),
                   [this] { OnStepperAction(); });
  // The range must come before the value: a new stepper has the range 0..0, so a buddy's 42 copied
  // first would be clamped to 0.
  m_stepper->setRange(m_nMin, m_nMax);
  CopyValueFromBuddy();
  // The stepper fills the background view and follows its size.
  auto* pLayout = new QVBoxLayout(pBackground);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->setSpacing(0);
  pLayout->addWidget(m_stepper);
  TAV::CStringT<char16_t> sTip;
  ITavUIElement* pCustom = nullptr;
  if (GetTooltip(TavPoint(), sTip, &pCustom) && !sTip.IsEmpty()) m_stepper->setToolTip(QString::fromUtf16(sTip.GetRawString(), sTip.GetLength()));
  m_stepper->show();
  return true;
}

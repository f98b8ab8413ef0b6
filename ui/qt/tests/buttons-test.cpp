// Tests of the button elements: closing ids and listener order, a modal
// run ended by a button, radio groups, check box sizes and placement, the
// painted push-like face (normal, pressed, disabled), focus policy, the
// widget kept across view re-creation, and Return with the default button.
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ui/core/tav-ui-groups.h"
#include "ui/qt/tav-push-button.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-ui-tooltip.h"
#include "ui/qt/tav-ui-text.h"
#include "ui/qt/tav-window.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::MakeWindow;
using zemo::test::Settle;
using zemo::test::WaitFor;

namespace {

// Click listeners that write their name into a shared log and answer a
// fixed value.
struct CClickLog {
  // Not owned: the string must outlive every click. Several listeners may share one string, so the
  // letters also give the order of the calls.
  std::string* pLog;
  char chName;
  bool bAnswer;
  bool OnClick() {
    // The letter is written before the answer is given, so a listener that answers false leaves
    // its trace too.
    pLog->push_back(chName);
    return bAnswer;
  }
};

// A window holding one element laid out over the whole window.
struct CShown {
  // Declared before the pane, so it is destroyed after it: members go in reverse order, and the
  // pane's views live inside this window.
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<CTavUITablePane> spPane;
};

// Gives the element a pane of its own and makes its views at once, so whatever a test wants in
// place before the views exist must be set before this call. Each caller ends with
// `spPane->Uninitialize(true)` while the window still lives.
CShown Show(ITavUIElement* pElement, int nWidth = 160, int nHeight = 40) {
  CShown s{MakeWindow(nWidth, nHeight), CRefCountingPtr<CTavUITablePane>(new CTavUITablePane)};
  s.spPane->Layout().Add(pElement)->Flexy()->EndLayout();
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(s.spPane->Initialize(s.pWindow.get(), true));
  s.spPane->UpdateLayout(TavRect(0, 0, nWidth, nHeight), true);
  Settle();
  return s;
}

// The cast is unchecked, so this is only for elements whose view is a QAbstractButton, as with the
// push button, check box and radio button used here.
QAbstractButton* WidgetOf(ITavUIElement* p) {
  return static_cast<QAbstractButton*>(TavNativeInterface(p)->GetView());
}

}  // namespace

TEST(Buttons, DialogIdsCloseTheWindowWhenNoListenerHandles) {
  struct Case {
    const char* pszName;
    int nKind;  // 0 push button, 1 check box, 2 radio button
    int nId;
    int nListenerAnswer;  // -1: no listener
    bool bCloses;
  };
  // From a push button the ids 1, 2 and 7 close the window, while 8 and no id leave it open. An
  // answer of true from the listener keeps it open even with id 2, and a check box or radio button
  // does not close it even with id 1.
  const Case cases[] = {
      {"push, IDCANCEL, no listener", 0, 2, -1, true},
      {"push, IDOK, listener false", 0, 1, 0, true},
      {"push, IDNO", 0, 7, -1, true},
      {"push, IDCANCEL, listener handles", 0, 2, 1, false},
      {"push, id 8", 0, 8, -1, false},
      {"push, no id", 0, -1, -1, false},
      {"check box, IDOK", 1, 1, -1, false},
      {"radio button, IDOK", 2, 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::string sLog;
    // Both -1 and 0 give false here; for -1 the listener is not attached at all, so its answer
    // plays no part.
    CClickLog log{&sLog, 'a', c.nListenerAnswer == 1};
    CRefCountingPtr<ITavUIElement> sp;
    if (c.nKind == 0) {
      auto* p = new CTavUIButton(u"Go");
      // For -1 the setter is not called, so that row tests an element that was never given an id,
      // not one given -1.
      if (c.nId != -1) p->ID(c.nId);
      if (c.nListenerAnswer >= 0) p->OnClick(&log, &CClickLog::OnClick);
      sp = p;
    } else if (c.nKind == 1) {
      sp = (new CTavUICheckBox(u"Go"))->ID(c.nId);
    } else {
      sp = (new CTavUIRadioButton(u"Go"))->ID(c.nId);
    }
    CShown s = Show(sp);
    QTest::mouseClick(WidgetOf(sp), Qt::LeftButton);
    // Closing is read as the window no longer being visible. In the row where the listener handles
    // IDCANCEL the window stays visible, so the left side is false, as `bCloses` is.
    EXPECT_EQ(!s.pWindow->isVisible(), c.bCloses);
    // The listener runs whether or not the window closes afterwards: the IDOK row with answer
    // false both logs "a" and closes.
    EXPECT_EQ(sLog, c.nListenerAnswer >= 0 ? "a" : "");
    s.spPane->Uninitialize(true);
  }
}

TEST(Buttons, ListenersRunInOrderNoneSkipped) {
  std::string sLog;
  // The first listener already answers true, so "abc" can only appear if a handled click is still
  // passed on to the remaining listeners.
  CClickLog a{&sLog, 'a', true};
  CClickLog b{&sLog, 'b', false};
  CClickLog c{&sLog, 'c', true};
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Go"));
  // Two listeners are added in one chain and the third by a call of its own; the expected order is
  // the order of adding in both forms.
  sp->ID(1)->OnClick(&a, &CClickLog::OnClick)->OnClick(&b, &CClickLog::OnClick);
  sp->OnClick(&c, &CClickLog::OnClick);
  CShown s = Show(sp);
  QTest::mouseClick(sp->Button(), Qt::LeftButton);
  EXPECT_EQ(sLog, "abc");
  EXPECT_TRUE(s.pWindow->isVisible());  // handled: the window stays
  // A hidden button's click is dropped.
  sp->Button()->hide();
  // Qt's `click()` also works on a hidden button, so the unchanged log shows that the toolkit's
  // side drops the click.
  sp->Button()->click();
  EXPECT_EQ(sLog, "abc");
  s.spPane->Uninitialize(true);
}

TEST(Buttons, IdTwoEndsAModalRunWithTwo) {
  CRefCountingPtr<CTavUIButton> sp((new CTavUIButton(u"Cancel"))->ID(2));
  CShown s = Show(sp);
  // `Show` left the window visible; it is hidden first so that `RunModal` has to show it itself.
  s.pWindow->hide();
  // Queued before `RunModal`, because that call blocks until the loop is stopped. The timer fires
  // inside the nested loop, and the button as context object cancels it should the button be gone
  // by then.
  QTimer::singleShot(0, sp->Button(), [&] { QTest::mouseClick(sp->Button(), Qt::LeftButton); });
  // No listener is attached, so the click falls through to the id, and the id 2 comes back as the
  // code of the loop.
  EXPECT_EQ(CTavModalService::RunModal(s.pWindow.get()), 2);
  EXPECT_FALSE(s.pWindow->isVisible());
  s.spPane->Uninitialize(true);
}

TEST(Buttons, RadioGroupMakesItsButtonsExclusive) {
  auto pWindow = MakeWindow(200, 80);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CTavUIRadioButton> spA(new CTavUIRadioButton(u"A"));
  CRefCountingPtr<CTavUIRadioButton> spB(new CTavUIRadioButton(u"B"));
  CRefCountingPtr<CTavUIRadioButton> spC(new CTavUIRadioButton(u"C"));
  CRefCountingPtr<CTavUIRadioButton> spD(new CTavUIRadioButton(u"D"));
  CTavUIRadioGroup group;
  // The conversions are written out so that the braces hold plain pointers of one type, which the
  // loop variable needs.
  for (CTavUIRadioButton* p : {spA.operator CTavUIRadioButton*(), spB.operator CTavUIRadioButton*()}) {
    // A and B are both added to the group and given its click handler. C and D get neither and
    // serve as the comparison.
    group.AddRadioButton(p);
    p->OnClickHandler(group.OnCheckRadioButton(p));
  }
  spA->Checked(true);
  // All four buttons share one pane, so a difference between the pairs comes from the group and
  // not from a different parent.
  spPane->Layout().Add(spA)->Add(spB)->EndRow()->Add(spC)->Add(spD)->EndLayout();
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 200, 80), true);
  Settle();
  EXPECT_TRUE(spA->Button()->isChecked());  // taken over when the views were made
  QTest::mouseClick(spB->Button(), Qt::LeftButton);
  // The click went to B only; A loses its mark through the group's handler.
  EXPECT_FALSE(spA->GetCheck());
  EXPECT_TRUE(spB->GetCheck());
  // B is converted to its checkable base so that two pointers of the same type are compared.
  EXPECT_EQ(group.GetChecked(), static_cast<ITavUICheckable*>(spB.operator CTavUIRadioButton*()));
  // Without a group both stay on.
  QTest::mouseClick(spC->Button(), Qt::LeftButton);
  QTest::mouseClick(spD->Button(), Qt::LeftButton);
  EXPECT_TRUE(spC->GetValue().GetBool());
  EXPECT_TRUE(spD->GetValue().GetBool());
  spPane->Uninitialize(true);
}

TEST(Buttons, CheckBoxVerticalPlacement) {
  struct Case {
    int nCell;
    double dH;
    int nTop;
    int nHeight;
  };
  // The top is half the spare height, cut to a whole number and never below 0; the height is what
  // remains under it, but at least H + 1. For cell 25 and H 18, 7 / 2 gives top 3 and 25 - 3 gives
  // height 22. For cell 10 the top stays 0 and the height is 19, more than the cell.
  const Case cases[] = {{30, 18, 6, 24}, {18, 18, 0, 19}, {25, 18, 3, 22}, {10, 18, 0, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nCell);
    // No row expects -1, so an output that the function leaves unwritten fails the comparison.
    int nTop = -1;
    int nHeight = -1;
    TavCheckBoxVerticalPlacement(c.nCell, c.dH, nTop, nHeight);
    EXPECT_EQ(nTop, c.nTop);
    EXPECT_EQ(nHeight, c.nHeight);
  }
}

TEST(Buttons, CheckBoxAndRadioSizes) {
  // Sizes are measured here before any window is made, and Qt's fonts and styles need the
  // application object first.
  zemo::test::TestApp();
  // The W and H of the comments below. They depend on the style, so they are checked against
  // bounds and then used as the reference, not compared with fixed numbers.
  const TavSize wh = CTavUICheckBox::defaultCheckBoxSize();
  EXPECT_GE(wh.height, 18.0);
  EXPECT_GT(wh.width, 0.0);
  // A null caption: one zero-width space, measured as empty.
  CRefCountingPtr<CTavUICheckBox> spNull(new CTavUICheckBox(static_cast<const char16_t*>(nullptr)));
  EXPECT_TRUE(spNull->GetInitialText() == TAV::CStringT<char16_t>(u"\u200B"));
  TavSize pref;
  EXPECT_TRUE(spNull->GetPreferredSize(pref));
  EXPECT_EQ(pref.Width(), static_cast<int>(wh.width));
  EXPECT_EQ(pref.Height(), static_cast<int>(wh.height));
  EXPECT_EQ(spNull->GetMinSize().Width(), static_cast<int>(wh.width));
  EXPECT_FALSE(spNull->GetValue().GetBool());
  // This element has no views yet, so the value has to be kept by the element itself.
  spNull->SetValue(CTavUIVariant(true));
  EXPECT_TRUE(spNull->GetValue().GetBool());

  // A radio button without text: min (0, 0), preferred (W, H), and at
  // least three "W" wide with MinWidthChars 3.
  CRefCountingPtr<CTavUIRadioButton> spRadio(new CTavUIRadioButton(u""));
  EXPECT_EQ(spRadio->GetMinSize().Width(), 0);
  TavSize radioPref;
  EXPECT_TRUE(spRadio->GetPreferredSize(radioPref));
  EXPECT_EQ(radioPref.Width(), static_cast<int>(wh.width));
  spRadio->SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(3));
  // Starts far too small, so the width found afterwards comes from `AdjustSize` alone.
  TavSize adjusted(1, 1);
  spRadio->AdjustSize(adjusted);
  // Measured with the radio button's own font. If "W" were 10.5 wide, three would be 31.5 and the
  // cast below would ask for at least 31.
  const double dW = TavUIGetTextSize(spRadio->GetQFont(), TAV::CStringT<char16_t>(u"W")).width;
  EXPECT_GE(adjusted.Width(), static_cast<int>(dW * 3));

  // A check box with a caption reserves W once its views exist and is
  // never adjusted below H.
  CRefCountingPtr<CTavUICheckBox> spBox(new CTavUICheckBox(u"Remember me"));
  EXPECT_EQ(spBox->m_nExtraWidth, 0);
  CShown s = Show(spBox, 200, 30);
  EXPECT_EQ(spBox->m_nExtraWidth, static_cast<int>(wh.width));
  // A height of 2 lies well under H, so the adjustment has to raise it.
  TavSize low(200, 2);
  spBox->AdjustSize(low);
  EXPECT_GE(low.height, wh.height);
  // Laid out 30 high: the widget sits (30 - H) / 2 from the top.
  const int h = static_cast<int>(wh.height);
  // Whole-number division: with H 18 the top is 6, with H 19 it is 5.
  EXPECT_EQ(spBox->Button()->geometry().top(), (30 - h) / 2);
  EXPECT_TRUE(qobject_cast<QCheckBox*>(spBox->Button()) != nullptr);
  s.spPane->Uninitialize(true);
}

TEST(Buttons, RadioButtonsAreNeverAutoExclusive) {
  CRefCountingPtr<CTavUIRadioButton> sp(new CTavUIRadioButton(static_cast<const char16_t*>(nullptr)));
  CShown s = Show(sp);
  auto* pRadio = qobject_cast<QRadioButton*>(sp->Button());
  ASSERT_TRUE(pRadio != nullptr);
  // Qt links radio buttons under one parent by default. That has to be off, or buttons without a
  // group would clear each other, and `CTavUIRadioGroup` would not be the only one to decide.
  EXPECT_FALSE(pRadio->autoExclusive());
  EXPECT_TRUE(pRadio->text().isEmpty());
  s.spPane->Uninitialize(true);
}

namespace {

// The colour at the middle of the button's face (inside the bezel).
QColor FaceColour(QAbstractButton* pButton) {
  const QImage shot = pButton->grab().toImage();
  // Column 6 at half height lies near the left edge, away from a caption drawn in the middle, so
  // the sample is the face and not a letter.
  return shot.pixelColor(6, shot.height() / 2);
}

}  // namespace

TEST(Buttons, PushLikeFaceNormalPressedDisabled) {
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Toggle"));
  // Set before `Show`, because the kind of native widget is settled when the views are made; set
  // later, the button stays a plain one.
  sp->PushLike(true);
  CShown s = Show(sp, 120, 32);
  auto* pPush = qobject_cast<TavPushButton*>(sp->Button());
  ASSERT_TRUE(pPush != nullptr);
  EXPECT_TRUE(pPush->isCheckable());

  const QColor normal = FaceColour(pPush);
  zemo::test::CheckShot(pPush->grab().toImage(), "push-like-normal", normal.lightness() > 200);
  EXPECT_GT(normal.lightness(), 200) << normal.name().toStdString();  // white to 15 % darker

  // Pressed: after the current event, not at once.
  sp->SetCheck(true);
  EXPECT_FALSE(pPush->isDown());
  // Fatal on failure: sampling the face of a button that never went down would say nothing about
  // the pressed colour.
  ASSERT_TRUE(WaitFor([&] { return pPush->isDown(); }));
  const QColor pressed = FaceColour(pPush);
  zemo::test::CheckShot(pPush->grab().toImage(), "push-like-pressed",
                        pressed.lightness() < normal.lightness());
  EXPECT_LT(pressed.lightness(), normal.lightness());
  // On then off at once: each queued step reads the state when it runs.
  sp->SetCheck(false);
  sp->SetCheck(true);
  sp->SetCheck(false);
  ASSERT_TRUE(WaitFor([&] { return !pPush->isDown(); }));
  // The wait above may end after the first queued step. The others have to run as well before the
  // next check can show that none of them presses the button again.
  Settle();
  EXPECT_FALSE(pPush->isDown());

  // A user's click turns the toggle on: shown pressed until clicked again.
  QTest::mouseClick(pPush, Qt::LeftButton);
  EXPECT_TRUE(pPush->isChecked());
  EXPECT_LT(FaceColour(pPush).lightness(), normal.lightness());
  QTest::mouseClick(pPush, Qt::LeftButton);
  EXPECT_FALSE(pPush->isChecked());
  // Exact equality, not a range: once the toggle is off, nothing of the pressed shade may remain.
  EXPECT_EQ(FaceColour(pPush).lightness(), normal.lightness());

  // Disabled: the window colour.
  sp->SetEnabled(false);
  Settle();
  const QColor disabled = FaceColour(pPush);
  const QColor window = pPush->palette().color(QPalette::Window);
  // Lightness runs from 0 to 255, so a difference of up to 11 is accepted between the painted face
  // and the palette's window colour.
  const bool bOk = std::abs(disabled.lightness() - window.lightness()) < 12;
  zemo::test::CheckShot(pPush->grab().toImage(), "push-like-disabled", bOk);
  EXPECT_TRUE(bOk) << disabled.name().toStdString() << " " << window.name().toStdString();
  s.spPane->Uninitialize(true);
}

TEST(Buttons, PushLikeColoursFromTheElement) {
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Red"));
  sp->PushLike(true);
  // Colour texts are "#AABBGGRR".
  sp->SetPushLikeColors(u"#FF0000FF", u"#FFFF0000", u"#FFFFFFFF", u"");
  CShown s = Show(sp, 120, 32);
  auto* pPush = qobject_cast<TavPushButton*>(sp->Button());
  ASSERT_TRUE(pPush != nullptr);
  const QColor face = FaceColour(pPush);
  // Limits instead of exact values leave room for shading on the face while still telling red from
  // blue.
  EXPECT_GT(face.red(), 180);
  EXPECT_LT(face.green(), 60);
  // Set on the widget directly, which takes effect at once, so no wait is needed as it is after
  // `SetCheck`.
  pPush->setDown(true);
  const QColor pressed = FaceColour(pPush);
  EXPECT_GT(pressed.blue(), 180);
  EXPECT_LT(pressed.red(), 60);
  EXPECT_EQ(pPush->cellForegroundColor(), QColor(Qt::black));  // no highlighted title colour
  pPush->setDown(false);
  s.spPane->Uninitialize(true);
}

TEST(Buttons, PushLikeAfterTheViewsKeepsAPlainButton) {
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Late"));
  CShown s = Show(sp);
  sp->PushLike(true);
  // The widget already made is not exchanged for a `TavPushButton`; only the checkable state
  // reaches it.
  EXPECT_TRUE(qobject_cast<TavPushButton*>(sp->Button()) == nullptr);
  EXPECT_TRUE(sp->Button()->isCheckable());
  s.spPane->Uninitialize(true);
}

TEST(Buttons, UnfocusableButtonRefusesTheFocus) {
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Skip"));
  sp->Focusable(CTavUIVariant(false));
  CShown s = Show(sp);
  // `NoFocus` shuts out both the Tab key and a click as ways to the focus.
  EXPECT_EQ(sp->Button()->focusPolicy(), Qt::NoFocus);
  s.spPane->Uninitialize(true);
}

TEST(Buttons, TheWidgetIsKeptWhenTheViewsAreMadeAgain) {
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Again"));
  CShown s = Show(sp);
  QAbstractButton* pFirst = sp->Button();
  s.spPane->Uninitialize(true);
  // The element holds on to its widget when the views are taken down, so pointers to it stay valid
  // between the two runs.
  EXPECT_EQ(sp->Button(), pFirst);
  ASSERT_TRUE(s.spPane->Initialize(s.pWindow.get(), true));
  s.spPane->UpdateLayout(TavRect(0, 0, 160, 40), true);
  EXPECT_EQ(sp->Button(), pFirst);
  // The kept widget must be placed under the background view in use after the second run;
  // otherwise it would not appear in the window again.
  EXPECT_EQ(sp->Button()->parentWidget(), sp->BackgroundView());
  s.spPane->Uninitialize(true);
}

TEST(Buttons, ReturnClicksTheVisibleEnabledDefaultButton) {
  struct Case {
    const char* pszName;
    bool bDefault;
    bool bEnabled;
    bool bClicked;
  };
  const Case cases[] = {
      {"default", true, true, true},
      {"not default", false, true, false},
      {"default but disabled", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::string sLog;
    CClickLog log{&sLog, 'k', true};
    CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"OK"));
    sp->OnClick(&log, &CClickLog::OnClick);
    if (c.bDefault) sp->Default();
    CShown s = Show(sp);
    sp->SetEnabled(c.bEnabled);
    // The focus goes to the window and not to the button, so the key can reach the button only by
    // way of its role as default, not through its own key handling.
    s.pWindow->setFocus();
    QTest::keyClick(s.pWindow.get(), Qt::Key_Return);
    // The disabled row shows that being the default is not enough, and the second row that being
    // the enabled only button is not enough either.
    EXPECT_EQ(sLog, c.bClicked ? "k" : "");
    s.spPane->Uninitialize(true);
  }
}

TEST(Buttons, PushButtonWithoutClickListenerShowsTheMouseToItsElement) {
  struct Case {
    const char* pszName;
    bool bClickListener;
    int nPresses;
  };
  const Case cases[] = {{"no click listener: the element sees the mouse", false, 1},
                        {"a click listener: the button alone", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Face"));
    sp->PushLike(true);
    std::string sLog;
    CClickLog log{&sLog, 'c', false};
    if (c.bClickListener) sp->OnClick(&log, &CClickLog::OnClick);
    zemo::test::CEventLog mouse;
    // Listens to the element's own mouse events, which are separate from its click listeners; the
    // test compares the two paths.
    zemo::test::Listen(sp, ITavUIElement::enEvent_Mouse, &mouse);
    CShown s = Show(sp);
    QTest::mouseClick(sp->Button(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    int nPresses = 0;
    for (const CTavUIEvent& e : mouse.events) {
      // One click brings a press and a release. Only button events with the down flag are counted,
      // so a click the element sees gives 1 and not 2.
      if (e.m_nMouseEventCode == ITavUIElement::enMouse_Button && e.m_bDown) nPresses++;
    }
    EXPECT_EQ(nPresses, c.nPresses);
    // The click listener answers false and still gets its one call, so in that row the click took
    // the button's path and not the element's.
    EXPECT_EQ(sLog, c.bClickListener ? "c" : "");
    s.spPane->Uninitialize(true);
  }
}

TEST(Buttons, ToolbarButtonShowsItsBorderOnlyUnderThePointer) {
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Tool"));
  sp->ToolbarButton(true);
  CShown s = Show(sp);
  auto* pPush = qobject_cast<QPushButton*>(sp->Button());
  ASSERT_TRUE(pPush != nullptr);
  // Flat is Qt's term for a push button drawn without its border while it is up.
  EXPECT_TRUE(pPush->isFlat());
  QEvent enter(QEvent::Enter);
  // Enter and leave are sent by hand, so the result does not depend on where the real pointer
  // happens to be.
  QApplication::sendEvent(pPush, &enter);
  EXPECT_FALSE(pPush->isFlat());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pPush, &leave);
  EXPECT_TRUE(pPush->isFlat());
  s.spPane->Uninitialize(true);
}

TEST(Buttons, RadioTooltipInTheToolkitsWindow) {
  struct Case {
    const char* pszName;
    int nKind;
    bool bWindow;
  };
  const Case cases[] = {{"Qt's tooltip only", 0, false}, {"the toolkit's window too", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRefCountingPtr<CTavUIRadioButton> sp(new CTavUIRadioButton(u"R"));
    sp->Tooltip(u"Pick me");
    // Set before `Show`, so the kind is already known when the tooltip is handed to the new
    // widget.
    sp->m_nTooltipKind = c.nKind;
    CShown s = Show(sp);
    auto* pRadio = qobject_cast<TavButton*>(sp->Button());
    ASSERT_TRUE(pRadio != nullptr);
    EXPECT_TRUE(pRadio->isRadioButton());
    // Qt's own tooltip is set for both kinds; only kind 1 also fills the text for the toolkit's
    // window, as the next check shows.
    EXPECT_EQ(pRadio->toolTip(), QStringLiteral("Pick me"));
    EXPECT_EQ(pRadio->tooltipText().isEmpty(), !c.bWindow);
    TavTooltip* pTooltip = TavTooltip::sharedInstance();
    // The tooltip object is shared by the whole process, so anything left from an earlier row or
    // test is put away before the moves.
    pTooltip->hide();
    // Straight to the button: a synthesized move goes through the window
    // system's queue, which a busy machine may not have delivered yet.
    for (const QPoint& at : {QPoint(4, 4), QPoint(6, 5)}) {
      QMouseEvent move(QEvent::MouseMove, at, pRadio->mapToGlobal(at), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(pRadio, &move);
    }
    // For kind 0 the shared tooltip must not have taken this button as its target, even after two
    // moves over it.
    EXPECT_EQ(pTooltip->viewToShowPopupWindowFor() == pRadio, c.bWindow);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pRadio, &leave);
    // Leaving has to cancel a tooltip still waiting to appear, or it would come up after the
    // pointer has gone.
    EXPECT_FALSE(pTooltip->isPending());
    pTooltip->hide();
    s.spPane->Uninitialize(true);
  }
}

TEST(Buttons, DefaultGivenAfterTheViewsAnswersReturn) {
  std::string sLog;
  CClickLog log{&sLog, 'd', true};
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Late default"));
  sp->OnClick(&log, &CClickLog::OnClick);
  CShown s = Show(sp);
  sp->Default();
  // Sent to the window, not to the button, so only the default role given after `Show` can turn it
  // into a click.
  QTest::keyClick(s.pWindow.get(), Qt::Key_Return);
  EXPECT_EQ(sLog, "d");
  sp->Default(CTavUIVariant(false));
  QTest::keyClick(s.pWindow.get(), Qt::Key_Return);
  // Still one letter: a second answer to Return would have made it "dd".
  EXPECT_EQ(sLog, "d");
  s.spPane->Uninitialize(true);
}

TEST(Buttons, PushButtonReservesSixteenOnEachSide) {
  CRefCountingPtr<CTavUIButton> sp(new CTavUIButton(u"Wide"));
  CShown s = Show(sp);
  // The insets are read after `Show`, so these are the values of a live element; together they add
  // 32 to the width.
  EXPECT_EQ(sp->GetStyleProp(EnTavUIStyleId::InsetLeft)->GetInt(), 16);
  EXPECT_EQ(sp->GetStyleProp(EnTavUIStyleId::InsetRight)->GetInt(), 16);
  s.spPane->Uninitialize(true);
}

// The fault mended: a style pass after a click wrote the state the element
// had before the click back to the widget.
TEST(Buttons, StylePassAfterAClickKeepsTheUsersState) {
  CRefCountingPtr<CTavUICheckBox> sp(new CTavUICheckBox(u"Keep"));
  CShown s = Show(sp);
  // On the check mark (a check box takes clicks on its mark and label).
  QTest::mouseClick(sp->Button(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(6, sp->Button()->height() / 2));
  // Fatal on failure: if the click missed the mark, the passes below would have no user state to
  // keep.
  ASSERT_TRUE(sp->Button()->isChecked());
  EXPECT_TRUE(sp->GetChecked());
  sp->SetClass("restyled");  // runs the style pass on the live element
  EXPECT_TRUE(sp->Button()->isChecked()) << "after SetClass";
  // A second pass, asked for directly this time, must not bring back the old state either.
  sp->RenewStyle();
  EXPECT_TRUE(sp->Button()->isChecked());
  // The element's own record is compared as well, since widget and element could otherwise drift
  // apart unnoticed.
  EXPECT_TRUE(sp->GetCheck());
  s.spPane->Uninitialize(true);
}

// The fault mended: the pressed-look step queued for an element in no tree
// held its only reference and ended it when done (ASan: use after free).
TEST(Buttons, PressedLookOutsideATreeLeavesTheElementAlone) {
  zemo::test::TestApp();
  // A plain pointer on purpose: nobody holds a counted reference until `sp` below, which then
  // releases the element at the end.
  auto* p = new CTavUIButton(u"Loose");
  p->PushLike(true);
  p->SetCheck(true);
  // The queued step runs here, while the element has no owner.
  Settle();
  EXPECT_TRUE(p->GetCheck());
  CRefCountingPtr<CTavUIButton> sp(p);  // the first reference, taken late
  CShown s = Show(sp);
  // The state set before any view existed is carried to the new widget.
  EXPECT_TRUE(sp->Button()->isChecked());
  s.spPane->Uninitialize(true);
}

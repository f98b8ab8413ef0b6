// The markup dialog on real widgets: a sign-in code page loads (six number
// inputs, an SVG logo from a constant, a link, a details element, closing
// buttons), its widgets sit where the table puts them and show; clicks and
// typing through QTest; commands offered as "OnCmd"; the builder's
// failures with their messages; handlers inert once the dialog is gone.
#include <QTimer>

#include "ui/markup/tav-ui-html-dialog.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-password-edit.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

// One flat colour fills the whole 96 by 96 picture, so the screenshot test can sample the logo's
// centre and expect exactly E0, 20, 20.
const char kLogoSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\" viewBox=\"0 0 96 96\">"
    "<rect x=\"0\" y=\"0\" width=\"96\" height=\"96\" fill=\"#E02020\"/></svg>";

// Builds the page that most of the loading tests share. The order of the table rows and the gap of
// 12 between the inputs are asserted by the layout test, so a change here has to be carried over
// there.
CStr SignInMarkup() {
  CStr s =
      "<html>\n<head>\n<title>Sign in</title>\n"
      "<style>\n.caption { font-size: 13px; }\n</style>\n"
      "<style platform=\"windows\">\n.caption { color: #FF0000; }\n</style>\n"
      "</head>\n<body class=\"bg\">\n<dialogmark value=\"otp\">\n"
      "<table gaps=\"23\" cellpadding=\"10\" cellwidth=\"flexy\">\n"
      "<tr><td align=\"center\"><img id=\"pLogo\" src=\"const://?name=logo.svg\" width=\"96\" "
      "height=\"96\"></td></tr>\n"
      "<tr><td align=\"center\" id=\"pTitle\" class=\"caption\">Enter the code</td></tr>\n"
      "<tr><td><table columngap=\"12\"><tr>\n";
  for (int i = 1; i <= 6; ++i) {
    CStr sCell;
    // The index goes in twice, for the id and for the event name, so the third input is pK3 and
    // reports its changes as OnK3.
    sCell.Format("<td class=\"input_td\"><input type=\"number\" min=\"0\" max=\"9\" id=\"pK%d\" "
                 "onchange=\"OnK%d\"></td>\n",
                 i, i);
    s += sCell;
  }
  s += "</tr></table></td></tr>\n"
       "<tr><td id=\"pLink\"><a href=\"https://example.com/help\">Need help?</a></td></tr>\n"
       "<tr><td><details id=\"pMore\"><summary>More</summary><table><tr><td id=\"pHidden\">"
       "Hidden text</td></tr></table></details></td></tr>\n"
       "<tr><td><input type=\"number\" step=\"1\" min=\"0\" max=\"10\" id=\"pStep\"></td></tr>\n"
       "<tr><td><button id=\"pOk\" closeswindow resultcode=\"IDOK\">OK</button></td></tr>\n"
       "</table>\n</body>\n</html>\n";
  return s;
}

// Records what the dialog reports, so that tests can look at event ids and commands afterwards.
// With m_bRefuse set it vetoes commands through bPassOn; otherwise it leaves that flag as it came
// in.
class CSignInDialog : public CTavUIHtmlDialog {
 public:
  CSignInDialog() { AddNamedConstant("logo.svg", kLogoSvg); }
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) override {
    m_events.push_back(sEventId);
    // Any event id is recorded above, but a command number is taken only from OnCmd, and only when
    // an event object came with it.
    if (sEventId == "OnCmd" && pEvent != nullptr) {
      m_commands.push_back(pEvent->m_nCommandId);
      if (m_bRefuse) bPassOn = false;
    }
  }
  std::vector<CStr> m_events;
  std::vector<int> m_commands;
  bool m_bRefuse = false;
};

// A wrong widget class gives null just as a null element does, so the tests also use this to check
// which class an id was built as.
template <class T>
T* ById(CTavUIHtmlContainer& c, const char* pszId) {
  return dynamic_cast<T*>(c.GetElementById(pszId));
}

// Gives the view's place in window coordinates, the same ones the window's screenshot is read
// with. pWindow must be an ancestor of pView, as mapTo requires.
QRect RectIn(QWidget* pView, QWidget* pWindow) {
  return QRect(pView->mapTo(pWindow, QPoint(0, 0)), pView->size());
}

// Shows the dialog modelessly and waits until its widgets exist.
void ShowModeless(CTavUIHtmlDialog& dialog) {
  // A failed ASSERT in this helper leaves the helper only; the calling test carries on with its
  // next line.
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized() && dialog.IsWindowVisible(); }));
  // Visible is not yet exposed: the window system may still have to map the window, and the tests
  // grab pixels and send clicks right after this call.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.GetWindow()));
}

// Runs fn once the dialog's window is shown, from inside its loop.
void WhenUp(CTavUIDialog& dialog, std::function<void()> fn) {
  // DoModal does not return until the dialog ends, so the test's actions have to be started by a
  // timer inside its loop. The dialog is captured by reference and must outlive the timer, while
  // fn is copied.
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&dialog, pPoll, fn] {
    if (!dialog.IsElementInitialized() || !dialog.IsWindowVisible()) return;
    // The timer is stopped before fn runs, because fn may process events itself and a running
    // timer would then start it a second time. It is deleted later and not at once, since this
    // code runs inside its own signal.
    pPoll->stop();
    pPoll->deleteLater();
    fn();
  });
  pPoll->start(5);
}

}  // namespace

TEST(HtmlDialog, TheSignInPageLoadsIntoRealWidgets) {
  // Qt widgets need the application object, so this comes before the dialog is built.
  TestApp();
  CSignInDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(SignInMarkup(), err, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(dialog.GetTitle() == CStr("Sign in"));
  for (int i = 1; i <= 6; ++i) {
    CStr sId;
    sId.Format("pK%d", i);
    // The element type comes from the markup's type="number", while the widget behind it is a
    // password edit. The inputs without a step attribute are plain number edits; pStep, which has
    // one, gets a different type below.
    EXPECT_EQ(dialog.GetElementTypeById(sId), enElement_NumberEdit) << i;
    ASSERT_NE(ById<CTavUIPasswordEdit>(dialog, sId), nullptr) << i;
  }
  EXPECT_EQ(dialog.GetElementTypeById("pLogo"), enElement_Picture);
  EXPECT_EQ(dialog.GetElementTypeById("pMore"), enElement_Details);
  EXPECT_EQ(dialog.GetElementTypeById("pStep"), enElement_NumberEditWithStep);
  EXPECT_NE(dialog.GetDetailsElementById("pMore"), nullptr);
  EXPECT_NE(dialog.GetNumericalEditWithStepById("pStep"), nullptr);
  // The value of a dialogmark is not an element id, so looking it up as one must fail.
  EXPECT_FALSE(dialog.HasElementWithId("otp"));

  ShowModeless(dialog);
  QWidget* pWindow = dialog.GetWindow();
  // The six inputs stand in one row, left to right, 12 apart, one digit
  // wide each and all of one size.
  std::vector<QRect> inputs;
  for (int i = 1; i <= 6; ++i) {
    CStr sId;
    sId.Format("pK%d", i);
    QWidget* pView = ById<CTavUIPasswordEdit>(dialog, sId)->GetView();
    ASSERT_NE(pView, nullptr);
    inputs.push_back(RectIn(pView, pWindow));
  }
  for (size_t i = 1; i < inputs.size(); ++i) {
    EXPECT_EQ(inputs[i].top(), inputs[0].top()) << i;
    EXPECT_EQ(inputs[i].size(), inputs[0].size()) << i;
    // QRect::right() is the last column inside the rectangle, hence the extra 1: an input at 0
    // with width 20 has right 19, and with the next one at 32 the gap is 32 - 19 - 1 = 12, the
    // columngap of the markup.
    EXPECT_EQ(inputs[i].left() - inputs[i - 1].right() - 1, 12) << i;
  }
  EXPECT_LT(inputs[0].width(), 80);
  // Rows from top to bottom: logo, title, inputs, link.
  const QRect logo = RectIn(ById<CTavUIPicture>(dialog, "pLogo")->GetView(), pWindow);
  const QRect title = RectIn(ById<CTavUIStatic>(dialog, "pTitle")->GetView(), pWindow);
  const QRect link = RectIn(ById<CTavUIStatic>(dialog, "pLink")->GetView(), pWindow);
  EXPECT_EQ(logo.size(), QSize(96, 96));
  EXPECT_LT(logo.bottom(), title.top());
  EXPECT_LT(title.bottom(), inputs[0].top());
  EXPECT_LT(inputs[0].bottom(), link.top());
  // The logo and the title are centred in the window's width.
  EXPECT_NEAR(logo.center().x(), pWindow->width() / 2, 2);
  // Two pixels of slack allow for the rounding when odd and even widths are halved.
  EXPECT_NEAR(title.center().x(), pWindow->width() / 2, 2);

  // The screenshot: the logo's red, the link's blue text with its underline.
  const QImage shot = pWindow->grab().toImage();
  // The result is also kept in bOk, because CheckShot below wants one verdict for the whole
  // picture and a failed EXPECT does not stop the test.
  bool bOk = shot.pixelColor(logo.center()) == QColor(0xE0, 0x20, 0x20);
  EXPECT_TRUE(bOk) << shot.pixelColor(logo.center()).name().toStdString();
  int nBlue = 0, nUnderlineRun = 0;
  for (int y = link.top(); y <= link.bottom(); ++y) {
    // The run starts again in each pixel row, so blue pixels at the end of one row and the start
    // of the next are not counted as one line.
    int nRun = 0;
    for (int x = link.left(); x <= link.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // Smoothed glyph edges mix the text colour with the background, so each channel may be off
      // by up to 39 from the default link colour.
      const bool bLinkBlue = std::abs(c.red() - 0x10) < 40 && std::abs(c.green() - 0x6B) < 40 &&
                             std::abs(c.blue() - 0xD0) < 40;
      if (bLinkBlue) ++nBlue;
      nRun = bLinkBlue ? nRun + 1 : 0;
      nUnderlineRun = std::max(nUnderlineRun, nRun);
    }
  }
  EXPECT_GT(nBlue, 20);
  // Letters alone give short runs broken by gaps, so a run of more than 30 pixels can only come
  // from the underline.
  EXPECT_GT(nUnderlineRun, 30);  // an unbroken line under the words
  bOk = bOk && nBlue > 20 && nUnderlineRun > 30;
  zemo::test::CheckShot(shot, "markup-sign-in", bOk);
  dialog.DestroyWindow();
}

TEST(HtmlDialog, ClicksAndTypingReachTheComposites) {
  TestApp();
  CSignInDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(SignInMarkup(), err, sErr)) << sErr.GetRawString();
  ShowModeless(dialog);

  // The summary row flips the details pane and its icon.
  CTavUIHtmlContainer::DetailsElement* pDetails = dialog.GetDetailsElementById("pMore");
  ASSERT_NE(pDetails, nullptr);
  // The markup says nothing about the initial state, so this fixes that a details element starts
  // folded, with its content hidden.
  EXPECT_FALSE(pDetails->IsExpanded());
  QWidget* pHidden = ById<CTavUIStatic>(dialog, "pHidden")->GetView();
  ASSERT_NE(pHidden, nullptr);
  EXPECT_FALSE(pHidden->isVisible());
  CTavUIPicture* pIcon = pDetails->GetIcon();
  ASSERT_NE(pIcon, nullptr);
  // The folded icon is kept as an image and compared after the click, which shows that the picture
  // itself changed and not just the flag.
  const QImage collapsed = pIcon->GetView()->grab().toImage();
  QWidget* pSummary = pDetails->GetSummaryElement()->GetView();
  QTest::mouseClick(pSummary, Qt::LeftButton);
  // The flag and the visibility of the hidden text are waited for separately, since the layout may
  // follow the state change only after further events.
  EXPECT_TRUE(WaitFor([&] { return pDetails->IsExpanded(); }));
  EXPECT_TRUE(WaitFor([&] { return pHidden->isVisible(); }));
  EXPECT_NE(pIcon->GetView()->grab().toImage(), collapsed);
  QTest::mouseClick(pSummary, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return !pDetails->IsExpanded(); }));

  // A number input with a step and "max" 10 shows 10 after typing 12.
  auto* pStep = dialog.GetNumericalEditWithStepById("pStep");
  ASSERT_NE(pStep, nullptr);
  QLineEdit* pField = pStep->GetEditor()->LineEdit();
  pField->setFocus();
  // The keys arrive one at a time: 1 is within the range, then 12 exceeds the maximum and is
  // replaced by 10. The wait allows the correction to come after the key event.
  QTest::keyClicks(pField, QStringLiteral("12"));
  EXPECT_TRUE(WaitFor([&] { return pField->text() == QStringLiteral("10"); }))
      << pField->text().toStdString();

  // A change of a one-digit input reaches the handler under its event id.
  QLineEdit* pK3 = ById<CTavUIPasswordEdit>(dialog, "pK3")->GetEdit()->LineEdit();
  pK3->setFocus();
  QTest::keyClicks(pK3, QStringLiteral("7"));
  EXPECT_TRUE(WaitFor([&] {
    // The whole record is searched, not just its last entry, because focus and other changes may
    // add events before or after the one looked for.
    return std::find(dialog.m_events.begin(), dialog.m_events.end(), CStr("OnK3")) !=
           dialog.m_events.end();
  }));
  dialog.DestroyWindow();
}

TEST(HtmlDialog, TheResultCodeButtonEndsTheModalRunUnlessOnCmdIsRefused) {
  TestApp();
  CSignInDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(SignInMarkup(), err, sErr)) << sErr.GetRawString();
  // The refusal must be in force before the modal run starts, so that the first click is the one
  // turned down.
  dialog.m_bRefuse = true;
  bool bStillOpen = false;
  WhenUp(dialog, [&] {
    QWidget* pButton = ById<CTavUIButton>(dialog, "pOk")->GetView();
    QTest::mouseClick(pButton, Qt::LeftButton);
    // Pending events are handled before the state is read. If the refused click had closed the
    // window after all, it would show here.
    QApplication::processEvents();
    // Refused: the window stays; then accepted, the run ends with IDOK.
    bStillOpen = dialog.IsWindowVisible() && !dialog.IsClosed();
    dialog.m_bRefuse = false;
    QTest::mouseClick(pButton, Qt::LeftButton);
  });
  // WhenUp had to be called before this line, which blocks until the second click. The button's
  // resultcode IDOK comes back as 1, and both clicks were offered as command 1.
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_TRUE(bStillOpen);
  EXPECT_TRUE(dialog.IsClosed());
  ASSERT_GE(dialog.m_commands.size(), 2u);
  EXPECT_EQ(dialog.m_commands[0], 1);
  EXPECT_EQ(dialog.m_commands[1], 1);
  // A later command is not offered any more.
  const size_t nOffered = dialog.m_commands.size();
  // Once the dialog is closed, a command returns 0 and is not even reported to the handler, so the
  // record keeps its length.
  EXPECT_EQ(dialog.OnDialogCommand(2), 0);
  EXPECT_EQ(dialog.m_commands.size(), nOffered);
}

TEST(HtmlDialog, CloseRequestsAreOfferedAsCancel) {
  TestApp();
  CSignInDialog dialog;
  dialog.m_bRefuse = true;
  // No markup is loaded and no window exists here; the request goes straight to OnClose, which
  // offers command 2. Its return value passes on the handler's decision, and the dialog is not
  // marked closed by the question alone.
  EXPECT_FALSE(dialog.OnClose());
  dialog.m_bRefuse = false;
  EXPECT_TRUE(dialog.OnClose());
  ASSERT_EQ(dialog.m_commands.size(), 2u);
  EXPECT_EQ(dialog.m_commands[0], 2);
  EXPECT_FALSE(dialog.IsClosed());
}

TEST(HtmlDialog, FailuresEndTheLoadWithTheirMessages) {
  TestApp();
  // The messages differ in form: empty markup gives a bare text, errors about <const> tags have no
  // line number, and errors raised while building name the line.
  struct Case {
    const char* pszMarkup;
    const char* pszMessage;
  };
  const Case kCases[] = {
      {"", "No generated content"},
      {"<const name=\"a\"><const name=\"b\"></const>",
       "HTML read error: came across two opening tag <const> with no closing tag </const> "
       "between them."},
      {"</const>", "HTML read error: came across closing tag </const> before opening <const>."},
      {"<html><body><table><tr><td onclick=\"OnLoad\">x</td></tr></table></body></html>",
       "HTML read error: Reserved html event id: OnLoad on line 1."},
      {"<html><body><table><tr><td><img src=\"const://?name=missing\" width=\"4\" height=\"4\">"
       "</td></tr></table></body></html>",
       "HTML read error: Cannot get string constant with name missing on line 1."},
      {"<html><body><table tavuiitem=\"listselector\"><tr><td>x</td></tr></table></body></html>",
       "HTML read error: A list selector needs the forms library on line 1."},
  };
  for (const Case& c : kCases) {
    // A new plain dialog for each case keeps an earlier failure from influencing the next load.
    // Its base class registers no constants, which the case with the missing image relies on.
    CTavUIHtmlDialog dialog;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(dialog.LoadFromHtml(c.pszMarkup, err, sErr)) << c.pszMarkup;
    // The error object is converted to its type and then to int, so a mismatch is printed as a
    // number. All the cases share the type 6; only the message tells them apart.
    EXPECT_EQ(static_cast<int>(static_cast<TavErrType>(err)), 6) << c.pszMarkup;
    EXPECT_STREQ(sErr.GetRawString(), c.pszMessage) << c.pszMarkup;
  }
}

TEST(HtmlDialog, ConstBlocksAreBlankedAndHandedOutInOrder) {
  CStr sMarkup = "<const name=\"a\">A\nB</const><p platform=\"windows\"><const name=\"b\">C</const>";
  TAV::CTavArray<CStr> aConstants;
  CStr sMessage;
  // The markup is rewritten in place: each character of a constant becomes a blank, but line
  // breaks stay. "A\nB" turns into blank, line break, blank, so the length and the line numbers in
  // later messages still fit the original text.
  ASSERT_TRUE(CTavGuiHtmlParserHandler::PreprocessForConstants(sMarkup, aConstants, sMessage));
  ASSERT_EQ(aConstants.GetCount(), 2u);
  EXPECT_STREQ(aConstants[0].GetRawString(), "A\nB");
  EXPECT_STREQ(aConstants[1].GetRawString(), "C");
  EXPECT_STREQ(sMarkup.GetRawString(),
               "<const name=\"a\"> \n </const><p platform=\"windows\"><const name=\"b\"> </const>");

  // The second constant reaches the container even when the first tag is
  // skipped for the other platform.
  TestApp();
  CTavUIHtmlDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(
      "<html><head><style platform=\"windows\"><const name=\"a\">AAA</const></style>"
      "<const name=\"b\">BBB</const></head><body><table><tr><td>x</td></tr></table></body></html>",
      err, sErr))
      << sErr.GetRawString();
  CStr sValue;
  // The first constant lies in a style block for windows and is not registered. Its text must
  // still be counted as used, or b would receive AAA in place of BBB.
  EXPECT_FALSE(dialog.GetConstantByName("a", sValue));
  ASSERT_TRUE(dialog.GetConstantByName("b", sValue));
  EXPECT_STREQ(sValue.GetRawString(), "BBB");
}

// A widget that outlives its dialog fires its markup handler: the handler
// is inert and nothing freed is reached (ASan would report it).
TEST(HtmlDialog, HandlersAreInertOnceTheDialogIsGone) {
  TestApp();
  // These counted references are declared outside the inner block, so the two elements stay alive
  // when the dialog is destroyed at its end.
  CRefCountingPtr<CTavUIElementBase> spCell, spButton;
  {
    CSignInDialog dialog;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dialog.LoadFromHtml(
        "<html><body><table><tr><td id=\"c\" onclick=\"OnC\">x</td>"
        "<td><button id=\"b\" closeswindow resultcode=\"IDOK\" onclick=\"OnB\">OK</button></td>"
        "</tr></table></body></html>",
        err, sErr))
        << sErr.GetRawString();
    spCell = dynamic_cast<CTavUIElementBase*>(dialog.GetElementById("c"));
    spButton = dynamic_cast<CTavUIElementBase*>(dialog.GetElementById("b"));
    ASSERT_NE(RawPtr(spCell), nullptr);
    CTavUIEvent click(ITavUIElement::enEvent_Click, false, 0, 0, false);
    spCell->FireEvent(&click);
    // While the dialog lives, the click arrives as exactly one event. This proves the handler was
    // really connected, so the silence after the block means something.
    EXPECT_EQ(dialog.m_events.size(), 1u);
  }
  CTavUIEvent click(ITavUIElement::enEvent_Click, false, 0, 0, false);
  // With the dialog gone, the event counts as unhandled. The button is fired as well, because its
  // closeswindow and result code are a second way that leads back to the dialog.
  EXPECT_FALSE(spCell->FireEvent(&click));
  spButton->FireSimpleEvent(ITavUIElement::enEvent_Click, false);
}

TEST(HtmlDialog, KeyTestsLookAtTheKeyCodeOnly) {
  CTavUIEvent event(ITavUIElement::enEvent_Click, false, 0, 0, false);
  // The event is of the click type throughout; only the key code is changed, 13 for return and 27
  // for escape.
  event.m_nKeyCode = 13;
  EXPECT_TRUE(TavGuiIsReturnKeyDown(event));
  EXPECT_FALSE(TavGuiIsEscapeKeyDown(event));
  event.m_nKeyCode = 27;
  EXPECT_TRUE(TavGuiIsEscapeKeyDown(event));
}

TEST(HtmlElements, ClassesTextsAndWidths) {
  using H = CTavGuiHtmlParserHandler;
  // The cases fix two limits of the class list: an empty name between two blanks ends it, so "a
  // b" gives only a, and it stops after ten names, so the eleventh is dropped.
  struct ClassCase {
    const char* pszValue;
    std::vector<CStr> expected;
  };
  const ClassCase kClasses[] = {
      {"a b", {"a", "b"}},
      {"a  b", {"a"}},  // two blanks end the list
      {"", {}},
      {"1 2 3 4 5 6 7 8 9 10 11", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  for (const ClassCase& c : kClasses) {
    std::vector<CStr> out;
    H::ParseClassAttr(c.pszValue, out);
    EXPECT_EQ(out.size(), c.expected.size()) << c.pszValue;
    // Looping to the shorter length keeps a wrong count, already reported above, from reading past
    // the end of either list.
    for (size_t i = 0; i < std::min(out.size(), c.expected.size()); ++i) {
      EXPECT_STREQ(out[i].GetRawString(), c.expected[i].GetRawString()) << c.pszValue;
    }
  }
  // A text that looks like a resource key but has no entry comes back unchanged, and a doubled
  // percent sign is reduced to one. The text is replaced in place.
  struct TextCase {
    const char16_t* pszIn;
    const char16_t* pszOut;
  };
  const TextCase kTexts[] = {
      {u"IDS_NO_SUCH_KEY_HERE.", u"IDS_NO_SUCH_KEY_HERE."},
      {u"100%% done", u"100% done"},
      {u"plain", u"plain"},
  };
  for (const TextCase& c : kTexts) {
    TAV::CStringT<char16_t> s(c.pszIn);
    H::LocalizeText(s);
    EXPECT_TRUE(s == TAV::CStringT<char16_t>(c.pszOut)) << GfUnicodeToUtf8(s).GetRawString();
  }
  H::CFrame frame;
  // The width follows the number of digits in the maximum: 9 needs one, 10 needs two, and 0 still
  // needs one. Without a maximum, 10 characters are assumed.
  EXPECT_EQ(H::GetMaxCharWidth(frame), 10);  // no "max"
  frame.m_nMax = 9;
  EXPECT_EQ(H::GetMaxCharWidth(frame), 1);
  frame.m_nMax = 10;
  EXPECT_EQ(H::GetMaxCharWidth(frame), 2);
  frame.m_nMax = 0;
  EXPECT_EQ(H::GetMaxCharWidth(frame), 1);
}

TEST(HtmlElements, AttributesReachTheWidgets) {
  TestApp();
  CSignInDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(
      "<html><body><table>"
      "<tr><td><progress id=\"p\"></progress></td></tr>"
      "<tr><td><button id=\"b1\" closeswindow>Go</button></td></tr>"
      "<tr><td>first<input type=\"checkbox\" id=\"c\">second</td></tr>"
      "<tr><td id=\"s\">  word  </td></tr>"
      "<tr><td id=\"empty\"></td></tr>"
      "<tr><td><input type=\"number\" id=\"n\" placeholder=\"code\"></td></tr>"
      "</table></body></html>",
      err, sErr))
      << sErr.GetRawString();
  // This button has closeswindow but no resultcode, and in that case the ClosesWindow style
  // property stays undefined.
  EXPECT_FALSE(dialog.GetElementById("b1")->GetStyleProp(EnTavUIStyleId::ClosesWindow)->IsDefined());
  EXPECT_EQ(dialog.GetElementTypeById("c"), enElement_CheckBox);
  ShowModeless(dialog);
  auto* pCheck = dynamic_cast<CTavUIButtonBase<CTavUICheckBox>*>(dialog.GetElementById("c"));
  ASSERT_NE(pCheck, nullptr);
  // The text after the checkbox becomes its label; the text before it does not.
  EXPECT_STREQ(pCheck->GetTextA().GetRawString(), "second");
  // Blanks around a cell's text are trimmed, and a cell with no content at all is built as a space
  // element and not as an empty text.
  EXPECT_STREQ(dialog.GetText("s").GetRawString(), "word");
  EXPECT_EQ(dialog.GetElementTypeById("empty"), enElement_Space);
  dialog.DestroyWindow();
}

// The entities and character references of a cell's text come out as the
// characters they stand for; an ampersand that starts none stays.
TEST(HtmlElements, CellTextEntitiesAndCharacterReferences) {
  TestApp();
  struct Case {
    const char* pszMarkup;
    const char* pszText;
  };
  // Decoding runs once, so "&amp;lt;" yields "&lt;" and is not decoded again. Decimal and
  // hexadecimal references work, with x in either case. References without digits, of value 0 or
  // above 0x10FFFF, and names without a semicolon stay as written.
  const Case kCases[] = {
      {"It&apos;s", "It's"},
      {"&#39;quoted&#39;", "'quoted'"},
      {"&quot;a&quot; &amp; &lt;b&gt;", "\"a\" & <b>"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"caf&#233; &#x20AC;", "caf\xc3\xa9 \xe2\x82\xac"},
      {"&amp;lt; once", "&lt; once"},
      {"a &amp b & c &#; &#xZ; &#0; &#x110000;", "a &amp b & c &#; &#xZ; &#0; &#x110000;"},
      {"&nosuch; stays", "&nosuch; stays"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszMarkup);
    CSignInDialog dialog;
    TavTermErr err;
    CStr sErr;
    CStr sMarkup;
    sMarkup.Format("<html><body><table><tr><td id=\"s\">%s</td></tr></table></body></html>",
                   c.pszMarkup);
    ASSERT_TRUE(dialog.LoadFromHtml(sMarkup, err, sErr)) << sErr.GetRawString();
    // The text is read without showing a window, so it must already be decoded when the load
    // returns. The result is UTF-8: &#x20AC; comes out as the bytes e2 82 ac.
    EXPECT_STREQ(dialog.GetText("s").GetRawString(), c.pszText);
  }
}

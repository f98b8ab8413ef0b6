// Markup dialogs laid out as the product's dialogs write them (offscreen,
// Fusion): a wrapping message takes its line, a right-aligned cell keeps
// both its buttons, character references in texts, empty cells of a
// minimum width, and a group's height that follows its content's width.
#include <QFontMetrics>
#include <QWindow>

#include "portable/streams/tav-stream.h"
#include "ui/markup/ttables-html-dialog.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

class CPlainDialog : public CTavUINewHtmlDialog {};

// The element's view in the window's coordinates.
QRect InWindow(CTavUIHtmlDocument& doc, const char* pszId) {
  CTavUIElementBase* p = doc.GetWidget(pszId);
  QWidget* pView = p != nullptr ? TavNativeInterface(p)->BackgroundView() : nullptr;
  if (pView == nullptr) return QRect();
  return QRect(pView->mapTo(pView->window(), QPoint(0, 0)), pView->size());
}

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

// The static text that a cell's text became.
CTavUIStatic* TextOf(CTavUIHtmlDocument& doc, const char* pszId) {
  CTavUIDomElement* pChild = doc.GetElementById(pszId)->GetFirstChild();
  return pChild != nullptr ? dynamic_cast<CTavUIStatic*>(pChild->GetWidget()) : nullptr;
}

const char kShortMessage[] = "Sign in to see the computers of this account.";
const char kLongMessage[] =
    "Web Proxy routes your web traffic through a secure connection, enabling you to browse "
    "the internet as if you were on the remote server's network.";

}  // namespace

// The product's message dialog form: a message over a full-width table,
// wider than its texts, whose last cell is right-aligned with two buttons. The short message
// stays on one line, the long one wraps at about 80 characters (it wrapped
// at 20-40 whatever room the dialog had); both buttons keep their width
// inside the window (the second ended at the column's edge, cut to a few
// pixels); "&#160;" is a no-break space (it was shown as written).
TEST(MarkupLayout, MessageDialogShowsItsTextsAndButtonsWhole) {
  TestApp();
  const CStr sMarkup =
      CStr(
          "<html><head><title>Message</title><style>.dlg-button { min-width: 80px; }"
          "</style></head><body><table width='100%' gaps='9' style='min-width: 560px'>"
          "<tr><td id='short'>") +
      kShortMessage + "</td></tr><tr><td id='long' style='min-width: 320px'>" + kLongMessage +
      "</td></tr><tr><td id='blank'>a&#160;b&#xA0;c</td></tr>"
      "<tr><td align='right'><button id='cancel' class='dlg-button'>Cancel</button>"
      "<button id='ok' class='dlg-button'>OK</button></td></tr></table></body></html>";
  CPlainDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(sMarkup, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  QWidget* pWindow = dialog.GetWindow();
  ASSERT_TRUE(WaitFor([&] { return pWindow->isVisible(); }));
  zemo::test::Settle();

  CTavUIStatic* pShort = TextOf(dialog, "short");
  CTavUIStatic* pLong = TextOf(dialog, "long");
  ASSERT_NE(pShort, nullptr);
  ASSERT_NE(pLong, nullptr);
  const QFontMetrics fm(pShort->GetQFont());
  const QRect rShort = InWindow(dialog, "short");
  const QRect rLong = InWindow(dialog, "long");
  const QRect rCancel = InWindow(dialog, "cancel");
  const QRect rOk = InWindow(dialog, "ok");
  const QRect window(QPoint(0, 0), pWindow->size());
  const int nLine = fm.lineSpacing();
  const int nAverage = fm.averageCharWidth();
  bool bOk = true;
  auto check = [&](bool b, const std::string& sWhat) {
    EXPECT_TRUE(b) << sWhat;
    bOk = bOk && b;
  };
  check(fm.horizontalAdvance(QString::fromUtf8(kShortMessage)) <=
            TavNativeInterface(pShort)->BackgroundView()->width(),
        "short message on one line: " + Text(rShort));
  check(rShort.height() < 2 * nLine, "short message one line high: " + Text(rShort));
  const int nLongWidth = TavNativeInterface(pLong)->BackgroundView()->width();
  check(nLongWidth >= 70 * nAverage, "long message wraps at about 80 characters: " + Text(rLong));
  check(rLong.height() <= 3 * nLine, "long message in at most three lines: " + Text(rLong));
  for (const QRect& r : {rCancel, rOk}) {
    check(r.width() >= 80 && window.contains(r), "button whole in the window: " + Text(r));
  }
  check(rCancel.right() < rOk.left(), "buttons apart: " + Text(rCancel) + " " + Text(rOk));
  check(window.right() - rOk.right() <= 1, "OK at the right edge: " + Text(rOk));
  EXPECT_EQ(TextOf(dialog, "blank")->GetText(), TAV::CStringT<char16_t>(u"a\u00A0b\u00A0c"));
  zemo::test::CheckShot(pWindow->grab().toImage(), "markup-message-dialog", bOk);
  dialog.Close();
}

// An empty cell's minimum width holds, set inline or by a class rule,
// flexible or by content: the next cell starts behind it.
TEST(MarkupLayout, EmptyCellsKeepTheirMinimumWidth) {
  TestApp();
  CPlainDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(
      "<html><head><title>T</title><style>.gap { min-width: 120px; }</style></head><body>"
      "<table><tr><td style='min-width: 120px'></td><td id='a'>x</td></tr></table>"
      "<table><tr><td class='gap'></td><td id='b'>x</td></tr></table>"
      "<table width='100%'><tr><td class='gap' cellwidth='flexy'></td><td id='c'>x</td></tr>"
      "</table></body></html>",
      err, sErr))
      << sErr.GetRawString();
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.GetWindow()->isVisible(); }));
  zemo::test::Settle();
  for (const char* pszId : {"a", "b", "c"}) {
    EXPECT_GE(InWindow(dialog, pszId).left(), 120) << pszId << " " << Text(InWindow(dialog, pszId));
  }
  dialog.Close();
}

// A group whose text wraps at a narrow width is only as high as the text
// at each width it gets: it kept the height of a narrow wrap when widened.
TEST(MarkupLayout, GroupHeightFollowsItsTextsWidth) {
  auto pWindow = zemo::test::MakeWindow(900, 300);
  CTavUIHtmlDocument doc;
  CTavUIHtmlParser parser;
  CTavUIStyleSheet sheet;
  CStr sText(
      "<html><head><title>T</title></head><body><fieldset id='group'><legend>Proxy</legend>"
      "<table width='100%'><tr><td id='text' cellwidth='flexy'>The proxy settings of this "
      "computer are used for every connection</td></tr></table></fieldset>"
      "<div id='after'>after</div></body></html>");
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TavHtmlTextRange range;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(parser.ParseHTML(*pStream, &doc, range, err, sErr) &&
              parser.ApplyStyle(doc, &sheet, sErr))
      << sErr.GetRawString();
  CTavUIElementBase* pBody = doc.GetBodyElement();
  ASSERT_TRUE(TavNativeInterface(pBody)->Initialize(pWindow.get(), true));
  const int nLine = QFontMetrics(TextOf(doc, "text")->GetQFont()).lineSpacing();
  struct Step {
    int nWidth;
    bool bOneLine;
  } steps[] = {{150, false}, {900, true}, {200, false}, {900, true}};
  int nOneLineGroup = -1;
  for (const Step& step : steps) {
    pBody->UpdateLayout(TavRect(0, 0, step.nWidth, 300), true);
    const int nText = doc.GetWidget("text")->GetPosition().Height();
    const int nGroup = doc.GetWidget("group")->GetPosition().Height();
    EXPECT_EQ(nText < 2 * nLine, step.bOneLine) << step.nWidth << ": text " << nText;
    if (step.bOneLine) {
      if (nOneLineGroup < 0) nOneLineGroup = nGroup;
      EXPECT_EQ(nGroup, nOneLineGroup) << step.nWidth;
    } else {
      EXPECT_GT(nGroup, nOneLineGroup) << step.nWidth;
    }
    EXPECT_EQ(doc.GetWidget("after")->GetPosition().Top(), nGroup) << step.nWidth;
  }
  pBody->Uninitialize(true);
}

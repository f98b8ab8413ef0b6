// Links in static texts open through the desktop's handler for their
// scheme and still raise the cell's markup event; "action link" only
// raises it. Radio buttons check each other off within their named group.
#include <QDesktopServices>
#include <QUrl>

#include "ui/markup/tav-ui-html-dialog.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;

// Stands in for the browser: records the addresses the desktop opens.
class CUrlRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<QString> m_urls;
 public slots:
  void open(const QUrl& url) { m_urls.push_back(url.toString()); }
};

class CLinkDialog : public CTavUIHtmlDialog {
 public:
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent*, bool&) override {
    m_events.push_back(sEventId);
  }
  std::vector<CStr> m_events;
};

}  // namespace

TEST(HtmlLinks, ALinkOpensAndStillRaisesItsEvent) {
  zemo::test::TestApp();
  CUrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("zemo-test"), &recorder, "open");
  CLinkDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(
      "<html><body><table>"
      "<tr><td id=\"web\" onclick=\"OnWeb\"><a href=\"zemo-test://help/page\">Help</a></td></tr>"
      "<tr><td id=\"act\"><a onclick=\"OnAct\">Do it</a></td></tr>"
      "<tr><td><input type=\"radio\" name=\"g\" id=\"r1\">One</td>"
      "<td><input type=\"radio\" name=\"g\" id=\"r2\">Two</td>"
      "<td><input type=\"radio\" name=\"h\" id=\"r3\">Other</td></tr>"
      "</table></body></html>",
      err, sErr))
      << sErr.GetRawString();
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(1);
  ASSERT_TRUE(zemo::test::WaitFor(
      [&] { return dialog.IsElementInitialized() && dialog.IsWindowVisible(); }));

  auto* pWeb = dynamic_cast<CTavUIStatic*>(dialog.GetElementById("web"));
  auto* pAct = dynamic_cast<CTavUIStatic*>(dialog.GetElementById("act"));
  ASSERT_NE(pWeb, nullptr);
  ASSERT_NE(pAct, nullptr);
  QTest::mouseClick(pWeb->GetView(), Qt::LeftButton);
  EXPECT_TRUE(zemo::test::WaitFor([&] { return !recorder.m_urls.empty(); }));
  ASSERT_EQ(recorder.m_urls.size(), 1u);
  EXPECT_EQ(recorder.m_urls[0], QStringLiteral("zemo-test://help/page"));
  QTest::mouseClick(pAct->GetView(), Qt::LeftButton);
  EXPECT_TRUE(zemo::test::WaitFor([&] {
    return std::find(dialog.m_events.begin(), dialog.m_events.end(), CStr("OnAct")) !=
           dialog.m_events.end();
  }));
  EXPECT_EQ(recorder.m_urls.size(), 1u);  // an action link opens nothing
  EXPECT_NE(std::find(dialog.m_events.begin(), dialog.m_events.end(), CStr("OnWeb")),
            dialog.m_events.end());

  // Radio buttons: within "g" one is checked at a time; "h" is apart.
  auto* pR1 = dynamic_cast<CTavUIRadioButton*>(dialog.GetElementById("r1"));
  auto* pR2 = dynamic_cast<CTavUIRadioButton*>(dialog.GetElementById("r2"));
  auto* pR3 = dynamic_cast<CTavUIRadioButton*>(dialog.GetElementById("r3"));
  ASSERT_TRUE(pR1 && pR2 && pR3);
  QTest::mouseClick(pR3->GetView(), Qt::LeftButton);
  QTest::mouseClick(pR1->GetView(), Qt::LeftButton);
  EXPECT_TRUE(zemo::test::WaitFor([&] { return pR1->GetCheck(); }));
  QTest::mouseClick(pR2->GetView(), Qt::LeftButton);
  EXPECT_TRUE(zemo::test::WaitFor([&] { return pR2->GetCheck() && !pR1->GetCheck(); }));
  EXPECT_TRUE(pR3->GetCheck());
  QDesktopServices::unsetUrlHandler(QStringLiteral("zemo-test"));
  dialog.DestroyWindow();
}

// The list selector seam: the forms library's hooks make the selector and
// its items, receive each item row, and serve selection by id.
namespace {
struct CSelectorLog {
  std::vector<ITavUIElement*> rows;
  ITavUIElement* pSelector = nullptr;
  int nSelected = -1;
};
CSelectorLog g_selectorLog;
}  // namespace

TEST(HtmlLinks, ListSelectorsGoThroughTheFormsHooks) {
  zemo::test::TestApp();
  CTavUIHtmlContainer::ListSelectorHooks hooks;
  hooks.pfnCreate = [](EnTavUIElementType eKind, ITavUIElement* pParent) {
    CRefCountingPtr<ITavUIElement> sp(new CTavUITablePane());
    if (eKind == enElement_ListSelector) g_selectorLog.pSelector = sp;
    EXPECT_TRUE(eKind == enElement_ListSelector || pParent == g_selectorLog.pSelector);
    return sp;
  };
  hooks.pfnAddItem = [](ITavUIElement* pSelector, ITavUIElement* pItem) {
    EXPECT_EQ(pSelector, g_selectorLog.pSelector);
    g_selectorLog.rows.push_back(pItem);
  };
  hooks.pfnSelect = [](ITavUIElement*, int n) { g_selectorLog.nSelected = n; };
  hooks.pfnGetClickedItem = [](ITavUIElement*) { return g_selectorLog.nSelected; };
  CTavUIHtmlContainer::SetListSelectorHooks(hooks);
  {
    CLinkDialog dialog;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dialog.LoadFromHtml(
        "<html><body><table><tr><td><table tavuiitem=\"listselector\" id=\"ls\">"
        "<tr><td><table><tr><td>First</td></tr></table></td></tr>"
        "<tr><td><table><tr><td>Second</td></tr></table></td></tr>"
        "</table></td></tr></table></body></html>",
        err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(dialog.GetElementTypeById("ls"), enElement_ListSelector);
    EXPECT_EQ(g_selectorLog.rows.size(), 2u);
    dialog.SetSelectedItem("ls", 1);
    EXPECT_EQ(dialog.GetIndexOfSelectedItem("ls"), 1);
  }
  CTavUIHtmlContainer::SetListSelectorHooks(CTavUIHtmlContainer::ListSelectorHooks());
  g_selectorLog = CSelectorLog();
}

#include "gui-html-link-test.moc"

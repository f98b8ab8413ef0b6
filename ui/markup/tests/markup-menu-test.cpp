// Menus from markup: items, submenus, separators, checked and disabled
// items, icons by theme, placement errors, and a real pop-up run whose
// choice reaches a markup document.
#include "ui/markup/ttables-html-menu.h"

#include <QMenu>
#include <QTimer>

#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;

// Both squares fill their whole view box with one flat colour, black for light and white for dark,
// so a single pixel at the centre tells which constant an icon came from.
const char kIcons[] =
    "<head><const name='light'><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
    "<rect width='4' height='4' fill='#000000'/></svg></const>"
    "<const name='dark'><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
    "<rect width='4' height='4' fill='#ffffff'/></svg></const></head>";

// Puts the two icon constants and one body into a complete document. With a null pszIconSize the
// attribute is left out altogether, and the menu then reports an icon size of 16; "24" gives 24.
CStr Menu(const char* pszBody, const char* pszIconSize = nullptr) {
  CStr s = CStr("<html>") + kIcons +
           (pszIconSize ? CStr("<body iconsize='") + pszIconSize + "'>" : CStr("<body>"));
  return s + pszBody + "</body></html>";
}

// Keeps the ids in the order they arrive, so a test can check both which choice was sent and that
// nothing else was.
class CChoiceDocument : public CTavUIHtmlDocument {
 public:
  std::vector<std::string> ids;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool&) override {
    ids.push_back(sId.GetRawString());
  }
};

// Call this before ShowAt, which comes back only once the menu has closed. The timer ticks inside
// the event loop that the open menu runs, and fn acts on the menu from there.
void WhenPopup(std::function<void(QMenu*)> fn) {
  auto* pPoll = new QTimer;
  // The lambda holds its own copy of fn because WhenPopup has returned long before the first tick.
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, fn] {
    auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Returning here leaves the timer running, so the next tick, 5 ms later, looks again.
    if (!pMenu || !pMenu->isVisible()) return;
    // Stopped before fn runs: the keys fn sends may process events, and another tick would call fn
    // a second time.
    pPoll->stop();
    // Deletion is deferred because this code runs inside the timer's own signal.
    pPoll->deleteLater();
    fn(pMenu);
  });
  pPoll->start(5);
}

}  // namespace

TEST(MarkupMenu, ItemsSubmenusChecksAndIcons) {
  TestApp();
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(menu.LoadFromHtml(
      Menu("<p id='open' onclick='OnOpen'><img src='const://?name=light'>"
           "<img src='const://?name=dark' media='dark'>Open</p><hr>"
           "<p id='recent' onclick='Ignored'>Recent<p id='r1' onclick='OnR1'>one</p></p>"
           "<p id='a' value='no'>A</p><p id='b' value='FALSE'>B</p><p id='c' value=''>C</p>"
           "<p id='d' enabled='False'>D</p><p id='e' enabled='no'>E</p>"
           "<p id='blank'><img src=''>Blank</p>",
           "24"),
      err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(menu.GetIconSize().width, 24);
  ASSERT_NE(menu.GetItemById("open"), nullptr);
  EXPECT_EQ(menu.GetItemById("open")->GetText(), TAV::CStringT<char16_t>(u"Open"));
  EXPECT_NE(menu.GetItemById("open")->GetIconImage(), nullptr);
  // An empty src is accepted by the load and simply gives no icon.
  EXPECT_EQ(menu.GetItemById("blank")->GetIconImage(), nullptr);
  EXPECT_EQ(menu.GetItemById("recent")->GetText(), TAV::CStringT<char16_t>(u"Recent"));
  EXPECT_NE(menu.GetItemById("r1"), nullptr);
  // Only an empty value or "false" in any letter case leaves an item unchecked here, so even "no"
  // checks it.
  EXPECT_TRUE(menu.GetChecked("a"));
  EXPECT_FALSE(menu.GetChecked("b"));
  EXPECT_FALSE(menu.GetChecked("c"));
  // The enabled attribute follows the same pattern: "False" disables, "no" does not.
  EXPECT_FALSE(menu.GetItemById("d")->IsEnabled());
  EXPECT_TRUE(menu.GetItemById("e")->IsEnabled());
  menu.SetChecked("c", true);
  EXPECT_TRUE(menu.GetChecked("c"));
  menu.EnableItem("missing", false);  // no item: nothing changes
  EXPECT_FALSE(menu.GetChecked("missing"));
  // A second load leaves nothing of the first.
  ASSERT_TRUE(menu.LoadFromHtml(Menu("<p id='x'>X</p>"), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(menu.GetItemById("open"), nullptr);
  // The size returns to 16 instead of keeping the 24 of the first load.
  EXPECT_EQ(menu.GetIconSize().width, 16);
}

TEST(MarkupMenu, LoadFailures) {
  TestApp();
  const struct {
    const char* pszMarkup;
    const char* pszErr;
  } cases[] = {
      {"<html><body><img src=''></body></html>",
       "parsing HTML menu: <img> only allowed under <div> or <p>"},
      {"<html><head><title>t</title></head><body></body></html>",
       "parsing HTML menu: unsupported tag <title>"},
      {"<html><body><span>x</span></body></html>", "parsing HTML menu: unsupported tag <span>"},
      {"<html><head></head></html>", "HTML menu: missing <body> element"},
      {"<html><body><p><img src='const://?name=nope'></p></body></html>",
       "generating HTML menu: <img>: src refers to non-existent constant 'nope'"},
      {"<html><body><p><img src='resource://x.png'></p></body></html>",
       "generating HTML menu: <img>: unsupported src 'resource://x.png'"},
      {"<html><head><const>x</const></head><body></body></html>",
       "parsing HTML menu: <const> name cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszMarkup);
    CTavUIHtmlMenu menu;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(menu.LoadFromHtml(c.pszMarkup, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    // Position 0 means the message must begin with the expected text, though more may follow it.
    // Its first words also tell whether parsing or generating failed.
    EXPECT_EQ(sErr.Find(c.pszErr), 0) << sErr.GetRawString();
  }
}

// The menu runs; a timer picks the second item; its onclick reaches the
// document. Escape picks nothing and sends nothing.
TEST(MarkupMenu, ChoiceReachesTheDocument) {
  TestApp();
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(menu.LoadFromHtml(Menu("<p onclick='OnFirst'>First</p>"
                                     "<p id='off' onclick='OnOff' enabled='0'>Off</p>"
                                     "<p onclick='OnSecond'>Second</p>"),
                                err, sErr))
      << sErr.GetRawString();
  CChoiceDocument doc;
  WhenPopup([](QMenu* pMenu) {
    // Down, Down skips the disabled item.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) {
      // The active popup is looked up again for each key, with pMenu as the fallback when none is
      // active.
      QWidget* pTarget = QApplication::activePopupWidget();
      QTest::keyClick(pTarget ? pTarget : pMenu, key);
    }
  });
  menu.ShowAt(TavPoint(10, 10), 0, &doc);
  EXPECT_EQ(menu.GetResultEventId(), CStr("OnSecond"));
  EXPECT_EQ(doc.ids, std::vector<std::string>{"OnSecond"});
  WhenPopup([](QMenu* pMenu) { QTest::keyClick(pMenu, Qt::Key_Escape); });
  menu.ShowAt(TavPoint(10, 10), 0, &doc);
  // The second run clears the earlier "OnSecond", so a cancelled menu cannot be mistaken for a
  // repeated choice.
  EXPECT_TRUE(menu.GetResultEventId().IsEmpty());
  EXPECT_EQ(doc.ids.size(), 1u);
}

// The dark image of an item replaces the plain one in the dark theme only.
TEST(MarkupMenu, IconsFollowTheTheme) {
  TestApp();
  // The palette belongs to the whole application, so the old one is kept and put back at the end
  // for later tests.
  const QPalette old = QApplication::palette();
  // Gives an invalid colour when the icon is absent, of another type or empty. That equals neither
  // black nor white, so a missing icon fails the comparison.
  auto centre = [](ITavUIMenuItem* pItem) {
    auto* pImage = dynamic_cast<CTavUIQtImage*>(pItem->GetIconImage());
    return pImage != nullptr && !pImage->GetImage().isNull()
               ? pImage->GetImage().pixelColor(pImage->GetImage().rect().center())
               : QColor();
  };
  const char* pszBody =
      "<p id='i'><img src='const://?name=light'>"
      "<img src='const://?name=dark' media='dark'>Item</p>";
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(menu.LoadFromHtml(Menu(pszBody), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(centre(menu.GetItemById("i")), QColor(0, 0, 0));
  QPalette dark = old;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  // Loaded again after the palette change, so this covers a load under the dark theme, not a
  // switch while a menu is loaded.
  ASSERT_TRUE(menu.LoadFromHtml(Menu(pszBody), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(centre(menu.GetItemById("i")), QColor(255, 255, 255));
  QApplication::setPalette(old);
}

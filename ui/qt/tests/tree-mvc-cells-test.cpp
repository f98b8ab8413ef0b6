// Tree cell widget tests: the tick box toggling its model value and its
// icon geometry, the pane controller's delivery of clicks and keys, and a
// tree with icon and tick cells on screen at 100% and 200% scale.
#include <QPainter>
#include <QPixmap>

#include "ui/core/tav-ui-style-props.h"
#include "ui/qt/tav-tree-mvc-cells.h"
#include "ui/qt/tav-tree-mvc.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tests/control-test-support.h"
#include "ui/views/tav-tree-mvc-store.h"

using Iter = CTavUITreeMVCIter;

namespace {

// Tests the widgets that draw and handle tree cells, first alone and then inside a shown tree. The
// early tests hand a cell event straight to a tick box or a pane controller; the event must carry
// an EventData naming the model, item and column, since the widget finds the value to change
// through it. The last test builds a CIconTree, whose data functions fill one shared set of
// widgets from the store for each row, and looks for the expected colours in rendered images. It
// ends with a real Qt press that has to travel through the view to the box and into the store.
CRefCountingPtr<CTavUITreeMVCStore> Store(int nColumns) {
  CRefCountingPtr<CTavUITreeMVCStore> sp(new CTavUITreeMVCStore);
  sp->SetColumnCount(static_cast<uint16_t>(nColumns));
  return sp;
}

// A press (or other mouse event) at (0, 0) of a cell of the item.
bool Press(CTavUIElementBase* pElement, CTavUITreeMVCModel* pModel, const Iter& item, int nColumn,
           int nButton = 1, bool bDown = true) {
  CTavUITreeMVCController::EventData data;
  data.pModel = pModel;
  data.item = item;
  data.nModelColumn = nColumn;
  data.cellSize = TavSize(23, 15);
  CTavUIEvent event(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Button, nButton,
                    bDown);
  // The event only points at this local data, which is enough because FireEvent has finished with
  // it before the function returns.
  event.m_pExtraData = &data;
  return pElement->FireEvent(&event);
}

// The bounding box of the pixels that are not white.
QRect Ink(const QImage& image) {
  // Starts as a null rectangle, which a union ignores, so the first inked pixel sets the box. An
  // all-white image returns the null rectangle.
  QRect box;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      if (image.pixelColor(x, y) != QColor(Qt::white)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

}  // namespace

TEST(TreeMVCCells, CheckBoxTogglesItsModelValue) {
  zemo::test::TestApp();
  auto spStore = Store(3);
  Iter item;
  spStore->Insert(Iter(), 0, item);
  struct Case {
    const char* before;
    int nButton;
    bool bDown;
    bool bHandled;
    const char* after;
  };
  // A left press turns empty into "1" and "1" into empty. "0" also goes to empty, so it counts as
  // set here. Button 3 and a release leave the value alone and report the event as not handled.
  const Case cases[] = {
      {"", 1, true, true, "1"},   {"1", 1, true, true, ""},    {"0", 1, true, true, ""},
      {"", 3, true, false, ""},   {"", 1, false, false, ""},
  };
  CRefCountingPtr<CTavUITreeMVCCheckBox> spBox(new CTavUITreeMVCCheckBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " button " + std::to_string(c.nButton));
    // Sets the starting value afresh, so no case depends on the result of the one before.
    spStore->SetValue(item, 1, c.before);
    EXPECT_EQ(Press(spBox, spStore, item, 1, c.nButton, c.bDown), c.bHandled);
    EXPECT_STREQ(static_cast<const char*>(spStore->GetValue(item, 1)), c.after);
  }
  // A box bound to model column 2 toggles it, whatever cell holds it.
  CRefCountingPtr<CTavUITreeMVCCheckBox> spBound(new CTavUITreeMVCCheckBox(2));
  // The event names column 0, but the box was built for column 2: column 2 becomes "1" and column
  // 0 stays empty.
  EXPECT_TRUE(Press(spBound, spStore, item, 0));
  EXPECT_STREQ(static_cast<const char*>(spStore->GetValue(item, 2)), "1");
  EXPECT_STREQ(static_cast<const char*>(spStore->GetValue(item, 0)), "");
  // Without the cell's data: not handled.
  CTavUIEvent bare(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Button, 1, true);
  EXPECT_FALSE(spBox->FireEvent(&bare));
  // Its value is what the data function gives it, not the click.
  spBox->SetValue(CTavUIVariant(true));
  EXPECT_TRUE(spBox->GetValue().GetBool());
  TavSize size;
  EXPECT_TRUE(spBox->GetPreferredSize(size));
  EXPECT_EQ(size.Width(), 23);
  EXPECT_EQ(size.Height(), 15);
}

TEST(TreeMVCCells, CheckBoxIconIsCentred) {
  zemo::test::TestApp();
  struct Case {
    TavRect cell;
    QRect icon;
  };
  // Cells are left, top, right, bottom; icons are x, y, width, height. The first cell is 23 by 15,
  // so the icon shrinks to 15 and starts at 10 + (23 - 15) / 2 = 14. The second is 40 by 20, so a
  // 16 icon starts at 10 + 12 = 22 and 5 + 2 = 7.
  const Case cases[] = {
      {TavRect(10, 5, 33, 20), QRect(14, 5, 15, 15)},
      {TavRect(10, 5, 50, 25), QRect(22, 7, 16, 16)},
  };
  for (const Case& c : cases) {
    CRefCountingPtr<CTavUITreeMVCCheckBox> spBox(new CTavUITreeMVCCheckBox);
    spBox->SetValue(CTavUIVariant(true));
    QImage image(60, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CTavUIElementDrawContext context;
    context.m_pContext = &painter;
    TavRect rc = c.cell;
    EXPECT_TRUE(spBox->DoDraw(rc, context));
    // Painting has to end before the image's pixels are read.
    painter.end();
    const QRect ink = Ink(image);
    // One pixel of tolerance on each measure, since softened edges also count as ink.
    EXPECT_LE(std::abs(ink.left() - c.icon.left()), 1) << ink.left();
    EXPECT_LE(std::abs(ink.top() - c.icon.top()), 1) << ink.top();
    EXPECT_LE(std::abs(ink.width() - c.icon.width()), 1) << ink.width();
    EXPECT_LE(std::abs(ink.height() - c.icon.height()), 1) << ink.height();
  }
}

namespace {

// Writes down what an element hears, in order. The return values steer the delivery: false from
// Clicked and Mouse leaves a press unhandled so that it goes on to the pane, while true from Key
// marks the key as handled.
struct CElementLog {
  std::vector<std::string> log;
  std::string name;
  bool Clicked() {
    log.push_back(name + " click");
    return false;
  }
  bool Mouse(CTavUIEvent*) {
    log.push_back(name + " press");
    return false;
  }
  bool Key(CTavUIEvent* p) {
    log.push_back(name + " key " + std::to_string(p->m_nKeyCode));
    return true;
  }
};

// The handlers keep working on the caller's log through a plain pointer, so the log must exist for
// as long as events are sent to the element.
void Listen(ITavUIElement* p, CElementLog* pLog) {
  p->AddSimpleEventListener(ITavUIElement::enEvent_Click,
                            new CTavSimpleEventHandlerT<CElementLog>(pLog, &CElementLog::Clicked));
  p->AddEventListener(ITavUIElement::enEvent_Mouse,
                      new CTav1ArgEventHandlerT<CElementLog, CTavUIEvent*>(pLog, &CElementLog::Mouse));
  p->AddEventListener(ITavUIElement::enEvent_Keyboard,
                      new CTav1ArgEventHandlerT<CElementLog, CTavUIEvent*>(pLog, &CElementLog::Key));
}

}  // namespace

TEST(TreeMVCCells, PaneControllerDeliversToTheElementUnderThePointer) {
  zemo::test::TestApp();
  CRefCountingPtr<CTavUITreeMVCPaneRenderer> spRenderer(new CTavUITreeMVCPaneRenderer);
  CTavUITablePane* pPane = spRenderer->Pane();
  CRefCountingPtr<CTavUITablePane> spA(new CTavUITablePane);
  for (auto id : {EnTavUIStyleId::MinWidth, EnTavUIStyleId::PreferredWidth, EnTavUIStyleId::MinHeight,
                  EnTavUIStyleId::PreferredHeight}) {
    // A known size of 20 by 20 makes hits predictable: 5 points in from its corner is on the
    // element, and (99, 19), the last point of the 100 by 20 cell, is off it.
    spA->SetProperty(static_cast<int>(id), CTavUIVariant(20));
  }
  pPane->AddElement(spA);
  CElementLog paneLog{{}, "pane"};
  CElementLog aLog{{}, "a"};
  Listen(pPane, &paneLog);
  Listen(spA, &aLog);
  auto spStore = Store(1);
  Iter item;
  spStore->Insert(Iter(), 0, item);
  CTavUITreeMVCController::EventData data;
  data.pModel = spStore;
  data.item = item;
  data.cellSize = TavSize(100, 20);
  CTavUIEvent press(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Button, 1, true);
  press.m_pExtraData = &data;
  // On the element: first a click, then the press; unhandled, the pane
  // hears the press too.
  press.m_nX = spA->GetPosition().Left() + 5;
  press.m_nY = spA->GetPosition().Top() + 5;
  EXPECT_FALSE(spRenderer->GetController()->OnMouseEvent(&press));
  EXPECT_EQ(aLog.log, (std::vector<std::string>{"a click", "a press"}));
  // The controller writes the element it found back into the event's data. The cast gives both
  // sides the same base type for the comparison.
  EXPECT_EQ(data.pElementHit, static_cast<ITavUIElement*>(spA));
  // Outside every element: the pane alone, once.
  aLog.log.clear();
  paneLog.log.clear();
  press.m_nX = 99;
  press.m_nY = 19;
  EXPECT_FALSE(spRenderer->GetController()->OnMouseEvent(&press));
  EXPECT_TRUE(aLog.log.empty());
  EXPECT_EQ(paneLog.log, (std::vector<std::string>{"pane click", "pane press"}));
  // Without the cell's data: not handled.
  CTavUIEvent bare(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Button, 1, true);
  EXPECT_FALSE(spRenderer->GetController()->OnMouseEvent(&bare));
  // Keys go to the pane without a focused element.
  paneLog.log.clear();
  CTavUIEvent key(ITavUIElement::enEvent_Keyboard, false, 0, 0, true);
  key.m_nKeyCode = 32;
  // The true result comes from the pane listener's Key.
  EXPECT_TRUE(spRenderer->GetController()->OnKeyboardEvent(&key));
  EXPECT_EQ(paneLog.log, std::vector<std::string>{"pane key 32"});
  // A value handed to the pane renderer draws nothing of its own.
  spRenderer->SetCellValue("ignored");
}

namespace {

// Draws at 32 by 32 pixels and then sets a ratio of 2, so the image measures 16 by 16 points and
// stays sharp at 200%. The ratio is set after painting because it would otherwise scale the
// drawing coordinates. The caller takes over the new object, here through Attach.
CTavUIQtImage* Dot(QColor color) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  p.drawEllipse(2, 2, 28, 28);
  p.end();
  image.setDevicePixelRatio(2);
  return new CTavUIQtImage(image);
}

// A tree of files: an icon and the name in the first column, a tick box
// in the second, a size text in the third.
struct CIconTree {
  CRefCountingPtr<CTavUITreeMVCStore> spStore = Store(3);
  CTavUITreeMVC* pTree = new CTavUITreeMVC;
  CRefCountingPtr<CTavUITreeMVCPaneRenderer> spName = new CTavUITreeMVCPaneRenderer;
  CRefCountingPtr<CTavUITreeMVCPaneRenderer> spTick = new CTavUITreeMVCPaneRenderer;
  CTavUIPicture* pIcon = new CTavUIPicture;
  CTavUIStatic* pText = new CTavUIStatic;
  CTavUITreeMVCCheckBox* pBox = new CTavUITreeMVCCheckBox(1);
  TAV::CTavAutoPtr<CTavUIQtImage> spFolder, spFile;
  // Declared last and so destroyed first, while the store, renderers and images above still exist.
  zemo::test::CShown<CTavUITreeMVC> shown;

  static void NameData(const CTavUITreeMVCColumn&, CTavUITreeMVCRenderer*, CTavUITreeMVCModel* pModel,
                       const Iter& item);
  static void TickData(const CTavUITreeMVCColumn&, CTavUITreeMVCRenderer*, CTavUITreeMVCModel* pModel,
                       const Iter& item);
  // The data functions are static and receive no CIconTree, so they reach the widgets through this
  // pointer. It holds one instance, so only one CIconTree may be in use at a time.
  static CIconTree* s_pCurrent;

  CIconTree() {
    s_pCurrent = this;
    spFolder.Attach(Dot(QColor(230, 170, 40)));
    spFile.Attach(Dot(QColor(60, 120, 220)));
    spName->Pane()->AddElement(pIcon);
    pText->SetProperty(static_cast<int>(EnTavUIStyleId::CellNextInRow), CTavUIVariant(true));
    spName->Pane()->AddElement(pText);
    spTick->Pane()->AddElement(pBox);
    auto* pName = new CTavUITreeMVCColumn;
    pName->ID(1)->Title(u"Name")->DataFunc(&CIconTree::NameData)->BinRenderer(spName);
    auto* pTick = new CTavUITreeMVCColumn;
    pTick->ID(2)->Title(u"Sync")->DataFunc(&CIconTree::TickData)->BinRenderer(spTick);
    auto* pSize = new CTavUITreeMVCColumn;
    // This column has no data function or renderer set; it just names model column 2. The other
    // two read their model columns inside their data functions.
    pSize->ID(3)->Title(u"Size")->ModelIndex(2);
    pTree->Columns().Add(pName).Add(pTick).Add(pSize).EndColumns();
    pTree->SetColumnWidth(0, 160);
    pTree->SetColumnWidth(1, 50);
    pTree->SetColumnWidth(2, 80);
    // Each row is parent, name, tick value, size. The parent text is only tested for being empty:
    // any other text puts the row under docs, so the "Documents" row must come before its
    // children.
    const char* rows[][4] = {{"", "Documents", "1", "—"},   {"Documents", "report.pdf", "1", "210 KB"},
                             {"Documents", "notes.txt", "", "3 KB"}, {"", "Pictures", "", "—"},
                             {"", "todo.txt", "1", "1 KB"}};
    Iter docs;
    for (auto& r : rows) {
      Iter it;
      spStore->Insert(r[0][0] != 0 ? docs : Iter(), ULONG_MAX, it);
      spStore->SetValue(it, 0, r[1]);
      spStore->SetValue(it, 1, r[2]);
      spStore->SetValue(it, 2, r[3]);
      if (std::string(r[1]) == "Documents") docs = it;
    }
    Iter pics;
    // Starts at the first top-level row, Documents, and steps once to Pictures. The child added
    // below gives Pictures a folder icon, and stays hidden because Pictures is not expanded.
    spStore->GetIterator(Iter(), pics);
    spStore->GetNext(pics);
    Iter child;
    spStore->Insert(pics, 0, child);
    spStore->SetValue(child, 0, "beach.jpg");
    pTree->SetModel(spStore);
    // The tree has not been sized yet, so this expansion waits until it is shown.
    pTree->ExpandItem(docs);
  }
  ~CIconTree() { s_pCurrent = nullptr; }
};
CIconTree* CIconTree::s_pCurrent = nullptr;

// One icon and one text serve all rows of the column, so both must be set on each call; anything
// skipped would keep the value of the row filled before. Having children, not being expanded,
// decides between folder and file.
void CIconTree::NameData(const CTavUITreeMVCColumn&, CTavUITreeMVCRenderer*, CTavUITreeMVCModel* pModel,
                         const Iter& item) {
  CIconTree* p = s_pCurrent;
  p->pIcon->SetSharedImage(pModel->GetChildCount(item) > 0 ? p->spFolder : p->spFile);
  const TAV::CStringT<char> s = pModel->GetValue(item, 0);
  p->pText->SetText(GfUtf8ToUnicode(s));
}

void CIconTree::TickData(const CTavUITreeMVCColumn&, CTavUITreeMVCRenderer*, CTavUITreeMVCModel* pModel,
                         const Iter& item) {
  // Only the exact text "1" shows as ticked.
  s_pCurrent->pBox->SetValue(CTavUIVariant(pModel->GetValue(item, 1) == "1"));
}

// Renders the view at a chosen scale, whatever the screen's own. The pixmap gets size times dpr
// pixels and the same ratio, so a 320 by 170 view fills 640 by 340 pixels at 2.0. The ratio must
// be set before rendering, or the view would cover only a quarter of the pixmap.
QImage Render(QWidget* pView, qreal dpr) {
  QPixmap pixmap(pView->size() * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::white);
  pView->render(&pixmap);
  return pixmap.toImage();
}

}  // namespace

TEST(TreeMVCCells, TreeWithIconsAndTicksOnScreen) {
  zemo::test::TestApp();
  CIconTree t;
  t.shown.Show(t.pTree, 320, 170, TavRect(0, 0, 320, 170));
  zemo::test::Settle();
  TavTreeMVCView* pView = t.pTree->TreeMVCView();
  // Sizes are read after Show and Settle, when the layout and the waiting expansion are done.
  const int nHeader = t.pTree->GetHeaderSize().Height();
  const int nRow = t.pTree->GetDisplaySet()->GetRowHeight(0);
  const int nTickLeft = t.pTree->GetColumnWidth(0);
  const int nTickRight = nTickLeft + t.pTree->GetColumnWidth(1);
  // The store holds six rows, but beach.jpg is hidden under the collapsed Pictures. A wrong count
  // stops the test before row 2 is indexed below.
  ASSERT_EQ(t.pTree->GetDisplaySet()->GetRowCount(), 5u);
  for (qreal dpr : {1.0, 2.0}) {
    SCOPED_TRACE(dpr);
    const QImage shot = Render(pView, dpr);
    // Row 0 (a folder) shows the folder colour in its icon, row 1 (a file)
    // the file colour; the ticked box of row 0 has dark ink in its middle.
    auto has = [&](int nRowIndex, int x0, int x1, auto pred) {
      // Rows and x ranges come in points and are scaled to pixels here. With dpr 2, row 1 spans
      // from (nHeader + nRow) * 2 up to but not including (nHeader + 2 * nRow) * 2. One matching
      // pixel is enough.
      const int y0 = static_cast<int>((nHeader + nRowIndex * nRow) * dpr);
      const int y1 = static_cast<int>((nHeader + (nRowIndex + 1) * nRow) * dpr);
      for (int y = y0; y < y1; y++) {
        for (int x = static_cast<int>(x0 * dpr); x < static_cast<int>(x1 * dpr); x++) {
          if (pred(shot.pixelColor(x, y))) return true;
        }
      }
      return false;
    };
    // The limits fit the Dot colours: the folder is (230, 170, 40) and the file (60, 120, 220).
    // White has both red and blue at 255, so the background passes neither test.
    const bool bFolder = has(0, 0, 60, [](QColor c) { return c.red() > 200 && c.blue() < 90; });
    const bool bFile = has(1, 0, 80, [](QColor c) { return c.blue() > 180 && c.red() < 100; });
    const bool bTick = has(0, nTickLeft, nTickRight, [](QColor c) { return c.lightness() < 80; });
    zemo::test::CheckShot(shot, dpr == 1 ? "tree-mvc-icons-100" : "tree-mvc-icons-200",
                          bFolder && bFile && bTick);
    EXPECT_TRUE(bFolder);
    EXPECT_TRUE(bFile);
    EXPECT_TRUE(bTick);
  }
  // A press on row 2's empty tick box sets its model value; the tree
  // redraws the row from the model.
  Iter row2 = t.pTree->GetDisplaySet()->items[2].iter;
  EXPECT_STREQ(static_cast<const char*>(t.spStore->GetValue(row2, 1)), "");
  const QPoint at(nTickLeft + 10, nHeader + 2 * nRow + nRow / 2);  // the box sits at the left
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(pView->viewport()->mapToGlobal(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // The event is delivered before sendEvent returns, so the store can be checked at once. No
  // release is needed because the box toggles on the press.
  QApplication::sendEvent(pView->viewport(), &press);
  EXPECT_STREQ(static_cast<const char*>(t.spStore->GetValue(row2, 1)), "1");
}

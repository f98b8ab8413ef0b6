// List view tests: field values in and out of the store, the model
// columns of fields and progress bars, what text and time fields show,
// columns without a view, clicks on fields and tick boxes, clearing, and
// the list on screen at 100% and 200%.
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "portable/sys/tav-time.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tests/control-test-support.h"

using Iter = CTavUITreeMVCIter;
using Field = CTavUIListViewField;

namespace {

// Reads the raw text of the store by model column, past the conversion that GetItemData does. The
// number is a position among all fields, not a column or field id.
std::string Stored(CTavUIListViewNew& list, const Iter& item, int nColumn) {
  return static_cast<const char*>(list.GetStore()->GetValue(item, static_cast<uint16_t>(nColumn)));
}

// Both kinds of event go into one list as "column/field", so comparing the whole list also catches
// events that should not have come.
struct CListLog {
  std::vector<std::string> log;
  void Mouse(CTavUIEvent* p, CTavUITreeMVCIter, unsigned short c, unsigned short f) {
    // Only the press is logged, so a full click leaves one line and not two.
    if (p->m_bDown) log.push_back("mouse " + std::to_string(c) + "/" + std::to_string(f));
  }
  void Changed(CTavUITreeMVCIter, unsigned short c, unsigned short f) {
    log.push_back("changed " + std::to_string(c) + "/" + std::to_string(f));
  }
};

// Column 10: a text field 1 and an image field 2; column 20: a tick box
// field 5 and a progress bar.
void TwoColumns(CTavUIListViewNew& list) {
  // Model columns are handed out in the order the fields are added, and a progress bar takes one
  // after its column's fields. That gives 0 and 1 for column 10, then 2 and 3 for column 20.
  list.Columns()
      ->Add((new CTavUIListViewColumn(10))->Title(u"Name")->Width(150)->Fields().AddText(1)->AddImage(2)
                ->EndFields())
      ->Add((new CTavUIListViewColumn(20))->Title(u"Sync")->ProgressBar(true)->Fields()
                .AddBool(5)->CenterHoriz()->EndFields())
      ->EndColumns();
}

}  // namespace

TEST(ListView, FieldValuesAndModelColumns) {
  zemo::test::TestApp();
  CTavUIListViewNew list;
  list.Columns()
      ->Add((new CTavUIListViewColumn(0))->Fields().AddText(0)->EndFields())
      ->Add((new CTavUIListViewColumn(1))->Fields().AddBool(0)->AddText(1)->AddImage(2)->EndFields())
      ->EndColumns();
  // Column 0 has one field, at model column 0. The fields 0, 1 and 2 of column 1 follow at 1, 2
  // and 3, which is why the loop below reads 1 + c.field.
  const Iter item = list.AddItem();
  list.SetItemData(item, 0, 0, CTavUIVariant(u"grüße"));
  // The text goes in as UTF-16 and is stored as UTF-8. The literal is split before the "e" because
  // that letter is a hex digit and would be read as part of the \x9f escape.
  EXPECT_EQ(Stored(list, item, 0), "gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ(list.GetItemData(item, 0, 0).GetString(), TAV::CStringT<char16_t>(u"grüße"));
  struct Case {
    unsigned short field;
    CTavUIVariant value;
    const char* stored;
  };
  const Case cases[] = {
      {0, CTavUIVariant(true), "1"},
      {0, CTavUIVariant(false), ""},
      {1, CTavUIVariant(42), "42"},
      {2, CTavUIVariant(7), "7"},
  };
  // A clear tick box is stored as empty text and not as "0".
  for (const Case& c : cases) {
    list.SetItemData(item, 1, c.field, c.value);
    EXPECT_EQ(Stored(list, item, 1 + c.field), c.stored);
  }
  list.GetStore()->SetValue(item, 1, "1");
  EXPECT_TRUE(list.GetItemData(item, 1, 0).GetBool());
  // Text that is not empty is not enough for true: "1" reads as true, "yes" as false.
  list.GetStore()->SetValue(item, 1, "yes");
  EXPECT_FALSE(list.GetItemData(item, 1, 0).GetBool());
  // The 7 is left from the last case of the loop, at model column 3; the writes to column 1 did
  // not disturb it.
  EXPECT_EQ(list.GetItemData(item, 1, 2).GetInt(), 7);
  EXPECT_EQ(list.GetStore()->GetColumnCount(), 4);

  // Model columns: 0 (10/1), 1 (10/2), 2 (20/5), 3 (progress of 20).
  CTavUIListViewNew two;
  TwoColumns(two);
  EXPECT_EQ(two.GetStore()->GetColumnCount(), 4);
  CTavUIListViewColumn* pColumn = nullptr;
  CTavUIListViewField* pField = nullptr;
  // Goes the other way, from a model column back to its column and field. Index 2 comes after the
  // two fields of column 10, so it is field 5 of column 20.
  two.ParseModelIndex(2, pColumn, pField);
  ASSERT_NE(pField, nullptr);
  EXPECT_EQ(pColumn->m_nId, 20);
  EXPECT_EQ(pField->m_nId, 5);
  two.ParseModelIndex(1, pColumn, pField);
  EXPECT_EQ(pColumn->m_nId, 10);
  EXPECT_EQ(pField->m_nId, 2);
  EXPECT_EQ(two.GetTree()->GetColumns().GetCount(), 2u);
  EXPECT_EQ(two.GetTree()->GetColumns()[1]->GetProgressModelColumn(), 3);

  // Clearing removes every item.
  for (int i = 0; i < 3; i++) two.AddItem();
  EXPECT_EQ(two.GetItemCount(), 3u);
  two.ClearAll();
  EXPECT_EQ(two.GetItemCount(), 0u);
  Iter first;
  EXPECT_FALSE(two.GetFirstItem(first));
  // This list was never shown, and the point's X comes back unchanged.
  EXPECT_EQ(two.ToScreen(TavPoint(3, 4)).X(), 3);
}

TEST(ListView, WhatTextAndTimeFieldsShow) {
  zemo::test::TestApp();
  CTavUIListViewNew list;
  list.Columns()
      ->Add((new CTavUIListViewColumn(1))->Fields().AddText(1)
                ->AddTextFormatted(2, Field::FormatTime)->EndFields())
      ->Add((new CTavUIListViewColumn(2))->NoView(true)->Fields().AddImage(1)->EndFields())
      ->EndColumns();
  // A column without a view keeps its model column, and no tree column.
  EXPECT_EQ(list.GetStore()->GetColumnCount(), 3);
  // The store has three model columns, two for column 1 and one for the hidden column 2, but the
  // tree shows just one. Store indexes and tree column indexes therefore cannot be used for each
  // other.
  EXPECT_EQ(list.GetTree()->GetColumns().GetCount(), 1u);
  list.ImageSize(20, 20);  // leaves the hidden column alone
  const Iter item = list.AddItem();
  CTavUITreeMVCColumn* pTreeColumn = list.GetTree()->GetColumns()[0];
  // The pane that draws a cell of this column. Its items stand in the order of the fields: 0 is
  // the text and 1 the time.
  auto* pPane = static_cast<CTavUITreeMVCPaneRenderer*>(pTreeColumn->GetBinRenderer())->Pane();
  struct Case {
    const char* text;
    const char* time;
    std::u16string shownText;
    std::u16string shownTime;
  };
  // Empty text shows as one space, while an empty or zero time shows nothing. A time that cannot
  // be read shows the error in the cell and does not throw: "12a" stops at the "a", and twenty
  // nines are more than 64 bits can hold.
  const Case cases[] = {
      {"", "", u" ", u""},
      {"abc", "0", u"abc", u""},
      {"x", "12a", u"x", u"bad time: bad Int64(A) number in : 12a char=a"},
      {"x", "99999999999999999999", u"x", u"bad time: integer overflow 64-bit: 99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    list.GetStore()->SetValue(item, 0, c.text);
    list.GetStore()->SetValue(item, 1, c.time);
    // Fills the column's pane from the store for this item, so it has to run after the values are
    // set. The same pane serves each case, so text left from the case before would show up as a
    // failure.
    CTavUIListViewNew::ListCellDataFunc(*pTreeColumn, pTreeColumn->GetBinRenderer(), list.GetStore(),
                                        item);
    auto* pText = static_cast<CTavUIStatic*>(pPane->GetItem(0));
    auto* pTime = static_cast<CTavUIStatic*>(pPane->GetItem(1));
    EXPECT_EQ(pText->GetText(), TAV::CStringT<char16_t>(c.shownText.c_str()));
    EXPECT_EQ(pTime->GetText(), TAV::CStringT<char16_t>(c.shownTime.c_str()));
  }
  // A real time shows as a local stamp.
  list.GetStore()->SetValue(item, 1, "86400");
  // 86400 seconds is one day after the epoch. The expected text comes from the local formatter
  // too, so the check does not depend on the machine's time zone.
  CTavUIListViewNew::ListCellDataFunc(*pTreeColumn, pTreeColumn->GetBinRenderer(), list.GetStore(),
                                      item);
  EXPECT_EQ(static_cast<CTavUIStatic*>(pPane->GetItem(1))->GetText(),
            CTimeToStrLocalFmtd(CTime(86400)));
}

namespace {

// The pixmap gets dpr times the pixels, and its ratio is set before painting so that the view
// still draws in its own points: 380 by 150 at 2.0 becomes 760 by 300 pixels. The white fill
// matters because a new pixmap's pixels are undefined.
QImage Render(QWidget* pView, qreal dpr) {
  QPixmap pixmap(pView->size() * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::white);
  pView->render(&pixmap);
  return pixmap.toImage();
}

}  // namespace

TEST(ListView, OnScreenClicksAndTicks) {
  zemo::test::TestApp();
  QImage dot(16, 16, QImage::Format_ARGB32_Premultiplied);
  dot.fill(Qt::transparent);
  {
    // The painter lives in its own scope so that it has finished with the image before the image
    // is used.
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 150, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 14, 14);
  }
  CTavUIQtImage image(dot);
  CTavUIListViewNew list;
  list.Columns()
      ->Add((new CTavUIListViewColumn(10))->Title(u"Name")->Width(180)->Fields().AddImage(2)
                ->LeftPadding(4)->AddText(1)->LeftPadding(4)->FlexyWidth()->EndFields())
      ->Add((new CTavUIListViewColumn(20))->Title(u"Sync")->Width(60)->Fields().AddBool(5)
                ->CenterHoriz()->EndFields())
      ->Add((new CTavUIListViewColumn(30))->Title(u"Progress")->Width(120)->ProgressBar(true)
                ->ProgressBarMarginVert(3)->Fields().AddFlexySpace(1)->EndFields())
      ->EndColumns();
  list.SetLastColumnFlexy();
  // The 1 is the id that the image field's value refers to; each row sets it below.
  list.AddSharedImage(1, &image);
  const char* names[] = {"Backup", "Photos 2026", "Projects", "Music"};
  std::vector<Iter> items;
  for (int i = 0; i < 4; i++) {
    const Iter it = list.AddItem();
    items.push_back(it);
    list.SetItemData(it, 10, 1, CTavUIVariant(GfUtf8ToUnicode(names[i])));
    list.SetItemData(it, 10, 2, CTavUIVariant(1));
    // Rows 0 and 2 are ticked, rows 1 and 3 clear. The tick test at the end needs row 1 to start
    // clear.
    list.SetItemData(it, 20, 5, CTavUIVariant(i % 2 == 0));
    // The progress value belongs to no field id, so it is written to the store by model column:
    // 25, 50, 75 and 100 down the rows.
    list.GetStore()->SetValue(it, 4, std::to_string(25 * (i + 1)).c_str());
  }
  CListLog log;
  // This listener sits on the list and hears of presses in any column, while the one added further
  // down sits on the tick box field alone.
  list.OnFieldMouseEvent.AddListener(new CTavUITreeMVCMethodDelegate<CTavUIListViewNew::FieldMouseEvent,
                                     CListLog, void, CTavUIEvent*, CTavUITreeMVCIter,
                                     unsigned short, unsigned short>(&log, &CListLog::Mouse));
  zemo::test::CShown<CTavUIListViewAlmostTree> shown;
  shown.Show(list.GetTree(), 380, 150, TavRect(0, 0, 380, 150));
  zemo::test::Settle();
  // The tick box field's sink.
  CTavUIListViewColumn* pColumn = nullptr;
  CTavUIListViewField* pTick = nullptr;
  // The image and the text of column 10 take model columns 0 and 1, so the tick box is at 2.
  list.ParseModelIndex(2, pColumn, pTick);
  ASSERT_NE(pTick, nullptr);
  pTick->OnFieldValueChanged.AddListener(
      new CTavUITreeMVCMethodDelegate<CTavUIListViewField::ValueChanged, CListLog, void,
                                      CTavUITreeMVCIter, unsigned short, unsigned short>(
          &log, &CListLog::Changed));
  TavTreeMVCView* pView = list.GetTree()->TreeMVCView();
  for (qreal dpr : {1.0, 2.0}) {
    const QImage shot = Render(pView, dpr);
    // The focused-row colours are not in play; the alternate rows are
    // shaded and the progress bars are drawn.
    const int nHeader = list.GetTree()->GetHeaderSize().Height();
    const int nRow = list.GetTree()->GetDisplaySet()->GetRowHeight(0);
    // Samples the middle of row 0, and the next sample takes the middle of row 1 at the same x.
    // The positions are in points and the shot is in pixels, so both are multiplied by dpr.
    const QColor even = shot.pixelColor(static_cast<int>(100 * dpr),
                                        static_cast<int>((nHeader + nRow / 2) * dpr));
    const QColor odd = shot.pixelColor(static_cast<int>(100 * dpr),
                                       static_cast<int>((nHeader + nRow + nRow / 2) * dpr));
    const bool bRows = even != odd;
    zemo::test::CheckShot(shot, dpr == 1 ? "list-view-100" : "list-view-200", bRows);
    EXPECT_TRUE(bRows) << even.name().toStdString() << " " << odd.name().toStdString();
  }
  const int nHeader = list.GetTree()->GetHeaderSize().Height();
  const int nRow = list.GetTree()->GetDisplaySet()->GetRowHeight(0);
  auto click = [&](int x, int nRowIndex) {
    // The row area starts below the header, so the header's height is added; half a row more puts
    // the point at the row's middle.
    const QPoint at(x, nHeader + nRowIndex * nRow + nRow / 2);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at),
                      QPointF(pView->viewport()->mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pView->viewport(), &press);
    // The last button argument is the set still held after the event, so it is the left button for
    // the press and none for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at),
                        QPointF(pView->viewport()->mapToGlobal(at)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(pView->viewport(), &release);
  };
  // The text field of row 1: its column and field; the click also focuses
  // the row.
  click(60, 1);
  // The x of 60 lies past the image at the left of the 180-wide first column. The list holds
  // exactly one line, so the click changed no value.
  EXPECT_EQ(log.log, std::vector<std::string>{"mouse 10/1"});
  Iter focused;
  ASSERT_TRUE(list.GetFocusedItem(focused));
  EXPECT_EQ(focused, items[1]);
  // The tick box of row 1 (clear): set, and its field's sink raised.
  log.log.clear();
  // Uses the widths on screen and not the declared ones, as the tree may have stretched them. The
  // box is centred in its column, so half the column's width hits it.
  const int nTickX = list.GetTree()->GetColumnWidth(0) + list.GetTree()->GetColumnWidth(1) / 2;
  click(nTickX, 1);
  EXPECT_TRUE(list.GetItemData(items[1], 20, 5).GetBool());
  // There is no "mouse 20/5" beside it: a press that the tick box takes raises the field's own
  // event and does not reach the list's mouse listener.
  EXPECT_EQ(log.log, std::vector<std::string>{"changed 20/5"});
}

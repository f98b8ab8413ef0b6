// Tests of the edit element and its widgets: defaults, the widget chosen
// by the style, the single-line rules held while typing and pasting (limit
// in UTF-16 units, first line only), number maxima, the selection table,
// highlights on screen, Up, Down and Return, re-creation, and sizes.
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include "ui/qt/tav-text-field.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-ui-text.h"
#include "ui/qt/tav-ui-tooltip.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CEventLog;
using zemo::test::MakeWindow;
using zemo::test::Settle;

namespace {

// The length is passed along with the pointer, so a text with an embedded null keeps its tail.
// QString::fromUtf16 copies the units, so the result outlives a temporary such as the one
// GetText() may return.
QString Q(const TAV::CStringT<char16_t>& s) { return QString::fromUtf16(s.GetRawString(), s.GetLength()); }

// Members are destroyed from last to first: the edit's reference, the pane's, then the window. The
// window is therefore still there when the elements are let go. Tests still call
// Uninitialize(true) on the pane before this struct leaves scope.
struct CShownEdit {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<CTavUITablePane> spPane;
  CRefCountingPtr<CTavUIEdit> spEdit;
};

// Takes an edit fresh from new: the braces are evaluated left to right and spEdit refers to the
// edit before the layout gets it, so the caller's raw pointer stays good as long as the returned
// struct lives. Styles that choose the widget must be set before this call, because Initialize
// makes the widget here.
CShownEdit ShowEdit(CTavUIEdit* pEdit, int nWidth = 200, int nHeight = 30,
                    ITavUIElement* pSecond = nullptr) {
  CShownEdit s{MakeWindow(nWidth, nHeight), CRefCountingPtr<CTavUITablePane>(new CTavUITablePane),
               CRefCountingPtr<CTavUIEdit>(pEdit)};
  // Flexy is chained on the cell of the edit, the one just added. The second element gets no such
  // setting.
  s.spPane->Layout().Add(pEdit)->Flexy();
  if (pSecond) s.spPane->Layout().Add(pSecond);
  // Ends the builder before Initialize, so that the last element added is no longer pending when
  // the widgets are made.
  s.spPane->Layout().EndLayout();
  // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
  // that returns one.
  EXPECT_TRUE(s.spPane->Initialize(s.pWindow.get(), true));
  s.spPane->UpdateLayout(TavRect(0, 0, nWidth, nHeight), true);
  Settle();
  return s;
}

// Makes the window active, so that focus can be given (a real X server).
void Activate(QWidget* pWindow) {
  // Qt only remembers a focus set in an inactive window, and hasFocus() stays false until the
  // window is active. Tests that wait for hasFocus() therefore call this before setFocus().
  pWindow->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(pWindow));
}

// Every text a change listener saw, read through the element.
struct CChangeLog {
  CTavUIEdit* pEdit;
  std::vector<QString> texts;
  bool OnChange() {
    // Read during the notification, not after the typing ends, so a text that was too long for one
    // moment would be recorded too.
    texts.push_back(Q(pEdit->GetText()));
    // False leaves the change unhandled, so the log watches without taking the event.
    return false;
  }
};

}  // namespace

// Looks at the element alone: it has no pane and no widget, so each value comes from the
// constructor or the style.
TEST(Edit, NewEditDefaults) {
  zemo::test::TestApp();
  CRefCountingPtr<CTavUIEdit> sp(new CTavUIEdit);
  EXPECT_TRUE(sp->GetText().IsEmpty());
  EXPECT_TRUE(sp->GetStyleProp(EnTavUIStyleId::AutoVScrollBar)->GetBool());
  EXPECT_TRUE(sp->GetStyleProp(EnTavUIStyleId::SelectAllOnFocus)->GetBool());
  // The pointer is dereferenced at once, so these properties must exist with the value false; a
  // property that is missing would not do.
  for (int nId : {EnTavUIStyleId::Multiline, EnTavUIStyleId::WordWrap, EnTavUIStyleId::EndEllipsis,
                  EnTavUIStyleId::PathEllipsis, EnTavUIStyleId::WordEllipsis,
                  EnTavUIStyleId::Protected, EnTavUIStyleId::ReadOnly,
                  EnTavUIStyleId::AutoHScrollBar, EnTavUIStyleId::NeedUpdateAfterChange}) {
    EXPECT_FALSE(sp->GetStyleProp(nId)->GetBool()) << nId;
  }
  EXPECT_TRUE(sp->IsFocusable());
  EXPECT_TRUE(sp->GetStyleSelector().Find(TAV::CStringT<char>("\3__EDIT__")) != nullptr);
  // Starts at -1 so that the zeros below prove that GetSelection wrote both values.
  int nStart = -1;
  int nEnd = -1;
  sp->GetSelection(nStart, nEnd);
  EXPECT_EQ(nStart, 0);
  EXPECT_EQ(nEnd, 0);
}

// Two rows set two styles at once to fix the order of choice: multi-line comes before protected,
// and protected before search. MaxTextLength is 4 in every row, so a difference in validator or
// length limit comes from the style alone.
TEST(Edit, TheStyleChoosesTheWidget) {
  struct Case {
    const char* pszName;
    bool bMultiline, bProtected, bSearch, bNumber;
    const char* pszClass;
    bool bLengthValidator;
  };
  const Case cases[] = {
      {"multi-line wins over protected", true, true, false, false, "TavTextView", false},
      {"protected wins over search", false, true, true, false, "TavSecureTextField", false},
      {"search", false, false, true, false, "TavSearchField", false},
      {"plain", false, false, false, false, "TavTextField", true},
      {"number", false, false, false, true, "TavTextField", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    auto* p = new CTavUIEdit;
    p->Multiline(CTavUIVariant(c.bMultiline))->Protected(CTavUIVariant(c.bProtected));
    p->MakeSearchField(c.bSearch)->Number(CTavUIVariant(c.bNumber));
    p->MaxTextLength(CTavUIVariant(4));
    CShownEdit s = ShowEdit(p);
    QWidget* pView = p->GetView();
    ASSERT_TRUE(pView != nullptr);
    EXPECT_STREQ(pView->metaObject()->className(), c.pszClass);
    // The text view is no QLineEdit, so the cast gives null and the validator checks are skipped
    // for the multi-line row.
    if (auto* pField = qobject_cast<QLineEdit*>(pView)) {
      const bool bLimited = qobject_cast<const TavTextFieldFormatter*>(pField->validator()) != nullptr;
      EXPECT_EQ(bLimited, c.bLengthValidator);
      // A number field must not take 4 as its maxLength: its limit bounds the value at 10 to the
      // 4th, and 10000 has five digits. The secure and search fields are expected to carry no
      // length limit in the widget either.
      EXPECT_EQ(pField->maxLength() == 4, c.bLengthValidator);
      EXPECT_EQ(qobject_cast<const TavNumberFormatter*>(pField->validator()) != nullptr, c.bNumber);
    }
    s.spPane->Uninitialize(true);
  }
}

// A limit of 0 means none. With limit 5, "abc" and the emoji make 3 + 2 = 5 units and stay whole.
// "abcd" and the emoji make 6, and a cut at 5 would split the surrogate pair, so the result falls
// back to the four letters.
TEST(Edit, FormatterCutsAtTheFirstLineBreakThenAtTheLimit) {
  struct Case {
    const char* pszName;
    QString sIn;
    qint64 nLimit;
    QString sOut;
  };
  // One character outside the basic plane, stored as a surrogate pair: two UTF-16 units, which is
  // what the limit counts.
  const QString sEmoji = QString::fromUtf16(u"\U0001F600");
  const Case cases[] = {
      {"CR LF", QStringLiteral("ab\r\ncd"), 0, QStringLiteral("ab")},
      {"starts with a break", QStringLiteral("\nab"), 0, QString()},
      {"no break", QStringLiteral("abc"), 0, QStringLiteral("abc")},
      {"seven letters, limit 5", QStringLiteral("abcdefg"), 5, QStringLiteral("abcde")},
      {"no limit", QStringLiteral("abcdefghij"), 0, QStringLiteral("abcdefghij")},
      {"break before the limit", QStringLiteral("abc\ndefgh"), 5, QStringLiteral("abc")},
      {"line separator", QString::fromUtf16(u"ab\u2028cd"), 0, QStringLiteral("ab")},
      {"emoji counts 2", QStringLiteral("abc") + sEmoji, 5, QStringLiteral("abc") + sEmoji},
      {"emoji past the limit", QStringLiteral("abcd") + sEmoji, 5, QStringLiteral("abcd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    TavTextFieldFormatter f;
    f.setMaxTextLength(c.nLimit);
    EXPECT_EQ(f.objectValueForString(c.sIn), c.sOut);
  }
  // QString's == treats null and empty as equal, so the table can't tell them apart. This line
  // checks that a null text stays null.
  EXPECT_TRUE(TavTextFieldFormatter::cutOffTextAfterLineFeedInStr(QString()).isNull());
}

// The fault mended: what reaches a listener (and GetText) while typing
// keeps the limit and the first line.
TEST(Edit, TypingAndPastingHoldTheLimitAndTheFirstLine) {
  // The listener is registered before the widget exists, so it also sees the first change made in
  // the field. The log is on the stack and must outlive the edit's notifications, which the
  // closing Uninitialize ends.
  auto* p = new CTavUIEdit;
  p->MaxTextLength(CTavUIVariant(5));
  CChangeLog log{p, {}};
  p->OnChange(&log, &CChangeLog::OnChange);
  CShownEdit s = ShowEdit(p);
  QLineEdit* pField = p->LineEdit();
  pField->setFocus();
  // Seven keys against a limit of 5: "f" and "g" are refused, and the loop below checks that no
  // text passed on in between was longer than 5 units.
  QTest::keyClicks(pField, QStringLiteral("abcdefg"));
  EXPECT_EQ(Q(p->GetText()), QStringLiteral("abcde"));
  for (const QString& sSeen : log.texts) EXPECT_LE(sSeen.size(), 5);

  // An emoji (2 units) after four letters does not fit; half of it never
  // shows.
  pField->clear();
  QTest::keyClicks(pField, QStringLiteral("abcd"));
  // insert() puts the emoji in as one piece and validates the result. 4 + 2 = 6 units exceed 5, so
  // the text before it stands.
  pField->insert(QString::fromUtf16(u"\U0001F600"));
  EXPECT_EQ(Q(p->GetText()), QStringLiteral("abcd"));

  // A pasted text with a line break keeps its first line.
  pField->clear();
  // Forgets the texts of the earlier steps and of clear(), so that what is found below comes from
  // the paste.
  log.texts.clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("ab\r\ncd"));
  QTest::keyClick(pField, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Q(p->GetText()), QStringLiteral("ab"));
  // Must stop the test when nothing was heard, since back() on an empty vector is undefined.
  ASSERT_FALSE(log.texts.empty());
  EXPECT_EQ(log.texts.back(), QStringLiteral("ab"));
  s.spPane->Uninitialize(true);
}

// The length bounds the value, not the count of digits: length 3 gives 10 to the 3rd, so 1000
// passes with four digits and 1001 does not. Length 9 gives 1000000000, which still fits a 32-bit
// int. Length 10 would give 10000000000, which does not fit, and no maximum applies: 99999999999
// is accepted. Length 0 sets no maximum either.
TEST(Edit, NumberMaximumIsTenToTheLength) {
  struct Case {
    int nLength;
    const char* pszAccepted;
    const char* pszRefused;  // null: none
  };
  const Case cases[] = {{3, "1000", "1001"}, {9, "1000000000", "1000000001"}, {10, "99999999999", nullptr},
                        {0, "123456789012", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nLength);
    auto* p = new CTavUIEdit;
    p->Number(CTavUIVariant(true))->MaxTextLength(CTavUIVariant(c.nLength));
    CShownEdit s = ShowEdit(p);
    const QValidator* pValidator = p->LineEdit()->validator();
    ASSERT_TRUE(pValidator != nullptr);
    QString sIn = QString::fromLatin1(c.pszAccepted);
    // validate() takes the text and the position by non-const reference, so both need variables of
    // their own.
    int nPos = 0;
    EXPECT_EQ(pValidator->validate(sIn, nPos), QValidator::Acceptable);
    if (c.pszRefused) {
      sIn = QString::fromLatin1(c.pszRefused);
      // Invalid, not Intermediate, is what makes a QLineEdit refuse a key. An intermediate value
      // would be left standing in the field.
      EXPECT_EQ(pValidator->validate(sIn, nPos), QValidator::Invalid);
    }
    p->LineEdit()->setFocus();
    // The letter is refused by the validator while the digits pass; 12 lies under the maximum of
    // each row that has one.
    QTest::keyClicks(p->LineEdit(), QStringLiteral("12a"));
    EXPECT_EQ(p->LineEdit()->text(), QStringLiteral("12"));
    s.spPane->Uninitialize(true);
  }
}

// The rules for a text of 5 units: -1 as the end means the end of the text, so (0, -1) selects all
// and (-1, -1) puts the caret at 5. A reversed pair is put in order, (4, 2) giving 2 to 4, and
// values past the end are cut back, (7, 9) giving 5 and 5.
TEST(Edit, SelectionTableOnHello) {
  struct Case {
    int nStart, nEnd;
    int nSelStart, nSelEnd;
  };
  // The caret at the stored start (-1, 3) follows the row before it.
  const Case cases[] = {{-1, -1, 5, 5}, {0, -1, 0, 5}, {4, 2, 2, 4}, {7, 9, 5, 5}, {1, 3, 1, 3},
                        {-1, 3, 1, 1}};
  // One edit serves all rows and keeps its stored start from row to row, so the rows can't be
  // reordered freely.
  auto* p = new CTavUIEdit;
  p->Text(u"hello");
  CShownEdit s = ShowEdit(p);
  Activate(s.pWindow.get());
  p->LineEdit()->setFocus();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return p->LineEdit()->hasFocus(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nStart) + "," + std::to_string(c.nEnd));
    p->SetSelection(c.nStart, c.nEnd, false);
    int nStart = -1;
    int nEnd = -1;
    p->GetSelection(nStart, nEnd);
    EXPECT_EQ(nStart, c.nSelStart);
    EXPECT_EQ(nEnd, c.nSelEnd);
    // With the focus in the field a selection is applied at once and nothing is left waiting.
    EXPECT_FALSE(p->HasPendingSelection());
  }
  s.spPane->Uninitialize(true);
}

// The edit has no focus when the selection is set, so the pair is kept aside and GetSelection
// still tells the real caret, 0 and 0. SelectAllOnFocus is on by default, yet the focus brings 1
// to 4 and not 0 to 5: a waiting selection wins over selecting all.
TEST(Edit, SelectionWithoutFocusWaitsForTheFocus) {
  auto* p = new CTavUIEdit;
  p->Text(u"hello");
  CShownEdit s = ShowEdit(p);
  p->SetSelection(1, 4, false);
  EXPECT_TRUE(p->HasPendingSelection());
  int nStart = -1;
  int nEnd = -1;
  p->GetSelection(nStart, nEnd);
  EXPECT_EQ(nStart, 0);
  EXPECT_EQ(nEnd, 0);
  Activate(s.pWindow.get());
  p->LineEdit()->setFocus();
  // Waits for the pending mark to drop and not just for hasFocus(), because it is the applied
  // selection that is read next.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return !p->HasPendingSelection(); }));
  p->GetSelection(nStart, nEnd);
  EXPECT_EQ(nStart, 1);
  EXPECT_EQ(nEnd, 4);
  // Replacing without focus changes nothing.
  p->LineEdit()->clearFocus();
  p->ReplaceSelection(u"X");
  EXPECT_EQ(Q(p->GetText()), QStringLiteral("hello"));
  s.spPane->Uninitialize(true);
}

// The arguments are a start and a length. In "hello" 3 + 3 = 6 runs past 5 and the range is
// dropped whole, not shortened to its last two letters; 2 + 3 = 5 just fits.
TEST(Edit, HighlightShowsOnScreenAndLeavesTheText) {
  auto* p = new CTavUIEdit;
  p->Multiline(CTavUIVariant(true))->Text(u"hello");
  CShownEdit s = ShowEdit(p, 200, 60);
  auto* pView = p->GetMultilineView();
  ASSERT_TRUE(pView != nullptr);
  // Alpha FF, blue 00, green 00, red FF: opaque red. The value is above the largest int, so the
  // cast makes it negative but keeps its bits.
  constexpr int kRed = static_cast<int>(0xFF0000FFu);  // "#AABBGGRR"
  p->HighlightRange(3, 3, CTavUIVariant(kRed));  // past the end: nothing
  EXPECT_TRUE(pView->extraSelections().isEmpty());
  p->HighlightRange(2, 3, CTavUIVariant(kRed));
  ASSERT_EQ(pView->extraSelections().size(), 1);
  Settle();
  // Grabs the viewport, the child on which a text edit paints its text and extra selections.
  const QImage shot = pView->viewport()->grab().toImage();
  int nRed = 0;
  for (int y = 0; y < shot.height(); y++) {
    for (int x = 0; x < shot.width(); x++) {
      const QColor c = shot.pixelColor(x, y);
      // Bounds instead of an exact colour, so that pixels slightly blended at the edges of letters
      // may count as well.
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) nRed++;
    }
  }
  zemo::test::CheckShot(shot, "edit-highlight", nRed > 20);
  EXPECT_GT(nRed, 20);
  // Extra selections are drawn over the document and are not part of it, so the text must come
  // back unchanged.
  EXPECT_EQ(Q(p->GetText()), QStringLiteral("hello"));
  p->ClearHighlightedRanges();
  EXPECT_TRUE(pView->extraSelections().isEmpty());
  s.spPane->Uninitialize(true);
}

// The listener's answer decides who gets Return: true keeps it in the edit, false lets it go on to
// the default button of the same window.
TEST(Edit, UpDownAndReturnBecomeKeyEvents) {
  struct Case {
    const char* pszName;
    bool bListenerHandles;
    bool bDefaultClicked;
  };
  const Case cases[] = {{"Return handled by the edit", true, false},
                        {"Return left to the window", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    auto* p = new CTavUIEdit;
    CEventLog keys;
    keys.bAnswer = c.bListenerHandles;
    zemo::test::Listen(p, ITavUIElement::enEvent_Keyboard, &keys);
    int nClicks = 0;
    // Declared before the button, so it is destroyed after it, and the button's handler does not
    // outlive its target.
    struct CCounter {
      int* pn;
      bool OnClick() {
        (*pn)++;
        return true;
      }
    } counter{&nClicks};
    CRefCountingPtr<CTavUIButton> spOk(new CTavUIButton(u"OK"));
    spOk->Default()->OnClick(&counter, &CCounter::OnClick);
    CShownEdit s = ShowEdit(p, 300, 30, spOk);
    p->LineEdit()->setFocus();
    QTest::keyClick(p->LineEdit(), Qt::Key_Up);
    QTest::keyClick(p->LineEdit(), Qt::Key_Down);
    QTest::keyClick(p->LineEdit(), Qt::Key_Return);
    std::vector<int> downs;
    for (const CTavUIEvent& e : keys.events) {
      // Keeps key-down events only; the releases that belong to each keyClick would otherwise mix
      // into the expected order.
      if (e.m_bDown) downs.push_back(e.m_nKeyCode);
    }
    // In the order of the keys sent: Up is 38, Down is 40 and Return is 13, the Windows
    // virtual-key values and not Qt's own.
    EXPECT_EQ(downs, (std::vector<int>{38, 40, 13}));
    EXPECT_EQ(nClicks, c.bDefaultClicked ? 1 : 0);
    s.spPane->Uninitialize(true);
  }
}

// Follows the text both ways: from the element into the widget when it is made and when Text() is
// called later, and from the widget back into the element before the widget goes.
TEST(Edit, TextReachesTheWidgetAndSurvivesRecreation) {
  auto* p = new CTavUIEdit;
  p->Multiline(CTavUIVariant(true));
  p->Text(u"before");  // stored only
  CShownEdit s = ShowEdit(p, 200, 60);
  EXPECT_EQ(p->GetMultilineView()->toPlainText(), QStringLiteral("before"));
  p->Text(u"after");
  EXPECT_EQ(p->GetMultilineView()->toPlainText(), QStringLiteral("after"));
  s.spPane->Uninitialize(true);

  auto* pLine = new CTavUIEdit;
  pLine->Text(u"stored");
  CShownEdit t = ShowEdit(pLine);
  // Typed into the widget alone, so the element learns of "!" only from the field. Losing it would
  // bring back "stored".
  QTest::keyClicks(pLine->LineEdit(), QStringLiteral("!"));
  t.spPane->Uninitialize(true);
  // The same pane and window are used again. The widget is a new one, which is why LineEdit() is
  // asked anew below and no earlier pointer is kept.
  ASSERT_TRUE(t.spPane->Initialize(t.pWindow.get(), true));
  // A second making of the widget shows what the old one showed.
  EXPECT_EQ(pLine->LineEdit()->text(), QStringLiteral("stored!"));
  t.spPane->Uninitialize(true);
}

TEST(Edit, Sizes) {
  // Comes first because this test asks for the application's font before it makes a window.
  zemo::test::TestApp();
  const QFont font = QApplication::font();
  CRefCountingPtr<CTavUIEdit> sp(new CTavUIEdit);
  sp->MinWidthChars(CTavUIVariant(10));
  const double dW = TavUIGetTextSize(sp->GetQFont(), TAV::CStringT<char16_t>(u"W")).width;
  // The width is multiplied first and cut to an int after. With a "W" of 11.6 the answer is 116;
  // cutting first would give 110.
  EXPECT_EQ(sp->GetMinSize().Width(), static_cast<int>(dW * 10));
  CRefCountingPtr<CTavUIEdit> spNone(new CTavUIEdit);
  // A negative count of characters gives no minimum width, and not a negative one.
  spNone->MinWidthChars(CTavUIVariant(-2))->MinHeightChars(CTavUIVariant(3));
  EXPECT_EQ(spNone->GetMinSize().Width(), 0);
  EXPECT_EQ(spNone->GetMinSize().Height(), 0);  // one line: no height from lines

  // A one-line edit is never narrower than proposed.
  CShownEdit s = ShowEdit(new CTavUIEdit);
  // The edit was laid out 200 wide, so the 300 must come from the proposal and not from the
  // current size.
  TavSize proposed(300, 5);
  s.spEdit->AdjustSize(proposed);
  EXPECT_EQ(proposed.Width(), 300);
  s.spPane->Uninitialize(true);

  // A text area of three lines at least.
  auto* pArea = new CTavUIEdit;
  pArea->Multiline(CTavUIVariant(true))->MinHeightChars(CTavUIVariant(3));
  CShownEdit a = ShowEdit(pArea, 200, 80);
  const double dCap = QFontMetricsF(pArea->GetMultilineView()->font()).capHeight();
  // Counts capital heights and rounds up after multiplying: 8.4 times 3 is 25.2 and gives 26.
  EXPECT_EQ(pArea->GetMinSize().Height(), static_cast<int>(std::ceil(dCap * 3)));
  a.spPane->Uninitialize(true);

  // Long texts: one measurement per font, length and flag.
  CTavUIEdit::MultilineTextSize cache;
  // From 102400 units on, the size is shared by texts of the same font, length and flag. The W
  // text is measured first and fills the cache, and the far narrower i text then gets the same
  // width. One unit fewer, at 102399, each text is measured by itself and the widths differ.
  const TAV::CStringT<char16_t> sWide(u'W', 102400);
  const TAV::CStringT<char16_t> sNarrow(u'i', 102400);
  const TavSize wide = cache.Get(font, sWide, false);
  EXPECT_EQ(cache.Get(font, sNarrow, false).width, wide.width);
  const TAV::CStringT<char16_t> sWideShort(u'W', 102399);
  const TAV::CStringT<char16_t> sNarrowShort(u'i', 102399);
  EXPECT_NE(cache.Get(font, sWideShort, false).width, cache.Get(font, sNarrowShort, false).width);
}

TEST(Edit, OneFocusAndOneBlurPerMove) {
  auto* pFirst = new CTavUIEdit;
  CRefCountingPtr<CTavUIEdit> spSecond(new CTavUIEdit);
  CEventLog first;
  CEventLog second;
  zemo::test::ListenAll(pFirst, &first);
  zemo::test::ListenAll(spSecond, &second);
  CShownEdit s = ShowEdit(pFirst, 300, 30, spSecond);
  Activate(s.pWindow.get());
  pFirst->LineEdit()->setFocus();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pFirst->LineEdit()->hasFocus(); }));
  // Drops the events of the first focus and of the window's start, so that the counts below belong
  // to the move alone.
  first.events.clear();
  second.events.clear();
  spSecond->LineEdit()->setFocus();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return spSecond->LineEdit()->hasFocus(); }));
  // Gives a late or doubled event time to arrive; right after hasFocus() turns true the counts
  // could be too low.
  Settle();
  EXPECT_EQ(first.Count(ITavUIElement::enEvent_Blur), 1);
  EXPECT_EQ(first.Count(ITavUIElement::enEvent_Focus), 0);
  EXPECT_EQ(second.Count(ITavUIElement::enEvent_Focus), 1);
  EXPECT_EQ(second.Count(ITavUIElement::enEvent_Blur), 0);
  EXPECT_TRUE(spSecond->IsFocused());
  EXPECT_FALSE(pFirst->IsFocused());
  // Focus that leaves for no element blurs once, after the event.
  spSecond->LineEdit()->clearFocus();
  // Waits for the element's own state, since the text says it changes after the blur event. The
  // count of 1 is then final.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return !spSecond->IsFocused(); }));
  EXPECT_EQ(second.Count(ITavUIElement::enEvent_Blur), 1);
  s.spPane->Uninitialize(true);
}

TEST(Edit, PointerEntersAndLeavesOnce) {
  auto* p = new CTavUIEdit;
  CEventLog mouse;
  zemo::test::Listen(p, ITavUIElement::enEvent_Mouse, &mouse);
  CShownEdit s = ShowEdit(p);
  QLineEdit* pField = p->LineEdit();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), pField->mapToGlobal(QPointF(5, 5)));
  // sendEvent delivers at once, so the events can live on the stack and no waiting is needed. The
  // element remembers that the pointer is inside, and that is how the second Enter goes
  // unreported.
  QApplication::sendEvent(pField, &enter);
  QApplication::sendEvent(pField, &enter);  // still inside: nothing new
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pField, &leave);
  EXPECT_EQ(mouse.Count(ITavUIElement::enEvent_Mouse, ITavUIElement::enMouse_Entered), 1);
  EXPECT_EQ(mouse.Count(ITavUIElement::enEvent_Mouse, ITavUIElement::enMouse_Exited), 1);
  s.spPane->Uninitialize(true);
}

// The tooltip object is shared by the whole process, so hide() clears what came before the pointer
// moves. The field is a child of the window and is deleted with it.
TEST(Edit, FieldTooltipOnlyForCutOffText) {
  zemo::test::TestApp();
  TavTooltip* pTooltip = TavTooltip::sharedInstance();
  ASSERT_TRUE(pTooltip->valid());
  auto pWindow = MakeWindow(200, 40);
  auto* pField = new TavTextField(pWindow.get());
  pField->setGeometry(0, 0, 60, 24);
  pField->show();
  // Without a tooltip text the answer is no, whatever the field shows. Once the flag is set, the
  // 60-pixel width decides.
  EXPECT_FALSE(pField->tooltipShouldBeShown());  // no tooltip text
  pField->setTooltipText(QStringLiteral("Whole text"));
  EXPECT_TRUE(pField->tooltipShouldBeShown());
  pField->setShowTooltipOnlyWhenTextPartiallyInvisible(true);
  pField->setText(QStringLiteral("i"));
  EXPECT_FALSE(pField->tooltipShouldBeShown());  // fits
  pField->setText(QStringLiteral("a text far wider than sixty points"));
  EXPECT_TRUE(pField->tooltipShouldBeShown());
  pTooltip->hide();
  QTest::mouseMove(pField, QPoint(5, 5));
  QTest::mouseMove(pField, QPoint(7, 6));
  EXPECT_TRUE(pTooltip->viewToShowPopupWindowFor() == pField);
  // The tooltip is still waiting for its delay here, not yet shown; the press that follows must
  // cancel it while it waits.
  EXPECT_TRUE(pTooltip->isPending());
  QTest::mousePress(pField, Qt::LeftButton, Qt::NoModifier, QPoint(7, 6));
  EXPECT_FALSE(pTooltip->isPending());
  // Pairs with the press, so that no button stays down for what follows.
  QTest::mouseRelease(pField, Qt::LeftButton, Qt::NoModifier, QPoint(7, 6));
}

// The fault mended: the limits of a selection come from the text shown,
// not from the text last set, so typed text can be selected.
TEST(Edit, SelectionCountsTypedText) {
  // No text was ever set, so the stored one is empty: limits taken from it would cut both 1 and 4
  // to 0. With "typed" on screen, 1 to 4 covers "ype", and replacing it by "X" leaves "tXd".
  auto* p = new CTavUIEdit;
  CShownEdit s = ShowEdit(p);
  Activate(s.pWindow.get());
  p->LineEdit()->setFocus();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return p->LineEdit()->hasFocus(); }));
  QTest::keyClicks(p->LineEdit(), QStringLiteral("typed"));
  p->SetSelection(1, 4, false);
  int nStart = -1;
  int nEnd = -1;
  p->GetSelection(nStart, nEnd);
  EXPECT_EQ(nStart, 1);
  EXPECT_EQ(nEnd, 4);
  p->ReplaceSelection(u"X");
  EXPECT_EQ(Q(p->GetText()), QStringLiteral("tXd"));
  s.spPane->Uninitialize(true);
}

// In this table a frame is shown when the edit is editable or when it is bezeled; read-only
// without a bezel is the case that drops it.
TEST(Edit, BezelAndLayoutAfterChange) {
  struct Case {
    const char* pszName;
    bool bMultiline, bReadOnly, bBezeled;
    bool bFrame;
  };
  const Case cases[] = {
      {"editable line", false, false, false, true},
      {"read-only line", false, true, false, false},
      {"read-only line, bezeled", false, true, true, true},
      {"editable area", true, false, false, true},
      {"read-only area", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    auto* p = new CTavUIEdit;
    p->Multiline(CTavUIVariant(c.bMultiline))->ReadOnly(CTavUIVariant(c.bReadOnly));
    p->Bezeled(c.bBezeled);
    CShownEdit s = ShowEdit(p, 200, 60);
    if (c.bMultiline) {
      EXPECT_EQ(p->GetMultilineView()->frameShape() != QFrame::NoFrame, c.bFrame);
      EXPECT_TRUE(p->GetMultilineView()->isReadOnly() == c.bReadOnly);
    } else {
      EXPECT_EQ(p->LineEdit()->hasFrame(), c.bFrame);
      EXPECT_TRUE(p->LineEdit()->isReadOnly() == c.bReadOnly);
    }
    s.spPane->Uninitialize(true);
  }

  // A text area made a field editor leaves Tab to the focus chain.
  for (bool bFieldEditor : {false, true}) {
    auto* p = new CTavUIEdit;
    p->Multiline(CTavUIVariant(true))->MakeFieldEditor(bFieldEditor);
    CShownEdit s = ShowEdit(p, 200, 60);
    // When tabChangesFocus() is false a QPlainTextEdit takes Tab as a character of the text.
    EXPECT_EQ(p->GetMultilineView()->tabChangesFocus(), bFieldEditor);
    s.spPane->Uninitialize(true);
  }

  // A text area that asks for it is laid out again after each change.
  for (bool bUpdate : {false, true}) {
    SCOPED_TRACE(bUpdate);
    auto* p = new CTavUIEdit;
    p->Multiline(CTavUIVariant(true))->NeedUpdateAfterChange(CTavUIVariant(bUpdate));
    CShownEdit s = ShowEdit(p, 200, 60);
    // Brings the edit up to date before the key is sent. Otherwise a stale layout from the start
    // could pass for the effect of the typing.
    s.spPane->UpdateLayout(TavRect(0, 0, 200, 60), true);
    ASSERT_TRUE(p->IsUptodate());
    p->GetMultilineView()->setFocus();
    QTest::keyClicks(p->GetMultilineView(), QStringLiteral("x"));
    EXPECT_EQ(p->IsUptodate(), !bUpdate);
    s.spPane->Uninitialize(true);
  }
}

TEST(Edit, FocusGivenByTheElementIsAnnouncedOnce) {
  auto* p = new CTavUIEdit;
  CEventLog log;
  zemo::test::ListenAll(p, &log);
  CShownEdit s = ShowEdit(p);
  Activate(s.pWindow.get());
  // Showing and activating the window may have given the field the focus already, so it is taken
  // away and its events are cleared before the counting starts.
  p->LineEdit()->clearFocus();
  Settle();
  log.events.clear();
  // Two steps lead to the focus, the element's and the widget's. Just the second may announce it,
  // or listeners would hear of it twice.
  p->SetFocus();  // the element's state first, silently
  p->LineEdit()->setFocus();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return p->LineEdit()->hasFocus(); }));
  Settle();
  EXPECT_EQ(log.Count(ITavUIElement::enEvent_Focus), 1);
  s.spPane->Uninitialize(true);
}

TEST(Edit, TextAreaSizes) {
  auto* p = new CTavUIEdit;
  p->Multiline(CTavUIVariant(true))->WordWrap(CTavUIVariant(true));
  QString sLong;
  for (int i = 0; i < 40; i++) sLong += QStringLiteral("word ");
  // utf16() points into sLong and ends with a null, so sLong must stay unchanged during the call.
  // It holds 40 times 5, that is 200 units.
  p->Text(reinterpret_cast<const char16_t*>(sLong.utf16()));
  CShownEdit s = ShowEdit(p, 300, 100);
  TavTextView* pView = p->GetMultilineView();
  const int nFrame = pView->frameWidth();
  const TAV::CStringT<char16_t> sText = p->GetText();
  // Proposed 200 by 50: the height of the text wrapped in 200, and the
  // frame around it, larger both ways, is the answer.
  const int nWrapped = TavUIGetTextHeight(pView->font(), sText, TavSize(200, 50));
  // Needed for the check below to mean something: if the text fitted into 50, the height could not
  // show whether it came from the text or from the proposal.
  ASSERT_GT(nWrapped, 50);
  TavSize proposed(200, 50);
  EXPECT_TRUE(p->AdjustSize(proposed));
  // AdjustSize changes its argument in place. With a frame of 1 the width becomes 200 + 2 = 202,
  // since the frame counts on both sides.
  EXPECT_EQ(proposed.Width(), 200 + 2 * nFrame);
  EXPECT_EQ(proposed.Height(), nWrapped + 2 * nFrame);
  // Nothing proposed: the natural height of the text (no wrapping).
  TavSize none(0, 0);
  p->AdjustSize(none);
  EXPECT_LT(none.Height(), nWrapped);
  // The computed size measures the whole text plus the frame.
  const TavSize natural = TavUIGetTextSize(pView->font(), sText);
  // At least, not exactly: the view may add margins of its own around the text.
  EXPECT_GE(p->ComputeSize().Width(), static_cast<int>(natural.width) + 2 * nFrame);
  s.spPane->Uninitialize(true);

  // A long text is estimated from its first 20480 units.
  auto* pLong = new CTavUIEdit;
  pLong->Multiline(CTavUIVariant(true));
  const TAV::CStringT<char16_t> s30000(u'a', 30000);
  pLong->Text(s30000.GetRawString());
  CShownEdit t = ShowEdit(pLong, 200, 60);
  // The cut to 20480 is for the estimate alone; the next line checks that the text itself keeps
  // its 30000 units.
  EXPECT_EQ(pLong->GetTextForEstimatedSize().GetLength(), 20480);
  EXPECT_EQ(pLong->GetText().GetLength(), 30000);
  t.spPane->Uninitialize(true);
}

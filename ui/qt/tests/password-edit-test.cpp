// Tests of the password edit: the eye that switches protection keeping
// text, cue banner and focus; the frame colour (blue focused, grey not,
// "border-color" wins) on screen; colours and heights taken from the
// inner edit; icons handed over twice.
#include <QLineEdit>

#include "ui/qt/tav-ui-password-edit.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::MakeWindow;
using zemo::test::Settle;
using zemo::test::WaitFor;

namespace {

// The members are destroyed in reverse order, so the window goes last, after the references to the
// elements shown in it.
struct CShownPassword {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<CTavUITablePane> spRoot;
  CRefCountingPtr<CTavUIPasswordEdit> spPassword;
};

// Takes over the raw pointer, so a test may use p only as long as the returned struct lives. The
// password edit is the only cell of a 240 by 40 root pane. The checks are EXPECT because the
// ASSERT forms need a function that returns nothing.
CShownPassword ShowPassword(CTavUIPasswordEdit* p) {
  CShownPassword s{MakeWindow(240, 40), CRefCountingPtr<CTavUITablePane>(new CTavUITablePane),
                   CRefCountingPtr<CTavUIPasswordEdit>(p)};
  s.spRoot->Layout().Add(p)->FlexyWidth()->EndLayout();
  EXPECT_TRUE(s.spRoot->Initialize(s.pWindow.get(), true));
  s.spRoot->UpdateLayout(TavRect(0, 0, 240, 40), true);
  Settle();
  // A field gets the keyboard focus only in an active window, so the focus tests depend on this
  // wait.
  s.pWindow->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(s.pWindow.get()));
  return s;
}

// The frame's colour on screen: the row's left edge at half its height.
QColor FrameOnScreen(CTavUIPasswordEdit* p, const char* pszShot) {
  QWidget* pRow = p->BackgroundView();
  const QImage shot = pRow->grab().toImage();
  const QColor c = shot.pixelColor(0, shot.height() / 2);
  zemo::test::CheckShot(shot, pszShot, true);
  return c;
}

// Allows each channel to be off by up to 7, so a grey of 196 accepts 189 to 203.
bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
         std::abs(a.blue() - b.blue()) < 8;
}

QString Q(const TAV::CStringT<char16_t>& s) { return QString::fromUtf16(s.GetRawString(), s.GetLength()); }

// The picture of the eye makes its widget at once: the application first.
class PasswordEdit : public ::testing::Test {
 protected:
  void SetUp() override { zemo::test::TestApp(); }
};

}  // namespace

TEST_F(PasswordEdit, FrameIsBlueFocusedAndGreyOtherwise) {
  auto* p = new CTavUIPasswordEdit;
  // Set before the views exist, so the edit comes up with the plain text field and without the
  // eye.
  p->Protected(CTavUIVariant(false));  // a "text" input
  CShownPassword s = ShowPassword(p);
  EXPECT_FALSE(p->GetEye()->IsVisible());
  EXPECT_STREQ(p->GetEdit()->GetView()->metaObject()->className(), "TavTextField");
  // An active window on a real X server gives its first field the focus.
  p->GetEdit()->LineEdit()->clearFocus();
  Settle();
  const QColor grey = FrameOnScreen(p, "password-frame-grey");
  EXPECT_TRUE(Near(grey, QColor(196, 196, 196))) << grey.name().toStdString();

  p->GetEdit()->LineEdit()->setFocus();
  // The focus change arrives through events, so the test polls for it before it grabs the frame.
  ASSERT_TRUE(WaitFor([&] { return p->GetEdit()->LineEdit()->hasFocus(); }));
  Settle();
  const QColor blue = FrameOnScreen(p, "password-frame-blue");
  EXPECT_TRUE(Near(blue, QColor(0, 120, 215))) << blue.name().toStdString();

  // Goes back to no focus, to show that the blue is not left behind once it was painted.
  p->GetEdit()->LineEdit()->clearFocus();
  Settle();
  EXPECT_TRUE(Near(FrameOnScreen(p, "password-frame-grey-again"), QColor(196, 196, 196)));
  s.spRoot->Uninitialize(true);
}

TEST_F(PasswordEdit, BorderColourFromTheStyleWins) {
  auto* p = new CTavUIPasswordEdit;
  constexpr int kGreen = static_cast<int>(0xFF00FF00u);  // "#AABBGGRR"
  // The style colour is set before showing and must then hold in both states; the focused case is
  // the one where the blue would otherwise take over.
  p->SetProperty(43, CTavUIVariant(kGreen));
  CShownPassword s = ShowPassword(p);
  p->GetEdit()->LineEdit()->clearFocus();
  Settle();
  EXPECT_TRUE(Near(FrameOnScreen(p, "password-frame-style"), QColor(0, 255, 0)));
  p->GetEdit()->LineEdit()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return p->GetEdit()->LineEdit()->hasFocus(); }));
  Settle();
  EXPECT_TRUE(Near(FrameOnScreen(p, "password-frame-style-focused"), QColor(0, 255, 0)));
  s.spRoot->Uninitialize(true);
}

// Clicks the eye twice, from dots to plain text and back. Each click replaces the inner edit by
// another one, so text, cue banner and focus have to be carried over.
TEST_F(PasswordEdit, TheEyeSwitchesKeepingTextCueAndFocus) {
  auto* p = new CTavUIPasswordEdit;
  p->Text(u"s3cret")->CueBanner(TAV::CStringT<char16_t>(u"Password"));
  CShownPassword s = ShowPassword(p);
  ASSERT_TRUE(p->GetEye()->IsVisible());
  // Kept only to notice the replacement: after the click this is no longer the current edit, and
  // the test goes on with a freshly fetched one.
  CTavUIBorderlessEdit* pFirst = p->GetEdit();
  EXPECT_EQ(pFirst->LineEdit()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(p->GetEye()->GetImage() == p->GetProtectedIcon());
  {
    // The eye is drawn: blue pixels at the right end of the row.
    const QImage shot = p->BackgroundView()->grab().toImage();
    // Counts strongly blue pixels in the last 30 columns, where the eye sits. More than 10 are
    // asked for, so a few stray pixels do not pass as an icon.
    int nBlue = 0;
    for (int y = 0; y < shot.height(); y++) {
      for (int x = shot.width() - 30; x < shot.width(); x++) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > 200 && c.red() < 120) nBlue++;
      }
    }
    zemo::test::CheckShot(shot, "password-eye", nBlue > 10);
    EXPECT_GT(nBlue, 10);
  }
  // The field needs the focus before the click, otherwise there would be none to hand on to the
  // new field.
  pFirst->LineEdit()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return pFirst->LineEdit()->hasFocus(); }));

  QTest::mouseClick(p->GetEye()->ImageView(), Qt::LeftButton);
  // The switch may finish only after the click has returned, so the test waits until GetEdit gives
  // a different edit.
  ASSERT_TRUE(WaitFor([&] { return p->GetEdit() != pFirst; }));
  CTavUIBorderlessEdit* pShown = p->GetEdit();
  EXPECT_FALSE(p->IsProtected());
  EXPECT_STREQ(pShown->GetView()->metaObject()->className(), "TavTextField");
  EXPECT_EQ(Q(pShown->GetText()), QStringLiteral("s3cret"));
  EXPECT_EQ(pShown->LineEdit()->placeholderText(), QStringLiteral("Password"));
  EXPECT_TRUE(WaitFor([&] { return pShown->LineEdit()->hasFocus(); }));
  EXPECT_TRUE(p->GetEye()->GetImage() == p->GetUnprotectedIcon());

  QTest::mouseClick(p->GetEye()->ImageView(), Qt::LeftButton);
  // Compared with the edit that was current before this second click, not with the very first one.
  ASSERT_TRUE(WaitFor([&] { return p->GetEdit() != pShown; }));
  EXPECT_EQ(p->GetEdit()->LineEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Q(p->GetText()), QStringLiteral("s3cret"));
  s.spRoot->Uninitialize(true);
}

TEST_F(PasswordEdit, PastedPasswordLosesItsTrailingLineBreak) {
  auto* p = new CTavUIPasswordEdit;
  CShownPassword s = ShowPassword(p);
  QLineEdit* pField = p->GetEdit()->LineEdit();
  pField->setFocus();
  QTest::keyClicks(pField, QStringLiteral("abc"));
  // What a paste of "abc" + line feed leaves once the widget has it.
  pField->setText(QStringLiteral("abc\n"));
  // QLineEdit::setText does not emit textEdited, which stands for changes by the user, so the test
  // emits it itself to set off the trimming.
  emit pField->textEdited(pField->text());
  EXPECT_EQ(pField->text(), QStringLiteral("abc"));
  // Only breaks at the two ends are cut, of either kind; the one between a and b stays.
  EXPECT_EQ(TavSecureTextField::trimLineBreaks(QStringLiteral("\na\nb\r\n")), QStringLiteral("a\nb"));
  s.spRoot->Uninitialize(true);
}

// Sets colour and minimum height on the inner edit and finds them on the row once shown. The
// height is moved rather than copied: the row has 30 and the inner edit 0.
TEST_F(PasswordEdit, InnerColourAndHeightMoveToTheRow) {
  auto* p = new CTavUIPasswordEdit;
  constexpr int kBlue = static_cast<int>(0xFFFF0000u);
  p->GetEdit()->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(kBlue));
  p->GetEdit()->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(30));
  // The width in characters goes the other way: it is set on the row and ends up at the inner
  // edit, and the row then gives up its own preferred width.
  p->WidthChars(6);
  CShownPassword s = ShowPassword(p);
  EXPECT_EQ(p->GetStyleProp(EnTavUIStyleId::BackgroundColor)->GetInt(), kBlue);
  EXPECT_EQ(p->GetStyleProp(EnTavUIStyleId::MinHeight)->GetInt(), 30);
  EXPECT_EQ(p->GetEdit()->GetStyleProp(EnTavUIStyleId::MinHeight)->GetInt(), 0);
  EXPECT_EQ(p->GetEdit()->GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt(), 6);
  EXPECT_TRUE(p->GetStyleProp(EnTavUIStyleId::NoPreferredWidth)->GetBool());
  s.spRoot->Uninitialize(true);
}

// The fault mended: handing over the icon already held kept a freed
// image (ASan reports a use after free otherwise).
TEST_F(PasswordEdit, HandingOverTheHeldIconKeepsIt) {
  auto* p = new CTavUIPasswordEdit;
  auto* pIcon = new CTavUIQtImage;
  // The second call passes the pointer already held, so releasing the old icon before taking the
  // new one would free the very object being set.
  p->EyeIconProtected(pIcon)->EyeIconProtected(pIcon);
  auto* pOther = new CTavUIQtImage;
  p->EyeIconUnprotected(pOther)->EyeIconUnprotected(pOther);
  CShownPassword s = ShowPassword(p);
  EXPECT_TRUE(p->GetProtectedIcon() == pIcon);
  EXPECT_TRUE(p->GetEye()->GetImage() == pIcon);
  // Reads the image object itself, because the pointer comparisons above would also succeed for an
  // image already freed.
  EXPECT_TRUE(pIcon->ToString().GetLength() > 0);
  s.spRoot->Uninitialize(true);
}

// Counts dark pixels in the same field enabled and disabled; equal counts mean the dots are not
// greyed out.
TEST_F(PasswordEdit, DisabledDotsLookLikeEnabledOnes) {
  auto* p = new CTavUIPasswordEdit;
  p->Text(u"abcdef");
  CShownPassword s = ShowPassword(p);
  QLineEdit* pField = p->GetEdit()->LineEdit();
  // Without the focus there is no text cursor, whose pixels would otherwise count as dark in one
  // shot and not in the other.
  pField->clearFocus();
  Settle();
  auto darkPixels = [](const QImage& shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); y++) {
      for (int x = 0; x < shot.width(); x++) n += shot.pixelColor(x, y).lightness() < 80 ? 1 : 0;
    }
    return n;
  };
  const int nEnabled = darkPixels(pField->grab().toImage());
  pField->setEnabled(false);
  const QImage disabled = pField->grab().toImage();
  const int nDisabled = darkPixels(disabled);
  zemo::test::CheckShot(disabled, "password-disabled", nDisabled > 0);
  // Guards the comparison below, which two empty pictures would pass as 0 equals 0.
  EXPECT_GT(nEnabled, 20);
  EXPECT_EQ(nDisabled, nEnabled);
  s.spRoot->Uninitialize(true);
}

// A "text" input makes only its plain field and no eye icons; showing the
// eye later makes them and draws the one of the current protection.
TEST_F(PasswordEdit, UnprotectedEditMakesOneFieldAndItsEyeOnShowing) {
  auto* p = new CTavUIPasswordEdit;
  p->Protected(CTavUIVariant(false))->Text(u"visible")->CueBanner(TAV::CStringT<char16_t>(u"Name"));
  CShownPassword s = ShowPassword(p);
  Settle();
  // The search goes through all levels below the row, so a password field made in advance and kept
  // hidden would be found too.
  const QList<QLineEdit*> fields = p->BackgroundView()->findChildren<QLineEdit*>();
  ASSERT_EQ(fields.size(), 1);
  EXPECT_STREQ(fields[0]->metaObject()->className(), "TavTextField");
  EXPECT_EQ(fields[0]->text(), QStringLiteral("visible"));
  EXPECT_EQ(fields[0]->placeholderText(), QStringLiteral("Name"));
  EXPECT_FALSE(p->GetEye()->IsVisible());
  EXPECT_TRUE(p->GetUnprotectedIcon() == nullptr);

  p->ShowEye(true);
  // The icon is made by ShowEye itself, before the next layout puts the eye in its place.
  ASSERT_TRUE(p->GetUnprotectedIcon() != nullptr);
  EXPECT_TRUE(p->GetEye()->GetImage() == p->GetUnprotectedIcon());
  // The eye takes its place on the next layout and shows the crossed eye.
  s.spRoot->UpdateLayout(TavRect(0, 0, 240, 40), true);
  Settle();
  EXPECT_TRUE(p->GetEye()->IsVisible());
  const QImage shot = p->BackgroundView()->grab().toImage();
  int nDark = 0;
  for (int y = 0; y < shot.height(); y++) {
    for (int x = shot.width() - 30; x < shot.width() - 2; x++) {
      nDark += shot.pixelColor(x, y).lightness() < 200 ? 1 : 0;
    }
  }
  zemo::test::CheckShot(shot, "password-eye-shown-later", nDark > 10);
  EXPECT_GT(nDark, 10);
  s.spRoot->Uninitialize(true);
}

// Tests of image buttons, frame elements and the layout builder's control
// factories: images per state and their ownership, sizes from the cell,
// button frames around pictures, statics, panes and other elements, and a
// pane filled by the table layout builder with real controls.
#include <QPushButton>

#include "ui/core/tav-ui-groups.h"
#include "ui/qt/tav-ui-bitmap.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-frame.h"
#include "ui/qt/tav-ui-image-button.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::MakeWindow;
using zemo::test::Settle;

namespace {

// Images 7 (red) and 8 (blue), 24 by 24, from the system image loader.
QImage LoadTestImage(unsigned nId) {
  // Other ids give a null image, among them the -1 used below for a button without a checked
  // image.
  if (nId != 7 && nId != 8) return QImage();
  QImage image(24, 24, QImage::Format_ARGB32);
  image.fill(nId == 7 ? Qt::red : Qt::blue);
  return image;
}

// Reads one pixel, enough because the test images are of one colour. Without a shown image of the
// Qt type the result is an invalid colour, which equals none of the expected ones.
QColor ShownColour(CTavUIImageButton* p) {
  auto* pQt = dynamic_cast<CTavUIQtImage*>(p->GetShownImage());
  return pQt ? pQt->GetImage().pixelColor(1, 1) : QColor();
}

// The caller receives a new image and must hand it to an owner or hold it itself.
CTavUIQtImage* SolidImage(Qt::GlobalColor c, int n = 24) {
  QImage image(n, n, QImage::Format_ARGB32);
  image.fill(c);
  return new CTavUIQtImage(image);
}

// The member order matters: members are destroyed in reverse, so the pane's reference goes before
// the window that hosts its views.
struct CShown {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<CTavUITablePane> spPane;
};

// Puts the element alone into a table pane, creates the views and lays them out over the full
// window. The caller must uninitialise spPane before the result goes out of scope. The check is
// EXPECT and not ASSERT because a fatal assertion needs a function returning void.
CShown Show(ITavUIElement* pElement, int nWidth = 120, int nHeight = 40) {
  CShown s{MakeWindow(nWidth, nHeight), CRefCountingPtr<CTavUITablePane>(new CTavUITablePane)};
  s.spPane->Layout().Add(pElement)->EndLayout();
  EXPECT_TRUE(s.spPane->Initialize(s.pWindow.get(), true));
  s.spPane->UpdateLayout(TavRect(0, 0, nWidth, nHeight), true);
  Settle();
  return s;
}

class ImageButton : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    // The loader is static and stays installed after the test; it must be in place before a button
    // made from ids creates its views.
    CTavUIQtImage::SetLoadSysImageFn(LoadTestImage);
  }
};

}  // namespace

TEST_F(ImageButton, ImagePerCheckState) {
  struct Case {
    const char* pszName;
    int nCheckedId;
    QColor checked;
  };
  // The second row pins the fallback: with checked id -1 a checked button goes on showing image 7,
  // red.
  const Case cases[] = {{"checked image 8", 8, QColor(Qt::blue)},
                        {"no checked image", -1, QColor(Qt::red)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRefCountingPtr<CTavUIImageButton> sp(new CTavUIImageButton(7, c.nCheckedId, TavSize(16, 16)));
    EXPECT_TRUE(sp->GetButtonImage() == nullptr);  // loaded with the views
    CShown s = Show(sp);
    EXPECT_EQ(ShownColour(sp), QColor(Qt::red));
    // The image follows the check state in both directions without a new layout.
    sp->SetCheck(true);
    EXPECT_EQ(ShownColour(sp), c.checked);
    sp->SetCheck(false);
    EXPECT_EQ(ShownColour(sp), QColor(Qt::red));
    EXPECT_TRUE(static_cast<QPushButton*>(sp->Button())->isFlat());
    s.spPane->Uninitialize(true);
  }
}

TEST_F(ImageButton, SizeIsTheCellRaisedToTheMinimumOnly) {
  // No size is given, so the cell comes from the 24 by 24 image.
  CRefCountingPtr<CTavUIImageButton> sp(new CTavUIImageButton(SolidImage(Qt::green), nullptr, TavSize()));
  CShown s = Show(sp);
  TavSize proposed(200, 100);
  // AdjustSize replaces the proposal instead of clipping it: 200 by 100 becomes 24 by 24.
  sp->AdjustSize(proposed);
  EXPECT_EQ(proposed.Width(), 24);
  EXPECT_EQ(proposed.Height(), 24);
  // A minimum of 40 raises the width from 24 to 40.
  sp->MinWidth(CTavUIVariant(40));
  EXPECT_EQ(sp->ComputeSize().Width(), 40);
  // With the minimum back at 0, a preferred width of 10 does not shrink the button below its
  // image's 24.
  sp->MinWidth(CTavUIVariant(0))->PreferredWidth(CTavUIVariant(10));
  EXPECT_EQ(sp->ComputeSize().Width(), 24);  // no maximum
  s.spPane->Uninitialize(true);
}

// The fault mended: images handed over again were freed and kept.
TEST_F(ImageButton, SetButtonImagesFreesOnlyOtherImages) {
  // The button takes ownership of both images; the raw pointers are kept here just to hand the
  // same images over again.
  CTavUIQtImage* pRed = SolidImage(Qt::red);
  CTavUIQtImage* pBlue = SolidImage(Qt::blue);
  CRefCountingPtr<CTavUIImageButton> sp(new CTavUIImageButton(pRed, pBlue, TavSize()));
  CShown s = Show(sp);
  sp->SetButtonImages(pRed, pBlue);  // the same two: both stay
  // Each old image reappears in the other role. Freeing by role, without comparing against both
  // new images, would destroy one that is still in use, and the colour checks below would read it.
  sp->SetButtonImages(pBlue, pRed);  // swapped: both stay
  EXPECT_EQ(ShownColour(sp), QColor(Qt::blue));
  sp->SetCheck(true);
  EXPECT_EQ(ShownColour(sp), QColor(Qt::red));
  // A new normal image without a checked one on a checked button shows it.
  sp->SetButtonImages(SolidImage(Qt::green), nullptr);
  // Neither earlier image was passed this time, so the button has let go of both, and pRed and
  // pBlue must not be used from here on.
  EXPECT_EQ(ShownColour(sp), QColor(Qt::green));
  s.spPane->Uninitialize(true);
}

TEST_F(ImageButton, FrameForwardsAllButFocus) {
  CRefCountingPtr<CTavUIEdit> spEdit(new CTavUIEdit);
  spEdit->Text(u"inside")->ID(5);
  CRefCountingPtr<CTavUIFrame> spFrame(new CTavUIFrame(spEdit));
  // The explicit operator call yields the raw edit pointer, so both sides of the comparison have
  // the same interface type.
  EXPECT_TRUE(spFrame->GetTarget() == static_cast<ITavUIElement*>(spEdit.operator CTavUIEdit*()));
  EXPECT_TRUE(spFrame->GetWrapped() == nullptr);  // its reference moved to the target
  // The frame has no id or value of its own here; both answers come from the edit.
  EXPECT_EQ(spFrame->GetID(), 5);
  EXPECT_TRUE(spFrame->GetValue().GetString() == TAV::CStringT<char16_t>(u"inside"));
  EXPECT_EQ(spFrame->GetStyleProp(EnTavUIStyleId::AutoVScrollBar)->GetBool(), true);
  EXPECT_TRUE(spEdit->IsFocusable());
  // Focus is the exception to the forwarding: the edit can take it while the frame around it says
  // no.
  EXPECT_FALSE(spFrame->IsFocusable());
  EXPECT_FALSE(spFrame->IsPushButton());
  spFrame->MinWidth(CTavUIVariant(33));  // the settings reach the target
  EXPECT_EQ(spEdit->GetStyleProp(EnTavUIStyleId::MinWidth)->GetInt(), 33);
  CShown s = Show(spFrame, 200, 30);
  EXPECT_TRUE(spEdit->LineEdit() != nullptr);  // the target's views were made
  // The edit's parent is the pane itself; the frame does not appear in the parent chain.
  EXPECT_TRUE(spEdit->GetParentElement() == static_cast<ITavUIElement*>(s.spPane.operator CTavUITablePane*()));
  s.spPane->Uninitialize(true);
}

TEST_F(ImageButton, ButtonFrameAroundAPictureFollowsIt) {
  CRefCountingPtr<CTavUIPicture> spPicture(new CTavUIPicture);
  spPicture->SetImage(SolidImage(Qt::red));
  CRefCountingPtr<CTavUIButtonFrame> spFrame(new CTavUIButtonFrame(spPicture));
  // A picture yields an image button, so GetButton stays null; the two getters tell which kind of
  // button the frame made.
  CTavUIImageButton* pButton = spFrame->GetImageButton();
  ASSERT_TRUE(pButton != nullptr);
  EXPECT_TRUE(spFrame->GetButton() == nullptr);
  EXPECT_TRUE(pButton->GetButtonImage() != spPicture->GetImage());  // a copy
  // The picture becomes the button's child, and a later SetImage on it changes what the button
  // shows.
  EXPECT_TRUE(spPicture->GetParentElement() == static_cast<ITavUIElement*>(pButton));
  CShown s = Show(spFrame);
  EXPECT_EQ(ShownColour(pButton), QColor(Qt::red));
  spPicture->SetImage(SolidImage(Qt::blue));
  EXPECT_EQ(ShownColour(pButton), QColor(Qt::blue));
  // Setters called on the frame land on the button it made, as the next two checks show.
  spFrame->ID(3)->PushLike(true)->ToolbarDropdown();
  EXPECT_EQ(pButton->GetID(), 3);
  EXPECT_TRUE(pButton->IsPushLike());
  s.spPane->Uninitialize(true);
}

// Every image set on the picture reaches the button, whether the picture
// owns it or only shares it.
TEST_F(ImageButton, PictureHandsEveryImageToItsButton) {
  // The test owns the two shared images. They are declared before the picture and the frame, so
  // they are freed after both.
  std::unique_ptr<CTavUIImage> pSharedGreen(SolidImage(Qt::green));
  std::unique_ptr<CTavUIImage> pSharedBlue(SolidImage(Qt::blue));
  CRefCountingPtr<CTavUIPicture> spPicture(new CTavUIPicture);
  spPicture->SetImage(SolidImage(Qt::red));
  CRefCountingPtr<CTavUIButtonFrame> spFrame(new CTavUIButtonFrame(spPicture));
  CTavUIImageButton* pButton = spFrame->GetImageButton();
  ASSERT_TRUE(pButton != nullptr);
  CShown s = Show(spFrame);
  // The picture starts with an owned red image, so the steps cross from owned to shared, back to
  // owned and to shared again. The last step passes false to SetImage, which shares the image just
  // as SetSharedImage does.
  const struct {
    const char* label;
    std::function<void()> set;
    QColor want;
  } steps[] = {
      {"shared", [&] { spPicture->SetSharedImage(pSharedGreen.get()); }, QColor(Qt::green)},
      {"owned", [&] { spPicture->SetImage(SolidImage(Qt::red)); }, QColor(Qt::red)},
      {"shared again", [&] { spPicture->SetImage(pSharedBlue.get(), false); }, QColor(Qt::blue)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.set();
    EXPECT_EQ(ShownColour(pButton), step.want);
    // A separate copy keeps the button independent of who owns the picture's image and of when
    // that image is freed.
    EXPECT_TRUE(pButton->GetButtonImage() != spPicture->GetImage());  // the button's own copy
  }
  s.spPane->Uninitialize(true);
}

TEST_F(ImageButton, ButtonFrameTargets) {
  // A static without a text id: its text now.
  CRefCountingPtr<CTavUIStatic> spStatic(new CTavUIStatic(u"Caption"));
  // A static becomes a push button captioned with the static's text.
  CRefCountingPtr<CTavUIButtonFrame> spFromStatic(new CTavUIButtonFrame(spStatic));
  ASSERT_TRUE(spFromStatic->GetButton() != nullptr);
  EXPECT_TRUE(spFromStatic->GetButton()->GetInitialText() == TAV::CStringT<char16_t>(u"Caption"));
  // The static, now the button's child, captions it on later changes.
  spStatic->SetText(u"Renamed");
  EXPECT_TRUE(spFromStatic->GetButton()->GetInitialText() == TAV::CStringT<char16_t>(u"Renamed"));

  // Any other element (a push button too): a second button "Button".
  CRefCountingPtr<CTavUIButton> spPush(new CTavUIButton(u"Mine"));
  CRefCountingPtr<CTavUIButtonFrame> spFromPush(new CTavUIButtonFrame(spPush));
  ASSERT_TRUE(spFromPush->GetButton() != nullptr);
  EXPECT_TRUE(spFromPush->GetButton() != spPush.operator CTavUIButton*());
  // The wrapped button's own caption "Mine" is not taken over; the new button gets the fixed text
  // and the wrapped one becomes its child.
  EXPECT_TRUE(spFromPush->GetButton()->GetInitialText() == TAV::CStringT<char16_t>(u"Button"));
  EXPECT_TRUE(spPush->GetParentElement() == static_cast<ITavUIElement*>(spFromPush->GetButton()));

  // A table pane stays itself and no setter reaches it.
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CTavUIButtonFrame> spFromPane(new CTavUIButtonFrame(spPane));
  // With neither kind of button made, the setters below have no target, so the pane keeps its id
  // of -1 and its ClosesWindow style stays undefined.
  EXPECT_TRUE(spFromPane->GetButton() == nullptr);
  EXPECT_TRUE(spFromPane->GetImageButton() == nullptr);
  spFromPane->ID(4)->ClosesWindow(-1);
  EXPECT_EQ(spPane->GetID(), -1);
  EXPECT_FALSE(spPane->GetStyleProp(EnTavUIStyleId::ClosesWindow)->IsDefined());
  // The push button form of the setters.
  spFromStatic->ID(2)->Size(60, 20)->Checked(true);
  EXPECT_EQ(spFromStatic->GetButton()->GetID(), 2);
  // Size(60, 20) arrives as a style, its first argument as the minimum width.
  EXPECT_EQ(spFromStatic->GetButton()->GetStyleProp(EnTavUIStyleId::MinWidth)->GetInt(), 60);
}

TEST_F(ImageButton, BuilderFillsAPaneWithControls) {
  auto pWindow = MakeWindow(300, 120);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CTavUIRadioGroup group;
  // The builder fills these pointers through its out parameters. They hold no references, so they
  // are good just as long as the pane keeps the controls.
  CTavUIButton* pOk = nullptr;
  CTavUIRadioButton* pA = nullptr;
  CTavUIRadioButton* pB = nullptr;
  CTavUIEdit* pEdit = nullptr;
  CTavUIButtonFrame* pFrame = nullptr;
  CTavUITablePane* pButtonPane = nullptr;
  spPane->Layout()
      .AddEdit(7, &pEdit)
      ->EndRow()
      ->AddRadioButton(u"A", true, nullptr, &pA)
      ->RadioGroup(group)
      ->AddRadioButton(2, u"B", false, nullptr, &pB)
      ->RadioGroup(group)
      ->EndRow()
      ->AddButtonFrame(new CTavUIStatic(u"Framed"), &pFrame)
      ->AddButtonPane(&pButtonPane)
      ->AddButton(1, u"OK", nullptr, &pOk)
      ->EndLayout();
  ASSERT_TRUE(pOk && pA && pB && pEdit && pFrame && pButtonPane);
  EXPECT_EQ(pEdit->GetID(), 7);
  EXPECT_EQ(pB->GetID(), 2);
  // The builder sets this mode for the edit's cell itself; the chain above never asks for it.
  EXPECT_EQ(pEdit->GetStyleProp(EnTavUIStyleId::CellWidthLengthMode)->GetInt(), 2);
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 300, 120), true);
  Settle();
  // A starts checked through its `true` argument. The click on B then clears A, which shows that
  // both RadioGroup calls joined their buttons to the one group.
  EXPECT_TRUE(pA->GetCheck());
  QTest::mouseClick(pB->Button(), Qt::LeftButton);
  EXPECT_TRUE(pB->GetCheck());
  EXPECT_FALSE(pA->GetCheck());
  EXPECT_TRUE(pFrame->GetButton()->Button()->isVisible());
  QTest::mouseClick(pOk->Button(), Qt::LeftButton);  // IDOK closes the window
  // The window is hidden but not destroyed, since pWindow still owns it, so the pane can be
  // uninitialised afterwards.
  EXPECT_FALSE(pWindow->isVisible());
  spPane->Uninitialize(true);
}

namespace {

// The concrete bitmap the system leaves to subclasses: its view is the
// image view.
class CShownBitmap : public CTavUIIcon {
 public:
  QWidget* GetView() override { return ImageView(); }
};

}  // namespace

TEST_F(ImageButton, BitmapAndIconSizesFromTheFile) {
  const std::string sPath = testing::TempDir() + "zemo-bitmap-test.png";
  QImage image(10, 6, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(sPath)));
  CRefCountingPtr<CShownBitmap> sp(new CShownBitmap);
  EXPECT_TRUE(sp->ImageView() == nullptr);  // no image view before FromFile
  // The inset is set before the file is loaded and counts towards the size: 10 pixels of image and
  // 2 of inset give 12. No vertical inset is set, so the height stays at the image's 6.
  sp->SetProperty(EnTavUIStyleId::InsetLeft, CTavUIVariant(2));
  // Qualified to call the base class's form, which takes the path alone; the three-argument call
  // below also sets a size.
  sp->CTavUIBitmap::FromFile(TAV::CStringT<char>(sPath.c_str()));
  EXPECT_EQ(sp->GetBitmapSize().Width(), 12);  // the image and the inset
  EXPECT_EQ(sp->GetBitmapSize().Height(), 6);
  // Kept for comparison alone: the second load makes a new image view, so this pointer must not be
  // followed after it.
  TavImageView* pFirst = sp->ImageView();
  sp->FromFile(TAV::CStringT<char>(sPath.c_str()), 32, 32);
  EXPECT_NE(sp->ImageView(), pFirst);
  for (int nId : {EnTavUIStyleId::MinWidth, EnTavUIStyleId::PreferredWidth,
                  EnTavUIStyleId::MinHeight, EnTavUIStyleId::PreferredHeight}) {
    // The given 32 by 32 replaces the file's 10 by 6 in both the minimum and the preferred size.
    EXPECT_EQ(sp->GetStyleProp(nId)->GetInt(), 32) << nId;
  }
  CShown s = Show(sp, 60, 40);
  EXPECT_EQ(sp->ImageView()->parentWidget(), sp->BackgroundView());
  // Exactly one view may remain; the one from the first load must not linger beside its successor.
  EXPECT_EQ(sp->BackgroundView()->findChildren<TavImageView*>().size(), 1);
  EXPECT_TRUE(sp->ImageView()->isVisible());
  s.spPane->Uninitialize(true);
  std::remove(sPath.c_str());
}

// picture-test.cpp: the picture element: owned and shared images, the
// size it fixes, centred drawing, visibility and its image view.
#include <QPainter>

#include <gtest/gtest.h>

#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

// An image that counts its deletions.
struct CCountedImage : CTavUIQtImage {
  // The counter is written from the destructor, so it must outlive the image. The tests therefore
  // declare their counters before the picture that may own one.
  CCountedImage(int nSize, int* pDeleted, const QColor& color = Qt::red)
      : CTavUIQtImage(Solid(nSize, color)), m_pDeleted(pDeleted) {}
  ~CCountedImage() override { ++*m_pDeleted; }
  static QImage Solid(int nSize, const QColor& color) {
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
  }
  int* m_pDeleted;
};

// The application comes first, because the picture makes its image view, a widget, as soon as it
// is constructed.
CRefCountingPtr<CTavUIPicture> MakePicture() {
  zemo::test::TestApp();
  return CRefCountingPtr<CTavUIPicture>(new CTavUIPicture);
}

// Follows ownership through replacements: SetSharedImage leaves deletion to the caller, while
// SetImage hands the image to the picture, which frees it when another one replaces it or when the
// picture goes.
TEST(PictureTest, OwnedAndSharedImages) {
  int nShared = 0, nOwned = 0, nSecond = 0;
  auto sp = MakePicture();
  auto* pShared = new CCountedImage(8, &nShared);
  sp->SetSharedImage(pShared);
  sp->SetImage(new CCountedImage(8, &nOwned));
  EXPECT_EQ(nShared, 0);  // shared: left alone
  sp->SetSharedImage(pShared);
  EXPECT_EQ(nOwned, 1);  // owned: freed when replaced
  // A shared image stays the caller's to delete, here after the picture was given it twice.
  delete pShared;

  // Fault pinned: setting the owned image again freed it and kept it.
  auto* pSecond = new CCountedImage(8, &nSecond);
  sp->SetImage(pSecond);
  sp->SetImage(pSecond);
  EXPECT_EQ(nSecond, 0);
  EXPECT_EQ(sp->GetImage(), pSecond);
  EXPECT_TRUE(pSecond->ToString() == u"8x8");  // still alive (ASan would say otherwise)
  // Drops the only reference, so the picture is destroyed here and the counter can be read
  // straight afterwards.
  sp.Release();
  EXPECT_EQ(nSecond, 1);  // freed with the picture
}

TEST(PictureTest, SizeFollowsTheImage) {
  int nDeleted = 0;
  auto sp = MakePicture();
  sp->SetImage(new CCountedImage(16, &nDeleted));
  TavSize size;
  ASSERT_TRUE(sp->GetSize(size));
  EXPECT_EQ(size.width, 16);
  EXPECT_EQ(size.height, 16);
  sp->SetImage(nullptr);
  // Without an image the size is still a fixed one, namely zero: GetSize must answer true and not
  // report that no size is set.
  ASSERT_TRUE(sp->GetSize(size));
  EXPECT_EQ(size.width, 0);
  EXPECT_TRUE(sp->ImageView()->pixmap().isNull());
}

// A small image keeps its size and is centred: in 40 by 20 at (10, 5), one of 16 starts at 10 +
// (40 - 16) / 2 = 22 and 5 + (20 - 16) / 2 = 7. One of 64 fits neither way and is drawn over the
// whole rectangle.
TEST(PictureTest, DrawsCentredOrFilling) {
  int nDeleted = 0;
  struct Case {
    const char* label;
    int size;
    QRect inked;  // where the image lands in a 40 by 20 rectangle at (10, 5)
  } cases[] = {
      {"small image centred", 16, QRect(22, 7, 16, 16)},
      {"large image fills", 64, QRect(10, 5, 40, 20)},
  };
  for (const Case& c : cases) {
    auto sp = MakePicture();
    sp->SetImage(new CCountedImage(c.size, &nDeleted));
    QImage canvas(60, 30, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
      QPainter painter(&canvas);
      CTavUIElementDrawContext context;
      context.m_pContext = &painter;
      // Unlike the four-argument constructor, this takes a position and a size, not the right and
      // bottom edges.
      TavRect rc = TavRect::FromDoubles(10, 5, 40, 20);
      EXPECT_TRUE(sp->DoDraw(rc, context)) << c.label;
    }
    const QRect& r = c.inked;
    // Probes two opposite corners of the inked area and the pixel just beside each, so a shift or
    // a wrong width of a single pixel shows.
    EXPECT_EQ(canvas.pixelColor(r.left(), r.top()), QColor(Qt::red)) << c.label;
    EXPECT_EQ(canvas.pixelColor(r.right(), r.bottom()), QColor(Qt::red)) << c.label;
    EXPECT_EQ(canvas.pixelColor(r.left() - 1, r.top()), QColor(Qt::white)) << c.label;
    EXPECT_EQ(canvas.pixelColor(r.right() + 1, r.bottom()), QColor(Qt::white)) << c.label;
    if (::testing::Test::HasFailure()) zemo::test::SaveShot(canvas, c.label);
  }
}

TEST(PictureTest, ShownInItsWindowAndHiddenWhenNotShown) {
  int nDeleted = 0;
  auto pWindow = zemo::test::MakeWindow(100, 60);
  auto sp = MakePicture();
  sp->SetImage(new CCountedImage(20, &nDeleted, Qt::blue));
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  // The cell is exactly as large as the image, 20 by 20 from (10, 10), so the image fills it and
  // (20, 20) is its middle.
  sp->UpdateLayout(TavRect(10, 10, 30, 30), true);
  EXPECT_EQ(sp->ImageView()->parentWidget(), sp->BackgroundView());
  EXPECT_FALSE(sp->ImageView()->isHidden());
  const QImage shot = pWindow->grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::blue));
  EXPECT_NE(shot.pixelColor(5, 5), QColor(Qt::blue));
  if (::testing::Test::HasFailure()) zemo::test::SaveShot(shot, "PictureTest.Shown");
  // The same rectangle with false as the second argument hides the image view, while the element
  // stays initialised.
  sp->UpdateLayout(TavRect(10, 10, 30, 30), false);
  EXPECT_TRUE(sp->ImageView()->isHidden());
  sp->Uninitialize(true);
}

}  // namespace

// The clipboard: text in and out, typed data added beside what is there,
// absent types, clearing.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "ui/qt/tav-ui-clipboard.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

TEST(Clipboard, TextAndData) {
  zemo::test::TestApp();
  // The text holds an accented letter and a character that takes two UTF-16 units, so a conversion
  // that loses either shows up.
  GfCopyTextToClipboard(0, u"h\u00e9llo \U0001F600", 1, 0);
  EXPECT_EQ(GfGetClipboardText(0), TAV::CStringT<char16_t>(u"h\u00e9llo \U0001F600"));
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});

  // The bytes include 0 and 255, so data treated as a terminated string or as signed values would
  // come back changed.
  const unsigned char bytes[3] = {1, 0, 255};
  ASSERT_TRUE(GfSetDataToClipboard(0, u"application/x-zemo-test", bytes, 3));
  TAV::CTavArray<unsigned char> data;
  ASSERT_TRUE(GfGetDataFromClipboard(0, u"application/x-zemo-test", data));
  ASSERT_EQ(data.GetCount(), 3u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[1], 0);
  EXPECT_EQ(data[2], 255);
  // The text stays beside the added type.
  EXPECT_EQ(GfGetClipboardText(0), TAV::CStringT<char16_t>(u"h\u00e9llo \U0001F600"));
  EXPECT_FALSE(GfGetDataFromClipboard(0, u"application/x-absent", data));
  // A failed read also empties the array, which still held three bytes from the read before.
  EXPECT_EQ(data.GetCount(), 0u);
  EXPECT_FALSE(GfSetDataToClipboard(0, nullptr, bytes, 3));

  GfClearClipboard(0);
  EXPECT_TRUE(GfGetClipboardText(0).IsEmpty());
  // Clearing removes the added type along with the text.
  EXPECT_FALSE(GfGetDataFromClipboard(0, u"application/x-zemo-test", data));
}

TEST(Clipboard, ImageOnlyGivesNoText) {
  zemo::test::TestApp();
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  // The clipboard is not empty here, so the empty text has to come from the type being absent.
  QGuiApplication::clipboard()->setImage(image);
  EXPECT_TRUE(GfGetClipboardText(0).IsEmpty());
}

}  // namespace

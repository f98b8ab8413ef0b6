// The shared markup images: the names the dashboard and menus use, once
// each, no width placeholder left, the normal-width buttons 125 wide; and
// every image shown by a markup dialog that puts the text into its head
// (offscreen). ZEMO_SAVE_SHOTS=1 saves "common-icons.png".
#include <QImage>
#include <QWidget>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "programs/zemo/options/zm-common-icons.h"
#include "ui/markup/ttables-html-dialog.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;

// Gives the names in document order with repeats kept, so that a caller can find duplicates by
// comparing the count with a set's.
std::vector<std::string> Names(const std::string& s) {
  std::vector<std::string> v;
  // The iterator keeps a pointer to the expression, so it must be a named object that outlives the
  // loop.
  const std::regex re("<const name=\"([^\"]+)\">");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back((*it)[1]);
  return v;
}

// The opening tag of one constant's image.
std::string SvgTag(const std::string& s, const std::string& sName) {
  // The closing quote and bracket belong to the search text, so a longer name that merely begins
  // alike is not taken. An unknown name gives "", in which no expected part is found.
  const size_t n = s.find("<const name=\"" + sName + "\">");
  if (n == std::string::npos) return "";
  const size_t a = s.find("<svg", n);
  // The first '>' after "<svg" ends the opening tag; the + 1 keeps that bracket in the result.
  return s.substr(a, s.find('>', a) - a + 1);
}

TEST(CommonIcons, EveryNameOnceAndTheButtonWidthsFilledIn) {
  // Text put in beforehand shows that the call replaces the string's content and does not append
  // to it.
  CStr s("old content");
  ZemoDashboard_GetCommonIcons(s);
  const std::string sText = s.GetRawString();
  EXPECT_EQ(sText.find("old content"), std::string::npos);
  EXPECT_EQ(sText.find("_width_"), std::string::npos);
  const std::vector<std::string> names = Names(sText);
  // The set drops repeats, so equal sizes mean that no name came twice.
  const std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size()) << "a name given twice";
  // An exact count: adding or removing an image means changing this number too.
  EXPECT_EQ(names.size(), 92u);
  for (const char* psz :
       {"menu.svg", "question_mark.svg", "zemo_logo.svg", "zemo_folder_button_pressed.svg",
        "zemo_rounded_button.svg", "zemo_rounded_wide_button_hover_mac.svg", "menu_dark.svg",
        "zemo_rounded_button_pressed_dark.svg", "plus.svg", "error.svg", "close_cross_dark.svg",
        "warning_dark.svg", "mounting.svg", "explore-zemo-disabled.svg", "rdc_connected.svg",
        "vnc_unavailable.svg", "web_proxy_connected.svg", "ssh_disconnected.svg",
        "mounted_dark.svg", "edit_dark.svg", "refresh.svg", "exit.svg", "about_dark.svg",
        "open.svg", "delete.svg", "clipcopy.svg", "properties_dark.svg"})
    EXPECT_EQ(unique.count(psz), 1u) << psz;
  struct Size {
    const char* pszName;
    const char* pszTag;  // part of the opening svg tag
  };
  const Size sizes[] = {
      {"zemo_rounded_button.svg", "width=\"125\" height=\"40\" viewBox=\"0 0 28.575 10.583\""},
      {"zemo_rounded_button_hover_mac.svg", "width=\"125\" height=\"40\""},
      {"zemo_rounded_button_pressed_dark.svg", "width=\"125\" height=\"40\""},
      {"zemo_rounded_wide_button.svg", "width=\"180\" height=\"40\" viewBox=\"0 0 47.625 10.583\""},
      {"zemo_folder_button.svg", "width=\"180\" height=\"36\" viewBox=\"0 0 47.625 9.525\""},
      {"plus.svg", "width=\"32\" height=\"32\""},
      {"info.svg", "width=\"16\" height=\"16\""},
      {"rdc_offline.svg", "width=\"24\" height=\"24\""},
  };
  for (const Size& c : sizes)
    EXPECT_NE(SvgTag(sText, c.pszName).find(c.pszTag), std::string::npos)
        << c.pszName << ": " << SvgTag(sText, c.pszName);
  // Drawn on a 512 box without a fixed size: sized where they are used.
  for (const char* psz : {"minus.svg", "test.svg", "apply.svg", "error.svg", "exit.svg"}) {
    // This check alone would also pass for a missing image, whose tag is ""; the viewBox check
    // after it fails then.
    EXPECT_EQ(SvgTag(sText, psz).find("width="), std::string::npos) << psz;
    EXPECT_NE(SvgTag(sText, psz).find("0 0 512 512"), std::string::npos) << psz;
  }
}

TEST(CommonIcons, AMarkupWindowShowsEveryImage) {
  zemo::test::TestApp();
  CStr sIcons;
  ZemoDashboard_GetCommonIcons(sIcons);
  const std::vector<std::string> names = Names(sIcons.GetRawString());
  std::string sBody = "<table><tr>";
  for (size_t i = 0; i < names.size(); ++i) {
    // A new row after every 12 cells: 92 names give seven full rows and one of 8. Index 0 is left
    // out because the body already opens the first row.
    if (i % 12 == 0 && i != 0) sBody += "</tr><tr>";
    // The id is "i" and the index into names, by which the drawing check below finds the cell
    // again.
    sBody += "<td><img id='i" + std::to_string(i) + "' src='const://?name=" + names[i] +
             "' width='32' height='32'></td>";
  }
  sBody += "</tr></table>";
  CTavUINewHtmlDialog dlg;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.LoadFromHtml(CStr("<html><head><title>Icons</title>") + sIcons +
                                   "</head><body>" + sBody.c_str() + "</body></html>",
                               err, sErr))
      << sErr.GetRawString();
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(1);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return dlg.IsWindowVisible(); }));
  zemo::test::Settle();
  const QImage shot = dlg.GetWindow()->grab().toImage();
  // Every cell holds some drawing: a pixel that differs from the window's
  // background.
  const QColor background = shot.pixelColor(1, 1);
  int nBlank = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // A missing element and one without a native view both end as null here, and the assert stops
    // the test before the pointer is used.
    auto* pPic = dynamic_cast<CTavUIElementNativeBase*>(dlg.GetWidget(("i" + std::to_string(i)).c_str()));
    ASSERT_NE(pPic, nullptr) << names[i];
    QWidget* pView = pPic->GetView();
    // The shot covers the whole window, so the image's corner is needed in window coordinates.
    const QPoint at = pView->mapTo(dlg.GetWindow(), QPoint(0, 0));
    bool bDrawn = false;
    // Both loops end at the first pixel that differs; only an image that is background throughout
    // is read to its end.
    for (int y = 0; y < pView->height() && !bDrawn; ++y)
      for (int x = 0; x < pView->width() && !bDrawn; ++x)
        bDrawn = shot.pixelColor(at.x() + x, at.y() + y) != background;
    // Blank images are counted and the loop goes on, so one run names all of them and the shot
    // check gets the verdict for the whole sheet.
    if (!bDrawn) ++nBlank;
    EXPECT_TRUE(bDrawn) << names[i];
  }
  zemo::test::CheckShot(shot, "common-icons", nBlank == 0);
  dlg.DestroyWindow();
}

}  // namespace

// tav-gui-util.cpp: icons, the icon cache, the theme, window icons and the
// account tree's palette.
#include "ui/qt/tav-gui-util.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>

#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-window.h"

// Finds SVG drawings in the resources folder, renders them at a given size and hands them to
// pictures and windows, and builds the colour keys of the account tree. An icon request goes
// through the cache first; on a miss the name is resolved to a path, swapped for its dark drawing
// when the theme and this list call for it, and the new image is stored. The theme answer comes
// from the forced value or, failing that, the palette, and it matters only when an icon is first
// created. Force a theme before the first icon is requested, because cached entries are not
// redrawn.
const char* const kTavIconsWithDarkVariant[] = {
    "eye", "menu", "eye_not", "arrow_dropdown", "arrow_dropup", "checkbox_unchecked",
    "checkbox_checked", "checkbox_crossed", "fs_encr", "fs_zip", "view1tree", "view1tree-active",
    "view2tree", "view2tree-active", "properties", "server-macos", "zemo_menu_refresh",
    "zemo_menu_about", "zemo_menu_setup_account", "zemo_menu_preferences",
    "zemo_menu_manage_account", "zemo_menu_log_off", "zemo_menu_exit",
    "zemo_menu_contact_support", "settings", "go", "exit", nullptr};

namespace {

bool g_bDarkThemeRead = false;  // a theme was forced
bool g_bDarkTheme = false;      // the forced theme, or the last answer

TAV::CStringT<char> ToUtf8(const QString& s) {
  const QByteArray a = s.toUtf8();
  return TAV::CStringT<char>(a.constData(), static_cast<int>(a.size()));
}

// The whole name must match, so "eye" is found and "eye.svg" is not. The scan ends at the null
// entry, which has to stay last when names are added.
bool HasDarkVariant(const TAV::CStringT<char>& sName) {
  for (const char* const* p = kTavIconsWithDarkVariant; *p != nullptr; ++p)
    if (sName == *p) return true;
  return false;
}

// The icons by name and size. The key keeps the two apart ("eye1" at 6
// and "eye" at 16 are different icons): the size follows the last ":".
std::unordered_map<std::string, std::unique_ptr<CTavUIQtImage>>& ItemIcons() {
  // Built on the first call. The images sit behind unique_ptr, so their addresses survive a rehash
  // and the plain pointers given to callers stay valid as the map grows.
  static std::unordered_map<std::string, std::unique_ptr<CTavUIQtImage>> g_ItemIcons;
  return g_ItemIcons;
}

// An unknown window or a null image leaves the present icon in place. The pixmap is made from the
// image here, so the caller's image may go out of scope afterwards.
void TavSetWindowIcon(long hWindow, const QImage& image) {
  QWidget* pWindow = TavWindowFromNumber(static_cast<int>(hWindow));
  if (pWindow != nullptr && !image.isNull()) pWindow->setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

// Window icons are drawn at this size; the window system scales them.
constexpr int kWindowIconSize = 64;

}  // namespace

// Example: "eye.png" loses its 4 last characters and becomes "eye"; svg/eye.svg is tried, then
// eye.svg at the top. If the first exists, the result is the folder's path followed by "/svg/eye",
// to which callers add ".svg" themselves.
TAV::CStringT<char> TavGetResourcePath(const TAV::CStringT<char>& sName) {
  const QString sFolder = CTavUIQtResourceManager::Get()->GetResourcesFolder();
  if (sFolder.isEmpty() || sName.IsEmpty()) return TAV::CStringT<char>();
  const QString sFull = QString::fromUtf8(sName.GetRawString(), sName.GetLength());
  // The name without its extension, any folder part kept.
  QString sBase = sFull;
  // suffix() is the part after the last dot of the file name, so "a.b.svg" becomes "a.b", but a
  // bare "a.b" becomes "a". Dots in a folder part do not count.
  const QString sSuffix = QFileInfo(sFull).suffix();
  if (!sSuffix.isEmpty()) sBase.chop(sSuffix.size() + 1);
  const QDir dir(sFolder);
  for (const QString& sSub : {QStringLiteral("svg/"), QString()}) {
    const QString sPath = dir.filePath(sSub + sBase + QStringLiteral(".svg"));
    // A folder that happens to be called <name>.svg is passed over.
    if (QFileInfo(sPath).isFile())
      return ToUtf8(QFileInfo(sPath).path() + u'/' + QFileInfo(sBase).fileName());
  }
  return TAV::CStringT<char>();
}

CTavUIQtImage* TavGetIconImage(const TAV::CStringT<char>& sName, int nSize) {
  if (sName.IsEmpty()) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return nullptr;
  }
  std::string sKey(sName.GetRawString(), static_cast<size_t>(sName.GetLength()));
  // "eye" at 16 gives the key "eye:16". The dark drawing is stored under this same key, without
  // "_dark".
  sKey += ':' + std::to_string(nSize);
  auto& icons = ItemIcons();
  if (auto it = icons.find(sKey); it != icons.end()) return it->second.get();
  TAV::CStringT<char> sPath = TavGetResourcePath(sName);
  if (TavIsDarkTheme() && HasDarkVariant(sName)) {
    TAV::CStringT<char> sDark(sName);
    // "eye" turns into "eye_dark" and is looked up afresh, replacing the light path found above
    // even when the result is empty.
    sDark += "_dark";
    sPath = TavGetResourcePath(sDark);  // no fallback to the light drawing
  }
  // With no file found the path is just ".svg"; the image is still created and cached, so later
  // requests do not search the folder again.
  sPath += ".svg";
  auto& pImage = icons[sKey];
  pImage = std::make_unique<CTavUIQtImage>(sPath, nSize, nSize);
  return pImage.get();
}

// The image is fetched before the picture is checked, so a call with a null picture still fills
// the cache.
CTavUIQtImage* TavSetIcon(const TAV::CStringT<char>& sName, int nSize, CTavUIPicture* pPicture) {
  CTavUIQtImage* pImage = TavGetIconImage(sName, nSize);
  if (pImage != nullptr && pPicture != nullptr) pPicture->SetSharedImage(pImage);
  return pImage;
}

CTavUIQtImage* TavGetSysFileTypeIcon(const TAV::CStringT<char>&, int) { return nullptr; }

bool TavIsDarkTheme() {
  if (g_bDarkThemeRead) return g_bDarkTheme;
  // Without a forced theme the palette is asked on each call, so a change of desktop theme shows
  // up in the next answer. The qGuiApp test comes first because there is no palette to ask before
  // the application exists.
  g_bDarkTheme = qGuiApp != nullptr && TavQtIsDarkPalette();
  return g_bDarkTheme;
}

// Either force function may be called again; the last call wins, and nothing here returns to
// following the palette.
void TavForceLightTheme() {
  g_bDarkTheme = false;
  g_bDarkThemeRead = true;
}

void TavForceDarkTheme() {
  g_bDarkTheme = true;
  g_bDarkThemeRead = true;
}

bool TavIsContextMenuMouseEvent(const CTavUIEvent* pEvent) {
  if (pEvent == nullptr) return false;
  // Press or release makes no difference for the right button, whereas the left-button case below
  // accepts only the press.
  if (pEvent->m_nMouseButton == 3) return true;
  // The modifiers are compared for equality, not tested as a bit: 2 matches, but 3 (a second
  // modifier held as well) does not.
  return pEvent->m_nMouseButton == 1 && pEvent->m_bDown && pEvent->m_nControlButtons == 2;
}

void TavSetWindowIconByHandle(const TAV::CStringT<char>& sName, long hWindow) {
  TAV::CStringT<char> sPath = TavGetResourcePath(sName);
  // Checked before ".svg" is added, since afterwards the string would no longer be empty.
  if (sPath.IsEmpty()) return;
  sPath += ".svg";
  CTavUIQtImage image(sPath, kWindowIconSize, kWindowIconSize);
  TavSetWindowIcon(hWindow, image.GetImage());
}

void TavSetWindowIconBySvg(const TAV::CStringT<char>& sSvg, long hWindow) {
  CTavUIQtImage image;
  image.SetSourceSVG(sSvg);
  // Text that gives no SVG source ends here, with the window's icon unchanged. The size is set
  // only after this, and before the image is fetched.
  if (!image.HasSVGSource()) return;
  image.SetSizeSVG(kWindowIconSize, kWindowIconSize);
  TavSetWindowIcon(hWindow, image.GetImage());
}

void TavShowWindowCentered(long hWindow, int nWidth, int nHeight) {
  (void)hWindow;
  (void)nWidth;
  (void)nHeight;
}

void TavShowWindowCenteredUnscaled(long hWindow, int nWidth, int nHeight) {
  (void)hWindow;
  (void)nWidth;
  (void)nHeight;
}

void TavAdjustColorPalette() {}

// --- The account tree's palette

ACCOUNT_TREE_PALETTE::Paint::Paint(const TAV::CStringT<char16_t>& sName, unsigned int)
    : m_sText(u"account_tree_") {
  // error_text passes "error_text_color", so its key reads "account_tree_error_text_color".
  m_sText += sName;
}

// The numbers are not used: Paint ignores its second argument, so editing one here changes no
// colour on screen. The key strings are what counts and must match the names in colors.json.
ACCOUNT_TREE_PALETTE::ACCOUNT_TREE_PALETTE()
    : error_text(u"error_text_color", 0xFF000080),
      background(u"background_color", 0xFFFFFFFF),
      focused_background(u"focused_background_color", 0xFFFFE9CF),
      alternative_background(u"alternative_background_color", 0xFFF5F5F4),
      comment_background(u"comment_background_color", 0xFFF0F0F0),
      comment_mouse_over_background(u"comment_mouse_over_background_color", 0xFFDE9D68),
      status_bar_background(u"status_bar_background_color", 0xFFF7F6F5),
      item_foreground(u"item_foreground_color", 0xFF000000),
      virtual_item_foreground(u"virtual_item_foreground_color", 0xFF696969),
      fs_log_msg_foreground(u"fs_log_msg_foreground_color", 0xFF6D6D6D),
      divider(u"divider_color", 0xFFC8C8C8),
      splitter(u"splitter_color", 0xFFC8C8C8),
      delimiter(u"delimiter_color", 0xFFC8C8C8),
      delimiter_focused(u"delimiter_focused_color", 0xFFE4A21D),
      expander(u"expander_color", 0xFF7F7F7F),
      space_background(u"space_background_color", 0xFFDCDCDC),
      box_background(u"box_background_color", 0xFFC8C8C9),
      button(u"button_color", 0xFFE5E5E5),
      button_toggled_on(u"button_toggled_on_color", 0xFFFFE9CF),
      tree_left_background(u"tree_left_background_color", 0xFFFFEDED),
      tree_right_background(u"tree_right_background_color", 0xFFEDFFED) {}

// A namespace-scope const is local to its source unit by default; the extern declaration in the
// header is what lets others link to it. It is filled during static initialisation, so static
// objects elsewhere must not read it while being constructed.
const ACCOUNT_TREE_PALETTE account_tree_palette;

// tav-ui-resource-manager.cpp: named colours, images by name, id and
// style, and fonts from style properties.
#include "ui/qt/tav-ui-resource-manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdlib>

#include "platform/zm-sys-text.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-image.h"

namespace {

// Turns names, ids and style properties into colours, images and fonts. Image requests end in the
// lookup by name: an id becomes a name through the installed translator, a style supplies a file
// name or an id, and the name is then searched for under the resources folder. Colours are read
// from `colors.json` at the first request and kept until the folder is set again. Fonts start from
// the application's font and take size, weight, family and slant from the style.
CTavUIQtResourceManager::CodePageFn g_pfCodePage = nullptr;

QString FromUtf8(const TAV::CStringT<char>& s) {
  return QString::fromUtf8(s.GetRawString(), s.GetLength());
}

TAV::CStringT<char> ToUtf8(const TAV::CStringT<char16_t>& s) {
  const QByteArray a = QString::fromUtf16(s.GetRawString(), s.GetLength()).toUtf8();
  return TAV::CStringT<char>(a.constData(), static_cast<int>(a.size()));
}

// The style's value for `nId` when it is present and defined.
const CTavUIVariant* Prop(const CTavUIStylePropertySet* pStyle, int nId) {
  const CTavUIVariant* p = pStyle->GetProperty(nId);
  // An undefined value counts as absent, so callers use their defaults for both.
  return p != nullptr && !p->IsUndefined() ? p : nullptr;
}

QImage ReadImageFile(const QString& sPath) {
  if (!QFileInfo(sPath).isFile()) return QImage();
  if (sPath.endsWith(u".svg", Qt::CaseInsensitive)) {
    const QByteArray a = sPath.toUtf8();
    CTavUIQtImage image(TAV::CStringT<char>(a.constData(), static_cast<int>(a.size())), 0, 0);
    return image.GetImage();
  }
  return QImage(sPath);
}

}  // namespace

CTavUIQtResourceManager* CTavUIQtResourceManager::Get() {
  // The initialiser of the static runs once, at the first call, so the manager is registered with
  // the core exactly then and not again.
  static CTavUIQtResourceManager* s_pManager = [] {
    static CTavUIQtResourceManager g_UIResourceManager;
    CTavUIResourceManager::SetResourceManager(&g_UIResourceManager);
    return &g_UIResourceManager;
  }();
  return s_pManager;
}

void CTavUIQtResourceManager::SetImageIDTranslator(ImageIdTranslator pfn) {
  TAV_ASSERT_EX(pfn != nullptr, 0, "pfIdTranslator != NULL", 1);
  m_pfIdTranslator = pfn;
}

void CTavUIQtResourceManager::SetResourcesFolder(const QString& sFolder) {
  m_sFolder = sFolder;
  // The colours belong to the folder, so the next `GetQColor` reads them afresh.
  m_bColorsLoaded = false;
  m_colors.clear();
}

QString CTavUIQtResourceManager::GetResourcesFolder() const {
  return m_sFolder.isEmpty() ? FromUtf8(ZmResourceFolder()) : m_sFolder;
}

void CTavUIQtResourceManager::SetCodePageFunc(CodePageFn pfn) { g_pfCodePage = pfn; }

CTavUIQtResourceManager::CodePageFn CTavUIQtResourceManager::GetCodePageFunc() {
  return g_pfCodePage;
}

// --- Named colours

void CTavUIQtResourceManager::LoadColors() {
  // Set before anything can fail, so a missing folder or file is not tried again at each colour
  // request.
  m_bColorsLoaded = true;
  const QString sFolder = GetResourcesFolder();
  if (sFolder.isEmpty()) return;
  QFile file(QDir(sFolder).filePath(QStringLiteral("colors.json")));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    NamedColor c{QColor::fromString(entry.value(u"light").toString()),
                 QColor::fromString(entry.value(u"dark").toString())};
    // An entry without a valid dark colour shows its light one in both palettes. One without a
    // valid light colour is dropped by the next line, even when its dark colour is valid.
    if (!c.dark.isValid()) c.dark = c.light;
    if (c.light.isValid()) m_colors.insert(it.key(), c);
  }
}

QColor CTavUIQtResourceManager::GetQColor(const QString& sName) {
  if (!m_bColorsLoaded) LoadColors();
  const auto it = m_colors.constFind(sName);
  if (it == m_colors.constEnd()) return QColor();
  // The palette is asked at each call, so a switch between light and dark needs no reload.
  return TavQtIsDarkPalette() ? it->dark : it->light;
}

// --- Images

QImage CTavUIQtResourceManager::GetQImage(const TAV::CStringT<char>& sName) {
  const QString s = FromUtf8(sName);
  if (s.isEmpty()) return QImage();
  if (QDir::isAbsolutePath(s)) return ReadImageFile(s);
  const QString sFolder = GetResourcesFolder();
  // The two dots are refused anywhere in a relative name: "a..b.png" gives a null image just as
  // "../a.png" does.
  if (sFolder.isEmpty() || s.contains(u"..")) return QImage();
  // A name without a suffix stands for its PNG or SVG file, as in a
  // bundle's resources.
  const QDir dir(sFolder);
  const QStringList asSuffixes = QFileInfo(s).suffix().isEmpty()
                                     ? QStringList{QStringLiteral(".png"), QStringLiteral(".svg")}
                                     : QStringList{QString()};
  // The first file that reads wins. For "eye" the order is "eye.png", "eye.svg", "svg/eye.png",
  // "svg/eye.svg"; for "eye.png" it is "eye.png", then "svg/eye.png".
  for (const QString& sSub : {QString(), QStringLiteral("svg/")}) {
    for (const QString& sSuffix : asSuffixes) {
      QImage image = ReadImageFile(dir.filePath(sSub + s + sSuffix));
      if (!image.isNull()) return image;
    }
  }
  return QImage();
}

QImage CTavUIQtResourceManager::GetQImage(unsigned nId, int nWidth, int nHeight) {
  if (m_pfIdTranslator == nullptr) return QImage();
  TAV::CStringT<char> sName;
  if (!m_pfIdTranslator(nId, sName) || sName.IsEmpty()) return QImage();
  if (nWidth != 0 && nHeight != 0) {
    TAV::CStringT<char> sSized;
    // A name "open" asked for at 24 by 24 is tried as "open-24x24" first. Without such a file the
    // plain "open" is returned at its own size, not scaled. A 0 in either dimension skips this
    // step.
    sSized.Format("%s-%ix%i", sName.GetRawString(), nWidth, nHeight);
    QImage image = GetQImage(sSized);
    if (!image.isNull()) return image;
  }
  return GetQImage(sName);
}

QImage CTavUIQtResourceManager::GetQImage(const CTavUIStylePropertySet* pStyle) {
  if (pStyle == nullptr) return QImage();
  TAV::CStringT<char> sName;
  if (const CTavUIVariant* p = Prop(pStyle, EnTavUIStyleId::BackgroundImageFile))
    sName = ToUtf8(p->GetString());
  // The id counts only when the style gives no file name; a file name that leads to no image does
  // not fall back to the id.
  if (sName.IsEmpty() && m_pfIdTranslator != nullptr) {
    const CTavUIVariant* p = Prop(pStyle, EnTavUIStyleId::BackgroundImageId);
    if (p != nullptr && p->GetInt() > 0) m_pfIdTranslator(static_cast<unsigned>(p->GetInt()), sName);
  }
  return sName.IsEmpty() ? QImage() : GetQImage(sName);
}

CTavUIImage* CTavUIQtResourceManager::GetImage(const CTavUIStylePropertySet* pStyle) {
  // Null when the style names no image, as the core's element expects: it
  // falls back to the image of its colour set then.
  const QImage image = GetQImage(pStyle);
  return image.isNull() ? nullptr : new CTavUIQtImage(image);
}

CTavUIImage* CTavUIQtResourceManager::GetImage(const TAV::CStringT<char>& sName) {
  // Unlike the overload for a style, this does not answer null for a name not found: the result
  // then holds a null `QImage`.
  return new CTavUIQtImage(GetQImage(sName));
}

CTavUIImage* CTavUIQtResourceManager::GetImage(unsigned nId) {
  return new CTavUIQtImage(GetQImage(nId, 0, 0));
}

// --- Fonts

namespace {

double SystemFontSize() {
  const QFont font = qGuiApp != nullptr ? QGuiApplication::font() : QFont();
  // A font set in points reports -1 here and goes on to the matching below.
  if (font.pixelSize() > 0) return font.pixelSize();
  // Matching a font given in points is costly and every styled element
  // asks: the answer is kept until the font or the screen's resolution
  // changes.
  const QScreen* pScreen = qGuiApp != nullptr ? QGuiApplication::primaryScreen() : nullptr;
  const qreal dpi = pScreen != nullptr ? pScreen->logicalDotsPerInchY() : 0;
  thread_local QFont t_font;
  thread_local qreal t_dpi = -1;
  thread_local double t_size = 0;
  // `t_dpi` starts at -1 while a missing screen gives 0, so the first call on a thread always
  // computes the size.
  if (t_dpi == dpi && t_font == font && t_font.resolveMask() == font.resolveMask()) return t_size;
  t_size = QFontInfo(font).pixelSize();
  t_font = font;
  t_dpi = dpi;
  return t_size;
}

double GenericFontSize(int nValue) {
  const double S = SystemFontSize();
  // With a system size of 13 pixels, small is 11, smallest about 9.17, large 15.6 and largest
  // 18.72; `GetFontHandle` rounds these to 11, 9, 16 and 19.
  const double s = S * 11.0 / 13.0;
  switch (nValue) {
    case 0:
    case CTavUIQtResourceManager::kFontSizeNormal: return S;
    case CTavUIQtResourceManager::kFontSizeSmallest: return s / 1.2;
    case CTavUIQtResourceManager::kFontSizeSmall: return s;
    case CTavUIQtResourceManager::kFontSizeLarge: return S * 1.2;
    case CTavUIQtResourceManager::kFontSizeLargest: return S * 1.44;
    default: TAV_ASSERT_EX(false, 0, "FALSE", 0); return S;
  }
}

}  // namespace

QFont CTavUIQtResourceManager::GetFontHandle(const CTavUIStylePropertySet* pStyle) const {
  QFont font = qGuiApp != nullptr ? QGuiApplication::font() : QFont();
  if (pStyle == nullptr) {
    // Without a style the size is a fixed 17 pixels, whatever the system size.
    font.setPixelSize(17);
    return font;
  }
  TAV::CStringT<char16_t> sFace;
  if (const CTavUIVariant* p = Prop(pStyle, EnTavUIStyleId::FontName)) sFace = p->GetString();
  double fSize = SystemFontSize();
  if (const CTavUIVariant* p = Prop(pStyle, EnTavUIStyleId::FontSize)) {
    const int v = p->GetInt();
    // 0 and values above 5000 are looked up as generic sizes; others are pixels with the sign
    // ignored, so -14 and 14 both give 14.
    fSize = (v == 0 || IsGenericFontSize(v)) ? GenericFontSize(v) : std::abs(v);
  }
  const CTavUIVariant* pWeight = Prop(pStyle, EnTavUIStyleId::FontWeight);
  const int nWeight = pWeight != nullptr ? pWeight->GetInt() : 0;
  // Weights 8 and up are bold and exactly 3 is light; the rest, 7 included, are normal. Light is
  // used for the system font only.
  const bool bBold = nWeight > 7;
  const bool bLight = !bBold && nWeight == 3;
  const CTavUIVariant* pFontStyle = Prop(pStyle, EnTavUIStyleId::FontStyle);
  const bool bItalic = pFontStyle != nullptr && (pFontStyle->GetInt() & 2) != 0;

  // At least 1, because `QFont` does not accept a pixel size of 0 or less.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(fSize))));
  // The application's font may be bold or italic itself; both are cleared so that only the style
  // decides.
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  const bool bGenericName = IsGenericFontName(sFace) || sFace == kFontSystemDefault;
  if (!bGenericName) {
    // A family the font database knows gets the weight and slant; an
    // unknown name gives the system font at the size.
    const QString sFamily = QString::fromUtf16(sFace.GetRawString(), sFace.GetLength());
    if (QFontDatabase::hasFamily(sFamily)) {
      font.setFamilies({sFamily});
      font.setWeight(bBold ? QFont::Bold : QFont::Normal);
      font.setItalic(bItalic);
    }
    return font;
  }
  // The system font: bold or light; italic is not applied to it.
  if (bBold) font.setWeight(QFont::Bold);
  if (bLight) font.setWeight(QFont::Light);
  return font;
}

bool CTavUIQtResourceManager::IsGenericFontSize(int nSize) { return nSize > 5000; }

bool CTavUIQtResourceManager::IsGenericFontName(const TAV::CStringT<char16_t>& sName) {
  return sName.IsEmpty() || sName == kFontFixedWidth || sName == kFontVariableWidth;
}

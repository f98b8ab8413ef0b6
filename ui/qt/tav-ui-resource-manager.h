// tav-ui-resource-manager.h: `CTavUIQtResourceManager`, the one
// process-wide object through which the widget layer finds its resources:
// named colours and images of the resources folder, images for numeric ids
// (through an image-id translator the program may install), the
// background image a style names, and the `QFont` for a style's font
// properties, generic names and sizes included.
//
// The resources folder is `ZmResourceFolder()` unless the program sets
// another (`SetResourcesFolder`). Images are looked up by name at its top
// and in its "svg" folder; named colours come from its `colors.json`, an
// object from a colour name to {"light": "#RRGGBB", "dark": "#RRGGBB"} (CSS
// forms, "#AARRGGBB" with alpha); the dark value applies while the palette
// is dark (`TavQtIsDarkPalette`). Missing resources give an invalid colour
// or a null image, never an error.
//
// Sizes are in pixels. S, the system font size, is the application font's
// pixel size; s, the small size, is S × 11 ÷ 13.
//
// Main (GUI) thread only; `Get` is safe to call first from any thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

#include "ui/core/tav-ui-resources.h"

class CTavUIStylePropertySet;

class CTavUIQtResourceManager : public CTavUIResourceManager {
 public:
  using ImageIdTranslator = bool (*)(unsigned nId, TAV::CStringT<char>& sName);
  using CodePageFn = int (*)();

  // Generic font sizes (FontSize values) and names.
  static constexpr int kFontSizeSmallest = 5001;
  static constexpr int kFontSizeSmall = 5002;
  static constexpr int kFontSizeNormal = 5003;
  static constexpr int kFontSizeLarge = 5004;
  static constexpr int kFontSizeLargest = 5005;
  static constexpr const char16_t* kFontSystemDefault = u"__tavui_font_system-default__";
  static constexpr const char16_t* kFontFixedWidth = u"__tavui_font_fixed-width__";
  static constexpr const char16_t* kFontVariableWidth = u"__tavui_font_variable-width__";

  // The single instance, made and installed as the core's manager
  // (`SetResourceManager`) on the first call.
  static CTavUIQtResourceManager* Get();

  // A null translator is a fatal caller error.
  void SetImageIDTranslator(ImageIdTranslator pfn);
  // The folder names are looked up in; empty restores `ZmResourceFolder()`.
  void SetResourcesFolder(const QString& sFolder);
  QString GetResourcesFolder() const;
  static void SetCodePageFunc(CodePageFn pfn);
  static CodePageFn GetCodePageFunc();

  // The named colour of `colors.json` for the current palette, or invalid.
  QColor GetQColor(const QString& sName);
  // An absolute path is read as it is; another name is looked up at the
  // top of the resources folder, then in its "svg" folder (a name without
  // a suffix tries ".png", then ".svg"; an SVG is
  // rasterised at its own size). Null when nothing is found.
  QImage GetQImage(const TAV::CStringT<char>& sName);
  // Through the translator: "name-WxH" first when both sizes are given,
  // then the plain name. Null without a translator or a name.
  QImage GetQImage(unsigned nId, int nWidth, int nHeight);
  // BackgroundImageFile, else the translator's name for a positive
  // BackgroundImageId. Null for a null set.
  QImage GetQImage(const CTavUIStylePropertySet* pStyle);

  // A new image the caller owns for the style's background, or null when
  // the style names none (the core then uses the colour set's image).
  CTavUIImage* GetImage(const CTavUIStylePropertySet* pStyle) override;
  // Each a new image the caller owns, empty when nothing was found.
  CTavUIImage* GetImage(const TAV::CStringT<char>& sName);
  CTavUIImage* GetImage(unsigned nId);

  // The font for the style's FontName, FontSize, FontWeight and FontStyle
  // (underline and strike-out are the text's, not the font's); a null set
  // gives the application font at 17 pixels.
  QFont GetFontHandle(const CTavUIStylePropertySet* pStyle) const;
  // True above 5000.
  static bool IsGenericFontSize(int nSize);
  // True for an empty name and the fixed- and variable-width names.
  static bool IsGenericFontName(const TAV::CStringT<char16_t>& sName);

 private:
  CTavUIQtResourceManager() = default;
  void LoadColors();

  struct NamedColor {
    QColor light;
    QColor dark;
  };

  ImageIdTranslator m_pfIdTranslator = nullptr;
  QString m_sFolder;                   // empty: ZmResourceFolder()
  bool m_bColorsLoaded = false;        // colors.json read for this folder
  QHash<QString, NamedColor> m_colors; // from colors.json
};

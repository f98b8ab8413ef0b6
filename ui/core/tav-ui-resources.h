// tav-ui-resources.h: the image, font, colour and resource-manager types
// that the toolkit core touches.
//
// The core only carries these: an element stores a cursor and a background
// image, reads a font's properties and a colour's fields, and asks the
// process-wide resource manager for the background image of a style. The
// native layer (ui/qt) derives from them and adds decoding and drawing, and
// installs its resource manager with `SetResourceManager`. Without it images
// are inert and `GetImage` gives null.
//
// Main (GUI) thread only.
#pragma once

#include "portable/core/tav-string.h"

class CTavUIStylePropertySet;

// An image. The core creates none; menu items own theirs and delete them.
class CTavUIImage {
 public:
  CTavUIImage() = default;
  CTavUIImage(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {}
  virtual ~CTavUIImage() {}
  // Prepares the image for use; nothing in the core.
  virtual void Init() {}
  // The size as "%dx%d" (width, height).
  virtual TAV::CStringT<char16_t> ToString() const;

 protected:
  int m_nWidth = 0;   // pixels
  int m_nHeight = 0;  // pixels
};

// A font; the native layer implements it.
class CTavUIFont {
 public:
  virtual ~CTavUIFont() {}
  // The generic-font flag, the face name, the size (positive), the weight
  // and the italic, underline and strike-out flags.
  virtual void GetFontProperties(bool& bGeneric, TAV::CStringT<char16_t>& sFace, int& nSize,
                                 int& nWeight, bool& bItalic, bool& bUnderline,
                                 bool& bStrikeOut) const = 0;
};

// The colours an element takes over with `SetColor`: texts as the style
// properties carry them, and an optional background image (not owned).
class CTavUIColor {
 public:
  virtual ~CTavUIColor() {}

  TAV::CStringT<char16_t> m_sForeground;  // foreground colour text
  TAV::CStringT<char16_t> m_sBackground;  // background colour text
  CTavUIImage* m_pImage = nullptr;        // background image, not owned
  bool m_bImageFlag = false;              // given with the image; the element stores
                                          // BackgroundRepeat as its negation
};

// The process-wide resource manager. The core's own gives no images.
class CTavUIResourceManager {
 public:
  virtual ~CTavUIResourceManager() {}
  // A new image (the caller owns it) for the background that the style set
  // describes, or null.
  virtual CTavUIImage* GetImage(const CTavUIStylePropertySet* pStyle);

  // The installed manager, or the core's own when none is installed.
  static CTavUIResourceManager* GetResourceManager();
  // Installs the process's manager (null restores the core's own); not
  // owned. Called at start-up, before any window is built.
  static void SetResourceManager(CTavUIResourceManager* pManager);
};

// tav-ui-bitmap.h: `CTavUIBitmap` and `CTavUIIcon`, elements that show an
// image file in an image view of their own.
//
// A bitmap has no image view until `FromFile`; each `FromFile` replaces
// the view (the old one loses its owner and goes) and takes the element's
// size from the image plus the element's insets (an unreadable file gives
// an empty view and the insets alone). An icon loads the same way and then
// fixes the given size, the image stretched to it. Both leave `GetView` to
// a subclass, which answers the image view (`ImageView`). Clicks on the
// image reach the element as toolkit mouse and click events.
//
// Main (GUI) thread only.
#pragma once

#include <QPointer>

#include "ui/qt/tav-event-handler.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

class CTavUIBitmap : public CTavUIElementNativeBase, public CTavUIElementBaseSettingsT<CTavUIBitmap> {
 public:
  CTavUIBitmap();

  CTavUIBitmap* FromFile(const TAV::CStringT<char>& sPath);
  // The size from the image (plus insets), or 0 by 0 without a view.
  void UpdateBitmapSize();
  // Fixes the size (min and preferred) and gives it to the image view.
  void SetSize(const TavSize& size) override;
  void DetachBitmap();

  TavImageView* ImageView() const { return m_pImageView; }
  const TavSize& GetBitmapSize() const { return m_size; }

 protected:
  ~CTavUIBitmap() override;
  bool DoGetPreferredSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  TavSize m_size;
  QPointer<TavImageView> m_pImageView;  // owned; a child of the background view once made
};

class CTavUIIcon : public CTavUIBitmap {
 public:
  // The bitmap's `FromFile`, then the size fixed to width by height.
  CTavUIIcon* FromFile(const TAV::CStringT<char>& sPath, int nWidth, int nHeight);

 protected:
  ~CTavUIIcon() override = default;
};

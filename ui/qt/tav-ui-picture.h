// tav-ui-picture.h: `CTavUIPicture`, the toolkit's picture: one image
// (owned or shared) in a `TavImageView` stretched over the element's
// background view, the element's size fixed to the image's.
//
// Ownership: `SetImage` hands the image over (the picture deletes it when
// another image replaces it and when the picture ends); `SetSharedImage`
// only shows it (the caller keeps it alive while the picture uses it).
// Setting the image the picture already holds keeps it. When the
// picture's parent is an image button, `SetImage` also hands the button a
// copy of the new image.
//
// Clicks on the picture reach the element as toolkit mouse and click
// events through the image view's forwarder. Main (GUI) thread only.
#pragma once

#include <QPointer>

#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

class CTavUIPicture : public CTavUIElementNativeBase, public CTavUIElementNativeSettingsT<CTavUIPicture> {
 public:
  CTavUIPicture();

  // Shows `pImage` (null: nothing, size 0 by 0) and owns it.
  CTavUIPicture* SetImage(CTavUIImage* pImage) { return SetImage(pImage, true); }
  // Shows `pImage` without owning it.
  CTavUIPicture* SetSharedImage(CTavUIImage* pImage) { return SetImage(pImage, false); }
  // Frees the image held before when owned (unless it is `pImage` itself),
  // shows `pImage` and fixes the size to its size.
  CTavUIPicture* SetImage(CTavUIImage* pImage, bool bOwned);
  // An owned image from a resource id, or from a path or name.
  CTavUIPicture* SetResourceId(int nId);
  CTavUIPicture* FromFile(const TAV::CStringT<char>& sPath);
  void SetPressed(bool) {}
  // Deletes an owned image; a shared one stays where it is.
  void Dispose();

  CTavUIImage* GetImage() const { return m_pImage; }
  QWidget* GetView() override { return m_pImageView; }
  TavImageView* ImageView() const { return m_pImageView; }

  // Draws the image centred at its fixed size when it is smaller than
  // `rc`, else over the whole of `rc`; the context's painter is a
  // `QPainter*`. False without an image view.
  bool DoDraw(TavRect& rc, CTavUIElementDrawContext& context) override;

 protected:
  ~CTavUIPicture() override;
  bool CreateViews(QWidget* pParentView) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;

 private:
  // Puts the image's pixels into the image view.
  void ShowImage();

  CTavUIImage* m_pImage = nullptr;       // the image shown; owned when m_bOwnImage
  bool m_bOwnImage = false;
  QPointer<TavImageView> m_pImageView;   // owned until laid into the background view
};

// tav-ui-image-button.h: `CTavUIImageButton`, the button element that shows
// an image instead of a caption, and a second image while it is checked.
//
// A `CTavUIButtonBase` button (tav-ui-button.h) over a flat `QPushButton`
// showing only an icon; clicks, listeners, check state, push-like and
// toolbar behaviour are the template's. Images come from resource ids,
// loaded at the given size (truncated to whole points) each time the
// views are made, or as images handed over. The button owns its images:
// one replaced through `SetButtonImages` (or reloaded from its id) is
// freed, one handed over again is kept; both go with the button. Its size
// is its image's (the cell), raised to the minimum limits only.
//
// A picture whose parent is an image button hands it a copy of every new
// image (tav-ui-picture.h), so a button made from a picture by a button
// frame follows its picture.
//
// Main (GUI) thread only.
#pragma once

#include "ui/qt/tav-ui-button.h"

class CTavUIImage;

class CTavUIImageButton : public CTavUIButtonBase<CTavUIImageButton> {
 public:
  // No images, no ids, a zero size (the element is not used).
  explicit CTavUIImageButton(ITavUIElement* pElement);
  CTavUIImageButton(int nImageId, int nCheckedImageId, const TavSize& imageSize);
  // Takes both images over (either may be null).
  CTavUIImageButton(CTavUIImage* pImage, CTavUIImage* pCheckedImage, const TavSize& imageSize);

  // Frees the images held that are not handed over again, keeps the new
  // ones and shows the one for the state.
  void SetButtonImages(CTavUIImage* pImage, CTavUIImage* pCheckedImage);
  // Shows the checked image while checked (the normal one without it).
  void SetButtonImage();
  void SetCheck(bool bChecked) override;

  CTavUIImage* GetButtonImage() const { return m_pImage; }
  CTavUIImage* GetCheckedImage() const { return m_pCheckedImage; }
  // The image the widget shows now, or null.
  CTavUIImage* GetShownImage() const { return m_pShown; }

  TavSize ComputeSize() override;

 protected:
  ~CTavUIImageButton() override;
  bool CreateViews(QWidget* pParentView) override;
  bool DoAdjustSize(TavSize& size) override;

 private:
  // The size of the widget's content: the shown image's, else the
  // widget's own hint; zero without a widget.
  TavSize CellSize() const;

  int m_nImageId = -1;
  int m_nCheckedImageId = -1;
  CTavUIImage* m_pImage = nullptr;         // owned
  CTavUIImage* m_pCheckedImage = nullptr;  // owned
  CTavUIImage* m_pShown = nullptr;         // one of the two, or null
  bool m_bBordered = false;
  TavSize m_imageSize;
};

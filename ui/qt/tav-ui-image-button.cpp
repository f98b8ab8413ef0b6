// tav-ui-image-button.cpp: the image button's images, state and size.
#include "ui/qt/tav-ui-image-button.h"

#include <QPushButton>

#include "ui/qt/tav-ui-image.h"

// Puts one of up to two images on a button widget and takes the button's size from it. New images,
// a changed check state and newly made views all end in SetButtonImage, which picks the image,
// records it in m_pShown and sets the icon. CellSize then measures m_pShown, so the size follows
// the image last picked. Without a widget nothing is picked, which is why CreateViews makes the
// choice again at its end.
CTavUIImageButton::CTavUIImageButton(ITavUIElement* pElement) : CTavUIButtonBase(u"") {
  (void)pElement;
  m_nBezelStyle = 2;
}

CTavUIImageButton::CTavUIImageButton(int nImageId, int nCheckedImageId, const TavSize& imageSize)
    : CTavUIButtonBase(u""),
      m_nImageId(nImageId),
      m_nCheckedImageId(nCheckedImageId),
      m_imageSize(imageSize) {
  m_nBezelStyle = 2;
}

CTavUIImageButton::CTavUIImageButton(CTavUIImage* pImage, CTavUIImage* pCheckedImage,
                                     const TavSize& imageSize)
    : CTavUIButtonBase(u""),
      m_pImage(pImage),
      m_pCheckedImage(pCheckedImage),
      m_imageSize(imageSize) {
  m_nBezelStyle = 2;
}

CTavUIImageButton::~CTavUIImageButton() {
  // Both members may point to one image, which must be deleted only once.
  if (m_pCheckedImage != m_pImage) delete m_pCheckedImage;
  delete m_pImage;
}

// Either image may move to the other role. Going from (A, B) to (B, null) deletes A and keeps B,
// now as the normal image.
void CTavUIImageButton::SetButtonImages(CTavUIImage* pImage, CTavUIImage* pCheckedImage) {
  CTavUIImage* pOldImage = m_pImage;
  CTavUIImage* pOldChecked = m_pCheckedImage;
  m_pImage = pImage;
  m_pCheckedImage = pCheckedImage;
  // Only images that are not handed over again go (each once).
  if (pOldImage && pOldImage != pImage && pOldImage != pCheckedImage) delete pOldImage;
  if (pOldChecked && pOldChecked != pOldImage && pOldChecked != pImage &&
      pOldChecked != pCheckedImage) {
    delete pOldChecked;
  }
  SetButtonImage();
}

void CTavUIImageButton::SetButtonImage() {
  CTavUIImage* pChosen = m_bChecked && m_pCheckedImage ? m_pCheckedImage : m_pImage;
  if (!m_button) return;
  m_pShown = pChosen;
  // The cast gives null both for no image and for an image of another class; either way the icon
  // is cleared.
  auto* pQt = dynamic_cast<CTavUIQtImage*>(pChosen);
  if (!pQt || pQt->GetImage().isNull()) {
    // Nothing to show: an empty face rather than a stale image.
    m_button->setIcon(QIcon());
    return;
  }
  const QImage& image = pQt->GetImage();
  m_button->setIcon(QIcon(QPixmap::fromImage(image)));
  // The icon size is in points, not pixels: an image 40 pixels wide with a device pixel ratio of 2
  // gets an icon 20 wide.
  const TavSize size = pQt->GetSize();
  m_button->setIconSize(QSize(size.Width(), size.Height()));
}

void CTavUIImageButton::SetCheck(bool bChecked) {
  // The base call comes first because SetButtonImage picks by m_bChecked.
  CTavUIButtonBase::SetCheck(bChecked);
  SetButtonImage();
}

bool CTavUIImageButton::CreateViews(QWidget* pParentView) {
  if (!CTavUIButtonBase::CreateViews(pParentView)) return false;
  // The popup button's QToolButton fails this cast and keeps its own look.
  if (auto* pPush = qobject_cast<QPushButton*>(m_button.data())) {
    if (!m_bToolbarButton) pPush->setFlat(!m_bBordered);
  }
  const int nWidth = static_cast<int>(m_imageSize.width);
  const int nHeight = static_cast<int>(m_imageSize.height);
  // Ids of 0 or below load nothing. When the views are made again, SetButtonImages frees the
  // earlier copy; the other image is passed back in so that it is kept.
  if (m_nImageId > 0) {
    auto* pNew = new CTavUIQtImage(static_cast<unsigned>(m_nImageId), nWidth, nHeight);
    SetButtonImages(pNew, m_pCheckedImage);
  }
  if (m_nCheckedImageId > 0) {
    auto* pNew = new CTavUIQtImage(static_cast<unsigned>(m_nCheckedImageId), nWidth, nHeight);
    SetButtonImages(m_pImage, pNew);
  }
  SetButtonImage();
  return true;
}

TavSize CTavUIImageButton::CellSize() const {
  if (!m_button) return TavSize(0, 0);
  if (auto* pQt = dynamic_cast<CTavUIQtImage*>(m_pShown); pQt && !pQt->GetImage().isNull()) {
    return pQt->GetSize();
  }
  const QSize hint = m_button->sizeHint();
  return TavSize(hint.width(), hint.height());
}

TavSize CTavUIImageButton::ComputeSize() {
  TavSize size = CellSize();
  ApplyMinLimits(size);
  return size;
}

// The incoming size is overwritten, and the minimum limits that ComputeSize applies are not
// applied here.
bool CTavUIImageButton::DoAdjustSize(TavSize& size) {
  size = CellSize();
  return true;
}

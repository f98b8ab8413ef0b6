// tav-ui-picture.cpp: the picture element.
#include "ui/qt/tav-ui-picture.h"

#include <QPainter>
#include <QPixmap>

#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/qt/tav-ui-image-button.h"

namespace {
TavImageView* NewImageView(ITavUIElement* pOwner) {
  auto* pView = new TavImageView(nullptr);
  pView->setScaledContents(true);  // stretched over the view on both axes
  pView->setOwner(pOwner);
  return pView;
}
}  // namespace

CTavUIPicture::CTavUIPicture() : CTavUIElementNativeBase(nullptr) {
  m_pImageView = NewImageView(this);
  SetClass(kTavUIPictureClass);
}

CTavUIPicture::~CTavUIPicture() {
  Dispose();
  // Still parentless when the views were never made; else the background
  // view's deletion takes it.
  if (m_pImageView && m_pImageView->parent() == nullptr) delete m_pImageView.data();
}

void CTavUIPicture::Dispose() {
  if (!m_bOwnImage || m_pImage == nullptr) return;
  delete m_pImage;
  m_pImage = nullptr;
}

CTavUIPicture* CTavUIPicture::SetImage(CTavUIImage* pImage, bool bOwned) {
  // The image held already is kept, not freed and then shown again.
  if (pImage != m_pImage) Dispose();
  m_pImage = pImage;
  m_bOwnImage = bOwned && pImage != nullptr;
  ShowImage();
  auto* pQtImage = dynamic_cast<CTavUIQtImage*>(pImage);
  SetSize(pQtImage != nullptr ? pQtImage->GetSize() : TavSize());
  ResetCache(0);
  // A picture that stands for an image button (a button frame made the
  // button from it) hands the button a copy of each new image, owned or
  // shared.
  if (auto* pButton = dynamic_cast<CTavUIImageButton*>(GetParentElement())) {
    TAV_ASSERT_EX(m_pImage != nullptr, 0, "m_pImage != NULL", 1);
    if (pQtImage) pButton->SetButtonImages(new CTavUIQtImage(*pQtImage), nullptr);
  }
  return this;
}

CTavUIPicture* CTavUIPicture::SetResourceId(int nId) {
  return SetImage(new CTavUIQtImage(static_cast<unsigned>(nId), 0, 0));
}

CTavUIPicture* CTavUIPicture::FromFile(const TAV::CStringT<char>& sPath) {
  return SetImage(new CTavUIQtImage(sPath, 0, 0));
}

void CTavUIPicture::ShowImage() {
  if (!m_pImageView) return;
  auto* pQtImage = dynamic_cast<CTavUIQtImage*>(m_pImage);
  if (pQtImage != nullptr && !pQtImage->GetImage().isNull())
    m_pImageView->setPixmap(QPixmap::fromImage(pQtImage->GetImage()));
  else
    m_pImageView->clear();
}

bool CTavUIPicture::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  // Views made again after a detach get an image view of their own.
  if (!m_pImageView) {
    m_pImageView = NewImageView(this);
    ShowImage();
  }
  m_pImageView->setOwner(this);
  m_pImageView->setAsyncOnClickHandler(false);
  m_pImageView->setParent(pBackground);
  m_pImageView->setGeometry(pBackground != nullptr ? pBackground->rect() : QRect());
  m_pImageView->show();
  return true;
}

void CTavUIPicture::DoUpdateLayout(const TavRect& rc, bool bShown) {
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  SetBackgroundFrame(rc, bVisible);
  if (m_pImageView) {
    if (QWidget* pBackground = BackgroundView()) m_pImageView->setGeometry(pBackground->rect());
    m_pImageView->setVisible(bVisible);
  }
}

bool CTavUIPicture::DoDraw(TavRect& rc, CTavUIElementDrawContext& context) {
  if (!m_pImageView) return false;
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  TavSize size;
  TavRect rcDraw = rc;
  if (GetSize(size)) {
    const int dx = std::max(0, static_cast<int>(rc.width / 2 - size.width / 2));
    const int dy = std::max(0, static_cast<int>(rc.height / 2 - size.height / 2));
    rcDraw = TavRect(static_cast<int>(rc.x) + dx, static_cast<int>(rc.y) + dy,
                     static_cast<int>(rc.x + rc.width) - dx, static_cast<int>(rc.y + rc.height) - dy);
  }
  if (pPainter == nullptr) return true;
  auto* pQtImage = dynamic_cast<CTavUIQtImage*>(m_pImage);
  if (pQtImage != nullptr) pQtImage->Draw(rcDraw, *pPainter);
  return true;
}

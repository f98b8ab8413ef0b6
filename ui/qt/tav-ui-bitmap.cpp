// tav-ui-bitmap.cpp: the bitmap's image view, size and layout.
#include "ui/qt/tav-ui-bitmap.h"

#include <QImage>
#include <QPixmap>

// Loads an image file into a child view and makes the element's size follow the picture.
// `FromFile` may run before or after `CreateViews`: a view made early waits without a parent until
// `CreateViews` puts it in the background view. `m_size` is the one size that layout queries are
// answered from, and `UpdateBitmapSize` and `SetSize` both overwrite it, so the later call wins.
CTavUIBitmap::CTavUIBitmap() : CTavUIElementNativeBase(nullptr) {}

CTavUIBitmap::~CTavUIBitmap() {
  if (m_pImageView) m_pImageView->setOwner(nullptr);
  // A view never laid into a background view has no parent to take it.
  if (m_pImageView && !m_pImageView->parentWidget()) delete m_pImageView.data();
  DetachBitmap();
}

// Only forgets the pointer; the caller must already have disposed of the widget.
void CTavUIBitmap::DetachBitmap() { m_pImageView = nullptr; }

CTavUIBitmap* CTavUIBitmap::FromFile(const TAV::CStringT<char>& sPath) {
  if (m_pImageView) {
    m_pImageView->setOwner(nullptr);
    m_pImageView->hide();
    // Deferred deletion keeps the old view alive until control is back in the event loop, so a
    // call made from one of its own events can still return through it.
    m_pImageView->deleteLater();
    DetachBitmap();
  }
  const QImage image(QString::fromUtf8(sPath.GetRawString(), sPath.GetLength()));
  auto* pView = new TavImageView(BackgroundView());
  if (!image.isNull()) pView->setPixmap(QPixmap::fromImage(image));
  pView->setScaledContents(true);  // stretched on both axes
  pView->setOwner(this);
  m_pImageView = pView;
  if (QWidget* pBackground = BackgroundView()) {
    pView->setGeometry(pBackground->rect());
    pView->show();
  }
  UpdateBitmapSize();
  ResetCache(0);
  return this;
}

void CTavUIBitmap::UpdateBitmapSize() {
  if (!m_pImageView) {
    m_size = TavSize(0, 0);
  } else {
    const QPixmap pixmap = m_pImageView->pixmap();
    // Sizes are in device-independent units: a pixmap 200 pixels wide with a ratio of 2 counts as
    // 100. Fractions are cut off.
    TavSize size(pixmap.isNull() ? 0 : static_cast<int>(pixmap.deviceIndependentSize().width()),
                 pixmap.isNull() ? 0 : static_cast<int>(pixmap.deviceIndependentSize().height()));
    AddInsets(size);
    m_size = size;
  }
  SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(m_size.Width()));
  SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(m_size.Height()));
  SetProperty(EnTavUIStyleId::PreferredWidth, CTavUIVariant(m_size.Width()));
  SetProperty(EnTavUIStyleId::PreferredHeight, CTavUIVariant(m_size.Height()));
}

void CTavUIBitmap::SetSize(const TavSize& size) {
  m_size = size;
  CTavUIElementNativeBase::SetSize(size);
  if (m_pImageView) {
    m_pImageView->resize(size.Width(), size.Height());
    m_pImageView->update();
  }
}

bool CTavUIBitmap::DoGetPreferredSize(TavSize& size) {
  if (!m_pImageView) return false;
  size = m_size;
  return true;
}

void CTavUIBitmap::DoUpdateLayout(const TavRect& rc, bool bShown) {
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  SetBackgroundFrame(rc, bVisible);
  if (m_pImageView) {
    m_pImageView->setGeometry(0, 0, rc.Width(), rc.Height());
    m_pImageView->setHidden(!bVisible);
  }
}

bool CTavUIBitmap::CreateViews(QWidget* pParentView) {
  const bool bOk = CTavUIElementNativeBase::CreateViews(pParentView);
  if (bOk && m_pImageView) {
    QWidget* pBackground = BackgroundView();
    m_pImageView->setParent(pBackground);
    m_pImageView->setGeometry(pBackground->rect());
    // Qt hides a widget when its parent changes, so it must be shown again.
    m_pImageView->show();
  }
  return bOk;
}

CTavUIIcon* CTavUIIcon::FromFile(const TAV::CStringT<char>& sPath, int nWidth, int nHeight) {
  CTavUIBitmap::FromFile(sPath);
  // Must follow the load, which sets the image's own size: a 64 by 64 image with 16, 16 ends at 16
  // by 16, without insets added.
  SetSize(TavSize(nWidth, nHeight));
  ResetCache(0);
  return this;
}

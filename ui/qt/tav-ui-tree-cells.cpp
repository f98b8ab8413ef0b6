// tav-ui-tree-cells.cpp: drawing, sizing and editing of the tree's cells.
#include "ui/qt/tav-ui-tree-cells.h"

#include "ui/qt/tav-image-util.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "ui/qt/tav-outline-view.h"

namespace {

// Height of each row as given by sizeHint, and the cell height its image is measured for.
constexpr int kRowHeight = 24;

QImage RowImage(const QModelIndex& index) {
  // A row without image data yields a null QImage, which the callers take as "no image".
  return index.data(kTavTreeImageRole).value<QImage>();
}

// The option without the selected state: the view paints the selection.
QStyleOptionViewItem Unselected(const QStyleOptionViewItem& option) {
  // Works on a copy, since the option passed to paint is const.
  QStyleOptionViewItem opt = option;
  // No focus ring either: the row's fill is the only mark.
  opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  return opt;
}

}  // namespace

TavImageAndTextCell::TavImageAndTextCell(QObject* pParent) : QStyledItemDelegate(pParent) {}

double TavImageAndTextCell::imageSide(double dCellHeight) const {
  return m_bFitImageToCellBounds ? dCellHeight : 16.0;
}

// Single source of the image's size for painting, the editor's place, the row width and the
// expansion frame, so a change here moves them all together.
QSizeF TavImageAndTextCell::adjustedImageSize(const QImage& image, double dCellHeight) const {
  if (image.isNull()) return QSizeF(0, 0);
  const double dSide = imageSide(dCellHeight);
  // The size of the representation that suits the side, then no taller
  // than the side.
  const QList<QImage> reps{image};
  const QImage* pRep = TavBestRepresentationForSize(reps, QSizeF(dSide, dSide),
                                                    image.devicePixelRatio());
  // Sizes are device independent: a 32 pixel image with a pixel ratio of 2 counts as 16. Without a
  // suitable representation the image's own size is used.
  const QSizeF natural = pRep != nullptr ? pRep->deviceIndependentSize()
                                         : image.deviceIndependentSize();
  // Only the height is tested, and both sides are then replaced. With a side of 16, a natural size
  // of 40 by 20 becomes 16 by 16, while 40 by 16 stays as it is.
  if (natural.height() > dSide) return QSizeF(dSide, dSide);
  return natural;
}

QRectF TavImageAndTextCell::imageFrameForCellFrame(const QRectF& frame, const QImage& image) const {
  if (image.isNull()) return QRectF();
  const QSizeF size = adjustedImageSize(image, frame.height());
  // The vertical gap is rounded up: in a height of 24, an image 16 high starts 4 down, and one 13
  // high starts 6 down (5.5 rounded).
  return QRectF(frame.x() + 3, frame.y() + std::ceil((frame.height() - size.height()) / 2),
                size.width(), size.height());
}

QRectF TavImageAndTextCell::titleRectForBounds(const QRectF& frame, const QImage& image) const {
  const double dImage = adjustedImageSize(image, frame.height()).width();
  QRectF rest = frame;
  // setLeft keeps the right edge, so the width shrinks by the image slot. For a 200 by 24 frame at
  // 0, 0 and an image 16 wide, the rest starts at 19 and is 181 wide; the result is at 21, 2 and
  // is 181 by 20.
  rest.setLeft(frame.left() + 3 + dImage);
  return QRectF(rest.x() + 2, rest.y() + 2, rest.width(), rest.height() - 4);
}

QRectF TavImageAndTextCell::expansionFrame(const QRectF& frame, const QImage& image,
                                           const QString& sText, const QFont& font) const {
  if (sText.isEmpty()) return QRectF();
  const double dOffset = image.isNull() ? 0 : adjustedImageSize(image, frame.height()).width() + 6;
  const double dWidth = QFontMetricsF(font).horizontalAdvance(sText);
  // The empty rectangle tells helpEvent that the text fits. In a cell 100 wide with an image 16
  // wide the offset is 22, so a text of 78 fits and one of 80 gets a frame from x + 22, 80 wide.
  if (dWidth + dOffset <= frame.width()) return QRectF();
  return QRectF(frame.x() + dOffset, frame.y(), dWidth, frame.height());
}

void TavImageAndTextCell::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem opt = Unselected(option);
  const QImage image = RowImage(index);
  const QRectF frame = option.rect;
  QRectF text;
  // Only a group row without an image takes the other branch. An ordinary row without one still
  // reserves a square of the image side, so its text lines up with rows whose images are that
  // wide.
  if (!image.isNull() || !index.data(kTavTreeGroupRole).toBool()) {
    const double dSide = imageSide(frame.height());
    const QSizeF size = image.isNull() ? QSizeF(dSide, dSide) : adjustedImageSize(image, frame.height());
    const QRectF slice(frame.x(), frame.y(), size.width() + 3, frame.height());
    QRectF rest = frame;
    rest.setLeft(slice.right());
    if (!image.isNull()) {
      // One point higher than the place imageFrameForCellFrame computes for the same image.
      const QRectF rcImage(slice.x() + 3,
                           slice.y() - 1 + std::ceil((frame.height() - size.height()) * 0.5),
                           size.width(), size.height());
      pPainter->drawImage(rcImage, image);
    }
    text = QRectF(rest.x() + 2, rest.y() + 2, rest.width(), rest.height() - 4);
  } else {
    const double dText = QFontMetricsF(opt.font).height();
    // Rounding down keeps the text area at least as high as the font: a row of 24 and a font
    // height of 15 give an offset of 4 and a height of 16. A font taller than the row makes the
    // offset negative, and the area grows past the row evenly on both sides.
    const double dOffset = std::floor((frame.height() - dText) * 0.5);
    text = QRectF(frame.x(), frame.y() + dOffset, frame.width(), frame.height() - 2 * dOffset);
  }
  // The base class paints the text within this rectangle only, so the image slot drawn above is
  // left alone.
  opt.rect = text.toRect();
  QStyledItemDelegate::paint(pPainter, opt, index);
}

QSize TavImageAndTextCell::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const QImage image = RowImage(index);
  // The base hint knows nothing of the image drawn by paint, so its width and the 3 points before
  // it are added. A null image has width 0 and adds just the 3.
  size.rwidth() += static_cast<int>(adjustedImageSize(image, kRowHeight).width()) + 3;
  size.setHeight(kRowHeight);
  return size;
}

QWidget* TavImageAndTextCell::createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  (void)option;
  (void)index;
  auto* pEdit = new QLineEdit(pParent);
  pEdit->setFrame(false);
  // Lets the outline view know of the editor before the item view starts using it; the QPointer is
  // null when no view was set or it has been destroyed.
  if (m_pOutlineView) m_pOutlineView->editorCreated(pEdit);
  return pEdit;
}

bool TavImageAndTextCell::eventFilter(QObject* pEditor, QEvent* pEvent) {
  auto* pWidget = qobject_cast<QWidget*>(pEditor);
  // The outline view sees the editor's events first. When it returns true the event ends here, and
  // the base delegate's own commit and close handling does not run.
  if (m_pOutlineView && pWidget && m_pOutlineView->handleEditorEvent(pWidget, pEvent)) return true;
  return QStyledItemDelegate::eventFilter(pEditor, pEvent);
}

void TavImageAndTextCell::setEditorData(QWidget* pEditor, const QModelIndex& index) const {
  if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor)) {
    pEdit->setText(index.data(Qt::EditRole).toString());
    pEdit->selectAll();
  }
}

// Deliberately empty override: the base version would write the editor's text into the model when
// an edit is committed.
void TavImageAndTextCell::setModelData(QWidget* pEditor, QAbstractItemModel* pModel,
                                       const QModelIndex& index) const {
  (void)pEditor;
  (void)pModel;
  (void)index;
}

void TavImageAndTextCell::updateEditorGeometry(QWidget* pEditor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
  QRectF area = titleRectForBounds(option.rect, RowImage(index));
  if (const QWidget* pView = pEditor->parentWidget()) {
    // Trims the width only, never the start. In a parent 200 wide, an area from 21 to 202 is cut
    // to 200 - 21 - 4 = 175 and ends at 196.
    if (area.right() + 4 > pView->width()) area.setWidth(pView->width() - area.x() - 4);
  }
  pEditor->setGeometry(area.toRect());
}

bool TavImageAndTextCell::helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (pEvent->type() == QEvent::ToolTip && index.isValid()) {
    const QString sText = index.data(Qt::DisplayRole).toString();
    const QRectF frame = expansionFrame(option.rect, RowImage(index), sText, option.font);
    if (!frame.isEmpty()) {
      // The tip belongs to the rectangle given in the view's coordinates and goes away when the
      // cursor leaves it. Returning true keeps the base class from showing the row's own tooltip
      // instead; a text that fits falls through to that one.
      QToolTip::showText(pEvent->globalPos(), sText, pView, frame.toRect());
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(pEvent, pView, option, index);
}

// --- The centred text cell

QRect TavTextCell::drawingRectForBounds(const QRect& bounds, const QFont& font) const {
  const int nText = QFontMetrics(font).height();
  const int nExcess = bounds.height() - nText;
  // A cell no higher than the text is returned unchanged. Otherwise the result is exactly as high
  // as the font: 24 with a font height of 15 leaves 9 over, so the text starts 4 down and is 15
  // high.
  if (nExcess <= 0) return bounds;
  return QRect(bounds.x(), bounds.y() + nExcess / 2, bounds.width(), bounds.height() - nExcess);
}

void TavTextCell::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
  QStyleOptionViewItem opt = Unselected(option);
  opt.rect = drawingRectForBounds(option.rect, option.font);
  QStyledItemDelegate::paint(pPainter, opt, index);
}

void TavTextCell::updateEditorGeometry(QWidget* pEditor, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  (void)index;
  // Uses the same rectangle as paint, so the text does not jump vertically when editing starts.
  pEditor->setGeometry(drawingRectForBounds(option.rect, option.font));
}

// tav-ui-tree-cells.h: the cells of the tree view's column, as item
// delegates: `TavImageAndTextCell` (an image left of the text) and
// `TavTextCell` (a text centred vertically).
//
// `TavImageAndTextCell` reads, per row, the image, group flag and editable
// flag the model gives (`TavTreeCellRole`). Layout of a row of height h:
// the image side is 16 (h when `fitImageToCellBounds`); a taller image is
// drawn at side x side, a smaller one at its own size, 3 points from the
// left and centred vertically; the text starts 2 points right of the image
// slot (3 + image width) and is inset 2 at the top and bottom. A group row
// without an image draws only its text, centred vertically over the whole
// width. The in-place editor (a plain `QLineEdit`) takes the text area and
// ends 4 points inside the view's right edge. A text too wide for its cell
// shows in full in a tooltip (the expansion frame).
//
// The delegates draw no selection: the tree's view paints selected rows.
//
// Main (GUI) thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>

class TavOutlineView;

// The model roles the image cell reads.
enum TavTreeCellRole {
  kTavTreeImageRole = Qt::UserRole + 1,  // QImage: the row's image (null: none)
  kTavTreeGroupRole,                     // bool: a group row
  kTavTreeEditableRole,                  // bool: the text may be edited in place
};

class TavImageAndTextCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TavImageAndTextCell(QObject* pParent = nullptr);

  // The view whose editing the cell's editors report to (none: the
  // delegate's own Return, Escape and focus handling).
  void setOutlineView(TavOutlineView* pView) { m_pOutlineView = pView; }
  bool fitImageToCellBounds() const { return m_bFitImageToCellBounds; }
  void setFitImageToCellBounds(bool b) { m_bFitImageToCellBounds = b; }

  // The image side for a cell of the height.
  double imageSide(double dCellHeight) const;
  // The size the image is drawn at in a cell of the height.
  QSizeF adjustedImageSize(const QImage& image, double dCellHeight) const;
  // Where the image goes (the empty rectangle without one).
  QRectF imageFrameForCellFrame(const QRectF& frame, const QImage& image) const;
  // The text area (where the editor goes).
  QRectF titleRectForBounds(const QRectF& frame, const QImage& image) const;
  // The frame that shows a cut-off text in full; empty when it fits.
  QRectF expansionFrame(const QRectF& frame, const QImage& image, const QString& sText,
                        const QFont& font) const;

  void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A plain line edit.
  QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  // The row's text, all of it selected.
  void setEditorData(QWidget* pEditor, const QModelIndex& index) const override;
  // The tree's client stores edited texts; the model takes none.
  void setModelData(QWidget* pEditor, QAbstractItemModel* pModel,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* pEditor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  bool eventFilter(QObject* pEditor, QEvent* pEvent) override;

 private:
  bool m_bFitImageToCellBounds = false;
  QPointer<TavOutlineView> m_pOutlineView;
};

// A plain text cell whose text and editor are centred vertically.
class TavTextCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TavTextCell(QObject* pParent = nullptr) : QStyledItemDelegate(pParent) {}

  // The text's rectangle inside the cell: centred when the cell is taller.
  QRect drawingRectForBounds(const QRect& bounds, const QFont& font) const;
  void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* pEditor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};

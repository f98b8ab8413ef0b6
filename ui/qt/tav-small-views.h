// tav-small-views.h: small widgets that stand beside the toolkit rather
// than inside it (none carries an element): a list cell with an icon and
// one or two lines of text, a picture that blends a hover image in and
// passes clicks to a companion button, a label that does the same with a
// cursor of its own, and an event pump for long work on the main thread.
//
// Main (GUI) thread only.
#pragma once

#include <QAbstractButton>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

// Draws a row as an icon in the square at its left (centred on the row,
// 4 pixels right of the square's centre) and its text 10 pixels right of
// the square: one line a quarter of the height down, or a primary line at
// 3 and a smaller secondary line at half the height plus 3. Texts are
// drawn whole (not clipped); the highlighted-text colour on a selected
// row, else the text colour (the secondary in the disabled text colour).
// The icon and texts are the cell's, set before a row is drawn.
class BCIconTextCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kPrimaryFontPixels = 13;
  static constexpr int kSecondaryFontPixels = 10;

  using QStyledItemDelegate::QStyledItemDelegate;

  // No redraw is asked for.
  void setImage(const QImage& image) { m_iconImage = image; }
  void setPrimaryText(const QString& s) { m_sPrimaryText = s; }
  // A null text makes a one-line cell.
  void setSecondaryText(const QString& s) { m_sSecondaryText = s; }

  // Draws the cell into `frame` (what `paint` does for a row).
  void drawWithFrame(QPainter& painter, const QRect& frame, bool bHighlighted,
                     const QPalette& palette) const;
  void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  QImage m_iconImage;       // null: no icon
  QString m_sPrimaryText;   // the first line
  QString m_sSecondaryText; // the second line; null for a one-line cell
};

// A picture that draws its hover image at `setFraction`'s opacity under its
// own image; a press presses the companion button instead.
class GFInitialScreenHoveredPicture : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  void setImage(const QImage& image);
  const QImage& image() const { return m_image; }
  void setHoveredImage(const QImage& image) { m_hoveredImage = image; }
  const QImage& hoveredImage() const { return m_hoveredImage; }
  // 0 to 1; repaints.
  void setFraction(double fFraction);
  double fraction() const { return m_fHoveredFraction; }
  void setBuddyButton(QAbstractButton* pButton) { m_pBuddyButton = pButton; }
  QAbstractButton* buddyButton() const { return m_pBuddyButton; }

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;

 private:
  QImage m_image;
  QImage m_hoveredImage;
  double m_fHoveredFraction = 0;
  QPointer<QAbstractButton> m_pBuddyButton;
};

// A label whose press presses the companion button, with its own cursor.
class GFInitialScreenClickableLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  void setBuddyButton(QAbstractButton* pButton) { m_pBuddyButton = pButton; }
  QAbstractButton* buddyButton() const { return m_pBuddyButton; }
  // The cursor over the whole label; none restores the default.
  void setLabelCursor(const std::optional<QCursor>& cursor);
  const std::optional<QCursor>& labelCursor() const { return m_cursor; }

 protected:
  void mousePressEvent(QMouseEvent* pEvent) override;

 private:
  QPointer<QAbstractButton> m_pBuddyButton;
  std::optional<QCursor> m_cursor;
};

// Runs the application's events until `fSeconds` pass without one (each
// event starts the wait anew), so long work on the main thread keeps the
// interface alive. Returns at once off the main thread, without an
// application, or while it is closing down. Any event may be dispatched,
// including one that starts a nested loop.
void TavOrganizeEventLoop(double fSeconds);

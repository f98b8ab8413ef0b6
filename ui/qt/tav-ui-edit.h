// tav-ui-edit.h: `CTavUIEdit`, the least of the toolkit's one-line edit
// that the spin needs: a `QLineEdit` over the element's background view
// that fires the change event whenever its text changes, gives its text as
// a string value and shows an integer value as decimal text. The full
// edit (fonts, cue banner, limits, password form, ...) builds on this.
//
// Main (GUI) thread only.
#pragma once

#include <QLineEdit>
#include <QPointer>

#include "ui/qt/tav-ui-native.h"

class CTavUIEdit : public CTavUIElementNativeBase {
 public:
  CTavUIEdit();

  QWidget* GetView() override { return m_edit; }
  QLineEdit* LineEdit() const { return m_edit; }
  // The text as a string variant (an integer read of it parses the number).
  CTavUIVariant GetValue() override;
  // An integer shows as its decimal text, a string as itself.
  void SetValue(const CTavUIVariant& value) override;

 protected:
  ~CTavUIEdit() override = default;
  bool CreateViews(QWidget* pParentView) override;

 private:
  QPointer<QLineEdit> m_edit;  // a child of the background view
  QString m_sText;             // the text before the views exist
};

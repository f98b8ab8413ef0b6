// tav-ui-edit.h: `CTavUIEdit`, the toolkit's text input: a one-line field
// (plain, search or password) or a text area of several lines.
//
// The widget is chosen when the elements are made (`CreateElements`), by
// the style, the first rule that applies winning: Multiline gives a
// `TavTextView`, Protected a `TavSecureTextField`, the search flag a
// `TavSearchField`, anything else a `TavTextField` (tav-text-field.h) with
// a validator: with Number a number validator whose maximum is 10^n for a
// MaxTextLength n from 1 to 9, else the single-line validator holding the
// first line and MaxTextLength UTF-16 units while the user types. Only the
// plain field gets a validator or a limit. Multiline and Protected are
// read each time the widget is looked for, so they stay fixed on a live
// edit (the password edit replaces the whole edit instead).
//
// Text: `GetText` answers what the widget shows (the stored text before
// the views exist); `Text` stores and shows, `SetControlText` only shows.
// Selections (`SetSelection`) are ordered and limited to the text; on a
// one-line field that is not being edited (no focus) the selection is
// kept and handed over at the next focus or mouse event. Highlights
// (`HighlightRange`) colour the background of ranges of a text area
// without changing the text.
//
// Sizes (tav-ui-edit-size.cpp): a one-line edit measures as a text
// element and is never made narrower than proposed; a text area measures
// its text in its font plus its frame, the estimate for adjusting and
// laying out reading at most the first 20480 units.
//
//   CRefCountingPtr<CTavUIEdit> spName(new CTavUIEdit);
//   spName->CueBanner(u"Name")->MaxTextLength(CTavUIVariant(40));
//   pane->Layout().Add(spName)->FlexyWidth()->EndLayout();
//
// Main (GUI) thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QTextEdit>

#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-text-field.h"
#include "ui/qt/tav-ui-generic-text.h"


class CTavUIEdit : public CTavUIGenericTextElement,
                   public CTavUIElementBaseSettingsT<CTavUIEdit>,
                   public CTavUIStyleElementNativeSettingsT<CTavUIEdit>,
                   public CTavUITextElementSettingsT<CTavUIEdit>,
                   public CTavUIStyleEditElementSettingsT<CTavUIEdit> {
 public:
  using CTavUIGenericTextElement::SetProperty;
  using CTavUIGenericTextElement::SetText;

  // The cache of the natural size of very long texts (102400 units or
  // more), keyed by font, length and wrap flag (not by the text).
  class MultilineTextSize {
   public:
    TavSize Get(const QFont& font, const TAV::CStringT<char16_t>& sText, bool bWrap);

   private:
    bool m_bValid = false;
    QFont m_font;
    int m_nLength = -1;
    bool m_bWrap = false;
    TavSize m_size;
  };

  CTavUIEdit();

  CTavUIEdit* MakeSearchField(bool b) {
    m_bSearchField = b;
    return this;
  }
  CTavUIEdit* MakeFieldEditor(bool b) {
    m_bFieldEditor = b;
    return this;
  }
  // Nothing: protection is the Protected property.
  CTavUIEdit* SetStarsProtection(bool) { return this; }
  CTavUIEdit* MaxTextLength(const CTavUIVariant& v) {
    SetProperty(EnTavUIStyleId::MaxTextLength, v);
    return this;
  }
  CTavUIEdit* Text(const char16_t* pszText);
  CTavUIEdit* TextA(const char* pszText);
  void SetText(const TAV::CStringT<char16_t>& sText) { Text(sText.GetRawString()); }
  void SetTextA(const TAV::CStringT<char>& sText) { TextA(sText.GetRawString()); }

  // The cue banner (placeholder), a text or a text id.
  void SetCueBanner(const CStringOrID& cue);
  const CStringOrID& GetCueBanner() const { return m_cueBanner; }
  void SetBezeled(bool b) { m_bBezeled = b; }
  // The element's own style properties (what a replacement edit copies).
  const CTavUIStylePropertySet& OwnStyle() const { return GetOwnStyle(); }

  // --- Views
  QWidget* GetView() override;
  // The one-line widget (reports "!GET_PROP(Multiline)" on a text area).
  QLineEdit* GetTextView();
  // The one-line widget, or null (a text area, no views).
  QLineEdit* LineEdit();
  TavTextView* GetMultilineView() const { return m_textView; }
  QWidget* GetControlCell() override;
  // The widget being edited: a text area always, a one-line field while
  // it has the focus; null otherwise.
  QWidget* GetFieldEditor();

  // --- Text
  TAV::CStringT<char16_t> GetText() override;
  TAV::CStringT<char> GetTextA() override;
  void SetControlText(const char16_t* pszText) override;
  void SetControlTextA(const char* pszText) override;

  // --- Selection and highlights (UTF-16 positions)
  void SetSelection(int nStart, int nEnd, bool bNoScroll);
  void GetSelection(int& nStart, int& nEnd);
  virtual void ReplaceSelection(const TAV::CStringT<char16_t>& sText);
  bool ApplyPendingSelection();
  static void SetSelectionToEditor(QWidget* pEditor, int nStart, int nEnd, bool bScroll);
  bool HasPendingSelection() const { return m_bPendingSelection; }
  void HighlightRange(int nStart, int nLength, const CTavUIVariant& color);
  void ClearHighlightedRanges();

  // Relayout after a change when NeedUpdateAfterChange is set.
  void OnTextChange();

  bool FireEvent(CTavUIEvent* pEvent) override;
  void UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                   const CTavUIStylePropertySet* pParentStyle) override;
  const CTavUIVariant& GetDefaultStyle(int nId) const override;

  // The text the multi-line sizes are estimated from.
  TAV::CStringT<char16_t> GetTextForEstimatedSize();
  TavSize ComputeSize() override;

 protected:
  ~CTavUIEdit() override;

  bool CreateElements(QWidget* pParentView) override;
  TavSize DoGetMinSize() override;
  bool DoAdjustSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;

  bool IsMultiline() const { return GetStyleProp(EnTavUIStyleId::Multiline)->GetBool(); }

 private:
  void CreateMultiline(const QString& sText);
  void CreateSingleLine(const QString& sText);
  // The content size of a text area to its frame size (the frame only).
  TavSize ContentToFrame(const TavSize& content) const;
  TavSize FrameToContent(const TavSize& frame) const;
  QFont TextViewFont() const;

  QPointer<TavTextField> m_plainField;
  QPointer<TavSearchField> m_searchField;
  QPointer<TavSecureTextField> m_secureField;
  QPointer<TavTextView> m_textView;
  bool m_bSearchField = false;
  bool m_bFieldEditor = false;
  bool m_bPendingSelection = false;
  // The stored selection (TextSelectionStart, TextSelectionEnd; -1: to
  // the end), kept beside the style so that storing it restyles nothing.
  int m_nSelectionStart = 0;
  int m_nSelectionEnd = 0;
  MultilineTextSize m_sizeCache;
  CStringOrID m_cueBanner;
  QList<QTextEdit::ExtraSelection> m_highlights;
};

// The height of the text in the font laid out (word-wrapped) in the
// width of `size`, truncated to an integer.
int TavUIGetTextHeight(const QFont& font, const TAV::CStringT<char16_t>& sText, const TavSize& size,
                       bool bFlag = false);

// True when the application's palette is the dark one (asked afresh at
// every call; a theme forced for icons does not count).
bool IsDarkTheme();

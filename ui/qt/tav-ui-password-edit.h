// tav-ui-password-edit.h: `CTavUIPasswordEdit`, the one-line input of the
// markup dialogs ("text", "password", "number"), and its inner edit
// `CTavUIBorderlessEdit`.
//
// The password edit is a one-row table pane: an inner pane holding a
// borderless edit, and to its right an "eye" picture whose click switches
// the text between hidden (dots) and shown. An edit chooses its widget
// once, so switching replaces the inner edit by a new one with the other
// protection that carries over the style properties, the text, the cue
// banner (as a text), the size and the keyboard focus; the selection is
// not carried over. A password edit that is unprotected when its elements
// are made shows no eye.
//
// The row draws its own frame, 1 point with square corners: the
// "border-color" of the style (property 43) when given; else blue
// (0, 120, 215) while the inner edit holds the keyboard focus and grey
// otherwise ((196, 196, 196) light, (70, 70, 70) dark). The row's
// background is white, or (50, 50, 50) in the dark palette, or the colour
// a style gives the inner edit.
//
// Icons: `EyeIconProtected` / `EyeIconUnprotected` hand an image over
// (the password edit owns it; handing over the image it already holds
// keeps it); built-in SVG eyes are made for the icons still missing when
// the elements are made with the eye shown, or when a hidden eye is first
// shown. Both are drawn at `EyeSize` (20 by 20 unless set) at the next eye
// update (protection change, style initialisation, showing the eye).
//
// Main (GUI) thread only.
#pragma once

#include <memory>

#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-table-pane.h"

// An edit without a frame of its own, its field filled with the row's
// background colour.
class CTavUIBorderlessEdit : public CTavUIEdit {
 public:
  explicit CTavUIBorderlessEdit(const QColor& borderColor);

  const QColor& BorderColor() const { return m_borderColor; }
  // Takes effect when the elements are made.
  void SetBorderColor(const QColor& color) { m_borderColor = color; }

 protected:
  ~CTavUIBorderlessEdit() override = default;
  bool CreateElements(QWidget* pParentView) override;

 private:
  void DisableFocusRing();
  void SetBackgoundColorForBorder();

  QColor m_borderColor;
};

class CTavUIPasswordEdit : public CTavUITablePaneT<CTavUIPasswordEdit, CTavUIPane>,
                           public CTavUIStyleEditElementSettingsT<CTavUIPasswordEdit>,
                           public CTavUIStyleElementSettingsT<CTavUIPasswordEdit> {
 public:
  using CTavUIPane::SetProperty;

  CTavUIPasswordEdit();

  CTavUIPasswordEdit* Text(const char16_t* pszText);
  CTavUIPasswordEdit* TextA(const char* pszText);
  void SetText(const TAV::CStringT<char16_t>& sText) { m_pEdit->SetText(sText); }
  void SetTextA(const TAV::CStringT<char>& sText) { m_pEdit->SetTextA(sText); }
  TAV::CStringT<char16_t> GetText() { return m_pEdit->GetText(); }
  TAV::CStringT<char> GetTextA() { return m_pEdit->GetTextA(); }
  CTavUIVariant GetValue() override { return m_pEdit->GetValue(); }
  void SetValue(const CTavUIVariant& value) override { m_pEdit->SetValue(value); }
  void SetSelection(int nStart, int nEnd, bool bNoScroll) {
    m_pEdit->SetSelection(nStart, nEnd, bNoScroll);
  }
  void GetSelection(int& nStart, int& nEnd) { m_pEdit->GetSelection(nStart, nEnd); }
  void ReplaceSelection(const TAV::CStringT<char16_t>& sText) { m_pEdit->ReplaceSelection(sText); }
  void SetCueBanner(const TAV::CStringT<char16_t>& sText);
  void SetCueBanner(int nTextId);
  CTavUIPasswordEdit* CueBanner(const TAV::CStringT<char16_t>& sText);
  CTavUIPasswordEdit* CueBanner(int nTextId);
  void SetReadOnly(bool b);
  CTavUIPasswordEdit* MinWidthChars(int n);
  CTavUIPasswordEdit* PrefWidthChars(int n);
  // MinWidthChars on the inner edit, NoPreferredWidth on the row.
  CTavUIPasswordEdit* WidthChars(int n);
  // Protected as a bool (true by default).
  bool IsProtected() const;
  CTavUIPasswordEdit* ShowEye(bool b);
  CTavUIPasswordEdit* EyeSize(const TavSize& size);
  CTavUIPasswordEdit* EyeIconProtected(CTavUIImage* pImage);
  CTavUIPasswordEdit* EyeIconUnprotected(CTavUIImage* pImage);

  CTavUIBorderlessEdit* GetEdit() const { return m_pEdit; }
  CTavUIPicture* GetEye() const { return m_pEye; }
  CTavUITablePane* GetInnerPane() const { return m_pInnerPane; }
  CTavUIImage* GetProtectedIcon() const { return m_protectedIcon.get(); }
  CTavUIImage* GetUnprotectedIcon() const { return m_unprotectedIcon.get(); }
  // The frame's colour now.
  QColor GetBorderColor() const;

  const CTavUIVariant& GetDefaultStyle(int nId) const override;

 protected:
  ~CTavUIPasswordEdit() override;

  void InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                const CTavUIStylePropertySet* pParentStyle) override;
  void InitializeChildrenStyle(const CTavUIStyleSelector& selector) override;
  bool ApplyStyleChanges(const CTavUIStyleChanges& changes) override;
  bool CreateViews(QWidget* pParentView) override;
  bool CreateElements(QWidget* pParentView) override;

 private:
  // SetProperty, applied to the effective style also before the element
  // is initialised.
  void SetPropertyNow(int nId, const CTavUIVariant& value);
  bool OnEyeClick();
  bool OnFocusChanged();
  void ReCreateEdit(bool bProtected);
  void UpdateEyeState(bool bProtected);
  void SetBorder();
  void InitEyeImages();
  CTavUIVariant GetColorProp(int nId) const;
  QColor GetBackgroundColor() const;

  TavSize m_eyeSize;
  CTavUITablePane* m_pInnerPane = nullptr;    // held by the tree
  CTavUIBorderlessEdit* m_pEdit = nullptr;    // held by the inner pane
  CTavUIPicture* m_pEye = nullptr;            // held by the tree
  std::unique_ptr<CTavUIImage> m_protectedIcon;
  std::unique_ptr<CTavUIImage> m_unprotectedIcon;
  bool m_bEyeHidden = false;     // `ShowEye(false)` last: no icons made or drawn
  bool m_bElementsMade = false;  // `CreateElements` ran: icons are made on showing
};

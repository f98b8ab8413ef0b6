// tav-forms-views.h: the field views of forms: one class per kind of field,
// each wrapping toolkit controls in a small element tree, giving the form
// view model (tav-forms-model.h) its view (enable, show, focus) and value
// faces, tagging its elements with "TAVFORM_" style classes for the form's
// style sheet, and raising a bubbling change event (code 7) on its element
// when the user edits the field.
//
// Element of a field: `ViewElement` puts a caption element (class
// "TAVFORM_FIELD_CAPTION") and an input element ("TAVFORM_FIELD_INPUT")
// side by side in a small table pane; with one of them that element is the
// field element. The field element carries "TAVFORM_FIELD", then the kind
// class ("TAVFORM_EDITBOX", ...), then the field class the builder derives
// from the id. Groups carry no "TAVFORM_FIELD".
//
// Values (what `Get` gives and `Set` takes): check box a bool, edit box and
// numeric edit the text, select, radio group and list selector the index of
// the chosen item (undefined when none), combo box the index of the chosen
// item, list box the item texts joined by "\n"; the other views none.
//
// The select and the combo box of ui/qt call their change listeners
// directly, without a bubbling event, so their views pass a user's choice
// on as the field's change event themselves (the others' controls raise
// theirs or are the views' own).
//
// Errors shown on a field (`ShowError`): the caption (or the control that
// is the caption) shows the error text in red beside its own text and the
// element's tooltip holds it, until `ClearError` or the next change.
//
// Counted: views start at count 0; the model and the builder take
// references. The element is built by the first `Element` and kept.
//
// Thread-safety: GUI thread only.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "portable/core/tav-ref-ptr.h"
#include "ui/core/tav-ui-groups.h"
#include "ui/forms/tav-forms-model.h"
#include "ui/forms/tav-ui-list-selector.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-combo-box.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-frame.h"
#include "ui/qt/tav-ui-list-box.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-scrollable-pane.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-spin.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

// The two markers of the nested form field.
extern const char16_t* const kTavFormDefaultMarker;  // "default {29FB6760-...}"
extern const char16_t* const kTavFormGetMarker;      // "get {29FB6760-...}"

class CTavFormViewBase : public CTavFormViewModel::IView, public CTavFormViewModel::IValue {
 public:
  // --- IView
  void Enable(bool bEnable) override { Element()->SetEnabled(bEnable); }
  void Visible(bool bVisible) override { Element()->SetVisible(bVisible); }
  void Focus() override { Element()->SetFocus(); }

  virtual ITavUIElement* GetViewElement() = 0;
  // Adds a style class to the element (made when needed); "" adds none.
  virtual void SetClass(const char* pszClass);
  virtual void SetHint(const TAV::CStringT<char16_t>& sHint);

  ITavUIElement* Element();
  void EnsureElement();
  void SetInitialFormElementClass(const char* pszClass);
  // A bubbling change event on the element.
  void FireOnChanged();
  // Shows an error on the field (see the file comment); `ClearError` ends it.
  virtual void ShowError(const TAV::CStringT<char16_t>& sError);
  virtual void ClearError();
  const TAV::CStringT<char16_t>& GetError() const { return m_sError; }

  // Caption and input side by side (see the file comment); the table pane
  // made for both goes to ppPane as well (cleared first).
  static ITavUIElement* ViewElement(ITavUIElement* pCaption, ITavUIElement* pInput,
                                    CTavUITablePane** ppPane = nullptr);

 protected:
  // Takes the form's change listener off the element: the element may
  // outlive the view and the model in its window's tree.
  virtual ~CTavFormViewBase();
  // Takes this view's listeners of the codes off one of its controls.
  static void Detach(ITavUIElement* pElement, std::initializer_list<int> codes);
  // The text control that shows the caption, or null.
  virtual CTavUIGenericTextElement* CaptionControl() { return nullptr; }

  CRefCountingPtr<ITavUIElement> m_spElement;
  std::vector<TAV::CStringT<char>> m_initialClasses;
  TAV::CStringT<char16_t> m_sError;
  TAV::CStringT<char16_t> m_sCaptionBeforeError;
};

// A counted view with its kind class and field class, and the caption
// control and picture of the fluent settings below.
class CTavFormView : public CTavReferenceCountingT<CTavFormView, CTavFormViewBase> {
 public:
  CTavFormView(const char* pszKindClass, const char* pszFieldClass);
  void Get(CTavUIVariant& value) override { value = CTavUIVariant(); }
  void Set(const CTavUIVariant& value) override;

  // --- The fluent settings (each returns the view)
  CTavFormView* Hint(const TAV::CStringT<char16_t>& s) {
    SetHint(s);
    return this;
  }
  CTavFormView* Class(const char* psz) {
    SetClass(psz);
    return this;
  }
  // The caption's text; the caption is shown exactly when it is not empty.
  CTavFormView* Caption(const TAV::CStringT<char16_t>& sText);
  // A copy of the image on the picture, shown; nothing without a picture.
  CTavFormView* Image(const CTavUIImage& image);
  CTavFormView* NoImage();
  CTavUIGenericTextElement* GetCaptionControl() { return m_spCaption; }
  CTavUIPicture* GetPicture() const { return m_spPicture; }

 protected:
  ~CTavFormView() override = default;
  CTavUIGenericTextElement* CaptionControl() override { return m_spCaption; }
  // A caption static without text (hidden until a caption is given).
  void MakeCaptionStatic();

  CRefCountingPtr<CTavUIGenericTextElement> m_spCaption;
  CRefCountingPtr<CTavUIPicture> m_spPicture;
};

// A view whose value is the element value of one control.
class CTavFormFieldOneElementBase : public CTavFormView {
 public:
  using CTavFormView::CTavFormView;
  virtual ITavUIElement* GetValueElement() = 0;
  void Get(CTavUIVariant& value) override;
  void Set(const CTavUIVariant& value) override;
};

class CTavFormGroupView : public CTavFormView {
 public:
  CTavFormGroupView(const char* pszClass, bool bVertical, bool bScrollable);
  ITavUIElement* GetViewElement() override;
  // A new row when vertical, the next cell of the row otherwise.
  void AddItem(ITavUIElement* pElement);
  void GroupBorder(const TAV::CStringT<char16_t>& sText);
  // `GroupBorder`, then the class "TAVFORM_GROUP_BOX".
  CTavFormGroupView* GroupText(const TAV::CStringT<char16_t>& sText);
  void Set(const CTavUIVariant& value) override { GroupBorder(value.GetString()); }
  bool IsVertical() const { return m_bVertical; }

 private:
  CTavUITableLayoutBuilder& Layout();

  bool m_bVertical;
  bool m_bScrollable;
  CRefCountingPtr<CTavUITablePane> m_spPane;
  CRefCountingPtr<CTavUITablePaneWnd> m_spScrollPane;
};

class CTavFormStaticView : public CTavFormView {
 public:
  explicit CTavFormStaticView(const char* pszClass);
  ITavUIElement* GetViewElement() override;
  void Set(const CTavUIVariant& value) override { Caption(value.GetString()); }

 protected:
  CTavFormStaticView(const char* pszKind, const char* pszClass);
  CRefCountingPtr<CTavUITablePane> m_spPane;
};

class CTavFormButton : public CTavFormView {
 public:
  explicit CTavFormButton(const char* pszClass);
  ITavUIElement* GetViewElement() override { return m_spButton; }
  CTavFormButton* ButtonId(int nId);
  CTavUIButton* GetButton() const { return m_spButton; }

 private:
  CRefCountingPtr<CTavUIButton> m_spButton;
};

class CTavFormButtonFrame : public CTavFormView {
 public:
  explicit CTavFormButtonFrame(const char* pszClass);
  ITavUIElement* GetViewElement() override { return m_spFrame; }
  // The frame's ID and ClosesWindow -1. The toolkit's frame makes no
  // button around a pane, so the pane itself takes the id and a click on
  // it closes the window with the id as the result code.
  CTavFormButtonFrame* ButtonId(int nId);

 private:
  CRefCountingPtr<CTavUITablePane> m_spPane;
  CRefCountingPtr<CTavUIButtonFrame> m_spFrame;
};

class CTavFormLink : public CTavFormStaticView {
 public:
  explicit CTavFormLink(const char* pszClass);
  void SetUrl(const TAV::CStringT<char16_t>& sUrl) { m_sUrl = sUrl; }
  const TAV::CStringT<char16_t>& GetUrl() const { return m_sUrl; }
  // Opens the URL with the desktop's opener (nothing for an empty URL);
  // the failure, when it fails, stays in `GetOpenError`. False.
  bool OnGoToUrl();
  const TAV::CStringT<char>& GetOpenError() const { return m_sOpenError; }

 protected:
  ~CTavFormLink() override { Detach(m_spPane, {ITavUIElement::enEvent_Click}); }

 private:
  TAV::CStringT<char16_t> m_sUrl;
  TAV::CStringT<char> m_sOpenError;
};

class CTavFormPicture : public CTavFormView {
 public:
  explicit CTavFormPicture(const char* pszClass);
  ITavUIElement* GetViewElement() override;
  void Set(const CTavUIVariant& value) override { Caption(value.GetString()); }
};

class CTavFormCheckBox : public CTavFormFieldOneElementBase {
 public:
  explicit CTavFormCheckBox(const char* pszClass);
  ITavUIElement* GetViewElement() override { return ViewElement(nullptr, m_spCheck); }
  ITavUIElement* GetValueElement() override { return m_spCheck; }
  CTavUICheckBox* GetCheckBox() const { return m_spCheck; }

 protected:
  ~CTavFormCheckBox() override { Detach(m_spCheck, {ITavUIElement::enEvent_Click}); }

 private:
  bool OnClick();
  CRefCountingPtr<CTavUICheckBox> m_spCheck;
};

class CTavFormEditBox : public CTavFormFieldOneElementBase {
 public:
  explicit CTavFormEditBox(const char* pszClass);
  ITavUIElement* GetViewElement() override { return ViewElement(m_spCaption, m_spEdit); }
  ITavUIElement* GetValueElement() override { return m_spEdit; }
  CTavUIEdit* GetEdit() const { return m_spEdit; }

 protected:
  ~CTavFormEditBox() override {
    Detach(m_spEdit, {ITavUIElement::enEvent_Focus, ITavUIElement::enEvent_Blur,
                      ITavUIElement::enEvent_Change});
  }

 private:
  bool OnFocus();
  bool OnChange();
  bool OnBlur();
  CRefCountingPtr<CTavUIEdit> m_spEdit;
  bool m_bChanged = false;
};

class CTavFormNumericalEditWithSpin : public CTavFormFieldOneElementBase {
 public:
  CTavFormNumericalEditWithSpin(const char* pszClass, int nMin, int nMax);
  ITavUIElement* GetViewElement() override { return ViewElement(m_spCaption, m_spPane); }
  ITavUIElement* GetValueElement() override { return m_spEdit; }
  CTavFormNumericalEditWithSpin* CheckLimitsOnBlur(bool b) {
    m_bCheckLimitsOnBlur = b;
    return this;
  }
  // Clamps the edit's number into the limits.
  void PushToLimits();
  CTavUIEdit* GetEdit() const { return m_spEdit; }
  CTavUISpin* GetSpin() const { return m_spSpin; }

 protected:
  ~CTavFormNumericalEditWithSpin() override;

 private:
  bool OnChange();
  // Once the spin's stepper exists, a step of the user's raises the
  // field's change like an edit does.
  bool OnSpinEvent(CTavUIEvent* pEvent);
  std::shared_ptr<CTavFormNumericalEditWithSpin*> m_spSelf;  // cleared when the view goes
  bool OnBlur();
  CRefCountingPtr<CTavUITablePane> m_spPane;
  CRefCountingPtr<CTavUIEdit> m_spEdit;
  CRefCountingPtr<CTavUISpin> m_spSpin;
  bool m_bChanged = false;
  int m_nMin;
  int m_nMax;
  bool m_bCheckLimitsOnBlur = false;
};

class CTavFormSelect : public CTavFormFieldOneElementBase {
 public:
  explicit CTavFormSelect(const char* pszClass);
  ITavUIElement* GetViewElement() override { return ViewElement(m_spCaption, m_spSelect); }
  ITavUIElement* GetValueElement() override { return m_spSelect; }
  // Appends the options' texts (does not clear first).
  void Init(const CTavFormValueOptions& options);
  CTavUISelect* GetSelect() const { return m_spSelect; }

 protected:
  ~CTavFormSelect() override { Detach(m_spSelect, {ITavUIElement::enEvent_Change}); }

 private:
  bool OnUserChoice();
  CRefCountingPtr<CTavUISelect> m_spSelect;
};

class CTavFormComboBox : public CTavFormFieldOneElementBase {
 public:
  explicit CTavFormComboBox(const char* pszClass);
  ITavUIElement* GetViewElement() override { return ViewElement(m_spCaption, m_spCombo); }
  ITavUIElement* GetValueElement() override { return m_spCombo; }
  // The index of the chosen item (undefined when none); an int chooses it.
  void Get(CTavUIVariant& value) override;
  void Set(const CTavUIVariant& value) override;
  // Replaces the items by the options' texts.
  void Init(const CTavFormValueOptions& options);
  CTavUIComboBox* GetComboBox() const { return m_spCombo; }

 protected:
  ~CTavFormComboBox() override { Detach(m_spCombo, {ITavUIElement::enEvent_Change}); }

 private:
  bool OnUserChoice();
  CRefCountingPtr<CTavUIComboBox> m_spCombo;
};

class CTavFormRadioGroup : public CTavFormView {
 public:
  class CItem {
   public:
    // Checks the item in the group and raises the change when it changed.
    bool OnClick();
    CTavFormRadioGroup* m_pOwner = nullptr;
    CTavUIRadioButton* m_pButton = nullptr;   // in the element tree
    CTavUITablePane* m_pExtension = nullptr;  // in the element tree
  };

  CTavFormRadioGroup(const char* pszClass, const CTavFormValueOptions& options, bool bVertical);
  ~CTavFormRadioGroup() override;
  ITavUIElement* GetViewElement() override;
  void Get(CTavUIVariant& value) override;
  void Set(const CTavUIVariant& value) override;
  void GroupBorder(const TAV::CStringT<char16_t>& sText);
  CTavFormRadioGroup* GroupText(const TAV::CStringT<char16_t>& sText);
  CTavUITablePane* GetItemExtension(int nIndex);
  void SetRadioButtonProperty(int nIndex, int nPropId, const CTavUIVariant& value);
  void SetRadioButtonClasses(int nIndex, const CTavUIStyleSelector* pAdd,
                             const CTavUIStyleSelector* pRemove);
  void UpdateRadioButton(int nIndex, const TAV::CStringT<char16_t>& sText,
                         const TAV::CStringT<char16_t>& sTooltip);
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  CTavUIRadioButton* GetButton(int nIndex) const;

 private:
  bool IsValid(int n) const { return n >= 0 && n < GetItemCount(); }

  CTavUITablePane* m_pGroupPane = nullptr;  // the arranged pane, in the tree
  CRefCountingPtr<CTavUITablePane> m_spItemsPane;
  std::vector<CItem*> m_items;  // owned; their addresses stay in click delegates
  CTavUIRadioGroup m_radioGroup;
};

class CTavFormListBox : public CTavFormView {
 public:
  explicit CTavFormListBox(const char* pszClass);
  ITavUIElement* GetViewElement() override { return ViewElement(m_spCaption, m_spList); }
  void Get(CTavUIVariant& value) override;
  void Set(const CTavUIVariant& value) override;
  void Init(const CTavFormValueOptions& options);
  CTavUIListBox* GetListBox() const { return m_spList; }

 private:
  void DeleteAll();
  CRefCountingPtr<CTavUIListBox> m_spList;
};

class CTavFormListSelector : public CTavFormView {
 public:
  explicit CTavFormListSelector(const char* pszClass);
  ITavUIElement* GetViewElement() override { return ViewElement(m_spCaption, m_spSelector); }
  void Get(CTavUIVariant& value) override;
  void Set(const CTavUIVariant& value) override;
  void Init(const CTavFormValueOptions& options);
  CTavUIListSelector* GetSelector() const { return m_spSelector; }

 private:
  CRefCountingPtr<CTavUIListSelector> m_spSelector;
};

// A whole nested form as one field: its own storage loads and stores
// through the nested model.
class CTavFormCustomField : public CTavFormViewBase, public CTavFormViewModel::IStorage {};

class CTavFormFormElement
    : public CTavReferenceCountingT<CTavFormFormElement, CTavFormCustomField> {
 public:
  // Storage and converter may be null; the nested model is borrowed.
  CTavFormFormElement(const char* pszClass, CTavFormViewModel* pModel,
                      CTavFormViewModel::IStorage* pStorage,
                      CTavFormViewModel::IConverter* pConverter, ITavUIElement* pRoot);
  ITavUIElement* GetViewElement() override { return ViewElement(nullptr, m_spPane); }
  bool Load(CTavUIVariant& value, TAV::CStringT<char>& sErr) override;
  CTavUIVariant GetDefault() override { return CTavUIVariant(kTavFormDefaultMarker); }
  bool PrepareStore(const CTavUIVariant& value, TAV::CStringT<char>& sErr) override;
  bool Store(const CTavUIVariant& value, bool& bChanged, TAV::CStringT<char>& sErr) override;
  bool IsReadOnly() const override { return false; }
  bool IsResettable() const override { return true; }
  void Get(CTavUIVariant& value) override;
  void Set(const CTavUIVariant& value) override;

 private:
  CTavFormViewModel* m_pModel;  // not owned
  CRefCountingPtr<CTavFormViewModel::IStorage> m_spStorage;
  CRefCountingPtr<CTavFormViewModel::IConverter> m_spConverter;
  CRefCountingPtr<CTavUITablePane> m_spPane;
};

// "1" for true and "0" for false, one character each.
void TavFormBoolArrayToVariant(const std::vector<bool>& values, CTavUIVariant& out);
// One element per character of the text: true unless the character is "0".
void TavFormVariantToBoolArray(const CTavUIVariant& value, std::vector<bool>& out);

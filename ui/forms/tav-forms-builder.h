// tav-forms-builder.h: `CTavFormBuilder`, forms described in code, and
// `CTavForm`, a form view model that is its own builder, and
// `CTavFormDialog`, a dialog that is a form.
//
// A form is a sequence of calls: begin and end groups (vertical groups
// stack their items in rows, horizontal groups put them in one row), add
// fields. Each field call makes the field view, gives it its caption, hint
// and classes, wraps the caller's variable or value in a storage, registers
// the field with the view model under its id, listens to its change event
// and places its element in the current group. `Build` writes the default
// style sheet and the per-field rules into the caller's sheet and returns
// the root element.
//
//   class CProxyDialog : public CTavFormDialog {
//    public:
//     CProxyDialog(bool* pUse, TAV::CStringT<char16_t>* pHost) {
//       BeginGroupVert();
//       AddCheckBox("use", pUse, u"Use a proxy", u"", nullptr);
//       AddEditBox("host", pHost, u"Host", u"", TrimString());
//       Disable_IfFalse("host", "use");  // the host is off while "use" is
//       BeginGroupHoriz();
//       AddButton(1, u"OK", u"");
//       AddButton(2, u"Cancel", u"");
//     }
//   };
//
// Ids: a string ("host"), an int, or a generated "TAVFORM_UNIQUE_<n>"; a
// field's style class is the string itself, "TAVFORM_CLASS_<n>" for an int
// and none for a generated id, so only caller-chosen ids can be addressed
// by per-field rules (`FieldCaptionLeft` and the others).
//
// The form dialog builds and loads the form just before its window is
// made, and commits it on the commands OK (1) and Yes (6). Before a button
// with id 1 or 6 closes the window, the form is checked (`PrepareStore`):
// a storage that refuses keeps the window open and its text is shown on
// its field (`CTavFormViewBase::ShowError`).
//
// Thread-safety: GUI thread only; the generated-id counter is process-wide.
#pragma once

#include "ui/forms/tav-forms-model.h"
#include "ui/forms/tav-forms-views.h"
#include "ui/qt/tav-ui-dialog.h"

class CTavFormBuilder {
 public:
  enum EnTwoCellPositionalRelationship { enLeft = 0, enRight = 1, enTop = 2, enBottom = 3 };

  using IStorage = CTavFormViewModel::IStorage;
  using IConverter = CTavFormViewModel::IConverter;
  using IView = CTavFormViewModel::IView;
  using IValue = CTavFormViewModel::IValue;
  using CStrW = TAV::CStringT<char16_t>;
  using CStr = TAV::CStringT<char>;
  using Id = CTavUIVariant;

  CTavFormBuilder();
  explicit CTavFormBuilder(CTavFormViewModel* pForm);
  virtual ~CTavFormBuilder();
  CTavFormBuilder(const CTavFormBuilder&) = delete;
  CTavFormBuilder& operator=(const CTavFormBuilder&) = delete;

  // A hook called first for every element added with an id.
  virtual void AddElementId(const Id&) {}

  CTavFormViewModel* GetForm() const { return m_form; }
  // REQUIRES: no model yet ("m_form==NULL").
  void SetForm(CTavFormViewModel* pForm);
  CTavUIStyleSheet* FormStyleSheet() { return &m_formStyleSheet; }

  // --- Groups
  CTavFormGroupView* BeginGroupVert();
  CTavFormGroupView* BeginGroupVert(const Id& id);
  CTavFormGroupView* BeginGroupVertWithCaption(const CStrW& sCaption);
  CTavFormGroupView* BeginGroupVertWithCaption(const Id& id, const CStrW& sCaption);
  CTavFormGroupView* BeginGroupHoriz();
  CTavFormGroupView* BeginGroupHoriz(const Id& id);
  CTavFormGroupView* BeginGroupHorizWithCaption(const CStrW& sCaption);
  CTavFormGroupView* BeginGroupHorizWithCaption(const Id& id, const CStrW& sCaption);
  // Closes the innermost group, never the outermost one.
  void EndGroup();
  // A group in the extension cell of one radio item; null (soft "FALSE")
  // when the radio group or the item is not there.
  CTavFormGroupView* BeginSelectorItemGroup(const Id& groupId, const Id& radioGroupId,
                                            const CTavUIVariant& itemValue, bool bVertical);

  // --- Fields (full members first, then the wrappers of each family)
  CTavFormStaticView* AddStaticText(const Id& id, const CStrW& sText);
  CTavFormStaticView* AddStaticText(const CStrW& sText);
  CTavFormButton* AddButton(int nId, const CStrW& sCaption, const CStrW& sHint);
  CTavFormButtonFrame* AddButtonWithImage(int nId, const CStrW& sCaption, const CTavUIImage& image,
                                          const CStrW& sHint);
  CTavFormLink* AddLink(const Id& id, const CStrW& sCaption, const CStrW& sHint, const CStrW& sUrl);
  CTavFormLink* AddLink(const CStrW& sCaption, const CStrW& sHint, const CStrW& sUrl);

  CTavFormCheckBox* AddCheckBox(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                                const CStrW& sHint, IConverter* pConverter);
  CTavFormCheckBox* AddCheckBox(const Id& id, bool* pValue, const CStrW& sCaption,
                                const CStrW& sHint, IConverter* pConverter);
  CTavFormCheckBox* AddCheckBox(const Id& id, int* pValue, const CStrW& sCaption,
                                const CStrW& sHint, IConverter* pConverter);
  CTavFormCheckBox* AddCheckBox(bool* pValue, const CStrW& sCaption, const CStrW& sHint,
                                IConverter* pConverter);
  CTavFormCheckBox* AddCheckBox(const Id& id, bool bValue, const CStrW& sCaption,
                                const CStrW& sHint);

  CTavFormEditBox* AddEditBox(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                              const CStrW& sHint, IConverter* pConverter);
  CTavFormEditBox* AddEditBox(const Id& id, CStrW* pValue, const CStrW& sCaption,
                              const CStrW& sHint, IConverter* pConverter);
  CTavFormEditBox* AddEditBox(const Id& id, CStr* pValue, const CStrW& sCaption, const CStrW& sHint,
                              IConverter* pConverter);
  CTavFormEditBox* AddEditBox(CStrW* pValue, const CStrW& sCaption, const CStrW& sHint,
                              IConverter* pConverter);
  CTavFormEditBox* AddEditBox(const Id& id, const CStrW& sValue, const CStrW& sCaption,
                              const CStrW& sHint);

  CTavFormRadioGroup* AddSelector_RadioButtons(const Id& id, IStorage* pStorage,
                                               const CStrW& sCaption, bool bCaptionAsGroupBox,
                                               const CStrW& sHint,
                                               const CTavFormValueOptions& options, bool bVertical);
  CTavFormRadioGroup* AddSelector_RadioButtons(const Id& id, bool* pValue, const CStrW& sCaption,
                                               bool bCaptionAsGroupBox, const CStrW& sHint,
                                               const CTavFormValueOptionsBool& options);
  CTavFormRadioGroup* AddSelector_RadioButtons(const Id& id, int* pValue, const CStrW& sCaption,
                                               bool bCaptionAsGroupBox, const CStrW& sHint,
                                               const CTavFormValueOptionsInt& options);
  CTavFormRadioGroup* AddSelector_RadioButtons(const Id& id, CStrW* pValue, const CStrW& sCaption,
                                               bool bCaptionAsGroupBox, const CStrW& sHint,
                                               const CTavFormValueOptionsString& options);
  CTavFormRadioGroup* AddSelector_RadioButtons_Horiz(const Id& id, int* pValue,
                                                     const CStrW& sCaption, bool bCaptionAsGroupBox,
                                                     const CStrW& sHint,
                                                     const CTavFormValueOptionsInt& options);

  CTavFormListSelector* AddSelector_ListBox(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                                            const CStrW& sHint);
  CTavFormListSelector* AddSelector_ListBox(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                                            const CStrW& sHint,
                                            const CTavFormValueOptions& options);
  CTavFormListSelector* AddSelector_ListBox(const Id& id, int* pValue, const CStrW& sCaption,
                                            const CStrW& sHint);
  CTavFormListSelector* AddSelector_ListBox(const Id& id, CStrW* pValue, const CStrW& sCaption,
                                            const CStrW& sHint,
                                            const CTavFormValueOptionsString& options);

  CTavFormSelect* AddSelector_DropDownList(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                                           const CStrW& sHint);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                                           const CStrW& sHint, const CTavFormValueOptions& options);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, bool* pValue, const CStrW& sCaption,
                                           const CStrW& sHint,
                                           const CTavFormValueOptionsBool& options);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, int* pValue, const CStrW& sCaption,
                                           const CStrW& sHint,
                                           const CTavFormValueOptionsInt& options);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, CStrW* pValue, const CStrW& sCaption,
                                           const CStrW& sHint,
                                           const CTavFormValueOptionsString& options);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, int nValue, const CStrW& sCaption,
                                           const CStrW& sHint,
                                           const CTavFormValueOptionsInt& options);

  CTavFormComboBox* AddComboBox(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                                const CStrW& sHint);
  CTavFormComboBox* AddComboBox(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                                const CStrW& sHint, const CTavFormValueOptionsString& options);
  CTavFormComboBox* AddComboBox(const Id& id, CStrW* pValue, const CStrW& sCaption,
                                const CStrW& sHint, const CTavFormValueOptionsString& options);
  CTavFormComboBox* AddComboBox(const Id& id, const CStrW& sCaption, const CStrW& sHint);

  CTavFormListBox* AddListBox(const Id& id, IStorage* pStorage, const CStrW& sCaption,
                              const CStrW& sHint);
  CTavFormListBox* AddListBox(const Id& id, CStrW* pValue, const CStrW& sCaption,
                              const CStrW& sHint);
  CTavFormListBox* AddListBox(const Id& id, CStr* pValue, const CStrW& sCaption,
                              const CStrW& sHint);
  CTavFormListBox* AddListBox(const Id& id, const CStrW& sValue, const CStrW& sCaption,
                              const CStrW& sHint);
  CTavFormListBox* AddListBox(const Id& id, const CStrW& sCaption, const CStrW& sHint);

  CTavFormNumericalEditWithSpin* AddNumericalEditWithSpin(const Id& id, IStorage* pStorage,
                                                          const CStrW& sCaption, const CStrW& sHint,
                                                          int nMin, int nMax);
  CTavFormNumericalEditWithSpin* AddNumericalEditWithSpin(const Id& id, int* pValue,
                                                          const CStrW& sCaption, const CStrW& sHint,
                                                          int nMin, int nMax);
  CTavFormNumericalEditWithSpin* AddNumericalEditWithSpin(const Id& id, int nValue,
                                                          const CStrW& sCaption, const CStrW& sHint,
                                                          int nMin, int nMax);

  CTavFormPicture* AddPicture(const Id& id, const CTavUIImage& image);

  CTavFormFormElement* AddForm(const Id& id, CTavFormBuilder* pNested, IStorage* pStorage,
                               IConverter* pConverter);
  CTavFormFormElement* AddForm(CTavFormBuilder* pNested);
  CTavFormFormElement* AddForm(const Id& id, CTavFormBuilder* pNested);
  CTavFormFormElement* AddForm(const Id& id, CTavFormBuilder* pNested, bool* pValue,
                               IConverter* pConverter);

  // The remaining wrappers: a generated id, another kind of variable, a
  // fixed value, or no options.
  CTavFormCheckBox* AddCheckBox(int* pValue, const CStrW& sCaption, const CStrW& sHint,
                                IConverter* pConverter);
  CTavFormEditBox* AddEditBox(CStr* pValue, const CStrW& sCaption, const CStrW& sHint,
                              IConverter* pConverter);
  CTavFormRadioGroup* AddSelector_RadioButtons(const Id& id, IStorage* pStorage,
                                               const CStrW& sCaption, bool bCaptionAsGroupBox,
                                               const CStrW& sHint,
                                               const CTavFormValueOptions& options);
  CTavFormRadioGroup* AddSelector_RadioButtons(bool* pValue, const CStrW& sCaption,
                                               bool bCaptionAsGroupBox, const CStrW& sHint,
                                               const CTavFormValueOptionsBool& options);
  CTavFormRadioGroup* AddSelector_RadioButtons(const Id& id, CStr* pValue, const CStrW& sCaption,
                                               bool bCaptionAsGroupBox, const CStrW& sHint,
                                               const CTavFormValueOptionsString& options);
  CTavFormRadioGroup* AddSelector_RadioButtons_Horiz(const Id& id, IStorage* pStorage,
                                                     const CStrW& sCaption, bool bCaptionAsGroupBox,
                                                     const CStrW& sHint,
                                                     const CTavFormValueOptions& options);
  CTavFormRadioGroup* AddSelector_RadioButtons_Horiz(const Id& id, bool* pValue,
                                                     const CStrW& sCaption, bool bCaptionAsGroupBox,
                                                     const CStrW& sHint,
                                                     const CTavFormValueOptionsBool& options);
  CTavFormRadioGroup* AddSelector_RadioButtons_Horiz(bool* pValue, const CStrW& sCaption,
                                                     bool bCaptionAsGroupBox, const CStrW& sHint,
                                                     const CTavFormValueOptionsBool& options);
  CTavFormRadioGroup* AddSelector_RadioButtons_Horiz(const Id& id, CStrW* pValue,
                                                     const CStrW& sCaption, bool bCaptionAsGroupBox,
                                                     const CStrW& sHint,
                                                     const CTavFormValueOptionsString& options);
  CTavFormRadioGroup* AddSelector_RadioButtons_Horiz(const Id& id, CStr* pValue,
                                                     const CStrW& sCaption, bool bCaptionAsGroupBox,
                                                     const CStrW& sHint,
                                                     const CTavFormValueOptionsString& options);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, const CStrW& sValue, const CStrW& sCaption,
                                           const CStrW& sHint,
                                           const CTavFormValueOptionsString& options);
  CTavFormSelect* AddSelector_DropDownList(bool* pValue, const CStrW& sCaption, const CStrW& sHint,
                                           const CTavFormValueOptionsBool& options);
  CTavFormSelect* AddSelector_DropDownList(int* pValue, const CStrW& sCaption, const CStrW& sHint,
                                           const CTavFormValueOptionsInt& options);
  CTavFormSelect* AddSelector_DropDownList(CStrW* pValue, const CStrW& sCaption, const CStrW& sHint,
                                           const CTavFormValueOptionsString& options);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, bool* pValue, const CStrW& sCaption,
                                           const CStrW& sHint);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, int* pValue, const CStrW& sCaption,
                                           const CStrW& sHint);
  CTavFormSelect* AddSelector_DropDownList(const Id& id, CStrW* pValue, const CStrW& sCaption,
                                           const CStrW& sHint);
  CTavFormComboBox* AddComboBox(CStrW* pValue, const CStrW& sCaption, const CStrW& sHint,
                                const CTavFormValueOptionsString& options);
  CTavFormComboBox* AddComboBox(const Id& id, CStrW* pValue, const CStrW& sCaption,
                                const CStrW& sHint);
  CTavFormComboBox* AddComboBox(const Id& id, const CStrW& sCaption, const CStrW& sHint,
                                const CTavFormValueOptionsString& options);
  CTavFormComboBox* AddComboBox(const Id& id, const CStrW& sValue, const CStrW& sCaption,
                                const CStrW& sHint);
  CTavFormComboBox* AddComboBox(const Id& id, const CStrW& sValue, const CStrW& sCaption,
                                const CStrW& sHint, const CTavFormValueOptionsString& options);
  CTavFormListBox* AddListBox(CStrW* pValue, const CStrW& sCaption, const CStrW& sHint);
  CTavFormListBox* AddListBox(CStr* pValue, const CStrW& sCaption, const CStrW& sHint);
  CTavFormNumericalEditWithSpin* AddNumericalEditWithSpin(int* pValue, const CStrW& sCaption,
                                                          const CStrW& sHint, int nMin, int nMax);
  CTavFormFormElement* AddForm(const Id& id, CTavFormBuilder* pNested, int* pValue,
                               IConverter* pConverter);
  CTavFormFormElement* AddForm(const Id& id, CTavFormBuilder* pNested, CStrW* pValue,
                               IConverter* pConverter);

  // --- Converters (new, count 0)
  static IConverter* InvertBool();
  static IConverter* TrimString();

  // --- Building: the root element, or null when nothing was added.
  ITavUIElement* Build(CTavUIStyleSheet* pSheet, bool bWithDefaults);

  // --- Layout rules (tav-forms-rules.cpp)
  void FieldCaptionLeft(const Id& id) {
    CaptionPlacement(&m_formStyleSheet, IdToClass(id), enLeft);
  }
  void FieldCaptionRight(const Id& id) {
    CaptionPlacement(&m_formStyleSheet, IdToClass(id), enRight);
  }
  void FieldCaptionTop(const Id& id) { CaptionPlacement(&m_formStyleSheet, IdToClass(id), enTop); }
  void FieldCaptionBottom(const Id& id) {
    CaptionPlacement(&m_formStyleSheet, IdToClass(id), enBottom);
  }
  void CaptionLeft(const CStr& sClass) { CaptionPlacement(&m_formStyleSheet, sClass, enLeft); }
  void CaptionRight(const CStr& sClass) { CaptionPlacement(&m_formStyleSheet, sClass, enRight); }
  void CaptionTop(const CStr& sClass) { CaptionPlacement(&m_formStyleSheet, sClass, enTop); }
  void CaptionBottom(const CStr& sClass) { CaptionPlacement(&m_formStyleSheet, sClass, enBottom); }
  void SelectorExtensionNextToRadioGroupButton(const Id& id) {
    RadioGroupExtensionPlacement(&m_formStyleSheet, IdToClass(id), enLeft);
  }
  void SelectorExtensionUnderRadioGroupButton(const Id& id) {
    RadioGroupExtensionPlacement(&m_formStyleSheet, IdToClass(id), enTop);
  }
  static void CaptionPlacement(CTavUIStyleSheet* pSheet, const CStr& sClass, int rel);
  static void RadioGroupExtensionPlacement(CTavUIStyleSheet* pSheet, const CStr& sClass, int rel);
  static void GetTwoCellPositionalRelationshipInTable(int rel, int& nFirstColumn, int& nFirstRow,
                                                      int& nSecondColumn, int& nSecondRow);
  // The default rules (69 of them) appended to the sheet.
  static void AppendDefaultStyleSheet(CTavUIStyleSheet* pSheet);

  // --- Lower-level operations
  void AddElement(const Id& id, IStorage* pStorage, IView* pView, IValue* pValue,
                  IConverter* pConverter, ITavUIElement* pElement, bool bListen);
  void AddElement(ITavUIElement* pElement);
  void AddElement(const Id& id, ITavUIElement* pElement);
  static CStr IdToClass(const Id& id);
  static Id GetUniqueId();
  CTavSimpleEventHandlerT<CTavFormViewModel::CChangedHandler>* OnChangedHandler(const Id& id);
  bool InitFieldControl(const Id& id, const CTavFormValueOptions& options);
  bool SetConverterToField(const Id& id, const CTavFormValueOptions& options);

  static int s_last_unique_id;
  static TAV::CStringT<char16_t> s_listSelectorBackgroundColor;
  static TAV::CStringT<char16_t> s_listSelectorHilitedItemBackgroundColor;

 private:
  CTavFormGroupView* BeginGroup(const Id& id, bool bHasCaption, const CStrW& sCaption,
                                bool bVertical, bool bScrollable);
  bool HasForm() const;
  static IConverter* IndexConverter(const CTavFormValueOptions& options);

  TAV::CTavMap<CTavUIVariant, CTavFormListSelector*> m_listSelectors{17, 0.75f, 0.25f, 2.25f, 10};
  TAV::CTavMap<CTavUIVariant, CTavFormSelect*> m_selects{17, 0.75f, 0.25f, 2.25f, 10};
  TAV::CTavMap<CTavUIVariant, CTavFormComboBox*> m_comboBoxes{17, 0.75f, 0.25f, 2.25f, 10};
  TAV::CTavMap<CTavUIVariant, CTavFormRadioGroup*> m_radioGroups{17, 0.75f, 0.25f, 2.25f, 10};
  CTavFormViewModel* m_form = nullptr;  // not owned
  CRefCountingPtr<CTavFormGroupView> m_spRootGroup;
  TAV::CTavList<CTavFormGroupView*> m_groupStack{10};
  CTavUIStyleSheet m_formStyleSheet;
  CTavUIStyleSheet m_nestedFormsStyleSheet;
};

// A form view model that is also its own builder.
class CTavForm : public CTavFormViewModel, public CTavFormBuilder {
 public:
  CTavForm() : CTavFormViewModel(), CTavFormBuilder(static_cast<CTavFormViewModel*>(this)) {}
  ~CTavForm() override = default;
};

// A dialog that is a form (see the file comment).
class CTavFormDialog : public CTavUIDialog, public CTavForm {
 public:
  using CTavForm::SetFocus;
  using CTavUIDialog::SetFocus;
  CTavFormDialog();
  ~CTavFormDialog() override;

  // Builds the form into the content pane and loads it; false.
  bool BuildAndLoadForm();
  // Commits the form on the commands 1 and 6; false.
  bool CloseForm(CTavUIEvent* pEvent);
  // Checks the form before a button with id 1 or 6 closes the window: a
  // refusing storage's text is shown on its field and the click is taken
  // (true), so the window stays.
  bool CheckBeforeClose();
  // Re-evaluates the triggers, then lets the window grow to what the
  // fields now need (a field shown by a trigger must not be cut off).
  void OnFieldChanged(const CTavUIVariant& id) override;
  // The outcome of the last commit (true before any).
  bool GetLastCommitResult() const { return m_bLastCommit; }
  const TAV::CStringT<char>& GetLastError() const { return m_sLastError; }

 private:
  bool m_bBuilt = false;
  bool m_bLastCommit = true;
  TAV::CStringT<char> m_sLastError;
};

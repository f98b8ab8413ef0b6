// tav-forms-builder.cpp: the form builder's groups, fields and `Build`,
// and the form dialog (tav-forms-builder.h). The style rules are in
// tav-forms-rules.cpp.
#include "ui/forms/tav-forms-builder.h"

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using Id = CTavUIVariant;
using IStorage = CTavFormViewModel::IStorage;
using IConverter = CTavFormViewModel::IConverter;

// Shared by all builders, so generated ids of a nested form differ from those of the form around
// it.
int CTavFormBuilder::s_last_unique_id = 0;
// Empty until Build first fills it; the same goes for the string below.
CStrW CTavFormBuilder::s_listSelectorBackgroundColor;
CStrW CTavFormBuilder::s_listSelectorHilitedItemBackgroundColor;

namespace {
// Wraps the caller's address, not a copy of the value, so the variable has to stay alive for as
// long as the storage may be used. The returned object is new and still needs an owner, which
// AddElement provides.
template <class T>
IStorage* Var(T* p) {
  return new CTavFormStorageExternalVar(p);
}
// For fields that start from a plain value: no variable of the caller is tied to the field.
IStorage* Simple(const CTavUIVariant& v) { return new CTavFormStorageSimple(v); }
}  // namespace

CTavFormBuilder::CTavFormBuilder() = default;
CTavFormBuilder::CTavFormBuilder(CTavFormViewModel* pForm) : m_form(pForm) {}

// The stack is emptied before the root group is released, so no entry is left pointing at a group
// that may go away with that release.
CTavFormBuilder::~CTavFormBuilder() {
  m_groupStack.RemoveAll();
  m_spRootGroup.Release();
}

// Expects that no form has been set yet, whether here or through the constructor.
void CTavFormBuilder::SetForm(CTavFormViewModel* pForm) {
  TAV_ASSERT_EX(m_form == nullptr, 0, "m_form==NULL", 1);
  m_form = pForm;
}

// More than a query: it also asserts when the form is missing. Call it only where a form is
// expected; callers use the result to leave out the model's part of the work.
bool CTavFormBuilder::HasForm() const {
  TAV_ASSERT_EX(m_form != nullptr, 0, "m_form", 1);
  return m_form != nullptr;
}

// --- Ids

CStr CTavFormBuilder::IdToClass(const Id& id) {
  // A string id serves as the style class itself, except for generated ids, which give an empty
  // class. So "name" stays "name", while "TAVFORM_UNIQUE_3", whose number depends on how many ids
  // were made before, gives none.
  if (id.IsString()) {
    CStr s = GfUnicodeToUtf8(id.GetString());
    return StrLeftEq(s, "TAVFORM_UNIQUE_") ? CStr() : s;
  }
  // Int id 5 gives "TAVFORM_CLASS_5". Ids of other types have no class.
  if (id.IsInt()) return CStr().Format("TAVFORM_CLASS_%d", id.GetInt());
  return CStr();
}

// Counts up first, so the first id is "TAVFORM_UNIQUE_1". The prefix must stay the same as the one
// IdToClass tests, or generated ids would turn into style classes.
Id CTavFormBuilder::GetUniqueId() {
  ++s_last_unique_id;
  return Id(CStr().Format("%s%d", "TAVFORM_UNIQUE_", s_last_unique_id).GetRawString());
}

// --- Placing

void CTavFormBuilder::AddElement(ITavUIElement* pElement) {
  // An element added before any group was begun gets an implicit vertical, non-scrolling root
  // group. It becomes the bottom of the stack, and therefore what Build returns.
  if (m_groupStack.IsEmpty()) {
    m_spRootGroup = new CTavFormGroupView("", true, false);
    m_groupStack.AddTail(m_spRootGroup);
  }
  // The tail is the innermost open group.
  m_groupStack.GetTail()->AddItem(pElement);
}

// For an element the form model need not know: it gets an id, a class and a place, but no storage,
// view, value or converter is registered.
void CTavFormBuilder::AddElement(const Id& id, ITavUIElement* pElement) {
  AddElementId(id);
  const CStr sClass = IdToClass(id);
  if (!sClass.IsEmpty()) pElement->SetClass(sClass.GetRawString());
  AddElement(pElement);
}

CTavSimpleEventHandlerT<CTavFormViewModel::CChangedHandler>* CTavFormBuilder::OnChangedHandler(
    const Id& id) {
  // Without a form there is nothing to notify; AddElement checks for the null.
  if (!HasForm()) return nullptr;
  return new CTavSimpleEventHandlerT<CTavFormViewModel::CChangedHandler>(
      m_form->ChangeHandler(id), &CTavFormViewModel::CChangedHandler::OnChanged);
}

// The common last step of the field functions: note the id, place the element, mark it when
// read-only, attach the change listener, and hand the parts to the model. Any part may be null,
// but pElement must not be. Most callers pass the same object as view and value, which gives it
// two holders here.
void CTavFormBuilder::AddElement(const Id& id, IStorage* pStorage, IView* pView, IValue* pValue,
                                 IConverter* pConverter, ITavUIElement* pElement, bool bListen) {
  // Parts nobody else takes yet (count 0) are held until the model has them.
  CRefCountingPtr<IStorage> spStorage(pStorage);
  CRefCountingPtr<IView> spView(pView);
  CRefCountingPtr<IValue> spValue(pValue);
  CRefCountingPtr<IConverter> spConverter(pConverter);
  AddElementId(id);
  AddElement(pElement);
  // The storage is asked once, at this point; the class does not follow a later change of its
  // read-only state.
  if (pStorage && pStorage->IsReadOnly()) pElement->SetClass("TAVFORM_FIELD_READONLY");
  if (bListen) {
    if (auto* pHandler = OnChangedHandler(id)) {
      pElement->AddSimpleEventListener(ITavUIElement::enEvent_Change, pHandler);
    }
  }
  // The parts are tested first, so an element without any of them is not registered and HasForm is
  // not asked. When there is no form, the holders above drop the parts on return.
  if ((pStorage || pView || pValue || pConverter) && HasForm()) {
    m_form->AddFormElement(id, pStorage, pView, pValue, pConverter);
  }
}

// --- Groups

CTavFormGroupView* CTavFormBuilder::BeginGroup(const Id& id, bool bHasCaption,
                                               const CStrW& sCaption, bool bVertical,
                                               bool bScrollable) {
  // A generated id gives an empty class here, so such a group can't be styled by its id.
  auto* pGroup = new CTavFormGroupView(IdToClass(id).GetRawString(), bVertical, bScrollable);
  // Keeps the new group referenced while the parent, the model and the stack get to see it; a
  // reference taken and dropped in between would otherwise delete it.
  CRefCountingPtr<CTavFormGroupView> spHold(pGroup);
  // The flag is separate from the text, so an empty caption still reaches GroupText.
  if (bHasCaption) pGroup->GroupText(sCaption);
  // Done before the push below, while the tail is still the parent; afterwards the group would be
  // added to itself. The first group has no parent and becomes the root.
  if (!m_groupStack.IsEmpty()) m_groupStack.GetTail()->AddItem(pGroup->Element());
  if (HasForm()) m_form->AddFormElement(id, nullptr, pGroup, nullptr, nullptr);
  // From here on new elements land in this group, until EndGroup.
  m_groupStack.AddTail(pGroup);
  return pGroup;
}

// Groups begun without an id are registered with the model under a generated one.
CTavFormGroupView* CTavFormBuilder::BeginGroupVert() { return BeginGroupVert(GetUniqueId()); }
CTavFormGroupView* CTavFormBuilder::BeginGroupVert(const Id& id) {
  return BeginGroup(id, false, CStrW(), true, false);
}
CTavFormGroupView* CTavFormBuilder::BeginGroupVertWithCaption(const CStrW& s) {
  return BeginGroupVertWithCaption(GetUniqueId(), s);
}
CTavFormGroupView* CTavFormBuilder::BeginGroupVertWithCaption(const Id& id, const CStrW& s) {
  return BeginGroup(id, true, s, true, false);
}
CTavFormGroupView* CTavFormBuilder::BeginGroupHoriz() { return BeginGroupHoriz(GetUniqueId()); }
CTavFormGroupView* CTavFormBuilder::BeginGroupHoriz(const Id& id) {
  return BeginGroup(id, false, CStrW(), false, false);
}
CTavFormGroupView* CTavFormBuilder::BeginGroupHorizWithCaption(const CStrW& s) {
  return BeginGroupHorizWithCaption(GetUniqueId(), s);
}
CTavFormGroupView* CTavFormBuilder::BeginGroupHorizWithCaption(const Id& id, const CStrW& s) {
  return BeginGroup(id, true, s, false, false);
}

// The bottom group stays, because Build returns it and later elements need a group. With a root
// and one inner group, the first call closes the inner one and a second call does nothing.
void CTavFormBuilder::EndGroup() {
  if (m_groupStack.GetCount() > 1) m_groupStack.RemoveTail();
}

// Opens a group inside one option of a radio group, for fields that belong to that option. The
// radio group must already have been added through this builder. On failure the result is null and
// nothing is pushed, so the caller must not call EndGroup then, as that would close the
// surrounding group.
CTavFormGroupView* CTavFormBuilder::BeginSelectorItemGroup(const Id& groupId,
                                                           const Id& radioGroupId,
                                                           const CTavUIVariant& itemValue,
                                                           bool bVertical) {
  if (!HasForm()) return nullptr;
  CTavFormRadioGroup* pRadio = nullptr;
  if (!m_radioGroups.Lookup(radioGroupId, pRadio) || pRadio == nullptr) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return nullptr;
  }
  // Uses the converter registered with the radio group, which maps an option's value to its
  // position. With the options 10, 20 and 30, the value 20 gives index 1.
  const int nIndex = m_form->ConvertStorageToDisplayValue(radioGroupId, itemValue).GetInt();
  CTavUITablePane* pExtension = pRadio->GetItemExtension(nIndex);
  if (pExtension == nullptr) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return nullptr;
  }
  auto* pGroup = new CTavFormGroupView(IdToClass(groupId).GetRawString(), bVertical, false);
  CRefCountingPtr<CTavFormGroupView> spHold(pGroup);
  // The group goes into the option's own pane rather than into the current tail, which is why
  // BeginGroup is not used here.
  pExtension->Layout().Add(pGroup->Element())->EndLayout();
  m_form->AddFormElement(groupId, nullptr, pGroup, nullptr, nullptr);
  // Pushed like any other group, so the next fields land in it and EndGroup closes it.
  m_groupStack.AddTail(pGroup);
  return pGroup;
}

// --- Fields

CTavFormStaticView* CTavFormBuilder::AddStaticText(const Id& id, const CStrW& sText) {
  auto* p = new CTavFormStaticView(IdToClass(id).GetRawString());
  // A new view starts with a count of 0, and AddElement releases its own holders on return. This
  // one spans the whole function; the caller gets a plain pointer and no reference of its own.
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sText);
  p->NoImage();
  // The object is both view and value. It has no storage and does not listen for changes, because
  // the user can't edit it.
  AddElement(id, nullptr, p, p, nullptr, p->Element(), false);
  return p;
}
CTavFormStaticView* CTavFormBuilder::AddStaticText(const CStrW& sText) {
  return AddStaticText(GetUniqueId(), sText);
}

// The number is used twice: as the field's id, which gives 1 the class "TAVFORM_CLASS_1", and as
// the button's own id. BuildAndLoadForm later finds the closing buttons by that field id.
CTavFormButton* CTavFormBuilder::AddButton(int nId, const CStrW& sCaption, const CStrW& sHint) {
  const Id id(nId);
  auto* p = new CTavFormButton(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  p->ButtonId(nId);
  AddElement(id, nullptr, p, p, nullptr, p->Element(), false);
  return p;
}

// Follows the same steps as AddButton with a different control; again no storage and no change
// listener.
CTavFormButtonFrame* CTavFormBuilder::AddButtonWithImage(int nId, const CStrW& sCaption,
                                                         const CTavUIImage& image,
                                                         const CStrW& sHint) {
  const Id id(nId);
  auto* p = new CTavFormButtonFrame(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Image(image);
  p->Hint(sHint);
  p->ButtonId(nId);
  AddElement(id, nullptr, p, p, nullptr, p->Element(), false);
  return p;
}

// The text and target are fixed here; like static text, a link takes no part in loading or storing
// through a storage.
CTavFormLink* CTavFormBuilder::AddLink(const Id& id, const CStrW& sCaption, const CStrW& sHint,
                                       const CStrW& sUrl) {
  auto* p = new CTavFormLink(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  p->SetUrl(sUrl);
  p->NoImage();
  AddElement(id, nullptr, p, p, nullptr, p->Element(), false);
  return p;
}
CTavFormLink* CTavFormBuilder::AddLink(const CStrW& sCaption, const CStrW& sHint,
                                       const CStrW& sUrl) {
  return AddLink(GetUniqueId(), sCaption, sHint, sUrl);
}

// The overloads below differ only in the storage they make and the id they use, and end here.
// Storage and converter may be freshly created objects, as AddElement takes hold of them. The
// final true makes changes in the control reach the model's handler for this id.
CTavFormCheckBox* CTavFormBuilder::AddCheckBox(const Id& id, IStorage* pStorage,
                                               const CStrW& sCaption, const CStrW& sHint,
                                               IConverter* pConverter) {
  auto* p = new CTavFormCheckBox(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  AddElement(id, pStorage, p, p, pConverter, p->Element(), true);
  return p;
}
CTavFormCheckBox* CTavFormBuilder::AddCheckBox(const Id& id, bool* pValue, const CStrW& c,
                                               const CStrW& h, IConverter* pConverter) {
  return AddCheckBox(id, Var(pValue), c, h, pConverter);
}
CTavFormCheckBox* CTavFormBuilder::AddCheckBox(const Id& id, int* pValue, const CStrW& c,
                                               const CStrW& h, IConverter* pConverter) {
  return AddCheckBox(id, Var(pValue), c, h, pConverter);
}
// With a generated id the field has no style class, and the caller can't name it later except by
// reading the id back from the builder.
CTavFormCheckBox* CTavFormBuilder::AddCheckBox(bool* pValue, const CStrW& c, const CStrW& h,
                                               IConverter* pConverter) {
  return AddCheckBox(GetUniqueId(), Var(pValue), c, h, pConverter);
}
// Takes a value instead of a pointer: edits stay in the field's own storage and no variable of the
// caller changes.
CTavFormCheckBox* CTavFormBuilder::AddCheckBox(const Id& id, bool bValue, const CStrW& c,
                                               const CStrW& h) {
  return AddCheckBox(id, Simple(CTavUIVariant(bValue)), c, h, nullptr);
}

// Without a converter the edit box works on the stored value as it is; TrimString makes one that
// can be passed here.
CTavFormEditBox* CTavFormBuilder::AddEditBox(const Id& id, IStorage* pStorage,
                                             const CStrW& sCaption, const CStrW& sHint,
                                             IConverter* pConverter) {
  auto* p = new CTavFormEditBox(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  AddElement(id, pStorage, p, p, pConverter, p->Element(), true);
  return p;
}
CTavFormEditBox* CTavFormBuilder::AddEditBox(const Id& id, CStrW* pValue, const CStrW& c,
                                             const CStrW& h, IConverter* pConverter) {
  return AddEditBox(id, Var(pValue), c, h, pConverter);
}
CTavFormEditBox* CTavFormBuilder::AddEditBox(const Id& id, CStr* pValue, const CStrW& c,
                                             const CStrW& h, IConverter* pConverter) {
  return AddEditBox(id, Var(pValue), c, h, pConverter);
}
CTavFormEditBox* CTavFormBuilder::AddEditBox(CStrW* pValue, const CStrW& c, const CStrW& h,
                                             IConverter* pConverter) {
  return AddEditBox(GetUniqueId(), Var(pValue), c, h, pConverter);
}
// Copies the start text into a storage of its own, unlike the pointer overloads, which stay tied
// to the caller's string.
CTavFormEditBox* CTavFormBuilder::AddEditBox(const Id& id, const CStrW& sValue, const CStrW& c,
                                             const CStrW& h) {
  return AddEditBox(id, Simple(CTavUIVariant(sValue)), c, h, nullptr);
}

// Maps each option's value to its position, because the selectors work with an index while the
// storage keeps the value. Options 10, 20 and 30 become 0, 1 and 2. An empty list gives a
// converter without mappings. The result is new and unowned, so the caller has to pass it on or
// hold it.
IConverter* CTavFormBuilder::IndexConverter(const CTavFormValueOptions& options) {
  auto* p = new CTavFormValueMappingConverter;
  for (size_t i = 0; i < options.GetCount(); i++) {
    p->StorageToDisplayValue(options[i].m_value, CTavUIVariant(static_cast<int>(i)));
  }
  return p;
}

CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons(
    const Id& id, IStorage* pStorage, const CStrW& sCaption, bool bCaptionAsGroupBox,
    const CStrW& sHint, const CTavFormValueOptions& options, bool bVertical) {
  // The options go into the constructor, so a radio group is complete at once and needs no
  // InitFieldControl, unlike the list, drop-down and combo box fields.
  auto* p = new CTavFormRadioGroup(IdToClass(id).GetRawString(), options, bVertical);
  CRefCountingPtr<IView> spHold(p);
  // The caption is shown either as the frame's text or as the field's label, never as both.
  if (bCaptionAsGroupBox) {
    p->GroupText(sCaption);
  } else {
    p->Caption(sCaption);
  }
  p->Hint(sHint);
  // Remembered for BeginSelectorItemGroup. A second radio group with the same id would take over
  // this entry.
  m_radioGroups[id] = p;
  // The index converter is registered together with the field, so values can be converted as soon
  // as this returns.
  AddElement(id, pStorage, p, p, IndexConverter(options), p->Element(), true);
  return p;
}
// The typed overloads wrap the variable and fix the direction: the plain ones are vertical, the
// _Horiz ones horizontal.
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons(
    const Id& id, bool* pValue, const CStrW& c, bool bBox, const CStrW& h,
    const CTavFormValueOptionsBool& options) {
  return AddSelector_RadioButtons(id, Var(pValue), c, bBox, h, options, true);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons(
    const Id& id, int* pValue, const CStrW& c, bool bBox, const CStrW& h,
    const CTavFormValueOptionsInt& options) {
  return AddSelector_RadioButtons(id, Var(pValue), c, bBox, h, options, true);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons(
    const Id& id, CStrW* pValue, const CStrW& c, bool bBox, const CStrW& h,
    const CTavFormValueOptionsString& options) {
  return AddSelector_RadioButtons(id, Var(pValue), c, bBox, h, options, true);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons_Horiz(
    const Id& id, int* pValue, const CStrW& c, bool bBox, const CStrW& h,
    const CTavFormValueOptionsInt& options) {
  return AddSelector_RadioButtons(id, Var(pValue), c, bBox, h, options, false);
}

CTavFormListSelector* CTavFormBuilder::AddSelector_ListBox(const Id& id, IStorage* pStorage,
                                                           const CStrW& sCaption,
                                                           const CStrW& sHint) {
  auto* p = new CTavFormListSelector(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->GetSelector()->PropagateOnScrollChanged(false);
  p->Caption(sCaption);
  p->Hint(sHint);
  // Lets InitFieldControl find the control by its id, now or when the options become known later.
  m_listSelectors[id] = p;
  // No converter yet: it depends on the options and is set by InitFieldControl.
  AddElement(id, pStorage, p, p, nullptr, p->Element(), true);
  return p;
}
CTavFormListSelector* CTavFormBuilder::AddSelector_ListBox(const Id& id, IStorage* pStorage,
                                                           const CStrW& c, const CStrW& h,
                                                           const CTavFormValueOptions& options) {
  // The field has to exist first, since InitFieldControl looks it up by id and then replaces the
  // converter of the model's entry.
  CTavFormListSelector* p = AddSelector_ListBox(id, pStorage, c, h);
  InitFieldControl(id, options);
  return p;
}
// Leaves the options out; the caller supplies them through InitFieldControl.
CTavFormListSelector* CTavFormBuilder::AddSelector_ListBox(const Id& id, int* pValue,
                                                           const CStrW& c, const CStrW& h) {
  return AddSelector_ListBox(id, Var(pValue), c, h);
}
CTavFormListSelector* CTavFormBuilder::AddSelector_ListBox(
    const Id& id, CStrW* pValue, const CStrW& c, const CStrW& h,
    const CTavFormValueOptionsString& options) {
  return AddSelector_ListBox(id, Var(pValue), c, h, options);
}

CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, IStorage* pStorage,
                                                          const CStrW& sCaption,
                                                          const CStrW& sHint) {
  auto* p = new CTavFormSelect(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  // Each kind of option field has a map of its own, which InitFieldControl searches in turn.
  m_selects[id] = p;
  AddElement(id, pStorage, p, p, nullptr, p->Element(), true);
  return p;
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, IStorage* pStorage,
                                                          const CStrW& c, const CStrW& h,
                                                          const CTavFormValueOptions& options) {
  // Same order as for the list box: add the field, then fill in its options and converter.
  CTavFormSelect* p = AddSelector_DropDownList(id, pStorage, c, h);
  InitFieldControl(id, options);
  return p;
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, bool* pValue,
                                                          const CStrW& c, const CStrW& h,
                                                          const CTavFormValueOptionsBool& o) {
  return AddSelector_DropDownList(id, Var(pValue), c, h, o);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, int* pValue, const CStrW& c,
                                                          const CStrW& h,
                                                          const CTavFormValueOptionsInt& o) {
  return AddSelector_DropDownList(id, Var(pValue), c, h, o);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, CStrW* pValue,
                                                          const CStrW& c, const CStrW& h,
                                                          const CTavFormValueOptionsString& o) {
  return AddSelector_DropDownList(id, Var(pValue), c, h, o);
}
// Starts with the given value selected, provided it is among the options, and keeps the choice in
// the field's own storage.
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, int nValue, const CStrW& c,
                                                          const CStrW& h,
                                                          const CTavFormValueOptionsInt& o) {
  return AddSelector_DropDownList(id, Simple(CTavUIVariant(nValue)), c, h, o);
}

CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, IStorage* pStorage,
                                               const CStrW& sCaption, const CStrW& sHint) {
  auto* p = new CTavFormComboBox(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  // Entered before AddElement, though only InitFieldControl reads it.
  m_comboBoxes[id] = p;
  AddElement(id, pStorage, p, p, nullptr, p->Element(), true);
  return p;
}
// Combo box options are strings only, while drop-down lists also take bool and int options.
CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, IStorage* pStorage, const CStrW& c,
                                               const CStrW& h,
                                               const CTavFormValueOptionsString& options) {
  CTavFormComboBox* p = AddComboBox(id, pStorage, c, h);
  InitFieldControl(id, options);
  return p;
}
CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, CStrW* pValue, const CStrW& c,
                                               const CStrW& h,
                                               const CTavFormValueOptionsString& options) {
  return AddComboBox(id, Var(pValue), c, h, options);
}
CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, const CStrW& c, const CStrW& h) {
  // The cast picks the overload: a bare nullptr would fit the CStrW pointer version just as well.
  // The field then has a view and a value but no storage.
  return AddComboBox(id, static_cast<IStorage*>(nullptr), c, h);
}

// Not entered in a lookup map, so InitFieldControl does not find this kind of field and returns
// false for its id.
CTavFormListBox* CTavFormBuilder::AddListBox(const Id& id, IStorage* pStorage,
                                             const CStrW& sCaption, const CStrW& sHint) {
  auto* p = new CTavFormListBox(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  AddElement(id, pStorage, p, p, nullptr, p->Element(), true);
  return p;
}
CTavFormListBox* CTavFormBuilder::AddListBox(const Id& id, CStrW* pValue, const CStrW& c,
                                             const CStrW& h) {
  return AddListBox(id, Var(pValue), c, h);
}
CTavFormListBox* CTavFormBuilder::AddListBox(const Id& id, CStr* pValue, const CStrW& c,
                                             const CStrW& h) {
  return AddListBox(id, Var(pValue), c, h);
}
CTavFormListBox* CTavFormBuilder::AddListBox(const Id& id, const CStrW& sValue, const CStrW& c,
                                             const CStrW& h) {
  return AddListBox(id, Simple(CTavUIVariant(sValue)), c, h);
}
CTavFormListBox* CTavFormBuilder::AddListBox(const Id& id, const CStrW& c, const CStrW& h) {
  // Cast for the same reason as in AddComboBox: there are several pointer overloads.
  return AddListBox(id, static_cast<IStorage*>(nullptr), c, h);
}

CTavFormNumericalEditWithSpin* CTavFormBuilder::AddNumericalEditWithSpin(const Id& id,
                                                                         IStorage* pStorage,
                                                                         const CStrW& sCaption,
                                                                         const CStrW& sHint,
                                                                         int nMin, int nMax) {
  // The limits are handed over on construction, ahead of any value that is loaded into the
  // control.
  auto* p = new CTavFormNumericalEditWithSpin(IdToClass(id).GetRawString(), nMin, nMax);
  CRefCountingPtr<IView> spHold(p);
  p->Caption(sCaption);
  p->Hint(sHint);
  AddElement(id, pStorage, p, p, nullptr, p->Element(), true);
  return p;
}
CTavFormNumericalEditWithSpin* CTavFormBuilder::AddNumericalEditWithSpin(const Id& id, int* pValue,
                                                                         const CStrW& c,
                                                                         const CStrW& h, int nMin,
                                                                         int nMax) {
  return AddNumericalEditWithSpin(id, Var(pValue), c, h, nMin, nMax);
}
CTavFormNumericalEditWithSpin* CTavFormBuilder::AddNumericalEditWithSpin(const Id& id, int nValue,
                                                                         const CStrW& c,
                                                                         const CStrW& h, int nMin,
                                                                         int nMax) {
  return AddNumericalEditWithSpin(id, Simple(CTavUIVariant(nValue)), c, h, nMin, nMax);
}

// Display only: there is no storage behind it and no change listener.
CTavFormPicture* CTavFormBuilder::AddPicture(const Id& id, const CTavUIImage& image) {
  auto* p = new CTavFormPicture(IdToClass(id).GetRawString());
  CRefCountingPtr<IView> spHold(p);
  p->Image(image);
  AddElement(id, nullptr, p, p, nullptr, p->Element(), false);
  return p;
}

// Places a whole form as one field of this one. The nested builder should be complete by now,
// because its element tree is taken here; if it is empty, the root is null.
CTavFormFormElement* CTavFormBuilder::AddForm(const Id& id, CTavFormBuilder* pNested,
                                              IStorage* pStorage, IConverter* pConverter) {
  // Collects the nested rules in this builder's sheet for nested forms, without the defaults,
  // which the outermost Build adds once. With several levels the rules move up one level at each
  // AddForm.
  ITavUIElement* pRoot = pNested->Build(&m_nestedFormsStyleSheet, false);
  // The nested fields stay in their own model. The storage and converter given for the whole form
  // go to the wrapper, not to the outer model.
  auto* p = new CTavFormFormElement(IdToClass(id).GetRawString(), pNested->GetForm(), pStorage,
                                    pConverter, pRoot);
  CRefCountingPtr<IView> spHold(p);
  // The wrapper acts as storage, view and value at once, so the outer model deals with the nested
  // form like any single field.
  AddElement(id, p, p, p, nullptr, p->Element(), true);
  return p;
}
CTavFormFormElement* CTavFormBuilder::AddForm(CTavFormBuilder* pNested) {
  // A nested form without a storage of its own; only its fields carry values.
  return AddForm(GetUniqueId(), pNested, static_cast<IStorage*>(nullptr), nullptr);
}
CTavFormFormElement* CTavFormBuilder::AddForm(const Id& id, CTavFormBuilder* pNested) {
  return AddForm(id, pNested, static_cast<IStorage*>(nullptr), nullptr);
}
CTavFormFormElement* CTavFormBuilder::AddForm(const Id& id, CTavFormBuilder* pNested, bool* pValue,
                                              IConverter* pConverter) {
  return AddForm(id, pNested, Var(pValue), pConverter);
}

// --- The remaining wrappers of the families

CTavFormCheckBox* CTavFormBuilder::AddCheckBox(int* p, const CStrW& c, const CStrW& h,
                                               IConverter* pConv) {
  return AddCheckBox(GetUniqueId(), Var(p), c, h, pConv);
}
CTavFormEditBox* CTavFormBuilder::AddEditBox(CStr* p, const CStrW& c, const CStrW& h,
                                             IConverter* pConv) {
  return AddEditBox(GetUniqueId(), Var(p), c, h, pConv);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons(const Id& id, IStorage* pStorage,
                                                              const CStrW& c, bool bBox,
                                                              const CStrW& h,
                                                              const CTavFormValueOptions& o) {
  // Leaving out the direction means vertical.
  return AddSelector_RadioButtons(id, pStorage, c, bBox, h, o, true);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons(bool* p, const CStrW& c, bool bBox,
                                                              const CStrW& h,
                                                              const CTavFormValueOptionsBool& o) {
  return AddSelector_RadioButtons(GetUniqueId(), Var(p), c, bBox, h, o, true);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons(const Id& id, CStr* p, const CStrW& c,
                                                              bool bBox, const CStrW& h,
                                                              const CTavFormValueOptionsString& o) {
  return AddSelector_RadioButtons(id, Var(p), c, bBox, h, o, true);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons_Horiz(const Id& id,
                                                                    IStorage* pStorage,
                                                                    const CStrW& c, bool bBox,
                                                                    const CStrW& h,
                                                                    const CTavFormValueOptions& o) {
  return AddSelector_RadioButtons(id, pStorage, c, bBox, h, o, false);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons_Horiz(
    const Id& id, bool* p, const CStrW& c, bool bBox, const CStrW& h,
    const CTavFormValueOptionsBool& o) {
  return AddSelector_RadioButtons(id, Var(p), c, bBox, h, o, false);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons_Horiz(
    bool* p, const CStrW& c, bool bBox, const CStrW& h, const CTavFormValueOptionsBool& o) {
  return AddSelector_RadioButtons(GetUniqueId(), Var(p), c, bBox, h, o, false);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons_Horiz(
    const Id& id, CStrW* p, const CStrW& c, bool bBox, const CStrW& h,
    const CTavFormValueOptionsString& o) {
  return AddSelector_RadioButtons(id, Var(p), c, bBox, h, o, false);
}
CTavFormRadioGroup* CTavFormBuilder::AddSelector_RadioButtons_Horiz(
    const Id& id, CStr* p, const CStrW& c, bool bBox, const CStrW& h,
    const CTavFormValueOptionsString& o) {
  return AddSelector_RadioButtons(id, Var(p), c, bBox, h, o, false);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, const CStrW& sValue,
                                                          const CStrW& c, const CStrW& h,
                                                          const CTavFormValueOptionsString& o) {
  // The start value is copied into a storage, so the chosen option is not written to a variable of
  // the caller.
  return AddSelector_DropDownList(id, Simple(CTavUIVariant(sValue)), c, h, o);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(bool* p, const CStrW& c, const CStrW& h,
                                                          const CTavFormValueOptionsBool& o) {
  return AddSelector_DropDownList(GetUniqueId(), Var(p), c, h, o);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(int* p, const CStrW& c, const CStrW& h,
                                                          const CTavFormValueOptionsInt& o) {
  return AddSelector_DropDownList(GetUniqueId(), Var(p), c, h, o);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(CStrW* p, const CStrW& c, const CStrW& h,
                                                          const CTavFormValueOptionsString& o) {
  return AddSelector_DropDownList(GetUniqueId(), Var(p), c, h, o);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, bool* p, const CStrW& c,
                                                          const CStrW& h) {
  // No options and no converter yet; InitFieldControl has to follow before values map to entries.
  return AddSelector_DropDownList(id, Var(p), c, h);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, int* p, const CStrW& c,
                                                          const CStrW& h) {
  return AddSelector_DropDownList(id, Var(p), c, h);
}
CTavFormSelect* CTavFormBuilder::AddSelector_DropDownList(const Id& id, CStrW* p, const CStrW& c,
                                                          const CStrW& h) {
  return AddSelector_DropDownList(id, Var(p), c, h);
}
CTavFormComboBox* CTavFormBuilder::AddComboBox(CStrW* p, const CStrW& c, const CStrW& h,
                                               const CTavFormValueOptionsString& o) {
  return AddComboBox(GetUniqueId(), Var(p), c, h, o);
}
CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, CStrW* p, const CStrW& c,
                                               const CStrW& h) {
  return AddComboBox(id, Var(p), c, h);
}
CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, const CStrW& c, const CStrW& h,
                                               const CTavFormValueOptionsString& o) {
  // The options are known but no storage is given; the cast again selects the storage overload.
  return AddComboBox(id, static_cast<IStorage*>(nullptr), c, h, o);
}
CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, const CStrW& sValue, const CStrW& c,
                                               const CStrW& h) {
  // Here the second argument is the start value and the third the caption, while the overload
  // above takes the caption second. The type of the last argument tells them apart.
  return AddComboBox(id, Simple(CTavUIVariant(sValue)), c, h);
}
CTavFormComboBox* CTavFormBuilder::AddComboBox(const Id& id, const CStrW& sValue, const CStrW& c,
                                               const CStrW& h,
                                               const CTavFormValueOptionsString& o) {
  return AddComboBox(id, Simple(CTavUIVariant(sValue)), c, h, o);
}
CTavFormListBox* CTavFormBuilder::AddListBox(CStrW* p, const CStrW& c, const CStrW& h) {
  return AddListBox(GetUniqueId(), Var(p), c, h);
}
CTavFormListBox* CTavFormBuilder::AddListBox(CStr* p, const CStrW& c, const CStrW& h) {
  return AddListBox(GetUniqueId(), Var(p), c, h);
}
CTavFormNumericalEditWithSpin* CTavFormBuilder::AddNumericalEditWithSpin(int* p, const CStrW& c,
                                                                         const CStrW& h, int nMin,
                                                                         int nMax) {
  return AddNumericalEditWithSpin(GetUniqueId(), Var(p), c, h, nMin, nMax);
}
CTavFormFormElement* CTavFormBuilder::AddForm(const Id& id, CTavFormBuilder* pNested, int* p,
                                              IConverter* pConv) {
  return AddForm(id, pNested, Var(p), pConv);
}
CTavFormFormElement* CTavFormBuilder::AddForm(const Id& id, CTavFormBuilder* pNested, CStrW* p,
                                              IConverter* pConv) {
  return AddForm(id, pNested, Var(p), pConv);
}

// --- Converters, option fields

IConverter* CTavFormBuilder::InvertBool() {
  // Both directions are entered, so a stored true is shown as false and a stored false as true.
  // This suits a check box whose caption states the opposite of the variable.
  auto* p = new CTavFormValueMappingConverter;
  p->StorageToDisplayValue(CTavUIVariant(true), CTavUIVariant(false));
  p->StorageToDisplayValue(CTavUIVariant(false), CTavUIVariant(true));
  return p;
}

// Returns a new object without an owner, meant to be passed straight to a field function.
IConverter* CTavFormBuilder::TrimString() { return new CTavFormStringTrimmerConverter; }

// Supplies the options of a field added without them. Returns false when the id belongs to no list
// selector, drop-down list or combo box of this builder.
bool CTavFormBuilder::InitFieldControl(const Id& id, const CTavFormValueOptions& options) {
  CTavFormListSelector* pList = nullptr;
  CTavFormSelect* pSelect = nullptr;
  CTavFormComboBox* pCombo = nullptr;
  if (m_listSelectors.Lookup(id, pList)) {
    pList->Init(options);
  } else if (m_selects.Lookup(id, pSelect)) {
    pSelect->Init(options);
  } else if (m_comboBoxes.Lookup(id, pCombo)) {
    pCombo->Init(options);
  } else {
    return false;
  }
  // The converter must come from the same options as the control, or an index would stand for a
  // different value than the entry shown. Without a form the control is filled but the result is
  // false.
  return SetConverterToField(id, options);
}

bool CTavFormBuilder::SetConverterToField(const Id& id, const CTavFormValueOptions& options) {
  IConverter* p = IndexConverter(options);
  if (!HasForm()) {
    // The converter has no owner yet; taking and dropping a reference deletes it, where a plain
    // return would leak it.
    CRefCountingPtr<IConverter> spDrop(p);
    return false;
  }
  return m_form->SetConverter(id, p);
}

// --- Build

ITavUIElement* CTavFormBuilder::Build(CTavUIStyleSheet* pSheet, bool bWithDefaults) {
  // Nothing was ever added: the sheet stays untouched and the caller gets no root.
  if (m_groupStack.IsEmpty()) return nullptr;
  s_listSelectorBackgroundColor = CStrW(u"list_selector_background") + u"_color";
  s_listSelectorHilitedItemBackgroundColor =
      CStrW(u"list_selector_highlited_item_background") + u"_color";
  // The defaults go first, then the rules of nested forms, then this form's own, which thus stand
  // last in the sheet. Each call appends again, so building twice into one sheet doubles the
  // rules.
  if (bWithDefaults) AppendDefaultStyleSheet(pSheet);
  pSheet->Append(m_nestedFormsStyleSheet);
  pSheet->Append(m_formStyleSheet);
  // The head is the root group even when inner groups were left open; the tail would be just the
  // innermost one.
  return m_groupStack.GetHead()->Element();
}

// --- The form dialog

CTavFormDialog::CTavFormDialog() : CTavUIDialog(nullptr, 0x82C80000u, 0) {
  // The tree is built only when a window is about to be created, not here, so fields can still be
  // added after construction.
  m_onBeforeWindowCreate.AddListener(CRefCountingPtr<ITavUIDialogListener>(
      new CTavSimpleEventHandlerT<CTavFormDialog>(this, &CTavFormDialog::BuildAndLoadForm)));
  // Dialog commands reach CloseForm this way, which writes the values back.
  m_onDialogCommand.AddListener(CRefCountingPtr<ITavUIDialogCommandListener>(
      new CTav1ArgEventHandlerT<CTavFormDialog, CTavUIEvent*>(this, &CTavFormDialog::CloseForm)));
}

CTavFormDialog::~CTavFormDialog() {
  // Both handlers keep a plain pointer to this object, so they are removed before it is gone.
  m_onBeforeWindowCreate.RemoveAll();
  m_onDialogCommand.RemoveAll();
}

bool CTavFormDialog::BuildAndLoadForm() {
  // A second window for the same dialog keeps the tree already in place
  // (building again would add the same elements a second time) and loads
  // the values afresh.
  if (!m_bBuilt) {
    // A dialog without any fields has no root; it still opens, just without form content.
    if (ITavUIElement* pRoot = Build(CTavUIDialogBase::StyleSheet(), true)) {
      content()->Layout().Add(pRoot)->Flexy()->EndLayout();
    }
    for (size_t i = 0; i < GetFieldOrder().GetCount(); i++) {
      const CTavUIVariant id = GetFieldOrder()[i];
      // The same two ids that CloseForm commits for. Other buttons need no check, since they don't
      // store anything.
      if (!id.IsInt() || (id.GetInt() != 1 && id.GetInt() != 6)) continue;
      const CFormElement* pField = GetFormElement(id);
      // The cast to the plain view pointer is needed for dynamic_cast. A field that uses one of
      // these ids but is not such a button gives null and is skipped.
      auto* pButton = pField ? dynamic_cast<CTavFormButton*>(
                                   static_cast<CTavFormViewModel::IView*>(pField->m_view))
                             : nullptr;
      if (pButton == nullptr) continue;
      // Ahead of the button's own closing: a refused check keeps the window.
      pButton->GetButton()->OnClick(this, &CTavFormDialog::CheckBeforeClose);
    }
    // Also keeps CheckBeforeClose from being attached to the buttons a second time.
    m_bBuilt = true;
  }
  CStr sErr;
  // Comes after the building, because the fields must exist before values can be loaded into them.
  Load(sErr);
  return false;
}

void CTavFormDialog::OnFieldChanged(const CTavUIVariant& id) {
  CTavForm::OnFieldChanged(id);
  // The base class goes first so that its updates count towards the new size. Loading happens
  // before the window exists, hence the test.
  if (IsWindow()) AdjustWindowPos(51);  // width and height may grow, neither shrinks
}

// Returns true to stop the click and keep the dialog open, false to let the button close it.
bool CTavFormDialog::CheckBeforeClose() {
  CStr sErr;
  // All values are acceptable. Nothing is committed here; CloseForm does that once the command
  // arrives.
  if (PrepareStore(sErr)) return false;
  m_sLastError = sErr;
  const CFormElement* pField = GetFormElement(GetFailedFieldId());
  if (pField != nullptr && pField->m_view) {
    // A field whose view is of another kind can't show the message; the text is then found in
    // m_sLastError only.
    if (auto* pView = dynamic_cast<CTavFormViewBase*>(
            static_cast<CTavFormViewModel::IView*>(pField->m_view))) {
      // The message is UTF-8, while the views take UTF-16.
      pView->ShowError(GfUtf8ToUnicode(sErr));
      pView->Focus();
    }
  }
  if (IsWindow()) AdjustWindowPos(51);  // room for the error text
  return true;
}

bool CTavFormDialog::CloseForm(CTavUIEvent* pEvent) {
  // Every path returns false, so this listener never claims the command for itself.
  if (pEvent == nullptr || pEvent->m_nEventCode != 8) return false;
  // Closing with any other command leaves the storages as they were.
  if (pEvent->m_nCommandId != 1 && pEvent->m_nCommandId != 6) return false;
  bool bChanged = false;
  CStr sErr;
  // The outcome is kept for whoever opened the dialog. Look at m_bLastCommit first: m_sLastError
  // changes only on failure and may still hold the text of an earlier refused check.
  m_bLastCommit = Commit(bChanged, sErr);
  if (!m_bLastCommit) m_sLastError = sErr;
  return false;
}

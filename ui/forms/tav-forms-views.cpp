// tav-forms-views.cpp: the field views (tav-forms-views.h).
#include "ui/forms/tav-forms-views.h"

#include <cmath>

#include "platform/zm-open-file.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-layout-builder.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// The markers travel in the same CTavUIVariant as ordinary display values, and the nested form at
// the end recognises them with IsIdentical. Passing this one to CTavFormFormElement::Set asks for
// defaults instead of a value, so its text must stay the same wherever it is compared.
const char16_t* const kTavFormDefaultMarker = u"default {29FB6760-992A-478c-BF0D-4D79E114691F}";
// CTavFormFormElement::Get hands this out when the nested model has no display value. PrepareStore
// and Store then see it come back and leave the element's own storage alone.
const char16_t* const kTavFormGetMarker = u"get {29FB6760-992A-478c-BF0D-4D79E114691F}";

namespace {

// The cast keeps the Qt part of the image: copying a CTavUIQtImage through the base reference
// alone would slice it down to a CTavUIImage. The result is a new object, separate from the
// caller's image.
CTavUIImage* CopyImage(const CTavUIImage& image) {
  if (const auto* pQt = dynamic_cast<const CTavUIQtImage*>(&image)) return new CTavUIQtImage(*pQt);
  return new CTavUIImage(image);
}

// The error colour of a field's caption: an opaque red (bytes R, G, B, A).
const unsigned kErrorColor = 0xFF2020C8u;

}  // namespace

// --- The view base

CTavFormViewBase::~CTavFormViewBase() {
  // This tests the pointer instead of calling Element(), because creating the element here would
  // need GetViewElement from a derived class that is already destroyed.
  if (m_spElement) m_spElement->DetachAllEventListeners(ITavUIElement::enEvent_Change);
}

void CTavFormViewBase::Detach(ITavUIElement* pElement, std::initializer_list<int> codes) {
  if (pElement == nullptr) return;
  for (int nCode : codes) pElement->DetachAllEventListeners(nCode);
}

// The element is built on demand, so the first call from SetClass, SetHint, FireOnChanged or
// ShowError also creates it.
ITavUIElement* CTavFormViewBase::Element() {
  EnsureElement();
  return m_spElement;
}

// Creation waits for first use because GetViewElement belongs to the derived class and returns
// controls made in that class's constructor. Later calls return at once, so GetViewElement is
// called and the initial classes are set a single time.
void CTavFormViewBase::EnsureElement() {
  if (m_spElement) return;
  m_spElement = GetViewElement();
  for (const CStr& s : m_initialClasses) {
    if (!s.IsEmpty()) m_spElement->SetClass(s.GetRawString());
  }
}

// The class is only recorded here and read when EnsureElement builds the element. Once the element
// exists, use SetClass instead. A null class is stored as an empty string, which EnsureElement
// skips.
void CTavFormViewBase::SetInitialFormElementClass(const char* pszClass) {
  m_initialClasses.emplace_back(pszClass ? pszClass : "");
}

void CTavFormViewBase::SetClass(const char* pszClass) {
  if (pszClass == nullptr || *pszClass == 0) return;
  Element()->SetClass(pszClass);
}

void CTavFormViewBase::SetHint(const CStrW& sHint) { Element()->SetTooltipText(sHint); }

// The old error is cleared before the event goes out, so a listener that validates the new value
// can call ShowError and have its message stay. Clearing afterwards would wipe that message.
void CTavFormViewBase::FireOnChanged() {
  ClearError();
  CTavUIEvent event(ITavUIElement::enEvent_Change, true, 0, 0, false);
  Element()->FireEvent(&event);
}

void CTavFormViewBase::ShowError(const CStrW& sError) {
  CTavUIGenericTextElement* pCaption = CaptionControl();
  // The caption is saved only while no error is showing. With the caption "Name" and the errors
  // "empty" and then "too long", the saved text stays "Name" and the result is "Name: too long",
  // not "Name: empty: too long".
  if (m_sError.IsEmpty() && pCaption != nullptr) m_sCaptionBeforeError = pCaption->GetText();
  m_sError = sError;
  Element()->SetTooltipText(sError);
  CTavUIStyleSelector add(10);
  add.AddTail(CStr("TAVFORM_FIELD_ERROR"));
  Element()->ReplaceClasses(&add, nullptr);
  if (pCaption != nullptr) {
    CStrW sText = m_sCaptionBeforeError;
    // The separator is added only after a caption; a field without one shows the bare error.
    if (!sText.IsEmpty()) sText += u": ";
    sText += sError;
    pCaption->SetText(sText.GetRawString());
    // A caption made by MakeCaptionStatic stays hidden while its text is empty, so it has to be
    // shown here for the error to be seen.
    pCaption->SetVisible(true);
    pCaption->SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(kErrorColor));
  }
}

void CTavFormViewBase::ClearError() {
  // FireOnChanged calls this for each change, so without an error the tooltip, the classes and the
  // caption must stay untouched.
  if (m_sError.IsEmpty()) return;
  m_sError.Empty();
  Element()->SetTooltipText(CStrW());
  CTavUIStyleSelector remove(10);
  remove.AddTail(CStr("TAVFORM_FIELD_ERROR"));
  Element()->ReplaceClasses(nullptr, &remove);
  if (CTavUIGenericTextElement* pCaption = CaptionControl()) {
    pCaption->SetText(m_sCaptionBeforeError.GetRawString());
    // A caption that was empty before the error goes back to being hidden.
    pCaption->SetVisible(!m_sCaptionBeforeError.IsEmpty());
    pCaption->SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant());
  }
}

// Two parts are joined in a new table pane, which is also reported through ppPane. A single part
// is returned as it is, and *ppPane stays null. Either way the result carries TAVFORM_FIELD, so a
// lone part has both its role class and the field class.
ITavUIElement* CTavFormViewBase::ViewElement(ITavUIElement* pCaption, ITavUIElement* pInput,
                                             CTavUITablePane** ppPane) {
  if (ppPane) *ppPane = nullptr;
  if (pCaption) pCaption->SetClass("TAVFORM_FIELD_CAPTION");
  if (pInput) pInput->SetClass("TAVFORM_FIELD_INPUT");
  ITavUIElement* pResult = nullptr;
  if (pCaption && pInput) {
    auto* pPane = new CTavUITablePane();
    pPane->Layout().Add(pCaption)->Add(pInput)->EndLayout();
    if (ppPane) *ppPane = pPane;
    pResult = pPane;
  } else {
    pResult = pCaption ? pCaption : pInput;
  }
  // At least one part is required; with neither, the assertion fires and null is returned.
  TAV_ASSERT_EX(pResult != nullptr, 0, "FALSE", 1);
  if (pResult) pResult->SetClass("TAVFORM_FIELD");
  return pResult;
}

// --- Counted view and its settings

CTavFormView::CTavFormView(const char* pszKindClass, const char* pszFieldClass) {
  SetInitialFormElementClass(pszKindClass);
  SetInitialFormElementClass(pszFieldClass);
}

// The default ignores the value, for views that display nothing settable.
void CTavFormView::Set(const CTavUIVariant&) {}

// The static starts hidden because it has no text yet; Caption or ShowError makes it visible.
void CTavFormView::MakeCaptionStatic() {
  m_spCaption = new CTavUIStatic(u"");
  m_spCaption->SetVisible(false);
}

// The caption may be the control itself, as in CTavFormButton and CTavFormCheckBox. There an empty
// text hides the whole control, not just a label.
CTavFormView* CTavFormView::Caption(const CStrW& sText) {
  if (m_spCaption) {
    m_spCaption->SetText(sText.GetRawString());
    m_spCaption->SetVisible(!sText.IsEmpty());
  }
  return this;
}

// The view passes on its own copy, so the caller's image need not outlive the call. Views without
// a picture ignore the request.
CTavFormView* CTavFormView::Image(const CTavUIImage& image) {
  if (m_spPicture) {
    m_spPicture->SetImage(CopyImage(image));
    m_spPicture->SetVisible(true);
  }
  return this;
}

CTavFormView* CTavFormView::NoImage() {
  if (m_spPicture) m_spPicture->SetVisible(false);
  return this;
}

// The derived class names the element that holds the value through GetValueElement. If it gives
// none, the value becomes an empty variant after the assertion, so the caller never keeps a stale
// one.
void CTavFormFieldOneElementBase::Get(CTavUIVariant& value) {
  ITavUIElement* p = GetValueElement();
  TAV_ASSERT_EX(p != nullptr, 0, "FALSE", 0);
  value = p ? p->GetValue() : CTavUIVariant();
}

void CTavFormFieldOneElementBase::Set(const CTavUIVariant& value) {
  ITavUIElement* p = GetValueElement();
  TAV_ASSERT_EX(p != nullptr, 0, "FALSE", 0);
  if (p) p->SetValue(value);
}

// --- Group

CTavFormGroupView::CTavFormGroupView(const char* pszClass, bool bVertical, bool bScrollable)
    : CTavFormView(bVertical ? "TAVFORM_VGROUP" : "TAVFORM_HGROUP", pszClass),
      m_bVertical(bVertical),
      m_bScrollable(bScrollable) {
  // Just one of the two panes is created, and m_bScrollable tells which. Code that touches a pane
  // must branch on that flag, as GetViewElement, Layout and GroupBorder do, or it will use the
  // pane that was never made.
  if (bScrollable) {
    m_spScrollPane = new CTavUITablePaneWnd();
    m_spScrollPane->SetClass("TAVFORM_GROUP_SCROLLABLE");
    m_spScrollPane->PropagateOnScrollChanged(false);
  } else {
    m_spPane = new CTavUITablePane();
  }
}

ITavUIElement* CTavFormGroupView::GetViewElement() {
  if (m_bScrollable) return m_spScrollPane;
  return m_spPane;
}

CTavUITableLayoutBuilder& CTavFormGroupView::Layout() {
  return m_bScrollable ? m_spScrollPane->Layout() : m_spPane->Layout();
}

// The layout is ended after each item, so the group is complete between calls and callers need no
// closing step. A vertical group gives each item its own row; a horizontal one keeps adding to the
// same row.
void CTavFormGroupView::AddItem(ITavUIElement* pElement) {
  EnsureElement();
  if (m_bVertical) {
    Layout().AddRow(pElement);
  } else {
    Layout().Add(pElement);
  }
  Layout().EndLayout();
}

void CTavFormGroupView::GroupBorder(const CStrW& sText) {
  if (m_bScrollable) {
    m_spScrollPane->SetGroupBorder(sText);
  } else {
    m_spPane->SetGroupBorder(sText);
  }
}

CTavFormGroupView* CTavFormGroupView::GroupText(const CStrW& sText) {
  GroupBorder(sText);
  SetClass("TAVFORM_GROUP_BOX");
  return this;
}

// --- Static, link, button, frame, picture

CTavFormStaticView::CTavFormStaticView(const char* pszClass)
    : CTavFormStaticView("TAVFORM_STATIC", pszClass) {}

// The kind class is a parameter so that CTavFormLink can reuse this picture and caption layout
// under its own class.
CTavFormStaticView::CTavFormStaticView(const char* pszKind, const char* pszClass)
    : CTavFormView(pszKind, pszClass) {
  MakeCaptionStatic();
  m_spPicture = new CTavUIPicture();
  m_spPane = new CTavUITablePane();
  m_spPane->Layout().Add(m_spPicture)->CenterVert()->Add(m_spCaption)->FlexyWidth()->EndLayout();
}

// The pane goes in as the lone part, so ViewElement returns it without wrapping it in another
// pane.
ITavUIElement* CTavFormStaticView::GetViewElement() { return ViewElement(m_spPane, nullptr); }

CTavFormLink::CTavFormLink(const char* pszClass) : CTavFormStaticView("TAVFORM_LINK", pszClass) {
  m_spPane->Cursor(CTavUIQtImage::CursorHand());
  // The handler sits on the pane that holds both the picture and the caption, rather than on the
  // text alone.
  m_spPane->OnClick(this, &CTavFormLink::OnGoToUrl);
}

// A failure is kept in m_sOpenError, not reported through the result, which is false in every
// case. An empty URL returns before the previous error is cleared.
bool CTavFormLink::OnGoToUrl() {
  if (m_sUrl.IsEmpty()) return false;
  TavTermErr err;
  m_sOpenError.Empty();
  // The order of the operands matters: the open call runs first and may fill m_sOpenError, and
  // only a failure that left it empty gets the general text.
  if (!ZmOpenUrl(GfUnicodeToUtf8(m_sUrl), err, m_sOpenError) && m_sOpenError.IsEmpty()) {
    m_sOpenError = "the link did not open";
  }
  return false;
}

CTavFormButton::CTavFormButton(const char* pszClass) : CTavFormView("TAVFORM_BUTTON", pszClass) {
  m_spButton = new CTavUIButton(u"");
  // The button serves as its own caption, so Caption and ShowError change its label.
  m_spCaption = m_spButton.operator CTavUIButton*();
}

CTavFormButton* CTavFormButton::ButtonId(int nId) {
  m_spButton->ID(nId);
  return this;
}

CTavFormButtonFrame::CTavFormButtonFrame(const char* pszClass)
    : CTavFormView("TAVFORM_BUTTON", pszClass) {
  MakeCaptionStatic();
  m_spPicture = new CTavUIPicture();
  m_spPane = new CTavUITablePane();
  m_spPane->Layout().Add(m_spPicture)->Add(m_spCaption)->EndLayout();
  m_spFrame = new CTavUIButtonFrame(m_spPane);
}

// The frame and the pane inside it get the same id and the same closing value; keep the two pairs
// equal when changing either.
CTavFormButtonFrame* CTavFormButtonFrame::ButtonId(int nId) {
  m_spFrame->ID(nId);
  m_spFrame->ClosesWindow(-1);
  m_spPane->SetID(nId);
  m_spPane->SetClosesWindow(-1);
  return this;
}

CTavFormPicture::CTavFormPicture(const char* pszClass) : CTavFormView("TAVFORM_PICTURE", pszClass) {
  MakeCaptionStatic();
  m_spPicture = new CTavUIPicture();
}

ITavUIElement* CTavFormPicture::GetViewElement() { return ViewElement(m_spPicture, nullptr); }

// --- Check box, edit, numeric edit

CTavFormCheckBox::CTavFormCheckBox(const char* pszClass)
    : CTavFormFieldOneElementBase("TAVFORM_CHECKBOX", pszClass) {
  // The cast gives the null pointer the type of a char16_t text, which settles the choice of
  // constructor.
  m_spCheck = new CTavUICheckBox(static_cast<const char16_t*>(nullptr));
  m_spCheck->OnClick(this, &CTavFormCheckBox::OnClick);
  // The check box is its own caption, so its label is also where an error text appears.
  m_spCaption = m_spCheck.operator CTavUICheckBox*();
}

bool CTavFormCheckBox::OnClick() {
  FireOnChanged();
  return false;
}

CTavFormEditBox::CTavFormEditBox(const char* pszClass)
    : CTavFormFieldOneElementBase("TAVFORM_EDITBOX", pszClass) {
  MakeCaptionStatic();
  m_spEdit = new CTavUIEdit();
  // Focus clears the changed flag, typing sets it and blur reports it. Typing "abc" between focus
  // and blur thus gives one FireOnChanged instead of three, and passing through the field without
  // typing gives none.
  m_spEdit->OnFocus(this, &CTavFormEditBox::OnFocus)
      ->OnBlur(this, &CTavFormEditBox::OnBlur)
      ->OnChange(this, &CTavFormEditBox::OnChange);
}

bool CTavFormEditBox::OnFocus() {
  m_bChanged = false;
  return false;
}

bool CTavFormEditBox::OnChange() {
  m_bChanged = true;
  return true;
}

bool CTavFormEditBox::OnBlur() {
  if (m_bChanged) FireOnChanged();
  return false;
}

// The edit starts at nMin, and its width follows nMax: for 250, log10 is about 2.4, so floor gives
// 2 and the width is 3 characters.
CTavFormNumericalEditWithSpin::CTavFormNumericalEditWithSpin(const char* pszClass, int nMin,
                                                             int nMax)
    : CTavFormFieldOneElementBase("TAVFORM_NUMEDITWITHSPIN", pszClass), m_nMin(nMin), m_nMax(nMax) {
  MakeCaptionStatic();
  m_spEdit = new CTavUIEdit();
  m_spEdit->SetClass("TAVFORM_NUMEDITWITHSPIN_EDIT");
  m_spEdit->Text(CStrW().Format(u"%d", nMin).GetRawString());
  m_spEdit->Number();
  // The decimal digits of a positive maximum; one for the others.
  m_spEdit->WidthChars(nMax > 0 ? static_cast<int>(std::floor(std::log10(nMax))) + 1 : 1);
  m_spSpin = new CTavUISpin();
  m_spSpin->SetClass("TAVFORM_NUMEDITWITHSPIN_SPIN");
  m_spSpin->Range(nMin, nMax);
  m_spPane = new CTavUITablePane();
  m_spPane->Layout().Add(m_spEdit)->Add(m_spSpin)->EndLayout();
  m_spSpin->SetBuddy(CRefCountingPtr<ITavUIElement>(m_spEdit.operator CTavUIEdit*()));
  m_spEdit->OnChange(this, &CTavFormNumericalEditWithSpin::OnChange)
      ->OnBlur(this, &CTavFormNumericalEditWithSpin::OnBlur);
  // This shared cell holds the view's address for the stepper's callback. The destructor sets it
  // to null, and the callback, which owns a copy of the pointer to the cell, can still test it
  // after the view is gone.
  m_spSelf = std::make_shared<CTavFormNumericalEditWithSpin*>(this);
  // The stepper is not taken here; OnSpinEvent fetches it when the spin reports that it is
  // initialized.
  m_spSpin->OnEvent(this, &CTavFormNumericalEditWithSpin::OnSpinEvent);
}

CTavFormNumericalEditWithSpin::~CTavFormNumericalEditWithSpin() {
  *m_spSelf = nullptr;
  Detach(m_spEdit, {ITavUIElement::enEvent_Blur, ITavUIElement::enEvent_Change});
  // This handler points at the view, as do those just detached from the edit, so it must go before
  // the view does. The stepper's callback needs no such step because of the null cell.
  m_spSpin->m_OnEvent.RemoveAll();
}

bool CTavFormNumericalEditWithSpin::OnSpinEvent(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nEventCode != ITavUIElement::enEvent_Initialized) return false;
  TavStepper* pStepper = m_spSpin->Stepper();
  if (pStepper == nullptr) return false;
  // The callback captures this copy and not the view itself, since the stepper may live longer
  // than the view. Using the stepper as the context object ends the connection when the stepper is
  // destroyed.
  std::shared_ptr<CTavFormNumericalEditWithSpin*> spSelf = m_spSelf;
  // After the spin's own connection (made with its views), which has
  // written the new number into the edit.
  QObject::connect(pStepper, &TavStepper::stepped, pStepper, [spSelf] {
    if (*spSelf != nullptr) (*spSelf)->FireOnChanged();
  });
  return false;
}

// With limits 1 and 50, 70 becomes 50 and 0 becomes 1. A value in range is not written back, so
// the text being edited is left alone.
void CTavFormNumericalEditWithSpin::PushToLimits() {
  const int v = m_spEdit->GetValue().GetInt();
  if (v > m_nMax) m_spEdit->SetValue(CTavUIVariant(m_nMax));
  if (v < m_nMin) m_spEdit->SetValue(CTavUIVariant(m_nMin));
}

bool CTavFormNumericalEditWithSpin::OnChange() {
  m_bChanged = true;
  // The flag decides when the limits apply. With a range of 10 to 99, typing the 5 of 55 is turned
  // into 10 at once when limits are checked here; when they wait for blur, the unfinished number
  // may stand.
  if (!m_bCheckLimitsOnBlur) PushToLimits();
  return true;
}

bool CTavFormNumericalEditWithSpin::OnBlur() {
  if (m_bChanged) {
    // The limits come before FireOnChanged, so listeners that read the value get the corrected
    // one.
    if (m_bCheckLimitsOnBlur) PushToLimits();
    FireOnChanged();
  }
  // The flag is cleared last, which also covers a change event raised by PushToLimits itself. This
  // class has no focus handler to reset it, unlike CTavFormEditBox.
  m_bChanged = false;
  return false;
}

// --- Select, combo box

CTavFormSelect::CTavFormSelect(const char* pszClass)
    : CTavFormFieldOneElementBase("TAVFORM_SELECT", pszClass) {
  MakeCaptionStatic();
  m_spSelect = new CTavUISelect();
  m_spSelect->OnChange(this, &CTavFormSelect::OnUserChoice);
}

void CTavFormSelect::Init(const CTavFormValueOptions& options) {
  for (size_t i = 0; i < options.GetCount(); i++) m_spSelect->AddItem(options[i].m_sText, false);
}

bool CTavFormSelect::OnUserChoice() {
  FireOnChanged();
  return true;
}

CTavFormComboBox::CTavFormComboBox(const char* pszClass)
    : CTavFormFieldOneElementBase("TAVFORM_COMBOBOX", pszClass) {
  MakeCaptionStatic();
  m_spCombo = new CTavUIComboBox();
  m_spCombo->OnChange(this, &CTavFormComboBox::OnUserChoice);
}

// The value is the index of the selected item. A negative index means no selection and becomes an
// empty variant.
void CTavFormComboBox::Get(CTavUIVariant& value) {
  const int n = m_spCombo->GetSelectedItem();
  value = n < 0 ? CTavUIVariant() : CTavUIVariant(n);
}

void CTavFormComboBox::Set(const CTavUIVariant& value) {
  // Anything but an integer is ignored, so the empty variant that Get returns for no selection
  // leaves the current selection as it is.
  if (value.IsInt()) m_spCombo->SelectItem(value.GetInt());
}

void CTavFormComboBox::Init(const CTavFormValueOptions& options) {
  // Old items go first so that each item's index matches its place in options, which is what Get
  // and Set exchange.
  m_spCombo->DeleteAllItems();
  for (size_t i = 0; i < options.GetCount(); i++) m_spCombo->AddItem(options[i].m_sText);
}

bool CTavFormComboBox::OnUserChoice() {
  FireOnChanged();
  return true;
}

// --- Radio group

CTavFormRadioGroup::CTavFormRadioGroup(const char* pszClass, const CTavFormValueOptions& options,
                                       bool bVertical)
    : CTavFormView("TAVFORM_RADIOGROUP", pszClass) {
  MakeCaptionStatic();
  m_spItemsPane = new CTavUITablePane();
  for (size_t i = 0; i < options.GetCount(); i++) {
    const CTavFormValueOption& option = options[i];
    // Each item is allocated separately because its click delegate keeps its address, which must
    // not move when m_items grows. Its position in m_items equals the option's index, and that
    // index is the group's value.
    auto* pItem = new CItem;
    m_items.push_back(pItem);
    auto* pItemPane = new CTavUITablePane();
    pItemPane->SetClass("TAVFORM_RADIOGROUP_ITEM");
    CTavUIRadioButton* pButton = nullptr;
    // The button comes back through the last argument. The delegate is bound before the item's
    // fields are filled in further down; OnClick tolerates a null owner.
    pItemPane->Layout().AddRadioButton(option.m_sText.GetRawString(), false,
                                       new CTavSimpleEventHandlerT<CItem>(pItem, &CItem::OnClick),
                                       &pButton);
    // The extension is an empty pane beside the button, which callers can reach through
    // GetItemExtension and fill.
    auto* pExtension = new CTavUITablePane();
    pExtension->SetClass("TAVFORM_RADIOGROUP_ITEM_EXTENSION");
    pItemPane->Layout().Add(pExtension)->EndLayout();
    m_spItemsPane->Layout().Add(pItemPane)->FlexyWidth();
    pButton->SetClass("TAVFORM_RADIOGROUP_ITEM_BUTTON");
    // Ending the row after each item stacks the buttons; without it they all stay in one row.
    if (bVertical) m_spItemsPane->Layout().EndRow();
    if (!option.m_sText2.IsEmpty()) pButton->SetTooltipText(option.m_sText2);
    m_radioGroup.AddRadioButton(pButton);
    pItem->m_pOwner = this;
    pItem->m_pButton = pButton;
    pItem->m_pExtension = pExtension;
  }
  m_spItemsPane->Layout().EndLayout();
}

CTavFormRadioGroup::~CTavFormRadioGroup() {
  // The group lets go of the buttons before the items that refer to them are deleted. The view
  // owns the items through plain pointers, so this destructor must free them.
  m_radioGroup.RemoveAll();
  // The buttons' click delegates point at the items: make them inert.
  for (CItem* p : m_items) {
    p->m_pOwner = nullptr;
    if (p->m_pButton) p->m_pButton->DetachAllEventListeners(ITavUIElement::enEvent_Click);
    delete p;
  }
}

ITavUIElement* CTavFormRadioGroup::GetViewElement() {
  // m_pGroupPane is filled here and not in the constructor, so it is null until the element has
  // been built. Both parts are present, so ViewElement makes a pane.
  ITavUIElement* p = ViewElement(m_spCaption, m_spItemsPane, &m_pGroupPane);
  TAV_ASSERT_EX(m_pGroupPane != nullptr, 0, "group_pane", 1);
  return p;
}

bool CTavFormRadioGroup::CItem::OnClick() {
  if (m_pOwner == nullptr) return false;
  CTavUIRadioGroup& group = m_pOwner->m_radioGroup;
  // The comparison has to come before CheckRadioButton, which changes what GetChecked returns. A
  // click on the button already checked therefore fires no change.
  const bool bChanged = group.GetChecked() != static_cast<ITavUICheckable*>(m_pButton);
  group.CheckRadioButton(m_pButton);  // also puts back a checked button the click toggled
  if (bChanged) m_pOwner->FireOnChanged();
  return false;
}

// With three options and the second one checked, the value is 1. If none is checked, it stays the
// empty variant set at the start.
void CTavFormRadioGroup::Get(CTavUIVariant& value) {
  value = CTavUIVariant();
  ITavUICheckable* pChecked = m_radioGroup.GetChecked();
  for (size_t i = 0; i < m_items.size(); i++) {
    if (pChecked != nullptr && static_cast<ITavUICheckable*>(m_items[i]->m_pButton) == pChecked) {
      value = CTavUIVariant(static_cast<int>(i));
    }
  }
}

void CTavFormRadioGroup::Set(const CTavUIVariant& value) {
  const int i = value.GetInt();
  // An index outside the options is ignored and the current choice stays. FireOnChanged is not
  // called here; OnClick does that for a user's choice.
  if (IsValid(i)) m_radioGroup.CheckRadioButton(m_items[static_cast<size_t>(i)]->m_pButton);
}

void CTavFormRadioGroup::GroupBorder(const CStrW& sText) {
  // The border needs m_pGroupPane, which is set only while the element is being built.
  EnsureElement();
  if (m_pGroupPane) m_pGroupPane->SetGroupBorder(sText);
}

CTavFormRadioGroup* CTavFormRadioGroup::GroupText(const CStrW& sText) {
  GroupBorder(sText);
  SetClass("TAVFORM_GROUP_BOX");
  return this;
}

// Returns null for an index out of range. The pane is already part of the item's layout, so
// callers add to it and must not delete it.
CTavUITablePane* CTavFormRadioGroup::GetItemExtension(int nIndex) {
  return IsValid(nIndex) ? m_items[static_cast<size_t>(nIndex)]->m_pExtension : nullptr;
}

// The setters below rely on the null result for a bad index to turn such calls into no-ops.
CTavUIRadioButton* CTavFormRadioGroup::GetButton(int nIndex) const {
  return IsValid(nIndex) ? m_items[static_cast<size_t>(nIndex)]->m_pButton : nullptr;
}

void CTavFormRadioGroup::SetRadioButtonProperty(int nIndex, int nPropId, const CTavUIVariant& v) {
  if (CTavUIRadioButton* p = GetButton(nIndex)) p->SetProperty(nPropId, v);
}

void CTavFormRadioGroup::SetRadioButtonClasses(int nIndex, const CTavUIStyleSelector* pAdd,
                                               const CTavUIStyleSelector* pRemove) {
  if (CTavUIRadioButton* p = GetButton(nIndex)) p->ReplaceClasses(pAdd, pRemove);
}

void CTavFormRadioGroup::UpdateRadioButton(int nIndex, const CStrW& sText, const CStrW& sTooltip) {
  if (CTavUIRadioButton* p = GetButton(nIndex)) {
    p->SetText(sText.GetRawString());
    p->SetTooltipText(sTooltip);
  }
}

// --- List box, list selector

CTavFormListBox::CTavFormListBox(const char* pszClass) : CTavFormView("TAVFORM_LISTBOX", pszClass) {
  MakeCaptionStatic();
  m_spList = new CTavUIListBox();
}

// Deleting at index 0 works because the remaining items move up; the loop ends when the count
// reaches zero.
void CTavFormListBox::DeleteAll() {
  while (m_spList->GetCount() > 0) m_spList->DeleteItem(0);
}

void CTavFormListBox::Init(const CTavFormValueOptions& options) {
  DeleteAll();
  for (size_t i = 0; i < options.GetCount(); i++) m_spList->AddString(options[i].m_sText);
}

// The value is the text of all items, not a selection: "a" and "b" give "a\nb", and an empty list
// gives an empty string. A newline inside an item cannot be told from the separator.
void CTavFormListBox::Get(CTavUIVariant& value) {
  CStrW s;
  for (int i = 0; i < m_spList->GetCount(); i++) {
    if (i > 0) s += u"\n";
    s += m_spList->GetItemText(i);
  }
  value = CTavUIVariant(s);
}

// This is the inverse of Get: the string replaces the whole list, one item for each part between
// newlines.
void CTavFormListBox::Set(const CTavUIVariant& value) {
  TAV_ASSERT_EX(value.IsString(), 0, "display_value.m_enType == CTavUIVariant::enString", 1);
  DeleteAll();
  const CStrW s = value.GetString();
  // An empty string stands for an empty list, so it returns before splitting and adds no blank
  // item.
  if (s.IsEmpty()) return;
  TAV::CTavArray<CStrW> parts;
  GfSplitString(s, 0, parts, u'\n', false);
  for (size_t i = 0; i < parts.GetCount(); i++) m_spList->AddString(parts[i]);
}

CTavFormListSelector::CTavFormListSelector(const char* pszClass)
    : CTavFormView("TAVFORM_LISTSELECTOR", pszClass) {
  MakeCaptionStatic();
  m_spSelector = new CTavUIListSelector();
}

void CTavFormListSelector::Init(const CTavFormValueOptions& options) {
  m_spSelector->RemoveAll();
  for (size_t i = 0; i < options.GetCount(); i++) {
    const CTavFormValueOption& option = options[i];
    CTavUIListSelector::CSelectorItem* pItem = m_spSelector->AddItem();
    CTavUITableLayoutBuilder& b = pItem->Layout();
    if (option.m_pImage) {
      auto* pPicture = new CTavUIPicture();
      pPicture->SetClass("TAVFORM_LISTSELECTOR_ITEM_IMAGE");
      // The selector's picture gets a copy, so the option's image stays with the caller.
      pPicture->SetImage(CopyImage(*option.m_pImage));
      b.Add(pPicture);
    } else {
      // A hidden spacer takes the picture's place, so the text is the second element in rows with
      // and without an image.
      auto* pSpace = new CTavUISpace();
      pSpace->SetVisible(false);
      b.Add(pSpace);
    }
    auto* pText = new CTavUIStatic(option.m_sText.GetRawString());
    pText->SetClass("TAVFORM_LISTSELECTOR_ITEM_TEXT");
    b.Add(pText)->EndRow()->EndLayout();
  }
}

void CTavFormListSelector::Get(CTavUIVariant& value) {
  const int n = m_spSelector->GetClickedItem();
  value = n < 0 ? CTavUIVariant() : CTavUIVariant(n);
}

void CTavFormListSelector::Set(const CTavUIVariant& value) {
  if (!value.IsInt()) return;
  const int i = value.GetInt();
  // Valid indexes run from 0 to the count minus one; others leave the selection unchanged.
  if (i < 0 || i >= m_spSelector->GetItemsCount()) return;
  m_spSelector->Select(i);
  m_spSelector->EnsureItemVisible(i);
}

// --- Nested form

CTavFormFormElement::CTavFormFormElement(const char* pszClass, CTavFormViewModel* pModel,
                                         CTavFormViewModel::IStorage* pStorage,
                                         CTavFormViewModel::IConverter* pConverter,
                                         ITavUIElement* pRoot)
    : m_pModel(pModel), m_spStorage(pStorage), m_spConverter(pConverter) {
  // The nested model is used without a null test, so it must be valid for as long as this element
  // is used. The storage and the converter are optional and are tested before each use.
  SetInitialFormElementClass(pszClass);
  m_spPane = new CTavUITablePane();
  m_spPane->Layout().Add(pRoot)->Flexy()->EndLayout();
}

bool CTavFormFormElement::Load(CTavUIVariant& value, CStr& sErr) {
  // The nested model loads its own fields first; if that fails, this element's storage is not
  // read. Without a storage, value is left as the caller passed it.
  if (!m_pModel->Load(sErr)) return false;
  if (m_spStorage && !m_spStorage->Load(value, sErr)) return false;
  return true;
}

// Checks the nested model first and then this element's own storage, writing through neither Store
// method. The own storage is skipped if it is absent, read-only, or if value is the marker for no
// display value.
bool CTavFormFormElement::PrepareStore(const CTavUIVariant& value, CStr& sErr) {
  if (!m_pModel->PrepareStore(sErr)) return false;
  if (m_spStorage && !value.IsIdentical(CTavUIVariant(kTavFormGetMarker)) &&
      !m_spStorage->IsReadOnly()) {
    return m_spStorage->PrepareStore(value, sErr);
  }
  return true;
}

bool CTavFormFormElement::Store(const CTavUIVariant& value, bool& bChanged, CStr& sErr) {
  // The nested fields are stored first, and a failure there stops before this element's storage is
  // written. The same bChanged is then passed to both, so it covers the two steps.
  if (!m_pModel->Store(bChanged, sErr)) return false;
  if (m_spStorage && !value.IsIdentical(CTavUIVariant(kTavFormGetMarker)) &&
      !m_spStorage->IsReadOnly()) {
    return m_spStorage->Store(value, bChanged, sErr);
  }
  return true;
}

void CTavFormFormElement::Get(CTavUIVariant& value) {
  CTavUIVariant v;
  value = m_pModel->GetDisplayValue(v) ? v : CTavUIVariant(kTavFormGetMarker);
}

// Any value other than the default marker goes straight to the nested model.
void CTavFormFormElement::Set(const CTavUIVariant& value) {
  if (!value.IsIdentical(CTavUIVariant(kTavFormDefaultMarker))) {
    m_pModel->SetDisplayValue(value);
    return;
  }
  // The model's own defaults come first, so that a default from this element's storage, if it is
  // writable and resettable, is applied on top of them.
  m_pModel->SetDefault();
  if (m_spStorage && !m_spStorage->IsReadOnly() && m_spStorage->IsResettable()) {
    CTavUIVariant v = m_spStorage->GetDefault();
    // The default comes in storage form, so it needs the converter, when there is one, before the
    // model can display it.
    if (m_spConverter) v = m_spConverter->StorageToDisplay(v);
    m_pModel->SetDisplayValue(v);
  }
}

// --- Bool arrays

void TavFormBoolArrayToVariant(const std::vector<bool>& values, CTavUIVariant& out) {
  // One character stands for each flag, in order: true, false, true becomes "101", and an empty
  // vector gives an empty string.
  CStrW s;
  for (bool b : values) s += b ? u"1" : u"0";
  out = CTavUIVariant(s);
}

void TavFormVariantToBoolArray(const CTavUIVariant& value, std::vector<bool>& out) {
  out.clear();
  const CStrW s = value.GetString();
  // Any character except '0' counts as true, so "1x0" gives true, true, false. The output was
  // cleared above, so an empty string yields an empty vector.
  for (int i = 0; i < s.GetLength(); i++) out.push_back(s[i] != u'0');
}

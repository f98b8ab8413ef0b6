// tav-forms-model.cpp: the form view model's fields, loading and storing in
// two passes, defaults, values in storage terms; the storages, converters
// and value options (tav-forms-model.h). Triggers are in
// tav-forms-triggers.cpp.
#include "ui/forms/tav-forms-model.h"

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-image.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// --- The model's fields

CTavFormViewModel::CTavFormViewModel()
    : m_fields(17, 0.75f, 0.25f, 2.25f, 10),
      m_changedHandlers(17, 0.75f, 0.25f, 2.25f, 10),
      m_fieldTriggers(17, 0.75f, 0.25f, 2.25f, 10) {
  m_changedHandlers.InitHashTable(256);
  m_changedHandlers.DisableAutoRehash();
}

CTavFormViewModel::~CTavFormViewModel() {
  m_modelTriggers.clear();
  m_fieldTriggers.RemoveAll();
  m_changedHandlers.EnableAutoRehash();
  m_changedHandlers.RemoveAll();
  m_fields.RemoveAll();
  m_fieldOrder.RemoveAll();
}

void CTavFormViewModel::AddFormElement(const CTavUIVariant& id, IStorage* pStorage, IView* pView,
                                       IValue* pValue, IConverter* pConverter) {
  m_fieldOrder.Add(id);
  CFormElement& e = m_fields[id];
  e.m_storage = pStorage;
  e.m_view = pView;
  e.m_value = pValue;
  e.m_converter = pConverter;
}

CTavFormHiddenValue* CTavFormViewModel::AddHidden_(const CTavUIVariant& id, IStorage* pStorage,
                                                   IConverter* pConverter) {
  auto* pValue = new CTavFormHiddenValue;
  AddFormElement(id, pStorage, nullptr, pValue, pConverter);
  return pValue;
}

CTavFormHiddenValue* CTavFormViewModel::AddHiddenValue(const CTavUIVariant& id, IStorage* pStorage,
                                                       IConverter* pConverter) {
  return AddHidden_(id, pStorage, pConverter);
}
CTavFormHiddenValue* CTavFormViewModel::AddHiddenValue(const CTavUIVariant& id, int* pVariable,
                                                       IConverter* pConverter) {
  return AddHidden_(id, new CTavFormStorageExternalVar(pVariable), pConverter);
}
CTavFormHiddenValue* CTavFormViewModel::AddHiddenValue(const CTavUIVariant& id, bool* pVariable,
                                                       IConverter* pConverter) {
  return AddHidden_(id, new CTavFormStorageExternalVar(pVariable), pConverter);
}
CTavFormHiddenValue* CTavFormViewModel::AddHiddenValue(const CTavUIVariant& id,
                                                       const CTavUIVariant& value) {
  return AddHidden_(id, new CTavFormStorageSimple(value), nullptr);
}
CTavFormHiddenValue* CTavFormViewModel::AddHiddenValue(const CTavUIVariant& id) {
  return AddHidden_(id, nullptr, nullptr);
}

const CTavFormViewModel::CFormElement* CTavFormViewModel::GetFormElement(
    const CTavUIVariant& id) const {
  const auto* pPair = m_fields.Lookup(id);
  return pPair ? &pPair->m_value : nullptr;
}

// --- Loading and storing

bool CTavFormViewModel::Load(CStr& sErr) {
  m_failedId = CTavUIVariant();
  for (__POSITION* pos = m_fields.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_fields.GetNext(pos);
    CFormElement& e = pPair->m_value;
    if (!e.m_storage || !e.m_value) continue;
    CTavUIVariant value;
    if (!e.m_storage->Load(value, sErr)) {
      m_failedId = pPair->m_key;
      return false;
    }
    if (e.m_converter) value = e.m_converter->StorageToDisplay(value);
    e.m_value->Set(value);
  }
  ApplyAllDependencies();
  return true;
}

bool CTavFormViewModel::DoStore(bool bPrepare, bool& bChanged, CStr& sErr) {
  m_failedId = CTavUIVariant();
  for (__POSITION* pos = m_fields.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_fields.GetNext(pos);
    CFormElement& e = pPair->m_value;
    if (!e.m_value || !e.m_storage || e.m_storage->IsReadOnly()) continue;
    CTavUIVariant value;
    e.m_value->Get(value);
    if (value.IsUndefined()) continue;
    if (e.m_converter) value = e.m_converter->DisplayToStorage(value);
    const bool bOk = bPrepare ? e.m_storage->PrepareStore(value, sErr)
                              : e.m_storage->Store(value, bChanged, sErr);
    if (!bOk) {
      m_failedId = pPair->m_key;
      return false;
    }
  }
  return true;
}

bool CTavFormViewModel::PrepareStore(CStr& sErr) {
  bool bUnused = false;
  return DoStore(true, bUnused, sErr);
}

bool CTavFormViewModel::Store(bool& bChanged, CStr& sErr) { return DoStore(false, bChanged, sErr); }

bool CTavFormViewModel::Commit(bool& bChanged, CStr& sErr) {
  if (!PrepareStore(sErr)) return false;
  return DoStore(false, bChanged, sErr);
}

void CTavFormViewModel::SetDefault() {
  for (__POSITION* pos = m_fields.GetStartPosition(); pos != nullptr;) {
    CFormElement& e = m_fields.GetNextValue(pos);
    if (!e.m_value || !e.m_storage || e.m_storage->IsReadOnly()) continue;
    if (!e.m_storage->IsResettable()) continue;
    CTavUIVariant value = e.m_storage->GetDefault();
    if (e.m_converter) value = e.m_converter->StorageToDisplay(value);
    e.m_value->Set(value);
  }
  ApplyAllDependencies();
}

// --- Values and views

bool CTavFormViewModel::GetValue(const CTavUIVariant& id, CTavUIVariant& value) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair == nullptr || !pPair->m_value.m_value) return false;
  pPair->m_value.m_value->Get(value);
  if (pPair->m_value.m_converter) value = pPair->m_value.m_converter->DisplayToStorage(value);
  return true;
}

CTavUIVariant CTavFormViewModel::GetValue(const CTavUIVariant& id) {
  CTavUIVariant value;
  if (!GetValue(id, value)) return CTavUIVariant();
  return value;
}

void CTavFormViewModel::SetValue(const CTavUIVariant& id, const CTavUIVariant& value) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair == nullptr || !pPair->m_value.m_value) return;
  CFormElement& e = pPair->m_value;
  if (e.m_storage && e.m_storage->IsReadOnly()) return;
  e.m_value->Set(e.m_converter ? e.m_converter->StorageToDisplay(value) : value);
}

bool CTavFormViewModel::IsValueChanged(const CTavUIVariant& id) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair == nullptr) return false;
  CFormElement& e = pPair->m_value;
  CTavUIVariant current;
  e.m_value->Get(current);  // a missing part is the pointer's fatal check
  if (e.m_converter) current = e.m_converter->DisplayToStorage(current);
  CTavUIVariant stored;
  CStr sErr;
  if (!e.m_storage->Load(stored, sErr)) return false;
  return current != stored;
}

void CTavFormViewModel::SetEnabled(const CTavUIVariant& id, bool bEnable) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair == nullptr || !pPair->m_value.m_view) return;
  const CFormElement& e = pPair->m_value;
  if (bEnable && e.m_storage && e.m_storage->IsReadOnly()) return;
  e.m_view->Enable(bEnable);
}

void CTavFormViewModel::SetVisible(const CTavUIVariant& id, bool bVisible) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair != nullptr && pPair->m_value.m_view) pPair->m_value.m_view->Visible(bVisible);
}

void CTavFormViewModel::SetFocus(const CTavUIVariant& id) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair != nullptr && pPair->m_value.m_view) pPair->m_value.m_view->Focus();
}

CTavUIVariant CTavFormViewModel::ConvertDisplayToStorageValue(const CTavUIVariant& id,
                                                              const CTavUIVariant& value) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair == nullptr) return CTavUIVariant(false);
  if (pPair->m_value.m_converter) return pPair->m_value.m_converter->DisplayToStorage(value);
  return value;
}

CTavUIVariant CTavFormViewModel::ConvertStorageToDisplayValue(const CTavUIVariant& id,
                                                              const CTavUIVariant& value) {
  auto* pPair = m_fields.Lookup(id);
  if (pPair == nullptr) return CTavUIVariant(false);
  if (pPair->m_value.m_converter) return pPair->m_value.m_converter->StorageToDisplay(value);
  return value;
}

bool CTavFormViewModel::SetConverter(const CTavUIVariant& id, IConverter* pConverter) {
  CRefCountingPtr<IConverter> sp(pConverter);  // a converter nobody takes goes here
  auto* pPair = m_fields.Lookup(id);
  if (pPair == nullptr) return false;
  pPair->m_value.m_converter = sp;
  return true;
}

CTavFormViewModel::CChangedHandler* CTavFormViewModel::ChangeHandler(const CTavUIVariant& id) {
  CChangedHandler& h = m_changedHandlers[id];
  h.m_this = this;
  h.m_id = id;
  return &h;
}

bool CTavFormViewModel::CChangedHandler::OnChanged() {
  TAV_ASSERT_EX(m_this != nullptr, 0, "m_this!=NULL", 1);
  if (m_this != nullptr) m_this->OnFieldChanged(m_id);
  return false;
}

// --- Storages

bool CTavFormStorageSimple::Load(CTavUIVariant& value, CStr&) {
  value = m_value;
  return true;
}

bool CTavFormStorageSimple::Store(const CTavUIVariant& value, bool&, CStr&) {
  if (m_value != value) m_value = value;
  return true;
}

namespace {
void* CheckVar(void* p) {
  TAV_ASSERT_EX(p != nullptr, 0, "p!=NULL", 1);
  return p;
}
}  // namespace

CTavFormStorageExternalVar::CTavFormStorageExternalVar(bool* p) : m_nKind(0), m_pVar(CheckVar(p)) {}
CTavFormStorageExternalVar::CTavFormStorageExternalVar(int* p) : m_nKind(1), m_pVar(CheckVar(p)) {}
CTavFormStorageExternalVar::CTavFormStorageExternalVar(CStrW* p)
    : m_nKind(2), m_pVar(CheckVar(p)) {}
CTavFormStorageExternalVar::CTavFormStorageExternalVar(CStr* p) : m_nKind(3), m_pVar(CheckVar(p)) {}

bool CTavFormStorageExternalVar::Load(CTavUIVariant& value, CStr&) {
  if (m_pVar == nullptr) return true;
  switch (m_nKind) {
    case 0:
      value = CTavUIVariant(*static_cast<bool*>(m_pVar));
      break;
    case 1:
      value = CTavUIVariant(*static_cast<int*>(m_pVar));
      break;
    case 2:
      value = CTavUIVariant(*static_cast<CStrW*>(m_pVar));
      break;
    default:
      value = CTavUIVariant(GfUtf8ToUnicode(*static_cast<CStr*>(m_pVar)));
      break;
  }
  return true;
}

bool CTavFormStorageExternalVar::Store(const CTavUIVariant& value, bool& bChanged, CStr&) {
  if (m_pVar == nullptr) return true;
  switch (m_nKind) {
    case 0: {
      bool& b = *static_cast<bool*>(m_pVar);
      if (b != value.GetBool()) {
        bChanged = true;
        b = value.GetBool();
      }
      break;
    }
    case 1: {
      int& n = *static_cast<int*>(m_pVar);
      if (n != value.GetInt()) {
        bChanged = true;
        n = value.GetInt();
      }
      break;
    }
    case 2: {
      CStrW& s = *static_cast<CStrW*>(m_pVar);
      const CStrW sNew = value.GetString();
      if (s != sNew) {
        bChanged = true;
        s = sNew;
      }
      break;
    }
    default: {
      CStr& s = *static_cast<CStr*>(m_pVar);
      const CStr sNew = GfUnicodeToUtf8(value.GetString());
      if (s != sNew) {
        bChanged = true;
        s = sNew;
      }
      break;
    }
  }
  return true;
}

// --- Converters

CTavUIVariant CTavFormValueMappingConverter::DisplayToStorage(const CTavUIVariant& v) const {
  CTavUIVariant out;
  return m_displayToStorage.Lookup(v, out) ? out : v;
}

CTavUIVariant CTavFormValueMappingConverter::StorageToDisplay(const CTavUIVariant& v) const {
  CTavUIVariant out;
  return m_storageToDisplay.Lookup(v, out) ? out : v;
}

CTavFormValueMappingConverter* CTavFormValueMappingConverter::StorageToDisplayValue(
    const CTavUIVariant& storage, const CTavUIVariant& display) {
  m_storageToDisplay[storage] = display;
  m_displayToStorage[display] = storage;
  return this;
}

CTavUIVariant CTavFormStringTrimmerConverter::DisplayToStorage(const CTavUIVariant& v) const {
  if (!v.IsString()) return v;
  CStrW s = v.GetString();
  s.Trim();
  return CTavUIVariant(s);
}

// --- Value options

namespace {
// A copy of the image of its own kind (the native image when it is one).
CTavUIImage* CopyImage(const CTavUIImage& image) {
  if (const auto* pQt = dynamic_cast<const CTavUIQtImage*>(&image)) return new CTavUIQtImage(*pQt);
  return new CTavUIImage(image);
}
}  // namespace

CTavFormValueOption::CTavFormValueOption(const CTavUIVariant& value, const CStrW& sText,
                                         const CStrW& sText2)
    : m_value(value), m_sText(sText), m_sText2(sText2) {}

CTavFormValueOption::CTavFormValueOption(const CTavUIVariant& value, const CStrW& sText,
                                         const CStrW& sText2, const CTavUIImage& image)
    : m_value(value), m_sText(sText), m_sText2(sText2) {
  m_pImage.Attach(CopyImage(image));
}

CTavFormValueOption::CTavFormValueOption(const CTavFormValueOption& other)
    : m_value(other.m_value), m_sText(other.m_sText), m_sText2(other.m_sText2) {
  if (other.m_pImage) m_pImage.Attach(CopyImage(*other.m_pImage));
}

CTavFormValueOption& CTavFormValueOption::operator=(const CTavFormValueOption& other) {
  if (this == &other) return *this;
  m_value = other.m_value;
  m_sText = other.m_sText;
  m_sText2 = other.m_sText2;
  m_pImage.Free();
  if (other.m_pImage) m_pImage.Attach(CopyImage(*other.m_pImage));
  return *this;
}

CTavFormValueOptionsBool::CTavFormValueOptionsBool(const CStrW& sFalse, const CStrW& sTrue,
                                                   bool bTrueFirst) {
  Init(CTavFormValueOption(CTavUIVariant(false), sFalse),
       CTavFormValueOption(CTavUIVariant(true), sTrue), bTrueFirst);
}

CTavFormValueOptionsBool::CTavFormValueOptionsBool(const CStrW& sFalse, const CStrW& sFalseTip,
                                                   const CStrW& sTrue, const CStrW& sTrueTip,
                                                   bool bTrueFirst) {
  Init(CTavFormValueOption(CTavUIVariant(false), sFalse, sFalseTip),
       CTavFormValueOption(CTavUIVariant(true), sTrue, sTrueTip), bTrueFirst);
}

void CTavFormValueOptionsBool::Init(const CTavFormValueOption& optFalse,
                                    const CTavFormValueOption& optTrue, bool bTrueFirst) {
  SetCount(2);
  GetAt(bTrueFirst ? 1 : 0) = optFalse;
  GetAt(bTrueFirst ? 0 : 1) = optTrue;
}

CTavFormValueOptionsInt& CTavFormValueOptionsInt::Add(int nValue, const CStrW& sText,
                                                      const CStrW& sTip) {
  CTavFormValueOptions::Add(CTavFormValueOption(CTavUIVariant(nValue), sText, sTip));
  return *this;
}

CTavFormValueOptionsString& CTavFormValueOptionsString::Add(const CStrW& sValue, const CStrW& sText,
                                                            const CStrW& sTip) {
  CTavFormValueOptions::Add(CTavFormValueOption(CTavUIVariant(sValue), sText, sTip));
  return *this;
}

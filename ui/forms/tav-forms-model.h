// tav-forms-model.h: `CTavFormViewModel`, the data side of a form, with its
// parts (views, values, storages, converters), the triggers that keep
// dependent fields consistent, and the value options of list-type fields.
//
// A field is an id (a `CTavUIVariant`) binding up to four counted parts:
// the view (enable, show, focus), the value (what the widget shows, in
// display terms), the storage (where the setting lives, in storage terms)
// and a converter between the two. The model loads every value from its
// storage, stores them back in two passes (check every field, then write
// every field), resets to defaults, answers values in storage terms and
// re-evaluates the triggers that depend on a field when the field reports a
// change (its changed handler, attached by the builder to the field's
// change event).
//
//   CTavFormViewModel model;
//   bool bShare = false;
//   model.AddHiddenValue("share", &bShare, nullptr);
//   model.Enable_IfFalse("path", "share");     // path enabled while share is false
//   TAV::CStringT<char> sErr;
//   model.Load(sErr);
//
// Failures: `Load`, `PrepareStore`, `Store` and `Commit` stop at the first
// storage that fails and return false with that storage's error text; the
// id of that field is kept (`GetFailedFieldId`) so a form can show the
// error on it. Ids without a field are ignored by the setters and give
// false (or the undefined variant) to the getters.
//
// Ownership: every part is counted; the model holds one reference to each
// part it was given. Parts are created with count 0. Nothing is ever
// removed from a model.
//
// Thread-safety: GUI thread only; only reference counts are atomic.
#pragma once

#include <vector>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-resources.h"
#include "ui/core/tav-ui-variant.h"

class CTavFormViewModel;
class CTavFormHiddenValue;

using CTavFormIdList = TAV::CTavArray<CTavUIVariant>;

class CTavFormViewModel {
 public:
  // --- The six part interfaces (counted; count 0 after construction)
  class IView : public ITavReference {
   public:
    virtual void Enable(bool bEnable) = 0;
    virtual void Visible(bool bVisible) = 0;
    virtual void Focus() = 0;
  };
  class IValue : public ITavReference {
   public:
    virtual void Get(CTavUIVariant& value) = 0;
    virtual void Set(const CTavUIVariant& value) = 0;
  };
  class IStorage : public ITavReference {
   public:
    virtual bool Load(CTavUIVariant& value, TAV::CStringT<char>& sErr) = 0;
    virtual CTavUIVariant GetDefault() = 0;
    virtual bool PrepareStore(const CTavUIVariant& value, TAV::CStringT<char>& sErr) = 0;
    virtual bool Store(const CTavUIVariant& value, bool& bChanged, TAV::CStringT<char>& sErr) = 0;
    virtual bool IsReadOnly() const = 0;
    virtual bool IsResettable() const = 0;
  };
  class IConverter : public ITavReference {
   public:
    virtual CTavUIVariant DisplayToStorage(const CTavUIVariant& v) const = 0;
    virtual CTavUIVariant StorageToDisplay(const CTavUIVariant& v) const = 0;
  };
  class ICondition : public ITavReference {
   public:
    virtual bool IsDependentOn(const CTavUIVariant& id) const = 0;
    virtual bool IsTrue(CTavFormViewModel& model) const = 0;
  };
  class IAction : public ITavReference {
   public:
    virtual bool Invoke() const = 0;
    virtual bool Invoke(CTavFormViewModel& model, const CTavUIVariant& id) const = 0;
    // A new action doing the opposite (count 0), or null when there is none.
    virtual IAction* CreateReverseAction() const = 0;
  };

  enum EnCompareOperation {
    enEqual = 0,
    enNotEqual = 1,
    enLess = 2,
    enLessOrEqual = 3,
    enGreater = 4,
    enGreaterOrEqual = 5,
  };

  using ConditionPtr = CRefCountingPtr<ICondition>;
  using CallDelegate = ITavDelegate_Ret0T<ITavReference, bool>;

  // One field's parts; each may be null.
  class CFormElement {
   public:
    CRefCountingPtr<IView> m_view;
    CRefCountingPtr<IValue> m_value;
    CRefCountingPtr<IConverter> m_converter;
    CRefCountingPtr<IStorage> m_storage;
  };

  // A condition and the action it runs while true (references taken).
  class CTrigger {
   public:
    CTrigger(ICondition* pCondition, IAction* pAction)
        : m_condition(pCondition), m_action(pAction) {}
    // The condition's dependence ("m_condition!=NULL" when there is none).
    bool IsDependentOn(const CTavUIVariant& id) const;
    // The action's `Invoke()` when the condition holds now, else false.
    bool Invoke(CTavFormViewModel& model) const;
    // The action's `Invoke(model, id)` when the condition holds now.
    bool Invoke(CTavFormViewModel& model, const CTavUIVariant& id) const;

    CRefCountingPtr<ICondition> m_condition;
    CRefCountingPtr<IAction> m_action;
  };

  // The listener a view attaches to its change event: tells the model
  // that the field changed. Its address stays valid for the model's life.
  class CChangedHandler {
   public:
    // "m_this!=NULL" without a model; calls `OnFieldChanged`; false.
    bool OnChanged();
    CTavFormViewModel* m_this = nullptr;
    CTavUIVariant m_id;
  };

  CTavFormViewModel();
  virtual ~CTavFormViewModel();
  CTavFormViewModel(const CTavFormViewModel&) = delete;
  CTavFormViewModel& operator=(const CTavFormViewModel&) = delete;

  // --- Fields
  // Appends the id to the field order and sets its record (replacing one).
  void AddFormElement(const CTavUIVariant& id, IStorage* pStorage, IView* pView, IValue* pValue,
                      IConverter* pConverter);
  CTavFormHiddenValue* AddHiddenValue(const CTavUIVariant& id, IStorage* pStorage,
                                      IConverter* pConverter);
  CTavFormHiddenValue* AddHiddenValue(const CTavUIVariant& id, int* pVariable,
                                      IConverter* pConverter);
  CTavFormHiddenValue* AddHiddenValue(const CTavUIVariant& id, bool* pVariable,
                                      IConverter* pConverter);
  CTavFormHiddenValue* AddHiddenValue(const CTavUIVariant& id, const CTavUIVariant& value);
  CTavFormHiddenValue* AddHiddenValue(const CTavUIVariant& id);

  // --- Loading, storing, defaults
  virtual bool Load(TAV::CStringT<char>& sErr);
  virtual bool Commit(bool& bChanged, TAV::CStringT<char>& sErr);
  virtual bool PrepareStore(TAV::CStringT<char>& sErr);
  virtual bool Store(bool& bChanged, TAV::CStringT<char>& sErr);
  virtual void SetDefault();
  virtual bool GetDisplayValue(CTavUIVariant&) { return false; }
  virtual bool SetDisplayValue(const CTavUIVariant&) { return false; }
  virtual void OnFieldChanged(const CTavUIVariant& id) { ApplyDependency(id); }

  // The id of the field whose storage failed the last `Load`, check or
  // write pass (undefined when that pass succeeded).
  const CTavUIVariant& GetFailedFieldId() const { return m_failedId; }

  // --- Values in storage terms, views
  bool GetValue(const CTavUIVariant& id, CTavUIVariant& value);
  CTavUIVariant GetValue(const CTavUIVariant& id);
  void SetValue(const CTavUIVariant& id, const CTavUIVariant& value);
  bool IsValueChanged(const CTavUIVariant& id);
  void SetEnabled(const CTavUIVariant& id, bool bEnable);
  void SetVisible(const CTavUIVariant& id, bool bVisible);
  void SetFocus(const CTavUIVariant& id);
  CTavUIVariant ConvertDisplayToStorageValue(const CTavUIVariant& id, const CTavUIVariant& value);
  CTavUIVariant ConvertStorageToDisplayValue(const CTavUIVariant& id, const CTavUIVariant& value);
  bool SetConverter(const CTavUIVariant& id, IConverter* pConverter);
  // The field's record, or null.
  const CFormElement* GetFormElement(const CTavUIVariant& id) const;
  const CTavFormIdList& GetFieldOrder() const { return m_fieldOrder; }

  // The changed handler of the id, created on first request.
  CChangedHandler* ChangeHandler(const CTavUIVariant& id);
  void ApplyAllDependencies();
  // Re-evaluates the triggers that depend on the changed field.
  void ApplyDependency(const CTavUIVariant& changedId);

  // --- Triggers
  void AddTrigger(const CTavUIVariant& id, const CTrigger& trigger);
  void AddTrigger(const CTrigger& trigger);
  void AddDependency(const CTavUIVariant& id, ICondition* pCondition, IAction* pAction);
  void AddDependency_IfFalse(const CTavUIVariant& target, const CTavUIVariant& source,
                             IAction* pAction);
  void AddDependency_IfAnyFalse(const CTavUIVariant& target, const CTavFormIdList& sources,
                                IAction* pAction);
  void AddDependency_IfAllFalse(const CTavUIVariant& target, const CTavFormIdList& sources,
                                IAction* pAction);
  void AddDependency_IfEqual(const CTavUIVariant& target, const CTavUIVariant& source,
                             const CTavUIVariant& value, IAction* pAction);

  // Conditions (new objects).
  static ConditionPtr Condition_Equal(const CTavUIVariant& id, const CTavUIVariant& value);
  static ConditionPtr Condition_NotEqual(const CTavUIVariant& id, const CTavUIVariant& value);
  static ConditionPtr Condition_Less(const CTavUIVariant& id, const CTavUIVariant& value);
  static ConditionPtr Condition_LessOrEqual(const CTavUIVariant& id, const CTavUIVariant& value);
  static ConditionPtr Condition_Greater(const CTavUIVariant& id, const CTavUIVariant& value);
  static ConditionPtr Condition_GreaterOrEqual(const CTavUIVariant& id, const CTavUIVariant& value);
  static ConditionPtr Condition_Fields_Equal(const CTavUIVariant& a, const CTavUIVariant& b);
  static ConditionPtr Condition_Fields_NotEqual(const CTavUIVariant& a, const CTavUIVariant& b);
  static ConditionPtr Condition_Fields_Less(const CTavUIVariant& a, const CTavUIVariant& b);
  static ConditionPtr Condition_Fields_LessOrEqual(const CTavUIVariant& a, const CTavUIVariant& b);
  static ConditionPtr Condition_Fields_Greater(const CTavUIVariant& a, const CTavUIVariant& b);
  static ConditionPtr Condition_Fields_GreaterOrEqual(const CTavUIVariant& a,
                                                      const CTavUIVariant& b);
  // REQUIRES: a non-empty list ("id_to_test.GetCount()>0", level 1).
  static ConditionPtr Condition_Any(const CTavFormIdList& ids, const CTavUIVariant& value);
  static ConditionPtr Condition_All(const CTavFormIdList& ids, const CTavUIVariant& value);
  // REQUIRES: a non-empty list ("aConditions.GetCount()>0", level 1).
  static ConditionPtr Condition_Any(const std::vector<ConditionPtr>& conditions);
  static ConditionPtr Condition_All(const std::vector<ConditionPtr>& conditions);
  static ConditionPtr NOT(ICondition* pCondition);

  // Actions (new objects, count 0: a trigger takes the first reference).
  static IAction* Action_Enable();
  static IAction* Action_Disable();
  static IAction* Action_Show();
  static IAction* Action_Hide();
  static IAction* Action_SetValue(const CTavUIVariant& value);
  static IAction* Action_Call(CRefCountingPtr<CallDelegate> spDelegate);

  static bool IsCompareOperationTrue(const CTavUIVariant& lhs, EnCompareOperation op,
                                     const CTavUIVariant& rhs);

  // --- Families (target first); see the .cpp for the triggers they make.
  void Enable_IfFalse(const CTavUIVariant& target, const CTavUIVariant& source);
  void Disable_IfFalse(const CTavUIVariant& target, const CTavUIVariant& source);
  void Show_IfFalse(const CTavUIVariant& target, const CTavUIVariant& source);
  void Hide_IfFalse(const CTavUIVariant& target, const CTavUIVariant& source);
  void Enable_IfAnyFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Disable_IfAnyFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Show_IfAnyFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Hide_IfAnyFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Enable_IfAllFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Disable_IfAllFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Show_IfAllFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Hide_IfAllFalse(const CTavUIVariant& target, const CTavFormIdList& sources);
  void Enable_IfEqual(const CTavUIVariant& target, const CTavUIVariant& source,
                      const CTavUIVariant& value);
  void Disable_IfEqual(const CTavUIVariant& target, const CTavUIVariant& source,
                       const CTavUIVariant& value);
  void Show_IfEqual(const CTavUIVariant& target, const CTavUIVariant& source,
                    const CTavUIVariant& value);
  void Hide_IfEqual(const CTavUIVariant& target, const CTavUIVariant& source,
                    const CTavUIVariant& value);
  void SetValue_IfFalse(const CTavUIVariant& target, const CTavUIVariant& value,
                        const CTavUIVariant& source);
  void SetValue_IfTrue(const CTavUIVariant& target, const CTavUIVariant& value,
                       const CTavUIVariant& source);
  void SetValue_IfAnyFalse(const CTavUIVariant& target, const CTavUIVariant& value,
                           const CTavFormIdList& sources);
  void SetValue_IfAnyTrue(const CTavUIVariant& target, const CTavUIVariant& value,
                          const CTavFormIdList& sources);
  void SetValue_IfAllFalse(const CTavUIVariant& target, const CTavUIVariant& value,
                           const CTavFormIdList& sources);
  void SetValue_IfAllTrue(const CTavUIVariant& target, const CTavUIVariant& value,
                          const CTavFormIdList& sources);
  void SetValue_IfEqual(const CTavUIVariant& target, const CTavUIVariant& value,
                        const CTavUIVariant& source, const CTavUIVariant& compareValue);
  void SetValue_If(const CTavUIVariant& target, const CTavUIVariant& value, ICondition* pCondition);

 private:
  bool DoStore(bool bPrepare, bool& bChanged, TAV::CStringT<char>& sErr);
  CTavFormHiddenValue* AddHidden_(const CTavUIVariant& id, IStorage* pStorage,
                                  IConverter* pConverter);
  // Families: the action and, when it has one, its reverse under `NOT`.
  void List_(const CTavUIVariant& target, const CTavFormIdList& sources, bool bAll,
             IAction* pAction);
  void Equal_(const CTavUIVariant& target, const CTavUIVariant& source, const CTavUIVariant& value,
              IAction* pAction);

  CTavFormIdList m_fieldOrder;
  TAV::CTavMap<CTavUIVariant, CFormElement> m_fields;
  // Nodes are never moved or freed before the model goes (views keep a
  // handler's address), so the table never rehashes.
  TAV::CTavMap<CTavUIVariant, CChangedHandler> m_changedHandlers;
  TAV::CTavMap<CTavUIVariant, std::vector<CTrigger>> m_fieldTriggers;
  std::vector<CTrigger> m_modelTriggers;
  CTavUIVariant m_failedId;
};

// --- Storages -------------------------------------------------------------

// A private value: loads it, stores into it (never sets `changed`).
class CTavFormStorageSimple
    : public CTavReferenceCountingT<CTavFormStorageSimple, CTavFormViewModel::IStorage> {
 public:
  explicit CTavFormStorageSimple(const CTavUIVariant& value) : m_value(value) {}
  bool Load(CTavUIVariant& value, TAV::CStringT<char>& sErr) override;
  CTavUIVariant GetDefault() override { return CTavUIVariant(); }
  bool PrepareStore(const CTavUIVariant&, TAV::CStringT<char>&) override { return true; }
  bool Store(const CTavUIVariant& value, bool& bChanged, TAV::CStringT<char>& sErr) override;
  bool IsReadOnly() const override { return false; }
  bool IsResettable() const override { return false; }
  const CTavUIVariant& GetHeldValue() const { return m_value; }

 private:
  CTavUIVariant m_value;
};

// A program variable (bool, int, UTF-16 or UTF-8 text); a store that
// changes it sets `changed`. REQUIRES: a non-null pointer ("p!=NULL").
class CTavFormStorageExternalVar
    : public CTavReferenceCountingT<CTavFormStorageExternalVar, CTavFormViewModel::IStorage> {
 public:
  explicit CTavFormStorageExternalVar(bool* p);
  explicit CTavFormStorageExternalVar(int* p);
  explicit CTavFormStorageExternalVar(TAV::CStringT<char16_t>* p);
  explicit CTavFormStorageExternalVar(TAV::CStringT<char>* p);
  bool Load(CTavUIVariant& value, TAV::CStringT<char>& sErr) override;
  CTavUIVariant GetDefault() override { return CTavUIVariant(); }
  bool PrepareStore(const CTavUIVariant&, TAV::CStringT<char>&) override { return true; }
  bool Store(const CTavUIVariant& value, bool& bChanged, TAV::CStringT<char>& sErr) override;
  bool IsReadOnly() const override { return false; }
  bool IsResettable() const override { return false; }

 private:
  int m_nKind;   // 0 bool, 1 int, 2 UTF-16, 3 UTF-8
  void* m_pVar;  // not owned
};

// Stands in for a widget in fields that have none.
class CTavFormHiddenValue
    : public CTavReferenceCountingT<CTavFormHiddenValue, CTavFormViewModel::IValue> {
 public:
  void Get(CTavUIVariant& value) override { value = m_value; }
  void Set(const CTavUIVariant& value) override { m_value = value; }

 private:
  CTavUIVariant m_value;
};

// --- Converters -------------------------------------------------------------

// Pairs of storage and display values; unmapped values pass through.
class CTavFormValueMappingConverter
    : public CTavReferenceCountingT<CTavFormValueMappingConverter, CTavFormViewModel::IConverter> {
 public:
  CTavUIVariant DisplayToStorage(const CTavUIVariant& v) const override;
  CTavUIVariant StorageToDisplay(const CTavUIVariant& v) const override;
  // Records the pair both ways (later pairs replace earlier ones).
  CTavFormValueMappingConverter* StorageToDisplayValue(const CTavUIVariant& storage,
                                                       const CTavUIVariant& display);

 private:
  TAV::CTavMap<CTavUIVariant, CTavUIVariant> m_storageToDisplay;
  TAV::CTavMap<CTavUIVariant, CTavUIVariant> m_displayToStorage;
};

// Trims texts on their way to the storage; the display side is untouched.
class CTavFormStringTrimmerConverter
    : public CTavReferenceCountingT<CTavFormStringTrimmerConverter, CTavFormViewModel::IConverter> {
 public:
  CTavUIVariant DisplayToStorage(const CTavUIVariant& v) const override;
  CTavUIVariant StorageToDisplay(const CTavUIVariant& v) const override { return v; }
};

// --- Value options ------------------------------------------------------------

// One choice of a radio group, drop-down list or list selector.
class CTavFormValueOption {
 public:
  using tav_relocatable = std::true_type;

  CTavFormValueOption() = default;
  CTavFormValueOption(const CTavUIVariant& value, const TAV::CStringT<char16_t>& sText,
                      const TAV::CStringT<char16_t>& sText2 = TAV::CStringT<char16_t>());
  // The image is copied.
  CTavFormValueOption(const CTavUIVariant& value, const TAV::CStringT<char16_t>& sText,
                      const TAV::CStringT<char16_t>& sText2, const CTavUIImage& image);
  CTavFormValueOption(const CTavFormValueOption& other);
  CTavFormValueOption& operator=(const CTavFormValueOption& other);

  CTavUIVariant m_value;
  TAV::CStringT<char16_t> m_sText;
  TAV::CStringT<char16_t> m_sText2;  // the tooltip where the view shows one
  TAV::CTavAutoPtr<CTavUIImage> m_pImage;
};

using CTavFormValueOptions = TAV::CTavArray<CTavFormValueOption>;

// Two options for a bool value; the true one first when asked.
class CTavFormValueOptionsBool : public CTavFormValueOptions {
 public:
  CTavFormValueOptionsBool(const TAV::CStringT<char16_t>& sFalse,
                           const TAV::CStringT<char16_t>& sTrue, bool bTrueFirst);
  CTavFormValueOptionsBool(const TAV::CStringT<char16_t>& sFalse,
                           const TAV::CStringT<char16_t>& sFalseTip,
                           const TAV::CStringT<char16_t>& sTrue,
                           const TAV::CStringT<char16_t>& sTrueTip, bool bTrueFirst);

 private:
  void Init(const CTavFormValueOption& optFalse, const CTavFormValueOption& optTrue,
            bool bTrueFirst);
};

// Options of int values, filled with `Add` (value, text[, tooltip]).
class CTavFormValueOptionsInt : public CTavFormValueOptions {
 public:
  CTavFormValueOptionsInt& Add(int nValue, const TAV::CStringT<char16_t>& sText,
                               const TAV::CStringT<char16_t>& sTip = TAV::CStringT<char16_t>());
};

// Options of text values, filled with `Add` (value, text[, tooltip]).
class CTavFormValueOptionsString : public CTavFormValueOptions {
 public:
  CTavFormValueOptionsString& Add(const TAV::CStringT<char16_t>& sValue,
                                  const TAV::CStringT<char16_t>& sText,
                                  const TAV::CStringT<char16_t>& sTip = TAV::CStringT<char16_t>());
};

// Conditions combined (new and- and or-conditions over the two).
CTavFormViewModel::ConditionPtr operator&&(const CTavFormViewModel::ConditionPtr& a,
                                           const CTavFormViewModel::ConditionPtr& b);
CTavFormViewModel::ConditionPtr operator||(const CTavFormViewModel::ConditionPtr& a,
                                           const CTavFormViewModel::ConditionPtr& b);

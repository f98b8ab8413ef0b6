// tav-forms-triggers.cpp: conditions, actions and triggers of the form view
// model (tav-forms-model.h).
//
// A trigger pairs a condition with an action. Registering through
// `AddDependency` also registers, when the action has a reverse, the
// reverse under `NOT` of the condition, so of such a pair exactly one acts
// on each evaluation. A change of field F re-evaluates the model triggers
// and the triggers of every other field that depend on F; the full
// evaluation after `Load` and `SetDefault` invokes every trigger.
#include "portable/core/tav-base.h"
#include "ui/forms/tav-forms-model.h"

using Model = CTavFormViewModel;
using ConditionPtr = Model::ConditionPtr;

namespace {

class CCompareWithValue : public CTavReferenceCountingT<CCompareWithValue, Model::ICondition> {
 public:
  CCompareWithValue(const CTavUIVariant& id, Model::EnCompareOperation op,
                    const CTavUIVariant& value)
      : m_id(id), m_op(op), m_value(value) {}
  bool IsDependentOn(const CTavUIVariant& id) const override { return id.IsIdentical(m_id); }
  bool IsTrue(Model& model) const override {
    CTavUIVariant v;
    return model.GetValue(m_id, v) && Model::IsCompareOperationTrue(v, m_op, m_value);
  }

 private:
  CTavUIVariant m_id;
  Model::EnCompareOperation m_op;
  CTavUIVariant m_value;
};

class CCompareWithField : public CTavReferenceCountingT<CCompareWithField, Model::ICondition> {
 public:
  CCompareWithField(const CTavUIVariant& a, Model::EnCompareOperation op, const CTavUIVariant& b)
      : m_a(a), m_op(op), m_b(b) {}
  bool IsDependentOn(const CTavUIVariant& id) const override {
    return id.IsIdentical(m_a) || id.IsIdentical(m_b);
  }
  bool IsTrue(Model& model) const override {
    CTavUIVariant a, b;
    return model.GetValue(m_a, a) && model.GetValue(m_b, b) &&
           Model::IsCompareOperationTrue(a, m_op, b);
  }

 private:
  CTavUIVariant m_a;
  Model::EnCompareOperation m_op;
  CTavUIVariant m_b;
};

class CConditionPair : public CTavReferenceCountingT<CConditionPair, Model::ICondition> {
 public:
  CConditionPair(Model::ICondition* p1, Model::ICondition* p2, bool bAnd)
      : m_condition1(p1), m_condition2(p2), m_bAnd(bAnd) {
    TAV_ASSERT_EX(p1 != nullptr, 0, "m_condition1!=NULL", 1);
    TAV_ASSERT_EX(p2 != nullptr, 0, "m_condition2!=NULL", 1);
  }
  bool IsDependentOn(const CTavUIVariant& id) const override {
    return m_condition1->IsDependentOn(id) || m_condition2->IsDependentOn(id);
  }
  bool IsTrue(Model& model) const override {
    if (m_bAnd) return m_condition1->IsTrue(model) && m_condition2->IsTrue(model);
    return m_condition1->IsTrue(model) || m_condition2->IsTrue(model);
  }

 private:
  ConditionPtr m_condition1;
  ConditionPtr m_condition2;
  bool m_bAnd;
};

class CConditionNot : public CTavReferenceCountingT<CConditionNot, Model::ICondition> {
 public:
  explicit CConditionNot(Model::ICondition* p) : m_condition(p) {
    TAV_ASSERT_EX(p != nullptr, 0, "m_condition!=NULL", 1);
  }
  bool IsDependentOn(const CTavUIVariant& id) const override {
    return m_condition->IsDependentOn(id);
  }
  bool IsTrue(Model& model) const override { return !m_condition->IsTrue(model); }

 private:
  ConditionPtr m_condition;
};

// Enabling (availability) or showing (visibility) of the target field.
class CActionFlag : public CTavReferenceCountingT<CActionFlag, Model::IAction> {
 public:
  CActionFlag(bool bVisibility, bool bOn) : m_bVisibility(bVisibility), m_bOn(bOn) {}
  bool Invoke() const override {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
    return false;
  }
  bool Invoke(Model& model, const CTavUIVariant& id) const override {
    if (m_bVisibility) {
      model.SetVisible(id, m_bOn);
    } else {
      model.SetEnabled(id, m_bOn);
    }
    return false;
  }
  Model::IAction* CreateReverseAction() const override {
    return new CActionFlag(m_bVisibility, !m_bOn);
  }

 private:
  bool m_bVisibility;
  bool m_bOn;
};

class CActionSetValue : public CTavReferenceCountingT<CActionSetValue, Model::IAction> {
 public:
  explicit CActionSetValue(const CTavUIVariant& value) : m_value(value) {}
  bool Invoke() const override {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
    return false;
  }
  bool Invoke(Model& model, const CTavUIVariant& id) const override {
    CTavUIVariant current;
    if (!model.GetValue(id, current) || current == m_value) return false;
    model.SetValue(id, m_value);
    return true;
  }
  Model::IAction* CreateReverseAction() const override { return nullptr; }

 private:
  CTavUIVariant m_value;
};

class CActionCall : public CTavReferenceCountingT<CActionCall, Model::IAction> {
 public:
  explicit CActionCall(CRefCountingPtr<Model::CallDelegate> sp) : m_spDelegate(sp) {}
  bool Invoke() const override {
    if (m_spDelegate) m_spDelegate->Invoke();
    return false;
  }
  bool Invoke(Model&, const CTavUIVariant&) const override { return Invoke(); }
  Model::IAction* CreateReverseAction() const override { return nullptr; }

 private:
  CRefCountingPtr<Model::CallDelegate> m_spDelegate;
};

ConditionPtr Compare(const CTavUIVariant& id, Model::EnCompareOperation op,
                     const CTavUIVariant& value) {
  return ConditionPtr(new CCompareWithValue(id, op, value));
}
ConditionPtr Fields(const CTavUIVariant& a, Model::EnCompareOperation op, const CTavUIVariant& b) {
  return ConditionPtr(new CCompareWithField(a, op, b));
}

}  // namespace

ConditionPtr operator&&(const ConditionPtr& a, const ConditionPtr& b) {
  return ConditionPtr(new CConditionPair(a, b, true));
}
ConditionPtr operator||(const ConditionPtr& a, const ConditionPtr& b) {
  return ConditionPtr(new CConditionPair(a, b, false));
}

// --- The trigger record

bool Model::CTrigger::IsDependentOn(const CTavUIVariant& id) const {
  TAV_ASSERT_EX(m_condition != nullptr, 0, "m_condition!=NULL", 1);
  return m_condition && m_condition->IsDependentOn(id);
}

bool Model::CTrigger::Invoke(Model& model) const {
  TAV_ASSERT_EX(m_condition != nullptr, 0, "m_condition!=NULL", 1);
  if (!m_condition || !m_action || !m_condition->IsTrue(model)) return false;
  return m_action->Invoke();
}

bool Model::CTrigger::Invoke(Model& model, const CTavUIVariant& id) const {
  TAV_ASSERT_EX(m_condition != nullptr, 0, "m_condition!=NULL", 1);
  if (!m_condition || !m_action || !m_condition->IsTrue(model)) return false;
  return m_action->Invoke(model, id);
}

// --- Evaluation

void Model::ApplyAllDependencies() {
  // Copies: an action may register triggers or fields while it runs.
  const std::vector<CTrigger> model = m_modelTriggers;
  for (const CTrigger& t : model) t.Invoke(*this);
  for (size_t i = 0; i < m_fieldOrder.GetCount(); i++) {
    const CTavUIVariant id = m_fieldOrder[i];
    std::vector<CTrigger> triggers;
    if (!m_fieldTriggers.Lookup(id, triggers)) continue;
    for (const CTrigger& t : triggers) t.Invoke(*this, id);
  }
}

void Model::ApplyDependency(const CTavUIVariant& changedId) {
  const std::vector<CTrigger> model = m_modelTriggers;
  for (const CTrigger& t : model) {
    if (t.IsDependentOn(changedId)) t.Invoke(*this);
  }
  for (size_t i = 0; i < m_fieldOrder.GetCount(); i++) {
    const CTavUIVariant id = m_fieldOrder[i];
    if (id.IsIdentical(changedId)) continue;
    std::vector<CTrigger> triggers;
    if (!m_fieldTriggers.Lookup(id, triggers)) continue;
    for (const CTrigger& t : triggers) {
      if (t.IsDependentOn(changedId)) t.Invoke(*this, id);
    }
  }
}

// --- Registration

void Model::AddTrigger(const CTavUIVariant& id, const CTrigger& trigger) {
  m_fieldTriggers[id].push_back(trigger);
}

void Model::AddTrigger(const CTrigger& trigger) { m_modelTriggers.push_back(trigger); }

void Model::AddDependency(const CTavUIVariant& id, ICondition* pCondition, IAction* pAction) {
  ConditionPtr spCondition(pCondition);
  CRefCountingPtr<IAction> spAction(pAction);
  AddTrigger(id, CTrigger(pCondition, pAction));
  if (IAction* pReverse = pAction->CreateReverseAction()) {
    AddTrigger(id, CTrigger(NOT(pCondition), pReverse));
  }
}

void Model::AddDependency_IfFalse(const CTavUIVariant& target, const CTavUIVariant& source,
                                  IAction* pAction) {
  CRefCountingPtr<IAction> spAction(pAction);
  AddTrigger(target, CTrigger(Condition_Equal(source, CTavUIVariant(false)), pAction));
  if (IAction* pReverse = pAction->CreateReverseAction()) {
    AddTrigger(target, CTrigger(Condition_Equal(source, CTavUIVariant(true)), pReverse));
  }
}

void Model::AddDependency_IfAnyFalse(const CTavUIVariant& target, const CTavFormIdList& sources,
                                     IAction* pAction) {
  if (sources.GetCount() == 0) return;
  AddDependency(target, Condition_Any(sources, CTavUIVariant(false)), pAction);
}

void Model::AddDependency_IfAllFalse(const CTavUIVariant& target, const CTavFormIdList& sources,
                                     IAction* pAction) {
  if (sources.GetCount() == 0) return;
  AddDependency(target, Condition_All(sources, CTavUIVariant(false)), pAction);
}

void Model::AddDependency_IfEqual(const CTavUIVariant& target, const CTavUIVariant& source,
                                  const CTavUIVariant& value, IAction* pAction) {
  AddDependency(target, Condition_Equal(source, value), pAction);
}

// --- Factories

ConditionPtr Model::Condition_Equal(const CTavUIVariant& id, const CTavUIVariant& v) {
  return Compare(id, enEqual, v);
}
ConditionPtr Model::Condition_NotEqual(const CTavUIVariant& id, const CTavUIVariant& v) {
  return Compare(id, enNotEqual, v);
}
ConditionPtr Model::Condition_Less(const CTavUIVariant& id, const CTavUIVariant& v) {
  return Compare(id, enLess, v);
}
ConditionPtr Model::Condition_LessOrEqual(const CTavUIVariant& id, const CTavUIVariant& v) {
  return Compare(id, enLessOrEqual, v);
}
ConditionPtr Model::Condition_Greater(const CTavUIVariant& id, const CTavUIVariant& v) {
  return Compare(id, enGreater, v);
}
ConditionPtr Model::Condition_GreaterOrEqual(const CTavUIVariant& id, const CTavUIVariant& v) {
  return Compare(id, enGreaterOrEqual, v);
}
ConditionPtr Model::Condition_Fields_Equal(const CTavUIVariant& a, const CTavUIVariant& b) {
  return Fields(a, enEqual, b);
}
ConditionPtr Model::Condition_Fields_NotEqual(const CTavUIVariant& a, const CTavUIVariant& b) {
  return Fields(a, enNotEqual, b);
}
ConditionPtr Model::Condition_Fields_Less(const CTavUIVariant& a, const CTavUIVariant& b) {
  return Fields(a, enLess, b);
}
ConditionPtr Model::Condition_Fields_LessOrEqual(const CTavUIVariant& a, const CTavUIVariant& b) {
  return Fields(a, enLessOrEqual, b);
}
ConditionPtr Model::Condition_Fields_Greater(const CTavUIVariant& a, const CTavUIVariant& b) {
  return Fields(a, enGreater, b);
}
ConditionPtr Model::Condition_Fields_GreaterOrEqual(const CTavUIVariant& a,
                                                    const CTavUIVariant& b) {
  return Fields(a, enGreaterOrEqual, b);
}

ConditionPtr Model::Condition_Any(const CTavFormIdList& ids, const CTavUIVariant& value) {
  TAV_ASSERT_EX(ids.GetCount() > 0, 0, "id_to_test.GetCount()>0", 1);
  if (ids.GetCount() == 0) return ConditionPtr();
  ConditionPtr sp = Condition_Equal(ids[0], value);
  for (size_t i = 1; i < ids.GetCount(); i++) sp = sp || Condition_Equal(ids[i], value);
  return sp;
}

ConditionPtr Model::Condition_All(const CTavFormIdList& ids, const CTavUIVariant& value) {
  TAV_ASSERT_EX(ids.GetCount() > 0, 0, "id_to_test.GetCount()>0", 1);
  if (ids.GetCount() == 0) return ConditionPtr();
  ConditionPtr sp = Condition_Equal(ids[0], value);
  for (size_t i = 1; i < ids.GetCount(); i++) sp = sp && Condition_Equal(ids[i], value);
  return sp;
}

ConditionPtr Model::Condition_Any(const std::vector<ConditionPtr>& conditions) {
  TAV_ASSERT_EX(!conditions.empty(), 0, "aConditions.GetCount()>0", 1);
  if (conditions.empty()) return ConditionPtr();
  ConditionPtr sp = conditions[0];
  for (size_t i = 1; i < conditions.size(); i++) sp = sp || conditions[i];
  return sp;
}

ConditionPtr Model::Condition_All(const std::vector<ConditionPtr>& conditions) {
  TAV_ASSERT_EX(!conditions.empty(), 0, "aConditions.GetCount()>0", 1);
  if (conditions.empty()) return ConditionPtr();
  ConditionPtr sp = conditions[0];
  for (size_t i = 1; i < conditions.size(); i++) sp = sp && conditions[i];
  return sp;
}

ConditionPtr Model::NOT(ICondition* pCondition) {
  return ConditionPtr(new CConditionNot(pCondition));
}

Model::IAction* Model::Action_Enable() { return new CActionFlag(false, true); }
Model::IAction* Model::Action_Disable() { return new CActionFlag(false, false); }
Model::IAction* Model::Action_Show() { return new CActionFlag(true, true); }
Model::IAction* Model::Action_Hide() { return new CActionFlag(true, false); }
Model::IAction* Model::Action_SetValue(const CTavUIVariant& value) {
  return new CActionSetValue(value);
}
Model::IAction* Model::Action_Call(CRefCountingPtr<CallDelegate> spDelegate) {
  return new CActionCall(spDelegate);
}

bool Model::IsCompareOperationTrue(const CTavUIVariant& lhs, EnCompareOperation op,
                                   const CTavUIVariant& rhs) {
  const int32_t a = lhs.GetInt();
  const int32_t b = rhs.GetInt();
  switch (op) {
    case enEqual:
      return lhs == rhs;
    case enNotEqual:
      return lhs != rhs;
    case enLess:
      return a < b;
    case enLessOrEqual:
      return a <= b;
    case enGreater:
      return a > b;
    case enGreaterOrEqual:
      return a >= b;
  }
  return false;
}

// --- Families

void Model::List_(const CTavUIVariant& target, const CTavFormIdList& sources, bool bAll,
                  IAction* pAction) {
  CRefCountingPtr<IAction> spAction(pAction);  // released when nothing takes it
  if (bAll) {
    AddDependency_IfAllFalse(target, sources, pAction);
  } else {
    AddDependency_IfAnyFalse(target, sources, pAction);
  }
}

void Model::Equal_(const CTavUIVariant& target, const CTavUIVariant& source,
                   const CTavUIVariant& value, IAction* pAction) {
  AddDependency_IfEqual(target, source, value, pAction);
}

void Model::Enable_IfFalse(const CTavUIVariant& t, const CTavUIVariant& s) {
  AddDependency_IfFalse(t, s, Action_Enable());
}
void Model::Disable_IfFalse(const CTavUIVariant& t, const CTavUIVariant& s) {
  AddDependency_IfFalse(t, s, Action_Disable());
}
void Model::Show_IfFalse(const CTavUIVariant& t, const CTavUIVariant& s) {
  AddDependency_IfFalse(t, s, Action_Show());
}
void Model::Hide_IfFalse(const CTavUIVariant& t, const CTavUIVariant& s) {
  AddDependency_IfFalse(t, s, Action_Hide());
}
void Model::Enable_IfAnyFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, false, Action_Enable());
}
void Model::Disable_IfAnyFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, false, Action_Disable());
}
void Model::Show_IfAnyFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, false, Action_Show());
}
void Model::Hide_IfAnyFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, false, Action_Hide());
}
void Model::Enable_IfAllFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, true, Action_Enable());
}
void Model::Disable_IfAllFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, true, Action_Disable());
}
void Model::Show_IfAllFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, true, Action_Show());
}
void Model::Hide_IfAllFalse(const CTavUIVariant& t, const CTavFormIdList& s) {
  List_(t, s, true, Action_Hide());
}
void Model::Enable_IfEqual(const CTavUIVariant& t, const CTavUIVariant& s, const CTavUIVariant& v) {
  Equal_(t, s, v, Action_Enable());
}
void Model::Disable_IfEqual(const CTavUIVariant& t, const CTavUIVariant& s,
                            const CTavUIVariant& v) {
  Equal_(t, s, v, Action_Disable());
}
void Model::Show_IfEqual(const CTavUIVariant& t, const CTavUIVariant& s, const CTavUIVariant& v) {
  Equal_(t, s, v, Action_Show());
}
void Model::Hide_IfEqual(const CTavUIVariant& t, const CTavUIVariant& s, const CTavUIVariant& v) {
  Equal_(t, s, v, Action_Hide());
}

void Model::SetValue_IfFalse(const CTavUIVariant& t, const CTavUIVariant& v,
                             const CTavUIVariant& s) {
  SetValue_If(t, v, Condition_Equal(s, CTavUIVariant(false)));
}
void Model::SetValue_IfTrue(const CTavUIVariant& t, const CTavUIVariant& v,
                            const CTavUIVariant& s) {
  SetValue_If(t, v, Condition_Equal(s, CTavUIVariant(true)));
}
void Model::SetValue_IfAnyFalse(const CTavUIVariant& t, const CTavUIVariant& v,
                                const CTavFormIdList& s) {
  SetValue_If(t, v, Condition_Any(s, CTavUIVariant(false)));
}
void Model::SetValue_IfAnyTrue(const CTavUIVariant& t, const CTavUIVariant& v,
                               const CTavFormIdList& s) {
  SetValue_If(t, v, Condition_Any(s, CTavUIVariant(true)));
}
void Model::SetValue_IfAllFalse(const CTavUIVariant& t, const CTavUIVariant& v,
                                const CTavFormIdList& s) {
  SetValue_If(t, v, Condition_All(s, CTavUIVariant(false)));
}
void Model::SetValue_IfAllTrue(const CTavUIVariant& t, const CTavUIVariant& v,
                               const CTavFormIdList& s) {
  SetValue_If(t, v, Condition_All(s, CTavUIVariant(true)));
}
void Model::SetValue_IfEqual(const CTavUIVariant& t, const CTavUIVariant& v, const CTavUIVariant& s,
                             const CTavUIVariant& compareValue) {
  SetValue_If(t, v, Condition_Equal(s, compareValue));
}
void Model::SetValue_If(const CTavUIVariant& t, const CTavUIVariant& v, ICondition* pCondition) {
  ConditionPtr sp(pCondition);
  if (!sp) return;  // an empty source list (reported by the condition factory)
  AddTrigger(t, CTrigger(pCondition, Action_SetValue(v)));
}

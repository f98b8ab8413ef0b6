// The form view model without widgets: storages and converters (a table),
// loading, the two store passes stopping at a refusing storage, defaults,
// read-only fields, and the triggers and their families over recording
// views.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "ui/forms/tav-forms-model.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using Model = CTavFormViewModel;

// The type is part of the text, so "int:0" and "string:0" differ. Spaces are kept as well, which
// the trimming rows depend on.
std::string S(const CTavUIVariant& v) { return CStr(GfUnicodeToUtf8(v.ToString())).GetRawString(); }

// A view that records its state.
class CView : public CTavReferenceCountingT<CView, Model::IView> {
 public:
  void Enable(bool b) override { bEnabled = b; }
  void Visible(bool b) override { bVisible = b; }
  void Focus() override { nFocus++; }
  // Both flags start as true, so a true one alone does not prove that the model acted. Tests
  // therefore look for a false, or set the flag themselves before the step they check.
  bool bEnabled = true;
  bool bVisible = true;
  int nFocus = 0;
};

// A value part, as a widget would be.
class CValue : public CTavReferenceCountingT<CValue, Model::IValue> {
 public:
  void Get(CTavUIVariant& v) override { v = value; }
  // Counts calls, including those that bring the value already held. Tests that play the user
  // write to value directly, so nSets shows only what the model did.
  void Set(const CTavUIVariant& v) override {
    value = v;
    nSets++;
  }
  CTavUIVariant value;
  int nSets = 0;
};

// A storage that refuses values outside 1..65535 in its check pass and can
// be read-only; it counts its writes.
class CPortStorage : public CTavReferenceCountingT<CPortStorage, Model::IStorage> {
 public:
  explicit CPortStorage(int* p, bool bReadOnly = false) : pPort(p), bRO(bReadOnly) {}
  bool Load(CTavUIVariant& v, CStr&) override {
    v = CTavUIVariant(*pPort);
    return true;
  }
  CTavUIVariant GetDefault() override { return CTavUIVariant(8080); }
  // Looks at the value and changes nothing, so a test can tell a refusal from a write: after a
  // refused commit nStores is still 0.
  bool PrepareStore(const CTavUIVariant& v, CStr& sErr) override {
    if (v.GetInt() >= 1 && v.GetInt() <= 65535) return true;
    sErr = "a port is a number from 1 to 65535";
    return false;
  }
  bool Store(const CTavUIVariant& v, bool& bChanged, CStr&) override {
    nStores++;
    if (*pPort != v.GetInt()) bChanged = true;
    *pPort = v.GetInt();
    return true;
  }
  bool IsReadOnly() const override { return bRO; }
  // Stays true for a read-only storage too, so when SetDefault leaves such a field alone, the
  // reason can only be IsReadOnly.
  bool IsResettable() const override { return true; }
  int* pPort;
  bool bRO;
  int nStores = 0;
};

TEST(FormStorages, VariablesAndConverters) {
  // Storages: what a load gives and what a store of a value writes.
  {
    int n = 7;
    CRefCountingPtr<Model::IStorage> sp(new CTavFormStorageExternalVar(&n));
    CStr sErr;
    bool bChanged = false;
    sp->Store(CTavUIVariant(u"12"), bChanged, sErr);
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(bChanged);
    sp->Store(CTavUIVariant(u"abc"), bChanged, sErr);
    EXPECT_EQ(n, 0) << "letters read as 0";
  }
  {
    CStr s = "Grüße";
    CRefCountingPtr<Model::IStorage> sp(new CTavFormStorageExternalVar(&s));
    CTavUIVariant v;
    CStr sErr;
    ASSERT_TRUE(sp->Load(v, sErr));
    EXPECT_TRUE(v.GetString() == CStrW(u"Grüße"));
    bool bChanged = false;
    // The variable is narrow UTF-8 and the form's value is UTF-16. The round trip must give back
    // the same bytes, or merely opening and confirming a form would report a change.
    sp->Store(v, bChanged, sErr);
    EXPECT_FALSE(bChanged) << "stored back unedited";
    EXPECT_TRUE(s == CStr("Grüße"));
  }
  {
    CRefCountingPtr<CTavFormStorageSimple> sp(new CTavFormStorageSimple(CTavUIVariant(1)));
    bool bChanged = false;
    CStr sErr;
    sp->Store(CTavUIVariant(2), bChanged, sErr);
    EXPECT_EQ(sp->GetHeldValue().GetInt(), 2);
    EXPECT_FALSE(bChanged) << "a private value never reports a change";
  }
  // Converters: one row per conversion.
  CRefCountingPtr<CTavFormValueMappingConverter> spMap(new CTavFormValueMappingConverter);
  // One pair serves both directions: 1 is shown as "Yes", and "No" is stored as 0. A value without
  // a pair, such as 2, goes through unchanged.
  spMap->StorageToDisplayValue(CTavUIVariant(0), CTavUIVariant(u"No"))
      ->StorageToDisplayValue(CTavUIVariant(1), CTavUIVariant(u"Yes"));
  CRefCountingPtr<CTavFormStringTrimmerConverter> spTrim(new CTavFormStringTrimmerConverter);
  struct Row {
    const char* label;
    CTavUIVariant got;
    std::string expected;
  } rows[] = {
      {"map: storage 1 shows Yes", spMap->StorageToDisplay(CTavUIVariant(1)), "string:Yes"},
      {"map: No stores 0", spMap->DisplayToStorage(CTavUIVariant(u"No")), "int:0"},
      {"map: unmapped 2 passes", spMap->StorageToDisplay(CTavUIVariant(2)), "int:2"},
      {"trim: both ends", spTrim->DisplayToStorage(CTavUIVariant(u"  a b  ")), "string:a b"},
      {"trim: int passes", spTrim->DisplayToStorage(CTavUIVariant(5)), "int:5"},
      {"trim: display side untouched", spTrim->StorageToDisplay(CTavUIVariant(u" x ")),
       "string: x "},
  };
  for (const Row& r : rows) EXPECT_EQ(S(r.got), r.expected) << r.label;

  // The last argument changes only the order of the options. The texts are still given as off,
  // then on, so index 0 holds true and index 1 shows "off".
  CTavFormValueOptionsBool trueFirst(u"off", u"on", true);
  ASSERT_EQ(trueFirst.GetCount(), 2u);
  EXPECT_TRUE(trueFirst[0].m_value.IsIdentical(CTavUIVariant(true)));
  EXPECT_TRUE(trueFirst[1].m_sText == CStrW(u"off"));
}

TEST(FormModel, LoadCommitAndDefaults) {
  Model model;
  bool bShare = true;
  int nPort = 80;
  int nFixed = 5;
  CStrW sName(u"box");
  model.AddHiddenValue("share", &bShare, nullptr);
  // The plain pointer is kept beside the model's own hold on the storage, only to read nStores
  // later.
  auto* pPort = new CPortStorage(&nPort);
  CRefCountingPtr<CValue> spPortValue(new CValue);
  model.AddFormElement("port", pPort, nullptr, spPortValue, nullptr);
  CRefCountingPtr<CView> spFixedView(new CView);
  CRefCountingPtr<CValue> spFixedValue(new CValue);
  model.AddFormElement("fixed", new CPortStorage(&nFixed, true), spFixedView, spFixedValue,
                       nullptr);
  CTavFormHiddenValue* pName = model.AddHiddenValue("name", new CTavFormStorageExternalVar(&sName),
                                                    new CTavFormStringTrimmerConverter);
  (void)pName;
  CStr sErr;
  ASSERT_TRUE(model.Load(sErr));
  EXPECT_EQ(model.GetValue("port").GetInt(), 80);
  EXPECT_EQ(model.GetValue("fixed").GetInt(), 5) << "read-only fields load";
  EXPECT_TRUE(model.GetValue("missing").IsUndefined());
  EXPECT_FALSE(model.ConvertStorageToDisplayValue("missing", CTavUIVariant(3)).GetBool());

  // A refused check writes nothing and names the field.
  model.SetValue("share", CTavUIVariant(false));
  model.SetValue("port", CTavUIVariant(70000));
  model.SetValue("name", CTavUIVariant(u"  disk  "));
  bool bChanged = false;
  EXPECT_FALSE(model.Commit(bChanged, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()), "a port is a number from 1 to 65535");
  EXPECT_TRUE(model.GetFailedFieldId().IsIdentical(CTavUIVariant("port")));
  EXPECT_TRUE(bShare) << "nothing written after a refused check";
  EXPECT_EQ(pPort->nStores, 0);

  model.SetValue("port", CTavUIVariant(8443));
  // 9 lies within the storage's range and its check would accept it, so only the read-only state
  // keeps nFixed at 5.
  model.SetValue("fixed", CTavUIVariant(9));  // read-only: no change
  // The text of the refused commit is still in sErr. It is cleared so that a failure on the next
  // line would print its own message.
  sErr.Empty();
  ASSERT_TRUE(model.Commit(bChanged, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(bChanged);
  EXPECT_FALSE(bShare);
  EXPECT_EQ(nPort, 8443);
  EXPECT_EQ(nFixed, 5);
  EXPECT_TRUE(sName == CStrW(u"disk")) << "trimmed on the way to the variable";
  EXPECT_TRUE(model.GetFailedFieldId().IsUndefined());

  // A read-only field is never enabled; disabling works.
  model.SetEnabled("fixed", false);
  // Disabling comes first because the view starts enabled: only from false can the next step show
  // that enabling had no effect.
  EXPECT_FALSE(spFixedView->bEnabled);
  model.SetEnabled("fixed", true);
  EXPECT_FALSE(spFixedView->bEnabled);

  // Defaults: only resettable, writable storages.
  model.SetDefault();
  EXPECT_EQ(model.GetValue("port").GetInt(), 8080);
  EXPECT_EQ(model.GetValue("fixed").GetInt(), 5);
  EXPECT_TRUE(model.IsValueChanged("port"));
  EXPECT_FALSE(model.IsValueChanged("fixed"));
}

// Triggers over fields with recording views.
class FormTriggers : public ::testing::Test {
 protected:
  // The storage is null, so these fields take no part in loading or storing and only feed the
  // triggers. A second call with the same id replaces the entries in both maps, so a test that
  // needs the old ones must keep its own pointer.
  void Field(const char* id, const CTavUIVariant& value) {
    CRefCountingPtr<CView> spView(new CView);
    CRefCountingPtr<CValue> spValue(new CValue);
    spValue->value = value;
    views[id] = spView;
    values[id] = spValue;
    model.AddFormElement(id, nullptr, spView, spValue, nullptr);
  }
  // Plays a user's edit: the value is already in the widget when the change is reported. It
  // bypasses Set, so nSets is not raised by the edit itself.
  void Change(const char* id, const CTavUIVariant& value) {
    values[id]->value = value;
    model.ChangeHandler(id)->OnChanged();
  }
  Model model;
  std::map<std::string, CRefCountingPtr<CView>> views;
  std::map<std::string, CRefCountingPtr<CValue>> values;
};

TEST_F(FormTriggers, EnableShowAndSetValue) {
  Field("a", CTavUIVariant(false));
  Field("b", CTavUIVariant(u""));
  Field("c", CTavUIVariant(u""));
  Field("d", CTavUIVariant(4));
  model.Enable_IfFalse("b", "a");
  model.Show_IfEqual("c", "d", CTavUIVariant(3));
  model.SetValue_IfTrue("d", CTavUIVariant(5), "a");
  // Runs every rule once against the start values: a is false, so b is enabled and d keeps 4, and
  // since 4 is not 3, c is hidden.
  model.ApplyAllDependencies();
  EXPECT_TRUE(views["b"]->bEnabled);
  EXPECT_FALSE(views["c"]->bVisible) << "d is 4: the reverse trigger hides c";

  Change("a", CTavUIVariant(true));
  EXPECT_FALSE(views["b"]->bEnabled);
  EXPECT_EQ(values["d"]->value.GetInt(), 5) << "set when a became true";
  const int nSets = values["d"]->nSets;
  Change("a", CTavUIVariant(true));
  EXPECT_EQ(values["d"]->nSets, nSets) << "already 5: no second set";

  Change("d", CTavUIVariant(3));
  EXPECT_TRUE(views["c"]->bVisible);

  // The source's own triggers are not evaluated by its own change.
  views["b"]->bEnabled = true;
  Change("b", CTavUIVariant(u"x"));
  EXPECT_TRUE(views["b"]->bEnabled);

  // A text "0" is neither false ("false") nor true: nothing acts.
  Change("a", CTavUIVariant(u"0"));
  EXPECT_TRUE(views["b"]->bEnabled);
}

TEST_F(FormTriggers, ListsAndCompositeConditions) {
  Field("x", CTavUIVariant(true));
  Field("y", CTavUIVariant(true));
  Field("t", CTavUIVariant(u""));
  Field("n", CTavUIVariant(u"9"));
  CTavFormIdList sources;
  sources.Add(CTavUIVariant("x"));
  sources.Add(CTavUIVariant("y"));
  // Both rules watch the same two fields but act at different points: with x false, t is disabled
  // and still visible, and only when y is false as well is it hidden.
  model.Disable_IfAnyFalse("t", sources);
  model.Hide_IfAllFalse("t", sources);
  model.Disable_IfAnyFalse("n", CTavFormIdList());  // an empty list registers nothing
  model.ApplyAllDependencies();
  EXPECT_TRUE(views["t"]->bEnabled);
  EXPECT_TRUE(views["t"]->bVisible);
  Change("x", CTavUIVariant(false));
  EXPECT_FALSE(views["t"]->bEnabled);
  EXPECT_TRUE(views["t"]->bVisible);
  Change("y", CTavUIVariant(false));
  EXPECT_FALSE(views["t"]->bVisible);

  // Comparisons read texts as numbers; letters read as 0.
  EXPECT_TRUE(Model::Condition_Less("n", CTavUIVariant(10))->IsTrue(model));
  values["n"]->value = CTavUIVariant(u"abc");
  EXPECT_TRUE(Model::Condition_Less("n", CTavUIVariant(10))->IsTrue(model));
  // A missing field does not count as 0: the comparison is simply false, and NOT turns that into
  // true. A condition on a misspelt id therefore fails quietly.
  EXPECT_FALSE(Model::Condition_Equal("missing", CTavUIVariant(0))->IsTrue(model));
  EXPECT_TRUE(Model::NOT(Model::Condition_Equal("missing", CTavUIVariant(0)))->IsTrue(model));
  EXPECT_TRUE(Model::IsCompareOperationTrue(CTavUIVariant(1), Model::enEqual, CTavUIVariant(true)));
  EXPECT_TRUE(Model::IsCompareOperationTrue(CTavUIVariant(u"1"), Model::enEqual, CTavUIVariant(1)));

  Model::ConditionPtr one = Model::Condition_Equal("x", CTavUIVariant(true));
  std::vector<Model::ConditionPtr> list{one};
  // A list of one gives back that very condition and no wrapper around it, so the two addresses
  // are equal.
  EXPECT_EQ(static_cast<Model::ICondition*>(Model::Condition_All(list)),
            static_cast<Model::ICondition*>(one));
  // The operator is overloaded and builds a new condition without evaluating either side. The
  // result depends on the fields of both parts, and a number that is no field's id matches none.
  Model::ConditionPtr both = one && Model::Condition_Equal("y", CTavUIVariant(false));
  EXPECT_TRUE(both->IsDependentOn(CTavUIVariant("y")));
  EXPECT_FALSE(both->IsDependentOn(CTavUIVariant(1)));

  // A model trigger with a call action runs on its field's change.
  struct CCounter {
    int n = 0;
    bool Count() {
      n++;
      return false;
    }
  } counter;
  CRefCountingPtr<Model::CallDelegate> spCall(
      new CTavSimpleEventHandlerT<CCounter>(&counter, &CCounter::Count));
  model.AddTrigger(Model::CTrigger(Model::Condition_Equal("x", CTavUIVariant(true)),
                                   Model::Action_Call(spCall)));
  // x was last set to false, so this change makes the condition true and the action runs once. The
  // later change of y leaves the count at 1, although x is still true.
  Change("x", CTavUIVariant(true));
  EXPECT_EQ(counter.n, 1);
  Change("y", CTavUIVariant(true));
  EXPECT_EQ(counter.n, 1) << "the trigger does not depend on y";
}

TEST_F(FormTriggers, AFieldAddedTwice) {
  Field("src", CTavUIVariant(3));
  Field("dst", CTavUIVariant(0));
  // Taken before the field is added again, since Field overwrites the map's entry and the first
  // value could no longer be reached to show that it was never set.
  CRefCountingPtr<CValue> spFirst = values["dst"];
  Field("dst", CTavUIVariant(1));  // replaces the record, listed twice
  EXPECT_EQ(model.GetFieldOrder().GetCount(), 3u);
  EXPECT_EQ(model.GetValue("dst").GetInt(), 1);
  model.SetValue_IfEqual("dst", CTavUIVariant(7), "src", CTavUIVariant(3));
  // dst stands twice in the field order, so its rule comes up twice. The first visit turns 1 into
  // 7; the second finds 7 and sets nothing.
  model.ApplyAllDependencies();
  EXPECT_EQ(values["dst"]->nSets, 1) << "the second visit finds 7 already";
  EXPECT_EQ(spFirst->nSets, 0) << "the replaced record is out of the model";
}

TEST(FormModel, MisuseIsReported) {
  // Has to exist before the misuse below, so that the asserts are recorded. The recorded texts are
  // compared word for word and in order, so rewording an assert in the model means changing the
  // expected text here.
  zemo::test::CAssertCapture capture;
  Model::CChangedHandler handler;
  handler.OnChanged();
  // With no ids there is nothing to test, so after the assert the result is a null condition.
  EXPECT_FALSE(Model::Condition_Any(CTavFormIdList(), CTavUIVariant(false)));
  const std::vector<std::string> exprs = capture.Exprs();
  ASSERT_EQ(exprs.size(), 2u);
  EXPECT_EQ(exprs[0], "m_this!=NULL");
  EXPECT_EQ(exprs[1], "id_to_test.GetCount()>0");
}

}  // namespace

// The form builder without a window: generated ids and field classes,
// groups and the implicit root, radio item groups, option converters,
// `Build` and the rules it writes (read back through the sheet), nested
// forms; the list selector's selection, keys and mouse; the views' own
// rules (numeric widths and clamping, list box lines, bool arrays); links
// handed to the desktop opener, and the links it refuses.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zm-open-file.h"
#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"
#include "ui/forms/tav-forms-builder.h"
#include "ui/markup/tav-ui-html-dialog.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// The result is a `std::string` so that gtest can compare it with literals and print both sides
// when they differ.
std::string U8(const CStrW& s) { return GfUnicodeToUtf8(s).GetRawString(); }
// The text of a variant begins with its type, as in "int:0", "bool:true" or "string:a", so a
// comparison through this helper checks the type along with the value.
std::string S(const CTavUIVariant& v) { return U8(v.ToString()); }

// The static style the sheet gives an element path (outermost first).
CTavUIStylePropertySet StyleOf(const CTavUIStyleSheet& sheet,
                               const std::vector<std::vector<const char*>>& levels) {
  // A selector path is one flat list: the classes of one element follow each other, and a
  // separator stands between elements. {{"TAVFORM_EDITBOX", "host"}, {"TAVFORM_FIELD_INPUT"}}
  // becomes TAVFORM_EDITBOX, host, separator, TAVFORM_FIELD_INPUT.
  CTavUIStyleSheet::CSelector path(10);
  bool bFirst = true;
  for (const auto& level : levels) {
    if (!bFirst) path.AddTail(CStr(kTavUILevelSeparator));
    bFirst = false;
    for (const char* c : level) path.AddTail(CStr(c));
  }
  CTavUIStylePropertySet out;
  sheet.GetStaticStyle(path, &out);
  return out;
}

std::string Prop(const CTavUIStylePropertySet& set, int nId) {
  const CTavUIVariant* p = set.GetProperty(nId);
  // A property that no rule sets reads "none", so a missing rule shows up as a failed comparison
  // with a readable value and not as a null dereference.
  return p ? S(*p) : "none";
}

TEST(FormBuilder, IdsClassesAndGroups) {
  zemo::test::TestApp();
  // A numeric id is made into a class name with its sign kept, and a string id is its own class.
  // Ids with the generated prefix and bool ids give no class, so no rule can be addressed to them
  // by class.
  EXPECT_EQ(CTavFormBuilder::IdToClass(CTavUIVariant(-5)), CStr("TAVFORM_CLASS_-5"));
  EXPECT_EQ(CTavFormBuilder::IdToClass(CTavUIVariant("Port")), CStr("Port"));
  EXPECT_TRUE(CTavFormBuilder::IdToClass(CTavUIVariant("TAVFORM_UNIQUE_9")).IsEmpty());
  EXPECT_TRUE(CTavFormBuilder::IdToClass(CTavUIVariant(true)).IsEmpty());
  const CTavUIVariant a = CTavFormBuilder::GetUniqueId();
  const CTavUIVariant b = CTavFormBuilder::GetUniqueId();
  EXPECT_NE(S(a), S(b));
  // `rfind` with position 0 can match only at the start, so this is a prefix test. The leading
  // "string:" also shows that a generated id is a string variant.
  EXPECT_EQ(S(b).rfind("string:TAVFORM_UNIQUE_", 0), 0u);

  CTavForm form;
  CTavUIStyleSheet sheet;
  // The sheet has to stay empty even though the second argument is true, the value the rule tests
  // below pass before they read the sheet.
  EXPECT_EQ(form.Build(&sheet, true), nullptr) << "nothing added";
  EXPECT_TRUE(sheet.IsEmpty());

  bool bOn = false;
  form.AddCheckBox("on", &bOn, u"", u"", nullptr);  // before any group: implicit root
  form.EndGroup();                                  // the outermost group stays
  CTavFormGroupView* pInner = form.BeginGroupHoriz("row");
  form.AddStaticText(u"left");
  // No field has the id "no-radio", so the call returns null and opens no group. It therefore
  // needs no `EndGroup` of its own, and the next text still lands in the row.
  EXPECT_EQ(form.BeginSelectorItemGroup("sub", "no-radio", CTavUIVariant(1), true), nullptr);
  form.AddStaticText(u"right");  // still in the row
  form.EndGroup();
  // One `EndGroup` more than there are open groups: the first closes the row, this one meets the
  // implicit root and leaves it open.
  form.EndGroup();
  // The cast brings `pInner` to the `IView` base, so that both sides compare as the same kind of
  // pointer.
  EXPECT_EQ(form.GetFormElement("row")->m_view, static_cast<CTavFormViewModel::IView*>(pInner));
  EXPECT_EQ(form.GetFieldOrder().GetCount(), 4u) << "on, row and the two texts; no root";
  ITavUIElement* pRoot = form.Build(&sheet, false);
  ASSERT_NE(pRoot, nullptr);
  EXPECT_EQ(form.Build(&sheet, false), pRoot) << "the same root again";
  auto* pRootPane = dynamic_cast<CTavUIPane*>(pRoot);
  ASSERT_NE(pRootPane, nullptr);
  // The children are counted after two calls of `Build`, so a second call that added them again
  // would show here as well as a misplaced group.
  EXPECT_EQ(pRootPane->GetCount(), 2) << "the check box and the row";
  EXPECT_EQ(dynamic_cast<CTavUIPane*>(pInner->Element())->GetCount(), 2);

  // An empty caption hides a check box (its caption is the box itself).
  auto* pBox = dynamic_cast<CTavFormCheckBox*>(
      static_cast<CTavFormViewModel::IView*>(form.GetFormElement("on")->m_view));
  ASSERT_NE(pBox, nullptr);
  EXPECT_FALSE(pBox->GetCheckBox()->GetStyleProp(EnTavUIStyleId::Visible)->GetBool());
}

// Every way of giving a field its storage loads what it was given.
TEST(FormBuilder, FamilyMembersLoadTheirStorages) {
  zemo::test::TestApp();
  CTavForm form;
  // The form is given the addresses of these locals, so they must be alive whenever it loads or
  // commits.
  bool b = true;
  int n = 20;
  CStrW sw(u"b");
  CStr s8("é");
  CTavFormValueOptionsBool yesNo(u"No", u"Yes", false);
  CTavFormValueOptionsInt ints;
  ints.Add(10, u"ten").Add(20, u"twenty");
  CTavFormValueOptionsString strs;
  strs.Add(u"a", u"A").Add(u"b", u"B");
  // An int behind a check box: 20 is not zero, so the box is checked.
  form.AddCheckBox("cb-int", &n, u"c", u"", nullptr);
  form.AddEditBox("ed-8", &s8, u"e", u"", nullptr);
  form.AddSelector_RadioButtons_Horiz("rb-bool", &b, u"r", false, u"", yesNo);
  form.AddSelector_RadioButtons("rb-8", &s8, u"r", true, u"", strs);
  // A value is given here and not a pointer. The temporary is gone after this statement, yet the
  // later `Load` still has to show "a", so the field cannot depend on the caller's object.
  form.AddSelector_DropDownList("dd-str", CStrW(u"a"), u"d", u"", strs);
  form.AddSelector_DropDownList("dd-int", &n, u"d", u"");
  form.AddComboBox("co-val", CStrW(u"b"), u"c", u"", strs);
  form.AddComboBox("co-ptr", &sw, u"c", u"");
  // This list box and the numeric edit below get no id from the caller, so the table has no row
  // for them. They take part only through `Load`, which must succeed with them in the form.
  form.AddListBox(&sw, u"l", u"");
  form.AddNumericalEditWithSpin(&n, u"n", u"", 0, 100);
  struct Row {
    const char* id;
    std::string expected;  // in storage terms after Load
  } rows[] = {
      {"cb-int", "bool:true"},  // a check box shows the int's bool reading
      {"ed-8", "string:é"},    {"rb-bool", "bool:true"},
      {"rb-8", "string:a"},  // é is no option: its int reading 0 checks the first
      {"dd-str", "string:a"},  {"dd-int", "int:0"},      // no options: the select has no item 20
      {"co-val", "string:b"},  {"co-ptr", "undefined"},  // no options: nothing chosen
  };
  CStr sErr;
  ASSERT_TRUE(form.Load(sErr));
  // `GetValue` answers in storage terms, not in what the view holds: the radio group "rb-8" has
  // its first item checked and reads "string:a", not "int:0".
  for (const Row& r : rows) EXPECT_EQ(S(form.GetValue(r.id)), r.expected) << r.id;
}

TEST(FormBuilder, RadioOptionsAndItemGroups) {
  zemo::test::TestApp();
  CTavForm form;
  bool bFast = true;
  // With true as the last argument the option for true comes first: item 0 is Fast (true) and item
  // 1 is Slow (false). The indices used below depend on this order.
  CTavFormRadioGroup* pRadio = form.AddSelector_RadioButtons(
      "mode", &bFast, u"Mode", true, u"", CTavFormValueOptionsBool(u"Slow", u"Fast", true));
  // 0 lies below the field's minimum of 1; `Load` and `Commit` still have to succeed with it.
  int nPort = 0;
  // The group is attached by the option's storage value, true, and not by an index. The options
  // turn that value into item 0, which is where the extension is looked up below.
  CTavFormGroupView* pSub =
      form.BeginSelectorItemGroup("fastopts", "mode", CTavUIVariant(true), true);
  ASSERT_NE(pSub, nullptr);
  form.AddNumericalEditWithSpin("port", &nPort, u"Port", u"", 1, 65535);
  form.EndGroup();
  EXPECT_EQ(pRadio->GetItemExtension(0)->GetCount(), 1) << "the group sits under Fast";
  // Two options give the indices 0 and 1, so 2 is past the end and yields null.
  EXPECT_EQ(pRadio->GetItemExtension(2), nullptr);
  CStr sErr;
  ASSERT_TRUE(form.Load(sErr));
  CTavUIVariant v;
  pRadio->Get(v);
  EXPECT_EQ(S(v), "int:0") << "true is listed first";
  // The view is set by item index while the form answers in storage terms: item 1 is Slow, so
  // "mode" reads false.
  pRadio->Set(CTavUIVariant(1));
  EXPECT_EQ(S(form.GetValue("mode")), "bool:false");
  pRadio->Set(CTavUIVariant(2));  // out of range: nothing
  pRadio->Get(v);
  EXPECT_EQ(S(v), "int:1");
  bool bChanged = false;
  // `Commit` carries the choice back through the pointer given to the field: item 1 becomes false
  // in `bFast`, which began as true.
  ASSERT_TRUE(form.Commit(bChanged, sErr));
  EXPECT_FALSE(bFast);

  // Options through a select fill it and convert; InitFieldControl of an
  // id that is no select fails.
  int nSize = 20;
  CTavFormSelect* pSelect = form.AddSelector_DropDownList(
      "size", &nSize, u"Size", u"",
      CTavFormValueOptionsInt().Add(10, u"small").Add(20, u"medium").Add(20, u"also medium"));
  // Both options of value 20 are kept as items of their own. Looking up 20 then matches the
  // indices 1 and 2, and 2 wins.
  EXPECT_EQ(pSelect->GetSelect()->GetItemCount(), 3);
  EXPECT_EQ(S(form.ConvertStorageToDisplayValue("size", CTavUIVariant(20))), "int:2")
      << "two options of one value: the later index";
  EXPECT_FALSE(form.InitFieldControl("mode", CTavFormValueOptionsInt().Add(1, u"x")));
}

TEST(FormBuilder, RulesReachTheSheet) {
  zemo::test::TestApp();
  CTavForm form;
  form.AddEditBox("host", CStrW(u"h"), u"Host", u"");
  // This rule is addressed to the class "host" only. The table asks for an edit box of class
  // "other" too, which must keep the default with the caption above.
  form.FieldCaptionLeft("host");
  CTavUIStyleSheet sheet;
  // The sheet starts out empty, so whatever the table reads back was written by this `Build`.
  ASSERT_NE(form.Build(&sheet, true), nullptr);
  struct Row {
    const char* label;
    // The outer vector holds the levels, outermost element first; each inner vector holds the
    // classes that one element carries. A caption above puts the input in row 1, a caption on the
    // left puts it in column 1 of row 0.
    std::vector<std::vector<const char*>> path;
    int prop;
    std::string expected;
  } rows[] = {
      {"edit box caption above (default)",
       {{"TAVFORM_EDITBOX", "other"}, {"TAVFORM_FIELD_INPUT"}},
       EnTavUIStyleId::CellRow,
       "int:1"},
      {"host's own rule: caption left",
       {{"TAVFORM_EDITBOX", "host"}, {"TAVFORM_FIELD_INPUT"}},
       EnTavUIStyleId::CellColumn,
       "int:1"},
      {"host's input back in row 0",
       {{"TAVFORM_EDITBOX", "host"}, {"TAVFORM_FIELD_INPUT"}},
       EnTavUIStyleId::CellRow,
       "int:0"},
      {"left caption by content",
       {{"TAVFORM_EDITBOX", "host"}, {"TAVFORM_FIELD_CAPTION"}},
       EnTavUIStyleId::CellWidthLengthMode,
       "int:3"},
      {"select caption left",
       {{"TAVFORM_SELECT"}, {"TAVFORM_FIELD_INPUT"}},
       EnTavUIStyleId::CellColumn,
       "int:1"},
      {"link text blue",
       {{"TAVFORM_LINK"}, {"\3__TEXT__"}},
       EnTavUIStyleId::ForegroundColor,
       "int:-3118320"},
      {"link text underlined",
       {{"TAVFORM_LINK"}, {"\3__TEXT__"}},
       EnTavUIStyleId::FontStyle,
       "int:4"},
      {"read-only disabled", {{"TAVFORM_FIELD_READONLY"}}, EnTavUIStyleId::Enabled, "bool:false"},
      {"read-only background",
       {{"TAVFORM_FIELD_READONLY"}},
       EnTavUIStyleId::BackgroundSysColor,
       "int:24"},
      {"button minimum width", {{"TAVFORM_BUTTON"}}, EnTavUIStyleId::MinWidth, "int:80"},
      {"button picture 16",
       {{"TAVFORM_BUTTON"}, {"\3__PICTURE__"}},
       EnTavUIStyleId::MinWidth,
       "int:16"},
      {"vertical group rows", {{"TAVFORM_VGROUP"}}, EnTavUIStyleId::RowGap, "int:4"},
      {"horizontal group cells", {{"TAVFORM_HGROUP"}}, EnTavUIStyleId::ColumnGap, "int:6"},
      {"selector colour by name",
       {{"TAVUI_LISTSELECTOR"}},
       EnTavUIStyleId::BackgroundColor,
       "string:list_selector_background_color"},
      {"selected item",
       {{"TAVUI_LISTSELECTOR_ITEM_SELECTED"}},
       EnTavUIStyleId::BackgroundSysColor,
       "int:13"},
  };
  // The row's label is streamed into the message, since a failure in a loop would not otherwise
  // tell which rule is wrong.
  for (const Row& r : rows) EXPECT_EQ(Prop(StyleOf(sheet, r.path), r.prop), r.expected) << r.label;
}

// A nested form loads and stores through the outer one.
TEST(FormBuilder, NestedForm) {
  zemo::test::TestApp();
  CTavForm outer;
  CTavForm inner;
  CStrW sName(u"inner");
  CTavFormEditBox* pEdit = inner.AddEditBox("name", &sName, u"Name", u"", nullptr);
  // The rule is asked of the inner form, yet only the outer form is built, so the outer `Build`
  // has to pass the nested form's rules on to the same sheet.
  inner.FieldCaptionLeft("name");
  outer.AddForm("nested", &inner);
  CTavUIStyleSheet sheet;
  ASSERT_NE(outer.Build(&sheet, true), nullptr);
  // Two rules set the row of this input, the default with 1 and the nested form's own with 0. The
  // one written later wins, which makes the order of writing matter.
  EXPECT_EQ(Prop(StyleOf(sheet, {{"TAVFORM_EDITBOX", "name"}, {"TAVFORM_FIELD_INPUT"}}),
                 EnTavUIStyleId::CellRow),
            "int:0")
      << "the nested form's rule comes after the outer defaults";
  CStr sErr;
  // Only the outer form is loaded and committed from here on; the inner form's edit box and
  // `sName` must follow through it.
  ASSERT_TRUE(outer.Load(sErr));
  CTavUIVariant v;
  pEdit->Get(v);
  EXPECT_EQ(S(v), "string:inner");
  pEdit->Set(CTavUIVariant(u"changed"));
  bool bChanged = false;
  ASSERT_TRUE(outer.Commit(bChanged, sErr));
  EXPECT_EQ(U8(sName), "changed");
  // The outer form reports a change although the only field that changed belongs to the nested
  // form.
  EXPECT_TRUE(bChanged);
}

TEST(FormViews, OwnRules) {
  zemo::test::TestApp();
  // These views are made without a form, so the test holds its own reference to each of them.
  CRefCountingPtr<CTavFormNumericalEditWithSpin> spNum(
      new CTavFormNumericalEditWithSpin("n", 5, 100));
  // Nothing has been set yet: a new numeric edit shows its lower limit.
  EXPECT_EQ(U8(spNum->GetEdit()->GetText()), "5");
  // The width leaves room for the digits of the upper limit: 100 needs three characters, 9 needs
  // one and 10 needs two. The pair 9 and 10 fixes the point where a digit is added.
  EXPECT_EQ(spNum->GetEdit()->GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt(), 3);
  CRefCountingPtr<CTavFormNumericalEditWithSpin> spNine(
      new CTavFormNumericalEditWithSpin("n", 0, 9));
  EXPECT_EQ(spNine->GetEdit()->GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt(), 1);
  CRefCountingPtr<CTavFormNumericalEditWithSpin> spTen(
      new CTavFormNumericalEditWithSpin("n", 0, 10));
  EXPECT_EQ(spTen->GetEdit()->GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt(), 2);
  // The texts lie above the range, below it and outside numbers altogether. The view is read once
  // after the loop, when the last text, the empty one, has gone through 0 to the lower limit 5.
  for (const char* psz : {"500", "2", ""}) {
    spNum->Set(CTavUIVariant(psz));
    spNum->PushToLimits();
  }
  CTavUIVariant v;
  spNum->Get(v);
  EXPECT_EQ(S(v), "string:5") << "an empty text reads 0 and is clamped up";

  CRefCountingPtr<CTavFormListBox> spList(new CTavFormListBox("lb"));
  struct Row {
    const char16_t* set;
    // Each line break starts another line, even an empty one: "a\n\nb" gives "a", "" and "b", and
    // "a\n" gives "a" and "". The empty text is the exception and gives no line at all.
    int count;
  } rows[] = {{u"", 0}, {u"a\n\nb", 3}, {u"a\n", 2}};
  for (const Row& r : rows) {
    // `Set` replaces the lines from the round before, otherwise the counts would add up over the
    // loop.
    spList->Set(CTavUIVariant(r.set));
    EXPECT_EQ(spList->GetListBox()->GetCount(), r.count) << U8(r.set);
  }
  spList->Set(CTavUIVariant(u""));
  // A list box without lines reads back as an empty string, not as "undefined".
  spList->Get(v);
  EXPECT_EQ(S(v), "string:");

  std::vector<bool> bits{true, false, true};
  TavFormBoolArrayToVariant(bits, v);
  EXPECT_EQ(S(v), "string:101");
  TavFormBoolArrayToVariant({}, v);
  EXPECT_EQ(S(v), "string:");
  // A character other than '0' counts as true here, so "1x0" reads true, true, false. The vector's
  // former contents are replaced.
  TavFormVariantToBoolArray(CTavUIVariant(u"1x0"), bits);
  EXPECT_EQ(bits, (std::vector<bool>{true, true, false}));
}

TEST(FormViews, InitFillsOrReplaces) {
  zemo::test::TestApp();
  CTavFormValueOptionsString o;
  o.Add(u"a", u"A").Add(u"b", u"B");
  CRefCountingPtr<CTavFormSelect> spSelect(new CTavFormSelect("s"));
  CRefCountingPtr<CTavFormComboBox> spCombo(new CTavFormComboBox("c"));
  CRefCountingPtr<CTavFormListBox> spList(new CTavFormListBox("l"));
  // Each view is initialised twice with the same two options. The select ends with 2 + 2 = 4
  // items, while the combo box and the list box start afresh and keep 2, so code that fills a
  // select again gets the old items as well.
  for (int i = 0; i < 2; i++) {
    spSelect->Init(o);
    spCombo->Init(o);
    spList->Init(o);
  }
  EXPECT_EQ(spSelect->GetSelect()->GetItemCount(), 4) << "a select's Init appends";
  EXPECT_EQ(spCombo->GetComboBox()->GetItemCount(), 2);
  EXPECT_EQ(spList->GetListBox()->GetCount(), 2);
}

// A form dialog without fields builds nothing into its content.
TEST(FormDialogBuild, AnEmptyFormLeavesTheContentEmpty) {
  zemo::test::TestApp();
  CTavFormDialog dlg;
  // A form without fields has no root element to show, as in the first test, so the call reports
  // false and must leave no half-built pane behind.
  EXPECT_FALSE(dlg.BuildAndLoadForm());
  EXPECT_EQ(dlg.content()->GetCount(), 0);
}

TEST(ListSelector, SelectionKeysAndMouse) {
  zemo::test::TestApp();
  CRefCountingPtr<CTavUIListSelector> sp(new CTavUIListSelector);
  struct CChanges {
    int n = 0;
    bool Count() {
      n++;
      return false;
    }
  } changes;
  sp->OnChange(&changes, &CChanges::Count);
  // Builds a keyboard event and hands it straight to the handler, with no window or focus needed.
  // Code 40 moves the selection one item down and 38 one item up; `bDown` false stands for a
  // release.
  auto key = [&](int nCode, bool bDown) {
    CTavUIEvent e(ITavUIElement::enEvent_Keyboard, false, 0, 0, bDown);
    e.m_nKeyCode = nCode;
    return sp->OnKeyboardEventHandler(&e);
  };
  EXPECT_TRUE(key(40, true)) << "handled in an empty selector";
  // Focus finds no item to mark in an empty selector, so it must not raise a change.
  EXPECT_FALSE(sp->OnFocusHandler());
  EXPECT_EQ(changes.n, 0);
  std::vector<CTavUIListSelector::CSelectorItem*> items;
  for (const char16_t* psz : {u"one", u"two", u"three"}) {
    items.push_back(sp->AddItem());
    items.back()->Layout().Add(new CTavUIStatic(psz))->EndLayout();
  }
  // The arrow keys move on from the clicked item. As long as there is none they have no starting
  // point, and adding items does not choose one.
  EXPECT_TRUE(key(40, true)) << "no clicked item: handled, nothing changes";
  EXPECT_EQ(changes.n, 0);
  // `Select` returns true only when the selection really changes, and it leaves raising the change
  // to user input.
  ASSERT_TRUE(sp->Select(1));
  EXPECT_FALSE(sp->Select(1)) << "selected already";
  EXPECT_EQ(changes.n, 0) << "programmatic selection raises nothing";
  EXPECT_TRUE(key(40, true));
  EXPECT_EQ(sp->GetClickedItem(), 2);
  EXPECT_EQ(changes.n, 1);
  // The selection stops at the last item and does not wrap to the first. The key still counts as
  // handled.
  EXPECT_TRUE(key(40, true)) << "on the last item";
  EXPECT_EQ(changes.n, 1);
  EXPECT_FALSE(key(40, false)) << "a release";
  EXPECT_FALSE(key(65, true)) << "another key";
  // Two steps up lead from item 2 over 1 to 0 and raise one change each, which takes the counter
  // from 1 to 3.
  EXPECT_TRUE(key(38, true));
  EXPECT_TRUE(key(38, true));
  EXPECT_EQ(sp->GetClickedItem(), 0);
  EXPECT_EQ(changes.n, 3);

  // Hover and selection are shown by style classes on the item, so looking for the class tells
  // which state it is in.
  auto has = [](ITavUIElement* p, const char* pszClass) {
    const CTavUIStyleSelector& sel = p->GetStyleSelector();
    return sel.Find(CStr(pszClass), nullptr) != nullptr;
  };
  // Calls the item's mouse handler directly. Code 1 without a button makes an item hover, code 4
  // with button 1 down selects it.
  auto mouse = [](CTavUIListSelector::CSelectorItem* p, int nCode, int nButton, bool bDown) {
    CTavUIEvent e(ITavUIElement::enEvent_Mouse, false, nCode, nButton, bDown);
    return p->OnItemMouseEventHandler(&e);
  };
  // Item 0 is the clicked one after the key presses above, and a clicked item takes no hover mark.
  EXPECT_FALSE(mouse(items[0], 1, 0, false));
  EXPECT_FALSE(has(items[0], "TAVUI_LISTSELECTOR_ITEM_HILIGHTED")) << "the clicked item";
  mouse(items[2], 1, 0, false);
  EXPECT_TRUE(has(items[2], "TAVUI_LISTSELECTOR_ITEM_HILIGHTED"));
  // The press moves the selection from item 0 to item 2: the counter goes to 4, item 2 trades its
  // hover class for the selected one and item 0 loses its own.
  EXPECT_TRUE(mouse(items[2], 4, 1, true));
  EXPECT_EQ(changes.n, 4);
  EXPECT_TRUE(has(items[2], "TAVUI_LISTSELECTOR_ITEM_SELECTED"));
  EXPECT_FALSE(has(items[2], "TAVUI_LISTSELECTOR_ITEM_HILIGHTED")) << "selected loses the hover";
  EXPECT_FALSE(has(items[0], "TAVUI_LISTSELECTOR_ITEM_SELECTED"));
  EXPECT_TRUE(mouse(items[2], 4, 1, true)) << "again: handled";
  EXPECT_EQ(changes.n, 4) << "no change";
  EXPECT_FALSE(mouse(items[1], 4, 1, false)) << "a release changes nothing";

  // Focus brings the mark to the item the pane last recorded as clicked.
  sp->SetClickedItem(1);
  sp->OnFocusHandler();
  EXPECT_TRUE(has(items[1], "TAVUI_LISTSELECTOR_ITEM_SELECTED"));
  EXPECT_EQ(changes.n, 5);
}

// The markup builder's list selectors come from here once the hooks are in.
TEST(ListSelector, MarkupSelectors) {
  zemo::test::TestApp();
  // The hooks must be in before the markup is parsed, because the selector element is made during
  // `LoadFromHtml`.
  TavUIInstallListSelectorHooks();
  {
    // The inner block destroys the dialog and its selector before the hooks are taken out again.
    CTavUIHtmlDialog dialog;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dialog.LoadFromHtml(
        "<html><body><table><tr><td><table tavuiitem=\"listselector\" id=\"ls\">"
        "<tr><td><table><tr><td>First</td></tr></table></td></tr>"
        "<tr><td><table><tr><td>Second</td></tr></table></td></tr>"
        "</table></td></tr></table></body></html>",
        err, sErr))
        << sErr.GetRawString();
    auto* pSelector = dynamic_cast<CTavUIListSelector*>(dialog.GetElementById("ls"));
    ASSERT_NE(pSelector, nullptr);
    // Each row of the marked table becomes one item; the rows of the tables nested in its cells
    // are content and do not count.
    EXPECT_EQ(pSelector->GetItemsCount(), 2);
    // The dialog finds the selector by its id, and the selection must reach the selector's clicked
    // item too, since the keys move on from there.
    dialog.SetSelectedItem("ls", 1);
    EXPECT_EQ(dialog.GetIndexOfSelectedItem("ls"), 1);
    EXPECT_EQ(pSelector->GetClickedItem(), 1);
  }
  // The hooks are static and shared by the whole process, so they are reset for the tests that run
  // afterwards.
  CTavUIHtmlContainer::SetListSelectorHooks(CTavUIHtmlContainer::ListSelectorHooks());
}

TEST(FormLink, OpensWebLinksOnly) {
  zemo::test::TestApp();
  zemo::test::CTempDir dir;
  dir.Write("opener", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
  // The script can be started as a program only with the execute permission set.
  chmod(dir.File("opener").c_str(), 0700);
  ZmSetOpenFileProgram(dir.File("opener").c_str());
  CTavForm form;
  CTavFormLink* pHelp = form.AddLink(u"Help", u"", u"https://zemo.example/help?a=1");
  CTavFormLink* pFile = form.AddLink(u"File", u"", u"file:///etc/passwd");
  CTavFormLink* pEmpty = form.AddLink(u"Nothing", u"", u"");
  CTavUIEvent click(ITavUIElement::enEvent_Click, true, 0, 0, false);
  pHelp->Element()->FireEvent(&click);
  // The file is read right after the event, so the opener has to be finished by the time
  // `FireEvent` returns.
  EXPECT_EQ(dir.Read("opened"), "https://zemo.example/help?a=1");
  EXPECT_TRUE(pHelp->GetOpenError().IsEmpty()) << pHelp->GetOpenError().GetRawString();
  pFile->Element()->FireEvent(&click);
  EXPECT_EQ(std::string(pFile->GetOpenError().GetRawString()),
            "not a web or mail link: file:///etc/passwd");
  // An empty link opens nothing and leaves no error text, unlike a refused link, which names its
  // address in the error.
  EXPECT_FALSE(pEmpty->OnGoToUrl());
  EXPECT_TRUE(pEmpty->GetOpenError().IsEmpty());
  // The program setting outlives this test while the directory with the script does not, so the
  // path is taken out again.
  ZmSetOpenFileProgram("");
}

}  // namespace

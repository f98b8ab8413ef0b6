// Forms as a person uses them: a form dialog built from its description
// (a check box that enables fields, a select that shows a field, a
// refusing port field whose error shows on the field and keeps the dialog
// open), run in its modal loop and read back; Cancel and Yes; a table of
// the field kinds (classes, values, the storage-side values through the
// option converters); the builder's ids, groups and rules; links opened
// through the desktop opener. Form dialog shots at 100% and 200%.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "platform/zm-open-file.h"
#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"
#include "ui/forms/tav-forms-builder.h"
#include "ui/forms/tests/forms-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::Settle;

std::string U8(const CStrW& s) { return GfUnicodeToUtf8(s).GetRawString(); }
// Gives the variant's type together with its value, as in "int:2", "string:abc" or plain
// "undefined". A comparison of such texts therefore also fails when the value is right but held in
// the wrong type.
std::string S(const CTavUIVariant& v) { return U8(v.ToString()); }

// The port as text: refuses anything but a number from 1 to 65535.
class CPortStorage : public CTavReferenceCountingT<CPortStorage, CTavFormViewModel::IStorage> {
 public:
  // Keeps the caller's address and does not own the int, so the variable must outlive the storage.
  // In CProxyDialog it is a member of the dialog itself.
  explicit CPortStorage(int* p) : m_p(p) {}
  bool Load(CTavUIVariant& v, CStr&) override {
    // Hands the number over as text because the field is an edit box: 3128 reaches the line edit
    // as "3128", and PrepareStore later gets the typed text back to check.
    v = CTavUIVariant(CStrW().Format(u"%d", *m_p));
    return true;
  }
  CTavUIVariant GetDefault() override { return CTavUIVariant(); }
  // The check pass: it only accepts or refuses and never touches *m_p, so a refusal leaves the
  // variable as it was. The text in sErr is what the dialog then shows on the field.
  bool PrepareStore(const CTavUIVariant& v, CStr& sErr) override {
    const CStrW s = v.GetString();
    // An empty text fails here, since the loop below would find nothing wrong with it. The limit
    // of five characters keeps the number at 99999 or less, so GetInt cannot overflow. "99999"
    // passes this test and the digit test and is refused only by the range test.
    bool bDigits = !s.IsEmpty() && s.GetLength() <= 5;
    for (int i = 0; i < s.GetLength(); i++) bDigits = bDigits && s[i] >= u'0' && s[i] <= u'9';
    if (bDigits && v.GetInt() >= 1 && v.GetInt() <= 65535) return true;
    sErr = "a number from 1 to 65535";
    return false;
  }
  // Relies on PrepareStore having accepted v and does not check again. bChanged is only ever
  // raised, not cleared, so one flag can be passed through the stores of several fields. The
  // comparison has to come before the assignment, or no change would ever be seen.
  bool Store(const CTavUIVariant& v, bool& bChanged, CStr&) override {
    if (*m_p != v.GetInt()) bChanged = true;
    *m_p = v.GetInt();
    return true;
  }
  bool IsReadOnly() const override { return false; }
  bool IsResettable() const override { return false; }

 private:
  int* m_p;
};

// The constructor builds the whole form, binding fields to the variables declared below. Those
// have their start values before the constructor's body runs, so their addresses can be handed out
// there. A test reads the same members after DoModal to see what was committed.
class CProxyDialog : public CTavFormDialog {
 public:
  CProxyDialog() {
    SetWindowTitle(u"Proxy server");
    BeginGroupVert();
    AddStaticText(u"Connect through a proxy server where the network needs one.");
    pUse = AddCheckBox("use", &bUse, u"Use a proxy server", u"", nullptr);
    BeginGroupVertWithCaption("server", u"Server");
    // The option values 0 and 1 equal the indexes of their entries, so choosing the second entry
    // makes the value 1, which the rule on "user" below compares with.
    pKind = AddSelector_DropDownList("kind", &nKind, u"Kind", u"",
                                     CTavFormValueOptionsInt().Add(0, u"HTTP").Add(1, u"SOCKS5"));
    // Only the host gets a trimming converter. Spaces around a typed host are dropped on the way
    // to sHost, while the port's text reaches CPortStorage as it was typed.
    pHost = AddEditBox("host", &sHost, u"Host", u"The proxy's name or address", TrimString());
    pPort = AddEditBox("port", new CPortStorage(&nPort), u"Port", u"", nullptr);
    pUser = AddEditBox("user", &sUser, u"User name (SOCKS5 only)", u"", nullptr);
    // Closes the "server" group, so the row with the buttons stands below the captioned box and
    // not inside it.
    EndGroup();
    BeginGroupHoriz();
    // The number is the id DoModal returns when the button closes the dialog. With 1 the fields
    // are checked and stored first; with 2 the variables stay untouched.
    pOk = AddButton(1, u"OK", u"");
    pCancel = AddButton(2, u"Cancel", u"");
    EndGroup();
    // The user name is left out on purpose of the layout check: host and port get their captions
    // on the left, and the user name shows where a caption goes without this rule, above the
    // input.
    FieldCaptionLeft("host");
    FieldCaptionLeft("port");
    // Rules name fields by id: first the field acted on, then the one it depends on. "user" has no
    // rule on "use", so its visibility follows the kind alone.
    Disable_IfFalse("kind", "use");
    Disable_IfFalse("host", "use");
    Disable_IfFalse("port", "use");
    Show_IfEqual("user", "kind", CTavUIVariant(1));
  }
  QLineEdit* Line(CTavFormEditBox* p) { return p->GetEdit()->LineEdit(); }

  bool bUse = false;
  int nKind = 0;
  CStrW sHost = u"old.example";
  int nPort = 3128;
  CStrW sUser;
  CTavFormCheckBox* pUse;
  CTavFormSelect* pKind;
  CTavFormEditBox* pHost;
  CTavFormEditBox* pPort;
  CTavFormEditBox* pUser;
  CTavFormButton* pOk;
  CTavFormButton* pCancel;
};

// Selecting everything first makes the typed text replace the old one. The focus stays in the
// field afterwards, so the edit is not yet ended: a test that needs the field's change must move
// the focus elsewhere itself.
void Type(QLineEdit* pField, const char* pszText) {
  pField->setFocus();
  Settle();
  pField->selectAll();
  QTest::keyClicks(pField, QString::fromUtf8(pszText));
  Settle();
}

// A click on the box itself: the check box fills its cell, and only the
// box and its text take clicks.
void ClickBox(CTavFormCheckBox* pView) {
  QAbstractButton* p = pView->GetCheckBox()->Button();
  QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, QPoint(8, p->height() / 2));
  Settle();
}

QRect Rect(QWidget* p, QWidget* pWindow) { return zemo::test::InWindow(p, pWindow); }

TEST(FormDialog, ConditionsValidationAndTheResult) {
  zemo::test::TestApp();
  CProxyDialog dlg;
  bool bRan = false;
  // Only sets up a timer; the body runs later, inside the loop that DoModal starts further down.
  // bRan proves afterwards that these checks were really carried out.
  zemo::test::WhenUp(dlg, [&] {
    bRan = true;
    QWidget* pWindow = dlg.GetWindow();
    // Loaded before the window showed: the stored values, triggers applied.
    EXPECT_EQ(dlg.Line(dlg.pHost)->text().toStdString(), "old.example");
    EXPECT_EQ(dlg.Line(dlg.pPort)->text().toStdString(), "3128");
    EXPECT_FALSE(dlg.Line(dlg.pHost)->isEnabled()) << "disabled while the box is clear";
    EXPECT_FALSE(dlg.Line(dlg.pUser)->isVisible()) << "shown only for SOCKS5";

    ClickBox(dlg.pUse);
    Settle();
    EXPECT_TRUE(dlg.Line(dlg.pHost)->isEnabled());
    EXPECT_TRUE(dlg.pKind->GetSelect()->PopUpButton()->isEnabled());

    QComboBox* pCombo = dlg.pKind->GetSelect()->PopUpButton();
    // Setting the index from code does not make Qt emit activated, which stands for a choice by
    // the user, so the signal is emitted by hand on the next line.
    pCombo->setCurrentIndex(1);
    emit pCombo->activated(1);  // the user's choice
    Settle();
    EXPECT_TRUE(dlg.Line(dlg.pUser)->isVisible());

    // Three edits for one OK: a host with spaces to trim, a port that has only digits but exceeds
    // 65535, and a user name, which can be typed only because SOCKS5 has made its field visible.
    Type(dlg.Line(dlg.pHost), "  proxy.example  ");
    Type(dlg.Line(dlg.pPort), "99999");
    Type(dlg.Line(dlg.pUser), "ann");
    QTest::mouseClick(dlg.pOk->GetButton()->Button(), Qt::LeftButton);
    Settle();
    ASSERT_TRUE(dlg.IsWindowVisible()) << "a refused port keeps the dialog open";
    EXPECT_EQ(U8(dlg.pPort->GetError()), "a number from 1 to 65535");
    const std::string sCaption = U8(dlg.pPort->GetCaptionControl()->GetText());
    EXPECT_NE(sCaption.find("Port: a number from 1 to 65535"), std::string::npos) << sCaption;
    // The check box was ticked and is valid in itself, yet bUse is still false too: one refused
    // field holds back the values of all the others.
    EXPECT_EQ(dlg.nPort, 3128) << "nothing stored yet";
    EXPECT_FALSE(dlg.bUse);

    // Where the rules put things: host's caption left of its input, the
    // user name's above it; the error caption is not cut off.
    auto* pHostCaption = static_cast<CTavUIStatic*>(dlg.pHost->GetCaptionControl())->TextField();
    auto* pUserCaption = static_cast<CTavUIStatic*>(dlg.pUser->GetCaptionControl())->TextField();
    auto* pPortCaption = static_cast<CTavUIStatic*>(dlg.pPort->GetCaptionControl())->TextField();
    // Both rectangles are taken in window coordinates, so that widgets with different parents can
    // be compared.
    EXPECT_LT(Rect(pHostCaption, pWindow).right(), Rect(dlg.Line(dlg.pHost), pWindow).left());
    EXPECT_LT(Rect(pUserCaption, pWindow).bottom(), Rect(dlg.Line(dlg.pUser), pWindow).top());
    EXPECT_EQ(pPortCaption->shownText().toStdString(), sCaption) << "not truncated";
    // Taken while the form is at its fullest, with the user name visible and the error in the
    // port's caption. A failure names widgets by their index in this list, counted from 0.
    zemo::test::CheckLayoutShot(
        pWindow,
        {dlg.pUse->GetCheckBox()->Button(), pCombo, pHostCaption, dlg.Line(dlg.pHost), pPortCaption,
         dlg.Line(dlg.pPort), pUserCaption, dlg.Line(dlg.pUser), dlg.pOk->GetButton()->Button(),
         dlg.pCancel->GetButton()->Button()},
        "forms-dialog");

    Type(dlg.Line(dlg.pPort), "8080");
    dlg.Line(dlg.pHost)->setFocus();  // leaving the field ends the edit
    Settle();
    EXPECT_TRUE(dlg.pPort->GetError().IsEmpty()) << "the next change ends the error";
    QTest::mouseClick(dlg.pOk->GetButton()->Button(), Qt::LeftButton);
  });
  // Blocks until the second click on OK. The first click was refused and did not end the loop, so
  // the variables below hold what the second one committed.
  EXPECT_EQ(dlg.DoModal(), 1);
  ASSERT_TRUE(bRan);
  EXPECT_TRUE(dlg.GetLastCommitResult()) << dlg.GetLastError().GetRawString();
  EXPECT_TRUE(dlg.bUse);
  EXPECT_EQ(dlg.nKind, 1);
  EXPECT_EQ(U8(dlg.sHost), "proxy.example") << "trimmed";
  EXPECT_EQ(dlg.nPort, 8080);
  EXPECT_EQ(U8(dlg.sUser), "ann");
}

TEST(FormDialog, ShotAtDoubleScale) {
  if (zemo::test::ShotScale() != 1) GTEST_SKIP() << "the child itself";
  // The filter must match the name of the test above exactly. The child has to exit with 0 and
  // report one passed test, so a renamed test makes this one fail instead of silently running
  // nothing.
  zemo::test::RunAtDoubleScale("FormDialog.ConditionsValidationAndTheResult");
}

TEST(FormDialog, CancelKeepsTheVariablesAndYesCommits) {
  zemo::test::TestApp();
  {
    CProxyDialog dlg;
    zemo::test::WhenUp(dlg, [&] {
      // Both edits live only in the views. Cancel ends the dialog without a commit, so bUse stays
      // false and sHost keeps "old.example".
      ClickBox(dlg.pUse);
      Type(dlg.Line(dlg.pHost), "new.example");
      QTest::mouseClick(dlg.pCancel->GetButton()->Button(), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_FALSE(dlg.bUse);
    EXPECT_EQ(U8(dlg.sHost), "old.example");
  }
  {
    CProxyDialog dlg;
    zemo::test::WhenUp(dlg, [&] {
      ClickBox(dlg.pUse);
      Settle();
      // The form has no button with this id. Ending the dialog directly shows that the commit
      // depends on the id given to EndDialog and not on a click on OK.
      dlg.EndDialog(6);  // Yes
    });
    EXPECT_EQ(dlg.DoModal(), 6);
    EXPECT_TRUE(dlg.bUse);
  }
}

// A button with an image closes its window with its id when clicked.
TEST(FormDialog, ImageButtonClosesWithItsId) {
  zemo::test::TestApp();
  class CAskDialog : public CTavFormDialog {
   public:
    CAskDialog() {
      BeginGroupHoriz();
      CTavUIImage image(16, 16);
      pYes = AddButtonWithImage(6, u"Yes, go on", image, u"");
    }
    CTavFormButtonFrame* pYes;
  } dlg;
  zemo::test::WhenUp(dlg, [&] {
    // The click goes to the caption's text and not to the image, so the test shows that the text
    // beside the image works as part of the button.
    auto* pText = static_cast<CTavUIStatic*>(dlg.pYes->GetCaptionControl())->TextField();
    ASSERT_TRUE(pText->isVisible());
    QTest::mouseClick(pText, Qt::LeftButton);
  });
  EXPECT_EQ(dlg.DoModal(), 6);
}

// A check box the user ticked keeps its tick when another field's change
// disables it.
TEST(FormDialog, ATickSurvivesBeingDisabled) {
  zemo::test::TestApp();
  class CTwoBoxes : public CTavFormDialog {
   public:
    CTwoBoxes() {
      BeginGroupVert();
      pA = AddCheckBox("a", &bA, u"Keep copies", u"", nullptr);
      pB = AddCheckBox("b", &bB, u"Lock the settings", u"", nullptr);
      Disable_IfEqual("a", "b", CTavUIVariant(true));
    }
    bool bA = false;
    bool bB = false;
    CTavFormCheckBox* pA;
    CTavFormCheckBox* pB;
  } dlg;
  zemo::test::WhenUp(dlg, [&] {
    // The order matters: ticking the second box disables the first, which could then no longer be
    // clicked. The commit at the end also shows that a disabled field's value is still stored, as
    // bA becomes true.
    ClickBox(dlg.pA);
    ClickBox(dlg.pB);
    EXPECT_FALSE(dlg.pA->GetCheckBox()->Button()->isEnabled());
    EXPECT_TRUE(dlg.pA->GetCheckBox()->Button()->isChecked());
    dlg.EndDialog(1);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(dlg.bA);
  EXPECT_TRUE(dlg.bB);
}

// One dialog with every kind of field, driven through the views.
class CKindsDialog : public CTavFormDialog {
 public:
  CKindsDialog() {
    BeginGroupVert("root");
    pStatic = AddStaticText("st", u"Every kind of field");
    // A start value is given here instead of a variable's address, so the result can be read only
    // through GetValue. In this dialog only the radio group is bound to a member.
    pCheck = AddCheckBox("cb", false, u"Check", u"");
    pEdit = AddEditBox("ed", CStrW(u"x"), u"Edit", u"");
    pNum = AddNumericalEditWithSpin("num", 7, u"Number", u"", 5, 100);
    // The option values 10, 20 and 30 differ from the indexes 0, 1 and 2, so the table below would
    // catch a mix-up of the two.
    pSelect = AddSelector_DropDownList(
        "sel", 1, u"Select", u"",
        CTavFormValueOptionsInt().Add(10, u"ten").Add(20, u"twenty").Add(30, u"thirty"));
    pCombo = AddComboBox("combo", new CTavFormStorageSimple(CTavUIVariant(u"a")), u"Combo", u"",
                         CTavFormValueOptionsString().Add(u"a", u"A").Add(u"b", u"B"));
    pRadio = AddSelector_RadioButtons(
        "radio", &nRadio, u"Radio", false, u"",
        CTavFormValueOptionsInt().Add(10, u"ten").Add(20, u"twenty").Add(30, u"thirty"));
    pList = AddListBox("lb", CStrW(u""), u"List", u"");
    pSelector = AddSelector_ListBox(
        "ls", new CTavFormStorageSimple(CTavUIVariant(u"y")), u"Selector", u"",
        CTavFormValueOptionsString().Add(u"x", u"Ex").Add(u"y", u"Why").Add(u"z", u"Zed"));
    pLink = AddLink("ln", u"Help", u"", u"https://zemo.example/help");
    AddButton(2, u"Close", u"");
  }
  int nRadio = 30;
  CTavFormStaticView* pStatic;
  CTavFormCheckBox* pCheck;
  CTavFormEditBox* pEdit;
  CTavFormNumericalEditWithSpin* pNum;
  CTavFormSelect* pSelect;
  CTavFormComboBox* pCombo;
  CTavFormRadioGroup* pRadio;
  CTavFormListBox* pList;
  CTavFormListSelector* pSelector;
  CTavFormLink* pLink;
};

// The element's "TAVFORM_" classes and its field class, in order.
std::string Classes(CTavFormViewBase* pView, const char* pszFieldClass) {
  std::string s;
  const CTavUIStyleSelector& sel = pView->Element()->GetStyleSelector();
  // GetNext returns the entry at pos and moves pos on, which is why the loop has no step of its
  // own. Other style classes are passed over, and each one kept is followed by a space, as in the
  // expected texts.
  for (__POSITION* pos = sel.GetHeadPosition(); pos != nullptr;) {
    const CStr c = sel.GetNext(pos);
    if (StrLeftEq(c, "TAVFORM_") || c == CStr(pszFieldClass))
      s += std::string(c.GetRawString()) + " ";
  }
  return s;
}

TEST(FormKinds, ClassesAndValues) {
  zemo::test::TestApp();
  CKindsDialog dlg;
  zemo::test::WhenUp(dlg, [&] {
    struct Row {
      const char* label;
      CTavFormViewBase* view;
      const char* fieldClass;
      std::string classes;
      CTavUIVariant set;  // undefined: not set
      std::string get;    // the view's value afterwards
      const char* id;
      std::string stored;  // the model's value in storage terms ("" not checked)
    } rows[] = {
        {"static", dlg.pStatic, "st", "TAVFORM_FIELD_CAPTION TAVFORM_FIELD TAVFORM_STATIC st ",
         CTavUIVariant(), "undefined", "st", ""},
        {"check box", dlg.pCheck, "cb", "TAVFORM_FIELD_INPUT TAVFORM_FIELD TAVFORM_CHECKBOX cb ",
         CTavUIVariant(true), "bool:true", "cb", "bool:true"},
        {"edit", dlg.pEdit, "ed", "TAVFORM_FIELD TAVFORM_EDITBOX ed ", CTavUIVariant(u"abc"),
         "string:abc", "ed", "string:abc"},
        {"number: loaded", dlg.pNum, "num", "TAVFORM_FIELD TAVFORM_NUMEDITWITHSPIN num ",
         CTavUIVariant(), "string:7", "num", "string:7"},
        {"select: index 2", dlg.pSelect, "sel", "TAVFORM_FIELD TAVFORM_SELECT sel ",
         CTavUIVariant(2), "int:2", "sel", "int:30"},
        {"combo: index 1", dlg.pCombo, "combo", "TAVFORM_FIELD TAVFORM_COMBOBOX combo ",
         CTavUIVariant(1), "int:1", "combo", "string:b"},
        {"radio: loaded 30 is index 2", dlg.pRadio, "radio",
         "TAVFORM_FIELD TAVFORM_RADIOGROUP radio ", CTavUIVariant(), "int:2", "radio", "int:30"},
        {"radio: the text 1", dlg.pRadio, "radio", "TAVFORM_FIELD TAVFORM_RADIOGROUP radio ",
         CTavUIVariant(u"1"), "int:1", "radio", "int:20"},
        {"radio: -1 changes nothing", dlg.pRadio, "radio",
         "TAVFORM_FIELD TAVFORM_RADIOGROUP radio ", CTavUIVariant(-1), "int:1", "radio", ""},
        {"list box: empty middle line", dlg.pList, "lb", "TAVFORM_FIELD TAVFORM_LISTBOX lb ",
         CTavUIVariant(u"a\n\nb"), "string:a\n\nb", "lb", ""},
        {"selector: loaded y", dlg.pSelector, "ls", "TAVFORM_FIELD TAVFORM_LISTSELECTOR ls ",
         CTavUIVariant(), "int:1", "ls", "string:y"},
        {"selector: a text is ignored", dlg.pSelector, "ls",
         "TAVFORM_FIELD TAVFORM_LISTSELECTOR ls ", CTavUIVariant(u"2"), "int:1", "ls", ""},
        {"selector: int 2", dlg.pSelector, "ls", "TAVFORM_FIELD TAVFORM_LISTSELECTOR ls ",
         CTavUIVariant(2), "int:2", "ls", "string:z"},
        {"link", dlg.pLink, "ln", "TAVFORM_FIELD_CAPTION TAVFORM_FIELD TAVFORM_LINK ln ",
         CTavUIVariant(), "undefined", "ln", ""},
    };
    // The rows share one dialog and run in order, so a row may rest on the one before: "-1 changes
    // nothing" expects the index 1 set by the preceding radio row. A row without a value to set
    // checks what loading gave.
    for (const Row& r : rows) {
      EXPECT_EQ(Classes(r.view, r.fieldClass), r.classes) << r.label;
      if (!r.set.IsUndefined()) r.view->Set(r.set);
      CTavUIVariant got;
      r.view->Get(got);
      EXPECT_EQ(S(got), r.get) << r.label;
      if (!r.stored.empty()) {
        // The view speaks in indexes and the model in option values: index 2 of the select reads
        // back as 30, and index 1 of the combo box as "b".
        EXPECT_EQ(S(dlg.GetValue(r.id)), r.stored) << r.label;
      }
    }
    EXPECT_EQ(dlg.pList->GetListBox()->GetCount(), 3);
    EXPECT_EQ(Classes(dlg.pSelect, "root").find("TAVFORM_FIELD "), 0u);
    CTavFormGroupView* pRoot = dynamic_cast<CTavFormGroupView*>(
        static_cast<CTavFormViewModel::IView*>(dlg.GetFormElement("root")->m_view));
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(Classes(pRoot, "root"), "TAVFORM_VGROUP root ") << "a group is no field";

    // An edit raises one change when left after editing, none without.
    struct CCount {
      int n = 0;
      bool Count() {
        n++;
        return false;
      }
    } edits;
    dlg.pEdit->Element()->AddSimpleEventListener(
        ITavUIElement::enEvent_Change, new CTavSimpleEventHandlerT<CCount>(&edits, &CCount::Count));
    QLineEdit* pEditLine = dlg.pEdit->GetEdit()->LineEdit();
    pEditLine->setFocus();
    Settle();
    // Moving the focus to the number field is what leaves the edit. The same step follows the
    // typing below, where five keystrokes raise a single change, on leaving and not per key.
    dlg.pNum->GetEdit()->LineEdit()->setFocus();
    Settle();
    EXPECT_EQ(edits.n, 0) << "focused and left without editing";
    Type(pEditLine, "typed");
    dlg.pNum->GetEdit()->LineEdit()->setFocus();
    Settle();
    EXPECT_EQ(edits.n, 1);
    // A click on the radio option already checked raises nothing.
    CTavUIVariant radioBefore;
    dlg.pRadio->Get(radioBefore);
    struct CCount radios;
    dlg.pRadio->Element()->AddSimpleEventListener(
        ITavUIElement::enEvent_Change,
        new CTavSimpleEventHandlerT<CCount>(&radios, &CCount::Count));
    // The view's value is the index of the checked option, here 1 from the table above, so it can
    // be used directly to find that option's button.
    QAbstractButton* pChecked = dlg.pRadio->GetButton(radioBefore.GetInt())->Button();
    QTest::mouseClick(pChecked, Qt::LeftButton, Qt::NoModifier, QPoint(8, pChecked->height() / 2));
    Settle();
    EXPECT_EQ(radios.n, 0);
    EXPECT_TRUE(pChecked->isChecked()) << "still checked";
    QAbstractButton* pOther = dlg.pRadio->GetButton(0)->Button();
    QTest::mouseClick(pOther, Qt::LeftButton, Qt::NoModifier, QPoint(8, pOther->height() / 2));
    Settle();
    EXPECT_EQ(radios.n, 1);
    EXPECT_FALSE(pChecked->isChecked());
    EXPECT_EQ(S(dlg.GetValue("radio")), "int:10");

    // The numeric edit clamps every edit at once.
    QLineEdit* pNum = dlg.pNum->GetEdit()->LineEdit();
    // Typed key by key, the text passes through 5 and 50, both in range, and 500 is cut to the
    // upper limit 100. The 2 is then lifted to the lower limit 5, from which the arrow below steps
    // to 6.
    Type(pNum, "500");
    EXPECT_EQ(pNum->text().toStdString(), "100");
    Type(pNum, "2");
    EXPECT_EQ(pNum->text().toStdString(), "5");
    // A step of the arrows raises the field's change.
    CCount steps;
    dlg.pNum->Element()->AddSimpleEventListener(
        ITavUIElement::enEvent_Change, new CTavSimpleEventHandlerT<CCount>(&steps, &CCount::Count));
    QTest::mouseClick(dlg.pNum->GetSpin()->Stepper()->upButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(pNum->text().toStdString(), "6");
    EXPECT_EQ(steps.n, 1);
    // The list selector: Down moves on and raises one change.
    dlg.pSelector->GetSelector()->SetFocus();
    CTavUIEvent down(ITavUIElement::enEvent_Keyboard, false, 0, 0, true);
    down.m_nKeyCode = 38;
    EXPECT_TRUE(dlg.pSelector->GetSelector()->FireEvent(&down));
    CTavUIVariant v;
    dlg.pSelector->Get(v);
    EXPECT_EQ(S(v), "int:1");
    dlg.EndDialog(2);
  });
  dlg.DoModal();
}

}  // namespace

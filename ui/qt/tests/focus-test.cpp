// Focus in dialog windows: the Tab order follows the element order (also
// after an element is inserted before another), widgets that take no focus
// are passed over, and every move tells the field that loses the focus and
// the one that gains it exactly once.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-window.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CPlainNativeElement;
using zemo::test::TestApp;
using zemo::test::WaitFor;

// A text field as the toolkit's fields are: it answers the window's
// onFocus and onBlur, which it counts.
class CTestField : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;
  int nFocus = 0;
  int nBlur = 0;

 public slots:
  void onFocus() { nFocus++; }
  void onBlur() { nBlur++; }
};

class CFieldElement : public CTavUIElementNativeBase {
 public:
  explicit CFieldElement(const char* pszName) : CTavUIElementNativeBase(nullptr), m_sName(pszName) {
    SetSize(TavSize(80, 22));
  }
  QWidget* GetView() override { return m_pField; }
  CTestField* Field() const { return m_pField; }

 protected:
  bool CreateViews(QWidget* pParentView) override {
    if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
    m_pField = new CTestField(BackgroundView());
    m_pField->setObjectName(QString::fromLatin1(m_sName));
    m_pField->show();
    return true;
  }
  void DoUpdateLayout(const TavRect& rc, bool bShown) override {
    CTavUIElementNativeBase::DoUpdateLayout(rc, bShown);
    if (m_pField) m_pField->setGeometry(0, 0, rc.Width(), rc.Height());
  }

 private:
  const char* m_sName;
  QPointer<CTestField> m_pField;
};

using CSized = zemo::test::CSizedElement;

// The object names of the focus widgets met by pressing Tab n times.
std::vector<std::string> TabWalk(QWidget* pWindow, int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; i++) {
    QWidget* pFocus = QApplication::focusWidget();
    QTest::keyClick(pFocus ? pFocus : pWindow, Qt::Key_Tab);
    pFocus = QApplication::focusWidget();
    names.push_back(pFocus ? pFocus->objectName().toStdString() : "");
  }
  return names;
}

struct CFocusDialog : CTavUIDialog {
  CRefCountingPtr<CFieldElement> a{new CFieldElement("a")}, b{new CFieldElement("b")},
      c{new CFieldElement("c")};
  CFocusDialog() {
    content()->Layout().Add(a)->Add(new CSized(30, 22))->Add(b)->EndRow()->Add(c)->EndLayout();
  }
};

void ShowAndFocusFirst(CFocusDialog& dialog) {
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog.GetWindow(); }));
  dialog.a->Field()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return dialog.a->Field()->nFocus == 1; }));
}

TEST(DialogFocus, TabFollowsTheElementOrder) {
  TestApp();
  CFocusDialog dialog;
  ShowAndFocusFirst(dialog);
  EXPECT_EQ(TabWalk(dialog.GetWindow(), 3), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(DialogFocus, TabAfterInsertBefore) {
  TestApp();
  CFocusDialog dialog;
  ShowAndFocusFirst(dialog);
  CRefCountingPtr<CFieldElement> d(new CFieldElement("d"));
  dialog.content()->Layout().InsertBefore(dialog.b)->Add(d)->EndLayout();
  ASSERT_TRUE(WaitFor([&] { return d->Field() != nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return !TavIsKeyViewLoopPending(dialog.GetWindow()); }));
  EXPECT_EQ(TabWalk(dialog.GetWindow(), 4), (std::vector<std::string>{"d", "b", "c", "a"}));
}

TEST(DialogFocus, OneFocusAndOneBlurPerMove) {
  TestApp();
  CFocusDialog dialog;
  ShowAndFocusFirst(dialog);
  TabWalk(dialog.GetWindow(), 1);
  ASSERT_TRUE(WaitFor([&] { return dialog.b->Field()->nFocus == 1; }));
  zemo::test::Settle();
  EXPECT_EQ(dialog.a->Field()->nBlur, 1);
  EXPECT_EQ(dialog.a->Field()->nFocus, 1);
  EXPECT_EQ(dialog.b->Field()->nFocus, 1);
  EXPECT_EQ(dialog.b->Field()->nBlur, 0);
  // A click into the third field.
  QTest::mouseClick(dialog.c->Field(), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return dialog.c->Field()->nFocus == 1; }));
  zemo::test::Settle();
  EXPECT_EQ(dialog.b->Field()->nBlur, 1);
  EXPECT_EQ(dialog.c->Field()->nBlur, 0);
  // Asking again changes nothing.
  static_cast<TavUIDialogWindow*>(dialog.GetWindow())->checkFirstResponder();
  EXPECT_EQ(dialog.c->Field()->nFocus, 1);
  EXPECT_EQ(dialog.b->Field()->nBlur, 1);
}

// The content of a shown dialog replaced while one of its fields has the
// focus, its old root held elsewhere (as a markup document holds its
// elements), then the dialog destroyed without Close: the old tree is
// uninitialised while the style sheet its focus reset reads still lives
// (ASan: use after free when the held tree goes).
TEST(DialogFocus, ReplacedContentHeldElsewhereWhileFocused) {
  TestApp();
  for (bool bElementFocus : {false, true}) {
    SCOPED_TRACE(bElementFocus ? "element focus" : "widget focus");
    auto pDialog = std::make_unique<CTavUIDialog>(u"Focus");
    CRefCountingPtr<CTavUITablePane> spOldRoot(pDialog->content());
    CRefCountingPtr<CTavUIEdit> spField(new CTavUIEdit);
    spOldRoot->Layout().Add(new CTavUIEdit)->EndRow()->Add(spField)->EndLayout();
    ASSERT_TRUE(pDialog->Create(0));
    pDialog->ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return pDialog->IsElementInitialized(); }));
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == pDialog->GetWindow(); }));
    if (bElementFocus) {
      spField->SetFocus();
    } else {
      spField->GetView()->setFocus();
      ASSERT_TRUE(WaitFor([&] { return spField->IsFocused(); }));
    }
    pDialog->RemoveContent();
    EXPECT_FALSE(spField->IsInitialized());
    EXPECT_FALSE(spField->IsFocused());
    pDialog.reset();
    spField.Release();
    spOldRoot.Release();
    zemo::test::Settle();
  }
}

}  // namespace

#include "focus-test.moc"

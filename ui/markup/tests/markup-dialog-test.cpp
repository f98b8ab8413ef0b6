// Markup dialogs in real windows: the content, the title, commands and
// close requests as "OnCmd", a handler holding the window open.
#include "ui/markup/ttables-html-dialog.h"

#include <QWindow>

#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

class CAskDialog : public CTavUINewHtmlDialog {
 public:
  std::vector<std::pair<std::string, int>> events;
  bool bKeep = false;
  bool bFailInit = false;
  int nInits = 0;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override {
    events.emplace_back(sId.GetRawString(), pEvent->m_nCommandId);
    if (sId == CStr("OnCmd") && bKeep) bPassOn = false;
  }
  bool InitLoadedElements(CStr& sErr) override {
    nInits++;
    if (bFailInit) sErr = "no data";
    return !bFailInit;
  }
  int CountCmd() const {
    int n = 0;
    for (const auto& e : events) n += e.first == "OnCmd" ? 1 : 0;
    return n;
  }
};

const char kMarkup[] =
    "<html><head><title>Ask</title><style>#ok { min-width: 90px; }</style></head>"
    "<body><div>Go on?</div><button id='ok' onclick='OnOk'>OK</button></body></html>";

}  // namespace

TEST(MarkupDialog, LoadsContentTitleAndStyles) {
  TestApp();
  CAskDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(kMarkup, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(dialog.nInits, 1);
  EXPECT_EQ(dialog.content()->GetCount(), 1);
  EXPECT_EQ(dialog.content()->GetItem(0), static_cast<ITavUIElement*>(dialog.GetBodyElement()));
  EXPECT_EQ(dialog.GetWidget("ok")->GetStyleProp(EnTavUIStyleId::MinWidth)->GetInt(), 90);
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.GetWindow()->isVisible(); }));
  EXPECT_EQ(dialog.GetWindow()->windowTitle().toStdString(), "Ask");
  // A click on the button reaches the dialog's handler.
  QWidget* pButton = TavNativeInterface(dialog.GetWidget("ok"))->GetView();
  ASSERT_TRUE(WaitFor([&] { return pButton->isVisible(); }));
  QTest::mouseClick(pButton, Qt::LeftButton);
  EXPECT_EQ(dialog.events.back().first, "OnOk");
  dialog.Close();
}

TEST(MarkupDialog, LoadFailures) {
  TestApp();
  {
    CAskDialog dialog;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(dialog.LoadFromHtml("<html><body><input type='x'></body></html>", err, sErr));
    EXPECT_NE(sErr.Find("unsupported input type 'x'"), -1) << sErr.GetRawString();
    EXPECT_EQ(dialog.nInits, 0);
  }
  {
    CAskDialog dialog;
    dialog.bFailInit = true;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(dialog.LoadFromHtml(kMarkup, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(sErr, CStr("no data"));
  }
  {
    // Without a body the content stays empty and loading goes on.
    CAskDialog dialog;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(dialog.LoadFromHtml("<html><head></head></html>", err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(dialog.content()->GetCount(), 0);
    EXPECT_EQ(dialog.nInits, 1);
  }
}

// A handler that keeps "OnCmd" holds the window open on Escape and on the
// window's close; once it lets a close pass, the window closes and the
// command that ends it sends nothing more.
TEST(MarkupDialog, HandlerHoldsTheWindowOpen) {
  TestApp();
  CAskDialog dialog;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dialog.LoadFromHtml(kMarkup, err, sErr)) << sErr.GetRawString();
  dialog.bKeep = true;
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  QWidget* pWindow = dialog.GetWindow();
  ASSERT_TRUE(WaitFor([&] { return pWindow->isVisible(); }));
  QTest::keyClick(pWindow, Qt::Key_Escape);
  EXPECT_EQ(dialog.CountCmd(), 1);
  EXPECT_EQ(dialog.events.back().second, 2);
  EXPECT_TRUE(dialog.IsWindow());
  pWindow->close();
  EXPECT_EQ(dialog.CountCmd(), 2);
  EXPECT_TRUE(dialog.IsWindowVisible());
  // A kept command records nothing.
  EXPECT_EQ(dialog.OnDialogCommand(1), 1);
  EXPECT_EQ(dialog.CountCmd(), 3);
  EXPECT_EQ(dialog.GetDlgResultCode(), -1);
  dialog.bKeep = false;
  EXPECT_EQ(dialog.OnDialogCommand(1), 0);
  EXPECT_EQ(dialog.CountCmd(), 4);
  EXPECT_EQ(dialog.GetDlgResultCode(), 1);
  EXPECT_TRUE(dialog.IsCloseAccepted());
  // Accepted once: later commands send nothing.
  EXPECT_EQ(dialog.OnDialogCommand(2), 0);
  EXPECT_EQ(dialog.CountCmd(), 4);
  QTest::keyClick(pWindow, Qt::Key_Escape);
  EXPECT_EQ(dialog.CountCmd(), 5);  // a close request still asks
  EXPECT_FALSE(dialog.IsWindow());
}

// A shown dialog destroyed without Close while a field of its markup has
// the focus: the window and its focus go while the document's elements
// still live (ASan: use after free in the focus reset).
TEST(MarkupDialog, ShownDialogDestroyedWithoutClose) {
  TestApp();
  for (bool bElementFocus : {false, true}) {
    SCOPED_TRACE(bElementFocus ? "element focus" : "widget focus");
    auto pDialog = std::make_unique<CAskDialog>();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(pDialog->LoadFromHtml("<html><body><input type='text' id='name'>"
                                      "<input type='text' id='other'></body></html>",
                                      err, sErr))
        << sErr.GetRawString();
    ASSERT_TRUE(pDialog->Create(0));
    pDialog->ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return pDialog->IsElementInitialized(); }));
    ITavUIElement* pField = pDialog->GetWidget("other");
    if (bElementFocus) {
      pField->SetFocus();
    } else {
      QWidget* pView = TavNativeInterface(pField)->GetView();
      ASSERT_TRUE(WaitFor([&] { return pView->isVisible(); }));
      pView->setFocus();
      ASSERT_TRUE(WaitFor([&] {
        return QApplication::focusWidget() != nullptr &&
               pView->isAncestorOf(QApplication::focusWidget());
      }));
    }
    pDialog.reset();
    zemo::test::Settle();
  }
}

namespace {

// A full table whose body hears the mouse: the row under a press is found
// from the event's position, which must be in the body's coordinates.
class CRowDialog : public CTavUINewHtmlDialog {
 public:
  std::vector<std::string> rowsHit;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override {
    if (sId != CStr("BodyMouse") || pEvent == nullptr ||
        pEvent->m_nMouseEventCode != ITavUIElement::enMouse_Button || !pEvent->m_bDown) {
      return;
    }
    auto* p = static_cast<CTavUIDomElement*>(
        GetElementFromPoint("body", pEvent->m_nX, pEvent->m_nY));
    while (p != nullptr && !(p->IsTag() && p->GetTag() == htTr)) p = p->GetParent();
    rowsHit.push_back(p != nullptr ? p->GetAttribute(haId).GetRawString() : "");
    bPassOn = false;
  }
};

}  // namespace

TEST(MarkupDialog, PressOnACellOfAFullTableFindsItsRow) {
  TestApp();
  for (const char* pszType : {"full-body-scroll", "full"}) {
    SCOPED_TRACE(pszType);
    CRowDialog dialog;
    CStr sMarkup;
    sMarkup.Format(
        "<html><head><style>td { height:24px; }</style></head><body>"
        "<div style='height:40px'>Above</div>"
        "<table id='t' type='%s' cellwidth='flexy'><thead><tr><th style='width:80px'>A</th>"
        "<th style='width:80px'>B</th></tr></thead>"
        "<tbody id='body' onmouseevent='BodyMouse'>",
        pszType);
    for (int r = 0; r < 6; r++) {
      CStr sRow;
      sRow.Format("<tr id='r%d'><td id='c%d0'>Row %d</td><td id='c%d1'>Cell</td></tr>", r, r, r,
                  r);
      sMarkup += sRow;
    }
    sMarkup += "</tbody></table></body></html>";
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dialog.LoadFromHtml(sMarkup, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(dialog.Create(0));
    dialog.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
    for (const char* pszCell : {"c31", "c00", "c51", "c20"}) {
      QWidget* pCell = TavNativeInterface(dialog.GetWidget(pszCell))->GetView();
      ASSERT_TRUE(WaitFor([&] { return pCell->isVisible(); }));
      QTest::mouseClick(pCell, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }
    EXPECT_EQ(dialog.rowsHit, (std::vector<std::string>{"r3", "r0", "r5", "r2"}));
    dialog.Close();
  }
}

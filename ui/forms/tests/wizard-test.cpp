// Wizards as a person runs them: a sheet wizard driven forward and back by
// its buttons inside the modal loop (a transient sheet passed over by
// Back, a sheet that refuses Next until its box is checked, Cancel, Finish),
// the history rules, the window sizes, and frameless and classic wizards
// over markup pages (pages made on demand, styles of an earlier page gone,
// commands to the page's handler). Screenshots of a wizard page at 100%
// and 200%.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QAbstractButton>

#include "portable/core/tav-string-util.h"
#include "ui/forms/tav-wizard.h"
#include "ui/forms/tests/forms-test-support.h"
#include "ui/qt/tav-ui-check.h"

namespace {

using CStrW = TAV::CStringT<char16_t>;
using zemo::test::Settle;

// Converts to UTF-8 because the expectations compare against narrow literals, and gtest can print
// a `std::string` when one fails.
std::string U8(const CStrW& s) { return GfUnicodeToUtf8(s).GetRawString(); }

class CTestWizard;

// A sheet with a title band, a text body (and an optional check box) and
// Back, Next and Cancel; `onNext` decides what Next does.
class CPage : public CTavWizardSheet {
 public:
  // `this` goes to the base while the members are still unset, so the base may keep the pointer
  // but not use the page yet. `Shown()` later finds the page by comparing `GetKey()` with the
  // selector's selected item.
  CPage(CTavWizardDlg* pDlg, const char16_t* pszTitle, const char16_t* pszBody, bool bTransient,
        bool bWithCheck = false)
      : CTavWizardSheet(this, pDlg, bTransient),
        m_sTitle(pszTitle),
        m_sBody(pszBody),
        m_bWithCheck(bWithCheck) {}
  ~CPage() = default;

  // The label starts empty on purpose. Storing it in `m_pHeaderTitle` is what connects it to
  // `GetHeaderText`, whose text is written into it when the sheet is activated.
  ITavUIElement* CreateHeader() override {
    auto* pTitle = new CTavUIStatic(u"");
    pTitle->FontWeightBold();
    m_pHeaderTitle = pTitle;
    return pTitle;
  }
  // `m_spCheck` is set only for a page built with `bWithCheck`, so on the other pages it stays
  // null and `Checked()` answers false.
  ITavUIElement* CreateBody() override {
    auto* pPane = new CTavUITablePane();
    pPane->Layout().AddRow(new CTavUIStatic(m_sBody.GetRawString()))->FlexyWidth();
    if (m_bWithCheck) {
      m_spCheck = new CTavUICheckBox(u"I accept the terms");
      pPane->Layout().AddRow(m_spCheck);
    }
    pPane->Layout().EndLayout();
    return pPane;
  }
  // The flexible space comes first and pushes the three buttons to the far end of the row. `Qt()`
  // relies on this method having run, since it looks the buttons up by id.
  ITavUIElement* CreateFooter() override {
    auto* pPane = new CTavUITablePane();
    pPane->Layout()
        .AddFlexySpace()
        ->Add(CreateButtonBack(false))
        ->Add(CreateButtonNext(true))
        ->Add(CreateButtonCancel(false))
        ->EndLayout();
    return pPane;
  }
  // Pressing Next does not move the wizard by itself: the callback has to switch sheets or end the
  // dialog. A callback that does neither is how a sheet refuses Next, and an unset one does
  // nothing.
  void DoNext() override {
    if (onNext) onNext();
  }
  // Ids other than Back and Next get the Cancel text. `m_bLast` changes only the caption to
  // "Finish"; closing the dialog is left to `onNext`.
  bool GetButtonText(int nId, int&, CStrW& sText) override {
    sText = nId == kButtonBack   ? CStrW(u"< Back")
            : nId == kButtonNext ? (m_bLast ? CStrW(u"Finish") : CStrW(u"Next >"))
                                 : CStrW(u"Cancel");
    return true;
  }
  bool GetHeaderText(int&, CStrW& sTitle) override {
    sTitle = m_sTitle;
    return true;
  }
  // Tests pass 0 for Back, 1 for Next and 2 for Cancel. The button is dereferenced unchecked, so
  // the sheet's footer must exist before the call.
  QAbstractButton* Qt(int nId) { return GetButton(nId)->Button(); }
  bool Checked() const { return m_spCheck && m_spCheck->GetCheck(); }

  std::function<void()> onNext;
  bool m_bLast = false;
  CRefCountingPtr<CTavUICheckBox> m_spCheck;

 private:
  CStrW m_sTitle;
  CStrW m_sBody;
  bool m_bWithCheck;
};

// Four sheets in the order welcome, options, terms, done, with options as the transient one. The
// sheets are members that hold a pointer to the dialog, and the callbacks capture `this`, so the
// wizard must stay at one address.
class CTestWizard : public CTavWizardDlg {
 public:
  CTestWizard()
      : CTavWizardDlg(u"Set up Zemo", 0, false, 420, 240),
        welcome(this, u"Welcome", u"This wizard connects this computer to your account.", false),
        options(this, u"Options", u"Choose how the computer is reached.", true),
        terms(this, u"Terms", u"Read the terms of use before you go on.", false, true),
        done(this, u"Done", u"The computer is ready.", false) {
    // Each callback names its target sheet, so the path through the wizard is defined here and not
    // by the order of the members.
    welcome.onNext = [this] { SwitchToNextSheet(&options); };
    options.onNext = [this] { SwitchToNextSheet(&terms); };
    terms.onNext = [this] {
      if (terms.Checked()) SwitchToNextSheet(&done);  // refuses until accepted
    };
    done.m_bLast = true;
    done.onNext = [this] { EndDialog(1); };
    // Comes last, once the callbacks are set and `done` is marked as the last sheet. It leaves a
    // history of one entry, which the tests take as their starting point.
    SwitchToNextSheet(&welcome);
  }
  // Maps the selector's selected key back to one of the four members. A null result means that
  // some other sheet, or none, is selected, so a comparison with an expected page then fails.
  CTavWizardSheet* Shown() {
    void* pKey = GetSelectorPane()->GetSelectedItem();
    for (CPage* p : {&welcome, &options, &terms, &done}) {
      if (p->GetKey() == pKey) return p;
    }
    return nullptr;
  }
  // The sheet being shown is counted too: welcome, options, terms gives 3 while terms is on
  // screen.
  int HistoryCount() const { return static_cast<int>(GetHistory().GetCount()); }

  CPage welcome, options, terms, done;
};

// `ASSERT_TRUE` returns from this helper only. A hidden button marks the test as failed and is not
// clicked, but the calling test carries on with its next step.
void Click(QAbstractButton* p) {
  ASSERT_TRUE(p->isVisible());
  QTest::mouseClick(p, Qt::LeftButton);
  Settle();
}

// The lambda runs while `DoModal` holds the modal loop, so the buttons are live widgets. `bRan` is
// checked afterwards because the expectations inside would otherwise be skipped silently if the
// lambda never ran.
TEST(SheetWizard, ForwardBackRefusedNextAndFinish) {
  zemo::test::TestApp();
  CTestWizard dlg;
  EXPECT_EQ(dlg.GetInitialSizeMin().Width(), 420);
  EXPECT_EQ(dlg.GetInitialSizeMax().Height(), 560);
  bool bRan = false;
  zemo::test::WhenUp(dlg, [&] {
    bRan = true;
    EXPECT_EQ(dlg.Shown(), &dlg.welcome);
    EXPECT_FALSE(dlg.welcome.Qt(0)->isVisible()) << "no Back on the first sheet";
    EXPECT_EQ(dlg.welcome.Qt(1)->text().toStdString(), "Next >");
    Click(dlg.welcome.Qt(1));
    EXPECT_EQ(dlg.Shown(), &dlg.options);
    Click(dlg.options.Qt(1));
    EXPECT_EQ(dlg.Shown(), &dlg.terms);
    Click(dlg.terms.Qt(1));
    EXPECT_EQ(dlg.Shown(), &dlg.terms) << "Next refused while the terms are not accepted";
    // Welcome, options and terms: the refused Next added no entry.
    EXPECT_EQ(dlg.HistoryCount(), 3);
    Click(dlg.terms.Qt(0));
    EXPECT_EQ(dlg.Shown(), &dlg.welcome) << "Back passes over the transient sheet";
    // Back dropped two entries, terms and the transient options, and left only welcome.
    EXPECT_EQ(dlg.HistoryCount(), 1);
    Click(dlg.welcome.Qt(1));
    Click(dlg.options.Qt(1));
    // Clicked directly because `Click` also requires visibility and settles; the click on Next
    // that follows does the settling. With the box checked, `terms.onNext` now switches to `done`.
    QTest::mouseClick(dlg.terms.m_spCheck->Button(), Qt::LeftButton);
    Click(dlg.terms.Qt(1));
    EXPECT_EQ(dlg.Shown(), &dlg.done);
    EXPECT_TRUE(dlg.done.Qt(0)->isVisible());
    EXPECT_EQ(dlg.done.Qt(1)->text().toStdString(), "Finish");
    Click(dlg.done.Qt(1));
  });
  // The 1 comes from `EndDialog(1)` in `done.onNext`, which also ends the modal loop.
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(bRan);
}

// Cancel is pressed on the transient sheet, so the test also covers leaving from a sheet that Back
// would pass over. The result 2 keeps Cancel apart from Finish, which gives 1.
TEST(SheetWizard, CancelClosesTheDialog) {
  zemo::test::TestApp();
  CTestWizard dlg;
  zemo::test::WhenUp(dlg, [&] {
    Click(dlg.welcome.Qt(1));
    Click(dlg.options.Qt(2));
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_FALSE(dlg.IsWindow());
}

// Calls the switching methods directly, with no modal loop, so each rule is checked on the history
// alone. The bracketed comments give the history at each step, with (T) for transient.
TEST(SheetWizard, HistoryRules) {
  zemo::test::TestApp();
  CTestWizard dlg;
  // [welcome]: the same sheet again changes nothing.
  dlg.SwitchToNextSheet(&dlg.welcome);
  EXPECT_EQ(dlg.HistoryCount(), 1);
  EXPECT_TRUE(dlg.IsSheetFirst(&dlg.welcome));
  dlg.SwitchToNextSheet(&dlg.options);
  EXPECT_FALSE(dlg.IsSheetFirst(&dlg.options));
  dlg.SwitchToNextSheet(&dlg.terms);
  EXPECT_TRUE(dlg.IsSheetActive(&dlg.terms));
  EXPECT_FALSE(dlg.IsSheetActive(nullptr));
  // [welcome, options(T), terms] -> Back shows welcome, history [welcome].
  EXPECT_TRUE(dlg.SwitchToBackSheet());
  EXPECT_EQ(dlg.Shown(), &dlg.welcome);
  // The refusal is reported by the return value, and it leaves the last sheet in place.
  EXPECT_FALSE(dlg.SwitchToBackSheet()) << "one sheet left";
  // [options(T), terms]: terms counts as first, its Back is hidden.
  dlg.ResetSheetQueue();
  dlg.SwitchToNextSheet(&dlg.options);
  dlg.SwitchToNextSheet(&dlg.terms);
  // Being first does not mean being at index 0. Terms is the second entry here, but only a
  // transient sheet lies before it, so Back would have nowhere to go.
  EXPECT_TRUE(dlg.IsSheetFirst(&dlg.terms));
  EXPECT_FALSE(dlg.terms.GetBackButton()->IsVisible());
  // Control ids count per dialog from 5000.
  CTestWizard other;
  // A second dialog starts again at 5000, so its count matches that of `dlg` although both are
  // alive. It has only been constructed, which shows that all four footers are built by the end of
  // the constructor.
  EXPECT_EQ(other.GenerateControlId(), 5004);  // the four default Next buttons took 5000-5003
  EXPECT_EQ(dlg.GenerateControlId(), 5004);
}

// A sheet destroyed before any dialog took it must not stay queued: the
// next dialog's `CreateSheets` would ask the freed sheet for its layout.
TEST(SheetWizard, ASheetGoneBeforeAnyDialogLeavesTheQueue) {
  zemo::test::TestApp();
  CTestWizard dlg;
  { CPage gone(&dlg, u"Gone", u"Never shown", false); }
  // The queue is a static of the dialog class and so is shared between dialogs. The four sheets of
  // `dlg` have already left it, so an entry found here could only be the destroyed page.
  EXPECT_TRUE(CTavWizardDlg::s_lsSheetToCreate.IsEmpty());
  const int nBefore = dlg.GetSelectorPane()->GetItemCount();
  dlg.CreateSheets();
  // An unchanged item count shows that a further `CreateSheets` had nothing to build.
  EXPECT_EQ(dlg.GetSelectorPane()->GetItemCount(), nBefore);
}

// The element's own Visible (what `SetVisible` wrote), as text.
std::string OwnVisible(CTavUIElementBase* p) {
  // "none" means the element has no Visible property of its own, which keeps "never written" apart
  // from an explicit false.
  const CTavUIVariant* pv = p->GetOwnStyle().GetProperty(EnTavUIStyleId::Visible);
  return pv ? U8(pv->ToString()) : "none";
}

// A sheet with a description line that its header text may hide.
class CDescribedPage : public CPage {
 public:
  CDescribedPage(CTavWizardDlg* pDlg) : CPage(pDlg, u"T", u"Body", false) {}
  // Registers both labels with the base. Activation then fills them and switches the description's
  // visibility according to its text.
  ITavUIElement* CreateHeader() override {
    auto* pPane = new CTavUITablePane();
    m_spTitle = new CTavUIStatic(u"");
    m_spDesc = new CTavUIStatic(u"");
    pPane->Layout().AddRow(m_spTitle)->AddRow(m_spDesc)->EndLayout();
    m_pHeaderTitle = m_spTitle;
    m_pHeaderDescription = m_spDesc;
    return pPane;
  }
  // The four-argument form also supplies a description. `sDescription` is read on each call, so a
  // test can change it and activate the page again to see the effect.
  bool GetHeaderText(int&, CStrW& sTitle, int&, CStrW& sDesc) override {
    sTitle = u"Title";
    sDesc = sDescription;
    return true;
  }
  CStrW sDescription;
  CRefCountingPtr<CTavUIStatic> m_spTitle;
  CRefCountingPtr<CTavUIStatic> m_spDesc;
};

TEST(SheetWizard, HeaderDescriptionShownOrHidden) {
  zemo::test::TestApp();
  CTestWizard dlg;
  CDescribedPage page(&dlg);
  // The page was constructed after the wizard's own sheets had been built, so it is still queued.
  // Its labels exist only after this call, and `OnActivate` needs them.
  dlg.CreateSheets();
  page.sDescription = u"What this step does";
  page.OnActivate();
  EXPECT_EQ(U8(page.m_spTitle->GetText()), "Title");
  EXPECT_EQ(U8(page.m_spDesc->GetText()), "What this step does");
  EXPECT_EQ(OwnVisible(page.m_spDesc), "bool:true");
  page.sDescription.Empty();
  page.OnActivate();
  // An empty description writes an explicit false, so the label is hidden and not merely blank.
  EXPECT_EQ(OwnVisible(page.m_spDesc), "bool:false");
  EXPECT_EQ(page.GetButton(CTavWizardSheet::kButtonNext)->GetText(), CStrW(u"Next >"));
}

// Goes to the terms sheet because it has the most controls: three buttons and the check box. The
// final Cancel ends the modal loop so that `DoModal` returns.
TEST(SheetWizard, PageShot) {
  zemo::test::TestApp();
  CTestWizard dlg;
  zemo::test::WhenUp(dlg, [&] {
    Click(dlg.welcome.Qt(1));
    Click(dlg.options.Qt(1));
    QWidget* pWindow = dlg.GetWindow();
    zemo::test::CheckLayoutShot(
        pWindow, {dlg.terms.Qt(0), dlg.terms.Qt(1), dlg.terms.Qt(2), dlg.terms.m_spCheck->Button()},
        "forms-wizard-page");
    Click(dlg.terms.Qt(2));
  });
  dlg.DoModal();
}

TEST(SheetWizard, PageShotAtDoubleScale) {
  // The run at double scale would otherwise start another one. The test name passed below is plain
  // text, so it has to follow `PageShot` if that test is renamed.
  if (zemo::test::ShotScale() != 1) GTEST_SKIP() << "the child itself";
  zemo::test::RunAtDoubleScale("SheetWizard.PageShot");
}

// --- Frameless and classic wizards over markup pages

const char kPageA[] =
    "<html><head><style>.big { font-size: 20px; }</style></head>"
    "<body><p class=\"big\">Page A</p></body></html>";
// Has no style block, so a rule for `big` found while this page is shown could only be left over
// from page A.
const char kPageB[] = "<html><body><p>Page B</p></body></html>";
const char kBand[] = "<html><body><p>Band</p></body></html>";

// A markup page whose handler takes command 7 only.
class CPageForm : public CBaseHTMLWizardPage {
 public:
  using CBaseHTMLWizardPage::CBaseHTMLWizardPage;
  // Clearing `bPassOn` marks the command as taken, and `OnCommandWizard` then returns true.
  // Command 1 leaves the flag alone, and the call returns false.
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override {
    if (sId == "OnCmd" && pEvent->m_nCommandId == 7) bPassOn = false;
  }
};

class CMarkupWizard : public CTavFramelessWizard {
 public:
  CMarkupWizard() : CTavFramelessWizard(1) {}
  CWizardPageForm* CreateNewPage(int nPageId) override {
    // Counted before the id is examined, so a request that ends in null counts as well. An
    // unchanged count therefore proves that no page was even asked for.
    nCreated++;
    if (nPageId == 1) return new CPageForm(this, 1, kPageA);
    if (nPageId == 2) return new CPageForm(this, 2, kPageB);
    // `blink` is not a tag the markup builder supports, so this form is created but its markup
    // fails to parse.
    if (nPageId == 3) return new CPageForm(this, 3, "<html><body><blink>x</blink></body></html>");
    return nullptr;
  }
  int nCreated = 0;
};

// Resolves the style for a single class and looks for a font size, the one property `.big` sets in
// page A. This tests the style sheet without creating any element.
bool SheetHasRuleFor(const CTavUIStyleSheet& sheet, const char* pszClass) {
  CTavUIStyleSheet::CSelector path(10);
  path.AddTail(TAV::CStringT<char>(pszClass));
  CTavUIStylePropertySet out;
  sheet.GetStaticStyle(path, &out);
  return out.GetProperty(EnTavUIStyleId::FontSize) != nullptr;
}

TEST(FramelessWizard, PagesOnDemandStylesAndCommands) {
  zemo::test::TestApp();
  CMarkupWizard wiz;
  EXPECT_EQ(wiz.GetCurrentPageID(), -1);
  wiz.OnCreateWizard();  // what the window's first initialisation runs
  EXPECT_EQ(wiz.GetCurrentPageID(), 1);
  EXPECT_TRUE(SheetHasRuleFor(*wiz.StyleSheet(), "big"));
  EXPECT_EQ(wiz.ShowPage(1), wiz.GetCurrentPage());
  EXPECT_EQ(wiz.nCreated, 1) << "the page shown is not made again";

  // Commands: kind 8 only; the handler takes 7, leaves the others.
  CTavUIEvent command(8, false, 0, 0, false);
  command.m_nCommandId = 7;
  EXPECT_TRUE(wiz.OnCommandWizard(&command));
  command.m_nCommandId = 1;
  EXPECT_FALSE(wiz.OnCommandWizard(&command));
  CTavUIEvent click(1, false, 0, 0, false);
  EXPECT_FALSE(wiz.OnCommandWizard(&click));

  ASSERT_NE(wiz.ShowPage(2), nullptr);
  EXPECT_EQ(wiz.GetCurrentPageID(), 2);
  EXPECT_FALSE(SheetHasRuleFor(*wiz.StyleSheet(), "big")) << "page A's rule is gone";
  // Both failures return null and leave page 2 current, as the check after them confirms.
  EXPECT_EQ(wiz.ShowPage(3), nullptr) << "markup that does not parse";
  EXPECT_EQ(wiz.ShowPage(9), nullptr) << "no form for the id";
  EXPECT_EQ(wiz.GetCurrentPageID(), 2);
  // With switching off, `ShowPage(1)` returns the page already shown, here page 2, so a non-null
  // result does not prove that the requested page is up.
  wiz.SetSwitchPageMode(false);
  const int nBefore = wiz.nCreated;
  EXPECT_EQ(wiz.ShowPage(1), wiz.GetCurrentPage());
  EXPECT_EQ(wiz.nCreated, nBefore);
  EXPECT_EQ(wiz.GetCurrentPageID(), 2);
}

// The same wizard in a live window: the start page comes with the window,
// a switch replaces the shown page's widgets.
TEST(FramelessWizard, PagesInALiveWindow) {
  zemo::test::TestApp();
  CMarkupWizard wiz;
  bool bRan = false;
  zemo::test::WhenUp(wiz, [&] {
    bRan = true;
    EXPECT_EQ(wiz.GetCurrentPageID(), 1);
    auto* pFirst = dynamic_cast<CBaseHTMLWizardPage*>(wiz.GetCurrentPage());
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(pFirst->GetBodyElement()->IsInitialized());
    ASSERT_NE(wiz.ShowPage(2), nullptr);
    Settle();
    // Fetched again after the switch, because `pFirst` refers to the page that has been replaced.
    auto* pSecond = dynamic_cast<CBaseHTMLWizardPage*>(wiz.GetCurrentPage());
    ASSERT_NE(pSecond, nullptr);
    EXPECT_TRUE(pSecond->GetBodyElement()->IsInitialized()) << "made in the live pane";
    EXPECT_EQ(wiz.content()->GetCount(), 1) << "the first page's widgets are gone";
    wiz.EndDialog(1);
  });
  EXPECT_EQ(wiz.DoModal(), 1);
  EXPECT_TRUE(bRan);
}

class CBandWizard : public CTavClassicWizard {
 public:
  // The start page is 2. The bands are page forms too, with ids 100 and 101 that stay clear of the
  // page ids used here.
  explicit CBandWizard(const char* pszBottom) : CTavClassicWizard(2) {
    m_pTopBandForm = new CPageForm(this, 100, kBand);
    m_pBottomBandForm = new CPageForm(this, 101, pszBottom);
  }
  CWizardPageForm* CreateNewPage(int nPageId) override {
    return new CPageForm(this, nPageId, nPageId == 1 ? kPageA : kPageB);
  }
  // The band markup contains no buttons, so these overrides have nothing to enable, focus or react
  // to.
  void SetBackPageEnable(bool) override {}
  void SetNextPageEnable(bool) override {}
  void SetCancelEnable(bool) override {}
  void SetBackPageFocus() override {}
  void SetNextPageFocus() override {}
  void SetCancelFocus() override {}
  void SetDefaultCancelText() override {}
  void SetCustomCancelText(const TAV::CStringT<char>&) override {}
  void OnBackPage() override {}
  void OnNextPage() override {}
  void OnCancelPage() override {}
};

TEST(ClassicWizard, BandsStayAroundThePage) {
  zemo::test::TestApp();
  CBandWizard wiz(kBand);
  // False is not a sign of failure: the working wizard and the one with the broken band both
  // return it. The current page id tells them apart, 2 here and -1 below.
  EXPECT_FALSE(wiz.OnCreateWizard());
  ASSERT_NE(wiz.GetPagePane(), nullptr);
  EXPECT_EQ(wiz.content()->GetCount(), 3) << "top band, page pane, bottom band";
  EXPECT_EQ(wiz.GetCurrentPageID(), 2);
  ASSERT_NE(wiz.ShowPage(1), nullptr);
  EXPECT_EQ(wiz.content()->GetCount(), 3);
  // Pages are swapped inside the middle pane, so its count stays at one while the outer count
  // stays at three.
  EXPECT_EQ(wiz.GetPagePane()->GetCount(), 1);

  CBandWizard broken("<html><body><blink>x</blink></body></html>");
  EXPECT_FALSE(broken.OnCreateWizard());
  EXPECT_EQ(broken.GetCurrentPageID(), -1) << "no start page after a failed band";
}

}  // namespace

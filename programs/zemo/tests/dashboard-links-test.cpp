// The public links tab against the mediator stand-in: its mediator
// requests run off the GUI thread (a reply the stand-in holds, a
// black-holed mediator behind the fault proxy: the window goes on
// answering and shows its progress), the rows, removal, copy and open,
// the error panel with its Try Again, and the link URL forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QMessageBox>
#include <QProgressDialog>

#include "accountui/setup/tests/setup-test-support.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-public-link-dlg.h"
#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "testsupport/child-process.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"
#include "testsupport/reply-gate.h"

using CStr = TAV::CStringT<char>;

namespace {

// Shots of a run under QT_SCALE_FACTOR carry "-qt-scale".
std::string Sfx(const char* psz) {
  // The suffix keeps the shots of the scaled child apart from those of the normal run, which use
  // the same base names.
  return std::string(psz) + (qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "-qt-scale" : "");
}

using CGate = zemo::test::CReplyGate;

void AddListedComputer(const char* pszName, bool bOnline) {
  auto s = std::make_unique<ZemoMountedServer>();
  s->m_sName = pszName;
  s->m_sUrl = CStr("qztps://") + pszName + ".anna.zemo";
  s->m_eKind = 0;
  s->m_bListed = true;
  s->m_eState = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
  auto mp = std::make_unique<ZemoMountPoint>();
  mp->m_sName = pszName;
  mp->m_mp_state.m_mount_status = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
  s->m_mountPoints[s->m_sUrl.GetRawString()] = std::move(mp);
  // std::move is only a cast; the pointer leaves `s` inside the assignment, after the key has been
  // read from it. An entry already under that URL is replaced and freed.
  g_ListedServers[s->m_sUrl.GetRawString()] = std::move(s);
}

// Strips a cell's markup, for checks on what the user reads. Checks on classes or events search
// the raw cell instead.
std::string Plain(const CStr& s) { return CDashboardListView::PlainText(s).GetRawString(); }

// Each test starts with a local mediator that holds three links of anna: a folder and a file on
// mac1, which is online, and a file on oldbox, which is offline. The list and delete replies pass
// through gates, so a test can hold one and look at the window meanwhile.
class PublicLinksTab : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_shares.AddUser("anna", "anna-pw", "anna@example.org");
    zemo::test::AttachMediatorShareRoutes(m_med, m_shares);
    // Set after the common share routes so that this path goes through the gate. The handler waits
    // before it serves, so a held request has arrived but has no answer yet.
    m_med.SetRoute("/get-publinks", [this](zemo::test::CStandinRequest& r) {
      m_listGate.Pass();
      return m_shares.Serve(r);
    });
    m_med.SetRoute("/delete-pub-link", [this](zemo::test::CStandinRequest& r) {
      m_deleteGate.Pass();
      return m_shares.Serve(r);
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    // The options file lies in the test's temporary directory, so the saves made by these tests
    // stay there.
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    ZemoClientOptions opts = ZmClientOptions();
    opts.m_shell.m_bShowDeadDevices = true;  // an earlier test may have turned it off
    ASSERT_TRUE(ZmSaveClientOptions(opts, "test", m_err, m_sErr));
    // User and password must match the AddUser call above. CompId makes mac1 the computer the
    // client runs on, which the dialog test relies on.
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_QzAcct_conn.SetPwd("anna-pw");
    // The list is global and may hold entries of an earlier test.
    g_ListedServers.clear();
    AddListedComputer("mac1", true);
    AddListedComputer("oldbox", false);
    QztpProduct product;
    QzSetupDefaultProduct(product);
    CStr sId;
    // The lifetime is in minutes: 1440 is a day, 60 an hour. The folder is added before the file,
    // while the tab shows the file first, so the order of the rows comes from sorting.
    ASSERT_TRUE(TavQzAccountAddPubLink(product, g_QzAcct_conn, "mac1", "/home/anna/Photos", true,
                                       1440, sId, m_err, m_sErr))
        << m_sErr.GetRawString();
    ASSERT_TRUE(TavQzAccountAddPubLink(product, g_QzAcct_conn, "mac1", "/home/anna/cv.pdf", false,
                                       60, sId, m_err, m_sErr));
    ASSERT_TRUE(TavQzAccountAddPubLink(product, g_QzAcct_conn, "oldbox", "/srv/report.odt", false,
                                       60, sId, m_err, m_sErr));
  }
  void TearDown() override {
    m_listGate.Release();
    m_deleteGate.Release();
    CPublicFileLinksTab::SetConfirmHook(nullptr);
    CPublicFileLinksTab::SetOpenUrlHook(nullptr);
    g_ListedServers.clear();
    g_QzAcct_conn.UserId.Empty();
    m_med.Stop();
    QzResetProductMediators();
  }
  // The dashboard shown with the links tab in front.
  CPublicFileLinksTab* ShowLinksTab(CZemoDashboardDlg& dash) {
    // Only EXPECT is possible in a function that returns a value, so the caller has to check the
    // result: it is null when the tab is missing or of another type. Bringing the tab to the front
    // makes it fetch its list.
    CStr sErr;
    EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dash.CreateAndShow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    const int n = dash.GetTabIndex("public_file_links");
    auto* p = dynamic_cast<CPublicFileLinksTab*>(dash.GetTab(n));
    dash.ShowTabWithIndex(n, true);
    return p;
  }

  // The order of these members matters: m_shares is built on m_med, so m_med stands before it and
  // is destroyed after it.
  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CMediatorStandin m_med;
  zemo::test::CMediatorShareRoutes m_shares{m_med};
  CGate m_listGate, m_deleteGate;
  TavTermErr m_err;
  CStr m_sErr;
};

// The mediator's answer is held: the tab was shown at once with its
// progress, the window goes on running its events and drawing; the
// answer fills the list.
TEST_F(PublicLinksTab, AHeldReplyLeavesTheWindowAnswering) {
  // Held before the dashboard exists, so that the very first fetch is caught.
  m_listGate.Hold();
  CZemoDashboardDlg dash(nullptr);
  CPublicFileLinksTab* pTab = ShowLinksTab(dash);
  ASSERT_NE(pTab, nullptr);
  // From here on the request has reached the mediator, so the checks below look at a fetch that is
  // truly under way.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_listGate.Entered() == 1; }, 20000));
  EXPECT_EQ(pTab->Outstanding(), 1);
  EXPECT_STREQ(dash.GetText("public_file_links_progress").GetRawString(),
               "Loading public links...");
  bool bFired = false;
  // A zero timer fires only when the event loop gets its turn; a GUI thread waiting for the reply
  // would leave the flag false.
  QTimer::singleShot(0, [&] { bFired = true; });
  EXPECT_TRUE(zemo::test::WaitFor([&] { return bFired; })) << "the window's events run";
  bool bPass = true;
  // The switch is made while the fetch is still open: coming back must neither fail nor fill the
  // list before the answer.
  dash.HandleHtmlEvent("_OnSelectTab0", nullptr, bPass);  // another tab and back
  EXPECT_EQ(dash.GetCurrentTab(), 0);
  dash.ShowTabWithIndex(dash.GetTabIndex("public_file_links"), true);
  const QImage busy = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(busy, Sfx("dashboard-public-links-loading").c_str(), !busy.isNull());
  EXPECT_TRUE(pTab->Rows().empty());

  m_listGate.Release();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000));
  // A gate that had run out of its own time would mean that the reply was let go without the
  // Release above.
  EXPECT_FALSE(m_listGate.TimedOut()) << "the window waited for the mediator";
  ASSERT_EQ(pTab->Rows().size(), 3u);
  // By computer, then item, letter case ignored; the offline computer's
  // link greyed ("Show offline devices" is on) without its Open button.
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[1]), "/home/anna/cv.pdf");
  // With "mac1" equal, the paths decide: "cv.pdf" comes before "Photos" only when case is ignored,
  // as a plain byte comparison puts 'P' before 'c'.
  EXPECT_EQ(Plain(pTab->Rows()[1].cells[1]), "/home/anna/Photos");
  EXPECT_EQ(Plain(pTab->Rows()[2].cells[0]), "oldbox");
  // Find gives -1 when nothing is found. The grey look and the disabled button exist only as class
  // names in the markup, so the raw cell is searched.
  EXPECT_NE(pTab->Rows()[2].cells[0].Find("offline_device"), -1);
  EXPECT_NE(pTab->Rows()[2].cells[3].Find("public_link_action_button_disabled"), -1);
  EXPECT_NE(pTab->Rows()[0].cells[3].Find("OnPublicLinkOpen"), -1);
  // Ten characters of date, a space and five of time make 16; the length is checked because the
  // value depends on the clock.
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[2]).size(), 16u) << "yyyy-mm-dd hh:mm";
  auto* pProgress =
      dynamic_cast<CTavUIElementBase*>(dash.GetElementById("public_file_links_progress"));
  ASSERT_NE(pProgress, nullptr);
  EXPECT_FALSE(pProgress->IsVisible()) << "no progress once answered";
  zemo::test::Settle();
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, Sfx("dashboard-public-links").c_str(), !shot.isNull());
  dash.DestroyWindow();
}

// Show offline devices off: the offline computer's link goes; the
// selection follows its link across the redraw.
TEST_F(PublicLinksTab, OfflineFilterAndSelectionAcrossRedraws) {
  CZemoDashboardDlg dash(nullptr);
  CPublicFileLinksTab* pTab = ShowLinksTab(dash);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Rows().size() == 3; }, 20000));
  pTab->SelectRow(1);  // the folder
  QmPublicLinkGrant sel;
  ASSERT_TRUE(pTab->GetSelectedGrant(sel));
  EXPECT_TRUE(sel.m_bIsFolder);
  dash.SetCheckBoxCheck("public_file_links_show_offline", false);
  // The flag goes in as true and the handler sets it to false when it has taken the event.
  bool bPass = true;
  pTab->HandleHtmlEvent("OnShowOfflineDevices(public_file_links)", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_FALSE(ZmClientOptions().m_shell.m_bShowDeadDevices);
  // Checked without waiting: the rows are rebuilt inside the handler, not by a later answer from
  // the mediator.
  ASSERT_EQ(pTab->Rows().size(), 2u);
  QmPublicLinkGrant now;
  ASSERT_TRUE(pTab->GetSelectedGrant(now));
  // The link's id is compared because a row number alone does not tell which link is selected once
  // the rows are rebuilt.
  EXPECT_STREQ(now.m_sLinkIdA.GetRawString(), sel.m_sLinkIdA.GetRawString());
  dash.DestroyWindow();
}

// Remove: asked first; the removal runs off the GUI thread (held here),
// then the list is fetched again without the link. A "No" sends nothing.
TEST_F(PublicLinksTab, RemoveAsksThenRemovesOffTheGuiThread) {
  CZemoDashboardDlg dash(nullptr);
  CPublicFileLinksTab* pTab = ShowLinksTab(dash);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Rows().size() == 3; }, 20000));
  pTab->SelectRow(0);
  CStr sAsked;
  // Stands in for the question box: it keeps the text and answers "No".
  CPublicFileLinksTab::SetConfirmHook([&](const CStr& s) {
    sAsked = s;
    return false;
  });
  bool bPass = true;
  pTab->HandleHtmlEvent("OnRemovePublicLinkToFile", nullptr, bPass);
  EXPECT_NE(sAsked.Find("From file: /home/anna/cv.pdf"), -1) << sAsked.GetRawString();
  // After the "No" no work is running and the mediator has counted no request, so the refusal ends
  // before anything is started.
  EXPECT_EQ(pTab->Outstanding(), 0);
  EXPECT_EQ(m_med.Count("/delete-pub-link"), 0);

  CPublicFileLinksTab::SetConfirmHook([](const CStr&) { return true; });
  // Held before the event is sent, so the state between request and answer can be looked at.
  m_deleteGate.Hold();
  pTab->HandleHtmlEvent("OnRemovePublicLinkToFile", nullptr, bPass);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_deleteGate.Entered() == 1; }, 20000));
  EXPECT_STREQ(dash.GetText("public_file_links_progress").GetRawString(),
               "Removing public link...");
  // The row stays until the mediator has answered and the new list has come; it is not taken out
  // in advance.
  EXPECT_EQ(pTab->Rows().size(), 3u);
  m_deleteGate.Release();
  // Two rows prove that the new list has arrived, and zero outstanding that no request is still
  // running.
  ASSERT_TRUE(zemo::test::WaitFor(
      [&] { return pTab->Outstanding() == 0 && pTab->Rows().size() == 2; }, 20000));
  EXPECT_EQ(m_shares.Links().size(), 2u);
  EXPECT_FALSE(m_deleteGate.TimedOut());
  for (const auto& r : pTab->Rows()) EXPECT_NE(Plain(r.cells[1]), "/home/anna/cv.pdf");
  dash.DestroyWindow();
}

// Copy puts the link's URL on the clipboard; Open goes to the browser
// only for a computer that is not offline.
TEST_F(PublicLinksTab, CopyAndOpen) {
  CZemoDashboardDlg dash(nullptr);
  CPublicFileLinksTab* pTab = ShowLinksTab(dash);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Rows().size() == 3; }, 20000));
  std::vector<std::string> opened;
  // Collects the URLs that would otherwise go to the browser.
  CPublicFileLinksTab::SetOpenUrlHook([&](const CStr& s) { opened.push_back(s.GetRawString()); });
  QmPublicLinkGrant link;
  pTab->SelectRow(1);
  ASSERT_TRUE(pTab->GetSelectedGrant(link));
  // Row 1 is the folder, hence `true` and the address of the folder page; a file's link has the
  // "/link" form checked further down.
  const std::string sUrl = ZmMakePublicLinkURL(link.m_sLinkIdA, true).GetRawString();
  EXPECT_EQ(sUrl, "https://my.zemo.net/manage/user-pub-folders?linkid=" +
                      std::string(link.m_sLinkIdA.GetRawString()));
  bool bPass = true;
  pTab->HandleHtmlEvent("OnPublicLinkCopy", nullptr, bPass);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), sUrl);
  pTab->HandleHtmlEvent("OnPublicLinkOpen", nullptr, bPass);
  // Comparing the whole list proves both the URL and that it was opened once.
  EXPECT_EQ(opened, std::vector<std::string>{sUrl});
  pTab->SelectRow(2);  // oldbox, offline
  ASSERT_TRUE(pTab->GetSelectedGrant(link));
  // The menu keeps the entry but disables it. The event is still sent by hand below, since the
  // handler must refuse by itself too.
  EXPECT_NE(pTab->BuildContextMenuMarkup(link).Find("OnPublicLinkOpen\" enabled=\"0\""), -1);
  pTab->HandleHtmlEvent("OnPublicLinkOpen", nullptr, bPass);
  EXPECT_EQ(opened.size(), 1u) << "no open for an offline computer";
  pTab->HandleHtmlEvent("OnPublicLinkCopy", nullptr, bPass);
  EXPECT_NE(QApplication::clipboard()->text().toStdString().find("/link?linkid="),
            std::string::npos)
      << "copy works offline";
  dash.DestroyWindow();
}

// A list the tab cannot read: the error panel in place of the rows;
// Try Again fetches once more.
TEST_F(PublicLinksTab, AFailedFetchShowsTheErrorPanelAndTryAgainFetches) {
  // The text breaks off: the last value announces 4 characters and brings 2. It serves for one
  // reply only, as Try Again below gets the three real links without a reset here.
  m_shares.m_sRawListBody = "[f:2:L1|b:4:an";
  CZemoDashboardDlg dash(nullptr);
  CPublicFileLinksTab* pTab = ShowLinksTab(dash);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000));
  // Also guards the wait above: had it ended before the fetch began, there would be no error yet.
  EXPECT_NE(pTab->FetchError(), TavTErr_None);
  EXPECT_TRUE(pTab->Rows().empty());
  auto* pPanel = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("public_file_links_error"));
  ASSERT_NE(pPanel, nullptr);
  EXPECT_TRUE(pPanel->IsVisible());
  zemo::test::Settle();
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, Sfx("dashboard-public-links-error").c_str(), !shot.isNull());
  bool bPass = true;
  // The event's name is the tab's id followed by "_OnFix". It is sent to the dashboard, not to the
  // tab, so the way from one to the other is tested as well.
  dash.HandleHtmlEvent("public_file_links_OnFix", nullptr, bPass);
  EXPECT_FALSE(bPass);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Rows().size() == 3; }, 20000));
  EXPECT_FALSE(pPanel->IsVisible());
  dash.DestroyWindow();
}

// A mediator that swallows everything (the fault proxy's black hole): the
// window answers while the request hangs; when the connection is cut the
// tab shows the error panel.
TEST_F(PublicLinksTab, ABlackHoledMediatorLeavesTheWindowAnswering) {
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_med.Port()));
  proxy.BlackHole();
  // The proxy takes over only now, because SetUp had to reach the mediator directly to add its
  // links. The dashboard is made afterwards and so sees only the proxy.
  ASSERT_TRUE(
      QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", proxy.Port(), m_err, m_sErr));
  CZemoDashboardDlg dash(nullptr);
  CPublicFileLinksTab* pTab = ShowLinksTab(dash);
  // Swallowed bytes show that the client has connected and sent something, so the request now
  // hangs for lack of an answer.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return proxy.Counts().nSwallowed > 0; }, 20000));
  bool bFired = false;
  QTimer::singleShot(0, [&] { bFired = true; });
  EXPECT_TRUE(zemo::test::WaitFor([&] { return bFired; }));
  EXPECT_EQ(pTab->Outstanding(), 1);
  const QImage shot = dash.GetWindow()->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // The reset ends the hang at once, so the test need not sit out a timeout of the client.
  proxy.CutAll(zemo::test::EFaultCut::kReset);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 60000));
  EXPECT_NE(pTab->FetchError(), TavTErr_None);
  auto* pPanel = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("public_file_links_error"));
  ASSERT_NE(pPanel, nullptr);
  EXPECT_TRUE(pPanel->IsVisible());
  dash.DestroyWindow();
  proxy.Stop();
}

// Runs `fn` once a modal dialog of type D is up (polled on the GUI thread
// from within the modal loops).
template <class D>
void WhenModalUp(std::function<void(D&)> fn) {
  // Has to be called before the call that opens the dialog, because that one blocks; the timer
  // then ticks inside the dialog's own event loop.
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, fn] {
    // The cast picks the dialog by type, so a poll for the tip does nothing while the link dialog
    // is still the modal one.
    auto* pDlg = dynamic_cast<D*>(CTavUIDialog::GetModalDialog());
    if (pDlg == nullptr || !pDlg->IsWindowVisible()) return;
    // Stopped before `fn` runs, since `fn` may open a further modal loop in which the timer would
    // fire again and run it twice. deleteLater keeps the timer, and with it this lambda and its
    // copy of `fn`, until the slot has returned.
    pPoll->stop();
    pPoll->deleteLater();
    fn(*pDlg);
  });
  pPoll->start(5);
}

// Whether the dialog shows the element (the toolkit's state: the spans of
// one line share their native view).
bool Visible(CTavUIHtmlDocument& d, const char* psz) {
  CTavUIElementBase* p = d.GetWidget(psz);
  // An element that does not exist counts as not visible.
  return p != nullptr && p->GetEffectiveVisible();
}

// The public link dialog as a person runs it from the links tab: the path
// checked, the chooser, the tip, the expiry (1 day at first); then the
// link made at the mediator off the GUI thread behind the busy window,
// and the window that shows it.
TEST_F(PublicLinksTab, TheDialogMakesALink) {
  const std::string sFile = m_dir.File("offer.pdf");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the dialog checks the path.
  std::ofstream(sFile) << "pdf";
  ZmAccountSetupHooks hooks;  // this computer serves files
  // Replaces the reading of the server's settings. The settings are shared, so they are changed
  // under the server's lock.
  hooks.readServer = [](TavTermErr&, CStr&) {
    QzCritSecLock hold(g_server.Lock(), "test");
    g_server.Settings.m_bQztpFileLocalOnly = false;
    return true;
  };
  ZmSetAccountSetupHooks(hooks);
  // Takes the place of the system's file chooser and hands back the prepared file.
  CCreatePubLinkDlg::SetChooserHook([&](bool bFolder, CStr& s) {
    EXPECT_FALSE(bFolder);
    s = sFile.c_str();
    return true;
  });
  // Cleared first, so that finding it true after the run shows that making a link sets it.
  g_bUpdatePublicLinksToFiles = false;
  CGate createGate;
  // Replaces the plain route only now, so the links added in SetUp did not pass this gate.
  m_med.SetRoute("/add-pub-link", [this, &createGate](zemo::test::CStandinRequest& r) {
    createGate.Pass();
    return m_shares.Serve(r);
  });
  createGate.Hold();
  // Each flag proves that its callback ran. Without them, checks inside a callback that is never
  // called would go missing unnoticed.
  bool bDialog = false, bTip = false, bBusy = false;
  std::string sTipHeader, sBusy;
  // Prepared ahead of ZmCreatePublicLinkGUI below, which returns only when the dialog has closed.
  // The tip and the busy window are handled from within this callback.
  WhenModalUp<CCreatePubLinkDlg>([&](CCreatePubLinkDlg& dlg) {
    bDialog = true;
    zemo::test::Settle();
    EXPECT_EQ(dlg.GetOpenMode(), CCreatePubLinkDlg::kBrowseMode);
    EXPECT_EQ(dlg.GetLinkExpirationTime(), 1440);
    EXPECT_EQ(dlg.GetLinkExpirationTimeStrID(), 210u);
    EXPECT_TRUE(Visible(dlg, "item_path_text"));
    EXPECT_FALSE(Visible(dlg, "computer_group"));
    EXPECT_FALSE(Visible(dlg, "empty_path_error_text"));
    bool bPass = true;
    dlg.HandleHtmlEvent("OnCreate", nullptr, bPass);
    // With no path the dialog stays open and marks the field. The next try, with a path that does
    // not exist, swaps this mark for the other one, so just one of the two shows.
    EXPECT_TRUE(Visible(dlg, "empty_path_error_text"));
    zemo::test::Type(dlg, "path_input", "/no/such/file");
    dlg.HandleHtmlEvent("OnCreate", nullptr, bPass);
    EXPECT_TRUE(Visible(dlg, "invalid_path_error_text"));
    EXPECT_FALSE(Visible(dlg, "empty_path_error_text"));
    dlg.HandleHtmlEvent("OnBrowseForFile", nullptr, bPass);
    EXPECT_EQ(dlg.GetItemType(), kSharingItemFile);
    // Choosing a file also changes the label from the general item to the file.
    EXPECT_TRUE(Visible(dlg, "file_path_text"));
    EXPECT_FALSE(Visible(dlg, "item_path_text"));
    EXPECT_FALSE(Visible(dlg, "invalid_path_error_text")) << "a chosen path clears the marks";
    EXPECT_STREQ(dlg.GetText("path_input").GetRawString(), sFile.c_str());
    // The third entry stands for 60 minutes. The same choice comes back below as "1 hour" in the
    // link window and as 3600 seconds at the mediator.
    dlg.SetSelectedItem("expiration_time_select", 2);
    EXPECT_EQ(dlg.GetLinkExpirationTime(), 60);
    EXPECT_STREQ(dlg.GetText("tip_button").GetRawString(),
                 "How to share a remote item using Finder");
    zemo::test::Settle();
    const QImage shot = dlg.GetWindow()->grab().toImage();
    zemo::test::CheckShot(shot, Sfx("dashboard-public-link-dialog").c_str(), !shot.isNull());
    // The tip opens modally over the dialog; its OK closes it.
    WhenModalUp<CRemotePubLinkTipDlg>([&](CRemotePubLinkTipDlg& tip) {
      bTip = true;
      zemo::test::Settle();
      sTipHeader = tip.GetText("header_text").GetRawString();
      const QImage tipShot = tip.GetWindow()->grab().toImage();
      zemo::test::CheckShot(tipShot, Sfx("dashboard-public-link-tip").c_str(), !tipShot.isNull());
      bool b = true;
      tip.HandleHtmlEvent("OnOk", nullptr, b);
    });
    // Returns only after the tip has been closed, which is why the callback for it is set up
    // first.
    dlg.HandleHtmlEvent("OnClickRemotePubLinkTip", nullptr, bPass);
    EXPECT_TRUE(dlg.IsWindowVisible()) << "the tip leaves the dialog open";
    // The busy window while the mediator holds its reply.
    auto* pPoll = new QTimer;
    // Runs while OnCreate below is waiting. pPoll is captured by value because it is a local of
    // this callback, while the flags and the gate belong to the test itself.
    QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll] {
      if (createGate.Entered() == 0) return;
      pPoll->stop();
      pPoll->deleteLater();
      // The busy window is looked up before the gate opens, as it is expected only while the reply
      // is held.
      auto* pBox = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      bBusy = pBox != nullptr && pBox->isVisible() && !createGate.TimedOut();
      if (pBox != nullptr) sBusy = pBox->labelText().toStdString();
      // Released even when no busy window was found, so that a failure shows in the checks and
      // does not leave the dialog waiting for its reply.
      createGate.Release();
    });
    pPoll->start(5);
    // The path is now a real file, so this third OnCreate passes the checks and sends the request.
    dlg.HandleHtmlEvent("OnCreate", nullptr, bPass);
  });
  zemo::test::CLinkWindowSeen seen;
  // Arranged in advance, because the window with the new link opens inside the next call, which
  // cannot return before it is closed.
  zemo::test::CloseLinkWindow(&seen);
  // An empty URL opens the dialog in browse mode; the result is true because a link was made.
  EXPECT_TRUE(ZmCreatePublicLinkGUI(CStr(), 0));
  EXPECT_TRUE(bDialog);
  EXPECT_TRUE(bTip);
  EXPECT_EQ(sTipHeader, "Share Item via Zemo using Finder");
  EXPECT_TRUE(bBusy) << "the GUI thread ran while the mediator held its reply";
  EXPECT_EQ(sBusy, "Creating the public link...");
  EXPECT_FALSE(createGate.TimedOut());
  EXPECT_TRUE(g_bUpdatePublicLinksToFiles);
  ASSERT_TRUE(seen.bSeen);
  EXPECT_NE(seen.sLink.find("/link?linkid="), std::string::npos) << seen.sLink;
  EXPECT_EQ(seen.sExpiration, "1 hour");
  EXPECT_NE(seen.sClipboard.find("/link?linkid="), std::string::npos) << seen.sClipboard;
  bool bFound = false;
  // The store also holds the three links of SetUp, so the new one is found by its path.
  for (const auto& l : m_shares.Links())
    if (std::string(l.m_sItemPathA.GetRawString()) == sFile) {
      bFound = true;
      EXPECT_STREQ(l.m_sFrCompIdA.GetRawString(), "mac1") << "this computer's file";
      EXPECT_FALSE(l.m_bIsFolder);
      // 60 minutes are 3600 seconds; the 120 seconds of tolerance cover the time the test itself
      // takes and small clock differences.
      EXPECT_NEAR(static_cast<double>(l.m_tExpires - time(nullptr)), 3600.0, 120.0);
    }
  EXPECT_TRUE(bFound);

  // Item mode: the file named, nothing to choose; Cancel makes no link.
  const size_t nLinks = m_shares.Links().size();
  WhenModalUp<CCreatePubLinkDlg>([&](CCreatePubLinkDlg& dlg) {
    zemo::test::Settle();
    EXPECT_EQ(dlg.GetOpenMode(), CCreatePubLinkDlg::kItemMode);
    EXPECT_EQ(dlg.GetItemType(), kSharingItemFile);
    EXPECT_STREQ(dlg.GetText("file_text").GetRawString(), sFile.c_str());
    // In item mode the input field is left out of the dialog, not just hidden, so the lookup gives
    // null.
    EXPECT_EQ(dlg.GetElementById("path_input"), nullptr);
    const QImage shot = dlg.GetWindow()->grab().toImage();
    zemo::test::CheckShot(shot, Sfx("dashboard-public-link-item").c_str(), !shot.isNull());
    bool bPass = true;
    dlg.HandleHtmlEvent("OnCancel", nullptr, bPass);
  });
  EXPECT_FALSE(ZmCreatePublicLinkGUI(CStr("file://") + sFile.c_str(), 0));
  EXPECT_EQ(m_shares.Links().size(), nLinks);
  // A URL of neither form: one box, no dialog.
  std::string sBox;
  // Set up first because the message box blocks the call below until it is answered.
  zemo::test::AnswerBox(QMessageBox::Ok, &sBox);
  EXPECT_FALSE(ZmCreatePublicLinkGUI("smb://nas/share/x.pdf", 0));
  EXPECT_EQ(sBox, "unsupported file URL: 'smb://nas/share/x.pdf'");
  // These hooks and the flag are global and TearDown does not touch them. The chooser hook also
  // refers to sFile, which ends with this test.
  CCreatePubLinkDlg::SetChooserHook(nullptr);
  ZmSetAccountSetupHooks(ZmAccountSetupHooks());
  g_bUpdatePublicLinksToFiles = false;
}

TEST(PublicLinkUrls, FormsAndKeys) {
  struct {
    const char *url, *shown;
  } cases[] = {
      {"https://mediator.zemo.net/link?linkid=L1", "mediator.zemo.net/link?linkid=L1"},
      {"https://www.my.zemo.net/manage/user-pub-folders?linkid=abcdefghijkl",
       "my.zemo.net/.../user-pub-folders?linkid=ab...ijkl"},
      {"https://my.zemo.net/a?linkid=12345678", "my.zemo.net/a?linkid=12345678"},
      {"::not a url", "::not a url"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(ZmFormatPublicLinkURLForDisplay(c.url).GetRawString(), c.shown) << c.url;
  // The expected host is the product's default, so an address set by an earlier test has to go
  // first.
  QzResetProductMediators();
  EXPECT_STREQ(ZmMakePublicLinkURL("L7", false).GetRawString(),
               "https://mediator.zemo.net/link?linkid=L7");
  QmPublicLinkGrant file, folder;
  file.m_sLinkIdA = folder.m_sLinkIdA = "L7";
  folder.m_bIsFolder = true;
  // Both grants carry the same id, so the key must also depend on whether the link is a folder.
  EXPECT_NE(CPublicFileLinksTab::MakeGrantKey(file), CPublicFileLinksTab::MakeGrantKey(folder));
}

// The window once more in a child under QT_SCALE_FACTOR=2 (its shots end
// in "-qt-scale").
TEST(PublicLinksAtScale, TheTabAtScaleFactorTwo) {
  // The filter below already leaves this test out of the child; the skip is for a run of the whole
  // program under a scale factor, which would otherwise start the tests again.
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  // Qt reads the scale factor when the application starts, so a new process is needed.
  // "/proc/self/exe" is this same test program, and the filter picks three tests that save shots.
  ASSERT_TRUE(child.Start(
      {"/proc/self/exe",
       "--gtest_filter=PublicLinksTab.AHeldReplyLeavesTheWindowAnswering:PublicLinksTab."
       "AFailedFetchShowsTheErrorPanelAndTryAgainFetches:PublicLinksTab.TheDialogMakesALink"},
      {"QT_SCALE_FACTOR=2", "ZEMO_FORMS_SCALE=2", "QT_QPA_PLATFORM=offscreen"}));
  // The child's output is printed on failure, as its failed checks would otherwise not be seen
  // here.
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  EXPECT_EQ(child.Out().find("FAILED"), std::string::npos) << child.Out();
}

}  // namespace

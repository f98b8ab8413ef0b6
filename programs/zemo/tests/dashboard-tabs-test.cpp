// The dashboard's lists: the row record of a computer or shared folder,
// the offline status texts, the refresh of a servers tab from the
// mounter's listed servers (the listing rule, the name order of new rows,
// cells replaced in place, a busy lock), the mount button through the
// mounter's seam, and saved column widths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-device-prop-dlg.h"
#include "programs/zemo/dashboard/zm-gui-mount-list-entry.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dashboard/zm-static-servers-tab.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/markup/ttables-html-menu.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

// The tests' fixed present, in seconds. Ages are written as offsets from it, so kNow - 7200 is two
// hours ago whenever the suite runs.
constexpr int64_t kNow = 1'800'000'000;

ZemoMountedServer& AddServer(const char* pszName, int nKind, bool bOnline, int64_t tSeen = kNow,
                             bool bMountPoint = true) {
  auto s = std::make_unique<ZemoMountedServer>();
  s->m_sName = pszName;
  s->m_sUrl = CStr("qztps://") + pszName + ".u1.zemo";
  s->m_eKind = nKind;
  s->m_bListed = true;
  // The state is kept twice, here and on the mount point below. A test that later changes one of
  // them leaves the other as it was.
  s->m_eState = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
  // Set for online servers too; tests pass 0 for a computer that was never seen.
  s->m_tOfflineSince = CTime(tSeen);
  // With bMountPoint false the map stays empty, so m_mountPoints.begin() must not be dereferenced
  // on such a server.
  if (bMountPoint) {
    auto mp = std::make_unique<ZemoMountPoint>();
    mp->m_sName = pszName;
    mp->m_mp_state.m_mount_status = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
    s->m_mountPoints[s->m_sUrl.GetRawString()] = std::move(mp);
  }
  // Taken before the move, because s is null after it. The object itself stays at its place on the
  // heap, so the reference holds. The key in the next line can still be read from s: std::move is
  // a cast, and the pointer is emptied only by the assignment.
  ZemoMountedServer& r = *s;
  g_ListedServers[s->m_sUrl.GetRawString()] = std::move(s);
  return r;
}

// Shots of a run under QT_SCALE_FACTOR carry "-qt-scale".
std::string ShotSuffix() { return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "-qt-scale" : ""; }

// Gives each test an empty server list, a fixed clock and a new My Computers tab. The list, clock
// and hooks are global while tab is a member, so the globals have to be reset by hand and the rows
// start empty by themselves.
class DashboardListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ListedServers.clear();
    CDashboardServersTab::SetClockForTest([] { return kNow; });
  }
  // The mount hooks capture locals of the test body by reference. One left installed would write
  // to dead variables when a later test mounts something.
  void TearDown() override {
    g_ListedServers.clear();
    CDashboardServersTab::SetClockForTest(nullptr);
    CDashboardServersTab::SetMountHook(nullptr);
  }
  // The names in row order, read from the row's record and not from the cell markup. The record is
  // found by the row's key and dereferenced unchecked, so each row must have one.
  std::vector<std::string> Names() const {
    std::vector<std::string> v;
    for (const auto& r : tab.Rows()) v.push_back(tab.EntryOf(r.sKey)->m_sName.GetRawString());
    return v;
  }
  CMyComputersTab tab{nullptr};
};

}  // namespace

TEST(GuiMountListEntry, FieldsFromServerAndMountPoint) {
  ZmGuiMountListEntry e;
  EXPECT_EQ(e.m_status, eZmMsOnlineUnMounted);
  EXPECT_EQ(e.m_err, TavTErr_None);
  // The short name ends at the first dot: "a.b.c" gives "a", and ".x" gives an empty name.
  struct {
    const char* in;
    const char* out;
  } names[] = {{"office.local", "office"}, {"office", "office"}, {".x", ""}, {"a.b.c", "a"}};
  for (const auto& n : names)
    EXPECT_STREQ(ZmGuiMountListEntry::ShortName(n.in).GetRawString(), n.out);

  // A computer that is being renamed is not a shared folder: no rename shown.
  ZemoMountedServer s;
  s.m_sName = "office.local";
  s.m_sUrl = "qztps://office.u1.zemo";
  s.m_eState = eZmMsOnlineUnMounted;
  s.m_sNewName = "new";
  s.m_sSharedBy = "uid7";
  s.m_servicePorts[1] = 5900;
  s.m_sDescription = "MacOS 14";
  e.SetServerData(s);
  EXPECT_STREQ(e.m_sName.GetRawString(), "office");
  EXPECT_FALSE(e.IsBeingRenamed());
  // The port at index 1 of m_servicePorts becomes the VNC port. Knowing the port does not count as
  // being connected.
  EXPECT_EQ(e.m_nVncPort, 5900);
  EXPECT_FALSE(e.m_bVncConnected);
  // Without m_sSharedByName the user falls back to m_sSharedBy; once the name is set, below, it
  // wins.
  EXPECT_STREQ(e.GetFromUser().GetRawString(), "uid7");
  s.m_sSharedByName = "a@b.c";
  // The kind decides whether a rename shows: m_sNewName has been "new" all along, and only with
  // kind 2 does IsBeingRenamed turn true.
  s.m_eKind = 2;
  e.SetServerData(s);
  EXPECT_TRUE(e.IsBeingRenamed());
  EXPECT_STREQ(e.GetFromUser().GetRawString(), "a@b.c");
  s.m_sNewName.Empty();

  // Several mount points: the error of the last one in the map.
  auto a = std::make_unique<ZemoMountPoint>(), b = std::make_unique<ZemoMountPoint>();
  a->m_mp_state.m_sErr = "first";
  a->m_mp_state.m_err = TavTErr_Failure;
  b->m_mp_state.m_sErr = "second";
  b->m_mp_state.m_err = TavTErr_Failure;
  s.m_mountPoints["a"] = std::move(a);
  s.m_mountPoints["b"] = std::move(b);
  e.Init();
  e.SetServerData(s);
  EXPECT_STREQ(e.m_sErr.GetRawString(), "second");
  s.m_mountPoints.clear();

  ZmGuiMountListEntry g;
  // A plain TEST has no fixture to empty the global list, so it is cleared here before the lookup
  // that must fail.
  g_ListedServers.clear();
  EXPECT_FALSE(ZmGetServerGuiInfo("qztps://nobody.u1.zemo", g));
  // A new record starts as eZmMsOnlineUnMounted, so a failed lookup must set the offline status
  // itself; otherwise an unknown computer would look online.
  EXPECT_EQ(g.m_status, eZmMsOffline);
}

// The cases sit on the edges where the text changes. Units are rounded down: 172799 seconds is one
// short of two days and still reads "1 day", 172800 reads "2 days". A negative age, meaning a time
// in the future, and any age combined with an error both give plain "Offline".
TEST(GuiMountListEntry, OfflineStatusTexts) {
  struct {
    int64_t nAgo;
    TavErrType err;
    const char* text;
  } cases[] = {{86400, TavTErr_None, "Seen 1 day ago"},
               {172799, TavTErr_None, "Seen 1 day ago"},
               {172800, TavTErr_None, "Seen 2 days ago"},
               {3600, TavTErr_None, "Seen 1 hour ago"},
               {7199, TavTErr_None, "Seen 1 hour ago"},
               {7200, TavTErr_None, "Seen 2 hours ago"},
               {120, TavTErr_None, "Seen 2 minutes ago"},
               {60, TavTErr_None, "Seen 1 minute ago"},
               {-5, TavTErr_None, "Offline"},
               {3600, TavTErr_Failure, "Offline"}};
  for (const auto& c : cases)
    EXPECT_STREQ(MakeOfflineStatusText(kNow - c.nAgo, c.err, kNow).GetRawString(), c.text)
        << c.nAgo;
  // Time 0 means never seen. Taken as a real time it would read as over 20000 days ago (1800000000
  // / 86400).
  EXPECT_STREQ(MakeOfflineStatusText(0, TavTErr_None, kNow).GetRawString(), "Offline");
  EXPECT_STREQ(QzServiceTypeStr(4).GetRawString(), "QZTP");
  EXPECT_STREQ(QzServiceTypeStr(9).GetRawString(), "Unkonwn Service Type 9");
}

TEST_F(DashboardListTest, ListsOwnComputersInNameOrderAsTheyArrive) {
  // gamma gets its row in a refresh of its own, so the next refresh has to insert alpha and Beta
  // before an existing row and not merely append.
  AddServer("gamma", 0, true);
  ASSERT_TRUE(tab.UpdateServerList());
  AddServer("alpha", 0, true);
  AddServer("Beta", 0, true);
  AddServer("shared", 2, true);   // another tab's kind
  AddServer("storage", 1, true);  // another tab's kind
  ASSERT_TRUE(tab.UpdateServerList());
  // Beta between alpha and gamma shows that letter case is ignored: in byte order the capital B
  // would come before alpha.
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
  // An unchanged list changes no cell.
  ASSERT_TRUE(tab.UpdateServerList());
  EXPECT_EQ(tab.LastRefreshChanges(), 0);
  // A computer going offline changes its cells in place; its row stays.
  g_ListedServers["qztps://alpha.u1.zemo"]->m_eState = eZmMsOffline;
  ASSERT_TRUE(tab.UpdateServerList());
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
  // The counter covers the last refresh only: it was 0 for the unchanged list and is above 0 now
  // that alpha's cells were replaced.
  EXPECT_GT(tab.LastRefreshChanges(), 0);
  const auto& cells = tab.Rows()[0].cells;
  ASSERT_EQ(cells.size(), 5u);
  // Only the server's own state was changed; its mount point still says online. The server's state
  // alone must be enough to mark the device cell and disable the button.
  EXPECT_NE(cells[0].Find("offline_device"), -1);
  EXPECT_NE(cells[1].Find("mount_button_disabled"), -1);
  // Row 1 is Beta, still online, so its button keeps its click event and its status cell reads
  // Online.
  EXPECT_NE(tab.Rows()[1].cells[1].Find("onclick=\"OnMyComputers_Mount\""), -1);
  EXPECT_NE(tab.Rows()[1].cells[4].Find(">Online<"), -1);
}

TEST_F(DashboardListTest, NewRowsGoBeforeTheFirstGreaterRowAlsoOutOfOrder) {
  AddServer("bravo", 0, true);
  AddServer("delta", 0, true);
  ASSERT_TRUE(tab.UpdateServerList());
  // delta renamed to alpha keeps its place: the rows are out of order now.
  g_ListedServers["qztps://delta.u1.zemo"]->m_mountPoints.begin()->second->m_sName = "alpha";
  // The displayed name comes from the mount point: the server's own m_sName is still "delta", yet
  // the row now reads "alpha". Existing rows are not sorted again after such a change.
  ASSERT_TRUE(tab.UpdateServerList());
  EXPECT_EQ(Names(), (std::vector<std::string>{"bravo", "alpha"}));
  AddServer("charlie", 0, true);
  // The short name drops ".lan", while the URL keeps it, so this is a separate computer from
  // bravo.
  AddServer("Bravo.lan", 0, true);  // "Bravo": equal to bravo without case, so after it
  ASSERT_TRUE(tab.UpdateServerList());
  // No row orders after "Bravo" or "charlie" (alpha is out of place): both
  // go to the end, the order of their arrival.
  EXPECT_EQ(Names(), (std::vector<std::string>{"bravo", "alpha", "Bravo", "charlie"}));
  AddServer("echo", 0, true);
  AddServer("zulu", 0, true);
  g_ListedServers["qztps://delta.u1.zemo"]->m_mountPoints.begin()->second->m_sName = "yankee";
  ASSERT_TRUE(tab.UpdateServerList());  // bravo yankee Bravo charlie: still out of order
  // echo passes bravo and stops at yankee, the first greater name, although Bravo and charlie
  // further down are smaller. zulu finds no greater row and goes last. A binary search relies on
  // sorted rows and could put echo elsewhere, so the insert has to scan from the top.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"bravo", "echo", "yankee", "Bravo", "charlie", "zulu"}))
      << "out of order (yankee before Bravo): echo before the first greater row";
}

// The limit is inclusive: 864000 seconds is exactly ten days and is listed, one second more is
// not. A last-seen time of 0 is not listed at all. These servers have no mount point, so the row
// is built from the server alone.
TEST_F(DashboardListTest, OfflineComputersListedForTenDays) {
  AddServer("tenDays", 0, false, kNow - 864000, false);
  AddServer("older", 0, false, kNow - 864001, false);
  AddServer("never", 0, false, 0, false);
  ASSERT_TRUE(tab.UpdateServerList());
  EXPECT_EQ(Names(), (std::vector<std::string>{"tenDays"}));
  EXPECT_NE(tab.Rows()[0].cells[4].Find("Seen 10 days ago"), -1);

  ZemoClientOptions opts = ZmClientOptions();
  // With this option off even an offline computer inside the ten days loses its row.
  opts.m_shell.m_bShowDeadDevices = false;
  ZmPutClientOptions(opts);
  ASSERT_TRUE(tab.UpdateServerList());
  EXPECT_TRUE(tab.Rows().empty());
  // The options are global and TearDown does not restore them, so the flag is put back here for
  // the tests that follow.
  opts.m_shell.m_bShowDeadDevices = true;
  ZmPutClientOptions(opts);
}

// A refresh that cannot get the server lock must return false at once and leave the rows alone.
// phase orders the two threads: 1 means the holder has the lock, 2 tells it to let go.
TEST_F(DashboardListTest, BusyServerLockLeavesRows) {
  AddServer("alpha", 0, true);
  ASSERT_TRUE(tab.UpdateServerList());
  std::atomic<int> phase{0};
  std::thread holder([&] {
    g_ListedServersCS.Lock("test holder");
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    g_ListedServersCS.Unlock();
  });
  while (phase != 1) std::this_thread::yield();
  // The holder touches nothing but the lock and phase, so this write does not race with it. It
  // gives the refresh a change it would show if it ran.
  g_ListedServers.begin()->second->m_eState = eZmMsOffline;
  // A refresh that waited for the lock would hang here, since phase becomes 2 only afterwards.
  // EXPECT and not ASSERT: an early return would destroy the thread while it is still joinable,
  // which ends the whole process.
  EXPECT_FALSE(tab.UpdateServerList());
  phase = 2;
  holder.join();
  // The cell still shows alpha online although the list now says offline: the refused refresh
  // changed nothing.
  EXPECT_EQ(tab.Rows()[0].cells[0].Find("offline_device"), -1);
}

TEST_F(DashboardListTest, MountButtonGoesThroughTheMounter) {
  AddServer("alpha", 0, true);
  // The flag that marks the computer the program runs on sits on the mount point, not on the
  // server.
  AddServer("here", 0, true).m_mountPoints.begin()->second->m_bThisComputer = true;
  ASSERT_TRUE(tab.UpdateServerList());
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(tab.DoMountOpen(err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Selected Item not found");

  std::vector<std::string> mounted;
  // The hook stands in for the real mount and records the URL; returning true reports success.
  // bOpen is true because this button mounts and then opens.
  CDashboardServersTab::SetMountHook([&](const CStr& sUrl, bool bOpen, CStr&) {
    EXPECT_TRUE(bOpen);
    mounted.push_back(sUrl.GetRawString());
    return true;
  });
  tab.SelectRow(0);
  EXPECT_TRUE(tab.DoMountOpen(err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(mounted, (std::vector<std::string>{"qztps://alpha.u1.zemo"}));

  tab.SelectRow(1);  // this computer
  EXPECT_FALSE(tab.DoMountOpen(err, sErr));
  EXPECT_NE(sErr.Find("That's the computer you are currently on"), -1);

  // The server's own state stays online, so the refusal below comes from the mount point's status.
  // No UpdateServerList call follows, so the check works on the mounter's current list and not on
  // what the last refresh stored.
  g_ListedServers["qztps://alpha.u1.zemo"]
      ->m_mountPoints.begin()
      ->second->m_mp_state.m_mount_status = eZmMsUnMounting;
  tab.SelectRow(0);
  EXPECT_FALSE(tab.DoMountOpen(err, sErr));
  // The 3 is the numeric value of eZmMsUnMounting; renumbering that enum changes this text.
  EXPECT_STREQ(sErr.GetRawString(), "DoMountOpen: Not Ready to Mount: status 3\n");
  // Still the one mount of alpha: neither refusal reached the hook.
  EXPECT_EQ(mounted.size(), 1u);
}

// Explore starts the explorer on the selected computer: the account key
// of the signed-in user and the computer's name, nothing more.
TEST_F(DashboardListTest, ExploreOpensTheComputerInTheExplorer) {
  zemo::test::CTempDir dir;
  const std::string sScript = dir.File("fake-explorer");
  {
    std::ofstream out(sScript);
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.File("args") << "'\nmv '"
        << dir.File("args") << "' '" << dir.File("args.done") << "'\n";
  }
  // A file made by ofstream has no execute permission, and without it the script could not be
  // started.
  chmod(sScript.c_str(), 0700);
  ZmSetCompanionProgram("zemo-explorer", sScript);
  // The signed-in account is global, so it is kept here and put back at the end.
  const QzAccountInfo oldAcct = g_QzAcct_conn;
  g_QzAcct_conn.UserId = "u1";
  AddServer("alpha", 0, true);
  ASSERT_TRUE(tab.UpdateServerList());
  EXPECT_NE(tab.Rows()[0].cells[1].Find("onclick=\"OnMyComputers_Explore\""), -1);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(tab.DoOpenInZemoExplorer(err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Selected Item not found");
  tab.SelectRow(0);
  // Starts as true so that the false below must come from the handler, which clears it to say that
  // the event was taken.
  bool bPass = true;
  tab.HandleHtmlEvent("OnMyComputers_Explore", nullptr, bPass);
  EXPECT_FALSE(bPass);
  // The explorer is a separate process, so its output file appears some time after the event
  // handler returns.
  ASSERT_TRUE(zemo::test::WaitFor(
      [&] { return access(dir.File("args.done").c_str(), F_OK) == 0; }, 30000));
  std::string sFirst;
  {
    std::ifstream in(dir.File("args.done"));
    std::getline(in, sFirst);
  }
  // rfind with position 0 tests only the start of the string, so this reads as "begins with
  // /conn=".
  ASSERT_EQ(sFirst.rfind("/conn=", 0), 0u) << sFirst;
  QzFolderConnOptsFileList shown;
  // "/conn=" is six characters long; what follows is the option list, read back with the class's
  // own parser so the test does not depend on its text form.
  ASSERT_TRUE(shown.FromStr(CStr(sFirst.c_str() + 6)));
  EXPECT_STREQ(shown.m_fc.sAcctKeyA.GetRawString(), "qztps://u1");
  EXPECT_STREQ(shown.m_fc.sServerDirA.GetRawString(),
               ZemoGetServerNameOfUrl("qztps://alpha.u1.zemo").GetRawString());
  g_QzAcct_conn = oldAcct;
  ZmSetCompanionProgram("zemo-explorer", "");
}

// Saved widths are matched by column name: "status" is column 4 and "device" is column 0. Column 1
// has nothing saved and keeps its default of 220.
TEST_F(DashboardListTest, SavedColumnWidthsAboveTheMinimum) {
  CDashboardState state;
  state.SetColumnWidth("devices", "status", 410);
  state.SetColumnWidth("devices", "device", 25);
  tab.ApplyState(*state.GetTabState("devices"));
  EXPECT_EQ(tab.Columns()[4].nWidth, 410);
  EXPECT_EQ(tab.Columns()[0].nWidth, 25);
  EXPECT_EQ(tab.Columns()[1].nWidth, 220);
}

// PlainText drops the tags, decodes entities and puts a space between neighbouring buttons.
// FirstEvent returns the first onclick alone, so a cell with Mount and Explore answers with Mount.
// Empty markup gives empty results.
TEST(DashboardListView, CellTextsAndEvents) {
  struct {
    const char* markup;
    const char* text;
    const char* event;
  } cases[] = {
      {"<span class=\"x\">a &amp; b</span>", "a & b", ""},
      {"<span onclick=\"OnMyComputers_Mount\"><img src=\"x\"/><span>Mount</span></span>"
       "<span onclick=\"OnMyComputers_Explore\"><span>Explore</span></span>",
       "Mount Explore", "OnMyComputers_Mount"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(CDashboardListView::PlainText(c.markup).GetRawString(), c.text);
    EXPECT_STREQ(CDashboardListView::FirstEvent(c.markup).GetRawString(), c.event);
  }
}

// The My Computers tab in the dashboard window: its rows in the native
// list, the Mount cell clicked, a column width kept across a restart.
TEST_F(DashboardListTest, TheWindowListsTheComputersAndMountsOne) {
  // Qt needs its application object before any widget is made.
  zemo::test::TestApp();
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  // The test has not written this file yet, so loading must also succeed without one. It sets the
  // place where the dialog's state is saved further down.
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr));
  // A signed-in user is needed for the list to show; with none, the tab can show its error panel
  // instead.
  g_QzAcct_conn.UserId = "u1";
  AddServer("office", 0, true);
  AddServer("laptop", 0, false, kNow - 7200);
  AddServer("Build-Box", 0, true).m_servicePorts[0] = 3389;
  std::vector<std::string> mounted;
  CDashboardServersTab::SetMountHook([&](const CStr& sUrl, bool, CStr&) {
    mounted.push_back(sUrl.GetRawString());
    return true;
  });
  {
    // The scope ends the first dialog before the second is built, so the two never exist together.
    CZemoDashboardDlg dash(nullptr);
    ASSERT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    ASSERT_TRUE(dash.CreateAndShow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    auto* pTab = dynamic_cast<CMyComputersTab*>(dash.GetTab(0));
    ASSERT_NE(pTab, nullptr);
    ASSERT_TRUE(pTab->UpdateServerList());
    ASSERT_NE(pTab->ListView(), nullptr) << "the list has its place in the tab";
    zemo::test::Settle();
    CTavUIListViewNew* pList = pTab->ListView()->List();
    ASSERT_EQ(pList->GetItemCount(), 3u);
    CTavUITreeMVCIter it;
    ASSERT_TRUE(pList->GetFirstItem(it));
    std::vector<std::string> shown;
    // GetFirstItem has already placed the iterator on the first item, so the loop reads before it
    // advances.
    do {
      shown.push_back(QString::fromUtf16(pList->GetItemData(it, 0, 0).GetString().GetRawString())
                          .toStdString());
    } while (pList->GetNextItem(it));
    // Name order without regard to case. laptop is offline but was seen two hours ago, well inside
    // the ten days, so it has a row too.
    EXPECT_EQ(shown, (std::vector<std::string>{"Build-Box", "laptop", "office"}));
    QWidget* pView = pTab->ListView()->View();
    ASSERT_NE(pView, nullptr);
    EXPECT_GT(pView->width(), 400);
    EXPECT_GT(pView->height(), 100);
    for (const char* pszScale : {"100", "200"}) {
      const qreal dpr = pszScale[0] == '1' ? 1.0 : 2.0;
      // The pixmap gets dpr times the window's pixels and is then told its ratio, so Qt paints the
      // same layout at double sharpness and not in a quarter of the image.
      QPixmap pm(dash.GetWindow()->size() * dpr);
      pm.setDevicePixelRatio(dpr);
      dash.GetWindow()->render(&pm);
      zemo::test::CheckShot(
          pm.toImage(), (std::string("dashboard-my-computers-") + pszScale + ShotSuffix()).c_str(),
          !pm.isNull());
    }
    // The other tabs with rows.
    ZemoMountedServer& docs = AddServer("docs", 2, true);
    docs.m_sSharedByName = "zoe@example.com";
    AddServer("vault", 1, true);
    for (const char* pszTab : {"shared_with_me", "storage"}) {
      const int n = dash.GetTabIndex(pszTab);
      dash.ShowTabWithIndex(n, true);
      auto* pOther = dynamic_cast<CDashboardServersTab*>(dash.GetTab(n));
      ASSERT_NE(pOther, nullptr);
      ASSERT_NE(pOther->ListView(), nullptr);
      // No refresh is called for these tabs here, so showing a tab has to fill its list. One row
      // each: the computers of kind 0 and the other tab's entry are left out.
      EXPECT_EQ(pOther->ListView()->List()->GetItemCount(), 1u) << pszTab;
      zemo::test::Settle();
      EXPECT_TRUE(pOther->ListView()->View()->isVisible());
      EXPECT_FALSE(pTab->ListView()->View()->isVisible()) << "the hidden tab's list is hidden";
      for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(dash.GetWindow()->size() * dpr);
        pm.setDevicePixelRatio(dpr);
        dash.GetWindow()->render(&pm);
        zemo::test::CheckShot(
            pm.toImage(),
            (std::string("dashboard-") + pszTab + (dpr == 1 ? "-100" : "-200") + ShotSuffix())
                .c_str(),
            !pm.isNull());
      }
    }
    // Back to the first tab, so the clicks below go to a list that is on show.
    dash.ShowTabWithIndex(0, true);
    pTab->ListView()->ClickCell(2, 1);  // office's Remote Disk cell: Mount
    EXPECT_EQ(mounted, (std::vector<std::string>{"qztps://office.u1.zemo"}));
    pTab->ListView()->ClickCell(1, 1);  // laptop is offline: no event
    EXPECT_EQ(mounted.size(), 1u);
    // Called directly in place of dragging the header; column 4 is the status column.
    pTab->ListView()->OnColumnResized(4, 333);
    dash.SaveGuiState();
    dash.DestroyWindow();
  }
  // Loading the options again makes the width below come from the file and not from what is still
  // in memory.
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr)) << sErr.GetRawString();
  CZemoDashboardDlg again(nullptr);
  // Init alone must apply the saved widths; this second dialog never shows a window.
  ASSERT_TRUE(again.Init(sErr));
  EXPECT_EQ(dynamic_cast<CMyComputersTab*>(again.GetTab(0))->Columns()[4].nWidth, 333);
  g_QzAcct_conn.UserId.Empty();
}

// The code picks the summary and the button, and for code 2 it also matters whether a user id is
// known: without one it is "Signed Out", with one the credentials are wrong. Code 4 passes the
// connection error through as the details. The function is static, so no dialog is needed.
TEST(DashboardErrorPanel, TextsByReviewCode) {
  struct {
    int nCode;
    bool bUserId;
    const char *summary, *button;
  } cases[] = {{2, false, "Signed Out", "Sign In"},
               {2, true, "Credentials are invalid", "Setup Account"},
               {3, false, "Enter One-Time Password", "Enter OTP"},
               {4, false, "Failed to connect to server", "Sign In"},
               {0, false, "Not signed in", "Sign In"}};
  for (const auto& c : cases) {
    CStr sSummary, sDetails, sButton;
    CDashboardServersTab::FillErrorData(c.nCode, c.bUserId, "connect refused", sSummary, sDetails,
                                        sButton);
    EXPECT_STREQ(sSummary.GetRawString(), c.summary) << c.nCode;
    EXPECT_STREQ(sButton.GetRawString(), c.button) << c.nCode;
    if (c.nCode == 4) {
      EXPECT_STREQ(sDetails.GetRawString(), "connect refused");
    }
  }
}

// Signed out: the tab shows its error panel with the button in place of
// the list; the button hides the panel and asks for a review.
TEST_F(DashboardListTest, SignedOutShowsTheErrorPanelInPlaceOfTheList) {
  zemo::test::TestApp();
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr));
  // No user id together with code 2 selects the "Signed Out" text with the "Sign In" button.
  g_QzAcct_conn.UserId.Empty();
  {
    // The scope releases the lock before the dialog is created.
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "test");
    g_ZemoServersReviewResult.m_nCode = 2;
  }
  // A computer is listed on purpose, so the hidden list cannot be explained by having nothing to
  // show.
  AddServer("office", 0, true);
  CZemoDashboardDlg dash(nullptr);
  ASSERT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
  ASSERT_TRUE(dash.CreateAndShow());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
  auto* pTab = dynamic_cast<CMyComputersTab*>(dash.GetTab(0));
  ASSERT_NE(pTab, nullptr);
  pTab->UpdateGUI();
  zemo::test::Settle();
  auto* pFix = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("devices_error_fix"));
  ASSERT_NE(pFix, nullptr);
  EXPECT_TRUE(pFix->IsVisible());
  EXPECT_STREQ(dash.GetText("devices_error_fix").GetRawString(), "Sign In");
  EXPECT_NE(dash.GetText("devices_error_text").Find("Signed Out"), -1);
  ASSERT_NE(pTab->ListView(), nullptr);
  EXPECT_FALSE(pTab->ListView()->View()->isVisible()) << "no list while signed out";
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, ("dashboard-my-computers-signed-out" + ShotSuffix()).c_str(),
                        !shot.isNull());
  // Cleared first so that the true below can only come from the button's event.
  g_bAccelerateServerReview = false;
  bool bPass = true;
  // The tab's id, "devices", is the prefix of its elements and events.
  dash.HandleHtmlEvent("devices_OnFix", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_TRUE(g_bAccelerateServerReview);
  pTab->UpdateGUI();  // the review found the same: the panel again
  zemo::test::Settle();
  EXPECT_TRUE(pFix->IsVisible());
  {
    // The review result is global; back to 0 so later tests do not start signed out.
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "test");
    g_ZemoServersReviewResult.m_nCode = 0;
  }
  dash.DestroyWindow();
}

// Each tab takes one kind from the same list: 2 for shared folders, 1 for storage. The office
// computer of kind 0 appears in neither.
TEST_F(DashboardListTest, SharedWithMeAndStorageTabsListTheirKinds) {
  ZemoMountedServer& docs = AddServer("docs", 2, true);
  docs.m_sSharedBy = "u9";
  docs.m_sSharedByName = "zoe@example.com";
  docs.m_bReadOnly = true;
  ZemoMountedServer& photos = AddServer("photos", 2, true);
  photos.m_sSharedByName = "Adam@example.com";
  ZemoMountedServer& beingRenamed = AddServer("plans", 2, true);
  beingRenamed.m_sSharedByName = "adam@example.com";
  beingRenamed.m_sNewName = "plans-2027";
  AddServer("office", 0, true);
  AddServer("vault", 1, true);
  CSharedWithMeTab shared(nullptr);
  ASSERT_TRUE(shared.UpdateServerList());
  std::vector<std::string> names;
  for (const auto& r : shared.Rows())
    names.push_back(CDashboardListView::PlainText(r.cells[0]).GetRawString());
  EXPECT_EQ(names, (std::vector<std::string>{"photos", "plans-2027", "docs"}))
      << "by the sharing user, then by name; a rename shows its new name";
  const auto& docsRow = shared.Rows()[2].cells;
  // The sharer's name is shown, not the id "u9" that is also set.
  EXPECT_STREQ(CDashboardListView::PlainText(docsRow[1]).GetRawString(), "zoe@example.com");
  EXPECT_STREQ(CDashboardListView::PlainText(docsRow[2]).GetRawString(), "Yes");
  EXPECT_STREQ(CDashboardListView::PlainText(shared.Rows()[1].cells[4]).GetRawString(),
               "Renaming...");
  EXPECT_NE(shared.Rows()[1].cells[3].Find("mount_button_disabled"), -1)
      << "no mount while a rename runs";

  CStorageTab storage(nullptr);
  ASSERT_TRUE(storage.UpdateServerList());
  ASSERT_EQ(storage.Rows().size(), 1u);
  // Shown while the quota is not known.
  EXPECT_STREQ(CDashboardListView::PlainText(storage.Rows()[0].cells[1]).GetRawString(), "--");
  // The quota is looked up by the server's name, the free size by its URL; swapping the two keys
  // would miss the row.
  storage.SetQuota("vault", 1'500'000'000);
  storage.SetFreeSize("qztps://vault.u1.zemo", 999);
  ASSERT_TRUE(storage.UpdateServerList());
  // Units are decimal: 1500000000 / 10^9 is 1.50, where binary units would give 1.40. 999 stays in
  // bytes, just below the step to the next unit.
  EXPECT_STREQ(CDashboardListView::PlainText(storage.Rows()[0].cells[1]).GetRawString(), "1.50 GB");
  EXPECT_STREQ(CDashboardListView::PlainText(storage.Rows()[0].cells[2]).GetRawString(), "999 B");
}

// The window test once more in a child under QT_SCALE_FACTOR=2: the
// texts and the list scale with the window (its shots end in "-qt-scale").
TEST(DashboardScale, TheWindowAtScaleFactorTwo) {
  // A run that already has a scale factor starts no further child.
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  // Qt reads QT_SCALE_FACTOR when the application object is created, so another factor needs
  // another process. /proc/self/exe starts this same test binary, and the offscreen platform needs
  // no display.
  ASSERT_TRUE(child.Start(
      {"/proc/self/exe", "--gtest_filter=DashboardListTest.TheWindowListsTheComputersAndMountsOne"},
      {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  // A filter that matches nothing also exits with 0, for example after the window test is renamed.
  // The output must therefore show that one test really passed.
  EXPECT_NE(child.Out().find("[  PASSED  ] 1 test"), std::string::npos) << child.Out();
}

// The context menu of a row and its Keep Always Mounted and Unmount entries.
TEST_F(DashboardListTest, ContextMenuEntries) {
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr));
  AddServer("office", 0, true);
  AddServer("laptop", 0, false, kNow - 60);
  ASSERT_TRUE(tab.UpdateServerList());
  CDashboardServersTab::CSelectedServerInfo info;
  EXPECT_FALSE(tab.GetSelectedServerInfo(info)) << "nothing selected";
  // laptop sorts before office, so the offline computer is row 0.
  tab.SelectRow(0);  // laptop, offline
  ASSERT_TRUE(tab.GetSelectedServerInfo(info));
  CStr s = tab.BuildContextMenuMarkup(info);
  // Offline, the mount entry stays in the menu but is disabled; Unmount is left out altogether
  // while nothing is mounted.
  EXPECT_NE(s.Find("<p onclick=\"OnMountOpen\" enabled=\"0\">"), -1) << s.GetRawString();
  EXPECT_EQ(s.Find("OnUnmount"), -1);
  tab.SelectRow(1);  // office, online
  ASSERT_TRUE(tab.GetSelectedServerInfo(info));
  s = tab.BuildContextMenuMarkup(info);
  EXPECT_NE(s.Find("<p onclick=\"OnMountOpen\" enabled=\"1\">"), -1) << s.GetRawString();
  EXPECT_NE(s.Find("id=\"always_mount\" value=\"0\""), -1);
  TavTermErr e2;
  CStr s2;
  CTavUIHtmlMenu menu;
  // The builder returns only the entries, so they are wrapped in a page here to prove that the
  // menu class can parse them.
  EXPECT_TRUE(
      menu.LoadFromHtml("<html><head></head><body iconsize=16>" + s + "</body></html>", e2, s2))
      << s2.GetRawString();

  std::vector<std::string> mounted, unmounted;
  CDashboardServersTab::SetMountHook([&](const CStr& sUrl, bool bOpen, CStr&) {
    EXPECT_FALSE(bOpen) << "always mounted: mounted, not opened";
    mounted.push_back(sUrl.GetRawString());
    return true;
  });
  CDashboardServersTab::SetUnmountHook(
      [&](const CStr& sUrl) { unmounted.push_back(sUrl.GetRawString()); });
  bool bPass = true;
  // Switching the option on does two things: it stores it for this URL and mounts the computer at
  // once.
  tab.HandleHtmlEvent("OnAlwaysMountToggle", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_EQ(mounted, (std::vector<std::string>{"qztps://office.u1.zemo"}));
  ZemoMountOptions opts;
  opts.m_sUrl = "qztps://office.u1.zemo";
  // The options are looked up by the URL set just above and filled into the same object.
  ZemoGetMountOptions(opts);
  EXPECT_TRUE(opts.m_bAlwaysMounted);
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr));
  // Reset by hand so that the true below has to come from the reloaded file.
  opts.m_bAlwaysMounted = false;
  ZemoGetMountOptions(opts);
  EXPECT_TRUE(opts.m_bAlwaysMounted) << "saved in Zemo.tix";

  bPass = true;
  tab.HandleHtmlEvent("OnUnmount", nullptr, bPass);
  EXPECT_TRUE(unmounted.empty()) << "not mounted: only a log line";
  // The status is set by hand because the hook only records the call and mounts nothing. Both the
  // menu entry and the unmount event depend on it.
  g_ListedServers["qztps://office.u1.zemo"]
      ->m_mountPoints.begin()
      ->second->m_mp_state.m_mount_status = eZmMsMounted;
  ASSERT_TRUE(tab.GetSelectedServerInfo(info));
  EXPECT_NE(tab.BuildContextMenuMarkup(info).Find("OnUnmount"), -1);
  tab.HandleHtmlEvent("OnUnmount", nullptr, bPass);
  EXPECT_EQ(unmounted, (std::vector<std::string>{"qztps://office.u1.zemo"}));
  tab.HandleHtmlEvent("OnAlwaysMountToggle", nullptr, bPass);  // off again: no mount
  EXPECT_EQ(mounted.size(), 1u);
  // TearDown clears only the mount hook, and this one refers to a local vector.
  CDashboardServersTab::SetUnmountHook(nullptr);
}

// The sibling product's computers: kind 3 only, by name whatever the
// letter case, the Mount button alone; the description names the account.
TEST_F(DashboardListTest, SiblingProductComputersTab) {
  AddServer("beta", 3, true);
  AddServer("Alpha", 3, true);
  AddServer("gamma", 3, true);
  AddServer("office", 0, true);
  AddServer("docs", 2, true);
  CQuorvaneComputersTab qz(nullptr);
  ASSERT_TRUE(qz.UpdateServerList());
  std::vector<std::string> names;
  for (const auto& r : qz.Rows())
    names.push_back(CDashboardListView::PlainText(r.cells[0]).GetRawString());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  const CStr& sDisk = qz.Rows()[0].cells[1];
  // The button sends this tab's own event name, not the OnMyComputers_ one of the first tab.
  EXPECT_NE(sDisk.Find("OnQZComputers_Mount"), -1) << sDisk.GetRawString();
  EXPECT_EQ(sDisk.Find("explore_button"), -1);
  qz.SelectRow(0);
  CDashboardServersTab::CSelectedServerInfo info;
  ASSERT_TRUE(qz.GetSelectedServerInfo(info));
  const CStr sMenu = qz.BuildContextMenuMarkup(info);
  EXPECT_EQ(sMenu.Find("OnRename"), -1) << "only the common items";
  // With a name the address follows in brackets; without one the address stands alone, with no
  // empty brackets.
  EXPECT_STREQ(CQuorvaneComputersTab::MakeDescription("Ann Lee", "ann@example.com").GetRawString(),
               "Quor-Vane-no-substitute Devices where Sharing is turned On for Ann Lee "
               "(ann@example.com):");
  EXPECT_STREQ(CQuorvaneComputersTab::MakeDescription("", "ann@example.com").GetRawString(),
               "Quor-Vane-no-substitute Devices where Sharing is turned On for ann@example.com:");
}

// Device Properties: the name from the path, the location, the comment
// and the copy button only once the computer is known.
TEST_F(DashboardListTest, DevicePropertiesDialog) {
  zemo::test::TestApp();
  {
    // No computer is listed yet, so the dialog has the path alone to go by: its last part becomes
    // the name and the whole of it the location.
    CDevicePropDialog dlg("/Volumes/share/docs");
    EXPECT_STREQ(dlg.GetText("device_name").GetRawString(), "docs");
    EXPECT_STREQ(dlg.GetText("device_location").GetRawString(), "/Volumes/share/docs");
    auto* pCopy = dynamic_cast<CTavUIElementBase*>(dlg.GetElementById("device_copy"));
    ASSERT_NE(pCopy, nullptr);
    EXPECT_FALSE(pCopy->IsEnabled()) << "nothing known to copy";
    auto* pComment = dynamic_cast<CTavUIElementBase*>(dlg.GetElementById("device_comment_row"));
    ASSERT_NE(pComment, nullptr);
    EXPECT_FALSE(pComment->IsVisible());
  }
  ZemoMountedServer& s = AddServer("office", 0, true);
  s.m_sDescription = "MacOS 14";
  ASSERT_TRUE(tab.UpdateServerList());
  tab.SelectRow(0);
  bool bShown = false;
  // The hook is handed the finished dialog and shows it itself, so the contents can be checked
  // before any window is up.
  CDashboardServersTab::SetPropertiesHook([&](CDevicePropDialog& dlg) {
    bShown = true;
    EXPECT_STREQ(dlg.GetText("device_name").GetRawString(), "office");
    EXPECT_STREQ(dlg.GetText("device_comment").GetRawString(), "MacOS 14");
    auto* pCopy = dynamic_cast<CTavUIElementBase*>(dlg.GetElementById("device_copy"));
    // Inside the lambda a failed ASSERT leaves only the lambda, not the test.
    ASSERT_NE(pCopy, nullptr);
    EXPECT_TRUE(pCopy->IsEnabled());
    bool bPass = true;
    dlg.HandleHtmlEvent("OnCopyInfo", nullptr, bPass);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Server: name=office comment=MacOS 14");
    // As a person sees it: shown, then closed with Close.
    QTimer::singleShot(0, [&dlg] {
      // This runs inside the event loop of DoModal below: the timer is queued first because
      // DoModal returns only after the dialog is closed. The close event at the end is what lets
      // it return, so dlg is still alive throughout.
      zemo::test::WaitFor([&] { return dlg.IsWindowVisible(); });
      zemo::test::Settle();
      const QImage shot = dlg.GetWindow()->grab().toImage();
      zemo::test::CheckShot(shot, "dashboard-device-properties", !shot.isNull());
      bool b = true;
      dlg.HandleHtmlEvent("OnCloseBtn", nullptr, b);
    });
    dlg.DoModal(0);
  });
  tab.ShowProperties();
  // Without this check a hook that was never called would pass the test, since the other
  // expectations are inside it.
  EXPECT_TRUE(bShown);
  CDashboardServersTab::SetPropertiesHook(nullptr);
}

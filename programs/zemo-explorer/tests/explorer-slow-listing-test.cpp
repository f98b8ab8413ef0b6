// The panes never wait on a slow file system: the server daemon as a
// process serving a folder over "qztps://" in the right pane, held still
// (SIGSTOP) while the pane opens a folder or lists again. Meanwhile the
// window answers, the other pane navigates, and the right pane keeps what
// it showed; once the daemon goes on (SIGCONT) the listing arrives with
// its navigation-done event. A navigation replaced by a newer one shows
// nothing when its answer comes at last.
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>

#include "accountui/explorer-item-prop-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/child-process.h"
#include "testsupport/tls-trust.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-tree-mvc.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "programs/zemo-explorer/tests/explorer-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;
using Side = ExplorerTablesMainFrame::EnSide;

// The daemon held still while it lives (and let go on every way out).
class CHeldStill {
 public:
  explicit CHeldStill(pid_t pid) : m_pid(pid) { m_bHeld = kill(pid, SIGSTOP) == 0; }
  ~CHeldStill() { Release(); }
  void Release() {
    if (m_bHeld) kill(m_pid, SIGCONT);
    m_bHeld = false;
  }
  bool Held() const { return m_bHeld; }

 private:
  pid_t m_pid;
  bool m_bHeld = false;
};

struct CNavLog {
  std::vector<std::string> done;
  bool Done(CAccountTree*, const CStr& sUrl, bool) {
    done.push_back(sUrl.GetRawString());
    return true;
  }
};

class ExplorerSlowListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    for (const char* psz : {"left", "left/sub"}) ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    m_dir.Write("left/one.txt", "1");
    StartServer();
    if (HasFatalFailure()) return;
    m_pFrame = std::make_unique<ExplorerTablesMainFrame>(ZmGetAccountManager());
    ASSERT_TRUE(m_pFrame->Create(0));
    m_pFrame->ShowWindow(10);
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->GetWindow()->isVisible(); }));
    zemo::test::Settle();
    Click("view2tree");
    // The frame's own handler goes on being called after ours.
    CAccountTree* pRight = m_pFrame->Tree(Side::enRight);
    m_spFrameDone = pRight->m_spOnNavigationDone;
    pRight->m_spOnNavigationDone =
        new CTav3ArgsEventHandlerT<ExplorerSlowListingTest, CAccountTree*, const CStr&, bool>(
            this, &ExplorerSlowListingTest::OnRightDone);
  }
  void TearDown() override {
    if (m_pFrame && m_pFrame->IsWindow()) m_pFrame->DestroyWindow();
    m_pFrame.reset();
    if (m_server.Pid() > 0) {
      EXPECT_EQ(m_server.Stop(30), 0) << m_server.Out();
    }
  }
  bool OnRightDone(CAccountTree* pTree, const CStr& sUrl, bool bFlag) {
    m_log.Done(pTree, sUrl, bFlag);
    if (m_spFrameDone) m_spFrameDone->Invoke(pTree, sUrl, bFlag);
    return true;
  }
  void StartServer() {
    for (const char* p : {"profile", "share", "share/docs", "res", "config"})
      mkdir(m_srv.File(p).c_str(), 0700);
    m_srv.Write("share/one.txt", "one, on the server");
    m_srv.Write("share/docs/inner.txt", "inner");
    ASSERT_EQ(
        system(("/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
                m_srv.File("res/zemo-server.key") + " -out " + m_srv.File("res/zemo-server.crt") +
                " -days 2 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 "
                ">/dev/null 2>&1")
                   .c_str()),
        0);
    m_srv.Write(
        "profile/settings.tix",
        "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + m_srv.File("config"),
                                          "XDG_RUNTIME_DIR=" + m_srv.Path(),
                                          "ZEMO_USER_HOME=" + m_srv.File("share")};
    std::string sOut;
    ASSERT_TRUE(zemo::test::AddServerUser(ZEMO_SERVER_EXE, m_srv.File("profile"), m_srv.File("res"),
                                          env, "nomed:alice:-", "alice-pw", sOut))
        << sOut;
    ASSERT_TRUE(m_server.Start(
        {ZEMO_SERVER_EXE, "/profile=" + m_srv.File("profile"), "/resources=" + m_srv.File("res")},
        env));
    ASSERT_TRUE(m_server.WaitFor("(TLS and plain)")) << m_server.Out();
    const size_t n = m_server.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(n, std::string::npos) << m_server.Out();
    m_nPort = std::atoi(m_server.Out().c_str() + n + 25);
    std::string sWhy;
    ASSERT_TRUE(zemo::test::TrustCertificateFile(m_srv.File("res/zemo-server.crt").c_str(), sWhy))
        << sWhy;
  }
  QzFolderCoords ServerCoords() {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/share").c_str();
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    return coords;
  }
  bool Arrived(Side side) {
    return WaitFor([&] { return !m_pFrame->Tree(side)->IsNavigating(); }, 30000);
  }
  void TypeUrl(const char* pszBar, const std::string& sUrl) {
    auto* pEdit = dynamic_cast<CTavUIEdit*>(m_pFrame->GetElementById(pszBar));
    ASSERT_NE(pEdit, nullptr) << pszBar;
    pEdit->LineEdit()->setText(QString::fromStdString(sUrl));
    QTest::keyClick(pEdit->LineEdit(), Qt::Key_Return);
  }
  std::string BarText(const char* pszBar) {
    return zemo::explorer_test::FrameBarText(*m_pFrame, pszBar);
  }
  void Click(const char* pszButton) {
    QAbstractButton* pWidget = zemo::explorer_test::FrameButton(*m_pFrame, pszButton);
    ASSERT_NE(pWidget, nullptr) << pszButton;
    pWidget->click();
  }
  std::string Names(Side side) {
    std::string s;
    CAccountTreeModel* pModel = m_pFrame->Model(side);
    for (size_t i = 0; i < pModel->GetItemCount(); i++)
      s += std::string(i ? "," : "") +
           pModel->GetColumnValue(int(i), CAccountTreeModel::enColDisplayName).GetRawString();
    return s;
  }
  std::string Url(const char* pszRel) { return "file://" + m_dir.File(pszRel); }
  // The right pane on the server's share, listed.
  void OpenServerOnTheRight() {
    m_pFrame->ActivatePane(Side::enRight);
    ASSERT_TRUE(m_pFrame->Tree(Side::enRight)->NavigateTo(ServerCoords(), false));
    ASSERT_TRUE(Arrived(Side::enRight));
    ASSERT_EQ(Names(Side::enRight), "docs,one.txt")
        << m_pFrame->Tree(Side::enRight)->m_sLastError.GetRawString();
    m_log.done.clear();
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CTempDir m_srv;
  zemo::test::CChild m_server;
  int m_nPort = 0;
  std::unique_ptr<ExplorerTablesMainFrame> m_pFrame;
  CRefCountingPtr<CAccountTree::NavDoneEvent> m_spFrameDone;
  CNavLog m_log;
};

// A folder opened while the server is held: the call returns at once, the
// window goes on (a timer fires, the left pane lists a local folder, the
// view switches), the right pane keeps the share's items until the
// answer comes; then the folder arrives with one navigation-done event
// and the bar follows.
TEST_F(ExplorerSlowListingTest, TheWindowAnswersWhileTheServerIsSlowAndTheListingArrives) {
  OpenServerOnTheRight();
  CAccountTree* pRight = m_pFrame->Tree(Side::enRight);
  {
    CHeldStill held(m_server.Pid());
    ASSERT_TRUE(held.Held());
    pRight->SetCurrentItem(0);  // docs
    ASSERT_TRUE(pRight->OnActionOpen());
    EXPECT_TRUE(pRight->IsNavigating());
    // The UI thread runs: a zero-time timer, a typed URL in the other pane.
    bool bTimer = false;
    QTimer::singleShot(0, [&] { bTimer = true; });
    EXPECT_TRUE(WaitFor([&] { return bTimer; }));
    TypeUrl("left-url", Url("left"));
    ASSERT_TRUE(Arrived(Side::enLeft));
    EXPECT_EQ(Names(Side::enLeft), "sub,one.txt");
    Click("view1tree");
    EXPECT_FALSE(m_pFrame->IsTwoPanes());
    Click("view2tree");
    // A task that ends meanwhile refreshes the panes: the folder on its
    // way is not replaced by the one still shown.
    EXPECT_TRUE(pRight->OnActionRefresh());
    // The right pane still shows what it showed, and waits with the busy
    // cursor.
    EXPECT_TRUE(pRight->IsNavigating());
    EXPECT_EQ(pRight->GetListView()->GetTree()->TreeMVCView()->cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(Names(Side::enRight), "docs,one.txt");
    EXPECT_TRUE(m_log.done.empty());
    zemo::test::Settle();
    CheckShot(m_pFrame->GetWindow()->grab().toImage(), "explorer-slow-server-waiting",
              Names(Side::enLeft) == "sub,one.txt");
  }
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(Names(Side::enRight), "inner.txt") << pRight->m_sLastError.GetRawString();
  EXPECT_NE(pRight->GetListView()->GetTree()->TreeMVCView()->cursor().shape(), Qt::BusyCursor);
  ASSERT_EQ(m_log.done.size(), 1u);
  EXPECT_EQ(m_log.done[0], ServerCoords().conn.m_sUrlA.GetRawString() + std::string("/docs"));
  EXPECT_EQ(BarText("right-url").rfind("/share/docs"), BarText("right-url").size() - 11)
      << BarText("right-url");
}

// Held again: the share's docs folder is on its way when the user types a
// local folder into the right bar. The local folder shows at once; the
// share's late answer (the server goes on, and answers a second
// connection in the left pane) changes nothing and raises no event.
TEST_F(ExplorerSlowListingTest, ANewerNavigationReplacesOneOnItsWay) {
  OpenServerOnTheRight();
  CAccountTree* pRight = m_pFrame->Tree(Side::enRight);
  {
    CHeldStill held(m_server.Pid());
    ASSERT_TRUE(held.Held());
    pRight->SetCurrentItem(0);  // docs
    ASSERT_TRUE(pRight->OnActionOpen());
    EXPECT_TRUE(pRight->IsNavigating());
    TypeUrl("right-url", Url("left"));
    ASSERT_TRUE(Arrived(Side::enRight));
    EXPECT_EQ(Names(Side::enRight), "sub,one.txt");
    ASSERT_EQ(m_log.done.size(), 1u);
  }
  // The left pane connects to the same server: once it has listed, the
  // server has long answered the right pane's older request too.
  m_pFrame->ActivatePane(Side::enLeft);
  ASSERT_TRUE(m_pFrame->Tree(Side::enLeft)->NavigateTo(ServerCoords(), false));
  ASSERT_TRUE(Arrived(Side::enLeft));
  EXPECT_EQ(Names(Side::enLeft), "docs,one.txt");
  zemo::test::Settle();
  EXPECT_EQ(Names(Side::enRight), "sub,one.txt");
  EXPECT_STREQ(pRight->GetCurrentURL().GetRawString(), Url("left").c_str());
  EXPECT_EQ(m_log.done.size(), 1u);
  EXPECT_FALSE(pRight->IsNavigating());
}

// The details of an item asked while the pane's listing waits on the same
// connection: the details wait for the connection and both arrive once
// the server goes on.
TEST_F(ExplorerSlowListingTest, DetailsWaitForTheListingOnTheSameConnection) {
  OpenServerOnTheRight();
  CAccountTree* pRight = m_pFrame->Tree(Side::enRight);
  CExplorerItemPropDialog* pDlg = nullptr;
  {
    CHeldStill held(m_server.Pid());
    ASSERT_TRUE(held.Held());
    pRight->SetCurrentItem(0);  // docs
    ASSERT_TRUE(pRight->OnActionOpen());
    pRight->SetSelection({"/one.txt"});
    ASSERT_TRUE(pRight->OnActionDetails());
    CAccountTreeTask* pTask = m_pFrame->Model(Side::enRight)->LookupTask(pRight->m_nLastTaskId);
    ASSERT_NE(pTask, nullptr);
    pDlg = dynamic_cast<CExplorerItemPropDialog*>(pTask->m_pProgress.get());
    ASSERT_NE(pDlg, nullptr);
    EXPECT_FALSE(pDlg->IsDone());
    EXPECT_TRUE(pRight->IsNavigating());
  }
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(Names(Side::enRight), "inner.txt") << pRight->m_sLastError.GetRawString();
  ASSERT_TRUE(WaitFor([&] { return pDlg->IsDone(); }, 30000));
  EXPECT_STREQ(pDlg->GetText("pSize").GetRawString(), "18.00 (18 bytes)");
  bool b = true;
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
  EXPECT_TRUE(WaitFor([&] { return m_pFrame->Model(Side::enRight)->GetTaskCount() == 0; }, 10000));
}

// A details window closed: the pane's connection keeps no part of it, and
// the next listing on that connection runs as before.
TEST_F(ExplorerSlowListingTest, AClosedDetailsWindowLeavesTheConnectionClean) {
  OpenServerOnTheRight();
  CAccountTree* pRight = m_pFrame->Tree(Side::enRight);
  pRight->SetSelection({"/one.txt"});
  ASSERT_TRUE(pRight->OnActionDetails());
  CAccountTreeTask* pTask = m_pFrame->Model(Side::enRight)->LookupTask(pRight->m_nLastTaskId);
  ASSERT_NE(pTask, nullptr);
  auto* pDlg = dynamic_cast<CExplorerItemPropDialog*>(pTask->m_pProgress.get());
  ASSERT_NE(pDlg, nullptr);
  ASSERT_TRUE(WaitFor([&] { return pDlg->IsDone(); }, 30000));
  bool b = true;
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
  ASSERT_TRUE(WaitFor([&] { return m_pFrame->Model(Side::enRight)->GetTaskCount() == 0; }, 10000));
  m_srv.Write("share/two.txt", "2");
  ASSERT_TRUE(pRight->OnActionRefresh());
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(Names(Side::enRight), "docs,one.txt,two.txt") << pRight->m_sLastError.GetRawString();
}

}  // namespace

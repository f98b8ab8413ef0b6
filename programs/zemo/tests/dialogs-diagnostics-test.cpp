// The diagnostics console on real widgets (offscreen, Fusion), typed into
// as a person does (keys into the command input) over mount points listed
// in the mounter: "help" in any case and "help" with more words, blank
// commands, Up, Down and Escape, "list", "select", the not-selected
// refusal, "cache off" switching the selected mount point's cache off,
// arguments that do nothing, "test-hang"/"test-recover", the information
// filter of a selection, and closing. ZEMO_SAVE_SHOTS=1 saves
// "diagnostics.png".
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dialogs/zm-diagnostics.h"
#include "testsupport/child-process.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

std::string S(const CStr& s) { return s.GetRawString(); }

const char kStudio[] = "qztps://studio.ann.zemo/";
const char kLaptop[] = "qztps://laptop.ann.zemo/";

// Two listed computers with their (unmounted) mount points, and the
// console shown.
class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    QzCritSecLock hold(g_ListedServersCS, "test");
    for (const char* psz : {kStudio, kLaptop}) {
      auto pServer = std::make_unique<ZemoMountedServer>();
      pServer->m_sUrl = psz;
      pServer->m_bListed = true;
      auto pMp = std::make_unique<ZemoMountPoint>();
      pMp->m_conn.m_sUrlA = psz;
      m_mps[psz] = pMp.get();
      pServer->m_mountPoints[psz] = std::move(pMp);
      g_ListedServers[psz] = std::move(pServer);
    }
    m_dlg = std::make_unique<CZemoDiagnosticsBase>();
    ASSERT_TRUE(m_dlg->IsLoaded());
    m_dlg->Create(0);
    m_dlg->ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return m_dlg->IsWindowVisible(); }));
  }
  void TearDown() override {
    if (m_dlg) {
      m_dlg->DestroyWindow();
      QApplication::processEvents();
    }
    m_dlg.reset();
    QzCritSecLock hold(g_ListedServersCS, "test");
    for (const char* psz : {kStudio, kLaptop}) g_ListedServers.erase(psz);
  }
  QWidget* View(const char* pszId) {
    auto* p = dynamic_cast<CTavUIElementNativeBase*>(m_dlg->GetWidget(pszId));
    return p != nullptr ? p->GetView() : nullptr;
  }
  QLineEdit* Input() {
    QWidget* p = View("command");
    auto* pEdit = qobject_cast<QLineEdit*>(p);
    if (pEdit == nullptr && p != nullptr) pEdit = p->findChild<QLineEdit*>();
    return pEdit;
  }
  void Key(Qt::Key k) {
    QLineEdit* p = Input();
    ASSERT_NE(p, nullptr);
    p->setFocus();
    QTest::keyClick(p, k);
    QApplication::processEvents();
  }
  // Types the command and presses Return.
  void Type(const std::string& s) {
    QLineEdit* p = Input();
    ASSERT_NE(p, nullptr);
    p->setFocus();
    QTest::keyClicks(p, QString::fromStdString(s));
    Key(Qt::Key_Return);
  }
  std::string Output() { return S(m_dlg->GetText("output")); }
  std::string InputText() { return S(m_dlg->GetText("command")); }

  std::unique_ptr<CZemoDiagnosticsBase> m_dlg;
  std::map<std::string, ZemoMountPoint*> m_mps;
};

TEST_F(Diagnostics, BasicCommandsIgnoreCaseAndTheInputKeys) {
  Type("HELP");
  EXPECT_NE(Output().find("\n***List of basic commands***\n\nclear -- clear output window\n\n"),
            std::string::npos)
      << Output();
  EXPECT_NE(Output().find("test-recover [<mount-point-url>] -- simulate recovery of unresponsive "
                          "mount point\n\n"),
            std::string::npos);
  EXPECT_EQ(InputText(), "");
  EXPECT_EQ(S(m_dlg->LastCommand()), "HELP");
  // "help" with more words is a mount point command: nothing is selected.
  Type("help me");
  EXPECT_NE(Output().find("***Mount point not selected. Type select <mount-point-url> to select "
                          "mount point with given URL***"),
            std::string::npos)
      << Output();
  // Blanks only: nothing run, nothing remembered.
  const std::string sBefore = Output();
  Type("   ");
  EXPECT_EQ(Output(), sBefore);
  EXPECT_EQ(S(m_dlg->LastCommand()), "help me");
  // Up brings the last command back, Down and Escape empty the input.
  Key(Qt::Key_Up);
  EXPECT_EQ(InputText(), "help me");
  Key(Qt::Key_Down);
  EXPECT_EQ(InputText(), "");
  Key(Qt::Key_Up);
  // (The toolkit's dialog takes the Escape key itself: the input's key
  // event is offered as the markup reports it.)
  CTavUIEvent esc(0, false, 0, 0, true);
  esc.m_nKeyCode = 27;
  bool bPassOn = true;
  m_dlg->PassHtmlEvent("OnInputKey", &esc, bPassOn);
  EXPECT_EQ(InputText(), "");
  EXPECT_TRUE(m_dlg->IsWindowVisible()) << "Escape in the input does not close the console";
  Type("Clear");
  EXPECT_EQ(Output(), "");
}

TEST_F(Diagnostics, ListSelectAndTheSelectedMountPointsCache) {
  Type("list");
  EXPECT_NE(Output().find("***Listing mount points***"), std::string::npos);
  EXPECT_NE(Output().find(std::string(kStudio) + " \t: Online\n"), std::string::npos) << Output();
  EXPECT_NE(Output().find(std::string(kLaptop) + " \t: Online\n"), std::string::npos);
  {
    QzCritSecLock hold(m_mps[kLaptop]->m_mount_point_cs, "test");
    m_mps[kLaptop]->m_mp_state.m_mount_status = 9;
  }
  Type("LIST");
  EXPECT_NE(Output().find(std::string(kLaptop) + " \t: Unknown 9\n"), std::string::npos)
      << Output();
  {
    QzCritSecLock hold(m_mps[kLaptop]->m_mount_point_cs, "test");
    m_mps[kLaptop]->m_mp_state.m_mount_status = 1;
  }
  Type("select");
  EXPECT_NE(Output().find("***Mount point not selected."), std::string::npos);

  // Without a selection "cache off" is refused and changes nothing.
  Type("clear");
  Type("cache off");
  EXPECT_NE(Output().find("***Mount point not selected."), std::string::npos) << Output();
  EXPECT_TRUE(m_mps[kStudio]->m_cacheData.m_cacheEnabled);
  Type("select qztps://nowhere.ann.zemo/");
  EXPECT_NE(Output().find("***No mount point with URL 'qztps://nowhere.ann.zemo/'. Use 'list' "
                          "command to list existing mount points***"),
            std::string::npos)
      << Output();
  Type(std::string("SELECT ") + kStudio);
  EXPECT_NE(Output().find(std::string("***Selected '") + kStudio + "'***"), std::string::npos);
  EXPECT_EQ(S(m_dlg->Selection()), kStudio);
  Type("select");
  EXPECT_NE(Output().find(std::string("***Selected mount point URL is '") + kStudio + "'***"),
            std::string::npos);
  Type("cache off");
  EXPECT_FALSE(m_mps[kStudio]->m_cacheData.m_cacheEnabled);
  EXPECT_TRUE(m_mps[kLaptop]->m_cacheData.m_cacheEnabled) << "only the selected one";
  // Arguments that are not "on" or "off", verbs with case, a test word
  // without its ";": nothing happens.
  for (const char* psz : {"cache maybe", "Cache on", "readahead maybe", "test_fs_move a"})
    Type(psz);
  EXPECT_FALSE(m_mps[kStudio]->m_cacheData.m_cacheEnabled);
  Type("cache on");
  EXPECT_TRUE(m_mps[kStudio]->m_cacheData.m_cacheEnabled);
  Type("diskcache off");
  EXPECT_NE(m_mps[kStudio]->m_cacheData.m_cache_mode, m_mps[kLaptop]->m_cacheData.m_cache_mode);

  // The output and the command line across the window and whole inside
  // it, with the body's padding around them (a long line scrolls, it does
  // not widen them).
  QWidget* pWindow = m_dlg->GetWindow();
  auto rect = [&](const char* psz) {
    QWidget* p = View(psz);
    return p != nullptr ? QRect(p->mapTo(pWindow, QPoint(0, 0)), p->size()) : QRect();
  };
  auto inside = [&] {
    const QRect area = pWindow->rect().adjusted(6, 6, -6, -6);
    return area.contains(rect("output")) && area.contains(rect("command")) &&
           rect("output").bottom() < rect("command").top() &&
           rect("output").width() >= area.width() - 4 &&
           rect("command").width() >= area.width() - 4;
  };
  WaitFor(inside, 1000);
  const bool bInside = inside();
  EXPECT_TRUE(bInside) << "window " << pWindow->width() << "x" << pWindow->height()
                       << ", output right " << rect("output").right() << " bottom "
                       << rect("output").bottom() << ", command " << rect("command").x() << "+"
                       << rect("command").width() << " at " << rect("command").y();
  const QImage shot = pWindow->grab().toImage();
  const bool bOk =
      shot.width() >= 640 && shot.height() >= 480 && View("output")->isVisible() && bInside;
  EXPECT_TRUE(bOk) << shot.width() << "x" << shot.height();
  zemo::test::CheckShot(
      shot, qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "diagnostics-qt-scale" : "diagnostics",
      bOk);
}

TEST_F(Diagnostics, HangRecoverAndTheInformationOfASelection) {
  Type(std::string("test-hang ") + kLaptop);
  EXPECT_NE(Output().find(std::string("***Mount point '") + kLaptop + "' updated (hang=1)***"),
            std::string::npos)
      << Output();
  EXPECT_TRUE(m_mps[kLaptop]->GetState(false).m_bHanging);
  Type(std::string("test-recover ") + kLaptop);
  EXPECT_FALSE(m_mps[kLaptop]->GetState(false).m_bHanging);
  Type("test-hang");  // no selection, no URL
  EXPECT_NE(Output().find("***No mount point with URL ''."), std::string::npos) << Output();

  // The information of every mount point, then only of the selected one.
  Type("clear");
  m_dlg->UpdateInfo(kStudio, "studio info\n");
  m_dlg->UpdateInfo(kLaptop, "laptop info\n");
  EXPECT_EQ(Output(), std::string("\n*** ") + kStudio + " ***\nstudio info\n\n*** " + kLaptop +
                          " ***\nlaptop info\n");
  Type(std::string("select ") + kStudio);
  Type("clear");
  m_dlg->UpdateInfo(kLaptop, "laptop again\n");
  m_dlg->UpdateInfo("QZTPS://STUDIO.ANN.ZEMO/", "studio again\n");
  EXPECT_EQ(Output().find("laptop again"), std::string::npos);
  EXPECT_NE(Output().find("studio again"), std::string::npos) << "the URL without case";
  Type("select clear");
  EXPECT_NE(Output().find("***Mount point no longer selected. Displaying diagnostic info for any "
                          "mount point***"),
            std::string::npos);
  m_dlg->UpdateInfo(kLaptop, "laptop at last\n");
  EXPECT_NE(Output().find("laptop at last"), std::string::npos);

  // Closing hides the console and keeps what it holds.
  Type(std::string("select ") + kLaptop);
  m_dlg->GetWindow()->close();
  EXPECT_TRUE(WaitFor([&] { return !m_dlg->IsWindowVisible(); }));
  EXPECT_NE(Output().find("***Diagnostics Inactive***"), std::string::npos);
  EXPECT_EQ(S(m_dlg->Selection()), kLaptop);
}

// The same in a child under QT_SCALE_FACTOR=2 (its shot ends in
// "-qt-scale").
TEST(DiagnosticsScale, AtScaleFactorTwo) {
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  ASSERT_TRUE(child.Start(
      {"/proc/self/exe", "--gtest_filter=Diagnostics.ListSelectAndTheSelectedMountPointsCache"},
      {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  EXPECT_NE(child.Out().find("[  PASSED  ] 1 test"), std::string::npos) << child.Out();
}

}  // namespace

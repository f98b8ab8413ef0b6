// The SSH servers tab's Add, Edit and Explore: Add and Edit run the
// connection dialog and store what the user saved (Cancel stores
// nothing); Explore starts the explorer with the connection's secrets on
// its descriptor 3 and none on its command line, and the explorer itself
// opens on the connection handed there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accountui/edit-account-dialog.h"
#include "backends/local/local-fs-registry.h"
#include "backends/sftp/sftp-registry.h"
#include "backends/webdav/dav-registry.h"
#include "filesys/qz-account-info.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-folder-coords.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/streams/tav-stream.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-static-servers-tab.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

// A file that cannot be opened gives an empty string and no error, so callers first make sure that
// it has been written.
std::string ReadFile(const std::string& sPath) {
  std::ifstream in(sPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Copies by length, so text with a zero byte in it is not cut short.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Save of an SFTP connection runs the dialog's connection test first and
// ends the dialog once it passed; without a server here, the fields are
// committed and the dialog ended as that success does.
void SaveAsAfterAPassedTest(CEditAccountDialog& dlg) {
  // The fields must be taken over before the dialog ends, since the caller stores what the dialog
  // holds. The 1 is the result that DoModal returns for a save.
  dlg.Commit();
  dlg.EndDialog(1);
}

// Nearly everything here is state of the whole process: the account manager, the signed-in
// account, the key file, the hooks and the explorer's path. SetUp fills it with one server that
// has a password, a private key and a home folder, and TearDown puts it back. The file systems are
// the exception: they are registered once and stay.
class SshServersEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    // Comes before any password or account file is handled, so that secrets are protected with a
    // key from the temp directory and not with the computer's own.
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
    // Static because the registration below outlives the test that makes it. A folder inside m_dir
    // would be deleted with the first test while the file system still pointed to it.
    static zemo::test::CTempDir s_profile;
    // The lookup tells whether an earlier test in this process has registered the file system, so
    // each one is set up a single time.
    if (FileSysLib::GetFsInfoByUrl("file:///") == nullptr) {
      ASSERT_TRUE(QzLocalFileSysInit(s_profile.Path().c_str(), nullptr, kQzDavFileSysMakers,
                                     kQzDavFileSysMakerCount, m_err, m_sErr))
          << m_sErr.GetRawString();
    }
    if (FileSysLib::GetFsInfoByUrl("sftp://") == nullptr) {
      ASSERT_TRUE(QzSftpFileSysInit(m_err, m_sErr)) << m_sErr.GetRawString();
    }
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "anna";
    ASSERT_TRUE(g_zemo_acct_manager.LoadServerAccounts(m_dir.File("zemo-things.tic").c_str(), m_err,
                                                       m_sErr));
    QzConnectInfo conn;
    conn.m_sUrlA = "sftp://b.example";
    conn.m_sUserIdA = "root";
    ASSERT_TRUE(conn.SetPwd("s3cret-pw"));
    conn.m_sPrivateKeyA = "PRIVATE-KEY-TEXT";
    // The first argument is the key and the connection carries its own URL. They are equal here,
    // but the edit test changes the URL and expects the key to stay.
    ASSERT_TRUE(g_zemo_acct_manager.AddNewStaticServer("sftp://b.example", conn, "/srv/data", m_err,
                                                       m_sErr))
        << m_sErr.GetRawString();
    // Error boxes become entries of the form "caption: text", so a test can check that none came
    // up, and no box waits for a click.
    ZmDashSetErrorHook([this](const CStr& sCaption, const CStr& sText) {
      m_alerts.push_back(S(sCaption) + ": " + S(sText));
    });
  }
  void TearDown() override {
    CStaticServersTab::SetEditDialogHook(nullptr);
    ZmSetCompanionProgram("zemo-explorer", "");
    ZmDashSetErrorHook(nullptr);
    g_zemo_acct_manager.Empty();
    g_QzAcct_conn = QzAccountInfo();
    TavSetCryptProtectKeyFile(true, CStr());
  }
  CStaticServersTab* ShowTab(CZemoDashboardDlg& dash) {
    CStr sErr;
    EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dash.CreateAndShow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    const int n = dash.GetTabIndex("ssh_servers");
    auto* p = dynamic_cast<CStaticServersTab*>(dash.GetTab(n));
    dash.ShowTabWithIndex(n, true);
    return p;
  }
  // Looks a row up by its key, as its place in the list is not fixed. The result is -1 for a
  // server that is not listed, so it must be checked before it is used as an index.
  int RowOf(CStaticServersTab* p, const char* pszKey) {
    for (size_t i = 0; i < p->Rows().size(); i++)
      if (p->Rows()[i].sKey == pszKey) return static_cast<int>(i);
    return -1;
  }

  zemo::test::CTempDir m_dir;
  std::vector<std::string> m_alerts;
  TavTermErr m_err;
  CStr m_sErr;
};

// "Add" opens the dialog on the SFTP form titled "SSH Server Settings";
// what the user typed is stored under the URL and listed; Cancel stores
// nothing.
TEST_F(SshServersEdit, AddStoresTheSavedServer) {
  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  EXPECT_NE(dash.GetElementById("ssh_servers_add-server"), nullptr);
  std::string sTitle;
  // One hook serves both rounds: it cancels while this is false and saves once it is true.
  bool bSave = false;
  CStaticServersTab::SetEditDialogHook([&](CEditAccountDialog& dlg) {
    // DoModal does not return until the dialog is ended, so the user's part is queued beforehand
    // and runs inside the dialog's own event loop. The dialog lives until DoModal is back, which
    // keeps the captured reference valid.
    QTimer::singleShot(0, [&] {
      sTitle = dlg.GetWindow()->windowTitle().toStdString();
      if (!bSave) {
        dlg.OnCancel();
        return;
      }
      dlg.m_spServerAddr->SetText(u"files.example.com:2022");
      // Called by hand in place of the event that typing would raise, so the dialog takes in the
      // new address before it is committed.
      dlg.OnServerAddressChange();
      zemo::test::Settle();
      const QImage shot = dlg.GetWindow()->grab().toImage();
      zemo::test::CheckShot(shot, "dashboard-ssh-servers-add", !shot.isNull());
      SaveAsAfterAPassedTest(dlg);
    });
    return dlg.DoModal(0);
  });
  bool bPass = true;
  dash.HandleHtmlEvent("OnAddServer", nullptr, bPass);
  // The handler clears the flag to say that it took the event. It is set to true again before the
  // next call, or a leftover value would hide an unhandled event.
  EXPECT_FALSE(bPass);
  EXPECT_EQ(sTitle, "SSH Server Settings");
  // The one left is the server from SetUp. After the save below the count is 2.
  EXPECT_EQ(g_zemo_acct_manager.GetStaticServerCount(), 1) << "cancelled: nothing stored";

  bSave = true;
  bPass = true;
  dash.HandleHtmlEvent("OnAddServer", nullptr, bPass);
  EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
  ASSERT_EQ(g_zemo_acct_manager.GetStaticServerCount(), 2);
  ZemoStaticServer added;
  ASSERT_TRUE(g_zemo_acct_manager.GetStaticServerByKey("sftp://files.example.com:2022", added,
                                                       m_err, m_sErr))
      << m_sErr.GetRawString();
  EXPECT_EQ(S(added.Conn.m_sUrlA), "sftp://files.example.com:2022");
  EXPECT_TRUE(added.Name.IsEmpty()) << "listed by its host";
  EXPECT_TRUE(added.TunnelSetKey.IsEmpty());
  EXPECT_GE(RowOf(pTab, "sftp://files.example.com:2022"), 0) << "listed at once";
  dash.DestroyWindow();
}

// The row's Edit: the dialog holds the server's connection and home path,
// titled with its key; Save stores the change under the same key.
TEST_F(SshServersEdit, EditStoresTheChangedConnection) {
  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  const int nRow = RowOf(pTab, "sftp://b.example");
  ASSERT_GE(nRow, 0);
  // The second cell holds the row's actions as markup, so it is searched unstripped for the two
  // event names that this and the next test send.
  const std::string sCells = S(pTab->Rows()[static_cast<size_t>(nRow)].cells[1]);
  EXPECT_NE(sCells.find("onclick=\"OnStartExplore\""), std::string::npos) << sCells;
  EXPECT_NE(sCells.find("onclick=\"OnEditSSHConnection\""), std::string::npos) << sCells;
  // The event carries no key, so the selected row decides which server is edited.
  pTab->SelectRow(nRow);
  std::string sTitle, sUser, sHome;  // sUser: the address field
  CStaticServersTab::SetEditDialogHook([&](CEditAccountDialog& dlg) {
    QTimer::singleShot(0, [&] {
      sTitle = dlg.GetWindow()->windowTitle().toStdString();
      sUser = QString::fromUtf16(dlg.m_spServerAddr->GetText().GetRawString()).toStdString();
      sHome = QString::fromUtf16(dlg.m_sHomeFolder.GetRawString()).toStdString();
      zemo::test::Settle();
      const QImage shot = dlg.GetWindow()->grab().toImage();
      zemo::test::CheckShot(shot, "dashboard-ssh-servers-edit", !shot.isNull());
      dlg.m_spServerAddr->SetText(u"b.example:2200");
      dlg.OnServerAddressChange();
      SaveAsAfterAPassedTest(dlg);
    });
    return dlg.DoModal(0);
  });
  bool bPass = true;
  dash.HandleHtmlEvent("OnEditSSHConnection", nullptr, bPass);
  EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
  EXPECT_EQ(sTitle, "sftp://b.example");
  EXPECT_EQ(sUser, "b.example") << "the dialog shows the server's address";
  EXPECT_EQ(sHome, "/srv/data");
  ZemoStaticServer server;
  ASSERT_TRUE(g_zemo_acct_manager.GetStaticServerByKey("sftp://b.example", server, m_err, m_sErr));
  EXPECT_EQ(S(server.Conn.m_sUrlA), "sftp://b.example:2200");
  EXPECT_EQ(S(server.Conn.m_sUserIdA), "root");
  EXPECT_EQ(S(server.Conn.GetPwd()), "s3cret-pw") << "the password stays";
  EXPECT_EQ(S(server.HomePath), "/srv/data");
  EXPECT_EQ(g_zemo_acct_manager.GetStaticServerCount(), 1);
  dash.DestroyWindow();
}

// Explore: the explorer's command line holds the coordinates (account
// key and home folder, no connection) and "/secret-fd=3"; descriptor 3
// holds the connection with the password and the key. Without the program the user is told.
TEST_F(SshServersEdit, ExploreHandsTheSecretsOnDescriptor3) {
  const std::string sScript = m_dir.File("fake-explorer");
  {
    std::ofstream out(sScript);
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << m_dir.File("args") << "'\ncat <&3 > '"
        << m_dir.File("handed") << "'\nmv '" << m_dir.File("args") << "' '"
        << m_dir.File("args.done") << "'\n";
  }
  // The stream has just written a plain file, and it could not be started as a program without the
  // execute bit.
  chmod(sScript.c_str(), 0700);
  ZmSetCompanionProgram("zemo-explorer", sScript);
  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  pTab->SelectRow(RowOf(pTab, "sftp://b.example"));
  bool bPass = true;
  dash.HandleHtmlEvent("OnStartExplore", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
  ASSERT_TRUE(zemo::test::WaitFor(
      [&] { return access(m_dir.File("args.done").c_str(), F_OK) == 0; }, 30000));
  std::vector<std::string> args;
  {
    std::istringstream in(ReadFile(m_dir.File("args.done")));
    for (std::string s; std::getline(in, s);) args.push_back(s);
  }
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], "/secret-fd=3");
  ASSERT_EQ(args[0].rfind("/conn=", 0), 0u);
  QzFolderConnOptsFileList shown;
  // Skips the six characters of "/conn=", which the line above has shown to be there.
  ASSERT_TRUE(shown.FromStr(CStr(args[0].c_str() + 6)));
  EXPECT_EQ(S(shown.m_fc.sAcctKeyA), "sftp://b.example");
  EXPECT_EQ(S(shown.m_fc.sServerDirA), "/srv/data");
  EXPECT_TRUE(shown.m_fc.conn.m_sUrlA.IsEmpty()) << "no connection on the command line";
  const QzConnectInfo& c = shown.m_fc.conn;
  // The password and the key can each be kept in more than one form, garbled or encrypted as well
  // as plain. An encoded secret on the command line would be as wrong as a readable one, so every
  // form has to be empty.
  for (const CStr* p : {&c.m_sPasswordGarbledA, &c.m_sPasswordEncLocA, &c.m_sPasswordEncMasterA,
                        &c.m_sPrivateKeyA, &c.m_sPrivateKeyEncLocA, &c.m_sPrivateKeyEncMasterA})
    EXPECT_TRUE(p->IsEmpty()) << "a secret on the command line: " << S(*p);
  // Searches the raw argument as well, which would also find the key in a place that the parsed
  // fields do not show.
  EXPECT_EQ(args[0].find("PRIVATE-KEY-TEXT"), std::string::npos);

  QzConnectInfo handed;
  {
    CStr sData(ReadFile(m_dir.File("handed")).c_str());
    TavStrStream stream(sData);
    // True opens the stream for reading; the next test opens one with false to write. GetTic reads
    // back the form that PutTic produces.
    ASSERT_TRUE(stream.Open(true, m_err, m_sErr));
    ASSERT_TRUE(handed.GetTic(stream, m_err, m_sErr)) << m_sErr.GetRawString();
  }
  EXPECT_EQ(S(handed.m_sUrlA), "sftp://b.example");
  EXPECT_EQ(S(handed.m_sUserIdA), "root");
  EXPECT_EQ(S(handed.GetPwd()), "s3cret-pw");
  EXPECT_EQ(S(handed.m_sPrivateKeyA), "PRIVATE-KEY-TEXT");

  // The path names a file that was never made, so the start fails. The alerts were empty up to
  // here, which makes the single entry below the one from this attempt.
  ZmSetCompanionProgram("zemo-explorer", m_dir.File("missing"));
  bPass = true;
  dash.HandleHtmlEvent("OnStartExplore", nullptr, bPass);
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_EQ(m_alerts[0].rfind("ZEMO Error: ", 0), 0u) << m_alerts[0];
  dash.DestroyWindow();
}

// The explorer program opens on the connection handed on its descriptor
// 3, which replaces that of "/conn=".
TEST_F(SshServersEdit, TheExplorerOpensOnTheHandedConnection) {
  // Both folders exist, so the explorer could open either one, and its output tells which
  // connection won. The config folder keeps its settings inside the temp directory.
  for (const char* p : {"config", "from-args", "handed-folder"}) mkdir(m_dir.File(p).c_str(), 0700);
  QzConnectInfo handed;
  // A local folder serves as the handed connection, so the test needs no server.
  handed.m_sUrlA = ("file://" + m_dir.File("handed-folder")).c_str();
  {
    CStr sData;
    TavStrStream stream(sData);
    ASSERT_TRUE(stream.Open(false, m_err, m_sErr));
    ASSERT_TRUE(handed.PutTic(stream, m_err, m_sErr));
    ASSERT_TRUE(stream.Close(m_err, m_sErr));
    // The stream is closed first so that sData is complete. The unnamed ofstream is destroyed at
    // the end of this statement, which writes the file out before the child opens it.
    std::ofstream(m_dir.File("handed.txt")) << S(sData);
  }
  // The shell is there to open the file as descriptor 3. With exec the explorer takes the shell's
  // place, so the Stop below and its exit code concern the explorer itself.
  const std::string sCmd = std::string("exec '") + ZEMO_EXPLORER_EXE +
                           "' '/conn=" + m_dir.File("from-args") + "' /secret-fd=3 3<'" +
                           m_dir.File("handed.txt") + "'";
  zemo::test::CChild child;
  ASSERT_TRUE(
      child.Start({"/bin/sh", "-c", sCmd}, {"QT_QPA_PLATFORM=offscreen", "HOME=" + m_dir.Path(),
                                            "XDG_CONFIG_HOME=" + m_dir.File("config")}));
  ASSERT_TRUE(child.WaitFor("Zemo Explorer ready", 60)) << child.Out();
  EXPECT_NE(child.OutNow().find("handed-folder"), std::string::npos) << child.Out();
  // The folder from "/conn=" must not turn up in the output at all, so it was not opened first and
  // replaced later.
  EXPECT_EQ(child.OutNow().find("from-args"), std::string::npos) << child.Out();
  EXPECT_EQ(child.Stop(30), 0) << child.Out();
}

}  // namespace

// The SSH host key question: a server's key seen for the first time is
// asked with its SHA256 fingerprint (accepted: recorded; refused: no
// connection), a changed key shows both fingerprints and is refused unless
// the user accepts it. Over the wire: the SFTP file system as the client
// opens it (no prompt of its own) against the test sshd, the dialog
// answered by element id on the GUI thread while the connection waits on
// its worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <fstream>
#include <sstream>
#include <thread>

#include "backends/sftp/sftp-file-sys.h"
#include "programs/zemo/dialogs/zm-host-key-dlg.h"
#include "ssh/ssh-options.h"
#include "testsupport/env-scope.h"
#include "testsupport/sshd-peer.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct CSeen {
  std::string sTitle, sFingerprint, sOldFingerprint;
  bool bChanged = false;
};

class HostKeyDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    const std::string sWhy = zemo::test::CSshdPeer::Unavailable();
    if (!sWhy.empty()) GTEST_SKIP() << "no test sshd here: " << sWhy;
    std::string sProblem;
    ASSERT_TRUE(m_peer.Start(sProblem)) << sProblem;
    setenv("HOME", m_home.Path().c_str(), 1);
    ZmInstallHostKeyDialog();
  }
  void TearDown() override {
    TavSSHSetHostKeyPrompts(TavSSHHostKeyPrompts());
    CZmHostKeyDlg::SetShownHook(nullptr);
  }
  // Connects as the client does, on a worker, while this (GUI) thread
  // runs the dialogs; each dialog shown is recorded and answered.
  bool Connect(bool bAccept, CStr& sErr) {
    CZmHostKeyDlg::SetShownHook([this, bAccept](CZmHostKeyDlg& dlg) {
      CSeen seen;
      seen.sTitle = dlg.GetText("host_key_title").GetRawString();
      seen.sFingerprint = dlg.GetText("host_key_fingerprint").GetRawString();
      seen.bChanged = dlg.IsChangedKey();
      if (seen.bChanged)
        seen.sOldFingerprint = dlg.GetText("host_key_old_fingerprint").GetRawString();
      m_seen.push_back(seen);
      const QImage shot = dlg.GetWindow()->grab().toImage();
      zemo::test::CheckShot(shot, seen.bChanged ? "host-key-changed" : "host-key-new",
                            !shot.isNull());
      bool bPass = true;
      dlg.HandleHtmlEvent(bAccept ? "OnAcceptKey" : "OnRefuseKey", nullptr, bPass);
    });
    bool bDone = false, bOk = false;
    std::thread worker([&] {
      TavSftpFileSys fs;
      QzFolderCoords coords;
      coords.conn.m_sUrlA = ("sftp://127.0.0.1:" + std::to_string(m_peer.Port()) + "/").c_str();
      coords.conn.m_sUserIdA = "root";
      coords.conn.SetPwd(zemo::test::CSshdPeer::Password());
      TavTermErr err;
      bOk = fs.ConnectFS(coords, nullptr, err, sErr);
      bDone = true;
    });
    zemo::test::WaitFor([&] { return bDone; }, 60000);
    worker.join();
    return bOk;
  }
  std::string KnownHosts() const { return ReadFile(m_home.Path() + "/.zemo/sshhostkeys.txt"); }
  // The fingerprint the server offers (the kind the client chose).
  bool OffersFingerprint(const std::string& sFp) const {
    for (const char* psz : {"ed25519", "ecdsa", "rsa"})
      if (m_peer.HostKeyFingerprint(psz) == sFp) return true;
    return false;
  }

  zemo::test::CEnvVarScope m_env{{"HOME"}};
  zemo::test::CTempDir m_home, m_peerDir;
  zemo::test::CSshdPeer m_peer{m_peerDir.Path()};
  std::vector<CSeen> m_seen;
};

TEST_F(HostKeyDialog, AFirstSightKeyIsAskedWithItsFingerprint) {
  CStr sErr;
  EXPECT_FALSE(Connect(false, sErr)) << "refused by the user";
  ASSERT_EQ(m_seen.size(), 1u);
  EXPECT_FALSE(m_seen[0].bChanged);
  EXPECT_EQ(m_seen[0].sTitle, "Unknown SSH server");
  EXPECT_EQ(m_seen[0].sFingerprint.rfind("SHA256:", 0), 0u) << m_seen[0].sFingerprint;
  EXPECT_TRUE(OffersFingerprint(m_seen[0].sFingerprint));
  EXPECT_NE(sErr.Find("not accepted"), -1) << sErr.GetRawString();
  EXPECT_EQ(KnownHosts().find("127.0.0.1"), std::string::npos) << "nothing recorded";

  ASSERT_TRUE(Connect(true, sErr)) << sErr.GetRawString();
  ASSERT_EQ(m_seen.size(), 2u);
  EXPECT_NE(KnownHosts().find("[127.0.0.1]:" + std::to_string(m_peer.Port())), std::string::npos);
  ASSERT_TRUE(Connect(false, sErr)) << "a recorded key is not asked again: " << sErr.GetRawString();
  EXPECT_EQ(m_seen.size(), 2u);
}

TEST_F(HostKeyDialog, AChangedKeyShowsBothFingerprintsAndIsRefusedUnlessAccepted) {
  CStr sErr;
  ASSERT_TRUE(Connect(true, sErr)) << sErr.GetRawString();
  const std::string sOld = m_seen.at(0).sFingerprint;
  const std::string sFileBefore = KnownHosts();
  std::string sProblem;
  ASSERT_TRUE(m_peer.NewHostKeys(sProblem)) << sProblem;

  EXPECT_FALSE(Connect(false, sErr));
  ASSERT_EQ(m_seen.size(), 2u);
  EXPECT_TRUE(m_seen[1].bChanged);
  EXPECT_EQ(m_seen[1].sTitle, "SSH host key changed");
  EXPECT_EQ(m_seen[1].sOldFingerprint, sOld);
  EXPECT_NE(m_seen[1].sFingerprint, sOld);
  EXPECT_TRUE(OffersFingerprint(m_seen[1].sFingerprint));
  EXPECT_NE(sErr.Find("Host key mismatch"), -1) << sErr.GetRawString();
  EXPECT_EQ(KnownHosts(), sFileBefore) << "the record stays";

  ASSERT_TRUE(Connect(true, sErr)) << sErr.GetRawString();
  EXPECT_NE(KnownHosts(), sFileBefore) << "the record replaced";
  ASSERT_TRUE(Connect(false, sErr)) << "the new key is known now";
  EXPECT_EQ(m_seen.size(), 3u);
}

// Without the client's prompt the SSH layer refuses an unknown key.
TEST_F(HostKeyDialog, WithoutThePromptAnUnknownKeyIsRefused) {
  TavSSHSetHostKeyPrompts(TavSSHHostKeyPrompts());
  CStr sErr;
  EXPECT_FALSE(Connect(true, sErr));
  EXPECT_TRUE(m_seen.empty());
}

}  // namespace

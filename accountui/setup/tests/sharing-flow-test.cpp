// The folder sharing flow against the mediator stand-in: the share-name
// rule from a table, the serving hook, a private share (with its refusals:
// the own address, an unknown recipient declined or invited, the network
// down through the fault proxy) and a public link, each ending in the one
// message box a person sees.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <QProgressDialog>

#include "accountui/setup/sharing-flow.h"
#include "accountui/setup/tests/setup-test-support.h"
#include "filesys/qz-account-info.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/reply-gate.h"

namespace zemo::test {
namespace {

TEST(SharingFlow, ShareNameRule) {
  struct {
    std::string sName;
    int nText;  // 0: valid
  } cases[] = {
      {"", 8998},
      {"ab", 8999},
      {"abc", 0},
      {std::string(59, 'a'), 0},
      {std::string(60, 'a'), 9000},
      {"my share", 9001},
      {"fotos\xc3\xa4", 9001},
      {"Photos_2024-x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sName);
    CStr sErr = "unchanged";
    const bool bOk = TavIsShareNameValid(c.sName.c_str(), sErr);
    EXPECT_EQ(bOk, c.nText == 0);
    EXPECT_EQ(std::string(sErr.GetRawString()),
              c.nText == 0 ? std::string("unchanged") : TavSharingText(c.nText).GetRawString());
  }
}

int g_nHookCalls = 0;
bool CountingHook() {
  g_nHookCalls++;
  return false;
}

TEST(SharingFlow, TheServingHook) {
  g_QzAcct_conn = QzAccountInfo();
  g_QzAcct_conn.CompId = "office";
  g_CheckEnableFileServing = nullptr;
  EXPECT_TRUE(TavEnableFileServingIfNeededForDevice("")) << "no hook: true";
  g_CheckEnableFileServing = &CountingHook;
  g_nHookCalls = 0;
  EXPECT_TRUE(TavEnableFileServingIfNeededForDevice("laptop")) << "another computer";
  EXPECT_EQ(g_nHookCalls, 0);
  EXPECT_FALSE(TavEnableFileServingIfNeededForDevice("office"));
  EXPECT_EQ(g_nHookCalls, 1);
  TavEnableFileServingIfNeeded("file:///home/ann/Photos");
  EXPECT_EQ(g_nHookCalls, 2) << "a local folder asks";
  TavEnableFileServingIfNeeded("qztps://laptop.ann.zemo/Photos");
  TavEnableFileServingIfNeeded("");
  EXPECT_EQ(g_nHookCalls, 2) << "a remote folder and no URL do not";
  g_CheckEnableFileServing = nullptr;
}

class SharingFlowMediator : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_shares.AddUser("ann", "ann-pass-1", "ann@example.com");
    m_shares.AddUser("bob", "bob-pass-1", "bob@example.com");
    m_accounts.AddAccount("bob", "bob-pass-1", "bob@example.com", "Bob");
    AttachMediatorAccountRoutes(m_med, m_accounts);
    AttachMediatorShareRoutes(m_med, m_shares);
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(m_down.Start(m_med.Port()));
    Mediator(m_med.Port());
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "ann";
    g_QzAcct_conn.UserEmail = "ann@example.com";
    g_QzAcct_conn.CompId = "office";
    g_QzAcct_conn.SetPwd("ann-pass-1");
  }
  void TearDown() override {
    m_down.Stop();
    m_med.Stop();
    g_QzAcct_conn = QzAccountInfo();
  }
  static void Mediator(int nPort) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", nPort, err, sErr));
  }
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CMediatorAccountRoutes m_accounts{"Zemo Mediator", "quorvane", "qz4vrnx"};
  CMediatorShareRoutes m_shares{m_med};
  CFaultProxy m_down;
};

struct CShareCase {
  const char* pszWhat;
  std::string sEmail;
  QMessageBox::StandardButton answer;  // of the question, when one comes
  bool bResult;
  const char* pszBox;  // the start of the last box's text
  int nGrants;         // grants at the mediator afterwards
  bool bNetworkDown = false;
};

TEST_F(SharingFlowMediator, PrivateShareAndItsRefusals) {
  const CShareCase cases[] = {
      {"own address in other case and blanks", "  ANN@example.com ", QMessageBox::Ok, false,
       "Cannot share folder with your own account: ann@example.com", 0},
      {"network down", "bob@example.com", QMessageBox::Ok, false, "Looking up Grantee Email: ", 0,
       true},
      {"unknown recipient declined", "carol@example.com", QMessageBox::No, false,
       "User 'carol@example.com' is not found.", 0},
      {"shared", "bob@example.com", QMessageBox::Ok, true,
       "You have shared\n\nServer: office\nFolder: /home/ann/Photos\nTo User: bob@example.com\n"
       "Share Name: photos\n",
       1},
      // The stand-in has no invitations: it refuses the forced grant, and
      // that refusal is the one box that follows the question.
      {"unknown recipient invited", "carol@example.com", QMessageBox::Yes, false,
       "server: no account has this address", 1},
  };
  for (const CShareCase& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    if (c.bNetworkDown) {
      m_down.Refuse(EFaultRefuse::kStopListening);
      Mediator(m_down.Port());
    }
    std::string sFirst, sLast;
    AnswerBox(c.answer, &sFirst);
    // A second box follows a question that was answered Yes.
    if (c.answer == QMessageBox::Yes) AnswerBox(QMessageBox::Ok, &sLast);
    const bool b =
        TavShareFolderPrivate("", "/home/ann/Photos/", c.sEmail.c_str(), "photos", true, 0);
    Settle();
    EXPECT_EQ(b, c.bResult);
    const std::string& sBox = c.answer == QMessageBox::Yes ? sLast : sFirst;
    EXPECT_EQ(sBox.rfind(c.pszBox, 0), 0u) << sBox;
    EXPECT_EQ(static_cast<int>(m_shares.Grants().size()), c.nGrants);
    if (c.bNetworkDown) Mediator(m_med.Port());
  }
  // (A Digest login sends each request twice: its challenge is recorded.)
  int nForced = 0, nPlain = 0;
  for (const auto& seen : m_med.Seen()) {
    if (seen.sPath != "/add-shared" || !seen.headers.count("force-create")) continue;
    (seen.headers.at("force-create") == "1" ? nForced : nPlain)++;
  }
  EXPECT_GE(nForced, 1) << "the invitation forces the grant";
  EXPECT_GE(nPlain, 1) << "a found recipient's grant is not forced";
  const auto grants = m_shares.Grants();
  ASSERT_GE(grants.size(), 1u);
  EXPECT_EQ(std::string(grants[0].m_sFrFolderA.GetRawString()), "/home/ann/Photos")
      << "shared without its trailing slash";
  EXPECT_EQ(std::string(grants[0].m_sFrCompIdA.GetRawString()), "office");
  EXPECT_TRUE(grants[0].m_bReadOnly);
}

class CLinkDelegate : public CSharingUIDelegate {
 public:
  CStr MakePublicLinkURL(const CStr& sLinkId, EnSharingItemType) override {
    return "https://links.example/" + sLinkId;
  }
  void OnPublicLinkCreate() override { nCreated++; }
  int nCreated = 0;
};

TEST_F(SharingFlowMediator, PublicLink) {
  CLinkDelegate delegate;
  CLinkWindowSeen seen;
  CloseLinkWindow(&seen);
  EXPECT_TRUE(TavCreatePublicLink("office", "/home/ann/report.pdf", kSharingItemFile, 60, 9032,
                                  &delegate, 0));
  Settle();
  EXPECT_EQ(delegate.nCreated, 1);
  ASSERT_EQ(m_shares.Links().size(), 1u);
  ASSERT_TRUE(seen.bSeen);
  EXPECT_EQ(seen.sLink, "https://links.example/L1");
  EXPECT_EQ(seen.sClipboard, "https://links.example/L1") << "on the clipboard at once";
  EXPECT_EQ(seen.sExpiration, "1 hour");
  EXPECT_TRUE(seen.bFileCaption);
  EXPECT_FALSE(seen.bFolderCaption);
  EXPECT_TRUE(seen.bComputerRow);
  std::string sBox;
  // The network down: one error box, no link.
  m_down.Refuse(EFaultRefuse::kStopListening);
  Mediator(m_down.Port());
  sBox.clear();
  AnswerBox(QMessageBox::Ok, &sBox);
  EXPECT_FALSE(
      TavCreatePublicLink("office", "/home/ann/Photos/", kSharingItemFolder, 60, 0, &delegate, 0));
  Settle();
  EXPECT_FALSE(sBox.empty());
  EXPECT_EQ(delegate.nCreated, 1);
  EXPECT_EQ(m_shares.Links().size(), 1u);
}

using zemo::test::CReplyGate;

// What the GUI thread saw while a reply was held: its timers ran and the
// busy window was up; then it let the reply go.
struct CHeldSeen {
  bool bRan = false;
  std::string sBusy;
};

void WatchWhileHeld(CReplyGate& gate, CHeldSeen& seen) {
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, &gate, &seen] {
    if (gate.Entered() == 0) return;
    pPoll->stop();
    pPoll->deleteLater();
    seen.bRan = !gate.TimedOut();
    auto* pBusy = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (pBusy != nullptr && pBusy->objectName() == "sharing-busy" && pBusy->isVisible()) {
      seen.sBusy = pBusy->labelText().toStdString();
      Settle();
      CheckShot(pBusy->grab().toImage(), "sharing-busy", !pBusy->grab().isNull());
    }
    gate.Release();
  });
  pPoll->start(5);
}

// The mediator holds its replies: the share and the link are made on a
// worker while the GUI thread goes on handling events behind the busy
// window; the outcome is the same as with a prompt mediator.
TEST_F(SharingFlowMediator, HeldRepliesLeaveTheWindowsAnswering) {
  struct {
    const char* pszRoute;
    const char* pszBusy;
  } cases[] = {{"/translate", "Looking up the recipient..."},
               {"/add-shared", "Sharing the folder..."},
               {"/add-pub-link", "Creating the public link..."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszRoute);
    auto spGate = std::make_shared<CReplyGate>(30);
    CMediatorShareRoutes* pShares = &m_shares;
    CMediatorAccountRoutes* pAccounts = &m_accounts;
    const std::string sRoute = c.pszRoute;
    m_med.SetRoute(c.pszRoute, [spGate, pShares, pAccounts, sRoute](CStandinRequest& r) {
      spGate->Pass();
      if (sRoute == "/translate")
        return pAccounts->Serve(sRoute, r.txn, r.sock, r.session, r.err, r.sErr);
      return pShares->Serve(r);
    });
    spGate->Hold();
    CHeldSeen seen;
    WatchWhileHeld(*spGate, seen);
    const size_t nGrants = m_shares.Grants().size(), nLinks = m_shares.Links().size();
    bool bDone;
    std::string sBox;
    if (sRoute == "/add-pub-link") {
      CLinkDelegate delegate;
      CLinkWindowSeen link;
      CloseLinkWindow(&link);
      bDone = TavCreatePublicLink("office", "/home/ann/report.pdf", kSharingItemFile, 60, 9032,
                                  &delegate, 0);
      EXPECT_TRUE(link.bSeen);
      EXPECT_EQ(m_shares.Links().size(), nLinks + 1);
    } else {
      AnswerBox(QMessageBox::Ok, &sBox);
      // (One share per case: the mediator refuses a second one alike.)
      const std::string sName = "photos" + std::to_string(nGrants);
      bDone = TavShareFolderPrivate("", ("/home/ann/Photos" + std::to_string(nGrants)).c_str(),
                                    "bob@example.com", sName.c_str(), true, 0);
      EXPECT_EQ(sBox.rfind("You have shared", 0), 0u) << sBox;
      EXPECT_EQ(m_shares.Grants().size(), nGrants + 1);
    }
    Settle();
    EXPECT_TRUE(bDone);
    EXPECT_TRUE(seen.bRan) << "the GUI thread waited for the mediator";
    EXPECT_FALSE(spGate->TimedOut());
    EXPECT_EQ(seen.sBusy, c.pszBusy);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the busy window is gone";
  }
}

}  // namespace
}  // namespace zemo::test

// The storage tab's sizes: the quota from the mediator's storage grants
// and the free space of each storage, both fetched off the GUI thread
// ("--" until they came), the free space at most once a minute unless the
// tab is shown again, and "--" for an offline storage.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-request-storage-dlg.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string Plain(const CStr& s) { return CDashboardListView::PlainText(s).GetRawString(); }

class StorageSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_shares.AddUser("anna", "anna-pw", "anna@example.org");
    m_shares.AddUser("storage", "storage-pw", "storage@example.org");
    zemo::test::AttachMediatorShareRoutes(m_med, m_shares);
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    QzAccountInfo storage;
    storage.UserId = "storage";
    storage.CompId = "st1";
    storage.SetPwd("storage-pw");
    QztpProduct product;
    QzSetupDefaultProduct(product);
    QmUserFolderGrant g;
    g.m_sFrCompIdA = "st1";
    g.m_sFrFolderA = "/data/anna";
    g.m_sToEmailA = "anna@example.org";
    g.m_sToServerA = "vault";
    ASSERT_TRUE(TavQzAccountAddShared(product, storage, g, false, m_err, m_sErr))
        << m_sErr.GetRawString();
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_QzAcct_conn.SetPwd("anna-pw");
    g_ListedServers.clear();
    for (const char* psz : {"vault", "attic"}) {
      auto s = std::make_unique<ZemoMountedServer>();
      s->m_sName = psz;
      s->m_sUrl = CStr("qztps://") + psz + ".anna.zemo";
      s->m_eKind = 1;
      s->m_bListed = true;
      const bool bOnline = CStr(psz) == "vault";
      s->m_eState = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
      s->m_tOfflineSince = CTime(m_tNow - 60);
      auto mp = std::make_unique<ZemoMountPoint>();
      mp->m_sName = psz;
      mp->m_mp_state.m_mount_status = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
      s->m_mountPoints[s->m_sUrl.GetRawString()] = std::move(mp);
      g_ListedServers[s->m_sUrl.GetRawString()] = std::move(s);
    }
    CDashboardServersTab::SetClockForTest([this] { return m_tNow.load(); });
    CStorageTab::SetFreeSizeHook([this](const CStr& sUrl, int64_t& n) {
      std::unique_lock<std::mutex> g(m_m);
      m_asked.push_back(sUrl.GetRawString());
      m_cv.wait_for(g, std::chrono::seconds(60), [&] { return !m_bHeld; });
      n = 999;
      return true;
    });
    ASSERT_TRUE(m_tab.UpdateServerList());
    ASSERT_EQ(m_tab.Rows().size(), 2u);
  }
  void TearDown() override {
    Release();
    CStorageTab::SetFreeSizeHook(nullptr);
    CDashboardServersTab::SetClockForTest(nullptr);
    g_ListedServers.clear();
    g_QzAcct_conn.UserId.Empty();
    m_med.Stop();
    QzResetProductMediators();
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(m_m);
      m_bHeld = false;
    }
    m_cv.notify_all();
  }
  size_t Asked() {
    std::lock_guard<std::mutex> g(m_m);
    return m_asked.size();
  }
  // Row 0 "attic" (offline), row 1 "vault".
  std::string Cell(size_t nRow, size_t nCol) { return Plain(m_tab.Rows().at(nRow).cells[nCol]); }

  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CMediatorStandin m_med;
  zemo::test::CMediatorShareRoutes m_shares{m_med};
  std::atomic<int64_t> m_tNow{1'800'000'000};
  std::mutex m_m;
  std::condition_variable m_cv;
  bool m_bHeld = true;
  std::vector<std::string> m_asked;
  CStorageTab m_tab{nullptr};
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(StorageSizes, QuotaAndFreeSpaceArriveOffTheGuiThread) {
  m_tab.FetchStorageSizes();
  m_tab.RefreshFreeSizes(true);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return Asked() >= 1; }, 20000));
  EXPECT_EQ(Cell(1, 2), "--") << "the free space is still out";
  ASSERT_TRUE(zemo::test::WaitFor([&] { return Cell(1, 1) != "--"; }, 20000))
      << "the quota came while the free space is still out";
  EXPECT_EQ(Cell(1, 1), "0 B") << "a quota of 0 is shown";
  EXPECT_EQ(Cell(0, 1), "--") << "no storage grant for attic";
  Release();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_tab.Outstanding() == 0; }, 20000));
  EXPECT_EQ(Cell(1, 2), "999 B");
  EXPECT_EQ(Cell(0, 2), "--") << "offline: no free space shown";

  // Within a minute the regular refresh does nothing; forced (the tab
  // shown) or a minute later it asks again.
  const size_t n = Asked();
  m_tNow += 30;
  m_tab.RefreshFreeSizes(false);
  EXPECT_EQ(m_tab.Outstanding(), 0);
  m_tNow += 31;
  m_tab.RefreshFreeSizes(false);
  m_tab.RefreshFreeSizes(true);  // one already runs: nothing more
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_tab.Outstanding() == 0; }, 20000));
  EXPECT_EQ(Asked(), n + 2) << "one refresh of both storages";
  EXPECT_EQ(m_shares.Grants().size(), 1u);
  const int nGetShared = m_med.Count("/get-shared");
  m_tab.FetchStorageSizes();
  EXPECT_EQ(m_tab.Outstanding(), 0) << "quotas are fetched once per name";
  EXPECT_EQ(m_med.Count("/get-shared"), nGetShared);
}

TEST_F(StorageSizes, SignedOutEmptiesTheSizes) {
  Release();
  m_tab.FetchStorageSizes();
  m_tab.RefreshFreeSizes(true);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_tab.Outstanding() == 0 && Cell(1, 2) == "999 B"; },
                                  20000));
  g_QzAcct_conn.UserId.Empty();
  m_tab.FetchStorageSizes();
  m_tab.RefreshFreeSizes(true);
  ASSERT_TRUE(m_tab.UpdateServerList());
  EXPECT_EQ(Cell(1, 1), "--");
  EXPECT_EQ(Cell(1, 2), "--");
}

}  // namespace

namespace {

// The request storage dialog against a stand-in of the management
// service: the request runs off the GUI thread (held until released), with
// the account's form fields; "OK:" answers success, anything else is shown
// as text.
TEST(RequestStorageDialog, RequestsOffTheGuiThreadAndReportsTheAnswer) {
  zemo::test::TestApp();
  zemo::test::CStandinCerts certs;
  ASSERT_TRUE(certs.Make());
  ASSERT_TRUE(certs.TrustForClients());
  zemo::test::CStandinServer svc("manage");
  std::mutex m;
  std::condition_variable cv;
  bool bHeld = true;
  int nEntered = 0;
  std::string sReply = "  ok: done \r\n";
  svc.SetRoute("/manage-login", [&](zemo::test::CStandinRequest& r) {
    std::string s;
    {
      std::unique_lock<std::mutex> g(m);
      nEntered++;
      cv.wait_for(g, std::chrono::seconds(60), [&] { return !bHeld; });
      s = sReply;
    }
    return r.Reply(200, "OK", s);
  });
  ASSERT_TRUE(svc.Start(&certs));
  CRequestStorageDlg::SetServiceBase(("https://127.0.0.1:" + std::to_string(svc.Port())).c_str());
  std::vector<std::pair<std::string, unsigned>> shown;
  CRequestStorageDlg::SetMessageHook(
      [&](const CStr& s, unsigned n) { shown.emplace_back(s.GetRawString(), n); });
  g_QzAcct_conn.UserId = "anna";
  g_QzAcct_conn.CompId = "mac1";
  g_QzAcct_conn.SetPwd("p&w=1");
  auto entered = [&] {
    std::lock_guard<std::mutex> g(m);
    return nEntered;
  };
  auto release = [&](bool b) {
    {
      std::lock_guard<std::mutex> g(m);
      bHeld = !b;
    }
    cv.notify_all();
  };
  {
    CRequestStorageDlg dlg;
    EXPECT_TRUE(dlg.GetCheckBoxCheck("option1"));
    auto* pOther = dynamic_cast<CTavUIElementBase*>(dlg.GetElementById("option2"));
    ASSERT_NE(pOther, nullptr);
    EXPECT_FALSE(pOther->IsEnabled());
    bool bPass = true;
    dlg.HandleHtmlEvent("OnRequest", nullptr, bPass);
    ASSERT_TRUE(zemo::test::WaitFor([&] { return entered() == 1; }, 20000));
    EXPECT_TRUE(dlg.IsRequesting());
    auto* pAdd = dynamic_cast<CTavUIElementBase*>(dlg.GetElementById("request_button"));
    ASSERT_NE(pAdd, nullptr);
    EXPECT_FALSE(pAdd->IsEnabled()) << "no second request while one is out";
    EXPECT_TRUE(shown.empty());
    release(true);
    ASSERT_TRUE(zemo::test::WaitFor([&] { return !dlg.IsRequesting(); }, 20000));
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "ZEMO storage has been provisioned and you can start using it!");
  EXPECT_EQ(shown[0].second, 0x40u);
  const auto seen = svc.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sMethod, "POST");
  EXPECT_EQ(seen[0].sBody.rfind("userid=anna&password=p%26w%3D1&platform=&oscompid=", 0), 0u)
      << seen[0].sBody;
  EXPECT_NE(seen[0].sBody.find("&qzcompid=mac1&sizegb=10&talkless=1"), std::string::npos)
      << seen[0].sBody;

  // Any other answer is shown as text, with the warning icon.
  sReply = "not ok: OK: <p>no  storage  left</p>";
  {
    // As a person sees it: the dialog up, Add pressed; the answer ends it.
    CRequestStorageDlg dlg;
    QTimer::singleShot(0, [&dlg] {
      zemo::test::WaitFor([&] { return dlg.IsWindowVisible(); });
      zemo::test::Settle();
      const QImage shot = dlg.GetWindow()->grab().toImage();
      zemo::test::CheckShot(shot, "dashboard-request-storage", !shot.isNull());
      bool b = true;
      dlg.HandleHtmlEvent("OnRequest", nullptr, b);
    });
    EXPECT_EQ(dlg.DoModal(0), 1);
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].first, "not ok: OK:\nno storage left");
  EXPECT_EQ(shown[1].second, 0x30u);
  CRequestStorageDlg::SetMessageHook(nullptr);
  svc.Stop();
  g_QzAcct_conn.UserId.Empty();
}

TEST(RequestStorageDialog, HtmlErrorsBecomeLines) {
  struct {
    const char *in, *out;
  } cases[] = {{"two  words<p>  third</p>", "two words\nthird"},
               {"<p>first", "\nfirst"},
               {"  lead and trail  ", "lead and trail"},
               {"<b>kept</b>", "<b>kept</b>"}};
  for (const auto& c : cases)
    EXPECT_STREQ(CRequestStorageDlg::FormatHTMLError(c.in).GetRawString(), c.out) << c.in;
}

}  // namespace

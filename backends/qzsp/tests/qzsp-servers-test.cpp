// qzsp-servers-test.cpp: the account's computers from the mediator
// stand-in's "disco" (live and dead ones, list-all, a reply that is not
// the mediator's, a refusal that needs the client's own sign-in), their
// descriptions, and the one-time-password steps of signing in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/crypto/tav-otp.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"
#include "qztp/qm-comp-records.h"
#include "qztp/qz-mediator-conn.h"
#include "qztp/qztp-product.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

QmCompServerEntry Entry(const char* pszComp, bool bLive) {
  QmCompServerEntry e;
  e.m_sCompIdA = pszComp;
  e.m_sUserIdA = "ann";
  e.m_bHasCheckedIn = bLive;
  e.m_sAddr1A = "203.0.113.5";
  e.m_nPort1 = 43333;
  e.m_sAddr2A = "10.0.0.5";
  e.m_nPort2 = 43334;
  e.m_sAddrNoteA = "upnp";
  e.m_nRdcPort = 3389;
  e.m_nVncPort = 5900;
  e.m_nWebPort = 8080;
  e.m_tLastSeen = CTime(1700000000);
  return e;
}

class QzspServers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_med.AddAccount("ann", "ann-pw");
    m_med.SetRoute("/disco", [this](CStandinRequest& r) { return Disco(r); });
    AttachMediatorAccountRoutes(m_med, m_accounts);
    m_accounts.AddAccount("ann", "ann-pw", "ann@example.org", "Ann");
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    g_QzAcct_conn.CompId = "laptop1";
    m_coords.conn.m_sUrlA = "qztps://";
    m_coords.conn.m_sUserIdA = "ann";
    m_coords.conn.SetPwd("ann-pw");
    m_coords.conn.m_bUseProxy = false;
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    g_pQzAskOtpCode = nullptr;
  }
  bool Disco(CStandinRequest& r) {
    bool bAnswered = false;
    if (!m_med.Login(r, bAnswered)) return false;
    if (bAnswered) return true;
    m_sListAll = r.Header("list-all");
    if (!m_sTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", C(m_sTag));
    if (!m_sRefusal.empty()) return r.Refuse(403, m_sRefusal, 2);
    r.txn.m_outHeaders.SetOutHeader("user-email", "ann@example.org");
    r.txn.m_outHeaders.SetOutHeader("user-name", "Ann");
    CStr sBody;
    TavStrStream out(sBody);
    TavTermErr err;
    CStr sErr;
    out.Open(false, err, sErr);
    for (const QmCompServerEntry& e : m_entries) e.PutTic(out, err, sErr);
    return r.Reply(200, "OK", S(sBody) + m_sTail);
  }
  std::vector<std::string> Names(const TAV::CTavList<QzConnectInfo>& list) {
    std::vector<std::string> v;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
      v.push_back(S(list.GetNext(pos).m_sUrlA));
    return v;
  }
  std::string CurrentCode(const std::string& sKey) {
    int nCode = 0;
    EXPECT_TRUE(TavGenerateTOTP(C(sKey), CTime::GetCurrentTime(), 6, 30, OTPAuthHash_SHA1, nCode,
                                m_err, m_sErr));
    char sz[16];
    snprintf(sz, sizeof sz, "%06d", nCode);
    return sz;
  }

  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CMediatorAccountRoutes m_accounts{"Zemo Mediator", "boot", "boot-pw"};
  std::vector<QmCompServerEntry> m_entries;
  std::string m_sTag = "ZEMO-Med-TAG", m_sRefusal, m_sTail, m_sListAll;
  QzFolderCoords m_coords;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(QzspServers, LiveComputersAndWithListAllTheDeadToo) {
  m_entries = {Entry("mac1", true), Entry("pc2", false)};
  m_entries[0].m_sFrEmailA = "bob@example.org";
  m_entries[0].m_sFrUserIdA = "bob";
  m_entries[0].m_bReadOnly = true;
  const struct {
    const char* pszLabel;
    bool bListAll;
    std::vector<std::string> names;
  } cases[] = {
      {"live only", false, {"qztps://mac1.ann.zemo"}},
      {"list all", true, {"qztps://mac1.ann.zemo", "qztps://pc2.ann.zemo"}},
  };
  for (const auto& c : cases) {
    m_coords.conn.m_nonper.m_bListAll = c.bListAll;
    QzspFileSys fs;
    TAV::CTavList<QzConnectInfo> servers;
    ASSERT_TRUE(fs.ListServers(m_coords, servers, nullptr, m_err, m_sErr))
        << c.pszLabel << ": " << S(m_sErr);
    EXPECT_EQ(Names(servers), c.names) << c.pszLabel;
    EXPECT_EQ(m_sListAll, c.bListAll ? "1" : "") << c.pszLabel;
    EXPECT_EQ(S(fs.m_Coords.conn.m_sUserEmailA), "ann@example.org");
    EXPECT_EQ(S(fs.m_Coords.conn.m_sDisplayNameA), "Ann");
    const QzConnectInfo& live = servers.GetHead();
    EXPECT_EQ(S(live.m_sDisplayNameA), "mac1");
    EXPECT_EQ(S(live.m_sCommentA), "[LIVE] shared by bob@example.org");
    EXPECT_TRUE(live.m_nonper.m_bHasCheckedIn);
    EXPECT_TRUE(live.m_nonper.m_bReadOnly);
    EXPECT_EQ(S(live.m_nonper.m_sFrUserIdA), "bob");
    EXPECT_EQ(live.m_nonper.m_nRdcPort, 3389);
    EXPECT_EQ(live.m_nonper.m_nWebPort, 8080);
    EXPECT_EQ(S(live.m_sUserIdA), "ann") << "a copy of the listing's connection";
    if (c.bListAll) {
      EXPECT_FALSE(servers.GetTail().m_nonper.m_bHasCheckedIn);
      EXPECT_EQ(servers.GetTail().m_nonper.m_tLastSeen.GetTime(), 1700000000);
    }
  }
}

TEST_F(QzspServers, RepliesThatFail) {
  m_entries = {Entry("mac1", true)};
  const struct {
    const char* pszLabel;
    std::string sTag, sRefusal, sTail;
    TavErrType eKind;  // TavTErr_None: any
    std::string sTextStart;
    size_t nListed;
  } cases[] = {
      {"no med-tag", "", "", "", TavTErr_None, "Not Mediator Response: [u:0:|v:3:ann|n:4:mac1", 0},
      {"another tag", "OTHER", "", "", TavTErr_None, "Not Mediator Response: ", 0},
      {"client cannot request", "ZEMO-Med-TAG", "Sign-in needed, but Client cannot request it", "",
       kQzErrNeedsCustomGuiAuth, "server: Sign-in needed", 0},
      {"other refusal", "ZEMO-Med-TAG", "nope", "", TavTErr_Refused, "server: nope", 0},
      {"bad record after a good one", "ZEMO-Med-TAG", "", "[n:99:x", TavTErr_None, "", 1},
  };
  for (const auto& c : cases) {
    m_sTag = c.sTag;
    m_sRefusal = c.sRefusal;
    m_sTail = c.sTail;
    QzspFileSys fs;
    TAV::CTavList<QzConnectInfo> servers;
    EXPECT_FALSE(fs.ListServers(m_coords, servers, nullptr, m_err, m_sErr)) << c.pszLabel;
    if (c.eKind != TavTErr_None) {
      EXPECT_EQ(m_err, c.eKind) << c.pszLabel << ": " << S(m_sErr);
    }
    EXPECT_EQ(S(m_sErr).rfind(c.sTextStart, 0), 0u) << c.pszLabel << ": " << S(m_sErr);
    EXPECT_EQ(servers.GetCount(), c.nListed) << c.pszLabel;
  }
}

TEST(QzComputerEntryDescrTest, Forms) {
  QmCompServerEntry dead = Entry("pc2", false);
  const std::string sSeen = S(CTimeToStrGeneralA(CTime(1700000000), "%Y-%m-%d %H:%M:%S", true));
  QmCompServerEntry byUser = Entry("pc3", true);
  byUser.m_sFrUserIdA = "carl";
  byUser.m_sStatusA = "on battery";
  QmCompServerEntry byMail = byUser;
  byMail.m_sFrEmailA = "carl@example.org";
  const struct {
    const char* pszLabel;
    const QmCompServerEntry& entry;
    std::string sDescr;
  } cases[] = {
      {"dead, addresses", dead,
       "[dead since " + sSeen + "] 203.0.113.5:43333[10.0.0.5:43334] upnp"},
      {"shared by a user id, note", byUser, "[LIVE] shared by carl: on battery"},
      {"the e-mail wins", byMail, "[LIVE] shared by carl@example.org: on battery"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(QzComputerEntryDescr(c.entry)), c.sDescr) << c.pszLabel;
}

// --- one-time passwords ------------------------------------------------------

std::string g_sHookCode;
std::string g_sHookPrompt;
int g_nHookCalls = 0;
bool AnswerCode(long, const CStr& sPrompt, bool, CStr& sCode) {
  g_nHookCalls++;
  g_sHookPrompt = S(sPrompt);
  sCode = C(g_sHookCode);
  return true;
}
bool Cancel(long, const CStr&, bool, CStr&) {
  g_nHookCalls++;
  return false;
}

TEST_F(QzspServers, TwoFactorStartAndComplete) {
  QzConnectInfo conn = m_coords.conn;
  QzspFileSys fs;
  CStr sPrompt, sDetails;
  EXPECT_FALSE(fs.StartTwoFactorAuth(conn, "", sPrompt, sDetails, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "2FA code not sent: already authenticated");

  const std::string sKey = S(TavGenerateSharedKeyForTOTP());
  m_accounts.SetOtpKey("ann", sKey);
  EXPECT_TRUE(fs.StartTwoFactorAuth(conn, "", sPrompt, sDetails, nullptr, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(S(sPrompt), m_accounts.m_sOtpPrompt);
  EXPECT_EQ(S(sDetails), "totp");

  const size_t nSeen = m_accounts.Seen().size();
  EXPECT_FALSE(fs.CompleteTwoFactorAuth(conn, "", "", nullptr, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "empty authorization code");
  EXPECT_EQ(m_accounts.Seen().size(), nSeen) << "an empty code sends nothing";
  EXPECT_TRUE(fs.CompleteTwoFactorAuth(conn, "", C(CurrentCode(sKey)), nullptr, m_err, m_sErr))
      << S(m_sErr);
}

TEST_F(QzspServers, CredentialsFromUserAskThroughTheHook) {
  const std::string sKey = S(TavGenerateSharedKeyForTOTP());
  m_accounts.SetOtpKey("ann", sKey);
  QzspFileSys fs;
  QzConnectInfo conn = m_coords.conn;

  g_pQzAskOtpCode = nullptr;
  EXPECT_FALSE(fs.GetCredentialsFromUser(conn, 0, nullptr, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find(m_accounts.m_sOtpPrompt), std::string::npos) << S(m_sErr);

  g_nHookCalls = 0;
  g_pQzAskOtpCode = &Cancel;
  EXPECT_FALSE(fs.GetCredentialsFromUser(conn, 0, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("Canceled by User: ", 0), 0u) << S(m_sErr);
  EXPECT_EQ(g_nHookCalls, 1);

  g_nHookCalls = 0;
  g_sHookCode = CurrentCode(sKey);
  g_pQzAskOtpCode = &AnswerCode;
  ASSERT_TRUE(fs.GetCredentialsFromUser(conn, 0, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(g_nHookCalls, 1);
  EXPECT_EQ(g_sHookPrompt, m_accounts.m_sOtpPrompt);
  EXPECT_EQ(S(conn.m_sUserIdA), "ann");
  EXPECT_EQ(S(conn.m_sUserEmailA), "ann@example.org");
  EXPECT_EQ(S(conn.m_sDisplayNameA), "Ann");
}

}  // namespace
}  // namespace zemo::test

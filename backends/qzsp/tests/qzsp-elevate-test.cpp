// qzsp-elevate-test.cpp: the elevation connection to the local server: the
// refusals (policy, a user who is no administrator, no local server
// account), a connection to the whole file server on a plain loopback port
// as the local server account, and the server's check of the system user
// it is told against the owner of the connection's peer socket (our own
// client, and curl run as another user).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends/qzsp/qzsp-file-sys.h"
#include "backends/qzsp/qzsp-local-user.h"
#include "backends/qzsp/tests/qzsp-e2e-fixture.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/formats/tav-policy.h"
#include "portable/http/tav-http-server-txn.h"
#include "qztp/qz-local-acct-id.h"
#include "qztp/qz-local-credentials.h"
#include "testsupport/env-scope.h"

namespace zemo::test {
namespace {

std::string LoginName() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// A login name that is not ours.
std::string OtherUser() { return geteuid() == 0 ? "nobody" : "root"; }

class CLogCapture : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    m_lines.push_back(std::to_string(nLevel) + " " + S(sText));
  }
  bool Has(const std::string& s) const {
    for (const std::string& sLine : m_lines)
      if (sLine == s) return true;
    return false;
  }
  std::vector<std::string> m_lines;
};

CQzOption g_policies[] = {{CQzOption::enOptionYesNo, "NoLocalElevation", "", "no"},
                          {CQzOption::enOptionEnd, "", "", ""}};

class QzspElevate : public QzspE2E {
 protected:
  void SetUp() override {
    QzspE2E::SetUp();
    CStr sErr;
    ASSERT_TRUE(LoadPolicies(false, u"P", g_policies, sErr));
    // The local server account: an administrator without home folder sees
    // the whole computer ("file://").
    CStr sId;
    QzGetLocalAcctUserId(sId);
    ASSERT_FALSE(sId.IsEmpty());
    m_sLocalId = S(sId);
    QzServAccount& a = AddUser(m_sLocalId, "local-pw", "");
    a.IsAdmin = true;
    UpdateUser(a);
    g_LocalAcct_conn.UserId = sId;
    g_LocalAcct_conn.SetPwd("local-pw");
    auto* pPlain = new QzMainHttpAcceptServer("PlainServer");
    pPlain->m_nPort = 0;
    pPlain->m_bSysAssignedPort = true;
    m_plain.AddServer(pPlain);
    TavTermErr err;
    ASSERT_TRUE(m_plain.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_plain.GetAssignedPort("PlainServer", nPort, err, sErr)) << S(sErr);
    m_nPlainPort = nPort;
    ASSERT_TRUE(m_plain.StartAll(err, sErr)) << S(sErr);
    g_nQztpElevatedFilePort = m_nPlainPort;
    g_bIsUserInAdminGroup = true;
  }
  void TearDown() override {
    m_plain.StopWaitAll("test end", 30);
    SetPolicy("NoLocalElevation", false);
    g_bIsUserInAdminGroup = m_bAdmin;
    g_LocalAcct_conn = QzAccountInfo();
    g_nQztpElevatedFilePort = 43333;
    QzspE2E::TearDown();
  }

  bool m_bAdmin = g_bIsUserInAdminGroup;
  TavServerTreeRoot m_plain;
  int m_nPlainPort = 0;
  std::string m_sLocalId;
};

TEST_F(QzspElevate, RefusalsSendNothing) {
  const struct {
    const char* pszLabel;
    bool bPolicy, bAdmin, bAccount;
    std::string sText;
  } cases[] = {
      {"policy", true, true, true, "Elevation Denied by NoLocalElevation policy"},
      {"policy over the group", true, false, true, "Elevation Denied by NoLocalElevation policy"},
      {"limited user", false, false, true, "Access Denied to Limited User " + LoginName()},
      {"no local account", false, true, false, "no local server account"},
  };
  for (const auto& c : cases) {
    SetPolicy("NoLocalElevation", c.bPolicy);
    g_bIsUserInAdminGroup = c.bAdmin;
    g_LocalAcct_conn.UserId = c.bAccount ? C(m_sLocalId) : CStr();
    const int64_t nRequests = g_nTavServerHttpRequestCountTotal.load();
    CLogCapture log;
    QzspFileSys fs;
    EXPECT_FALSE(fs.QztpLocalConnect(false, &log, m_err, m_sErr)) << c.pszLabel;
    EXPECT_EQ(S(m_sErr), c.sText) << c.pszLabel;
    EXPECT_EQ(m_err, TavTErr_Failure) << c.pszLabel;
    if (c.bAccount) {
      EXPECT_TRUE(log.Has("2 " + c.sText)) << c.pszLabel;
    }
    EXPECT_FALSE(fs.IsConnected()) << c.pszLabel;
    EXPECT_EQ(g_nTavServerHttpRequestCountTotal.load(), nRequests) << c.pszLabel << ": sent";
  }
}

TEST_F(QzspElevate, ConnectsAsTheLocalAccountAndNamesTheSystemUser) {
  WriteFile(m_dir.File("alice/a.txt"), "alpha");
  CLogCapture log;
  QzspFileSys fs;
  ASSERT_TRUE(fs.QztpLocalConnect(true, &log, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(log.Has("2 Connecting to Elevated Local Quorvane Server to complete operation"));
  EXPECT_EQ(S(fs.m_sSystemUserIdA), LoginName());
  EXPECT_EQ(
      S(fs.m_Coords.conn.m_sUrlA).rfind("qztp://127.0.0.1:" + std::to_string(m_nPlainPort), 0), 0u)
      << S(fs.m_Coords.conn.m_sUrlA);
  EXPECT_TRUE(fs.m_Coords.conn.m_nonper.m_bCopyLockedFiles);
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo(C(m_dir.File("alice/a.txt")), info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 5);
  // Already connected: true at once, nothing sent.
  const int64_t nRequests = g_nTavServerHttpRequestCountTotal.load();
  SetPolicy("NoLocalElevation", true);
  EXPECT_TRUE(fs.QztpLocalConnect(false, &log, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(g_nTavServerHttpRequestCountTotal.load(), nRequests) << "sent";
}

TEST_F(QzspElevate, TheServerBelievesOnlyThePeerSocketsOwner) {
  CQztpClient client;
  OpenConnected(client, "alice");
  const struct {
    const char* pszLabel;
    std::string sName;
    bool bOk;
  } cases[] = {
      {"the owner of our socket", LoginName(), true},
      {"another user", OtherUser(), false},
      {"nobody named", "", false},
      {"no such user", "no-such-user-zq", false},
  };
  for (const auto& c : cases) {
    CQztpResult r = client.Call("SetLocalSystemUserId", "", {{"sysuserid", c.sName}});
    EXPECT_EQ(r.bOk, c.bOk) << c.pszLabel << ": " << r.sErr;
    if (!c.bOk) {
      EXPECT_NE(r.sErr.find("SetLocalSystemUserId refused: "), std::string::npos)
          << c.pszLabel << ": " << r.sErr;
    }
  }
}

// curl runs as "nobody": the server must see nobody as the peer, whatever
// the request claims.
TEST_F(QzspElevate, APeerOfAnotherUserIsRefusedItsClaim) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  REQUIRE_PROGRAM("/usr/bin/setpriv");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run curl as another user";
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) GTEST_SKIP() << "no user nobody";
  const std::string sOut = m_dir.File("curl-out");
  ASSERT_EQ(mkdir(sOut.c_str(), 0777), 0);
  chmod(sOut.c_str(), 0777);
  const struct {
    const char* pszLabel;
    std::string sClaim;
    const char* pszExpect;
  } cases[] = {
      {"claims root", "root", "SetLocalSystemUserId refused: "},
      {"claims itself", "nobody", nullptr},
  };
  int nSeq = 1;
  for (const auto& c : cases) {
    const std::string sHead = sOut + "/head" + std::to_string(nSeq);
    for (const std::string& sVerb : {std::string("Connect"), std::string("SetLocalSystemUserId")}) {
      std::vector<std::string> args = {
          "/usr/bin/setpriv",
          "--reuid=" + std::to_string(pw->pw_uid),
          "--regid=" + std::to_string(pw->pw_gid),
          "--clear-groups",
          "/usr/bin/curl",
          "-sS",
          "--max-time",
          "30",
          "--digest",
          "-u",
          "alice:alice-pw",
          "-H",
          "user: alice",
          "-H",
          "uri: /",
          "-H",
          "x-tav-session: S-nobody",
          "-H",
          "x-tav-seqno: " + std::to_string(nSeq++),
          "-H",
          "sysuserid: " + c.sClaim,
          "-D",
          sHead,
          "-o",
          "/dev/null",
          "--data-binary",
          "",
          "http://127.0.0.1:" + std::to_string(m_nPlainPort) + "/" + sVerb};
      RunToEnd(args);
    }
    const std::string sReply = ReadFile(sHead);
    if (c.pszExpect != nullptr) {
      EXPECT_NE(sReply.find(c.pszExpect), std::string::npos) << c.pszLabel << "\n" << sReply;
    } else {
      EXPECT_NE(sReply.find(" 200 "), std::string::npos) << c.pszLabel << "\n" << sReply;
    }
  }
}

}  // namespace
}  // namespace zemo::test

// folder-grants-test.cpp: the folder grants that the mediator reports for a
// ticket key, fetched over HTTPS from the mediator stand-in, and their
// five-minute cache in a grant record.
#include "fileserver/qz-folder-grants.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/crypto/tav-crypt-aes.h"
#include "portable/crypto/tav-encode.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "qztp/qz-mediator-conn.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-grants.h"
#include "testsupport/mediator-standin.h"

namespace {

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

// Copies by length, so a zero byte inside the text doesn't cut it short.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// An unusual text, so that finding it in a log line can only mean that the secret itself was
// logged.
constexpr char kSecret[] = "s3cret-XYZ-77";

// A grant from anna to bob. The name is the folder as bob sees it and the key of the resulting
// map; the path is the folder on anna's side, and an empty one makes the grant unusable.
QmUserFolderGrant Grant(const char* pszName, const char* pszPath, int64_t nQuota, bool bReadOnly) {
  QmUserFolderGrant g;
  g.m_sFrUserIdA = "anna";
  g.m_sFrCompIdA = "annamac";
  g.m_sFrFolderA = pszPath;
  g.m_sToUserIdA = "bob";
  g.m_sToServerA = "annasmac";
  g.m_sToFolderA = pszName;
  g.m_nQuota = nQuota;
  g.m_bReadOnly = bReadOnly;
  return g;
}

// Keeps every log line handed to it.
class CLogLines : public ICopyCallbacks {
 public:
  // Transactions on several threads share this log in the concurrency test, so the list is changed
  // under the lock.
  void cbLog(eLogLevel, const CStr& sText, void*) override {
    std::lock_guard<std::mutex> hold(m_lock);
    lines.push_back(S(sText));
  }
  // Accepts every level, so a secret logged at the most detailed one would be caught as well.
  bool cbShouldLog(eLogLevel) override { return true; }
  bool Has(const std::string& s) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const std::string& l : lines) {
      if (l.find(s) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex m_lock;
  // The tests also read this directly, without the lock; they do so after the calls that log have
  // returned.
  std::vector<std::string> lines;
};

// Runs the real fetch against a local mediator. The ticket tk1 belongs to bob on the computer
// bobvirt, and the account under test is anna's.
class FolderGrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_grants.AddServerUser("anna", "pw-anna");
    CStandinTicket t;
    t.sTicketKey = "tk1";
    t.sClientUser = "bob";
    t.sVirtComp = "bobvirt";
    t.sSecret = kSecret;
    // Four grants that should leave two entries: "NoUrl" has no folder, and the two called "Docs"
    // share one name, of which the later wins.
    t.grants = {Grant("Photos", "/home/anna/Photos", 1000, true),
                Grant("Docs", "/home/anna/Docs-old", 0, false),
                Grant("NoUrl", "", 0, false),  // dropped: no folder
                Grant("Docs", "/home/anna/Docs", 0, false)};
    m_grants.AddTicket(t);
    AttachMediatorGrantRoutes(m_med, m_grants);
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr));
    m_acct.UserID = "anna";
    m_acct.ComputerId = "annamac";
    m_acct.SetPwd("pw-anna");
    m_nOldLevel = g_nLogLevel;
    // Raised so that detailed lines reach the log and can be searched; TearDown puts the old level
    // back.
    g_nLogLevel = 8;
  }
  // The product's mediator, the log level and the storage flag are global to the process, so they
  // are restored here or they would leak into the next test.
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    g_nLogLevel = m_nOldLevel;
    g_server.OfficialStorage = false;
  }

  // The secret, the client's address and the map land in members of the fixture, so a second fetch
  // in the same test writes to the same ones.
  bool Fetch(const char* pszTicket, TavTermErr& err, CStr& sErr) {
    return QzGetServerSharedFolder(m_acct, "bobvirt", "bob", pszTicket, m_sSecret, m_sClientIp,
                                   m_map, &m_log, err, sErr);
  }
  // With bSameUser the client is "anna", the user of the account itself; otherwise it is "bob".
  // The ticket key is tk1 in both cases.
  bool Refresh(QmServerFolderGrants& rec, bool bSameUser, TavUserIdPasswd& secret, bool& bReply,
               TavTermErr& err, CStr& sErr) {
    return QzRefreshFolderGrants(rec, m_acct, bSameUser, "bobvirt", bSameUser ? "anna" : "bob",
                                 "tk1", &m_log, secret, bReply, err, sErr);
  }

  CStandinCerts m_certs;
  CMediatorStandin m_med;
  // Built from m_med, so it must stay declared after it.
  CMediatorGrantRoutes m_grants{m_med};
  QzServAccount m_acct;
  CStr m_sSecret, m_sClientIp;
  QzHomeConnTargetMap m_map;
  CLogLines m_log;
  int m_nOldLevel = 0;
};

TEST_F(FolderGrantsTest, FetchOpensTheTicketAndMapsTheGrants) {
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Fetch("tk1", err, sErr)) << S(sErr);
  EXPECT_EQ(S(m_sSecret), kSecret);
  EXPECT_EQ(S(m_sClientIp), "203.0.113.50");
  ASSERT_EQ(m_map.GetCount(), 2u) << "the grant without a folder is dropped";
  QzHomeConnTarget photos, docs;
  ASSERT_TRUE(m_map.Lookup("Photos", photos));
  ASSERT_TRUE(m_map.Lookup("Docs", docs));
  // The quota key is made of the receiving side of the grant: user, server and folder name, here
  // bob/annasmac/Photos.
  EXPECT_EQ(S(photos.StrA()),
            "FolderName=Photos DisplayName=Photos TargetUrl=/home/anna/Photos FrUserId=anna "
            "QuotaStorageKey=bob/annasmac/Photos QuotaBytes=1000 ReadOnly=1 RootAbilities=0");
  EXPECT_EQ(S(docs.TargetUrl), "/home/anna/Docs") << "the later grant of a name wins";

  const std::vector<CStandinSeen> seen = m_med.Seen();
  ASSERT_FALSE(seen.empty());
  // The latest request is the one the fetch just made.
  const CStandinSeen& req = seen.back();
  EXPECT_EQ(req.sMethod, "POST");
  EXPECT_EQ(req.sPath, "/server-get-grants");
  // The two computer names differ on purpose: "to-comp-virt" is the client's bobvirt,
  // "to-comp-real" the computer id of the account that asks.
  const std::vector<std::pair<std::string, std::string>> want = {{"verb", "POST"},
                                                                 {"user", "anna"},
                                                                 {"fr-computer", "annamac"},
                                                                 {"to-user-virt", "bob"},
                                                                 {"to-comp-virt", "bobvirt"},
                                                                 {"to-comp-real", "annamac"},
                                                                 {"ticket-key", "tk1"},
                                                                 {"x-browser", "1"}};
  for (const auto& [sName, sValue] : want) {
    auto it = req.headers.find(sName);
    ASSERT_NE(it, req.headers.end()) << sName;
    EXPECT_EQ(it->second, sValue) << sName;
  }
  // The opened ticket holds the secret in clear text, so each line logged on the way is searched
  // for it.
  for (const std::string& l : m_log.lines) {
    EXPECT_EQ(l.find(kSecret), std::string::npos) << "secret in a log line: " << l;
  }
  EXPECT_TRUE(m_log.Has("Added Grant: Photos -> FolderName=Photos"));
}

TEST_F(FolderGrantsTest, RepliesThatAreNotAGoodAnswerFail) {
  CStr sWrongSeal, sE;
  TavTermErr e;
  // Seals the right secret under a wrong key. The result is valid Base64, so that row gets past
  // the decoding and fails at the decryption.
  ASSERT_TRUE(TavEncryptAesRepeatable(kSecret, "not-the-key", sWrongSeal, e, sE));
  // Each row spoils one part of an otherwise good reply. The expected codes differ: Refused when
  // the mediator gives a reason, the server error when the reply isn't a proper mediator answer,
  // and Failure when the ticket can't be opened.
  struct Case {
    const char* pszLabel;
    std::function<void(CMediatorGrantRoutes&)> prepare;
    const char* pszTicket;
    TavErrType eErr;
    std::string sText;  // the start of the error text
  } cases[] = {
      {"refused with reason", [](auto& g) { g.FailNext(403, "ticket revoked", 2); }, "tk1",
       TavTErr_Refused, "server: ticket revoked"},
      {"unknown ticket key", [](auto&) {}, "tk-unknown", TavTErr_Refused,
       "server: no such ticket: tk-unknown"},
      {"bad med-tag", [](auto& g) { g.m_sMedTag = "SOMEONE-ELSE"; }, "tk1", kQzErrServer,
       "Not Mediator Response: "},
      {"no med-tag", [](auto& g) { g.m_sMedTag.clear(); }, "tk1", kQzErrServer,
       "Not Mediator Response: "},
      {"status 304", [](auto& g) { g.m_nStatus = 304; }, "tk1", kQzErrServer,
       "Mediator answered 304"},
      {"no ticket", [](auto& g) { g.m_bOmitTicket = true; }, "tk1", TavTErr_Failure,
       "No ticket-encr received from Mediator"},
      {"ticket not Base64", [](auto& g) { g.m_sRawTicket = "!!!!"; }, "tk1", TavTErr_Failure,
       "Cannot decode ticket: !!!!"},
      {"sealed for another key",
       [&](auto& g) { g.m_sRawTicket = S(TavBase64Encode(sWrongSeal, false)); }, "tk1",
       TavTErr_Failure, "TavDecryptAes: bad decryption password or options"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    m_grants.m_sMedTag = "ZEMO-Med-TAG";
    m_grants.m_nStatus = 200;
    m_grants.m_bOmitTicket = false;
    m_grants.m_sRawTicket.clear();
    c.prepare(m_grants);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(Fetch(c.pszTicket, err, sErr));
    EXPECT_EQ(err, c.eErr) << S(sErr);
    // Only the start is compared, as some messages go on with further detail.
    EXPECT_EQ(S(sErr).substr(0, c.sText.size()), c.sText);
  }
}

// The same empty list is fetched twice, and only the storage flag changes between the two, so the
// flag alone decides whether it is an error.
TEST_F(FolderGrantsTest, StorageServerRefusesAnEmptyGrantList) {
  CStandinTicket t;
  t.sTicketKey = "tk-empty";
  t.sClientUser = "bob";
  t.sVirtComp = "bobvirt";
  t.sSecret = kSecret;
  m_grants.AddTicket(t);
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_TRUE(Fetch("tk-empty", err, sErr)) << "elsewhere an empty list is no grants";
  EXPECT_TRUE(m_map.IsEmpty());
  g_server.OfficialStorage = true;
  EXPECT_FALSE(Fetch("tk-empty", err, sErr));
  EXPECT_EQ(S(sErr), "No folder grants for user: bob");
}

TEST_F(FolderGrantsTest, RecordFetchesOncePerFiveMinutes) {
  QmServerFolderGrants rec;
  TavUserIdPasswd secret;
  // Starts as true, the opposite of what a remembered failure reports, so nothing in this test
  // depends on its first value.
  bool bReply = true;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Refresh(rec, false, secret, bReply, err, sErr)) << S(sErr);
  EXPECT_EQ(m_grants.Answered(), 1);
  // The credentials that the client is checked against use the ticket key as the user name, not
  // "bob".
  EXPECT_EQ(S(secret.UserId), "tk1");
  EXPECT_EQ(S(secret.Password), kSecret);
  EXPECT_TRUE(rec.GrantsValid);
  EXPECT_EQ(rec.Grants.GetCount(), 2u);
  EXPECT_TRUE(m_log.Has("Set Shared Secret: userid=tk1"));

  // Set by hand as a marker: it survives as long as the record answers from its cache, and a new
  // fetch clears it.
  rec.HomeStuffed = true;
  ASSERT_TRUE(Refresh(rec, false, secret, bReply, err, sErr));
  EXPECT_EQ(m_grants.Answered(), 1) << "within five minutes the record answers";
  EXPECT_TRUE(rec.HomeStuffed);
  EXPECT_EQ(S(secret.Password), kSecret);

  // Moves the time of the fetch back by 300 seconds instead of waiting. An age of exactly five
  // minutes already counts as old.
  rec.GrantsTime -= 5 * 60;
  ASSERT_TRUE(Refresh(rec, false, secret, bReply, err, sErr));
  EXPECT_EQ(m_grants.Answered(), 2) << "five minutes old: fetched again";
  EXPECT_FALSE(rec.HomeStuffed) << "new grants need new targets";

  // An hour ahead gives an age of -3600 seconds, which a plain test for "less than five minutes"
  // would take as fresh for over an hour.
  rec.GrantsTime = CTime::GetCurrentTime().GetTime() + 3600;
  ASSERT_TRUE(Refresh(rec, false, secret, bReply, err, sErr));
  EXPECT_EQ(m_grants.Answered(), 3) << "a time after now (clock set back) counts as old";
  for (const std::string& l : m_log.lines) {
    EXPECT_EQ(l.find(kSecret), std::string::npos) << "secret in a log line: " << l;
  }
}

// A failure is cached like a success, so a client that keeps trying with a revoked ticket doesn't
// cause a request each time.
TEST_F(FolderGrantsTest, FailureIsRememberedForFiveMinutes) {
  QmServerFolderGrants rec;
  TavUserIdPasswd secret;
  bool bReply = false;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  m_grants.FailNext(403, "ticket revoked", 2);
  EXPECT_FALSE(Refresh(rec, false, secret, bReply, err, sErr));
  EXPECT_TRUE(bReply) << "the failed fetch is answered with an error reply";
  EXPECT_EQ(S(sErr), "QzGetServerSharedFolder: server: ticket revoked");
  EXPECT_EQ(m_grants.Answered(), 1);

  // Cleared so that the error checked below has to come from the record and can't be left over
  // from the first call.
  err = TavTErr_None;
  sErr.Empty();
  EXPECT_FALSE(Refresh(rec, false, secret, bReply, err, sErr));
  EXPECT_FALSE(bReply) << "a remembered failure ends without a reply";
  EXPECT_EQ(err, TavTErr_Refused);
  EXPECT_EQ(S(sErr), "QzGetServerSharedFolder: server: ticket revoked");
  EXPECT_EQ(m_grants.Answered(), 1) << "no request to the mediator";
  EXPECT_TRUE(secret.Password.IsEmpty());

  rec.GrantsTime = 0;  // a rejected authentication resets it
  ASSERT_TRUE(Refresh(rec, false, secret, bReply, err, sErr)) << S(sErr);
  EXPECT_EQ(m_grants.Answered(), 2);
  EXPECT_EQ(S(secret.Password), kSecret);
}

TEST_F(FolderGrantsTest, SameUserIsNotSentToTheMediator) {
  QmServerFolderGrants rec;
  TavUserIdPasswd secret;
  bool bReply = false;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  // Marks the record as already in use, to see whether the call renews it although nothing is
  // fetched.
  rec.HomeStuffed = true;
  ASSERT_TRUE(Refresh(rec, true, secret, bReply, err, sErr));
  EXPECT_EQ(m_grants.Answered(), 0);
  EXPECT_EQ(S(rec.TicketKey), "tk1");
  EXPECT_FALSE(rec.HomeStuffed) << "an old record is renewed";
  // The time is stamped even without a fetch, so the record has an age like any other.
  EXPECT_NE(rec.GrantsTime, 0);
  EXPECT_TRUE(secret.Password.IsEmpty()) << "the same user signs in with its own password";
}

TEST_F(FolderGrantsTest, ConcurrentTransactionsOfOneKeyShareOneFetch) {
  QmServerFolderGrants rec;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes to its own element and the vector never
  // moves under them.
  std::vector<std::string> secrets(4);
  for (size_t i = 0; i < secrets.size(); ++i) {
    threads.emplace_back([&, i] {
      TavUserIdPasswd secret;
      bool bReply = false;
      TavTermErr err = TavTErr_None;
      CStr sErr;
      // A call that fails leaves its element empty, and the comparison at the end then reports it.
      if (Refresh(rec, false, secret, bReply, err, sErr)) secrets[i] = S(secret.Password);
    });
  }
  // All threads must be done before the count and the secrets are read.
  for (std::thread& t : threads) t.join();
  // Four calls on one empty record, one request: the others get the result of the first, and the
  // last loop checks that each received the secret too.
  EXPECT_EQ(m_grants.Answered(), 1);
  for (const std::string& s : secrets) EXPECT_EQ(s, kSecret);
}

}  // namespace

// main-server-e2e-test.cpp: the file server end to end over TLS on
// loopback: our QZTP client connects as a server user and runs the file
// verbs; two users see only their own folders; curl with Digest posts raw
// transactions, so the wire form is checked by a peer that is not ours;
// resent sequence numbers get their stored reply and run once; the
// router's own routes.
#include <gtest/gtest.h>

#include "fileserver/tests/main-server-test-util.h"

namespace zemo::test {
namespace {

using Headers = std::map<std::string, std::string>;

// The steps build on each other: a folder is made, a file in it written, read, moved and deleted,
// and results are checked on disk where they show there. The paths sent are those of the view,
// where "/alice" is the user's home folder.
TEST_F(FileServerE2E, OurClientConnectsAndRunsTheFileVerbs) {
  CQztpClient c;
  ASSERT_TRUE(c.Open(m_nPort, "alice", "alice-pw"));
  CQztpResult r = c.Call("Connect", "/");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_NE(r.Header("g-server-info"), "");
  EXPECT_NE(r.sBody.find("#20="), std::string::npos) << r.sBody;

  r = c.Call("ListDir", "");  // the top of the home view
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_NE(r.sBody.find("alice"), std::string::npos) << r.sBody;
  ASSERT_TRUE(c.Call("MakeFolder", "/alice/docs").bOk);
  // The "dix" value ties the open, the write and the close together. The later read uses another
  // value, and so an opening of its own.
  ASSERT_TRUE(c.Call("OpenFile", "/alice/docs/a.txt", {{"dix", "1"}, {"rws-mode", "66"}}).bOk);
  r = c.Call("WriteBuf", "/alice/docs/a.txt", {{"dix", "1"}}, "hello world");
  ASSERT_TRUE(r.bOk) << r.sErr;
  ASSERT_TRUE(c.Call("CloseFile", "/alice/docs/a.txt", {{"dix", "1"}}).bOk);
  // Read straight from the disk and after the close, so the result does not depend on the server's
  // own read path.
  EXPECT_EQ(ReadFile(m_dir.File("alice/docs/a.txt")), "hello world");

  ASSERT_TRUE(c.Call("OpenFile", "/alice/docs/a.txt", {{"dix", "2"}, {"rws-mode", "0"}}).bOk);
  // Five of the eleven bytes are asked for, so the reply must end after "hello" and not run on to
  // the end of the file.
  r = c.Call("ReadBuf", "/alice/docs/a.txt", {{"dix", "2"}, {"length", "5"}});
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(r.sBody, "hello");
  ASSERT_TRUE(c.Call("CloseFile", "/alice/docs/a.txt", {{"dix", "2"}}).bOk);
  r = c.Call("GetInfo", "/alice/docs/a.txt");
  ASSERT_TRUE(r.bOk) << r.sErr;

  // "dest" is a path of the view like the source, not a path on disk.
  r = c.Call("MoveFile", "/alice/docs/a.txt", {{"dest", "/alice/docs/b.txt"}});
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_TRUE(Exists(m_dir.File("alice/docs/b.txt")));
  EXPECT_FALSE(Exists(m_dir.File("alice/docs/a.txt")));
  ASSERT_TRUE(c.Call("DeleteFile", "/alice/docs/b.txt").bOk);
  EXPECT_FALSE(Exists(m_dir.File("alice/docs/b.txt")));
  r = c.Call("ListDir", "/alice/docs");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(r.sBody.find("b.txt"), std::string::npos) << r.sBody;
}

// Both connections are open at the same time, so each listing also shows that the server keeps the
// views of two live sessions apart.
TEST_F(FileServerE2E, TwoUsersSeeOnlyTheirOwnFolders) {
  CQztpClient a, b;
  OpenConnected(a, "alice");
  OpenConnected(b, "bob");
  CQztpResult ra = a.Call("ListDir", ""), rb = b.Call("ListDir", "");
  ASSERT_TRUE(ra.bOk && rb.bOk) << ra.sErr << rb.sErr;
  EXPECT_NE(ra.sBody.find("alice"), std::string::npos);
  EXPECT_EQ(ra.sBody.find("bob"), std::string::npos) << ra.sBody;
  EXPECT_NE(rb.sBody.find("bob"), std::string::npos);
  EXPECT_EQ(rb.sBody.find("alice"), std::string::npos) << rb.sBody;
  // The same path is asked for by both users. Bob's success shows that the file is there, so
  // alice's refusal is due to her view and not to a missing file.
  EXPECT_FALSE(a.Call("GetInfo", "/bob/secret.txt").bOk);
  EXPECT_TRUE(b.Call("GetInfo", "/bob/secret.txt").bOk);
}

TEST_F(FileServerE2E, WrongPasswordIsRefused) {
  CQztpClient c;
  // Opening succeeds even with a wrong password; the refusal comes with the first call.
  ASSERT_TRUE(c.Open(m_nPort, "alice", "not-the-password"));
  CQztpResult r = c.Call("Connect", "/");
  EXPECT_FALSE(r.bOk);
  EXPECT_TRUE(r.nStatus == 401 || r.nStatus == 403) << r.nStatus << " " << r.sErr;
}

// A connection that logged in keeps working only while its user's stored
// password is the one it logs in with: a changed password or a removed user
// is refused at the next request on the same connection, a password stored
// anew unchanged is not.
TEST_F(FileServerE2E, StoredPasswordChangesReachTheNextRequest) {
  const struct {
    const char* pszLabel;
    const char* pszNewPwd;  // null: the user is removed
    bool bServed;
  } cases[] = {{"password changed", "alice-new-pw", false},
               {"user removed", nullptr, false},
               {"same password stored anew", "alice-pw", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CQztpClient client;
    OpenConnected(client, "alice");
    // One request is served before the change, so the connection is known to be logged in and
    // working when the stored password changes.
    ASSERT_TRUE(client.Call("GetInfo", "/alice").bOk);
    CStr sErr;
    if (c.pszNewPwd == nullptr) {
      ASSERT_TRUE(g_server.DeleteUser("alice", sErr)) << S(sErr);
    } else {
      // A copy is changed, so m_accounts keeps the original password for the restoring step at the
      // end of the round.
      QzServAccount a = m_accounts["alice"];
      a.SetPwd(c.pszNewPwd);
      UpdateUser(a);
    }
    CQztpResult r = client.Call("GetInfo", "/alice");
    EXPECT_EQ(r.bOk, c.bServed) << r.nStatus << " " << r.sErr;
    if (!c.bServed) {
      EXPECT_TRUE(r.nStatus == 401 || r.nStatus == 403 || r.nStatus == 500)
          << r.nStatus << " " << r.sErr;
    }
    // Puts alice back for the next case, which logs in with the original password. A removed user
    // has to be added again, while a changed one is updated.
    if (c.pszNewPwd == nullptr) {
      QzServAccount a = m_accounts["alice"];
      ASSERT_TRUE(g_server.AddUser(a, sErr)) << S(sErr);
    } else {
      UpdateUser(m_accounts["alice"]);
    }
  }
}

class CurlWire : public FileServerE2E {
 protected:
  // One raw transaction of the session "S-curl" with sequence number
  // `nSeq`, as alice, with Digest.
  CCurlResult Txn(const std::string& sVerb, const std::string& sUri, int nSeq,
                  const Headers& extra = {}, const std::string& sBody = "",
                  const std::string& sUserPwd = "alice:alice-pw") {
    // The verb goes into the URL and the path it works on into the "uri" header. The session name
    // is fixed, so within a test the sequence number alone tells a new transaction from a resent
    // one.
    std::vector<std::string> args = {"--digest",
                                     "-u",
                                     sUserPwd,
                                     "-H",
                                     "user: alice",
                                     "-H",
                                     "uri: " + sUri,
                                     "-H",
                                     "x-tav-session: S-curl",
                                     "-H",
                                     "x-tav-seqno: " + std::to_string(nSeq)};
    for (const auto& [k, v] : extra) args.insert(args.end(), {"-H", k + ": " + v});
    // The body goes through a file and --data-binary, which sends the bytes as they are; curl's
    // plain -d would strip line breaks from a file. An empty body still makes the request a POST.
    WriteFile(m_dir.File("req"), sBody);
    args.insert(args.end(), {"--data-binary", "@" + m_dir.File("req"), Url("/" + sVerb)});
    return Curl(args);
  }
};

// The transactions are numbered 1, 2 and 3 in one session, starting with Connect. The reply
// repeats the number, which lets a client match it to its request.
TEST_F(CurlWire, RawTransactionsWithDigestAndTheirReplies) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  CCurlResult r = Txn("Connect", "/", 1);
  ASSERT_EQ(r.nStatus, 200) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("x-tav-seqno: 1")) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("WWW-Authenticate: Digest realm=\"Zemo Server\"")) << r.sHead;
  EXPECT_NE(r.sBody.find("#59="), std::string::npos) << r.sBody;

  r = Txn("OpenFile", "/alice/c.txt", 2, {{"dix", "3"}, {"rws-mode", "66"}});
  ASSERT_EQ(r.nStatus, 200) << r.sHead;
  r = Txn("CloseFile", "/alice/c.txt", 3, {{"dix", "3"}});
  ASSERT_EQ(r.nStatus, 200) << r.sHead;
  EXPECT_TRUE(Exists(m_dir.File("alice/c.txt")));
}

// curl's Digest login sends a POST body only after the challenge (the
// first request goes without it), which a body checksum does not survive;
// the bodies are therefore sent to a server that asks for no login.
TEST_F(CurlWire, BodiesAreCheckedAgainstTheirChecksum) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  {
    // The settings are shared with the running server, so they are changed under its lock. The
    // block ends before the first request, so the lock is not held while curl waits for an answer.
    QzCritSecLock lock(g_server.Lock(), "test");
    g_server.Settings.m_bRequestAuthentication = false;
  }
  auto Plain = [&](const char* pszVerb, int nSeq, const Headers& h, const std::string& sBody) {
    // The first transaction is the Connect and goes to "/"; every later number works on the one
    // test file.
    const std::string sUri = nSeq == 1 ? "/" : "/alice/c.txt";
    std::vector<std::string> args = {"-H", "user: alice",
                                     "-H", "uri: " + sUri,
                                     "-H", "x-tav-session: S-plain",
                                     "-H", "x-tav-seqno: " + std::to_string(nSeq)};
    for (const auto& [k, v] : h) args.insert(args.end(), {"-H", k + ": " + v});
    WriteFile(m_dir.File("req"), sBody);
    args.insert(args.end(),
                {"--data-binary", "@" + m_dir.File("req"), Url(std::string("/") + pszVerb)});
    return Curl(args);
  };
  EXPECT_EQ(Plain("Connect", 1, {}, "").nStatus, 200);
  EXPECT_EQ(Plain("OpenFile", 2, {{"dix", "3"}, {"rws-mode", "66"}}, "").nStatus, 200);
  // "x-tav-content-crc32": the decimal CRC-32 of "written by curl".
  CCurlResult r =
      Plain("WriteBuf", 3, {{"dix", "3"}, {"x-tav-content-crc32", "673642289"}}, "written by curl");
  EXPECT_EQ(r.nStatus, 200) << r.sHead;
  // The checksum does not belong to this body, so the write must be refused.
  r = Plain("WriteBuf", 4, {{"dix", "3"}, {"x-tav-content-crc32", "12345"}}, "damaged in transit");
  EXPECT_NE(r.nStatus, 200) << r.sHead;
  // The refused write does not end the session or the opening: the next number is accepted and the
  // same "dix" can still be closed.
  EXPECT_EQ(Plain("CloseFile", 5, {{"dix", "3"}}, "").nStatus, 200);
  // Only the first body is in the file; nothing of the refused one reached the disk.
  EXPECT_EQ(ReadFile(m_dir.File("alice/c.txt")), "written by curl");
  {
    // The server object is global, so the login requirement is put back for the tests that follow.
    // The checks above are EXPECTs, which do not leave the test early and skip this step.
    QzCritSecLock lock(g_server.Lock(), "test");
    g_server.Settings.m_bRequestAuthentication = true;
  }
}

// Whether a transaction ran again cannot be told from the status, so the disk is made to show it.
// Number 3 deletes the file, the test writes it anew with "back", and number 3 is sent again: the
// reply is 200 and the file must still be there.
TEST_F(CurlWire, ResentSequenceNumbersGetTheStoredReplyAndRunOnce) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_EQ(Txn("Connect", "/", 1).nStatus, 200);
  ASSERT_EQ(Txn("MakeFolder", "/alice/once", 2).nStatus, 200);
  WriteFile(m_dir.File("alice/gone.txt"), "x");
  ASSERT_EQ(Txn("DeleteFile", "/alice/gone.txt", 3).nStatus, 200);
  // The folder made again by someone else: a second run would fail.
  WriteFile(m_dir.File("alice/gone.txt"), "back");
  const struct {
    const char* pszLabel;
    const char* pszVerb;
    const char* pszUri;
    int nSeq;
  } cases[] = {
      {"the last one again", "DeleteFile", "/alice/gone.txt", 3},
      {"an older one still stored", "MakeFolder", "/alice/once", 2},
  };
  for (const auto& c : cases) {
    // Verb, path, session and number are those of the first sending. Number 2 is no longer the
    // latest by then, so more than the last reply has to be kept.
    CCurlResult r = Txn(c.pszVerb, c.pszUri, c.nSeq);
    EXPECT_EQ(r.nStatus, 200) << c.pszLabel << "\n" << r.sHead;
    EXPECT_TRUE(r.HasHeaderLine("x-tav-seqno: " + std::to_string(c.nSeq))) << c.pszLabel;
  }
  EXPECT_EQ(ReadFile(m_dir.File("alice/gone.txt")), "back");  // deleted once only
}

// The Basic case uses the right password, so it is the scheme that is refused. The last case is a
// valid login of bob with a "user" header naming alice: the login and the user named in the
// request must agree.
TEST_F(CurlWire, LoginsAreDigestOnly) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  const struct {
    const char* pszLabel;
    std::vector<std::string> args;
  } cases[] = {
      {"no credentials", {}},
      {"wrong password", {"--digest", "-u", "alice:wrong"}},
      {"Basic", {"--basic", "-u", "alice:alice-pw"}},
      {"another user's password", {"--digest", "-u", "bob:bob-pw"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The empty -d makes curl send a POST without a body. The "user" header names alice in each
    // case, whatever the login says.
    args.insert(args.end(), {"-H", "user: alice", "-H", "uri: /", "-H", "x-tav-session: S-login",
                             "-H", "x-tav-seqno: 1", "-d", "", Url("/Connect")});
    CCurlResult r = Curl(args);
    EXPECT_TRUE(r.nStatus == 401 || r.nStatus == 403) << c.pszLabel << "\n" << r.sHead;
  }
}

// "%0D%0A" in the path stands for a carriage return and a line feed. The parent folder was never
// made, so the call fails and the path comes back in the reason text; there each of the two
// characters has become "_", giving "x__Injected" on one line and no header of its own.
TEST_F(CurlWire, ReasonTextsCarryNoLineBreaks) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_EQ(Txn("Connect", "/", 1).nStatus, 200);
  CCurlResult r = Txn("MakeFolder", "/alice/missing/x%0D%0AInjected:%201", 2);
  EXPECT_EQ(r.nStatus, 500) << r.sHead;
  EXPECT_FALSE(r.HasHeaderLine("\nInjected")) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("x__Injected")) << r.sHead;
}

// None of these requests carries a login. The diagnostic path differs from the configured token by
// one added character and must look like an unknown page, while a verb without a session id is an
// error of the request and gets 500.
TEST_F(CurlWire, RouterAnswersItsOwnRoutes) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  const std::string sToken = "Tk3xQ9mLrV2pWs7Z";
  CRouterSettingsScope settings(sToken, false);
  const struct {
    const char* pszLabel;
    std::vector<std::string> args;
    int nStatus;
  } cases[] = {
      {"liveness", {Url("/")}, 200},
      {"time", {Url("/z_TIME_checker?x=1")}, 200},
      {"PING as a POST", {"-d", "", Url("/PING")}, 200},
      {"storage route from a non-mediator", {"-d", "", Url("/MedDiskUsage?x")}, 500},
      {"diagnostic path, other token", {Url("/crash-" + sToken + "x")}, 404},
      {"no session id", {"-d", "", Url("/ListDir")}, 500},
  };
  for (const auto& c : cases) {
    CCurlResult r = Curl(c.args);
    EXPECT_EQ(r.nStatus, c.nStatus) << c.pszLabel << "\n" << r.sHead;
  }
}

// curl connects over loopback, so that address is registered as a reverse proxy first; only then
// does the forwarded address count as the client's. The token in the path is the right one here,
// so the 404 is due to where the request comes from.
TEST_F(CurlWire, DiagnosticPathsAreNotFoundFromElsewhere) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  TAV::CTavArray<CStr> proxies;
  proxies.Add("127.0.0.1");
  TavHttpSetTrustedRevProxies(proxies);
  const std::string sToken = "Tk3xQ9mLrV2pWs7Z";
  CRouterSettingsScope settings(sToken, false);
  for (const char* pszPath : {"/crash-", "/assert-"}) {
    CCurlResult r = Curl({"-H", "x-forwarded-for: 203.0.113.5", Url(pszPath + sToken)});
    EXPECT_EQ(r.nStatus, 404) << pszPath << "\n" << r.sHead;
  }
}

// The login is correct and the sequence number is a first one, but no Connect was sent. For a
// client from elsewhere the server does not create the session on its own; it answers with a
// status of its own and the session's name, which tells the client to connect again.
TEST_F(CurlWire, AFreshSessionFromElsewhereMustConnectFirst) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  TAV::CTavArray<CStr> proxies;
  proxies.Add("127.0.0.1");
  TavHttpSetTrustedRevProxies(proxies);
  CCurlResult r = Txn("ListDir", "/", 1, {{"x-forwarded-for", "203.0.113.5"}});
  EXPECT_EQ(r.nStatus, 505) << r.sHead;
  EXPECT_TRUE(r.HasHeaderLine("SessionDoesNotExist: S-curl")) << r.sHead;
}

}  // namespace
}  // namespace zemo::test

// ssh-login-test.cpp: logging in to OpenSSH's sshd with each key type and
// each method, right and wrong, and the host-key checks.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "ssh/ssh-known-hosts.h"
#include "ssh/tests/ssh-fixture.h"
#include "testsupport/peer-process.h"

namespace zemo::test {
namespace {

// Logs in to a real sshd with right and wrong credentials and checks the outcome, the error kind
// and what the user was asked. The login tests share the suite's server, while `SshHostKeyTest`
// starts one per test because a test may replace its host keys. Callbacks in the options play the
// user and record the questions. Every connection uses a new `SSHTransportImpl`, so what one
// attempt learned about the host key reaches the next through the known-hosts file. The last test
// works on such a file directly, without a server.
class SshLoginTest : public SshSuite {};

TEST_F(SshLoginTest, EachKeyTypeAndMethodRightAndWrong) {
  struct Case {
    const char* pszLabel;
    const char* pszKey;         // user key kind, or null
    const char* pszPassphrase;  // of the key
    const char* pszPassword;
    bool bOk;
  } cases[] = {
      {"ed25519 key", "ed25519", "", "", true},
      {"ecdsa key", "ecdsa", "", "", true},
      {"rsa key", "rsa", "", "", true},
      {"encrypted key, right passphrase", "ed25519-passphrase", CSshdPeer::KeyPassphrase(), "",
       true},
      {"encrypted key, no passphrase", "ed25519-passphrase", "", "", false},
      {"encrypted key, wrong passphrase", "ed25519-passphrase", "wrong", "", false},
      {"key the server does not know", "stranger", "", "", false},
      {"password", nullptr, "", CSshdPeer::Password(), true},
      {"wrong password", nullptr, "", "not-the-password", false},
      {"refused key, then the password", "stranger", "", CSshdPeer::Password(), true},
  };
  // The rows share this test's known-hosts file, so the host key is new to the first row and
  // recorded for the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavSSHConnectionOptions o = Options();
    // Without a key `m_sKeyData` stays empty and the row tests the password alone. A row with both
    // expects the login to go on to the password after the key was refused.
    if (c.pszKey != nullptr) o.m_sKeyData = KeyData(c.pszKey);
    o.m_sPassphrase = c.pszPassphrase;
    o.m_sPassword = c.pszPassword;
    SSHTransportImpl t;
    TavTermErr err;
    SshStr sErr;
    if (c.bOk) {
      ASSERT_TRUE(t.Connect("127.0.0.1", s_pPeer->Port(), o, nullptr, err, sErr)) << SS(sErr);
      EXPECT_TRUE(t.IsConnected());
      EXPECT_NE(SS(t.GetServerIdString()).find("OpenSSH"), std::string::npos);
    } else {
      EXPECT_FALSE(t.Connect("127.0.0.1", s_pPeer->Port(), o, nullptr, err, sErr));
      // An unreadable key, an unknown key and a wrong password all have to give this same kind, as
      // distinct from a network or host-key error.
      EXPECT_EQ(err, TavTErr_Refused) << SS(sErr);
      EXPECT_FALSE(t.IsConnected());
    }
  }
}

TEST_F(SshLoginTest, KeyboardInteractiveAsksThroughTheCallbacks) {
  for (bool bRight : {true, false}) {
    SCOPED_TRACE(bRight ? "right answer" : "wrong answer");
    // These options hold neither key nor password, so the server's own prompts have to be answered
    // through the callbacks.
    TavSSHConnectionOptions o = Options();
    std::vector<std::pair<std::string, bool>> prompts;
    o.m_pfnPrompt = [&](const SshStr& s, bool bEcho) { prompts.emplace_back(SS(s), bEcho); };
    o.m_pfnAnswer = [&](SshStr& s) {
      // A server that asks again after a wrong answer gets the same wrong answer, so the attempt
      // ends in a refusal and not in a stop.
      s = bRight ? CSshdPeer::Password() : "wrong";
      return true;
    };
    SSHTransportImpl t;
    bool bOk = t.Connect("127.0.0.1", s_pPeer->Port(), o, nullptr, m_err, m_sErr);
    EXPECT_EQ(bOk, bRight) << SS(m_sErr);
    if (!bRight) {
      EXPECT_EQ(m_err, TavTErr_Refused);
    }
    // Has to be an `ASSERT`: the lines below index the first prompt.
    ASSERT_FALSE(prompts.empty());
    // The first letter is left out so that "Password" and "password" both match.
    EXPECT_NE(prompts[0].first.find("assword"), std::string::npos) << prompts[0].first;
    EXPECT_FALSE(prompts[0].second) << "a password prompt is not echoed";
    if (bRight) {
      // `Connect` takes the options by reference and writes the typed password back into them.
      EXPECT_EQ(SS(o.m_sPassword), CSshdPeer::Password()) << "kept for the caller";
    }
  }
}

TEST_F(SshLoginTest, NoAnswerIsAStopAndAMissingUserIsAsked) {
  TavSSHConnectionOptions o = Options();
  // An empty user name makes `Connect` ask for it before anything that needs the server's prompts.
  o.m_sUser = "";
  std::vector<std::string> prompts;
  o.m_pfnPrompt = [&](const SshStr& s, bool) { prompts.push_back(SS(s)); };
  int nAnswers = 0;
  o.m_pfnAnswer = [&](SshStr& s) {
    // The first call answers the user name; from the second on, false means that the user gave no
    // answer.
    if (nAnswers++ == 0) {
      s = "root";
      return true;
    }
    return false;
  };
  SSHTransportImpl t;
  EXPECT_FALSE(t.Connect("127.0.0.1", s_pPeer->Port(), o, nullptr, m_err, m_sErr));
  // Declining to answer is a stop by the user and must not be reported as refused credentials.
  EXPECT_EQ(m_err, TavTErr_UserStop) << SS(m_sErr);
  ASSERT_GE(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], "login as: ");
  // The name typed is kept in the options even though the login did not finish.
  EXPECT_EQ(SS(o.m_sUser), "root");
}

// A log that keeps every line, to show that no secret reaches it.
class CRecordingCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const SshStr& s, void*) override { m_sAll += SS(s) + "\n"; }
  // Accepts every level, so that detailed lines are not filtered out before they can be searched.
  bool cbShouldLog(eLogLevel) override { return true; }
  std::string m_sAll;
};

TEST_F(SshLoginTest, SecretsNeverReachTheLogOrTheErrors) {
  CRecordingCallbacks cb;
  // One right and one wrong password, so that messages of both a successful and a refused login
  // are searched.
  for (const char* pszPw : {CSshdPeer::Password(), "wrong-secret-991"}) {
    TavSSHConnectionOptions o = Options();
    o.m_sPassword = pszPw;
    o.m_sPassphrase = "passphrase-secret-77";
    o.m_sKeyData = KeyData("ed25519-passphrase");
    SSHTransportImpl t;
    // The result is left unchecked on purpose: what counts here is the text that either outcome
    // leaves behind.
    t.Connect("127.0.0.1", s_pPeer->Port(), o, &cb, m_err, m_sErr);
    for (const char* pszSecret : {pszPw, "passphrase-secret-77"}) {
      EXPECT_EQ(cb.m_sAll.find(pszSecret), std::string::npos);
      EXPECT_EQ(SS(m_sErr).find(pszSecret), std::string::npos);
    }
  }
  // Shows that the log was really written; with an empty log the searches above would pass without
  // proving anything.
  EXPECT_NE(cb.m_sAll.find("connected"), std::string::npos) << cb.m_sAll;
}

TEST_F(SshLoginTest, UnreachableServerIsANetworkError) {
  TavSSHConnectionOptions o = Options();
  int fd = -1, nPort = 0;
  fd = ListenLoopback(1, nPort);
  // The number came from a socket that was just listening, so connecting to it should be refused
  // at once instead of running into the time-out.
  close(fd);  // nothing listens there now
  SSHTransportImpl t;
  EXPECT_FALSE(t.Connect("127.0.0.1", nPort, o, nullptr, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Network) << SS(m_sErr);
}

// Host keys: each case has a peer of its own, as the keys change.
class SshHostKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string sWhy = CSshdPeer::Unavailable();
    if (!sWhy.empty()) GTEST_SKIP() << sWhy;
    m_pPeer = std::make_unique<CSshdPeer>(m_peerDir.Path());
    ASSERT_TRUE(m_pPeer->Start(sWhy)) << sWhy;
  }
  struct CAsked {
    // Counts of the questions asked; the strings below hold the values of the latest one.
    int nNew = 0, nChanged = 0;
    std::string sType, sFp, sOldFp;
  };
  TavSSHConnectionOptions Options(CAsked& asked, bool bAnswer) {
    TavSSHConnectionOptions o;
    o.m_sUser = "root";
    o.m_sPassword = CSshdPeer::Password();
    o.m_sKnownHostsFile = m_dir.File("profile/.zemo/sshhostkeys.txt").c_str();
    // `asked` is captured by reference, so it has to outlive every connection made with these
    // options.
    o.m_pfnNewHostKey = [&asked, bAnswer](const SshStr&, int, const SshStr& sType,
                                          const SshStr& sFp) {
      asked.nNew++;
      asked.sType = SS(sType);
      asked.sFp = SS(sFp);
      return bAnswer;
    };
    o.m_pfnChangedHostKey = [&asked, bAnswer](const SshStr&, int, const SshStr&, const SshStr& sOld,
                                              const SshStr& sNew) {
      asked.nChanged++;
      asked.sOldFp = SS(sOld);
      asked.sFp = SS(sNew);
      return bAnswer;
    };
    return o;
  }
  bool Connect(TavSSHConnectionOptions& o) {
    // Local to the call, so each call makes a fresh connection and gives it up on return.
    SSHTransportImpl t;
    return t.Connect("127.0.0.1", m_pPeer->Port(), o, nullptr, m_err, m_sErr);
  }
  std::string Kind(const std::string& sType) {
    if (sType == "ssh-ed25519") return "ed25519";
    // A prefix match, because ECDSA type names also carry the curve, as in "ecdsa-sha2-nistp256".
    if (sType.rfind("ecdsa", 0) == 0) return "ecdsa";
    return "rsa";
  }

  // Declared before `m_pPeer` and so destroyed after it: the server's directory outlives the
  // server.
  CTempDir m_peerDir, m_dir;
  std::unique_ptr<CSshdPeer> m_pPeer;
  TavTermErr m_err;
  SshStr m_sErr;
};

TEST_F(SshHostKeyTest, FirstSightIsAskedWithTheFingerprint) {
  std::string sFile = m_dir.File("profile/.zemo/sshhostkeys.txt");
  CAsked asked;
  TavSSHConnectionOptions refuse = Options(asked, false);
  EXPECT_FALSE(Connect(refuse));
  EXPECT_EQ(m_err, TavTErr_TlsFailure) << SS(m_sErr);
  EXPECT_EQ(asked.nNew, 1);
  // Compared with the peer's own fingerprint for the type that was offered, so the user is shown
  // the real key.
  EXPECT_EQ(asked.sFp, m_pPeer->HostKeyFingerprint(Kind(asked.sType)));
  EXPECT_NE(SS(m_sErr).find(asked.sFp), std::string::npos) << "the refusal names the key";
  struct stat st;
  EXPECT_NE(stat(sFile.c_str(), &st), 0) << "a refused key is not recorded";

  TavSSHConnectionOptions quiet = Options(asked, true);
  // The callback would say yes here. The count staying at 1 shows that it was not called.
  quiet.m_bNonInteractive = true;
  EXPECT_FALSE(Connect(quiet)) << "nobody to ask: never added silently";
  EXPECT_EQ(asked.nNew, 1);

  CAsked asked2;
  TavSSHConnectionOptions accept = Options(asked2, true);
  ASSERT_TRUE(Connect(accept)) << SS(m_sErr);
  EXPECT_EQ(asked2.nNew, 1);
  ASSERT_EQ(stat(sFile.c_str(), &st), 0);
  // The new file must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string sLine = ReadWhole(sFile);
  // `rfind` with position 0 tests for a prefix. A port other than 22 is recorded as "[host]:port".
  EXPECT_EQ(
      sLine.rfind("[127.0.0.1]:" + std::to_string(m_pPeer->Port()) + " " + asked2.sType + " ", 0),
      0u)
      << sLine;

  CAsked asked3;
  TavSSHConnectionOptions again = Options(asked3, false);
  // With nobody to ask and a callback that would refuse, success can come only from the recorded
  // key.
  again.m_bNonInteractive = true;
  EXPECT_TRUE(Connect(again)) << SS(m_sErr);
  EXPECT_EQ(asked3.nNew + asked3.nChanged, 0) << "a known key is not asked about";
}

TEST_F(SshHostKeyTest, ChangedKeyIsRefusedUnlessAcceptedWithBothFingerprints) {
  std::string sFile = m_dir.File("profile/.zemo/sshhostkeys.txt");
  CAsked first;
  TavSSHConnectionOptions o = Options(first, true);
  ASSERT_TRUE(Connect(o)) << SS(m_sErr);
  std::string sOldFp = first.sFp;
  std::string sRecorded = ReadWhole(sFile);
  std::string sWhy;
  // The server keeps its address but gets other keys, so the recorded name now meets a key that
  // differs.
  ASSERT_TRUE(m_pPeer->NewHostKeys(sWhy)) << sWhy;

  CAsked noFlag;
  TavSSHConnectionOptions plain = Options(noFlag, true);
  EXPECT_FALSE(Connect(plain));
  EXPECT_EQ(m_err, TavTErr_TlsFailure);
  EXPECT_NE(SS(m_sErr).find("Host key mismatch"), std::string::npos) << SS(m_sErr);
  EXPECT_EQ(noFlag.nChanged, 0) << "without the flag the user is not even asked";

  CAsked no;
  TavSSHConnectionOptions refuse = Options(no, false);
  // The flag permits the question; it does not accept the key. The refusing callback still
  // decides.
  refuse.m_bAcceptChangedHostKey = true;
  EXPECT_FALSE(Connect(refuse));
  EXPECT_EQ(no.nChanged, 1);
  EXPECT_EQ(no.sOldFp, sOldFp);
  EXPECT_EQ(no.sFp, m_pPeer->HostKeyFingerprint(Kind(first.sType)));
  EXPECT_NE(no.sFp, sOldFp);
  EXPECT_EQ(ReadWhole(sFile), sRecorded) << "a refused change leaves the record";

  CAsked yes;
  TavSSHConnectionOptions accept = Options(yes, true);
  accept.m_bAcceptChangedHostKey = true;
  ASSERT_TRUE(Connect(accept)) << SS(m_sErr);
  EXPECT_EQ(yes.nChanged, 1);
  std::string sNow = ReadWhole(sFile);
  // One line break means one record: the new key replaced the old one instead of being added after
  // it.
  EXPECT_EQ(std::count(sNow.begin(), sNow.end(), '\n'), 1) << "the old key went: " << sNow;
  CAsked later;
  // No flag and a refusing callback, so this succeeds only if the new key is now the recorded one.
  TavSSHConnectionOptions again = Options(later, false);
  EXPECT_TRUE(Connect(again)) << SS(m_sErr);
}

TEST(SshKnownHostsTest, RecordsKeepOtherHostsAndForeignLines) {
  CTempDir dir;
  std::string sFile = dir.File("kh");
  dir.Write("kh",
            "# comment\n|1|hashed= ssh-ed25519 AAAA\nother.example,[h]:2222 ssh-ed25519 KEYA\n");
  TavTermErr err;
  SshStr sErr, sType, sB64;
  ESSHHostKeyState state;
  // The entry is found inside a comma-separated list of names, behind a comment and a hashed line
  // that must be skipped.
  ASSERT_TRUE(SSHLookupHostKey(sFile.c_str(), "h", 2222, "ssh-ed25519", "KEYA", state, sType, sB64,
                               err, sErr));
  EXPECT_EQ(state, ESSHHostKeyState::kKnown);
  ASSERT_TRUE(
      SSHLookupHostKey(sFile.c_str(), "h", 2222, "ssh-rsa", "KEYB", state, sType, sB64, err, sErr));
  // A key of another type under a recorded name counts as changed, not as unknown, and the
  // recorded key is handed back in `sB64`.
  EXPECT_EQ(state, ESSHHostKeyState::kChanged);
  EXPECT_EQ(SS(sB64), "KEYA");
  ASSERT_TRUE(
      SSHLookupHostKey(sFile.c_str(), "h", 22, "ssh-rsa", "KEYB", state, sType, sB64, err, sErr));
  EXPECT_EQ(state, ESSHHostKeyState::kUnknown) << "port 22 is another name";
  // Replacing the key for one name of a shared line must take just that name out: "other.example"
  // keeps KEYA, and "[h]:2222" gets a line of its own at the end.
  ASSERT_TRUE(SSHRecordHostKey(sFile.c_str(), "h", 2222, "ssh-rsa", "KEYB", true, err, sErr))
      << SS(sErr);
  EXPECT_EQ(dir.Read("kh"),
            "# comment\n|1|hashed= ssh-ed25519 AAAA\nother.example ssh-ed25519 KEYA\n"
            "[h]:2222 ssh-rsa KEYB\n");
  // Text that is not base64 gives an empty fingerprint, so a caller sees no false one.
  EXPECT_EQ(SS(SSHFingerprintOfKey("not base64!")), "");
}

}  // namespace
}  // namespace zemo::test

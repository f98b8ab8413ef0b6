// Local delivery through Dovecot's delivery agent (a Dovecot master of the
// test's own, without any listening protocol, gives the agent its user
// lookups), the agent's failures through small stand-in agents, bounces
// whose outside texts try to add headers, the password table against
// entries made by `openssl passwd`, and the iptables rule, added in a
// network namespace of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "portable/mail/tav-local-delivery.h"
#include "testsupport/child-process.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

namespace {

std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

struct Outcome {
  bool bOk;
  std::string sErr;
};

// Runs one delivery at the fixed domain example.org and copies the error text out, so that tests
// can compare both results after the call's own strings are gone.
Outcome Deliver(const std::string& sUser, const std::string& sBox, const std::string& sMessage) {
  TavTermErr err;
  CStr sErr;
  const bool bOk = TavLocalDeliverEmail(C(sUser), "example.org", C(sBox), C(sMessage), err, sErr);
  return {bOk, Std(sErr)};
}

class LocalDelivery : public ::testing::Test {
 protected:
  void TearDown() override { TavSetLocalDeliveryAgent(CStr()); }
  // The script needs execute permission and its "#!/bin/sh" line because it is started as a
  // program by its path.
  std::string Agent(const std::string& sName, const std::string& sScript) {
    m_dir.Write(sName, "#!/bin/sh\n" + sScript);
    chmod(m_dir.File(sName).c_str(), 0755);
    return m_dir.File(sName);
  }
  CTempDir m_dir;
};

TEST_F(LocalDelivery, TheAgentGetsItsArgumentsAndTheWholeMessage) {
  // The script writes one argument per line to "$0.args" and its standard input to "$0.in". As $0
  // is the script's own path, both files land in m_dir under the name "agent".
  const std::string sAgent = Agent(
      "agent", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\ncat > \"$0.in\"\n"
               "echo delivered\n");
  TavSetLocalDeliveryAgent(C(sAgent));
  // Large enough that the agent's input takes many writes.
  std::string sMessage = "Subject: big\r\n\r\n";
  while (sMessage.size() < 3 * 1024 * 1024) sMessage += "0123456789abcdef\r\n";
  Outcome o = Deliver("bob", "", sMessage);
  ASSERT_TRUE(o.bOk) << o.sErr;
  // The full address follows -a and the bare user follows -d. An empty mailbox name adds no -m, so
  // the agent chooses the folder itself.
  EXPECT_EQ(m_dir.Read("agent.args"), sAgent.substr(0, 0) + "-e\n-a\nbob@example.org\n-d\nbob\n");
  EXPECT_EQ(m_dir.Read("agent.in"), sMessage);
  o = Deliver("bob", "Archive", "x");
  ASSERT_TRUE(o.bOk) << o.sErr;
  // Naming a mailbox adds exactly "-m" and the name at the end.
  EXPECT_EQ(m_dir.Read("agent.args"), "-e\n-a\nbob@example.org\n-d\nbob\n-m\nArchive\n");
}

TEST_F(LocalDelivery, TheAgentsFailuresAreItsOwn) {
  struct Case {
    const char* name;
    std::string sScript, sErr;
  };
  // An ordinary exit is reported with its exit code and a death by signal with the signal's
  // number, under different texts. The last agent exits without reading, so the sender is likely
  // to write to a pipe nobody reads, and the exit code 67 must still be what is reported.
  const std::vector<Case> cases = {
      {"temporary failure", "cat >/dev/null\nexit 75\n", "Delivery ERROR: 75"},
      {"killed", "cat >/dev/null\nkill -9 $$\n", "Delivery Agent not properly WIFEXITED: 9"},
      {"reads nothing and fails", "exit 67\n", "Delivery ERROR: 67"},
  };
  // One MiB is more than a pipe holds by default, so the message cannot simply be parked there
  // while the agent ignores it.
  std::string sBig(1 << 20, 'x');
  for (const Case& c : cases) {
    // All cases write to the same file name, each script replacing the one before.
    TavSetLocalDeliveryAgent(C(Agent("a", c.sScript)));
    const Outcome o = Deliver("bob", "", sBig);
    EXPECT_FALSE(o.bOk) << c.name;
    EXPECT_EQ(o.sErr, c.sErr) << c.name;
  }
  TavSetLocalDeliveryAgent(C(m_dir.File("missing")));
  // With no agent at the standard places either (as on machines without
  // Dovecot) nothing is started.
  if (access("/usr/lib/dovecot/dovecot-lda", X_OK) != 0 &&
      access("/usr/local/libexec/dovecot/dovecot-lda", X_OK) != 0) {
    EXPECT_EQ(Deliver("bob", "", "x").sErr, "Cannot find dovecot-lda");
  }
}

TEST(LocalBounce, OutsideTextsStayOnTheirLinesAndBadSendersAreRefused) {
  CStr sMessage, sErr;
  TavTermErr err;
  // The subject tries CR LF, a lone CR, a lone LF and a tab. The expected line below has one space
  // for each of them, with the CR LF pair counting as one, so the injected fields stay part of the
  // subject.
  ASSERT_TRUE(TavComposeBounceEmail("bob", "example.org", "mailer@example.org",
                                    "Undelivered:\r\nBcc: victim@example.org\rX-A: 1\nX-B: 2\t.",
                                    "The message could not be delivered.", sMessage, err, sErr))
      << Std(sErr);
  const std::string s = Std(sMessage);
  EXPECT_EQ(s.find("\r\nBcc:"), std::string::npos) << s;
  EXPECT_EQ(s.find("\nX-A"), std::string::npos) << s;
  EXPECT_NE(s.find("Subject: Undelivered: Bcc: victim@example.org X-A: 1 X-B: 2 .\r\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("From: <mailer@example.org>\r\nTo: <bob@example.org>\r\nDate: "),
            std::string::npos);
  // Message-ID opens the message, so nothing may stand before it.
  EXPECT_EQ(s.rfind("Message-ID: <", 0), 0u);
  EXPECT_NE(s.find("@TAVRO-SENDER>\r\n"), std::string::npos);
  EXPECT_NE(s.find("\r\n\r\nThe message could not be delivered.\r\n"), std::string::npos);
  // Every header line ends in CR LF and no lone CR or LF is left.
  const std::string sHead = s.substr(0, s.find("\r\n\r\n") + 2);
  // The header part starts with "Message-ID" and keeps the CR LF of its last line. So neither the
  // look ahead after a CR nor the look back before an LF leaves the string.
  for (size_t i = 0; i < sHead.size(); ++i) {
    if (sHead[i] == '\r') {
      EXPECT_EQ(sHead[i + 1], '\n') << i;
    }
    if (sHead[i] == '\n') {
      EXPECT_EQ(sHead[i - 1], '\r') << i;
    }
  }

  // A long subject is folded into lines of at most 78 characters.
  std::string sLong;
  // Ten words of 6 characters and twenty of 7, blanks included, make 200 characters, which cannot
  // fit on one line of 78.
  for (int i = 0; i < 30; ++i) sLong += "word" + std::to_string(i) + " ";
  ASSERT_TRUE(TavComposeBounceEmail("bob", "example.org", "m@example.org", C(sLong), "", sMessage,
                                    err, sErr));
  const std::string sFolded = Std(sMessage);
  const size_t nSubject = sFolded.find("Subject: ");
  // Cuts from "Subject: " up to the CR LF before the MIME field, so the last line of the piece has
  // no line end of its own.
  const std::string sField = sFolded.substr(nSubject, sFolded.find("\r\nMIME") - nSubject);
  size_t nStart = 0;
  int nLines = 0;
  // The second half of the condition admits that last line: nothing more is found, but nStart is
  // still inside the text. nEnd then becomes the size, and the step of 2 moves nStart past it,
  // which ends the loop.
  for (size_t nEnd; (nEnd = sField.find("\r\n", nStart)) != std::string::npos || nStart < sField.size();
       nStart = nEnd + 2) {
    if (nEnd == std::string::npos) nEnd = sField.size();
    EXPECT_LE(nEnd - nStart, 78u) << sField;
    // A continuation line must begin with a blank, or a mail reader would take it for a new
    // header. The first line, with the field name, is exempt.
    if (nLines++ > 0) {
      EXPECT_EQ(sField[nStart], ' ') << sField;
    }
  }
  EXPECT_GT(nLines, 1);

  struct Bad {
    const char* user;
    const char* sender;
    const char* prefix;
  };
  // The senders try to end the header line, to close the angle bracket early for a second address,
  // and to be empty. The users try a line break and an '@' of their own, which would clash with
  // the domain added after them. The prefix tells which of the two arguments was refused.
  for (const Bad& b : {Bad{"bob", "a@b.org\r\nX-Evil: 1", "TavLocalDeliverBounceEmail: bad sender address: "},
                       Bad{"bob", "a@b.org>, <c@d.org", "TavLocalDeliverBounceEmail: bad sender address: "},
                       Bad{"bob", "", "TavLocalDeliverBounceEmail: bad sender address: "},
                       Bad{"bob\r\nBcc: x@y", "a@b.org", "TavLocalDeliverBounceEmail: bad recipient: "},
                       Bad{"bob@other", "a@b.org", "TavLocalDeliverBounceEmail: bad recipient: "}}) {
    EXPECT_FALSE(TavComposeBounceEmail(b.user, "example.org", b.sender, "s", "b", sMessage, err, sErr))
        << b.sender;
    EXPECT_EQ(Std(sErr).rfind(b.prefix, 0), 0u) << Std(sErr);
    // sMessage still held the long message before the first of these calls, so this shows that a
    // refusal clears the output and leaves no old text to be sent.
    EXPECT_TRUE(sMessage.IsEmpty());
  }
}

// A Dovecot master of the test's own: no protocols, its auth service gives
// the delivery agent a static user whose mail lands under the test folder.
class RealDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "Dovecot's master runs as root; skipped for this user";
    if (access("/usr/sbin/dovecot", X_OK) != 0 || access("/usr/lib/dovecot/dovecot-lda", X_OK) != 0)
      GTEST_SKIP() << "needs dovecot-core";
    // Mail is written under uid 65534, which must be able to pass through the test folder to reach
    // "mail". Temporary folders are often closed to other users.
    chmod(m_dir.Path().c_str(), 0755);
    mkdir(m_dir.File("mail").c_str(), 0755);
    // The same ids as in the userdb lines below. With another owner the agent could not create the
    // users' folders.
    chown(m_dir.File("mail").c_str(), 65534, 65534);
    mkdir(m_dir.File("run").c_str(), 0755);
    m_dir.Write("dovecot.conf",
                "protocols =\nssl = no\nlda_mailbox_autocreate = yes\nbase_dir = " + m_dir.File("run") +
                    "\nlog_path = " + m_dir.File("dovecot.log") +
                    "\nmail_location = maildir:" + m_dir.File("mail") + "/%n\n"
                    "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" +
                    m_dir.File("mail") + "/%n\n}\n"
                    "passdb {\n  driver = static\n  args = nopassword=y\n}\n"
                    "service auth {\n  unix_listener auth-userdb {\n    mode = 0600\n  }\n}\n");
    // With -F the master stays in the foreground, so the process held by m_master is the master
    // itself and can be stopped through it.
    ASSERT_TRUE(m_master.Start({"/usr/sbin/dovecot", "-F", "-c", m_dir.File("dovecot.conf")}));
    // Ready once its auth service listens.
    for (int i = 0; i < 1000 && access(m_dir.File("run/auth-userdb").c_str(), F_OK) != 0; ++i)
      usleep(10000);
    // The loop waits up to 1000 times 10 ms, ten seconds. If the socket is still absent, the test
    // ends here with the master's output and not with a puzzling delivery error.
    ASSERT_EQ(access(m_dir.File("run/auth-userdb").c_str(), F_OK), 0) << m_master.Out();
    // The delivery call passes no configuration file, so this wrapper adds -c and hands on the
    // remaining arguments. With exec the agent replaces the shell, so its exit status reaches the
    // caller directly.
    m_dir.Write("lda", "#!/bin/sh\nexec /usr/lib/dovecot/dovecot-lda -c " +
                           m_dir.File("dovecot.conf") + " \"$@\"\n");
    chmod(m_dir.File("lda").c_str(), 0755);
    TavSetLocalDeliveryAgent(C(m_dir.File("lda")));
  }
  // googletest calls TearDown even when SetUp skipped the test, so this also runs with a master
  // that was never started.
  void TearDown() override {
    TavSetLocalDeliveryAgent(CStr());
    m_master.Stop(30);
  }
  // The texts of the messages in a user's maildir folder.
  std::vector<std::string> Mail(const std::string& sFolder) {
    std::vector<std::string> out;
    const std::string sList = m_dir.File("list.txt");
    // A shell is needed to expand the "*". All files of the folder are joined into one text, so
    // the result has one element when there is any mail and none when there is not.
    zemo::test::RunToEnd({"sh", "-c", "cat " + m_dir.File("mail/" + sFolder) + "/* 2>/dev/null"},
                         sList);
    std::string s = m_dir.Read("list.txt");
    if (!s.empty()) out.push_back(s);
    return out;
  }
  CTempDir m_dir;
  zemo::test::CChild m_master;
};

TEST_F(RealDovecot, MessagesAndBouncesLandInTheMailbox) {
  Outcome o = Deliver("bob", "", "From: a@example.com\r\nSubject: hello\r\n\r\nbody one\r\n");
  ASSERT_TRUE(o.bOk) << o.sErr << "\n" << m_dir.Read("dovecot.log");
  auto inbox = Mail("bob/new");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_NE(inbox[0].find("body one"), std::string::npos);

  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavLocalDeliverBounceEmail("carol", "example.org", "mailer@example.org",
                                         "Undelivered\r\nBcc: x@example.org", "Sorry.", err, sErr))
      << Std(sErr) << "\n" << m_dir.Read("dovecot.log");
  // The bounce went to another user, so its folder holds nothing from the delivery to bob.
  inbox = Mail("carol/new");
  ASSERT_EQ(inbox.size(), 1u);
  // The mailbox store keeps lines with LF alone.
  EXPECT_NE(inbox[0].find("Subject: Undelivered Bcc: x@example.org\n"), std::string::npos)
      << inbox[0];
  EXPECT_NE(inbox[0].find("Sorry."), std::string::npos);

  o = Deliver("bob", "Archive", "Subject: kept\r\n\r\narchived\r\n");
  ASSERT_TRUE(o.bOk) << o.sErr;
  // Maildir keeps a subfolder beside the inbox under a name with a leading dot, hence ".Archive".
  EXPECT_EQ(Mail("bob/.Archive/new").size(), 1u) << m_dir.Read("dovecot.log");
}

// The flag -1 selects MD5-crypt and -6 SHA-512-crypt. The arguments go to openssl without a shell,
// so the "$$" in a password stays as written. The newline after the hash is stripped because it
// would become part of the table entry.
std::string OpensslPasswd(const std::string& sFlag, const std::string& sSalt,
                          const std::string& sPassword, CTempDir& dir) {
  const std::string sOut = dir.File("hash.txt");
  zemo::test::RunToEnd({"openssl", "passwd", sFlag, "-salt", sSalt, sPassword}, sOut);
  std::string s = dir.Read("hash.txt");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(LocalCredentials, EachSchemeChecksItsPassword) {
  CTempDir dir;
  TAV::CTavMap<CStr, CStr> users;
  TavTermErr err;
  CStr sErr;
  // An empty table gets its own answer, different from the one for an unknown user in a filled
  // table.
  EXPECT_FALSE(TavCheckLocalCredentials(users, "bob", "x", err, sErr));
  EXPECT_EQ(Std(sErr), "TavCheckLocalCredentials not implemented");

  // An entry is a scheme in braces followed by the password or hash. The spellings {plain},
  // {PLAIN} and {sha512-crypt} show that the scheme's case does not matter.
  users[CStr("plain")] = "{plain}S3cret";
  users[CStr("upper")] = "{PLAIN}S3cret";
  users[CStr("md5")] = C("{MD5-CRYPT}" + OpensslPasswd("-1", "abcdefgh", "pa$$ word", dir));
  users[CStr("sha")] = C("{SHA512-CRYPT}" + OpensslPasswd("-6", "saltsalt", "pa$$ word", dir));
  // A rounds= setting puts one more "$" field before the salt, so the check must not take the
  // first field after "$6$" for the whole salt.
  users[CStr("shar")] = C("{sha512-crypt}" + OpensslPasswd("-6", "rounds=5000$xyz", "long pw", dir));
  // Both hashes lack the "$" after their number. The error quotes what follows "$1" or "$6", which
  // is "nodollar" here and nothing in the next entry.
  users[CStr("badmd5")] = "{MD5-CRYPT}$1nodollar";
  users[CStr("badsha")] = "{SHA512-CRYPT}$6";
  users[CStr("other")] = "{BLF-CRYPT}$2y$05$abc";
  struct Case {
    const char* user;
    const char* password;
    const char* err;  // null: accepted
  };
  // Passwords are compared exactly, so another case or a trailing space is refused. User names are
  // exact too: "Plain" is not "plain". An empty password against a real hash is simply a bad
  // password.
  const Case cases[] = {
      {"plain", "S3cret", nullptr},
      {"plain", "s3cret", "Bad password"},
      {"plain", "S3cret ", "Bad password"},
      {"upper", "S3cret", nullptr},
      {"md5", "pa$$ word", nullptr},
      {"md5", "pa$$ Word", "Bad password"},
      {"sha", "pa$$ word", nullptr},
      {"sha", "", "Bad password"},
      {"shar", "long pw", nullptr},
      {"badmd5", "x", "TavCheckLocalCredentials: bad MD5-CRYPT field: nodollar"},
      {"badsha", "x", "TavCheckLocalCredentials: bad SHA512-CRYPT field: "},
      {"other", "x", "TavCheckLocalCredentials: bad type: {BLF-CRYPT}$2y$05$abc"},
      {"nobody", "x", "TavCheckLocalCredentials: no user nobody"},
      {"Plain", "S3cret", "TavCheckLocalCredentials: no user Plain"},
  };
  for (const Case& c : cases) {
    // Emptied so that a text from the case before cannot satisfy the comparison.
    sErr.Empty();
    const bool bOk = TavCheckLocalCredentials(users, c.user, c.password, err, sErr);
    EXPECT_EQ(bOk, c.err == nullptr) << c.user << " " << c.password << ": " << Std(sErr);
    if (c.err) {
      EXPECT_EQ(Std(sErr), c.err) << c.user;
    }
  }
}

TEST(IpTablesBlock, OneRuleOnceForGoodAddressesOnly) {
  if (geteuid() != 0 || access("/usr/sbin/iptables", X_OK) != 0)
    GTEST_SKIP() << "needs root and iptables for a network namespace of the test's own";
  CTempDir dir;
  const std::string sRules = dir.File("rules.txt");
  // The new network namespace is entered in a child, so the rules never touch the machine's own
  // firewall or the rest of the test run.
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and buffers copied from the
    // parent. Status 3 means that no namespace could be made, and the parent turns it into a skip.
    if (unshare(CLONE_NEWNET) != 0) _exit(3);
    // The same pair is blocked twice, and the listing below must still show one rule.
    TavBlockIpAddrWithIpTables("10.1.2.3", "10.0.0.1");
    TavBlockIpAddrWithIpTables("10.1.2.3", "10.0.0.1");
    // If the address reached a shell unchecked, the part after the semicolon would create the file
    // "owned". The next calls try a trailing space, an IPv6 address and an iptables option in
    // place of the second address. None of them may add a rule or, as -F would, remove the
    // existing one.
    TavBlockIpAddrWithIpTables("10.9.9.9; touch " + C(dir.File("owned")), "10.0.0.1");
    TavBlockIpAddrWithIpTables("10.9.9.9 ", "10.0.0.1");
    TavBlockIpAddrWithIpTables("::1", "10.0.0.1");
    TavBlockIpAddrWithIpTables("10.4.4.4", "-F");
    // The rules must be listed from inside the child, because they vanish with its namespace.
    // Status 4 reports that the listing itself failed.
    _exit(zemo::test::RunToEnd({"/usr/sbin/iptables", "-S", "INPUT"}, sRules) ? 0 : 4);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  // Checked before the comparison with 0, so that a system without namespaces skips and any other
  // status fails.
  if (WEXITSTATUS(nStatus) == 3) GTEST_SKIP() << "no network namespace here";
  ASSERT_EQ(WEXITSTATUS(nStatus), 0);
  EXPECT_EQ(dir.Read("rules.txt"),
            "-P INPUT ACCEPT\n-A INPUT -s 10.1.2.3/32 -d 10.0.0.1/32 -p tcp -m multiport --dports "
            "25,587 -j REJECT --reject-with icmp-port-unreachable\n");
  EXPECT_NE(access(dir.File("owned").c_str(), F_OK), 0);
}

}  // namespace

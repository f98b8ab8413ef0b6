// The connection's side that needs no SSH: its message ring, messages shown
// as if the host sent them, the test mode's text file, and sends while not
// connected.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <vector>

#include "terminal/tav-ssh-connection.h"

namespace {

using CStr = TAV::CStringT<char>;

// Drives a TavSSHTerminalConnection from the test's thread and checks its screen text, its state
// and what reaches the other side. Two fake sessions, installed through the session factory, take
// the server's part on the connection's own thread. The tests type with OnChar and OnKey, and
// WaitFor keeps calling ProcessInput until the expected text or state appears; Text reads one line
// with its trailing spaces cut off. Fields shared between the threads are guarded by the fake's
// mutex, and tests that install a factory remove it at the end.
std::string Text(const TavSSHTerminal& t, size_t i) {
  const TavSSHTermLine* p = t.GetLine(i);
  std::string s;
  for (size_t k = 0; p && k < p->Used(); ++k) s += static_cast<char>(p->At(k).code);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(TermConnection, RingHoldsAtMost127Messages) {
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  TavTermErr err;
  CStr sErr;
  // Nothing takes messages out until ProcessInput runs, so 127 one-byte messages fill the ring and
  // the next is refused.
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(c.AddTermMessage("x", 1, err, sErr)) << i;
  EXPECT_FALSE(c.AddTermMessage("x", 1, err, sErr));
  EXPECT_EQ(static_cast<int>(err.m_eErr), 12);
  EXPECT_STREQ(sErr, "AddTermMessage: msg queue is full");
  std::string big(2049, 'b');
  // Empties the ring first, so that the refusal of the big message below is due to its length and
  // not to a full ring.
  ASSERT_TRUE(c.ProcessInput(err, sErr));
  // The 127 characters wrap at column 80, leaving 47 on the next line.
  EXPECT_EQ(Text(c, 0), std::string(80, 'x'));
  EXPECT_FALSE(c.AddTermMessage(big.data(), big.size(), err, sErr));
  EXPECT_STREQ(sErr, "AddTermMessage: message length is too big: 2049");
}

TEST(TermConnection, ShowMessageResetsAttributes) {
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(40, 5);
  TavTermErr err;
  CStr sErr;
  // Leaves the pen red, so that the message would come out coloured if it did not reset the
  // attributes itself.
  ASSERT_TRUE(c.FeedString("\x1b[31m", err, sErr));
  c.ShowMessage("Using username \"bob\"\r\n");
  ASSERT_TRUE(c.ProcessInput(err, sErr));
  EXPECT_EQ(Text(c, 0), "Using username \"bob\"");
  // The colour flags are part of attr, so 0 rules out the red as well as bold and the like.
  EXPECT_EQ(c.GetLine(0)->At(0).attr, 0);
}

TEST(TermConnection, NotConnected) {
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(c.SendToHost("ls\r", err, sErr));
  EXPECT_STREQ(sErr, "not connected");
  // An empty text succeeds even without a connection, as there is nothing to send.
  EXPECT_TRUE(c.SendToHost("", err, sErr));
  // The size changes even when the window change cannot be sent.
  EXPECT_FALSE(c.SetWindowSize(100, 30, err, sErr));
  EXPECT_EQ(c.Columns(), 100);
  // Without a factory no session can be made, and StartConnect itself must report that.
  TavSSHSetShellSessionFactory(nullptr);
  EXPECT_FALSE(c.StartConnect(err, sErr));
  EXPECT_STREQ(sErr, "SSH is not available");
}

TEST(TermConnection, ShowTextFile) {
  char t[] = "/tmp/term-conn-XXXXXX";
  // mkdtemp writes the final name into its argument, which is why t is a writable array and not a
  // literal.
  std::string dir = mkdtemp(t);
  std::string path = dir + "/text";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read; binary mode keeps the line ends as written.
  std::ofstream(path, std::ios::binary) << "first\r\n\x1b[1msecond\r\n";
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.ShowTextFile(path.c_str(), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(Text(c, 0), "first");
  EXPECT_EQ(Text(c, 1), "second");
  // The bold sequence stands at the start of the second line of the file, so its first cell must
  // carry the flag.
  EXPECT_TRUE(c.GetLine(1)->At(0).attr & TavSym_Bold);
  EXPECT_FALSE(c.ShowTextFile((dir + "/none").c_str(), err, sErr));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A stand-in for the SSH server's side of a login: it asks for a user name
// and a password through the connection's prompt callback (as
// keyboard-interactive does), then closes the channel.
class PromptingSession : public ITavSSHShellSession {
 public:
  // Guards user, password and bHold. bAskHostKey is set before the session is handed over, and
  // hostKeyAccepted is atomic because the tests read it without the lock.
  std::mutex lock;
  std::string user, password;
  bool bAskHostKey = false;
  std::atomic<bool> hostKeyAccepted{false};
  // Asks in a fixed order: host key if wanted, then user name, then password. A refused step ends
  // the login with its own error, and the later questions are not asked.
  bool Connect(const TavSSHShellConnectOptions& opt, ICopyCallbacks*, CStr& sUserUsed,
               CStr& /*sSecretUsed*/, TavTermErr& err, CStr& sErr) override {
    CStr a, b;
    if (bAskHostKey) {
      hostKeyAccepted = opt.fnAcceptNewHostKey("ED25519", "SHA256:abcdef");
      if (!hostKeyAccepted) {
        err = TavTErr_Refused;
        sErr = "host key not accepted";
        return false;
      }
    }
    if (!opt.fnPrompt("login as:", true, a) || !opt.fnPrompt("Password:", false, b)) {
      err = TavTErr_UserStop;
      sErr = "Wrong user response";
      return false;
    }
    {
      std::unique_lock<std::mutex> g(lock);
      user = a.GetRawString();
      password = b.GetRawString();
      // The server still checking the answers, when the test holds it.
      gateCv.wait(g, [this] { return !bHold; });
    }
    sUserUsed = a;
    return true;
  }
  bool bHold = false;
  std::condition_variable gateCv;
  bool OpenShell(int, int, TavTermErr&, CStr&) override { return true; }
  bool WindowChange(int, int, TavTermErr&, CStr&) override { return true; }
  bool Write(const char*, size_t, TavTermErr&, CStr&) override { return true; }
  // The very first read reports the channel closed, so the session ends right after a successful
  // login.
  bool Read(char*, size_t, size_t& n, TavTermErr& err, CStr& sErr) override {
    n = 0;
    err = static_cast<TavErrType>(14);
    sErr = "channel closed";
    return false;
  }
};

// Waits (bounded) until the condition holds, feeding the screen what the
// connection thread queued meanwhile.
bool WaitFor(TavSSHTerminalConnection& c, const std::function<bool()>& fn) {
  // At most 2000 rounds with 5 ms of sleep each, so a condition that never holds fails after about
  // 10 seconds instead of hanging the test.
  for (int i = 0; i < 2000; ++i) {
    TavTermErr err;
    CStr sErr;
    // Runs before the condition is checked, so fn sees the screen with what has been queued so
    // far.
    c.ProcessInput(err, sErr);
    if (fn()) return true;
    usleep(5000);
  }
  return false;
}

TEST(TermConnection, PromptsAreAnsweredInTheTerminal) {
  PromptingSession* pSession = nullptr;
  // The connection owns the session; the raw pointer only lets the test look inside and must not
  // be used once c has given the session up.
  TavSSHSetShellSessionFactory([&pSession] {
    auto p = std::make_unique<PromptingSession>();
    pSession = p.get();
    return std::unique_ptr<ITavSSHShellSession>(std::move(p));
  });
  // The last argument 0 keeps a HOME that is already set.
  setenv("HOME", "/tmp", 0);
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  c.m_options.m_sHost = "h";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.StartConnect(err, sErr)) << sErr.GetRawString();
  // A second start must be refused while the first is still under way.
  EXPECT_FALSE(c.StartConnect(err, sErr));
  ASSERT_TRUE(WaitFor(c, [&] {
    // The session asks with "login as:", yet the screen must show the connection's own wording.
    return c.State() == TavSSHTerminalConnection::St_PromptUser && Text(c, 0) == "Username:";
  })) << Text(c, 0);
  for (char ch : std::string("boc")) ASSERT_TRUE(c.OnChar(ch, 0, err, sErr));
  // Code 8 is Backspace: it takes the c off "boc", and the b typed next makes "bob".
  ASSERT_TRUE(c.OnChar(8, 0, err, sErr));
  ASSERT_TRUE(c.OnChar('b', 0, err, sErr));
  EXPECT_EQ(Text(c, 0), "Username: bob");   // echoed, Backspace erased the c
  ASSERT_TRUE(c.OnKey(126, 0, err, sErr));  // keys do nothing at a prompt
  ASSERT_TRUE(c.OnChar(13, 0, err, sErr));
  ASSERT_TRUE(WaitFor(c, [&] {
    return c.State() == TavSSHTerminalConnection::St_PromptPassword && Text(c, 1) == "Password:";
  })) << Text(c, 1);
  // The same correction with hidden input: the X is erased and a t added, so "secret" must arrive
  // although nothing shows on the screen.
  for (char ch : std::string("secreX")) ASSERT_TRUE(c.OnChar(ch, 0, err, sErr));
  ASSERT_TRUE(c.OnChar(8, 0, err, sErr));
  ASSERT_TRUE(c.OnChar('t', 0, err, sErr));
  EXPECT_EQ(Text(c, 1), "Password:");  // nothing echoed
  ASSERT_TRUE(c.OnChar(13, 0, err, sErr));
  // The thread logs in, the channel closes and the thread ends.
  ASSERT_TRUE(WaitFor(c, [&] {
    std::lock_guard<std::mutex> g(pSession->lock);
    // The non-empty user shows that the login did take the answers; the idle state alone would not
    // prove it.
    return !pSession->user.empty() && c.State() == TavSSHTerminalConnection::St_Idle;
  }));
  // Comes before the checks below, which read the session's strings without its lock.
  c.Stop();
  EXPECT_EQ(pSession->user, "bob");
  EXPECT_EQ(pSession->password, "secret");
  // The name typed at the prompt has to end up in the connection's options.
  EXPECT_STREQ(c.m_options.m_sUser, "bob");
  // The factory holds a reference to the local pSession, so it must be gone before this function
  // returns.
  TavSSHSetShellSessionFactory(nullptr);
}

}  // namespace

namespace {

// A host key seen for the first time is shown with its fingerprint and
// taken only when the user types "yes".
TEST(TermConnection, NewHostKeyAskedInTheTerminal) {
  // Each answer gets a new session and a new connection, so the refusal cannot be affected by the
  // earlier acceptance.
  for (const char* answer : {"yes", "no"}) {
    SCOPED_TRACE(answer);
    PromptingSession* pSession = nullptr;
    TavSSHSetShellSessionFactory([&pSession] {
      auto p = std::make_unique<PromptingSession>();
      p->bAskHostKey = true;
      pSession = p.get();
      return std::unique_ptr<ITavSSHShellSession>(std::move(p));
    });
    setenv("HOME", "/tmp", 0);
    TavSSHTerminalConnection c(nullptr, nullptr);
    c.Resize(100, 24);
    c.m_options.m_sHost = "example.org";
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(c.StartConnect(err, sErr)) << sErr.GetRawString();
    // Waiting for the second line means the first is already complete when it is compared below.
    ASSERT_TRUE(WaitFor(c, [&] {
      return Text(c, 1) == "ED25519 key fingerprint is SHA256:abcdef.";
    })) << Text(c, 0);
    EXPECT_EQ(Text(c, 0), "The authenticity of host 'example.org' (port 22) can't be established.");
    for (const char* p = answer; *p; ++p) ASSERT_TRUE(c.OnChar(*p, 0, err, sErr));
    ASSERT_TRUE(c.OnChar(13, 0, err, sErr));
    if (std::string(answer) == "yes") {
      // After "yes" the same Connect call goes on to its prompts, so the user name is asked for
      // below the host key question.
      ASSERT_TRUE(WaitFor(c, [&] { return Text(c, 3) == "Username:"; })) << Text(c, 3);
      EXPECT_TRUE(pSession->hostKeyAccepted);
    } else {
      // A refused key makes Connect fail, which must end in the failed state and not in the idle
      // one that follows a closed channel.
      ASSERT_TRUE(WaitFor(c, [&] { return c.State() == TavSSHTerminalConnection::St_Failed; }));
      EXPECT_FALSE(pSession->hostKeyAccepted);
    }
    c.Stop();
  }
  TavSSHSetShellSessionFactory(nullptr);
}

}  // namespace

namespace {

// A stand-in for an open shell channel: records what the connection asks of
// it and hands out the output it is given.
class ShellSession : public ITavSSHShellSession {
 public:
  // Guards the fields below, which the connection's thread and the test both use; cv wakes Read
  // after pending or bClose has changed.
  std::mutex lock;
  std::vector<std::pair<int, int>> sizes;  // OpenShell, then each WindowChange
  std::string written, pending;
  bool bClose = false;
  std::condition_variable cv;
  bool Connect(const TavSSHShellConnectOptions&, ICopyCallbacks*, CStr&, CStr&, TavTermErr&,
               CStr&) override {
    return true;
  }
  bool OpenShell(int c, int r, TavTermErr&, CStr&) override {
    std::lock_guard<std::mutex> g(lock);
    sizes.emplace_back(c, r);
    return true;
  }
  bool WindowChange(int c, int r, TavTermErr&, CStr&) override {
    std::lock_guard<std::mutex> g(lock);
    sizes.emplace_back(c, r);
    return true;
  }
  bool Write(const char* p, size_t n, TavTermErr&, CStr&) override {
    std::lock_guard<std::mutex> g(lock);
    written.append(p, n);
    return true;
  }
  // Waits for output as a channel read does, with a time-out.
  bool Read(char* p, size_t nCap, size_t& n, TavTermErr& err, CStr& sErr) override {
    std::unique_lock<std::mutex> g(lock);
    // The wait is bounded, so with no output Read returns a time-out after about 50 ms and the
    // caller gets control back.
    cv.wait_for(g, std::chrono::milliseconds(50), [this] { return !pending.empty() || bClose; });
    n = std::min(nCap, pending.size());
    // Close is reported only once pending is empty, so output handed over before it still gets
    // through.
    if (n == 0) {
      err = bClose ? static_cast<TavErrType>(14) : TavTErr_Timeout;
      sErr = bClose ? "closed" : "time-out";
      return false;
    }
    std::memcpy(p, pending.data(), n);
    // Only the part that fitted is removed; the rest stays for the next read.
    pending.erase(0, n);
    return true;
  }
};

TEST(TermConnection, ShellSizeKeysAndOutput) {
  ShellSession* pSession = nullptr;
  TavSSHSetShellSessionFactory([&pSession] {
    auto p = std::make_unique<ShellSession>();
    pSession = p.get();
    return std::unique_ptr<ITavSSHShellSession>(std::move(p));
  });
  setenv("HOME", "/tmp", 0);
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.StartConnect(err, sErr));
  ASSERT_TRUE(WaitFor(c, [&] { return c.State() == TavSSHTerminalConnection::St_Connected; }));
  // Must succeed now that a shell is open, and changes the local screen at once, as the next line
  // checks.
  ASSERT_TRUE(c.SetWindowSize(100, 30, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(c.Columns(), 100);
  ASSERT_TRUE(c.OnChar('l', 0, err, sErr));
  ASSERT_TRUE(c.OnKey(126, 0, err, sErr));
  ASSERT_TRUE(c.OnChar('c', 4, err, sErr));
  {
    std::lock_guard<std::mutex> g(pSession->lock);
    pSession->pending = "\x1b[1mbold\x1b[0m prompt$ ";
  }
  pSession->cv.notify_all();
  // Text cuts trailing spaces, hence no space after the dollar sign. The bold and reset sequences
  // must leave no cells behind.
  ASSERT_TRUE(WaitFor(c, [&] { return Text(c, 0) == "bold prompt$"; })) << Text(c, 0);
  {
    std::lock_guard<std::mutex> g(pSession->lock);
    // The three inputs in the order typed: the plain letter, key 126 as the cursor-up sequence,
    // and c with modifier 4 as control code 3.
    EXPECT_EQ(pSession->written, "l\x1b[A\x03");
    // The opening size and at least two window changes, the last of which must be 100 by 30.
    ASSERT_GE(pSession->sizes.size(), 3u);
    EXPECT_EQ(pSession->sizes[0], std::make_pair(80, 24));  // the pty request
    EXPECT_EQ(pSession->sizes.back(), std::make_pair(100, 30));
    pSession->bClose = true;
  }
  pSession->cv.notify_all();
  ASSERT_TRUE(WaitFor(c, [&] { return c.State() == TavSSHTerminalConnection::St_Idle; }));
  EXPECT_FALSE(c.IsConnected());
  c.Stop();
  TavSSHSetShellSessionFactory(nullptr);
}

}  // namespace

namespace {

// Keys typed after Return at a prompt, while the login goes on, are no part
// of the answer: they are refused as typed while not connected.
TEST(TermConnection, KeysAfterReturnAreNotTheAnswer) {
  PromptingSession* pSession = nullptr;
  TavSSHSetShellSessionFactory([&pSession] {
    auto p = std::make_unique<PromptingSession>();
    // Keeps Connect from returning after both answers, so the connecting state checked below lasts
    // until the test ends it.
    p->bHold = true;
    pSession = p.get();
    return std::unique_ptr<ITavSSHShellSession>(std::move(p));
  });
  setenv("HOME", "/tmp", 0);
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.StartConnect(err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(WaitFor(c, [&] { return c.State() == TavSSHTerminalConnection::St_PromptUser; }));
  // The return character ends the answer here, just as code 13 does in the other tests.
  for (char ch : std::string("bob\r")) ASSERT_TRUE(c.OnChar(ch, 0, err, sErr));
  ASSERT_TRUE(WaitFor(c, [&] { return c.State() == TavSSHTerminalConnection::St_PromptPassword; }));
  for (char ch : std::string("pw\r")) ASSERT_TRUE(c.OnChar(ch, 0, err, sErr));
  // Once the password is stored, the prompt is over and the session is holding, so the state can
  // be checked without a race.
  ASSERT_TRUE(WaitFor(c, [&] {
    std::lock_guard<std::mutex> g(pSession->lock);
    return !pSession->password.empty();
  }));
  EXPECT_EQ(c.State(), TavSSHTerminalConnection::St_Connecting);
  // With no prompt open and no shell yet, the key has nowhere to go and must be refused, not kept
  // for later.
  EXPECT_FALSE(c.OnChar('z', 0, err, sErr));
  EXPECT_STREQ(sErr, "not connected");
  {
    std::lock_guard<std::mutex> g(pSession->lock);
    // The z must not have been added to the answer already given.
    EXPECT_EQ(pSession->password, "pw");
    pSession->bHold = false;
  }
  pSession->gateCv.notify_all();
  // Once let go, Connect succeeds and the first read reports the close, which brings the
  // connection back to idle.
  ASSERT_TRUE(WaitFor(c, [&] { return c.State() == TavSSHTerminalConnection::St_Idle; }));
  c.Stop();
  TavSSHSetShellSessionFactory(nullptr);
}

}  // namespace

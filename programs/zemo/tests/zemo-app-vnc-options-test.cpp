// The viewer's options file around the choice of the remote account: what
// is asked, what is written, and the switch form of the record; then the
// viewer's options started for real as a process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "filesys/qz-file-sys-lib.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "programs/zemo/app/zm-vnc-options.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CTempDir;
using CStr = TAV::CStringT<char>;

// Plays the account dialog: it gives a prepared answer and records how it was asked. A result of 1
// means an account was chosen.
struct Chooser {
  int nResult = 1;
  CStr sAnswer;
  int nCalls = 0;
  CStr sPreselected;
  bool bAll = false;
  ZmChooseRemoteAccountFn Fn() {
    // The function keeps a pointer to this object, so the Chooser must outlive the calls made with
    // it; in return the counts can be read from it afterwards.
    return [this](const QztpConnInfo&, const CStr& sPre, bool bAllAccounts, CStr& sChosen,
                  TavTermErr& err, CStr& sErr) {
      nCalls++;
      sPreselected = sPre;
      bAll = bAllAccounts;
      // A result other than 1 leaves `sChosen` untouched and fills in the error, which the caller
      // is expected to pass on.
      if (nResult != 1) {
        err = TavTermErr(TavTErr_UserStop);
        sErr = "Cancel account selection";
        return nResult;
      }
      sChosen = sAnswer;
      return 1;
    };
  }
};

class ZemoVncOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile folder is global to the process, so TearDown puts the old one back.
    m_sOld = g_QzFs_sProfileFolder;
    g_QzFs_sProfileFolder = m_profile.Path().c_str();
    m_ci.m_sUrlA = "qztps://pc1.john.zemo/";
    // The name has to match the one that the tested code builds from the host in m_ci, or the two
    // would use different files.
    m_sFile = m_profile.File("vnc-config-pc1.john.zemo.tic");
  }
  void TearDown() override { g_QzFs_sProfileFolder = m_sOld; }
  void Store(int nAuth, const char* pszUser) {
    CClientVNCOptions o;
    o.m_nAuthType = nAuth;
    o.m_sUserName = pszUser;
    // A scale of 50 marks the record, so a test can tell whether a rewrite kept the fields it did
    // not mean to change.
    o.m_nScale = 50;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(WriteOptions(m_sFile.c_str(), o, err, sErr)) << sErr.GetRawString();
  }
  CClientVNCOptions Stored() {
    // Reads the file anew at each call, so checks see what is on disk and not what was passed to
    // Store.
    CClientVNCOptions o;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(ReadOptions(m_sFile.c_str(), o, err, sErr)) << sErr.GetRawString();
    return o;
  }
  CStr m_sOld;
  CTempDir m_profile;
  QztpConnInfo m_ci;
  std::string m_sFile;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ZemoVncOptions, AFileThatNamesNoAccountAsksNothing) {
  // A user name is stored here and still nothing is asked: the type decides, since the same call
  // with type 30 does ask in a later test.
  Store(2, "someone");
  Chooser c;
  EXPECT_TRUE(CreateDefaultVNCOptions(m_ci, c.Fn(), m_err, m_sErr));
  EXPECT_EQ(c.nCalls, 0);
}

TEST_F(ZemoVncOptions, WithoutAFileTheChosenAccountIsWrittenWithTypeMinusOne) {
  Chooser c;
  c.sAnswer = "alice";
  ASSERT_TRUE(CreateDefaultVNCOptions(m_ci, c.Fn(), m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(c.nCalls, 1);
  // With no stored account to confirm, the choice is offered among all accounts.
  EXPECT_TRUE(c.bAll);
  EXPECT_EQ(std::string(Stored().m_sUserName.GetRawString()), "alice");
  EXPECT_EQ(Stored().m_nAuthType, -1);
  // So the next connect asks nothing.
  Chooser again;
  EXPECT_TRUE(CreateDefaultVNCOptions(m_ci, again.Fn(), m_err, m_sErr));
  EXPECT_EQ(again.nCalls, 0);
  // A cancel without a file writes nothing and says why.
  unlink(m_sFile.c_str());
  Chooser cancel;
  cancel.nResult = 2;
  // The text set by the Chooser must come back unchanged in m_sErr.
  EXPECT_FALSE(CreateDefaultVNCOptions(m_ci, cancel.Fn(), m_err, m_sErr));
  EXPECT_EQ(std::string(m_sErr.GetRawString()), "Cancel account selection");
  EXPECT_NE(access(m_sFile.c_str(), F_OK), 0);
}

TEST_F(ZemoVncOptions, AStoredAccountIsConfirmedAndRewrittenOnlyWhenItChanges) {
  // "admin" differs from the stored "Admin" in case alone and counts as the same account, so the
  // stored spelling stays; "bob" is another account and replaces it.
  struct Case {
    const char* pszAnswer;
    const char* pszStoredAfter;
  } cases[] = {{"admin", "Admin"}, {"bob", "bob"}};
  for (const Case& k : cases) {
    Store(30, "Admin");
    Chooser c;
    c.sAnswer = k.pszAnswer;
    ASSERT_TRUE(CreateDefaultVNCOptions(m_ci, c.Fn(), m_err, m_sErr)) << m_sErr.GetRawString();
    EXPECT_EQ(c.nCalls, 1);
    EXPECT_FALSE(c.bAll);
    EXPECT_EQ(std::string(c.sPreselected.GetRawString()), "Admin");
    const CClientVNCOptions o = Stored();
    EXPECT_EQ(std::string(o.m_sUserName.GetRawString()), k.pszStoredAfter) << k.pszAnswer;
    EXPECT_EQ(o.m_nScale, 50) << "the rest of the record stays";
  }
}

TEST_F(ZemoVncOptions, TheSwitchFormHoldsTheChangedValuesAndNoPassword) {
  CClientVNCOptions o;
  // Values that still have their defaults are left out, so a fresh record gives just the host and
  // the port.
  EXPECT_EQ(std::string(CreateCommandLine(o, "h", 5900).GetRawString()), "/host=\"h\" /port=5900");
  o.m_nAuthType = 30;
  o.m_sUserName = "ann";
  o.m_sPassword = "Secret-Pw-1";
  o.m_nEncoding = 1;
  o.m_nQuality = 2;
  o.m_nScale = 75;
  o.m_bLocalCursor = true;
  // One changed number writes all four: "0,0,800,0". The clipboard is on by default, so switching
  // it off is the change that gets a switch.
  o.m_aWinPos[2] = 800;
  o.m_bClipboard = false;
  o.m_bCloseOnLock = true;
  o.m_nCloseInactiveMinutes = 9;
  const std::string s = CreateCommandLine(o, "127.0.0.1", 6001).GetRawString();
  EXPECT_EQ(s,
            "/host=\"127.0.0.1\" /port=6001 /auth=30 /username=\"ann\" /encoding=1 /quality=2 "
            "/scale=75 /local-cursor /win-pos=\"0,0,800,0\" /no-clipboard /close-system-lock "
            "/close-inactive=9");
  // The viewer reads its own form back.
  CCmdLineArgv args;
  std::vector<std::string> parts;
  ConvertArguments(s.c_str(), parts);
  // Splitting removes the quotes, so /username="ann" arrives as /username=ann, just as a started
  // process would get it.
  for (const std::string& p : parts) args.m_args.Add(CStr(p.c_str()));
  CClientVNCOptions back;
  CStr sErr;
  ASSERT_TRUE(back.ParseCommandLine(args, sErr)) << sErr.GetRawString();
  EXPECT_EQ(back.m_nScale, 75);
  EXPECT_EQ(std::string(back.m_sUserName.GetRawString()), "ann");
  EXPECT_FALSE(back.m_bClipboard);
}

TEST_F(ZemoVncOptions, TheOptionsStartTheViewerWithTheChosenAccount) {
  Store(30, "Admin");
  CTempDir bin, out;
  const std::string sViewer = bin.File("desk-viewer");
  // The viewer is replaced by a script that records its arguments and renames the finished file,
  // so the wait below cannot see half of it.
  std::ofstream(sViewer) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                         << out.File("a.part") << "\n/bin/mv " << out.File("a.part") << " "
                         << out.File("args") << "\n";
  chmod(sViewer.c_str(), 0755);
  ZmSetCompanionProgram("desk-viewer", sViewer);
  Chooser c;
  c.sAnswer = "admin";
  ASSERT_TRUE(ShowVNCOptions(m_ci, c.Fn(), m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(std::string(c.sPreselected.GetRawString()), "Admin");
  // Here all accounts are offered although one is stored; CreateDefaultVNCOptions asks with false
  // in that case.
  EXPECT_TRUE(c.bAll);
  // ShowVNCOptions hands back no process to wait for, so the appearance of the file is the sign
  // that the viewer ran.
  ASSERT_TRUE(
      zemo::test::WaitFor([&] { return access(out.File("args").c_str(), F_OK) == 0; }, 10000));
  std::ifstream f(out.File("args"));
  const std::string sArgs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(sArgs.rfind("/vnc-option\n/ll=", 0), 0u) << sArgs;
  // The name is passed on as it was chosen, "admin", and not in the stored spelling "Admin".
  EXPECT_NE(
      sArgs.find("\n/file-opt=" + m_sFile + "\n/server-name=pc1.john.zemo\n/username=admin\n"),
      std::string::npos)
      << sArgs;
  ZmSetCompanionProgram("desk-viewer", "");
  // With no process id at hand this collects whichever children have ended. WNOHANG makes it stop
  // at 0 when the rest still run and at -1 when there are none.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace

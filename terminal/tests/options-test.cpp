// The terminal's command line, options file and the secrets' hand-over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "portable/streams/tav-stream.h"
#include "terminal/tav-ssh-options.h"

namespace {

using CStr = TAV::CStringT<char>;

void Fill(CCmdLineArgv& args, std::initializer_list<const char*> a) {
  args.m_args.RemoveAll();
  for (const char* p : a) args.m_args.Add(CStr(p));
}

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/term-opt-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

std::string ReadFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(TermOptions, CommandLine) {
  CClientSSHOptions o;
  CStr sErr;
  CCmdLineArgv a;
  Fill(a, {"/ssh-connect", "/PORT=2222", "/host=\"example.org\"", "plain", "/win-pos=10,20,800",
           "/Username=bob", "/unknown=1"});
  ASSERT_TRUE(o.ParseCommandLine(a, sErr));
  EXPECT_EQ(o.m_nPort, 2222);
  EXPECT_STREQ(o.m_sHost, "example.org");
  EXPECT_STREQ(o.m_sUser, "bob");
  EXPECT_EQ(o.m_aWinPos[0], 0);
  EXPECT_EQ(o.m_aWinPos[2], 0);
  CCmdLineArgv b;
  Fill(b, {"/win-pos=1,2,3,4"});
  ASSERT_TRUE(o.ParseCommandLine(b, sErr));
  EXPECT_EQ(o.m_aWinPos[3], 4);
  CCmdLineArgv c;
  Fill(c, {"/port=abc"});
  EXPECT_FALSE(o.ParseCommandLine(c, sErr));
  CCmdLineArgv w;
  Fill(w, {"/win-mode=4"});
  EXPECT_FALSE(o.ParseCommandLine(w, sErr));
  EXPECT_STREQ(sErr, "Wrong win-mode format: 4");

  CSSHClientSettings s;
  CCmdLineArgv d;
  Fill(d, {"/ll=6"});
  EXPECT_FALSE(s.ParseCommandLine(d, sErr));
  EXPECT_STREQ(sErr, "Wrong log-level format: 6");
  CCmdLineArgv e;
  Fill(e, {"/ll=3", "/file-opt=/x/y", "/server-name=srv", "/secret-fd=7"});
  ASSERT_TRUE(s.ParseCommandLine(e, sErr));
  EXPECT_EQ(s.m_nLogLevel, 3);
  EXPECT_STREQ(s.m_sOptionsFile, "/x/y");
  EXPECT_EQ(s.m_nSecretFd, 7);
}

TEST(TermOptions, FileKeepsNoSecretsAndArgumentsWin) {
  TempDir dir;
  std::string path = dir.path + "/opts";
  CClientSSHOptions o;
  o.m_sHost = "file-host";
  o.m_sUser = "alice";
  o.m_nPort = 2200;
  o.m_nFontSize = 15;
  o.m_nColorTheme = 2;
  o.m_aWinPos[0] = 5;
  o.m_aWinPos[3] = 600;
  o.m_sPassword = "plain-secret";
  o.m_sKeyData = "-----BEGIN KEY-----";
  o.m_sKeyFile = "/k";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(o.SaveToFile(path.c_str(), err, sErr)) << sErr.GetRawString();
  std::string text = ReadFile(path);
  EXPECT_EQ(text.find("plain-secret"), std::string::npos);
  EXPECT_EQ(text.find("BEGIN KEY"), std::string::npos);

  CClientSSHOptions r;
  ASSERT_TRUE(r.LoadFromFile(path.c_str(), err, sErr)) << sErr.GetRawString();
  CCmdLineArgv a;
  Fill(a, {"/ssh-connect", "/host=arg-host"});
  ASSERT_TRUE(r.ParseCommandLine(a, sErr));
  EXPECT_STREQ(r.m_sHost, "arg-host");
  EXPECT_STREQ(r.m_sUser, "alice");
  EXPECT_EQ(r.m_nPort, 2200);
  EXPECT_EQ(r.m_nFontSize, 15);
  EXPECT_EQ(r.m_nColorTheme, 2);
  EXPECT_EQ(r.m_aWinPos[3], 600);
  EXPECT_STREQ(r.m_sKeyFile, "/k");
  EXPECT_TRUE(r.m_sPassword.IsEmpty());

  CClientSSHOptions missing;
  EXPECT_FALSE(missing.LoadFromFile((dir.path + "/none").c_str(), err, sErr));
  EXPECT_EQ(missing, CClientSSHOptions());
}

TEST(TermOptions, SecretsFromDescriptorAndFile) {
  CClientSSHOptions src;
  src.m_sPassword = "pw\n with newline";
  src.m_sKeyData = "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n";
  CStr sRecord;
  TavStrStream stream(sRecord);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(stream.Open(false, err, sErr) && src.PutSecretsTic(stream, err, sErr));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], sRecord.GetRawString(), sRecord.GetLength()), sRecord.GetLength());
  close(fds[1]);
  CSSHClientSettings s;
  s.m_nSecretFd = fds[0];
  CClientSSHOptions o;
  ASSERT_TRUE(TavSSHReadSecrets(s, o, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(o.m_sPassword, src.m_sPassword);
  EXPECT_EQ(o.m_sKeyData, src.m_sKeyData);
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed

  TempDir dir;
  std::string path = dir.path + "/secret";
  for (mode_t mode : {0600, 0644}) {
    std::ofstream(path, std::ios::binary) << sRecord.GetRawString();
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    CSSHClientSettings f;
    f.m_sSecretFile = path.c_str();
    CClientSSHOptions fo;
    bool bOk = TavSSHReadSecrets(f, fo, err, sErr);
    if (mode == 0600) {
      ASSERT_TRUE(bOk) << sErr.GetRawString();
      EXPECT_EQ(fo.m_sPassword, src.m_sPassword);
      EXPECT_FALSE(std::filesystem::exists(path));  // removed once read
    } else {
      EXPECT_FALSE(bOk);
      EXPECT_TRUE(fo.m_sPassword.IsEmpty());
      std::filesystem::remove(path);
    }
  }
}

// The starter puts no secret among the child's arguments: the child (a
// script standing in for the program) finds them on descriptor 3.
TEST(TermOptions, StarterKeepsSecretsOffTheCommandLine) {
  TempDir dir;
  std::string script = dir.path + "/child.sh", out = dir.path + "/out", fifo = dir.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The child then waits on a second pipe no one opens: it stays itself.
  ASSERT_EQ(mkfifo((fifo + ".hold").c_str(), 0600), 0);
  std::ofstream(script) << "#!/bin/sh\ncat <&3 > " << out << "\necho ready > " << fifo
                        << "\nread x < " << fifo << ".hold\n";
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  CClientSSHOptions o;
  o.m_sHost = "h.example";
  o.m_sUser = "carol";
  o.m_sPassword = "Secret-Password-1";
  o.m_sKeyData = "PRIVATE-KEY-TEXT";
  o.m_sProtectedPassword = "encrypted_per_usr-PROTECTED";
  pid_t pid = 0;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSSHStartTerminal(script, "/ssh-connect", {"/ll=3"}, o, pid, err, sErr))
      << sErr.GetRawString();
  std::string ready;
  std::ifstream(fifo) >> ready;  // the child has read its secrets
  ASSERT_EQ(ready, "ready");
  std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_NE(cmdline.find("h.example"), std::string::npos);
  EXPECT_NE(cmdline.find("/secret-fd=3"), std::string::npos);
  for (const char* secret : {"Secret-Password-1", "PRIVATE-KEY-TEXT", "PROTECTED"})
    EXPECT_EQ(cmdline.find(secret), std::string::npos) << secret;
  CStr sRecord(ReadFile(out).c_str());
  TavStrStream stream(sRecord);
  CClientSSHOptions back;
  ASSERT_TRUE(stream.Open(true, err, sErr) && back.GetSecretsTic(stream, err, sErr));
  EXPECT_STREQ(back.m_sPassword, "Secret-Password-1");
  EXPECT_STREQ(back.m_sKeyData, "PRIVATE-KEY-TEXT");
}

}  // namespace

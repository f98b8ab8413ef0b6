// The connection's side that needs no SSH: its message ring, messages shown
// as if the host sent them, the test mode's text file, and sends while not
// connected.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "terminal/tav-ssh-connection.h"

namespace {

using CStr = TAV::CStringT<char>;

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
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(c.AddTermMessage("x", 1, err, sErr)) << i;
  EXPECT_FALSE(c.AddTermMessage("x", 1, err, sErr));
  EXPECT_EQ(static_cast<int>(err.m_eErr), 12);
  EXPECT_STREQ(sErr, "AddTermMessage: msg queue is full");
  std::string big(2049, 'b');
  ASSERT_TRUE(c.ProcessInput(err, sErr));
  EXPECT_EQ(Text(c, 0), std::string(80, 'x'));
  EXPECT_FALSE(c.AddTermMessage(big.data(), big.size(), err, sErr));
  EXPECT_STREQ(sErr, "AddTermMessage: message length is too big: 2049");
}

TEST(TermConnection, ShowMessageResetsAttributes) {
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(40, 5);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.FeedString("\x1b[31m", err, sErr));
  c.ShowMessage("Using username \"bob\"\r\n");
  ASSERT_TRUE(c.ProcessInput(err, sErr));
  EXPECT_EQ(Text(c, 0), "Using username \"bob\"");
  EXPECT_EQ(c.GetLine(0)->At(0).attr, 0);
}

TEST(TermConnection, NotConnected) {
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(c.SendToHost("ls\r", err, sErr));
  EXPECT_STREQ(sErr, "not connected");
  EXPECT_TRUE(c.SendToHost("", err, sErr));
  // The size changes even when the window change cannot be sent.
  EXPECT_FALSE(c.SetWindowSize(100, 30, err, sErr));
  EXPECT_EQ(c.Columns(), 100);
  TavSSHSetShellSessionFactory(nullptr);
  EXPECT_FALSE(c.StartConnect(err, sErr));
  EXPECT_STREQ(sErr, "SSH is not available");
}

TEST(TermConnection, ShowTextFile) {
  char t[] = "/tmp/term-conn-XXXXXX";
  std::string dir = mkdtemp(t);
  std::string path = dir + "/text";
  std::ofstream(path, std::ios::binary) << "first\r\n\x1b[1msecond\r\n";
  TavSSHTerminalConnection c(nullptr, nullptr);
  c.Resize(80, 24);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.ShowTextFile(path.c_str(), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(Text(c, 0), "first");
  EXPECT_EQ(Text(c, 1), "second");
  EXPECT_TRUE(c.GetLine(1)->At(0).attr & TavSym_Bold);
  EXPECT_FALSE(c.ShowTextFile((dir + "/none").c_str(), err, sErr));
  std::filesystem::remove_all(dir);
}

}  // namespace

// The terminal window as a person sees it (offscreen, Fusion), its options
// dialog, its selection, and the program's start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "programs/shell-terminal/shell-terminal-frame.h"
#include "programs/shell-terminal/shell-terminal-options-dlg.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CheckShot;
using zemo::test::TestApp;
using zemo::test::WaitFor;

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/shell-term-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

QColor Pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// The window in test mode shows a file's text in its colours; the shot is
// checked cell by cell against the palette.
TEST(ShellTerminalWindow, TestModeDrawsTheScreen) {
  TestApp();
  TempDir dir;
  std::string file = dir.path + "/screen.txt";
  std::ofstream(file, std::ios::binary)
      << "\x1b[1mshell-terminal\x1b[0m test screen\r\n"
      << "\x1b[41m    \x1b[42m    \x1b[44m    \x1b[0m colours\r\n"
      << "\x1b[38;2;255;128;0morange RGB\x1b[0m and \x1b[7minverse\x1b[0m\r\n"
      << "wide \xe4\xb8\xad and box \xe2\x94\x80\xe2\x94\x80\r\n$ ";
  TavSSHClientFrame frame;
  CClientSSHOptions opt;
  opt.m_nColorTheme = 1;  // light
  opt.m_aWinPos[0] = 10;
  opt.m_aWinPos[1] = 10;
  opt.m_aWinPos[2] = 640;
  opt.m_aWinPos[3] = 400;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(frame.CreateWindow(opt, "shell-terminal: test mode - shell-terminal", err, sErr))
      << sErr.GetRawString();
  EXPECT_FALSE(frame.CreateWindow(opt, "again", err, sErr));
  EXPECT_STREQ(sErr, "SSH window is already created");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.Window()));
  ASSERT_TRUE(frame.TestMode(file.c_str(), err, sErr)) << sErr.GetRawString();
  zemo::test::Settle();
  QImage shot = frame.Window()->grab().toImage();
  const int cw = frame.CellWidth(), lh = frame.LineHeight(), m = TavSSHClientFrame::kMargin;
  auto cellCentre = [&](int row, int col) {
    return Pixel(shot, m + col * cw + cw / 2, m + row * lh + lh / 2);
  };
  bool bOk = true;
  auto expect = [&](bool b, const char* what) {
    EXPECT_TRUE(b) << what;
    bOk = bOk && b;
  };
  expect(cellCentre(1, 1) == QColor(0xCD, 0, 0), "red background cell");
  expect(cellCentre(1, 5) == QColor(0, 0xCD, 0), "green background cell");
  expect(cellCentre(1, 9) == QColor(0, 0, 0xEE), "blue background cell");
  expect(Pixel(shot, 2, 2) == QColor(0xE5, 0xE5, 0xE5), "light default background");
  // The inverse word has the default foreground (black) as its background.
  expect(cellCentre(2, 15) == QColor(0, 0, 0) || cellCentre(2, 16) == QColor(0, 0, 0),
         "inverse cell");
  EXPECT_EQ(frame.Terminal().Columns(),
            (frame.Window()->findChild<TavSSHMainView*>()->width() - 2 * m) / cw);
  CheckShot(shot, "shell-terminal-window", bOk);
  EXPECT_FALSE(frame.TestMode((dir.path + "/missing").c_str(), err, sErr));
}

TEST(ShellTerminalWindow, SelectionWordsAndWrappedLines) {
  TestApp();
  TavSSHClientFrame frame;
  CClientSSHOptions opt;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(frame.CreateWindow(opt, "sel", err, sErr));
  TavSSHTerminalConnection& t = frame.Terminal();
  t.Resize(20, 5);
  ASSERT_TRUE(
      t.FeedString("see file.txt   now\r\n" + CStr(std::string(25, 'w').c_str()), err, sErr));
  frame.SelectWord(0, 6);
  EXPECT_STREQ(frame.SelectedText(), "file.txt");
  frame.SelectWord(0, 13);
  EXPECT_STREQ(frame.SelectedText(), "   ");
  frame.SelectLine(1);
  EXPECT_EQ(std::string(frame.SelectedText().GetRawString()), std::string(20, 'w'));
  // A selection across a wrapped line has no line break.
  frame.SelectLine(1);
  frame.OnMousePress(
      QPoint(TavSSHClientFrame::kMargin + 1, TavSSHClientFrame::kMargin + frame.LineHeight() + 1),
      Qt::LeftButton);
  frame.OnMouseMove(QPoint(TavSSHClientFrame::kMargin + 4 * frame.CellWidth() + 1,
                           TavSSHClientFrame::kMargin + 2 * frame.LineHeight() + 1));
  frame.OnMouseRelease(QPoint(TavSSHClientFrame::kMargin + 4 * frame.CellWidth() + 1,
                              TavSSHClientFrame::kMargin + 2 * frame.LineHeight() + 1),
                       1);
  EXPECT_EQ(std::string(frame.SelectedText().GetRawString()), std::string(25, 'w'));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), std::string(25, 'w'));
}

TEST(ShellTerminalOptionsDialog, FontSizeClampedAndCancel) {
  TestApp();
  TavSSHInitTexts();
  CClientSSHOptions opt;
  opt.m_nFontSize = 30;
  opt.m_nColorTheme = 2;
  CSSHOptionsDialog dlg(opt);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(dlg.GetItemCount("font_size"), 19);
  ASSERT_TRUE(dlg.Create(0));
  EXPECT_EQ(dlg.GetIndexOfSelectedItem("font_size"), 18);
  EXPECT_EQ(dlg.GetIndexOfSelectedItem("color_theme"), 2);
  dlg.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
  EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Options");
  CheckShot(dlg.GetWindow()->grab().toImage(), "shell-terminal-options", true);
  bool bPass = true;
  dlg.HandleHtmlEvent("OnOk", nullptr, bPass);
  EXPECT_EQ(dlg.GetDlgResultCode(), 1);
  EXPECT_EQ(dlg.m_options.m_nFontSize, 24);

  CSSHOptionsDialog cancel(opt);
  ASSERT_TRUE(cancel.Load(err, sErr));
  ASSERT_TRUE(cancel.Create(0));
  cancel.SetSelectedItem("font_size", 0);
  cancel.HandleHtmlEvent("OnCancel", nullptr, bPass);
  EXPECT_EQ(cancel.GetDlgResultCode(), 2);
  EXPECT_EQ(cancel.m_options, opt);
}

std::string ReadFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(ShellTerminalProgram, WrongModeEndsWithoutWindow) {
  TempDir dir;
  std::string log = dir.path + "/log";
  std::string cmd = std::string(ZEMO_SHELL_TERMINAL_EXE) + " /connect-please /lf=" + log;
  int rc = system(cmd.c_str());
  EXPECT_NE(WEXITSTATUS(rc), 0);
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("Wrong command line args: /connect-please"), std::string::npos) << text;
  EXPECT_NE(text.find("--- shell-terminal finished ---"), std::string::npos);
}

}  // namespace

namespace {

// The program started the way the client starts it: the secrets arrive on
// an inherited descriptor, never among the arguments any user can read,
// and the protected password it received is what the options file keeps
// when the program ends.
TEST(ShellTerminalProgram, SecretsNeverOnTheCommandLine) {
  TempDir dir;
  std::string log = dir.path + "/log", opts = dir.path + "/opts";
  CClientSSHOptions o;
  o.m_sHost = "127.0.0.1";
  o.m_nPort = 1;
  o.m_sUser = "dave";
  o.m_sPassword = "Plain-Password-42";
  o.m_sProtectedPassword = "encrypted_per_usr-PROTECTED-42";
  o.m_sKeyData = "KEY-DATA-42";
  pid_t pid = 0;
  TavTermErr err;
  CStr sErr;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_TRUE(TavSSHStartTerminal(ZEMO_SHELL_TERMINAL_EXE, "/ssh-connect",
                                  {"/lf=" + log, "/file-opt=" + opts, "/ll=5"}, o, pid, err, sErr))
      << sErr.GetRawString();
  // The window is up once the program catches SIGTERM (it installs the
  // handler after the window, just before it connects).
  bool bUp = false;
  for (int i = 0; i < 3000 && !bUp; ++i) {
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    bUp = at != std::string::npos &&
          (std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    if (!bUp) usleep(10000);
  }
  std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(bUp) << ReadFile(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(cmdline.find("/host=127.0.0.1"), std::string::npos);
  for (const char* secret : {"Plain-Password-42", "PROTECTED-42", "KEY-DATA-42"})
    EXPECT_EQ(cmdline.find(secret), std::string::npos) << secret;
  std::string saved = ReadFile(opts);
  EXPECT_NE(saved.find("encrypted_per_usr-PROTECTED-42"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Plain-Password-42"), std::string::npos);
  EXPECT_EQ(saved.find("KEY-DATA-42"), std::string::npos);
  std::string text = ReadFile(log);
  for (const char* secret : {"Plain-Password-42", "PROTECTED-42", "KEY-DATA-42"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace

namespace {

// A moved window's place goes into the options (which the program saves);
// the view follows new output to the bottom and hides the cursor while
// scrolled back.
TEST(ShellTerminalWindow, MoveAndScrollBack) {
  TestApp();
  TavSSHClientFrame frame;
  CClientSSHOptions opt;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(frame.CreateWindow(opt, "move", err, sErr));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.Window()));
  frame.Window()->move(40, 50);
  // The options keep the window's own rectangle (inside its frame), the one
  // a later start gives the window back.
  ASSERT_TRUE(WaitFor([&] {
    return frame.Options().m_aWinPos[0] == frame.Window()->geometry().x() &&
           frame.Window()->geometry().x() >= 40;
  }));
  EXPECT_EQ(frame.Options().m_aWinPos[1], frame.Window()->geometry().y());
  EXPECT_EQ(frame.Options().m_aWinPos[2], frame.Window()->width());

  TavSSHTerminalConnection& t = frame.Terminal();
  std::string s;
  for (int i = 0; i < 200; ++i) s += "line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(t.FeedString(s.c_str(), err, sErr));
  ASSERT_TRUE(t.DrawAll(err, sErr));
  frame.OnWheel(-50);
  int row, col;
  EXPECT_FALSE(t.GetCursorScreenPos(row, col));
  ASSERT_TRUE(t.FeedString("more", err, sErr));
  EXPECT_TRUE(t.GetCursorScreenPos(row, col));
}

}  // namespace

namespace {

// Clicks in the view as a person makes them: a double click selects the
// word, a third click the line, and each selection reaches the clipboard.
TEST(ShellTerminalWindow, DoubleAndTripleClicks) {
  TestApp();
  TavSSHClientFrame frame;
  CClientSSHOptions opt;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(frame.CreateWindow(opt, "clicks", err, sErr));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.Window()));
  ASSERT_TRUE(frame.Terminal().FeedString("echo hello.world done", err, sErr));
  QWidget* pView = frame.Window()->findChild<TavSSHMainView*>();
  QPoint pt(TavSSHClientFrame::kMargin + 7 * frame.CellWidth() + 2,
            TavSSHClientFrame::kMargin + frame.LineHeight() / 2);
  QTest::mouseDClick(pView, Qt::LeftButton, Qt::NoModifier, pt);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "hello.world");
  EXPECT_EQ(std::string(frame.SelectedText().GetRawString()), "hello.world");
  QTest::mouseClick(pView, Qt::LeftButton, Qt::NoModifier, pt);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "echo hello.world done");
}

}  // namespace

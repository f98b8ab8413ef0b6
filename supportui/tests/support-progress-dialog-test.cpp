// The support ticket's progress window: its two lines as a person sees
// them, the message line replaced by each level-0 progress line and left
// alone by others, the upload percentage of `QzOnTimer`, and a whole
// ticket sent through it to the support server stand-in.
#include <QApplication>

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "supportui/support-progress-dialog.h"
#include "supportui/tests/support-dialogs-test-support.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-static.h"

namespace {

using CStr = TAV::CStringT<char>;
using namespace zemo::supportui_test;
using zemo::test::CheckShot;
using zemo::test::TestApp;
using zemo::test::WaitFor;

// The UTF-8 text is a temporary, so its characters are copied into the returned string before it
// goes.
std::string Text(CProgressDlg& dlg) { return GfUnicodeToUtf8(dlg.GetText()).GetRawString(); }

// A base class is built before the members of the derived one, so deriving from this puts the
// application in place before `dlg` is constructed; Qt widgets need one first.
struct CApp {
  CApp() { TestApp(); }
};

struct CShownDialog : CApp {
  CShownDialog() {
    EXPECT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    EXPECT_TRUE(
        WaitFor([&] { return dlg.GetWindow()->isVisible() && dlg.IsElementInitialized(); }));
  }
  ~CShownDialog() { dlg.DestroyWindow(); }
  CTicketProgressDialog dlg;
};

TEST(TicketProgressDialog, ShowsTheTitleAndTheLatestLine) {
  CShownDialog w;
  EXPECT_EQ(Text(w.dlg), "Progress messsage");
  EXPECT_GE(w.dlg.GetWindow()->width(), 600);
  struct Case {
    const char* name;
    int level;
    const char* text;
    const char* shown;
  };
  // The rows share one window and build on each other. Levels 1 and 5 leave the line of the row
  // before in place; 0 and -1 replace it.
  const Case cases[] = {
      {"first line", 0, "Initializing", "Initializing"},
      {"replaced, not appended", 0, "Sending Diagnostic file to Support Server",
       "Sending Diagnostic file to Support Server"},
      {"level 1 ignored", 1, "a detail", "Sending Diagnostic file to Support Server"},
      {"level 5 ignored", 5, "more detail", "Sending Diagnostic file to Support Server"},
      {"negative level shown", -1, "45%: Uploading 4,718,592/10,485,760",
       "45%: Uploading 4,718,592/10,485,760"},
      {"non-ASCII", 0, "Añadiendo \xe2\x80\x94 log", "Añadiendo \xe2\x80\x94 log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.dlg.cbLog(c.level, c.text, nullptr);
    EXPECT_EQ(Text(w.dlg), c.shown);
  }
  w.dlg.cbLog(0, "45%: Uploading 4,718,592/10,485,760", nullptr);
  // As a person sees it: the two lines drawn, one above the other, inside
  // the window.
  QWidget* pWindow = w.dlg.GetWindow();
  const QImage shot = pWindow->grab().toImage();
  std::vector<QRect> lines;
  for (auto* pLabel : pWindow->findChildren<TavLabelField*>())
    if (pLabel->isVisible()) lines.push_back(InWindow(pLabel));
  ASSERT_EQ(lines.size(), 2u);
  // `findChildren` follows the widget tree, not the screen; sorting by the top edge makes
  // `lines[0]` the heading and `lines[1]` the message.
  std::sort(lines.begin(), lines.end(),
            [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
  const bool bOk = Drawn(shot, lines[0]) && Drawn(shot, lines[1]) &&
                   lines[0].bottom() < lines[1].top() && lines[0].height() > lines[1].height() &&
                   lines[1].top() + 14 <= pWindow->height() && lines[1].right() < pWindow->width();
  CheckShot(shot, "support-ticket-progress", bOk);
  EXPECT_TRUE(bOk) << lines[0].x() << "," << lines[0].y() << " " << lines[0].width() << "x"
                   << lines[0].height() << " / " << lines[1].x() << "," << lines[1].y() << " "
                   << lines[1].width() << "x" << lines[1].height();
  const auto labels = pWindow->findChildren<TavLabelField*>();
  std::vector<std::string> texts;
  for (auto* p : labels) texts.push_back(p->text().toStdString());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Preparing Support Ticket"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "45%: Uploading 4,718,592/10,485,760"),
            texts.end());
}

TEST(TicketProgressDialog, TimerShowsTheWatchedUploadsPercentage) {
  CShownDialog w;
  struct Case {
    const char* name;
    int64_t done, total;
    const char* shown;  // null: the message stays
  };
  // Worked through in order: 300 of 200 is held at 100; 1 of 300 is 0.33, cut to 00; 150 of 300 is
  // 50. 301 of 300 is held at 100 again, the share shown last, so the message stays. 0 of 300
  // differs from it and is shown. A total of 0 gives no share.
  const Case cases[] = {
      {"no total yet", 50, 0, nullptr},
      {"more than the total", 300, 200, "100% of diagnostic file uploaded"},
      {"one byte of 300", 1, 300, "00% of diagnostic file uploaded"},
      {"half", 150, 300, "50% of diagnostic file uploaded"},
      {"all", 300, 300, "100% of diagnostic file uploaded"},
      {"the same share again", 301, 300, nullptr},
      {"a new share", 0, 300, "00% of diagnostic file uploaded"},
  };
  TavFileOp op;
  // `op` is built after `w` and so is destroyed first. The watch is turned away from it at the end
  // of the test, so the dialog does not outlive an operation it still watches.
  w.dlg.WatchOperation(&op);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A known line is put back each time, so a row where nothing should be shown can be told from
    // one that repeats the same text.
    w.dlg.cbLog(0, "before", nullptr);
    op.m_nDone = c.done;
    op.m_nTotal = c.total;
    w.dlg.QzOnTimer();
    EXPECT_EQ(Text(w.dlg), c.shown != nullptr ? c.shown : "before");
  }
  // The dialog's own operation, never used, has no total.
  w.dlg.WatchOperation(nullptr);
  w.dlg.cbLog(0, "before", nullptr);
  w.dlg.QzOnTimer();
  EXPECT_EQ(Text(w.dlg), "before");
}

// Keeps every line the dialog shows, and a screenshot of the window when
// the upload begins.
class CRecordingDialog : public CTicketProgressDialog {
 public:
  // The level test matches the dialog's own rule, so `m_shown` holds the lines a person would get
  // to see. The timer's percentages are expected there too, which means they must be shown through
  // this method.
  void cbLog(eLogLevel nLevel, const CStr& sText, void* p) override {
    if (nLevel <= 0) m_shown.emplace_back(sText.GetRawString());
    // The upload's first line as a person sees it, before the timer's
    // percentage takes its place.
    const bool bShoot =
        m_shot.isNull() && sText == CStr("Sending Diagnostic file to Support Server");
    // The timer stands still until the picture is taken, as a tick in between could put a
    // percentage over the line. After that `m_shot` is no longer null, so this happens once.
    if (bShoot) StartTimer(0);
    CTicketProgressDialog::cbLog(nLevel, sText, p);
    if (bShoot) {
      m_shot = GetWindow()->grab().toImage();
      StartTimer(5);
    }
  }
  std::vector<std::string> m_shown;
  QImage m_shot;
};

// `Opened` is a plain function and cannot capture, so its finding is kept here; the tests clear it
// before a send that should set it.
bool g_bOpened = false;
bool Opened(const CStr& sUrl, const CStr& sVerb, CStr&) {
  g_bOpened = sUrl == CStr("https://support.example/ticket?id=7") && sVerb == CStr("open");
  // Success is returned for a wrong address too, so that mistake shows up in `g_bOpened` and not
  // as a failed send.
  return true;
}

TEST(TicketProgressDialog, ATicketSentThroughTheDialog) {
  TestApp();
  CSupportPeer peer;
  zemo::test::CTempDir dir;
  // A log of three blocks, so that the upload takes several steps.
  std::string sLog(2 * 1048576 + 5000, '\0');
  // The fixed seed gives the same bytes in each run.
  std::mt19937 rng(7);
  for (char& c : sLog) c = static_cast<char>(rng());  // beyond what zip can shrink
  mkdir(dir.File("logs").c_str(), 0700);
  dir.Write("logs/client.log", sLog);
  QzTicket_AddFile(dir.File("logs").c_str());

  CRecordingDialog dlg;
  ASSERT_TRUE(dlg.Create(0));
  dlg.ShowWindow(1);
  CProgressDlg::RunEventsFor(50);
  TavHttpFileOp& op = dlg.UploadOperation();
  // The upload's lines reach `dlg.cbLog` through this pointer, which must be taken back before
  // `dlg` goes.
  op.m_pCallbacks = &dlg;
  dlg.StartTimer(5);
  dlg.cbLog(0, "Initializing", nullptr);
  TavTermErr err;
  CStr sErr;
  g_bOpened = false;
  const bool bOk = QzSendTicket(dir.File("t.zip").c_str(), peer.m_sUrl.c_str(), "", "", "", op,
                                Opened, err, sErr);
  // The timer and the callback are undone before the `ASSERT_TRUE` below, which leaves the test at
  // once on failure.
  dlg.StartTimer(0);
  op.m_pCallbacks = nullptr;
  ASSERT_TRUE(bOk) << sErr.GetRawString();
  EXPECT_TRUE(g_bOpened);
  // The log is 2 x 1,048,576 + 5000 = 2,102,152 bytes: two full blocks of 1 MiB and a third for
  // the rest, provided zip cannot shrink it.
  EXPECT_EQ(peer.m_support.Blocks(), 3);
  const auto& shown = dlg.m_shown;
  auto Has = [&](const std::string& s) {
    return std::find_if(shown.begin(), shown.end(), [&](const std::string& l) {
             return l.find(s) != std::string::npos;
           }) != shown.end();
  };
  EXPECT_EQ(shown.front(), "Initializing");
  EXPECT_TRUE(Has("Sending Diagnostic file to Support Server"));
  // The total after the slash is left open, since the size of the finished archive is not known
  // here.
  EXPECT_TRUE(Has("00%: Uploading 0/"));
  EXPECT_TRUE(Has("% of diagnostic file uploaded"));
  // The ticket's line comes after the upload's.
  const auto itTicket =
      std::find(shown.begin(), shown.end(), "Creating a ticket in Support System");
  ASSERT_NE(itTicket, shown.end());
  for (auto it = itTicket; it != shown.end(); ++it)
    EXPECT_EQ(it->find("Uploading"), std::string::npos);
  const bool bShot = !dlg.m_shot.isNull() && Drawn(dlg.m_shot, dlg.m_shot.rect());
  CheckShot(dlg.m_shot, "support-ticket-progress-sending", bShot);
  EXPECT_TRUE(bShot);
  dlg.DestroyWindow();
}

TEST(TicketProgressDialog, TheSupportCommandsWholeRun) {
  TestApp();
  CSupportPeer peer;
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  g_bOpened = false;
  EXPECT_TRUE(QzSendTicketWithProgress(0, dir.File("t.zip").c_str(), peer.m_sUrl.c_str(), "", "",
                                       "", Opened, err, sErr))
      << sErr.GetRawString();
  EXPECT_TRUE(g_bOpened);
  EXPECT_EQ(peer.m_support.BaseName().rfind("att-", 0), 0u);
  // The failure text is the sender's.
  peer.m_support.FailStep("login", 403, "Account disabled");
  EXPECT_FALSE(QzSendTicketWithProgress(0, dir.File("t2.zip").c_str(), peer.m_sUrl.c_str(), "", "",
                                        "", Opened, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("Cannot Create Ticket: ", 0), 0u)
      << sErr.GetRawString();
  zemo::test::Settle();
  int nVisible = 0;
  // `topLevelWidgets` lists hidden windows as well, so the visible ones are counted. Neither the
  // successful nor the refused run may leave its window on the screen.
  for (QWidget* p : QApplication::topLevelWidgets()) nVisible += p->isVisible() ? 1 : 0;
  EXPECT_EQ(nVisible, 0);
}

}  // namespace

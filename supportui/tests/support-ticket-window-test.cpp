// The support ticket window: as a person sees it, its buttons and results,
// the delegate's two calls, the display changes queued from another
// thread, the archive filled through the zip tool, and a ticket sent to
// the support server stand-in (and refused, with its message).
#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QTimer>

#include <sys/stat.h>

#include <thread>

#include "portable/services/tav-oauth.h"
#include "supportui/support-ticket-window.h"
#include "supportui/tests/support-dialogs-test-support.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

namespace {

using CStr = TAV::CStringT<char>;
using namespace zemo::supportui_test;
using zemo::test::CheckShot;
using zemo::test::Settle;
using zemo::test::TestApp;
using zemo::test::WaitFor;

struct CDelegate : SupportTicketDelegate {
  void supportTicketWindowDidShow(SupportTicket*) override { ++nShown; }
  void supportTicketWindowWillClose(SupportTicket* p) override {
    ++nClosing;
    // Read during the call, this shows whether the line was emptied before the close was
    // announced; read after the modal run, it could not tell the order.
    sProgressAtClose = p->ProgressMessage().GetRawString();
  }
  int nShown = 0, nClosing = 0;
  std::string sProgressAtClose;
};

// Runs fn inside the next modal loop, once the window is up.
void WhenUp(SupportTicket& ticket, std::function<void()> fn) {
  auto* pPoll = new QTimer;
  // 500 ticks of 10 ms allow about five seconds. The count is shared because the lambda outlives
  // this function and, not being mutable, could not change a copy held by value.
  auto nLeft = std::make_shared<int>(500);
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, &ticket, fn, nLeft] {
    QWidget* p = ticket.GetWindow();
    // The count goes down only on ticks where the window is not ready. The 500th such tick takes
    // it to 0 and falls through to the failure below; a ready window leaves it at 1 or more and
    // reaches `fn`.
    if ((p == nullptr || !p->isVisible() || !ticket.IsElementInitialized()) && --*nLeft > 0) return;
    // The timer stops before `fn`, which may run events itself; one still ticking would call `fn`
    // again from inside.
    pPoll->stop();
    pPoll->deleteLater();
    if (*nLeft <= 0) {
      ADD_FAILURE() << "the window did not come up";
      // Without this the modal run would go on, and the test would hang instead of failing.
      ticket.dismiss();
      return;
    }
    fn();
  });
  pPoll->start(10);
}

TEST(SupportTicketWindow, ButtonsResultsAndTheDelegate) {
  TestApp();
  struct Case {
    const char* name;
    bool send;
    int64_t result;
    bool sheet;
    bool closeBox = false;  // the window's own close instead of a button
  };
  // A parent window for the sheet cases.
  CTavUIDialog parent(u"Zemo");
  parent.content()->Layout().Add(new CTavUIStatic(u"The owner"))->EndLayout();
  ASSERT_TRUE(parent.Create(0));
  parent.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return parent.IsElementInitialized(); }));
  const Case cases[] = {{"cancel", false, 0, false},
                        {"send", true, 1, false},
                        {"cancel on a parent", false, 0, true},
                        {"send on a parent", true, 1, true},
                        {"the window's close button", false, 0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pTicket = SupportTicket::createTicketWithFile("/tmp/none.zip");
    auto pDelegate = std::make_shared<CDelegate>();
    pTicket->setSupportTicketDelegate(pDelegate);
    EXPECT_EQ(pTicket->result(), 0);
    EXPECT_FALSE(pTicket->IsSendEnabled());
    // This change and the next are queued before the window is up; the `Settle` inside the modal
    // loop lets them arrive before they are checked.
    pTicket->enableSendButton();
    pTicket->setProgressMessage("Compressing file /var/log/zemo");
    // This has to be arranged before the blocking `showWithParentWindow` below. The lambda runs
    // inside that call, so its references to the locals still hold.
    WhenUp(*pTicket, [&] {
      Settle();
      EXPECT_TRUE(pTicket->IsSendEnabled());
      EXPECT_STREQ(pTicket->ProgressMessage().GetRawString(), "Compressing file /var/log/zemo");
      if (c.closeBox) {
        pTicket->GetWindow()->close();
        return;
      }
      // A person's click on the real button.
      CTavUIButton* pButton = c.send ? pTicket->SendButton() : pTicket->CancelButton();
      // `click()` on a disabled Qt button does nothing, so the Send cases also depend on
      // `enableSendButton` having taken effect.
      auto* pQt = qobject_cast<QAbstractButton*>(pButton->GetView());
      ASSERT_NE(pQt, nullptr);
      pQt->click();
    });
    pTicket->showWithParentWindow(c.sheet ? parent.GetHandle() : 0);
    EXPECT_EQ(pTicket->result(), c.result);
    // The buttons empty the progress line before the window closes.
    const char* pszLeft = c.closeBox ? "Compressing file /var/log/zemo" : "";
    // Closing by the window's own button does not go through the action of Send or Cancel, so
    // there the progress line keeps its text.
    EXPECT_STREQ(pTicket->ProgressMessage().GetRawString(), pszLeft);
    EXPECT_EQ(pDelegate->nClosing, 1);
    EXPECT_EQ(pDelegate->sProgressAtClose, pszLeft);
    EXPECT_EQ(pDelegate->nShown, 1);
  }
  // The end of a sheet must leave its parent on the screen.
  EXPECT_TRUE(parent.GetWindow()->isVisible());
  parent.DestroyWindow();
}

TEST(SupportTicketWindow, BecomingKeyTellsTheDelegateOnce) {
  TestApp();
  SupportTicket ticket;
  auto pDelegate = std::make_shared<CDelegate>();
  ticket.windowDidBecomeKey();  // no delegate yet: nothing, and it counts as the first
  ticket.setSupportTicketDelegate(pDelegate);
  ticket.windowDidBecomeKey();
  EXPECT_EQ(pDelegate->nShown, 0);

  SupportTicket second;
  second.setSupportTicketDelegate(pDelegate);
  second.windowDidBecomeKey();
  second.windowDidBecomeKey();
  // The first activation is remembered per window, so `second` still has its one call to give, and
  // its second activation adds none.
  EXPECT_EQ(pDelegate->nShown, 1);
  second.windowWillClose();
  second.windowWillClose();
  // Closing has no such memory: two closes make two calls.
  EXPECT_EQ(pDelegate->nClosing, 2);
}

TEST(SupportTicketWindow, DisplayChangesFromAnotherThreadWaitForTheMainLoop) {
  TestApp();
  SupportTicket ticket;
  ASSERT_TRUE(ticket.Create(0));
  ticket.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return ticket.IsElementInitialized(); }));
  std::thread worker([&] {
    ticket.setInfoMessage("Zemo will send its logs to Zemo support.");
    ticket.setProgressMessage("Compressing file /var/log/zemo/zemo.log");
    ticket.startAnimation();
    ticket.enableSendButton();
  });
  // `join` runs no events on the main thread. That keeps the four changes waiting, so the old
  // state can be checked below; it would also hang if one of those calls waited for the main
  // thread.
  worker.join();
  EXPECT_STREQ(ticket.InfoMessage().GetRawString(), "");
  EXPECT_STREQ(ticket.ProgressMessage().GetRawString(), "");
  EXPECT_FALSE(ticket.IsAnimating());
  EXPECT_FALSE(ticket.IsSendEnabled());
  Settle();
  EXPECT_STREQ(ticket.InfoMessage().GetRawString(), "Zemo will send its logs to Zemo support.");
  EXPECT_STREQ(ticket.ProgressMessage().GetRawString(), "Compressing file /var/log/zemo/zemo.log");
  EXPECT_TRUE(ticket.IsAnimating());
  EXPECT_TRUE(ticket.IsSendEnabled());
  Settle();
  // As a person sees it: the icon, both lines, the busy bar and the two
  // buttons, Send enabled.
  QWidget* pWindow = ticket.GetWindow();
  const QImage shot = pWindow->grab().toImage();
  auto* pSend = qobject_cast<QAbstractButton*>(ticket.SendButton()->GetView());
  auto* pCancel = qobject_cast<QAbstractButton*>(ticket.CancelButton()->GetView());
  ASSERT_NE(pSend, nullptr);
  ASSERT_NE(pCancel, nullptr);
  const QRect window(QPoint(0, 0), pWindow->size());
  auto* pBar = pWindow->findChild<QProgressBar*>();
  ASSERT_NE(pBar, nullptr);
  // Qt draws a bar whose minimum and maximum are both 0 as a moving busy indicator. Stopping puts
  // a real range back, checked below as a maximum above 0.
  EXPECT_EQ(pBar->maximum(), 0);  // busy
  const bool bOk = pSend->isEnabled() && pSend->text() == "Send" && pCancel->text() == "Cancel" &&
                   window.contains(InWindow(pSend)) && window.contains(InWindow(pCancel)) &&
                   Drawn(shot, InWindow(pSend)) &&
                   InWindow(pCancel).right() < InWindow(pSend).left() && pBar->isVisible() &&
                   window.contains(InWindow(pBar)) && Drawn(shot, InWindow(pBar));
  CheckShot(shot, "support-ticket-window", bOk);
  EXPECT_TRUE(bOk);
  ticket.stopAnimation();
  // Stopping is queued even when asked for on the main thread, so events must run before the state
  // is read.
  Settle();
  EXPECT_FALSE(ticket.IsAnimating());
  EXPECT_GT(pBar->maximum(), 0);
  // A change queued for a window that has gone is dropped.
  auto pGone = std::make_unique<SupportTicket>();
  pGone->setInfoMessage("late");
  pGone.reset();
  // Nothing is compared here. The change is still pending when its window is destroyed, and
  // running the events now must not reach for that window.
  Settle();
  ticket.DestroyWindow();
}

TEST(SupportTicketWindow, FillsTheArchiveThroughTheZipTool) {
  TestApp();
  zemo::test::CTempDir dir;
  mkdir(dir.File("logs").c_str(), 0700);
  mkdir(dir.File("logs/sub").c_str(), 0700);
  dir.Write("logs/a.log", "a\n");
  dir.Write("logs/sub/b.log", "b\n");
  dir.Write("crash.txt", "c\n");
  struct Case {
    const char* name;
    bool bare;
    std::set<std::string> names;
  };
  // "zip -r" keeps the path as given, without its leading "/".
  const std::string sRel = dir.File("logs").substr(1);
  // With bare names `sub/b.log` becomes `b.log` and the folders leave no entry; with paths each
  // folder is listed too, ending in a slash.
  const Case cases[] = {
      {"bare names", true, {"a.log", "b.log", "crash.txt"}},
      {"relative paths",
       false,
       {sRel + "/", sRel + "/a.log", sRel + "/sub/", sRel + "/sub/b.log",
        dir.File("crash.txt").substr(1)}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own archive, and both adds of a case go into it, so the names expected are
    // those of the two calls together.
    const std::string sZip = dir.File("t" + std::to_string(n++) + ".zip");
    auto pTicket = SupportTicket::createTicketWithFile(sZip.c_str());
    if (c.bare) {
      EXPECT_TRUE(pTicket->addFileWOPaths(dir.File("logs").c_str()));
      EXPECT_TRUE(pTicket->addFileWOPaths(dir.File("crash.txt").c_str()));
      Settle();  // the progress line is queued
    } else {
      // `addFile` sets the progress line directly, so no events need to run before the check
      // below.
      EXPECT_TRUE(pTicket->addFile(dir.File("logs").c_str()));
      EXPECT_TRUE(pTicket->addFile(dir.File("crash.txt").c_str()));
    }
    EXPECT_EQ(std::string(pTicket->ProgressMessage().GetRawString()),
              "Compressing file " + dir.File("crash.txt"));
    EXPECT_EQ(ZipNames(sZip), c.names);
  }
  // The tool's failure is the method's: a file that is not there.
  auto pTicket = SupportTicket::createTicketWithFile(dir.File("bad.zip").c_str());
  EXPECT_FALSE(pTicket->addFile(dir.File("missing").c_str()));
  // The line still names the path that failed: it tells what was tried, not what was added.
  EXPECT_EQ(std::string(pTicket->ProgressMessage().GetRawString()),
            "Compressing file " + dir.File("missing"));
}

// `AlertFn` is a plain function pointer and cannot carry a capture, so the messages are collected
// here, title and text joined by "|".
std::vector<std::string> g_alerts;
void Alert(QWidget*, const CStr& sMessage, const CStr& sInformative) {
  g_alerts.push_back(std::string(sMessage.GetRawString()) + "|" + sInformative.GetRawString());
}
std::vector<std::string> g_opened;
bool OpenUrl(const CStr& sUrl, TavTermErr&, CStr&) {
  g_opened.emplace_back(sUrl.GetRawString());
  return true;
}

TEST(SupportTicketWindow, SendsTheArchiveAsATicket) {
  TestApp();
  CSupportPeer peer;
  zemo::test::CTempDir dir;
  // Both hooks outlast this test and are set back at its end; the next test needs the real message
  // box.
  SupportTicket::SetAlertFn(Alert);
  TavSetOpenUrlFunc(OpenUrl);
  g_alerts.clear();
  g_opened.clear();
  const std::string sZip = dir.File("ticket.zip");
  auto pTicket = SupportTicket::createTicketWithFile(sZip.c_str());
  auto sResult = pTicket->sendTicketFileToServer(peer.m_sUrl.c_str(), "unused", "unused");
  // This stops the test before an empty optional would be dereferenced.
  ASSERT_TRUE(sResult.has_value());
  EXPECT_STREQ(sResult->GetRawString(), "");
  EXPECT_TRUE(g_alerts.empty());
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], "https://support.example/ticket?id=7");
  EXPECT_EQ(peer.m_support.BaseName().rfind("att-", 0), 0u) << peer.m_support.BaseName();
  const auto form = peer.m_support.TicketForm();
  EXPECT_EQ(form.at("subject"), "");
  EXPECT_EQ(form.at("message"), "");
  // No file was added to this ticket, yet the upload must hold `_sysinfo.txt`: the sender puts it
  // in itself.
  EXPECT_TRUE(peer.m_support.UploadNames(dir.File("up.zip")).count("_sysinfo.txt"));

  // Refused: the message names the archive and the support address, and
  // the sender's own text is not shown.
  peer.m_support.FailStep("submit", 500, "Internal trouble");
  sResult = pTicket->sendTicketFileToServer(peer.m_sUrl.c_str(), "", "");
  EXPECT_FALSE(sResult.has_value());
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "Submitting Glimfora Support Ticket|Cannot send file with logs " + sZip +
                             ":\nPlease send us report by e-mail to help@example.test");
  SupportTicket::SetAlertFn(nullptr);
  TavSetOpenUrlFunc(nullptr);
}

// The real message box of a refusal, answered as a person would.
TEST(SupportTicketWindow, ARefusalShowsItsMessageBox) {
  TestApp();
  CSupportPeer peer;
  zemo::test::CTempDir dir;
  peer.m_support.FailStep("name", 503, "busy");
  auto pTicket = SupportTicket::createTicketWithFile(dir.File("t.zip").c_str());
  std::string sSeen;
  QImage shot;
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll] {
    // The box opens inside the send, which blocks until it is answered, so a timer started
    // beforehand looks for it as the active modal widget. Ticks before it is up do nothing.
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal == nullptr || !pModal->isVisible()) return;
    pPoll->stop();
    pPoll->deleteLater();
    Settle();
    // The picture and the title are taken before the click that closes the box.
    shot = pModal->grab().toImage();
    sSeen = pModal->windowTitle().toStdString();
    auto* pOk = pModal->findChild<QAbstractButton*>("support-ticket-alert-ok");
    ASSERT_NE(pOk, nullptr);
    pOk->click();
  });
  pPoll->start(10);
  // This returns after the timer has pressed OK, so `sSeen` and `shot` are filled by the time they
  // are checked.
  EXPECT_FALSE(pTicket->sendTicketFileToServer(peer.m_sUrl.c_str(), "", "").has_value());
  EXPECT_EQ(sSeen, "Submitting Glimfora Support Ticket");
  CheckShot(shot, "support-ticket-refused", !shot.isNull());
  EXPECT_FALSE(shot.isNull());
}

}  // namespace

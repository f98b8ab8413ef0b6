// support-dialogs-test-support.h: what the support windows' tests share:
// the test application, the support server stand-in with a signed-in
// account, and the entry names of a zip file as unzip lists them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "portable/services/qz-support-ticket.h"
#include "testsupport/support-standin.h"
#include "ui/qt/tests/qt-test-support.h"

namespace zemo::supportui_test {

inline void TheAccount(QzSupportAccount& acct) {
  acct.sUserId = "alice";
  acct.sPassword = "p&ss w0rd";
  acct.sCompId = "box1";
}

// The stand-in, started, with the settings pointing at it.
class CSupportPeer {
 public:
  CSupportPeer() {
    m_support.m_sUserId = "alice";
    m_support.m_sPassword = "p&ss w0rd";
    m_bStarted = m_support.Start();
    EXPECT_TRUE(m_bStarted);
    m_sUrl = "http://127.0.0.1:" + std::to_string(m_support.Port());
    QzSupportTicketSettings s;
    s.sProductServerUrl = m_sUrl.c_str();
    s.sProductVersion = "2.6.4.4";
    s.sSupportEmail = "help@example.test";
    s.pAccount = TheAccount;
    QzSetSupportTicketSettings(s);
  }
  ~CSupportPeer() {
    if (m_bStarted) m_support.Stop();
  }
  zemo::test::CSupportStandin m_support;
  std::string m_sUrl;
  bool m_bStarted = false;
};

// The entry names of the archive ("unzip -Z1"); empty for no archive.
inline std::set<std::string> ZipNames(const std::string& sZip) {
  std::set<std::string> names;
  const std::string sCmd = "unzip -Z1 '" + sZip + "' 2>/dev/null";
  FILE* f = popen(sCmd.c_str(), "r");
  if (f == nullptr) return names;
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    names.insert(s);
  }
  pclose(f);
  return names;
}

// Whether the rectangle of the image holds more than one colour (something
// is drawn there).
inline bool Drawn(const QImage& image, const QRect& rc) {
  if (image.isNull() || rc.isEmpty()) return false;
  const QRgb first = image.pixel(rc.topLeft());
  for (int y = rc.top(); y <= rc.bottom(); ++y)
    for (int x = rc.left(); x <= rc.right(); ++x)
      if (image.pixel(x, y) != first) return true;
  return false;
}

// The rectangle of a widget in its window's coordinates.
inline QRect InWindow(QWidget* pWidget) {
  return QRect(pWidget->mapTo(pWidget->window(), QPoint(0, 0)), pWidget->size());
}

}  // namespace zemo::supportui_test

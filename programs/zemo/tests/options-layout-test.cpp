// The look of the program options dialog as a person sees it: every tab
// at the dialog's minimum size, its controls inside the window and apart
// from each other, the one-line texts on one line and the long note of
// the Connection tab wrapped at its page's width; once more in a child
// under QT_SCALE_FACTOR=2. ZEMO_SAVE_SHOTS=1 saves "options-min-<tab>.png"
// (with "-qt-scale" in the child).
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <sstream>

#include "fileserver/qz-serv-account.h"
#include "programs/zemo/tests/options-test-support.h"
#include "testsupport/child-process.h"

namespace {

std::string LayoutShotSuffix() {
  return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "-qt-scale" : "";
}

// The widget's rectangle in the window's coordinates.
QRect InWindow(QWidget* pWidget, QWidget* pWindow) {
  return QRect(pWidget->mapTo(pWindow, QPoint(0, 0)), pWidget->size());
}

// The visible controls a person reads or clicks: buttons, fields, lists
// and texts (a control inside another, such as a field's own button, is
// part of that one).
std::vector<QWidget*> Controls(QWidget* pWindow) {
  std::vector<QWidget*> out;
  for (QWidget* p : pWindow->findChildren<QWidget*>()) {
    if (!p->isVisible() || p->width() <= 0 || p->height() <= 0) continue;
    const bool bControl =
        qobject_cast<QAbstractButton*>(p) != nullptr || qobject_cast<QLineEdit*>(p) != nullptr ||
        qobject_cast<QComboBox*>(p) != nullptr ||
        (qobject_cast<QLabel*>(p) != nullptr && !static_cast<QLabel*>(p)->text().isEmpty());
    if (!bControl) continue;
    bool bInside = false;
    for (QWidget* q = p->parentWidget(); q != nullptr && q != pWindow; q = q->parentWidget()) {
      if (qobject_cast<QLineEdit*>(q) != nullptr || qobject_cast<QComboBox*>(q) != nullptr ||
          qobject_cast<QAbstractButton*>(q) != nullptr) {
        bInside = true;
      }
    }
    if (!bInside) out.push_back(p);
  }
  return out;
}

std::string Describe(QWidget* p, QWidget* pWindow) {
  const QRect r = InWindow(p, pWindow);
  QString sText;
  if (auto* pLabel = qobject_cast<QLabel*>(p)) sText = pLabel->text();
  if (auto* pButton = qobject_cast<QAbstractButton*>(p)) sText = pButton->text();
  return std::string(p->metaObject()->className()) + " '" + sText.toStdString() + "' at " +
         std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

// A failure reported when it is destroyed, or only counted when quiet.
struct CFailure {
  bool bReport;
  std::ostringstream s;
  ~CFailure() {
    if (bReport) GTEST_NONFATAL_FAILURE_(s.str().c_str());
  }
  template <typename T>
  CFailure& operator<<(const T& v) {
    s << v;
    return *this;
  }
};

// Nothing cut off by the window or by the group that holds it (a
// control's own view may end a pixel past its cell), nothing on top of
// another. Returns whether all holds.
bool CheckLayout(QWidget* pWindow, const std::string& sWhere, bool bReport = true) {
  SCOPED_TRACE(sWhere);
  const std::vector<QWidget*> controls = Controls(pWindow);
  bool bOk = !controls.empty();
  auto Fail = [&] { return CFailure{bReport, {}}; };
  const QRect window = pWindow->rect();
  for (QWidget* p : controls) {
    const QRect r = InWindow(p, pWindow);
    if (!window.contains(r)) {
      Fail() << "outside the window " << window.width() << "x" << window.height() << ": "
                    << Describe(p, pWindow);
      bOk = false;
    }
    // Its visible part: what the parents' rectangles leave of it.
    QRect visible = r;
    for (QWidget* q = p->parentWidget(); q != nullptr && q != pWindow; q = q->parentWidget())
      visible &= InWindow(q, pWindow);
    if (visible.width() < r.width() - 2 || visible.height() < r.height() - 2) {
      Fail() << "cut off by its group: " << Describe(p, pWindow);
      bOk = false;
    }
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const QRect overlap = InWindow(controls[i], pWindow) & InWindow(controls[j], pWindow);
      if (overlap.width() > 2 && overlap.height() > 2) {
        Fail() << "overlapping: " << Describe(controls[i], pWindow) << " and "
                      << Describe(controls[j], pWindow);
        bOk = false;
      }
    }
  }
  return bOk;
}

QLabel* LabelWith(QWidget* pWindow, const QString& sStart) {
  for (QLabel* p : pWindow->findChildren<QLabel*>())
    if (p->isVisible() && p->text().startsWith(sStart)) return p;
  return nullptr;
}

// How many lines the label's text takes at the label's width.
int Lines(QLabel* p) {
  const QFontMetrics fm(p->font());
  const QRect r =
      fm.boundingRect(QRect(0, 0, p->contentsRect().width(), 100000), Qt::TextWordWrap, p->text());
  return (r.height() + fm.lineSpacing() / 2) / fm.lineSpacing();
}

// The Server tab with everything shown: sharing on, signed in, a log folder.
class OptionsLayout : public ProgramOptions {
 protected:
  void SetUp() override {
    ProgramOptions::SetUp();
    QzCritSecLock hold(g_server.Lock(), "test");
    m_old = g_server.Settings;
    g_server.Settings.m_bQztpFileLocalOnly = false;
    g_server.Settings.m_bWebProxyServer = true;
    g_server.Settings.m_sGeneralLogFolder = "/var/log/zemo";
    QzServAccount ann;
    ann.UserID = "ann";
    ann.HomeFolder = "/home/ann";
    ann.HomeMapping.Map().SetAt("Pictures", "Wfile:///home/ann/Pictures");
    ann.HomeMapping.Map().SetAt("Documents", "Rfile:///home/ann/Documents");
    CStr sIgnored;
    g_server.DeleteUser("ann", sIgnored);
    g_server.AddUser(ann, sIgnored);
    m_host.account.UserId = "ann";
    m_host.account.SetPwd("ann-pw");
  }
  void TearDown() override {
    {
      QzCritSecLock hold(g_server.Lock(), "test");
      g_server.Settings = m_old;
      CStr sIgnored;
      g_server.DeleteUser("ann", sIgnored);
    }
    ProgramOptions::TearDown();
  }
  QzServSettings m_old;
};

TEST_F(OptionsLayout, EveryTabAtTheMinimumSizeShowsAllItsControlsApart) {
  RunOptions(m_host, [&](CNewOptionsHtmlDialog& dlg) {
    QWidget* pWindow = dlg.GetWindow();
    const QSize least = pWindow->minimumSize();
    EXPECT_GE(least.width(), 750);
    EXPECT_GE(least.height(), 480);
    pWindow->resize(least);
    const char* const apszTabs[] = {"general", "mounter", "connection", "logs", "server"};
    for (int i = 0; i < 5; ++i) {
      SelectTab(dlg, i);
      // The layout catches up through the event loop (bounded).
      WaitFor([&] { return pWindow->size() == least && CheckLayout(pWindow, "", false); }, 1000);
      const bool bOk = CheckLayout(pWindow, apszTabs[i]);
      const QImage shot = pWindow->grab().toImage();
      zemo::test::CheckShot(
          shot, (std::string("options-min-") + apszTabs[i] + LayoutShotSuffix()).c_str(), bOk);
    }
    // The one-line texts of the Server tab stay on one line.
    SelectTab(dlg, 4);
    WaitFor([&] { return CheckLayout(pWindow, "", false); }, 1000);
    for (const char* psz : {"Enable sharing from this computer", "Folder that are served",
                            "Web Proxy server is started", "Configure built-in Screen Sharing",
                            "Retain logs for this many days", "Store logs in folder"}) {
      QLabel* p = LabelWith(pWindow, psz);
      ASSERT_NE(p, nullptr) << psz;
      EXPECT_EQ(Lines(p), 1) << Describe(p, pWindow);
    }
    // The served folders' Change button is whole and at the right, under
    // the one of sharing.
    QWidget* pFolders = View(dlg, "file_server_root_folders_button");
    QWidget* pSharing = View(dlg, "change_serve_files_button");
    ASSERT_NE(pFolders, nullptr);
    ASSERT_NE(pSharing, nullptr);
    EXPECT_EQ(InWindow(pFolders, pWindow).right(), InWindow(pSharing, pWindow).right());
    EXPECT_GE(pFolders->width(), pFolders->sizeHint().width());
    // The Connection tab's warning runs across its page: two lines at most.
    SelectTab(dlg, 2);
    WaitFor([&] { return CheckLayout(pWindow, "", false); }, 1000);
    QLabel* pWarn = LabelWith(pWindow, "Warning: programs of this computer");
    ASSERT_NE(pWarn, nullptr);
    EXPECT_LE(Lines(pWarn), 2) << Describe(pWarn, pWindow);
    Click(dlg, "btn-cancel");
  });
}

// The same in a child under QT_SCALE_FACTOR=2: everything grows with the
// scale and still fits.
TEST(OptionsLayoutScale, EveryTabAtScaleFactorTwo) {
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  ASSERT_TRUE(
      child.Start({"/proc/self/exe",
                   "--gtest_filter=OptionsLayout.EveryTabAtTheMinimumSizeShowsAllItsControlsApart"},
                  {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  EXPECT_NE(child.Out().find("[  PASSED  ] 1 test"), std::string::npos) << child.Out();
}

}  // namespace

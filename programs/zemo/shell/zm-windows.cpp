// zm-windows.cpp: the client's windows (see zm-windows.h).
#include "programs/zemo/shell/zm-windows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mounted-servers.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/shell/zm-install.h"
#include "programs/zemo/zm-client-options.h"

using CStr = TAV::CStringT<char>;

namespace {

void ClearLayout(QVBoxLayout* p) {
  while (QLayoutItem* it = p->takeAt(0)) {
    // Hidden at once: a row waiting for its deletion must not be drawn
    // under the new ones.
    if (QWidget* w = it->widget()) {
      w->hide();
      w->deleteLater();
    }
    if (QLayout* l = it->layout()) {
      while (QLayoutItem* i2 = l->takeAt(0)) {
        if (QWidget* w2 = i2->widget()) {
          w2->hide();
          w2->deleteLater();
        }
        delete i2;
      }
    }
    delete it;
  }
}

}  // namespace

// --- mini status -----------------------------------------------------------------

CZmMiniStatus::CZmMiniStatus()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setObjectName("zemo-mini-status");
  setFixedWidth(370);
  m_pRows = new QVBoxLayout(this);
}

void CZmMiniStatus::AddNotification(const std::string& sText) {
  m_items.push_back(sText);
  AdjustMiniStatusWindow();
}

void CZmMiniStatus::ClearNotifications() {
  m_items.clear();
  AdjustMiniStatusWindow();
}

void CZmMiniStatus::SetProductError(int nProduct, const std::string& sText) {
  if (nProduct < 0 || nProduct > 1 || m_sError[nProduct] == sText) return;
  m_sError[nProduct] = sText;
  AdjustMiniStatusWindow();
}

void CZmMiniStatus::Rebuild() {
  ClearLayout(m_pRows);
  int n = 0;
  for (int p : {1, 0}) {
    if (m_sError[p].empty()) continue;
    auto* l =
        new QLabel(QString::fromStdString((p == 1 ? "Zemo: " : "Quorvane: ") + m_sError[p]), this);
    l->setObjectName(QString("zemo-mini-status-error-%1").arg(p));
    l->setWordWrap(true);
    l->setStyleSheet("color: #b00020;");
    m_pRows->addWidget(l);
  }
  for (const auto& s : m_items) {
    auto* l = new QLabel(QString::fromStdString(s), this);
    l->setObjectName(QString("zemo-mini-status-item-%1").arg(n++));
    l->setWordWrap(true);
    m_pRows->addWidget(l);
  }
}

void CZmMiniStatus::AdjustMiniStatusWindow() {
  if (m_items.empty() && m_sError[0].empty() && m_sError[1].empty()) {
    if (m_bShown) {
      hide();
      m_bShown = false;
    }
    return;
  }
  Rebuild();
  adjustSize();
  const QScreen* pScreen = QGuiApplication::primaryScreen();
  const QRect r = pScreen != nullptr ? pScreen->availableGeometry() : QRect();
  move(r.x() + r.width() - width() - 20, r.y() + 40);
  if (!m_bShown) {
    show();
    m_bShown = true;
  }
}

// --- diagnostics -----------------------------------------------------------------

CZmDiagnosticsWindow::CZmDiagnosticsWindow() {
  setObjectName("zemo-diagnostics");
  setWindowTitle("Zemo Diagnostics");
  auto* pLayout = new QVBoxLayout(this);
  m_pOutput = new QPlainTextEdit(this);
  m_pOutput->setObjectName("output");
  m_pOutput->setReadOnly(true);
  pLayout->addWidget(m_pOutput);
  resize(640, 420);
}

void CZmDiagnosticsWindow::Activate() {
  std::map<std::string, CStr> diag;
  ZemoListMountPointsDiagnose(diag);
  if (diag.empty()) ShowMessage(false, "No mounted computers.\n");
  for (const auto& kv : diag)
    ShowMessage(false, kv.first + ":\n" + kv.second.GetRawString() + "\n");
  show();
  raise();
  activateWindow();
}

void CZmDiagnosticsWindow::ShowMessage(bool bHighlight, const std::string& sText) {
  QString s = QString::fromStdString(bHighlight ? "\n***" + sText + "***\n" : sText);
  m_pOutput->moveCursor(QTextCursor::End);
  m_pOutput->insertPlainText(s);
}

std::string CZmDiagnosticsWindow::Output() const { return m_pOutput->toPlainText().toStdString(); }

void CZmDiagnosticsWindow::closeEvent(QCloseEvent* pEvent) {
  ShowMessage(true, "Diagnostics Inactive");
  hide();
  pEvent->ignore();
}

// --- unresponsive mounts -----------------------------------------------------------

CZmForceUnmountWindow::CZmForceUnmountWindow() {
  setObjectName("zemo-force-unmount");
  setWindowTitle("Zemo: Unresponsive Drives");
  m_pRows = new QVBoxLayout(this);
  resize(520, 200);
}

void CZmForceUnmountWindow::UpdateGUI(
    const std::vector<std::pair<std::string, std::string>>& stalled) {
  m_stalled = stalled;
  ClearLayout(m_pRows);
  int n = 0;
  for (const auto& kv : m_stalled) {
    auto* pText = new QLabel(
        QString::fromStdString(captionFromUrl(kv.first) + "\n" + descriptionFromError(kv.second)),
        this);
    pText->setObjectName(QString("zemo-force-unmount-text-%1").arg(n));
    pText->setWordWrap(true);
    m_pRows->addWidget(pText);
    auto* pRow = new QHBoxLayout;
    pRow->addStretch();
    auto* pWait = new QPushButton("Wait", this);
    pWait->setObjectName(QString("zemo-force-unmount-wait-%1").arg(n));
    auto* pUnmount = new QPushButton("Unmount", this);
    pUnmount->setObjectName(QString("zemo-force-unmount-unmount-%1").arg(n));
    const std::string sUrl = kv.first;
    connect(pWait, &QPushButton::clicked, this, [this, sUrl] {
      ZemoForceWait(sUrl.c_str(), 60);
      DoWait();
    });
    connect(pUnmount, &QPushButton::clicked, this, [this, sUrl] {
      g_lf.WriteDateLogFmtA("Force unmount: %s\n", sUrl.c_str());
      ZemoForcedUnmount({CStr(sUrl.c_str())});
      std::vector<std::pair<std::string, std::string>> rest;
      for (const auto& s : m_stalled) {
        if (s.first != sUrl) rest.push_back(s);
      }
      UpdateGUI(rest);
    });
    pRow->addWidget(pWait);
    pRow->addWidget(pUnmount);
    m_pRows->addLayout(pRow);
    n++;
  }
  if (m_stalled.empty()) {
    hide();
  } else if (m_nWait == 0 && !isVisible()) {
    show();
    raise();
  }
}

void CZmForceUnmountWindow::DoWait() {
  hide();
  m_nWait = 60;
}

void CZmForceUnmountWindow::OnTimer() {
  if (m_nWait > 0 && --m_nWait == 0 && !m_stalled.empty()) show();
}

void CZmForceUnmountWindow::closeEvent(QCloseEvent* pEvent) {
  DoWait();
  pEvent->ignore();
}

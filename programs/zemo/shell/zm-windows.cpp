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

// Every call appends a fresh listing below the older text, since nothing here empties the console.
// An empty map gives the "No mounted computers." line instead of a blank window.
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
  // insertPlainText writes at the cursor, which a click of the user may have moved, so the cursor
  // goes to the end first. No line break is added to plain text: callers bring their own.
  m_pOutput->moveCursor(QTextCursor::End);
  m_pOutput->insertPlainText(s);
}

void CZmDiagnosticsWindow::UpdateInfo(const std::string& sUrl, const std::string& sText) {
  ShowMessage(false, sUrl + ":\n" + sText + "\n");
}

std::string CZmDiagnosticsWindow::Output() const { return m_pOutput->toPlainText().toStdString(); }

void CZmDiagnosticsWindow::closeEvent(QCloseEvent* pEvent) {
  // The note goes in before hiding and stays in the console: ignoring the event keeps the widget
  // and its text for the next Activate, while IsActive turns false.
  ShowMessage(true, "Diagnostics Inactive");
  hide();
  pEvent->ignore();
}

// zm-windows.h: the client's diagnostics window (Qt Widgets; the mini
// status is zm-mini-status.h, the unresponsive mount points
// zm-force-unmount.h, the dashboard dashboard/zm-dashboard.h).
//
//   CZmDiagnosticsWindow   "zemo-diagnostics": "Zemo Diagnostics", the
//                          console "output"; closing hides it
//
// Thread-safety: the GUI thread only.
#pragma once

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

class CZmDiagnosticsWindow : public QWidget {
 public:
  CZmDiagnosticsWindow();
  void Activate();
  bool IsActive() const { return isVisible(); }
  // Appends the text; highlighted: between "\n***" and "***\n".
  void ShowMessage(bool bHighlight, const std::string& sText);
  std::string Output() const;
  // A mount point's new diagnosis (the refresh of the mount points calls
  // it while the window shows).
  void UpdateInfo(const std::string& sUrl, const std::string& sText);

 protected:
  void closeEvent(class QCloseEvent* pEvent) override;

 private:
  QPlainTextEdit* m_pOutput = nullptr;
};

// zm-windows.h: the client's auxiliary windows (Qt Widgets; the
// dashboard is dashboard/zm-dashboard.h).
//
//   CZmMiniStatus          "zemo-mini-status": a frameless, topmost window
//                          370 wide, 20 from the screen's right and 40 from
//                          its top, shown while there are notifications or
//                          sign-in errors, hidden otherwise
//   CZmDiagnosticsWindow   "zemo-diagnostics": "Zemo Diagnostics", the
//                          console "output"; closing hides it
//   CZmForceUnmountWindow  "zemo-force-unmount": the mount points that do
//                          not answer, each with "Unmount" and "Wait";
//                          closing hides it for 60 seconds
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

class CZmMiniStatus : public QWidget {
 public:
  CZmMiniStatus();
  // A notification line, or an error of a product (1 this product, 0 the
  // sibling) that shows until cleared (empty text).
  void AddNotification(const std::string& sText);
  void ClearNotifications();
  void SetProductError(int nProduct, const std::string& sText);
  // Sizes, places, shows or hides the window.
  void AdjustMiniStatusWindow();
  bool Shown() const { return m_bShown; }

 private:
  void Rebuild();
  QVBoxLayout* m_pRows = nullptr;
  std::vector<std::string> m_items;
  std::string m_sError[2];
  bool m_bShown = false;
};

class CZmDiagnosticsWindow : public QWidget {
 public:
  CZmDiagnosticsWindow();
  void Activate();
  bool IsActive() const { return isVisible(); }
  // Appends the text; highlighted: between "\n***" and "***\n".
  void ShowMessage(bool bHighlight, const std::string& sText);
  std::string Output() const;

 protected:
  void closeEvent(class QCloseEvent* pEvent) override;

 private:
  QPlainTextEdit* m_pOutput = nullptr;
};

class CZmForceUnmountWindow : public QWidget {
 public:
  CZmForceUnmountWindow();
  // The mount points that do not answer (URL, what they stall on); shown
  // when the list is not empty and no wait runs, hidden when it is empty.
  void UpdateGUI(const std::vector<std::pair<std::string, std::string>>& stalled);
  // Hides the window and waits 60 seconds before showing it again.
  void DoWait();
  int WaitSeconds() const { return m_nWait; }
  // One second of the wait (the application timer calls it).
  void OnTimer();

 protected:
  void closeEvent(class QCloseEvent* pEvent) override;

 private:
  QVBoxLayout* m_pRows = nullptr;
  std::vector<std::pair<std::string, std::string>> m_stalled;
  int m_nWait = 0;
};

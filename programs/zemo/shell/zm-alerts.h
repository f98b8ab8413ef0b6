// zm-alerts.h: the shell's modal alerts, the toolkit's message boxes
// (QMessageBox). Without a QApplication (no display) an alert writes its
// text to the log and to standard error and answers as its cancel button.
//
//   ZmShowGuiError("Cannot save Zemo Options ...");           // "OK"
//   int n = ZmShowGuiQuestion(text, "Sign Out", "Cancel", ""); // 1, 0, -1
//
// The boxes carry object names for the tests: "zemo-alert", and the
// buttons "zemo-alert-default", "zemo-alert-other", "zemo-alert-cancel".
//
// Thread-safety: the GUI thread only.
#pragma once

#include <string>

class QWidget;

// One "OK" button; the title "Zemo".
void ZmShowGuiError(const std::string& sText, QWidget* pParent = nullptr);
// 1 for the default button, -1 for the other button (when not empty), 0
// for "Cancel" (when `sCancel` is not empty) and for a closed box.
int ZmShowGuiQuestion(const std::string& sText, const std::string& sDefault,
                      const std::string& sCancel, const std::string& sOther,
                      QWidget* pParent = nullptr);
// The classic message-box style word: the low four bits choose the buttons
// (0 OK, 1 OK and Cancel, 4 Yes and No), 0x10 the stop icon with the title
// "ZEMO Error", 0x20 question, 0x30 warning, 0x40 information; the answer is
// the classic code (1 OK, 2 Cancel, 6 Yes, 7 No).
int ZmMsgBoxSimple(QWidget* pParent, const std::string& sText, unsigned nStyle);

// Whether the program shows windows: a QApplication exists.
bool ZmHaveWindows();

// zm-gui-log.h: `CZemoGuiLog`, the writer of the client's GUI action log.
//
// Every window or tab that logs what the user did in it owns one writer
// and names its place once; each line is the place, " -> " and the action,
// written dated to the process log at level 2:
//
//   CZemoGuiLog log;
//   log.SetLocation("Zemo Program Options dialog", "Server");
//   log.WriteUserAction("button pushed", "Start");
//   // Zemo Program Options dialog -> Server -> button pushed: "Start"
//
// Nothing is written while the process log level (`g_nLogLevel`) is below 2.
//
// Thread-safety: one writer per window, used on the GUI thread; the log
// file serialises the lines.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-log.h"

class CZemoGuiLog {
 public:
  using CStr = TAV::CStringT<char>;

  // The window name, then " -> " and the place when the place is not empty.
  void SetLocation(const CStr& sWindow, const CStr& sPlace);
  const CStr& GetLocation() const { return m_sLocation; }

  // The location, " -> ", the text and "\n", dated, when `g_nLogLevel` is
  // at least `nLevel`.
  void WriteLine(const CStr& sText, eLogLevel nLevel);
  // The action, then ": " and the value in double quotes when not empty.
  void WriteUserAction(const CStr& sAction, const CStr& sValue);
  void WriteListItemUserAction(const CStr& sList, const CStr& sItem, const CStr& sValue);
  // "error: " and the text in double quotes, only when `bWrite`.
  void WriteError(const CStr& sError, bool bWrite);
  // "<operation> error. eErr=<kind>, sErr=\"<message>\"".
  void WriteFunctionError(const CStr& sOperation, TavTermErr err, const CStr& sMessage);
  void WriteListItemFunctionError(const CStr& sList, const CStr& sItem, TavTermErr err,
                                  const CStr& sMessage);

  // The line that `WriteLine` writes (without the log file's prefix).
  CStr FormatLine(const CStr& sText) const { return m_sLocation + " -> " + sText + "\n"; }

 private:
  CStr m_sLocation;
};

// zm-gui-log.cpp: the GUI action log lines.
#include "programs/zemo/options/zm-gui-log.h"

using CStr = TAV::CStringT<char>;

// Replaces any earlier location; `FormatLine` puts it before each text, so call this before the
// first write. With an empty place the window name stands alone, with no trailing arrow.
void CZemoGuiLog::SetLocation(const CStr& sWindow, const CStr& sPlace) {
  m_sLocation = sWindow;
  if (!sPlace.IsEmpty()) m_sLocation += CStr(" -> ") + sPlace;
}

void CZemoGuiLog::WriteLine(const CStr& sText, eLogLevel nLevel) {
  // At level 2, a `g_nLogLevel` of 1 drops the line and 2 lets it through.
  if (g_nLogLevel < static_cast<int>(nLevel)) return;
  g_lf.WriteDateLogA(FormatLine(sText).GetRawString());
}

void CZemoGuiLog::WriteUserAction(const CStr& sAction, const CStr& sValue) {
  CStr s = sAction;
  if (!sValue.IsEmpty()) s += CStr(": \"") + sValue + "\"";
  WriteLine(s, static_cast<eLogLevel>(2));
}

void CZemoGuiLog::WriteListItemUserAction(const CStr& sList, const CStr& sItem,
                                          const CStr& sValue) {
  // Joins list and item into one action, so a list "Jobs" and item "A" are logged as "Jobs -> A"
  // after the location.
  WriteUserAction(sList + " -> " + sItem, sValue);
}

void CZemoGuiLog::WriteError(const CStr& sError, bool bWrite) {
  if (!bWrite) return;
  WriteLine(CStr("error: \"") + sError + "\"", static_cast<eLogLevel>(2));
}

void CZemoGuiLog::WriteFunctionError(const CStr& sOperation, TavTermErr err,
                                     const CStr& sMessage) {
  CStr s;
  // The error kind is cast to int because `%i` takes an int from the variable arguments.
  s.Format("%s error. eErr=%i, sErr=\"%s\"", sOperation.GetRawString(), static_cast<int>(err),
           sMessage.GetRawString());
  WriteLine(s, static_cast<eLogLevel>(2));
}

void CZemoGuiLog::WriteListItemFunctionError(const CStr& sList, const CStr& sItem, TavTermErr err,
                                             const CStr& sMessage) {
  WriteFunctionError(sList + " -> " + sItem, err, sMessage);
}

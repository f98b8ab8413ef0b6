// zm-prevent-sleep.h: the question, after the local server's set-up, of
// whether the computer stays awake while sharing is on.
//
// `ZmPromptPreventSleepIfNeeded` asks only while sharing from this
// computer is on ("QztpFileLocalOnly" off) and "PreventSystemIdleSleep"
// is off; "Prevent Sleep" turns the setting on in the options in memory
// (saved with the next save of the options); "Keep Current Setting" or
// closing the window changes nothing. While the setting is on the client
// refuses idle sleep with logind's inhibitor lock (TavSysCBManager's idle
// veto, platform/zm-mount-watch.h).
//
// Thread-safety: the GUI thread; the dialog is modal.
#pragma once

#include "ui/markup/ttables-html-dialog.h"

class CPreventSleepDialog : public CTavUINewHtmlDialog {
 public:
  CPreventSleepDialog();
  bool Load(TavTermErr& err, TAV::CStringT<char>& sErr);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  static TAV::CStringT<char> Markup();
};

// 0 when nothing was asked, else the dialog's result (1 "Prevent Sleep",
// 2 "Keep Current Setting"). `pfnBeforeModal`, when set, runs once the
// dialog exists and before it runs (tests click its buttons from there).
int ZmPromptPreventSleepIfNeeded(long nParentWnd, bool bQztpFileLocalOnly,
                                 void (*pfnBeforeModal)(CPreventSleepDialog&) = nullptr);

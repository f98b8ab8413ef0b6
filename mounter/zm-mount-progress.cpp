// zm-mount-progress.cpp: the mounter's callbacks (see zm-mount-progress.h).
#include "mounter/zm-mount-progress.h"

// Turns a pending stop request into a false return with a fixed message for the code reporting
// progress, and lets the mounter clear that request through one global instance.
ZemoProgress g_Zemoprogress;

bool ZemoProgress::cbCopyProgress(int64_t, bool, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!cbShouldStop(err, sErr)) return true;
  sErr = "ZemoProgress: TavTErr_UserStop has been set by the user";
  return false;
}

ZemoMountProgress::~ZemoMountProgress() {
  QzCritSecLock lock(m_working_cs, "~ZemoMountProgress");
  m_working.clear();
}

void ZemoResetStop() { g_Zemoprogress.cbResetStop("ZemoResetStop"); }

// zm-mount-progress.h: the stop and progress callbacks of the mounter.
//
// `ZemoProgress` (one global instance, `g_Zemoprogress`) stands for the
// mounter as a whole (the cache cleanup asks it); every mounted server and
// every mount point holds a `ZemoMountProgress`, whose stop request the
// mount point's work asks.
//
// Thread-safety: as `ICopyCallbacks`: any thread.
#pragma once

#include <cstdint>
#include <map>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/sys/tav-lock.h"

class ZemoProgress : public ICopyCallbacks {
 public:
  // False with "ZemoProgress: TavTErr_UserStop has been set by the user"
  // when a stop is due (`cbShouldStop`); the byte count and flag are not
  // used.
  virtual bool cbCopyProgress(int64_t nBytes, bool bFlag, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
};

class ZemoMountProgress : public ICopyCallbacks {
 public:
  struct WorkingParams {};
  ~ZemoMountProgress() override;

 private:
  QzAutoCriticalSection m_working_cs{"ZemoMountProgress::m_working_cs"};
  std::map<const void*, WorkingParams> m_working;
};

extern ZemoProgress g_Zemoprogress;
// Clears the mounter's stop request (before the system sleeps).
void ZemoResetStop();

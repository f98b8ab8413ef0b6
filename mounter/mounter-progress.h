// mounter-progress.h: `MacZemoProgress`, the progress sink of a mounted
// volume (its log lines, stop flag and user notices), and
// `serverNameWithUrl`.
//
// The sink is the volume's `ICopyCallbacks`: the file systems below the
// mounter write their log lines to it and check its stop flag. Lines up to the
// sink's level go to the process's standard error
// with a "zemo-mount: " prefix, or, in a program that asked for it
// (`writeToLogFile`, the client), to the program's log file with date and
// time: a long-running program must never stall its mounts on an output
// nobody reads. Notices ("Mount computer ...") are log
// lines at level 1. The mount path is the folder the volume is mounted
// on (empty before the mount).
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <mutex>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

class MacZemoProgress : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;
  // True for levels below 5 that are at most the sink's level.
  bool cbShouldLog(eLogLevel nLevel) override;
  // A notice for the user; the title may be empty.
  void showNofification(const TAV::CStringT<char>& sTitle, const TAV::CStringT<char>& sText);
  void setMountPath(const TAV::CStringT<char>& sPath);
  TAV::CStringT<char> mountPath();
  // Lines at or below this level are written (default 4: all that the file systems log).
  void setLevel(int nLevel) { m_nLevel = nLevel; }
  // Every sink of the process writes to the program's log file (`g_lf`)
  // instead of standard error from now on.
  static void writeToLogFile(bool bToLogFile) { s_bToLogFile = bToLogFile; }

 private:
  std::mutex m_lock;
  TAV::CStringT<char> m_mountPath;
  int m_nLevel = 4;
  static inline std::atomic<bool> s_bToLogFile{false};
};

// The URL without "qztp://" and "qztps://" (every one removed).
TAV::CStringT<char> serverNameWithUrl(const TAV::CStringT<char>& sUrl);

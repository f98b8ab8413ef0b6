// zm-in-command.h: the running commands of one mount point, for hang
// detection, and the process-wide record of which mount points are busy.
//
// A command against the remote computer registers itself for its duration
// by constructing a `CInCommandTimeout` in its mount point's
// `ZemoInCommandList`. The mount point thread scans the list once a second
// (zm-mount-point-base.h) and turns long commands into a soft-hang or hang
// state; `TimeoutDescription` turns stuck commands into the text the
// dashboard shows. `IsWorking` tells whether a command started within the
// last minute, which feeds `ZemoUserActivity`: when a mount point falls
// idle while another one is busy, its read-ahead starts over.
//
// Times are whole seconds since the epoch (`m_start`, `m_lastCommandTime`).
//
// Thread-safety: commands register and unregister from the threads that
// run them; the list's lock guards the set and every start time.
// `ZemoUserActivity` is shared by every mount point thread under its own
// lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

class QzFileSys;
class CInCommandTimeout;

class ZemoInCommandList {
 public:
  ZemoInCommandList() = default;
  ~ZemoInCommandList();
  ZemoInCommandList(const ZemoInCommandList&) = delete;
  ZemoInCommandList& operator=(const ZemoInCommandList&) = delete;

  // True when a command started at most 60 seconds ago, whether or not it
  // still runs.
  bool IsWorking();
  // Sets the start time of every registered command to now (after a
  // reconnect: time spent reconnecting does not count towards a hang).
  void RestartTimers();

  QzAutoCriticalSection m_in_command_timeout_cs{"ZemoInCommandList::m_in_command_timeout_cs"};
  std::map<CInCommandTimeout*, bool> m_in_commands;  // the registered commands; value always true
  int64_t m_lastCommandTime = 0;                     // start of the latest command; 0: none yet
};

class CInCommandTimeout {
 public:
  // Registers the command (start time now) in `list`; `pFS` is the file
  // system it runs on, or null.
  CInCommandTimeout(ZemoInCommandList& list, const TAV::CStringT<char>& sName,
                    const TAV::CStringT<char>& sDetail, const TAV::CStringT<char>& sUrl,
                    ICopyCallbacks* pCallbacks, QzFileSys* pFS);
  ~CInCommandTimeout();
  CInCommandTimeout(const CInCommandTimeout&) = delete;
  CInCommandTimeout& operator=(const CInCommandTimeout&) = delete;

  int64_t TimeElapsed() const;  // seconds since the start
  void Reset();                 // start time = now
  // "NULL fs" without a file system; the protocol session id when it is a
  // `QzspFileSys` or a cache front over one; else empty.
  TAV::CStringT<char> SessionID() const;

  // The URL of the first command and "\r\n", then per command its name, a
  // blank, its detail (over 100 characters: the first 50, " ... " and the
  // last 50), " session: " and the session id when there is one, "\r\n".
  // "unknown timeout error" for an empty list.
  static TAV::CStringT<char> TimeoutDescription(const std::vector<CInCommandTimeout*>& list);

  TAV::CStringT<char> m_sName, m_sDetail, m_sUrl;
  ICopyCallbacks* m_pCallbacks;
  int64_t m_start;  // under the list's lock
  QzFileSys* m_pFS;
  ZemoInCommandList* m_pCmdList;
};

// Which mount points had commands in the last minute at their previous
// check, by URL.
class ZemoUserActivity {
 public:
  // Records `bWorking` for `sUrl`; false exactly when the URL was working
  // before, is not now, and another URL is marked working.
  bool userActive(const TAV::CStringT<char>& sUrl, bool bWorking);

 private:
  QzAutoCriticalSection m_cs{"ZemoUserActivity"};
  std::map<std::string, bool> m_active;
};

// The process's one record, given to every mount point.
extern ZemoUserActivity g_userActivity;

// Seconds since the epoch, as the start times count them.
int64_t ZmNowSeconds();

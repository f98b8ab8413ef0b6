// tav-server-progress.h: `QzServerProgress`, the callbacks object of a
// server tree, and the connection stages that servers report.
//
// Every server tree root embeds one `QzServerProgress` and hands its address
// to every server of the tree as that server's `ICopyCallbacks`, so the
// whole tree shares one log, one status report and one stop request. The
// program that owns the tree may install two functions: a status function,
// to which servers report the stage of their work (the program decides what
// to show), and a log function, which receives every log line of the tree.
// Without a log function the lines go to the process log `g_lf` by level.
//
//   root.m_progress.m_pfnLog = &MyServerLog;
//   root.m_progress.m_pfnStatus = &MyServerStatus;
//
// Thread-safety: the functions are installed before the tree's servers
// start and only read afterwards; they are then called from every server
// thread at once and must be thread-safe themselves. The stop requests are
// those of `ICopyCallbacks` (any thread).
#pragma once

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

// The stage a status report stands for (the character it is shown as).
enum QzConnectStage : int {
  QzStage_LocalOnly = 32,  // ' ': local only
  QzStage_EmptyMethod = 35,
  QzStage_Registered = 43,  // '+'
  QzStage_Failed = 45,      // '-': failed or stopped
  QzStage_TimeQuery = 60,
  QzStage_QztpTxn = 62,  // a transfer-protocol transaction begins
  QzStage_Working = 67,  // 'C'
  QzStage_Upnp = 85,     // 'U'
};

// The stage number that `QzServerProgress::cbLog` passes to the log function.
inline constexpr int kQzServerLogStage = 115;

// Receives a status report: the level, the stage, the reporting server's
// name and six texts whose meaning belongs to the program that installs it.
using QzServerStatusFunc = void (*)(eLogLevel nLevel, QzConnectStage eStage,
                                    const TAV::CStringT<char>& sServer,
                                    const TAV::CStringT<char>& s1, const TAV::CStringT<char>& s2,
                                    const TAV::CStringT<char>& s3, const TAV::CStringT<char>& s4,
                                    const TAV::CStringT<char>& s5, const TAV::CStringT<char>& s6);
// Receives one log line of the tree (without a line end), with the stage
// number `kQzServerLogStage` and the logging caller's context pointer.
using QzServerLogFunc = void (*)(eLogLevel nLevel, int nStage, const TAV::CStringT<char>& sText,
                                 void* pContext);

class QzServerProgress : public ICopyCallbacks {
 public:
  // No status and no log function.
  QzServerProgress() = default;
  ~QzServerProgress() override = default;

  // Passes the report to the status function when one is installed;
  // otherwise does nothing.
  void SetStatus(eLogLevel nLevel, QzConnectStage eStage, const TAV::CStringT<char>& sServer,
                 const TAV::CStringT<char>& s1, const TAV::CStringT<char>& s2,
                 const TAV::CStringT<char>& s3, const TAV::CStringT<char>& s4,
                 const TAV::CStringT<char>& s5, const TAV::CStringT<char>& s6);

  // With a log function: calls it with the level, `kQzServerLogStage`, the
  // text and the context. Otherwise, when the level is at most the
  // process-wide log level (`g_nLogLevel`), writes the text and a line end
  // to the process log as a dated line.
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;
  // True when the level is at most the process-wide log level.
  bool cbShouldLog(eLogLevel nLevel) override;

  QzServerStatusFunc m_pfnStatus = nullptr;  // status reports; null: dropped
  QzServerLogFunc m_pfnLog = nullptr;        // log lines; null: the process log
};

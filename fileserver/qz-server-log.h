// qz-server-log.h: the server's log, through which the file servers and
// the daemon write their messages.
//
// A message of level L is written to the process log (`g_lf`) when L is at
// most the process log level (`g_nLogLevel`, the setting "LogLevel"): one
// line "<local time %y%m%d-%H%M%S> #<thread> [ERR] <text>\n", the mark
// " [ERR]" only at level 1 (the error level); a line end is added when the
// text has none. When L is also at most `g_nServerConsoleLevel` (the
// setting "ConsoleLevel") the text alone is echoed to standard error
// (`TavServerConsoleMsg`). At level 0 (the alert level), when the alert
// mail server (`g_AlertSmtpServer`) has a host, its sender address is
// filled in once: "server@" and the environment's `HOSTNAME`, or the
// computer's own name (`gethostname`) when that is unset; and the line
// (with its time and thread) is queued as an alert mail to
// `g_sAlertEmailA` in `g_alert_email_queue` under the alert kind (the
// stage argument), as both subject and body; the maintenance thread sends
// it (`QzSendDueAlertMail`).
//
// The signature is that of the server tree's log function
// (`QzServerLogFunc`), so a tree's root can log through it; the stage is
// the alert kind, the context is not used.
//
// Thread-safety: any thread. The line is made outside `g_ServerLock`; it is
// written, echoed, the sender filled in and the mail queued under it, so
// the lines of two threads never interleave, on the console either.
#pragma once

#include <atomic>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

// Serialises the server's log lines, their echo and the alert mail state.
extern QzAutoCriticalSection g_ServerLock;
// Messages up to this level are echoed to standard error; set from the
// settings when they are loaded (0 until then).
extern std::atomic<int> g_nServerConsoleLevel;

void QzServerAppendToLog(eLogLevel nLevel, int nStage, const TAV::CStringT<char>& sText,
                         void* pContext);
// The same for a format.
void QzServerAppendToLogFmt(eLogLevel nLevel, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));

// The sender address of alert mails when the mail settings give none:
// "server@" + `HOSTNAME`, or + `gethostname` when the variable is unset
// ("server@" alone when neither gives a name).
TAV::CStringT<char> QzAlertSenderAddress();

// Takes at most one queued alert mail that waited `nMinutes` minutes and
// sends it with the alert mail server (`g_AlertSmtpServer`, copied under
// `g_ServerLock`). A send that fails writes "\n\n!!!ERROR!!! Cannot send
// Alert Email: err=<text>: to=<recipient> subj=<subject> msg=<body>\n\n"
// to the log (the mail is dropped, so one bad setting does not retry for
// ever) and returns false with the error. True when nothing was due or
// the mail went out. Blocks for the send.
bool QzSendDueAlertMail(int nMinutes, TavTermErr& err, TAV::CStringT<char>& sErr);

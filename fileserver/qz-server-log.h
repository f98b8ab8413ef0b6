// qz-server-log.h: the server's log, through which the file servers and
// the daemon write their messages.
//
// A message of level L goes to the process log (`g_lf`, dated) when L is
// at most the process log level (`g_nLogLevel`); a line end is added when
// the text has none. The signature is that of the server tree's log
// function (`QzServerLogFunc`), so a tree's root can log through it.
//
// Thread-safety: any thread (the process log has its own lock).
#pragma once

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

void QzServerAppendToLog(eLogLevel nLevel, int nStage, const TAV::CStringT<char>& sText,
                         void* pContext);
// The same for a format.
void QzServerAppendToLogFmt(eLogLevel nLevel, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));

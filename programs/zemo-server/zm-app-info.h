// zm-app-info.h: the application information at the top of the daemon's
// log files (`g_sLogAppInfoA`, portable/sys/tav-log.h): start-up assembles
// it under the tag "ZmInitServer", and the maintenance node refreshes it
// once a minute under the tag "Periodic", so a log file begun later shows
// the memory and disk of its own time.
//
// Thread-safety: any thread; it reads start-up values only.
#pragma once

#include "portable/core/tav-string.h"

// Three lines: "--- <program> ver 2.6.4.4 on <system> <distribution> at
// <tag> ---, blt: <the executable's time, "Mon DD YYYY HH:MM:SS">", then
// "--- Elevated=%d IsUserSystem=%d g_bIsUserAdmin=%d OsCompName=%s
// SysUser=%s DomainUser=%s ExePath=%s", then "--- Memory: total=%lld MB
// free=%lld MB; system disk: free=%lld MB of %lld MB", each ended by "\n".
void TavLogAssembleAppInfo(const TAV::CStringT<char>& sTag, TAV::CStringT<char>& sOut);

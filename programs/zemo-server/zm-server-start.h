// zm-server-start.h: the daemon's start-up, the whole of `main`: prepares
// the process (identity texts, lock folder and inter-process mutex, locale,
// registry file, the operating-system description, profile, log and trace,
// usage and crash reporting, temporary-file clean-up), reads the options,
// runs the one-shot administration options or the service loop, and
// returns the exit code.
//
// Exit codes: 0 help, version, a successful administration option or a
// normal stop; 1 a failed administration option; 2 a failed start; 6
// "/service=" without ":"; -1 the registry file; -3 the operating-system
// description ("QzGetOsInfo: " and its message, in the log and on standard
// error); -4 the profile folder.
//
// Thread-safety: once per process, on the main thread, before any other.
#pragma once

#include <atomic>

#include "portable/core/tav-string.h"

// Reads the operating-system description (`QzGetOsInfo` of
// portable/sys/tav-os-info.h, the default); false with the message when it
// cannot. A test puts a failing reader here before it calls `ZmServerMain`.
using ZmGetOsInfoFunc = bool (*)(TAV::CStringT<char>& sMsg);
extern std::atomic<ZmGetOsInfoFunc> g_pZmGetOsInfo;

// The program's `main`: `argv[0]` is the program, the options follow.
int ZmServerMain(int argc, char** argv);

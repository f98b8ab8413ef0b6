// mounter-services.h: small process and system helpers of the mounter:
// the standard error text with the system's reason, running a command and
// collecting its output, the open descriptors for a critical-error report,
// process names, the calling thread's priority and network interfaces.
//
// Linux forms: process names come from /proc/<pid>/comm, descriptors from
// /proc/self/fd, the process limit from /proc/sys/kernel/pid_max, and the
// background band of a thread is its nice value 19.
//
// Thread-safety: no state; any thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Sets kind 6; the message is the formatted text followed by ": %s (error
// %d)" with strerror of `nErrno` and the number. Returns false.
bool formatLocalError(TavTermErr& err, TAV::CStringT<char>& sErr, int nErrno, const char* pszFormat,
                      ...) __attribute__((format(printf, 4, 5)));

// The system's largest process id (1048575 when it cannot be read).
int get_kern_max_proc();

// Adds, with the value 1, the id of every running process whose reads get
// low priority: the desktop's file managers and the thumbnail and preview
// makers ("nautilus", "dolphin", "thunar", "tumblerd",
// "gdk-pixbuf-thumbnailer" and the others listed in the source), found by
// their names in /proc/<pid>/comm. A name is compared whole, ignoring case,
// in the 15 bytes the kernel keeps of it.
void low_priority_pids(TAV::CTavMap<uint32_t, int>& pids);

// The process's name, or "(unknown)".
TAV::CStringT<char> process_name_with_pid(uint32_t pid);

// One line per open descriptor: "opened file fd = %i path = %s" when its
// target can be read, else "opened file fd = %i type unknown".
void opened_fds(TAV::CTavList<TAV::CStringT<char>>& lines);

// Runs `args` (program path first) and collects its standard output and
// error while it runs, with line feeds turned into ";" and carriage returns
// into blanks. True when the program exited (any status). A program still
// running after 100 seconds is killed: kind 6, "command hang". Other
// failures: kind 6 and the runner's text ("cannot start ...", "... ended
// by signal %d").
bool run_command(const TAV::CTavArray<TAV::CStringT<char>>& args, TAV::CStringT<char>& sOut,
                 TavTermErr& err, TAV::CStringT<char>& sErr);

// Moves the calling thread to the lowest scheduling priority (nice 19).
// Failure: kind 6, "cannot lower thread piority PRIO_DARWIN_BG %i" with
// the errno.
bool lower_thread_priority(TavTermErr& err, TAV::CStringT<char>& sErr);

// The text of an IPv4 or IPv6 address; "unknown address" for any other.
TAV::CStringT<char> sockAddrToAddress(const struct sockaddr* pAddr);

// The name of the interface holding `pAddr`. Failures (kind 6): "cannot
// get interfaces", "cannot find interface".
bool network_interface_with_addr(const struct sockaddr* pAddr, TAV::CStringT<char>& sName,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);

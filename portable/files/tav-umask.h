// tav-umask.h: the process's file-creation mask, read without changing it.
//
// umask(2) can only read the mask by setting a new one; setting 0 and back
// leaves a moment in which a file that another thread creates gets no mask
// at all (a private file made readable to everyone). The kernel shows the
// mask in the "Umask:" line of /proc/self/status, which is read instead.
//
// Thread-safety: safe from any thread; it never changes the mask where the
// kernel shows it.
#pragma once

#include <sys/types.h>

// The current mask (the permission bits, 0 to 0777). Where /proc/self/status
// has no "Umask:" line (a kernel before 4.7, no /proc mounted) it falls back
// to setting the mask and back, with the race described above.
mode_t TavGetProcessUmask();

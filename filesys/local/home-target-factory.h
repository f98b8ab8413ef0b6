// home-target-factory.h: how the home file system obtains the file system
// of a target URL.
//
// This is the stand-in for the file-system registry (`FileSysLib`), which
// does not exist yet: it knows one backend, the local disk. When the
// registry is built, `QzHomeTargetCreateByUrl` gives way to its
// `FileSysLib::CreateByUrl` and this file goes.
//
// Thread-safety: no shared state; any number of calls may run at once.
#pragma once

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-string.h"

// A new, unconnected file system for `sUrl`, owned by the caller: a
// `UnixFileSys` when the URL begins with "file://" (the backend's own
// `CanHandlePath` test, letter case significant). Null for every other
// scheme.
QzFileSys* QzHomeTargetCreateByUrl(const TAV::CStringT<char>& sUrl);

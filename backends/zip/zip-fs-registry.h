// zip-fs-registry.h: adds the zip adapter ("zip://", `ZipFileSys`) to the
// file-system registry. The program's start-up calls it after filling the
// registry (`QzLocalFileSysInit`), so that folders whose options ask for
// compression can be connected (the connection expander creates them by
// the URL "zip://"). A second call does nothing.
//
// Thread-safety: run at start-up, before other threads use the registry.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// `FileSysLib::Add` (tag "QzZipFileSysInit"); its failures.
bool QzZipFileSysInit(TavTermErr& err, TAV::CStringT<char>& sErr);

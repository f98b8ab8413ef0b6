// pcloud-registry.h: adds the pCloud file system ("pcloud://",
// `pCloudFileSys`) to the file-system registry, made with its default
// constructor as the prototype. The client's start-up calls it after
// filling the registry (`QzLocalFileSysInit`). A second call does nothing.
//
// Thread-safety: run at start-up, before other threads use the registry.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// `FileSysLib::Add` (tag "QzPCloudFileSysInit"); its failures.
bool QzPCloudFileSysInit(TavTermErr& err, TAV::CStringT<char>& sErr);

// smbshare-registry.h: adds the SMB share file system ("smb://" and
// "smbd://", `TavSmbFileSys`) to the file-system registry, made with its
// default constructor as the prototype. The client's start-up calls it
// after filling the registry (`QzLocalFileSysInit`). A second call does
// nothing.
//
// Thread-safety: run at start-up, before other threads use the registry.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// `FileSysLib::Add` (tag "QzSmbShareFileSysInit"); its failures.
bool QzSmbShareFileSysInit(TavTermErr& err, TAV::CStringT<char>& sErr);

// tav-temp-path.h: unique names for temporary files in a given folder.
//
// A name is "%s_%d_%d.tmp" built from a prefix (default "qzt"), the process
// id and a process-wide counter that is incremented atomically before use
// (the first name carries 1). Only a name is made: no file is created or
// checked, so two processes never collide (the process id differs) and two
// threads of one process never do (the counter differs).
//
// Thread-safety: any number of calls may run at once.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// `sPath` = `sFolder` + "/" + the next name with `pszPrefix` (null for
// "qzt"). The folder is taken unchanged ("" gives "/name"). Always true.
bool QzGetTempFileInFolderPath(const TAV::CStringT<char>& sFolder, const char* pszPrefix,
                               TAV::CStringT<char>& sPath, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// tav-temp-path.h: the places where temporary files go: the process's
// temporary folder, unique temporary file names in it or in any folder,
// and the user's Downloads folder.
//
// The system's temporary folder for the current user is a folder of mode
// 0700 owned by the user: "<$TMPDIR or /tmp>/zemo-tmp-<uid>". When that
// name is taken by anything else (a link, a file, a folder of another
// owner or with a wider mode) a fresh folder is made with mkdtemp beside
// it and used for the life of the process, so no other user can see,
// plant or replace a temporary file of ours.
//
// The remembered temporary folder (the last one asked for) is what
// `TavGetFileInfo` marks with the Temp attribute; it is remembered only
// once it exists.
//
// A name is "%s_%d_%d.tmp" built from a prefix (default "qzt"), the process
// id and a process-wide counter that is incremented atomically before use
// (the first name carries 1). Only a name is made: no file is created or
// checked, so two processes never collide (the process id differs) and two
// threads of one process never do (the counter differs).
//
// Thread-safety: any number of calls may run at once; the remembered
// folder is guarded by the named section "g_temp_folder_lock".
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// `sPath` = `sFolder` + "/" + the next name with `pszPrefix` (null for
// "qzt"). The folder is taken unchanged ("" gives "/name"). Always true.
bool QzGetTempFileInFolderPath(const TAV::CStringT<char>& sFolder, const char* pszPrefix,
                               TAV::CStringT<char>& sPath, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// `sFolder` = `sRequested` (empty: the user's temporary folder above) with
// one trailing "/" removed. When it differs from the remembered folder it
// is created with its missing parents (0777, umask applies; the user's
// own folder is 0700) and then remembered. Failure: "cannot create temp
// folder: " and the creation's message; nothing is remembered then.
bool QzGetTempFolderPath(const TAV::CStringT<char>& sRequested, TAV::CStringT<char>& sFolder,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// Forgets the remembered folders: the next `QzGetTempFolderPath` checks
// and creates its folder again, the user's own under TMPDIR as it is then.
void QzResetTempFolder();
// `sPath` = the temporary folder of `QzGetTempFolderPath(sRequested)` +
// "/" + the next name (its own counter). Failures: those of the folder.
bool QzGetTempFilePath(const TAV::CStringT<char>& sRequested, const char* pszPrefix,
                       TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
// The user's Downloads folder: XDG_DOWNLOAD_DIR of the XDG user folders
// ($XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config), else ~/Downloads;
// empty when that is not a folder.
TAV::CStringT<char> TavGetDownloadsFolder();

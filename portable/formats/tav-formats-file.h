// tav-formats-file.h: whole-file reading and writing for the stores of this
// folder (JSON files, the registry, the key-value tree file), with plain
// POSIX calls since the file layer sits above this folder.
//
// Failures: kind 17 (`TavTerr_NotFound`) for a missing file, else kind 6;
// the text is "<what> '<path>': <system reason>".
//
// Thread-safety: functions of their arguments and the file system.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The whole content of the file into `sData`.
bool TavReadWholeFile(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sData, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// Creates or truncates the file and writes `sData`.
bool TavWriteWholeFile(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sData,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
// Writes `sData` to a new temporary file beside `sPath` (the old file's
// mode kept), syncs it, renames it over `sPath` and syncs the folder; a
// failure removes the temporary file and leaves `sPath` as it was.
bool TavWriteFileAtomic(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sData,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// tav-unique-name.h: a free name for a copy of a file in a folder
// (`GfGetUniqueFileName`: "report - Copy1.txt", "report - Copy2.txt", ...)
// and the recognition of the data files of the Glimfora product that
// shares this library (`GfIsGlimforaFile`, `DoesFolderContainGlimforaFiles`).
//
// Texts are UTF-8. Nothing here reports a failure: an existence check that
// fails counts as a free name, a folder that cannot be read holds no
// product files.
//
// Thread-safety: plain functions; the file system may change between the
// check and the caller's use of the name.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

// A name in `sFolder` not taken by any item: `sName` itself, or its base
// numbered with `pszPattern` (null: " - Copy"; a pattern holding "%" is
// the format of the number part itself and must hold exactly one integer
// conversion such as " (%d)", otherwise it is used as plain text). An
// earlier number after a plain pattern is removed first ("report - Copy3"
// is numbered as "report"). `pnCounter` (may be null) gives the first
// number to try and receives the number used (0: the name itself).
// `ppszCompanionExts` (null, or a list ending with null) makes a name taken
// also when the name plus any of those endings exists; the whole name is
// then the base. Returns the name (without the extension split off) when
// `bNameOnly`, else the full path.
TAV::CStringT<char> GfGetUniqueFileName(const TAV::CStringT<char>& sFolder,
                                        const TAV::CStringT<char>& sName, bool bNameOnly,
                                        const char* pszPattern, int32_t* pnCounter,
                                        const char* const* ppszCompanionExts);
// Whether the file name is one of the product's data files: ".gft",
// ".gfc", ".gfp", ".gfq", ".gfb", ".gfx", ".gfn" (any case, a name longer
// than 4 characters); unless `bStrict` also ".gfo", ".psw" and the name
// "glimforadatahere.txt".
bool GfIsGlimforaFile(const TAV::CStringT<char>& sFileName, bool bStrict);
// Whether a file (not a folder, nor a link to one) directly inside the
// folder passes `GfIsGlimforaFile`.
bool DoesFolderContainGlimforaFiles(const TAV::CStringT<char>& sFolder, bool bStrict);

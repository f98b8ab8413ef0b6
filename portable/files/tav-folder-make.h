// tav-folder-make.h: making folders, one or a whole path of them.
//
// Attribute words are those of tav-file-info.h: the Unix permission bits
// with `QzAttr_UnixBits` (bit 31), as in `QzAttr_UnixBits | 0755`; the
// process umask applies. Failures carry the system error's kind (7 access
// denied, 20 already exists, 6 other) and text.
//
// Thread-safety: no state; concurrent callers making the same path both
// succeed (a folder that appeared meanwhile counts as made).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Creates one folder (its parent must exist) with the permission bits of
// `dwAttrs`; access denied repairs the parent once (`QzMakeWritable`) and
// tries again. Failure: "Cannot create folder '<path>': <system text>".
bool QzMakeFolder(const TAV::CStringT<char>& sPath, uint32_t dwAttrs, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
// Creates the folder `sPath` (absolute) and every missing parent with
// `dwAttrs`; true when it exists afterwards. Something other than a folder
// in the way fails with "Cannot create folder because its place is taken
// by a file with the same name: <that item>: <message>", any other failure
// with "Can not create folder <prefix>: <message>".
bool QzCreateFolderPath(const TAV::CStringT<char>& sPath, uint32_t dwAttrs, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// tav-ext-attr.h: three small services over local items: the named
// extended attributes of an item, one at a time; the balancing of huge
// folders; and the checksum of a file.
//
// Extended attributes act on the item itself, never on the target of a
// symbolic link (the l* calls). Names are UTF-8 with their namespace, as
// the kernel lists them ("user.comment"); an ordinary user may only set
// names in the "user." namespace.
//
// Huge folders: an item whose name has at least 3 bytes belongs at
// folder/XY/name, XY being the first two bytes of the name; a shorter name
// belongs at folder/name. A name beginning with ".." would make XY the
// parent folder, so that sub-folder is named "%2E%2E" instead (and a "/",
// which no name should hold, becomes "%2F"): the balanced path never
// leaves the folder. Sub-folders are only buckets, so a bucket shared with
// names that really begin with "%2E" does no harm.
//
// Failures follow the file layer: kind from the errno (17 not found, 7
// access denied, 6 other) and a text naming the path and the system error.
//
// Thread-safety: plain functions. Two callers balancing the same folder at
// once may race on one item; the automatic balancing treats an item that
// vanished under it as balanced.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-blob.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// The attribute names of the item (the list is emptied first). Failures:
// "cannot get size of attributes list %s: %s", "cannot get of attributes
// list %s: %s".
bool QzListExtAttr(const TAV::CStringT<char>& sPath, TAV::CTavList<TAV::CStringT<char>>& names,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
// One attribute's value. Failure (a missing attribute included): "cannot
// get attribute %s: %s".
bool QzGetExtAttr(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sName,
                  CTavBlob& value, TavTermErr& err, TAV::CStringT<char>& sErr);
// Creates or replaces one attribute. Failure: "cannot setxattr %s: %s".
bool QzSetExtAttr(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sName,
                  const CTavBlob& value, TavTermErr& err, TAV::CStringT<char>& sErr);
// Failure: "cannot removexattr %s: %s".
bool QzRemoveExtAttr(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sName,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// The path where the item belongs (no file-system access).
TAV::CStringT<char> TavGetBalancedReadPathInHugeFolder(const TAV::CStringT<char>& sFolder,
                                                       const TAV::CStringT<char>& sName);
// The same, with the sub-folder made (0777, umask applies) when missing.
bool TavGetBalancedWritePathInHugeFolder(const TAV::CStringT<char>& sFolder,
                                         const TAV::CStringT<char>& sName,
                                         TAV::CStringT<char>& sPath, TavTermErr& err,
                                         TAV::CStringT<char>& sErr);
// Where the item is now: its balanced place when it exists there, else
// folder/name when it exists there (`bUnbalanced` true), else the balanced
// place (its sub-folder made with `bCreateSubFolder`).
bool TavGetActualPathInHugeFolder(const TAV::CStringT<char>& sFolder,
                                  const TAV::CStringT<char>& sName, bool bCreateSubFolder,
                                  TAV::CStringT<char>& sPath, bool& bUnbalanced, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);
// Moves the item from folder/name into its sub-folder. Failures: kind 6
// "Cannot balance path which is too short" (fewer than 3 bytes), the
// item's query (17 when missing), the folder's creation, the move.
bool TavBalancePathInHugeFolder(const TAV::CStringT<char>& sFolder,
                                const TAV::CStringT<char>& sName, TAV::CStringT<char>& sPath,
                                ICopyCallbacks* pCallbacks, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
// Where the item is, balancing it on the way. Unless `bAlwaysBalance`,
// only one caller of the process balances at a time: while another is
// inside, the answer is folder/name at once.
bool TavGetPathInHugeFolderAutoBalance(const TAV::CStringT<char>& sFolder,
                                       const TAV::CStringT<char>& sName, bool bAlwaysBalance,
                                       TAV::CStringT<char>& sPath, ICopyCallbacks* pCallbacks,
                                       TavTermErr& err, TAV::CStringT<char>& sErr);
// The process-wide count of callers inside the automatic balancing.
extern int32_t g_nInHugeFolderAutoBalancing;

// The digest of the file's bytes in lower-case hex: `sType` "md5", "sha1"
// or "sha256" (any case). Failures: "unknown checksum type '%s'" (no file
// opened), the open's, "reading file: " and the read's.
bool TavGetFileChecksum(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sType,
                        TAV::CStringT<char>& sHex, TavTermErr& err, TAV::CStringT<char>& sErr);

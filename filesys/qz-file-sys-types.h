// qz-file-sys-types.h: the vocabulary of the file-system interface.
//
// The property identifiers that `QzFileSys::GetBool`, `GetInt` and `GetStr`
// answer, the information-flags words of the operations whose names end in
// Ex, the error kind of a stale paging token, and the types that the
// interface's signatures name but whose units live elsewhere (declared
// here only, so that including the interface stays cheap).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// The paging token handed to a paged listing is no longer valid: the caller
// starts the listing again from the beginning.
inline constexpr TavErrType TavTErr_BadPageToken = static_cast<TavErrType>(23);

// Property identifiers. They are numbers shared by every backend and, for
// 20 to 59, reported by file servers to their clients ("#%d=%d\n" per id),
// so their values never change. Most have no name of their own and are
// used by number (`QzFileSys::eFsProps(34)`); the ones with a fixed role
// for every backend are named here.
enum QzFsPropId : int32_t {
  QzFsProp_DisplayName = 0,      // str: display name of the kind ("My Mac", "SFTP")
  QzFsProp_Scheme = 1,           // str: URL scheme prefix ("file://")
  QzFsProp_Scheme2 = 2,          // str: second accepted scheme prefix, mostly empty
  QzFsProp_TempExt = 3,          // str: forced extension of temporary and lock files
  QzFsProp_Icon = 4,             // str: icon file name ("fs_macos.svg")
  QzFsProp_AccountHost = 27,     // bool: URL hosts name accounts, not servers
  QzFsProp_CaseSensitive = 28,   // bool: names are case-sensitive
  QzFsProp_UnixPerms = 44,       // bool: Unix permission bits are kept
  QzFsProp_StrictCheckSum = 51,  // bool: bad checksum texts are reported
  QzFsProp_CheckSumKind = 52,    // int: 0 none, 1 to 6 a checksum kind
  QzFsProp_PagedListing = 56,    // bool: paged listing is supported
  QzFsProp_BlockSize = 106,      // int: transfer block size in bytes
  QzFsProp_PipelineDepth = 107,  // int: split-phase requests kept in flight; 0 none
  QzFsProp_FsCount = 110,        // int: a per-kind count; the tree tests it for < 1
  QzFsProp_SecurePort = 112,     // int: default secure port
  QzFsProp_PlainPort = 113,      // int: default plain port
  QzFsProp_HomeDistinct = 114,   // bool: accounts are told apart by home folder
  QzFsProp_MaxNameLen = 119,     // int: maximum length of a name
};

// The information-flags word of the Ex operations.
enum : int {
  QzFsInfo_Item = 1,     // fill the record of the item created or changed
  QzFsInfo_Parents = 2,  // fill the record(s) of the parent folder(s) involved
};

// The flags word of `ListDirEx` and `GetInfoEx` (123 asks for all but the
// dots: the default of `GetInfoEx` without a word).
enum : int {
  QzFsList_Dots = 1,      // add "." and ".." entries
  QzFsList_Packages = 2,  // mark folders holding a folder "Contents" (attribute bit 20)
  QzFsList_Links = 8,     // fill the link target and drill-down flag of links
  QzFsList_Owners = 16,   // fill the owner
  QzFsList_Acls = 32,     // fill the ACL
};

// Declared elsewhere; the interface takes them by reference or pointer.
class CFsItemChange;           // one change of a watched folder (filesys/qz-fs-item-change.h)
class CMapCStringAtoCTavBlob;  // attribute name to bytes (portable/files/tav-ext-attr-map.h)
class TavHttpTxn;              // one HTTP transaction (portable/http/tav-http-txn.h)
class TavHttpConnectoid;       // where and how to connect (portable/http/tav-http-txn.h)

// The parameters of an OAuth2 redirect, name to value.
using QzOAuth2Params = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>,
                                    TAV::CStringElementTraits<TAV::CStringT<char>>,
                                    TAV::CStringElementTraits<TAV::CStringT<char>>>;

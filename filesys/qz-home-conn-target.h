// qz-home-conn-target.h: `QzHomeConnTarget`, one named folder of a home
// namespace and the folder of another file system it stands for, with the
// two containers it is held in.
//
// The record is what the file server, the protocol's server-side records
// and the home file system (backends/local/home-file-sys.h) exchange: the
// file server builds targets from a server user's account and the folder
// grants that the mediator reports, keeps them in the user's grant record
// (qztp/qm-server-session.h) and hands them to the home file system, which
// maps paths onto them.
//
// Thread-safety: plain values without locks; their holders guard them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// One target. A plain value: assignment copies every field.
class QzHomeConnTarget {
 public:
  using tav_relocatable = std::true_type;  // strings and numbers
  using CStr = TAV::CStringT<char>;

  // "FolderName=%s DisplayName=%s TargetUrl=%s FrUserId=%s
  // QuotaStorageKey=%s QuotaBytes=%lld ReadOnly=%d RootAbilities=%u".
  CStr StrA() const;

  CStr FolderName;         // shown at the top; matched against the first path component
  CStr DisplayName;        // display name in listings of the top
  CStr TargetUrl;          // URL of the folder the name stands for ("file:///...")
  CStr FrUserId;           // user id of the grant that produced the target; not used by the mapping
  CStr QuotaStorageKey;    // key of the quota usage entry (quota home file system)
  int64_t QuotaBytes = 0;  // quota in bytes; 0 for none
  uint8_t ReadOnly = 0;    // 1: writes are refused
  CStr TargetProp144;      // text property 144 of the target, before it connects
  CStr TargetProp145;      // text property 145 of the target, before it connects
  uint32_t FilePerms = kQzDefaultNewFilePerms;      // new files (folder options' nFilePerms)
  uint32_t FolderPerms = kQzDefaultNewFolderPerms;  // new folders (nFolderPerms)
  uint8_t CaseInsensitive = 0;  // 1: the target's boolean property 28 is set false after connecting
  uint32_t RootAbilities = 0;   // ability bits added to the target's entry at the top
};

// The target list. (A growable array: the library's 16-bit tight array has
// no way to add elements; `HomeFileSys::AddTarget` keeps the list's limit.)
using QzHomeConnTargets = TAV::CTavArray<QzHomeConnTarget>;
// The server's folder grants: folder name to target.
using QzHomeConnTargetMap = TAV::CTavMap<TAV::CStringT<char>, QzHomeConnTarget,
                                         TAV::CStringElementTraits<TAV::CStringT<char>>>;

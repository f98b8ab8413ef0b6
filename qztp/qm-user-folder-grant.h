// qm-user-folder-grant.h: `QmUserFolderGrant`, one folder that a user of
// the service shares with another account, as the mediator keeps it and
// sends it in the bodies of its replies (the file server's folder grants,
// the lists of shared folders).
//
// Tic form (FORMAT.md in this folder): "[", the values each after its
// one-byte key, "]". Strings "U" source user, "c" source computer, "p"
// source folder, "T" target user, "t" target e-mail, "v" target server
// name, "n" target folder; "q" quota (signed 64-bit); "e" a time (unsigned
// 32-bit); flags "a" active, "r" read-only, "s" can share. A reply body is
// a plain concatenation of such records.
//
// Reading follows the Tic record rule of this folder: the reader fills the
// record it is given without clearing it, a later duplicate key overwrites
// an earlier one, unknown keys are skipped whole, and on a failure the
// members read so far keep their new values.
//
// Thread-safety: a plain value, used by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

class QmUserFolderGrant {
 public:
  using tav_relocatable = std::true_type;  // strings and numbers
  using CStr = TAV::CStringT<char>;

  // Reads one record. False with the Tic reader's error on malformed input
  // or an early end (the stream's end-of-data error).
  bool GetTic(TavStream& stream, TavTermErr& err, CStr& sErr);
  // Writes the record with every key, in the order of the table above.
  bool PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const;

  CStr m_sFrUserIdA;         // "U": user id of the account that shares
  CStr m_sFrCompIdA;         // "c": computer that holds the folder
  CStr m_sFrFolderA;         // "p": path of the shared folder on that computer
  CStr m_sToUserIdA;         // "T": user id of the account the folder is shared with
  CStr m_sToEmailA;          // "t": e-mail address the share was addressed to
  CStr m_sToServerA;         // "v": name under which the target user sees the share
  CStr m_sToFolderA;         // "n": folder name on the target side
  int64_t m_nQuota = 0;      // "q": quota of the share in bytes
  int64_t m_tTime = 0;       // "e": a time in seconds since 1970 (32 bits on the wire)
  bool m_bActive = false;    // "a": the grant is in force
  bool m_bReadOnly = false;  // "r": the target may only read
  bool m_bCanShare = false;  // "s": the target may share the folder on
};

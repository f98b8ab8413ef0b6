// qm-public-link-grant.h: `QmPublicLinkGrant`, one public link that exposes
// a file or folder of a computer to anyone holding it, as the mediator
// keeps it and sends it in the body of its link list.
//
// Tic form (FORMAT.md in this folder): "[", the values each after its
// one-byte key, "]": strings "f" link id, "b" source user, "c" source
// computer, "d" item path; flag "g" is a folder; "e" expiry (unsigned
// 32-bit seconds since 1970). A reply body is a plain concatenation of such
// records. Reading follows the Tic record rule of qm-user-folder-grant.h.
//
// Thread-safety: a plain value, used by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

class QmPublicLinkGrant {
 public:
  using tav_relocatable = std::true_type;  // strings and numbers
  using CStr = TAV::CStringT<char>;

  // Reads one record. False with the Tic reader's error on malformed input
  // or an early end.
  bool GetTic(TavStream& stream, TavTermErr& err, CStr& sErr);
  // Writes the record with every key, in the order above.
  bool PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const;

  CStr m_sLinkIdA;           // "f": the mediator's id of the link
  CStr m_sFrUserIdA;         // "b": the account that made the link
  CStr m_sFrCompIdA;         // "c": the computer that holds the item
  CStr m_sItemPathA;         // "d": path of the linked file or folder
  bool m_bIsFolder = false;  // "g": the item is a folder
  int64_t m_tExpires = 0;    // "e": expiry, seconds since 1970 (32 bits on the wire)
};

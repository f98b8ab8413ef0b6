// tav-file-info-ex.h: `CFileInfoExStump`, a file information record with the
// item's extended attributes and one reserved value, as the file server
// sends one per item of an extended folder listing and of an extended
// information query.
//
// Tic form: "[", "a" and the record's own Tic form, "b" the reserved value
// (unsigned 32-bit), "c" the attribute map (tav-ext-attr-map.h), "d" `sErr`,
// "e" `eErr`, "f" `sLinkTarget`, "g" `bLinkTargetNotPath`, "h" `sOwner`, "i"
// `sAcl`, "]". The five texts and the error kind travel twice (the record
// carries them too); on reading the outer tags win. Unknown tags are
// skipped.
//
// Thread-safety: a plain value; one caller at a time.
#pragma once

#include <cstdint>

#include "portable/files/tav-ext-attr-map.h"
#include "portable/files/tav-file-info.h"

class CFileInfoExStump {
 public:
  CFileInfoExStump() = default;
  // A stump holding a copy of `info`, no attributes, reserved value 0.
  explicit CFileInfoExStump(const CFileInfo& info) : m_info(info) {}

  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The first failing read ends with false; fields read so far stay.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  CFileInfo m_info;                // the record part
  CMapCStringAtoCTavBlob m_attrs;  // the extended attributes
  uint32_t m_nReserved = 0;        // carried, with no meaning of its own
};

// qz-block-io.h: the record of one open file or transfer of a file system.
//
// Every file system keeps, in its base (`QzFileSys::m_BlockIo`), one
// `CQzBlockIoDescr` for each file it holds open under a caller's 64-bit
// handle number and one for its open whole-file download or upload, which
// always uses handle number 0 (`QzBlockIo_WholeFile`). The local file
// system keeps its descriptors and positions there, the home file system the
// home path of each handle, the default positioned operations of the base
// read the position from it, and the block transfers open their files
// through it.
//
// The table is a `TAV::CTavMap` keyed by the handle number (the number the
// protocol file system sends as "dix"). Its subscript operator creates a
// fresh record (empty path, mode, size and position 0, closed handle, flag
// off) for a number that is absent; operations that must not create a
// record use `Lookup` and fail for an unknown number.
//
// Thread-safety: none. A record and its table belong to one file-system
// instance, which serves one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"

// The handle number of a file system's one whole-file download or upload.
inline constexpr uint64_t QzBlockIo_WholeFile = 0;

class CQzBlockIoDescr {
 public:
  // Strings, numbers and an owned descriptor: the map may move it bytewise.
  using tav_relocatable = std::true_type;

  // An unused record: empty path, mode, size and position 0, no handle,
  // flag off.
  CQzBlockIoDescr() = default;
  // The record owns its handle: never copied.
  CQzBlockIoDescr(const CQzBlockIoDescr&) = delete;
  CQzBlockIoDescr& operator=(const CQzBlockIoDescr&) = delete;

  // Resets the record for a whole-file download or upload of `sPath` whose
  // size is `nSize`: mode and position 0, the handle closed (an open one is
  // closed first, without a report), the elevated flag cleared.
  void Init(const TAV::CStringT<char>& sPath, uint64_t nSize);
  // Resets the record for a file opened by handle with the open mode
  // `nMode`: size and position 0, the handle closed, the flag cleared.
  void InitRW(const TAV::CStringT<char>& sPath, int32_t nMode);

  TAV::CStringT<char> m_sPath;  // the path given to the open call
  int32_t m_nMode = 0;          // the open mode of `OpenFile`; 0 for transfers
  uint64_t m_nSize = 0;         // size known at the download or announced to the upload
  uint64_t m_nPosn = 0;         // current position: set by positioning, advanced by I/O
  CTavHandle m_hFile;           // the local file; closed (-1) when not open
  bool m_bElevated = false;     // open through the privileged connection, not `m_hFile`
};

// The descriptor table of a file system: handle number to record, with the
// map's defaults (17 bins, 0.75 entries per bin, rehash below 0.25 or above
// 2.25, nodes in blocks of 10).
using CQzBlockIoMap = TAV::CTavMap<uint64_t, CQzBlockIoDescr>;

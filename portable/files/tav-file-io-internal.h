// tav-file-io-internal.h: what the file I/O units share among themselves.
// Not for callers outside them: include tav-file-io.h instead.
#pragma once

#include <cstdint>

#include "portable/files/tav-file-io.h"

// `QzWriteLocalFile` that also tells how many bytes reached the file
// (`nWritten`, 0 when write(2) failed), so that a buffered writer can drop
// exactly those after a short write instead of writing them twice.
bool TavWriteLocalFileCounted(CTavHandle& h, const void* pData, uint32_t nLength,
                              uint32_t& nWritten, TavTermErr& err, TAV::CStringT<char>& sErr);

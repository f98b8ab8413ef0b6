// fuzz-unit-read.h: what the SMB reply fuzz targets share: a broken
// invariant traps, and a protocol unit read from the input either holds or
// fails with a text.
#pragma once

#include <vector>

#include "portable/core/tav-string.h"

namespace zemo::fuzz {

inline void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

// Reads `unit` from the whole of `buf`; a failure must say why.
template <class Unit>
bool ReadOne(Unit& unit, std::vector<unsigned char>& buf) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  unsigned long n = 0;
  if (unit.Read(buf.data(), buf.size(), n, err, sErr)) return true;
  Check(!sErr.IsEmpty());
  return false;
}

}  // namespace zemo::fuzz

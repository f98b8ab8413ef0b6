// tav-garble.h: the simple garble.
//
// A fixed, keyless, reversible scramble that keeps text from standing in
// plain sight in memory or in a stored file. It is no encryption. Each unit
// is transformed on its own by a fixed permutation of its bit positions:
// the bits of a byte (or of a 16-bit unit) in reverse order. The
// permutation is its own inverse, so one function garbles and restores; 0
// stays 0 and lengths never change. Garbled passwords and files written by
// one program are read by the others: the permutation never changes.
//
// Thread-safety: no shared state; one buffer or string at a time.
#pragma once

#include <cstddef>

#include "portable/core/tav-string.h"

// Garbles (or restores) `nCount` bytes in place.
void GfSimpleGarble(unsigned char* pBytes, size_t nCount);
// Garbles each byte of the string in place (a shared block is unshared
// first, so other holders keep the previous form).
void GfSimpleGarbleA(TAV::CStringT<char>& s);
// Garbles each 16-bit unit of the string in place.
void GfSimpleGarbleW(TAV::CStringT<char16_t>& s);

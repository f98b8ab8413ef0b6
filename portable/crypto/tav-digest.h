// tav-digest.h: one-shot MD5 digests as lower-case hexadecimal text.
//
// The digests are computed by OpenSSL (EVP interface); this unit only fixes
// how the result is presented: 32 lower-case hexadecimal digits, two per
// digest byte in byte order. The file layer checksums what it reads with
// them; body checksums and digest authentication use the same text.
//
// Thread-safety: no state; every function may run on any number of threads
// at once.
#pragma once

#include "portable/core/tav-string.h"

// The MD5 digest of `nLength` bytes at `pData` as 32 lower-case hexadecimal
// digits. An empty string when the digest cannot be computed (the library
// fails, or `pData` is null while `nLength` is not 0). A null pointer with a
// length of 0 is the empty input.
TAV::CStringT<char> QzMd5HashAsHexStr2(const void* pData, unsigned int nLength);

// The MD5 digest of the string's bytes (its whole length, NUL bytes inside
// included) as 32 lower-case hexadecimal digits; an empty string when the
// digest cannot be computed.
TAV::CStringT<char> QzMd5HashAsHexStr(const TAV::CStringT<char>& str);

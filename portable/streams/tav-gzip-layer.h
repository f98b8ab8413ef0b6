// tav-gzip-layer.h: gzip framing (RFC 1952) around zlib's raw deflate, with
// every compressed byte going to or coming from a `TavStream`.
//
// The layer behind `TavZipFileStream` (tav-zip-stream.h). It writes the
// 10-byte header 1F 8B 08 00 00000000 00 13 (deflate, no flags, no time,
// operating system 19), the raw deflate data and the trailer (CRC-32 and
// length modulo 2^32, little-endian). Reading checks the magic, the method
// and the reserved flag bits, skips the optional header fields (extra,
// name, comment, header CRC), inflates one member and checks its CRC-32;
// data after the first member's trailer is never delivered.
//
// Reading takes compressed bytes from the inner stream up to 16 KiB ahead
// of what inflate has used, so bytes after the trailer may be consumed from
// the inner stream (and dropped); the wrapping stream owns and closes the
// inner stream, so nothing reads on after it.
//
// Data that ends before its trailer, a broken deflate stream and a CRC-32
// mismatch all put the handle in the data-error state: `gzread` returns
// the bytes decoded so far and -1 from then on (kind left as the caller
// set it; `TavZipFileStream` reports kind 6 "bad ZIP file").
//
// These names shadow zlib's own file functions; they live in the namespace
// `TavGz` and take the inner stream first. The layer never opens or closes
// the inner stream. Thread-safety: none; a handle belongs to one thread.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// zlib's header defines `gzgetc` as a one-argument macro; it would swallow
// the calls of this layer's function of the same name.
#ifdef gzgetc
#undef gzgetc
#endif

namespace TavGz {

// One open gzip stream (zlib state, buffers, CRC, counters); opaque.
struct TavGzFile;

// Opens a gzip stream over `pInner` with a mode text: "r" reads, "w" or
// "a" writes, a digit sets the level, "f", "h", "R" select the filtered,
// Huffman-only and run-length strategies; other letters are ignored.
// Writing puts the header into the inner stream at once; reading checks
// it. Null on failure, kind 6: "Bad GZIP mode", "GZIP cannot start
// deflating", "GZIP cannot start inflating", "Dest not ZIP file" (no inner
// stream), "not ZIP file" (no magic), "bad ZIP file" (method or flags);
// or the inner stream's error.
TavGzFile* gzopen(TavStream* pInner, const char* pszMode, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
// Up to `nLength` decoded bytes into `pDest`: the count produced; 0 at the
// end of the member (kind 19, "End of ZIP file"); -2 for a missing or
// write-mode handle (kind 6, "Stream error"); -1 on a data error with
// nothing produced (error pair untouched) or on a failed inner read
// (its error).
int gzread(TavStream* pInner, TavGzFile* pFile, void* pDest, unsigned nLength, TavTermErr& err,
           TAV::CStringT<char>& sErr);
// Compresses `nLength` bytes. False with kind 6 "GZIP stream error" for a
// missing or read-mode handle, "GZIP deflate error" when zlib fails, or the
// inner stream's write error.
bool gzwrite(TavStream* pInner, TavGzFile* pFile, const void* pSource, unsigned nLength,
             TavTermErr& err, TAV::CStringT<char>& sErr);
// The next decoded byte (0 to 255), or -1 at the end or on an error.
int gzgetc(TavStream* pInner, TavGzFile* pFile, TavTermErr& err, TAV::CStringT<char>& sErr);
// `gzwrite` of one byte.
bool gzputc(TavStream* pInner, TavGzFile* pFile, int c, TavTermErr& err, TAV::CStringT<char>& sErr);
// Flushes the compressor with a zlib flush value (Z_SYNC_FLUSH, Z_FINISH)
// and writes its output. Write mode only ("GZIP stream error").
bool gzflush(TavStream* pInner, TavGzFile* pFile, int nFlush, TavTermErr& err,
             TAV::CStringT<char>& sErr);
// Write mode: finishes the deflate data and writes the trailer. Frees the
// handle in every case. False with kind 6 "GZIP stream error" for a null
// handle, or the failing flush's or write's error.
bool gzclose(TavStream* pInner, TavGzFile* pFile, TavTermErr& err, TAV::CStringT<char>& sErr);

}  // namespace TavGz

// tav-zip-kit.h: the zip-writer kit: standard ZIP archives (PKWARE
// APPNOTE) written through minizip's writer.
//
// `CreateZip` makes a new archive file, `ZipAdd` adds a local file's
// content as a deflated entry (its modification time and Unix permissions
// go with it; large files get Zip64 fields; `ZipAddFd` takes an open
// descriptor, `ZipAddBuffer` bytes in memory), `ZipAddFolder` adds a folder
// entry (a name ending in "/"), and `CloseZipZ` writes the central
// directory and closes the file. Results are `ZRESULT` codes, 0 for
// success; `FormatZipMessageZ` gives the text of the others. Entries are
// made as on Unix (version made by 3), so unpackers restore permissions.
//
// Thread-safety: a handle belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portable/core/tav-string.h"

// One archive being written; opaque.
struct TZip;

typedef unsigned long ZRESULT;
inline constexpr ZRESULT ZR_OK = 0;
inline constexpr ZRESULT ZR_NOFILE = 0x0200;     // the archive could not be created
inline constexpr ZRESULT ZR_READ = 0x0800;       // a local file could not be read
inline constexpr ZRESULT ZR_WRITE = 0x0400;      // writing the archive failed
inline constexpr ZRESULT ZR_ARGS = 0x00010000;   // a null handle or an empty name
inline constexpr ZRESULT ZR_FLATE = 0x05000000;  // the compressor failed

// A handle for a new archive file at `sPath` (an existing file is
// replaced), or null. `pszPassword` must be null: archives are not
// encrypted.
TZip* CreateZip(const TAV::CStringT<char>& sPath, const char* pszPassword);
// Adds the content of the local file `sLocalPath` under `sName` (UTF-8,
// "/" between levels).
ZRESULT ZipAdd(TZip* pZip, const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sLocalPath);
// The same from the open descriptor `fd` of a regular file, read from its
// current position to its end (the caller keeps and closes `fd`), so that
// a caller that opened the file itself (without following links) adds
// exactly what it checked.
ZRESULT ZipAddFd(TZip* pZip, const TAV::CStringT<char>& sName, int fd);
// Adds `nSize` bytes at `pData` as a file entry of mode 0644, dated now.
ZRESULT ZipAddBuffer(TZip* pZip, const TAV::CStringT<char>& sName, const void* pData, size_t nSize);
// Adds the folder entry `sName` + "/".
ZRESULT ZipAddFolder(TZip* pZip, const TAV::CStringT<char>& sName);
// Writes the central directory, closes the archive and frees the handle
// (also when it fails).
ZRESULT CloseZipZ(TZip* pZip);
// The text of `nCode` into `pszBuf` (at most `nBufSize` - 1 characters and a
// NUL); the length written.
unsigned FormatZipMessageZ(ZRESULT nCode, char* pszBuf, unsigned nBufSize);

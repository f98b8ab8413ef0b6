// zip-archive.h: `ZipFileInfo`, one zip archive of exactly one entry while
// it is written or read, and the functions that write its headers and
// tail and parse and check them when it is read back.
//
// The layout (FORMAT.md beside this header): one entry at offset 0, the
// local header always with flag bit 3 and a data descriptor after the
// data, the QZ extra field (id 0x8118) with the uncompressed size in the
// local header, the WinZip AES extra field (id 0x9901) for AES entries,
// one central directory entry and the end record; zip64 records once the
// archive would reach 4 GiB.
//
// Writing: fill `m_nBufLen`, `m_sName`, `m_nDosDateTime`, `m_nFileSize`,
// `m_sPassword`, `m_nCompression`, `m_nEncryption`; `CreateNewZipFile`
// writes the headers first; the data passes the compressor's `Code` and
// `Close` (zip-coders.h); `GetFooterLen` sizes and `CloseZipFile` writes
// the tail. Reading: `OpenZipFile` parses the local header from the first
// bytes, `InitZipFile` builds the decoder chain, the decompressor's `Code`
// decodes from `m_nHeaderLen`, and `CheckZipFileIntegrity` checks the
// bytes after the last one consumed. `Empty` afterwards or on a failure.
//
// Failures set kind 6 and the texts quoted in zip-archive.cpp.
// Thread-safety: a record belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backends/zip/zip-coders.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"

struct ZipFileInfo {
  using CStr = TAV::CStringT<char>;
  ZipFileInfo() { Empty(); }
  ~ZipFileInfo() { Empty(); }
  ZipFileInfo(const ZipFileInfo&) = delete;
  ZipFileInfo& operator=(const ZipFileInfo&) = delete;

  // Back to the empty state; frees the coder chain and keeps `m_sName`.
  void Empty();
  // No coder chain attached.
  bool IsEmpty() const { return m_pCompressor == nullptr; }

  uint64_t m_nBufLen = 0;       // I/O buffer length; the inflate decryption buffer on reading
  CStr m_sName;                 // entry name (bytes)
  uint64_t m_nDosDateTime = 0;  // DOS time in bits 0-15, DOS date in bits 16-31
  uint64_t m_nFileSize = 0;     // uncompressed size known in advance; all ones until found
  CStr m_sPassword;             // password of an encrypted entry
  uint32_t m_nCompression = 1;  // 1 stored, 2 deflate
  uint32_t m_nEncryption = 0;   // 0 none, 1 traditional, 2 AES-256
  CBaseZipCompressor* m_pCompressor = nullptr;  // owned coder chain
  uint64_t m_nHeaderLen = 0;                    // local header (+ encryption header once read)
  bool m_bDataDescriptor = false;               // flag bit 3
  uint32_t m_nCrc = 0;
  uint64_t m_nCompressedSize = 0;  // zip meaning: with encryption header and AES code
  uint64_t m_nUncompressedSize = 0;
};

// Builds the writing chain and writes the local and encryption headers;
// `nOutLen` their total length.
bool CreateNewZipFile(ZipFileInfo& zfi, uint8_t* pOut, size_t nOutSize, size_t& nOutLen,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// The exact length `CloseZipFile` will write.
size_t GetFooterLen(const ZipFileInfo& zfi);
// Writes the AES code, data descriptor, central directory and end records
// into `pOut` (at least `GetFooterLen` bytes).
bool CloseZipFile(ZipFileInfo& zfi, uint8_t* pOut, size_t nOutSize, size_t& nOutLen,
                  TavTermErr& err, TAV::CStringT<char>& sErr);
// Parses the local header at the start of `pBuf` (`nLen` valid bytes).
bool OpenZipFile(ZipFileInfo& zfi, const uint8_t* pBuf, size_t nLen, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
// Builds the reading chain and consumes the encryption header.
bool InitZipFile(ZipFileInfo& zfi, const uint8_t* pBuf, size_t nLen, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
// Checks the end of the entry: `pTail` the bytes after the last compressed
// byte consumed, `nLen` of them valid.
bool CheckZipFileIntegrity(ZipFileInfo& zfi, const uint8_t* pTail, size_t nLen, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// Reads and parses the start of the archive at `sPath` on `pFS`; with
// `ppHeader`, an encrypted entry's encryption header is returned in a new
// buffer owned by the caller.
bool GetZipFileInfo(QzFileSys* pFS, const TAV::CStringT<char>& sPath, ZipFileInfo& zfi,
                    std::vector<uint8_t>* pHeader, TavTermErr& err, TAV::CStringT<char>& sErr);
// True when `sPassword` opens the encryption header got by `GetZipFileInfo`.
bool CheckZipFilePassword(const ZipFileInfo& zfi, const TAV::CStringT<char>& sPassword,
                          const std::vector<uint8_t>* pHeader, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// The uncompressed size (and, with `pName`, the entry name) from the first
// `nRead` bytes of an archive, as the adapter reads it for listings: the
// 32-bit size at offset 22, or, with flag bit 3 or that size 0xFFFFFFFF,
// the QZ extra field (id 0x8118) or a zip64 one (id 0x0001) after the
// name. Failures (kind 6): "ZipFileSys: wrong header length" for fewer
// than 30 bytes or a name past them; "invalid zip header (nPos=%d,
// nMaxReadLen=%d)" when no size field lies inside them (`nMaxReadLen`, the
// bytes asked for, goes into the text).
bool ZipReadHeaderSize(const uint8_t* pBuf, size_t nRead, size_t nMaxReadLen, uint64_t& nSize,
                       TAV::CStringT<char>* pName, TavTermErr& err, TAV::CStringT<char>& sErr);
// ".DS_Store", "desktop.ini", "thumbs.db" (exact bytes).
bool ZipIsSystemFileName(const TAV::CStringT<char>& sName);
// Not a system file and ends in ".qzzip" (letter case ignored).
bool ItemNameLooksZipFileSys(const TAV::CStringT<char>& sName);
// The first item of the listing that is not a system file looks so.
bool FolderLooksZipFileSys(const TAV::CTavList<CFileInfo>& items);

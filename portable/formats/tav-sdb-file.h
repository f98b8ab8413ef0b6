// tav-sdb-file.h: the key-value tree file: a tree stored as check-summed,
// scrambled chunks behind a 16-byte header of its owner's format magic and
// version, reloaded only when the file changed on disk.
//
// Layout (little-endian; described in FORMAT.md): the header (8 bytes of
// magic, 4 of version, 4 zero); then chunks of a 24-byte header (payload
// length, chunk format version 0, chunk type 0, flags with bit 0 for a
// scrambled payload, 8 zero bytes), the payload (the encoded tree) and a
// CRC-32 started at 0x55AA55AA over header and payload. The writer writes
// one chunk, always scrambled with `GfSimpleGarble`.
//
//   CTavKeyValueTreeFile file("MYAPP", 1, 8);
//   CTavKeyValueTreeFile::EnLoadErrorCode code;
//   if (!file.Load(sPath, code, sErr)) ...;     // a missing file is empty
//   file.m_tree[CTavKeyValueTree::CVariant("k")].m_value = CValue(1);
//   if (!file.Store(sPath, sErr)) ...;
//
// Files are written through a temporary file in the same folder, synced
// and renamed over the old one, so a failed store leaves the old file.
//
// Thread-safety: one object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-sdb.h"
#include "portable/streams/tav-stream.h"

// The kind of a load failure.
enum EnLoadErrorCode {
  enLoadNoError = 0,       // none classified (the message may still tell)
  enLoadOpenFailed = 1,    // the file exists but cannot be opened
  enLoadBadData = 2,       // a chunk's tree did not parse (strict loading)
  enLoadBadFormat = 3,     // a bad or foreign header, or a chunk version other than 0
  enLoadUnknownChunk = 4,  // a chunk type other than 0 (strict loading)
};

// Reads and writes the chunks of a tree over a stream it does not own.
class CTavKeyValueTreeStorage {
 public:
  // The most children one node may have in a stored tree.
  static constexpr uint64_t kMaxChildren = 32767;

  explicit CTavKeyValueTreeStorage(TavStream* pStream) : m_pStream(pStream) {}

  // Reads chunks into `tree` (not cleared first). Strict loading stops
  // after its first chunk and fails on chunks it cannot use; non-strict
  // loading skips them and reads until the data ends, which is success once
  // one chunk was read. `nDepth` is the number of tree levels kept (the
  // root is level 1). `bEof` tells that the data ended at a chunk boundary.
  bool Load(CTavKeyValueTree& tree, bool bStrict, int nDepth, bool& bEof, EnLoadErrorCode& code,
            TAV::CStringT<char>& sErr);
  bool Load(CTavKeyValueTree& tree, int nDepth, TAV::CStringT<char>& sErr);
  // Writes the tree as one scrambled chunk.
  bool Store(const CTavKeyValueTree& tree, TAV::CStringT<char>& sErr);

  // The encoded tree (the payload before scrambling).
  static TAV::CStringT<char> EncodeTree(const CTavKeyValueTree::CNode& node);
  // Parses a payload into `node`; false for data that does not parse.
  static bool ParseTree(const TAV::CStringT<char>& sPayload, int nDepth,
                        CTavKeyValueTree::CNode& node);

 private:
  TavStream* m_pStream;
};

// A tree bound to a file with its owner's magic and version.
class CTavKeyValueTreeFile {
 public:
  // What tells that a file changed: its times and size.
  struct CFileStamp {
    int64_t nCreated = 0;   // status change time, nanoseconds
    int64_t nModified = 0;  // modification time, nanoseconds
    int64_t nSize = -1;     // -1: none recorded
    bool operator==(const CFileStamp& o) const {
      return nCreated == o.nCreated && nModified == o.nModified && nSize == o.nSize;
    }
  };

  // `pszMagic` is cut at 8 bytes and padded with zero bytes; `nDepth` is
  // the number of tree levels a load keeps.
  CTavKeyValueTreeFile(const char* pszMagic, uint32_t nVersion, int32_t nDepth);

  // Replaces the tree with the file's content; a missing file gives the
  // empty tree (and records no path).
  bool Load(const TAV::CStringT<char>& sPath, EnLoadErrorCode& code, TAV::CStringT<char>& sErr);
  bool Load(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr);
  // Reads a header and the chunks into the tree, without clearing it.
  bool Load(TavStream* pStream, EnLoadErrorCode& code, TAV::CStringT<char>& sErr);
  // Loads only when the path differs from the one recorded or the file's
  // times or size changed.
  bool Update(const TAV::CStringT<char>& sPath, EnLoadErrorCode& code, TAV::CStringT<char>& sErr);
  // Loads from the stream (without clearing) unless `stamp` equals the one
  // recorded; on success records `stamp`.
  bool Update(const CFileStamp& stamp, TavStream* pStream, EnLoadErrorCode& code,
              TAV::CStringT<char>& sErr);
  // Writes the header and the tree.
  bool Store(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr);
  bool Store(TavStream* pStream, TAV::CStringT<char>& sErr);
  // Empties the tree and forgets the path and its stamp.
  void Clear();
  // Records the path and its stamp; false with the system's text when the
  // file cannot be examined.
  bool UpdateFilePathAndAttrs(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr);
  // The times and size of a file.
  static bool GetFileStamp(const TAV::CStringT<char>& sPath, CFileStamp& stamp,
                           TAV::CStringT<char>& sErr);

  const TAV::CStringT<char>& GetPath() const { return m_sPath; }

  CTavKeyValueTree m_tree;

 private:
  unsigned char m_abMagic[8] = {};
  uint32_t m_nVersion;
  int32_t m_nDepth;
  TAV::CStringT<char> m_sPath;
  CFileStamp m_stamp;
};

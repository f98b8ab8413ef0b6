// zip-folder-cache.h: the zip adapter's folder cache. For every source
// folder it records the items (name, modification time of the archive,
// uncompressed size) so that listings need not open every archive and so
// that shortened target names translate back by the CRC-32 of the full
// name. The records live in memory, shared by every adapter of the
// process on the same target URL, and on the target, in a state file per
// folder (Tic form in a gzip stream, FORMAT.md).
//
// Keys (target URLs, folder paths, item names) compare without regard to
// ASCII letter case. Thread-safety: every operation holds the recursive
// critical section `g_ZipFileSys_CritSec`; records leave the cache only as
// full copies, so no reader races with a writer.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"

struct ZipNoCaseLess {
  bool operator()(const TAV::CStringT<char>& a, const TAV::CStringT<char>& b) const;
};

struct ZipFileCacheInfo {
  uint32_t m_nModTime = 0;  // the archive's modification time on the target
  int64_t m_nSize = 0;      // uncompressed size; 0 for folders
  uint32_t m_nCrc = 0;      // CRC-32 of the item name (not stored)

  // "[", "t" the time, "s" the size, "]".
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
};

struct ZipFolderCacheInfo {
  using CStr = TAV::CStringT<char>;
  using FileMap = std::map<CStr, ZipFileCacheInfo, ZipNoCaseLess>;

  bool m_bChanged = false;       // changes not yet in the state file
  bool m_bLoaded = false;        // holds the folder's complete state
  bool m_bOldCacheFile = false;  // a listing found the old cache file
  FileMap m_mapFiles;            // plain item name -> record
  std::multimap<uint32_t, CStr> m_mapCrcToName;

  // A copy with the flags only (no items, no index).
  ZipFolderCacheInfo FlagsOnly() const;
  // Puts an item (its CRC computed) and adds its pair to the index.
  void PutItem(const CStr& sName, uint32_t nModTime, int64_t nSize);
  // Rebuilds the index and every item's CRC from the names.
  void InitCrc();
  // The names the index holds under `nCrc`, in index order.
  std::vector<CStr> NamesWithCrc(uint32_t nCrc) const;
  // "[", "m", "(", each item after a newline: name and record, ")", "]".
  bool PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const;
  // The reverse; a repeated name replaces the earlier entry and is logged.
  bool GetTic(TavStream& stream, TavTermErr& err, CStr& sErr);
};

struct ZipServerInfo {
  int32_t m_nAttachCount = 0;
  std::map<TAV::CStringT<char>, ZipFolderCacheInfo, ZipNoCaseLess> m_mapFolders;
};

class ZipFileSysCache {
 public:
  using CStr = TAV::CStringT<char>;

  int32_t AttachUrl(const CStr& sUrl);
  int32_t DetachUrl(const CStr& sUrl);
  bool RemoveUrl(const CStr& sUrl);
  bool HasUrl(const CStr& sUrl);
  // The folder paths of the URL's records (sorted), with a full copy of
  // each record that is marked changed.
  bool GetChangedFolders(const CStr& sUrl, std::vector<std::pair<CStr, ZipFolderCacheInfo>>& out);
  // A full copy of the folder record.
  bool GetFolderInfo(const CStr& sUrl, const CStr& sFolder, ZipFolderCacheInfo& out);
  bool GetFileInfo(const CStr& sUrl, const CStr& sFolder, const CStr& sName,
                   ZipFileCacheInfo& item);
  bool AddCacheFolderInfo(const CStr& sUrl, const CStr& sFolder, bool bChanged, bool bLoaded,
                          const ZipFolderCacheInfo& record);
  bool ReplaceFolderInfo(const CStr& sUrl, const CStr& sFolder, bool bChanged, bool bLoaded,
                         bool bOldCacheFile, const ZipFolderCacheInfo& record);
  bool UpdateFileInfo(const CStr& sUrl, const CStr& sFolder, const CStr& sName,
                      const ZipFileCacheInfo& item);
  bool UpdateFileModTime(const CStr& sUrl, const CStr& sFolder, const CStr& sName, uint32_t tMod);
  bool MoveFile(const CStr& sUrl, const CStr& sFromFolder, const CStr& sFromName,
                const CStr& sToFolder, const CStr& sToName);
  bool MoveFolder(const CStr& sUrl, const CStr& sFrom, const CStr& sTo);
  bool DeleteFile(const CStr& sUrl, const CStr& sFolder, const CStr& sName);
  bool MakeFolder(const CStr& sUrl, const CStr& sPath);
  bool DeleteFolder(const CStr& sUrl, const CStr& sPath);
  bool ChangeFolderStates(const CStr& sUrl, const CStr& sFolder, bool bChanged, bool bLoaded);

 private:
  // The folder record of an attached URL, inserted empty when missing;
  // null when the URL has no entry. REQUIRES: the lock held.
  ZipFolderCacheInfo* AddFolderInfo(const CStr& sUrl, const CStr& sFolder);

  std::map<CStr, ZipServerInfo, ZipNoCaseLess> m_map;
};

extern QzAutoCriticalSection g_ZipFileSys_CritSec;
extern ZipFileSysCache g_ZipFSCacheManager;

// The folder part and the name part of a "/"-separated source path.
TAV::CStringT<char> ZipFolderOf(const TAV::CStringT<char>& sPath);
TAV::CStringT<char> ZipNameOf(const TAV::CStringT<char>& sPath);

// qz-rec-paged-list.h: `QzRecPagedListState`, a recursive folder listing
// handed out page by page over a file system that pages only single
// folders (the file server keeps one per session).
//
// The state holds a stack of levels, the first being the folder the
// listing started from. Each page is filled depth first: a level's entries
// are fetched with the file system's `ListDirPaged` (the whole folder when
// the level is entered, since a file system keeps one paging position), every
// entry is returned with its name relative to the first folder, and a
// folder (not a link) is descended into right after it was returned.
//
// Thread-safety: none; one caller at a time.
#pragma once

#include <cstdint>
#include <list>

#include "filesys/qz-file-sys.h"

struct QzRecPagedListLevel {
  TAV::CStringT<char> sFolder;      // the folder's path in the file system
  TAV::CStringT<char> sRelPrefix;   // its path relative to the first folder, "" or "a/b/"
  TAV::CStringT<char> sPagePosn;    // the folder's own next-page token
  TAV::CTavList<CFileInfo> remain;  // entries fetched but not yet returned
  bool bFolderDone = false;         // the folder was read to its end
};

class QzRecPagedListState {
 public:
  static constexpr int kMaxLevels = 100;

  // Empties the token, the level count and the levels.
  void Empty();
  // Starts a listing of `sFolder`: the state emptied, one level.
  void Start(const TAV::CStringT<char>& sFolder);
  // The next page of at most `nPageSize` entries (at least 1) into
  // `entries`, skipping entries whose attribute word has a bit of
  // `dwSkipMask` (and not descending into them). Afterwards `m_sPageToken`
  // is "|%lld|%ld|%s" (thread id, processor clock, last entry's name) when
  // more remains and empty when the tree is done. Failures: the file
  // system's; more than `kMaxLevels` levels: kind 6,
  // "PagedRecursiveFolderListFS: too deep at level " + level.
  bool PagedRecursiveFolderListFS(QzFileSys* pFS, int nPageSize, uint32_t dwSkipMask,
                                  TAV::CTavList<CFileInfo>& entries, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sPageToken;
  int m_nLevels = 0;
  std::list<QzRecPagedListLevel> m_levels;  // the first folder first

 private:
  bool Refill(QzFileSys* pFS, QzRecPagedListLevel& level, int nPageSize, TavTermErr& err,
              TAV::CStringT<char>& sErr);
};

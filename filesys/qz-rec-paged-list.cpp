// qz-rec-paged-list.cpp: the recursive paged listing state.
#include "filesys/qz-rec-paged-list.h"

#include <ctime>

#include "portable/sys/tav-thread.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr JoinPath(const CStr& sFolder, const CStr& sName) {
  if (sFolder.IsEmpty() || sFolder[sFolder.GetLength() - 1] != '/') return sFolder + "/" + sName;
  return sFolder + sName;
}

}  // namespace

void QzRecPagedListState::Empty() {
  m_sPageToken.Empty();
  m_nLevels = 0;
  m_levels.clear();
}

void QzRecPagedListState::Start(const CStr& sFolder) {
  Empty();
  m_levels.emplace_back();
  m_levels.back().sFolder = sFolder;
  m_nLevels = 1;
}

bool QzRecPagedListState::Refill(QzFileSys* pFS, QzRecPagedListLevel& level, int nPageSize,
                                 TavTermErr& err, CStr& sErr) {
  // The folder is read to its end at once: file systems keep one paging
  // position, which the folders below would take over before the rest of
  // this one is fetched.
  do {
    CStr sNext;
    TAV::CTavList<CFileInfo> page;
    if (!pFS->ListDirPaged(level.sFolder, false, nPageSize, level.sPagePosn, page, sNext, err,
                           sErr))
      return false;
    level.remain.AddTailList(&page);
    level.sPagePosn = sNext;
  } while (!level.sPagePosn.IsEmpty());
  level.bFolderDone = true;
  return true;
}

bool QzRecPagedListState::PagedRecursiveFolderListFS(QzFileSys* pFS, int nPageSize,
                                                     uint32_t dwSkipMask,
                                                     TAV::CTavList<CFileInfo>& entries,
                                                     TavTermErr& err, CStr& sErr) {
  if (nPageSize < 1) nPageSize = 1;
  CStr sLast;
  while (!m_levels.empty() && static_cast<int>(entries.GetCount()) < nPageSize) {
    QzRecPagedListLevel& level = m_levels.back();
    if (level.remain.IsEmpty()) {
      if (level.bFolderDone) {
        m_levels.pop_back();
        m_nLevels = static_cast<int>(m_levels.size());
        continue;
      }
      if (!Refill(pFS, level, nPageSize, err, sErr)) return false;
      continue;
    }
    CFileInfo info = level.remain.RemoveHead();
    if ((info.dwBitAttrs & dwSkipMask) != 0 || info.sNameA == "." || info.sNameA == "..") continue;
    const CStr sFolder = JoinPath(level.sFolder, info.sNameA);
    const CStr sRel = level.sRelPrefix + info.sNameA;
    info.sNameA = sRel;
    sLast = sRel;
    entries.AddTail(info);
    if (!info.IsFolderNotLink()) continue;
    if (static_cast<int>(m_levels.size()) >= kMaxLevels) {
      err = TavTErr_Failure;
      sErr.Format("PagedRecursiveFolderListFS: too deep at level %d",
                  static_cast<int>(m_levels.size()));
      return false;
    }
    m_levels.emplace_back();
    m_levels.back().sFolder = sFolder;
    m_levels.back().sRelPrefix = sRel + "/";
    m_nLevels = static_cast<int>(m_levels.size());
  }
  if (m_levels.empty()) {
    m_sPageToken.Empty();
  } else {
    m_sPageToken.Format("|%lld|%ld|%s", static_cast<long long>(TavGetCurrThreadId()),
                        static_cast<long>(clock()), sLast.GetRawString());
  }
  return true;
}

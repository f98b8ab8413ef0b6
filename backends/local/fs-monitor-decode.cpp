// fs-monitor-decode.cpp: the pure half of the folder monitor: raw inotify
// events to actions, the watch table, noise filtering and the mount table
// lookup.
#include "backends/local/fs-monitor-decode.h"

#include <sys/inotify.h>

#include <cstring>

#include "portable/core/tav-string-traits.h"

using CStr = TAV::CStringT<char>;

namespace {

bool EndsWith(const CStr& s, const char* pszTail) {
  int nTail = static_cast<int>(strlen(pszTail));
  return s.GetLength() >= nTail && strcmp(s.GetRawString() + s.GetLength() - nTail, pszTail) == 0;
}

// `sPath` is `sTop` or lies below it; every path lies below the root "".
bool IsInTree(const CStr& sTop, const CStr& sPath) {
  if (sTop.IsEmpty()) return true;
  int n = sTop.GetLength();
  if (sPath.GetLength() < n || strncmp(sPath.GetRawString(), sTop.GetRawString(), n) != 0) {
    return false;
  }
  return sPath.GetLength() == n || sPath[n] == '/';
}

// A folder that left its place in this batch; its move-to may follow.
struct CPendingMove {
  uint32_t m_nCookie = 0;
  CStr m_sPath;
  using tav_relocatable = std::true_type;
};

class CDecoder {
 public:
  CDecoder(bool bReportMetadata, CFsMonWatchTable& table, TAV::CTavList<CFsMonAction>& actions)
      : m_bReportMetadata(bReportMetadata), m_table(table), m_actions(actions) {}

  // False when the rest of the batch is to be dropped.
  bool Event(const inotify_event& ev, const CStr& sName);
  // Folders moved away with no move-to in the batch have left the tree.
  void Finish();

 private:
  void Add(CFsMonAction::EKind eKind, const CStr& sPath = CStr()) {
    CFsMonAction a;
    a.m_eKind = eKind;
    a.m_sPath = sPath;
    m_actions.AddTail(a);
  }
  void Change(const CStr& sPath, CFsItemChange::fsChangeType eType);
  void Named(const inotify_event& ev, const CStr& sPath);
  void MovedTo(uint32_t nCookie, const CStr& sPath);
  void WatchTree(const CStr& sPath, CFsItemChange::fsChangeType eType, bool bReportContents);

  bool m_bReportMetadata;
  CFsMonWatchTable& m_table;
  TAV::CTavList<CFsMonAction>& m_actions;
  TAV::CTavList<CPendingMove> m_moves;
};

void CDecoder::Change(const CStr& sPath, CFsItemChange::fsChangeType eType) {
  if (FsMonIsNoise(sPath)) return;
  CFsMonAction a;
  a.m_eKind = CFsMonAction::kChange;
  a.m_sPath = sPath;
  a.m_eType = eType;
  m_actions.AddTail(a);
}

bool CDecoder::Event(const inotify_event& ev, const CStr& sName) {
  if (ev.mask & IN_Q_OVERFLOW) {
    Add(CFsMonAction::kOverflow);
    return true;
  }
  const CStr* pFolder = m_table.Find(ev.wd);
  if (pFolder == nullptr) return true;  // a watch already given up
  bool bRoot = ev.wd == m_table.m_nRootWd;
  if (ev.mask & IN_IGNORED) {
    m_table.Forget(ev.wd);
    if (bRoot) m_table.m_nRootWd = -1;
    return true;
  }
  if (ev.mask & IN_UNMOUNT) {
    // Any other watch that sees an unmount sits on a file system mounted
    // inside the tree; the root's own file system is still there.
    if (!bRoot) return true;
    Add(CFsMonAction::kDisconnected);
    return false;
  }
  if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
    // Folders below the root are reported by their parent's watch.
    if (bRoot) Add(CFsMonAction::kRootChanged);
    return true;
  }
  if (sName.IsEmpty()) {
    // The watched folder itself; below the root its parent reports it.
    if (bRoot && (ev.mask & IN_ATTRIB) && m_bReportMetadata)
      Change(CStr(), CFsItemChange::fsMetadata);
    return true;
  }
  CStr sPath = *pFolder;
  sPath.AppendChar('/');
  sPath.Append(sName);
  Named(ev, sPath);
  return true;
}

void CDecoder::Named(const inotify_event& ev, const CStr& sPath) {
  bool bDir = (ev.mask & IN_ISDIR) != 0;
  if (ev.mask & IN_CREATE) {
    if (bDir) {
      WatchTree(sPath, CFsItemChange::fsCreated, true);
    } else {
      Change(sPath, CFsItemChange::fsCreated);
    }
  } else if (ev.mask & IN_DELETE) {
    Change(sPath, CFsItemChange::fsDeleted);
  } else if (ev.mask & IN_MOVED_FROM) {
    Change(sPath, CFsItemChange::fsMovedFrom);
    if (bDir) {
      CPendingMove m;
      m.m_nCookie = ev.cookie;
      m.m_sPath = sPath;
      m_moves.AddTail(m);
    }
  } else if (ev.mask & IN_MOVED_TO) {
    if (bDir) {
      MovedTo(ev.cookie, sPath);
    } else {
      Change(sPath, CFsItemChange::fsMovedTo);
    }
  } else if (ev.mask & IN_MODIFY) {
    Change(sPath, CFsItemChange::fsModified);
  } else if ((ev.mask & IN_ATTRIB) && m_bReportMetadata) {
    Change(sPath, CFsItemChange::fsMetadata);
  }
}

void CDecoder::MovedTo(uint32_t nCookie, const CStr& sPath) {
  for (__POSITION* pos = m_moves.GetHeadPosition(); pos != nullptr;) {
    __POSITION* posThis = pos;
    const CPendingMove& m = m_moves.GetNext(pos);
    if (m.m_nCookie == nCookie) {
      // Renamed inside the tree: its watches stay, under the new name.
      m_table.RenameTree(m.m_sPath, sPath);
      m_moves.RemoveAt(posThis);
      Change(sPath, CFsItemChange::fsMovedTo);
      return;
    }
  }
  WatchTree(sPath, CFsItemChange::fsMovedTo, false);
}

void CDecoder::WatchTree(const CStr& sPath, CFsItemChange::fsChangeType eType,
                         bool bReportContents) {
  CFsMonAction a;
  a.m_eKind = CFsMonAction::kWatchTree;
  a.m_sPath = sPath;
  a.m_eType = FsMonIsNoise(sPath) ? CFsItemChange::fsUnknown : eType;
  a.m_bReportContents = bReportContents;
  m_actions.AddTail(a);
}

void CDecoder::Finish() {
  while (!m_moves.IsEmpty()) {
    CPendingMove m = m_moves.RemoveHead();
    TAV::CTavArray<int> wds;
    m_table.TakeTree(m.m_sPath, wds);
    for (size_t i = 0; i < wds.GetCount(); i++) {
      CFsMonAction a;
      a.m_eKind = CFsMonAction::kUnwatch;
      a.m_nWd = wds[i];
      m_actions.AddTail(a);
    }
  }
}

}  // namespace

void CFsMonWatchTable::Set(int nWd, const CStr& sPath) { m_map.SetAt(nWd, sPath); }

const CStr* CFsMonWatchTable::Find(int nWd) const {
  const auto* pPair = m_map.Lookup(nWd);
  return pPair != nullptr ? &pPair->m_value : nullptr;
}

void CFsMonWatchTable::Forget(int nWd) { m_map.RemoveKey(nWd); }

void CFsMonWatchTable::RenameTree(const CStr& sOld, const CStr& sNew) {
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;) {
    CStr& sPath = m_map.GetNextValue(pos);
    if (IsInTree(sOld, sPath)) sPath = sNew + sPath.Mid(sOld.GetLength());
  }
}

void CFsMonWatchTable::TakeTree(const CStr& sPath, TAV::CTavArray<int>& wds) {
  size_t nFirst = wds.GetCount();
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = m_map.GetNext(pos);
    if (IsInTree(sPath, pPair->m_value)) wds.Add(pPair->m_key);
  }
  for (size_t i = nFirst; i < wds.GetCount(); i++) Forget(wds[i]);
}

void CFsMonWatchTable::TakeAllBut(const TAV::CTavArray<int>& keep, TAV::CTavArray<int>& wds) {
  TAV::CTavMap<int, bool> kept;
  for (size_t i = 0; i < keep.GetCount(); i++) kept.SetAt(keep[i], true);
  size_t nFirst = wds.GetCount();
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;) {
    int nWd = m_map.GetNextKey(pos);
    if (kept.Lookup(nWd) == nullptr) wds.Add(nWd);
  }
  for (size_t i = nFirst; i < wds.GetCount(); i++) Forget(wds[i]);
}

uint32_t FsMonWatchMask() {
  // No IN_DONT_FOLLOW: a watch is added through the /proc/self/fd entry of
  // a folder the monitor opened without following links, and that entry
  // must be followed. IN_ONLYDIR: only folders; IN_EXCL_UNLINK: no events
  // of deleted files that are still open.
  return IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
}

bool FsMonIsNoise(const CStr& sPath) {
  int nSlash = sPath.ReverseFind('/');
  CStr sName = sPath.Mid(nSlash + 1);
  CStr sParent = nSlash > 0 ? sPath.Left(nSlash) : CStr();
  if (EndsWith(sPath, ".DS_Store")) return true;
  if (EndsWith(sName, ".download") || EndsWith(sParent, ".download")) return true;
  return sName.GetLength() > 10 && sName[0] == '.' && EndsWith(sName, "-Spotlight");
}

void FsMonDecodeEvents(const void* pBuf, size_t nLen, bool bReportMetadata, CFsMonWatchTable& table,
                       TAV::CTavList<CFsMonAction>& actions) {
  const char* p = static_cast<const char*>(pBuf);
  CDecoder decoder(bReportMetadata, table, actions);
  size_t nOff = 0;
  while (nOff + sizeof(inotify_event) <= nLen) {
    inotify_event ev;  // copied out: the bytes need not be aligned
    memcpy(&ev, p + nOff, sizeof(ev));
    size_t nRecord = sizeof(ev) + ev.len;
    if (nRecord > nLen - nOff) break;
    const char* pszName = p + nOff + sizeof(ev);
    CStr sName(pszName, static_cast<int>(strnlen(pszName, ev.len)));
    nOff += nRecord;
    if (!decoder.Event(ev, sName)) break;
  }
  decoder.Finish();
}

bool FsMonFindMount(const CStr& sMountInfo, uint64_t nMountId, CStr& sMountPoint) {
  const char* p = sMountInfo.GetRawString();
  while (*p != 0) {
    const char* pEnd = strchr(p, '\n');
    if (pEnd == nullptr) pEnd = p + strlen(p);
    char* pAfter = nullptr;
    unsigned long long nId = strtoull(p, &pAfter, 10);
    if (pAfter != p && nId == nMountId) {
      // Fields: id, parent id, major:minor, root, mount point, ...
      const char* pField = p;
      for (int i = 0; i < 4 && pField < pEnd; i++) {
        pField = static_cast<const char*>(memchr(pField, ' ', pEnd - pField));
        if (pField == nullptr) return false;
        pField++;
      }
      CStr sPoint;
      for (const char* q = pField; q < pEnd && *q != ' '; q++) {
        if (*q == '\\' && pEnd - q >= 4 && q[1] >= '0' && q[1] <= '3') {
          sPoint.AppendChar(static_cast<char>((q[1] - '0') * 64 + (q[2] - '0') * 8 + (q[3] - '0')));
          q += 3;
        } else {
          sPoint.AppendChar(*q);
        }
      }
      sMountPoint = sPoint;
      return true;
    }
    p = *pEnd != 0 ? pEnd + 1 : pEnd;
  }
  return false;
}

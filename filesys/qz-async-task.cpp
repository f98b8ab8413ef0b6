// qz-async-task.cpp: the task base: connecting, expanding a selection,
// names for copies onto themselves, the change logs and the progress
// object's defaults.
#include "filesys/qz-async-task.h"

#include "filesys/qz-fs-protect.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-base.h"
#include "portable/sys/tav-trace.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr NameOf(const CStr& sPath) {
  const int n = sPath.ReverseFind('/');
  return n < 0 ? sPath : sPath.Mid(n + 1);
}

CStr JoinPath(const CStr& sFolder, const CStr& sName) {
  CStr s = sFolder;
  if (s.IsEmpty() || s[s.GetLength() - 1] != '/') s.AppendChar('/');
  s.Append(sName);
  return s;
}

}  // namespace

// --- The progress object's defaults

void CFileOpProgress::StartLongFileOper(const TAV::CTavList<CFileOpFileInfo>& items) {
  QzCritSecLock hold(m_csProgress, "CFileOpProgress::StartLongFileOper");
  int64_t nBytes = 0;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileOpFileInfo& item = items.GetNext(pos);
    // Only plain files with a size above 0 count; folders and links add nothing. A link to a file
    // may still be copied as contents, so the bytes done can pass this total, which
    // UpdateByteProgress caps.
    if (item.m_info.IsFileNotLink() && item.m_info.size > 0) nBytes += item.m_info.size;
  }
  m_items_total = static_cast<int64_t>(items.GetCount());
  m_bytes_total = nBytes;
  m_folders_done = m_files_done = 0;
  m_bytes_items_done = m_bytes_pos = 0;
}

bool CFileOpProgress::foShouldStop(TavTermErr& err, CStr& sErr) { return cbShouldStop(err, sErr); }

uint32_t CFileOpProgress::foItemAskOverwrite(const CStr&, const CFileInfo&, const CStr&,
                                             const CFileInfo&, CStr&) {
  return enQzFileActionSkip;
}

int CFileOpProgress::foItemAskContinue(const CStr&, const CStr&) { return 0; }

// --- Names

bool QzIsSafeEntryName(const CStr& sName) {
  if (sName.IsEmpty() || sName == "." || sName == "..") return false;
  for (int i = 0; i < sName.GetLength(); i++) {
    // A slash would lead into another folder, and a zero character would end the name early for
    // code that takes the raw string. Names such as ".profile" or "..." pass.
    if (sName[i] == '/' || sName[i] == '\0') return false;
  }
  return true;
}

// Shifts the shared parent folder from the items to the URL. Both change together, because URL
// plus item must go on naming the same file: a URL folder "/a" with the item "/b/c" and the parent
// "/b" turns into "/a/b" and "/c". There is no failing case, so the result is true throughout.
bool NormalizeSelList(const CStr& sCommon, QzConnectInfo& conn, TAV::CTavList<CStr>& sel,
                      TavTermErr&, CStr&) {
  if (sCommon.IsEmpty()) return true;
  CStr sUrl = conn.m_sUrlA;
  while (!sUrl.IsEmpty() && sUrl[sUrl.GetLength() - 1] == '/') sUrl = sUrl.Left(sUrl.GetLength() - 1);
  sUrl.Append(sCommon);
  conn.m_sUrlA = sUrl;
  RemoveCommonPrefix(sel, sCommon);
  return true;
}

// Adds the lower-cased names to the set without emptying it first. A lookup must use lower case
// too, and "A.txt" and "a.txt" share one entry. If the listing fails, the set is unchanged.
bool GetSetOfFilesInDir(QzFileSys* pFs, const CStr& sFolder, CTavSet<CStr>& names, TavTermErr& err,
                        CStr& sErr) {
  TAV::CTavList<CFileInfo> entries(10);
  if (!pFs->ListDir(sFolder, false, entries, err, sErr)) return false;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    CStr s = entries.GetNext(pos).sNameA;
    s.MakeLower();
    names.AddItem(s);
  }
  return true;
}

// --- The task

CAsyncTask::CAsyncTask(ICopyCallbacks* pCallbacks) : m_engine(nullptr) {
  m_engine.m_pCallbacks = pCallbacks;
  // Both logs exist from construction on, which lets ExecTask write their coordinates without a
  // null test.
  m_pSrcLog.Attach(new CAsyncTaskChangeLog);
  m_pDstLog.Attach(new CAsyncTaskChangeLog);
}

CAsyncTask::~CAsyncTask() = default;

// The pointer is held in several places, so the engine and whichever file systems are open must
// all be told; one left out would go on using the old callbacks.
void CAsyncTask::SetCallbacks(ICopyCallbacks* pCallbacks) {
  m_engine.m_pCallbacks = pCallbacks;
  if (m_pFs != nullptr) m_pFs->SetCallbacks(pCallbacks);
  if (static_cast<QzFileSys*>(m_pOwnedFs) != nullptr) m_pOwnedFs->SetCallbacks(pCallbacks);
}

// Two signals are needed: the progress object is asked between items, while the engine has to
// break off a transfer that is under way.
void CAsyncTask::Stop() {
  if (m_pProgress != nullptr) {
    CStr sReason = GetDescA();
    sReason.Append(" Stop");
    m_pProgress->cbSetStop(false, sReason);
  }
  m_engine.ForceStop(false, CStr("Task Stop"));
}

int64_t CAsyncTask::UpdateByteProgress() {
  if (m_pProgress == nullptr) return 0;
  // The engine's count is read under the progress lock, so that an item
  // that ends (its size added, its path emptied) or starts meanwhile is
  // never counted twice. The engine's lock is only ever taken inside it.
  QzCritSecLock hold(m_pProgress->m_csProgress, "CAsyncTask::UpdateByteProgress");
  const int64_t nTotal = m_pProgress->m_bytes_total;
  if (nTotal <= 0) return 0;
  int64_t nDone = m_pProgress->m_bytes_items_done;
  const enQzFileOp op = m_pProgress->m_op;
  if ((op == enQzFileOpCopying || op == enQzFileOpMoving) && !m_pProgress->m_item_path.IsEmpty()) {
    int64_t nInFlight = 0;
    m_engine.CollectProgress(nInFlight);
    // With 100 bytes in total and 60 in finished items, 25 in flight report 85. With 50 in flight
    // the sum is 110 and is cut to 100 below.
    if (nInFlight > 0) nDone += nInFlight;
  }
  if (nDone > nTotal) nDone = nTotal;
  m_pProgress->ProcessByteProgress(nDone);
  return nDone;
}

void CAsyncTask::BeginItem(enQzFileOp op, const CStr& sPath, const CFileInfo& info) {
  // The engine's count is dealt with before the new item is shown; otherwise UpdateByteProgress
  // could add the last item's bytes a second time.
  m_engine.StopFineGrainProgressAt(0);
  if (m_pProgress != nullptr) m_pProgress->StartItem(op, sPath, info);
}

void CAsyncTask::FinishItem(bool bOk) {
  if (m_pProgress == nullptr) return;
  m_pProgress->EndItem(bOk);
  UpdateByteProgress();
}

void CAsyncTask::SetStartTime() {
  if (m_pProgress == nullptr) return;
  QzCritSecLock hold(m_pProgress->m_csProgress, "CAsyncTask::SetStartTime");
  m_pProgress->m_tStart = time(nullptr);
}

void CAsyncTask::SetFinishTime() {
  if (m_pProgress == nullptr) return;
  QzCritSecLock hold(m_pProgress->m_csProgress, "CAsyncTask::SetFinishTime");
  m_pProgress->m_tFinish = time(nullptr);
}

void CAsyncTask::AddError(const CStr& sPath, const CStr& sMsg) {
  QzCritSecLock hold(m_csErrList, "CAsyncTask::AddError");
  m_errList.AddTail(CFileErr(sPath, sMsg, 2));
}

// The lock is held for the display fields, not while connecting, which can take long. The source
// text is cleared on failure as well. A stop requested during the connection makes the result
// false though pFs may already be connected.
bool CAsyncTask::TaskConnectFs(TAV::CTavAutoPtr<QzFileSys>& pFs, QzFolderCoords& coords,
                               CFileOpProgress* pProgress, TavTermErr& err, CStr& sErr) {
  if (m_pProgress != nullptr) {
    QzCritSecLock hold(m_pProgress->m_csProgress, "CAsyncTask::TaskConnectFs");
    m_pProgress->m_op = enQzFileOpConnecting;
    m_pProgress->m_sSrcText = coords.conn.m_sUrlA;
    m_pProgress->m_sDstText.Empty();
    m_pProgress->m_item_path.Empty();
    m_pProgress->m_item_info.Empty();
  }
  const bool bOk = QzExpandConnectFS(pFs, coords, pProgress, err, sErr);
  if (m_pProgress != nullptr) {
    QzCritSecLock hold(m_pProgress->m_csProgress, "CAsyncTask::TaskConnectFs");
    m_pProgress->m_sSrcText.Empty();
  }
  if (!bOk) return false;
  return pProgress == nullptr || !pProgress->foShouldStop(err, sErr);
}

// Turns the selection into a flat list of items with source and destination paths. Parents-first
// order suits copying, since a folder must exist before its contents; children-first puts contents
// ahead of their folder and leaves destination paths empty. Items that cannot be read go to the
// error list and do not make the result false; a missing file system or a stop does.
bool CAsyncTask::ExpandFileList(QzFileSys* pSrc, QzFileSys* pDst, const TAV::CTavList<CStr>& sel,
                                bool bRecurse, bool bChildrenFirst, bool bUniqueNameOnSelf,
                                TAV::CTavList<CFileOpFileInfo>& out, CFileOpProgress* pProgress,
                                TavTermErr& err, CStr& sErr) {
  if (pSrc == nullptr) {
    err = TavTErr_Failure;
    sErr = "No File System";
    return false;
  }
  CTavSet<CStr> used;
  for (__POSITION* pos = sel.GetHeadPosition(); pos != nullptr;) {
    const CStr& sPath = sel.GetNext(pos);
    if (pProgress != nullptr && pProgress->foShouldStop(err, sErr)) {
      // A stopped scan leaves an empty list, so no caller can act on half a selection.
      out.RemoveAll();
      return false;
    }
    CFileOpFileInfo item;
    item.m_sSrcPath = sPath;
    TavTermErr e;
    CStr sMsg;
    bool bRead = pSrc->GetInfo(sPath, item.m_info, e, sMsg);
    if (!bRead) {
      TavTraceA("ExpandFileList: path=%s err=%s\n", sPath.GetRawString(), sMsg.GetRawString());
      AddError(sPath, sMsg);
      item.m_info.Empty();
    } else if (item.m_info.IsLink()) {
      pSrc->GetLinkTargetType(sPath, item.m_info, e, sMsg);
    }
    // Only the last part of the path is kept: "/a/b/c.txt" lands at "/c.txt". A selected path must
    // not end in a slash, as its name would be empty.
    item.m_sDstPath = CStr("/") + NameOf(sPath);
    const bool bFolder = bRead && item.m_info.IsFolderNotLink();
    if (bChildrenFirst) {
      if (bFolder && bRecurse &&
          !ExpandFileList_AddFolder(pSrc, sPath, CStr(), true, out, pProgress, err, sErr)) {
        return false;
      }
      // In this order an unreadable item stays in the list with empty info, while the
      // parents-first order drops it below.
      item.m_sDstPath.Empty();
      out.AddTail(item);
      continue;
    }
    if (!bRead) continue;
    // A copy onto itself shows as two equal URLs. The new name is set before the recursion, so the
    // contents of "/docs" follow into "/docs - Copy".
    if (bUniqueNameOnSelf && pDst != nullptr && !item.m_info.IsLink() &&
        pSrc->GetUrl(sPath) == pDst->GetUrl(item.m_sDstPath)) {
      CStr sUnique;
      if (GenerateUniquePathName(pDst, item.m_sDstPath, bFolder, sUnique, used, e, sMsg)) {
        item.m_sDstPath = sUnique;
      }
    }
    if (pProgress != nullptr) pProgress->ScanAddOne(sPath, item.m_info);
    out.AddTail(item);
    if (bFolder && bRecurse &&
        !ExpandFileList_AddFolder(pSrc, sPath, item.m_sDstPath, false, out, pProgress, err, sErr)) {
      return false;
    }
  }
  return true;
}

bool CAsyncTask::ExpandFileList_AddFolder(QzFileSys* pSrc, const CStr& sFolder,
                                          const CStr& sDstFolder, bool bChildrenFirst,
                                          TAV::CTavList<CFileOpFileInfo>& out,
                                          CFileOpProgress* pProgress, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> entries(10);
  TavTermErr e;
  CStr sMsg;
  if (!pSrc->ListDir(sFolder, false, entries, e, sMsg)) {
    AddError(sFolder, sMsg);
    return true;
  }
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& entry = entries.GetNext(pos);
    if (pProgress != nullptr && pProgress->foShouldStop(err, sErr)) {
      out.RemoveAll();
      return false;
    }
    // A listed name becomes part of both paths: one that could step out
    // of the folder is an item error, never a path.
    if (!QzIsSafeEntryName(entry.sNameA)) {
      if (entry.sNameA.IsEmpty()) TAV_ASSERT_EX(false, 0, "entry with an empty name", 0);
      AddError(JoinPath(sFolder, CStr("?")), CStr().Format("Unsafe item name in listing: '%s'",
                                                           entry.sNameA.GetRawString()));
      continue;
    }
    CFileOpFileInfo child;
    child.m_sSrcPath = JoinPath(sFolder, entry.sNameA);
    child.m_info = entry;
    if (pProgress != nullptr) {
      QzCritSecLock hold(pProgress->m_csProgress, "CAsyncTask::ExpandFileList_AddFolder");
      pProgress->m_item_path = child.m_sSrcPath;
    }
    child.m_sDstPath = bChildrenFirst ? CStr() : JoinPath(sDstFolder, entry.sNameA);
    const bool bFolder = entry.IsFolderNotLink();
    // The place of the recursive call makes the order: for a folder "/a/b" with a file "c",
    // children first yields "/a/b/c", "/a/b" and parents first "/a/b", "/a/b/c".
    if (bChildrenFirst) {
      if (bFolder && !ExpandFileList_AddFolder(pSrc, child.m_sSrcPath, CStr(), true, out,
                                               pProgress, err, sErr)) {
        return false;
      }
      if (pProgress != nullptr) pProgress->ScanAddOne(child.m_sSrcPath, child.m_info);
      out.AddTail(child);
    } else {
      if (pProgress != nullptr) pProgress->ScanAddOne(child.m_sSrcPath, child.m_info);
      out.AddTail(child);
      if (bFolder && !ExpandFileList_AddFolder(pSrc, child.m_sSrcPath, child.m_sDstPath, false,
                                               out, pProgress, err, sErr)) {
        return false;
      }
    }
  }
  return true;
}

// Finds a free name by adding " - Copy" and then a number before the extension: "/a.txt" tries "/a
// - Copy.txt", "/a - Copy 2.txt" and so on. On failure sOut is untouched.
bool CAsyncTask::GenerateUniquePathName(QzFileSys* pFs, const CStr& sPath, bool bIsFolder,
                                        CStr& sOut, CTavSet<CStr>& used, TavTermErr& err,
                                        CStr& sErr) {
  if (pFs == nullptr) {
    TAV_ASSERT_EX(false, 0, "GenerateUniquePathName: NULL FS", 0);
    err = TavTErr_Failure;
    sErr = "GenerateUniquePathName: NULL FS";
    return false;
  }
  const int nSlash = sPath.ReverseFind('/');
  const CStr sFolder = nSlash < 0 ? CStr() : sPath.Left(nSlash);
  const CStr sName = nSlash < 0 ? sPath : sPath.Mid(nSlash + 1);
  CStr sBase = sName, sExt;
  if (!bIsFolder) {
    // The last dot splits: "x.tar.gz" has the base "x.tar". Folders are not split, so "v1.2"
    // becomes "v1.2 - Copy".
    const int nDot = sName.ReverseFind('.');
    if (nDot >= 0) {
      sBase = sName.Left(nDot);
      sExt = sName.Mid(nDot);
    }
  }
  static const char kCopy[] = " - Copy";
  int nStart = 1;
  const int nAt = sBase.Find(kCopy);
  // A name that already ends in the suffix is counted on, not doubled: "a - Copy.txt" goes to "a -
  // Copy 2.txt". A numbered one does not match and gives "a - Copy 2 - Copy.txt".
  if (nAt > 0 && sBase.Mid(nAt) == kCopy) {
    sBase = sBase.Left(nAt);
    nStart = 2;
  }
  for (int n = nStart;; n++) {
    CStr sCandidate = sFolder;
    sCandidate.AppendChar('/');
    sCandidate.Append(sBase);
    sCandidate.Append(kCopy);
    if (n != 1) sCandidate.AppendFormat(" %d", n);
    sCandidate.Append(sExt);
    // Names given out earlier in this selection are not on the file system yet. If "a.txt" took "a
    // - Copy 2.txt", a selected "a - Copy.txt" moves on to "a - Copy 3.txt".
    if (used.Lookup(sCandidate) != nullptr) continue;
    CFileInfo info;
    TavTermErr e;
    CStr sMsg;
    if (pFs->GetInfo(sCandidate, info, e, sMsg)) continue;
    // Only not-found proves a name free; any other error ends the search.
    if (e != TavTerr_NotFound) {
      err = e;
      sErr = sMsg;
      return false;
    }
    used.AddItem(sCandidate);
    sOut = sCandidate;
    return true;
  }
}

// --- Change logs

void CAsyncTask::ConvertChangeLogPath(QzFileSys* pFs, CStr& sPath) {
  if (pFs == nullptr) {
    TAV_ASSERT_EX(false, 0, "ConvertChangeLogPath: NULL FS", 0);
    return;
  }
  // The logged path is what remains of the item's resolved URL once the resolved root is cut off:
  // root "R" and item "R/x1" give "/x1". If the root is no prefix, the path stays as it was.
  const CStr sA = pFs->GetResolvedUrl(CStr("encrypt:") + sPath);
  const CStr sB = pFs->GetResolvedUrl(CStr());
  if (sA.GetLength() >= sB.GetLength() && sA.Left(sB.GetLength()) == sB) {
    sPath = sA.Mid(sB.GetLength());
  }
}

void CAsyncTask::AddCreate(CAsyncTaskChangeLog* pLog, bool bConvert, QzFileSys* pFs,
                           const CStr& sPath, const CFileInfo& info) {
  if (pLog == nullptr) return;
  if (sPath.IsEmpty()) {
    TAV_ASSERT_EX(false, 0, "change log: empty path", 0);
    return;
  }
  // An item that is neither file nor folder (a dangling link) is not
  // recorded: it has no kind a caller could show.
  if (!info.IsFileOrLinkToFile() && !info.IsFolderOrLinkToFolder()) return;
  CAsyncTaskChange change;
  change.m_sPath = sPath;
  if (bConvert) ConvertChangeLogPath(pFs, change.m_sPath);
  // Kind 2 is a folder, 1 a file and 3 a deletion; a link is logged as what it points to. Size and
  // time are set for files alone.
  if (info.IsFolderOrLinkToFolder()) {
    change.m_nKind = 2;
  } else {
    change.m_nKind = 1;
    change.m_nSize = info.size;
    change.m_tMod = info.tMod_s;
  }
  pLog->m_changes.AddTail(change);
}

void CAsyncTask::AddSourceLogCreate(QzFileSys* pFs, const CStr& sPath, const CFileInfo& info) {
  if (pFs == nullptr) return;
  AddCreate(m_pSrcLog, m_bConvertSrcPaths, pFs, sPath, info);
}

void CAsyncTask::AddDestLogCreate(QzFileSys* pFs, const CStr& sPath, const CFileInfo& info) {
  AddCreate(m_pDstLog, m_bConvertDstPaths, pFs, sPath, info);
}

void CAsyncTask::AddSourceLogDelete(const CStr& sPath) {
  if (static_cast<CAsyncTaskChangeLog*>(m_pSrcLog) == nullptr) return;
  CAsyncTaskChange change;
  change.m_nKind = 3;
  change.m_sPath = sPath;
  m_pSrcLog->m_changes.AddTail(change);
}

void CAsyncTask::AddDestLogDelete(QzFileSys* pFs, const CStr& sPath) {
  if (static_cast<CAsyncTaskChangeLog*>(m_pDstLog) == nullptr) return;
  CAsyncTaskChange change;
  change.m_nKind = 3;
  change.m_sPath = sPath;
  // The path is converted under the same flag as in AddDestLogCreate, so deletion and creation
  // entries for one destination item match.
  if (m_bConvertDstPaths) ConvertChangeLogPath(pFs, change.m_sPath);
  m_pDstLog->m_changes.AddTail(change);
}

// qz-async-task-change.cpp: the tasks that change one folder: delete a
// selection with everything inside it, make a folder, rename an item.
#include "filesys/qz-async-task.h"
#include "filesys/qz-fs-protect.h"
#include "filesys/qz-fs-url.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/sys/tav-trace.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

CStr UrlPlusPath(const CStr& sUrl, const CStr& sPath) {
  CStr s = sUrl;
  s.Append(sPath);
  return s;
}

}  // namespace

// --- Delete

CDeleteTask::CDeleteTask(const QzFolderCoords& coords, const TAV::CTavList<CStr>& paths)
    : m_fc(coords) {
  m_paths.AddTailList(&paths);
}

CStr CDeleteTask::GetDescA() {
  const CStr sFolder = QzConvertOfficalUrlToDisplayA(m_fc.conn.m_sUrlA);
  if (m_paths.GetCount() == 1) {
    return CStr().Format("Deleting %s", UrlPlusPath(sFolder, m_paths.GetHead()).GetRawString());
  }
  return CStr().Format("Deleting %d items from %s", static_cast<int>(m_paths.GetCount()),
                       sFolder.GetRawString());
}

bool CDeleteTask::ExecTask(TavTermErr& err, CStr& sErr) {
  TavTraceA("===CDeleteTask::ExecTask %d items\n", static_cast<int>(m_paths.GetCount()));
  if (m_paths.IsEmpty()) return Fail(err, sErr, "No Files Specified");
  SetStartTime();
  const CStr sCommon = QzGetCommonParentFolder(m_paths);
  if (QzGetAdapterFSType(m_fc.opts) == 0) NormalizeSelList(sCommon, m_fc.conn, m_paths, err, sErr);
  if (!TaskConnectFs(m_pOwnedFs, m_fc, m_pProgress, err, sErr)) {
    TavTraceA("CDeleteTask: TaskConnectFs err=%s\n", sErr.GetRawString());
    return false;
  }
  QzFileSys* pFs = m_pOwnedFs;
  m_pSrcLog->m_coords = m_fc;
  if (m_pProgress != nullptr) {
    m_pProgress->InitFileCopyProgress(true);
    m_pProgress->StartScan(pFs->GetUrl(CStr()));
  }
  TAV::CTavList<CFileOpFileInfo> items(10);
  if (!ExpandFileList(pFs, nullptr, m_paths, true, true, false, items, m_pProgress, err, sErr)) {
    TavTraceA("CDeleteTask: ExpandFileList err=%s\n", sErr.GetRawString());
    return false;
  }
  if (m_pProgress != nullptr) m_pProgress->StartLongFileOper(items);

  // Every item is tried; any that fails fails the run, with the last
  // failure's message (the error list keeps them all).
  bool bAnyFailed = false;
  TavTermErr lastErr;
  CStr sLastErr;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileOpFileInfo& item = items.GetNext(pos);
    if (m_pProgress != nullptr && m_pProgress->foShouldStop(err, sErr)) return false;
    if (m_pProgress != nullptr) m_pProgress->StartItem(enQzFileOpDeleting, item.m_sSrcPath, item.m_info);
    TavTermErr e;
    CStr sMsg;
    bool bOk;
    if (item.m_info.IsLink()) {
      bOk = pFs->DeleteLink(item.m_sSrcPath, e, sMsg);
    } else if (item.m_info.IsFolderNotLink()) {
      bOk = pFs->DeleteFolder(item.m_sSrcPath, e, sMsg);
    } else {
      bOk = pFs->DeleteFile(item.m_sSrcPath, e, sMsg);
    }
    if (m_pProgress != nullptr) m_pProgress->EndItem(true);
    const CStr sUrl = pFs->GetUrl(item.m_sSrcPath);
    if (bOk) {
      TavTraceA("CDeleteTask: deleted '%s'\n", sUrl.GetRawString());
      AddSourceLogDelete(item.m_sSrcPath);
      continue;
    }
    TavTraceA("CDeleteTask: cannot delete '%s': %s\n", sUrl.GetRawString(), sMsg.GetRawString());
    bAnyFailed = true;
    lastErr = e;
    sLastErr = sMsg;
    AddError(sUrl, sMsg);
  }
  if (bAnyFailed) {
    err = lastErr;
    sErr = sLastErr;
    return false;
  }
  if (!pFs->Commit(err, sErr)) return false;
  SetFinishTime();
  pFs->InitFS(false);
  TavTraceA("CDeleteTask: ret OK\n");
  return true;
}

// --- Make folder

CMakeFolderTask::CMakeFolderTask(const QzFolderCoords& coords, const CStr& sPath)
    : m_fc(coords), m_sPath(sPath) {}

CStr CMakeFolderTask::GetDescA() {
  return CStr().Format("Creating '%s'", m_sPath.GetRawString());
}

bool CMakeFolderTask::ExecTask(TavTermErr& err, CStr& sErr) {
  if (m_sPath.IsEmpty()) {
    TAV_ASSERT_EX(false, 0, "Empty new folder path", 0);
    return Fail(err, sErr, "Empty new folder path");
  }
  TavTraceA("===CMakeFolderTask:::ExecTask m_fc=%s\n", m_fc.StrA().GetRawString());
  if (!TaskConnectFs(m_pOwnedFs, m_fc, m_pProgress, err, sErr)) {
    TavTraceA("CMakeFolderTask:TaskConnectFs err=%s\n", sErr.GetRawString());
    return false;
  }
  QzFileSys* pFs = m_pOwnedFs;
  const CStr sUrl = pFs->GetUrl(m_sPath);
  TavTraceA("===CMakeFolderTask: Create Folder: %s\n", sUrl.GetRawString());
  m_pSrcLog->m_coords = m_fc;
  CFileInfo folder;
  folder.SetFolder();
  folder.size = 0;
  if (m_pProgress != nullptr) {
    m_pProgress->StartItem(enQzFileOpCreating, m_sPath, folder);
    QzCritSecLock hold(m_pProgress->m_csProgress, "CMakeFolderTask::ExecTask");
    m_pProgress->m_sSrcText.Empty();
    m_pProgress->m_sDstText = sUrl;
  }
  CFileInfo existing;
  TavTermErr e;
  CStr sMsg;
  if (pFs->GetInfo(m_sPath, existing, e, sMsg)) {
    const int nSlash = m_sPath.ReverseFind('/');
    const CStr sName = nSlash < 0 ? m_sPath : m_sPath.Mid(nSlash + 1);
    err = TavTErr_AlreadyExists;
    sErr.Format("Cannot create folder: %s named '%s' already exists",
                existing.IsFileNotLink() ? "file" : "folder", sName.GetRawString());
    TavTraceA("CMakeFolderTask: err=%s\n", sErr.GetRawString());
    return false;
  }
  if (!pFs->MakeFolder(m_sPath, err, sErr)) {
    TavTraceA("CMakeFolderTask: err=%s\n", sErr.GetRawString());
    return false;
  }
  AddSourceLogCreate(pFs, m_sPath, folder);
  if (!pFs->Commit(err, sErr)) return false;
  TavTraceA("CMakeFolderTask: ret OK\n");
  return true;
}

// --- Rename

CRenameTask::CRenameTask(const QzFolderCoords& coords, const CStr& sSrc, const CStr& sDst)
    : m_fc(coords), m_sSrcPathA(sSrc), m_sDstPathA(sDst) {}

CStr CRenameTask::GetDescA() {
  return CStr().Format("Renaming %s to %s",
                       UrlPlusPath(m_fc.conn.m_sUrlA, m_sSrcPathA).GetRawString(),
                       UrlPlusPath(m_fc.conn.m_sUrlA, m_sDstPathA).GetRawString());
}

bool CRenameTask::ExecTask(TavTermErr& err, CStr& sErr) {
  TavTraceA("===CRenameTask:::ExecTask m_sSrcPathA=%s m_sDstPathA=%s\n", m_sSrcPathA.GetRawString(),
            m_sDstPathA.GetRawString());
  if (!m_fc.opts.bEncryptBodies && !m_fc.opts.bEncryptPaths) {
    TAV::CTavList<CStr> both(10);
    both.AddTail(m_sSrcPathA);
    both.AddTail(m_sDstPathA);
    const CStr sCommon = QzGetCommonParentFolder(both);
    if (!sCommon.IsEmpty()) {
      RemoveCommonPrefix1(m_sSrcPathA, sCommon);
      RemoveCommonPrefix1(m_sDstPathA, sCommon);
      CStr sUrl = m_fc.conn.m_sUrlA;
      while (!sUrl.IsEmpty() && sUrl[sUrl.GetLength() - 1] == '/') sUrl = sUrl.Left(sUrl.GetLength() - 1);
      sUrl.Append(sCommon);
      m_fc.conn.m_sUrlA = sUrl;
    }
  }
  if (!TaskConnectFs(m_pOwnedFs, m_fc, m_pProgress, err, sErr)) {
    TavTraceA("CRenameTask: TaskConnectFs err=%s\n", sErr.GetRawString());
    return false;
  }
  QzFileSys* pFs = m_pOwnedFs;
  m_pSrcLog->m_coords = m_fc;
  CFileInfo src;
  if (!pFs->GetInfo(m_sSrcPathA, src, err, sErr)) {
    sErr = CStr("source: ") + sErr;
    TavTraceA("CRenameTask: GetInfo err=%s\n", sErr.GetRawString());
    return false;
  }
  if (src.IsLink()) {
    Fail(err, sErr, "source is a link, cannot rename");
    TavTraceA("CRenameTask: err=%s\n", sErr.GetRawString());
    return false;
  }
  CFileInfo dst;
  TavTermErr e;
  CStr sMsg;
  if (pFs->GetInfo(m_sDstPathA, dst, e, sMsg)) {
    if (dst.IsLink()) {
      Fail(err, sErr, "existing destination is a link, cannot rename");
      TavTraceA("CRenameTask: err=%s\n", sErr.GetRawString());
      return false;
    }
    const bool bCaseOnly = !pFs->GetBool(QzFileSys::eFsProps(28)) &&
                           m_sSrcPathA.CompareNoCase(m_sDstPathA.GetRawString()) == 0;
    if (!bCaseOnly) {
      if (m_pProgress == nullptr) return true;  // nobody to ask: left as it is
      const uint32_t nAnswer =
          m_pProgress->foItemAskOverwrite(m_sSrcPathA, src, m_sDstPathA, dst, sMsg) & 0xFFFF;
      const bool bGo = nAnswer == enQzFileActionOverwrite ||
                       (nAnswer == enQzFileActionTakeNewer && src.tMod_s > dst.tMod_s);
      if (!bGo) return true;
    }
  }
  if (m_pProgress != nullptr) {
    m_pProgress->StartItem(enQzFileOpMoving, CStr(), src);
    QzCritSecLock hold(m_pProgress->m_csProgress, "CRenameTask::ExecTask");
    m_pProgress->m_sSrcText = pFs->GetUrl(m_sSrcPathA);
    m_pProgress->m_sDstText = pFs->GetUrl(m_sDstPathA);
    m_pProgress->m_bytes_total = src.size > 0 ? src.size : 0;
    m_pProgress->m_items_total = 1;
    m_pProgress->m_files_done = m_pProgress->m_folders_done = 0;
    m_pProgress->m_bytes_items_done = m_pProgress->m_bytes_pos = 0;
  }
  QzFsFileOp engine(nullptr);
  bool bOk;
  if (src.IsFolderNotLink()) {
    bOk = engine.MoveFolderGeneric(pFs, m_sSrcPathA, m_sDstPathA, -1, err, sErr);
    if (!bOk) TavTraceA("CRenameTask: QzFsMoveFolder err=%s\n", sErr.GetRawString());
  } else {
    bOk = engine.MoveFileWithTime(pFs, m_sSrcPathA, m_sDstPathA, err, sErr);
    if (!bOk) TavTraceA("CRenameTask: QzFsMoveFileWithTime err=%s\n", sErr.GetRawString());
  }
  if (m_pProgress != nullptr) m_pProgress->EndItem(false);
  if (!bOk) return false;
  AddSourceLogDelete(m_sDstPathA);
  AddSourceLogDelete(m_sSrcPathA);
  AddSourceLogCreate(pFs, m_sDstPathA, src);
  TavTraceA("CRenameTask: ret OK\n");
  return pFs->Commit(err, sErr);
}

// qz-async-task-browse.cpp: the tasks that read: list the servers behind
// a connection, connect to a folder and describe its root, list a folder,
// read an item's details, fetch a file into a local folder.
#include "filesys/qz-async-task-shell.h"
#include "filesys/qz-async-task.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-msort.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util-match.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-trace.h"

namespace {

using CStr = TAV::CStringT<char>;

QzOpenFileInShellHook g_pfnOpenInShell = nullptr;

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

void AppendFree(CStr& sComment, int64_t nFree) {
  if (!sComment.IsEmpty()) sComment.Append(", ");
  sComment.Append("Free ");
  sComment.Append(Count64ToStringKMG10A(nFree));
}

}  // namespace

void QzSetOpenFileInShellHook(QzOpenFileInShellHook pfn) { g_pfnOpenInShell = pfn; }

bool QzOpenFileInShell(const CStr& sPath, const CStr& sVerb, TavTermErr& err, CStr& sErr) {
  if (g_pfnOpenInShell == nullptr) {
    return Fail(err, sErr, CStr("no program is set up to open files"));
  }
  return g_pfnOpenInShell(sPath, sVerb, err, sErr);
}

// --- List servers

CStr CListServersTask::GetDescA() {
  return CStr().Format("Getting Server list for '%s'", m_fc.conn.m_sUrlA.GetRawString());
}

bool CListServersTask::ExecTask(TavTermErr& err, CStr& sErr) {
  const CStr& sUrl = m_fc.conn.m_sUrlA;
  TavTraceA("===CListServersTask::ExecTask url=%s\n", sUrl.GetRawString());
  m_pOwnedFs.Free();
  m_pOwnedFs.Attach(FileSysLib::CreateByUrl(sUrl));
  if (static_cast<QzFileSys*>(m_pOwnedFs) == nullptr) return Fail(err, sErr, CStr("Bad File System at ") + sUrl);
  if (!m_pOwnedFs->GetBool(QzFileSys::eFsProps(100))) {
    return Fail(err, sErr, CStr().Format("File System %s cannot list servers.", sUrl.GetRawString()));
  }
  if (!m_pOwnedFs->ListServers(m_fc, m_servers, m_engine.m_pCallbacks, err, sErr)) {
    TavTraceA("CListServersTask: err=%s\n", sErr.GetRawString());
    return false;
  }
  TavTraceA("CListServersTask: listed %d servers\n", static_cast<int>(m_servers.GetCount()));
  return true;
}

// --- Root connect

CStr CRootConnectTask::GetDescA() {
  return CStr().Format("Connecting to '%s'", m_fc.conn.m_sUrlA.GetRawString());
}

bool CRootConnectTask::ExecTask(TavTermErr& err, CStr& sErr) {
  TavTraceA("===CRootConnectTask::ExecTask url=%s\n", m_fc.conn.m_sUrlA.GetRawString());
  ICopyCallbacks* pCallbacks = m_engine.m_pCallbacks;
  if (!QzExpandConnectFS(m_pOwnedFs, m_fc, pCallbacks, err, sErr)) {
    TavTraceA("CRootConnectTask: QzExpandConnectFS: err=%s\n", sErr.GetRawString());
    return false;
  }
  if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
  QzFileSys* pFs = m_pOwnedFs;
  const CStr sA = pFs->GetUrl(CStr());
  if (!m_bSingleFolder && QzGetAdapterFSType(m_fc.opts) == 0 &&
      !pFs->SetRootDir(CStr(), err, sErr)) {
    TavTraceA("CRootConnectTask: SetRootDir: err=%s\n", sErr.GetRawString());
    return false;
  }
  const CStr sB = pFs->GetUrl(CStr());
  CStr sRest;
  if (StrLeftEqNoCaseRem(sA, sB, sRest)) {
    m_sRootPath = sRest;
  } else {
    TAV_ASSERT_EX(false, 0, "root URL does not begin with the top's", 0);
    m_sRootPath.Empty();
  }
  TavTermErr e;
  CStr sMsg;
  if (!pFs->GetInfo(CStr(), m_rootInfo, e, sMsg)) {
    TavTraceA("CRootConnectTask: GetInfo: err=%s\n", sMsg.GetRawString());
    m_rootInfo = CFileInfo();
  }
  if (!pFs->m_sServerDetailsA.IsEmpty()) {
    m_rootInfo.sComment.AppendChar(' ');
    m_rootInfo.sComment.Append(pFs->m_sServerDescrA);
  }
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  if (pFs->GetFreeDiskSpace(CStr(), nFree, nTotal, nAvail, e, sMsg)) {
    m_nFreeSpace = nFree;
    AppendFree(m_rootInfo.sComment, nFree);
  } else if (e == TavErrType(3)) {
    TavTraceA("CRootConnectTask: GetFreeDiskSpace: err=%s\n", sMsg.GetRawString());
    err = e;
    sErr = sMsg;
    return false;
  } else {
    m_nFreeSpace = -1;
  }
  TavTraceA("CRootConnectTask: ret OK\n");
  return true;
}

// --- List folder

CStr CListDirTask::GetDescA() {
  const CStr sWhat =
      m_pFs != nullptr && m_pFs->IsConnected() ? m_pFs->GetResolvedUrl(m_sPath) : m_sPath;
  return CStr().Format("Listing '%s'", sWhat.GetRawString());
}

int CListDirTask::_CompareFileInfo(const CFileInfo& a, const CFileInfo& b) {
  if (a.bIsFolder != b.bIsFolder) return a.bIsFolder ? -1 : 1;
  return TavStrCompareNaturalW(GfUtf8ToUnicode(a.sNameA).GetRawString(),
                               GfUtf8ToUnicode(b.sNameA).GetRawString());
}

void CListDirTask::PostProcessItem(CFileInfo& info, bool bLinks) {
  if (info.sNameA.IsEmpty()) {
    TAV_ASSERT_EX(false, 0, "listed entry without a name", 0);
    return;
  }
  CStr sPath = m_sPath;
  if (sPath.IsEmpty() || sPath[sPath.GetLength() - 1] != '/') sPath.AppendChar('/');
  sPath.Append(info.sNameA);
  TavTermErr e;
  CStr sMsg;
  if (bLinks && info.IsLink()) {
    CStr sTarget;
    bool bDrill = false;
    if (!m_pFs->GetLinkInfo(sPath, sTarget, bDrill, e, sMsg)) sTarget = CStr("Error: ") + sMsg;
    info.sComment = CStr("-> ") + sTarget;
    if (bDrill && info.IsFolderOrLinkToFolder()) {
      info.bIsFolder = true;
      info.bIsLink = info.bIsFile = info.bLinkTargetNotPath = false;
      info.size = 0;
      info.nCkSumType = 0;
      info.sCheckSumA.Empty();
    }
    m_pFs->GetLinkTargetType(sPath, info, e, sMsg);
  }
  if ((info.dwAbilities & 0x4) != 0 && (info.dwAbilities & 0x400) == 0) {
    int64_t nFree = 0, nTotal = 0, nAvail = 0;
    if (m_pFs->GetFreeDiskSpace(sPath, nFree, nTotal, nAvail, e, sMsg)) AppendFree(info.sComment, nFree);
  }
}

bool CListDirTask::ExecTask(TavTermErr& err, CStr& sErr) {
  if (m_pFs == nullptr) return Fail(err, sErr, CStr("No File System"));
  TavTraceA("===CListDirTask List Folder::ExecTask %s\n", m_pFs->GetUrl(m_sPath).GetRawString());
  m_result.RemoveAll();
  if (!m_pFs->ListDir(m_sPath, false, m_result, err, sErr)) {
    TavTraceA("CListDirTask: ListDir: err=%s\n", sErr.GetRawString());
    return false;
  }
  const bool bLinks = m_pFs->GetBool(QzFileSys::eFsProps(29));
  if (m_bSort) {
    TAV::CTavArray<CFileInfo> items;
    while (!m_result.IsEmpty()) items.Add(m_result.RemoveHead());
    for (uint64_t i = 0; i < items.GetCount(); i++) PostProcessItem(items[i], bLinks);
    TavMergeSortArray(items,
                      [](const void* a, const void* b, void*) {
                        return _CompareFileInfo(*static_cast<const CFileInfo*>(a),
                                                *static_cast<const CFileInfo*>(b));
                      },
                      nullptr);
    for (uint64_t i = 0; i < items.GetCount(); i++) m_result.AddTail(items[i]);
  } else {
    for (__POSITION* pos = m_result.GetHeadPosition(); pos != nullptr;) {
      PostProcessItem(m_result.GetNext(pos), bLinks);
    }
  }
  TavTraceA("CListDirTask: ret OK: %d items\n", static_cast<int>(m_result.GetCount()));
  return true;
}

// --- Item details

CStr CGetItemDetailsTask::GetDescA() {
  return CStr().Format("Getting details for %s", m_sPathRel.GetRawString());
}

bool CGetItemDetailsTask::ExecTask(TavTermErr& err, CStr& sErr) {
  TavTraceA("===CGetItemDetailsTask:::ExecTask m_sPathRel=%s\n", m_sPathRel.GetRawString());
  if (m_pFs == nullptr) return Fail(err, sErr, CStr("no file system"));
  if (!m_pFs->IsConnected()) return Fail(err, sErr, CStr("file system not connected"));
  CFileInfo info;
  if (!m_pFs->GetInfo(m_sPathRel, info, err, sErr)) return false;
  CStr sOwner("Unavailable"), sAcl("Unavailable");
  TavTermErr e;
  CStr sMsg;
  if (m_pFs->GetBool(QzFileSys::eFsProps(46)) && !m_pFs->GetFileOwner(m_sPathRel, sOwner, e, sMsg)) {
    sOwner = CStr("Error: ") + sMsg;
  }
  if (m_pFs->GetBool(QzFileSys::eFsProps(42)) && !m_pFs->GetFileACL(m_sPathRel, sAcl, e, sMsg)) {
    sAcl = CStr("Error: ") + sMsg;
  }
  if (m_pProgress != nullptr) {
    QzCritSecLock hold(m_pProgress->m_csProgress, "CGetItemDetailsTask::ExecTask");
    m_pProgress->m_item_info = info;
    m_pProgress->m_item_info.sComment.Format("Owner: %s ACL: %s", sOwner.GetRawString(),
                                             sAcl.GetRawString());
  }
  return true;
}

// --- Fetch a file into a local folder

CStr CGetTempFileTask::GetDescA() {
  return CStr().Format("Opening %s", m_sFsPath.GetRawString());
}

bool CGetTempFileTask::ExecTask(TavTermErr& err, CStr& sErr) {
  TavTraceA("===CGetTempFileTask::ExecTask m_sFsPath=%s\n", m_sFsPath.GetRawString());
  SetStartTime();
  if (!TaskConnectFs(m_pOwnedFs, m_fc, m_pProgress, err, sErr)) {
    TavTraceA("CGetTempFileTask: TaskConnectFs err=%s\n", sErr.GetRawString());
    return false;
  }
  QzFileSys* pSrc = m_pOwnedFs;
  CStr sFolder;
  if (m_bToDownloads) {
    sFolder = TavGetDownloadsFolder();
  } else {
    CStr sMsg;
    if (!QzGetTempFolderPath(CStr(), sFolder, err, sMsg)) {
      return Fail(err, sErr, CStr("getting temp folder path: ") + sMsg);
    }
    while (sFolder.GetLength() > 1 && sFolder[sFolder.GetLength() - 1] == '/') {
      sFolder = sFolder.Left(sFolder.GetLength() - 1);
    }
  }
  const int nSlash = m_sFsPath.ReverseFind('/');
  bool bChanged = false;
  const CStr sName = QzNormalizePath(nSlash < 0 ? m_sFsPath : m_sFsPath.Mid(nSlash + 1), true, false,
                                     bChanged);
  // The name comes from the remote side: it must stay one name inside
  // the local folder.
  if (!QzIsSafeEntryName(sName)) {
    return Fail(err, sErr, CStr().Format("Cannot copy file: unusable file name '%s'", sName.GetRawString()));
  }
  CStr sLocalPath = sFolder;
  sLocalPath.AppendChar('/');
  sLocalPath.Append(sName);
  TAV::CTavAutoPtr<QzFileSys> pLocal;
  CStr sRel;
  if (!QzConnectLocalFS(sLocalPath, pLocal, sRel, m_pProgress, err, sErr)) {
    TavTraceA("CGetTempFileTask: QzConnectLocalFS err=%s\n", sErr.GetRawString());
    return false;
  }
  CFileInfo info;
  if (!pSrc->GetInfo(m_sFsPath, info, err, sErr)) {
    TavTraceA("CGetTempFileTask: Src GetInfo err=%s\n", sErr.GetRawString());
    return false;
  }
  BeginItem(enQzFileOpCopying, m_sFsPath, info);
  if (m_pProgress != nullptr) {
    QzCritSecLock hold(m_pProgress->m_csProgress, "CGetTempFileTask::ExecTask");
    m_pProgress->m_sSrcText = pSrc->GetUrl(CStr());
    m_pProgress->m_sDstText = pLocal->GetUrl(CStr());
    m_pProgress->m_bytes_total = info.size > 0 ? info.size : 0;
    m_pProgress->m_items_total = 1;
    m_pProgress->m_files_done = m_pProgress->m_folders_done = 0;
    m_pProgress->m_bytes_items_done = m_pProgress->m_bytes_pos = 0;
  }
  CFileInfo copyInfo = info;
  const bool bCopied = m_engine.CopyFileGeneric(pSrc, m_sFsPath, pLocal, sRel, CStr(), copyInfo, err, sErr);
  FinishItem(bCopied);
  if (!bCopied) {
    sErr = CStr("Cannot copy file: ") + sErr;
    TavTraceA("CGetTempFileTask: err=%s\n", sErr.GetRawString());
    return false;
  }
  TavTraceA("CGetTempFileTask: Copied to %s, now QzOpenFileInShell\n", sLocalPath.GetRawString());
  if (m_bOpenInShell) {
    CStr sMsg;
    if (!QzOpenFileInShell(sLocalPath, CStr("open"), err, sMsg)) {
      err = TavTErr_Failure;
      sErr = CStr("Cannot open file: ") + sMsg;
      TavTraceA("CGetTempFileTask: err=%s\n", sErr.GetRawString());
      return false;
    }
  } else {
    AddDestLogCreate(pLocal, sLocalPath, info);
  }
  SetFinishTime();
  TavTraceA("CGetTempFileTask: ret OK\n");
  return true;
}

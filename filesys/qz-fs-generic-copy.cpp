// qz-fs-generic-copy.cpp: copies between any two file systems.
//
// `CopyFileGeneric` picks the method from the two file systems' properties
// (by number; see the table in qz-fs-file-op.h's callers):
//  - both sides served by a local file-to-file copy (120): a byte copy of
//    the two local files;
//  - pushing (the source is this computer's disk and the destination is
//    not, or both do positional I/O (26) and the destination is no nearer
//    (connection rank) than the source): a block upload against an old
//    copy of at least 256 KiB when the destination answers block requests
//    (27), else an append copy for files of 256 KiB or more, else the
//    streamed copy;
//  - pulling (the mirror image): a block download, else an append copy,
//    else the streamed copy;
//  - otherwise the streamed copy `CopyFileSimple`.
// Small files never pay for a checksum exchange.
//
// `CopyFileSimple` pipes the file through one buffer, keeping up to the
// pipeline depth (107) of requests in flight on each side that allows it.
// A source that ends before its recorded size is examined again: a new
// size is taken and the copy starts over with it; an unchanged size fails
// the attempt with kind 12 and it is tried again as it was, so that a
// short read never becomes a short copy.
#include "filesys/qz-file-sys-ops.h"
#include "filesys/qz-fs-file-op.h"
#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-path.h"

namespace {

using CStr = TAV::CStringT<char>;

bool IsFullStop(TavErrType e) {
  const int n = static_cast<int>(e);
  return n == 5 || n == 10 || n == 11 || n == 13 || n == 14;
}

bool Prop(QzFileSys* pFs, int n) { return pFs->GetBool(static_cast<QzFsPropId>(n)); }

void Log(ICopyCallbacks* pCallbacks, eLogLevel nLevel, const CStr& s) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(nLevel, s, nullptr);
}

// The first of `sNew`, `sOld` on `pFs` that is a file of at least 256 KiB;
// false (with the error) only when a lookup failed for good.
bool FindOldCopy(QzFileSys* pFs, const CStr& sNew, const CStr& sOld, CStr& sFound,
                 int64_t& nSize, TavTermErr& err, CStr& sErr) {
  sFound.Empty();
  for (const CStr* p : {&sNew, &sOld}) {
    if (p->IsEmpty()) continue;
    CFileInfo info;
    TavTermErr e;
    CStr s;
    if (!pFs->GetInfo(*p, info, e, s)) {
      if (IsFullStop(e)) {
        err = e;
        sErr = s;
        return false;
      }
      continue;
    }
    if (!info.IsFolderOrLinkToAny() && info.size >= QzFsFileOp::kMinBlockSize) {
      sFound = *p;
      nSize = info.size;
      return true;
    }
  }
  return true;
}

}  // namespace

bool QzFsFileOp::CopyFileGeneric(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                                 const CStr& sNewPath, const CStr& sOldPath, CFileInfo& info,
                                 TavTermErr& err, CStr& sErr) {
  if (pSrc == nullptr || !pSrc->IsConnected()) return sErr = "Source file system not ready.", false;
  if (pDst == nullptr || !pDst->IsConnected())
    return sErr = "Destination file system not ready.", false;
  if (sSrcPath.GetLength() < 2 || sSrcPath[0] != '/')
    return sErr = "Invalid source path: " + sSrcPath, false;
  if (sNewPath.GetLength() < 2 || sNewPath[0] != '/')
    return sErr = "Invalid destination path: " + sNewPath, false;
  if (info.IsEmpty() && !pSrc->GetInfo(sSrcPath, info, err, sErr)) return false;
  const int64_t nSize = info.size;
  if (Prop(pSrc, 120) && Prop(pDst, 120)) {
    StartFineGrainProgress(pSrc);
    int64_t nCopied = 0;
    bool bOk = QzCopyFile(pSrc->GetServerPath(sSrcPath), pDst->GetServerPath(sNewPath), true,
                          nCopied, err, sErr);
    StopFineGrainProgress();
    if (bOk) SetFileBytes(nCopied);
    if (!bOk && err == TavTErr_AccessDenied) {
      StartFineGrainProgress(pSrc);
      bOk = CopyFileSimple(pSrc, sSrcPath, pDst, sNewPath, info, err, sErr);
      StopFineGrainProgress();
      if (!bOk) sErr = "BlockCopy after Access Denied: " + sErr;
    }
    return bOk;
  }
  const bool bSrcLocal = Prop(pSrc, 20), bDstLocal = Prop(pDst, 20);
  const bool bBothPosn = Prop(pSrc, 26) && Prop(pDst, 26);
  const uint32_t nRankSrc = pSrc->m_nConnKind, nRankDst = pDst->m_nConnKind;
  bool bOk = false;
  if ((bSrcLocal && !bDstLocal) || (bBothPosn && nRankDst <= nRankSrc)) {
    if (bBothPosn && Prop(pDst, 27) && nSize >= kMinBlockSize) {
      CStr sOld;
      int64_t nOldSize = 0;
      if (!FindOldCopy(pDst, sNewPath, sOldPath, sOld, nOldSize, err, sErr)) return false;
      if (!sOld.IsEmpty())
        return UploadFileBlock(pSrc, sSrcPath, pDst, sNewPath, sOld, info, err, sErr);
    }
    if (bBothPosn && nSize >= kMinBlockSize)
      return CopyFileAppend(pSrc, sSrcPath, pDst, sNewPath, info, err, sErr);
    bOk = CopyFileSimple(pSrc, sSrcPath, pDst, sNewPath, info, err, sErr);
    StopFineGrainProgress();
    return bOk;
  }
  if ((!bSrcLocal && bDstLocal) || (bBothPosn && nRankDst > nRankSrc)) {
    if (Prop(pSrc, 26) && Prop(pSrc, 27) && Prop(pDst, 26) && nSize >= kMinBlockSize) {
      CStr sOld;
      int64_t nOldSize = 0;
      if (!FindOldCopy(pDst, sNewPath, sOldPath, sOld, nOldSize, err, sErr)) return false;
      if (!sOld.IsEmpty())
        return DownloadFileBlock(pSrc, sSrcPath, pDst, sNewPath, sOld, nOldSize, info, err, sErr);
    }
    if (bBothPosn) return CopyFileAppend(pSrc, sSrcPath, pDst, sNewPath, info, err, sErr);
    bOk = CopyFileSimple(pSrc, sSrcPath, pDst, sNewPath, info, err, sErr);
    StopFineGrainProgress();
    return bOk;
  }
  if (!Prop(pDst, 108) && Prop(pSrc, 109))
    Log(m_pCallbacks, 3, "CopyFileSimple: no source parallel download, because dest is not parallel upload");
  bOk = CopyFileSimple(pSrc, sSrcPath, pDst, sNewPath, info, err, sErr);
  StopFineGrainProgress();
  if (!bOk) sErr = "CopyFileSimple: Cannot Copy file: " + sErr;
  return bOk;
}

bool QzFsFileOp::CopyFileWithTime(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                                  const CStr& sDstPath, CFileInfo& info, TavTermErr& err,
                                  CStr& sErr) {
  if (!CopyFileGeneric(pSrc, sSrcPath, pDst, sDstPath, sDstPath, info, err, sErr)) return false;
  if (Prop(pDst, 36)) return true;
  if (Prop(pSrc, 34) && Prop(pDst, 34) && pSrc->m_Coords.sAcctKeyA == pDst->m_Coords.sAcctKeyA)
    return true;
  if (!Prop(pSrc, 35) || !Prop(pDst, 35)) return true;
  uint32_t tMod = 0, tCre = 0;
  if (!pSrc->GetFileModTime(sSrcPath, tMod, tCre, err, sErr)) return false;
  return pDst->SetFileModTime(sDstPath, tMod, tCre, err, sErr);
}

bool QzFsFileOp::CopyFileViaTemp(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                                 const CStr& sDstPath, bool bViaTemp, CStr sTempPath,
                                 CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!bViaTemp || Prop(pDst, 115) || Prop(pDst, 55)) {
    if (CopyFileGeneric(pSrc, sSrcPath, pDst, sDstPath, CStr(), info, err, sErr)) return true;
    sErr = "Copy Direct: " + sErr;
    return false;
  }
  if (sTempPath.IsEmpty())
    sTempPath = QzGetFolderPathOfIntFilePathA(sDstPath) + "/" + QzMd5HashAsHexStr(sDstPath) +
                QzGetTempFileExt(sDstPath, pDst);
  if (!CopyFileGeneric(pSrc, sSrcPath, pDst, sTempPath, CStr(), info, err, sErr)) {
    sErr = "Copy to Temp: " + sErr;
    return false;
  }
  if (!pDst->MoveFile(sTempPath, sDstPath, err, sErr)) {
    sErr = "Move of Temp: " + sErr;
    return false;
  }
  return true;
}

bool QzFsFileOp::CopyFolderGeneric(QzFileSys* pSrc, const CStr& sSrcFolder, QzFileSys* pDst,
                                   const CStr& sDstFolder, int64_t& nBytes, int64_t& nCount,
                                   TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> entries;
  if (!pSrc->ListDir(sSrcFolder, false, entries, err, sErr)) return false;
  bool bOk = true;
  // Every failed item is logged and skipped; the first one is returned.
  auto failed = [&](const char* pszFormat, const CStr& sWhere, const CStr& sMsg, TavTermErr e) {
    CStr sLog;
    sLog.Format(pszFormat, sWhere.GetRawString(), sMsg.GetRawString());
    Log(m_pCallbacks, 1, sLog);
    if (bOk) {
      err = e;
      sErr = sLog;
    }
    bOk = false;
  };
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    CFileInfo& item = entries.GetNext(pos);
    const CStr sSrc = sSrcFolder + "/" + item.sNameA, sDst = sDstFolder + "/" + item.sNameA;
    SetCurItem(sSrc);
    nCount++;
    ReportFolderItem(nBytes, nCount);
    TavTermErr e;
    CStr s;
    if (item.IsLink()) {
      CStr sTarget;
      bool bDrill = false;
      if (!pSrc->GetLinkInfo(sSrc, sTarget, bDrill, e, s)) {
        failed("CopyFolder GetLinkInfo ERR: %s: %s", pSrc->GetDisplayUrl(sSrc), s, e);
      } else if (!pDst->CreateLink(sDst, sTarget, e, s)) {
        failed("CopyFolder CreateLink ERR: %s: %s", pDst->GetDisplayUrl(sDst), s, e);
      } else {
        Log(m_pCallbacks, 2, "CopyFolder copied Link: " + pSrc->GetDisplayUrl(sSrc) + " -> " +
                                 pDst->GetDisplayUrl(sDst));
      }
    } else if (item.IsFolderOrLinkToFolder()) {
      if (!pDst->MakeFolder(sDst, e, s) && e != TavTErr_AlreadyExists) {
        failed("CopyFolder MakeFolder ERR: %s: %s", pDst->GetDisplayUrl(sDst), s, e);
        continue;
      }
      Log(m_pCallbacks, 2, "CopyFolder created Folder " + pDst->GetDisplayUrl(sDst));
      // A subtree with failures does not end the walk of the others.
      if (!CopyFolderGeneric(pSrc, sSrc, pDst, sDst, nBytes, nCount, e, s)) {
        if (bOk) {
          err = e;
          sErr = s;
        }
        bOk = false;
      }
    } else if (!CopyFileWithTime(pSrc, sSrc, pDst, sDst, item, e, s)) {
      failed("CopyFolder ERR: %s: %s", pSrc->GetDisplayUrl(sSrc) + " -> " + pDst->GetDisplayUrl(sDst),
             s, e);
    } else {
      Log(m_pCallbacks, 2, "CopyFolder copied File: " + pSrc->GetDisplayUrl(sSrc) + " -> " +
                               pDst->GetDisplayUrl(sDst));
      if (item.size > 0) {
        nBytes += item.size;
        ReportFolderItem(nBytes, nCount);
      }
    }
  }
  return bOk;
}

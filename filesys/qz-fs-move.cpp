// qz-fs-move.cpp: copies and moves inside one file system.
//
// Native operations come first: a rename (`MoveFile`) or a copy on the
// file system's own side (`CopyFileFs`, property 31) moves no data through
// this computer. Where the file system has neither, the file is emulated:
// downloaded into a local temporary file (in the user's private temporary
// folder, mode 0700, deleted when the call ends) and uploaded again, each
// half retried on its own (at most 19 attempts each), the upload going to
// a temporary name beside the destination for files of 4096 bytes or more
// unless the file system writes uploads straight to their final name. A
// failed upload attempt closes its upload before the next one opens, so
// that no upload stays open on a server. Folders are moved natively
// (property 32) or recreated item by item.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "filesys/qz-file-sys-ops.h"
#include "filesys/qz-fs-file-op.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-file-cleaner.h"

namespace {

using CStr = TAV::CStringT<char>;

// Both halves test this bound at the top of a loop that counts from 0, so attempts 0 to 18 run.
// The nineteenth retryable failure is still reported and waited for before the loop gives up.
constexpr int kAttempts = 19;
constexpr uint32_t kMinTransfer = 32768;
constexpr int64_t kDirectUploadBelow = 4096;
// The one error kind that makes the native copy and the native folder move fall back to emulation;
// their other errors end the operation, apart from a folder rename that changes only letter case.
constexpr TavErrType kErrNoCanDo = static_cast<TavErrType>(24);

bool Prop(QzFileSys* pFs, int n) { return pFs->GetBool(static_cast<QzFsPropId>(n)); }

void Log(ICopyCallbacks* pCallbacks, eLogLevel nLevel, const CStr& s) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(nLevel, s, nullptr);
}

bool SameText(const CStr& a, const CStr& b, bool bCaseSensitive) {
  return bCaseSensitive ? a == b : a.CompareNoCase(b) == 0;
}

// Compares as signed numbers, so a zero or negative block size gives the minimum instead of
// turning into a huge unsigned value. A block size of 4096 gives 32768, while 65536 is kept.
uint32_t TransferSize(QzFileSys* pFs) {
  const int n = pFs->GetInt(QzFsProp_BlockSize);
  return n >= static_cast<int>(kMinTransfer) ? static_cast<uint32_t>(n) : kMinTransfer;
}

// Back to an empty local file before a download attempt starts again.
bool TruncateLocal(CTavHandle& h, TavTermErr& err, CStr& sErr) {
  // Both steps are needed: ftruncate does not move the file offset, so without the rewind the next
  // attempt would write after a gap of zero bytes.
  if (!QzRewindLocalFile(h, err, sErr)) {
    sErr = "rewinding in download retry: " + sErr;
    return false;
  }
  if (ftruncate(h.m_fd, 0) != 0) {
    err = TavTErr_Failure;
    sErr = CStr("truncating in download retry: ") + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// The download half of an emulated copy: `sSrc` of `pFs` into `h`.
static bool DownloadToLocal(QzFsFileOp& op, QzFileSys* pFs, const CStr& sSrc, CFileInfo& info,
                            CTavHandle& h, QzExpBackoff& backoff, TavTermErr& err, CStr& sErr) {
  pFs->m_bLockedRetryTaken = false;
  pFs->OpenRequest();
  std::vector<uint8_t> buf(TransferSize(pFs) + 16);
  // The file system is told of 16 bytes fewer than the buffer holds: for a transfer size of 32768
  // the buffer has 32784 bytes and nBuf is 32768.
  const uint32_t nBuf = static_cast<uint32_t>(buf.size() - 16);
  for (int nAttempt = 0;; nAttempt++) {
    if (nAttempt >= kAttempts) {
      sErr += "; CopyMoveFileGeneric: too many retries";
      return false;
    }
    // Each attempt reads the source from its beginning, so the bytes of a failed attempt must not
    // stay in the count.
    if (!op.m_bNoByteCounting) op.m_nFileBytes = 0;
    // Metadata already filled in is kept across attempts, and the caller later uses it for the
    // upload. A failure here ends the download without a retry.
    if (info.IsEmpty() && !pFs->GetInfo(sSrc, info, err, sErr)) return false;
    pFs->m_bOpenForConveyor = false;
    CQzOpenDownloadScope scope;
    if (!pFs->OpenDownload(sSrc, scope, info, err, sErr)) {
      if (!QzFsFileOp::MayRetry(pFs, err, sErr, pFs)) return false;
      op.ReportRetryAndWait("CopyMoveFileGeneric: OpenDownload", backoff, err, sErr);
      continue;
    }
    bool bRetry = false;
    for (;;) {
      uint32_t nRead = 0;
      op.StartFineGrainProgress(pFs);
      const bool bOk = pFs->DownloadBuf(buf.data(), nBuf, nRead, err, sErr);
      op.StopFineGrainProgressAt(op.m_nFileBytes + (bOk ? nRead : 0));
      if (!bOk) {
        if (!QzFsFileOp::MayRetry(pFs, err, sErr, pFs)) return false;
        // Separate variables keep the download's own error for the retry report below; only a
        // failed truncation replaces it.
        TavTermErr e;
        CStr s;
        if (!TruncateLocal(h, e, s)) return err = e, sErr = s, false;
        op.ReportRetryAndWait("CopyMoveFileGeneric: DownloadBuf", backoff, err, sErr);
        bRetry = true;
        break;
      }
      // A successful read of zero bytes is the end of the file; the local copy is then complete.
      if (nRead == 0) break;
      if (!QzWriteLocalFile(h, buf.data(), nRead, err, sErr)) return false;
    }
    if (bRetry) continue;
    if (op.m_pCallbacks != nullptr && op.m_pCallbacks->cbShouldStop(err, sErr)) return false;
    // Closing is retried by itself, at most three calls, because the data is already in the local
    // file. Each way out of this loop leaves the function, so a failed close never starts another
    // download.
    for (int nClose = 0;; nClose++) {
      if (pFs->CloseDownload(scope, true, err, sErr)) return true;
      if (nClose >= 2) {
        sErr += "; CopyMoveFileGeneric: too many CloseDownload() retries";
        return false;
      }
      if (!QzFsFileOp::MayRetry(pFs, err, sErr)) return false;
      op.ReportRetryAndWait("CopyMoveFileGeneric: CloseDownload", backoff, err, sErr);
    }
  }
}

// The upload half: `h` (rewound) to `sDst` of `pFs`, through `sUpload`.
static bool UploadFromLocal(QzFsFileOp& op, QzFileSys* pFs, const CStr& sUpload,
                            const CFileInfo& info, CTavHandle& h, QzExpBackoff& backoff,
                            TavTermErr& err, CStr& sErr) {
  pFs->OpenRequest();
  std::vector<uint8_t> buf(TransferSize(pFs) + 16);
  const uint32_t nBuf = static_cast<uint32_t>(buf.size() - 16);
  for (int nAttempt = 0;; nAttempt++) {
    if (nAttempt >= kAttempts) {
      sErr += "; CopyMoveFileGeneric: too many retries";
      return false;
    }
    pFs->m_bOpenForConveyor = false;
    CQzOpenUploadScope scope;  // a failed attempt's upload is closed as the scope ends
    if (!pFs->OpenUpload(sUpload, info, scope, err, sErr)) {
      if (!QzFsFileOp::MayRetry(pFs, err, sErr)) return false;
      op.ReportRetryAndWait("CopyMoveFileGeneric: OpenUpload", backoff, err, sErr);
      continue;
    }
    if (!op.m_bNoByteCounting) op.m_nFileBytes = 0;
    // Doubles as a flag: null means that the whole file was sent and the upload can be closed.
    // Otherwise the attempt has failed, and the text becomes the prefix of the error if the rewind
    // fails too.
    const char* pszRewind = nullptr;
    for (;;) {
      uint32_t nRead = 0;
      if (!QzReadLocalFile(h, buf.data(), nBuf, nRead, err, sErr)) return false;
      if (nRead == 0) break;
      op.StartFineGrainProgress(pFs);
      const bool bOk = pFs->UploadBuf(buf.data(), nRead, err, sErr);
      op.StopFineGrainProgressAt(op.m_nFileBytes + (bOk ? nRead : 0));
      if (!bOk) {
        if (!QzFsFileOp::MayRetry(pFs, err, sErr)) return false;
        pszRewind = "rewinding local file on upload retry: ";
        op.ReportRetryAndWait("CopyMoveFileGeneric: UploadBuf", backoff, err, sErr);
        break;
      }
    }
    if (pszRewind == nullptr) {
      if (pFs->AbandonShip()) {
        sErr = "Skip Close on Disconnected/Stopped file system";
        return false;
      }
      if (pFs->CloseUpload(scope, true, err, sErr)) return true;
      if (!QzFsFileOp::MayRetry(pFs, err, sErr)) return false;
      pszRewind = "rewinding local file on CloseUpload retry: ";
      op.ReportRetryAndWait("CopyMoveFileGeneric: CloseUpload", backoff, err, sErr);
    }
    scope.Close();
    TavTermErr e;
    CStr s;
    // The failed attempt has moved the local offset, so without a rewind the next one would send
    // only the rest of the file, or nothing after a failed CloseUpload. A failed OpenUpload skips
    // this step because nothing has been read yet.
    if (!QzRewindLocalFile(h, e, s)) return err = e, sErr = pszRewind + s, false;
  }
}

// Tries the cheapest way first: a rename for moves, then the file system's own copy, then download
// and upload. Except in a rename, a move deletes the source last, once the destination is in
// place; if that deletion fails the result is false although the copy exists.
bool QzFsFileOp::CopyMoveFileGeneric(QzFileSys* pFs, const CStr& sSrc, const CStr& sDst,
                                     bool bMove, TavTermErr& err, CStr& sErr) {
  const bool bCase = Prop(pFs, QzFsProp_CaseSensitive);
  const bool bSameName = SameText(sSrc, sDst, bCase);
  // Where case is ignored, a move may still change the letters of the file name: "/a/File.txt" to
  // "/a/file.txt" passes, but the same pair as a copy is refused.
  if (bSameName && (bCase || !bMove ||
                    QzGetFileNameOfIntFilePathA(sSrc) == QzGetFileNameOfIntFilePathA(sDst))) {
    err = TavTErr_Failure;
    sErr = "CopyMoveFileGeneric: Source and Destination are the same";
    return false;
  }
  QzExpBackoff backoff;
  backoff.StartReq(pFs->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_pCallbacks);
  if (bMove && !Prop(pFs, 55)) {
    const bool bOtherFolder = !SameText(QzGetFolderPathOfIntFilePathA(sSrc),
                                        QzGetFolderPathOfIntFilePathA(sDst), bCase);
    // The rename's result is final, with no emulation after a failure. Moves go on to the copy
    // below when property 55 is set, or when property 48 is set and the folders differ.
    if (!(Prop(pFs, 48) && bOtherFolder)) return pFs->MoveFile(sSrc, sDst, err, sErr);
  }
  CFileInfo info;
  if (Prop(pFs, 31)) {
    StartFineGrainProgress(pFs);
    const bool bOk = pFs->CopyFileFs(sSrc, sDst, info, err, sErr);
    StopFineGrainProgress();
    if (bOk) return !bMove || pFs->DeleteFile(sSrc, err, sErr);
    if (err != kErrNoCanDo) return false;
    Log(m_pCallbacks, 3, "CopyMoveFileGeneric: CopyLocal after: " + sErr);
    // The refused copy was given this record and may have filled it; emptying it makes
    // DownloadToLocal ask for the metadata again.
    info.Empty();
  }
  TavTempFileWithCleaner temp{CStr()};
  if (temp.m_sPath.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "CopyMoveFileGeneric: no temporary file";
    return false;
  }
  if (!QzOpenLocalFileForReadWrite(temp.m_sPath, 0x80000000u | 0644, temp.m_handle, err, sErr))
    return false;
  if (!DownloadToLocal(*this, pFs, sSrc, info, temp.m_handle, backoff, err, sErr)) return false;
  // The download leaves the offset at the end of the file, and the upload reads from the current
  // offset.
  if (!QzRewindLocalFile(temp.m_handle, err, sErr)) {
    sErr = "Copying file (rewinding local file): " + sErr;
    return false;
  }
  // A temporary name needs a closing MoveFile, which property 55 also rules out for moves above.
  // Without properties 55 and 115, a file of 4095 bytes goes straight to its final name and one of
  // 4096 bytes takes the detour.
  const bool bDirect = Prop(pFs, 115) || Prop(pFs, 55) || info.size < kDirectUploadBelow;
  CStr sUpload = sDst;
  if (!bDirect) {
    CStr sNonce;
    TavGenerateNonce("qz-emu-copy", sNonce);
    sUpload = QzGetFolderPathOfIntFilePathA(sDst) + "/" + sNonce + QzGetTempFileExt(sDst, pFs);
  }
  if (!UploadFromLocal(*this, pFs, sUpload, info, temp.m_handle, backoff, err, sErr)) return false;
  if (!bDirect && !pFs->MoveFile(sUpload, sDst, err, sErr)) return false;
  return !bMove || pFs->DeleteFile(sSrc, err, sErr);
}

bool QzFsFileOp::MoveFileWithTime(QzFileSys* pFs, const CStr& sSrc, const CStr& sDst,
                                  TavTermErr& err, CStr& sErr) {
  if (Prop(pFs, 34) || !Prop(pFs, 35)) return CopyMoveFileGeneric(pFs, sSrc, sDst, true, err, sErr);
  // The times must be read before the move, while the source still exists. If setting them
  // afterwards fails, the result is false although the file is already at its destination.
  uint32_t tMod = 0, tCre = 0;
  if (!pFs->GetFileModTime(sSrc, tMod, tCre, err, sErr)) return false;
  if (!CopyMoveFileGeneric(pFs, sSrc, sDst, true, err, sErr)) return false;
  return pFs->SetFileModTime(sDst, tMod, tCre, err, sErr);
}

// A positive nMode always tries the native move, a negative one only with property 32, and 0 goes
// item by item. The recursive calls pass 0, so subfolders are not offered to MoveFolder again.
bool QzFsFileOp::MoveFolderGeneric(QzFileSys* pFs, const CStr& sSrc, const CStr& sDst, int nMode,
                                   TavTermErr& err, CStr& sErr) {
  const bool bCase = Prop(pFs, QzFsProp_CaseSensitive);
  const bool bCaseOnly = !bCase && sSrc.CompareNoCase(sDst) == 0;
  if (nMode > 0 || (nMode < 0 && Prop(pFs, 32))) {
    if (pFs->MoveFolder(sSrc, sDst, err, sErr)) return true;
    if (err == kErrNoCanDo) {
      Log(m_pCallbacks, 2, "MoveFolder: do Generic, as FS refuses: " + sErr);
    } else if (bCaseOnly) {
      // The direct rename failed and the names differ only in case, as "/Docs" and "/docs" do, so
      // the folder goes through an unrelated name in two native moves.
      CStr sNonce;
      TavGenerateNonce("qz-move-folder", sNonce);
      const CStr sTemp = "/" + sNonce + "._qztmp";
      return pFs->MoveFolder(sSrc, sTemp, err, sErr) && pFs->MoveFolder(sTemp, sDst, err, sErr);
    } else {
      return false;
    }
  }
  // Item by item, both names would mean the same folder here, and its files would be moved onto
  // themselves. Going through a temporary sibling gives each recursive call two distinct names, so
  // neither enters this branch again.
  if (bCaseOnly) {
    CStr sFolder = QzGetFolderPathOfIntFilePathA(sSrc);
    // Stripping the trailing slashes avoids a double slash in the temporary path; a folder
    // directly under the root gives an empty parent and a path that starts with a single slash.
    while (sFolder.GetLength() > 0 && sFolder[sFolder.GetLength() - 1] == '/')
      sFolder.Truncate(sFolder.GetLength() - 1);
    CStr sNonce;
    TavGenerateNonce("qz-move-folder", sNonce);
    const CStr sTemp = sFolder + "/" + sNonce + "._qztmp";
    if (!MoveFolderGeneric(pFs, sSrc, sTemp, 0, err, sErr)) {
      sErr = "moving folder to temp: " + sErr;
      return false;
    }
    if (!MoveFolderGeneric(pFs, sTemp, sDst, 0, err, sErr)) {
      sErr = "moving temp folder to dest: " + sErr;
      return false;
    }
    return true;
  }
  // An existing destination is accepted, and the items are then moved into it beside whatever it
  // already holds.
  if (!pFs->MakeFolder(sDst, err, sErr) && err != TavTErr_AlreadyExists) {
    sErr = "MoveFolder creating folder: " + sErr;
    return false;
  }
  Log(m_pCallbacks, 2, "MoveFolder created folder " + pFs->GetDisplayUrl(sDst));
  TAV::CTavList<CFileInfo> entries;
  if (!pFs->ListDir(sSrc, false, entries, err, sErr)) return false;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = entries.GetNext(pos);
    const CStr sFrom = sSrc + "/" + item.sNameA, sTo = sDst + "/" + item.sNameA;
    // Only real folders are walked. A link to a folder is moved as a single item below, so the
    // contents of its target are left alone.
    if (item.IsFolderNotLink()) {
      if (!MoveFolderGeneric(pFs, sFrom, sTo, 0, err, sErr)) return false;
      continue;
    }
    const char* pszWhat = item.IsLink() ? "Link" : "File";
    if (!MoveFileWithTime(pFs, sFrom, sTo, err, sErr)) {
      sErr = CStr("MoveFolder moving ") + pszWhat + ": " + sErr;
      return false;
    }
    Log(m_pCallbacks, 2, CStr("MoveFolder moved ") + pszWhat + ": " + pFs->GetDisplayUrl(sFrom) +
                             " -> " + pFs->GetDisplayUrl(sTo));
  }
  // Reached only when every listed item has moved, since the first failure returns earlier and
  // keeps the source folder. Subfolders have already removed themselves at this same step of their
  // own calls.
  if (!pFs->DeleteFolder(sSrc, err, sErr)) {
    sErr = "MoveFolder deleting folder: " + sErr;
    return false;
  }
  Log(m_pCallbacks, 2, "MoveFolder deleted folder " + pFs->GetDisplayUrl(sSrc));
  return true;
}

// qz-fs-file-op.h: `QzFsFileOp`, the file operation engine.
//
// One engine object runs one long operation (a copy task, a background
// worker, a self-test) that copies, moves, uploads or downloads files
// between any two file systems. It keeps the progress of the file being
// moved, passes stop requests on to its callbacks and to the file systems
// it holds, and retries network failures with exponential back-off under
// one rule (`ReportRetryAndWait`, below). The transfers themselves:
//  - `UploadFileBlock` (qz-fs-block-upload.cpp): a local file onto a peer
//    that already holds an older copy; only the 32 KiB pieces whose MD5
//    differs travel, the rest of the file beyond the old copy is written
//    plainly. Resumes at the last byte the destination confirmed.
//  - `DownloadFileBlock` (qz-fs-block-download.cpp): the mirror image, the
//    old copy on this side.
//  - `CopyFileAppend` (qz-fs-append-copy.cpp): a whole file through a
//    "._qztmp" file beside the destination, resumed from what an earlier
//    interrupted copy left there, then renamed.
//  - `CopyFileGeneric` (qz-fs-generic-copy.cpp) chooses among these and the
//    streamed `CopyFileSimple` by the two file systems' properties.
//
// The retry rule of every retrying routine: a failed step is final when the
// failing file system's callbacks ask to stop, or when its error kind is
// neither 4 ("connectivity") nor 12 ("must_retry"); otherwise the routine
// logs it, waits on its back-off and starts a new attempt, up to its limit
// ("; <Routine>: too many retries" appended when used up). A source that
// ends before its recorded size while its size did not change fails the
// attempt with kind 12, so that it is retried and resumed rather than
// reported as a short success.
//
// Ownership: `m_pSrcFs` and `m_pDstFs`, while set, are owned by the engine
// and released by `DisconnectAll` (and so by the destructor). The transfer
// routines take their file systems as arguments and never read those two
// pointers; a caller that lends file systems sets them for one call (so
// that `ForceStop` reaches them) and back to null afterwards.
//
// Threads: the operation runs on one worker thread. Other threads may call
// `CollectProgress`, `GetCurItem` and `ForceStop`/`ResetStop` at any time;
// `m_Lock` serialises progress reads against the start and end of
// fine-grained progress and guards the current item's path, and the
// callbacks guard their own stop state. The folder walks (`MeasureFolder`,
// `CopyFolderGeneric`) count into their caller's plain counters on the
// operation's thread; a caller that shows those figures to other threads
// sets `m_fnFolderItem`, which the walk calls under `m_Lock` after every
// change of the counters, and publishes them from there.
#pragma once

#include <cstdint>
#include <functional>

#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/http/tav-http-backoff.h"
#include "portable/sys/tav-lock.h"

class QzFsFileOp {
 public:
  using CStr = TAV::CStringT<char>;

  // The size of one checksummed piece of the block transfers.
  static constexpr uint32_t kPieceSize = 32768;
  // The smallest block of one comparison request, and the smallest file
  // that the generic copy sends by blocks or by appending.
  static constexpr uint32_t kMinBlockSize = 262144;
  // The block of one pipelined comparison request of the block transfers.
  // A comparison carries about 48 bytes per piece, so a 4 MiB block asks in
  // 6 KiB, and the pipeline keeps depth x 4 MiB of the file in flight: at
  // a 20 ms round trip and depth 10, 2 GB/s of comparison, where blocks of
  // 256 KiB would stop at 128 MB/s.
  static constexpr uint32_t kConveyorCompareBlock = 4 << 20;
  // The comparison block of a pipelined common part of `nCommon` bytes:
  // larger than `nBlock` for large files, up to `kConveyorCompareBlock`,
  // but small enough that the part spans at least twice the depth of
  // blocks, so that the pipeline is full and a break loses little.
  static uint32_t ConveyorCompareBlock(uint32_t nBlock, int64_t nCommon, int nDepth) {
    int64_t n = nDepth > 0 ? nCommon / (2 * int64_t{nDepth}) : 0;
    n -= n % kPieceSize;
    if (n > kConveyorCompareBlock) n = kConveyorCompareBlock;
    return n > nBlock ? static_cast<uint32_t>(n) : nBlock;
  }

  explicit QzFsFileOp(ICopyCallbacks* pCallbacks);
  // `DisconnectAll`; a failed commit is logged ("Commit ERR: ").
  ~QzFsFileOp();
  QzFsFileOp(const QzFsFileOp&) = delete;
  QzFsFileOp& operator=(const QzFsFileOp&) = delete;

  // Commits, resets and deletes `m_pSrcFs`, then `m_pDstFs` (those set),
  // soft stops ignored meanwhile. Both are released whatever happens; each
  // failed commit is logged at level 1 ("Commit ERR: " + text, or the
  // process log when there are no callbacks). Returns false with the first
  // failed commit's error, so that the caller learns of data not stored.
  bool DisconnectAll(TavTermErr& err, CStr& sErr);

  // From now on `CollectProgress` adds what `pFs` reports through its own
  // `CollectProgress`, less what it reported at this call.
  void StartFineGrainProgress(QzFileSys* pFs);
  void StopFineGrainProgress();
  // Ends fine-grained progress and sets `m_nFileBytes` (unless not counted)
  // to `nFileBytes` in one step, so that a reader never sees the moved
  // bytes counted twice or not at all.
  void StopFineGrainProgressAt(int64_t nFileBytes);
  // The bytes of the current file moved so far, fine-grained part
  // included; never less than `m_nFileBytes`. Any thread.
  void CollectProgress(int64_t& nTotal);
  // The path of the item being worked on (`m_sCurItem`), read under
  // `m_Lock`. Any thread.
  CStr GetCurItem();
  // Sets `m_sCurItem` under `m_Lock`.
  void SetCurItem(const CStr& sPath);

  // A stop request (soft, or hard with `bMustStop`) to the callbacks and to
  // the callbacks of both held file systems; a hard one also calls their
  // own `ForceStop`. Any thread.
  void ForceStop(bool bMustStop, const CStr& sReason);
  // Clears the stop requests of the same callbacks.
  void ResetStop(const CStr& sReason);

  // Logs label + ": ERR: " + sErr at level 2 and, for kinds 4 and 12, waits
  // on `backoff`. False when the wait gave up or was stopped (`err`, `sErr`
  // then hold why); other kinds return true at once.
  bool ReportRetryAndWait(const CStr& sLabel, QzExpBackoff& backoff, TavTermErr& err, CStr& sErr);

  // Adds to `nBytes` and `nCount` the sizes and the number of the items of
  // the tree `sFolder` (links counted, neither sized nor followed). False
  // at the first folder that cannot be listed; what was added stays.
  // `m_fnFolderItem`, when set, is called after each item is counted.
  bool MeasureFolder(QzFileSys* pFs, const CStr& sFolder, int64_t& nBytes, int64_t& nCount,
                     TavTermErr& err, CStr& sErr);

  // --- Block transfers (qz-fs-block-upload.cpp, qz-fs-block-download.cpp) ---

  // Brings `sNewPath` of `pDst` to the contents of `sSrcPath` of `pSrc`,
  // sending only the pieces that differ from the old copy `sOldPath` of
  // `pDst` (the same path when updating in place). `info` is the source's
  // record, filled when empty and corrected when the source shrinks.
  // REQUIRES: `pDst` answers the block verbs (property 27).
  bool UploadFileBlock(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst, const CStr& sNewPath,
                       const CStr& sOldPath, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // The mirror image: `pSrc` answers "DownloadFileBlock", the old copy
  // `sOldPath` (of `nOldSize` bytes) is on `pDst`.
  bool DownloadFileBlock(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                         const CStr& sNewPath, const CStr& sOldPath, int64_t nOldSize,
                         CFileInfo& info, TavTermErr& err, CStr& sErr);

  // --- Append copy (qz-fs-append-copy.cpp) ---------------------------------

  // Copies the whole file through the temporary file `AppendTempPath` beside
  // `sDstPath`, resuming one 256 KiB block before the end of what an
  // earlier attempt left there, then renames it to `sDstPath`.
  bool CopyFileAppend(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst, const CStr& sDstPath,
                      CFileInfo& info, TavTermErr& err, CStr& sErr);
  // The temporary name of an append copy of a source modified at `tMod`:
  // the destination without extension + "-" + tMod + "._qztmp" (a nonce in
  // place of most of the path when that would reach 250 characters).
  static CStr AppendTempPath(const CStr& sDstPath, uint32_t tMod);

  // --- Generic copies (qz-fs-generic-copy.cpp) -----------------------------

  // Copies one file by the best method the two file systems allow: local
  // copy, block upload or download against `sOldPath` or `sNewPath`, append
  // copy, or the streamed copy.
  bool CopyFileGeneric(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                       const CStr& sNewPath, const CStr& sOldPath, CFileInfo& info,
                       TavTermErr& err, CStr& sErr);
  // `CopyFileGeneric` in place, then the modification time where the copy
  // did not keep it.
  bool CopyFileWithTime(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                        const CStr& sDstPath, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // Copies to `sDstPath` through a temporary name beside it (`sTempPath`,
  // or the MD5 of the destination path with the temporary extension) and
  // renames it, when `bViaTemp` and the destination uses temporary names
  // (properties 115 and 55 false); else straight to `sDstPath`.
  bool CopyFileViaTemp(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                       const CStr& sDstPath, bool bViaTemp, CStr sTempPath, CFileInfo& info,
                       TavTermErr& err, CStr& sErr);
  // The streamed copy: one buffer, pipelined on either side when allowed.
  bool CopyFileSimple(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst, const CStr& sDstPath,
                      CFileInfo& info, TavTermErr& err, CStr& sErr);
  // Copies a folder tree item by item, adding copied bytes and items to the
  // counters. Failed items are logged and skipped; the walk then goes on
  // and returns false with the first failure (a folder that cannot be
  // listed ends it at once). `m_fnFolderItem`, when set, is called after
  // each item is counted and again after its bytes are added.
  bool CopyFolderGeneric(QzFileSys* pSrc, const CStr& sSrcFolder, QzFileSys* pDst,
                         const CStr& sDstFolder, int64_t& nBytes, int64_t& nCount,
                         TavTermErr& err, CStr& sErr);

  // --- Comparison (qz-fs-compare.cpp) ---------------------------------------

  // Compares the bodies of `sPath1` of `pFs1` and `sPath2` of `pFs2` byte by
  // byte (the two sizes are not consulted). True when the comparison could
  // be made: `bEqual` then tells the result; a difference sets `sErr` to
  // "differ at pos <n>" (zero-based), a file that is a prefix of the other
  // leaves it alone. Both downloads are closed on every way out.
  bool CompareFileBodies(QzFileSys* pFs1, QzFileSys* pFs2, const CStr& sPath1, const CStr& sPath2,
                         int64_t nSize1, int64_t nSize2, bool& bEqual, TavTermErr& err,
                         CStr& sErr);

  // --- Copies and moves inside one file system (qz-fs-move.cpp) -------------

  // Copies (or, with `bMove`, moves) `sSrc` to `sDst` of `pFs`: its own
  // rename or server-side copy when it has them, else through a local
  // temporary file. Same item: kind 6 "CopyMoveFileGeneric: Source and
  // Destination are the same" (a move that changes only the letter case
  // of the name on a case-insensitive file system is no same item).
  bool CopyMoveFileGeneric(QzFileSys* pFs, const CStr& sSrc, const CStr& sDst, bool bMove,
                           TavTermErr& err, CStr& sErr);
  // Moves one file, setting its modification time again where the move
  // may not keep it (property 34 false, 35 true).
  bool MoveFileWithTime(QzFileSys* pFs, const CStr& sSrc, const CStr& sDst, TavTermErr& err,
                        CStr& sErr);
  // Moves a folder tree. `nMode` < 0: the file system's own folder move
  // when it has one (property 32); 0: item by item; > 0: its own first.
  bool MoveFolderGeneric(QzFileSys* pFs, const CStr& sSrc, const CStr& sDst, int nMode,
                         TavTermErr& err, CStr& sErr);

  // --- Fields ---------------------------------------------------------------

  QzFileSys* m_pSrcFs = nullptr;      // source side; owned while set
  QzFileSys* m_pDstFs = nullptr;      // destination side; owned while set
  QzFolderCoords m_SrcCoords;         // source coordinates (for callers)
  QzFolderCoords m_DstCoords;         // destination coordinates (for callers)
  bool m_bNoByteCounting = false;     // transfers leave m_nFileBytes alone
  ICopyCallbacks* m_pCallbacks;       // log and stop; not owned; may be null
  CStr m_sCurItem;                    // path of the item being worked on; m_Lock
  // Called by the folder walks under `m_Lock` with the walk's counters
  // (bytes, items) after each change; empty: not called. Set it before
  // the walk starts, on the operation's thread.
  std::function<void(int64_t nBytes, int64_t nCount)> m_fnFolderItem;
  int64_t m_nFineBase = 0;            // m_pFineFs's counter at its start
  QzFileSys* m_pFineFs = nullptr;     // fine-grained progress source; not owned
  bool m_bNoConveyor = false;         // transfers do not pipeline
  QzAutoCriticalSection m_Lock;       // guards m_pFineFs, m_nFineBase, m_sCurItem
  int64_t m_nFileBytes = 0;           // bytes of the current file moved so far

  // The one judgement of a failed step (see the file comment): true when
  // the attempt may be retried. A stop of `pFailing`'s callbacks replaces
  // the error. With `pLockedSrc`, a locked file (kind 8) of that source is
  // retried once per call when its connection copies locked files.
  static bool MayRetry(QzFileSys* pFailing, TavTermErr& err, CStr& sErr,
                       QzFileSys* pLockedSrc = nullptr);

 private:
  // Calls `m_fnFolderItem` under `m_Lock` when it is set.
  void ReportFolderItem(int64_t nBytes, int64_t nCount);
  void SetFileBytes(int64_t n) {
    if (!m_bNoByteCounting) m_nFileBytes = n;
  }
  friend class QzFsBlockUploader;
  friend class QzFsBlockDownloader;
  friend class QzFsAppendCopier;
  friend class QzFsSimpleCopier;
};

// --- Free functions of the block transfers -------------------------------

// Appends to `sBody` the checksum lines ("%llX %X %s\n": offset, length,
// the `ReadBufCrcPosn` text) of [nOffset, nOffset + nLength) of handle 0 of
// `pFs`, piece by piece. A piece of 0 bytes sets `bEOF` and ends with true.
bool QzComputeCheckSumBlock(int64_t nOffset, int64_t nLength, QzFileSys* pFs, TAV::CStringT<char>& sBody,
                            bool& bEOF, TavTermErr& err, TAV::CStringT<char>& sErr);
// Builds the body of "UploadFileBlock-SendBlocks" from the answer of
// "UploadFileBlock-CompareCRC" for the block [nBlockStart, nBlockEnd):
// "=" lines copied, "!" lines followed by the piece read from handle 0 of
// `pSrc`. A line of length 0, or a piece the source no longer has, sets
// `bEOF`. Malformed lines: kind 6 "bad checksum received" or "block too
// long"; an unknown prefix or a piece outside the block: kind 9.
bool QzComputeUploadBlocksBody(const TAV::CStringT<char>& sAnswer, TAV::CStringT<char>& sBody,
                               QzFileSys* pSrc, int64_t nBlockStart, int64_t nBlockEnd,
                               int64_t& nCompared, int64_t& nEqual, bool& bEOF, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
// Applies one "DownloadFileBlock" answer for the block [nBlockStart,
// nBlockEnd) to `pDst` (handle 0 the old copy; handle 1 the new file unless
// `bSamePath`), advancing `nPosn` past each applied piece. A line of length
// 0 sets `bEOF`. Kind 9 for a malformed line, an unknown prefix, a "!" line
// announcing more than 32768 bytes or more than follow, and a piece outside
// the block.
bool QzApplyDownloadFileBlockResp(QzFileSys* pDst, const TAV::CStringT<char>& sAnswer,
                                  bool bSamePath, int64_t nBlockStart, int64_t nBlockEnd,
                                  int64_t& nPieces, int64_t& nEqualPieces, int64_t& nPosn,
                                  bool& bEOF, TavTermErr& err, TAV::CStringT<char>& sErr);
// Re-examines a source that ended before its recorded size: refreshes
// `info` with `GetInfo`. A changed size: logged, the record's modification
// time lowered by 3 seconds, `nSrcSize` and `nCutOff` set to it, true. An
// unchanged size: kind 12 with "<label>: file size did not change: <size>"
// and false, so that the attempt is retried. A failed `GetInfo`: its
// error prefixed with "<label>: Cannot get Src File Info after it became
// shorter: ", false.
bool QzCheckforSourceFileEOF(const TAV::CStringT<char>& sLabel, int64_t& nSrcSize, int64_t& nCutOff,
                             QzFileSys* pSrc, const TAV::CStringT<char>& sSrcPath, CFileInfo& info,
                             ICopyCallbacks* pCallbacks, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// A byte range for log lines: offset / 262144, ":", offset, "-", length
// (the first two with thousands commas): "3:786,432-262144".
TAV::CStringT<char> QzBlockCoordsInFile(int64_t nOffset, int64_t nLength);

// qz-async-task-copy.cpp: copying or moving a selection from a source
// folder into a destination folder. A move inside one file system uses
// the file system's own moves; anything else copies item by item
// (conflicts decided by the progress object) and, for a move, deletes the
// sources afterwards, folders deepest first.
#include "filesys/qz-async-task.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-protect.h"
#include "filesys/qz-fs-url.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-trace.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

CStr Prefixed(const char* pszPrefix, const CStr& sMsg) {
  CStr s(pszPrefix);
  s.Append(sMsg);
  return s;
}

// The destination path of an item below the destination subfolder. Names
// keep every character a Linux name can hold (only "/" separates).
CStr DestPath(const CStr& sDstDir, const CStr& sItemDst) {
  // The item path starts with a slash, as ExpandFileList builds it, so trailing slashes of the
  // folder go first. "/a/b/" with "/x.txt" gives "/a/b/x.txt"; a folder of "/" shrinks to nothing
  // and gives "/x.txt".
  CStr s = sDstDir;
  while (!s.IsEmpty() && s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  s.Append(sItemDst);
  return s;
}

// True when `sPath` is `sFolder` itself or lies inside it.
bool IsSameOrInside(const CStr& sPath, const CStr& sFolder) {
  if (sPath == sFolder) return true;
  CStr sPrefix = sFolder;
  // The closing slash keeps neighbours apart: with folder "/a/b" the prefix is "/a/b/", so
  // "/a/b/c" counts as inside while "/a/bc" does not.
  if (sPrefix.IsEmpty() || sPrefix[sPrefix.GetLength() - 1] != '/') sPrefix.AppendChar('/');
  return sPath.GetLength() > sPrefix.GetLength() && sPath.Left(sPrefix.GetLength()) == sPrefix;
}

bool SameOptions(const QzFolderOptionsFS& a, const QzFolderOptionsFS& b) {
  CStr sDiff;
  return QzCompare_FolderOptsFs(a, b, sDiff);
}

// Items that failed while the run went on (the user chose to): the run
// still fails at its end, with the last failure's message; the error list
// holds them all.
class ItemFailures {
 public:
  // Callers pass whether the error list grew during the step, because a listed failure still
  // returns true from the item methods. A later failure replaces an earlier one.
  void Note(bool bFailed, const TavTermErr& err, const CStr& sErr) {
    if (!bFailed) return;
    m_bAny = true;
    m_err = err;
    m_sErr = sErr;
  }
  bool Result(TavTermErr& err, CStr& sErr) const {
    if (!m_bAny) return true;
    err = m_err;
    sErr = m_sErr;
    return false;
  }

 private:
  bool m_bAny = false;
  TavTermErr m_err;
  CStr m_sErr;
};

// Items of the selection that could not be read while the list was made
// (gone since they were shown, unreadable) were added to the error list
// and left out: the run fails at its end with the last of them.
void NoteListingFailures(CAsyncTask& task, uint64_t nErrorsBefore, ItemFailures& failures) {
  QzCritSecLock hold(task.m_csErrList, "NoteListingFailures");
  if (task.m_errList.GetCount() == nErrorsBefore) return;
  const CFileErr& last = task.m_errList.GetTail();
  TavTermErr err;
  err = TavTErr_Failure;
  failures.Note(true, err,
                CStr().Format("%s: %s", last.m_sPath.GetRawString(), last.m_sMsg.GetRawString()));
}

}  // namespace

CCopyMoveTask::CCopyMoveTask(const QzFolderConnOptsFileList& src, const QzFolderCoords& dst,
                             const CStr& sDstDir)
    : m_fcol_Src(src), m_fc_Dst(dst), m_sDstDir(sDstDir) {}

// One item is named in full, several are given by their count. The text is built from members that
// ExecTask rewrites, so it can read differently once the run has prepared its paths.
CStr CCopyMoveTask::GetDescA() {
  const char* pszVerb = m_bMove ? "Moving" : "Copying";
  const CStr sSrc = QzConvertOfficalUrlToDisplayA(m_fcol_Src.m_fc.conn.m_sUrlA);
  CStr sDst = QzConvertOfficalUrlToDisplayA(m_fc_Dst.conn.m_sUrlA);
  sDst.Append(m_sDstDir);
  if (m_fcol_Src.items.GetCount() == 1) {
    CStr sItem = sSrc;
    sItem.Append(m_fcol_Src.items.GetHead());
    return CStr().Format("%s '%s' to '%s'", pszVerb, sItem.GetRawString(), sDst.GetRawString());
  }
  return CStr().Format("%s %d items from '%s' to '%s'", pszVerb,
                       static_cast<int>(m_fcol_Src.items.GetCount()), sSrc.GetRawString(),
                       sDst.GetRawString());
}

// Decides what happens when sDstPath is taken: 0 means go ahead, 1 means leave this item out, 2
// means end the run with err and sErr filled. sDstPath is also an output, since a rename answer
// changes it, so callers must go on with the changed path. nAnswer is shared by the whole run and
// holds an answer given for all items.
int CCopyMoveTask::ResolveConflict(QzFileSys* pDstFs, const CStr& sSrcUrl, const CFileInfo& src,
                                   CStr& sDstPath, bool bSkipExistingFolder, uint32_t& nAnswer,
                                   bool& bExisted, const char* pszWho, TavTermErr& err, CStr& sErr) {
  bExisted = false;
  for (;;) {
    CFileInfo dst;
    TavTermErr e;
    CStr sMsg;
    // Only a not-found answer shows that the path is free. Any other lookup error, such as refused
    // access, leaves it unknown whether something would be overwritten, so it ends the run.
    if (!pDstFs->GetInfo(sDstPath, dst, e, sMsg)) {
      if (e == TavTerr_NotFound) return 0;
      err = e;
      sErr = sMsg;
      return 2;
    }
    bExisted = true;
    uint32_t nAct = nAnswer;
    if (nAct == enQzFileActionAsk) {
      // Two real folders merge without a question; CopyOneItem asks for this, MoveOneItem does
      // not. The test sits inside the ask branch: once an answer for all is stored, folders go
      // through the switch below like files.
      if (bSkipExistingFolder && src.IsFolderNotLink() && dst.IsFolderNotLink()) {
        TavTraceA("%s: Overwrite: Skip: dst=%s\n", pszWho, sDstPath.GetRawString());
        return 1;  // merged: the folder's items follow one by one
      }
      if (m_pProgress == nullptr) {
        nAct = enQzFileActionSkip;
      } else {
        CStr sNewName;
        const uint32_t nGiven = m_pProgress->foItemAskOverwrite(sSrcUrl, src, pDstFs->GetUrl(sDstPath),
                                                                dst, sNewName);
        nAct = nGiven & 0xFFFF;
        // A rename is not kept for all, since one new name cannot serve several items.
        if ((nGiven & enQzFileActionForAll) != 0 && nAct != enQzFileActionRename) nAnswer = nAct;
        if (nAct == enQzFileActionRename) {
          if (sNewName.IsEmpty() || !QzIsSafeEntryName(sNewName)) {
            TAV_ASSERT_EX(false, 0, "rename answer without a usable name", 0);
          } else {
            const int nSlash = sDstPath.ReverseFind('/');
            sDstPath = (nSlash < 0 ? CStr() : sDstPath.Left(nSlash + 1)) + sNewName;
          }
          // The new path is looked up from the start, because it may be taken as well. After an
          // unusable name the path is unchanged and the same question comes again.
          continue;
        }
      }
    }
    switch (nAct) {
      case enQzFileActionAbort:
        Fail(err, sErr, TavTErr_UserStop, CStr("Aborted by user"));
        return 2;
      case enQzFileActionSkip:
        TavTraceA("%s: Overwrite: Skip: dst=%s\n", pszWho, sDstPath.GetRawString());
        return 1;
      case enQzFileActionTakeNewer:
        // Equal times count as not newer: a source at 100 replaces a destination at 99 but is
        // skipped against one at 100.
        if (src.tMod_s > dst.tMod_s) return 0;
        TavTraceA("%s: Overwrite: ModTime Skip: dst=%s\n", pszWho, sDstPath.GetRawString());
        return 1;
      case enQzFileActionOverwrite:
        return 0;
      default:
        TAV_ASSERT_EX(false, 0, "unknown conflict answer", 0);
        return 0;
    }
  }
}

// Moves one entry of the selection inside the single file system pFs. False ends the whole run.
// True covers success, a skipped item and also a failure the run may go on from; that last case
// shows as a new entry in m_errList, with err and sErr holding its details for ExecTask to note.
bool CCopyMoveTask::MoveOneItem(QzFileSys* pFs, const CStr& sDstDir, const CFileOpFileInfo& item,
                                uint32_t& nAnswer, TavTermErr& err, CStr& sErr) {
  if (m_pProgress != nullptr && m_pProgress->foShouldStop(err, sErr)) return false;
  const CStr& sSrc = item.m_sSrcPath;
  CStr sDst = DestPath(sDstDir, item.m_sDstPath);
  const CStr sSrcUrl = pFs->GetUrl(sSrc);
  bool bExisted = false;
  switch (ResolveConflict(pFs, sSrcUrl, item.m_info, sDst, false, nAnswer, bExisted, "MoveOneItem",
                          err, sErr)) {
    case 1: return true;
    case 2: return false;
  }
  BeginItem(enQzFileOpMoving, sSrc, item.m_info);
  sErr.Empty();
  bool bOk;
  TavTermErr e;
  CStr sMsg;
  // A link is rebuilt at the destination rather than moved. Each step runs only if the one before
  // it worked, and the source link goes last, so an earlier failure leaves it in place. Where
  // property 29 is off, a link to a file takes the file branch below.
  if (item.m_info.IsLink() && pFs->GetBool(QzFileSys::eFsProps(29))) {
    CStr sTarget;
    bool bDrill = false;
    bOk = pFs->GetLinkInfo(sSrc, sTarget, bDrill, e, sMsg);
    if (!bOk) {
      sMsg = Prefixed("Getting link target: ", sMsg);
    } else if (!(bOk = pFs->CreateLink(sDst, sTarget, e, sMsg))) {
      sMsg = Prefixed("Creating Dest Link: ", sMsg);
    } else if (!(bOk = pFs->DeleteLink(sSrc, e, sMsg))) {
      sMsg = Prefixed("Deleting Src Link: ", sMsg);
    }
    TavTraceA("MoveOneItem: Link: src=%s dst=%s rc=%d err=%s\n", sSrc.GetRawString(),
              sDst.GetRawString(), bOk, sMsg.GetRawString());
  } else if (item.m_info.IsFileOrLinkToFile()) {
    bOk = m_engine.CopyMoveFileGeneric(pFs, sSrc, sDst, m_bMove, e, sMsg);
    if (bOk && !pFs->GetBool(QzFileSys::eFsProps(34)) && pFs->GetBool(QzFileSys::eFsProps(35)) &&
        !pFs->SetFileModTime(sDst, item.m_info.tMod_s, item.m_info.tCre_s, e, sMsg)) {
      bOk = false;
      sMsg = Prefixed("Setting Dest mod time: ", sMsg);
    }
    TavTraceA("MoveOneItem: File: src=%s dst=%s rc=%d err=%s\n", sSrc.GetRawString(),
              sDst.GetRawString(), bOk, sMsg.GetRawString());
  } else {
    // The folder is handed over as one item: ExecTask lists the selection without recursion for
    // this kind of move, so the contents have no items of their own.
    bOk = m_engine.MoveFolderGeneric(pFs, sSrc, sDst, -1, e, sMsg);
    TavTraceA("MoveOneItem: MoveFolder: src=%s dst=%s rc=%d err=%s\n", sSrc.GetRawString(),
              sDst.GetRawString(), bOk, sMsg.GetRawString());
  }
  // A failed or stopped item adds none of its size to the done bytes.
  FinishItem(bOk);
  if (bOk) {
    // Both paths belong to one file system, so all three entries go to the source log. Order
    // matters to a reader who replays them: moving "/a" to "/b" gives delete "/b", delete "/a",
    // create "/b", and the new "/b" must come after the removal of an old one.
    AddSourceLogDelete(sDst);
    AddSourceLogDelete(sSrc);
    AddSourceLogCreate(pFs, sDst, item.m_info);
    return true;
  }
  err = e;
  sErr = sMsg;
  if (err == TavTErr_UserStop) return false;
  {
    // The lock covers just the list: it is released at the end of this block, before the question
    // below, which can wait for an answer.
    QzCritSecLock hold(m_csErrList, "CCopyMoveTask::MoveOneItem");
    m_errList.AddTail(CFileErr(sSrcUrl, sMsg, 2));
  }
  if (m_pProgress != nullptr && m_pProgress->foItemAskContinue(sDst, sMsg) == 1) {
    err = TavTErr_UserStop;
    return false;
  }
  return true;
}

// Copies one item between two open connections and, for a move, removes a source file or link at
// once. A source folder cannot go yet, because its contents are later items, so it is put on
// foldersToDelete for ExecTask. The results true and false mean the same as in MoveOneItem.
bool CCopyMoveTask::CopyOneItem(QzFileSys* pSrc, QzFileSys* pDst, const CStr& sDstDir,
                                const CFileOpFileInfo& item, uint32_t& nAnswer,
                                TAV::CTavList<CStr>& foldersToDelete, TavTermErr& err, CStr& sErr) {
  if (m_pProgress != nullptr && m_pProgress->foShouldStop(err, sErr)) return false;
  const CStr& sSrc = item.m_sSrcPath;
  CStr sDst = DestPath(sDstDir, item.m_sDstPath);
  const CStr sSrcUrl = pSrc->GetUrl(sSrc);
  bool bExisted = false;
  switch (ResolveConflict(pDst, sSrcUrl, item.m_info, sDst, true, nAnswer, bExisted, "CopyOneItem",
                          err, sErr)) {
    case 1:
      // A folder merged into an existing one has its items moved one by
      // one; a move removes it afterwards once nothing is left in it.
      if (m_bMove && bExisted && item.m_info.IsFolderNotLink()) foldersToDelete.AddTail(sSrc);
      return true;
    case 2: return false;
  }
  BeginItem(enQzFileOpCopying, sSrc, item.m_info);
  sErr.Empty();
  bool bOk = false;
  bool bHandled = false;  // something was done that the logs may record
  TavTermErr e;
  CStr sMsg;
  const bool bDstLinks = pDst->GetBool(QzFileSys::eFsProps(29));
  // A link to a file can still travel as the file's contents when the destination takes no links.
  // A link to a folder or a dangling one has no such substitute and fails below.
  const bool bAsFile =
      item.m_info.IsLink() && !bDstLinks && item.m_info.IsFileOrLinkToFile();
  if (item.m_info.IsLink() && !bAsFile) {
    if (!pSrc->GetBool(QzFileSys::eFsProps(29))) {
      TAV_ASSERT_EX(false, 0, "link from a file system without links", 0);
      e = TavTErr_Failure;
      sMsg = Prefixed("Source file system does not support Links but we got one: ", sSrcUrl);
    } else if (!bDstLinks) {
      e = TavTErr_Failure;
      sMsg = Prefixed("Do not Copy Folder Link to file system that cannot accept it: ", sSrcUrl);
    } else {
      CStr sTarget;
      bool bDrill = false;
      bOk = true;
      if (bExisted && !(bOk = pDst->DeleteLink(sDst, e, sMsg))) {
        sMsg = Prefixed("Deleting destination link: ", sMsg);
      } else if (!(bOk = pSrc->GetLinkInfo(sSrc, sTarget, bDrill, e, sMsg))) {
        sMsg = Prefixed("Getting link target: ", sMsg);
      } else if (!(bOk = pDst->CreateLink(sDst, sTarget, e, sMsg))) {
        sMsg = Prefixed("Creating dest link: ", sMsg);
      } else {
        // From this point the destination has changed, so it is logged even if removing the source
        // link then fails. Such a failure leaves both links and marks the item as failed.
        bHandled = true;
        if (m_bMove) {
          bOk = pSrc->DeleteLink(sSrc, e, sMsg);
          if (!bOk) sMsg = Prefixed("Deleting Source Link: ", sMsg);
          TavTraceA("CopyOneItem: Delayed Delete Link: src=%s rc=%d err=%s\n", sSrc.GetRawString(),
                    bOk, sMsg.GetRawString());
        }
      }
      TavTraceA("CopyOneItem: Link: src=%s dst=%s rc=%d err=%s\n", sSrc.GetRawString(),
                sDst.GetRawString(), bOk, sMsg.GetRawString());
    }
  } else if (item.m_info.IsFileOrLinkToFile()) {
    CFileInfo info = item.m_info;
    bOk = m_engine.CopyFileWithTime(pSrc, sSrc, pDst, sDst, info, e, sMsg);
    if (bOk) {
      bHandled = true;
      if (m_bMove) {
        TavTermErr e2;
        CStr sMsg2;
        // The source file goes only after a successful copy. If it cannot be deleted, the item
        // fails with both files present: the destination is logged, the source deletion is not.
        if (pSrc->DeleteFile(sSrc, e2, sMsg2)) {
          TavTraceA("CopyOneItem: Deleted File: src=%s\n", sSrc.GetRawString());
        } else {
          bOk = false;
          e = e2;
          sMsg.Format("Deleting Source File: %s: %s", sSrc.GetRawString(), sMsg2.GetRawString());
        }
      }
    }
    TavTraceA("CopyOneItem: File: src=%s dst=%s rc=%d err=%s\n", sSrc.GetRawString(),
              sDst.GetRawString(), bOk, sMsg.GetRawString());
  } else if (item.m_info.IsFolderNotLink()) {
    bOk = true;
    if (!bExisted) {
      bOk = pDst->MakeFolder(sDst, e, sMsg);
      // The lookup found nothing, yet the path exists by now. This counts as success, so the
      // message is cleared and the contents follow as usual.
      if (!bOk && e == TavTErr_AlreadyExists) {
        bOk = true;
        sMsg.Empty();
      }
      TavTraceA("CopyOneItem: Folder: src=%s dst=%s rc=%d err=%s\n", sSrc.GetRawString(),
                sDst.GetRawString(), bOk, sMsg.GetRawString());
    }
    if (bOk) {
      bHandled = true;
      if (m_bMove) {
        foldersToDelete.AddTail(sSrc);
        TavTraceA("CopyOneItem: Schedule DeleteFolder: src=%s\n", sSrc.GetRawString());
      }
    }
  } else {
    TAV_ASSERT_EX(false, 0, "unknown type of item", 0);
    e = TavTErr_Failure;
    sMsg = Prefixed("Unknown type of item at ", sSrcUrl);
  }
  // A failed or stopped item adds none of its size to the done bytes.
  FinishItem(bOk);
  // The logs say what happened: the destination item when it was made,
  // the source when a move removed it.
  if (bHandled) {
    // Folders are left out because they still exist at this point; ExecTask logs each one when it
    // has really been deleted.
    if (m_bMove && bOk && !item.m_info.IsFolderNotLink()) AddSourceLogDelete(sSrc);
    AddDestLogDelete(pDst, sDst);
    AddDestLogCreate(pDst, sDst, item.m_info);
  }
  if (bOk) return true;
  err = e;
  sErr = sMsg;
  if (err == TavTErr_UserStop) return false;
  if (m_pProgress != nullptr && m_pProgress->cbShouldStop(err, sErr)) return false;
  {
    QzCritSecLock hold(m_csErrList, "CCopyMoveTask::CopyOneItem");
    m_errList.AddTail(CFileErr(sSrcUrl, sMsg, 2));
  }
  if (m_pProgress != nullptr && m_pProgress->foItemAskContinue(sDst, sMsg) == 1) {
    err = TavTErr_UserStop;
    return false;
  }
  return true;
}

// Runs in one or two passes: prepare the paths, connect, list the items, check them, then transfer
// them one by one. An item failure that the user lets pass does not end the run, but still makes
// the result false at the end. The members holding the paths are rewritten on the way, so a second
// call would start from changed values.
bool CCopyMoveTask::ExecTask(TavTermErr& err, CStr& sErr) {
  if (m_fcol_Src.items.IsEmpty()) {
    return Fail(err, sErr, TavTErr_Failure, CStr("No Source Files Specified"));
  }
  TavTraceA("===CCopyMoveTask::ExecTask: m_fcol_Src=[[%s]] m_fc_Dst.Url=%s m_sDstDir=%s\n",
            m_fcol_Src.StrA().GetRawString(), m_fc_Dst.conn.m_sUrlA.GetRawString(),
            m_sDstDir.GetRawString());
  const bool bSameFs =
      QzCompareConns(QzAccountServerOfConn(m_fcol_Src.m_fc.conn), QzAccountServerOfConn(m_fc_Dst.conn),
                     true) &&
      SameOptions(m_fcol_Src.m_fc.opts, m_fc_Dst.opts);
  bool bMoveInside = m_bMove && bSameFs;
  // With encryption on either side the URLs and paths are used exactly as given, and the block
  // that shifts folders between them is skipped.
  const bool bEncrypted = m_fcol_Src.m_fc.opts.bEncryptBodies || m_fcol_Src.m_fc.opts.bEncryptPaths ||
                          m_fc_Dst.opts.bEncryptBodies || m_fc_Dst.opts.bEncryptPaths;
  // Preparation must run once: a second pass would add the destination folder to paths that
  // already hold it. The paths it leaves behind serve the copying pass too.
  bool bPrepared = false;

  for (;;) {  // at most twice: a move inside one file system may fall back to copying
    if (!bEncrypted && !bPrepared) {
      bPrepared = true;
      const CStr sCommon = QzGetCommonParentFolder(m_fcol_Src.items);
      if (bMoveInside) {
        // The destination folder is the destination URL's folder with the
        // subfolder below it (a caller may give either); the move works
        // on paths of the one server from here on.
        const CStr sDstUrlDir = QzGetDirOfUrl(m_fc_Dst.conn.m_sUrlA);
        if (!sDstUrlDir.IsEmpty() && sDstUrlDir != "/") {
          CStr sDst = sDstUrlDir;
          while (!sDst.IsEmpty() && sDst[sDst.GetLength() - 1] == '/') sDst = sDst.Left(sDst.GetLength() - 1);
          sDst.Append(m_sDstDir);
          m_sDstDir = sDst;
        }
        const CStr sSrcDir = QzGetDirOfUrl(m_fcol_Src.m_fc.conn.m_sUrlA);
        TAV::CTavList<CStr> two(10);
        CStr sFirst = sSrcDir;
        sFirst.Append(sCommon);
        two.AddTail(sFirst);
        two.AddTail(m_sDstDir);
        const CStr sRoot = QzGetCommonParentFolder(two);
        // The items are rewritten in place, through the reference that GetNext returns. With a
        // source URL folder "/srv", the item "/in/a.txt" is first made "/srv/in/a.txt"; taking off
        // a root of "/srv" leaves "/in/a.txt".
        for (__POSITION* pos = m_fcol_Src.items.GetHeadPosition(); pos != nullptr;) {
          CStr& sItem = m_fcol_Src.items.GetNext(pos);
          CStr sFull = sSrcDir;
          sFull.Append(sItem);
          RemoveCommonPrefix1(sFull, sRoot);
          sItem = sFull;
        }
        CStr sUrl = QzGetPrefixServerOfUrl(m_fcol_Src.m_fc.conn.m_sUrlA);
        sUrl.Append(sRoot);
        m_fcol_Src.m_fc.conn.m_sUrlA = sUrl;
        // The root now sits in the URL, so it has to leave the destination folder as well, or it
        // would count twice. The assignment below then gives both ends the same connection data.
        RemoveCommonPrefix1(m_sDstDir, sRoot);
        m_fc_Dst = m_fcol_Src.m_fc;
        QzFileSys* pInfo = FileSysLib::GetFsInfoByUrl(m_fcol_Src.m_fc.conn.m_sUrlA);
        TavTraceA("CCopyMoveTask: MOVE: bCanMoveFolder=%d m_sDstDir=%s m_fcol_Src=(%s)\n",
                  pInfo != nullptr && pInfo->GetBool(QzFileSys::eFsProps(32)) ? 1 : 0,
                  m_sDstDir.GetRawString(), m_fcol_Src.StrA().GetRawString());
      } else {
        // The subfolder moves from m_sDstDir into the URL and the member is emptied; keeping it in
        // both would name the folder twice. NormalizeSelList then does the same for the parent
        // folder shared by the sources.
        CStr sUrl = m_fc_Dst.conn.m_sUrlA;
        if (!m_sDstDir.IsEmpty()) {
          while (!sUrl.IsEmpty() && sUrl[sUrl.GetLength() - 1] == '/') sUrl = sUrl.Left(sUrl.GetLength() - 1);
          sUrl.Append(m_sDstDir);
        }
        m_fc_Dst.conn.m_sUrlA = sUrl;
        m_sDstDir.Empty();
        NormalizeSelList(sCommon, m_fcol_Src.m_fc.conn, m_fcol_Src.items, err, sErr);
        TavTraceA("CCopyMoveTask: COPY: m_bMove=%d m_fcol_Src=(%s)\n", m_bMove,
                  m_fcol_Src.StrA().GetRawString());
        TavTraceA("CCopyMoveTask: m_fc_Dst.Url=%s m_sDstDir=%s\n", m_fc_Dst.conn.m_sUrlA.GetRawString(),
                  m_sDstDir.GetRawString());
      }
    }

    SetStartTime();
    if (!TaskConnectFs(m_pOwnedFs, m_fcol_Src.m_fc, m_pProgress, err, sErr)) {
      TavTraceA("CCopyMoveTask: Src TaskConnectFs err=%s\n", sErr.GetRawString());
      return false;
    }
    QzFileSys* pSrc = m_pOwnedFs;
    m_pSrcLog->m_coords = m_fcol_Src.m_fc;
    if (m_pProgress != nullptr) m_pProgress->StartScan(pSrc->GetUrl(CStr()));

    if (bMoveInside) {
      TAV::CTavList<CFileOpFileInfo> items(10);
      ItemFailures failures;
      const uint64_t nListErrorsBefore = m_errList.GetCount();
      // No recursion here: a selected folder stays one item. As no destination file system is
      // passed in, no unique names are made.
      if (!ExpandFileList(pSrc, nullptr, m_fcol_Src.items, false, false, false, items, m_pProgress,
                          err, sErr)) {
        TavTraceA("CCopyMoveTask: ExpandFileList err=%s\n", sErr.GetRawString());
        return false;
      }
      NoteListingFailures(*this, nListErrorsBefore, failures);
      bool bFallBack = false;
      for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr && !bFallBack;) {
        const CFileOpFileInfo& item = items.GetNext(pos);
        const CStr sDst = DestPath(m_sDstDir, item.m_sDstPath);
        // A move into the item itself or below it cannot be done: refused
        // before anything changes.
        if (item.m_info.IsFolderNotLink() && IsSameOrInside(sDst, item.m_sSrcPath)) {
          return Fail(err, sErr, TavTErr_Failure,
                      CStr().Format("Cannot move '%s' into itself", item.m_sSrcPath.GetRawString()));
        }
        CFileInfo dst;
        TavTermErr e;
        CStr sMsg;
        // One taken destination sends the whole selection to the copying pass, which can merge
        // folders. A lookup that fails for any reason lets the item pass here; MoveOneItem looks
        // again and stops on errors other than not-found.
        if (pSrc->GetInfo(sDst, dst, e, sMsg)) {
          TavTraceA("ExpandFileList: path=%s: MoveNoDrill but Dest is present at %s, so change to "
                    "Drill\n",
                    item.m_sSrcPath.GetRawString(), sDst.GetRawString());
          bFallBack = true;
        }
      }
      if (bFallBack) {
        pSrc->InitFS(false);
        // The connection is given up so that the next pass can open its own. bPrepared stays as it
        // is, so the paths are not shifted again.
        m_pOwnedFs.Free();
        bMoveInside = false;
        continue;
      }
      if (m_pProgress != nullptr) {
        // The base StartLongFileOper takes this same lock, so the call under it relies on a lock
        // that its holder may enter again. The copying branch calls it after release.
        QzCritSecLock hold(m_pProgress->m_csProgress, "CCopyMoveTask::ExecTask");
        m_pProgress->m_op = enQzFileOpMoving;
        m_pProgress->StartLongFileOper(items);
        m_pProgress->m_sSrcText = pSrc->GetUrl(CStr());
        m_pProgress->m_sDstText = pSrc->GetUrl(m_sDstDir);
      }
      uint32_t nAnswer = enQzFileActionAsk;
      for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
        const uint64_t nErrorsBefore = m_errList.GetCount();
        if (!MoveOneItem(pSrc, m_sDstDir, items.GetNext(pos), nAnswer, err, sErr)) {
          TavTraceA("CCopyMoveTask: MoveOneItem err=%s\n", sErr.GetRawString());
          return false;
        }
        failures.Note(m_errList.GetCount() != nErrorsBefore, err, sErr);
      }
      SetFinishTime();
      pSrc->InitFS(false);
      return failures.Result(err, sErr);
    }

    // Copy, or move between file systems.
    TAV::CTavAutoPtr<QzFileSys> pDstOwned;
    if (!TaskConnectFs(pDstOwned, m_fc_Dst, m_pProgress, err, sErr)) {
      TavTraceA("CCopyMoveTask: Dst TaskConnectFs err=%s\n", sErr.GetRawString());
      return false;
    }
    QzFileSys* pDst = pDstOwned;
    if (m_pProgress != nullptr) m_pProgress->StartScan(pSrc->GetUrl(CStr()));
    m_pDstLog->m_coords = m_fc_Dst;
    if (m_pProgress != nullptr) {
      QzCritSecLock hold(m_pProgress->m_csProgress, "CCopyMoveTask::ExecTask");
      m_pProgress->m_sSrcText = pSrc->GetUrl(CStr());
      m_pProgress->m_sDstText = pDst->GetUrl(m_sDstDir);
    }
    TAV::CTavList<CFileOpFileInfo> items(10);
    ItemFailures failures;
    const uint64_t nListErrorsBefore = m_errList.GetCount();
    // Recursion is on, and each folder comes ahead of its contents so that it exists before they
    // are copied. Unique names are asked for only when copying within one file system; a move
    // keeps its names.
    if (!ExpandFileList(pSrc, pDst, m_fcol_Src.items, true, false, !m_bMove && bSameFs, items,
                        m_pProgress, err, sErr)) {
      TavTraceA("CCopyMoveTask: ExpandFileList err=%s\n", sErr.GetRawString());
      return false;
    }
    NoteListingFailures(*this, nListErrorsBefore, failures);
    // A move of a folder into itself would delete what it copied: refused
    // before anything changes.
    if (m_bMove && bSameFs) {
      for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
        const CFileOpFileInfo& item = items.GetNext(pos);
        // Full URLs are compared, not paths, because the two connections can have different roots:
        // "/a.txt" on one side and "/a.txt" on the other may be two files.
        if (pSrc->GetUrl(item.m_sSrcPath) == pDst->GetUrl(DestPath(m_sDstDir, item.m_sDstPath))) {
          return Fail(err, sErr, TavTErr_Failure,
                      CStr().Format("Cannot move '%s' onto itself", item.m_sSrcPath.GetRawString()));
        }
      }
    }
    if (m_pProgress != nullptr) {
      {
        QzCritSecLock hold(m_pProgress->m_csProgress, "CCopyMoveTask::ExecTask");
        m_pProgress->m_op = enQzFileOpCopying;
      }
      m_pProgress->StartLongFileOper(items);
    }
    uint32_t nAnswer = enQzFileActionAsk;
    // Filled parents first, as the items come, and emptied from the tail: "/a", "/a/b" is deleted
    // as "/a/b", then "/a". The other order would find "/a" still holding "/a/b" and keep it.
    TAV::CTavList<CStr> foldersToDelete(10);
    for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
      const uint64_t nErrorsBefore = m_errList.GetCount();
      if (!CopyOneItem(pSrc, pDst, m_sDstDir, items.GetNext(pos), nAnswer, foldersToDelete, err,
                       sErr)) {
        TavTraceA("CCopyMoveTask: CopyOneItem err=%s\n", sErr.GetRawString());
        return false;
      }
      failures.Note(m_errList.GetCount() != nErrorsBefore, err, sErr);
    }
    pDst->InitFS(false);

    // Source folders of a move, deepest first; any failed deletion fails
    // the run.
    bool bDeleteFailed = false;
    TavTermErr delErr;
    CStr sDelErr;
    while (!foldersToDelete.IsEmpty()) {
      const CStr sFolder = foldersToDelete.RemoveTail();
      TavTermErr e;
      CStr sMsg;
      // Only an emptied folder goes: what is still inside was skipped or
      // failed (and is reported), and must never be deleted with it.
      TAV::CTavList<CFileInfo> left(10);
      if (pSrc->ListDir(sFolder, false, left, e, sMsg) && !left.IsEmpty()) {
        TavTraceA("CCopyMoveTask: Kept Folder: src=%s (%d items left)\n", sFolder.GetRawString(),
                  static_cast<int>(left.GetCount()));
        continue;
      }
      if (pSrc->DeleteFolder(sFolder, e, sMsg)) {
        TavTraceA("CCopyMoveTask: Deleted Folder: src=%s\n", sFolder.GetRawString());
        AddSourceLogDelete(sFolder);
        continue;
      }
      // The loop goes on after a failure, so the other folders get their turn. Each failure is
      // listed, and the last one becomes the result.
      bDeleteFailed = true;
      delErr = e;
      sDelErr.Format("Deleting Source Folder: %s: %s", sFolder.GetRawString(), sMsg.GetRawString());
      AddError(pSrc->GetUrl(sFolder), sDelErr);
    }
    SetFinishTime();
    pSrc->InitFS(false);
    // A failed deletion outranks item failures noted earlier: its message is the one returned.
    if (bDeleteFailed) {
      err = delErr;
      sErr = sDelErr;
      return false;
    }
    if (!pDst->Commit(err, sErr)) return false;
    pDst->InitFS(false);
    return failures.Result(err, sErr);
  }
}

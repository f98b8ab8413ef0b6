// home-file-sys-ops.cpp: the path operations of `HomeFileSys`: the
// forwarding family (one path), the two-path operations and monitoring.
//
// Every operation translates its path, which selects the target, applies
// the read-only rule when it changes stored data, and hands the operation
// with the translated path to the target. Two-path operations translate
// each path to its own target and go ahead only when both lie in the same
// target file system: the translated source path means nothing to another
// target, and a move "within" the wrong target would move an unrelated
// file. The read-only rule is checked for the source's target too, so a
// read-only target cannot lose files by being the source of a move.
#include "backends/local/home-file-sys.h"

using CStr = TAV::CStringT<char>;

namespace {

// For general failures only; refusals by the read-only rule carry TavTErr_AccessDenied instead, so
// callers can tell the two apart.
bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

}  // namespace

// Shared path of the one-path operations; fn makes the actual call with the selected target and
// the translated path, and fills err and sErr itself. Checks sets the read-only rule: N skips it,
// RN applies it before the test for a missing target, NR after it. RN and NR refuse the same calls
// and differ only in the error reported when both reasons apply.
template <typename Fn>
bool HomeFileSys::Forward(const CStr& sPath, Checks checks, const char* pszNoTarget,
                          TavTermErr& err, CStr& sErr, Fn&& fn) {
  CStr sTargetPath;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  if (checks == Checks::RN && !CheckWriteOper(err, sErr)) return false;
  // The mapping has succeeded by now, so a null target means the top of the namespace, where there
  // is no item to operate on.
  if (CurTargetFs == nullptr) return Fail(err, sErr, pszNoTarget);
  if (checks == Checks::NR && !CheckWriteOper(err, sErr)) return false;
  // fn has finished before ShowCallerPaths is entered, so sErr already holds the target's message
  // by then.
  return ShowCallerPaths(fn(CurTargetFs, sTargetPath), sErr);
}

// Shared path of moves and copies inside one target. Both paths are mapped one after the other,
// and fn runs only if neither target is read-only and both are the same file system object.
template <typename Fn>
bool HomeFileSys::ForwardTwo(const CStr& sFrom, const CStr& sTo, const char* pszOp, TavTermErr& err,
                             CStr& sErr, Fn&& fn) {
  CStr sFromTarget, sToTarget;
  if (!GetTargetPath(sFrom, false, sFromTarget, err, sErr)) return false;
  // Saved now because the next mapping overwrites CurTargetFs and CurTarget. Without these two
  // copies only the destination would be known afterwards.
  QzFileSys* const pFromFs = CurTargetFs;
  const bool bFromReadOnly = CurTarget.ReadOnly == 1;
  if (!GetTargetPath(sTo, false, sToTarget, err, sErr)) return false;
  // The rule for the destination's target, then for the source's (the top
  // of the namespace, which has no target, is refused below).
  if (!CheckWriteOper(err, sErr)) return false;
  // The null test matters because mapping the top leaves CurTarget as an earlier path set it, so
  // the saved flag would then describe an unrelated target. A move from a read-only target into
  // another one is reported as access denied, not as different home folders, since this test comes
  // first.
  if (pFromFs != nullptr && bFromReadOnly) {
    err = TavTErr_AccessDenied;
    sErr = "Read-only mode: write operations are not allowed";
    return false;
  }
  // Covers a destination at the top. A source at the top with a real destination passes this test
  // and is refused by the comparison below, because pFromFs is null there.
  if (CurTargetFs == nullptr) {
    CStr sText;
    sText.Format("%s: Home FS is not connected", pszOp);
    err = TavTErr_Failure;
    sErr = sText;
    return false;
  }
  // Comparing pointers is enough: the mapping keeps one file system object per target folder name
  // and reuses it, so "/A/x" and "/A/y" give the same pointer while "/A/x" and "/B/x" do not.
  if (pFromFs != CurTargetFs) {
    err = TavTErr_Failure;
    sErr.Format("%s: source and destination are in different home folders", pszOp);
    return false;
  }
  return ShowCallerPaths(fn(CurTargetFs, sFromTarget, sToTarget), sErr);
}

// --- One path ---------------------------------------------------------------

bool HomeFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                   int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  // Free space is a property of the selected target, so the path decides whose figures are
  // returned. The top spans several targets and has no single answer, hence its own message.
  return Forward(sPath, Checks::N, "top of Home FS does not have GetFreeDiskSpace", err, sErr,
                 [&](QzFileSys* p, const CStr& s) {
                   return p->GetFreeDiskSpace(s, nFree, nTotal, nAvail, err, sErr);
                 });
}

bool HomeFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  // The read-only rule comes first, so a read-only target is not asked to delete anything.
  return Forward(sPath, Checks::RN, "DeleteFile: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) { return p->DeleteFile(s, err, sErr); });
}

bool HomeFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  // The folder need not exist yet: the mapping works on the text of the path and does not look the
  // item up, so a path about to be created can be translated too.
  return Forward(sPath, Checks::RN, "MakeFolder: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) { return p->MakeFolder(s, err, sErr); });
}

bool HomeFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return Forward(sPath, Checks::RN, "DeleteFolder: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) { return p->DeleteFolder(s, err, sErr); });
}

bool HomeFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                              CStr& sErr) {
  // Reading a link changes nothing, so no write check applies. sTarget and bDrillDown are filled
  // by the target and returned as it gave them.
  return Forward(sPath, Checks::N, "GetLinkInfo: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) {
                   return p->GetLinkInfo(s, sTarget, bDrillDown, err, sErr);
                 });
}

bool HomeFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                    CStr& sErr) {
  return Forward(
      sPath, Checks::N, "GetLinkTargetInfo: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->GetLinkTargetInfo(s, info, err, sErr); });
}

bool HomeFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                             CStr& sErr) {
  // Only the place of the new link is translated. sTarget is handed on exactly as the caller wrote
  // it, and the read-only rule applies to the target that will hold the link.
  return Forward(sLinkPath, Checks::RN, "CreateLink: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) { return p->CreateLink(s, sTarget, err, sErr); });
}

bool HomeFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return Forward(sPath, Checks::RN, "DeleteLink: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) { return p->DeleteLink(s, err, sErr); });
}

bool HomeFileSys::GetShadowCopy(const CStr& sPath, CStr& sCopyPath, TavTermErr& err, CStr& sErr) {
  return Forward(sPath, Checks::N, "", err, sErr, [&](QzFileSys* p, const CStr& s) {
    return p->GetShadowCopy(s, sCopyPath, err, sErr);
  });
}

bool HomeFileSys::GetFileCheckSum(const CStr& sPath, int nKind, CStr& sCheckSum, CFileInfo& info,
                                  TavTermErr& err, CStr& sErr) {
  // Only reads, so it also works in a read-only target. The target fills both results, the
  // checksum and the file record, in one call.
  return Forward(sPath, Checks::N, "GetFileCheckSum: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) {
                   return p->GetFileCheckSum(s, nKind, sCheckSum, info, err, sErr);
                 });
}

bool HomeFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  // NR puts the missing target first: at the top of the namespace the caller is told that nothing
  // is connected, even if the target used before was read-only.
  return Forward(
      sPath, Checks::NR, "SetAttributes: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->SetAttributes(s, dwAttrs, err, sErr); });
}

bool HomeFileSys::GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                                 CStr& sErr) {
  return Forward(
      sPath, Checks::N, "GetFileModTime: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->GetFileModTime(s, tMod, tCre, err, sErr); });
}

bool HomeFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                 CStr& sErr) {
  // Changing times alters stored data although no content is written, so the write check applies
  // here and not in GetFileModTime.
  return Forward(
      sPath, Checks::NR, "SetFileModTime: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->SetFileModTime(s, tMod, tCre, err, sErr); });
}

bool HomeFileSys::GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre,
                                   TavTermErr& err, CStr& sErr) {
  return Forward(
      sPath, Checks::N, "GetFolderModTime: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->GetFolderModTime(s, tMod, tCre, err, sErr); });
}

bool HomeFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                   CStr& sErr) {
  // Folders have their own operation in the target, so the caller must already know which kind of
  // item the path names; no check or fallback happens here.
  return Forward(
      sPath, Checks::NR, "SetFolderModTime: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->SetFolderModTime(s, tMod, tCre, err, sErr); });
}

bool HomeFileSys::GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) {
  return Forward(
      sPath, Checks::N, "GetFileOwner: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->GetFileOwner(s, sOwner, err, sErr); });
}

bool HomeFileSys::SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) {
  // The owner text goes to the target unchanged; only the path is translated.
  return Forward(
      sPath, Checks::NR, "SetFileOwner: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->SetFileOwner(s, sOwner, err, sErr); });
}

bool HomeFileSys::GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  return Forward(sPath, Checks::N, "GetFileACL: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) { return p->GetFileACL(s, sAcl, err, sErr); });
}

bool HomeFileSys::SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) {
  // Access lists count as stored data, so setting one is refused in a read-only target while
  // GetFileACL still works there.
  return Forward(sPath, Checks::NR, "SetFileACL: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) { return p->SetFileACL(s, sAcl, err, sErr); });
}

bool HomeFileSys::GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr) {
  return Forward(
      sPath, Checks::N, "GetFileOwnerACL: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->GetFileOwnerACL(s, sOwnerAcl, err, sErr); });
}

bool HomeFileSys::SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                                  CStr& sErr) {
  // Owner and access list go to the target in one call, so a refusal by the read-only rule leaves
  // both unchanged.
  return Forward(
      sPath, Checks::NR, "SetFileOwnerACL: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->SetFileOwnerACL(s, sOwnerAcl, err, sErr); });
}

bool HomeFileSys::GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  return Forward(
      sPath, Checks::N, "GetExtendedAttrs: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->GetExtendedAttrs(s, attrs, err, sErr); });
}

bool HomeFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  // Uses RN where the other Set operations in this group use NR, so here the read-only error takes
  // precedence over the one for a missing target.
  return Forward(
      sPath, Checks::RN, "SetExtendedAttrs: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->SetExtendedAttrs(s, attrs, err, sErr); });
}

bool HomeFileSys::SetFileLengthByName(const CStr& sPath, const uint64_t& nLength,
                                      const uint32_t& nValue, TavTermErr& err, CStr& sErr) {
  // Works by path and leaves no record in m_BlockIo, so unlike SetFileLength it needs no earlier
  // OpenFile.
  return Forward(sPath, Checks::NR, "SetFileLengthByName: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) {
                   return p->SetFileLengthByName(s, nLength, nValue, err, sErr);
                 });
}

bool HomeFileSys::PostCopyFolderOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                           TavTermErr& err, CStr& sErr) {
  // Counted as a write whatever nFlags holds, so the call is refused in a read-only target before
  // the flags reach it.
  return Forward(sPath, Checks::NR, "PostCopyFolderOperations: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) {
                   return p->PostCopyFolderOperations(s, nFlags, sOut, err, sErr);
                 });
}

bool HomeFileSys::PostCopyFileOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                         TavTermErr& err, CStr& sErr) {
  // Follows the same rule as the folder variant; sOut is written only by the target, so it keeps
  // the caller's value when the call is refused here.
  return Forward(sPath, Checks::NR, "PostCopyFileOperations: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) {
                   return p->PostCopyFileOperations(s, nFlags, sOut, err, sErr);
                 });
}

// --- Two paths ----------------------------------------------------------------

bool HomeFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  // Both names must lie in one target. Moving "/A/x" to "/B/x" fails here, and a caller who needs
  // that has to copy the data and delete the source itself.
  return ForwardTwo(
      sFrom, sTo, "MoveFile", err, sErr,
      [&](QzFileSys* p, const CStr& sF, const CStr& sT) { return p->MoveFile(sF, sT, err, sErr); });
}

bool HomeFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  return ForwardTwo(sFrom, sTo, "MoveFolder", err, sErr,
                    [&](QzFileSys* p, const CStr& sF, const CStr& sT) {
                      return p->MoveFolder(sF, sT, err, sErr);
                    });
}

bool HomeFileSys::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                             CStr& sErr) {
  // A copy does not change its source, yet the source's read-only flag is tested as for a move.
  // That takes away no usable case, since source and destination must share a target and a
  // read-only one could not receive the copy.
  return ForwardTwo(sFrom, sTo, "CopyFileFs", err, sErr,
                    [&](QzFileSys* p, const CStr& sF, const CStr& sT) {
                      return p->CopyFileFs(sF, sT, info, err, sErr);
                    });
}

bool HomeFileSys::MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                                    CStr& sErr) {
  // sLocalPath lies outside the home namespace and is passed on untranslated, so only the
  // destination is mapped and checked, and the one-path route is enough.
  return Forward(
      sTo, Checks::RN, "MoveFileFromLocal: Home FS is not connected", err, sErr,
      [&](QzFileSys* p, const CStr& s) { return p->MoveFileFromLocal(sLocalPath, s, err, sErr); });
}

// --- Monitoring -----------------------------------------------------------------

bool HomeFileSys::StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return Forward(sPath, Checks::N, "StartMonitoring: Home FS is not connected", err, sErr,
                 [&](QzFileSys* p, const CStr& s) {
                   if (!p->StartMonitoring(s, err, sErr)) return false;
                   // Remembered separately because later path operations change CurTargetFs, while
                   // the calls below take no path to find the monitored target again. Set only
                   // after a successful start, so a failed one leaves the previous value.
                   m_pMonitorFs = p;
                   return true;
                 });
}

bool HomeFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                  CStr& sErr) {
  // Without a successful StartMonitoring there is no target to ask. The changes are fetched from
  // the remembered one, whatever path was mapped in between.
  if (m_pMonitorFs == nullptr) return Fail(err, sErr, "GetChangedItems: Home FS is not connected");
  return m_pMonitorFs->GetChangedItems(changes, err, sErr);
}

bool HomeFileSys::StopMonitoring(TavTermErr& err, CStr& sErr) {
  if (m_pMonitorFs == nullptr) return Fail(err, sErr, "StopMonitoring: Home FS is not connected");
  // The member is cleared before the target is called, so monitoring counts as ended here even if
  // the target reports a failure, and a second stop fails with the message above.
  QzFileSys* const pFs = m_pMonitorFs;
  m_pMonitorFs = nullptr;
  return pFs->StopMonitoring(err, sErr);
}

// The target is asked as well, because it may have stopped by itself while m_pMonitorFs is still
// set; the null test must come first.
bool HomeFileSys::IsMonitoring() { return m_pMonitorFs != nullptr && m_pMonitorFs->IsMonitoring(); }

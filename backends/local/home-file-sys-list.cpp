// home-file-sys-list.cpp: listing and information of `HomeFileSys`.
//
// The top of the namespace belongs to no target, so its information and
// its listing (the list of targets) are answered here; everything below a
// target is the target's answer, with two corrections at a target's root:
// a root reached through a link is reported as a plain folder, and the
// root's ".." entry, which would describe a folder outside the namespace,
// becomes a copy of ".".
#include "backends/local/home-file-sys.h"

using CStr = TAV::CStringT<char>;

namespace {

// The page size ListDir asks for. It bounds one request, not the whole result, because ListDir
// goes on until no next token comes back.
constexpr int kListPageSize = 2048;
constexpr int kMaxListRestarts = 10;

// Takes the error kind as a parameter because ListDir tells the two kinds apart:
// TavTErr_BadPageToken makes it start again, while other errors end the listing.
bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

// The plain-folder fields of a record; the name and abilities stay.
void MakePlainFolder(CFileInfo& info) {
  // Each field is set explicitly because the record may already hold a target's answer:
  // GetInfoImpl passes one that described a link, whose size and checksum must not survive.
  info.bIsFolder = true;
  info.bIsLink = false;
  info.bIsFile = false;
  info.size = 0;
  info.nCkSumType = 0;
  info.sCheckSumA.Empty();
}

CFileInfo FolderRecord(const CStr& sName, const CStr& sDisplay, uint32_t dwAbilities) {
  CFileInfo info;
  MakePlainFolder(info);
  info.sNameA = sName;
  info.sDisplayName = sDisplay;
  info.dwAbilities = dwAbilities;
  return info;
}

// A writable target gives 0x104, a read-only one 0x104 | 0x800 = 0x904.
uint32_t TargetAbilities(const QzHomeConnTarget& target) {
  return 0x104 | (target.ReadOnly == 1 ? 0x800 : 0);
}

// The top of the namespace in plain mode.
bool IsTop(const HomeFileSys& fs, const CStr& sPath) {
  // Root folder and path are joined first, so an empty path is the top only while no root folder
  // is set. A path of "/" is not the top, since the joined text is then not empty.
  return fs.ServerTopMode != 1 && fs.DirectTranslation != 1 && (fs.m_sRootDirA + sPath).IsEmpty();
}

}  // namespace

// Adds one folder per target in the order of Targets and does not clear the list first; ListDirEx
// depends on that to keep its "." and ".." in front. bRootAbilities mixes in each target's own
// RootAbilities, which ListDirPaged wants and ListDirEx does not.
void HomeFileSys::AppendTargetEntries(TAV::CTavList<CFileInfo>& entries,
                                      bool bRootAbilities) const {
  for (size_t i = 0; i < Targets.GetCount(); i++) {
    const QzHomeConnTarget& target = Targets[i];
    const uint32_t dwAbilities =
        TargetAbilities(target) | (bRootAbilities ? target.RootAbilities : 0);
    entries.AddTail(FolderRecord(target.FolderName, target.DisplayName, dwAbilities));
  }
}

// Shared body of GetInfo and GetInfoEx; bEx selects the target method and the error text at
// compile time, so both follow the same rules for the top and for linked roots.
template <bool bEx>
bool HomeFileSys::GetInfoImpl(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  const char* pszNoTarget =
      bEx ? "GetInfoEx: Home FS is not connected" : "GetInfo: Home FS is not connected";
  CStr sTargetPath;
  // Runs even for the top, so that an unconnected file system is refused before any answer is made
  // up here.
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  const bool bServerTop = ServerTopMode == 1;
  if (!bServerTop && (m_sRootDirA + sPath).IsEmpty()) {
    MakePlainFolder(info);
    // In direct translation the empty path is the root of the single target, so its abilities are
    // reported without asking the target itself. An empty Targets list has already failed in the
    // mapping, which leaves the other branch to the plain top.
    if (DirectTranslation == 1 && !Targets.IsEmpty()) {
      info.dwAbilities = TargetAbilities(Targets[0]) | Targets[0].RootAbilities;
    } else {
      info.dwAbilities = 3;
    }
    return true;
  }
  if (CurTargetFs == nullptr) return Fail(err, sErr, TavTErr_Failure, pszNoTarget);
  const bool bOk = bEx ? CurTargetFs->GetInfoEx(sTargetPath, info, err, sErr)
                       : CurTargetFs->GetInfo(sTargetPath, info, err, sErr);
  if (!ShowCallerPaths(bOk, sErr)) return false;
  // An empty target path means the target's root, so links deeper inside keep their link record.
  if (!bServerTop && sTargetPath.IsEmpty() && info.bIsLink) MakePlainFolder(info);
  return true;
}

bool HomeFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return GetInfoImpl<false>(sPath, info, err, sErr);
}

bool HomeFileSys::GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return GetInfoImpl<true>(sPath, info, err, sErr);
}

// Returns one page; an empty sNextToken on success means the listing is complete. A token is valid
// only for the full path of the latest successful paged call, so two paged listings cannot be
// interleaved.
bool HomeFileSys::ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize,
                               const CStr& sToken, TAV::CTavList<CFileInfo>& entries,
                               CStr& sNextToken, TavTermErr& err, CStr& sErr) {
  entries.RemoveAll();
  sNextToken.Empty();
  if (nPageSize < 1) {
    CStr sText;
    sText.Format("HomeFileSys::ListDirPaged: bad page size (%d)", nPageSize);
    return Fail(err, sErr, TavTErr_Failure, sText);
  }
  const CStr sFull = m_sRootDirA + sPath;
  // Compares full paths, so a changed root folder also invalidates a token. Forgetting the stored
  // path makes a repeat of the same token fail even if the caller returns to the old path.
  if (!sToken.IsEmpty() && sFull != PagedListPath) {
    PagedListPath.Empty();
    return Fail(err, sErr, TavTErr_BadPageToken, "bad token (HomeFS full path change)");
  }
  const bool bServerTop = ServerTopMode == 1;
  CStr sTargetPath;
  if (bServerTop && sFull.IsEmpty()) {
    // The check above does not catch a token here: with an empty full path and an empty
    // PagedListPath the two are equal. The target list below tests again for the same reason.
    if (!sToken.IsEmpty())
      return Fail(err, sErr, TavTErr_BadPageToken, "bad page token (HomeFS top root)");
    if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
    if (CurTargetFs == nullptr)
      return Fail(err, sErr, TavTErr_Failure, "NULL target FS (server top mode)");
    return ShowCallerPaths(CurTargetFs->ListDir(CStr(), false, entries, err, sErr), sErr);
  }
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  if (IsTop(*this, sPath)) {
    if (!sToken.IsEmpty())
      return Fail(err, sErr, TavTErr_BadPageToken, "bad page token (HomeFS target list)");
    AppendTargetEntries(entries, true);
    return true;
  }
  if (CurTargetFs == nullptr) {
    if (bServerTop) {
      TAV_SOFTASSERT(false);
      return Fail(err, sErr, TavTErr_Failure, "NULL target FS (server top mode)");
    }
    return Fail(err, sErr, TavTErr_Failure, "ListDir: Home FS is not connected");
  }
  if (CurTargetFs->GetBool(QzFsProp_PagedListing)) {
    const bool bOk = CurTargetFs->ListDirPaged(sTargetPath, bRecursive, nPageSize, sToken, entries,
                                               sNextToken, err, sErr);
    if (!ShowCallerPaths(bOk, sErr)) return false;
    ShowCallerPaths(entries);
    PagedListPath = sFull;
    return true;
  }
  // A target without paging gives its whole listing at once and hands out no token, so a token
  // arriving here cannot belong to it.
  if (!sToken.IsEmpty()) {
    return Fail(err, sErr, TavTErr_BadPageToken,
                bServerTop ? "bad token (HomeFS top, ListDirPaged not supported)"
                           : "bad token (HomeFS regular, ListDirPaged not supported)");
  }
  const bool bOk = CurTargetFs->ListDir(sTargetPath, bRecursive, entries, err, sErr);
  ShowCallerPaths(entries);
  return ShowCallerPaths(bOk, sErr);
}

bool HomeFileSys::ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                          TavTermErr& err, CStr& sErr) {
  CStr sToken;
  int nRestarts = 0;
  for (;;) {
    // A separate list per page is needed because ListDirPaged empties the list it is given;
    // passing entries would lose the earlier pages.
    TAV::CTavList<CFileInfo> page;
    CStr sNext;
    if (ListDirPaged(sPath, bRecursive, kListPageSize, sToken, page, sNext, err, sErr)) {
      entries.AddTailList(&page);
      if (sNext.IsEmpty()) return true;
      sToken = sNext;
      continue;
    }
    if (err != TavTErr_BadPageToken) return false;
    // The counter spans the whole listing and is not reset by good pages. Ten restarts are
    // allowed, so the eleventh bad token ends the loop, and the error becomes a general failure.
    if (nRestarts == kMaxListRestarts) {
      sErr = "ListDir (paged): number of retries exceeded after: " + sErr;
      err = TavTErr_Failure;
      return false;
    }
    // The pages gathered so far are dropped, because the new run begins at the first page and
    // would add their entries again.
    entries.RemoveAll();
    sToken.Empty();
    nRestarts++;
  }
}

bool HomeFileSys::ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                            const TAV::CTavList<CStr>& extraNames,
                            TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  CStr sTargetPath;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  if (IsTop(*this, sPath)) {
    // No target answers for the top, so "." and ".." are made here. nFlags, nPageSize and
    // extraNames have no effect on this answer.
    entries.AddTail(FolderRecord(CStr("."), CStr(), 0));
    entries.AddTail(FolderRecord(CStr(".."), CStr(), 0));
    AppendTargetEntries(entries, false);
    return true;
  }
  if (CurTargetFs == nullptr)
    return Fail(err, sErr, TavTErr_Failure, "ListDirEx: Home FS is not connected");
  const bool bOk =
      CurTargetFs->ListDirEx(sTargetPath, nFlags, nPageSize, extraNames, entries, err, sErr);
  if (!ShowCallerPaths(bOk, sErr)) return false;
  ShowCallerPaths(entries);
  const bool bRootOfHome = sPath.IsEmpty() || sPath == "/";
  if (!bRootOfHome || (nFlags & 1) == 0 || sTargetPath.IsEmpty()) return true;
  // The ".." of the home root would describe the target's parent folder.
  // A target that does not begin its answer with "." and ".." is left as
  // it answered.
  __POSITION* pos = entries.GetHeadPosition();
  if (pos == nullptr) return true;
  // GetNext returns the first entry and moves pos to the second, so a null pos after it means that
  // the listing has a single entry.
  CFileInfo& dot = entries.GetNext(pos);
  if (pos == nullptr || dot.sNameA != ".") return true;
  CFileInfo& dotdot = entries.GetAt(pos);
  if (dotdot.sNameA != "..") return true;
  dotdot = dot;
  dotdot.sNameA = "..";
  return true;
}

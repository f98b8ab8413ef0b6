// qz-file-sys-info.cpp: listings and information shortcuts of the base.
//
// Whole-folder listing through pages, the extended listing, and the
// is-file / is-folder / is-link and time shortcuts over `GetInfo`. A
// missing item is an answer (false), not a failure, for the shortcuts.
#include "filesys/qz-file-sys.h"

namespace {

constexpr int kPagedListSize = 2048;
constexpr int kPagedListRestarts = 10;

// `GetInfo` into `info`; kind 17 is a success with `bFound` false.
bool GetInfoIfExists(QzFileSys& fs, const TAV::CStringT<char>& sPath, CFileInfo& info, bool& bFound,
                     TavTermErr& err, TAV::CStringT<char>& sErr) {
  bFound = fs.GetInfo(sPath, info, err, sErr);
  return bFound || err == TavTerr_NotFound;
}

// `GetInfoIfExists`, then a link that says neither file nor folder is
// followed to learn what it points to.
bool GetKindInfo(QzFileSys& fs, const TAV::CStringT<char>& sPath, CFileInfo& info, bool& bFound,
                 TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetInfoIfExists(fs, sPath, info, bFound, err, sErr)) return false;
  if (!bFound) return true;
  if (info.bIsLink && !info.bIsFile && !info.bIsFolder &&
      !fs.GetLinkTargetInfo(sPath, info, err, sErr)) {
    sErr = "cannot drill: " + sErr;
    return false;
  }
  return true;
}

}  // namespace

bool QzFileSys::ListDirViaPaged(const CStr& sPath, bool bRecursive,
                                TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  entries.RemoveAll();
  CStr sToken;
  int nRestarts = 0;
  for (;;) {
    TAV::CTavList<CFileInfo> page;
    CStr sNext;
    if (ListDirPaged(sPath, bRecursive, kPagedListSize, sToken, page, sNext, err, sErr)) {
      entries.AddTailList(&page);
      if (sNext.IsEmpty()) return true;
      sToken = sNext;
      continue;
    }
    if (err != TavTErr_BadPageToken) return false;
    // The folder changed under the listing: only a fresh start is consistent.
    if (nRestarts++ == kPagedListRestarts) {
      err = TavTErr_Failure;
      sErr = "ListDir (paged): number of retries exceeded after: " + sErr;
      return false;
    }
    entries.RemoveAll();
    sToken.Empty();
  }
}

bool QzFileSys::ListDirEx(const CStr& sPath, int /*nFlags*/, int nPageSize,
                          const TAV::CTavList<CStr>& extraNames, TAV::CTavList<CFileInfo>& entries,
                          TavTermErr& err, CStr& sErr) {
  if (nPageSize > 0) {
    CStr sNextIgnored;  // only the first page is asked for
    if (!ListDirPaged(sPath, false, nPageSize, CStr(), entries, sNextIgnored, err, sErr)) {
      return false;
    }
  } else if (!ListDir(sPath, false, entries, err, sErr)) {
    return false;
  }
  for (__POSITION* pos = extraNames.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = extraNames.GetNext(pos);
    CFileInfo info;
    bool bFound = false;
    if (!GetInfoIfExists(*this, sPath + "/" + sName, info, bFound, err, sErr)) return false;
    if (!bFound) {
      err = TavTErr_None;
      sErr.Empty();
      continue;
    }
    info.sNameA = sName;
    entries.AddTail(info);
  }
  return true;
}

bool QzFileSys::GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return GetInfoEx(sPath, 123, info, err, sErr);
}

bool QzFileSys::GetInfoEx(const CStr& sPath, int /*nFlags*/, CFileInfo& info, TavTermErr& err,
                          CStr& sErr) {
  return GetInfo(sPath, info, err, sErr);
}

bool QzFileSys::IsFile(const CStr& sPath, bool& bIsFile, TavTermErr& err, CStr& sErr) {
  bIsFile = false;
  CFileInfo info;
  bool bFound = false;
  if (!GetKindInfo(*this, sPath, info, bFound, err, sErr)) return false;
  bIsFile = bFound && info.bIsFile;
  return true;
}

bool QzFileSys::IsFolder(const CStr& sPath, bool& bIsFolder, TavTermErr& err, CStr& sErr) {
  bIsFolder = false;
  CFileInfo info;
  bool bFound = false;
  if (!GetKindInfo(*this, sPath, info, bFound, err, sErr)) return false;
  bIsFolder = bFound && info.bIsFolder;
  return true;
}

bool QzFileSys::IsLink(const CStr& sPath, bool& bIsLink, TavTermErr& err, CStr& sErr) {
  bIsLink = false;
  CFileInfo info;
  bool bFound = false;
  if (!GetInfoIfExists(*this, sPath, info, bFound, err, sErr)) return false;
  bIsLink = bFound && info.bIsLink;
  return true;
}

void QzFileSys::DeleteFileNoRc(const CStr& sPath) {
  TavTermErr errIgnored;
  CStr sIgnored;
  DeleteFile(sPath, errIgnored, sIgnored);
}

bool QzFileSys::GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                               CStr& sErr) {
  CFileInfo info;
  if (!GetInfo(sPath, info, err, sErr)) return false;
  tMod = info.tMod_s;
  tCre = info.tCre_s;
  return true;
}

bool QzFileSys::GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                                 CStr& sErr) {
  return QzFileSys::GetFileModTime(sPath, tMod, tCre, err, sErr);
}

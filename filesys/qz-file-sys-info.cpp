// qz-file-sys-info.cpp: listings and information shortcuts of the base.
//
// Whole-folder listing through pages, the extended listing with its
// optional extras ("." and "..", package marks, owners, ACLs, link
// targets), the extended information, and the is-file / is-folder /
// is-link and time shortcuts over `GetInfo`. A missing item is an answer
// (false), not a failure, for the shortcuts.
#include "filesys/qz-file-sys.h"

namespace {

constexpr int kPagedListSize = 2048;
constexpr int kPagedListRestarts = 10;
constexpr uint32_t kQzPackageAttr = 0x100000;  // attribute bit 20: a package folder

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

// A folder that is not a link and holds a folder "Contents" is a package
// (attribute bit 20). A failed probe changes nothing: the item may simply
// not be readable.
void MarkPackage(QzFileSys& fs, const TAV::CStringT<char>& sFullPath, CFileInfo& info) {
  if (!info.bIsFolder || info.bIsLink) return;
  CFileInfo contents;
  TavTermErr errProbe;
  TAV::CStringT<char> sErrProbe;
  if (!fs.GetInfo(sFullPath + "/Contents", contents, errProbe, sErrProbe)) return;
  if (contents.bIsFolder && !contents.bIsLink) {
    info.dwBitAttrs |= kQzPackageAttr;
  } else {
    info.dwBitAttrs &= ~kQzPackageAttr;
  }
}

// The per-entry extras of an extended listing. Their failures stay with
// the entry (an empty owner or ACL, the link's error in the record); the
// listing itself succeeds.
void FillListExtras(QzFileSys& fs, const TAV::CStringT<char>& sFullPath, int nFlags,
                    CFileInfo& info) {
  if ((nFlags & QzFsList_Packages) != 0) MarkPackage(fs, sFullPath, info);
  info.eErr = TavTErr_None;
  info.sErr.Empty();
  TavTermErr errScratch;
  TAV::CStringT<char> sErrScratch;
  bool bOwner = false;
  if ((nFlags & QzFsList_Owners) != 0) {
    bOwner = fs.GetFileOwner(sFullPath, info.sOwner, errScratch, sErrScratch);
    if (!bOwner) info.sOwner.Empty();
  }
  const bool bAcl = (nFlags & QzFsList_Acls) != 0;
  if (bAcl && ((nFlags & QzFsList_Owners) == 0 || bOwner) &&
      !fs.GetFileACL(sFullPath, info.sAcl, errScratch, sErrScratch)) {
    info.sAcl.Empty();
  }
  if ((nFlags & QzFsList_Links) != 0 && info.bIsLink &&
      fs.GetLinkInfo(sFullPath, info.sLinkTarget, info.bLinkTargetNotPath, info.eErr, info.sErr)) {
    info.eErr = TavTErr_None;
    info.sErr.Empty();
  }
}

// The records of `extraNames` that exist, appended under their bare names.
bool AppendExtraNames(QzFileSys& fs, const TAV::CStringT<char>& sPath,
                      const TAV::CTavList<TAV::CStringT<char>>& extraNames,
                      TAV::CTavList<CFileInfo>& entries, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  for (__POSITION* pos = extraNames.GetHeadPosition(); pos != nullptr;) {
    const TAV::CStringT<char>& sName = extraNames.GetNext(pos);
    CFileInfo info;
    bool bFound = false;
    if (!GetInfoIfExists(fs, sPath + "/" + sName, info, bFound, err, sErr)) return false;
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

// Puts a "." or ".." record at the head of the listing. The record of an
// empty folder path (the parent of a top-level folder) stays empty but
// for its name.
bool AddDotEntry(QzFileSys& fs, const TAV::CStringT<char>& sFolder, const char* pszName,
                 TAV::CTavList<CFileInfo>& entries, TavTermErr& err, TAV::CStringT<char>& sErr) {
  CFileInfo info;
  const bool bEmptyParent = sFolder.IsEmpty() && TAV::CStringT<char>(pszName) == "..";
  if (!bEmptyParent && !fs.GetInfo(sFolder, info, err, sErr)) return false;
  info.sNameA = pszName;
  entries.AddHead(info);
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

bool QzFileSys::ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                          const TAV::CTavList<CStr>& extraNames, TAV::CTavList<CFileInfo>& entries,
                          TavTermErr& err, CStr& sErr) {
  const bool bDots = (nFlags & QzFsList_Dots) != 0;
  if (bDots) m_bListWithDots = true;
  bool bListed = false;
  if (nPageSize > 0) {
    CStr sNextIgnored;  // only the first page is asked for
    bListed = ListDirPaged(sPath, false, nPageSize, CStr(), entries, sNextIgnored, err, sErr);
  } else {
    bListed = ListDir(sPath, false, entries, err, sErr);
  }
  m_bListWithDots = false;
  if (!bListed || !AppendExtraNames(*this, sPath, extraNames, entries, err, sErr)) return false;
  bool bHasDot = false, bHasDotDot = false;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    CFileInfo& info = entries.GetNext(pos);
    if (bDots) {
      bHasDot = bHasDot || info.sNameA == ".";
      bHasDotDot = bHasDotDot || info.sNameA == "..";
    }
    FillListExtras(*this, sPath + "/" + info.sNameA, nFlags, info);
  }
  if (!bDots) return true;
  return (bHasDotDot || AddDotEntry(*this, ParentPath(sPath), "..", entries, err, sErr)) &&
         (bHasDot || AddDotEntry(*this, sPath, ".", entries, err, sErr));
}

bool QzFileSys::GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return GetInfoEx(sPath, 123, info, err, sErr);
}

bool QzFileSys::GetInfoEx(const CStr& sPath, int nFlags, CFileInfo& info, TavTermErr& err,
                          CStr& sErr) {
  if (!GetInfo(sPath, info, err, sErr)) return false;
  if ((nFlags & QzFsList_Packages) != 0) MarkPackage(*this, sPath, info);
  if ((nFlags & QzFsList_Owners) != 0 && !GetFileOwner(sPath, info.sOwner, err, sErr)) {
    return false;
  }
  if ((nFlags & QzFsList_Links) != 0 && info.bIsLink) {
    return GetLinkInfo(sPath, info.sLinkTarget, info.bLinkTargetNotPath, err, sErr);
  }
  return true;
}

bool QzFileSys::GetLinkTargetType(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!info.bIsLink || info.bIsFile || info.bIsFolder) return true;
  CFileInfo target;
  if (!GetLinkTargetInfo(sPath, target, err, sErr)) return false;
  info.bIsFile = target.bIsFile;
  info.bIsFolder = target.bIsFolder;
  return true;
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

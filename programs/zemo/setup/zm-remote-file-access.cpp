// zm-remote-file-access.cpp: the served folders model (see the header).
#include "programs/zemo/setup/zm-remote-file-access.h"

#include <cstring>

#include "platform/zm-host-users.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-path.h"
#include "programs/zemo-server/zm-server-hooks.h"

namespace {

using CStr = TAV::CStringT<char>;
using Folder = CRemoteFileAccessPage::Folder;
using Model = CRemoteFileAccessPage::Model;

// Returns false so that a check can report and leave in one statement. Unlike Prefix, it sets the
// error kind itself.
bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// Keeps the callee's kind; puts this step's text in front of its message.
bool Prefix(CStr& sErr, const char* pszPrefix) {
  sErr = CStr(pszPrefix) + sErr;
  return false;
}

// Names at the served root are compared without regard to case, while folder paths are compared
// with case: "Docs" and "docs" clash, "/srv/Docs" and "/srv/docs" do not.
bool SameNameNoCase(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b.GetRawString()) == 0;
}

// Lists with a default-constructed account, so no particular user's settings take part.
bool DefaultDrives(QzHomeConnTargets& list, TavTermErr& err, CStr& sErr) {
  return ZmListNonSystemDrives(QzServAccount(), list, err, sErr);
}

// Ignores the user it is given. Each target's file URL is turned into the mount path that the
// model works with; shares are added to the array without emptying it first.
bool DefaultShares(const CStr&, TAV::CTavArray<ZmNetworkShare>& shares, TavTermErr& err,
                   CStr& sErr) {
  QzHomeConnTargets list;
  if (!ZmListNetworkShares(QzServAccount(), list, err, sErr)) return false;
  for (size_t i = 0; i < list.GetCount(); ++i) {
    ZmNetworkShare share;
    share.m_target = list[i];
    share.m_sMountPath = QzConvertFileUrlToFilePath(list[i].TargetUrl);
    shares.Add(share);
  }
  return true;
}

// Neither pointer is ever null: the setter below puts the default back for a null argument.
// GetAvailableFolders calls them unchecked on that ground.
ZmListDrivesFn g_pfnDrives = &DefaultDrives;
ZmListSharesFn g_pfnShares = &DefaultShares;

CStr AccessText(const Folder& f) { return f.m_bReadOnly ? CStr("Read Only") : CStr("Read/Write"); }

// One overlapping pair: the outer folder, "contains", the inner folder.
CStr OverlapPair(const Folder& outer, const Folder& inner) {
  CStr s;
  s.Format(
      "\"%s\" \xE2\x80\x94 %s \xE2\x80\x94 %s\ncontains\n\"%s\" \xE2\x80\x94 %s \xE2\x80\x94 %s",
      outer.m_sName.GetRawString(), outer.m_sPath.GetRawString(), AccessText(outer).GetRawString(),
      inner.m_sName.GetRawString(), inner.m_sPath.GetRawString(), AccessText(inner).GetRawString());
  return s;
}

// A candidate of the automatic folders, appended unless its path is taken;
// its name made unique against the names already in the list.
void AppendCandidate(TAV::CTavArray<Folder>& result, const Folder& cand) {
  // The list starts with the user's own folders, so a drive or share the user has already chosen
  // is skipped and the user's name and access mode stay.
  const CStr sPath = cand.GetPathForComparision();
  for (size_t i = 0; i < result.GetCount(); ++i)
    if (result[i].GetPathForComparision() == sPath) return;
  auto taken = [&](const CStr& sName) {
    for (size_t i = 0; i < result.GetCount(); ++i)
      if (SameNameNoCase(result[i].m_sName, sName)) return true;
    return false;
  };
  // Each try is built from the candidate's first name, not from the last try: with "Data" and
  // "Data (2)" taken the result is "Data (3)", not "Data (2) (3)".
  Folder f = cand;
  for (int n = 2; taken(f.m_sName); ++n)
    f.m_sName.Format("%s (%d)", cand.m_sName.GetRawString(), n);
  result.Add(f);
}

// The profile folder of the operating-system user without one trailing
// slash, and its last component.
bool ProfileFolder(const CStr& sOsUser, CStr& sPath, CStr& sName, TavTermErr& err, CStr& sErr) {
  if (!TavGetOsProfilePathByUserId(sOsUser, sPath, err, sErr)) return false;
  QzRemoveTailSlash(sPath);
  // The name can come out empty when the path has no last component; Init checks for that.
  sName = QzGetFileNameOfIntFilePathA(sPath);
  return true;
}

}  // namespace

void ZmSetRemoteFileAccessListers(ZmListDrivesFn pfnDrives, ZmListSharesFn pfnShares) {
  g_pfnDrives = pfnDrives ? pfnDrives : &DefaultDrives;
  g_pfnShares = pfnShares ? pfnShares : &DefaultShares;
}

// --- Folder

CStr Folder::GetPathForComparision() const {
  // The form in which paths are compared, not the one stored: "/srv/docs/" and "/srv/docs" become
  // equal. "/" keeps its slash, as it would otherwise turn into an empty path. Case is left alone.
  CStr s = m_sPath;
  if (s.GetLength() > 2) TavNormalizeDirSepsA(s);
  if (s != "/") QzRemoveTailSlash(s);
  return s;
}

// True only for a real parent; a folder is not its own ancestor, and an empty path is nobody's.
bool Folder::IsAncestorOf(const Folder& other) const {
  const CStr sMine = GetPathForComparision();
  const CStr sOther = other.GetPathForComparision();
  if (sMine.IsEmpty() || sMine == sOther) return false;
  CStr sPrefix = sMine;
  // The closing slash makes the match end at a component: "/srv/a" becomes "/srv/a/", which
  // matches "/srv/a/b" but not "/srv/ab". "/" already ends in one and so matches every other
  // absolute path.
  if (sPrefix[sPrefix.GetLength() - 1] != '/') sPrefix += "/";
  return sOther.GetLength() >= sPrefix.GetLength() &&
         std::strncmp(sOther.GetRawString(), sPrefix.GetRawString(), sPrefix.GetLength()) == 0;
}

bool Folder::operator==(const Folder& other) const {
  return SameNameNoCase(m_sName, other.m_sName) && m_bReadOnly == other.m_bReadOnly &&
         GetPathForComparision() == other.GetPathForComparision();
}

// --- Model

Model& Model::operator=(const Model& other) {
  // Keeps the array from being copied onto itself.
  if (this == &other) return *this;
  m_nSource = other.m_nSource;
  m_aFolders.Copy(other.m_aFolders);
  m_bShowHiddenAndSystemFiles = other.m_bShowHiddenAndSystemFiles;
  m_bShowNonSystemDrives = other.m_bShowNonSystemDrives;
  m_bShowNetworkShares = other.m_bShowNetworkShares;
  return *this;
}

// Resetting the source also lets Init fill the model again.
void Model::Clear() {
  m_nSource = kSourceNone;
  m_aFolders.RemoveAll();
  m_bShowHiddenAndSystemFiles = m_bShowNonSystemDrives = m_bShowNetworkShares = false;
}

// Compares what is served, not where it came from: m_nSource is left out and the order of folders
// does not matter. Searching in one direction is enough given equal counts and no duplicate paths,
// which loading and converting both refuse.
bool Model::operator==(const Model& other) const {
  if (m_bShowHiddenAndSystemFiles != other.m_bShowHiddenAndSystemFiles ||
      m_bShowNonSystemDrives != other.m_bShowNonSystemDrives ||
      m_bShowNetworkShares != other.m_bShowNetworkShares ||
      m_aFolders.GetCount() != other.m_aFolders.GetCount())
    return false;
  for (size_t i = 0; i < m_aFolders.GetCount(); ++i) {
    bool bFound = false;
    for (size_t j = 0; j < other.m_aFolders.GetCount() && !bFound; ++j)
      bFound = m_aFolders[i] == other.m_aFolders[j];
    if (!bFound) return false;
  }
  return true;
}

bool Model::Init(const QzServAccount* pUser, const CStr& sOsUser, TavTermErr& err, CStr& sErr) {
  // A model that already has a source is kept, so going through Init again does not overwrite the
  // user's choices.
  if (m_nSource != kSourceNone) return true;
  const bool bHidden = pUser && pUser->ShowHiddenAndSystemFiles;
  const bool bDrives = pUser && pUser->ShowNonSystemDrives;
  const bool bShares = pUser && pUser->ShowNetworkShares;
  // Existing served folders win; without any, the profile folder is offered below. Both ways build
  // a separate model and assign it at the end, so a failure leaves this one untouched and still
  // without a source.
  if (pUser && pUser->HomeMapping.Map().GetCount() > 0) {
    Model loaded;
    if (!loaded.LoadFromHomeMapping(pUser->HomeMapping, err, sErr))
      return Prefix(sErr, "Cannot load existing Remote File Access model: ");
    // Must follow the loading, which clears the three flags.
    loaded.m_bShowHiddenAndSystemFiles = bHidden;
    loaded.m_bShowNonSystemDrives = bDrives;
    loaded.m_bShowNetworkShares = bShares;
    *this = loaded;
    return true;
  }
  CStr sPath, sName;
  if (!ProfileFolder(sOsUser, sPath, sName, err, sErr))
    return Prefix(sErr, "Cannot get the user profile folder for Remote File Access: ");
  if (sName.IsEmpty())
    return Fail(err, sErr, CStr("Cannot get the user profile folder name from: ") + sPath);
  Model def;
  Folder f;
  f.m_sName = sName;
  f.m_sPath = sPath;
  def.m_aFolders.Add(f);
  def.m_nSource = kSourceDefault;
  def.m_bShowHiddenAndSystemFiles = bHidden;
  def.m_bShowNonSystemDrives = bDrives;
  def.m_bShowNetworkShares = bShares;
  // Only the checks of the conversion matter here; the mapping itself is dropped.
  QzServAccountHomeMap scratch;
  if (!def.ConvertToHomeMapping(scratch, err, sErr))
    return Prefix(sErr, "Cannot create the user profile Remote File Access model: ");
  *this = def;
  return true;
}

bool Model::LoadFromHomeMapping(const QzServAccountHomeMap& map, TavTermErr& err, CStr& sErr) {
  TAV::CTavArray<Folder> folders;
  // The cast is there for walking the map; the loop only reads the entries.
  auto& m = const_cast<QzServAccountHomeMap::CMap&>(map.Map());
  for (__POSITION* pos = m.GetStartPosition(); pos != nullptr;) {
    const auto* pair = m.GetNext(pos);
    const CStr& sName = pair->m_key;
    const CStr& sTarget = pair->m_value;
    if (sName.IsEmpty()) return Fail(err, sErr, "HomeMapping contains an empty folder name");
    for (size_t i = 0; i < folders.GetCount(); ++i)
      if (SameNameNoCase(folders[i].m_sName, sName))
        return Fail(err, sErr, CStr("HomeMapping contains duplicate folder names: ") + sName);
    // One character is at most the access letter, with no target behind it.
    if (sTarget.GetLength() <= 1)
      return Fail(err, sErr, CStr("HomeMapping contains an empty target for: ") + sName);
    if (sTarget[0] != 'R' && sTarget[0] != 'W')
      return Fail(err, sErr, CStr("HomeMapping contains an unknown access mode for: ") + sName);
    const CStr sUrl = sTarget.Mid(1);
    if (sUrl.GetLength() < 7 || sUrl.Left(7).CompareNoCase("file://") != 0)
      return Fail(err, sErr, CStr("HomeMapping contains a non-file target for: ") + sName);
    Folder f;
    f.m_sName = sName;
    f.m_sPath = QzConvertFileUrlToFilePath(sUrl);
    f.m_bReadOnly = sTarget[0] == 'R';
    if (f.m_sPath.IsEmpty())
      return Fail(err, sErr, CStr("HomeMapping contains an invalid file target for: ") + sName);
    const CStr sCmp = f.GetPathForComparision();
    for (size_t i = 0; i < folders.GetCount(); ++i)
      if (folders[i].GetPathForComparision() == sCmp)
        return Fail(err, sErr, CStr("HomeMapping contains a duplicate folder path: ") + f.m_sPath);
    folders.Add(f);
  }
  // Reached only when all entries are good, so a failed load keeps the old folders. The flags are
  // reset too, as the mapping does not carry them.
  Clear();
  m_nSource = kSourceMapping;
  m_aFolders.Copy(folders);
  return true;
}

// Checks the folders and writes them in the form LoadFromHomeMapping reads. The result is built in
// a scratch map and handed over at the end, so the caller's map is unchanged on failure. An empty
// list is an error.
bool Model::ConvertToHomeMapping(QzServAccountHomeMap& map, TavTermErr& err, CStr& sErr) const {
  if (m_aFolders.IsEmpty())
    return Fail(err, sErr, "Select at least one home folder before continuing.");
  QzServAccountHomeMap scratch;
  for (size_t i = 0; i < m_aFolders.GetCount(); ++i) {
    const Folder& f = m_aFolders[i];
    if (f.m_sName.IsEmpty())
      return Fail(err, sErr, "File Server Root contains an empty folder name");
    if (f.m_sPath.IsEmpty())
      return Fail(err, sErr, CStr("File Server Root contains an empty path for: ") + f.m_sName);
    // Comparing with the earlier folders covers each pair once. This has to come before SetAt,
    // where an equal key would replace the earlier folder without a word.
    for (size_t j = 0; j < i; ++j) {
      if (SameNameNoCase(m_aFolders[j].m_sName, f.m_sName))
        return Fail(err, sErr,
                    CStr("File Server Root contains duplicate folder names: ") + f.m_sName);
      if (m_aFolders[j].GetPathForComparision() == f.GetPathForComparision())
        return Fail(err, sErr,
                    CStr("File Server Root contains a duplicate folder path: ") + f.m_sPath);
    }
    scratch.Map().SetAt(f.m_sName,
                        CStr(f.m_bReadOnly ? "R" : "W") + TavConvertFilePathToFileUrl(f.m_sPath));
  }
  // Overlaps are gathered rather than stopping at the first, so the user sees them in one message.
  // "/srv", "/srv/a" and "/srv/a/b" give three pairs. Equal paths were refused above, so a pair
  // can overlap in one direction only, and both are tried because the list has no fixed order.
  CStr sPairs;
  for (size_t i = 0; i < m_aFolders.GetCount(); ++i)
    for (size_t j = i + 1; j < m_aFolders.GetCount(); ++j) {
      CStr sPair;
      if (m_aFolders[i].IsAncestorOf(m_aFolders[j]))
        sPair = OverlapPair(m_aFolders[i], m_aFolders[j]);
      else if (m_aFolders[j].IsAncestorOf(m_aFolders[i]))
        sPair = OverlapPair(m_aFolders[j], m_aFolders[i]);
      if (sPair.IsEmpty()) continue;
      if (!sPairs.IsEmpty()) sPairs += "\n\n";
      sPairs += sPair;
    }
  if (!sPairs.IsEmpty())
    return Fail(err, sErr,
                CStr("The selected home folders overlap:\n\n") + sPairs +
                    "\n\nA nested home folder is already accessible through another home folder. "
                    "When access modes differ, the same files can be reached with different "
                    "permissions.\n\nRemove one home folder from each overlapping pair or select "
                    "non-overlapping home folders before continuing.");
  map = scratch;
  return true;
}

// Returns the model's own folders first, in their order, then drives, then shares; the page counts
// on this order to tell its automatic rows apart. Overlaps are not checked, so "/media/disk" may
// stand beside a chosen "/media/disk/music". The output is written only on success.
bool Model::GetAvailableFolders(const CStr& sOsUser, TAV::CTavArray<Folder>& folders,
                                TavTermErr& err, CStr& sErr) const {
  TAV::CTavArray<Folder> result;
  result.Copy(m_aFolders);
  // The display name steps in for a target without a folder name.
  auto nameOf = [](const QzHomeConnTarget& t) {
    return t.FolderName.IsEmpty() ? t.DisplayName : t.FolderName;
  };
  if (m_bShowNonSystemDrives) {
    QzHomeConnTargets drives;
    if (!g_pfnDrives(drives, err, sErr)) return Prefix(sErr, "Cannot list non-system drives: ");
    for (size_t i = 0; i < drives.GetCount(); ++i) {
      Folder f;
      f.m_sName = nameOf(drives[i]);
      f.m_sPath = TavConvertFromExtPathA(
          TavConvertOfficialPathToDisplay(QzConvertFileUrlToFilePath(drives[i].TargetUrl)));
      f.m_bReadOnly = drives[i].ReadOnly != 0;
      AppendCandidate(result, f);
    }
  }
  if (m_bShowNetworkShares) {
    TAV::CTavArray<ZmNetworkShare> shares;
    if (!g_pfnShares(sOsUser, shares, err, sErr))
      return Prefix(sErr, "Cannot list network shares: ");
    for (size_t i = 0; i < shares.GetCount(); ++i) {
      Folder f;
      f.m_sName = nameOf(shares[i].m_target);
      // Shares come with a ready mount path, so the URL conversion used for drives is not needed.
      f.m_sPath = shares[i].m_sMountPath;
      f.m_bReadOnly = shares[i].m_target.ReadOnly != 0;
      AppendCandidate(result, f);
    }
  }
  folders.Copy(result);
  return true;
}

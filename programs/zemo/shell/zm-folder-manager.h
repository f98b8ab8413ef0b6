// zm-folder-manager.h: `ZemoFolderManager`, the folders the client keeps
// outside its profile: the user's product folder (the mount root, "~/Zemo"
// unless the mount root setting names another, with its "Show Dashboard"
// link) and the required folders made at the start of the computers.
//
// The dashboard link is the desktop entry "Show Dashboard.desktop" in the
// user folder (executable, so that file managers run it), which starts
// this program with "/showdashboard": a running client shows its
// dashboard (the relay), otherwise the client starts. Creating it leaves an
// entry with the same content as it is and replaces any other item of that
// name; removing it deletes it.
//
// The managed items of the user folder are what the client put there: the
// symbolic links (the old bookmarks) and the dashboard link.
// `RemoveZemoManagedItemsFromUserZemoFolder` deletes those and nothing
// else; folders (the mount folders, "UserData") and the user's own files
// stay. A deletion that fails makes the result false; the others still go.
//
// The folder is not made immutable here: on Linux only a privileged
// process may set that flag, so the client works in the folder as it is.
//
// Thread-safety: no state; call from one thread at a time (the start and
// stop of the computers).
#pragma once

#include <string>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class ZemoFolderManager {
 public:
  using CStr = TAV::CStringT<char>;
  static bool UserZemoFolderPath(CStr& sPath, TavTermErr& err, CStr& sErr);
  static bool UserZemoFolderExists();
  // The user folder (0755) with its parents; an existing folder is fine.
  static bool CreateRequiredFolders(TavTermErr& err, CStr& sErr);
  static bool CanRemoveItemFromUserZemoFolder(const CStr& sPath);
  static bool RemoveZemoManagedItemsFromUserZemoFolder(TavTermErr& err, CStr& sErr);
  // `sExe`: the program the link starts (empty: this program).
  static bool ShowDashboardLinkCreate(bool bCreate, TavTermErr& err, CStr& sErr,
                                      const CStr& sExe = CStr());
  // The link's content for the program.
  static std::string DashboardLinkContent(const std::string& sExe);
  static constexpr const char* kDashboardLinkName = "Show Dashboard.desktop";
};

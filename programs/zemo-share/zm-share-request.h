// zm-share-request.h: the share program's request: what the file manager
// handed over (the selected items, the first of which is shared) and the
// per-user menu entries through which the file managers call the program.
//
// The file managers start `zemo-share -- PATH...` from their context menus
// (a Nautilus script, a Dolphin service menu, a Thunar custom action); a
// relative path is taken in the folder the program runs in, as Nautilus
// hands over names in the folder it shows. The program asks the client
// through the client-actions relay (platform/zm-client-actions.h): "/share"
// with {"url": folder} for a folder, "/publiclinktofile" with {"url":
// file} for anything else.
//
// Thread-safety: plain functions.
#pragma once

#include <string>
#include <vector>

// The request as the program holds it.
struct ZemoInterprocessSharingData {
  unsigned kind = 0;          // 0: a folder; 1: a file
  std::string sharedFile;     // the first path, when it is a file
  std::string sharedFolder;   // the first path, when it is a folder
};

// Whether any argument is "--first-run".
bool ZmShareIsFirstRun(const std::vector<std::string>& args);
// The paths of the arguments: everything after a first "--", else every
// argument.
std::vector<std::string> ZmSharePaths(const std::vector<std::string>& args);
// Reads the request: true when there is a first path and it exists; then
// `out` names it as a folder or a file. A relative path is taken in `sCwd`.
bool ZmShareReadRequest(const std::vector<std::string>& paths, const std::string& sCwd,
                        ZemoInterprocessSharingData& out);
// The relay's action and its path for a request.
void ZmShareAction(const ZemoInterprocessSharingData& data, std::string& sAction,
                   std::string& sPath);

// The user's folders the menu entries go into.
struct ZmShareUserFolders {
  std::string sNautilusScripts;  // $XDG_DATA_HOME/nautilus/scripts
  std::string sDolphinMenus;     // $XDG_DATA_HOME/kio/servicemenus
  std::string sThunarConfig;     // $XDG_CONFIG_HOME/Thunar
};
// From the environment (XDG_DATA_HOME, XDG_CONFIG_HOME, HOME).
ZmShareUserFolders ZmShareUserFoldersFromEnv();
// Puts the three entries of `sTemplates` ("Share via Zemo",
// "zemo-share.desktop", "thunar-action.xml") into the user's folders: the
// first two are copied (the script executable), the Thunar action is added
// to "uca.xml" unless an action of its unique id is there (a missing file
// is made). False with the reason at the first failure.
bool ZmShareInstallMenus(const std::string& sTemplates, const ZmShareUserFolders& folders,
                         std::string& sErr);

// explorer-shell.h: the explorer's program shell: the program's identity,
// the "/conn=" argument, the file-system registry of the explorer, and
// `CZmDataForExplorer`, the process-wide data object that knows the main
// frame.
//
// Thread-safety: main thread only.
#pragma once

#include <functional>
#include <string>

#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class ExplorerTablesMainFrame;
template <class Command, class Submenu>
class CTavUIMenuT;
class CTavUIMenuCommandItem;
class CTavUIMenuItem;
template <class Base>
class CTavUIMenuSubmenuItemT;

inline constexpr const char* kZmExplorerProgramName = "ZemoExplorer";
inline constexpr const char* kZmExplorerTitle = "Zemo Explorer";
inline constexpr const char* kZmExplorerVersion = "2.6.4.4";
inline constexpr const char* kZmExplorerTraceFile = "zemo-explorer-trace.log";

// Reads every argument that starts with "/conn=" (letter case ignored),
// the program path included: stored folder coordinates with a selection
// (`QzFolderConnOptsFileList::FromStr`), else, trimmed of CR, LF, tab,
// space and double quote, the path or display URL of an existing item
// (stored as its official URL). Others are logged as "Bad Connectoid: %s\n"
// and skipped; a later usable argument replaces an earlier one. True when
// a start location was set.
bool ZmExplorerParseConnArgs(int argc, char** argv, QzFolderConnOptsFileList& location);

// The connection handed with its secrets: "/secret-fd=N" (an inherited
// descriptor above 2, read to its end and closed) or "/secret-file=PATH"
// (a file of this user that no one else may read, removed once read; see
// portable/sys/tav-secret-handover.h) holds the connection's Tic record,
// secrets included, which the starter keeps off the command line, where
// every user of the computer reads it. With an account key in `location`
// the connection becomes that account of this process's account manager
// (in memory only, with the location's folder as its home), so the
// location resolves to it; without one it becomes the location's
// connection. `bHad` is false when neither argument is given. False when
// the record cannot be read; nothing is changed then.
bool ZmExplorerReadHandedLocation(int argc, char** argv, QzFolderConnOptsFileList& location,
                                  bool& bHad, TavTermErr& err, TAV::CStringT<char>& sErr);

// The registry of the explorer: the local kinds (with "qztps://" and
// "encr://"), WebDAV, zip, SFTP, pCloud and SMB, as the client has them.
// A kind that fails is logged and the others stay; false when the
// registry could not be made at all.
bool ZmExplorerInitFileSystems(const TAV::CStringT<char>& sProfile, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

class CZmDataForExplorer {
 public:
  using CStr = TAV::CStringT<char>;
  using CMenu = CTavUIMenuT<CTavUIMenuCommandItem, CTavUIMenuSubmenuItemT<CTavUIMenuItem>>;
  // Stores the frame (not owned); false for none.
  bool Init(ExplorerTablesMainFrame* pFrame, TavTermErr& err, CStr& sErr);
  // The settings menu into `menu`, in two sections and the exit item:
  // "Program Options..." (372), "Set Up Account..." (373), "Manage
  // Account..." (376); "About" (377), "Contact Support" (378); "Exit"
  // (379). An item whose service this program has no hook for is hidden
  // (manage account also while no user is signed in), as the hooks are
  // when a menu is made from the model.
  void FillSettingsMenu(CMenu& menu, ExplorerTablesMainFrame* pFrame);

  // The services of the settings menu that other programs give (each may
  // be empty; its item is hidden then). Each answers false with the text
  // shown in a message box.
  std::function<bool(CStr& sErr)> m_setupAccount;
  std::function<bool(CStr& sErr)> m_manageAccount;
  std::function<bool(CStr& sErr)> m_contactSupport;
  std::function<bool()> m_isUserSignedIn;
  // The Program Options dialog (only with a proxy hook; none here yet).
  std::function<void()> m_showProgramOptions;

  ExplorerTablesMainFrame* m_pMainFrame = nullptr;

 private:
  bool HasProgramOptions() { return bool(m_showProgramOptions); }
  bool HasSetupAccount() { return bool(m_setupAccount); }
  bool HasManageAccount() { return m_manageAccount && m_isUserSignedIn && m_isUserSignedIn(); }
  bool HasContactSupport() { return bool(m_contactSupport); }
  void OnProgramOptions();
  void OnSetupAccount();
  void OnManageAccount();
  void OnAbout();
  void OnContactSupport();
  void OnExit();
  void RunService(const std::function<bool(CStr&)>& fn, const char* pszWhat, bool bOwned);
};

extern CZmDataForExplorer g_zmDataForExplorer;

// The settings menu's services that the running client gives through the
// client actions relay: set up account ("/setupaccount", the client
// started with the action waiting in `sProfile` when none runs;
// `sClientExe` empty: "zemo" on the PATH). Manage account and contact
// support need the client's signed-in account, which the relay does not
// carry: they stay unset (hidden).
void ZmExplorerInstallClientHooks(const TAV::CStringT<char>& sProfile,
                                  const std::string& sClientExe);

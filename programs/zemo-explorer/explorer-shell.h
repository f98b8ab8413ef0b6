// explorer-shell.h: the explorer's program shell: the program's identity,
// the "/conn=" argument, the file-system registry of the explorer, and
// `CZmDataForExplorer`, the process-wide data object that knows the main
// frame.
//
// Thread-safety: main thread only.
#pragma once

#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class ExplorerTablesMainFrame;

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

// The registry of the explorer: the local kinds (with "qztps://" and
// "encr://"), WebDAV, zip, SFTP, pCloud and SMB, as the client has them.
// A kind that fails is logged and the others stay; false when the
// registry could not be made at all.
bool ZmExplorerInitFileSystems(const TAV::CStringT<char>& sProfile, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

class CZmDataForExplorer {
 public:
  // Stores the frame (not owned); false for none.
  bool Init(ExplorerTablesMainFrame* pFrame, TavTermErr& err, TAV::CStringT<char>& sErr);
  ExplorerTablesMainFrame* m_pMainFrame = nullptr;
};

extern CZmDataForExplorer g_zmDataForExplorer;

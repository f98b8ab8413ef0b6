// zm-daemon.h: `TavDaemon`, one systemd unit of this system: a system
// daemon (a unit in /etc/systemd/system, managed with systemctl, through
// the permissions manager's helper unless the process is root) or a user
// agent (a unit in the served user's $XDG_CONFIG_HOME/systemd/user,
// managed with "systemctl --user").
//
// A job is described by its properties (`TavDaemonJob`, the keys of a job
// description: "Label" the unit's name, "ProgramArguments" its ExecStart,
// "UserName" User=, "RunAtLoad" enabled at installation unless "Disable",
// "onDemand" false Restart=always). A job file is the unit file itself:
// reading one gives its properties back. Installing writes the unit to a
// new file beside its place
// (never a fixed name in a world-writable folder) and renames it there;
// whether a job runs is the unit's state in systemd, never a search of the
// process list.
//
// A user agent's unit is written with the served user's rights (as root
// the thread's file-system identity is that user's for the while), so the
// user owns it, and its "systemctl --user" runs as that user (setpriv),
// against that user's manager, never root's. Installing fails when systemd
// cannot reload its units or enable one that is to run at load.
//
// `TavDaemonsController`: unit files handled by file name and folder with
// the process's own rights and systemctl; nothing reports.
//
// No Linux form: blessing privileged helper tools (macOS's signed-helper
// install).
//
// Thread-safety: one object per operation, on one thread; systemctl and
// the helper block it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "portable/core/tav-string.h"

struct TavDaemonJob {
  std::string sLabel;
  std::vector<std::string> programArguments;
  std::string sUserName;
  bool bRunAtLoad = false;
  bool bDisable = false;
  bool bOnDemand = true;
};

// An error handed to a caller: its domain ("local", "posix", "file", or
// empty for the manager's text), code, description and the path it names.
struct TavDaemonError {
  std::string sDomain;
  int nCode = 0;
  std::string sDescription;
  std::string sPath;
};

class TavDaemon {
 public:
  using FileBlock = std::function<bool()>;

  TavDaemon(const std::string& sIdentifier, const std::string& sLabel, bool bSystem,
            const std::string& sAuthMessage);
  // The job file's description (none when unreadable); its "Label" wins.
  static TavDaemon FromJobFile(const std::string& sPath, const std::string& sIdentifier,
                               const std::string& sLabel, bool bSystem,
                               const std::string& sAuthMessage);
  // Identifier and label both the job's label.
  static TavDaemon FromProperties(const TavDaemonJob& job, bool bSystem,
                                  const std::string& sAuthMessage);

  const TavDaemonJob& properties() const { return m_job; }
  const std::string& identifier() const { return m_sIdentifier; }
  const std::string& label() const { return m_sLabel; }
  bool systemDaemon() const { return m_bSystem; }

  // systemctl start / stop of the unit; stopping a unit systemd does not
  // know is success.
  bool startDaemon(TavDaemonError* pErr);
  bool stopDaemon(TavDaemonError* pErr);
  // The same; a process that is not elevated asks for rights around the
  // call and drops them afterwards.
  bool startService(TavDaemonError* pErr);
  bool stopService(TavDaemonError* pErr);
  // Copies the unit file `sPath` to the job's place (a new file beside it,
  // renamed there; root's own for a system daemon), reloads systemd and
  // enables the unit when it runs at load.
  bool installProperties(const std::string& sPath, TavDaemonError* pErr);
  bool uninstallProperties(TavDaemonError* pErr);
  // Stop, the block, install the unit file, start.
  bool install(const std::string& sPath, const FileBlock& block, TavDaemonError* pErr);
  bool uninstallWithDeleteFilesBlock(const FileBlock& block, TavDaemonError* pErr);

  // Writes the job's unit to a private temporary file (in the user's own
  // temporary folder) and installs from it; the file is removed afterwards.
  static bool installDaemonWithProperties(const TavDaemonJob& job, const std::string& sIdentifier,
                                          const std::string& sLabel, bool bSystem,
                                          const std::string& sAuthMessage,
                                          const FileBlock& block, TavDaemonError* pErr);
  static bool uninstallWithIdentifier(const std::string& sIdentifier, const std::string& sLabel,
                                      bool bSystem, const std::string& sAuthMessage,
                                      const FileBlock& block, TavDaemonError* pErr);

  static std::string pathToSystemDaemons();
  static std::string pathToUserLaunchAgents();
  static std::string pathToLaunchdPlistForIdentifier(const std::string& sIdentifier, bool bSystem);
  // The unit folders and systemctl (tests point them elsewhere; empty
  // restores the defaults).
  static void SetFolders(const std::string& sSystem, const std::string& sUser);
  static void SetSystemctl(const std::string& sPath);

  static bool isDaemonInstalled(const std::string& sIdentifier, bool bSystem, bool* pbRunning);
  // `nType` 0 system daemon, 1 user agent. True when the state could be
  // told.
  static bool getStatusForDaemonWithID(const std::string& sIdentifier, int nType,
                                       bool& bInstalled, bool& bRunning, TavDaemonError& err);

  // The unit file's text for `job`; false for an argument a unit file
  // cannot carry.
  static bool UnitText(const TavDaemonJob& job, bool bSystem, std::string& sText,
                       std::string& sWhy);
  // The properties of a unit file's text (false when it has no ExecStart
  // this system could have written).
  static bool JobFromUnitText(const std::string& sText, const std::string& sLabel,
                              TavDaemonJob& job);

 private:
  bool Systemctl(const std::vector<std::string>& args, int& nStatus);

  TavDaemonJob m_job;
  std::string m_sIdentifier;
  std::string m_sLabel;
  std::string m_sAuthMessage;
  bool m_bSystem = true;
};

// Unit files by name and folder, with the process's own rights. A session
// type "System" is the system manager, any other the process user's
// manager ("systemctl --user").
class TavDaemonsController {
 public:
  // $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user).
  static std::string pathToUserLaunchAgents();
  // Whether <folder>/<file> exists.
  static bool isDaemonInstalled(const std::string& sFile, const std::string& sFolder);
  // The manager reloads its units and starts the unit `sFile`.
  static void startDaemon(const std::string& sFile, const std::string& sFolder,
                          const std::string& sSessionType);
  // Stops the unit, deletes <folder>/<file> (whatever the stop gave) and
  // lets the manager reload.
  static void stopDaemon(const std::string& sFile, const std::string& sFolder,
                         const std::string& sSessionType);
  // Makes the folder with its parents when missing, deletes <folder>/<file>
  // and copies <from>/<file> there.
  static void installDaemon(const std::string& sFile, const std::string& sFolder,
                            const std::string& sFrom);
};

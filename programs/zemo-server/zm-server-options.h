// zm-server-options.h: the command line of the server daemon: the options
// that set how it runs, and the one-shot administration options that do
// their job, print a result and end the process.
//
// Options are read in order from the current argument; the first rule of
// the table in zm-server-options.cpp that matches decides. Reading stops
// at the end, at an empty argument, or at an unknown option (which is
// logged; the servers then start with what was read before it).
//
// Passwords. "/set-admin=" and "/set-user=" carry passwords; a password
// (or a system password) given as "-" is read from standard input instead,
// one line each, without echo when the input is a terminal, so that it
// never appears in the process list. The command line is logged with
// those values hidden (`ZmCommandLineForLog`).
//
// Thread-safety: start-up only, on the main thread.
#pragma once

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-cmd-line.h"

// The product version of this build: 2.6.4.4.
inline constexpr int kZmVerMajor = 2, kZmVerMinor = 6, kZmVerPatch = 4, kZmVerBuild = 4;

// The start-up state that the options fill.
struct ZmStartOptions {
  TAV::CStringT<char> sProfile;  // "/profile=" (first argument only)
  bool bService = false;         // "/service" or "/service="
  TAV::CStringT<char> sSysUid;   // "/service=uid:gid"
  TAV::CStringT<char> sSysGid;
  bool bWebUiNas = false;          // "/webui-nas"
  TAV::CStringT<char> sResources;  // "/resources=", or the default
  int nExitCode = 0;               // for an option that ends the process
};

// What reading the options decided.
enum class ZmOptResult { kGoOn, kExit, kStartServers };

// The help text (without a final print).
TAV::CStringT<char> ZmHelpText();
// The command line as logged: the arguments joined by blanks, the values
// of "/set-admin=" and "/set-user=" shown as "...".
TAV::CStringT<char> ZmCommandLineForLog(const CCmdLineArgv& argv);

// Reads the options from `argv`'s cursor on (see the file comment).
// kExit: the process ends with `opt.nExitCode`; kStartServers: the servers
// start with `opt`.
ZmOptResult ZmReadOptions(CCmdLineArgv& argv, ZmStartOptions& opt);

using ZmStrMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

// Creates or replaces the server user of `sValue`
// ("[nomed:]<user>:<password>[/<otp>][:<system user>[:<system password>]]",
// "-" for either password reads it from standard input), as administrator
// when `bAdmin`. A system user, when given, must exist on this computer;
// the account is then served as that user (`Impersonate`: its file
// operations run with the system user's rights, qz-impersonate.h).
// `pExtra` may carry "HomeFolder", the folder served to the user. Saves
// users and settings. False with the cause ("no userid in argument: ...",
// "no system user <name> on this computer", and the mediator's or the
// store's errors); nothing is saved then.
bool ZmSetServerUser(bool bAdmin, const TAV::CStringT<char>& sValue, const ZmStrMap* pExtra,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

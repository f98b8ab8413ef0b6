// tav-service.h: service control by name, carried out with systemd, and a
// host that runs up to two services of one process on threads of their
// own.
//
// A service "<name>" is the system unit "<name>.service" in the unit
// folder (/etc/systemd/system). Creating writes the unit file (through a
// temporary file and a rename) and runs "systemctl daemon-reload" and
// "systemctl enable --now <unit>"; starting, stopping and the running
// state are "systemctl start", "stop" and "is-active". systemctl runs with
// an argument vector, never through a shell. The unit's ExecStart quotes
// every argument and escapes what systemd would otherwise interpret
// ("\" and a double quote with a backslash, "%" as "%%", and in the
// arguments after the program "$" as "$$"; the program path itself is not
// expanded for variables), so a path with blanks, "%" or "$" reaches the
// program unchanged.
//
// An unknown service (no unit file) is reported as unknown, kind 17 "no
// such service: <name>", by the start and stop operations, not as stopped.
//
// Thread-safety: the control operations share no state but the unit
// folder and the systemctl program, which are set (tests only) before use.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// The folder of the unit files and the systemctl program; empty restores
// "/etc/systemd/system" and "/usr/bin/systemctl".
void TavServiceSetUnitFolder(const TAV::CStringT<char>& sFolder);
void TavServiceSetSystemctl(const TAV::CStringT<char>& sProgram);
TAV::CStringT<char> TavServiceUnitPath(const TAV::CStringT<char>& sServiceName);

// The command line's arguments: split at every double quote followed by a
// blank, then every double quote removed ("\"/a b/prog\" \"/x=y z\"" gives
// "/a b/prog" and "/x=y z"; blanks outside quotes do not separate).
void TavServiceSplitCommandLine(const TAV::CStringT<char16_t>& sCmdLine,
                                TAV::CTavArray<TAV::CStringT<char>>& args);
// One ExecStart word: the argument in double quotes with the escapes above
// (`bProgram`: the first word, where "$" stays as it is). False for an
// argument holding a line feed, carriage return or NUL, which a unit line
// cannot carry.
bool TavServiceQuoteArg(const TAV::CStringT<char>& sArg, bool bProgram,
                        TAV::CStringT<char>& sQuoted);
// The unit file's text. Failure: "argument cannot be written in a unit
// file: <arg>".
bool TavServiceUnitText(const TAV::CStringT<char16_t>& sDisplayName,
                        const TAV::CStringT<char16_t>& sDescription,
                        const TAV::CStringT<char16_t>& sCmdLine,
                        const TAV::CStringT<char16_t>& sSysUser, TAV::CStringT<char>& sText,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// Installed: the unit file exists and names an existing program; running:
// "systemctl is-active" says "active".
bool TavServiceIsRunning(const TAV::CStringT<char>& sServiceName, bool& bInstalled, bool& bRunning,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavServiceCreateOrUpdate(const TAV::CStringT<char>& sServiceName,
                              const TAV::CStringT<char16_t>& sDisplayName,
                              const TAV::CStringT<char16_t>& sDescription,
                              const TAV::CStringT<char16_t>& sCmdLine,
                              const TAV::CStringT<char16_t>& sSysUser,
                              const TAV::CStringT<char16_t>& sAccount, bool bDelayedStart,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
// Writes the unit, reloads systemd and enables and starts the unit.
bool TavServiceCreate(const TAV::CStringT<char>& sServiceName,
                      const TAV::CStringT<char16_t>& sDisplayName,
                      const TAV::CStringT<char16_t>& sDescription,
                      const TAV::CStringT<char16_t>& sCmdLine,
                      const TAV::CStringT<char16_t>& sSysUser,
                      const TAV::CStringT<char16_t>& sAccount, bool bDelayedStart, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// Nothing to do here; true.
bool TavServiceDriverCreate(const TAV::CStringT<char>& sServiceName,
                            const TAV::CStringT<char16_t>& s1, const TAV::CStringT<char16_t>& s2,
                            TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavServiceStart(const TAV::CStringT<char>& sServiceName, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// `TavServiceStart` (systemctl waits for the start itself).
bool TavServiceStartAndWait(const TAV::CStringT<char>& sServiceName, uint32_t nWaitMs,
                            TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavServiceStop(const TAV::CStringT<char>& sServiceName, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// `TavServiceStop`; with `bRemove` also disabled and its unit file removed.
bool TavServiceStopAndWait(const TAV::CStringT<char>& sServiceName, uint32_t nWaitMs, bool bRemove,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// Nothing to do here; true.
bool TavServiceRemove(const TAV::CStringT<char>& sServiceName, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// Not available here; false.
bool TavServiceWaitForStatus(const TAV::CStringT<char>& sServiceName, uint32_t n1, uint32_t n2,
                             uint32_t n3, uint32_t n4);
// Stops every service whose unit file name begins with `sPrefix` (the
// ".service" ending is taken off before the name is passed on). Always
// true; each result is logged.
bool TavStopAndDeleteServicesPattern(const TAV::CStringT<char>& sPrefix, bool bRemove);

// The interface a hosted service implements.
class ISystemServiceHandler {
 public:
  virtual ~ISystemServiceHandler() = default;
  virtual bool Init(TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual bool Start(int nArgs, char** ppArgs, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Runs the service until it ends; `bRestart` asks for `Start` again.
  virtual bool Run(bool& bRestart, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Notifications this host never sends.
  virtual void OnStop() {}
  virtual void OnPause() {}
  virtual void OnContinue() {}
  virtual void OnShutdown() {}
  virtual void Final() = 0;
};

// Registers a hosted service (at most two: a third is a fatal assertion).
void TavAddSystemService(const TAV::CStringT<char>& sName, bool bFlag1, bool bFlag2,
                         ISystemServiceHandler* pHandler);
// Runs every registered service on a thread of its own and returns when
// all have ended. False (kind 6, "failed to start ServiceMain thread: ")
// when a thread cannot start.
bool TavRunSystemServices(TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavRunAsSystemService(const TAV::CStringT<char>& sName, ISystemServiceHandler* pHandler,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// Logs the state ("TavSetServiceStatus: set to %d successfully"); true.
bool TavSetServiceStatus(void* pHandle, int nState, int n1, int n2, int n3);
// The exit code of the last run of the hosted service in `nSlot` (0 ok, 13
// Init failed, 14 Start failed, 15 Run failed), -1 before.
int TavServiceExitCode(int nSlot);

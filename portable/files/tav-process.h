// tav-process.h: child processes and program paths: `CTavProcessHandle`
// (the id of a child this process started: alive, reaped, exit code),
// running a program into a file, the current folder and absolute paths,
// symbolic links, and finding a process by its executable's name.
// (The executable's own path is tav-os-info.h of portable/sys.)
//
// Programs run with an argument vector (tav-spawn.h), never through a
// shell.
//
// Not on this system: the version of an application bundle (there are no
// bundles), deleting a link through this interface ("Not supported").
//
// Thread-safety: plain functions; the current folder is process-wide.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"

class CTavProcessHandle {
 public:
  CTavProcessHandle() = default;
  explicit CTavProcessHandle(pid_t pid) : m_pid(pid) {}
  // Reaps without waiting and forgets the id.
  ~CTavProcessHandle() { Close(); }
  CTavProcessHandle(const CTavProcessHandle&) = delete;
  CTavProcessHandle& operator=(const CTavProcessHandle&) = delete;

  bool IsValid() const { return m_pid != 0; }
  pid_t GetHandle() const { return m_pid; }
  // `Close`, then holds `pid`.
  void Attach(pid_t pid);
  // Returns the id and holds none; the process is left alone.
  pid_t Detach();
  // A process is held and signal 0 reaches it (or is refused with EPERM).
  bool IsProcessAlive() const;
  // Waits for the end; true with the exit code (0-255) when it exited
  // normally. False without a process, when the wait fails or the process
  // was ended by a signal. The id stays held.
  bool GetExitCode(int& nExitCode);
  // Reaps an ended process without waiting. A running one fails with kind
  // 6 "Child process is still alive" and stays held; a failed wait gives
  // the system text and holds none.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The same, without a report; holds none afterwards in every case.
  void Close();

 private:
  pid_t m_pid = 0;
};

// Runs `sProgram` (a path) with `sArgs` split into words by the rules of
// `GfParseCommandLineParameters` (blanks, double or single quotes) and
// writes its standard output and error, joined, to `out`'s handle (not
// its buffer) in chunks of up to 32768 bytes as they come. `nExitCode` is
// the exit status (-1 until it is known; 128 + the signal for a killed
// child), `nBytes` the bytes written. Failures: "cannot start %s: %s",
// "writing output: " and the write's message, "reading process pipe: ",
// "waiting for process: " and the system text.
bool TavRunProgramOutputToFile(const TAV::CStringT<char16_t>& sProgram,
                               const TAV::CStringT<char16_t>& sArgs, CTavFileBufIO& out,
                               int& nExitCode, int64_t& nBytes, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// `sPath` = the temporary folder (of `sTempFolder`, `QzGetTempFolderPath`)
// + "/" + `sFileName`; an existing file older than one day is deleted.
// Nothing with `bSkip`; reports nothing.
void QzProcessTracerFile(const TAV::CStringT<char>& sTempFolder,
                         const TAV::CStringT<char>& sFileName, bool bSkip,
                         TAV::CStringT<char>& sPath);

// getcwd; failure: the system text.
bool TavGetCurrFolder(TAV::CStringT<char>& sPath, TAV::CStringT<char>& sMsg);
// chdir; failure: the system text.
bool TavSetCurrFolder(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sMsg);
// Backslashes to slashes; a relative path joined to the current folder;
// then "." and ".." removed lexically (`TavNormalizePathA` from position
// 1, past the leading "/").
bool TavConvRelPathToAbsPath(TAV::CStringT<char> sPath, TAV::CStringT<char>& sAbs,
                             TAV::CStringT<char>& sMsg);
// A relative path joined to the current folder, then `TavGetRealFilePath`.
bool TavGetFullFilePath(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFull,
                        TAV::CStringT<char>& sMsg);
// The same, or the path unchanged when the current folder is unknown.
TAV::CStringT<char> TavGetFullFilePath(const TAV::CStringT<char>& sPath);
// A command-line argument as a standardised absolute UTF-8 path.
TAV::CStringT<char> TavCmdLineArgFilePath(const TAV::CStringT<char16_t>& sArg);
TAV::CStringT<char> TavCmdLineArgFilePath(const TAV::CStringT<char>& sArg);

// symlink(2) with `sTarget` as the content; the flags have no effect.
// Failure: "cannot create link %s: %s".
bool TavCreateLink(const TAV::CStringT<char>& sLinkPath, bool bFlag1, bool bFlag2,
                   const TAV::CStringT<char>& sTarget, TavTermErr& err, TAV::CStringT<char>& sErr);
// Always fails: kind 6, "Not supported" (links are removed with
// `QzDeleteFile`).
bool TavDeleteLink(const TAV::CStringT<char>& sLinkPath, bool bFlag, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

// The id (as text) of the first process in /proc whose executable's file
// name (readlink of /proc/<id>/exe; where that is refused, the process's
// name from /proc/<id>/comm, which the kernel cuts to 15 bytes) equals
// `sExeName` ignoring case. Failures: "Cannot list folder: " and the
// listing's message; kind 17 "no process runs %s".
bool TavFindProcessByExeName(const TAV::CStringT<char>& sExeName, TAV::CStringT<char>& sPid,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

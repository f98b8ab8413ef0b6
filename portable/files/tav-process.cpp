// tav-process.cpp: child processes, running a program into a file, the
// current folder, absolute paths, links and the process lookup
// (tav-process.h).
#include "portable/files/tav-process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-cmd-line.h"
#include "portable/sys/tav-spawn.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

void CTavProcessHandle::Attach(pid_t pid) {
  Close();
  m_pid = pid;
}

pid_t CTavProcessHandle::Detach() {
  pid_t pid = m_pid;
  m_pid = 0;
  return pid;
}

bool CTavProcessHandle::IsProcessAlive() const {
  if (m_pid == 0) return false;
  if (kill(m_pid, 0) == 0) return true;
  return errno == EPERM;
}

bool CTavProcessHandle::GetExitCode(int& nExitCode) {
  if (m_pid == 0) return false;
  int nStatus = 0;
  CStr sErr;
  if (!TavWaitForProcess(m_pid, nStatus, sErr) || !WIFEXITED(nStatus)) return false;
  nExitCode = WEXITSTATUS(nStatus);
  return true;
}

bool CTavProcessHandle::Close(TavTermErr& err, CStr& sErr) {
  err = TavTErr_None;
  if (m_pid == 0) return true;
  int nStatus = 0;
  pid_t rc;
  do {
    rc = waitpid(m_pid, &nStatus, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == m_pid) {
    m_pid = 0;
    return true;
  }
  if (rc == 0) {
    err = TavTErr_Failure;
    sErr = "Child process is still alive";
    return false;
  }
  sErr = GetSysErr(static_cast<unsigned int>(errno), err);
  m_pid = 0;
  return false;
}

void CTavProcessHandle::Close() {
  TavTermErr err;
  CStr sErr;
  Close(err, sErr);
  m_pid = 0;
}

namespace {

// Copies the pipe into the handle chunk by chunk while the child runs.
bool CopyPipe(int fd, CTavHandle& h, int64_t& nBytes, TavTermErr& err, CStr& sErr) {
  char buf[32768];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sErr = "reading process pipe: " + GetSysErr(static_cast<unsigned int>(errno), err);
      return false;
    }
    if (n == 0) return true;
    if (!QzWriteLocalFile(h, buf, static_cast<uint32_t>(n), err, sErr)) {
      sErr.Insert(0, "writing output: ");
      return false;
    }
    nBytes += n;
  }
}

}  // namespace

bool TavRunProgramOutputToFile(const CWStr& sProgram, const CWStr& sArgs, CTavFileBufIO& out,
                               int& nExitCode, int64_t& nBytes, TavTermErr& err, CStr& sErr) {
  nExitCode = -1;
  nBytes = 0;
  TAV::CTavArray<CWStr> words;
  GfParseCommandLineParameters(sArgs, words);
  TAV::CTavArray<CStr> args;
  args.Add(GfUnicodeToUtf8(sProgram));
  for (size_t i = 0; i < words.GetCount(); ++i) args.Add(GfUnicodeToUtf8(words[i]));
  pid_t pid = 0;
  int fd = -1;
  if (!TavSpawnProgram(args, TavSpawnOutput::kPipeWithError, pid, fd, err, sErr)) return false;
  bool bCopied = CopyPipe(fd, out.m_handle, nBytes, err, sErr);
  close(fd);  // a child still writing gets SIGPIPE and ends
  int nStatus = 0;
  CStr sWait;
  if (!TavWaitForProcess(pid, nStatus, sWait)) {
    err = TavTErr_Failure;
    if (bCopied) sErr = "waiting for process: " + sWait;
    return false;
  }
  nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  return bCopied;
}

void QzProcessTracerFile(const CStr& sTempFolder, const CStr& sFileName, bool bSkip, CStr& sPath) {
  if (bSkip) return;
  TavTermErr err;
  CStr sErr, sFolder;
  if (!QzGetTempFolderPath(sTempFolder, sFolder, err, sErr)) return;
  sPath = sFolder + "/" + sFileName;
  uint32_t tMod = 0;
  if (!TavGetFileModTime(sPath, tMod, err, sErr)) return;
  uint32_t tNow = static_cast<uint32_t>(CTime::GetCurrentTime().GetTime());
  if (tMod + 86400u < tNow) QzDeleteFileNoRc(sPath);
}

bool TavGetCurrFolder(CStr& sPath, CStr& sMsg) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof(buf)) == nullptr) {
    sMsg = GetLastErrorMessage();
    return false;
  }
  sPath = buf;
  return true;
}

bool TavSetCurrFolder(const CStr& sPath, CStr& sMsg) {
  if (chdir(sPath.GetRawString()) == 0) return true;
  sMsg = GetLastErrorMessage();
  return false;
}

bool TavConvRelPathToAbsPath(CStr sPath, CStr& sAbs, CStr& sMsg) {
  QzConvertToSlash(sPath, false);
  if (!QzIsAbsPath(sPath)) {
    CStr sCwd;
    if (!TavGetCurrFolder(sCwd, sMsg)) return false;
    sPath = sCwd + "/" + sPath;
  }
  // From position 1: from 0 the walk would stop at the empty component
  // before the first "/" and leave every "." and ".." in place.
  sAbs = TavNormalizePathA(sPath, '/', 1);
  QzConvertToSlash(sAbs, false);
  return true;
}

bool TavGetFullFilePath(const CStr& sPath, CStr& sFull, CStr& sMsg) {
  CStr s = sPath;
  if (!QzIsAbsPath(s)) {
    CStr sCwd;
    if (!TavGetCurrFolder(sCwd, sMsg)) return false;
    s = TavConcatFilePathA(sCwd, s);
  }
  sFull = TavGetRealFilePath(s);
  return true;
}

CStr TavGetFullFilePath(const CStr& sPath) {
  CStr sFull, sMsg;
  return TavGetFullFilePath(sPath, sFull, sMsg) ? sFull : sPath;
}

CStr TavCmdLineArgFilePath(const CStr& sArg) {
  CStr s = sArg;
  QzConvertToSlash(s, false);
  return TavGetFullFilePath(s);
}

CStr TavCmdLineArgFilePath(const CWStr& sArg) {
  return TavCmdLineArgFilePath(GfUnicodeToUtf8(sArg));
}

bool TavCreateLink(const CStr& sLinkPath, bool, bool, const CStr& sTarget, TavTermErr& err,
                   CStr& sErr) {
  if (symlink(sTarget.GetRawString(), sLinkPath.GetRawString()) == 0) return true;
  CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
  sErr.Format("cannot create link %s: %s", sLinkPath.GetRawString(), sSys.GetRawString());
  return false;
}

bool TavDeleteLink(const CStr&, bool, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "Not supported";
  return false;
}

namespace {

// The process's executable name: the file name of /proc/<id>/exe, or its
// comm text where the link may not be read.
bool ProcessName(const CStr& sId, CStr& sName) {
  char buf[4096];
  ssize_t n = readlink(("/proc/" + sId + "/exe").GetRawString(), buf, sizeof(buf) - 1);
  if (n > 0) {
    CStr sExe(buf, static_cast<int>(n));
    if (sExe.GetLength() > 10 && sExe.Right(10) == " (deleted)")
      sExe = sExe.Left(sExe.GetLength() - 10);
    sName = QzGetFileNameOfIntFilePathA(sExe);
    return true;
  }
  TavTermErr err;
  CStr sErr;
  if (!TavReadFileIntoString("/proc/" + sId + "/comm", 1024, sName, err, sErr)) return false;
  sName.Trim();
  return true;
}

}  // namespace

bool TavFindProcessByExeName(const CStr& sExeName, CStr& sPid, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> items;
  if (!QzListDir("/proc", items, err, sErr)) {
    sErr.Insert(0, "Cannot list folder: ");
    return false;
  }
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = items.GetNext(pos);
    if (!fi.IsFolderNotLink() || !StrContainsOnlyDigits(fi.sNameA) || fi.sNameA.IsEmpty()) continue;
    CStr sName;
    if (!ProcessName(fi.sNameA, sName)) continue;
    // comm holds at most 15 bytes: a cut name matches the start of ours.
    bool bMatch = StrEqNoCase(sName, sExeName) ||
                  (sName.GetLength() == 15 && StrLeftEqNoCase(sExeName, sName));
    if (bMatch) {
      sPid = fi.sNameA;
      return true;
    }
  }
  err = TavTerr_NotFound;
  sErr.Format("no process runs %s", sExeName.GetRawString());
  return false;
}

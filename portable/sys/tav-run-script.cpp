// tav-run-script.cpp: scripts and programs with their output
// (tav-run-script.h).
#include "portable/sys/tav-run-script.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-spawn.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

void parseArgs(const CWStr& sText, TAV::CTavArray<CStr>& args) {
  int nLen = sText.GetLength();
  int iPos = 0;
  bool bInQuotes = false;
  auto add = [&](int iFrom, int iTo) {
    if (iTo > iFrom) args.Add(GfUnicodeToUtf8(sText.Mid(iFrom, iTo - iFrom)));
  };
  while (iPos < nLen) {
    int iQuote = sText.Find(u'"', iPos);
    int iBlank = sText.Find(u' ', iPos);
    if (iQuote < 0 && iBlank < 0) {
      add(iPos, nLen);
      break;
    }
    if (iQuote >= 0 && (bInQuotes || iBlank < 0 || iQuote < iBlank)) {
      if (!bInQuotes) {
        bInQuotes = true;  // what stands before the opening quote is dropped
      } else {
        add(iPos, iQuote);
        bInQuotes = false;
      }
      iPos = iQuote + 1;
      continue;
    }
    if (bInQuotes) {  // no closing quote: the rest is one word
      add(iPos, nLen);
      break;
    }
    add(iPos, iBlank);
    iPos = iBlank + 1;
  }
}

namespace {

CStr PreparePath(CStr s) {
  if (s.GetLength() >= 2 && s[0] == '"' && s[s.GetLength() - 1] == '"')
    s = s.Mid(1, s.GetLength() - 2);
  CStr sRest;
  if (StrLeftEqNoCaseRem(s, "file://", sRest) || StrLeftEqNoCaseRem(s, "file:", sRest)) s = sRest;
  return s;
}

bool IsExecutableFile(const CStr& sPath) {
  struct stat st;
  return stat(sPath.GetRawString(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(sPath.GetRawString(), X_OK) == 0;
}

CStr UserShell() {
  const char* psz = getenv("SHELL");
  return psz != nullptr && *psz == '/' ? CStr(psz) : CStr("/bin/sh");
}

// Runs `args` with its output piped; `nStatus` the raw wait status.
bool RunCollecting(const TAV::CTavArray<CStr>& args, bool bWait, CStr& sOut, int& nStatus,
                   CStr& sMsg) {
  pid_t pid = 0;
  int fd = -1;
  TavTermErr err;
  if (!TavSpawnProgram(args, TavSpawnOutput::kPipe, pid, fd, err, sMsg)) return false;
  if (!bWait) {
    // Nobody reads: the pipe's end is closed, and a detached thread reaps
    // the child when it ends, so no zombie stays behind.
    close(fd);
    std::thread([pid] {
      int nIgnored = 0;
      CStr sIgnored;
      TavWaitForProcess(pid, nIgnored, sIgnored);
    }).detach();
    return true;
  }
  CStr sReadErr;
  TavReadPipeToEnd(fd, 64u << 20, sOut, sReadErr);
  return TavWaitForProcess(pid, nStatus, sMsg);
}

}  // namespace

bool runScriptOrProgram(const CStr& sPathIn, const CStr& sArgs, CStr& sOutput, bool bWait,
                        uint32_t& nExitCode, CStr& sMsg) {
  CStr sPath = PreparePath(sPathIn);
  TAV::CTavArray<CStr> argv;
  if (!IsExecutableFile(sPath)) argv.Add(UserShell());
  argv.Add(sPath);
  parseArgs(GfUtf8ToUnicode(sArgs), argv);
  CStr sOut;
  int nStatus = 0;
  if (!RunCollecting(argv, bWait, sOut, nStatus, sMsg)) return false;
  nExitCode = 0;
  if (!bWait) return true;
  if (!sOut.IsEmpty()) sOutput = sOut;
  if (WIFSIGNALED(nStatus)) {
    sMsg.Format("failed with termination status: %d", WTERMSIG(nStatus));
    if (!sOut.IsEmpty()) sMsg += " " + sOut;
    nExitCode = static_cast<uint32_t>(nStatus);
    return false;
  }
  nExitCode = static_cast<uint32_t>(WEXITSTATUS(nStatus));
  return true;
}

bool runScriptOrProgram(const CStr& sPathIn, CStr& sOutput, CStr& sMsg) {
  CStr sPath = PreparePath(sPathIn);
  struct stat st;
  if (stat(sPath.GetRawString(), &st) != 0) {
    sMsg = " Couldn't find script file";
    return false;
  }
  if (!IsExecutableFile(sPath)) {
    sMsg = " This file isn't executable script file or you have no permissions to run this script";
    return false;
  }
  TAV::CTavArray<CStr> argv;
  argv.Add("/bin/sh");
  argv.Add(sPath);
  CStr sOut;
  int nStatus = 0;
  if (!RunCollecting(argv, true, sOut, nStatus, sMsg)) return false;
  sOutput = sOut;
  return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

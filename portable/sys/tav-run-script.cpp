// tav-run-script.cpp: the argument splitter and the two forms of running a
// script or program, over the spawning helpers of tav-spawn.
#include "portable/sys/tav-run-script.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-spawn.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

namespace {

bool EndsWithNoCase(const CStr& s, const char* pszTail) {
  int n = static_cast<int>(strlen(pszTail));
  return s.GetLength() >= n && s.Right(n).IsEqualNoCase(pszTail);
}

// Drops enclosing double quotes and a "file://" or "file:" prefix.
CStr PreparePath(CStr sPath) {
  if (sPath.GetLength() >= 2 && sPath[0] == '"' && sPath[sPath.GetLength() - 1] == '"')
    sPath = sPath.Mid(1, sPath.GetLength() - 2);
  if (sPath.Left(7).IsEqualNoCase("file://"))
    sPath = sPath.Mid(7);
  else if (sPath.Left(5).IsEqualNoCase("file:"))
    sPath = sPath.Mid(5);
  return sPath;
}

bool IsRegularFile(const CStr& sPath) {
  struct stat st {};
  return stat(sPath.GetRawString(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program and arguments for the first form's path, or false with the
// message for an application that cannot run.
bool BuildArgv(const CStr& sPath, const CStr& sArgs, TAV::CTavArray<CStr>& argv, CStr& sMsg) {
  TAV::CTavArray<CWStr> words;
  parseArgs(GfUtf8ToUnicode(sArgs), words);
  if (EndsWithNoCase(sPath, ".app")) {
    if (!IsRegularFile(sPath)) {
      sMsg = "Specified app not found";
      return false;
    }
    if (access(sPath.GetRawString(), X_OK) != 0) {
      sMsg.Format("Cannot execute specified app: %s", strerror(errno));
      return false;
    }
    argv.Add(sPath);
  } else {
    // The shell starts the path as a command ("$0") with the words as its
    // arguments ("$@"), so a script without an interpreter line runs too.
    const char* pszShell = getenv("SHELL");
    argv.Add(CStr(pszShell != nullptr && *pszShell != 0 ? pszShell : "/bin/sh"));
    argv.Add(CStr("-c"));
    bool bAppleScript = EndsWithNoCase(sPath, ".scptd") || EndsWithNoCase(sPath, ".scpt");
    argv.Add(CStr(bAppleScript ? "osascript \"$0\" \"$@\"" : "\"$0\" \"$@\""));
    argv.Add(sPath);
  }
  for (size_t i = 0; i < words.GetCount(); ++i) argv.Add(GfUnicodeToUtf8(words[i]));
  return true;
}

}  // namespace

bool parseArgs(const CWStr& sText, TAV::CTavArray<CWStr>& out) {
  out.RemoveAll();
  const int nLen = sText.GetLength();
  auto add = [&](int iFrom, int iTo) {
    if (iTo > iFrom) out.Add(sText.Mid(iFrom, iTo - iFrom));
  };
  int pos = 0;
  bool bInQuotes = false, bNoQuote = false, bNoBlank = false;
  while (pos < nLen) {
    int iQuote = bNoQuote ? -1 : sText.Find(u'"', pos);
    int iBlank = bNoBlank ? -1 : sText.Find(u' ', pos);
    bNoQuote = iQuote < 0;
    bNoBlank = iBlank < 0;
    if (iQuote >= 0 && (bInQuotes || iBlank < 0 || iQuote < iBlank)) {
      if (bInQuotes) add(pos, iQuote);
      bInQuotes = !bInQuotes;
      pos = iQuote + 1;
    } else if (!bInQuotes && iBlank >= 0) {
      add(pos, iBlank);
      pos = iBlank + 1;
    } else {
      add(pos, nLen);  // no closing quote, or no further blank
      break;
    }
  }
  return nLen > 0;
}

bool runScriptOrProgram(const CStr& sPathIn, const CStr& sArgs, CStr& sOutput, bool bWait,
                        uint32_t& nExitCode, CStr& sMsg) {
  CStr sPath = PreparePath(sPathIn);
  TAV::CTavArray<CStr> argv;
  if (!BuildArgv(sPath, sArgs, argv, sMsg)) return false;
  TavSpawnOptions opt;
  opt.bStdoutPipe = bWait;
  opt.bStdoutToNull = !bWait;  // nobody would read the pipe
  pid_t pid = 0;
  int fd = -1;
  TavTermErr err;
  if (!TavSpawnProgram(argv, opt, pid, fd, err, sMsg)) return false;
  if (!bWait) {
    TavReapChildLater(pid);
    nExitCode = 0;
    return true;
  }
  CStr sRead;
  TavReadPipeToEnd(fd, sRead);
  if (!sRead.IsEmpty()) sOutput = sRead;
  int nStatus = 0;
  if (!TavWaitChild(pid, nStatus)) {
    sMsg.Format("cannot wait for %s", sPath.GetRawString());
    return false;
  }
  if (WIFSIGNALED(nStatus)) {
    nExitCode = static_cast<uint32_t>(WTERMSIG(nStatus));
    sMsg.Format("failed with termination status: %d", WTERMSIG(nStatus));
    if (!sRead.IsEmpty()) {
      sMsg += " ";
      sMsg += sRead;
    }
    return false;
  }
  nExitCode = static_cast<uint32_t>(WEXITSTATUS(nStatus));
  return true;
}

bool runScriptOrProgram(const CStr& sPathIn, CStr& sOutput, CStr& sMsg) {
  CStr sPath = PreparePath(sPathIn);
  TAV::CTavArray<CStr> argv;
  TavSpawnOptions opt;
  if (EndsWithNoCase(sPath, ".app")) {
    if (!IsRegularFile(sPath)) {
      sMsg = "Specified app not found";
      return false;
    }
    argv.Add(sPath);
  } else {
    struct stat st {};
    if (stat(sPath.GetRawString(), &st) != 0) {
      sMsg = " Couldn't find script file";
      return false;
    }
    if (!S_ISREG(st.st_mode) || access(sPath.GetRawString(), X_OK) != 0) {
      sMsg =
          " This file isn't executable script file or you have no permissions to run this "
          "script";
      return false;
    }
    argv.Add(CStr("/bin/sh"));
    argv.Add(sPath);
    opt.bStdoutPipe = true;
  }
  pid_t pid = 0;
  int fd = -1;
  TavTermErr err;
  if (!TavSpawnProgram(argv, opt, pid, fd, err, sMsg)) return false;
  CStr sRead;
  if (fd >= 0) TavReadPipeToEnd(fd, sRead);
  int nStatus = 0;
  bool bWaited = TavWaitChild(pid, nStatus);
  if (!opt.bStdoutPipe) return true;
  sOutput = sRead;
  return bWaited && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// zm-open-file.cpp: a file handed to xdg-open (zm-open-file.h).
#include "platform/zm-open-file.h"

#include <mutex>

#include "portable/core/tav-array.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_lock;
CStr g_sProgram = "/usr/bin/xdg-open";

bool Fail(TavTermErr& err, CStr& sErr, const CStr& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}

}  // namespace

void ZmSetOpenFileProgram(const CStr& sPath) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sProgram = sPath.IsEmpty() ? CStr("/usr/bin/xdg-open") : sPath;
}

bool ZmOpenFileInShell(const CStr& sPath, const CStr& sVerb, TavTermErr& err, CStr& sErr) {
  if (sPath.IsEmpty() || sPath[0] != '/') return Fail(err, sErr, CStr("not an absolute path: ") + sPath);
  if (sVerb != "open") return Fail(err, sErr, CStr("unsupported verb ") + sVerb);
  TAV::CTavArray<CStr> args;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    args.Add(g_sProgram);
  }
  args.Add(sPath);
  TavRunOptions opts;
  opts.nLimitSec = 60;
  int nStatus = -1;
  CStr sOut;
  if (!TavRunProgram(args, opts, nStatus, &sOut, err, sErr)) return false;
  if (nStatus != 0) {
    return Fail(err, sErr, CStr().Format("%s exited with %d", args[0].GetRawString(), nStatus));
  }
  return true;
}

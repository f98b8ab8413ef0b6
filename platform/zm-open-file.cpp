// zm-open-file.cpp: a file handed to xdg-open (zm-open-file.h).
#include "platform/zm-open-file.h"

#include <mutex>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-util.h"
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

namespace {

// Hands one checked argument to the opener program.
bool RunOpener(const CStr& sArg, TavTermErr& err, CStr& sErr) {
  TAV::CTavArray<CStr> args;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    args.Add(g_sProgram);
  }
  args.Add(sArg);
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

bool IsWebOrMailLink(const CStr& sUrl) {
  for (int i = 0; i < sUrl.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(sUrl[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return StrLeftEqNoCase(sUrl, "http://") || StrLeftEqNoCase(sUrl, "https://") ||
         StrLeftEqNoCase(sUrl, "mailto:");
}

}  // namespace

bool ZmOpenFileInShell(const CStr& sPath, const CStr& sVerb, TavTermErr& err, CStr& sErr) {
  if (sPath.IsEmpty() || sPath[0] != '/') return Fail(err, sErr, CStr("not an absolute path: ") + sPath);
  if (sVerb != "open") return Fail(err, sErr, CStr("unsupported verb ") + sVerb);
  return RunOpener(sPath, err, sErr);
}

bool ZmOpenUrl(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  if (!IsWebOrMailLink(sUrl)) return Fail(err, sErr, CStr("not a web or mail link: ") + sUrl);
  return RunOpener(sUrl, err, sErr);
}

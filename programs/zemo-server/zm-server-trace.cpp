// zm-server-trace.cpp: the trace file of the profile; the clean-up of old
// temporary files.
#include "programs/zemo-server/zm-server-trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-log-cleanup.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-trace.h"

using CStr = TAV::CStringT<char>;

namespace {

// The tracer file's rule: a file whose last change is more than one day
// old is removed.
void RemoveIfOld(const CStr& sPath) {
  struct stat st;
  if (lstat(sPath.GetRawString(), &st) != 0) return;
  uint32_t nNow = static_cast<uint32_t>(time(nullptr));
  uint32_t nMod = static_cast<uint32_t>(st.st_mtime);
  if (nNow - nMod > 86400) unlink(sPath.GetRawString());
}

}  // namespace

CStr ZmSetupServerTrace(const CStr& sProfileFolder) {
  CStr sPath = sProfileFolder + "/zemo_server_trace.log";
  RemoveIfOld(sPath);
  TavCreateTraceLog(sPath.GetRawString());
  g_bTavTraceToLogFile = true;
  return sPath;
}

bool ZmCleanServerTempFiles(const CStr& sProfileFolder, TavTermErr& err, CStr& sErr) {
  CStr sFolder;
  if (!QzGetTempFolderPath(sProfileFolder, sFolder, err, sErr)) return false;
  TAV::CTavList<CStr> deleted;
  QzCleanUpTempFiles(sFolder, 2, deleted);
  for (__POSITION* pos = deleted.GetHeadPosition(); pos;)
    g_lf.WriteDateLogFmtA("Delete temp file %s\n", deleted.GetNext(pos).GetRawString());
  return true;
}

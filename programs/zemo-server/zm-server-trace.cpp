// zm-server-trace.cpp: the trace file of the profile; the clean-up of old
// temporary files.
#include "programs/zemo-server/zm-server-trace.h"

#include "portable/files/tav-log-cleanup.h"
#include "portable/files/tav-process.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-trace.h"

using CStr = TAV::CStringT<char>;

// Sets up the trace file and clears old temporary files, two separate start-up steps that both
// work in the profile folder.
CStr ZmSetupServerTrace(const CStr& sProfileFolder) {
  CStr sPath;
  QzProcessTracerFile(sProfileFolder, "zemo_server_trace.log", false, sPath);
  // The flag is raised only after the file was created; if that fails, the path is still returned.
  if (!sPath.IsEmpty() && TavCreateTraceLog(sPath.GetRawString())) g_bTavTraceToLogFile = true;
  return sPath;
}

bool ZmCleanServerTempFiles(const CStr& sProfileFolder, TavTermErr& err, CStr& sErr) {
  CStr sFolder;
  if (!QzGetTempFolderPath(sProfileFolder, sFolder, err, sErr)) return false;
  TAV::CTavList<CStr> deleted;
  QzCleanUpTempFiles(sFolder, 2, deleted);
  // GetNext moves pos on while it returns the current item, so the body must call it exactly once.
  for (__POSITION* pos = deleted.GetHeadPosition(); pos;)
    g_lf.WriteDateLogFmtA("Delete temp file %s\n", deleted.GetNext(pos).GetRawString());
  return true;
}

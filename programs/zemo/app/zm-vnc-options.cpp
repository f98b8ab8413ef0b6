// zm-vnc-options.cpp: the viewer's options file for the client (see
// zm-vnc-options.h).
#include "programs/zemo/app/zm-vnc-options.h"

#include <sys/stat.h>

#include "filesys/qz-file-sys-lib.h"
#include "portable/formats/tav-url.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-remote-tunnels.h"

using CStr = TAV::CStringT<char>;

bool ReadOptions(const CStr& sPath, CClientVNCOptions& opt, TavTermErr& err, CStr& sErr) {
  return opt.LoadFromFile(sPath, err, sErr);
}

bool WriteOptions(const CStr& sPath, const CClientVNCOptions& opt, TavTermErr& err, CStr& sErr) {
  return opt.SaveToFile(sPath, err, sErr);
}

CStr CreateCommandLine(const CClientVNCOptions& o, const CStr& sHost, uint16_t nPort) {
  CStr s, t;
  s.Format("/host=\"%s\" /port=%d", sHost.GetRawString(), nPort);
  auto add = [&](const char* pszFmt, int n) {
    t.Format(pszFmt, n);
    s += t;
  };
  if (o.m_nAuthType != -1) add(" /auth=%d", o.m_nAuthType);
  if (!o.m_sUserName.IsEmpty()) s += " /username=\"" + o.m_sUserName + "\"";
  if (o.m_nEncoding != 3) add(" /encoding=%d", o.m_nEncoding);
  if (o.m_nQuality != 0) add(" /quality=%d", o.m_nQuality);
  if (o.m_nScale != -1) add(" /scale=%d", o.m_nScale);
  if (o.m_bAllMonitors) s += " /all-monitors";
  if (o.m_bShowBackground) s += " /show-bg";
  if (o.m_bLocalCursor) s += " /local-cursor";
  if (o.m_nWinMode != 0) add(" /win-mode=%d", o.m_nWinMode);
  if (o.m_aWinPos[0] || o.m_aWinPos[1] || o.m_aWinPos[2] || o.m_aWinPos[3]) {
    t.Format(" /win-pos=\"%d,%d,%d,%d\"", o.m_aWinPos[0], o.m_aWinPos[1], o.m_aWinPos[2],
             o.m_aWinPos[3]);
    s += t;
  }
  if (!o.m_bSharing) s += " /no-share";
  if (!o.m_bInputs) s += " /no-inputs";
  if (!o.m_bClipboard) s += " /no-clipboard";
  if (!o.m_bFileTransfer) s += " /no-file-transfer";
  if (o.m_bCloseOnSleep) s += " /close-system-sleep";
  if (o.m_bCloseOnLock) s += " /close-system-lock";
  if (o.m_nCloseInactiveMinutes != 0) add(" /close-inactive=%d", o.m_nCloseInactiveMinutes);
  return s;
}

namespace {

bool FileExists(const CStr& s) {
  struct stat st {};
  return stat(s.GetRawString(), &st) == 0;
}

// The account the file names: its user name when its type is 30.
CStr StoredAccount(const CStr& sPath, CClientVNCOptions& opt) {
  TavTermErr err;
  CStr sErr;
  if (!FileExists(sPath) || !ReadOptions(sPath, opt, err, sErr) || opt.m_nAuthType != 30)
    return CStr();
  return opt.m_sUserName;
}

}  // namespace

bool CreateDefaultVNCOptions(const QztpConnInfo& ci, const ZmChooseRemoteAccountFn& choose,
                             TavTermErr& err, CStr& sErr) {
  CStr sPath;
  if (!TavGetRemoteOptionsFilePath(2, g_QzFs_sProfileFolder, ci.m_sUrlA, sPath, sErr)) return false;
  CStr sChosen;
  if (FileExists(sPath)) {
    CClientVNCOptions opt;
    const CStr sStored = StoredAccount(sPath, opt);
    if (sStored.IsEmpty()) return true;
    if (choose(ci, sStored, false, sChosen, err, sErr) != 1) return false;
    if (sChosen.IsEqualNoCase(sStored)) return true;
    opt.m_sUserName = sChosen;
    return WriteOptions(sPath, opt, err, sErr);
  }
  if (choose(ci, CStr(), true, sChosen, err, sErr) != 1) return false;
  if (sChosen.IsEmpty()) return true;
  CClientVNCOptions opt;
  opt.m_sUserName = sChosen;
  return WriteOptions(sPath, opt, err, sErr);
}

bool ShowVNCOptions(const QztpConnInfo& ci, const ZmChooseRemoteAccountFn& choose, TavTermErr& err,
                    CStr& sErr) {
  CStr sPath;
  if (!TavGetRemoteOptionsFilePath(2, g_QzFs_sProfileFolder, ci.m_sUrlA, sPath, sErr)) {
    err = TavTermErr(TavTErr_Failure);
    return false;
  }
  CClientVNCOptions opt;
  const CStr sStored = StoredAccount(sPath, opt);
  CStr sChosen;
  if (choose(ci, sStored, true, sChosen, err, sErr) != 1) return false;
  CStr sArgs;
  const CStr sLog = g_lf.m_pLogFile ? g_lf.m_pLogFile->GetLocalLogPath() : CStr();
  sArgs.Format(
      "/vnc-option /ll=%d /lf=\"%s\" /file-opt=\"%s\" /server-name=\"%s\" /username=\"%s\" "
      "/gfs=\"%s\"",
      g_nLogLevel, sLog.GetRawString(), sPath.GetRawString(),
      QzGetServerOfUrl(ci.m_sUrlA).GetRawString(), sChosen.GetRawString(),
      g_sLanguage.GetRawString());
  CTavProcessHandle process;
  const bool bOk = TavShellRun(ZmCompanionProgramPath("desk-viewer"), sArgs, process, err, sErr);
  process.Detach();
  return bOk;
}

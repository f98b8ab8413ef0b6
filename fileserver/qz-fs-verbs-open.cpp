// qz-fs-verbs-open.cpp: the verbs that open, close, position and cut files
// by descriptor: "OpenDownload"/"OpenLockedFile", "OpenFile"/"OpenFileEx",
// "CloseFile", "CloseFileEx", "GetFilePosn", "SetFilePosn",
// "SetFileLength"/"SetFileLengthEx".
#include "fileserver/qz-fs-verbs-internal.h"
#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr Num(uint64_t n) {
  CStr s;
  s.Format("%llu", static_cast<unsigned long long>(n));
  return s;
}

bool VerbOpenDownload(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  uint64_t nDix = 0;
  if (!QzFsDix(call, nDix)) return true;
  if (nDix != 0) {
    return QzFsReplyFail(call, 400, TavTErr_Failure,
                         "OpenDownload: descriptor # must be zero, upgrade your Quorvane server");
  }
  QzFileSys* pFS = call.FS();
  pFS->m_bOpenSnapshot = call.txn.GetInHeader("open-snapshot-of-locked") == "1";
  pFS->m_Coords.conn.m_nonper.m_bCopySnapshot = call.txn.GetInHeader("copy-snapshot") == "1";
  CFileInfo info;
  if (!pFS->OpenDownload(call.sPath, info, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  QzFsPutInfo(call, info);
  if (pFS->m_bOpenSnapshot) call.txn.m_outHeaders.SetOutHeader("locked-snapshot", "1");
  return QzFsReplyOk(call, 200, "OK");
}

// Whether an open mode may change the file: writing or reading-and-writing
// access, or a disposition that may create the file (create new, open
// always, create always) or cut it (truncate existing, create always).
bool OpenModeWrites(uint32_t nMode) {
  const uint32_t nDisp = nMode & 0xFC;
  return (nMode & 3) != 0 || nDisp == 4 || nDisp == 16 || nDisp == 32 || nDisp == 64;
}

// The disposition and access parts of "rws-mode". A malformed mode is a bad
// request whoever sends it, so both parts are read before the rights; then
// a mode that may change the file passes the write check, once, as every
// other writing verb does (the grant's read-only flag is the home file
// system's to apply when it opens the file).
bool CheckOpenMode(QzFsVerbCall& call, uint32_t nMode) {
  const uint32_t nDisp = nMode & 0xFC;
  if (nDisp != 0 && nDisp != 8 && nDisp != 4 && nDisp != 16 && nDisp != 32 && nDisp != 64) {
    QzFsReplyFail(call, 400, TavTErr_Closing, "bad open disposition");
    return false;
  }
  if ((nMode & 3) == 3) {
    QzFsReplyFail(call, 400, TavTErr_Closing, "bad RW mode");
    return false;
  }
  return !OpenModeWrites(nMode) || QzFsWriteCheck(call, call.sPath);
}

bool VerbOpenFile(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "OpenFileEx";
  if (!QzFsReadCheck(call, call.sPath)) return true;
  uint64_t nDix = 0;
  if (!QzFsDix(call, nDix)) return true;
  QzFileSys* pFS = call.FS();
  const CStr sSnap = call.txn.GetInHeader("open-snapshot");
  if (!sSnap.IsEmpty()) pFS->m_Coords.conn.m_nonper.m_bCopySnapshot = sSnap == "1";
  uint32_t nMode = 0, nInfoMode = 0;
  if (!QzFsOptUInt32(call, "rws-mode", nMode) || !CheckOpenMode(call, nMode)) return true;
  if (bEx && !QzFsInfoMode(call, nInfoMode)) return true;
  CFileInfo info, infoParent;
  const bool bOk =
      bEx ? pFS->OpenFileEx(nDix, call.sPath, static_cast<int>(nMode), static_cast<int>(nInfoMode),
                            info, infoParent, call.err, call.sErr)
          : pFS->OpenFile(nDix, call.sPath, static_cast<int>(nMode), info, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if (!bEx || (nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  if (bEx && (nInfoMode & 2) != 0) QzFsPutInfo(call, infoParent);
  QzFsLog(call, CStr(bEx ? "OpenFileEx" : "OpenFile") + ": nDescr=" + Num(nDix));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbCloseFile(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  uint64_t nDix = 0;
  if (!QzFsDix(call, nDix)) return true;
  call.sErr.Empty();
  if (!call.FS()->CloseFile(nDix, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  QzFsLog(call, "CloseFile: nDescr=" + Num(nDix));
  return QzFsReplyOk(call, 200, call.sErr.IsEmpty() ? CStr("OK") : call.sErr);
}

bool VerbCloseFileEx(QzFsVerbCall& call) {
  uint32_t nInfoMode = 0;
  if (!QzFsInfoMode(call, nInfoMode) || !QzFsReadCheck(call, call.sPath)) return true;
  uint64_t nDix = 0;
  if (!QzFsDix(call, nDix)) return true;
  CFileInfo info;
  if (!call.FS()->CloseFileEx(nDix, call.sPath, static_cast<int>(nInfoMode), info, call.err,
                              call.sErr))
    return QzFsReplyErr(call, 500);
  if ((nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  QzFsLog(call, "CloseFileEx: nDescr=" + Num(nDix));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbGetFilePosn(QzFsVerbCall& call) {
  uint64_t nDix = 0, nPosn = 0;
  if (!QzFsReadCheck(call, call.sPath) || !QzFsDix(call, nDix)) return true;
  if (!call.FS()->GetFilePosn(nDix, nPosn, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  const CStr sPosn = TavInt64ToStringA(static_cast<long long>(nPosn));
  call.txn.m_outHeaders.SetOutHeader("position", sPosn);
  QzFsLog(call, "GetFilePosn: position=" + sPosn);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetFilePosn(QzFsVerbCall& call) {
  uint64_t nDix = 0, nPosn = 0;
  if (!QzFsReadCheck(call, call.sPath) || !QzFsDix(call, nDix) ||
      !QzFsReqUInt64(call, "position", nPosn))
    return true;
  if (!call.FS()->SetFilePosn(nDix, nPosn, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  QzFsLog(call, "SetFilePosn: position=" + Num(nPosn));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetFileLength(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "SetFileLengthEx";
  uint64_t nDix = 0, nLength = 0;
  uint32_t nInfoMode = 0;
  if (!QzFsDix(call, nDix) || !QzFsHandleWriteCheck(call, nDix) ||
      !QzFsReqUInt64(call, "length", nLength) || (bEx && !QzFsInfoMode(call, nInfoMode)))
    return true;
  CFileInfo info;
  const bool bOk = bEx ? call.FS()->SetFileLengthEx(nDix, nLength, static_cast<int>(nInfoMode),
                                                    info, call.err, call.sErr)
                       : call.FS()->SetFileLength(nDix, nLength, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if (bEx && (nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  QzFsLog(call, "SetFileLengthEx: file_len=" + Num(nLength));
  return QzFsReplyOk(call, 200, "OK");
}

}  // namespace

const QzFsVerbEntry kQzFsOpenVerbs[] = {
    {"OpenDownload", "OpenLockedFile", &VerbOpenDownload},
    {"OpenFile", "OpenFileEx", &VerbOpenFile},
    {"CloseFile", nullptr, &VerbCloseFile},
    {"CloseFileEx", nullptr, &VerbCloseFileEx},
    {"GetFilePosn", nullptr, &VerbGetFilePosn},
    {"SetFilePosn", nullptr, &VerbSetFilePosn},
    {"SetFileLength", "SetFileLengthEx", &VerbSetFileLength},
    {nullptr, nullptr, nullptr},
};

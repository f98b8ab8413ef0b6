// qz-fs-verbs-meta.cpp: the attribute, time, length-by-name and free-space
// verbs: "GetAttributes", "SetAttributes", "GetFileModTime",
// "SetFileModTime"/"SetFileModTimeEx",
// "SetFileModTimeByHandle"/"SetFileModTimeByHandleEx",
// "SetFileLengthByName"/"SetFileLengthByNameEx", "GetFolderModTime",
// "SetFolderModTime", "GetFreeDiskSpace".
#include "fileserver/qz-fs-verbs-internal.h"
#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr UNum(uint32_t n) {
  CStr s;
  s.Format("%u", n);
  return s;
}

bool VerbGetAttributes(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  CFileInfo info;
  if (!call.FS()->GetInfo(call.sPath, info, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  call.txn.m_outHeaders.SetOutHeader("attributes", UNum(info.dwBitAttrs));
  QzFsLog(call, "GetAttributes: attrs=" + UNum(info.dwBitAttrs));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetAttributes(QzFsVerbCall& call) {
  if (!QzFsWriteCheck(call, call.sPath)) return true;
  if (call.bOfficialStorage) {
    return QzFsReplyFail(call, 500, TavTErr_Failure,
                         "SetAttributes is not allowed on Storage server");
  }
  uint32_t dwAttrs = 0;
  if (!QzFsReqUInt32(call, "attributes", dwAttrs)) return true;
  if (!call.FS()->SetAttributes(call.sPath, dwAttrs, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  QzFsLog(call, "SetAttributes: attrs=" + UNum(dwAttrs));
  return QzFsReplyOk(call, 200, "OK");
}

// "mod-time" (required) and "cre-time" (optional, failure ignored).
bool ReadTimes(QzFsVerbCall& call, uint32_t& tMod, uint32_t& tCre) {
  if (!QzFsReqUInt32(call, "mod-time", tMod)) return false;
  tCre = 0;
  TavTermErr e;
  CStr s;
  if (!call.txn.GetUInt32("cre-time", tCre, e, s)) tCre = 0;
  return true;
}

// "mod-time" and, when not 0, "cre-time" as the whole reply head.
bool ReplyTimes(QzFsVerbCall& call, uint32_t tMod, uint32_t tCre) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("mod-time", UNum(tMod));
  if (tCre != 0) headers.SetOutHeader("cre-time", UNum(tCre));
  QzFsLog(call, call.sVerb + ": time=" + UNum(tMod));
  QzFsReplyOk(call, 200, "OK");
  call.txn.m_outHeaders = headers;
  return true;
}

bool VerbGetModTime(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  uint32_t tMod = 0, tCre = 0;
  const bool bFolder = call.sVerb == "GetFolderModTime";
  const bool bOk = bFolder
                       ? call.FS()->GetFolderModTime(call.sPath, tMod, tCre, call.err, call.sErr)
                       : call.FS()->GetFileModTime(call.sPath, tMod, tCre, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  return ReplyTimes(call, tMod, tCre);
}

bool VerbSetModTime(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "SetFileModTimeEx";
  const bool bFolder = call.sVerb == "SetFolderModTime";
  uint32_t tMod = 0, tCre = 0, nInfoMode = 0;
  if (!QzFsWriteCheck(call, call.sPath) || !ReadTimes(call, tMod, tCre) ||
      (bEx && !QzFsInfoMode(call, nInfoMode)))
    return true;
  CFileInfo info;
  QzFileSys* pFS = call.FS();
  bool bOk;
  if (bFolder) {
    bOk = pFS->SetFolderModTime(call.sPath, tMod, tCre, call.err, call.sErr);
  } else if (bEx) {
    bOk = pFS->SetFileModTimeEx(call.sPath, tMod, tCre, static_cast<int>(nInfoMode), info, call.err,
                                call.sErr);
  } else {
    bOk = pFS->SetFileModTime(call.sPath, tMod, tCre, call.err, call.sErr);
  }
  if (!bOk) return QzFsReplyErr(call, 500);
  if (bEx && (nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  QzFsLog(call, call.sVerb + ": time=" + UNum(tMod));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetModTimeByHandle(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "SetFileModTimeByHandleEx";
  uint64_t nDix = 0;
  uint32_t tMod = 0, tCre = 0, nInfoMode = 0;
  if (!QzFsDix(call, nDix) || !QzFsHandleWriteCheck(call, nDix) || !ReadTimes(call, tMod, tCre) ||
      (bEx && !QzFsInfoMode(call, nInfoMode)))
    return true;
  CFileInfo info;
  const bool bOk =
      bEx ? call.FS()->SetFileModTimeByHandleEx(nDix, tMod, tCre, static_cast<int>(nInfoMode), info,
                                                call.err, call.sErr)
          : call.FS()->SetFileModTimeByHandle(nDix, tMod, tCre, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if (bEx && (nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  QzFsLog(call, call.sVerb + ": time=" + UNum(tMod));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetFileLengthByName(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "SetFileLengthByNameEx";
  uint64_t nLength = 0;
  uint32_t nOptions = 0, nInfoMode = 0;
  if (!QzFsWriteCheck(call, call.sPath) || !QzFsReqUInt64(call, "length", nLength) ||
      !QzFsOptUInt32(call, "sfln-options", nOptions) || (bEx && !QzFsInfoMode(call, nInfoMode)))
    return true;
  CFileInfo info;
  const bool bOk =
      bEx ? call.FS()->SetFileLengthByNameEx(call.sPath, nLength, nOptions,
                                             static_cast<int>(nInfoMode), info, call.err, call.sErr)
          : call.FS()->SetFileLengthByName(call.sPath, nLength, nOptions, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if (bEx && (nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  QzFsLog(call, call.sVerb + ": fileLength=" + TavInt64ToStringA(static_cast<long long>(nLength)));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbGetFreeDiskSpace(QzFsVerbCall& call) {
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  if (!call.FS()->GetFreeDiskSpace(call.sPath, nFree, nTotal, nAvail, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  CTavHttpHeaders headers;
  headers.SetOutHeader("available", TavInt64ToStringA(nAvail));
  headers.SetOutHeader("free", TavInt64ToStringA(nFree));
  headers.SetOutHeader("total", TavInt64ToStringA(nTotal));
  QzFsReplyOk(call, 200, "OK");
  call.txn.m_outHeaders = headers;
  return true;
}

}  // namespace

const QzFsVerbEntry kQzFsMetaVerbs[] = {
    {"GetAttributes", nullptr, &VerbGetAttributes},
    {"SetAttributes", nullptr, &VerbSetAttributes},
    {"GetFileModTime", nullptr, &VerbGetModTime},
    {"SetFileModTime", "SetFileModTimeEx", &VerbSetModTime},
    {"SetFileModTimeByHandle", "SetFileModTimeByHandleEx", &VerbSetModTimeByHandle},
    {"SetFileLengthByName", "SetFileLengthByNameEx", &VerbSetFileLengthByName},
    {"GetFolderModTime", nullptr, &VerbGetModTime},
    {"SetFolderModTime", nullptr, &VerbSetModTime},
    {"GetFreeDiskSpace", nullptr, &VerbGetFreeDiskSpace},
    {nullptr, nullptr, nullptr},
};

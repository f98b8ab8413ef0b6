// qz-fs-verbs-names.cpp: the namespace verbs: moves, deletions, new folders,
// "IsFile", "IsFolder", link information and "CreateLink"/"CreateLinkEx".
// A new link's target is the file system's to contain (the local disk
// refuses targets that lead out of its root). These verbs act on names:
// the system-folder guard judges where the name lies, not where a link of
// that name leads, so removing or renaming a link never follows it.
#include "fileserver/qz-fs-verbs-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

bool VerbMove(QzFsVerbCall& call) {
  const bool bFolder = call.sVerb == "MoveFolder" || call.sVerb == "MoveFolderEx";
  const bool bEx = call.sVerb == "MoveFileEx" || call.sVerb == "MoveFolderEx";
  if (call.sDest.IsEmpty()) {
    return QzFsReplyFail(call, 400, TavTErr_Closing,
                         bFolder ? "no dest in MoveFolder" : "no dest in MoveFile");
  }
  uint32_t nInfoMode = 0;
  if (!QzFsWriteCheck(call, call.sPath, true) || !QzFsWriteCheck(call, call.sDest, true) ||
      (bEx && !QzFsInfoMode(call, nInfoMode)))
    return true;
  QzFileSys* pFS = call.FS();
  CFileInfo infoTo, infoFromParent, infoToParent;
  const int nMode = static_cast<int>(nInfoMode);
  bool bOk;
  if (bEx) {
    bOk = bFolder ? pFS->MoveFolderEx(call.sPath, call.sDest, nMode, infoTo, infoFromParent,
                                      infoToParent, call.err, call.sErr)
                  : pFS->MoveFileEx(call.sPath, call.sDest, nMode, infoTo, infoFromParent,
                                    infoToParent, call.err, call.sErr);
  } else {
    bOk = bFolder ? pFS->MoveFolder(call.sPath, call.sDest, call.err, call.sErr)
                  : pFS->MoveFile(call.sPath, call.sDest, call.err, call.sErr);
  }
  if (!bOk) return QzFsReplyErr(call, 500);
  if ((nInfoMode & 1) != 0) QzFsPutInfo(call, infoTo);
  if ((nInfoMode & 2) != 0) {
    QzFsPutInfo(call, infoFromParent);
    QzFsPutInfo(call, infoToParent);
  }
  return QzFsReplyOk(call, 200, "Moved");
}

bool VerbDelete(QzFsVerbCall& call) {
  const CStr& v = call.sVerb;
  const bool bEx = v == "DeleteFileEx" || v == "DeleteLinkEx" || v == "DeleteFolderEx";
  uint32_t nInfoMode = 0;
  if (!QzFsWriteCheck(call, call.sPath, true) || (bEx && !QzFsInfoMode(call, nInfoMode)))
    return true;
  QzFileSys* pFS = call.FS();
  CFileInfo infoParent;
  const int nMode = static_cast<int>(nInfoMode);
  bool bOk;
  if (v == "DeleteFile") {
    bOk = pFS->DeleteFile(call.sPath, call.err, call.sErr);
  } else if (v == "DeleteFileEx") {
    bOk = pFS->DeleteFileEx(call.sPath, nMode, infoParent, call.err, call.sErr);
  } else if (v == "DeleteLink") {
    bOk = pFS->DeleteLink(call.sPath, call.err, call.sErr);
  } else if (v == "DeleteLinkEx") {
    bOk = pFS->DeleteLinkEx(call.sPath, nMode, infoParent, call.err, call.sErr);
  } else if (v == "DeleteFolder") {
    bOk = pFS->DeleteFolder(call.sPath, call.err, call.sErr);
  } else {
    bOk = pFS->DeleteFolderEx(call.sPath, nMode, infoParent, call.err, call.sErr);
  }
  if (!bOk) return QzFsReplyErr(call, 500);
  if ((nInfoMode & 2) != 0) QzFsPutInfo(call, infoParent);
  return QzFsReplyOk(call, 200, "Deleted");
}

bool VerbMakeFolder(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "MakeFolderEx";
  uint32_t nInfoMode = 0;
  if (!QzFsWriteCheck(call, call.sPath, true) || (bEx && !QzFsInfoMode(call, nInfoMode)))
    return true;
  CFileInfo info, infoParent;
  const bool bOk = bEx ? call.FS()->MakeFolderEx(call.sPath, static_cast<int>(nInfoMode), info,
                                                 infoParent, call.err, call.sErr)
                       : call.FS()->MakeFolder(call.sPath, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if ((nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  if ((nInfoMode & 2) != 0) QzFsPutInfo(call, infoParent);
  return QzFsReplyOk(call, bEx ? 201 : 200, "Created");
}

bool VerbIsFileOrFolder(QzFsVerbCall& call) {
  const bool bFolder = call.sVerb == "IsFolder";
  if (!QzFsReadCheck(call, call.sPath)) return true;
  bool bIs = false;
  const bool bOk = bFolder ? call.FS()->IsFolder(call.sPath, bIs, call.err, call.sErr)
                           : call.FS()->IsFile(call.sPath, bIs, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  call.txn.m_outHeaders.SetOutHeader(bFolder ? "is-folder" : "is-file", bIs ? "True" : "False");
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbGetLinkTargetInfo(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  CFileInfo info;
  if (!call.FS()->GetLinkTargetInfo(call.sPath, info, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  QzFsPutInfo(call, info);
  return QzFsReplyOk(call, 200, "SendingInfo");
}

bool VerbGetLinkInfo(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  CStr sTarget;
  bool bDrill = false;
  if (!call.FS()->GetLinkInfo(call.sPath, sTarget, bDrill, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  CTavHttpHeaders headers;
  headers.SetOutHeader("target-path", QzEscapeUrlPC(sTarget));
  if (bDrill) headers.SetOutHeader("must-drill-down", "1");
  QzFsReplyOk(call, 200, "SendingLinkInfo");
  call.txn.m_outHeaders = headers;
  return true;
}

bool VerbCreateLink(QzFsVerbCall& call) {
  const bool bEx = call.sVerb == "CreateLinkEx";
  if (!QzFsWriteCheck(call, call.sPath, true)) return true;
  const CStr sTarget = QzUnescapeUrl8(call.txn.GetInHeader("target"));
  if (sTarget.IsEmpty()) return QzFsReplyFail(call, 400, TavTErr_Closing, "no target");
  // The link would hold the target cut at the NUL, not the text checked.
  if (sTarget.Find('\0') >= 0) {
    return QzFsReplyFail(call, 400, TavTErr_Closing,
                         "target holds a NUL byte: " + GfPrintableA(sTarget));
  }
  uint32_t nInfoMode = 0;
  if (bEx && !QzFsInfoMode(call, nInfoMode)) return true;
  CFileInfo info, infoParent;
  const bool bOk = bEx ? call.FS()->CreateLinkEx(call.sPath, sTarget, static_cast<int>(nInfoMode),
                                                 info, infoParent, call.err, call.sErr)
                       : call.FS()->CreateLink(call.sPath, sTarget, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if ((nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  if ((nInfoMode & 2) != 0) QzFsPutInfo(call, infoParent);
  return QzFsReplyOk(call, 200, "LinkCreated");
}

}  // namespace

const QzFsVerbEntry kQzFsNameVerbs[] = {
    {"MoveFile", nullptr, &VerbMove},
    {"MoveFileEx", nullptr, &VerbMove},
    {"MoveFolderEx", nullptr, &VerbMove},
    {"MoveFolder", nullptr, &VerbMove},
    {"DeleteFile", nullptr, &VerbDelete},
    {"DeleteFileEx", nullptr, &VerbDelete},
    {"DeleteLink", nullptr, &VerbDelete},
    {"DeleteLinkEx", nullptr, &VerbDelete},
    {"DeleteFolder", nullptr, &VerbDelete},
    {"DeleteFolderEx", nullptr, &VerbDelete},
    {"MakeFolder", nullptr, &VerbMakeFolder},
    {"MakeFolderEx", nullptr, &VerbMakeFolder},
    {"IsFile", nullptr, &VerbIsFileOrFolder},
    {"IsFolder", nullptr, &VerbIsFileOrFolder},
    {"GetLinkTargetInfo", nullptr, &VerbGetLinkTargetInfo},
    {"GetLinkInfo", nullptr, &VerbGetLinkInfo},
    {"CreateLink", "CreateLinkEx", &VerbCreateLink},
    {nullptr, nullptr, nullptr},
};

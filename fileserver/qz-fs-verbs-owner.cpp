// qz-fs-verbs-owner.cpp: the owner, access-control and extended-attribute
// verbs. Owner and access-control texts are the file system's own and pass
// through unchanged; extended attributes travel as the attribute map's Tic
// form (portable/files/tav-ext-attr-map.h).
#include "fileserver/qz-fs-verbs-internal.h"
#include "portable/files/tav-ext-attr-map.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

bool VerbGetFileOwner(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  CStr sOwner;
  if (!call.FS()->GetFileOwner(call.sPath, sOwner, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  call.txn.m_outHeaders.SetOutHeader("owner", QzEscapeUrlPC(sOwner));
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetFileOwner(QzFsVerbCall& call) {
  if (!QzFsWriteCheck(call, call.sPath)) return true;
  const CStr sOwner = QzUnescapeUrl8(call.txn.GetInHeader("owner"));
  if (!call.FS()->SetFileOwner(call.sPath, sOwner, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetFileOwnerByHandle(QzFsVerbCall& call) {
  uint64_t nDix = 0;
  if (!QzFsDix(call, nDix) || !QzFsHandleWriteCheck(call, nDix)) return true;
  const CStr sOwner = QzUnescapeUrl8(call.txn.GetInHeader("owner"));
  if (!call.FS()->SetFileOwnerByHandle(nDix, sOwner, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbGetText(QzFsVerbCall& call) {
  const bool bAclOnly = call.sVerb == "GetFileACL";
  if (!QzFsReadCheck(call, call.sPath)) return true;
  CStr sText;
  const bool bOk = bAclOnly ? call.FS()->GetFileACL(call.sPath, sText, call.err, call.sErr)
                            : call.FS()->GetFileOwnerACL(call.sPath, sText, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  call.txn.m_sSendBodyStrA = sText;
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetText(QzFsVerbCall& call) {
  const bool bAclOnly = call.sVerb == "SetFileACL";
  if (!QzFsWriteCheck(call, call.sPath)) return true;
  const CStr& sText = call.txn.m_sRecvBodyStrA;
  const bool bOk = bAclOnly ? call.FS()->SetFileACL(call.sPath, sText, call.err, call.sErr)
                            : call.FS()->SetFileOwnerACL(call.sPath, sText, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbGetExtendedAttrs(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  CMapCStringAtoCTavBlob attrs;
  if (!call.FS()->GetExtendedAttrs(call.sPath, attrs, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  TavStrStream stream(call.txn.m_sSendBodyStrA);
  if (!stream.Open(false, call.err, call.sErr) || !attrs.PutTic(stream, call.err, call.sErr))
    return false;
  stream.Close(call.err, call.sErr);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbSetExtendedAttrs(QzFsVerbCall& call) {
  if (!QzFsWriteCheck(call, call.sPath)) return true;
  CStr sBody = call.txn.m_sRecvBodyStrA;
  TavStrStream stream(sBody);
  CMapCStringAtoCTavBlob attrs;
  if (!stream.Open(true, call.err, call.sErr) || !attrs.GetTic(stream, call.err, call.sErr))
    return QzFsReplyErr(call, 500);
  const bool bEx = call.sVerb == "SetExtendedAttrsEx";
  uint32_t nInfoMode = 0;
  if (bEx && !QzFsInfoMode(call, nInfoMode)) return true;
  CFileInfo info;
  const bool bOk =
      bEx ? call.FS()->SetExtendedAttrsEx(call.sPath, attrs, static_cast<int>(nInfoMode), info,
                                          call.err, call.sErr)
          : call.FS()->SetExtendedAttrs(call.sPath, attrs, call.err, call.sErr);
  if (!bOk) return QzFsReplyErr(call, 500);
  if (bEx && (nInfoMode & 1) != 0) QzFsPutInfo(call, info);
  return QzFsReplyOk(call, 200, "OK");
}

}  // namespace

const QzFsVerbEntry kQzFsOwnerVerbs[] = {
    {"GetFileOwner", nullptr, &VerbGetFileOwner},
    {"SetFileOwner", nullptr, &VerbSetFileOwner},
    {"SetFileOwnerByHandle", nullptr, &VerbSetFileOwnerByHandle},
    {"GetFileOwnerACL", "GetSecurityDescr", &VerbGetText},
    {"SetFileOwnerACL", "SetSecurityDescr", &VerbSetText},
    {"GetFileACL", nullptr, &VerbGetText},
    {"SetFileACL", nullptr, &VerbSetText},
    {"GetExtendedAttrs", nullptr, &VerbGetExtendedAttrs},
    {"SetExtendedAttrs", "SetExtendedAttrsEx", &VerbSetExtendedAttrs},
    {nullptr, nullptr, nullptr},
};

// qzsp-file-sys-names.cpp: the name verbs of the transfer-protocol file
// system that inspect, move, delete and create items and links.
#include "backends/qzsp/qzsp-file-sys-internal.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/files/tav-file-info-ex.h"
#include "portable/formats/tav-url.h"

using CStr = QzspFileSys::CStr;
using qzsp::IDec;
using qzsp::IfBit;
using qzsp::ReadBodyRecords;

namespace {

// Turns name operations into verbs: the item's path goes with the verb, a second path or option
// goes in a request header, and the answer comes back in reply headers or body records. With a
// local file system attached the calls go there instead, except for the split Req and Resp halves,
// which use the transport directly. The Ex verbs that take nInfoFlags start from the transaction
// built here and use the same flags again to choose which records to read from the reply. Headers
// must be in place before FileApiTxn, which copies the request on entry so that it can repeat it.
TavHttpTxn InfoModeTxn(int nInfoFlags) {
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  return txn;
}

// "not-found" = "1" marks a missing item.
bool NotFound(const TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (txn.GetRecvHeader("not-found") != "1") return false;
  err = TavTerr_NotFound;
  sErr = "Not Found";
  return true;
}

// The reply of "GetInfo": straight into `info` (a failure may leave it
// partly filled). With `bEx` ("GetInfoEx") the server sends the extended
// record (the item's record with its owner, link target and attributes),
// and `info` takes only a completely read one.
bool TakeInfoReply(const TavHttpTxn& txn, bool bEx, const char* pszLabel, CFileInfo& info,
                   TavTermErr& err, CStr& sErr) {
  // Checked before the body is parsed: the transaction itself succeeded, yet the item is missing,
  // and the caller should get TavTerr_NotFound rather than a parse error.
  if (NotFound(txn, err, sErr)) return false;
  if (!bEx) return ReadBodyRecords(txn.m_sRecvBodyStrA, {&info}, pszLabel, err, sErr);
  CStr sData = txn.m_sRecvBodyStrA;
  TavStrStream stream(sData);
  CFileInfoExStump stump;
  // The record is parsed into the local stump, so a failure of either step leaves info as it was.
  // GetTic runs only if Open succeeded, and the label put before the error tells which call's body
  // was bad.
  if (!stream.Open(true, err, sErr) || !stump.GetTic(stream, err, sErr)) {
    sErr = pszLabel + sErr;
    return false;
  }
  info = stump.m_info;
  return true;
}

}  // namespace

// --- information -------------------------------------------------------------

bool QzspFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  // Emptied ahead of both routes, so a failed call does not leave the caller with the facts of an
  // earlier item.
  info.Empty();
  if (m_pLocalFS) return m_pLocalFS->GetInfo(sPath, info, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetInfo", sPath, err, sErr)) return false;
  return TakeInfoReply(txn, false, "GetInfo body: ", info, err, sErr);
}

// First half of a split GetInfo: it sends the request and returns without taking the reply, which
// GetInfoResp collects later. The local transaction object is dropped here, so nothing of it is
// needed for the second half.
bool QzspFileSys::GetInfoReq(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  return FileApiTxnReq(txn, "GetInfo", sPath, err, sErr);
}

// Second half of GetInfoReq. It takes no path, because the reply is whatever the transport
// receives next, so responses must be collected in step with the requests sent. It parses the
// plain record and must therefore not be used for a GetInfoExReq.
bool QzspFileSys::GetInfoResp(CFileInfo& info, TavTermErr& err, CStr& sErr) {
  info.Empty();
  TavHttpTxn txn;
  if (!FileApiTxnResp(txn, err, sErr)) return false;
  return TakeInfoReply(txn, false, "GetInfoResp body: ", info, err, sErr);
}

// Same path as GetInfo, but the true passed to TakeInfoReply selects the extended record. Verb and
// parser must change together, since the two verbs answer with different record layouts.
bool QzspFileSys::GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  info.Empty();
  if (m_pLocalFS) return m_pLocalFS->GetInfoEx(sPath, info, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetInfoEx", sPath, err, sErr)) return false;
  return TakeInfoReply(txn, true, "GetInfo body: ", info, err, sErr);
}

// Sends the extended request only; its reply has to be read by GetInfoExResp, which expects the
// extended layout.
bool QzspFileSys::GetInfoExReq(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  return FileApiTxnReq(txn, "GetInfoEx", sPath, err, sErr);
}

// Counterpart of GetInfoExReq. A record that breaks off leaves info empty, since it was emptied
// here and is filled only from a completely read record.
bool QzspFileSys::GetInfoExResp(CFileInfo& info, TavTermErr& err, CStr& sErr) {
  info.Empty();
  TavHttpTxn txn;
  if (!FileApiTxnResp(txn, err, sErr)) return false;
  return TakeInfoReply(txn, true, "GetInfo body: ", info, err, sErr);
}

bool QzspFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                   int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  // Zeroed first, so figures that are not reached on a failure read as 0 instead of holding old
  // values.
  nFree = nTotal = nAvail = 0;
  if (m_pLocalFS) return m_pLocalFS->GetFreeDiskSpace(sPath, nFree, nTotal, nAvail, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetFreeDiskSpace", sPath, err, sErr)) return false;
  // The chain stops at the first header that cannot be read. If "free" is bad, nAvail has already
  // been filled from the reply while nTotal is still 0, so the three numbers belong together only
  // when the call returns true.
  return qzsp::ReplyInt64(txn, "available", nAvail, err, sErr) &&
         qzsp::ReplyInt64(txn, "free", nFree, err, sErr) &&
         qzsp::ReplyInt64(txn, "total", nTotal, err, sErr);
}

// --- moves -------------------------------------------------------------------

bool QzspFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->MoveFile(sFrom, sTo, err, sErr);
  TavHttpTxn txn;
  // The source is the verb's own path; the destination travels in a header and is escaped for
  // that, so the server has to undo the escaping.
  txn.m_reqHeaders.SetOutHeader("dest", QzEscapeUrlPC(sTo));
  return FileApiTxn(txn, "MoveFile", sFrom, err, sErr);
}

bool QzspFileSys::MoveFileEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags, CFileInfo& infoTo,
                             CFileInfo& infoFromParent, CFileInfo& infoToParent, TavTermErr& err,
                             CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->MoveFileEx(sFrom, sTo, nInfoFlags, infoTo, infoFromParent, infoToParent, err,
                                  sErr);
  TavHttpTxn txn = InfoModeTxn(nInfoFlags);
  txn.m_reqHeaders.SetOutHeader("dest", QzEscapeUrlPC(sTo));
  if (!FileApiTxn(txn, "MoveFileEx", sFrom, err, sErr)) return false;
  // The flags that went out in "info-mode" now decide which records are expected, so both sides
  // must be given the same value. The order of the list decides which record lands in which
  // argument: the moved item, then the old parent, then the new one. Both parents depend on the
  // same bit and are therefore asked for together or not at all.
  return ReadBodyRecords(txn.m_sRecvBodyStrA,
                         {IfBit(nInfoFlags, 1, infoTo), IfBit(nInfoFlags, 2, infoFromParent),
                          IfBit(nInfoFlags, 2, infoToParent)},
                         "MoveFileEx body: ", err, sErr);
}

bool QzspFileSys::MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                                    CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->MoveFileFromLocal(sLocalPath, sTo, err, sErr);
  // No verb is sent for this one: without a local file system the call fails at once, and the
  // caller has to copy the data by other means.
  err = TavTErr_Failure;
  sErr = "MoveFileFromLocal not implemented in QzspFileSys";
  return false;
}

bool QzspFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->MoveFolder(sFrom, sTo, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dest", QzEscapeUrlPC(sTo));
  return FileApiTxn(txn, "MoveFolder", sFrom, err, sErr);
}

// Works as MoveFileEx does, with the same header, flag bits and record order; only the verb and
// the error label differ. A change to the record order must be made in both.
bool QzspFileSys::MoveFolderEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags,
                               CFileInfo& infoTo, CFileInfo& infoFromParent,
                               CFileInfo& infoToParent, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->MoveFolderEx(sFrom, sTo, nInfoFlags, infoTo, infoFromParent, infoToParent,
                                    err, sErr);
  TavHttpTxn txn = InfoModeTxn(nInfoFlags);
  txn.m_reqHeaders.SetOutHeader("dest", QzEscapeUrlPC(sTo));
  if (!FileApiTxn(txn, "MoveFolderEx", sFrom, err, sErr)) return false;
  // A false result here means only that the reply could not be read. The server has already
  // answered the move, so the folder may well be at its new place.
  return ReadBodyRecords(txn.m_sRecvBodyStrA,
                         {IfBit(nInfoFlags, 1, infoTo), IfBit(nInfoFlags, 2, infoFromParent),
                          IfBit(nInfoFlags, 2, infoToParent)},
                         "MoveFolderEx body: ", err, sErr);
}

// --- deletions and folders ---------------------------------------------------

bool QzspFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->DeleteFile(sPath, err, sErr);
  TavHttpTxn txn;
  return FileApiTxn(txn, "DeleteFile", sPath, err, sErr);
}

// Only the parent's record can be asked for, as the item itself is gone after the verb. The bit
// tested is the one that stands for parents in the other Ex verbs.
bool QzspFileSys::DeleteFileEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                               TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->DeleteFileEx(sPath, nInfoFlags, infoParent, err, sErr);
  TavHttpTxn txn = InfoModeTxn(nInfoFlags);
  if (!FileApiTxn(txn, "DeleteFileEx", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 2, infoParent)},
                         "DeleteFileEx body: ", err, sErr);
}

bool QzspFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->MakeFolder(sPath, err, sErr);
  TavHttpTxn txn;
  return FileApiTxn(txn, "MakeFolder", sPath, err, sErr);
}

// The new folder's own record and its parent's are chosen by separate bits, so a caller can ask
// for either alone. The folder's record comes first in the list.
bool QzspFileSys::MakeFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& info,
                               CFileInfo& infoParent, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->MakeFolderEx(sPath, nInfoFlags, info, infoParent, err, sErr);
  TavHttpTxn txn = InfoModeTxn(nInfoFlags);
  if (!FileApiTxn(txn, "MakeFolderEx", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA,
                         {IfBit(nInfoFlags, 1, info), IfBit(nInfoFlags, 2, infoParent)},
                         "MakeFolderEx body: ", err, sErr);
}

// Follows DeleteFileEx: the flags go out in "info-mode" and at most the parent's record is read
// back.
bool QzspFileSys::DeleteFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                                 TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->DeleteFolderEx(sPath, nInfoFlags, infoParent, err, sErr);
  TavHttpTxn txn = InfoModeTxn(nInfoFlags);
  if (!FileApiTxn(txn, "DeleteFolderEx", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 2, infoParent)}, "", err, sErr);
}

bool QzspFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->DeleteFolder(sPath, err, sErr);
  TavHttpTxn txn;
  return FileApiTxn(txn, "DeleteFolder", sPath, err, sErr);
}

// --- links -------------------------------------------------------------------

bool QzspFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                              CStr& sErr) {
  // Set before either route, so the caller sees false if the call fails early.
  bDrillDown = false;
  if (m_pLocalFS) return m_pLocalFS->GetLinkInfo(sPath, sTarget, bDrillDown, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetLinkInfo", sPath, err, sErr)) return false;
  // The target comes escaped in a header, not in the body. It is stored before the check, so a
  // reply without the header also clears what the caller had in sTarget.
  sTarget = GfUrlUnEscape8(txn.GetRecvHeader("target-path"));
  if (sTarget.IsEmpty()) {
    sErr = "no 'target-path' header in server response";
    return false;
  }
  // Only the exact value "1" counts; a missing header or other text gives false.
  bDrillDown = txn.GetRecvHeader("must-drill-down") == "1";
  return true;
}

bool QzspFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                    CStr& sErr) {
  // Emptied first, as in GetInfo, so a transaction that fails leaves no facts of an earlier item.
  // The reply is a plain record, not the extended one.
  info.Empty();
  if (m_pLocalFS) return m_pLocalFS->GetLinkTargetInfo(sPath, info, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetLinkTargetInfo", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {&info}, "GetInfo body: ", err, sErr);
}

bool QzspFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                             CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->CreateLink(sLinkPath, sTarget, err, sErr);
  TavHttpTxn txn;
  // The link is the verb's path and what it points to goes in the header, the reverse of what the
  // order of words in "target" and "path" might suggest.
  txn.m_reqHeaders.SetOutHeader("target", QzEscapeUrlPC(sTarget));
  return FileApiTxn(txn, "CreateLink", sLinkPath, err, sErr);
}

bool QzspFileSys::CreateLinkEx(const CStr& sLinkPath, const CStr& sTarget, int nInfoFlags,
                               CFileInfo& info, CFileInfo& infoParent, TavTermErr& err,
                               CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->CreateLinkEx(sLinkPath, sTarget, nInfoFlags, info, infoParent, err, sErr);
  TavHttpTxn txn = InfoModeTxn(nInfoFlags);
  txn.m_reqHeaders.SetOutHeader("target", QzEscapeUrlPC(sTarget));
  if (!FileApiTxn(txn, "CreateLinkEx", sLinkPath, err, sErr)) return false;
  // Reads the link's own record first and its parent's second, each only if its bit was set in the
  // flags sent with the request.
  return ReadBodyRecords(txn.m_sRecvBodyStrA,
                         {IfBit(nInfoFlags, 1, info), IfBit(nInfoFlags, 2, infoParent)},
                         "CreateLinkEx body: ", err, sErr);
}

bool QzspFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->DeleteLink(sPath, err, sErr);
  TavHttpTxn txn;
  return FileApiTxn(txn, "DeleteLink", sPath, err, sErr);
}

bool QzspFileSys::DeleteLinkEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                               TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->DeleteLinkEx(sPath, nInfoFlags, infoParent, err, sErr);
  TavHttpTxn txn = InfoModeTxn(nInfoFlags);
  if (!FileApiTxn(txn, "DeleteLinkEx", sPath, err, sErr)) return false;
  // The link no longer exists at this point, so its parent is the only record to read. An
  // unreadable record makes the call return false although the server has accepted the deletion.
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 2, infoParent)},
                         "DeleteLinkEx body: ", err, sErr);
}

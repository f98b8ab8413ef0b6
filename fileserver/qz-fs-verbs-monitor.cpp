// qz-fs-verbs-monitor.cpp: the change-monitor verbs of the file-server
// session: "StartMonitoring", "CheckMonitoring", "StopMonitoring" and
// "GetChangedItems" (the changes as Tic records in the reply body). The
// watch itself belongs to the session's file system and lives as long as
// it.
#include "fileserver/qz-fs-verbs-internal.h"
#include "filesys/qz-fs-item-change.h"
#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;

bool VerbStartMonitoring(QzFsVerbCall& call) {
  const QzServAccount* pAccount = call.Account();
  if (pAccount != nullptr && pAccount->UserID == "storage") {
    return QzFsReplyFail(call, 500, TavTErr_Failure,
                         "File Monitoring is not allowed on official Storage servers");
  }
  if (!QzFsReadCheck(call, call.sPath)) return true;
  if (!call.FS()->StartMonitoring(call.sPath, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  QzFsLog(call, "StartMonitoring: path=" + call.sPath);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbCheckMonitoring(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  const char* pszRunning = call.FS()->IsMonitoring() ? "1" : "0";
  call.txn.m_outHeaders.SetOutHeader("is-monitoring", pszRunning);
  QzFsLog(call, CStr("CheckMonitoring: is-monitoring=") + pszRunning);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbStopMonitoring(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  if (!call.FS()->StopMonitoring(call.err, call.sErr)) return QzFsReplyErr(call, 500);
  QzFsLog(call, "StopMonitoring: path=" + call.sPath);
  return QzFsReplyOk(call, 200, "OK");
}

bool VerbGetChangedItems(QzFsVerbCall& call) {
  if (!QzFsReadCheck(call, call.sPath)) return true;
  TAV::CTavList<CFsItemChange> changes;
  if (!call.FS()->GetChangedItems(changes, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  CStr sBody;
  TavStrStream stream(sBody);
  if (!stream.Open(false, call.err, call.sErr)) return QzFsReplyErr(call, 500);
  int nCount = 0;
  for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;) {
    const CFsItemChange& change = changes.GetNext(pos);
    if (call.pCallbacks != nullptr)
      call.pCallbacks->cbLog(static_cast<eLogLevel>(3), "Change Reported: " + change.StrA(),
                             nullptr);
    if (!change.PutTic(stream, call.err, call.sErr)) return QzFsReplyErr(call, 500);
    nCount++;
  }
  if (!stream.Close(call.err, call.sErr)) return QzFsReplyErr(call, 500);
  call.txn.m_sSendBodyStrA = sBody;
  CStr sLog;
  sLog.Format("GetChangedItems: nItems=%d", nCount);
  QzFsLog(call, sLog);
  return QzFsReplyOk(call, 200, "OK");
}

}  // namespace

const QzFsVerbEntry kQzFsMonitorVerbs[] = {
    {"StartMonitoring", nullptr, &VerbStartMonitoring},
    {"CheckMonitoring", nullptr, &VerbCheckMonitoring},
    {"StopMonitoring", nullptr, &VerbStopMonitoring},
    {"GetChangedItems", nullptr, &VerbGetChangedItems},
    {nullptr, nullptr, nullptr},
};

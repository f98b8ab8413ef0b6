// qzsp-file-sys-monitor.cpp: the change monitor that the server keeps for
// the session ("StartMonitoring", "CheckMonitoring", "StopMonitoring",
// "GetChangedItems").
#include "filesys/qz-fs-item-change.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/streams/tav-stream.h"

using CStr = QzspFileSys::CStr;

// Keeps track of one watched folder, forwarding to the attached local file system if there is one
// and otherwise sending a verb to the server. The flag and path are set only after the server
// accepts the start, and IsMonitoring then answers from the flag without any traffic.
// CheckMonitoring asks the server itself and leaves the flag as it is.
bool QzspFileSys::StartMonitoring(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->StartMonitoring(sFolder, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "StartMonitoring", sFolder, err, sErr)) return false;
  m_bMonitoring = true;
  m_sMonitorPathA = sFolder;
  return true;
}

bool QzspFileSys::IsMonitoring() { return m_pLocalFS ? m_pLocalFS->IsMonitoring() : m_bMonitoring; }

bool QzspFileSys::CheckMonitoring(bool& bRunning, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) {
    bRunning = m_pLocalFS->IsMonitoring();
    return true;
  }
  // Cleared before the transaction, so a failed check reads as not running.
  bRunning = false;
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "CheckMonitoring", "", err, sErr)) return false;
  bRunning = txn.GetRecvHeader("is-monitoring") == "1";
  return true;
}

bool QzspFileSys::StopMonitoring(TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->StopMonitoring(err, sErr);
  // The flag and path go first, so IsMonitoring turns false even if the verb then fails.
  m_bMonitoring = false;
  m_sMonitorPathA.Empty();
  TavHttpTxn txn;
  return FileApiTxn(txn, "StopMonitoring", "", err, sErr);
}

bool QzspFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                  CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetChangedItems(changes, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "GetChangedItems", "", err, sErr)) return false;
  CStr sBody = txn.m_sRecvBodyStrA;
  TavStrStream stream(sBody);
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    CFsItemChange change(CStr(), CFsItemChange::fsUnknown, CTime::GetCurrentTime());
    if (!change.GetTic(stream, err, sErr)) return false;
    // Appends to whatever the caller's list already holds; a bad record ends the call with false,
    // but the changes read before it stay in the list.
    changes.AddTail(change);
  }
  return true;
}

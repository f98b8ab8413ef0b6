// qz-inet-file-sys.cpp: the HTTP file-system base (qz-inet-file-sys.h):
// reset, callbacks, the streamed whole-file transfers on descriptor 0.
#include "backends/http/qz-inet-file-sys.h"

#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tav-http-send.h"

QzInetFileSys::QzInetFileSys() : m_lock("QzInetFileSys") { QzInetFileSys::InitFS(true); }

// Copies the settings, not the live session: the connection and the transaction of src are left
// out, so two objects never share one HTTP exchange.
QzInetFileSys::QzInetFileSys(const QzInetFileSys& src)
    : QzFileSys(src), m_target(src.m_target), m_lock("QzInetFileSys::QzInetFileSys") {
  m_bInetAllowReconnect = src.m_bInetAllowReconnect;
}

QzInetFileSys::~QzInetFileSys() { QzInetFileSys::InitFS(false); }

void QzInetFileSys::InitFS(bool bFromConstructor) {
  m_target = TavHttpConnectoid();
  // An open connection is closed before Init resets the object. During construction there cannot
  // be one yet, so the step is skipped.
  if (!bFromConstructor && m_conn.IsConnected()) m_conn.Disconnect(true);
  m_conn.Init();
  m_txn.Empty();
  m_bInetAllowReconnect = false;
  ClearXferState();
  QzFileSys::InitFS(bFromConstructor);
}

void QzInetFileSys::ClearXferState() {
  m_nParallelDownloadParts = 0;
  m_bTransferFlag = false;
}

void QzInetFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) {
  m_conn.SetCallbacks(pCallbacks);
  m_backoff.m_pCallbacks = pCallbacks;
  QzFileSys::SetCallbacks(pCallbacks);
}

void QzInetFileSys::CollectProgress(int64_t& nBytes) {
  const auto* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  // Without a whole-file descriptor no transfer has been started, and progress counts as zero.
  nBytes = pPair ? static_cast<int64_t>(pPair->m_value.m_nPosn) : 0;
}

void QzInetFileSys::OpenRequest() {
  m_backoff.StartReq(m_Coords.conn.m_nonper.m_nReconnectSeconds, m_pCallbacks);
}

void QzInetFileSys::ForceStop(const CStr& sReason) { m_conn.DisconnectAbort(sReason); }

void QzInetFileSys::SetAllowReconnect(bool bAllow) {
  m_bInetAllowReconnect = bAllow;
  QzFileSys::SetAllowReconnect(bAllow);
}

void QzInetFileSys::ResetWholeFileDescr() {
  CQzBlockIoDescr& descr = m_BlockIo[QzBlockIo_WholeFile];
  // An empty path marks the descriptor as idle; CloseUpload and CloseDownload rely on this to tell
  // whether a transfer is open.
  descr.Init(CStr(), 0);
}

bool QzInetFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (!TavHttpSendBodyBuf(m_conn, m_txn, pData, nCount, err, sErr)) return false;
  // The position moves only after the buffer was sent, so a failed send is not counted as
  // progress.
  m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nCount;
  m_backoff.RefreshReq();
  return true;
}

bool QzInetFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  const auto* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  // With no upload open, closing succeeds and does nothing, so a repeated close does no harm.
  if (!pPair || pPair->m_value.m_sPath.IsEmpty()) return true;
  // The descriptor is reset before the answer is read, so the upload counts as closed even if
  // reading the answer fails.
  ResetWholeFileDescr();
  if (bSuccess) {
    if (!TavHttpRecvHeaderSmallBody(m_conn, m_txn, err, sErr)) return false;
  } else {
    // An abandoned upload may have sent only part of its body, so the connection cannot carry
    // another request and is dropped.
    m_conn.Disconnect(true);
  }
  m_txn.Empty();
  return true;
}

bool QzInetFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                CStr& sErr) {
  TAV_SOFTASSERT(m_nParallelDownloadParts == 0);
  // Cleared first, so a failed receive that sets nothing leaves a count of zero.
  nRead = 0;
  if (!m_txn.RecvBodyBuf(m_conn, pBuf, nSize, nRead, err, sErr)) return false;
  m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nRead;
  m_backoff.RefreshReq();
  return true;
}

bool QzInetFileSys::CloseDownload(bool bSuccess, TavTermErr&, CStr&) {
  const auto* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  if (pPair && !pPair->m_value.m_sPath.IsEmpty()) {
    // Worked out before the descriptor is reset. With 600 of 1000 bytes read, the remaining 400
    // could be taken for the start of the next response, so the connection is dropped; a fully
    // read body leaves it open for reuse.
    const bool bAll = pPair->m_value.m_nPosn == pPair->m_value.m_nSize;
    TavHttpRecvBodyClose(m_conn, m_txn);
    if (!bSuccess || !bAll) m_conn.Disconnect(true);
  }
  ResetWholeFileDescr();
  return true;
}

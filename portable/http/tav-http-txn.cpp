// tav-http-txn.cpp: the request target and the transaction.
#include "portable/http/tav-http-txn.h"

void TavHttpConnectoid::SetTimeoutRetries(int nTimeoutSec, int nRetries) {
  m_nRetries = nRetries;
  m_nConnectTimeoutSec = nTimeoutSec;
  m_nSendTimeoutSec = nTimeoutSec;
  m_nRecvTimeoutSec = nTimeoutSec;
  m_nRecvTimeoutAfterFirstByteSec = nTimeoutSec;
}

void TavHttpTxn::Empty() {
  m_sMethodA.Empty();
  m_sApiVerbA.Empty();
  m_sUriA.Empty();
  m_sApiPathA.Empty();
  m_reqHeaders.Empty();
  m_bAddStdHeaders = true;
  m_nReqBodyMode = TavBody_Str;
  m_sSendBodyStrA.Empty();
  m_pSendBody = nullptr;
  m_nSendBodyLen = 0;
  m_nReqHeaderLen = 0;
  m_bCheckStatus = true;
  m_bFollowRedirects = true;
  m_bRetryAfterNetErr = true;
  m_bCheckSeqNo = false;
  m_errServer = TavTErr_None;
  m_sErrTextA.Empty();
  m_nStatus = 0;
  m_sReasonA.Empty();
  m_respHeaders.Empty();
  m_respCookies.Empty();
  m_nRespBodyMode = TavBody_Str;
  m_bRecvUntilClose = true;
  m_bRespBodyComplete = false;
  m_nRespBodyLen = 0;
  m_nRespBodyRecv = 0;
  m_nBytesRecv = 0;
  m_sRecvBodyStrA.Empty();
  m_pRecvBodyDest = nullptr;
  m_nRecvBodyDestSize = 0;
  m_bRecvBodyInDest = false;
  m_nSeqNo = 0;
}

void TavHttpTxn::SetSendBinString(const void* pData, int nCount) {
  // A negative count would reach the sender as a refused body length.
  if (pData == nullptr || nCount <= 0) {
    m_sSendBodyStrA.Empty();
    m_nSendBodyLen = 0;
    return;
  }
  m_sSendBodyStrA.SetString(static_cast<const char*>(pData), nCount);
  m_nSendBodyLen = nCount;
}

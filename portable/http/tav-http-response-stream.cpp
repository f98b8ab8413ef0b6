// tav-http-response-stream.cpp: the response body stream and the opening
// of the decoded body stream of a response.
//
// The stream hands out bytes from one buffer that `RecvBodyBuf` refills;
// the body's framing (length, chunks, until close) and the detection of a
// body cut short are all the reader's, so a short body fails here exactly
// as it fails a whole-body read.
#include "portable/http/tav-http-response-stream.h"

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-recv-body.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavErrType eKind, const char* pszText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = pszText;
  return false;
}

}  // namespace

TavHttpResponseStream::~TavHttpResponseStream() {
  TavTermErr err;
  CStr sErr;
  Close(err, sErr);
}

bool TavHttpResponseStream::Open(bool bRead, TavTermErr& err, CStr& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  if (!bRead) return Fail(TavTErr_Failure, "HTTP response stream is read-only", err, sErr);
  if (m_pTxn->m_nRespBodyMode != TavBody_CallSeq) {
    err = TavTErr_Failure;
    sErr.Format("HTTP response stream: bad receieve body mode %d",
                static_cast<int>(m_pTxn->m_nRespBodyMode));
    return false;
  }
  if (!m_buf.SetCount(kTavHttpResponseStreamBuf)) TAV::ThrowMemoryException();
  // A used-up buffer: the first read fetches data.
  m_nFill = kTavHttpResponseStreamBuf;
  m_nIndex = kTavHttpResponseStreamBuf;
  m_bOpen = true;
  return true;
}

bool TavHttpResponseStream::Refill(TavTermErr& err, CStr& sErr) {
  uint32_t nPlaced = 0;
  if (!m_pTxn->RecvBodyBuf(*m_pConn, m_buf.GetData(), kTavHttpResponseStreamBuf, nPlaced, err,
                           sErr)) {
    // The connection has been dropped; retrying would only read garbage.
    m_bEof = true;
    return false;
  }
  if (nPlaced == 0) {
    m_bEof = true;
    err = TavTErr_EndOfData;
    sErr.Format("End of HTTP stream at pos %d", static_cast<int>(m_nPos));
    return false;
  }
  m_nFill = nPlaced;
  m_nIndex = 0;
  return true;
}

bool TavHttpResponseStream::GetChar(unsigned char& ch, TavTermErr& err, CStr& sErr) {
  if (!m_bOpen) return Fail(TavTErr_Failure, "HTTP response stream is not open", err, sErr);
  if (TakeLookAhead(ch)) return true;
  if (m_bEof) return Fail(TavTErr_EndOfData, "unexpected EOF", err, sErr);
  if (m_nIndex >= m_nFill && !Refill(err, sErr)) {
    ch = 255;
    return false;
  }
  ch = m_buf.GetData()[m_nIndex++];
  m_nPos++;
  if (ch == '\n') m_nLine++;
  return true;
}

bool TavHttpResponseStream::PutChar(unsigned char, TavTermErr& err, CStr& sErr) {
  return Fail(TavTErr_Failure, "HTTP response stream is read-only", err, sErr);
}

bool TavHttpResponseStream::Close(TavTermErr&, CStr&) {
  if (m_bOpen) Init();
  return true;
}

bool TavOpenHttpResponseStream(TavHttpConnection& conn, TavHttpTxn& txn,
                               TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  pOut.Free();
  const CStr sCoding = txn.GetRecvHeader("content-encoding");
  if (sCoding.CompareNoCase("gzip") == 0) {
    TAV::CTavAutoPtr<TavStream> pRaw(new TavHttpResponseStream(conn, txn));
    if (!pRaw->Open(true, err, sErr)) return false;
    return TavHttpBoundedGunzipRead(pRaw, pOut, err, sErr);
  }
  if (!sCoding.IsEmpty() && sCoding.CompareNoCase("identity") != 0) {
    err = TavTErr_Failure;
    sErr.Format("unrecognized Content-Encoding '%s'", GfPrintableA(sCoding).GetRawString());
    return false;
  }
  TAV::CTavAutoPtr<TavStream> pRaw(new TavHttpResponseStream(conn, txn));
  if (!pRaw->Open(true, err, sErr)) return false;
  pOut = pRaw;
  return true;
}

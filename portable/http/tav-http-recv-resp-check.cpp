// tav-http-recv-resp-check.cpp: the integrity check and gzip decoding of a
// response body held in memory.
//
// The system's own servers send the MD5 or the CRC-32 of a body in
// "x-tav-content-md5" and "x-tav-content-crc32". Both cover the bytes as
// they travelled, so they are checked before the gzip coding is removed; a
// mismatch is a damaged transfer (kind 4, worth another try).
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-resp.h"

using CStr = TAV::CStringT<char>;

bool TavHttpBodyUnzipAndCheck(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  if (!TavHttpCheckBodyDigests(txn.m_respHeaders, txn.m_sRecvBodyStrA,
                               "Client Received from Server", "MD5", err, sErr))
    return false;
  if (!TavUnzipResponseBody(txn.GetRecvHeader("content-encoding"), txn.m_sRecvBodyStrA, err,
                            sErr)) {
    err = TavTErr_Failure;
    sErr = "Cannot unzip response body: " + sErr;
    return false;
  }
  return true;
}

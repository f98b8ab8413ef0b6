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
  CStr sMd5 = txn.GetRecvHeader("x-tav-content-md5");
  sMd5.Trim();
  if (!sMd5.IsEmpty() && !QzMd5HashAsHexStr(txn.m_sRecvBodyStrA).IsEqualNoCase(sMd5)) {
    err = TavTErr_Network;
    sErr = "Client Received from Server: MD5 of body does not match x-tav-content-md5 header";
    return false;
  }
  CStr sCrc = txn.GetRecvHeader("x-tav-content-crc32");
  sCrc.Trim();
  if (!sCrc.IsEmpty()) {
    CStr sOwn;
    sOwn.Format("%u", static_cast<unsigned>(
                          TavCrc32(static_cast<const char*>(txn.m_sRecvBodyStrA),
                                   static_cast<uint64_t>(txn.m_sRecvBodyStrA.GetLength()))));
    if (sOwn != sCrc) {
      err = TavTErr_Network;
      sErr =
          "Client Received from Server: CRC-32 of body does not match x-tav-content-crc32 header";
      return false;
    }
  }
  if (!TavUnzipResponseBody(txn.GetRecvHeader("content-encoding"), txn.m_sRecvBodyStrA, err,
                            sErr)) {
    err = TavTErr_Failure;
    sErr = "Cannot unzip response body: " + sErr;
    return false;
  }
  return true;
}

// tav-http-reply-number.cpp: numbers carried in response headers.
#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-txn.h"

bool QzParseUInt32(const TavHttpTxn& txn, const TAV::CStringT<char>& sName, bool bRequired,
                   uint32_t& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  const TAV::CStringT<char> sValue = txn.GetRecvHeader(sName);
  if (sValue.IsEmpty()) {
    if (!bRequired) return true;
    err = TavTErr_Closing;  // kind 9: the server's reply is at fault
    sErr = "field '" + sName + "' is missing in response";
    return false;
  }
  unsigned long long nValue = 0;
  if (!QzParseUInt64(sValue, sName, nValue, err, sErr)) return false;
  if (nValue > UINT32_MAX) {
    err = TavTErr_Failure;
    sErr = "uinteger overflow 32-bit: " + sValue;
    return false;
  }
  nOut = static_cast<uint32_t>(nValue);
  return true;
}

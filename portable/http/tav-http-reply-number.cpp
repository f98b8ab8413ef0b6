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

namespace {

// The present value of header sName, or the "missing" failure.
bool RequiredValue(const TavHttpTxn& txn, const TAV::CStringT<char>& sName,
                   TAV::CStringT<char>& sValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  sValue = txn.GetRecvHeader(sName);
  if (!sValue.IsEmpty()) return true;
  err = TavTErr_Closing;  // kind 9: the server's reply is at fault
  sErr = "field '" + sName + "' is missing in response";
  return false;
}

TAV::CStringT<char> Context(const TavHttpTxn& txn, const TAV::CStringT<char>& sName) {
  return (txn.m_sApiVerbA.IsEmpty() ? txn.m_sMethodA : txn.m_sApiVerbA) + ": " + sName;
}

}  // namespace

bool QzParseUInt64(const TavHttpTxn& txn, const TAV::CStringT<char>& sName, uint64_t& nOut,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  TAV::CStringT<char> sValue;
  unsigned long long nValue = 0;
  if (!RequiredValue(txn, sName, sValue, err, sErr) ||
      !QzParseUInt64(sValue, Context(txn, sName), nValue, err, sErr)) {
    return false;
  }
  nOut = nValue;
  return true;
}

bool QzParseInt64(const TavHttpTxn& txn, const TAV::CStringT<char>& sName, int64_t& nOut,
                  TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  TAV::CStringT<char> sValue;
  long long nValue = 0;
  if (!RequiredValue(txn, sName, sValue, err, sErr) ||
      !QzParseInt64(sValue, Context(txn, sName), nValue, err, sErr)) {
    return false;
  }
  nOut = nValue;
  return true;
}

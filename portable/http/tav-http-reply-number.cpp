// tav-http-reply-number.cpp: numbers carried in response headers.
#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-txn.h"

namespace {

// The parsers' context: the transaction's verb (the API verb, else the
// method), ": " and the header name; the name alone when there is no verb.
TAV::CStringT<char> Context(const TavHttpTxn& txn, const TAV::CStringT<char>& sName) {
  const TAV::CStringT<char>& sVerb = txn.m_sApiVerbA.IsEmpty() ? txn.m_sMethodA : txn.m_sApiVerbA;
  return sVerb.IsEmpty() ? sName : sVerb + ": " + sName;
}

// The present value of header sName, or the "missing" failure.
bool RequiredValue(const TavHttpTxn& txn, const TAV::CStringT<char>& sName,
                   TAV::CStringT<char>& sValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  sValue = txn.GetRecvHeader(sName);
  if (!sValue.IsEmpty()) return true;
  err = TavTErr_Closing;  // kind 9: the server's reply is at fault
  sErr = "field '" + sName + "' is missing in response";
  return false;
}

}  // namespace

bool QzParseUInt32(const TavHttpTxn& txn, const TAV::CStringT<char>& sName, bool bRequired,
                   uint32_t& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  TAV::CStringT<char> sValue;
  if (!bRequired && txn.GetRecvHeader(sName).IsEmpty()) return true;
  unsigned int nValue = 0;
  if (!RequiredValue(txn, sName, sValue, err, sErr) ||
      !QzParseUInt32(sValue, Context(txn, sName), nValue, err, sErr)) {
    return false;
  }
  nOut = nValue;
  return true;
}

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

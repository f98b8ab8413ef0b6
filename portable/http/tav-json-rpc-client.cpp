// tav-json-rpc-client.cpp: the client side of JSON-RPC, request text out
// and response text back, so that an error raised in a server's service
// comes back with its kind, code and message.

#include "portable/http/tav-json-rpc.h"

namespace {
using CStr = TAV::CStringT<char>;
}  // namespace

// tav-json-rpc-envelope.cpp
bool TavJsonRpcPutRequest(TavStream& stream, int nLevel, const CStr& sMethod, int64_t nId,
                          const IJsonSerializable* pParams, bool bWriteAll, uint32_t nFlags,
                          TavTermErr& err, CStr& sErr);

bool TavJsonRpcPrepareRequest(const CStr& sMethod, const IJsonSerializable* pParams, int64_t nId,
                              CStr& sRequest, TavTermErr& err, CStr& sErr) {
  sRequest.Empty();
  TavStrStream out(sRequest);
  return out.Open(false, err, sErr) &&
         TavJsonRpcPutRequest(out, 0, sMethod, nId, pParams, false, enJsonPutRawUtf8, err, sErr) &&
         out.Close(err, sErr);
}

namespace {

// The members of "error": the code and the message straight into the
// caller's, the data into `data` (`bData` set when it was there).
bool ReadErrorObject(TavStream& stream, int nLevel, int32_t& nCode, CStr& sMessage,
                     TavJsonRpcTermErrData& data, bool& bData, TavTermErr& err, CStr& sErr) {
  return TavJsonReadObjectMembers(
      stream, nLevel, false,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName == "code" && TavJsonStartsNumber(ch)) {
          bRead = true;
          return GetJsonInt32Value(stream, false, nCode, err, sErr);
        }
        if (sName == "message" && TavJsonStartsString(ch)) {
          bRead = true;
          return GetJsonQuotedStringValue(stream, false, sMessage, err, sErr);
        }
        if (sName == "data" && ch == '{') {
          bRead = bData = true;
          return data.GetJson(stream, nLevel + 2, false, err, sErr);
        }
        return true;
      },
      err, sErr);
}

bool ReadResult(const CStr& sResponse, IJsonSerializable& result, TavTermErr& err, CStr& sErr) {
  CStr sText(sResponse);
  TavStrStream in(sText);
  if (!in.Open(true, err, sErr)) return false;
  return TavJsonReadObjectMembers(
      in, 0, false,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName != "result" || ch != '{') return true;
        bRead = true;
        return result.GetJson(in, 2, false, err, sErr);
      },
      err, sErr);
}

}  // namespace

bool TavJsonRpcProcessResponse(const CStr& sResponse, int64_t nId, IJsonSerializable* pResult,
                               int32_t& nCode, TavTermErr& err, CStr& sErr) {
  nCode = 0;
  CStr sText(sResponse), sVersion, sMessage;
  int64_t nRespId = -1;
  TavJsonRpcTermErrData data;
  bool bData = false;
  TavStrStream in(sText);
  if (!in.Open(true, err, sErr)) return false;
  const bool bOk = TavJsonReadObjectMembers(
      in, 0, false,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName == "jsonrpc" && TavJsonStartsString(ch)) {
          bRead = true;
          return GetJsonQuotedStringValue(in, false, sVersion, err, sErr);
        }
        if (sName == "id" && TavJsonStartsNumber(ch)) {
          bRead = true;
          return GetJsonInt64Value(in, false, nRespId, err, sErr);
        }
        if (sName == "error" && ch == '{') {
          bRead = true;
          return ReadErrorObject(in, 1, nCode, sMessage, data, bData, err, sErr);
        }
        return true;
      },
      err, sErr);
  if (!bOk) return false;
  if (sVersion != "2.0") {
    err = TavTErr_Failure;
    sErr.Format("bad JSON-RPC version '%s'", sVersion.GetRawString());
    return false;
  }
  if (nRespId != nId) {
    err = TavTErr_Failure;
    sErr.Format("response ID %lld doesn't match request ID %lld", static_cast<long long>(nRespId),
                static_cast<long long>(nId));
    return false;
  }
  if (nCode != 0) {
    // An error that names no kind (no "data", or the kind "none") is still
    // a failure: it is reported as the server's error, never as kind 0.
    err = bData && data.m_err != TavTErr_None ? data.m_err
                                              : TavTermErr(static_cast<TavErrType>(9));
    sErr = CStr("server: ") + sMessage;
    return false;
  }
  return pResult == nullptr || ReadResult(sResponse, *pResult, err, sErr);
}

// tav-json-rpc-service.cpp: answering JSON-RPC calls.
//
// `Call` reads the envelope (method, id, and the two members of "params"
// that this layer handles for every method: "select" and "defaults"),
// leaves the parameters proper to the service (`ParseMethodParams`), and
// writes one envelope back: a compact result envelope, filtered when the
// request asked for a selection, or an indented error envelope whose
// message carries the prefix of its code.

#include "portable/formats/tav-json2-util.h"
#include "portable/http/tav-json-rpc.h"

namespace {

using CStr = TAV::CStringT<char>;

// "params"."select": the strings of the array, other elements skipped.
bool ReadSelect(TavStream& stream, int nLevel, TAV::CTavList<CStr>& select, TavTermErr& err,
                CStr& sErr) {
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(stream, '[', ch, err, sErr)) return false;
  if (ch == ']') return stream.GetChar(ch, err, sErr);
  for (;;) {
    if (TavJsonStartsString(ch)) {
      CStr s;
      if (!GetJsonQuotedStringValue(stream, false, s, err, sErr)) return false;
      select.AddTail(s);
    } else if (!GetJsonSkipValue(stream, nLevel + 1, err, sErr)) {
      return false;
    }
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sErr)) return false;
    if (ch == ']') return stream.GetChar(ch, err, sErr);
  }
}

// The members of "params" that this layer reads itself.
bool ReadEnvelopeParams(TavStream& stream, const CStr& sText, int nLevel,
                        TavJsonRpcRequest& request, TavTermErr& err, CStr& sErr) {
  return TavJsonReadObjectMembers(
      stream, nLevel, false,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName == "select" && ch == '[') {
          bRead = true;
          return ReadSelect(stream, nLevel + 1, request.m_select, err, sErr);
        }
        if (sName == "defaults" && TavJsonStartsBool(ch)) {
          bRead = true;
          return GetJsonBoolValue(stream, false, request.m_bDefaults, err, sErr);
        }
        bRead = true;
        return TavJsonRpcSkipValue(stream, sText, nLevel + 1, err, sErr);
      },
      err, sErr);
}

const char* CodePrefix(int32_t nCode) {
  switch (nCode) {
    case kJsonRpcParseError: return "Failed To Parse Request: ";
    case kJsonRpcInvalidRequest: return "Invalid Request: ";
    case kJsonRpcMethodNotFound: return "Method Not Found: ";
    case kJsonRpcInvalidParams: return "Invalid Parameters: ";
    default: return "";
  }
}

bool Fail(int32_t nSetCode, int32_t& nCode, const char* pszText, TavTermErr& err, CStr& sErr) {
  nCode = nSetCode;
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

}  // namespace

bool TavJsonRpcService::Call(const CStr& sRequest, CStr& sResponse, int32_t& nCode,
                             TavTermErr& err, CStr& sErr) {
  sResponse.Empty();
  nCode = 0;
  TavJsonRpcRequest request;
  if (!ParseRequestEnvelope(sRequest, request, err, sErr)) {
    nCode = kJsonRpcInvalidRequest;
    return false;
  }
  TAV::CTavAutoPtr<IJsonSerializable> pResult;
  TavTermErr errCall;
  CStr sCallErr;
  if (!CallMethod(request.m_sMethod, sRequest, pResult, nCode, errCall, sCallErr)) {
    if (nCode == 0) nCode = kJsonRpcInternalError;
    return MakeErrorResponse(errCall, sCallErr, nCode, request.m_nId, sResponse, err, sErr);
  }
  TavJsonRpcResponse response;
  response.m_nId = request.m_nId;
  response.m_pResult = pResult;
  TavStrStream out(sResponse);
  if (!out.Open(false, err, sErr) ||
      !response.PutJson(out, 0, request.m_bDefaults, enJsonPutRawUtf8, err, sErr)) {
    nCode = kJsonRpcInternalError;
    return false;
  }
  out.Close(err, sErr);
  if (request.m_select.IsEmpty()) return true;
  int32_t nFilterCode = 0;
  TavTermErr errFilter;
  CStr sFilterErr;
  if (FilterResponse(request.m_select, sResponse, nFilterCode, errFilter, sFilterErr)) return true;
  sResponse.Empty();
  nCode = nFilterCode;
  return MakeErrorResponse(errFilter, sFilterErr, nCode, request.m_nId, sResponse, err, sErr);
}

bool TavJsonRpcService::ParseRequestEnvelope(const CStr& sRequest, TavJsonRpcRequest& request,
                                             TavTermErr& err, CStr& sErr) {
  request.m_nId = -1;
  request.m_sMethod.Empty();
  request.m_bDefaults = true;
  CStr sText(sRequest), sVersion;
  TavStrStream in(sText);
  if (!in.Open(true, err, sErr)) return false;
  const bool bOk = TavJsonReadObjectMembers(
      in, 0, false,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName == "jsonrpc" && TavJsonStartsString(ch)) {
          bRead = true;
          return GetJsonQuotedStringValue(in, false, sVersion, err, sErr);
        }
        if (sName == "method" && TavJsonStartsString(ch)) {
          bRead = true;
          return GetJsonQuotedStringValue(in, false, request.m_sMethod, err, sErr);
        }
        if (sName == "id" && TavJsonStartsNumber(ch)) {
          bRead = true;
          return GetJsonInt64Value(in, false, request.m_nId, err, sErr);
        }
        if (sName == "params" && ch == '{') {
          bRead = true;
          return ReadEnvelopeParams(in, sText, 1, request, err, sErr);
        }
        bRead = true;
        return TavJsonRpcSkipValue(in, sText, 1, err, sErr);
      },
      err, sErr);
  if (!bOk) return false;
  if (sVersion != "2.0") {
    err = TavTErr_Failure;
    sErr.Format("bad jsonrpc version '%s'", sVersion.GetRawString());
    return false;
  }
  return true;
}

bool TavJsonRpcService::ParseMethodParams(const CStr& sRequest, IJsonSerializable& params,
                                          int32_t& nCode, TavTermErr& err, CStr& sErr) {
  nCode = kJsonRpcParseError;
  CStr sText(sRequest);
  TavStrStream in(sText);
  if (!in.Open(true, err, sErr)) return false;
  const bool bOk = TavJsonReadObjectMembers(
      in, 0, false,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        bRead = true;
        if (sName != "params" || ch != '{') return TavJsonRpcSkipValue(in, sText, 1, err, sErr);
        return params.GetJson(in, 2, false, err, sErr);
      },
      err, sErr);
  if (bOk) nCode = 0;
  return bOk;
}

bool TavJsonRpcService::MakeErrorResponse(const TavTermErr& errReport, const CStr& sMessage,
                                          int32_t nCode, int64_t nId, CStr& sResponse,
                                          TavTermErr& err, CStr& sErr) {
  TavJsonRpcErrorResponse response;
  response.m_nId = nId;
  response.m_nCode = nCode;
  response.m_sMessage = CStr(CodePrefix(nCode)) + sMessage;
  response.m_pData.Attach(new TavJsonRpcTermErrData(errReport));
  TavStrStream out(sResponse);
  if (!out.Open(false, err, sErr) || !response.PutJson(out, 0, true, enJsonPutPretty, err, sErr))
    return false;
  return out.Close(err, sErr);
}

bool TavJsonRpcService::FilterResponse(const TAV::CTavList<CStr>& queries, CStr& sResponse,
                                       int32_t& nCode, TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (queries.IsEmpty()) return true;
  JSON2Document doc;
  if (!doc.GetJson(sResponse, err, sErr)) {
    nCode = kJsonRpcInternalError;
    err = TavTErr_Failure;
    sErr = CStr("parsing response: ") + sErr;
    return false;
  }
  if (doc.m_pRoot == nullptr) return Fail(kJsonRpcInternalError, nCode, "NULL response root", err, sErr);
  JSON2Document::CObjProp* pResult = doc.m_pRoot->GetProp("result");
  if (pResult == nullptr || pResult->m_pValue == nullptr)
    return Fail(kJsonRpcInternalError, nCode, "missing result node", err, sErr);
  if (!TavFilterJson(pResult->m_pValue, queries, sErr)) {
    nCode = kJsonRpcInvalidRequest;
    err = TavTErr_Failure;
    return false;
  }
  sResponse.Empty();
  if (!doc.PutJson(sResponse, enJsonPutRawUtf8, err, sErr)) {
    nCode = kJsonRpcInternalError;
    err = TavTErr_Failure;
    sErr = CStr("writing filtered response: ") + sErr;
    return false;
  }
  return true;
}

bool TavJsonRpcServiceGroup::CallMethod(const CStr& sMethod, const CStr& sRequest,
                                        TAV::CTavAutoPtr<IJsonSerializable>& pResult,
                                        int32_t& nCode, TavTermErr& err, CStr& sErr) {
  for (__POSITION* pos = m_services.GetHeadPosition(); pos != nullptr;) {
    TavJsonRpcService* pService = m_services.GetNext(pos);
    if (pService == nullptr) {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      continue;
    }
    nCode = 0;
    if (pService->CallMethod(sMethod, sRequest, pResult, nCode, err, sErr)) return true;
    if (nCode != kJsonRpcMethodNotFound) return false;
  }
  nCode = kJsonRpcMethodNotFound;
  err = TavTErr_Failure;
  sErr.Format("no service to handle method '%s'", sMethod.GetRawString());
  return false;
}

bool TavJsonRpcTransaction::ReadRequestStub(const CStr& sRequest, TavTermErr& err, CStr& sErr) {
  CStr sText(sRequest);
  TavStrStream in(sText);
  return in.Open(true, err, sErr) && m_request.ReadStub(in, 0, false, err, sErr);
}

bool TavJsonRpcTransaction::ReadRequestParams(const CStr& sRequest, IJsonSerializable* pParams,
                                              TavTermErr& err, CStr& sErr) {
  m_request.m_pParams.Free();
  m_request.m_pParams.Attach(pParams);
  CStr sText(sRequest);
  TavStrStream in(sText);
  return in.Open(true, err, sErr) && m_request.ReadParams(in, 0, false, err, sErr);
}

bool TavJsonRpcTransaction::PrepareResponse(TavTermErr& err, CStr& sErr) {
  m_response.m_nId = m_request.m_nId;
  TavStrStream out(m_sResponse);
  if (!out.Open(false, err, sErr) ||
      !m_response.PutJson(out, 0, true, enJsonPutRawUtf8, err, sErr))
    return false;
  out.Close(err, sErr);
  m_bPrepared = true;
  return true;
}

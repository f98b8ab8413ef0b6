// tav-json-rpc.h: JSON-RPC 2.0 envelopes, services and the client helpers.
//
// The JSON method services answer JSON-RPC 2.0 request texts with response
// texts. This header holds three layers:
//
//  - the envelopes: `TavJsonRpcRequest`, `TavJsonRpcResponse`,
//    `TavJsonRpcErrorResponse` and the error data `TavJsonRpcTermErrData`,
//    which carries the library's error kind inside an error envelope. Their
//    exact text is in FORMAT.md ("JSON-RPC envelopes");
//  - the service side: `TavJsonRpcService` (one `Call` per request text,
//    the method found by the service's own `CallMethod`) and
//    `TavJsonRpcServiceGroup`, a service made of services that passes each
//    call to the first one that knows the method;
//  - the client side: `TavJsonRpcPrepareRequest` and
//    `TavJsonRpcProcessResponse`, which turn a call into request text and a
//    response text back into a result or the server's error kind, code and
//    message. They do no transport.
//
// Usage (server):
//
//   TavJsonRpcServiceGroup group;
//   group.AddService(new CFilesService);      // owned by the group
//   CStr sResp; int32_t nCode;
//   if (!group.Call(sBody, sResp, nCode, err, sErr)) -> 400, nothing to send
//   else send sResp (a result or an error envelope)
//
// Only integer ids are supported: an id given as a string or null is not
// read. Failures of this layer have kind 6; failures of the stream and of
// the JSON primitives keep their own kinds.
//
// Thread-safety: the records are plain values of one thread. `Call` keeps
// no state; a group's list is not guarded, so every `AddService` comes
// before the first call.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json-record.h"

// JSON-RPC 2.0 error codes.
enum : int32_t {
  kJsonRpcParseError = -32700,      // the method's parameters cannot be read
  kJsonRpcInvalidRequest = -32600,  // bad envelope, or a bad "select" query
  kJsonRpcMethodNotFound = -32601,  // no service knows the method
  kJsonRpcInvalidParams = -32602,   // parameters read but not valid
  kJsonRpcInternalError = -32603,   // a service failed without a code, or writing failed
};

// One request. Owns its params record.
class TavJsonRpcRequest {
 public:
  // Reads "jsonrpc", "method" and "id" of one request object; every other
  // member ("params" included) is skipped. Empties the method, sets the id
  // to 0 and empties the select list first. Fails with kind 6 and "bad
  // jsonrpc version '%s'" unless the version read is "2.0" (not checked in
  // skip mode, which stores nothing).
  bool ReadStub(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // Reads the object member "params" into the attached params record (at
  // `nLevel` + 2); "NULL params" (kind 6) without one. No version check.
  bool ReadParams(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  // "jsonrpc", "method", "id" and, when attached, "params".
  bool PutJson(TavStream& stream, int nLevel, bool bWriteAll, uint32_t nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;

  TAV::CStringT<char> m_sMethod;                  // "method"
  int64_t m_nId = -1;                             // "id"
  TAV::CTavAutoPtr<IJsonSerializable> m_pParams;  // "params", owned; may be null
  TAV::CTavList<TAV::CStringT<char>> m_select{10};  // "params"."select" queries
  bool m_bDefaults = true;                        // "params"."defaults"
};

// A result envelope. Owns its result record.
class TavJsonRpcResponse {
 public:
  // "jsonrpc", "id" (with writeAll or when not 0) and "result" ("{}"
  // without a record).
  bool PutJson(TavStream& stream, int nLevel, bool bWriteAll, uint32_t nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;

  int64_t m_nId = -1;
  TAV::CTavAutoPtr<IJsonSerializable> m_pResult;  // owned; may be null
};

// An error envelope. Owns its data record.
class TavJsonRpcErrorResponse {
 public:
  // "jsonrpc", "id" (writeAll or not 0) and "error" with "code" (writeAll
  // or not 0), "message" (writeAll or not empty) and "data" (attached).
  bool PutJson(TavStream& stream, int nLevel, bool bWriteAll, uint32_t nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;

  int64_t m_nId = -1;
  int32_t m_nCode = -1;
  TAV::CStringT<char> m_sMessage;
  TAV::CTavAutoPtr<IJsonSerializable> m_pData;  // owned; in practice a TavJsonRpcTermErrData
};

// The error kind inside an error envelope: {"error_num":N,"error_str":name}.
class TavJsonRpcTermErrData : public IJsonSerializable {
 public:
  TavJsonRpcTermErrData() = default;
  explicit TavJsonRpcTermErrData(const TavTermErr& err) : m_err(err.m_eErr) {}

  // Reads "error_num" (the name is never read back). The held kind is 25
  // while reading and stays so on failure; a missing number or one outside
  // 0 to 24 fails with kind 6 and "error code out of range (%d)".
  bool GetJson(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& stream, int nLevel, bool bWriteAll, unsigned int nFlags,
               TavTermErr& err, TAV::CStringT<char>& sErr) const override;

  // The kind's name ("none", "auth_rejected", ...; "unknown (code %d)"
  // outside 0 to 24).
  static TAV::CStringT<char> TavTermErrToString(const TavTermErr& err);

  TavTermErr m_err;
};

// A service: answers JSON-RPC calls through its `CallMethod`.
class TavJsonRpcService {
 public:
  TavJsonRpcService() = default;
  virtual ~TavJsonRpcService() = default;
  TavJsonRpcService(const TavJsonRpcService&) = delete;
  TavJsonRpcService& operator=(const TavJsonRpcService&) = delete;

  // Runs the method named `sMethod` of the request `sRequest`. On success
  // may attach its result record to `pResult`. On failure sets `nCode`
  // (kJsonRpcMethodNotFound: this service does not know the method, the
  // call may go to another; any other code is final), `err` and `sErr`.
  virtual bool CallMethod(const TAV::CStringT<char>& sMethod, const TAV::CStringT<char>& sRequest,
                          TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode,
                          TavTermErr& err, TAV::CStringT<char>& sErr) = 0;

  // Answers one request text. True: `sResponse` holds one envelope to send
  // back (a result envelope, `nCode` 0, or an error envelope, `nCode` its
  // code; `err` and `sErr` then mean nothing). False: nothing to send;
  // `nCode` is kJsonRpcInvalidRequest when the envelope was unreadable,
  // else the code of the envelope whose writing failed.
  bool Call(const TAV::CStringT<char>& sRequest, TAV::CStringT<char>& sResponse, int32_t& nCode,
            TavTermErr& err, TAV::CStringT<char>& sErr);

  // Reads "jsonrpc", "method", "id" and of "params" only "select" and
  // "defaults". "bad jsonrpc version '%s'" (kind 6) unless "2.0".
  static bool ParseRequestEnvelope(const TAV::CStringT<char>& sRequest, TavJsonRpcRequest& request,
                                   TavTermErr& err, TAV::CStringT<char>& sErr);
  // Reads the request's "params" object into `params` (level 2). `nCode`
  // is 0 on success (also without "params": `params` is unchanged),
  // kJsonRpcParseError on failure.
  static bool ParseMethodParams(const TAV::CStringT<char>& sRequest, IJsonSerializable& params,
                                int32_t& nCode, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Appends an indented error envelope: the message behind the prefix of
  // its code ("Method Not Found: " ...), data from `errReport`. `err` and
  // `sErr` report the writing.
  static bool MakeErrorResponse(const TavTermErr& errReport, const TAV::CStringT<char>& sMessage,
                                int32_t nCode, int64_t nId, TAV::CStringT<char>& sResponse,
                                TavTermErr& err, TAV::CStringT<char>& sErr);
  // Cuts the "result" of the response text down to what the queries
  // select (paths from "$"), and rewrites the text compact. An empty list
  // leaves the text as it is. A bad query: kJsonRpcInvalidRequest; other
  // failures kJsonRpcInternalError; kind 6.
  static bool FilterResponse(const TAV::CTavList<TAV::CStringT<char>>& queries,
                             TAV::CStringT<char>& sResponse, int32_t& nCode, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
};

// A service made of services, asked in the order they were added.
class TavJsonRpcServiceGroup : public TavJsonRpcService {
 public:
  // Takes ownership of `pService` and appends it.
  void AddService(TavJsonRpcService* pService) {
    TAV::CTavAutoPtr<TavJsonRpcService> p(pService);
    m_services.AddTail(p);
  }
  bool IsEmpty() const { return m_services.IsEmpty(); }

  // The first service that does not decline with kJsonRpcMethodNotFound
  // answers; when all decline: kJsonRpcMethodNotFound, kind 6 and "no
  // service to handle method '%s'".
  bool CallMethod(const TAV::CStringT<char>& sMethod, const TAV::CStringT<char>& sRequest,
                  TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode, TavTermErr& err,
                  TAV::CStringT<char>& sErr) override;

  TAV::CAutoPtrList<TavJsonRpcService> m_services{10};
};

// `GetJsonSkipValue` for the readers of a request text: `stream` reads
// `sText` (a `TavStrStream` over it) and stands before the value. A string
// without escapes is stepped over in pieces instead of byte by byte; the
// stream's position and line count end as after the byte-wise skip.
bool TavJsonRpcSkipValue(TavStream& stream, const TAV::CStringT<char>& sText, int nLevel,
                         TavTermErr& err, TAV::CStringT<char>& sErr);

// One request and its response, for code that reads a request in two steps.
class TavJsonRpcTransaction {
 public:
  // `TavJsonRpcRequest::ReadStub` on the text (level 0).
  bool ReadRequestStub(const TAV::CStringT<char>& sRequest, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  // Attaches `pParams` (owned from now on) and reads the request's params
  // into it.
  bool ReadRequestParams(const TAV::CStringT<char>& sRequest, IJsonSerializable* pParams,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
  // Copies the id, appends the compact response envelope (writeAll) to
  // `m_sResponse` and sets `m_bPrepared`.
  bool PrepareResponse(TavTermErr& err, TAV::CStringT<char>& sErr);

  TavJsonRpcRequest m_request;
  TavJsonRpcResponse m_response;  // its result record is attached by the user
  bool m_bPrepared = false;
  TAV::CStringT<char> m_sResponse;
};

// The compact request text of a call: "params" by `pParams` (may be null)
// without members that hold their defaults.
bool TavJsonRpcPrepareRequest(const TAV::CStringT<char>& sMethod, const IJsonSerializable* pParams,
                              int64_t nId, TAV::CStringT<char>& sRequest, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// Reads a response to the request `nId`. True: a result envelope, its
// "result" read into `pResult` when one is given. False: "bad JSON-RPC
// version '%s'", "response ID %lld doesn't match request ID %lld" (kind
// 6), a syntax error, or the server's error: `nCode` its code, `err` the
// kind from its "data" (kind 9, a server error, when it names none), `sErr`
// "server: " and its message.
bool TavJsonRpcProcessResponse(const TAV::CStringT<char>& sResponse, int64_t nId,
                               IJsonSerializable* pResult, int32_t& nCode, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

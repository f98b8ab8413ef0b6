// tav-json-rpc-envelope.cpp: reading and writing the JSON-RPC envelopes
// and the error data. The member order and the rules of when a member is
// left out are fixed (FORMAT.md): peers and the tests compare texts.

#include "portable/http/tav-json-rpc.h"

#include <cstring>

#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;

bool PutString(TavStream& stream, const CStr& s, uint32_t nFlags, TavTermErr& err, CStr& sErr) {
  return PutJsonQuotedStringValue(stream, s.GetRawString(), s.GetLength(), '"', nFlags, err, sErr);
}

// Keeps the first failure of a writer and copies it out at the end.
bool Finish(bool bOk, TavTermErr& errOwn, const CStr& sOwn, TavTermErr& err, CStr& sErr) {
  if (bOk) return true;
  err = errOwn;
  sErr = sOwn;
  return false;
}

const char* const kKindNames[] = {
    "none",         "proxy_auth_bad", "auth_rejected",   "needs_custom_gui_auth",
    "connectivity", "connect_final",  "local_err",       "access_denied",
    "locked_file",  "server_err",     "disk_full",       "memory_full",
    "must_retry",   "user_stop",      "disconnected",    "time_out",
    "not_in_cache", "not_found",      "not_ready",       "end_of_file",
    "already_exists", "not_empty",    "payment_required", "bad_page_token",
    "no_can_do",
};
constexpr int kLastKind = 24;

// What the stream copies at once while it steps over a string: small
// enough for the allocator's ordinary pieces.
constexpr uint32_t kSkipPiece = 64 * 1024;

}  // namespace

bool TavJsonRpcSkipValue(TavStream& stream, const CStr& sText, int nLevel, TavTermErr& err,
                         CStr& sErr) {
  const uint32_t nAt = stream.m_nPos;
  const uint32_t nLength = static_cast<uint32_t>(sText.GetLength());
  const char* const pText = sText.GetRawString();
  if (nLevel > kJsonMaxNestingLevel || nAt >= nLength || (pText[nAt] != '"' && pText[nAt] != '\''))
    return GetJsonSkipValue(stream, nLevel, err, sErr);
  // The string up to its closing quote, when no escape comes first: every
  // other byte stands for itself, so there is nothing to check on the way.
  const char* const pBody = pText + nAt + 1;
  const size_t nRest = nLength - nAt - 1;
  const void* pClose = memchr(pBody, pText[nAt], nRest);
  if (pClose == nullptr) return GetJsonSkipValue(stream, nLevel, err, sErr);
  const size_t nBody = static_cast<const char*>(pClose) - pBody;
  if (memchr(pBody, '\\', nBody) != nullptr) return GetJsonSkipValue(stream, nLevel, err, sErr);
  uint32_t nLines = 0;
  for (const char* p = pBody; (p = static_cast<const char*>(memchr(p, '\n', pBody + nBody - p)));)
    ++p, ++nLines;
  // Both quotes and the bytes between, in pieces.
  CStr sPiece;
  for (uint32_t nLeft = static_cast<uint32_t>(nBody) + 2; nLeft > 0;) {
    const uint32_t n = nLeft < kSkipPiece ? nLeft : kSkipPiece;
    if (!stream.GetStr(sPiece, n, err, sErr)) return false;
    nLeft -= n;
  }
  // The piece reads do not count line feeds; a byte-wise read would have.
  stream.m_nLine += nLines;
  return true;
}

// Shared with the client (tav-json-rpc-client.cpp): the request envelope.
bool TavJsonRpcPutRequest(TavStream& stream, int nLevel, const CStr& sMethod, int64_t nId,
                          const IJsonSerializable* pParams, bool bWriteAll, uint32_t nFlags,
                          TavTermErr& err, CStr& sErr) {
  TavTermErr errOwn;
  CStr sOwn;
  CTavJsonObjectWriter w(stream, nLevel, nFlags, errOwn, sOwn);
  const bool bOk = w.Begin() && w.Member("jsonrpc") &&
                   PutString(stream, "2.0", nFlags, errOwn, sOwn) && w.Member("method") &&
                   PutString(stream, sMethod, nFlags, errOwn, sOwn) && w.Member("id") &&
                   PutJsonInt64Value(stream, nId, errOwn, sOwn) &&
                   (pParams == nullptr ||
                    (w.Member("params") &&
                     pParams->PutJson(stream, nLevel + 2, bWriteAll, nFlags, errOwn, sOwn))) &&
                   w.End();
  return Finish(bOk, errOwn, sOwn, err, sErr);
}

bool TavJsonRpcRequest::PutJson(TavStream& stream, int nLevel, bool bWriteAll, uint32_t nFlags,
                                TavTermErr& err, CStr& sErr) const {
  return TavJsonRpcPutRequest(stream, nLevel, m_sMethod, m_nId, m_pParams, bWriteAll, nFlags, err,
                              sErr);
}

bool TavJsonRpcRequest::ReadStub(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  m_sMethod.Empty();
  m_nId = 0;
  m_select.RemoveAll();
  CStr sVersion;
  const bool bOk = TavJsonReadObjectMembers(
      stream, nLevel, bSkip,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName == "jsonrpc" && TavJsonStartsString(ch)) {
          bRead = true;
          return GetJsonQuotedStringValue(stream, false, sVersion, err, sErr);
        }
        if (sName == "method" && TavJsonStartsString(ch)) {
          bRead = true;
          return GetJsonQuotedStringValue(stream, false, m_sMethod, err, sErr);
        }
        if (sName == "id" && TavJsonStartsNumber(ch)) {
          bRead = true;
          return GetJsonInt64Value(stream, false, m_nId, err, sErr);
        }
        return true;
      },
      err, sErr);
  if (!bOk) return false;
  if (!bSkip && sVersion != "2.0") {
    err = TavTErr_Failure;
    sErr.Format("bad jsonrpc version '%s'", sVersion.GetRawString());
    return false;
  }
  return true;
}

bool TavJsonRpcRequest::ReadParams(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
                                   CStr& sErr) {
  if (m_pParams == nullptr) {
    err = TavTErr_Failure;
    sErr = "NULL params";
    return false;
  }
  return TavJsonReadObjectMembers(
      stream, nLevel, false,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName != "params" || ch != '{') return true;
        bRead = true;
        return m_pParams->GetJson(stream, nLevel + 2, bSkip, err, sErr);
      },
      err, sErr);
}

bool TavJsonRpcResponse::PutJson(TavStream& stream, int nLevel, bool bWriteAll, uint32_t nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  TavTermErr errOwn;
  CStr sOwn;
  CTavJsonObjectWriter w(stream, nLevel, nFlags, errOwn, sOwn);
  const bool bOk =
      w.Begin() && w.Member("jsonrpc") && PutString(stream, "2.0", nFlags, errOwn, sOwn) &&
      (!(bWriteAll || m_nId != 0) ||
       (w.Member("id") && PutJsonInt64Value(stream, m_nId, errOwn, sOwn))) &&
      w.Member("result") &&
      (m_pResult != nullptr
           ? m_pResult->PutJson(stream, nLevel + 2, bWriteAll, nFlags, errOwn, sOwn)
           : stream.PutStr("{}", errOwn, sOwn)) &&
      w.End();
  return Finish(bOk, errOwn, sOwn, err, sErr);
}

bool TavJsonRpcErrorResponse::PutJson(TavStream& stream, int nLevel, bool bWriteAll,
                                      uint32_t nFlags, TavTermErr& err, CStr& sErr) const {
  TavTermErr errOwn;
  CStr sOwn;
  CTavJsonObjectWriter w(stream, nLevel, nFlags, errOwn, sOwn);
  CTavJsonObjectWriter e(stream, nLevel + 1, nFlags, errOwn, sOwn);
  const bool bOk =
      w.Begin() && w.Member("jsonrpc") && PutString(stream, "2.0", nFlags, errOwn, sOwn) &&
      (!(bWriteAll || m_nId != 0) ||
       (w.Member("id") && PutJsonInt64Value(stream, m_nId, errOwn, sOwn))) &&
      w.Member("error") && e.Begin() &&
      (!(bWriteAll || m_nCode != 0) ||
       (e.Member("code") && PutJsonInt32Value(stream, m_nCode, errOwn, sOwn))) &&
      (!(bWriteAll || !m_sMessage.IsEmpty()) ||
       (e.Member("message") && PutString(stream, m_sMessage, nFlags, errOwn, sOwn))) &&
      (m_pData == nullptr ||
       (e.Member("data") &&
        m_pData->PutJson(stream, nLevel + 3, bWriteAll, nFlags, errOwn, sOwn))) &&
      e.End() && w.End();
  return Finish(bOk, errOwn, sOwn, err, sErr);
}

CStr TavJsonRpcTermErrData::TavTermErrToString(const TavTermErr& err) {
  const int nKind = static_cast<int>(err.m_eErr);
  if (nKind >= 0 && nKind <= kLastKind) return CStr(kKindNames[nKind]);
  CStr s;
  s.Format("unknown (code %d)", nKind);
  return s;
}

bool TavJsonRpcTermErrData::GetJson(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
                                    CStr& sErr) {
  m_err = static_cast<TavErrType>(kLastKind + 1);
  int32_t nNum = -1;
  const bool bOk = TavJsonReadObjectMembers(
      stream, nLevel, bSkip,
      [&](const CStr& sName, unsigned char ch, bool& bRead) {
        if (sName != "error_num" || !TavJsonStartsNumber(ch)) return true;
        bRead = true;
        return GetJsonInt32Value(stream, false, nNum, err, sErr);
      },
      err, sErr);
  if (!bOk || bSkip) return bOk;
  if (nNum < 0 || nNum > kLastKind) {
    err = TavTErr_Failure;
    sErr.Format("error code out of range (%d)", nNum);
    return false;
  }
  m_err = static_cast<TavErrType>(nNum);
  return true;
}

bool TavJsonRpcTermErrData::PutJson(TavStream& stream, int nLevel, bool bWriteAll,
                                    unsigned int nFlags, TavTermErr& err, CStr& sErr) const {
  TavTermErr errOwn;
  CStr sOwn;
  CTavJsonObjectWriter w(stream, nLevel, nFlags, errOwn, sOwn);
  const int32_t nKind = static_cast<int32_t>(m_err.m_eErr);
  const bool bOk =
      w.Begin() &&
      (!(bWriteAll || nKind != -1) ||
       (w.Member("error_num") && PutJsonInt32Value(stream, nKind, errOwn, sOwn))) &&
      w.Member("error_str") && PutString(stream, TavTermErrToString(m_err), nFlags, errOwn, sOwn) &&
      w.End();
  return Finish(bOk, errOwn, sOwn, err, sErr);
}

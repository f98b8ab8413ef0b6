// file-service-test-util.h: a file service over the local disk, called
// through the JSON-RPC envelope as the web interface calls it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backends/local/local-fs-registry.h"
#include "fileservices/qz-file-service.h"
#include "portable/crypto/tav-crypto-hooks.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using CStr = TAV::CStringT<char>;

inline CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }
inline std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// What one call answered.
struct CReply {
  bool bOk = false;   // a result envelope
  int32_t nCode = 0;  // the error envelope's code
  TavTermErr err;     // the kind its data named
  std::string sMsg;   // "server: " + its message
  std::string sText;  // the whole response text
};

// One JSON-RPC call: `sParams` is the text of "params" (empty: none).
inline CReply Call(TavJsonRpcService& svc, const std::string& sMethod, const std::string& sParams,
                   IJsonSerializable* pResult = nullptr) {
  std::string sReq = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"" + sMethod + "\"";
  if (!sParams.empty()) sReq += ",\"params\":" + sParams;
  sReq += "}";
  CReply r;
  CStr sResp, sErr;
  TavTermErr err;
  int32_t nCode = 0;
  if (!svc.Call(C(sReq), sResp, nCode, err, sErr)) {
    r.nCode = nCode;
    r.sMsg = "call: " + S(sErr);
    return r;
  }
  r.sText = S(sResp);
  r.bOk = TavJsonRpcProcessResponse(sResp, 7, pResult, r.nCode, r.err, sErr);
  r.sMsg = S(sErr);
  return r;
}

// Writes a record to text.
inline std::string Json(const IJsonSerializable& rec, bool bDefaults) {
  CStr s;
  TavStrStream out(s);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(out.Open(false, err, sErr));
  EXPECT_TRUE(rec.PutJson(out, 0, bDefaults, 1, err, sErr)) << S(sErr);
  out.Close(err, sErr);
  return S(s);
}

// Reads a record from text; false with the reader's message.
inline bool Read(IJsonSerializable& rec, const std::string& sText, std::string* psErr = nullptr) {
  CStr s = C(sText), sErr;
  TavStrStream in(s);
  TavTermErr err;
  if (!in.Open(true, err, sErr)) return false;
  const bool b = rec.GetJson(in, 0, false, err, sErr);
  if (psErr != nullptr) *psErr = S(sErr);
  return b;
}

inline std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TavCryptoInstallHooks();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzLocalFileSysInit(C(m_dir.Path()), nullptr, err, sErr)) << S(sErr);
  }
  // ConnectFS of a "file://" URL; the handle, or empty with the reply.
  std::string Connect(QzFileService& svc, const std::string& sUrl, CReply* pReply = nullptr) {
    ConnectFSResult res;
    CReply r = Call(svc, "ConnectFS",
                    "{\"folder_coords\":{\"conn\":{\"sUrlA\":" + Quoted(sUrl) + "}}}", &res);
    if (pReply != nullptr) *pReply = r;
    return r.bOk ? S(res.m_sHandle) : std::string();
  }
  // Writes a file, making its folders first.
  void Put(const std::string& sName, const std::string& sData) {
    std::filesystem::create_directories(std::filesystem::path(m_dir.File(sName)).parent_path());
    m_dir.Write(sName, sData);
  }
  CTempDir m_dir;
};

}  // namespace zemo::test

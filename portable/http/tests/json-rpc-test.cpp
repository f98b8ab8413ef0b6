// json-rpc-test.cpp: the JSON-RPC envelopes, services, groups and the
// client helpers, by their exact texts.
#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-json-rpc.h"
#include "portable/http/tests/json-rpc-test-services.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CRpcItem;
using zemo::test::MakeTestGroup;

// Pins the JSON that envelopes, service groups and client helpers read and write. Records go
// through memory streams, and service cases send a request text through a group and check its
// return value, code and response. A group's call returns true whenever it produced a response,
// even one that carries an error, and false when the envelope itself was unreadable. The client
// cases build requests and take answers apart without any HTTP, so a failure here points at the
// JSON layer.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Stream and write failures are reported here, yet the text written so far is still returned, so
// the caller's comparison shows how far it got.
template <class T>
std::string Write(const T& rec, bool bWriteAll, uint32_t nFlags) {
  CStr sOut, sErr;
  TavTermErr err;
  TavStrStream out(sOut);
  EXPECT_TRUE(out.Open(false, err, sErr));
  EXPECT_TRUE(rec.PutJson(out, 0, bWriteAll, nFlags, err, sErr)) << S(sErr);
  return S(sOut);
}

TEST(JsonRpcEnvelope, WritesExactTexts) {
  TavJsonRpcRequest req;
  req.m_sMethod = "list";
  req.m_nId = 3;
  EXPECT_EQ(Write(req, false, enJsonPutRawUtf8), R"({"jsonrpc":"2.0","method":"list","id":3})");
  auto* pItem = new CRpcItem;
  pItem->m_sName = "a";
  req.m_pParams.Attach(pItem);
  EXPECT_EQ(Write(req, false, enJsonPutRawUtf8),
            R"({"jsonrpc":"2.0","method":"list","id":3,"params":{"name":"a"}})");

  TavJsonRpcResponse resp;
  resp.m_nId = 0;
  // Zero counts as the default id and is left out unless everything is written; an empty result
  // still appears as {}.
  EXPECT_EQ(Write(resp, false, 0), R"({"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(Write(resp, true, 0), R"({"jsonrpc":"2.0","id":0,"result":{}})");
  EXPECT_EQ(Write(resp, true, enJsonPutPretty),
            "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": 0,\n    \"result\": {}\n}");

  TavJsonRpcErrorResponse er;
  er.m_nId = 7;
  er.m_nCode = 0;
  EXPECT_EQ(Write(er, true, 0), R"({"jsonrpc":"2.0","id":7,"error":{"code":0,"message":""}})");
  // Without write-all, code 0 and the empty message vanish but the "error" object stays, and so
  // does the nonzero id.
  EXPECT_EQ(Write(er, false, 0), R"({"jsonrpc":"2.0","id":7,"error":{}})");
  er.m_nCode = -32601;
  er.m_sMessage = "x";
  er.m_pData.Attach(new TavJsonRpcTermErrData(TavTermErr(TavTErr_Failure)));
  EXPECT_EQ(Write(er, true, enJsonPutPretty),
            "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": 7,\n    \"error\": {\n"
            "        \"code\": -32601,\n        \"message\": \"x\",\n        \"data\": {\n"
            "                \"error_num\": 6,\n                \"error_str\": \"local_err\"\n"
            "            }\n    }\n}");

  TavJsonRpcTermErrData d(TavTermErr(static_cast<TavErrType>(25)));
  // The text contains a closing parenthesis followed by a quote, which would end a plain raw
  // string, hence the x delimiter.
  EXPECT_EQ(Write(d, false, 0), R"x({"error_num":25,"error_str":"unknown (code 25)"})x");
  // -1 is the default of "error_num", so it is left out here, while the name is still written.
  TavJsonRpcTermErrData dm(TavTermErr(static_cast<TavErrType>(-1)));
  EXPECT_EQ(Write(dm, false, 0), R"x({"error_str":"unknown (code -1)"})x");
}

TEST(JsonRpcEnvelope, KindNames) {
  const struct {
    int nKind;
    const char* pszName;
  } kCases[] = {{0, "none"},      {2, "auth_rejected"}, {9, "server_err"}, {13, "user_stop"},
                {17, "not_found"}, {24, "no_can_do"},   {25, "unknown (code 25)"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(S(TavJsonRpcTermErrData::TavTermErrToString(
                  TavTermErr(static_cast<TavErrType>(c.nKind)))),
              c.pszName);
  }
}

struct StubCase {
  const char* pszLabel;
  const char* pszText;
  bool bOk;
  const char* pszMethod;
  int64_t nId;
  const char* pszErr;  // substring of the error text
};

TEST(JsonRpcEnvelope, ReadStubTable) {
  // The reader is lenient about form: members in any order, single quotes, bare names and a
  // trailing comma all pass. It is strict about the version, which must be the string "2.0". An id
  // that is a string or null is not converted, so "7" leaves 0.
  const StubCase kCases[] = {
      {"plain", R"({"jsonrpc":"2.0","method":"m","id":5})", true, "m", 5, ""},
      {"any order, others skipped", R"({"x":[1,{"a":2}],"id":-9,'method':'q',jsonrpc:"2.0",})",
       true, "q", -9, ""},
      {"string id stays 0", R"({"jsonrpc":"2.0","id":"7"})", true, "", 0, ""},
      {"null id stays 0", R"({"jsonrpc":"2.0","id":null})", true, "", 0, ""},
      {"numeric version", R"({"jsonrpc":2.0,"method":"m"})", false, "m", 0,
       "bad jsonrpc version ''"},
      {"wrong version", R"({"jsonrpc":"1.0"})", false, "", 0, "bad jsonrpc version '1.0'"},
      {"empty object", "{}", false, "", 0, "bad jsonrpc version ''"},
      {"not an object", "[1]", false, "", 0, "unexpected char"},
  };
  for (const StubCase& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CStr sText(c.pszText), sErr;
    TavTermErr err;
    TavStrStream in(sText);
    ASSERT_TRUE(in.Open(true, err, sErr));
    TavJsonRpcRequest req;
    EXPECT_EQ(req.ReadStub(in, 0, false, err, sErr), c.bOk);
    // Checked on failure too. In "numeric version" the method stands after the bad version and is
    // still "m", so the version is judged after the members have been read.
    EXPECT_EQ(S(req.m_sMethod), c.pszMethod);
    EXPECT_EQ(req.m_nId, c.nId);
    // An empty expected text is found in any string, so the successful cases put no condition on
    // `sErr`.
    EXPECT_NE(S(sErr).find(c.pszErr), std::string::npos) << S(sErr);
    if (!c.bOk) {
      EXPECT_EQ(err.m_eErr, TavTErr_Failure);
    }
  }
}

TEST(JsonRpcEnvelope, ReadParamsNeedsARecord) {
  CStr sText(R"({"params":{"name":"n","count":4},"jsonrpc":"2.0"})"), sErr;
  TavTermErr err;
  TavJsonRpcRequest req;
  {
    TavStrStream in(sText);
    ASSERT_TRUE(in.Open(true, err, sErr));
    // The attached record decides how the parameters are parsed, so reading them without one is
    // refused. The caller must attach a record first.
    EXPECT_FALSE(req.ReadParams(in, 0, false, err, sErr));
    EXPECT_EQ(S(sErr), "NULL params");
  }
  auto* pItem = new CRpcItem;
  req.m_pParams.Attach(pItem);
  // A new stream is needed because the first attempt has already moved through the text.
  TavStrStream in(sText);
  ASSERT_TRUE(in.Open(true, err, sErr));
  ASSERT_TRUE(req.ReadParams(in, 0, false, err, sErr)) << S(sErr);
  EXPECT_EQ(S(pItem->m_sName), "n");
  EXPECT_EQ(pItem->m_nCount, 4);
}

TEST(JsonRpcEnvelope, ErrorDataRange) {
  const struct {
    const char* pszText;
    bool bOk;
    int nKind;
    const char* pszErr;
  } kCases[] = {
      {R"({"error_num":24,"error_str":"whatever"})", true, 24, ""},
      {R"({"error_num":0})", true, 0, ""},
      {R"({"error_num":25})", false, 25, "error code out of range (25)"},
      {R"({"error_str":"local_err"})", false, 25, "error code out of range (-1)"},
      {R"({"error_num":"6"})", false, 25, "error code out of range (-1)"},
  };
  // Kinds 0 to 24 are in range, and the text beside the number is not checked against it. A
  // missing number, or one given as a string, counts as -1. On failure the record holds 25, one
  // past the last valid kind, so it cannot pass for a real one.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszText);
    CStr sText(c.pszText), sErr;
    TavTermErr err;
    TavStrStream in(sText);
    ASSERT_TRUE(in.Open(true, err, sErr));
    TavJsonRpcTermErrData d;
    EXPECT_EQ(d.GetJson(in, 0, false, err, sErr), c.bOk);
    EXPECT_EQ(static_cast<int>(d.m_err.m_eErr), c.nKind);
    EXPECT_NE(S(sErr).find(c.pszErr), std::string::npos) << S(sErr);
  }
}

struct CallCase {
  const char* pszLabel;
  const char* pszRequest;
  bool bOk;
  int32_t nCode;
  const char* pszResponse;  // exact when it starts with "{", else a substring
};

TEST(JsonRpcService, CallTable) {
  const CallCase kCases[] = {
      {"result envelope", R"({"jsonrpc":"2.0","method":"echo","id":1,"params":{"name":"ö"}})",
       true, 0, R"({"jsonrpc":"2.0","id":1,"result":{"name":"ö","count":0}})"},
      {"defaults false drops defaults and id 0",
       R"({"jsonrpc":"2.0","method":"echo","id":0,"params":{"name":"a","defaults":false}})", true,
       0, R"({"jsonrpc":"2.0","result":{"name":"a"}})"},
      {"no id", R"({"jsonrpc":"2.0","method":"echo"})", true, 0,
       R"({"jsonrpc":"2.0","id":-1,"result":{"name":"","count":0}})"},
      {"string id", R"({"jsonrpc":"2.0","method":"echo","id":"x"})", true, 0,
       R"({"jsonrpc":"2.0","id":-1,"result":{"name":"","count":0}})"},
      {"select one member",
       R"({"jsonrpc":"2.0","method":"echo","id":2,"params":{"name":"a","count":3,"select":["$['count']",7,]}})",
       true, 0, R"({"jsonrpc":"2.0","id":2,"result":{"count":3}})"},
      {"empty select", R"({"jsonrpc":"2.0","method":"echo","id":2,"params":{"select":[]}})", true,
       0, R"({"jsonrpc":"2.0","id":2,"result":{"name":"","count":0}})"},
      {"bad select", R"({"jsonrpc":"2.0","method":"echo","id":2,"params":{"select":["count"]}})",
       true, -32600, "\"message\": \"Invalid Request: bad query 0"},
      {"unknown method", R"({"jsonrpc":"2.0","method":"nope","id":4})", true, -32601,
       "\"message\": \"Method Not Found: no service to handle method 'nope'\""},
      {"no method", R"({"jsonrpc":"2.0","id":4})", true, -32601,
       "Method Not Found: no service to handle method ''"},
      {"bad params", R"({"jsonrpc":"2.0","method":"echo","id":5,"params":{"count":"x"}})", true,
       -32700, "Failed To Parse Request: "},
      {"service code", R"({"jsonrpc":"2.0","method":"echo","id":5,"params":{"count":-1}})", true,
       -32602, "\"message\": \"Invalid Parameters: count below zero\""},
      {"failure without code", R"({"jsonrpc":"2.0","method":"fail","id":6})", true, -32603,
       "\"message\": \"gone \\u00e4\",\n        \"data\": {\n                \"error_num\": 17,"},
      {"empty text", "", false, -32600, ""},
      {"not an object", "[]", false, -32600, ""},
      {"version 1.0", R"({"jsonrpc":"1.0","method":"echo"})", false, -32600, ""},
  };
  TavJsonRpcServiceGroup group;
  MakeTestGroup(group);
  for (const CallCase& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CStr sResp, sErr;
    TavTermErr err;
    // Starts at 99, so successful calls must set the code to 0 themselves.
    int32_t nCode = 99;
    EXPECT_EQ(group.Call(c.pszRequest, sResp, nCode, err, sErr), c.bOk) << S(sErr);
    EXPECT_EQ(nCode, c.nCode);
    // The expected text picks the check: one starting with a brace is compared whole, while
    // indented error answers are searched for the part that matters.
    if (c.pszResponse[0] == '{')
      EXPECT_EQ(S(sResp), c.pszResponse);
    else
      EXPECT_NE(S(sResp).find(c.pszResponse), std::string::npos) << S(sResp);
  }
}

// The request readers step over long strings in pieces: the value, the
// stream's position and line count and any error are those of the
// byte-wise skip, for strings and for everything else.
TEST(JsonRpcEnvelope, SkipValueEndsWhereTheByteWiseSkipEnds) {
  std::string sLong;
  // A line feed falls on every 997th position from 0, 201 in total, so the line count is tested
  // too. The letters in between hold no quote or backslash, so a case adds those only where it
  // wants them.
  for (int i = 0; i < 200000; i++) sLong += (i % 997 == 0) ? '\n' : char('A' + i % 26);
  struct Case {
    const char* pszLabel;
    std::string sValue;
  };
  const Case kCases[] = {
      {"long string with line feeds", "\"" + sLong + "\",1"},
      {"single quotes", "'" + sLong + "'}"},
      {"escape inside", "\"" + sLong + "\\n" + sLong + "\"]"},
      {"bad escape", "\"" + sLong + "\\q\""},
      {"no closing quote", "\"" + sLong},
      {"other quote inside", "\"a'b\" x"},
      {"empty string", "\"\""},
      {"object", "{\"a\":\"" + sLong + "\",\"b\":[1,2]} "},
      {"number", "12.5,"},
      {"bad start", "}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    const std::string sText = "{\"x\":\n" + c.sValue;
    // Each stream gets its own string, so neither skip can disturb the other's text.
    CStr sA(sText.c_str(), static_cast<int>(sText.size())), sB(sA);
    TavStrStream a(sA), b(sB);
    TavTermErr errA, errB;
    CStr sErrA, sErrB;
    ASSERT_TRUE(a.Open(true, errA, sErrA));
    ASSERT_TRUE(b.Open(true, errB, sErrB));
    // Both stand before the value with its first byte held, as the member
    // reader leaves them.
    unsigned char ch;
    // The prefix is six characters: brace, quote, x, quote, colon and line feed.
    for (int i = 0; i < 6; i++) {
      ASSERT_TRUE(a.GetChar(ch, errA, sErrA));
      ASSERT_TRUE(b.GetChar(ch, errB, sErrB));
    }
    ASSERT_TRUE(a.Peek(ch, errA, sErrA));
    ASSERT_TRUE(b.Peek(ch, errB, sErrB));
    // Takes the text as well as the stream; both must be the same document, since the stream's
    // position has to fit the string.
    const bool bA = TavJsonRpcSkipValue(a, sA, 1, errA, sErrA);
    const bool bB = GetJsonSkipValue(b, 1, errB, sErrB);
    EXPECT_EQ(bA, bB);
    // Compared for failing values too: position and line must agree wherever the skip gave up, not
    // just after a whole value.
    EXPECT_EQ(a.m_nPos, b.m_nPos);
    EXPECT_EQ(a.m_nLine, b.m_nLine);
    EXPECT_EQ(S(sErrA), S(sErrB));
    if (bA) {
      // Reading one more character shows that the streams also agree on any byte still held. After
      // the empty string nothing follows, and both reads must fail alike.
      EXPECT_TRUE(a.GetChar(ch, errA, sErrA) == b.GetChar(ch, errB, sErrB));
      EXPECT_EQ(a.m_nPos, b.m_nPos);
    }
  }
}

TEST(JsonRpcService, Version10TextNamesTheVersion) {
  TavJsonRpcServiceGroup group;
  MakeTestGroup(group);
  CStr sResp, sErr;
  TavTermErr err;
  int32_t nCode = 0;
  EXPECT_FALSE(group.Call(R"({"jsonrpc":"1.0","method":"echo"})", sResp, nCode, err, sErr));
  EXPECT_EQ(S(sErr), "bad jsonrpc version '1.0'");
  // An unreadable envelope produces no JSON answer, so the caller has to build a reply from
  // `sErr`.
  EXPECT_TRUE(sResp.IsEmpty());
}

TEST(JsonRpcService, GroupStopsAtTheFirstFinalFailure) {
  // Declared before the group, so the counters are destroyed after the services that refer to
  // them.
  zemo::test::CRpcCounters counters;
  TavJsonRpcServiceGroup group;
  group.AddService(new zemo::test::CRpcDecliner(counters.nFirst));
  group.AddService(new zemo::test::CRpcRefuser(counters.nSecond));
  group.AddService(new zemo::test::CRpcDecliner(counters.nThird));
  CStr sResp, sErr;
  TavTermErr err;
  int32_t nCode = 0;
  ASSERT_TRUE(group.Call(R"({"jsonrpc":"2.0","method":"m","id":1})", sResp, nCode, err, sErr));
  EXPECT_EQ(nCode, -32602);
  EXPECT_NE(S(sResp).find("Invalid Parameters: refused"), std::string::npos) << S(sResp);
  EXPECT_EQ(counters.nFirst, 1);
  EXPECT_EQ(counters.nSecond, 1);
  // The first service's "method not found" passes the call on, the second's -32602 ends it, so the
  // third is not asked.
  EXPECT_EQ(counters.nThird, 0);
}

TEST(JsonRpcService, GroupsNest) {
  // A group is itself a service. The outer call reaches the inner group, whose decliner passes the
  // method on to the echo service.
  auto* pInner = new TavJsonRpcServiceGroup;
  MakeTestGroup(*pInner);
  TavJsonRpcServiceGroup outer;
  EXPECT_TRUE(outer.IsEmpty());
  outer.AddService(pInner);
  CStr sResp, sErr;
  TavTermErr err;
  int32_t nCode = 0;
  ASSERT_TRUE(outer.Call(R"({"jsonrpc":"2.0","method":"echo","id":1,"params":{"count":2}})",
                         sResp, nCode, err, sErr));
  EXPECT_EQ(S(sResp), R"({"jsonrpc":"2.0","id":1,"result":{"name":"","count":2}})");
}

TEST(JsonRpcTransaction, ReadsInTwoStepsAndPrepares) {
  TavJsonRpcTransaction txn;
  CStr sReq(R"({"jsonrpc":"2.0","method":"echo","id":12,"params":{"name":"z"}})"), sErr;
  TavTermErr err;
  // Two passes over one text: the stub gives the method name, from which a caller can choose the
  // parameter record, and the second pass fills that record.
  ASSERT_TRUE(txn.ReadRequestStub(sReq, err, sErr)) << S(sErr);
  EXPECT_EQ(S(txn.m_request.m_sMethod), "echo");
  auto* pItem = new CRpcItem;
  ASSERT_TRUE(txn.ReadRequestParams(sReq, pItem, err, sErr)) << S(sErr);
  EXPECT_EQ(S(pItem->m_sName), "z");
  // No result was attached, so the answer has an empty one; the id 12 comes from the request.
  ASSERT_TRUE(txn.PrepareResponse(err, sErr));
  EXPECT_TRUE(txn.m_bPrepared);
  EXPECT_EQ(S(txn.m_sResponse), R"({"jsonrpc":"2.0","id":12,"result":{}})");
}

// ---- client

TEST(JsonRpcClient, PrepareRequestLeavesDefaultsOut) {
  CStr sReq, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavJsonRpcPrepareRequest("echo", nullptr, 8, sReq, err, sErr));
  EXPECT_EQ(S(sReq), R"({"jsonrpc":"2.0","method":"echo","id":8})");
  CRpcItem item;
  // The name keeps its default and is left out of the request, so only "count" is sent.
  item.m_nCount = 2;
  ASSERT_TRUE(TavJsonRpcPrepareRequest("echo", &item, 8, sReq, err, sErr));
  EXPECT_EQ(S(sReq), R"({"jsonrpc":"2.0","method":"echo","id":8,"params":{"count":2}})");
}

TEST(JsonRpcClient, RoundTripThroughTheGroup) {
  TavJsonRpcServiceGroup group;
  MakeTestGroup(group);
  CRpcItem params;
  params.m_sName = "round";
  params.m_nCount = 5;
  CStr sReq, sResp, sErr;
  TavTermErr err;
  int32_t nCode = 0;
  ASSERT_TRUE(TavJsonRpcPrepareRequest("echo", &params, 41, sReq, err, sErr));
  ASSERT_TRUE(group.Call(sReq, sResp, nCode, err, sErr));
  CRpcItem result;
  ASSERT_TRUE(TavJsonRpcProcessResponse(sResp, 41, &result, nCode, err, sErr)) << S(sErr);
  EXPECT_EQ(S(result.m_sName), "round");
  EXPECT_EQ(result.m_nCount, 5);

  ASSERT_TRUE(TavJsonRpcPrepareRequest("nope", nullptr, 42, sReq, err, sErr));
  // The call succeeds although the method is unknown; the failure shows only when the client reads
  // the response.
  ASSERT_TRUE(group.Call(sReq, sResp, nCode, err, sErr));
  EXPECT_FALSE(TavJsonRpcProcessResponse(sResp, 42, &result, nCode, err, sErr));
  EXPECT_EQ(nCode, -32601);
  EXPECT_EQ(err.m_eErr, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "server: Method Not Found: no service to handle method 'nope'");

  ASSERT_TRUE(TavJsonRpcPrepareRequest("fail", nullptr, 43, sReq, err, sErr));
  ASSERT_TRUE(group.Call(sReq, sResp, nCode, err, sErr));
  // No record is needed when the caller does not want the result.
  EXPECT_FALSE(TavJsonRpcProcessResponse(sResp, 43, nullptr, nCode, err, sErr));
  // The kind crosses as a number in the error's data, so the client gets the service's own kind
  // back, not a general server error.
  EXPECT_EQ(err.m_eErr, TavTerr_NotFound);
  EXPECT_EQ(S(sErr), "server: gone \xc3\xa4");
}

struct RespCase {
  const char* pszLabel;
  const char* pszResponse;
  int64_t nId;
  bool bOk;
  int32_t nCode;
  int nKind;
  const char* pszErr;  // exact
  int32_t nCount;      // of the result record afterwards
};

TEST(JsonRpcClient, ProcessResponseTable) {
  // A wrong version or id is reported ahead of the server's error, though a foreign id still
  // leaves the received code in `nCode`. Error code 0 counts as no error, so the result is read.
  // The kind comes from the error's data; without data, or with kind 0 there, it becomes 9. A kind
  // out of range, such as 30, turns into a local error of kind 6.
  const RespCase kCases[] = {
      {"result", R"({"jsonrpc":"2.0","id":1,"result":{"count":3}})", 1, true, 0, 0, "", 3},
      {"indented, other order",
       "{\n \"result\" : { \"count\" : 4 },\n \"id\": 1, \"jsonrpc\": \"2.0\", \"x\": [] }", 1,
       true, 0, 0, "", 4},
      {"code 0 is no error", R"({"jsonrpc":"2.0","id":1,"error":{"code":0},"result":{"count":6}})",
       1, true, 0, 0, "", 6},
      {"no result leaves the record", R"({"jsonrpc":"2.0","id":1})", 1, true, 0, 0, "", 99},
      {"absent id matches -1", R"({"jsonrpc":"2.0","result":{"count":1}})", -1, true, 0, 0, "", 1},
      {"absent id vs 1", R"({"jsonrpc":"2.0","result":{}})", 1, false, 0, 6,
       "response ID -1 doesn't match request ID 1", 99},
      {"foreign id beats the error",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"m"}})", 1, false, -32601, 6,
       "response ID 2 doesn't match request ID 1", 99},
      {"bad version", R"({"jsonrpc":"1.0","id":1,"result":{}})", 1, false, 0, 6,
       "bad JSON-RPC version '1.0'", 99},
      {"error with data",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-5,"message":"m","data":{"error_num":7}}})", 1,
       false, -5, 7, "server: m", 99},
      {"error without data is a server error",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-5,"message":"m"}})", 1, false, -5, 9,
       "server: m", 99},
      {"error whose data names no kind",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-5,"message":"m","data":{"error_num":0}}})", 1,
       false, -5, 9, "server: m", 99},
      {"data out of range",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-5,"data":{"error_num":30}}})", 1, false, -5, 6,
       "error code out of range (30)", 99},
  };
  for (const RespCase& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CRpcItem result;
    // 99 reveals whether the record was touched: it must survive failures and a response without a
    // result.
    result.m_nCount = 99;
    CStr sErr;
    TavTermErr err;
    // An odd start value proves that the helper sets the code in successful cases as well.
    int32_t nCode = 12345;
    EXPECT_EQ(TavJsonRpcProcessResponse(c.pszResponse, c.nId, &result, nCode, err, sErr), c.bOk);
    EXPECT_EQ(nCode, c.nCode);
    if (!c.bOk) {
      EXPECT_EQ(static_cast<int>(err.m_eErr), c.nKind);
      EXPECT_EQ(S(sErr), c.pszErr);
    }
    EXPECT_EQ(result.m_nCount, c.nCount);
  }
  CStr sErr;
  TavTermErr err;
  int32_t nCode = 0;
  EXPECT_FALSE(TavJsonRpcProcessResponse("{\"jsonrpc\":", 1, nullptr, nCode, err, sErr));
  // With a null record the result is not parsed as one, so a "count" that CRpcItem would refuse
  // does no harm.
  EXPECT_TRUE(TavJsonRpcProcessResponse(R"({"jsonrpc":"2.0","id":1,"result":{"count":"bad"}})", 1,
                                        nullptr, nCode, err, sErr));
}

}  // namespace

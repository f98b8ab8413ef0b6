// json-rpc-test-services.h: a small record and the services the JSON-RPC
// tests call: "echo" returns its parameters ("count" below zero is
// refused with -32602), "fail" fails without a code (kind 17), and two
// counting services that decline or refuse every method.
#pragma once

#include "portable/http/tav-json-rpc.h"

namespace zemo::test {

// {"name": text, "count": number}; both left out when they hold the default.
class CRpcItem : public IJsonSerializable {
 public:
  // The callback is asked about each member and sets `bRead` once it takes the value. Returning
  // true without it leaves the value to the caller, so unknown members such as "select" or
  // "defaults", and a name that is not a string, cause no error.
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override {
    return TavJsonReadObjectMembers(
        s, nLevel, bSkip,
        [&](const TAV::CStringT<char>& sName, unsigned char ch, bool& bRead) {
          if (sName == "name" && TavJsonStartsString(ch)) {
            bRead = true;
            return GetJsonQuotedStringValue(s, false, m_sName, err, sErr);
          }
          // A string is accepted here only to be refused with a clear message; without this branch
          // "count":"x" would be passed over and the count would stay 0.
          if (sName == "count" && (TavJsonStartsNumber(ch) || TavJsonStartsString(ch))) {
            bRead = true;
            if (TavJsonStartsString(ch)) {
              err = TavTErr_Failure;
              sErr = "count is not a number";
              return false;
            }
            return GetJsonInt32Value(s, false, m_nCount, err, sErr);
          }
          return true;
        },
        err, sErr);
  }
  // Each `!(wanted) || write` term counts a left-out member as success, and the `&&` chain stops
  // at the first failed write. A default record gives {"name":"","count":0} with `bAll` and {}
  // without.
  bool PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override {
    CTavJsonObjectWriter w(s, nLevel, nFlags, err, sErr);
    return w.Begin() &&
           (!(bAll || !m_sName.IsEmpty()) ||
            (w.Member("name") && PutJsonQuotedStringValue(s, m_sName.GetRawString(),
                                                          m_sName.GetLength(), '"', nFlags, err,
                                                          sErr))) &&
           (!(bAll || m_nCount != 0) ||
            (w.Member("count") && PutJsonInt32Value(s, m_nCount, err, sErr))) &&
           w.End();
  }

  TAV::CStringT<char> m_sName;
  int32_t m_nCount = 0;
};

class CRpcEchoService : public TavJsonRpcService {
 public:
  bool CallMethod(const TAV::CStringT<char>& sMethod, const TAV::CStringT<char>& sRequest,
                  TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode, TavTermErr& err,
                  TAV::CStringT<char>& sErr) override {
    if (sMethod == "fail") {
      // Zero means no JSON-RPC code was chosen; the answer then carries -32603, with the error
      // kind in its data.
      nCode = 0;
      err = TavTerr_NotFound;
      sErr = "gone \xc3\xa4";
      return false;
    }
    if (sMethod != "echo") {
      // This code lets a group go on to its next service, so "not mine" does not reach the client.
      nCode = kJsonRpcMethodNotFound;
      err = TavTErr_Failure;
      sErr = "not mine";
      return false;
    }
    auto* pItem = new CRpcItem;
    // Attached before parsing, so `pResult` holds the record on the failing returns too. The
    // parameters are read straight into the result, which is the whole echo.
    pResult.Attach(pItem);
    if (!ParseMethodParams(sRequest, *pItem, nCode, err, sErr)) return false;
    if (pItem->m_nCount < 0) {
      nCode = kJsonRpcInvalidParams;
      err = TavTErr_Failure;
      sErr = "count below zero";
      return false;
    }
    return true;
  }
};

struct CRpcCounters {
  int nFirst = 0, nSecond = 0, nThird = 0;
};

class CRpcDecliner : public TavJsonRpcService {
 public:
  // `nCalls` counts the calls; without it (servers) nothing is counted.
  CRpcDecliner() = default;
  // Keeps the counter's address, so the counter must outlive the service.
  explicit CRpcDecliner(int& nCalls) : m_pCalls(&nCalls) {}
  bool CallMethod(const TAV::CStringT<char>&, const TAV::CStringT<char>&,
                  TAV::CTavAutoPtr<IJsonSerializable>&, int32_t& nCode, TavTermErr& err,
                  TAV::CStringT<char>& sErr) override {
    if (m_pCalls != nullptr) ++*m_pCalls;
    nCode = kJsonRpcMethodNotFound;
    err = TavTErr_Failure;
    sErr = "declined";
    return false;
  }
  int* m_pCalls = nullptr;
};

class CRpcRefuser : public TavJsonRpcService {
 public:
  explicit CRpcRefuser(int& nCalls) : m_nCalls(nCalls) {}
  bool CallMethod(const TAV::CStringT<char>&, const TAV::CStringT<char>&,
                  TAV::CTavAutoPtr<IJsonSerializable>&, int32_t& nCode, TavTermErr& err,
                  TAV::CStringT<char>& sErr) override {
    m_nCalls++;
    // Unlike "method not found", this code is final and ends a group's search.
    nCode = kJsonRpcInvalidParams;
    err = TavTErr_Refused;
    sErr = "refused";
    return false;
  }
  int& m_nCalls;
};

// A group that declines first, then echoes.
inline void MakeTestGroup(TavJsonRpcServiceGroup& group) {
  // With the decliner in front, an echo call succeeds only if the group moves past a declined
  // method.
  group.AddService(new CRpcDecliner);
  group.AddService(new CRpcEchoService);
}

}  // namespace zemo::test

// qztp-responder.h: a small QZTP server for the transport's tests, until
// the file server exists. It speaks the framing of the transport over our
// HTTP server (plain, or TLS and plain on one port):
//  - POST "/<verb>": "Echo" answers the body, "SimplePing" and
//    "NewCloneSession" answer empty bodies, any other verb its name;
//  - an answer is stored per session and sequence number: a request sent
//    again with the same number gets the stored answer and is not executed
//    a second time (`Executed` counts executions);
//  - `Force(verb, {status...})` answers the next requests of that verb with
//    those statuses ("x-tav-err" by the status: 2 for 401 and 403, else 9);
//  - `m_nSeqNoShift` answers with a wrong "x-tav-seqno", `m_bOmitSeqNo`
//    with none;
//  - `m_onExecute` runs after a verb executed and before its answer goes
//    out (a test cuts the connection there);
//  - POST "/PING" (the direct test) answers 200.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "testsupport/mediator-standin.h"

namespace qztp_test {

class CQztpResponder : public zemo::test::CStandinServer {
 public:
  CQztpResponder() : CStandinServer("Responder") {
    SetRoute("*", [this](zemo::test::CStandinRequest& r) { return Serve(r); });
    SetRoute("/PING", [](zemo::test::CStandinRequest& r) { return r.Reply(200, "OK", ""); });
  }

  void Force(const std::string& sVerb, std::deque<int> statuses) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_forced[sVerb] = std::move(statuses);
  }
  int Executed(const std::string& sVerb) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_executed[sVerb];
  }

  int m_nSeqNoShift = 0;
  bool m_bOmitSeqNo = false;
  std::function<void(const std::string& sVerb)> m_onExecute;

 private:
  struct CAnswer {
    int nStatus = 200;
    std::string sBody;
  };

  bool Serve(zemo::test::CStandinRequest& r) {
    const std::string sVerb = r.sPath.substr(1);
    const std::string sKey = r.Header("x-tav-session") + "#" + r.Header("x-tav-seqno");
    CAnswer answer;
    bool bRepeat = false;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      auto it = m_answers.find(sKey);
      bRepeat = it != m_answers.end();
      if (bRepeat) answer = it->second;
    }
    if (!bRepeat) {
      answer = Execute(sVerb, r);
      std::lock_guard<std::mutex> guard(m_mutex);
      if (answer.nStatus == 200) m_answers[sKey] = answer;
      if (answer.nStatus == 200) m_executed[sVerb]++;
    }
    if (m_onExecute && !bRepeat) m_onExecute(sVerb);
    SetSeqNo(r);
    if (answer.nStatus != 200) {
      const int nKind = answer.nStatus == 401 || answer.nStatus == 403 ? 2 : 9;
      return r.Refuse(answer.nStatus, "forced " + std::to_string(answer.nStatus), nKind);
    }
    return r.Reply(200, "OK", answer.sBody);
  }

  CAnswer Execute(const std::string& sVerb, zemo::test::CStandinRequest& r) {
    CAnswer a;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      auto it = m_forced.find(sVerb);
      if (it != m_forced.end() && !it->second.empty()) {
        a.nStatus = it->second.front();
        it->second.pop_front();
        return a;
      }
    }
    if (sVerb == "Echo") {
      a.sBody = std::string(r.txn.m_sRecvBodyStrA, r.txn.m_sRecvBodyStrA.GetLength());
    } else if (sVerb != "SimplePing" && sVerb != "NewCloneSession") {
      a.sBody = sVerb;
    }
    return a;
  }

  void SetSeqNo(zemo::test::CStandinRequest& r) {
    if (m_bOmitSeqNo) {
      r.txn.m_nSeqNo = 0;
      return;
    }
    if (m_nSeqNoShift != 0) {
      const std::string s = std::to_string(r.txn.m_nSeqNo + m_nSeqNoShift);
      r.txn.m_outHeaders.SetOutHeader("x-tav-seqno", s.c_str());
    }
  }

  std::mutex m_mutex;
  std::map<std::string, std::deque<int>> m_forced;
  std::map<std::string, CAnswer> m_answers;
  std::map<std::string, int> m_executed;
};

}  // namespace qztp_test

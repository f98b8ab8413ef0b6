// qztp-responder.h: `CQztpResponder`, a small QZTP server for the
// transport's tests and benchmarks, until the file server exists. It
// speaks the framing of the transport over our HTTP server (plain, or TLS
// and plain on one port):
//  - POST "/<verb>": "Echo" answers the body, "SimplePing" and
//    "NewCloneSession" answer empty bodies, "ReadBufPosn" answers as many
//    bytes as its "length" header asks (at most 16 MiB; the count in
//    "read"), any other verb its name;
//  - an answer is stored per session and sequence number: a request sent
//    again with the same number gets the stored answer and is not executed
//    a second time (`Executed` counts executions). With `m_nKeepAnswers`
//    above 0 only that many of the latest answers are kept (a long run
//    must not hold every answer it ever sent); 0 keeps them all;
//  - `Force(verb, {status...})` answers the next requests of that verb with
//    those statuses ("x-tav-err" by the status: 2 for 401 and 403, else 9);
//  - `m_nSeqNoShift` answers with a wrong "x-tav-seqno", `m_bOmitSeqNo`
//    with none;
//  - `m_onExecute` runs after a verb executed and before its answer goes
//    out (a test cuts the connection there);
//  - POST "/PING" (the direct test) answers 200.
// Every request is also logged (`Seen`) unless `m_bKeepLog` is cleared.
//
// Thread-safety: configure before `Start` or between requests; the
// stored answers and counts are guarded by a lock. No GoogleTest here, so
// that the benchmarks use the same responder.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CQztpResponder : public CStandinServer {
 public:
  CQztpResponder();

  void Force(const std::string& sVerb, std::deque<int> statuses);
  int Executed(const std::string& sVerb);

  int m_nSeqNoShift = 0;
  bool m_bOmitSeqNo = false;
  size_t m_nKeepAnswers = 0;
  std::function<void(const std::string& sVerb)> m_onExecute;

 private:
  struct CAnswer {
    int nStatus = 200;
    TAV::CStringT<char> sBody;  // shared copy-on-write: storing it copies no bytes
  };

  bool Serve(CStandinRequest& r);
  CAnswer Execute(const std::string& sVerb, CStandinRequest& r);
  // Stores a good answer and counts the execution.
  void Keep(const std::string& sKey, const CAnswer& answer, const std::string& sVerb);
  void SetSeqNo(CStandinRequest& r);

  std::mutex m_mutex;
  std::map<std::string, std::deque<int>> m_forced;
  std::map<std::string, CAnswer> m_answers;
  std::deque<std::string> m_answerOrder;  // keys of m_answers, oldest first
  std::map<std::string, int> m_executed;
  TAV::CStringT<char> m_sReadData;  // the bytes "ReadBufPosn" answers with
};

}  // namespace zemo::test

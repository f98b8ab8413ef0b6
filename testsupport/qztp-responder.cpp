// qztp-responder.cpp: the QZTP responder's verbs, its stored answers and
// its sequence-number faults.
#include "testsupport/qztp-responder.h"

#include <cstdlib>

namespace zemo::test {

namespace {

using CStr = TAV::CStringT<char>;

// The limit, 16777216 bytes, also keeps the length within int for the cast in Execute.
constexpr long kMaxReadLength = 16 * 1024 * 1024;

}  // namespace

CQztpResponder::CQztpResponder() : CStandinServer("Responder") {
  SetRoute("*", [this](CStandinRequest& r) { return Serve(r); });
  SetRoute("/PING", [](CStandinRequest& r) { return r.Reply(200, "OK", ""); });
}

// Replaces what is left of an earlier list for the verb; an empty list ends the forcing.
void CQztpResponder::Force(const std::string& sVerb, std::deque<int> statuses) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_forced[sVerb] = std::move(statuses);
}

int CQztpResponder::Executed(const std::string& sVerb) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_executed[sVerb];
}

// Looks up a stored answer first and executes the verb only when there is none. Both paths then
// share the sequence-number faults and the sending, so a repeated request can get a wrong number
// too.
bool CQztpResponder::Serve(CStandinRequest& r) {
  const std::string sVerb = r.sPath.substr(1);
  // Session "S1" with number 7 gives the key "S1#7".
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
    // The lock is released by now because Execute and Keep take the same non-recursive mutex.
    answer = Execute(sVerb, r);
    // Failures are not stored or counted, so a retry with the same number after a forced status
    // executes anew.
    if (answer.nStatus == 200) Keep(sKey, answer, sVerb);
  }
  // Called without the lock, so the callback may use Force or Executed.
  if (m_onExecute && !bRepeat) m_onExecute(sVerb);
  SetSeqNo(r);
  if (answer.nStatus != 200) {
    const int nKind = answer.nStatus == 401 || answer.nStatus == 403 ? 2 : 9;
    return r.Refuse(answer.nStatus, "forced " + std::to_string(answer.nStatus), nKind);
  }
  if (sVerb == "ReadBufPosn") {
    r.txn.m_outHeaders.SetOutHeader("read", CStr(std::to_string(answer.sBody.GetLength()).c_str()));
  }
  r.txn.m_sSendBodyStrA = answer.sBody;
  return r.txn.SendResponseA(200, "OK", r.sock, r.err, r.sErr);
}

void CQztpResponder::Keep(const std::string& sKey, const CAnswer& answer,
                          const std::string& sVerb) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_executed[sVerb]++;
  // A key already present is not queued again, which keeps m_answerOrder and m_answers the same
  // size.
  if (m_answers.emplace(sKey, answer).second) m_answerOrder.push_back(sKey);
  // With a limit of 2 and the keys a, b, c, only a is dropped; the newest is at the back and
  // stays.
  while (m_nKeepAnswers > 0 && m_answerOrder.size() > m_nKeepAnswers) {
    m_answers.erase(m_answerOrder.front());
    m_answerOrder.pop_front();
  }
}

CQztpResponder::CAnswer CQztpResponder::Execute(const std::string& sVerb, CStandinRequest& r) {
  CAnswer a;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_forced.find(sVerb);
    // Each execution uses up one status, whatever the verb; a request answered from the store uses
    // none.
    if (it != m_forced.end() && !it->second.empty()) {
      a.nStatus = it->second.front();
      it->second.pop_front();
      return a;
    }
  }
  if (sVerb == "Echo") {
    a.sBody = r.txn.m_sRecvBodyStrA;
  } else if (sVerb == "ReadBufPosn") {
    // strtol gives 0 for text without digits, which asks for an empty block.
    const long nLength = std::strtol(r.Header("length").c_str(), nullptr, 10);
    if (nLength < 0 || nLength > kMaxReadLength) {
      a.nStatus = 400;
      return a;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    // One block of that length, shared by every answer of the same length.
    if (m_sReadData.GetLength() != nLength) m_sReadData = CStr('z', static_cast<int>(nLength));
    a.sBody = m_sReadData;
  } else if (sVerb != "SimplePing" && sVerb != "NewCloneSession") {
    a.sBody = CStr(sVerb.c_str());
  }
  return a;
}

void CQztpResponder::SetSeqNo(CStandinRequest& r) {
  // Omitting wins over shifting when both are set.
  if (m_bOmitSeqNo) {
    r.txn.m_nSeqNo = 0;
    return;
  }
  if (m_nSeqNoShift != 0) {
    // Number 7 with a shift of 1 is answered as "8".
    const std::string s = std::to_string(r.txn.m_nSeqNo + m_nSeqNoShift);
    r.txn.m_outHeaders.SetOutHeader("x-tav-seqno", s.c_str());
  }
}

}  // namespace zemo::test

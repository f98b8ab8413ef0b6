// Helpers of the session registry tests: callbacks that keep the log lines
// they get, a counting verb handler, one transaction run through the
// sequence check and the serving of a file verb as the transaction entry
// runs it, bounds in force for one test, and a file-server session over a
// real home file system with its verbs called directly.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backends/local/home-file-sys.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-seqno.h"
#include "fileserver/qz-server-bounds.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-session-upkeep.h"
#include "portable/sys/tav-log.h"

namespace zemo::test {

// Keeps every log line; reports a stop when asked to.
class LogKeeper : public QzServerProgress {
 public:
  LogKeeper() { g_nLogLevel = 3; }
  void cbLog(eLogLevel, const TAV::CStringT<char>& sText, void*) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_lines.push_back(sText.GetRawString());
  }
  bool cbShouldLog(eLogLevel) override { return true; }
  bool cbShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr) override {
    if (!m_bStop) return false;
    err = TavTErr_UserStop;
    sErr = "stop";
    return true;
  }
  bool Has(const std::string& sPart) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const std::string& s : m_lines)
      if (s.find(sPart) != std::string::npos) return true;
    return false;
  }
  // Lines holding `sPart`, and all lines.
  int Count(const std::string& sPart) {
    std::lock_guard<std::mutex> hold(m_mutex);
    int n = 0;
    for (const std::string& s : m_lines)
      if (s.find(sPart) != std::string::npos) n++;
    return n;
  }
  size_t Lines() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lines.size();
  }
  bool m_bStop = false;

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// A verb handler that counts its calls per sequence number and answers
// 200 with "reply-<seq>-<call>" (the body `sBody` instead when given).
struct CountingVerb {
  std::mutex mutex;
  std::map<int, int> calls;
  TAV::CStringT<char> sBody;

  QzSeqServeFn Fn() {
    return [this](TavHttpServerTxn& stored, TavTermErr&, TAV::CStringT<char>&) {
      int nCall;
      {
        std::lock_guard<std::mutex> hold(mutex);
        nCall = ++calls[stored.m_nSeqNo];
      }
      stored.SetResponseA(200, "OK");
      stored.m_eSendBodyMode = TavBody_OneStr;
      if (sBody.IsEmpty())
        stored.m_sSendBodyStrA.Format("reply-%d-%d", stored.m_nSeqNo, nCall);
      else
        stored.m_sSendBodyStrA = sBody;
      return true;
    };
  }
  int Calls(int nSeq) {
    std::lock_guard<std::mutex> hold(mutex);
    return calls[nSeq];
  }
};

// What the client got for one transaction.
struct TxnOutcome {
  int nStatus = 0;
  std::string sReason;
  std::string sProgress;  // the reply header "progress"
  std::string sBody;
};

// One transaction with sequence number `nSeq` and verb `sVerb`, through the
// check and, when taken up, `fnServe`.
inline TxnOutcome RunTxn(QmDirectOrReceiverSession& sess, int nSeq, const QzSeqServeFn& fnServe,
                         ICopyCallbacks* pCallbacks, bool bJustAccepted = false,
                         const char* pszVerb = "GetInfo") {
  TavHttpServerTxn txn;
  txn.m_nSeqNo = nSeq;
  txn.m_sVerbA = pszVerb;
  txn.m_sSessionA = sess.SessionId;
  QzCritSecLock lock(sess.SessionLock, "RunTxn");
  const char* pszTag = nullptr;
  QzSeqCheckResult r = QzSeqCheckTxn(sess, txn, bJustAccepted, pCallbacks, pszTag);
  if (r == QzSeqCheckResult::kReply) {
    EXPECT_NE(nullptr, pszTag);
    lock.Unlock(pszTag);
  } else if (r == QzSeqCheckResult::kTakeUp) {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    EXPECT_TRUE(QzSeqServeFileVerb(sess, lock, txn, fnServe, pCallbacks, err, sErr))
        << sErr.GetRawString();
    EXPECT_FALSE(lock.IsLocked());
  } else {
    return TxnOutcome{};
  }
  TxnOutcome out;
  out.nStatus = txn.m_nRespStatus;
  out.sReason = txn.m_sRespReasonA.GetRawString();
  out.sProgress = txn.m_outHeaders.GetInHeader("progress").GetRawString();
  out.sBody = txn.m_sSendBodyStrA.GetRawString();
  return out;
}

// `bounds` in force while the scope lives; the defaults after it.
class BoundsScope {
 public:
  explicit BoundsScope(const QzServerBounds& bounds) { QzSetServerBounds(bounds); }
  ~BoundsScope() { QzSetServerBounds(QzServerBounds()); }
  BoundsScope(const BoundsScope&) = delete;
  BoundsScope& operator=(const BoundsScope&) = delete;
};

// A connected home file system whose one target "docs" is `sFolder`, and
// an account, for `fs`. REQUIRES: `QzLocalFileSysInit` done.
inline void GiveHomeFs(QzFileServerSession& fs, const std::string& sFolder) {
  auto* pFS = new HomeFileSys;
  QzHomeConnTarget target;
  target.FolderName = "docs";
  target.TargetUrl = TAV::CStringT<char>(("file://" + sFolder).c_str());
  pFS->AddTarget(target);
  fs.m_pFS = pFS;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(pFS->ConnectFS(fs.m_coords, nullptr, err, sErr)) << sErr.GetRawString();
  fs.m_account.UserID = "bounded";
  fs.m_account.ProtectSystem = false;  // the temporary folder may lie below /var
  fs.m_pAccount = &fs.m_account;
}

// What one verb called on a file-server session answered.
struct VerbReply {
  int nStatus = 0;
  int nKind = 0;
  std::string sReason;
};

// Runs `pszVerb` on `fs` as the dispatch gets it from the transaction
// entry, with the request headers `headers`.
inline VerbReply ServeVerb(QzFileServerSession& fs, const char* pszVerb, const std::string& sPath,
                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  TavHttpServerTxn txn;
  txn.m_sVerbA = pszVerb;
  txn.m_sUriA = sPath.c_str();
  for (const auto& [sName, sValue] : headers)
    txn.m_inHeaders.SetOutHeader(sName.c_str(), sValue.c_str());
  TavTermErr err;
  TAV::CStringT<char> sErr;
  fs.m_nWorking++;
  EXPECT_TRUE(fs.ServeQZTPrequest(txn, nullptr, nullptr, err, sErr)) << sErr.GetRawString();
  fs.m_nWorking--;
  return {txn.m_nRespStatus, static_cast<int>(txn.m_respErr), txn.m_sRespReasonA.GetRawString()};
}

// Opens "/docs/<sName>" under descriptor `nDix`, creating the file.
inline VerbReply OpenUnder(QzFileServerSession& fs, int nDix, const std::string& sName) {
  return ServeVerb(fs, "OpenFile", "/docs/" + sName,
                   {{"dix", std::to_string(nDix)}, {"rws-mode", "66"}});
}

// Empties the registry after each test, so that tests run in one process
// see none of each other's users.
class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { QzRemoveDirectServerSessions(); }
};

}  // namespace zemo::test

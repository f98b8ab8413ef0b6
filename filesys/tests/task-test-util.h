// task-test-util.h: what the tests of the background file tasks share: a
// progress object whose answers a test scripts (and that can ask for a
// stop when a given file starts), a progress object that holds the task
// at a gate while the test reads its byte position, and the change logs
// and error lists of a finished task as text lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filesys/qz-async-task.h"

namespace zemo::test {

// Answers conflicts from `answers` (skip when none is left) and keeps
// every question: the destination's name, "/" after a folder's. With
// `nStopAtItem`, a stop is asked when that file (1-based) starts.
class CScriptedProgress : public CFileOpProgress {
 public:
  using CStr = TAV::CStringT<char>;
  uint32_t foItemAskOverwrite(const CStr&, const CFileInfo& src, const CStr& sDstUrl,
                              const CFileInfo&, CStr& sNewName) override {
    const std::string sDst(sDstUrl.GetRawString(), sDstUrl.GetLength());
    asked.push_back(sDst.substr(sDst.rfind('/') + 1) + (src.IsFolderNotLink() ? "/" : ""));
    if (answers.empty()) return enQzFileActionSkip;
    auto [nAnswer, sName] = answers.front();
    answers.pop_front();
    sNewName = sName.c_str();
    return nAnswer;
  }
  int foItemAskContinue(const CStr& sPath, const CStr& sErr) override {
    continued.push_back(std::string(sPath.GetRawString()) + ": " + sErr.GetRawString());
    return nContinueAnswer;
  }
  void StartItem(enQzFileOp op, const CStr& sPath, const CFileInfo& info) override {
    CFileOpProgress::StartItem(op, sPath, info);
    if (!info.IsFolderNotLink() && ++nFilesStarted == nStopAtItem)
      cbSetStop(false, CStr("Stop requested by user"));
  }
  std::deque<std::pair<uint32_t, std::string>> answers;
  std::vector<std::string> asked;
  std::vector<std::string> continued;
  int nContinueAnswer = 0;
  int nStopAtItem = 0;
  int nFilesStarted = 0;
};

// A progress object whose stop check and item start wait at a gate: every
// such call from the task's thread is one arrival, held until the test
// releases it.
class CGatedProgress : public CFileOpProgress {
 public:
  using CStr = TAV::CStringT<char>;
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    Gate();
    return CFileOpProgress::cbShouldStop(err, sErr);
  }
  // Also held just after an item starts, before its transfer has begun.
  void StartItem(enQzFileOp op, const CStr& sPath, const CFileInfo& info) override {
    CFileOpProgress::StartItem(op, sPath, info);
    Gate();
  }
  void Arm(std::thread::id worker) {
    std::lock_guard<std::mutex> l(m_m);
    m_worker = worker;
    m_bArmed = true;
  }
  void Disarm() {
    std::lock_guard<std::mutex> l(m_m);
    m_bArmed = false;
    m_cv.notify_all();
  }
  // Waits for an arrival after `nSeen` or the end of the run: the number
  // of arrivals, 0 when the run ended, -1 at the deadline.
  int WaitArrival(int nSeen) {
    std::unique_lock<std::mutex> l(m_m);
    if (!m_cv.wait_for(l, std::chrono::seconds(60), [&] { return m_nArrived > nSeen || m_bDone; }))
      return -1;
    return m_nArrived > nSeen ? m_nArrived : 0;
  }
  void Release(int n) {
    std::lock_guard<std::mutex> l(m_m);
    m_nReleased = n;
    m_cv.notify_all();
  }
  void Done() {
    std::lock_guard<std::mutex> l(m_m);
    m_bDone = true;
    m_bArmed = false;
    m_cv.notify_all();
  }

 private:
  void Gate() {
    std::unique_lock<std::mutex> l(m_m);
    if (!m_bArmed || std::this_thread::get_id() != m_worker) return;
    const int nMe = ++m_nArrived;
    m_cv.notify_all();
    m_cv.wait(l, [&] { return m_nReleased >= nMe || !m_bArmed; });
  }

  std::mutex m_m;
  std::condition_variable m_cv;
  std::thread::id m_worker;
  bool m_bArmed = false;
  bool m_bDone = false;
  int m_nArrived = 0;
  int m_nReleased = 0;
};

// One look at a task's byte position, taken at a gate arrival.
struct CByteReading {
  int64_t nReported;  // what the task gave the progress object
  int64_t nPos;       // the object's highest position
  int64_t nTotal;     // the job's bytes
  std::string sItem;  // the item in flight ("" between items)
};

// Runs the task on a thread of its own, as its owner would, holding it at
// every arrival at the gate while the calling thread takes the byte
// position (`UpdateByteProgress`) as an owner's display does, then calls
// `fnAfter` (which may ask for a stop) and lets the task go on. Every
// look is appended to `readings`. ExecTask's result; a task that does not
// reach its next gate within a minute fails the test.
inline bool RunTaskAtGate(CAsyncTask& task, CGatedProgress& progress, TavTermErr& err,
                          TAV::CStringT<char>& sErr, std::vector<CByteReading>& readings,
                          const std::function<void(const CByteReading&)>& fnAfter = nullptr) {
  task.m_pProgress = &progress;
  task.SetCallbacks(&progress);
  err = TavTermErr();
  sErr.Empty();
  bool bOk = false;
  std::mutex mStart;
  std::unique_lock<std::mutex> lStart(mStart);
  std::thread worker([&] {
    { std::lock_guard<std::mutex> l(mStart); }
    bOk = task.ExecTask(err, sErr);
    progress.Done();
  });
  progress.Arm(worker.get_id());
  lStart.unlock();
  for (int nSeen = 0;;) {
    const int n = progress.WaitArrival(nSeen);
    if (n == -1) {
      ADD_FAILURE() << "the task did not reach its next checkpoint";
      progress.Done();
      break;
    }
    if (n == 0) break;
    CByteReading r;
    r.nReported = task.UpdateByteProgress();
    {
      QzCritSecLock hold(progress.m_csProgress, "RunTaskAtGate");
      r.nPos = progress.m_bytes_pos;
      r.nTotal = progress.m_bytes_total;
      r.sItem.assign(progress.m_item_path.GetRawString(), progress.m_item_path.GetLength());
    }
    readings.push_back(r);
    if (fnAfter) fnAfter(r);
    progress.Release(n);
    nSeen = n;
  }
  worker.join();
  return bOk;
}

// For `RunTaskAtGate`: asks for a stop the first time `sItem` is seen in
// flight with at least `nBytes` reported, and keeps that position in
// `nAtStop` (-1 until then).
inline std::function<void(const CByteReading&)> StopOnceAt(CGatedProgress& progress,
                                                           const std::string& sItem, int64_t nBytes,
                                                           int64_t& nAtStop) {
  nAtStop = -1;
  return [&progress, sItem, nBytes, &nAtStop](const CByteReading& r) {
    if (nAtStop >= 0 || r.sItem != sItem || r.nReported < nBytes) return;
    nAtStop = r.nReported;
    progress.cbSetStop(false, TAV::CStringT<char>("Stop requested by user"));
  };
}

// The distinct positions reported while `sItem` was in flight, strictly
// between `nFrom` and `nTo`, in the order seen.
inline std::vector<int64_t> PositionsWithin(const std::vector<CByteReading>& readings,
                                            const std::string& sItem, int64_t nFrom, int64_t nTo) {
  std::vector<int64_t> out;
  for (const CByteReading& r : readings) {
    if (r.sItem == sItem && r.nReported > nFrom && r.nReported < nTo &&
        (out.empty() || out.back() != r.nReported))
      out.push_back(r.nReported);
  }
  return out;
}

// "<kind> <path>" per change of the log (none without a log).
inline std::vector<std::string> TaskChanges(const CAsyncTaskChangeLog* pLog) {
  std::vector<std::string> out;
  if (pLog == nullptr) return out;
  for (__POSITION* pos = pLog->m_changes.GetHeadPosition(); pos != nullptr;) {
    const CAsyncTaskChange& c = pLog->m_changes.GetNext(pos);
    out.push_back(std::to_string(c.m_nKind) + " " + c.m_sPath.GetRawString());
  }
  return out;
}

// "<last name of the item>: <message>" per failed item of the task.
inline std::vector<std::string> TaskErrors(CAsyncTask& task) {
  std::vector<std::string> out;
  for (__POSITION* pos = task.m_errList.GetHeadPosition(); pos != nullptr;) {
    const CFileErr& e = task.m_errList.GetNext(pos);
    const std::string sPath = e.m_sPath.GetRawString();
    out.push_back(sPath.substr(sPath.rfind('/') + 1) + ": " + e.m_sMsg.GetRawString());
  }
  return out;
}

}  // namespace zemo::test

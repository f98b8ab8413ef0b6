// task-test-util.h: what the tests of the background file tasks share: a
// progress object whose answers a test scripts (and that can ask for a
// stop when a given file starts), and the change logs and error lists of
// a finished task as text lines.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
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

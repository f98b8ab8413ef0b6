// faulty-disk.h: the local disk with faults a test puts in: a read that
// fails with a chosen error kind, a read that finds the end of the file
// early once, a commit that fails, properties answered otherwise, and a
// progress counter of the test's choosing. Everything else is the real
// local file system.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "backends/local/unix-file-sys.h"

namespace zemo::test {

inline std::string FsText(const TAV::CStringT<char>& s) {
  return std::string(s.GetRawString(), s.GetLength());
}

class CFaultyDisk : public UnixFileSys {
 public:
  bool ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
               CStr& sErr) override {
    bool bOk = true;
    if (Fault(nHandle, nRead, bOk, err, sErr)) return bOk;
    return UnixFileSys::ReadBuf(nHandle, pBuf, nSize, nRead, err, sErr);
  }
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override {
    bool bOk = true;
    if (Fault(0, nRead, bOk, err, sErr)) return bOk;
    return UnixFileSys::DownloadBuf(pBuf, nSize, nRead, err, sErr);
  }
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override {
    if (!m_sFailDelete.empty() && FsText(sPath).find(m_sFailDelete) != std::string::npos) {
      err = TavTErr_AccessDenied;
      sErr = "injected delete failure";
      return false;
    }
    return UnixFileSys::DeleteFile(sPath, err, sErr);
  }
  bool GetBool(eFsProps nProp) override {
    auto it = m_props.find(static_cast<int>(nProp));
    return it != m_props.end() ? it->second : UnixFileSys::GetBool(nProp);
  }
  bool Commit(TavTermErr& err, CStr& sErr) override {
    if (!m_bCommitFails) return true;
    err = TavTErr_DiskFull;
    sErr = "commit refused";
    return false;
  }
  void ForceStop(const CStr&) override { m_nForceStops++; }
  void CollectProgress(int64_t& nBytes) override {
    if (m_nCounter >= 0) {
      nBytes = m_nCounter;
    } else {
      UnixFileSys::CollectProgress(nBytes);
    }
  }

  // True when a fault answers this read (`bOk` its result).
  bool Fault(uint64_t nHandle, uint32_t& nRead, bool& bOk, TavTermErr& err, CStr& sErr) {
    m_nReads++;
    const CQzBlockIoMap::CPair* pRec = m_BlockIo.Lookup(nHandle);
    if (m_onRead && pRec != nullptr) m_onRead(static_cast<int64_t>(pRec->m_value.m_nPosn));
    if (m_nFailCount > 0) {
      m_nFailCount--;
      err = m_failKind;
      sErr = "injected read failure";
      bOk = false;
      return true;
    }
    const CQzBlockIoMap::CPair* p = m_BlockIo.Lookup(nHandle);
    if (m_nEndOnceAt >= 0 && p != nullptr &&
        static_cast<int64_t>(p->m_value.m_nPosn) >= m_nEndOnceAt) {
      m_nEndOnceAt = -1;
      nRead = 0;
      bOk = true;
      return true;
    }
    return false;
  }

  int m_nFailCount = 0;                    // reads still to fail
  TavErrType m_failKind = TavTErr_Network;  // their error kind
  int64_t m_nEndOnceAt = -1;                // a read at or past this position finds the end once
  int m_nReads = 0;
  bool m_bCommitFails = false;
  int m_nForceStops = 0;
  int64_t m_nCounter = -1;  // the progress counter; -1: the real one
  std::map<int, bool> m_props;
  std::string m_sFailDelete;  // files whose path holds this text cannot be deleted
  std::function<void(int64_t nPosn)> m_onRead;  // before each read, with its position
};

}  // namespace zemo::test

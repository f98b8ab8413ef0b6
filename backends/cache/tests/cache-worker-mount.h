// cache-worker-mount.h: the cache with its background workers in front of
// the real file server, for the tests of the read-ahead, the write-behind
// and the cleanup: the file server's own fixture (users "alice" and "bob"
// over TLS on loopback), the fault proxy between client and server, and a
// mounted computer whose workers get their connections from the mount
// (`CWorkerMount` is the mounter's `CCacheFileSysConnect`).
//
// Every connection is a `CCountingQzsp`: the real protocol file system,
// counting the block reads and writes it sends, so that a test sees what
// the workers asked the server for.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backends/cache/tests/cache-test-mount.h"

namespace zemo::test {

inline std::string WorkerPattern(size_t nSize, int nSeed = 0) { return Pattern(nSize, nSeed); }

// What the connections of one mount sent.
struct CVerbCounts {
  std::mutex mu;
  std::vector<uint32_t> writeSizes;     // pipelined writes (the write-behind)
  std::vector<uint64_t> readPositions;  // block reads, pipelined or whole
  std::vector<uint32_t> readSizes;
  std::vector<std::string> listings;  // folders listed (pipelined or whole)
  std::atomic<int> clones{0};
  // The write-behind's opens and closes, and the most of its verbs that
  // were unanswered at once (sent and not yet collected).
  int opens = 0, closes = 0, inFlight = 0, mostInFlight = 0;
  // Pipelined requests the workers sent on a connection that was not in
  // multiplexed mode (so that sending waited for the answers).
  std::atomic<int> blockingRequests{0};
  // Whole opens, closes, writes and item questions (the front's own
  // connection).
  int wholeOpens = 0, wholeCloses = 0, wholeWrites = 0, infos = 0;
  // The read-ahead's opens, block reads and closes in sending order, each
  // with the connection that sent it.
  struct CWireRequest {
    char verb;  // 'o' open, 'r' block read, 'c' close
    const void* conn;
    uint64_t handle;
    std::string path;      // opens
    uint64_t position = 0;  // block reads
    uint32_t size = 0;
  };
  std::vector<CWireRequest> wire;
  std::condition_variable changed;  // any count above changed (under `mu`)
  // Waits (at most 20 seconds) until `done` holds under `mu`.
  template <typename F>
  bool WaitUntil(F done) {
    std::unique_lock<std::mutex> g(mu);
    return changed.wait_for(g, std::chrono::seconds(20), done);
  }
};

class CCountingQzsp : public QzspFileSys {
 public:
  // `counts` null: nothing is counted (the foreground's own connection).
  explicit CCountingQzsp(CVerbCounts* counts) : m_counts(counts) {}
  bool WriteBufPosnReqEx(uint64_t h, uint64_t posn, const uint8_t* p, uint32_t n, int flags,
                         TavTermErr& err, CStr& sErr) override {
    if (m_counts != nullptr) {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->writeSizes.push_back(n);
    }
    noteSent(nullptr);
    noteMode();
    return QzspFileSys::WriteBufPosnReqEx(h, posn, p, n, flags, err, sErr);
  }
  bool WriteBufPosnReqExBody(uint64_t h, uint64_t posn, const CStr& body, int flags,
                             TavTermErr& err, CStr& sErr) override {
    if (m_counts != nullptr) {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->writeSizes.push_back(static_cast<uint32_t>(body.GetLength()));
    }
    noteSent(nullptr);
    noteMode();
    return QzspFileSys::WriteBufPosnReqExBody(h, posn, body, flags, err, sErr);
  }
  bool OpenFileReq(uint64_t h, const CStr& sPath, int nMode, TavTermErr& err, CStr& sErr) override {
    noteSent(&CVerbCounts::opens);
    return QzspFileSys::OpenFileReq(h, sPath, nMode, err, sErr);
  }
  bool OpenFileReqEx(uint64_t h, const CStr& sPath, int nMode, int nInfoFlags, TavTermErr& err,
                     CStr& sErr) override {
    noteWire({'o', this, h, S(sPath)});
    return QzspFileSys::OpenFileReqEx(h, sPath, nMode, nInfoFlags, err, sErr);
  }
  bool CloseFileReq(uint64_t h, TavTermErr& err, CStr& sErr) override {
    noteWire({'c', this, h, ""});
    noteSent(&CVerbCounts::closes);
    return QzspFileSys::CloseFileReq(h, err, sErr);
  }
  bool OpenFileEx(uint64_t h, const CStr& sPath, int nMode, int nInfoFlags, CFileInfo& info,
                  CFileInfo& infoParent, TavTermErr& err, CStr& sErr) override {
    count(&CVerbCounts::wholeOpens);
    return QzspFileSys::OpenFileEx(h, sPath, nMode, nInfoFlags, info, infoParent, err, sErr);
  }
  bool CloseFileEx(uint64_t h, const CStr& sPath, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                   CStr& sErr) override {
    count(&CVerbCounts::wholeCloses);
    return QzspFileSys::CloseFileEx(h, sPath, nInfoFlags, info, err, sErr);
  }
  bool WriteBufPosnEx(uint64_t h, uint64_t posn, const uint8_t* p, uint32_t n, int flags,
                      CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    count(&CVerbCounts::wholeWrites);
    return QzspFileSys::WriteBufPosnEx(h, posn, p, n, flags, info, err, sErr);
  }
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    count(&CVerbCounts::infos);
    return QzspFileSys::GetInfo(sPath, info, err, sErr);
  }
  bool OpenFileResp(TavTermErr& err, CStr& sErr) override {
    noteAnswered();
    return QzspFileSys::OpenFileResp(err, sErr);
  }
  bool WriteBufPosnRespEx(uint64_t h, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                          CStr& sErr) override {
    noteAnswered();
    return QzspFileSys::WriteBufPosnRespEx(h, nInfoFlags, info, err, sErr);
  }
  bool CloseFileResp(TavTermErr& err, CStr& sErr) override {
    noteAnswered();
    return QzspFileSys::CloseFileResp(err, sErr);
  }
  bool ListDirEx(const CStr& sPath, int nFlags, int nMax, const TAV::CTavList<CStr>& check,
                 TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) override {
    if (m_counts != nullptr) {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->listings.push_back(S(sPath));
    }
    return QzspFileSys::ListDirEx(sPath, nFlags, nMax, check, entries, err, sErr);
  }
  bool ListDirExReq(const CStr& sPath, int nFlags, int nMax, const TAV::CTavList<CStr>& check,
                    TavTermErr& err, CStr& sErr) override {
    if (m_counts != nullptr) {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->listings.push_back(S(sPath));
    }
    return QzspFileSys::ListDirExReq(sPath, nFlags, nMax, check, err, sErr);
  }
  bool ReadBufPosn(uint64_t h, uint64_t posn, uint8_t* p, uint32_t n, uint32_t& nRead,
                   TavTermErr& err, CStr& sErr) override {
    if (m_counts != nullptr) {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->readPositions.push_back(posn);
      m_counts->readSizes.push_back(n);
    }
    return QzspFileSys::ReadBufPosn(h, posn, p, n, nRead, err, sErr);
  }
  bool ReadBufPosnReq(uint64_t h, uint64_t posn, uint32_t n, TavTermErr& err, CStr& sErr) override {
    if (m_counts != nullptr) {
      std::lock_guard<std::mutex> g(m_counts->mu);
      m_counts->readPositions.push_back(posn);
      m_counts->readSizes.push_back(n);
      m_counts->wire.push_back({'r', this, h, "", posn, n});
    }
    noteMode();
    return QzspFileSys::ReadBufPosnReq(h, posn, n, err, sErr);
  }

 private:
  // A pipelined open, write or close went out (`kind`: the count to raise).
  void noteSent(int CVerbCounts::*kind) {
    if (m_counts == nullptr) return;
    std::lock_guard<std::mutex> g(m_counts->mu);
    if (kind != nullptr) (m_counts->*kind)++;
    m_counts->mostInFlight = std::max(m_counts->mostInFlight, ++m_counts->inFlight);
    m_counts->changed.notify_all();
  }
  void noteWire(CVerbCounts::CWireRequest r) {
    if (m_counts == nullptr) return;
    std::lock_guard<std::mutex> g(m_counts->mu);
    m_counts->wire.push_back(std::move(r));
  }
  void count(int CVerbCounts::*kind) {
    if (m_counts == nullptr) return;
    std::lock_guard<std::mutex> g(m_counts->mu);
    (m_counts->*kind)++;
    m_counts->changed.notify_all();
  }
  void noteAnswered() {
    if (m_counts == nullptr) return;
    std::lock_guard<std::mutex> g(m_counts->mu);
    m_counts->inFlight--;
  }
  void noteMode() {
    if (m_counts != nullptr && !m_http.m_sock.m_nonblocking_send) m_counts->blockingRequests++;
  }
  CVerbCounts* m_counts;
};

// One mounted computer with its workers.
struct CWorkerMount : public CCacheFileSysConnect {
  CVerbCounts counts;    // the workers' connections
  CVerbCounts fgCounts;  // the front's own connection (listings only)
  CCacheFileSysData data;
  CCountingQzsp remote{&fgCounts};
  CCacheFileSys front;
  QzFolderCoords coords;

  QzFileSys* fileSystemClone(TavTermErr& err, CStr& errText) override {
    auto fs = std::make_unique<CCountingQzsp>(&counts);
    if (!fs->ConnectFS(coords, nullptr, err, errText)) return nullptr;
    counts.clones++;
    return fs.release();
  }
  bool Connect(int nPort, const std::string& sCache, std::string& sWhy) {
    coords = AliceCoords(nPort);
    return ConnectMount(data, remote, front, this, coords, sCache, sWhy);
  }
  std::string Errors() { return CacheErrors(data); }
  // Waits (bounded) until the write-behind answered every queued request
  // of `sPath`.
  void WaitWriteBehind(const std::string& sPath) {
    CWriteBehindLock hold;
    data.m_writeBehind.writeBehindCloseAndLock(C(sPath), false, hold, nullptr, "test");
  }
  // The furthest block the read-ahead asked for; -1 none.
  int64_t FurthestReadAhead() {
    std::lock_guard<std::mutex> g(counts.mu);
    int64_t n = -1;
    for (size_t i = 0; i < counts.readPositions.size(); i++) {
      n = std::max<int64_t>(
          n, static_cast<int64_t>((counts.readPositions[i] + counts.readSizes[i]) / 32768) - 1);
    }
    return n;
  }
  size_t ReadAheadRequests() {
    std::lock_guard<std::mutex> g(counts.mu);
    return counts.readPositions.size();
  }
  // The cached size of `sPath` and whether block `b` is cached.
  bool FileState(const std::string& sPath, uint64_t b, int64_t& nSize, bool& bValid) {
    CCacheFileDataAutoRelease holder;
    int nUse = 0;
    CCacheFileData* p = data.cacheFileDataWithPath(C(sPath), holder, nUse, false);
    if (p == nullptr) return false;
    QzCritSecLock lock(p->m_file_cs, "test");
    nSize = p->m_fileSize;
    bValid = p->isBlockValid(b);
    return true;
  }
  // The dirty blocks the cache holds for `sPath`; -1 when not cached.
  int64_t DirtyBlocks(const std::string& sPath) {
    CCacheFileDataAutoRelease holder;
    int nUse = 0;
    CCacheFileData* p = data.cacheFileDataWithPath(C(sPath), holder, nUse, false);
    if (p == nullptr) return -1;
    QzCritSecLock lock(p->m_file_cs, "test");
    return static_cast<int64_t>(p->countDirtyBlocks());
  }
  ~CWorkerMount() override { front.InitFS(false); }
};

using CacheWorkers = CCacheFixture<CWorkerMount>;

// A mount whose workers get their connection only once `Open` was called,
// so that a test can set up the read-ahead's queue before anything of it
// is sent.
struct CGatedMount : public CWorkerMount {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;

  QzFileSys* fileSystemClone(TavTermErr& err, CStr& errText) override {
    {
      std::unique_lock<std::mutex> g(mu);
      cv.wait(g, [this] { return open; });
    }
    return CWorkerMount::fileSystemClone(err, errText);
  }
  void Open() {
    {
      std::lock_guard<std::mutex> g(mu);
      open = true;
    }
    cv.notify_all();
  }
  ~CGatedMount() override {
    Open();
    front.InitFS(false);  // joins the workers while the gate still exists
  }
};

}  // namespace zemo::test

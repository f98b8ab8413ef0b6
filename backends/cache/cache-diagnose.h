// cache-diagnose.h: the transfer diagnostics of one mounted computer.
//
// The cache file system and the mounter report their work to one
// diagnostics record per mount point: the open files and how far each is
// cached ahead, the driver commands in progress, the read-ahead and
// write-behind queues, the read-ahead's ping and rates, disk and network
// speeds, the disk cache in use, the sleep state, the cleanup stage and a
// free information text. On request the record renders it all as one
// multi-line text (lines end in "\r\n"), which the mounter shows in the
// mount point's state.
//
// The cache sees the record only through `CCacheFileSysDiagnose`; a null
// pointer to it means "no diagnostics". The mounter owns the concrete
// `CQztpDiagnose` and also calls its own operations (`SetUrl`,
// `isDiagnosisChanged`, `updateDiagnose`).
//
//   CQztpDiagnose diag;
//   diag.SetUrl("qztps://comp/");          // when the mount connects
//   CCacheFileSysDiagnose* sink = &diag;    // handed to the cache
//   sink->openFile("/docs/a.txt");
//   int n = diag.commandEnter("read", "/docs/a.txt");
//   ...
//   diag.commandLeave(n);
//   if (diag.isDiagnosisChanged()) diag.updateDiagnose(text);
//
// Thread-safety: every operation of `CQztpDiagnose` runs under its one
// lock, so the mounter's request and worker threads and the cache's
// read-ahead, write-behind and cleanup threads may update it at the same
// time, and a rendered text is always a consistent snapshot.
#pragma once

#include <cstdint>

#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

// The 20 operations through which the cache reports its work; the order
// of the declarations is the order of the slots. Not destroyed through
// this interface: the owner destroys the concrete record.
class CCacheFileSysDiagnose {
 public:
  using CStr = TAV::CStringT<char>;
  using CStrList = TAV::CTavList<CStr>;

  // The cache, the disk cache and the read-ahead switched off (true) or on.
  virtual void disableCache(bool bDisabled) = 0;
  virtual void disableDiskCache(bool bDisabled) = 0;
  virtual void disableReadAhead(bool bDisabled) = 0;
  // The paths whose read-ahead requests are in flight now, and how many
  // requests are queued.
  virtual void readAheadsOnTheWay(const CStrList& paths, int nCount) = 0;
  // The same for the write-behind.
  virtual void writeBehindOnTheWay(const CStrList& paths, int nCount) = 0;
  // The read-ahead's average ping, the pings above which it holds back and
  // below which it sends more (ms), its answer rate (thousandths of a byte
  // per second), the bytes on the way and their limit. Each of the last
  // three is ignored when it is kDiagnoseKeep (all ones).
  virtual void readAheadPingVsRequests(uint64_t nPing, uint64_t nLimitPing, uint64_t nIncreasePing,
                                       uint64_t nRate, uint64_t nOnTheWay,
                                       uint64_t nOnTheWayLimit) = 0;
  // The read-ahead (write-behind) dropped its requests; `sWhat` is the one
  // line shown in their place, and the queued count becomes 0.
  virtual void readAheadRestart(const CStr& sWhat) = 0;
  virtual void writeBehindRestart(const CStr& sWhat) = 0;
  // A descriptor of `sPath` was opened (closed). Opens are counted per
  // path; a close of a path never opened is ignored.
  virtual void openFile(const CStr& sPath) = 0;
  virtual void closeFile(const CStr& sPath) = 0;
  // A read of `sPath` found `nBlocksAhead` cached blocks ahead of it; the
  // second argument takes no part.
  virtual void readFile(const CStr& sPath, int nUnused, int nBlocksAhead) = 0;
  // The cleanup is at `sStage` with `sItem`; an empty stage means none.
  virtual void cleanupItem(const CStr& sItem, const CStr& sStage) = 0;
  // Bytes of disk cache in use.
  virtual void setSizeBusy(uint64_t nBytes) = 0;
  // A driver command starts: records "command:args" and returns its
  // number for `commandLeave`.
  virtual int commandEnter(const CStr& sCommand, const CStr& sArgs) = 0;
  // The command of that number ended; an unknown number is ignored.
  virtual void commandLeave(int nNumber) = 0;
  // Adds to (sets) the memory-cache blocks of `sPath` that were used and
  // that lay idle.
  virtual void updateMemoryCacheStat(const CStr& sPath, int64_t nUsedDelta, int64_t nIdleDelta) = 0;
  virtual void setMemoryCacheStat(const CStr& sPath, uint64_t nUsed, uint64_t nIdle) = 0;
  // Why the mount point sleeps; empty when it wakes.
  virtual void sleepMountPoint(const CStr& sText) = 0;
  // A free text from the mounter, shown at the end.
  virtual void setInfoText(const CStr& sText) = 0;
  // Measured disk and network speeds (bytes per second), and whether the
  // disk cache is off because the network is faster.
  virtual void updateDiskNetworkSpeed(uint64_t nDiskSpeed, uint64_t nNetSpeed,
                                      bool bDiskCacheOff) = 0;

 protected:
  CCacheFileSysDiagnose() = default;
  ~CCacheFileSysDiagnose() = default;
};

// The value of `readAheadPingVsRequests`' last three arguments that leaves
// the stored figure as it is.
inline constexpr uint64_t kDiagnoseKeep = UINT64_MAX;

// The diagnostics record of one mount point. Not copyable. Every
// operation but `SetUrl` marks the record changed unless its comment
// says otherwise.
class CQztpDiagnose final : public CCacheFileSysDiagnose {
 public:
  // Figures of one file; made with zeros when first touched, never removed.
  struct SDiagnoseFileData {
    int64_t m_aheadBlocks = 0;   // cached 32 KiB blocks ahead of the last read
    int64_t m_usedBlocks = 0;    // memory-cache blocks that were used
    int64_t m_unusedBlocks = 0;  // memory-cache blocks that were not
  };

  CQztpDiagnose();
  ~CQztpDiagnose();
  CQztpDiagnose(const CQztpDiagnose&) = delete;
  CQztpDiagnose& operator=(const CQztpDiagnose&) = delete;

  void disableCache(bool bDisabled) override;
  void disableDiskCache(bool bDisabled) override;
  void disableReadAhead(bool bDisabled) override;
  void readAheadsOnTheWay(const CStrList& paths, int nCount) override;
  void writeBehindOnTheWay(const CStrList& paths, int nCount) override;
  void readAheadPingVsRequests(uint64_t nPing, uint64_t nLimitPing, uint64_t nIncreasePing,
                               uint64_t nRate, uint64_t nOnTheWay,
                               uint64_t nOnTheWayLimit) override;
  void readAheadRestart(const CStr& sWhat) override;
  void writeBehindRestart(const CStr& sWhat) override;
  // A second open of a known path does not mark the record changed.
  void openFile(const CStr& sPath) override;
  // Marks the record changed only when the path's last open closes.
  void closeFile(const CStr& sPath) override;
  void readFile(const CStr& sPath, int nUnused, int nBlocksAhead) override;
  void cleanupItem(const CStr& sItem, const CStr& sStage) override;
  // Does not mark the record changed.
  void setSizeBusy(uint64_t nBytes) override;
  // 1 when no command is in progress, else the largest number in progress
  // + 1 (so a number comes back once the newest command has left).
  int commandEnter(const CStr& sCommand, const CStr& sArgs) override;
  void commandLeave(int nNumber) override;
  void updateMemoryCacheStat(const CStr& sPath, int64_t nUsedDelta, int64_t nIdleDelta) override;
  void setMemoryCacheStat(const CStr& sPath, uint64_t nUsed, uint64_t nIdle) override;
  void sleepMountPoint(const CStr& sText) override;
  void setInfoText(const CStr& sText) override;
  void updateDiskNetworkSpeed(uint64_t nDiskSpeed, uint64_t nNetSpeed, bool bDiskCacheOff) override;

  // Takes the mount's address the first time (then the record counts as
  // unchanged); later calls do nothing. Takes the lock like every other
  // operation, so it may race the cache's first reports.
  void SetUrl(const CStr& sUrl);
  // Whether anything was recorded since the address was set; reading does
  // not clear it.
  bool isDiagnosisChanged();
  // Renders the whole record into `sText`. With the cache off the text is
  // "cache disabled". Otherwise, every line ending in "\r\n":
  //   "Sleep:", the sleep text and an empty line   (only while asleep)
  //   "Open files:", one line per open path in ascending order:
  //     "<path>; ahead_size <bytes>" and, when either block count is not 0,
  //     ", used_blk = <n>, unused_blk = <n>"
  //   "In Command List:", one "command:args" per command by number
  //   "Read ahead on the way:", "disabled" or "total read aheads: <n>",
  //     "ping = .. limitPing = .. increasePing = .. rate = <rate>/s",
  //     "OnTheWay = <bytes> OnTheWayLimit = <bytes>" and the paths
  //   "Write behind on the way:", "total write behinds: <n>" and the paths
  //   the cleanup line, "Disk cache busy: <n> MB" (or "disk cache
  //   disabled"), and the speeds in MB/sec (no line break after it)
  //   "\r\n\r\nInfo:\r\n" and the info text, when there is one.
  // Each list (the disabled read-ahead counting as empty) is padded with
  // empty lines to 4, 9, 14, ... lines, so that the text grows and shrinks
  // in steps of five lines, and one more empty line follows each section.
  void updateDiagnose(CStr& sText);
  // Marks the record changed, for a caller that already holds the
  // record's lock (`GetLock`). REQUIRES: `held` holds that lock.
  void updateDiagnose(QzCritSecLock& held);
  // The record's lock, for callers that update several things at once.
  QzAutoCriticalSection& GetLock() { return m_diagnose_cs; }

  // A rate in thousandths of a byte per second as text: "%.2f mb" above
  // 1,048,576 bytes per second, else "%.2f kb" above 1,024, else "%.2f b".
  static CStr formatRate(uint64_t nValue);

 private:
  void SetChanged() { m_diagnosisChanged = true; }
  SDiagnoseFileData& FileData(const CStr& sPath);
  // The parts of the rendered text (cache-diagnose-text.cpp), lock held.
  void updateDiagnoseText(CStr& sText);
  CStr OpenFilesSection();
  CStr CommandSection() const;
  CStr ReadAheadSection() const;
  CStr WriteBehindSection() const;

  CStr m_url;                                     // the mount's address; set once
  QzAutoCriticalSection m_diagnose_cs;            // guards every field below
  CStr m_cleanupText;                             // the cleanup line; empty at first
  uint64_t m_sizeBusy = 0;                        // bytes of disk cache in use
  CStrList m_readAheadsOnTheWay;                  // paths of read-aheads in flight
  uint64_t m_readAheadPing = 0;                   // read-ahead ping (ms)
  uint64_t m_readAheadRate = 0;                   // thousandths of a byte per second
  uint64_t m_limitPing = 0;                       // ping above which read-ahead holds back
  uint64_t m_increasePing = 0;                    // ping below which it may send more
  uint64_t m_onTheWay = 0;                        // read-ahead bytes in flight
  uint64_t m_onTheWayLimit = 0;                   // the limit on those bytes
  TAV::CRBMap<CStr, int32_t> m_openFiles;         // open path -> number of opens
  TAV::CTavMap<CStr, SDiagnoseFileData> m_files;  // path -> cache figures
  int32_t m_readAheadCount = 0;                   // read-ahead requests queued
  bool m_cacheDisabled = false;                   // the cache is off
  bool m_diskCacheDisabled = false;               // the disk cache is off
  bool m_readAheadDisabled = true;                // read-ahead is off
  TAV::CRBMap<int32_t, CStr> m_commands;          // command number -> "command:args"
  CStr m_sleepText;                               // why it sleeps; empty awake
  CStr m_infoText;                                // free text of the mounter
  uint64_t m_diskSpeed = 0;                       // bytes per second
  uint64_t m_netSpeed = 0;                        // bytes per second
  bool m_diskCacheOff = false;                    // off: network faster than disk
  CStrList m_writeBehindsOnTheWay;                // paths of write-behinds in flight
  int32_t m_writeBehindCount = 0;                 // write-behind requests queued
  bool m_diagnosisChanged = false;                // recorded since SetUrl
};

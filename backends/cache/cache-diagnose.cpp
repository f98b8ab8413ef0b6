// cache-diagnose.cpp: the recording operations of the diagnostics record
// of one mount point. Each takes the record's lock for its whole run, with
// the operation's name as the holder's tag; the rendering of the text is
// in cache-diagnose-text.cpp.
#include "backends/cache/cache-diagnose.h"

CQztpDiagnose::CQztpDiagnose() : m_diagnose_cs("m_diagnose_cs") {}

CQztpDiagnose::~CQztpDiagnose() = default;

// Indexing inserts a zeroed entry when the path is new, so rendering the open files may also grow
// the map; that is why OpenFilesSection is not const. Call with the lock held and drop the
// reference before releasing it.
CQztpDiagnose::SDiagnoseFileData& CQztpDiagnose::FileData(const CStr& sPath) {
  return m_files[sPath];
}

// The renderer tests this flag first and then writes nothing but "cache disabled". Other reports
// are still recorded meanwhile, so their current figures appear as soon as the cache is switched
// on again.
void CQztpDiagnose::disableCache(bool bDisabled) {
  QzCritSecLock lock(m_diagnose_cs, "disableCache");
  m_cacheDisabled = bDisabled;
  SetChanged();
}

void CQztpDiagnose::disableDiskCache(bool bDisabled) {
  QzCritSecLock lock(m_diagnose_cs, "disableDiskCache");
  m_diskCacheDisabled = bDisabled;
  SetChanged();
}

void CQztpDiagnose::disableReadAhead(bool bDisabled) {
  QzCritSecLock lock(m_diagnose_cs, "disableReadAhead");
  m_readAheadDisabled = bDisabled;
  SetChanged();
}

// The list is replaced as a whole, not merged, so a caller passes every path still in flight each
// time; an empty list clears the section.
void CQztpDiagnose::readAheadsOnTheWay(const CStrList& paths, int nCount) {
  QzCritSecLock lock(m_diagnose_cs, "readAheadsOnTheWay");
  m_readAheadsOnTheWay.Copy(paths);
  m_readAheadCount = nCount;
  SetChanged();
}

void CQztpDiagnose::writeBehindOnTheWay(const CStrList& paths, int nCount) {
  QzCritSecLock lock(m_diagnose_cs, "writeBehindOnTheWay");
  m_writeBehindsOnTheWay.Copy(paths);
  m_writeBehindCount = nCount;
  SetChanged();
}

void CQztpDiagnose::readAheadPingVsRequests(uint64_t nPing, uint64_t nLimitPing,
                                            uint64_t nIncreasePing, uint64_t nRate,
                                            uint64_t nOnTheWay, uint64_t nOnTheWayLimit) {
  QzCritSecLock lock(m_diagnose_cs, "readAheadPingVsRequests");
  // The pings are overwritten even by all ones, which the renderer shows as -1. Only the three
  // figures below honour kDiagnoseKeep.
  m_readAheadPing = nPing;
  m_limitPing = nLimitPing;
  m_increasePing = nIncreasePing;
  if (nRate != kDiagnoseKeep) m_readAheadRate = nRate;
  if (nOnTheWay != kDiagnoseKeep) m_onTheWay = nOnTheWay;
  if (nOnTheWayLimit != kDiagnoseKeep) m_onTheWayLimit = nOnTheWayLimit;
  SetChanged();
}

void CQztpDiagnose::readAheadRestart(const CStr& sWhat) {
  QzCritSecLock lock(m_diagnose_cs, "readAheadRestart");
  // The list ends up with exactly one entry, so the section shows that line and three empty ones
  // until the next readAheadsOnTheWay replaces it.
  m_readAheadsOnTheWay.RemoveAll();
  m_readAheadsOnTheWay.AddTail(sWhat);
  m_readAheadCount = 0;
  SetChanged();
}

void CQztpDiagnose::writeBehindRestart(const CStr& sWhat) {
  QzCritSecLock lock(m_diagnose_cs, "writeBehindRestart");
  m_writeBehindsOnTheWay.RemoveAll();
  m_writeBehindsOnTheWay.AddTail(sWhat);
  m_writeBehindCount = 0;
  SetChanged();
}

void CQztpDiagnose::openFile(const CStr& sPath) {
  QzCritSecLock lock(m_diagnose_cs, "openFile");
  // The number of opens is not part of the rendered text, so a further open only counts up and
  // leaves the changed flag alone.
  if (auto* pPair = m_openFiles.Lookup(sPath)) {
    pPair->m_value++;
    return;
  }
  m_openFiles.SetAt(sPath, 1);
  SetChanged();
}

void CQztpDiagnose::closeFile(const CStr& sPath) {
  QzCritSecLock lock(m_diagnose_cs, "closeFile");
  auto* pPair = m_openFiles.Lookup(sPath);
  if (pPair == nullptr) return;
  // Two opens and two closes take the count 1, 2, 1, 0, and only the 0 removes the path. The
  // figures in m_files stay, so a file opened again shows its earlier ones.
  if (--pPair->m_value > 0) return;
  m_openFiles.RemoveKey(sPath);
  SetChanged();
}

void CQztpDiagnose::readFile(const CStr& sPath, int /*nUnused*/, int nBlocksAhead) {
  QzCritSecLock lock(m_diagnose_cs, "readFile");
  // Recorded for paths that are not open as well; they are rendered only while the path is in
  // m_openFiles.
  FileData(sPath).m_aheadBlocks = nBlocksAhead;
  SetChanged();
}

void CQztpDiagnose::cleanupItem(const CStr& sItem, const CStr& sStage) {
  QzCritSecLock lock(m_diagnose_cs, "cleanupItem");
  if (sStage.IsEmpty()) {
    m_cleanupText = "Cleanup: none";
  } else {
    m_cleanupText.Format("Cleanup: %s %s", sStage.GetRawString(), sItem.GetRawString());
  }
  SetChanged();
}

void CQztpDiagnose::setSizeBusy(uint64_t nBytes) {
  QzCritSecLock lock(m_diagnose_cs, "setSizeBusy");
  // A new figure alone does not make isDiagnosisChanged answer true; it shows up in whichever
  // rendering comes next.
  m_sizeBusy = nBytes;
}

int CQztpDiagnose::commandEnter(const CStr& sCommand, const CStr& sArgs) {
  QzCritSecLock lock(m_diagnose_cs, "commandEnter");
  // The map is ordered by number, so its tail is the largest in progress. With 1, 2 and 3 running
  // and 2 leaving, the next is 4; once 3 and 4 have left too, it is 2 again.
  __POSITION* posLast = m_commands.GetTailPosition();
  const int nNumber = posLast == nullptr ? 1 : m_commands.GetKeyAt(posLast) + 1;
  m_commands.SetAt(nNumber, sCommand + ":" + sArgs);
  SetChanged();
  return nNumber;
}

void CQztpDiagnose::commandLeave(int nNumber) {
  QzCritSecLock lock(m_diagnose_cs, "commandLeave");
  m_commands.RemoveKey(nNumber);
  SetChanged();
}

void CQztpDiagnose::updateMemoryCacheStat(const CStr& sPath, int64_t nUsedDelta,
                                          int64_t nIdleDelta) {
  QzCritSecLock lock(m_diagnose_cs, "updateMemoryCacheStat");
  SDiagnoseFileData& data = FileData(sPath);
  // The deltas are signed: a block reported as fetched (0, +1) and later as written (+1, -1) ends
  // as one used and none idle.
  data.m_usedBlocks += nUsedDelta;
  data.m_unusedBlocks += nIdleDelta;
  SetChanged();
}

void CQztpDiagnose::setMemoryCacheStat(const CStr& sPath, uint64_t nUsed, uint64_t nIdle) {
  QzCritSecLock lock(m_diagnose_cs, "setMemoryCacheStat");
  SDiagnoseFileData& data = FileData(sPath);
  // Replaces what the deltas have added up so far; later deltas build on these values.
  data.m_usedBlocks = static_cast<int64_t>(nUsed);
  data.m_unusedBlocks = static_cast<int64_t>(nIdle);
  SetChanged();
}

void CQztpDiagnose::sleepMountPoint(const CStr& sText) {
  QzCritSecLock lock(m_diagnose_cs, "sleepMountPoint");
  m_sleepText = sText;
  SetChanged();
}

void CQztpDiagnose::setInfoText(const CStr& sText) {
  QzCritSecLock lock(m_diagnose_cs, "setInfoText");
  m_infoText = sText;
  SetChanged();
}

void CQztpDiagnose::updateDiskNetworkSpeed(uint64_t nDiskSpeed, uint64_t nNetSpeed,
                                           bool bDiskCacheOff) {
  QzCritSecLock lock(m_diagnose_cs, "updateDiskNetworkSpeed");
  m_diskSpeed = nDiskSpeed;
  m_netSpeed = nNetSpeed;
  m_diskCacheOff = bDiskCacheOff;
  SetChanged();
}

void CQztpDiagnose::SetUrl(const CStr& sUrl) {
  // Taken although the mounter sets the address before the cache's
  // threads use the record: a connect that races a worker's first report
  // must not tear the flag.
  QzCritSecLock lock(m_diagnose_cs, "SetUrl");
  // Only a non-empty address counts as set. The early return also keeps a later call from clearing
  // the changed flag, which would hide reports made since the first one.
  if (!m_url.IsEmpty()) return;
  m_url = sUrl;
  m_diagnosisChanged = false;
}

bool CQztpDiagnose::isDiagnosisChanged() {
  QzCritSecLock lock(m_diagnose_cs, "isDiagnosisChanged");
  return m_diagnosisChanged;
}

void CQztpDiagnose::updateDiagnose(CStr& sText) {
  // Held over all sections, which take no lock themselves, so that the text shows one moment. The
  // changed flag is not cleared by rendering.
  QzCritSecLock lock(m_diagnose_cs, "updateDiagnose");
  updateDiagnoseText(sText);
}

// Takes no lock; the parameter only makes the caller show that it has one.
void CQztpDiagnose::updateDiagnose(QzCritSecLock& /*held*/) { SetChanged(); }

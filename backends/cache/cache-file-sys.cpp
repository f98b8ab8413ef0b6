// cache-file-sys.cpp: set-up, connection, properties and the recovery of
// unsent blocks of a cache front (cache-file-sys.h).
#include "backends/cache/cache-file-sys.h"

#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
constexpr const char* kSuffix = ".zemo.cache";
// Descriptors the recovery walk uses on the remote computer (the mounter's
// own numbers count up from 0).
constexpr uint64_t kRecoveryDescr = 0xFFFFFFFF00000000ULL;
}  // namespace

CCacheFileSys::CCacheFileSys() = default;

CCacheFileSys::~CCacheFileSys() { InitFS(false); }

void CCacheFileSys::InitCacheFileSys(CCacheFileSysData& data, QzFileSys* remote,
                                     CCacheFileSysConnect* connect, CNotifyChanges* notify,
                                     const CStr& localCachePath, uint64_t quota, uint64_t diskSpeed,
                                     CCacheFileSysDiagnose* diagnose) {
  m_data = &data;
  m_connect = connect;
  m_notify = notify;
  QzCritSecLock lock(data.m_tree_cs, "InitCacheFileSys");
  m_remoteFileSys = remote;
  CStr sPath = localCachePath;
  const int nSuffix = static_cast<int>(strlen(kSuffix));
  if (!(sPath.GetLength() > nSuffix && sPath.Mid(sPath.GetLength() - nSuffix) == kSuffix)) {
    sPath += kSuffix;
  }
  // Every front of the computer initialises the shared state alike; the
  // cleanup thread reads the path without the tree lock, so the same path
  // is never written again (an assignment frees the string it reads).
  if (data.m_localCachePath != sPath) data.m_localCachePath = sPath;
  data.m_diskSpeed = diskSpeed;
  m_localCachePath = sPath;
  data.m_quota = CCacheFileSysData::mapQuota(quota);
  m_diagnose = diagnose;
  m_smallFilesAhead.RemoveAll();
  m_smallFilesAhead.SetAt(".DS_Store", true);
  m_smallFilesAheadInSubfolders.RemoveAll();
  m_smallFilesAheadInSubfolders.AddTail(".DS_Store");
}

void CCacheFileSys::InitFS(bool bFromConstructor) {
  if (!bFromConstructor) {
    for (__POSITION* pos = m_cacheFiles.GetStartPosition(); pos != nullptr;) {
      auto* pPair = m_cacheFiles.GetNext(pos);
      CCacheFile* p = pPair->m_value;
      bool bClosed = false, bDeleted = false;
      CFileInfo info;
      TavTermErr err;
      CStr text;
      const CStr sPath = p->fileName();
      if (p->data() != nullptr && !p->closeFile(bClosed, info, bDeleted, err, text) &&
          m_data != nullptr) {
        m_data->reportError(err, "cannot close " + sPath + ": " + text);
      }
      delete p;
    }
    m_cacheFiles.RemoveAll();
    if (m_connected && m_data != nullptr) {
      TavTermErr err;
      CStr text;
      if (!m_data->disconnectFileSystem(err, text)) m_data->reportError(err, text);
      m_connected = false;
    }
    m_remoteFileSys = nullptr;
  }
  QzFileSys::InitFS(bFromConstructor);
  m_connect = nullptr;
}

bool CCacheFileSys::GetBool(eFsProps nProp) {
  return m_remoteFileSys != nullptr && m_remoteFileSys->GetBool(nProp);
}

CStr CCacheFileSys::GetStr(eFsProps nProp) {
  return m_remoteFileSys != nullptr ? m_remoteFileSys->GetStr(nProp) : CStr();
}

int CCacheFileSys::GetInt(eFsProps nProp) {
  return m_remoteFileSys != nullptr ? m_remoteFileSys->GetInt(nProp) : 0;
}

bool CCacheFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, CStr& sErr) {
  if (m_remoteFileSys == nullptr) {
    m_bConnected = true;
    return true;
  }
  if (m_localCachePath.IsEmpty() || m_data == nullptr) {
    err = TavTErr_Failure;
    sErr = "CCacheFileSys has not been initialized";
    return false;
  }
  SetCallbacks(pCallbacks);
  if (m_connected) return true;
  const bool bFirst = m_data->m_stopThreadIndex == 0;
  const bool bCaseSensitive = m_remoteFileSys->GetBool(QzFsProp_CaseSensitive);
  if (!m_data->connectFileSystem(coords.conn, m_connect, m_notify, m_localCachePath, pCallbacks,
                                 m_diagnose, bCaseSensitive, err, sErr)) {
    return false;
  }
  m_connected = true;
  m_bConnected = true;
  if (bFirst) {
    // The walk reports each file whose unsent changes it cannot send.
    TavTermErr e2;
    CStr s2;
    recoverUnsentFiles(e2, s2);
  }
  return true;
}

bool CCacheFileSys::IsConnected() {
  return m_remoteFileSys != nullptr ? m_remoteFileSys->IsConnected() : m_bConnected;
}

void CCacheFileSys::ForceStop(const CStr& sReason) {
  if (m_data != nullptr) m_data->ForceStop(sReason);
}

bool CCacheFileSys::refuse(const char* text, TavTermErr& err, CStr& sErr) {
  err = static_cast<TavErrType>(16);
  sErr = text;
  return false;
}

CCacheFile* CCacheFileSys::descriptor(uint64_t nHandle) {
  auto* p = m_cacheFiles.Lookup(nHandle);
  return p ? p->m_value : nullptr;
}

void CCacheFileSys::dropDescriptor(uint64_t nHandle) {
  auto* p = m_cacheFiles.Lookup(nHandle);
  if (p == nullptr) return;
  delete p->m_value;
  m_cacheFiles.RemoveKey(nHandle);
}

void CCacheFileSys::remoteTimed(uint32_t startTick) {
  m_data->m_ping.calculatePing(startTick, getTickCountInMilliSec(), 0);
}

namespace {

// Tables below `sFolder` (a folder of the cache) that list unsent blocks,
// as remote tree paths.
void FindUnsent(const CStr& sRoot, const CStr& sRel, TAV::CTavList<CStr>& out, int nDepth) {
  TAV::CTavList<CFileInfo> list;
  TavTermErr err;
  CStr text;
  if (nDepth > 64 || !QzListDir(sRoot + sRel, list, err, text)) return;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    const CStr sChild = sRel + "/" + fi.sNameA;
    if (fi.IsFolderNotLink()) {
      FindUnsent(sRoot, sChild, out, nDepth + 1);
      continue;
    }
    const int n = fi.sNameA.GetLength();
    if (n <= 6 || fi.sNameA.Mid(n - 6) != ".table") continue;
    // Only the table of a remote item's cache: `cacheMakePath` refuses the
    // cache's own names, so conflict copies and caches kept aside (the
    // user's) and folders moved aside are never sent.
    CCacheFileData probe(nullptr, nullptr);
    TavFileStream stream(sRoot + sChild);
    if (!stream.Open(true, err, text) || !probe.GetTic(stream, err, text)) continue;
    CStr sPath;
    if (probe.countDirtyBlocks() > 0 &&
        cacheMakePathWithRecord(sChild.Left(sChild.GetLength() - 6), probe.m_recordedPath, sPath) &&
        cacheCheckRemotePath(sPath, err, text)) {
      out.AddTail(sPath);
    }
  }
}

}  // namespace

bool CCacheFileSys::recoverUnsentFiles(TavTermErr& err, CStr& text) {
  TAV::CTavList<CStr> paths;
  FindUnsent(m_localCachePath, "", paths, 0);
  bool bOk = true;
  uint64_t nDescr = kRecoveryDescr;
  for (__POSITION* pos = paths.GetHeadPosition(); pos != nullptr; nDescr++) {
    const CStr sPath = paths.GetNext(pos);
    CFileInfo info;
    TavTermErr e2;
    CStr s2;
    // Opening sends the unsent blocks (or keeps them as a conflict copy
    // when the remote file changed); closing confirms the rest.
    const bool bSent = OpenFile(nDescr, sPath, 8, info, e2, s2) && CloseFile(nDescr, e2, s2);
    if (!bSent) {
      bOk = false;
      err = e2;
      text.Format("cannot send the unsent changes of %s kept in the cache: %s",
                  sPath.GetRawString(), s2.GetRawString());
      m_data->reportError(err, text);
    } else {
      cacheLog(m_pCallbacks, kCacheLogInfo, "sent the unsent changes of %s kept in the cache",
               sPath.GetRawString());
    }
  }
  return bOk;
}
